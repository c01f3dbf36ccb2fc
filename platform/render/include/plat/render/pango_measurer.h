#pragma once
// Text measurement with real fonts (pango + fontconfig; Chinese through Noto CJK), for the
// running app. Tests keep the toolkit's fixed metrics.
#include <memory>

#include "plat/ui/font.h"

namespace plat::ui {
class Runtime;
}

namespace plat::render {

class PangoTextMeasurer final : public plat::ui::TextMeasurer {
 public:
  PangoTextMeasurer();
  ~PangoTextMeasurer() override;
  double lineHeight(const plat::ui::Font& font) const override;
  double width(const std::string& text, const plat::ui::Font& font) const override;
  plat::ui::Size boundingSize(const std::string& text, const plat::ui::Font& font, double maxWidth,
                              int lines) const override;
  std::vector<std::size_t> lineStarts(const std::string& text, const plat::ui::Font& font,
                                      double maxWidth) const override;
  std::vector<double> caretOffsets(const std::string& text, const plat::ui::Font& font) const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Makes the runtime measure text with PangoTextMeasurer.
void installPangoTextMeasurer(plat::ui::Runtime& runtime);

}  // namespace plat::render
