/*
 * Shows a web page inside the app and opens addresses either in such a page or through the system.
 * A page is made by one of the two create functions: by a type, whose title and address
 * viewDidLoad resolves, or by a given title and address. viewDidLoad loads the address into the
 * lazily created web view, or shows a message and closes the page after kCloseDelay when there is
 * none. Colours and error texts for the web view follow the app's theme and language, and the
 * document height is read back after each finished navigation.
 */
#include "HXAWebViewController.h"

#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXAScreens.h"
#include "HXAThemeManager.h"
#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/json.h"
#include "plat/ui/window.h"

using namespace plat::ui;

std::shared_ptr<HXAWebViewController> HXAWebViewController::create(std::uint64_t type) {
  auto page = std::make_shared<HXAWebViewController>();
  // A page made by type resolves its title and address from that type in viewDidLoad.
  page->type_ = type;
  page->useCustom_ = false;
  return page;
}

std::shared_ptr<HXAWebViewController> HXAWebViewController::create(const std::optional<std::string>& title,
                                                                   const std::optional<std::string>& url) {
  auto page = std::make_shared<HXAWebViewController>();
  page->customTitle_ = title;
  page->customURL_ = url;
  // useCustom_ makes viewDidLoad use the given title and address as they are, either of which may
  // be empty.
  page->useCustom_ = true;
  return page;
}

void HXAWebViewController::openURL(const std::optional<std::string>& url, const std::optional<std::string>& title,
                                   bool useInAppBrowser, const std::shared_ptr<ViewController>& fromViewController) {
  // A missing or empty address does nothing in either mode.
  if (!url || url->empty()) return;
  if (useInAppBrowser) {
    // With no title given, the page shows kDefaultTitle.
    auto page = create(title ? *title : std::string(kDefaultTitle), url);
    page->setHidesBottomBarWhenPushed(true);
    if (!fromViewController) return;
    // The page is shown only when the given controller sits in a navigation controller; otherwise
    // nothing is shown.
    if (auto nav = fromViewController->navigationController()) nav->pushViewController(page, true);
    return;
  }
  // The application's open handler (the system opener) decides; it refuses what it cannot
  // open, and nothing is reported either way.
  Application::shared().openURL(*url, [](bool) {});
}

const std::shared_ptr<plat::WebView>& HXAWebViewController::webView() {
  // The web view is built on first use, sized to the current bounds; viewDidLayoutSubviews then
  // gives it its real frame.
  if (!webView_) {
    plat::WebViewConfiguration configuration;
    configuration.userScripts.push_back({kViewportScript, plat::WebUserScript::InjectionTime::AtDocumentEnd, true});
    webView_ = plat::WebView::create(view()->bounds(), std::move(configuration));
    // The delegate is held weakly, so the web view does not keep its controller alive.
    webView_->setNavigationDelegate(std::weak_ptr<plat::WebViewNavigationDelegate>(sharedAs<HXAWebViewController>()));
    // Called once webView_ is set, since applyWebAppearance returns early without it.
    applyWebAppearance();
    view()->addSubview(webView_);
    // The web view is added over the bar, so the bar is raised again to stay visible.
    view()->bringSubviewToFront(navBar());
  }
  return webView_;
}

void HXAWebViewController::viewDidLoad() {
  HXABaseViewController::viewDidLoad();
  std::optional<std::string> title;
  std::optional<std::string> address;
  // A custom page takes precedence over the type; among the types only kTypePrivacyPolicy has an
  // address source here.
  if (useCustom_) {
    title = customTitle_;
    address = customURL_;
  } else if (type_ == kTypePrivacyPolicy) {
    title = HXALocalized("settings.privacy_policy");
    const plat::Json urls = HXAAppManager::sharedInstance()->getConfig("urls");
    // The address is taken only when the config's "urls" is an object whose "privacy_url" is a
    // string; anything else leaves it unset.
    if (urls.is_object() && urls.contains("privacy_url") && urls["privacy_url"].is_string())
      address = urls["privacy_url"].get<std::string>();
  }
  setTitle(title.value_or(""));
  // An empty address is treated like a missing one.
  if (address && !address->empty()) {
    webView()->loadRequest(*address);
    return;
  }
  showMsg(kBadAddressMessage);
  std::weak_ptr<HXAWebViewController> weak = sharedAs<HXAWebViewController>();
  // The close runs after kCloseDelay through a weak pointer, so a page already gone is left alone;
  // it pops when inside a navigation controller and dismisses otherwise.
  plat::Context::current().dispatcher().main().after(kCloseDelay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto nav = self->navigationController()) {
      nav->popViewControllerAnimated(true);
    } else {
      self->dismissViewControllerAnimated(true, nullptr);
    }
  });
}

void HXAWebViewController::viewWillAppear(bool animated) {
  HXABaseViewController::viewWillAppear(animated);
  // The mini player is hidden while the web page is on screen.
  HXAScreens::current().setMiniPlayerHidden(true);
}

void HXAWebViewController::viewDidLayoutSubviews() {
  HXABaseViewController::viewDidLayoutSubviews();
  // Nothing to place until webView() has created the view.
  if (!webView_) return;
  const Rect b = view()->bounds();
  const double top = metrics::contentTop();
  // For example, a view 600 tall with a bar top of 88 gives the web view a height of 512.
  webView_->setFrame({0, top, b.width(), std::max(0.0, b.height() - top)});
}

void HXAWebViewController::updateThemeColors() {
  HXABaseViewController::updateThemeColors();
  view()->setBackgroundColor(palette::kPage.resolve());
  // Reapplied so an existing web view switches colours along with the page.
  applyWebAppearance();
}

void HXAWebViewController::applyWebAppearance() {
  if (!webView_) return;
  const bool dark = HXAThemeManager::sharedManager()->isDarkMode();
  plat::WebViewAppearance look;
  // Colours are taken for the theme manager's dark flag and handed over as concrete values, since
  // the web view is given the colours themselves rather than palette entries.
  look.background = palette::kPage.color(dark);
  look.text = palette::kTextPrimary.color(dark);
  look.secondaryText = palette::kTextSecondary.color(dark);
  look.link = palette::kAccent.color(dark);
  look.buttonBackground = palette::kAccent.color(dark);
  look.buttonText = Color::whiteColor();
  webView_->setAppearance(look);
  plat::WebViewTexts texts;
  // The web view's own messages and the open-in-browser label are set from localized texts at the
  // same time.
  texts.openInBrowser = HXALocalized("web.open_in_browser");
  texts.unsupportedType = HXALocalized("web.error.type");
  texts.httpStatus = HXALocalized("web.error.status");
  texts.unsupportedScheme = HXALocalized("web.error.scheme");
  texts.networkFailure = HXALocalized("web.error.network");
  texts.tooLarge = HXALocalized("web.error.too_large");
  texts.pageTooLong = HXALocalized("web.page_too_long");
  webView_->setTexts(texts);
}

void HXAWebViewController::didFinishNavigation(plat::WebView& webView) {
  std::weak_ptr<HXAWebViewController> weak = sharedAs<HXAWebViewController>();
  // The page keeps the web view in the area below the bar; the height is kept for whoever
  // needs it (the web view scrolls a taller document itself).
  webView.evaluateJavaScript(plat::WebView::kScrollHeightScript,
                             [weak](std::optional<plat::Json> result, std::optional<std::string>) {
                               auto self = weak.lock();
                               // The height is kept only when the script returns a number and the
                               // controller still exists; errors and other results leave
                               // documentHeight_ unchanged.
                               if (!self || !result || !result->is_number()) return;
                               self->documentHeight_ = result->get<double>();
                             });
}
