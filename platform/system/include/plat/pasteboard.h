#pragma once
// The general pasteboard: one text that the app copies for the user to paste elsewhere. The
// context holds it as a service: in memory unless a host installs another (the desktop window
// installs the system clipboard).
#include <mutex>
#include <optional>
#include <string>

namespace plat {

class Context;

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // The context's pasteboard; an in-memory one is installed on first use when none is.
  static Pasteboard& general(Context& ctx);
  static Pasteboard& general();

  // None when the pasteboard holds no text.
  virtual std::optional<std::string> string() const;
  virtual void setString(const std::string& text);
  // How many times a text was set (tests).
  int changeCount() const;

 protected:
  mutable std::mutex mu_;
  std::optional<std::string> text_;
  int changes_ = 0;
};

}  // namespace plat
