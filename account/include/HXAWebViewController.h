#pragma once
// The in-app web page: one page in a web view below the navigation bar. Made with a page type
// (2: the privacy policy, whose address is the configuration's "urls"["privacy_url"]) or with a
// title and an address. openURL is the one entry through which landing addresses (ads, banners,
// the app manager's popups) open, in this page or in the system's browser.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "HXABaseViewController.h"
#include "plat/web_view.h"

class HXAWebViewController : public HXABaseViewController, public plat::WebViewNavigationDelegate {
 public:
  static constexpr std::uint64_t kTypePrivacyPolicy = 2;
  // The toast of a page without an address, and the delay after which such a page closes.
  static constexpr const char* kBadAddressMessage = "页面地址有误，无法加载";
  static constexpr double kCloseDelay = 1.5;
  // The bar title of an in-app page opened without a title.
  static constexpr const char* kDefaultTitle = "网页";
  // The user script added to every page (recorded by the web view; there is no script engine).
  static constexpr const char* kViewportScript =
      "var meta = document.createElement('meta'); meta.setAttribute('name', 'viewport'); "
      "meta.setAttribute('content', 'width=device-width'); "
      "document.getElementsByTagName('head')[0].appendChild(meta);";

  std::string className() const override { return "HXAWebViewController"; }
  // initWithType:
  static std::shared_ptr<HXAWebViewController> create(std::uint64_t type);
  // initWithTitle:url:
  static std::shared_ptr<HXAWebViewController> create(const std::optional<std::string>& title,
                                                      const std::optional<std::string>& url);

  // openURL:title:useInAppBrowser:fromViewController: — an empty address does nothing. In-app:
  // a page titled with the title ("网页" without one) that hides the bottom bar is pushed on the
  // caller's navigation controller (nothing without one). Otherwise the application opens the
  // address through the system (http and https only; anything else is refused silently).
  static void openURL(const std::optional<std::string>& url, const std::optional<std::string>& title,
                      bool useInAppBrowser, const std::shared_ptr<plat::ui::ViewController>& fromViewController);

  std::uint64_t type() const { return type_; }
  bool useCustom() const { return useCustom_; }
  const std::optional<std::string>& customTitle() const { return customTitle_; }
  const std::optional<std::string>& customURL() const { return customURL_; }
  // Made on first use.
  const std::shared_ptr<plat::WebView>& webView();
  // The height the page reported after its last finished navigation (points).
  std::optional<double> documentHeight() const { return documentHeight_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  void updateThemeColors() override;

  // webView:didFinishNavigation:
  void didFinishNavigation(plat::WebView& webView) override;

 private:
  void applyWebAppearance();

  std::uint64_t type_ = 0;
  bool useCustom_ = false;
  std::optional<std::string> customTitle_;
  std::optional<std::string> customURL_;
  std::shared_ptr<plat::WebView> webView_;
  std::optional<double> documentHeight_;
};
