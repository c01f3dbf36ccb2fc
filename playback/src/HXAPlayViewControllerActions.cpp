// The player screen's own actions: favourite, share, the chapter-list sheet and its hand-over to
// the album page, and the hand-off to the play-settings and sleep-timer screens with their
// reports back.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "HXAAlert.h"
#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXAPlayViewController.h"
#include "HXARemoteImage.h"
#include "HXARequestTool.h"
#include "HXAScreens.h"
#include "MyColor.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/pasteboard.h"
#include "plat/strings.h"
#include "plat/ui/window.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/models/models.h"

using namespace plat::ui;

namespace {

std::string L(const std::string& key) { return HXALocalizationManager::sharedManager()->localizedStringForKey(key); }
bool dark() { return HXAThemeManager::sharedManager()->isDarkMode(); }

// The "▶" over a row's cover; it carries the row's number (its chapter is looked up when it is
// tapped, as for a tap on the row).
class ChapterListPlayButton : public Button {
 public:
  std::string className() const override { return "ChapterListPlayButton"; }
  std::int64_t indexRow = -1;
};

// A row of the sheet: its subviews are found by their tags. The title and the length sit
// straight in the content view (no box of their own), so a new text marks the content view
// for layout without a walk through its other subviews.
class ChapterListCell : public TableViewCell {
 public:
  std::string className() const override { return "ChapterListCell"; }
  ~ChapterListCell() override {
    HXARemoteImage::cancel(this);
  }
  ImageViewPtr cover;
  std::string coverShown;  // the address of the cover the row shows, once loaded
  const Image* coverImage = nullptr;  // the image the row was given for it
  LabelPtr title, duration;
  std::shared_ptr<ChapterListPlayButton> play;
  ViewPtr dim, separator;
  // What the row was last styled with: a reused row is restyled only where these change.
  std::optional<bool> styledDark, styledPlayed;
  void layoutSubviews() override {
    TableViewCell::layoutSubviews();
    Rect b = contentView()->bounds();
    const double left = 15 + 45 + 12;  // right of the cover
    const double width = std::max(0.0, b.width() - 15 - left);
    const double titleHeight = std::min(title->sizeThatFits({width, 1e9}).height, title->font().size * 1.2 * 2);
    // A reused row whose size and title height are those of its last layout is laid out already.
    if (laidOut_ && b == laidOut_->first && titleHeight == laidOut_->second) return;
    laidOut_ = {b, titleHeight};
    cover->setFrame({15, (b.height() - 60) / 2, 45, 60});
    dim->setFrame(cover->frame());
    play->setFrame({cover->frame().midX() - 20, cover->frame().midY() - 20, 40, 40});
    // The title and the length below it, centred as one block.
    const double boxHeight = titleHeight + 8 + 16, boxTop = (b.height() - boxHeight) / 2;
    title->setFrame({left, boxTop, width, titleHeight});
    duration->setFrame({left, boxTop + (titleHeight + 8), width, 16});
    separator->setFrame({15, b.height() - 1, std::max(0.0, b.width() - 30), 1});
  }

 private:
  std::optional<std::pair<Rect, double>> laidOut_;  // content bounds and title height
};

// The sheet's colours in one theme, read from their hex texts once.
struct ChapterListColours {
  Color cell, title, duration, separator, played, unplayed;
  static const ChapterListColours& of(bool isDark) {
    static const ChapterListColours dark = make(true), light = make(false);
    return isDark ? dark : light;
  }

