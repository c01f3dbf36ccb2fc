// The player's chapter sheet on an album of 5 000 chapters — 2 000 of them played in the local
// album row, the list as the stand-in service answers it on loopback — from the list button
// until the sheet shows the current chapter (the sheet's scroll to it has ended), beside a bare
// table of the same rows (cells holding the views of the sheet's rows, filled with the title, the
// length and the cover, without the sheet's own work) shown in the same place and
// scrolled the same way to the same row: it shows the top rows and starts its animated scroll
// as long after as the sheet does, so both wake from the same quiet spell. Both run in pairs;
// only the main thread's CPU time per main-loop turn counts (the loop sleeps until work
// arrives). Prints the medians and the median of the pairs' ratios (target <= 1.1).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../support/bench_app.h"
#include "HXAPlayViewController.h"
#include "HXARemoteImage.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/kits/alert_sheet.h"
#include "plat/store/object_store.h"
#include "plat/ui/ui.h"
#include "service/stand_in_service.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/models/models.h"
#include "../support/summary.h"

namespace {

using namespace plat::ui;
using Clock = std::chrono::steady_clock;

constexpr const char* kAlbum = "123";  // 5 000 chapters in the demo catalogue
constexpr std::int64_t kChapters = 5000, kPlayed = 2000, kCurrent = 2001;
constexpr double kRowHeight = 68;  // the sheet's row height

// The same rows without the sheet: each row holds the views a sheet row holds (the cover with
// its dim and "▶", the title over the length, the separator), laid out the same way, filled with
// the chapter's title and length and one cover image. What the sheet costs beyond this is what
// it does besides showing its rows.
class BareRow : public TableViewCell {
 public:
  ImageViewPtr cover;
  ViewPtr dim, separator;
  ButtonPtr play;
  LabelPtr title, duration;

  static std::shared_ptr<BareRow> make() {
    auto row = std::make_shared<BareRow>();
    row->build();
    return row;
  }
  void build() {
    initWithStyle(TableViewCellStyle::Default, "Bare");
    setSelectionStyle(TableViewCellSelectionStyle::None);
    cover = ImageView::create();
    cover->setContentMode(ContentMode::ScaleAspectFill);
    cover->setClipsToBounds(true);
    cover->layer().setCornerRadius(8);
    dim = View::create();
    dim->setBackgroundColor(Color::black().withAlpha(0.3));
    dim->layer().setCornerRadius(4);
    play = Button::create();
    play->setTitle("▶");
    play->setTitleColor(Color::whiteColor());
    play->titleLabel()->setFont(Font::bold(24));
    title = Label::create();
    title->setFont(Font::system(14));
    title->setNumberOfLines(2);
    duration = Label::create();
    duration->setFont(Font::system(12));
    separator = View::create();
    separator->setBackgroundColor(Color::gray());
    for (const ViewPtr& v : std::initializer_list<ViewPtr>{cover, dim, play, title, duration, separator})
      contentView()->addSubview(v);
  }
  void layoutSubviews() override {
    TableViewCell::layoutSubviews();
    const Rect b = contentView()->bounds();
    const double left = 15 + 45 + 12, width = std::max(0.0, b.width() - 15 - left);
    const double titleHeight = std::min(title->sizeThatFits({width, 1e9}).height, title->font().size * 1.2 * 2);
    cover->setFrame({15, (b.height() - 60) / 2, 45, 60});
    dim->setFrame(cover->frame());
    play->setFrame({cover->frame().midX() - 20, cover->frame().midY() - 20, 40, 40});
    const double boxTop = (b.height() - (titleHeight + 8 + 16)) / 2;
    title->setFrame({left, boxTop, width, titleHeight});
    duration->setFrame({left, boxTop + titleHeight + 8, width, 16});
    separator->setFrame({15, b.height() - 1, std::max(0.0, b.width() - 30), 1});
  }
};

class BareRows : public TableViewDataSource, public TableViewDelegate {
 public:
  BareRows(const std::vector<std::shared_ptr<HXAAlbumChapterItemModel>>& chapters, ImagePtr cover)
      : chapters_(chapters), cover_(std::move(cover)) {}
  std::int64_t numberOfRowsInSection(TableView&, std::int64_t) override {
    return static_cast<std::int64_t>(chapters_.size());
  }
  TableViewCellPtr cellForRowAtIndexPath(TableView& table, IndexPath ip) override {
    auto cell = std::static_pointer_cast<BareRow>(table.dequeueReusableCellWithIdentifier("Bare"));
    if (!cell) cell = BareRow::make();
    const auto& c = chapters_[static_cast<std::size_t>(ip.row)];
    cell->cover->setImage(cover_);
    cell->title->setText(c->title.value_or(""));
    cell->duration->setText(c->durationLabel());
    return cell;
  }
  std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath) override { return kRowHeight; }

 private:
  const std::vector<std::shared_ptr<HXAAlbumChapterItemModel>>& chapters_;
  ImagePtr cover_;
};

struct Fixture {
  vexo::service::StandInService service;
  std::unique_ptr<bench::AppAgainstService> app;
  std::shared_ptr<HXAPlayViewController> player;
  ImagePtr cover;  // the album's cover as the sheet's rows show it

