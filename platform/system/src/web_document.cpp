// HTML and plain text to the web view's blocks (libxml2's HTML parser).
#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/uri.h>

#include <cstring>
#include <set>

#include "plat/web_view.h"

namespace plat {

std::string WebBlock::text() const {
  std::string out;
  for (const auto& r : runs) out += r.text;
  return out;
}

// Blocks are joined with single newlines, so blocks "a" and "b" give "a\nb". Runs inside a block
// are joined with no separator.
std::string WebDocument::text() const {
  std::string out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i) out += "\n";
    out += blocks[i].text();
  }
  return out;
}

namespace {

bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The whole subtree of these elements is dropped, text included. The title is read separately by
// findTitle.
const std::set<std::string>& skippedElements() {
  static const std::set<std::string> k{"script", "style", "head", "template", "title", "iframe", "object", "embed", "svg"};
  return k;
}

// These elements end the current block before and after their content. Any other element is inline
// and can only add bold or a link.
const std::set<std::string>& blockElements() {
  static const std::set<std::string> k{"p",     "div",    "section", "article", "header",     "footer", "main",
                                       "nav",   "aside",  "ul",      "ol",      "li",         "h1",     "h2",
                                       "h3",    "h4",     "h5",      "h6",      "pre",        "blockquote", "table",
                                       "tr",    "dl",     "dt",      "dd",      "form",       "hr",     "address",
                                       "figure", "figcaption", "body", "html",  "center",     "details", "summary"};
  return k;
}

// Walks the tree and collects blocks of runs.
class Builder {
 public:
  Builder(std::string base) : base_(std::move(base)) {}

  // Flushes the block still being built. Call it once, after the walk.
  WebDocument take() {
    flush();
    return std::move(doc_);
  }

  void walk(xmlNode* node) {
    for (xmlNode* n = node; n; n = n->next) visit(n);
  }

  void setTitle(std::string t) { doc_.title = std::move(t); }

 private:
  // Holds the block kind and heading level that nested text inherits. kinds_ keeps one entry for
  // each open block element.
  struct Kind {
    WebBlock::Kind kind = WebBlock::Kind::Paragraph;
    int level = 0;
  };

  void visit(xmlNode* n) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content) text(reinterpret_cast<const char*>(n->content));
      return;
    }
    if (n->type != XML_ELEMENT_NODE) return;
    const std::string name = n->name ? reinterpret_cast<const char*>(n->name) : "";
    if (skippedElements().count(name)) return;
    if (name == "br") {
      // A line break ends the line; the next text starts a new block of the same kind.
      flush();
      return;
    }
    const bool block = blockElements().count(name) > 0;
    // Elements other than headings, li and pre inherit the enclosing kind, so a <p> inside an <li>
    // still produces a list item.
    Kind kind = kinds_.empty() ? Kind{} : kinds_.back();
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
      kind = {WebBlock::Kind::Heading, name[1] - '0'};
    } else if (name == "li") {
      kind = {WebBlock::Kind::ListItem, 0};
    } else if (name == "pre") {
      kind = {WebBlock::Kind::Preformatted, 0};
    }
    // th and dt count as bold inline. Headings are made bold later, in text.
    const bool bold = name == "b" || name == "strong" || name == "th" || name == "dt";
    std::optional<std::string> href;
    if (name == "a") href = attribute(n, "href");

    // Block elements push their kind and pop it around the children, flushing on both sides. bold_
    // is a counter and hrefs_ a stack, so nested inline elements unwind in order.
    if (block) {
      flush();
      kinds_.push_back(kind);
    }
    if (bold) ++bold_;
    if (href) hrefs_.push_back(*href);
    walk(n->children);
    if (href) hrefs_.pop_back();
    if (bold) --bold_;
    if (block) {
      flush();
      kinds_.pop_back();
    }
  }

  // Returns the attribute with surrounding white space trimmed and resolved against base_. When
  // libxml2 cannot build a URI, the trimmed text is returned as it is.
  std::optional<std::string> attribute(xmlNode* n, const char* name) {
    xmlChar* value = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    if (!value) return std::nullopt;
    std::string raw = reinterpret_cast<const char*>(value);
    xmlFree(value);
    // Surrounding white space is not part of an address.
    std::size_t a = 0, b = raw.size();
    while (a < b && isSpace(static_cast<unsigned char>(raw[a]))) ++a;
    while (b > a && isSpace(static_cast<unsigned char>(raw[b - 1]))) --b;
    raw = raw.substr(a, b - a);
    if (raw.empty() || raw[0] == '#') return std::nullopt;  // in-page anchors go nowhere here
    xmlChar* built = xmlBuildURI(reinterpret_cast<const xmlChar*>(raw.c_str()),
                                 reinterpret_cast<const xmlChar*>(base_.c_str()));
    if (!built) return raw;
    std::string resolved = reinterpret_cast<const char*>(built);
    xmlFree(built);
    return resolved;
  }

  bool preformatted() const { return !kinds_.empty() && kinds_.back().kind == WebBlock::Kind::Preformatted; }

  void text(const char* s) {
    std::string out;
    // Text inside pre is kept as it is. Elsewhere each run of white space becomes one space. For
    // example, "  a \n b" at the start of a block becomes "a b". lastWasSpace_ carries across text
    // nodes until the next flush.
    if (preformatted()) {
      out = s;
    } else {
      for (const char* p = s; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (isSpace(c)) {
          // Collapsed: one space, none at the start of a block.
          const bool haveText = !current_.runs.empty() || !out.empty();
          if (!lastWasSpace_ && haveText) {
            out += ' ';
            lastWasSpace_ = true;
          }
        } else {
          out += static_cast<char>(c);
          lastWasSpace_ = false;
        }
      }
    }
    if (out.empty()) return;
    // The block takes its kind from the innermost open block element when its first run arrives.
    if (current_.runs.empty()) {
      const Kind k = kinds_.empty() ? Kind{} : kinds_.back();
      current_.kind = k.kind;
      current_.level = k.level;
    }
    const bool bold = bold_ > 0 || current_.kind == WebBlock::Kind::Heading;
    std::optional<std::string> href = hrefs_.empty() ? std::nullopt : std::optional<std::string>(hrefs_.back());
    // Text with the same bold and link as the last run is added to that run. A change in either
    // one starts a new run.
    if (!current_.runs.empty() && current_.runs.back().bold == bold && current_.runs.back().href == href) {
      current_.runs.back().text += out;
    } else {
      current_.runs.push_back({out, bold, href});
    }
  }

  void flush() {
    // Trailing white space is trimmed run by run, and runs that end up empty are dropped.
    // Preformatted blocks keep their trailing white space.
    if (!preformatted()) {
      // Trailing white space of the block goes.
      while (!current_.runs.empty()) {
        auto& last = current_.runs.back().text;
        while (!last.empty() && isSpace(static_cast<unsigned char>(last.back()))) last.pop_back();
        if (!last.empty()) break;
        current_.runs.pop_back();
      }
    }
    // Empty blocks are never stored, so back-to-back flushes from nested blocks add nothing.
    if (!current_.runs.empty()) doc_.blocks.push_back(std::move(current_));
    current_ = WebBlock{};
    lastWasSpace_ = false;
  }

  std::string base_;
  WebDocument doc_;
  WebBlock current_;
  std::vector<Kind> kinds_;
  std::vector<std::string> hrefs_;
  int bold_ = 0;
  bool lastWasSpace_ = false;
};

