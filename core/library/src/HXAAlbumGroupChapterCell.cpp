/*
 * Draws one chapter row of an album-grouped list: a two-line title, a right-aligned duration, a
 * bottom separator and an edit-mode checkbox. The owner sets the chapter, the edit mode and the
 * selected flag, and the cell only shows them. The checkbox has no tap handling of its own. In
 * edit mode the title and duration column moves right by kEditShift to uncover the checkbox.
 */
#include "HXAAlbumGroupChapterCell.h"

#include <algorithm>

#include "HXAPalette.h"

using namespace plat::ui;

std::shared_ptr<HXAAlbumGroupChapterCell> HXAAlbumGroupChapterCell::create(TableViewCellStyle style,
                                                                           std::string reuseIdentifier) {
  auto cell = std::make_shared<HXAAlbumGroupChapterCell>();
  cell->initWithStyle(style, reuseIdentifier);
  return cell;
}

void HXAAlbumGroupChapterCell::initWithStyle(TableViewCellStyle style, const std::string& reuseIdentifier) {
  TableViewCell::initWithStyle(style, reuseIdentifier);
  setSelectionStyle(TableViewCellSelectionStyle::None);

  checkboxView_ = View::create();
  // Invisible until setEditMode(true) raises its alpha.
  checkboxView_->setAlpha(0);
  contentView()->addSubview(checkboxView_);
  checkboxImage_ = ImageView::create(Rect{});
  checkboxImage_->setContentMode(ContentMode::ScaleAspectFit);
  checkboxView_->addSubview(checkboxImage_);

  container_ = View::create();
  container_->setBackgroundColor(Color::clear());
  contentView()->addSubview(container_);

  title_ = Label::create();
  title_->setFont(Font::system(17));
  title_->setNumberOfLines(2);
  title_->setLineBreakMode(LineBreakMode::TruncateTail);
  container_->addSubview(title_);

  duration_ = Label::create();
  duration_->setFont(Font::system(12));
  duration_->setTextAlignment(TextAlignment::Right);
  container_->addSubview(duration_);

  separator_ = View::create();
  contentView()->addSubview(separator_);

  // Both run here so a new cell already shows the unselected circle in the current theme;
  // updateThemeColors calls updateCheckbox again.
  updateCheckbox();
  updateThemeColors();
}

void HXAAlbumGroupChapterCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  checkboxView_->setFrame({16, (b.height() - 24) / 2, 24, 24});
  checkboxImage_->setFrame(checkboxView_->bounds());
  // Example for a 375 x 64 content view outside edit mode: the duration sits at x 299, y 22, and
  // the title runs from x 16 and is 299 - 8 - 16 = 275 wide and max(40, 40) = 40 high. The max(0,
  // ...) clamps keep widths from going negative on narrow cells.
  const double left = isEditMode_ ? kEditShift : 0;
  container_->setFrame({left, 0, std::max(0.0, b.width() - left), b.height()});
  const Rect c = container_->bounds();
  duration_->setFrame({c.width() - 16 - 60, (c.height() - 20) / 2, 60, 20});
  title_->setFrame({16, 12, std::max(0.0, duration_->frame().minX() - 8 - 16), std::max(40.0, c.height() - 24)});
  separator_->setFrame({16, b.height() - 0.5, std::max(0.0, b.width() - 16), 0.5});
}

void HXAAlbumGroupChapterCell::setChapterModel(std::shared_ptr<HXADBAlbumChaptersModel> chapter) {
  chapterModel_ = std::move(chapter);
  // A null chapter, or a chapter without a title, gives empty text, so a reused cell never keeps
  // the previous row's text.
  title_->setText(chapterModel_ && chapterModel_->title ? *chapterModel_->title : "");
  duration_->setText(chapterModel_ ? chapterModel_->durationLabel() : "");
}

void HXAAlbumGroupChapterCell::setEditMode(bool edit, bool animated) {
  (void)animated;
  // The animated flag is ignored: the layout runs at once, so the container jumps to its new
  // offset.
  isEditMode_ = edit;
  checkboxView_->setAlpha(edit ? 1 : 0);
  setNeedsLayout();
  layoutIfNeeded();
}

void HXAAlbumGroupChapterCell::setIsChapterSelected(bool selected) {
  isChapterSelected_ = selected;
  updateCheckbox();
}

void HXAAlbumGroupChapterCell::updateCheckbox() {
  auto symbol = Image::systemNamed(isChapterSelected_ ? "checkmark.circle.fill" : "circle");
  // A missing system symbol leaves the checkbox without an image rather than failing.
  checkboxImage_->setImage(symbol ? symbol->withRenderingMode(RenderingMode::Template) : nullptr);
  checkboxImage_->setTintColor(isChapterSelected_ ? palette::kAccent.resolve()
                                                  : palette::kInputPlaceholder.resolve());
}

void HXAAlbumGroupChapterCell::updateThemeColors() {
  const Color background = palette::kPage.resolve();
  setBackgroundColor(background);
  contentView()->setBackgroundColor(background);
  title_->setTextColor(palette::kTextPrimary.resolve());
  duration_->setTextColor(palette::kTextSecondary.resolve());
  separator_->setBackgroundColor(palette::kSeparator.resolve());
  updateCheckbox();
}