 private:
  static ChapterListColours make(bool isDark) {
    const double grey = isDark ? 0.25 : 0.9;
    return {isDark ? colorFromHexString("#2C2C2E") : Color::whiteColor(),
            palette::kTextPrimary.color(isDark),
            palette::kTextSecondary.color(isDark),
            palette::kPage.color(isDark),
            Color{grey, grey, grey, 1},
            colorFromHexString(isDark ? "#2C2C2E" : "#EEEFF2")};
  }
};

std::shared_ptr<ChapterListCell> makeChapterListCell(const std::shared_ptr<HXAPlayViewController>& owner) {
  auto cell = std::make_shared<ChapterListCell>();
  cell->initWithStyle(TableViewCellStyle::Subtitle, HXAPlayViewController::kChapterListCell);
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  const auto& content = cell->contentView();
  cell->cover = ImageView::create();
  cell->cover->setTag(HXAPlayViewController::kCoverTag);
  cell->cover->setContentMode(ContentMode::ScaleAspectFill);
  cell->cover->setClipsToBounds(true);
  cell->cover->layer().setCornerRadius(8);
  cell->cover->setUserInteractionEnabled(true);
  auto dim = cell->dim = View::create();
  dim->setTag(HXAPlayViewController::kDimTag);
  dim->setBackgroundColor(Color::black().withAlpha(0.3));
  dim->layer().setCornerRadius(4);
  dim->setUserInteractionEnabled(false);
  cell->play = std::make_shared<ChapterListPlayButton>();
  cell->play->setTag(HXAPlayViewController::kPlayButtonTag);
  cell->play->setTitle("▶");
  cell->play->setTitleColor(Color::whiteColor());
  cell->play->titleLabel()->setFont(Font::bold(24));
  std::weak_ptr<HXAPlayViewController> weakOwner = owner;
  std::weak_ptr<Button> weakPlay = cell->play;
  cell->play->addAction(ControlEvent::TouchUpInside, [weakOwner, weakPlay] {
    auto o = weakOwner.lock();
    auto b = weakPlay.lock();
    if (o && b) o->chapterListPlayButtonClicked(b);
  });
  cell->title = Label::create();
  cell->title->setTag(HXAPlayViewController::kTitleTag);
  cell->title->setFont(Font::system(14));
  cell->title->setNumberOfLines(2);
  cell->duration = Label::create();
  cell->duration->setTag(HXAPlayViewController::kDurationTag);
  cell->duration->setFont(Font::system(12));
  cell->separator = View::create();
  cell->separator->setTag(HXAPlayViewController::kSeparatorTag);
  for (const ViewPtr& v :
       std::initializer_list<ViewPtr>{cell->cover, dim, cell->play, cell->title, cell->duration, cell->separator})
    content->addSubview(v);
  return cell;
}

// Whether a chapter is in the album row's played pool. The sheet asks for each row it shows, so
// the pool is kept as a set of bits by chapter number (a sorted copy when the numbers are too
// large for that) for the row object it came from: the player replaces that object with a fresh
// read at every save, and its own edits in place only add to the pool.
bool isPlayed(const std::shared_ptr<HXADBAlbumModel>& row, std::int64_t index) {
  if (!row || !row->played_pool) return false;
  constexpr std::int64_t kMostBits = std::int64_t{1} << 20;
  static std::weak_ptr<HXADBAlbumModel> builtFrom;
  static std::size_t builtSize = 0;
  static std::vector<bool> bits;
  static std::vector<std::int64_t> sorted;
  const auto& pool = *row->played_pool;
  const bool sameRow = !builtFrom.owner_before(row) && !row.owner_before(builtFrom) && !builtFrom.expired();
  if (!sameRow || builtSize != pool.size()) {
    builtFrom = row;
    builtSize = pool.size();
    bits.clear();
    sorted.clear();
    const auto [low, high] = std::minmax_element(pool.begin(), pool.end());
    if (pool.empty() || (*low >= 0 && *high < kMostBits)) {
      bits.assign(pool.empty() ? 0 : static_cast<std::size_t>(*high) + 1, false);
      for (std::int64_t i : pool) bits[static_cast<std::size_t>(i)] = true;
    } else {
      sorted = pool;
      std::sort(sorted.begin(), sorted.end());
    }
  }
  if (!sorted.empty()) return std::binary_search(sorted.begin(), sorted.end(), index);
  return index >= 0 && static_cast<std::size_t>(index) < bits.size() && bits[static_cast<std::size_t>(index)];
}

}  // namespace

