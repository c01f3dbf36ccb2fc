/*
 * Gives view controllers a way to record their load and appearance callbacks. Each LogVC appends
 * "name.event" to a log it shares by pointer with other screens, so one log keeps the callbacks of
 * all of them in the order they fired; the animated flag is ignored.
 */
#pragma once
// Screens that record their appearance callbacks into a shared log.
#include <memory>
#include <string>
#include <vector>

#include "plat/ui/ui.h"

namespace ui_fixture {

using Log = std::shared_ptr<std::vector<std::string>>;

class LogVC : public plat::ui::ViewController {
 public:
  LogVC(std::string name, Log log) : name_(std::move(name)), log_(std::move(log)) {}
  static std::shared_ptr<LogVC> create(std::string name, Log log) { return std::make_shared<LogVC>(std::move(name), log); }
  std::string className() const override { return "LogVC"; }
  void viewDidLoad() override { log_->push_back(name_ + ".viewDidLoad"); }
  void viewWillAppear(bool) override { log_->push_back(name_ + ".willAppear"); }
  void viewDidAppear(bool) override { log_->push_back(name_ + ".didAppear"); }
  void viewWillDisappear(bool) override { log_->push_back(name_ + ".willDisappear"); }
  void viewDidDisappear(bool) override { log_->push_back(name_ + ".didDisappear"); }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  // This may be shared with other LogVCs built from the same Log, and it must not be null, because
  // every callback writes through it.
  Log log_;
};

}  // namespace ui_fixture
