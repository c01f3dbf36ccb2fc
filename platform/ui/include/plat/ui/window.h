#pragma once
// The window (root of a view tree, with its root controller and first responder) and the
// application object with its delegate and life cycle.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/json_fwd.h"
#include "plat/ui/controller.h"
#include "plat/ui/gesture.h"
#include "plat/ui/view.h"

namespace plat::ui {

class Window : public View {
 public:
  Window();
  std::string className() const override { return "Window"; }
  // A window over the whole screen of the device profile (registered with the application).
  static std::shared_ptr<Window> create();
  static std::shared_ptr<Window> create(Rect frame);
  Window* asWindow() override { return this; }

  ViewControllerPtr rootViewController() const { return root_; }
  // The old root disappears and the new one appears when the window is visible.
  void setRootViewController(const ViewControllerPtr& vc);
  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  double windowLevel() const { return level_; }
  void setWindowLevel(double l) { level_ = l; }

  // Safe-area insets of the device profile.
  EdgeInsets screenSafeArea() const;
  Rect statusBarFrame() const;


  // Touch delivery: hit testing, gesture recognisers, then the view (one finger).
  void touchBegan(Point p);
  void touchMoved(Point p);
  void touchEnded(Point p);
  void touchCancelled();
  bool touching() const { return static_cast<bool>(touch_); }
  // Runs `fn` at once when no touch is in progress, else on the main queue once the touch has
  // ended or been cancelled (after the view it began on has handled its end).
  void whenNotTouching(std::function<void()> fn);
  // A recogniser of the current touch recognised: true when it wins (or already won).
  bool gestureRecognised(GestureRecognizer* g, GestureState s);

  // The frontmost presented controller, or the root.
  ViewControllerPtr topController() const;

 private:
  friend class Responder;
  friend class ViewController;
  struct TouchState;
  void placeRoot();
  void runAfterTouch();
  std::shared_ptr<TouchState> touch_;
  std::vector<std::function<void()>> afterTouch_;
  ViewControllerPtr root_;
  double level_ = 0;
};
using WindowPtr = std::shared_ptr<Window>;

// The device screen of the current context.
Rect mainScreenBounds();
double mainScreenScale();

class Application;

// application:didFinishLaunchingWithOptions: and the life-cycle hooks.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual bool didFinishLaunchingWithOptions(Application&, const plat::Json& options);
  virtual void applicationDidBecomeActive(Application&) {}
  virtual void applicationWillResignActive(Application&) {}
  virtual void applicationDidEnterBackground(Application&) {}
  virtual void applicationWillEnterForeground(Application&) {}
  virtual void applicationWillTerminate(Application&) {}
  // application:openURL:options:
  virtual bool openURL(Application&, const std::string& url, const plat::Json& options);
};

enum class ApplicationState { Active, Inactive, Background };

// Notification names posted with the delegate calls (object = the application).
inline constexpr const char* kApplicationDidFinishLaunching = "ApplicationDidFinishLaunching";
inline constexpr const char* kApplicationDidBecomeActive = "ApplicationDidBecomeActive";
inline constexpr const char* kApplicationWillResignActive = "ApplicationWillResignActive";
inline constexpr const char* kApplicationDidEnterBackground = "ApplicationDidEnterBackground";
inline constexpr const char* kApplicationWillEnterForeground = "ApplicationWillEnterForeground";
inline constexpr const char* kApplicationWillTerminate = "ApplicationWillTerminate";

class Application {
 public:
  explicit Application(class Runtime& rt) : rt_(rt) {}
  // The application of the current context.
  static Application& shared();

  std::shared_ptr<ApplicationDelegate> delegate() const { return delegate_; }
  // The application keeps its delegate (as the app's main does).
  void setDelegate(std::shared_ptr<ApplicationDelegate> d) { delegate_ = std::move(d); }
  ApplicationState state() const { return state_; }

  // Launch (delegate launch, then active), resign active, background, foreground (+active),
  // terminate; each posts its notification after the delegate call.
  bool launch(const plat::Json& options);
  void resignActive();
  void enterBackground();
  void enterForeground();
  void becomeActive();
  void terminate();

  WindowPtr keyWindow() const { return key_.lock(); }
  // The status bar of the one scene (height from the device profile; 0 while hidden).
  Rect statusBarFrame() const;
  std::vector<WindowPtr> windows() const;

  // URL opening is recorded; canOpenURL answers from the allowed schemes ("http", "https"
  // and any added).
  bool canOpenURL(const std::string& url) const;
  void openURL(const std::string& url, std::function<void(bool)> completion = nullptr);
  void addOpenableScheme(std::string scheme) { schemes_.push_back(std::move(scheme)); }
  const std::vector<std::string>& openedURLs() const { return opened_; }
  void setOpenURLHandler(std::function<bool(const std::string&)> h) { openHandler_ = std::move(h); }

  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  void setIdleTimerDisabled(bool d) { idleTimerDisabled_ = d; }

 private:
  friend class Window;
  void post(const char* name);
  Runtime& rt_;
  std::shared_ptr<ApplicationDelegate> delegate_;
  ApplicationState state_ = ApplicationState::Inactive;
  bool launched_ = false, terminated_ = false;
  std::weak_ptr<Window> key_;
  std::vector<std::string> schemes_{"http", "https"};
  std::vector<std::string> opened_;
  std::function<bool(const std::string&)> openHandler_;
  bool idleTimerDisabled_ = false;
};

}  // namespace plat::ui