// ---- favourite and share ----

void HXAPlayViewController::collect(const plat::ObjectPtr& /*sender*/) {
  auto manager = HXAAppManager::sharedInstance();
  if (!manager->getUserInfo()) {
    // The login screen comes over the player at once: the toast goes on the window to stay seen.
    showMsgInWindow("请先登录", metrics::kToastLift);
    auto login = HXAScreens::current().login(true);
    if (auto nav = navigationController(); nav && login) nav->pushViewController(login, true);
    return;
  }
  auto chapter = core_->dbPlayChapter();
  if (!chapter) return;
  auto hud = HXAProgressHUD::showLottieHUDAddedToAnimated(view(), true);
  bool target = !chapter->follow;
  auto self = sharedAs<HXAPlayViewController>();
  HXARequestTool::issueFavoriteChapter(
      album_id_s(), plat::Json(std::to_string(chapter->index)), target,
      [self, hud, target](const plat::Json&) {
        if (hud) hud->hideAnimated(true);
        self->core_->saveAlbumChapterFollow(target);
        self->core_->insertDataToView();
        plat::Context::current().notifications().post(kCollectNotification);
      },
      [self, hud, target](const std::string&, const std::string&) {
        if (hud) hud->hideAnimated(true);
        self->showMsg(plat::str::fmt("%@失败", target ? "收藏" : "取消收藏"));
      });
}

void HXAPlayViewController::shareMore(const plat::ObjectPtr& /*sender*/) {
  auto manager = HXAAppManager::sharedInstance();
  plat::Json config = manager->getConfig("share_config");
  if (!config.is_object() || !config.contains("text") || !config["text"].is_string()) return;
  std::string text = plat::str::replaceAll(config["text"].get<std::string>(), "{share_id}", manager->getShareId());
  plat::Pasteboard::general().setString(text);
  auto alert = HXAAlert::alertWithDarkMode(L("profile.confirm_title"), plat::str::fmt(L("profile.share_copied"), text));
  alert->setCornerRadius(8);
  alert->addAction(L("profile.ok"), plat::kits::AlertSheetActionStyle::Default, nullptr);
  alert->show(sharedAs<ViewController>());
}

// ---- the chapter list ----

void HXAPlayViewController::list(const plat::ObjectPtr& /*sender*/) {
  auto nav = navigationController();
  auto self = sharedAs<HXAPlayViewController>();
  // An empty list has nothing to show: the listener goes to the album page instead.
  auto toAlbumPage = [self, nav] {
    if (nav) nav->popViewControllerAnimated(true);
    const auto& screens = HXAScreens::current();
    auto current = HXAAppManager::sharedInstance()->getCurrentVC();
    const auto pageAlbumId = screens.albumPageId(current);
    long index = static_cast<long>(self->playIndex_s());
    if (self->isListPush_) {
      if (pageAlbumId) screens.albumPageJumpTo(current, index);
      return;
    }
    if (pageAlbumId && *pageAlbumId == self->album_id_s()) {
      screens.albumPageJumpTo(current, index);
      return;
    }
    self->showAlbumVC();
  };
  const auto* chapters = allChapters();
  if (!chapters) {
    core_->loadAllChaptersIfNeed([self, toAlbumPage] {
      const auto* loaded = self->allChapters();
      if (loaded && !loaded->empty()) self->showChapterListActionSheet();
      else toAlbumPage();
    });
    return;
  }
  if (!chapters->empty()) {
    showChapterListActionSheet();
    return;
  }
  toAlbumPage();
}

