/*
 * A table section header with one left-aligned title label, inset 10 points on each side. The
 * label is made on first access with a default title, and setTitle also keeps the text in title_.
 */
#include "HXASearchRecomTableViewHeader.h"

using namespace plat::ui;

std::shared_ptr<HXASearchRecomTableViewHeader> HXASearchRecomTableViewHeader::create(std::string reuseIdentifier) {
  auto header = std::make_shared<HXASearchRecomTableViewHeader>();
  header->initWithReuseIdentifier(reuseIdentifier);
  return header;
}

void HXASearchRecomTableViewHeader::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  TableViewHeaderFooterView::initWithReuseIdentifier(reuseIdentifier);
  contentView()->setBackgroundColor(Color::clear());
  contentView()->addSubview(titleLabel());
}

const HXALabelPtr& HXASearchRecomTableViewHeader::titleLabel() {
  // Every access goes through this getter, so init, setTitle and layout all use the same lazily
  // created label.
  if (!titleLabel_) {
    titleLabel_ = HXALabel::setLabelWithFontSize(16, TextAlignment::Left, Color::darkGray());
    titleLabel_->setText(kDefaultTitle);
  }
  return titleLabel_;
}

void HXASearchRecomTableViewHeader::setTitle(std::string title) {
  title_ = std::move(title);
  titleLabel()->setText(title_);
}

void HXASearchRecomTableViewHeader::layoutSubviews() {
  TableViewHeaderFooterView::layoutSubviews();
  const Rect b = contentView()->bounds();
  // The width is clamped at zero for headers narrower than 20 points.
  titleLabel()->setFrame({10, 0, std::max(0.0, b.width() - 20), b.height()});
}
