// The web view without a network: how HTML and plain text become blocks (scripts and styles
// gone, entities decoded, white space collapsed, links resolved), and the page states that
// need no answer (a refused scheme, the script answers).
#include <gtest/gtest.h>

#include "plat/json.h"
#include "plat/ui/runtime.h"
#include "plat/web_view.h"
#include "plat_test/test_platform.h"

namespace {

using Kind = plat::WebBlock::Kind;

// One block the parser should produce: its kind and the visible text that text() returns for it.
struct Expected {
  Kind kind;
  std::string text;
};

// Each row is parsed against the same base address. The result must have as many blocks as the row
// expects, with matching kind and text in order.
TEST(WebDocument, HtmlBecomesBlocksOfVisibleText) {
  const std::string base = "https://example.com/docs/privacy";
  struct Row {
    const char* name;
    std::string html;
    std::vector<Expected> blocks;
  };
  // The rows pin down several rules. A br splits one p into two Paragraph blocks. The entity for a
  // non-breaking space stays U+00A0 and is not collapsed. In the broken markup, the second p
  // closes the open p and b, and the stray closing div adds nothing.
  const Row rows[] = {
      {"scripts, styles and the head are never text",
       "<html><head><title>T</title><style>p{color:red}</style><script>var x = '<p>no</p>';</script></head>"
       "<body><script>alert('hi')</script><p>Visible</p><noscript>Without scripts</noscript></body></html>",
       {{Kind::Paragraph, "Visible"}, {Kind::Paragraph, "Without scripts"}}},
      {"entities are decoded", "<p>Fish &amp; chips &lt;3 caf&eacute; &#x4E2D;&#25991; &quot;q&quot;&nbsp;end</p>",
       {{Kind::Paragraph, "Fish & chips <3 café 中文 \"q\"\u00a0end"}}},
      {"white space collapses, pre keeps it",
       "<div>\n  one\n\n   two  <b>three</b>\t</div><pre>a  b\n  c</pre>",
       {{Kind::Paragraph, "one two three"}, {Kind::Preformatted, "a  b\n  c"}}},
      {"headings, list items and line breaks",
       "<h1>Title</h1><h3>Sub</h3><ul><li>first</li><li>second <i>item</i></li></ul><p>line<br>next</p>",
       {{Kind::Heading, "Title"},
        {Kind::Heading, "Sub"},
        {Kind::ListItem, "first"},
        {Kind::ListItem, "second item"},
        {Kind::Paragraph, "line"},
        {Kind::Paragraph, "next"}}},
      {"broken markup is recovered", "<p>open <b>bold<p>next</div>", {{Kind::Paragraph, "open bold"}, {Kind::Paragraph, "next"}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto doc = plat::WebDocument::fromHtml(row.html, base);
    // When the counts differ, the whole parsed text is printed so the failure shows what came out.
    ASSERT_EQ(doc.blocks.size(), row.blocks.size()) << doc.text();
    for (std::size_t i = 0; i < row.blocks.size(); ++i) {
      // The index is streamed so a failure names the block that differs.
      EXPECT_EQ(doc.blocks[i].kind, row.blocks[i].kind) << i;
      EXPECT_EQ(doc.blocks[i].text(), row.blocks[i].text) << i;
    }
  }
}

TEST(WebDocument, RunsCarryBoldAndResolvedLinks) {
  auto doc = plat::WebDocument::fromHtml(
      "<h2>Head</h2><p>See <a href=\"../help?x=1&amp;y=2\">the help</a>, <strong>now</strong> or "
      "<a href=\"https://other.example/\">there</a><a href=\"#top\">top</a>.</p>",
      "https://example.com/docs/privacy");
  ASSERT_EQ(doc.blocks.size(), 2u);
  // The heading is one run marked bold even though it has no strong tag.
  ASSERT_EQ(doc.blocks[0].runs.size(), 1u);
  EXPECT_TRUE(doc.blocks[0].runs[0].bold);
  const auto& runs = doc.blocks[1].runs;
  // A run ends wherever bold or the link changes. The fragment-only #top link keeps no href, so
  // its text merges with the following period into one unlinked run, top.
  std::vector<plat::WebRun> expected{
      {"See ", false, std::nullopt},
      {"the help", false, std::string("https://example.com/help?x=1&y=2")},
      {", ", false, std::nullopt},
      {"now", true, std::nullopt},
      {" or ", false, std::nullopt},
      {"there", false, std::string("https://other.example/")},
      {"top.", false, std::nullopt},
  };
  EXPECT_EQ(runs, expected);
}

TEST(WebDocument, PlainTextKeepsItsLinesAndShowsMarkupAsText) {
  // The CRLFs lose their carriage returns and the empty line makes no block. The markup and the
  // leading spaces stay literal. text() here joins the three blocks with newlines.
  auto doc = plat::WebDocument::fromPlainText("first line\r\n\r\n<b>not bold</b>\n  indented");
  ASSERT_EQ(doc.blocks.size(), 3u);
  EXPECT_EQ(doc.text(), "first line\n<b>not bold</b>\n  indented");
  for (const auto& b : doc.blocks) EXPECT_EQ(b.kind, Kind::Preformatted);
}

TEST(WebView, AnotherSchemeShowsTheAddressAndTheReasonWithoutFetching) {
  plat_test::TestPlatform p;
  plat::ui::Runtime::of(p.ctx());
  plat::WebViewConfiguration config;
  // A user script is configured so the test can show it is not injected when no document loads.
  config.userScripts.push_back({"var a = 1;", plat::WebUserScript::InjectionTime::AtDocumentEnd, true});
  auto web = plat::WebView::create({0, 0, 390, 700}, config);
  // The addresses are a file URL, a javascript URL and a bare option-like word; none is http or
  // https.
  for (const std::string url : {"file:///etc/passwd", "javascript:alert(1)", "-x"}) {
    SCOPED_TRACE(url);
    web->loadRequest(url);
    EXPECT_EQ(web->pageState(), plat::WebView::PageState::Error);
    EXPECT_FALSE(web->openInBrowserButton()) << "no browser for an address it cannot open";
    EXPECT_NE(web->drawnText().find(url), std::string::npos);
    EXPECT_NE(web->drawnText().find(plat::WebViewTexts{}.unsupportedScheme), std::string::npos);
  }
  // Each refused address is still recorded as loaded: three requests, three entries.
  EXPECT_EQ(web->loadedURLs().size(), 3u);
  EXPECT_TRUE(web->injectedScripts().empty()) << "no document, no injection";

  std::optional<plat::Json> height;
  std::optional<std::string> error;
  // The answer arrives through the main queue, so it is read only after runUntilIdle.
  web->evaluateJavaScript("document.body.scrollHeight;", [&](auto r, auto e) {
    height = r;
    error = e;
  });
  p.runUntilIdle();
  ASSERT_TRUE(height);
  EXPECT_FALSE(error);
  // The scrollHeight script is answered with the rendered height of the error page, which must be
  // positive.
  EXPECT_DOUBLE_EQ(height->get<double>(), web->renderedHeight());
  EXPECT_GT(web->renderedHeight(), 0);
  // Any other script gets an error and no result. Assigning r clears height from the first answer.
  web->evaluateJavaScript("document.title", [&](auto r, auto e) {
    height = r;
    error = e;
  });
  p.runUntilIdle();
  EXPECT_FALSE(height);
  EXPECT_TRUE(error);
  EXPECT_EQ(web->evaluatedScripts(), (std::vector<std::string>{"document.body.scrollHeight;", "document.title"}));
}

}  // namespace
