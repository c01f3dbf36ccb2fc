// The album page's chapter list: chapter and skeleton rows, sorting (off the main thread, the
// newest sort or filter wins), marks, jumping and the player's "player_chapter_play".
#include <cmath>

#include "HXAAlbumImages.h"
#include "HXAAlbumPalette.h"
#include "HXAAlbumViewController.h"
#include "HXALocalizationManager.h"
#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/json.h"
#include "plat/log.h"
#include "plat/strings.h"
#include "plat/net/image_loader.h"
#include "plat/ui/runtime.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"

using namespace plat::ui;
namespace pal = album_palette;

// A chapter row: its views are made once and found again by their tags; configure() lays them
// out for the row's marks.
class HXAAlbumChapterCell : public TableViewCell {
 public:
  std::string className() const override { return "HXAAlbumChapterCell"; }

  // Makes the row's views once. configureChapterCell fills them for each row and layoutSubviews
  // places them. The cover accepts touches so the play button inside it can get taps. On the 45-pt
  // cover, the 40-pt button at x 2.5 is centred.
  void initWithStyle(TableViewCellStyle style, const std::string& reuseIdentifier) override {
    TableViewCell::initWithStyle(style, reuseIdentifier);
    setSelectionStyle(TableViewCellSelectionStyle::None);
    setBackgroundColor(pal::rowBackground());
    const auto& cv = contentView();

    cover = ImageView::create(Rect{15, 6, 45, 60});
    cover->setTag(HXAAlbumViewController::kCoverTag);
    cover->setContentMode(ContentMode::ScaleAspectFill);
    cover->setClipsToBounds(true);
    cover->layer().setCornerRadius(8);
    cover->setUserInteractionEnabled(true);
    cv->addSubview(cover);
    // A 30% black shade lies between the image and the play button and lets touches through.
    auto shade = View::create(cover->bounds());
    shade->setTag(HXAAlbumViewController::kCoverShadeTag);
    shade->setBackgroundColor(Color::black().withAlpha(0.3));
    shade->layer().setCornerRadius(8);
    shade->setUserInteractionEnabled(false);
    cover->addSubview(shade);
    playButton = HXAAlbumRowButton::create();
    playButton->setTag(HXAAlbumViewController::kPlayButtonTag);
    playButton->setFrame(Rect{2.5, 10, 40, 40});
    playButton->setTitle("▶");
    playButton->setTitleColor(Color::whiteColor());
    playButton->titleLabel()->setFont(Font::bold(24));
    cover->addSubview(playButton);

    // Marks the last played chapter; it stays hidden until configureChapterCell shows it.
    clock = Label::create(Rect{15, 24, 24, 24});
    clock->setTag(HXAAlbumViewController::kClockTag);
    clock->setText("🕐");
    clock->setFont(Font::system(18));
    clock->setTextAlignment(TextAlignment::Center);
    clock->setHidden(true);
    cv->addSubview(clock);

    downloadArea = View::create(Rect{0, 11, 50, 50});
    downloadArea->setTag(HXAAlbumViewController::kDownloadAreaTag);
    downloadArea->setBackgroundColor(Color::clear());
    cv->addSubview(downloadArea);
    // A 30-pt round button (radius 15) centred in the 50-pt area. shouldHighlightRowAtIndexPath
    // excludes that area from highlighting.
    downloadButton = HXAAlbumRowButton::create();
    downloadButton->setTag(HXAAlbumViewController::kDownloadButtonTag);
    downloadButton->setFrame(Rect{10, 10, 30, 30});
    downloadButton->titleLabel()->setFont(Font::bold(20));
    downloadButton->layer().setBorderWidth(1);
    downloadButton->layer().setCornerRadius(15);
    downloadArea->addSubview(downloadButton);

    textContainer = View::create();
    textContainer->setTag(HXAAlbumViewController::kTextContainerTag);
    textContainer->setBackgroundColor(Color::clear());
    // The text takes no touches, so a tap on it reaches the row and selects it.
    textContainer->setUserInteractionEnabled(false);
    cv->addSubview(textContainer);
    title = Label::create();
    title->setTag(HXAAlbumViewController::kTitleTag);
    title->setFont(Font::system(14));
    title->setNumberOfLines(2);
    title->setTextAlignment(TextAlignment::Left);
    title->setLineBreakMode(LineBreakMode::TruncateTail);
    textContainer->addSubview(title);
    length = Label::create();
    length->setTag(HXAAlbumViewController::kLengthTag);
    length->setFont(Font::system(12));
    textContainer->addSubview(length);

    separator = View::create();
    separator->setTag(HXAAlbumViewController::kSeparatorTag);
    cv->addSubview(separator);
    // applyTheme also runs on every configure, so a reused row takes the theme of that moment.
    applyTheme();
  }

