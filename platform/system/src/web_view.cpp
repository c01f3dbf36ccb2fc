#include "plat/web_view.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/json.h"
#include "plat/net/http_client.h"
#include "plat/strings.h"
#include "plat/ui/font.h"
#include "plat/ui/gesture.h"
#include "plat/ui/runtime.h"
#include "plat/ui/window.h"
#include "plat/url_opener.h"

namespace plat {

using namespace plat::ui;

namespace {

constexpr double kMargin = 16;
constexpr double kTop = 12;
constexpr double kBottom = 16;
constexpr double kAddressFontSize = 12;
constexpr double kBlockSpacing = 8;
constexpr double kHeadingSpacing = 6;
constexpr double kButtonHeight = 40;

double fontSize(const WebBlock& b) {
  switch (b.kind) {
    case WebBlock::Kind::Heading:
      return b.level == 1 ? 24 : b.level == 2 ? 21 : b.level == 3 ? 19 : 17;
    case WebBlock::Kind::Preformatted:
      return 14;
    default:
      return 16;
  }
}

std::string statusText(long status) {
  const char* phrase = "";
  switch (status) {
    case 400: phrase = " Bad Request"; break;
    case 401: phrase = " Unauthorized"; break;
    case 403: phrase = " Forbidden"; break;
    case 404: phrase = " Not Found"; break;
    case 410: phrase = " Gone"; break;
    case 429: phrase = " Too Many Requests"; break;
    case 500: phrase = " Internal Server Error"; break;
    case 502: phrase = " Bad Gateway"; break;
    case 503: phrase = " Service Unavailable"; break;
    case 504: phrase = " Gateway Timeout"; break;
    default: break;
  }
  return std::to_string(status) + phrase;
}

// The byte length of the UTF-8 character that starts at text[i] (a bad byte counts as one).
std::size_t characterLength(std::string_view text, std::size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  return i + len > text.size() ? 1 : len;
}

// Splits a text into the pieces a line may break after: a word with the spaces after it, or
// one wide (CJK) character with the spaces after it. The pieces are views into the text, put
// into `atoms` (cleared first) so that one buffer serves every run of a page.
void atomsOf(std::string_view text, std::vector<std::string_view>& atoms) {
  atoms.clear();
  std::size_t start = 0;  // where the atom being collected starts
  bool curHasSpace = false;
  // Ends the atom being collected at `end`. Atoms cover the text one after another, so spaces
  // that follow a wide character (an atom of spaces alone) join the atom before them.
  auto cut = [&](std::size_t end) {
    if (end <= start) return;
    const std::string_view atom = text.substr(start, end - start);
    if (!atoms.empty() && atom.find_first_not_of(" \t") == std::string_view::npos) {
      const std::size_t from = static_cast<std::size_t>(atoms.back().data() - text.data());
      atoms.back() = text.substr(from, end - from);
    } else {
      atoms.push_back(atom);
    }
    start = end;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t len = characterLength(text, i);
    const bool space = text[i] == ' ' || text[i] == '\t';
    // Three- and four-byte sequences are wide characters (CJK and the like) and break alone.
    if (space) {
      curHasSpace = true;
    } else if (len >= 3) {
      cut(i);
      cut(i + len);
      curHasSpace = false;
    } else {
      if (curHasSpace) cut(i);
      curHasSpace = false;
    }
    i += len;
  }
  cut(text.size());
}

// At most `bytes` bytes of a UTF-8 text, cut at a character boundary.
std::string_view truncatedUtf8(std::string_view s, std::size_t bytes) {
  if (s.size() <= bytes) return s;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string_view trimmedRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// One block of the page: its lines of text as pieces (one font and colour each), drawn by this
// view alone. Link pieces are underlined and a tap on one loads its address.
class WebTextView final : public View {
 public:
  // A piece's text and address point into `document` (or a constant text): laying a page of
  // links out copies neither.
  struct Piece {
    std::string_view text;
    Font font;
    Rect frame;                         // in this view
    const std::string* href = nullptr;  // a link's address; none for text
  };
  std::string className() const override { return "WebTextView"; }
  std::vector<Piece> pieces;
  // The document the block was laid out from, kept for its pieces.
  std::shared_ptr<const WebDocument> document;
  Color textColor, linkColor;

  void drawRect(Rect) override {
    auto* dc = DrawContext::current();
    if (!dc) return;
    for (const auto& p : pieces) {
      const Color c = p.href ? linkColor : textColor;
      dc->drawText(std::string(p.text), p.frame, p.font, c);
      if (p.href) dc->fillRect({p.frame.x(), p.frame.maxY() - 2, p.frame.width() - 1, 1}, c);
    }
  }
  // The address of the link piece at a point, if any.
  const std::string* linkAt(Point at) const {
    for (const auto& p : pieces)
      if (p.href && p.frame.contains(at)) return p.href;
    return nullptr;
  }
};

WebView::WebView() = default;

WebView::~WebView() {
  if (task_) task_->cancel();
}

std::shared_ptr<WebView> WebView::create(Rect frame, WebViewConfiguration configuration) {
  auto v = std::make_shared<WebView>();
  v->setFrame(frame);
  v->configuration_ = std::move(configuration);
  v->setAlwaysBounceVertical(true);
  v->setBackgroundColor(v->appearance_.background);
  return v;
}

void WebView::loadRequest(const std::string& url) {
  loaded_.push_back(url);
  if (task_) task_->cancel();
  task_.reset();
  const std::uint64_t serial = ++serial_;
  url_ = url;
  document_ = std::make_shared<const WebDocument>();
  errorReason_.clear();
  if (!SystemOpener::isOpenableAddress(url)) {
    showError(texts_.unsupportedScheme, false);
    return;
  }
  state_ = PageState::Loading;
  rebuild();
  net::HttpRequest request;
  request.url = url;
  request.headers = {{"Accept", "text/html,application/xhtml+xml,text/plain;q=0.9,*/*;q=0.1"}};
  request.timeout = 30;
  request.maxBodyBytes = static_cast<std::int64_t>(kMaxBodyBytes);
  std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
  task_ = net::httpClient(Context::current())
              .start(std::move(request), [weak, serial](net::HttpResponse response, std::optional<net::NetError> error) {
                auto self = weak.lock();
                if (!self || serial != self->serial_) return;
                self->task_.reset();
                if (error && error->isCancelled()) return;
                if (!response.url.empty()) self->url_ = response.url;
                const std::string* type = response.header("Content-Type");
                std::optional<std::string> failure;
                const bool tooLarge = error && error->code == net::kURLErrorDataLengthExceedsMaximum;
                if (error && response.status == 0 && !tooLarge)
                  failure = error->description.empty() ? error->domain : error->description;
                self->finishLoad(serial, response.status, type ? *type : std::string(), std::move(response.body),
                                 failure, tooLarge);
              });
}

void WebView::finishLoad(std::uint64_t serial, long status, const std::string& contentType, std::string body,
                         const std::optional<std::string>& failure, bool tooLarge) {
  if (tooLarge) {
    showError(texts_.tooLarge, true);
    return;
  }
  if (failure) {
    showError(str::fmt(texts_.networkFailure, *failure), true);
    return;
  }
  if (status >= 400 || status < 200) {
    showError(str::fmt(texts_.httpStatus, statusText(status)), true);
    return;
  }
  // "text/html; charset=utf-8" → media type and charset.
  std::string media = str::lower(contentType.substr(0, contentType.find(';')));
  media.erase(std::remove_if(media.begin(), media.end(), [](unsigned char c) { return c == ' ' || c == '\t'; }), media.end());
  std::optional<std::string> charset;
  const std::string lowered = str::lower(contentType);
  if (auto at = lowered.find("charset="); at != std::string::npos) {
    std::string value = contentType.substr(at + 8);
    value = value.substr(0, value.find(';'));
    value.erase(std::remove_if(value.begin(), value.end(), [](unsigned char c) { return c == '"' || c == ' ' || c == '\''; }), value.end());
    if (!value.empty()) charset = value;
  }
  const bool html = media == "text/html" || media == "application/xhtml+xml";
  const bool plain = media == "text/plain";
  if (!html && !plain) {
    showError(str::fmt(texts_.unsupportedType, media.empty() ? std::string("?") : media), true);
    return;
  }
  if (body.size() > kMaxBodyBytes) {
    showError(texts_.tooLarge, true);
    return;
  }
  // The document is read on a background queue; the page stays in its loading state meanwhile
  // and a newer load makes the result moot.
  auto& dispatcher = Context::current().dispatcher();
  std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());
  dispatcher.global().async([weak, serial, html, charset, url = url_, body = std::move(body), &dispatcher]() mutable {
    auto document = std::make_shared<WebDocument>(html ? WebDocument::fromHtml(body, url, charset)
                                                       : WebDocument::fromPlainText(body));
    dispatcher.main().async([weak, serial, document] {
      auto self = weak.lock();
      if (!self || serial != self->serial_) return;
      self->showDocument(document);
    });
  });
}

void WebView::showDocument(std::shared_ptr<const WebDocument> document) {
  state_ = PageState::Document;
  document_ = std::move(document);
  rebuild();
  setContentOffset({0, 0});
  // The user scripts go into the finished document (every script here belongs to the main
  // frame); with no engine to run them they are only recorded.
  for (const auto& s : configuration_.userScripts) injected_.push_back(s.source);
  if (auto d = delegate_.lock()) d->didFinishNavigation(*this);
}

void WebView::showError(std::string reason, bool offerBrowser) {
  state_ = PageState::Error;
  errorReason_ = std::move(reason);
  errorOffersBrowser_ = offerBrowser;
  rebuild();
  setContentOffset({0, 0});
}

void WebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
  evaluated_.push_back(script);
  std::optional<Json> result;
  std::optional<std::string> error;
  std::string s = str::trim(script);
  if (s == kScrollHeightScript || s + ";" == kScrollHeightScript) {
    result = Json(renderedHeight_);
  } else {
    error = std::string("no script engine");
  }
  if (!completion) return;
  Context::current().dispatcher().main().async([completion, result, error] { completion(result, error); });
}

void WebView::setAppearance(const WebViewAppearance& appearance) {
  appearance_ = appearance;
  recolour();
}

// Colours only: nothing is laid out again.
void WebView::recolour() {
  setBackgroundColor(appearance_.background);
  for (auto& [label, secondary] : labels_) label->setTextColor(secondary ? appearance_.secondaryText : appearance_.text);
  for (auto& block : blocks_) {
    block->textColor = appearance_.text;
    block->linkColor = appearance_.link;
    block->setNeedsDisplay();
  }
  if (browserButton_) {
    browserButton_->setTitleColor(appearance_.buttonText);
    browserButton_->setBackgroundColor(appearance_.buttonBackground);
  }
}

std::string WebView::drawnText() const {
  std::string out;
  auto add = [&](const std::string& text) {
    if (!out.empty()) out += " ";
    out += text;
  };
  for (const auto& v : pageViews_) {
    if (auto* label = dynamic_cast<Label*>(v.get())) {
      add(label->text());
    } else if (auto* block = dynamic_cast<WebTextView*>(v.get())) {
      for (const auto& piece : block->pieces) add(std::string(piece.text));
    }
  }
  return out;
}

std::vector<WebView::LinkPiece> WebView::linkPieces() const {
  std::vector<LinkPiece> out;
  for (const auto& block : blocks_) {
    for (const auto& piece : block->pieces) {
      if (!piece.href) continue;
      out.push_back({std::string(piece.text), *piece.href,
                     piece.frame.offsetBy(block->frame().x(), block->frame().y())});
    }
  }
  return out;
}

void WebView::layoutSubviews() {
  ScrollView::layoutSubviews();
  if (bounds().width() != builtWidth_) rebuild();
}

void WebView::clearPage() {
  for (auto& v : pageViews_) v->removeFromSuperview();
  pageViews_.clear();
  labels_.clear();
  blocks_.clear();
  browserButton_.reset();
  cutShort_ = false;
}

void WebView::rebuild() {
  ++layouts_;
  clearPage();
  setBackgroundColor(appearance_.background);
  const double w = bounds().width();
  builtWidth_ = w;
  if (w <= 0) return;
  const TextMeasurer& m = Runtime::current().textMeasurer();
  const double textWidth = std::max(1.0, w - 2 * kMargin);
  double y = kTop;
  std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());

