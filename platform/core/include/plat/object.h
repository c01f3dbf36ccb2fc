#pragma once
// Base of every reference object (views, controllers, models, records, managers).
#include <memory>
#include <string>

namespace plat {

class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;
  // The class name as the app spells it; placement rules and factories look classes up by it.
  virtual std::string className() const { return "Object"; }

  template <class T>
  std::shared_ptr<T> sharedAs() { return std::dynamic_pointer_cast<T>(shared_from_this()); }
  template <class T>
  std::weak_ptr<T> weakAs() { return std::weak_ptr<T>(sharedAs<T>()); }
};

using ObjectPtr = std::shared_ptr<Object>;

// Calls fn(*p) when p is set; stands in for messages sent to an empty reference doing nothing.
template <class P, class F>
void with(const P& p, F&& fn) {
  if (p) fn(*p);
}
template <class T, class F>
void with(const std::weak_ptr<T>& p, F&& fn) {
  if (auto s = p.lock()) fn(*s);
}

}  // namespace plat
