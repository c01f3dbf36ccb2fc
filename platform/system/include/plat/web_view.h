#pragma once
// The web view: shows one page inside the app without a browser engine. It fetches http and
// https addresses through the platform's HTTP client (so the client's address check applies),
// reads text/html with libxml2's HTML parser and text/plain as it is, and draws the text as
// a scrollable column: a small grey address line, then headings in bold, paragraphs and list
// items, links underlined. A tap on a link loads it in the same view. Scripts and styles are
// never shown and never run: there is no script engine. User scripts are kept and recorded as
// injected; the one script a page asks for its height ("document.body.scrollHeight;") answers
// the drawn height; any other script answers an error.
//
// Each block is drawn by one view (its lines of text, links coloured and underlined, taps on a
// link's pieces load it), and a page draws at most kMaxDrawnBlocks blocks and kMaxDrawnBytes of
// text: the rest is replaced by one short line. The HTML is read off the main thread; a theme
// change recolours the drawn page without laying it out again.
//
// Another content type, an HTTP error status or a network failure shows the address, the
// reason and a button that opens the address in the system's browser (through the
// application's open-URL); another scheme shows the address and the reason.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/json_fwd.h"
#include "plat/ui/color.h"
#include "plat/ui/controls.h"
#include "plat/ui/scroll_view.h"

namespace plat::net {
class HttpTask;
}

namespace plat {

// ---- the document, without views ----

struct WebRun {
  std::string text;
  bool bold = false;
  std::optional<std::string> href;  // a link, resolved against the page's address
  bool operator==(const WebRun&) const = default;
};

struct WebBlock {
  enum class Kind { Paragraph, Heading, ListItem, Preformatted };
  Kind kind = Kind::Paragraph;
  int level = 0;  // 1–6 for headings
  std::vector<WebRun> runs;
  std::string text() const;
};

struct WebDocument {
  std::string title;
  std::vector<WebBlock> blocks;

  // Parses HTML (libxml2, recovering from errors, no network access). Scripts, styles, the
  // head and templates are left out; white space collapses as a browser collapses it (kept in
  // <pre>); entities are decoded; links are resolved against baseUrl. charset: the answer's
  // charset parameter, if any.
  static WebDocument fromHtml(const std::string& html, const std::string& baseUrl,
                              const std::optional<std::string>& charset = std::nullopt);
  // One preformatted block per line group.
  static WebDocument fromPlainText(const std::string& text);
  // Every block's text, blocks separated by "\n".
  std::string text() const;
};

// ---- the view ----

struct WebUserScript {
  enum class InjectionTime { AtDocumentStart, AtDocumentEnd };
  std::string source;
  InjectionTime injectionTime = InjectionTime::AtDocumentEnd;
  bool forMainFrameOnly = true;
};

struct WebViewConfiguration {
  std::vector<WebUserScript> userScripts;
};

// Colours of the drawn page; the owner sets them from its theme.
struct WebViewAppearance {
  ui::Color background = ui::Color::whiteColor();
  ui::Color text = ui::Color{0.2, 0.2, 0.2, 1};
  ui::Color secondaryText = ui::Color{0.6, 0.6, 0.6, 1};
  ui::Color link = ui::Color{0.27, 0.51, 0.95, 1};
  ui::Color buttonBackground = ui::Color{0.27, 0.51, 0.95, 1};
  ui::Color buttonText = ui::Color::whiteColor();
};

// Texts of the error page; the owner may set them in its language. "%@" takes the detail.
struct WebViewTexts {
  std::string openInBrowser = "Open in the browser";
  std::string unsupportedType = "This kind of content cannot be shown here (%@).";
  std::string httpStatus = "The server answered with status %@.";
  std::string unsupportedScheme = "Only http and https addresses can be shown here.";
  std::string networkFailure = "The page could not be loaded: %@";
  std::string tooLarge = "The page is too large to be shown here.";
  std::string pageTooLong = "The rest of the page is too long to be shown here.";
};

class WebView;
class WebTextView;

class WebViewNavigationDelegate {
 public:
  virtual ~WebViewNavigationDelegate() = default;
  // webView:didFinishNavigation: — a document (html or text) has been drawn.
  virtual void didFinishNavigation(WebView&) {}
};

class WebView : public ui::ScrollView {
 public:
  enum class PageState { Empty, Loading, Document, Error };
  // Largest answer body that is read; a bigger one fails while it arrives (the too-large page).
  static constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;
  // What one page draws at most; the rest is replaced by the texts' pageTooLong line.
  static constexpr std::size_t kMaxDrawnBlocks = 1000;
  static constexpr std::size_t kMaxDrawnBytes = 64 * 1024;
  static constexpr const char* kScrollHeightScript = "document.body.scrollHeight;";

