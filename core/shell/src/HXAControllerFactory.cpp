/*
 * Builds screens by class name from makers kept in the current context's state. Registering a name
 * again replaces its earlier maker, and create falls back to a plain controller, with a log line,
 * when no usable maker exists.
 */
#include "HXAControllerFactory.h"

#include "plat/context.h"
#include "plat/log.h"

HXAControllerFactory& HXAControllerFactory::current() { return plat::Context::current().state<HXAControllerFactory>(); }

void HXAControllerFactory::registerClass(const std::string& className, Make make) { makers_[className] = std::move(make); }

bool HXAControllerFactory::hasClass(const std::string& className) const { return makers_.count(className) > 0; }

plat::ui::ViewControllerPtr HXAControllerFactory::create(const std::string& className) const {
  if (auto it = makers_.find(className); it != makers_.end() && it->second) {
    // An entry whose maker is empty, or whose maker returns null, counts as missing, just like an
    // absent name.
    if (auto vc = it->second()) return vc;
  }
  plat::log("⚠️ 未找到页面类: " + className);
  return plat::ui::ViewController::create();
}
