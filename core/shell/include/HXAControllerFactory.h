#pragma once
// Screens made from their class names (the tab roots). Each context keeps its own table: the
// app registers its screen classes at start-up, tests register what they need.
#include <functional>
#include <map>
#include <string>

#include "plat/ui/controller.h"

class HXAControllerFactory {
 public:
  using Make = std::function<plat::ui::ViewControllerPtr()>;

  // The current context's table.
  static HXAControllerFactory& current();

  void registerClass(const std::string& className, Make make);
  bool hasClass(const std::string& className) const;
  // A new screen of that class, made with its plain initialiser; a class that is not known
  // gives an empty screen and a log line.
  plat::ui::ViewControllerPtr create(const std::string& className) const;

 private:
  std::map<std::string, Make> makers_;
};