  using ScriptCompletion = std::function<void(std::optional<plat::Json> result, std::optional<std::string> error)>;

  WebView();
  ~WebView() override;
  std::string className() const override { return "WebView"; }
  // initWithFrame:configuration:
  static std::shared_ptr<WebView> create(ui::Rect frame, WebViewConfiguration configuration);

  const WebViewConfiguration& configuration() const { return configuration_; }
  void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<WebViewNavigationDelegate> navigationDelegate() const { return delegate_.lock(); }

  // Starts loading an address (a load under way is cancelled). Main thread.
  void loadRequest(const std::string& url);
  // The address shown or being loaded; empty before the first load.
  const std::string& URL() const { return url_; }
  bool isLoading() const { return state_ == PageState::Loading; }
  PageState pageState() const { return state_; }
  const WebDocument& document() const { return *document_; }
  // The error page's reason; empty unless the state is Error.
  const std::string& errorReason() const { return errorReason_; }
  // The error page's button to the system's browser; none unless it is shown.
  const ui::ButtonPtr& openInBrowserButton() const { return browserButton_; }

  // No script engine: see the header comment. The completion runs on the main queue.
  void evaluateJavaScript(const std::string& script, ScriptCompletion completion);
  // The drawn page's height in points (address line, blocks and margins).
  double renderedHeight() const { return renderedHeight_; }

  void setAppearance(const WebViewAppearance& appearance);
  const WebViewAppearance& appearance() const { return appearance_; }
  void setTexts(const WebViewTexts& texts) { texts_ = texts; }

  // Records (tests): every address loaded (links included), the user scripts injected into
  // each finished document, the scripts evaluated.
  const std::vector<std::string>& loadedURLs() const { return loaded_; }
  const std::vector<std::string>& injectedScripts() const { return injected_; }
  const std::vector<std::string>& evaluatedScripts() const { return evaluated_; }
  // One piece of a drawn link on one line; frame in this view's coordinates (as its subviews').
  struct LinkPiece {
    std::string text;
    std::string href;
    ui::Rect frame;
  };
  std::vector<LinkPiece> linkPieces() const;
  // Every text drawn, pieces joined by " " (tests).
  std::string drawnText() const;
  // Views the drawn page is made of (address line, one per block, the error page's views).
  std::size_t pageViewCount() const { return pageViews_.size(); }
  // Whether the page was cut at the drawing limits.
  bool isCutShort() const { return cutShort_; }
  // How many times the page has been laid out (tests: a theme change lays out nothing).
  std::size_t layoutCount() const { return layouts_; }

  void layoutSubviews() override;

 private:
  void finishLoad(std::uint64_t serial, long status, const std::string& contentType, std::string body,
                  const std::optional<std::string>& failure, bool tooLarge);
  void showDocument(std::shared_ptr<const WebDocument> document);
  void showError(std::string reason, bool offerBrowser);
  void rebuild();
  void clearPage();
  void recolour();

  WebViewConfiguration configuration_;
  std::weak_ptr<WebViewNavigationDelegate> delegate_;
  WebViewAppearance appearance_;
  WebViewTexts texts_;
  std::string url_;
  PageState state_ = PageState::Empty;
  // Shared with the drawn blocks, whose link pieces point at its addresses.
  std::shared_ptr<const WebDocument> document_ = std::make_shared<const WebDocument>();
  std::string errorReason_;
  bool errorOffersBrowser_ = false;
  std::shared_ptr<net::HttpTask> task_;
  std::uint64_t serial_ = 0;
  double builtWidth_ = -1;
  double renderedHeight_ = 0;
  bool cutShort_ = false;
  std::size_t layouts_ = 0;
  std::vector<ui::ViewPtr> pageViews_;
  std::vector<std::pair<ui::LabelPtr, bool>> labels_;  // address, reason, "too long" line; secondary colour?
  std::vector<std::shared_ptr<WebTextView>> blocks_;
  ui::ButtonPtr browserButton_;
  std::vector<std::string> loaded_;
  std::vector<std::string> injected_;
  std::vector<std::string> evaluated_;
};

}  // namespace plat