  void applyTheme() {
    setBackgroundColor(pal::rowBackground());
    title->setTextColor(pal::primaryText());
    length->setTextColor(pal::secondaryText());
    separator->setBackgroundColor(pal::pageBackground());
  }

  void layoutSubviews() override {
    TableViewCell::layoutSubviews();
    const Rect b = contentView()->bounds();
    // Traced example for a 375 × 72 content view: the cover goes at y 6 and the download area at x
    // 320, y 11. Text starts at 15 + 45 + 12 = 72, or at 104 when last played, because the cover
    // then starts right of the clock (39 + 8 = 47). The clock's x and width never change, so
    // reading its frame before it is set here gives the same 39. Text width is 320 − 8 − 72 = 240.
    cover->setFrame(Rect{lastPlayed ? clock->frame().maxX() + 8 : 15, (b.height() - 60) / 2, 45, 60});
    clock->setFrame(Rect{15, (b.height() - 24) / 2, 24, 24});
    downloadArea->setFrame(Rect{b.width() - 5 - 50, (b.height() - 50) / 2, 50, 50});
    const double left = cover->frame().maxX() + 12;
    const double width = std::max(0.0, downloadArea->frame().minX() - 8 - left);
    const double L = Runtime::current().textMeasurer().lineHeight(title->font());
    // Two title lines, rounded up: a line height of 16.7 gives 34. With a length line the block
    // grows by 18 (a 2-pt gap plus the 16-pt label) and is centred as a whole.
    const double titleHeight = std::ceil(2 * L);
    if (!length->isHidden()) {
      const double h = titleHeight + 18;
      textContainer->setFrame(Rect{left, (b.height() - h) / 2, width, h});
      title->setFrame(Rect{0, 0, width, titleHeight});
      length->setFrame(Rect{0, titleHeight + 2, width, 16});
    } else {
      textContainer->setFrame(Rect{left, (b.height() - titleHeight) / 2, width, titleHeight});
      title->setFrame(Rect{0, 0, width, titleHeight});
    }
    separator->setFrame(Rect{15, b.height() - 1, std::max(0.0, b.width() - 30), 1});
  }

  ImageViewPtr cover;
  std::shared_ptr<HXAAlbumRowButton> playButton, downloadButton;
  LabelPtr clock, title, length;
  ViewPtr downloadArea, textContainer, separator;
  // Set by configureChapterCell; it decides where the cover starts.
  bool lastPlayed = false;
};

