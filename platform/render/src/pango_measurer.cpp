/*
 * Measures text for the UI with Pango over Cairo. Each measurer holds one Pango context, made from
 * the shared default font map and set for unhinted, unrounded metrics. It lays each text out on
 * demand and reads its logical extents, dividing Pango units by PANGO_SCALE to get pixels.
 * makeLayout maps the UI font and bounds onto Pango's wrap, ellipsis and alignment settings.
 * Widths and bounding sizes are cached by kind, font, bounds and text, while line starts and caret
 * offsets are laid out afresh on every call.
 */
#include "plat/render/pango_measurer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include <fontconfig/fontconfig.h>

#include "pango_text.h"
#include "plat/strings.h"
#include "plat/ui/runtime.h"

namespace plat::render {

namespace detail {

// Metric hinting is off and glyph positions are not rounded, so widths stay fractional and do not
// snap to the pixel grid. The options object is freed once it has been handed to the context.
void configureContext(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
}

// The caller owns the returned layout and must unref it. With maxWidth above zero, the text wraps
// within ceil(maxWidth * PANGO_SCALE) units, so 100.3 px gives 102708. Lines above zero then caps
// it at that many lines, since a negative height counts lines, and ellipsizes the end. Without a
// width, lines == 1 turns on single-paragraph mode, so newlines do not break the line.
PangoLayout* makeLayout(PangoContext* context, const std::string& text, const plat::ui::Font& font, double maxWidth,
                        int lines, plat::ui::TextAlignment alignment) {
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* desc = pango_font_description_from_string(kFontFamilies);
  // The size is absolute, in device units rather than points, and is scaled into Pango units.
  pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
  PangoWeight w = PANGO_WEIGHT_NORMAL;
  switch (font.weight) {
    case plat::ui::FontWeight::Light: w = PANGO_WEIGHT_LIGHT; break;
    case plat::ui::FontWeight::Regular: w = PANGO_WEIGHT_NORMAL; break;
    case plat::ui::FontWeight::Medium: w = PANGO_WEIGHT_MEDIUM; break;
    case plat::ui::FontWeight::Semibold: w = PANGO_WEIGHT_SEMIBOLD; break;
    case plat::ui::FontWeight::Bold: w = PANGO_WEIGHT_BOLD; break;
    case plat::ui::FontWeight::Heavy: w = PANGO_WEIGHT_HEAVY; break;
  }
  pango_font_description_set_weight(desc, w);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  if (maxWidth > 0) {
    pango_layout_set_width(layout, static_cast<int>(std::ceil(maxWidth * PANGO_SCALE)));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (lines > 0) {
      pango_layout_set_height(layout, -lines);
      pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
  } else {
    pango_layout_set_single_paragraph_mode(layout, lines == 1);
  }
  using plat::ui::TextAlignment;
  pango_layout_set_alignment(layout, alignment == TextAlignment::Center  ? PANGO_ALIGN_CENTER
                                     : alignment == TextAlignment::Right ? PANGO_ALIGN_RIGHT
                                                                         : PANGO_ALIGN_LEFT);
  return layout;
}

// Returns a new reference to the default font map, which the caller must unref. The static runs
// FcInit only on the first call in the process.
PangoFontMap* sharedFontMap() {
  // Pango loads the font configuration on a thread of its own when its first font map is made,
  // and that load reads the environment: a change of the environment meanwhile (the window
  // host's bus address, a test's locale) can crash it. Loaded here first, once, on the caller's
  // thread, pango's thread finds it loaded and reads nothing.
  static const bool fontsLoaded = FcInit() == FcTrue;
  (void)fontsLoaded;
  return PANGO_FONT_MAP(g_object_ref(pango_cairo_font_map_get_default()));
}

}  // namespace detail

// The font map and context each hold one reference owned by the measurer and dropped in its
// destructor.
struct PangoTextMeasurer::Impl {
  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;
  // Sizes of the texts measured lately, by text, font and bounds: a screen built again measures
  // the same labels again, and laying a text out with pango costs far more than a look-up.
  std::unordered_map<std::string, plat::ui::Size> measured;
  // Once the cache reaches this many entries, the whole map is cleared before the next insert
  // instead of evicting single entries.
  static constexpr std::size_t kMeasuredMost = 4096;