  auto wrappedLabel = [&](const std::string& text, Font font, bool secondary) {
    auto label = Label::create();
    label->setFont(font);
    label->setTextColor(secondary ? appearance_.secondaryText : appearance_.text);
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::CharWrap);
    label->setText(text);
    const Size size = m.boundingSize(text, font, textWidth, 0);
    label->setFrame({kMargin, y, textWidth, std::ceil(size.height)});
    addSubview(label);
    pageViews_.push_back(label);
    labels_.emplace_back(label, secondary);
    y += std::ceil(size.height);
    return label;
  };

  if (!url_.empty()) {
    wrappedLabel(url_, Font::system(kAddressFontSize), true);
    y += 10;
  }

  if (state_ == PageState::Error) {
    wrappedLabel(errorReason_, Font::system(15), false);
    if (errorOffersBrowser_) {
      y += 16;
      auto button = Button::create(ButtonType::Custom);
      const Font font = Font::system(15, FontWeight::Medium);
      button->titleLabel()->setFont(font);
      button->setTitle(texts_.openInBrowser);
      button->setTitleColor(appearance_.buttonText);
      button->setBackgroundColor(appearance_.buttonBackground);
      button->layer().setCornerRadius(8);
      const double bw = std::min(textWidth, std::ceil(m.width(texts_.openInBrowser, font)) + 32);
      button->setFrame({kMargin, y, bw, kButtonHeight});
      button->addAction(ControlEvent::TouchUpInside, [weak] {
        auto self = weak.lock();
        if (!self || self->url_.empty()) return;
        Application::shared().openURL(self->url_, [](bool) {});
      });
      addSubview(button);
      pageViews_.push_back(button);
      browserButton_ = button;
      y += kButtonHeight;
    }
  } else if (state_ == PageState::Document) {
    // What the page may still draw; the rest of the page is cut.
    std::size_t bytesLeft = kMaxDrawnBytes;
    // Buffers that every block reuses: a run's atoms, the text being measured (the measurer
    // takes a string) and the block's pieces.
    std::vector<std::string_view> atoms;
    std::string measured;
    std::vector<WebTextView::Piece> pieces;
    auto measure = [&](std::string_view text, const Font& font) {
      if (text.empty()) return 0.0;
      measured.assign(text);
      return m.width(measured, font);
    };
    // One space alone, as between two links (a run of its own), is measured once per font.
    static const std::string kSpace = " ";
    std::optional<Font> spaceFont;
    double spaceWidth = 0;
    auto measureSpaces = [&](std::string_view spaces, const Font& font) {
      if (spaces != kSpace) return measure(spaces, font);
      if (spaceFont != font) {
        spaceFont = font;
        spaceWidth = m.width(kSpace, font);
      }
      return spaceWidth;
    };
    const WebDocument& document = *document_;
    for (std::size_t bi = 0; bi < document.blocks.size(); ++bi) {
      if (bi >= kMaxDrawnBlocks || bytesLeft == 0) {
        cutShort_ = true;
        break;
      }
      const WebBlock& block = document.blocks[bi];
      if (block.kind == WebBlock::Kind::Heading && bi > 0) y += kHeadingSpacing;
      const double size = fontSize(block);
      const double lineH = std::ceil(m.lineHeight(Font::system(size)));
      // The block's view spans the page's width; pieces are placed in page coordinates and
      // moved into the view at the end.
      auto view = std::make_shared<WebTextView>();
      view->textColor = appearance_.text;
      view->linkColor = appearance_.link;
      const double top = y;
      double startX = kMargin;
      const double maxX = w - kMargin;
      double x = startX;

      // The piece being collected on the current line: atoms of one run, which follow one
      // another in its text. pieceEnd: where its text ends without its trailing spaces, so
      // that a piece's width is the sum of its atoms' widths (the widths that placed it) and
      // is not measured again.
      std::string_view pieceText;
      pieces.clear();
      double pieceX = x, pieceEnd = x;
      const WebRun* pieceRun = nullptr;
      Font pieceFont = Font::system(size);

      auto emit = [&] {
        if (pieceText.empty() || !pieceRun) {
          pieceText = {};
          return;
        }
        std::string_view shown = trimmedRight(pieceText);
        double width = pieceEnd - pieceX;
        if (shown.size() > bytesLeft) {
          shown = truncatedUtf8(shown, bytesLeft);
          cutShort_ = true;
          width = measure(shown, pieceFont);
        }
        bytesLeft -= std::min(bytesLeft, shown.size());
        pieceText = {};
        if (shown.empty()) return;
        const std::string* href = pieceRun->href ? &*pieceRun->href : nullptr;
        pieces.push_back({shown, pieceFont, {pieceX, y - top, std::ceil(width) + 1, lineH}, href});
      };
      auto newLine = [&] {
        emit();
        y += lineH;
        x = startX;
        pieceX = x;
      };
      // An atom whose width without its trailing spaces is `trimmedWidth`.
      auto place = [&](std::string_view atom, double trimmedWidth, const WebRun& run, const Font& font) {
        if (x + trimmedWidth > maxX && x > startX) newLine();
        if (pieceRun != &run || pieceText.empty()) {
          emit();
          pieceRun = &run;
          pieceFont = font;
          pieceX = x;
          pieceEnd = x;
        }
        const std::size_t trimmedSize = trimmedRight(atom).size();
        if (x == startX && pieceText.empty() && trimmedSize == 0) return;
        pieceText = pieceText.empty()
                        ? atom
                        : std::string_view(pieceText.data(), static_cast<std::size_t>(atom.data() + atom.size() - pieceText.data()));
        if (trimmedSize > 0) pieceEnd = x + trimmedWidth;
        x += trimmedSize == atom.size() ? trimmedWidth : trimmedSize == 0 ? measureSpaces(atom, font) : measure(atom, font);
      };

      if (block.kind == WebBlock::Kind::ListItem) {
        static const WebRun kBullet{"• ", false, std::nullopt};
        const Font font = Font::system(size);
        place(kBullet.text, measure(trimmedRight(kBullet.text), font), kBullet, font);
        emit();
        startX = x;
      }
      for (const WebRun& run : block.runs) {
        if (bytesLeft == 0) break;
        const Font font = run.bold ? Font::bold(size) : Font::system(size);
        atomsOf(run.text, atoms);
        for (const std::string_view atom : atoms) {
          if (bytesLeft == 0) break;
          const double trimmedWidth = measure(trimmedRight(atom), font);
          if (trimmedWidth > maxX - startX) {
            // Longer than a whole line (a long address): broken between characters.
            for (std::size_t i = 0; i < atom.size();) {
              const std::string_view ch = atom.substr(i, characterLength(atom, i));
              place(ch, measure(trimmedRight(ch), font), run, font);
              i += ch.size();
            }
          } else {
            place(atom, trimmedWidth, run, font);
          }
        }
        emit();
      }
      emit();
      y += lineH;
      view->setFrame({0, top, w, y - top});
      view->setBackgroundColor(Color::clear());
      view->pieces.assign(pieces.begin(), pieces.end());
      view->document = document_;
      if (std::any_of(pieces.begin(), pieces.end(), [](const WebTextView::Piece& p) { return p.href != nullptr; })) {
        view->setUserInteractionEnabled(true);
        std::weak_ptr<WebTextView> weakView = view;
        view->addGestureRecognizer(TapGestureRecognizer::create([weak, weakView](GestureRecognizer& g) {
          auto self = weak.lock();
          auto v = weakView.lock();
          if (!self || !v) return;
          if (const std::string* href = v->linkAt(g.locationInView(v.get()))) {
            const std::string target = *href;
            self->loadRequest(target);
          }
        }));
      } else {
        view->setUserInteractionEnabled(false);
      }
      addSubview(view);
      pageViews_.push_back(view);
      blocks_.push_back(view);
      y += kBlockSpacing;
    }
    if (cutShort_) wrappedLabel(texts_.pageTooLong, Font::system(kAddressFontSize), true);
  }
  renderedHeight_ = std::ceil(y + kBottom);
  setContentSize({w, renderedHeight_});
}

}  // namespace plat
