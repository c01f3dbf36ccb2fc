#pragma once
// Small interface helpers: solid-colour images, a plain label maker and pausing / resuming a
// layer's animations.
#include <memory>
#include <optional>

#include "plat/ui/controls.h"
#include "plat/ui/layer.h"

namespace ImageHelper {

// A solid image of that size. A side not above 0 (or not a number) makes it 1 × 1, a side above
// 10000 is cut to 10000, no colour gives a clear image; each case logs a warning. Never empty.
plat::ui::ImagePtr imageWithColor(const std::optional<plat::ui::Color>& color, plat::ui::Size size);
// The 1 × 1 form.
plat::ui::ImagePtr imageWithColor(const std::optional<plat::ui::Color>& color);
// The image drawn into a new transparent bitmap of that size at scale 1: the whole bitmap when
// the sizes agree, else as large as fits with its aspect kept, centred along the side with room
// to spare. Pixels, solid colours and bundle files (PNG, JPEG) are drawn; a bare size draws
// nothing. Empty and a log line when no image comes out (no image, no size, an unreadable file).
plat::ui::ImagePtr imageByScalingToSize(const plat::ui::ImagePtr& image, plat::ui::Size size);

}  // namespace ImageHelper

namespace MyLabel {

// A plain label: clear background, system font of that size, the alignment and text colour,
// empty text.
std::shared_ptr<plat::ui::Label> labelWithFontSize(double fontSize, plat::ui::TextAlignment textAlign,
                                                   const plat::ui::Color& textColor);

}  // namespace MyLabel

namespace LayerTool {

// Freezes every animation of the layer at the current frame.
void pauseAnimation(plat::ui::Layer& layer);
// Continues them from the frame at which they stopped.
void resumeAnimation(plat::ui::Layer& layer);

}  // namespace LayerTool