namespace {

// A skeleton row: placeholders in the theme of the moment it was made.
class HXAAlbumSkeletonCell : public TableViewCell {
 public:
  std::string className() const override { return "HXAAlbumSkeletonCell"; }
  void initWithStyle(TableViewCellStyle style, const std::string& reuseIdentifier) override {
    TableViewCell::initWithStyle(style, reuseIdentifier);
    setSelectionStyle(TableViewCellSelectionStyle::None);
    setUserInteractionEnabled(false);
    setBackgroundColor(pal::rowBackground());
    // Parts 0–3 are placeholders: cover, two title bars and a length bar. Part 4 is the separator,
    // in page background with square corners.
    for (int i = 0; i < 5; ++i) {
      auto v = View::create();
      v->setTag(HXAAlbumViewController::kSkeletonFirstTag + i);
      v->setBackgroundColor(i == 4 ? pal::pageBackground() : pal::placeholder());
      const double radius[] = {8, 2, 2, 2, 0};
      v->layer().setCornerRadius(radius[i]);
      contentView()->addSubview(v);
      parts.push_back(v);
    }
  }
  void layoutSubviews() override {
    TableViewCell::layoutSubviews();
    const Rect b = contentView()->bounds();
    // On a 375-pt row, text starts at 72. The first title bar is 375 − 60 − 72 = 243 wide, the
    // second 150, and the length bar sits 12 above the bottom.
    const Rect cover{15, (b.height() - 60) / 2, 45, 60};
    const double left = cover.maxX() + 12;
    const Rect bars[] = {cover,
                         Rect{left, 12, std::max(0.0, b.width() - 60 - left), 14},
                         Rect{left, 12 + 14 + 6, 150, 14},
                         Rect{left, b.height() - 12 - 12, 80, 12},
                         Rect{15, b.height() - 1, std::max(0.0, b.width() - 30), 1}};
    for (int i = 0; i < 5; ++i) {
      parts[i]->setFrame(bars[i]);
      // The shimmer follows the placeholder's size.
      for (auto& sub : parts[i]->layer().sublayers())
        if (sub->name == "shimmer") sub->setFrame(parts[i]->layer().bounds());
    }
  }
  std::vector<ViewPtr> parts;
};

}  // namespace

// ---- data source -------------------------------------------------------------------------------

std::int64_t HXAAlbumViewController::numberOfRowsInSection(TableView&, std::int64_t) {
  // While chapters load, the table shows kSkeletonRows skeleton rows; after that, one row per
  // sorted chapter.
  return model_.isLoadingChapters ? kSkeletonRows : static_cast<std::int64_t>(model_.sortedchapters.size());
}

TableViewCellPtr HXAAlbumViewController::cellForRowAtIndexPath(TableView& table, IndexPath indexPath) {
  if (model_.isLoadingChapters) return skeletonCellForTableView(table, indexPath);
  auto cell = std::dynamic_pointer_cast<HXAAlbumChapterCell>(table.dequeueReusableCellWithIdentifier(kChapterCellId));
  // Tap actions are wired only when a cell is created, so reuse never stacks duplicates. They read
  // chapter and row from the button at tap time, and configureChapterCell rewrites those on each
  // reuse.
  if (!cell) {
    cell = std::make_shared<HXAAlbumChapterCell>();
    cell->initWithStyle(TableViewCellStyle::Default, kChapterCellId);
    std::weak_ptr<HXAAlbumViewController> weak = std::static_pointer_cast<HXAAlbumViewController>(shared_from_this());
    std::weak_ptr<HXAAlbumRowButton> play = cell->playButton, download = cell->downloadButton;
    cell->playButton->addAction(ControlEvent::TouchUpInside, [weak, play] {
      auto s = weak.lock();
      auto b = play.lock();
      if (s && b) s->playButtonClicked(b);
    });
    cell->downloadButton->addAction(ControlEvent::TouchUpInside, [weak, download] {
      auto s = weak.lock();
      auto b = download.lock();
      if (s && b) s->downloadButtonClicked(b);
    });
  }
  // A row outside the sorted list returns the cell without configuring it.
  if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < model_.sortedchapters.size())
    configureChapterCell(*cell, static_cast<std::size_t>(indexPath.row));
  return cell;
}

TableViewCellPtr HXAAlbumViewController::skeletonCellForTableView(TableView& table, IndexPath) {
  // A reused skeleton is returned as is. A new one gets the shimmer on its four placeholders but
  // not on the separator.
  if (auto reused = table.dequeueReusableCellWithIdentifier(kSkeletonCellId)) return reused;
  auto cell = std::make_shared<HXAAlbumSkeletonCell>();
  cell->initWithStyle(TableViewCellStyle::Default, kSkeletonCellId);
  for (int i = 0; i < 4; ++i) addShimmerAnimation(cell->parts[i]);
  return cell;
}