void HXAPlayViewController::showChapterListActionSheet() {
  Rect screen = mainScreenBounds();
  auto table = TableView::create({0, 0, screen.width(), screen.height() * 2 / 3}, TableViewStyle::Plain);
  table->setBackgroundColor(palette::kPage.resolve());
  table->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  table->setShowsVerticalScrollIndicator(true);
  table->setTag(kChapterListTag);
  chapterListDark_ = dark();
  // The rows of the last sheet serve this one once its table is gone (a new table of the same
  // size: they need no new layout either); rows still shown by a table stay with it.
  if (chapterListTable_.expired())
    chapterListSpareRows_.insert(chapterListSpareRows_.end(), chapterListRows_.begin(), chapterListRows_.end());
  chapterListRows_.clear();
  chapterListTable_ = table;
  auto self = sharedAs<HXAPlayViewController>();
  table->setDataSource(self);
  table->setDelegate(self);
  auto sheet = HXAAlert::actionsheetWithDarkMode();
  sheet->setCustomView(table);
  sheet->setCornerRadius(12);
  sheet->setClosesOnBackgroundTap(true);
  chapterSheet_ = sheet;
  sheet->show(self);
  std::weak_ptr<TableView> weakTable = table;
  plat::Context::current().dispatcher().main().after(kChapterListScrollDelay, [self, weakTable] {
    if (auto t = weakTable.lock()) self->scrollChapterListToCurrentChapter(t);
  });
}

void HXAPlayViewController::scrollChapterListToCurrentChapter(const std::shared_ptr<TableView>& table) {
  const auto& current = core_->playChapter();
  const auto* chapters = allChapters();
  if (!table || !current || !chapters || chapters->empty()) return;
  auto isCurrent = [&](std::size_t i) { return (*chapters)[i] && (*chapters)[i]->chapter_id == current->chapter_id; };
  // Lists usually hold chapter n at position n − 1: look there first, then through the list.
  std::optional<std::size_t> row;
  if (current->index >= 1 && static_cast<std::size_t>(current->index) <= chapters->size() &&
      isCurrent(static_cast<std::size_t>(current->index - 1)))
    row = static_cast<std::size_t>(current->index - 1);
  for (std::size_t i = 0; !row && i < chapters->size(); ++i) {
    if (isCurrent(i)) row = i;
  }
  if (row)
    table->scrollToRowAtIndexPath(IndexPath::forRow(static_cast<std::int64_t>(*row), 0), TableViewScrollPosition::Middle,
                                  true);
}

std::int64_t HXAPlayViewController::numberOfRowsInSection(TableView& table, std::int64_t /*section*/) {
  if (table.tag() != kChapterListTag) return 0;
  const auto* chapters = allChapters();
  return chapters ? static_cast<std::int64_t>(chapters->size()) : 0;
}

std::optional<double> HXAPlayViewController::heightForRowAtIndexPath(TableView& table, IndexPath /*indexPath*/) {
  return table.tag() == kChapterListTag ? 68.0 : 0.0;
}