// Does a depth-first search for the first <title> element anywhere in the tree.
xmlNode* findTitle(xmlNode* n) {
  for (; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && n->name && std::strcmp(reinterpret_cast<const char*>(n->name), "title") == 0) return n;
    if (auto* t = findTitle(n->children)) return t;
  }
  return nullptr;
}

}  // namespace

WebDocument WebDocument::fromHtml(const std::string& html, const std::string& baseUrl,
                                  const std::optional<std::string>& charset) {
  // Without a charset from the answer the document's own <meta> decides when it has one;
  // otherwise UTF-8.
  const char* encoding = nullptr;
  // For example, a page that has <meta charset=...> within its first 2048 bytes gets a null
  // encoding, so libxml2 reads the meta tag. A page with no such mention is forced to UTF-8.
  if (charset && !charset->empty()) {
    encoding = charset->c_str();
  } else if (html.substr(0, 2048).find("charset") == std::string::npos) {
    encoding = "UTF-8";
  }
  // Documents are read off the main thread: the library is set up once first.
  static const bool ready = (xmlInitParser(), true);
  (void)ready;
  // Recovery mode tolerates broken markup, errors and warnings are silenced, and NONET keeps the
  // parser from fetching anything over the network.
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET;
  htmlDocPtr doc = htmlReadMemory(html.data(), static_cast<int>(html.size()), baseUrl.c_str(), encoding, options);
  Builder builder(baseUrl);
  // A failed parse gives an empty document instead of an error.
  if (doc) {
    xmlNode* root = xmlDocGetRootElement(doc);
    if (xmlNode* title = findTitle(root)) {
      xmlChar* content = xmlNodeGetContent(title);
      if (content) {
        // The title is taken before the walk, because the walk skips <title>.
        builder.setTitle(reinterpret_cast<const char*>(content));
        xmlFree(content);
      }
    }
    builder.walk(root);
    xmlFreeDoc(doc);
  }
  return builder.take();
}

WebDocument WebDocument::fromPlainText(const std::string& text) {
  WebDocument doc;
  std::string normalised;
  normalised.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CRLF pair becomes one newline and a lone CR becomes a newline, so "a\r\nb\rc" becomes
    // "a\nb\nc".
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') continue;
      normalised += '\n';
    } else {
      normalised += text[i];
    }
  }
  // One block per line, so long texts wrap and scroll line by line; empty lines stay as
  // spacing between blocks.
  std::size_t start = 0;
  // The <= bound also takes the text after the last newline. A trailing newline gives an empty
  // final line.
  while (start <= normalised.size()) {
    std::size_t end = normalised.find('\n', start);
    if (end == std::string::npos) end = normalised.size();
    std::string line = normalised.substr(start, end - start);
    WebBlock b;
    b.kind = WebBlock::Kind::Preformatted;
    // A line with no text adds no block of its own.
    if (!line.empty()) b.runs.push_back({line, false, std::nullopt});
    if (!b.runs.empty()) doc.blocks.push_back(std::move(b));
    start = end + 1;
  }
  return doc;
}

}  // namespace plat