  // The key is one kind byte ('w' for width, 'b' for bounds), then the raw bytes of size, weight,
  // maxWidth and lines, then the text. The header before the text has a fixed length, so two keys
  // are equal only if every field and the text are. Since the doubles are compared bitwise, 0.0
  // and -0.0 give different keys.
  static std::string key(char what, const std::string& text, const plat::ui::Font& font, double maxWidth, int lines) {
    std::string k;
    k.reserve(text.size() + 32);
    k.push_back(what);
    const int weight = static_cast<int>(font.weight);
    k.append(reinterpret_cast<const char*>(&font.size), sizeof font.size);
    k.append(reinterpret_cast<const char*>(&weight), sizeof weight);
    k.append(reinterpret_cast<const char*>(&maxWidth), sizeof maxWidth);
    k.append(reinterpret_cast<const char*>(&lines), sizeof lines);
    k.append(text);
    return k;
  }
  template <class Measure>
  plat::ui::Size cached(std::string k, Measure&& measure) {
    if (auto it = measured.find(k); it != measured.end()) return it->second;
    const plat::ui::Size size = measure();
    if (measured.size() >= kMeasuredMost) measured.clear();
    measured.emplace(std::move(k), size);
    return size;
  }
};

PangoTextMeasurer::PangoTextMeasurer() : impl_(std::make_unique<Impl>()) {
  impl_->fontMap = detail::sharedFontMap();
  impl_->context = pango_font_map_create_context(impl_->fontMap);
  detail::configureContext(impl_->context);
}

// The context is released before the font map it was made from.
PangoTextMeasurer::~PangoTextMeasurer() {
  g_object_unref(impl_->context);
  g_object_unref(impl_->fontMap);
}

// Lays out "Ag" on one line each call, without caching, and returns the logical line height in
// pixels without rounding it up.
double PangoTextMeasurer::lineHeight(const plat::ui::Font& font) const {
  PangoLayout* layout = detail::makeLayout(impl_->context, "Ag", font, 0, 1);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return static_cast<double>(logical.height) / PANGO_SCALE;
}

// Newlines become spaces, so the text measures as a single line. Only the unrounded width is kept,
// and the stored height is zero.
double PangoTextMeasurer::width(const std::string& text, const plat::ui::Font& font) const {
  return impl_->cached(Impl::key('w', text, font, 0, 1), [&]() -> plat::ui::Size {
    std::string oneLine = text;
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    PangoLayout* layout = detail::makeLayout(impl_->context, oneLine, font, 0, 1);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return {static_cast<double>(logical.width) / PANGO_SCALE, 0};
  }).width;
}

// Empty text returns {0, 0} without a layout or a cache entry. Both sides are rounded up to whole
// pixels, so a width of 10342 units, about 10.1 px, becomes 11.
plat::ui::Size PangoTextMeasurer::boundingSize(const std::string& text, const plat::ui::Font& font, double maxWidth,
                                               int lines) const {
  if (text.empty()) return {0, 0};
  return impl_->cached(Impl::key('b', text, font, maxWidth, lines), [&]() -> plat::ui::Size {
    PangoLayout* layout = detail::makeLayout(impl_->context, text, font, maxWidth, lines);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return {std::ceil(static_cast<double>(logical.width) / PANGO_SCALE),
            std::ceil(static_cast<double>(logical.height) / PANGO_SCALE)};
  });
}

// Returns the byte offset at which each laid-out line begins, wrapping at maxWidth. Lines == 0
// means there is no cap and no ellipsis.
std::vector<std::size_t> PangoTextMeasurer::lineStarts(const std::string& text, const plat::ui::Font& font,
                                                      double maxWidth) const {
  std::vector<std::size_t> starts;
  PangoLayout* layout = detail::makeLayout(impl_->context, text, font, maxWidth, 0);
  for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
    const auto* line = static_cast<PangoLayoutLine*>(l->data);
    starts.push_back(static_cast<std::size_t>(std::max(0, line->start_index)));
  }
  g_object_unref(layout);
  // This makes the first start 0 even when the layout reports no lines.
  if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
  return starts;
}

// Returns one x in pixels for the start of each code point, plus one more for the caret after the
// end.
std::vector<double> PangoTextMeasurer::caretOffsets(const std::string& text, const plat::ui::Font& font) const {
  // Pango takes only valid UTF-8 (it would change the bytes of any other); an input's text is
  // made valid as it comes in, so the slow way is for texts set otherwise.
  if (!plat::str::isValidUtf8(text)) return TextMeasurer::caretOffsets(text, font);
  std::string oneLine = text;
  std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
  PangoLayout* layout = detail::makeLayout(impl_->context, oneLine, font, 0, 1);
  // The clusters (the glyphs shaped from a run of bytes) in text order, with where each lies.
  struct Cluster {
    std::size_t from = 0;
    double x = 0, width = 0;
    bool rtl = false;
  };
  std::vector<Cluster> clusters;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    const PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    // Iterator positions that have no run, such as the end of a line, have no cluster and are
    // skipped.
    if (!run) continue;
    PangoRectangle logical;
    pango_layout_iter_get_cluster_extents(iter, nullptr, &logical);
    clusters.push_back({static_cast<std::size_t>(std::max(0, pango_layout_iter_get_index(iter))),
                        static_cast<double>(logical.x) / PANGO_SCALE, static_cast<double>(logical.width) / PANGO_SCALE,
                        (run->item->analysis.level & 1) != 0});
  } while (pango_layout_iter_next_cluster(iter));
  pango_layout_iter_free(iter);
  PangoRectangle whole;
  pango_layout_get_extents(layout, nullptr, &whole);
  g_object_unref(layout);
  // The iterator walks in visual order. Sorting by byte index puts the clusters in text order,
  // which the walk below needs.
  std::stable_sort(clusters.begin(), clusters.end(), [](const Cluster& a, const Cluster& b) { return a.from < b.from; });