  Fixture() {
    service.start();
    app = std::make_unique<bench::AppAgainstService>(service, "vexo-bench-sheet");

    // The album row: chapters 1 … 2 000 played, the current one after them.
    auto album = std::make_shared<HXAAlbumModel>();
    album->album_id = kAlbum;
    album->title = "五千回大全";
    album->cover_url = service.baseUrl() + "/img/cover_123.png";
    auto row = HXADBAlbumModel::getOrCreateDBAlbumWithModel(album);
    std::vector<std::int64_t> played;
    for (std::int64_t i = 1; i <= kPlayed; ++i) played.push_back(i);
    row->played = true;
    row->played_pool = played;
    row->played_index = kCurrent;
    plat::store::ObjectStore::shared().saveOrUpdate(*row);

    player = HXAPlayViewController::create();
    app->nav->pushViewController(player, false);
    app->dispatcher->runMainOnce(0);

    // The player on the current chapter (no media engine here: nothing plays) with the whole
    // list loaded.
    auto chapter = std::make_shared<HXAAlbumChapterItemModel>();
    chapter->index = kCurrent;
    chapter->chapter_id = 123 * 1000 + kCurrent + 500;
    chapter->title = "第" + std::to_string(kCurrent) + "集";
    player->play(album, chapter, false);
    runUntil([&] { return player->allChapters() && player->allChapters()->size() == static_cast<std::size_t>(kChapters); });
    runFor(0.5);
    // The cover the bare rows show, loaded as the sheet's rows load it.
    auto view = ImageView::create({0, 0, 45, 60});
    HXARemoteImage::load(view, *album->cover_url, nullptr);
    runUntil([&] { return view->image() != nullptr; });
    cover = view->image();
  }
  ~Fixture() { player.reset(); }

  bool runUntil(const std::function<bool()>& done, double seconds = 30) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && Clock::now() < deadline) app->dispatcher->runMainOnce(0.01);
    return done();
  }
  void runFor(double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) app->dispatcher->runMainOnce(0.01);
  }
};

// The row of the current chapter is on screen and the table has stopped moving.
bool showsCurrentRow(const TableViewPtr& table, std::int64_t row) {
  return table && !table->isMoving() && table->contentOffset().y > 0 && table->cellForRowAtIndexPath({0, row});
}

bench::Busy openSheet(Fixture& f) {
  TableViewPtr table;
  auto b = bench::measureMainLoop(
      *f.app->dispatcher, [&] { f.player->list(nullptr); },
      [&] {
        auto sheet = f.player->chapterSheet();
        if (!table && sheet && sheet->isViewLoaded())
          table = std::dynamic_pointer_cast<TableView>(sheet->view()->viewWithTag(HXAPlayViewController::kChapterListTag));
        return showsCurrentRow(table, kCurrent - 1);
      });
  // Closed again before the next run, its closing animation ended (the next run may be a sheet).
  if (auto sheet = f.player->chapterSheet()) sheet->close();
  f.runUntil([&] { return !f.player->presentedViewController(); });
  f.runFor(0.5);
  return b;
}

bench::Busy openBareTable(Fixture& f) {
  const Rect screen = mainScreenBounds();
  auto rows = std::make_shared<BareRows>(*f.player->allChapters(), f.cover);
  TableViewPtr table;
  auto b = bench::measureMainLoop(
      *f.app->dispatcher,
      [&] {
        table = TableView::create({0, screen.height() / 3, screen.width(), screen.height() * 2 / 3}, TableViewStyle::Plain);
        table->setDataSource(rows);
        table->setDelegate(rows);
        f.player->view()->addSubview(table);
        table->reloadData();
        std::weak_ptr<TableView> weak = table;
        f.app->dispatcher->main().after(HXAPlayViewController::kChapterListScrollDelay, [weak] {
          if (auto t = weak.lock())
            t->scrollToRowAtIndexPath(IndexPath::forRow(kCurrent - 1, 0), TableViewScrollPosition::Middle, true);
        });
      },
      [&] { return showsCurrentRow(table, kCurrent - 1); });
  table->removeFromSuperview();
  f.runFor(0.1);
  return b;
}

}  // namespace

int main() {
  constexpr int kRuns = 41;
  constexpr double kTarget = 1.1;
  Fixture f;
  if (!f.player->allChapters() || f.player->allChapters()->size() != static_cast<std::size_t>(kChapters)) {
    std::fprintf(stderr, "the chapter list did not load\n");
    return 1;
  }
  std::vector<double> sheet, bare, ratios, sheetLongest;
  // In pairs, the sheet first in every other pair; the first pair warms up. The ratio is the
  // median of the pairs' ratios: the machine's speed drifts between one pair and the next.
  for (int i = 0; i <= kRuns; ++i) {
    bench::Busy s, b;
    if (i % 2 == 0) {
      s = openSheet(f);
      b = openBareTable(f);
    } else {
      b = openBareTable(f);
      s = openSheet(f);
    }
    if (!s.done || !b.done) {
      std::fprintf(stderr, "the %s did not reach the current chapter (run %d)\n", s.done ? "bare table" : "sheet", i);
      return 1;
    }
    if (i == 0) continue;
    sheet.push_back(s.ms);
    bare.push_back(b.ms);
    if (b.ms > 0) ratios.push_back(s.ms / b.ms);
    sheetLongest.push_back(s.longestMs);
  }
  const double b = bench::median(bare), ratio = bench::median(ratios);
  std::printf("chapter sheet of %lld chapters (%lld played) to the current chapter / bare table of the same rows, "
              "main-loop busy, medians of %d pairs: %.3f ms / %.3f ms; median of the pairs' ratios %.2fx "
              "(target <= %.1fx)\n",
              static_cast<long long>(kChapters), static_cast<long long>(kPlayed), kRuns, bench::median(sheet), b,
              ratio, kTarget);
  // The summary's ratio is the pairs' median; the sheet's figure is given as the bare median times it.
  bench::summaryRatio("chapter sheet / bare table, main-loop busy", b * ratio, b, "ms", kTarget);
  std::printf("longest main-loop turn while the sheet opens: median %.3f ms\n", bench::median(sheetLongest));
  return 0;
}
