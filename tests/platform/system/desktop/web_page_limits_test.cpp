// The web view against hostile pages from a loopback server: a long page of links draws a
// bounded number of views and says it was cut, a body over the limit shows the too-large page,
// and a theme change recolours without laying the page out again.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "loopback_server.h"
#include "plat/ui/runtime.h"
#include "plat/web_view.h"
#include "plat_test/test_platform.h"

namespace {

// Sent as it is: the server compresses whole bodies (brotli at its slowest), which would make
// the test measure the server.
net_test::Reply html(const std::string& body) {
  net_test::Reply r{200, body, "text/html"};
  r.chunkSize = 1 << 20;
  return r;
}

std::string pageOfLinks(std::size_t bytes) {
  std::string out = "<html><body>";
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    const auto n = std::to_string(i);
    out += "<a href=\"/p" + n + "\">link " + n + "</a> ";
    if (i % 50 == 49) out += "<p>paragraph " + n + "</p>";
  }
  return out + "</body></html>";
}

class WebPageLimitsTest : public ::testing::Test {
 protected:
  net_test::LoopbackServer server;
  plat_test::TestPlatform p;
  std::shared_ptr<plat::WebView> web;

  void SetUp() override {
    plat::ui::Runtime::of(p.ctx());
    web = plat::WebView::create({0, 0, 390, 700}, {});
  }
  void load(const std::string& path) {
    web->loadRequest(server.url(path));
    p.runUntilIdle();
  }
};

TEST_F(WebPageLimitsTest, LongPagesDrawABoundedNumberOfViewsAndBodiesOverTheLimitFail) {
  const std::string longPage = pageOfLinks(4u << 20);
  const std::string hugePage = pageOfLinks(plat::WebView::kMaxBodyBytes + 1024);
  server.on("GET", "/long", [&](const net_test::Request&) { return html(longPage); });
  server.on("GET", "/huge", [&](const net_test::Request&) { return html(hugePage); });
  server.on("GET", "/short", [](const net_test::Request&) {
    return net_test::Reply{200, "<p>one <a href=\"/next\">link</a></p><p>two</p>", "text/html"};
  });
  struct Case {
    const char* path;
    plat::WebView::PageState state;
    bool cut;
  } cases[] = {{"/long", plat::WebView::PageState::Document, true},
               {"/huge", plat::WebView::PageState::Error, false},
               {"/short", plat::WebView::PageState::Document, false}};
  const plat::WebViewTexts texts;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    load(c.path);
    ASSERT_EQ(web->pageState(), c.state);
    EXPECT_EQ(web->isCutShort(), c.cut);
    EXPECT_LE(web->pageViewCount(), plat::WebView::kMaxDrawnBlocks + 3);
    const std::string text = web->drawnText();
    EXPECT_LE(text.size(), 2 * plat::WebView::kMaxDrawnBytes + 1024);
    EXPECT_EQ(text.find(texts.pageTooLong) != std::string::npos, c.cut);
    if (c.state == plat::WebView::PageState::Error) {
      EXPECT_EQ(web->errorReason(), texts.tooLarge);
    }
  }
  // The short page: one view per block (and the address line), its link piece loads its address.
  EXPECT_EQ(web->pageViewCount(), 3u);
  const auto links = web->linkPieces();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].text, "link");
  EXPECT_EQ(links[0].href, server.url("/next"));
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss * 1024LL, 1LL << 30);
}

TEST_F(WebPageLimitsTest, AThemeChangeRecoloursWithoutLayingThePageOutAgain) {
  server.on("GET", "/short", [](const net_test::Request&) {
    return net_test::Reply{200, "<h1>Title</h1><p>one <a href=\"/next\">link</a></p>", "text/html"};
  });
  load("/short");
  ASSERT_EQ(web->pageState(), plat::WebView::PageState::Document);
  const auto layouts = web->layoutCount();
  plat::WebViewAppearance dark;
  dark.background = plat::ui::Color::black();
  dark.text = plat::ui::Color::whiteColor();
  web->setAppearance(dark);
  EXPECT_EQ(web->layoutCount(), layouts);
  ASSERT_TRUE(web->backgroundColor());
  EXPECT_EQ(*web->backgroundColor(), dark.background);
}

}  // namespace
