#pragma once
// Shared by the measurer and the renderer so that measured boxes and drawn text agree.
#include <pango/pangocairo.h>

#include <string>

#include "plat/ui/controls.h"
#include "plat/ui/font.h"

namespace plat::render::detail {

// Families tried in order; Noto CJK carries both Chinese and Latin glyphs.
inline constexpr const char* kFontFamilies = "Noto Sans CJK SC,Noto Sans,DejaVu Sans,sans-serif";

// The font map the measurer and the renderers share (a new reference; one per thread, pango's
// default): fonts are matched, opened and shaped once, not again by each renderer.
PangoFontMap* sharedFontMap();

// Unhinted metrics and unrounded glyph positions: layout does not depend on the pixel scale.
void configureContext(PangoContext* context);

// A layout for the text: wrapped at maxWidth (≤ 0: one unbounded line), at most `lines` lines
// (0: any) with an ellipsis at the end of the last one.
PangoLayout* makeLayout(PangoContext* context, const std::string& text, const plat::ui::Font& font, double maxWidth,
                        int lines, plat::ui::TextAlignment alignment = plat::ui::TextAlignment::Left);

}  // namespace plat::render::detail
