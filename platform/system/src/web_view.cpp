#include "plat/web_view.h"

#include <algorithm>
#include <cmath>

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

// Splits a text into the pieces a line may break after: a word with the spaces after it, or
// one wide (CJK) character with the spaces after it.
std::vector<std::string> atomsOf(const std::string& text) {
  std::vector<std::string> atoms;
  std::string cur;
  bool curHasSpace = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + len > text.size()) len = 1;
    const std::string ch = text.substr(i, len);
    const bool space = ch == " " || ch == "\t";
    // Three- and four-byte sequences are wide characters (CJK and the like) and break alone.
    const bool wide = len >= 3;
    if (space) {
      cur += ch;
      curHasSpace = true;
    } else if (wide) {
      if (!cur.empty()) atoms.push_back(cur);
      cur = ch;
      curHasSpace = false;
      atoms.push_back(cur);
      cur.clear();
    } else {
      if (curHasSpace && !cur.empty()) {
        atoms.push_back(cur);
        cur.clear();
      }
      curHasSpace = false;
      cur += ch;
    }
    i += len;
  }
  if (!cur.empty()) atoms.push_back(cur);
  // Spaces after a wide character join it.
  std::vector<std::string> merged;
  for (auto& a : atoms) {
    if (!merged.empty() && a.find_first_not_of(" \t") == std::string::npos) {
      merged.back() += a;
    } else {
      merged.push_back(std::move(a));
    }
  }
  return merged;
}

std::vector<std::string> charactersOf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    if (i + len > text.size()) len = 1;
    out.push_back(text.substr(i, len));
    i += len;
  }
  return out;
}

std::string trimmedRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

}  // namespace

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
  document_ = WebDocument{};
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
                if (error && response.status == 0) failure = error->description.empty() ? error->domain : error->description;
                self->finishLoad(serial, response.status, type ? *type : std::string(), response.body, failure);
              });
}

void WebView::finishLoad(std::uint64_t, long status, const std::string& contentType, const std::string& body,
                         const std::optional<std::string>& failure) {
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
  showDocument(html ? WebDocument::fromHtml(body, url_, charset) : WebDocument::fromPlainText(body));
}

void WebView::showDocument(WebDocument document) {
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
  rebuild();
}

std::string WebView::drawnText() const {
  std::string out;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    if (i) out += " ";
    out += pieces_[i]->text();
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
  pieces_.clear();
  linkPieces_.clear();
  browserButton_.reset();
}

void WebView::rebuild() {
  clearPage();
  setBackgroundColor(appearance_.background);
  const double w = bounds().width();
  builtWidth_ = w;
  if (w <= 0) return;
  const TextMeasurer& m = Runtime::current().textMeasurer();
  const double textWidth = std::max(1.0, w - 2 * kMargin);
  double y = kTop;
  std::weak_ptr<WebView> weak = std::static_pointer_cast<WebView>(shared_from_this());

  auto wrappedLabel = [&](const std::string& text, Font font, Color color) {
    auto label = Label::create();
    label->setFont(font);
    label->setTextColor(color);
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::CharWrap);
    label->setText(text);
    const Size size = m.boundingSize(text, font, textWidth, 0);
    label->setFrame({kMargin, y, textWidth, std::ceil(size.height)});
    addSubview(label);
    pageViews_.push_back(label);
    pieces_.push_back(label);
    y += std::ceil(size.height);
    return label;
  };

  if (!url_.empty()) {
    wrappedLabel(url_, Font::system(kAddressFontSize), appearance_.secondaryText);
    y += 10;
  }

  if (state_ == PageState::Error) {
    wrappedLabel(errorReason_, Font::system(15), appearance_.text);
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
    for (std::size_t bi = 0; bi < document_.blocks.size(); ++bi) {
      const WebBlock& block = document_.blocks[bi];
      if (block.kind == WebBlock::Kind::Heading && bi > 0) y += kHeadingSpacing;
      const double size = fontSize(block);
      const double lineH = std::ceil(m.lineHeight(Font::system(size)));
      double startX = kMargin;
      const double maxX = w - kMargin;
      double x = startX;

      // The piece being collected on the current line.
      std::string pieceText;
      double pieceX = x;
      const WebRun* pieceRun = nullptr;
      Font pieceFont = Font::system(size);

      auto emit = [&] {
        if (pieceText.empty() || !pieceRun) {
          pieceText.clear();
          return;
        }
        const std::string shown = trimmedRight(pieceText);
        if (!shown.empty()) {
          const double width = std::ceil(m.width(shown, pieceFont));
          auto label = Label::create();
          label->setFont(pieceFont);
          label->setText(shown);
          label->setNumberOfLines(1);
          label->setLineBreakMode(LineBreakMode::Clip);
          const bool link = pieceRun->href.has_value();
          label->setTextColor(link ? appearance_.link : appearance_.text);
          label->setFrame({pieceX, y, width + 1, lineH});
          addSubview(label);
          pageViews_.push_back(label);
          pieces_.push_back(label);
          if (link) {
            auto underline = View::create({pieceX, y + lineH - 2, width, 1});
            underline->setBackgroundColor(appearance_.link);
            underline->setUserInteractionEnabled(false);
            addSubview(underline);
            pageViews_.push_back(underline);
            const std::string href = *pieceRun->href;
            label->setUserInteractionEnabled(true);
            label->addGestureRecognizer(TapGestureRecognizer::create([weak, href](GestureRecognizer&) {
              if (auto self = weak.lock()) self->loadRequest(href);
            }));
            linkPieces_.push_back(label);
          }
        }
        pieceText.clear();
      };
      auto newLine = [&] {
        emit();
        y += lineH;
        x = startX;
        pieceX = x;
      };
      auto place = [&](const std::string& atom, const WebRun& run, const Font& font) {
        double aw = m.width(trimmedRight(atom), font);
        if (x + aw > maxX && x > startX) newLine();
        if (pieceRun != &run || pieceText.empty()) {
          emit();
          pieceRun = &run;
          pieceFont = font;
          pieceX = x;
        }
        if (x == startX && pieceText.empty() && atom.find_first_not_of(" \t") == std::string::npos) return;
        pieceText += atom;
        x += m.width(atom, font);
      };

      if (block.kind == WebBlock::Kind::ListItem) {
        static const WebRun kBullet{"• ", false, std::nullopt};
        place(kBullet.text, kBullet, Font::system(size));
        emit();
        startX = x;
      }
      for (const WebRun& run : block.runs) {
        const Font font = run.bold ? Font::bold(size) : Font::system(size);
        for (const std::string& atom : atomsOf(run.text)) {
          if (m.width(trimmedRight(atom), font) > maxX - startX) {
            // Longer than a whole line (a long address): broken between characters.
            for (const std::string& ch : charactersOf(atom)) place(ch, run, font);
          } else {
            place(atom, run, font);
          }
        }
        emit();
      }
      emit();
      y += lineH + kBlockSpacing;
    }
  }
  renderedHeight_ = std::ceil(y + kBottom);
  setContentSize({w, renderedHeight_});
}

}  // namespace plat
