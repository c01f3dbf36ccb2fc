/*
 * Fills the shared screen makers with factories for the login screen, the feedback form and web
 * pages, so each call builds and configures a fresh screen.
 */
#include "HXAAccountScreens.h"

#include "HXAFeedBackViewController.h"
#include "HXALoginViewController.h"
#include "HXAUserPlayHistoryViewController.h"
#include "HXAWebViewController.h"

void registerAccountScreens(HXAScreens::Makers& makers) {
  makers.login = [](bool showBackButton) -> plat::ui::ViewControllerPtr {
    auto login = HXALoginViewController::create();
    login->setShowBackButton(showBackButton);
    return login;
  };
  makers.feedbackForm = [](const std::string& albumId, const std::string& albumName) -> plat::ui::ViewControllerPtr {
    auto form = HXAFeedBackViewController::create();
    form->setAlbumId(albumId);
    form->setAlbumName(albumName);
    return form;
  };
  // Unlike the other two makers, this one returns nothing: it hands the URL, the title, the in-app
  // flag and the presenting screen `from` to HXAWebViewController::openURL.
  makers.webPage = [](const std::string& url, const std::string& title, bool inApp,
                      const plat::ui::ViewControllerPtr& from) { HXAWebViewController::openURL(url, title, inApp, from); };
}