void HXAAlbumViewController::configureChapterCell(HXAAlbumChapterCell& cell, std::size_t row) {
  const auto& c = model_.sortedchapters[row];
  cell.applyTheme();
  const bool played = model_.isPlayed(*c);
  // Played chapters get their own row background.
  cell.contentView()->setBackgroundColor(played ? pal::playedRowBackground() : pal::rowBackground());

  album_images::loadCover(cell.cover, model_.album ? model_.album->cover_url : std::nullopt);

  cell.lastPlayed = model_.isLastPlayed(*c);
  cell.clock->setHidden(!cell.lastPlayed);
  cell.title->setText(c->title.value_or(""));

  std::string lengthText = c->durationLabel();
  // A played chapter with no duration label of its own takes the label from its database row. An
  // empty result hides the length line, which changes the layout.
  if (lengthText.empty() && played) {
    if (auto album = model_.albumForActions())
      if (auto row = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(album, c, std::string()))
        lengthText = row->durationLabel();
  }
  cell.length->setText(lengthText);
  cell.length->setHidden(lengthText.empty());

  auto& d = *cell.downloadButton;
  // A downloaded chapter shows a green check and is disabled. The colours are also set for the
  // disabled state so the check stays green.
  if (model_.isDownloaded(*c)) {
    d.setTitle("✓");
    d.setTitleColor(pal::systemGreen());
    d.setTitleColor(pal::systemGreen(), ControlState::Disabled);
    d.layer().setBorderColor(pal::systemGreen());
    d.setBackgroundColor(pal::systemGreen().withAlpha(0.1));
    d.setEnabled(false);
  } else {
    d.setTitle("↓");
    d.setTitleColor(Color::gray());
    d.setTitleColor(Color::gray(), ControlState::Disabled);
    d.layer().setBorderColor(Color::lightGray());
    d.setBackgroundColor(Color::clear());
    d.setEnabled(true);
  }
  // Both buttons carry the chapter and its row for their tap handlers.
  for (auto* b : {cell.playButton.get(), cell.downloadButton.get()}) {
    b->chapter = c;
    b->indexRow = static_cast<std::int64_t>(row);
  }
  // The layout depends on lastPlayed and on whether the length line is hidden, both of which may
  // have just changed.
  cell.setNeedsLayout();
}

// ---- highlight and taps ------------------------------------------------------------------------

bool HXAAlbumViewController::shouldHighlightRowAtIndexPath(TableView& table, IndexPath indexPath) {
  auto cell = table.cellForRowAtIndexPath(indexPath);
  if (!cell) return true;
  auto area = cell->contentView()->viewWithTag(kDownloadAreaTag);
  if (!area) return true;
  // The touch point comes from the table's pan recognizer, in content-view coordinates. A touch on
  // the download area or the cover does not highlight the row. With no cell or no download area,
  // the row highlights normally.
  const Point p = table.panGestureRecognizer()->locationInView(cell->contentView().get());
  if (area->frame().contains(p)) return false;
  if (auto cover = cell->contentView()->viewWithTag(kCoverTag); cover && cover->frame().contains(p)) return false;
  return true;
}

void HXAAlbumViewController::didSelectRowAtIndexPath(TableView&, IndexPath indexPath) {
  // Taps are ignored while skeleton rows show and for rows outside the sorted list.
  if (model_.isLoadingChapters || indexPath.row < 0 ||
      static_cast<std::size_t>(indexPath.row) >= model_.sortedchapters.size())
    return;
  const auto& c = model_.sortedchapters[static_cast<std::size_t>(indexPath.row)];
  plat::log(plat::str::format("点击章节: %@", {c->title.value_or("")}));
  playChapter(c, indexPath.row);
}

