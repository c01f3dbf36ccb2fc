/*
 * Small reusable views. The table cell shows no selection highlight, HXALabel pads its text by
 * kSideInset on both sides in drawing and sizing alike, and HXATextView draws a placeholder while
 * empty and keeps a counter label in its lower right corner. The text view redraws after each
 * setter, each change notification for its own text and each layout, because drawRect paints the
 * placeholder.
 */
#include "HXAWidgets.h"

#include <cmath>

#include "plat/context.h"
#include "plat/strings.h"

using namespace plat::ui;

// HXABaseTableViewCell ---------------------------------------------------------------------------

std::shared_ptr<HXABaseTableViewCell> HXABaseTableViewCell::create(TableViewCellStyle style,
                                                                   std::string reuseIdentifier) {
  auto cell = std::make_shared<HXABaseTableViewCell>();
  cell->initWithStyle(style, reuseIdentifier);
  return cell;
}

void HXABaseTableViewCell::initWithStyle(TableViewCellStyle style, const std::string& reuseIdentifier) {
  TableViewCell::initWithStyle(style, reuseIdentifier);
  setBackgroundColor(Color::whiteColor());
  auto selected = View::create(bounds());
  selected->setBackgroundColor(Color::whiteColor());
  setSelectedBackgroundView(selected);
  // A white selected background and no selection style make a selected cell look the same as an
  // unselected one.
  setSelectionStyle(TableViewCellSelectionStyle::None);
}

// HXALabel ---------------------------------------------------------------------------------------

std::shared_ptr<HXALabel> HXALabel::setLabelWithFontSize(double fontSize, TextAlignment textAlign,
                                                         const Color& textColor) {
  auto label = std::make_shared<HXALabel>();
  label->setBackgroundColor(Color::clear());
  label->setFont(Font::system(fontSize));
  label->setTextAlignment(textAlign);
  label->setTextColor(textColor);
  label->setText("");
  return label;
}

void HXALabel::drawTextInRect(Rect rect) {
  Label::drawTextInRect({rect.x() + kSideInset, rect.y(), rect.width() - 2 * kSideInset, rect.height()});
}

Size HXALabel::sizeThatFits(Size size) const {
  Size inner = size;
  // A width of 0 or less passes through unchanged; a positive width loses both insets, clamped at
  // 0, before measuring, and they are added back to the measured width.
  if (inner.width > 0) inner.width = std::max(0.0, inner.width - 2 * kSideInset);
  Size s = Label::sizeThatFits(inner);
  return {s.width + 2 * kSideInset, s.height};
}

// HXATextView ------------------------------------------------------------------------------------

HXATextView::HXATextView() = default;

HXATextView::~HXATextView() {
  if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserverOwner(this);
}

std::shared_ptr<HXATextView> HXATextView::create(Rect frame) {
  // Only create sets up the observer and the tip label, so views need to be made through it.
  auto v = std::make_shared<HXATextView>();
  v->setFrame(frame);
  v->setFont(Font::system(15));
  v->placeholderColor_ = Color::gray();
  std::weak_ptr<HXATextView> weak = v;
  // Only this view's own changes (the sender is compared by address).
  plat::Context::current().notifications().addObserver(v, kTextViewTextDidChange, static_cast<const View*>(v.get()),
                                                       [weak](const plat::Notification&) {
                                                         if (auto self = weak.lock()) self->textDidChange();
                                                       });
  v->addSubview(v->tipLabel());
  // The tip label is added even when hidden, so setShowTip only toggles visibility.
  v->tipLabel()->setHidden(!v->showTip_);
  return v;
}

const LabelPtr& HXATextView::tipLabel() {
  // Created on first use; create and the setters all reach it through this accessor.
  if (!tipLabel_) {
    tipLabel_ = Label::create();
    tipLabel_->setBackgroundColor(Color::clear());
    tipLabel_->setFont(Font::system(13));
    tipLabel_->setText("测试文字");
    tipLabel_->setTextAlignment(TextAlignment::Center);
    tipLabel_->setTextColor(Color::lightGray());
  }
  return tipLabel_;
}

void HXATextView::textDidChange() { setNeedsDisplay(); }

void HXATextView::setPlaceholder(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  setNeedsDisplay();
}

void HXATextView::setPlaceholderColor(Color color) {
  placeholderColor_ = color;
  setNeedsDisplay();
}

void HXATextView::setFont(Font font) {
  TextView::setFont(font);
  setNeedsDisplay();
}

void HXATextView::setText(std::string text) {
  TextView::setText(std::move(text));
  setNeedsDisplay();
}

void HXATextView::setAttributedText(plat::ui::AttributedString text) {
  TextView::setAttributedText(std::move(text));
  setNeedsDisplay();
}

void HXATextView::setShowTip(bool show) {
  showTip_ = show;
  tipLabel()->setHidden(!show);
}

void HXATextView::setAstrictCount(std::int32_t count) {
  astrictCount_ = count;
  // For a count of 12 the label reads 12/ followed by kMaxCount.
  tipLabel()->setText(plat::str::fmt("%d/%d", count, kMaxCount));
}

void HXATextView::drawRect(Rect rect) {
  // Any text at all hides the placeholder.
  if (!text().empty()) return;
  if (auto* dc = DrawContext::current())
    dc->drawText(placeholder_, {5, 8, rect.width() - 10, rect.height()}, font(), placeholderColor_);
}

void HXATextView::layoutSubviews() {
  TextView::layoutSubviews();
  setNeedsDisplay();
  Size s = bounds().size;
  // A 100 × 20 label whose right and bottom edges sit 10 points inside the view: bounds 300 × 200
  // give the frame (190, 170, 100, 20).
  tipLabel()->setFrame({std::trunc(s.width - 110), std::trunc(s.height - 30), 100, 20});
}
