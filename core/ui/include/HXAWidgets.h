#pragma once
// Small shared views: the base table row, the label with 5-point side insets and the
// multi-line text input with a placeholder and a count tip.
#include <cstdint>
#include <memory>
#include <string>

#include "plat/ui/controls.h"
#include "plat/ui/table_view.h"

// The base of the app's plain table rows: white, and a tapped row shows no highlight.
class HXABaseTableViewCell : public plat::ui::TableViewCell {
 public:
  std::string className() const override { return "HXABaseTableViewCell"; }
  // initWithStyle:reuseIdentifier:
  static std::shared_ptr<HXABaseTableViewCell> create(
      plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::Default, std::string reuseIdentifier = {});
  void initWithStyle(plat::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;
  void awakeFromNib() {}
};

// A label whose text keeps 5 points from its left and right edges.
class HXALabel : public plat::ui::Label {
 public:
  static constexpr double kSideInset = 5;
  std::string className() const override { return "HXALabel"; }
  // setLabelWithFontSize:textAlign:textColor: — clear background, system font, empty text.
  static std::shared_ptr<HXALabel> setLabelWithFontSize(double fontSize, plat::ui::TextAlignment textAlign,
                                                        const plat::ui::Color& textColor);
  // Draws in the rectangle moved 5 points right and made 10 points narrower.
  void drawTextInRect(plat::ui::Rect rect) override;
  // The text's size plus both insets, so a label sized to fit never cuts its own text.
  plat::ui::Size sizeThatFits(plat::ui::Size size) const override;
};
using HXALabelPtr = std::shared_ptr<HXALabel>;

// A multi-line input that draws its placeholder while empty and can show a count tip
// ("n/200") in its lower right corner. The tip does not follow the text by itself: the owner
// passes the count through setAstrictCount.
class HXATextView : public plat::ui::TextView {
 public:
  static constexpr int kMaxCount = 200;
  HXATextView();
  ~HXATextView() override;
  std::string className() const override { return "HXATextView"; }
  // initWithFrame:
  static std::shared_ptr<HXATextView> create(plat::ui::Rect frame = {});

  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string placeholder);
  const plat::ui::Color& placeholderColor() const { return placeholderColor_; }
  void setPlaceholderColor(plat::ui::Color color);
  void setFont(plat::ui::Font font) override;
  void setText(std::string text) override;
  // Hands the text to the text view and redraws (the placeholder hides with any text).
  void setAttributedText(plat::ui::AttributedString text) override;
  bool showTip() const { return showTip_; }
  void setShowTip(bool show);
  std::int32_t astrictCount() const { return astrictCount_; }
  void setAstrictCount(std::int32_t count);
  // Made on first use.
  const plat::ui::LabelPtr& tipLabel();

  void textDidChange();
  void drawRect(plat::ui::Rect rect) override;
  void layoutSubviews() override;

 private:
  std::string placeholder_;
  plat::ui::Color placeholderColor_ = plat::ui::Color::gray();
  bool showTip_ = false;
  std::int32_t astrictCount_ = 0;
  plat::ui::LabelPtr tipLabel_;
};
using HXATextViewPtr = std::shared_ptr<HXATextView>;