  // The code points' starts; one inside a cluster (a ligature, an emoji sequence) gets its share
  // of the cluster's width.
  std::vector<std::size_t> starts;
  // Each code point's length is read from its lead byte: below 0x80 is 1, 110xxxxx is 2, 1110xxxx
  // is 3, and anything else is 4.
  for (std::size_t i = 0; i < text.size();) {
    starts.push_back(i);
    const auto b = static_cast<unsigned char>(text[i]);
    i += b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
  }
  std::vector<double> out;
  out.reserve(starts.size() + 1);
  std::size_t c = 0, k = 0;
  while (k < starts.size()) {
    while (c + 1 < clusters.size() && clusters[c + 1].from <= starts[k]) ++c;
    // A code point that lies before every cluster, or in a line with no clusters, gets offset 0.
    if (clusters.empty() || clusters[c].from > starts[k]) {
      out.push_back(0);
      ++k;
      continue;
    }
    const Cluster& cl = clusters[c];
    // The code points from here up to the next cluster's start split the cluster's width evenly.
    // For example, x 10 with width 12 and three code points gives 10, 14 and 18, while
    // right-to-left gives 22, 18 and 14.
    const std::size_t end = c + 1 < clusters.size() ? clusters[c + 1].from : text.size();
    std::size_t n = 0;
    while (k + n < starts.size() && starts[k + n] < end) ++n;
    for (std::size_t j = 0; j < n; ++j) {
      const double share = cl.width * static_cast<double>(j) / static_cast<double>(n);
      out.push_back(cl.rtl ? cl.x + cl.width - share : cl.x + share);
    }
    k += n;
  }
  // The final offset is the whole line's width, where the caret sits after the last character.
  out.push_back(static_cast<double>(whole.width) / PANGO_SCALE);
  return out;
}

// The runtime takes ownership of a new measurer.
void installPangoTextMeasurer(plat::ui::Runtime& runtime) {
  runtime.setTextMeasurer(std::make_unique<PangoTextMeasurer>());
}

}  // namespace plat::render