void HXAAlbumViewController::playButtonClicked(const std::shared_ptr<HXAAlbumRowButton>& button) {
  if (!button || !button->chapter || !button->indexRow) return;
  playChapter(button->chapter, *button->indexRow);
}

// ---- sorting ---------------------------------------------------------------------------------------

void HXAAlbumViewController::showList(HXAAlbumPageModel::Chapters chapters) {
  // Replaces the visible list and redraws every row.
  model_.sortedchapters = std::move(chapters);
  tableView_->reloadData();
}

void HXAAlbumViewController::updateChaptersSortWithBatchLoading(bool batchLoading, bool scrollToLast) {
  // Sorts a copy of allChapters with the sort order read now, on a high-priority queue. The result
  // lands on the main queue only if no newer list change has begun: another sort, or a confirmed
  // filter, advances the generation. sorted is shared, so both steps use one result.
  const std::uint64_t generation = model_.beginListChange();
  auto chapters = model_.allChapters;
  const bool ascending = model_.isAscending;
  std::weak_ptr<HXAAlbumViewController> weak = std::static_pointer_cast<HXAAlbumViewController>(shared_from_this());
  auto& dispatcher = plat::Context::current().dispatcher();
  dispatcher.global(plat::Priority::High).async([weak, generation, chapters = std::move(chapters), ascending,
                                                 batchLoading, scrollToLast, &dispatcher]() mutable {
    auto sorted = std::make_shared<HXAAlbumPageModel::Chapters>(HXAAlbumPageModel::sorted(chapters, ascending));
    // Batching applies only when asked for and when the list is longer than kBatchRows.
    const bool batch = batchLoading && chapters.size() > HXAAlbumPageModel::kBatchRows;
    dispatcher.main().async([weak, generation, sorted, batch, scrollToLast, &dispatcher] {
      auto self = weak.lock();
      if (!self || !self->model_.isCurrentListChange(generation)) return;
      self->retitleSortButton();
      if (!batch) {
        self->showList(*sorted);
        if (scrollToLast) self->scrollToLastPlayedChapter();
        return;
      }
      // Example: with 500 chapters, the first kBatchRows rows show now and all 500 after
      // kBatchDelay. The generation is checked again before the full list shows, and scrolling
      // waits until the full list is up.
      self->showList(HXAAlbumPageModel::Chapters(sorted->begin(), sorted->begin() + HXAAlbumPageModel::kBatchRows));
      dispatcher.main().after(HXAAlbumPageModel::kBatchDelay, [weak, generation, sorted, scrollToLast] {
        auto s = weak.lock();
        if (!s || !s->model_.isCurrentListChange(generation)) return;
        s->showList(*sorted);
        if (scrollToLast) s->scrollToLastPlayedChapter();
      });
    });
  });
}

void HXAAlbumViewController::toggleSortAction() {
  // Flips the order, stores it in the database row, and re-sorts without batching or scrolling.
  const bool ascending = !model_.isAscending;
  model_.isAscending = ascending;
  model_.updateDBAlbumAscending(ascending);
  updateChaptersSortWithBatchLoading(false, false);
  showMsg(HXALocalized(ascending ? "album.switched_ascending" : "album.switched_descending"));
}

void HXAAlbumViewController::scrollToLastPlayedChapter() {
  // A negative played_index means nothing has been played yet.
  if (!model_.dbAlbum || model_.dbAlbum->played_index < 0) return;
  auto row = model_.findRowIndexForChapterIndex(model_.dbAlbum->played_index);
  if (!row) return;
  std::weak_ptr<HXAAlbumViewController> weak = std::static_pointer_cast<HXAAlbumViewController>(shared_from_this());
  const std::int64_t target = static_cast<std::int64_t>(*row);
  // Runs after 0.3 s. The row is checked against the table's row count at that moment, since the
  // list may have changed in between.
  plat::Context::current().dispatcher().main().after(0.3, [weak, target] {
    auto self = weak.lock();
    if (!self || target >= self->tableView_->numberOfRowsInSection(0)) return;
    self->showMsg(HXALocalized("album.scroll_to_last_chapter"));
    self->tableView_->scrollToRowAtIndexPath(IndexPath::forRow(target, 0), TableViewScrollPosition::Middle, true);
  });
}