TableViewCellPtr HXAPlayViewController::cellForRowAtIndexPath(TableView& table, IndexPath indexPath) {
  const auto* chapters = allChapters();
  if (table.tag() != kChapterListTag || !chapters || indexPath.row < 0 ||
      indexPath.row >= static_cast<std::int64_t>(chapters->size()))
    return nullptr;
  // Only this controller makes rows under this identifier.
  auto cell = std::static_pointer_cast<ChapterListCell>(table.dequeueReusableCellWithIdentifier(kChapterListCell));
  if (!cell) {
    const bool newest = chapterListTable_.lock().get() == &table;
    if (newest && !chapterListSpareRows_.empty()) {
      cell = std::static_pointer_cast<ChapterListCell>(std::move(chapterListSpareRows_.back()));
      chapterListSpareRows_.pop_back();
      cell->prepareForReuse();
    } else {
      cell = makeChapterListCell(sharedAs<HXAPlayViewController>());
    }
    if (newest) chapterListRows_.push_back(cell);
  }
  const auto& colours = ChapterListColours::of(chapterListDark_);
  if (cell->styledDark != chapterListDark_) {
    cell->styledDark = chapterListDark_;
    cell->styledPlayed.reset();
    cell->setBackgroundColor(colours.cell);
    cell->title->setTextColor(colours.title);
    cell->duration->setTextColor(colours.duration);
    cell->separator->setBackgroundColor(colours.separator);
  }

  const auto& chapter = (*chapters)[static_cast<std::size_t>(indexPath.row)];
  const auto& album = core_->album();
  bool played = chapter && isPlayed(core_->dbAlbum(), chapter->index);
  static const std::string kNoCover;
  const std::string& cover = album && album->cover_url ? *album->cover_url : kNoCover;
  // Every row shows the album's cover: a reused row that already shows it keeps it. Once one row
  // has loaded it, the others take the same image; a row remembers which image it was given, so
  // a reused one is checked without reading its image view.
  if (cover.empty()) {
    cell->coverShown.clear();
    cell->coverImage = nullptr;
    HXARemoteImage::load(cell->cover, cover, nullptr, cell.get());
  } else if (cover == chapterListCover_.first && chapterListCover_.second) {
    if (cell->coverImage != chapterListCover_.second.get()) {
      HXARemoteImage::cancel(cell.get());
      cell->cover->setImage(chapterListCover_.second);
      cell->coverShown = cover;
      cell->coverImage = chapterListCover_.second.get();
    }
  } else if (cover != cell->coverShown || !cell->cover->image()) {
    cell->coverShown.clear();
    cell->coverImage = nullptr;
    std::weak_ptr<ChapterListCell> weakCell = cell;
    std::weak_ptr<HXAPlayViewController> weakSelf = sharedAs<HXAPlayViewController>();
    HXARemoteImage::load(cell->cover, cover, nullptr, cell.get(), [weakCell, weakSelf, cover](bool loaded) {
      auto c = weakCell.lock();
      if (!c || !loaded) return;
      c->coverShown = cover;
      c->coverImage = c->cover->image().get();
      if (auto self = weakSelf.lock()) self->chapterListCover_ = {cover, c->cover->image()};
    });
  }
  cell->title->setText(chapter ? chapter->title.value_or("") : "");
  std::string duration = chapter ? chapter->durationLabel() : "";
  if (duration.empty() && played && album) {
    if (auto stored = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(album, chapter, std::string()))
      duration = stored->durationLabel();
  }
  cell->duration->setText(duration);
  if (cell->styledPlayed != played) {
    cell->styledPlayed = played;
    cell->contentView()->setBackgroundColor(played ? colours.played : colours.unplayed);
  }
  cell->play->indexRow = indexPath.row;
  return cell;
}

void HXAPlayViewController::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
  const auto* chapters = allChapters();
  if (table.tag() != kChapterListTag || !chapters || indexPath.row < 0 ||
      indexPath.row >= static_cast<std::int64_t>(chapters->size()))
    return;
  auto chapter = (*chapters)[static_cast<std::size_t>(indexPath.row)];
  if (auto album = albumModel_s()) core_->play(album, chapter, false);
  if (auto sheet = std::exchange(chapterSheet_, {}).lock()) sheet->close();
}

void HXAPlayViewController::chapterListPlayButtonClicked(const ButtonPtr& button) {
  auto play = std::dynamic_pointer_cast<ChapterListPlayButton>(button);
  const auto* chapters = allChapters();
  if (!play || !chapters || play->indexRow < 0 || play->indexRow >= static_cast<std::int64_t>(chapters->size())) return;
  const auto& chapter = (*chapters)[static_cast<std::size_t>(play->indexRow)];
  if (!chapter) return;
  if (auto album = albumModel_s()) core_->play(album, chapter, false);
  if (auto sheet = std::exchange(chapterSheet_, {}).lock()) sheet->close();
}

void HXAPlayViewController::showAlbumVC() {
  auto nav = navigationController();
  if (!nav) nav = HXAAppManager::sharedInstance()->getCurrentVC()
                      ? HXAAppManager::sharedInstance()->getCurrentVC()->navigationController()
                      : nullptr;
  if (!nav) return;
  const auto& screens = HXAScreens::current();
  auto stack = nav->viewControllers();
  auto first = std::find_if(stack.begin(), stack.end(),
                            [&screens](const ViewControllerPtr& vc) { return screens.albumPageId(vc).has_value(); });
  if (first != stack.end()) stack.erase(first);
  if (albumModel_s()) {
    if (auto page = screens.albumPage(album_id_s(), static_cast<long>(playIndex_s()))) {
      page->setHidesBottomBarWhenPushed(true);
      stack.push_back(page);
    }
  }
  nav->setViewControllers(stack, true);
}

