#include "plat/render/pango_measurer.h"

#include <algorithm>
#include <cmath>

#include "pango_text.h"
#include "plat/ui/runtime.h"

namespace plat::render {

namespace detail {

void configureContext(PangoContext* context) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context, FALSE);
}

PangoLayout* makeLayout(PangoContext* context, const std::string& text, const plat::ui::Font& font, double maxWidth,
                        int lines, plat::ui::TextAlignment alignment) {
  PangoLayout* layout = pango_layout_new(context);
  PangoFontDescription* desc = pango_font_description_from_string(kFontFamilies);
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

PangoFontMap* sharedFontMap() { return PANGO_FONT_MAP(g_object_ref(pango_cairo_font_map_get_default())); }

}  // namespace detail

struct PangoTextMeasurer::Impl {
  PangoFontMap* fontMap = nullptr;
  PangoContext* context = nullptr;
};

PangoTextMeasurer::PangoTextMeasurer() : impl_(std::make_unique<Impl>()) {
  impl_->fontMap = detail::sharedFontMap();
  impl_->context = pango_font_map_create_context(impl_->fontMap);
  detail::configureContext(impl_->context);
}

PangoTextMeasurer::~PangoTextMeasurer() {
  g_object_unref(impl_->context);
  g_object_unref(impl_->fontMap);
}

double PangoTextMeasurer::lineHeight(const plat::ui::Font& font) const {
  PangoLayout* layout = detail::makeLayout(impl_->context, "Ag", font, 0, 1);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return static_cast<double>(logical.height) / PANGO_SCALE;
}

double PangoTextMeasurer::width(const std::string& text, const plat::ui::Font& font) const {
  std::string oneLine = text;
  std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
  PangoLayout* layout = detail::makeLayout(impl_->context, oneLine, font, 0, 1);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

plat::ui::Size PangoTextMeasurer::boundingSize(const std::string& text, const plat::ui::Font& font, double maxWidth,
                                               int lines) const {
  if (text.empty()) return {0, 0};
  PangoLayout* layout = detail::makeLayout(impl_->context, text, font, maxWidth, lines);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  g_object_unref(layout);
  return {std::ceil(static_cast<double>(logical.width) / PANGO_SCALE),
          std::ceil(static_cast<double>(logical.height) / PANGO_SCALE)};
}

std::vector<std::size_t> PangoTextMeasurer::lineStarts(const std::string& text, const plat::ui::Font& font,
                                                      double maxWidth) const {
  std::vector<std::size_t> starts;
  PangoLayout* layout = detail::makeLayout(impl_->context, text, font, maxWidth, 0);
  for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
    const auto* line = static_cast<PangoLayoutLine*>(l->data);
    starts.push_back(static_cast<std::size_t>(std::max(0, line->start_index)));
  }
  g_object_unref(layout);
  if (starts.empty() || starts.front() != 0) starts.insert(starts.begin(), 0);
  return starts;
}

void installPangoTextMeasurer(plat::ui::Runtime& runtime) {
  runtime.setTextMeasurer(std::make_unique<PangoTextMeasurer>());
}

}  // namespace plat::render