void HXAAlbumViewController::jumpTo(long index) {
  // Scrolls the row of a chapter index to the top. Nothing happens for a negative index, before
  // the table exists, while loading, or when the current list lacks that chapter.
  if (index < 0 || !tableView_ || model_.isLoadingChapters) return;
  auto row = model_.findRowIndexForChapterIndex(index);
  if (!row) return;
  tableView_->scrollToRowAtIndexPath(IndexPath::forRow(static_cast<std::int64_t>(*row), 0),
                                     TableViewScrollPosition::Top, true);
}

void HXAAlbumViewController::reloadCellAtRow(std::int64_t row) {
  std::weak_ptr<HXAAlbumViewController> weak = std::static_pointer_cast<HXAAlbumViewController>(shared_from_this());
  // Runs on a later main-queue turn and checks the row against the table's count at that time,
  // then redraws it without animation.
  plat::Context::current().dispatcher().main().async([weak, row] {
    auto self = weak.lock();
    if (!self || row < 0 || row >= self->tableView_->numberOfRowsInSection(0)) return;
    self->tableView_->reloadRowsAtIndexPaths({IndexPath::forRow(row, 0)}, TableViewRowAnimation::None);
  });
}

// ---- the player's report -------------------------------------------------------------------------

void HXAAlbumViewController::updateChapterPlayed(const plat::Notification& note) {
  const auto& albumId = note.info("album_id");
  const auto& indexRow = note.info("indexRow");
  // Both "album_id" and "indexRow" must be present, a string and a number respectively.
  if (!albumId.is_string() || !indexRow.is_number()) {
    plat::log("章节播放回调，但未找到关联的chapter或playIndex对象");
    return;
  }
  // The page's own id: it is the album's id once the album arrived, and it also holds while a
  // chapter plays from the local row.
  if (albumId.get<std::string>() != model_.album_id) {
    plat::log("章节播放回调，不是当前专辑");
    return;
  }
  // The played index is read before and after re-reading the album's database row, so both the old
  // and the new last-played rows can be redrawn.
  const std::int64_t oldIndex = model_.playedIndex();
  if (auto album = model_.albumForActions()) model_.resetDBAlbum(HXADBAlbumModel::getOrCreateDBAlbumWithModel(album));
  const std::int64_t newIndex = model_.playedIndex();
  const std::int64_t row = indexRow.get<std::int64_t>();
  std::weak_ptr<HXAAlbumViewController> weak = std::static_pointer_cast<HXAAlbumViewController>(shared_from_this());
  plat::Context::current().dispatcher().main().async([weak, oldIndex, newIndex, row] {
    auto self = weak.lock();
    if (!self) return;
    // Example: old index 3, new index 5, indexRow 4. Chapter 3's row is redrawn, then chapter 5's
    // row (unless it is row 4), then row 4. Each redraw goes through reloadCellAtRow's own queue
    // turn and bounds check.
    if (oldIndex >= 0 && oldIndex != newIndex)
      if (auto oldRow = self->model_.findRowIndexForChapterIndex(oldIndex))
        self->reloadCellAtRow(static_cast<std::int64_t>(*oldRow));
    // "indexRow" is the row the page last handed to the player, which keeps it while it moves
    // on to later chapters: the new last-played chapter's own row is redrawn too.
    if (newIndex >= 0)
      if (auto newRow = self->model_.findRowIndexForChapterIndex(newIndex);
          newRow && static_cast<std::int64_t>(*newRow) != row)
        self->reloadCellAtRow(static_cast<std::int64_t>(*newRow));
    self->reloadCellAtRow(row);
  });
}