void HXAPlayViewController::showListIfAsked() {
  if (!showListNow_) return;
  showListNow_ = false;
  auto self = sharedAs<HXAPlayViewController>();
  plat::Context::current().dispatcher().main().after(0.3, [self] {
    const auto* chapters = self->allChapters();
    if (chapters) {
      if (!chapters->empty()) self->showChapterListActionSheet();
      return;
    }
    self->core_->loadAllChaptersIfNeed([self] {
      const auto* loaded = self->allChapters();
      if (loaded && !loaded->empty()) self->showChapterListActionSheet();
    });
  });
}

void HXAPlayViewController::tabBarPlayViewPushVC() {
  setIsListPush(false);
  auto current = HXAAppManager::sharedInstance()->getCurrentVC();
  if (auto nav = current ? current->navigationController() : nullptr) nav->pushViewController(sharedAs<ViewController>(), true);
}

void HXAPlayViewController::requestAd() {
  hideHud();
  HXAProgressHUD::showLottieHUDAddedToWithText(view(), "加载中...");
}

// ---- settings and sleep timer ----

void HXAPlayViewController::navMore(const plat::ObjectPtr& /*sender*/) {
  controlType_ = 0;
  checkAd();
}

void HXAPlayViewController::clock(const plat::ObjectPtr& /*sender*/) {
  controlType_ = 1;
  checkAd();
}

void HXAPlayViewController::checkAd() { seeVideoAdDone(); }

void HXAPlayViewController::seeVideoAdDone() {
  if (controlType_ == 1) sleepAction();
  else controlAction();
}

const std::shared_ptr<HXAPlayControlViewController>& HXAPlayViewController::controlVC() {
  if (!controlVC_) {
    controlVC_ = HXAPlayControlViewController::create();
    controlVC_->setDelegate(sharedAs<HXAPlayViewController>());
  }
  controlVC_->setDbAlbumModel(core_->dbAlbum());
  return controlVC_;
}

const std::shared_ptr<HXASleepViewController>& HXAPlayViewController::sleepVC() {
  if (!sleepVC_) {
    sleepVC_ = HXASleepViewController::create();
    sleepVC_->setDelegate(sharedAs<HXAPlayViewController>());
  }
  return sleepVC_;
}

void HXAPlayViewController::controlAction() {
  if (showControlVC_) return;
  showControlVC_ = true;
  if (auto nav = navigationController()) nav->pushViewController(controlVC(), true);
}

void HXAPlayViewController::sleepAction() {
  if (showControlVC_) return;
  showControlVC_ = true;
  if (auto nav = navigationController()) nav->pushViewController(sleepVC(), true);
}

void HXAPlayViewController::adControl() {
  // The slot belongs to the screen in view: its video's sound must never start where nothing
  // shows it and nothing can close it (a screen pushed over the player, the player closed).
  if (!isVisible()) return;
  playView()->adControl();
}

void HXAPlayViewController::selectSpeed(double speed) {
  if (const auto& engine = core_->currentEngine()) engine->setRate(speed);
}

void HXAPlayViewController::selectVolume(double volume) {
  if (const auto& engine = core_->currentEngine()) engine->setVolume(volume);
}

void HXAPlayViewController::saveConfig() { core_->loadDBAlbum(); }

void HXAPlayViewController::timeDone() {
  core_->playerPause();
  playView()->hideSleepReminder();
}

void HXAPlayViewController::sleepTimerDidStart(const std::string& text) { playView()->showSleepReminder(text); }

void HXAPlayViewController::sleepTimerDidCancel() { playView()->hideSleepReminder(); }
