// The album page: building, loading, the header in its full form, the fade of the navigation
// overlay and the theme and language hooks.
#include "HXAAlbumViewController.h"

#include <cmath>
#include <ctime>

#include "HXAAlbumImages.h"
#include "HXAAlbumPalette.h"
#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXARequestTool.h"
#include "HXATopAlignedLabel.h"
#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/json.h"
#include "plat/log.h"
#include "plat/net/image_loader.h"
#include "plat/strings.h"
#include "plat/ui/runtime.h"

using namespace plat::ui;
namespace pal = album_palette;

namespace {

// Shorthand for looking up a localized string by key.
std::string L(const std::string& key) { return HXALocalized(key); }

std::string fmt(const std::string& format, const std::vector<plat::str::FormatArg>& args) {
  return plat::str::format(format, args);
}

// A missing value becomes an empty string, so labels show nothing instead of failing.
std::string text(const std::optional<std::string>& s) { return s.value_or(""); }

// "yyyy/MM/dd" of seconds since 1970, in the device's time zone (the date the listener's
// calendar shows).
std::string dateText(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // localtime_r fills the caller's tm without shared static state. The 16-byte buffer holds the 10
  // characters of "yyyy/MM/dd" plus the terminator.
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y/%m/%d", &tm);
  return buf;
}

// The "subscribed" member of the status answer as an integer (number, boolean or text).
std::int64_t integerMember(const plat::Json& answer, const char* key) {
  // A missing key, or an answer that is not an object, counts as 0, which the caller reads as not
  // subscribed. For example, true, 1, 1.0 and "1" all give 1.
  if (!answer.is_object() || !answer.contains(key)) return 0;
  const auto& v = answer[key];
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number()) return static_cast<std::int64_t>(v.get<double>());
  if (v.is_string()) return plat::str::integerValue(v.get<std::string>());
  return 0;
}

}  // namespace

// Returns the controller inside a shared_ptr; every shared_from_this call below depends on that
// ownership.
std::shared_ptr<HXAAlbumViewController> HXAAlbumViewController::initWithAlbumId(const std::string& albumId) {
  return std::make_shared<HXAAlbumViewController>(albumId);
}

double HXAAlbumViewController::statusBarHeight() const { return HXAAppManager::sharedInstance()->getStatusBarHight(); }

// ---- building ----------------------------------------------------------------------------------

void HXAAlbumViewController::viewDidLoad() {
  // setupUI must run before loadData, because the load callbacks write into tableView_ and the
  // header views that setupUI creates.
  HXABaseViewController::viewDidLoad();
  view()->setBackgroundColor(pal::pageBackground());
  setupUI();
  loadData();
  std::weak_ptr<HXAAlbumViewController> weak = std::static_pointer_cast<HXAAlbumViewController>(shared_from_this());
  plat::Context::current().notifications().addObserver(
      shared_from_this(), kChapterPlayNotification, nullptr, [weak](const plat::Notification& note) {
        // The handler captures only a weak reference, so the notification centre does not keep the
        // page alive; after the page is gone, notes are dropped.
        if (auto self = weak.lock()) self->updateChapterPlayed(note);
      });
}

void HXAAlbumViewController::viewWillAppear(bool animated) {
  HXABaseViewController::viewWillAppear(animated);
  // Hides the system navigation bar; the page draws its own overlay, back button and title above
  // the table.
  setNavBarHidden(true);
  setPreferredStatusBarStyle(StatusBarStyle::LightContent);
}

void HXAAlbumViewController::setupUI() {
  const double S = statusBarHeight();
  const Rect bounds = view()->bounds();
  tableView_ = TableView::create(bounds, TableViewStyle::Plain);
  tableView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  auto self = std::static_pointer_cast<HXAAlbumViewController>(shared_from_this());
  // Both roles are handed over as weak_ptr, so the table does not own its controller.
  tableView_->setDataSource(std::weak_ptr<plat::ui::TableViewDataSource>(self));
  tableView_->setDelegate(std::weak_ptr<plat::ui::TableViewDelegate>(self));
  tableView_->setBackgroundColor(pal::pageBackground());
  tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  tableView_->setShowsVerticalScrollIndicator(true);
  tableView_->setRowHeight(kRowHeight);
  // An empty 124-point footer lets the last chapter rows scroll clear of the bottom edge.
  auto footer = View::create(Rect{0, 0, bounds.width(), 124});
  footer->setBackgroundColor(Color::clear());
  tableView_->setTableFooterView(footer);
  view()->addSubview(tableView_);
  setupHeaderView();

  navBarBackgroundView_ = View::create(Rect{0, 0, bounds.width(), S + navHeight_});
  navBarBackgroundView_->setAutoresizingMask(Autoresizing::FlexibleWidth);
  navBarBackgroundView_->setBackgroundColor(pal::navBar());
  // The overlay starts fully transparent; scrollViewDidScroll fades it in as the table scrolls.
  navBarBackgroundView_->setAlpha(0);
  view()->addSubview(navBarBackgroundView_);

  backBtn_ = Button::create(ButtonType::Custom);
  backBtn_->setFrame(Rect{12, S + 7, 30, 30});
  backBtn_->setBackgroundImage(Image::named("t_nav_back_l"));
  backBtn_->setAccessibilityIdentifier("AlbumBack");
  std::weak_ptr<HXAAlbumViewController> weak = self;
  backBtn_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto s = weak.lock()) s->backAction();
  });
  view()->addSubview(backBtn_);

  // The title starts 8 points right of the back button and stops 8 points short of the right edge.
  navTitleLabel_ = Label::create(Rect{backBtn_->frame().maxX() + 8, S + 7, bounds.width() - backBtn_->frame().maxX() - 16, 30});
  navTitleLabel_->setAutoresizingMask(Autoresizing::FlexibleWidth);
  navTitleLabel_->setFont(Font::bold(17));
  navTitleLabel_->setTextColor(Color::whiteColor());
  navTitleLabel_->setAlpha(0);
  view()->addSubview(navTitleLabel_);
}

void HXAAlbumViewController::setupHeaderView() {
  const double S = statusBarHeight();
  const double W = view()->bounds().width();
  // The floating half covers the status bar, the navigation band and the top content. The info
  // half sits below it with a 400-point height until the content is known.
  floatingHeaderView_ = View::create(Rect{0, 0, W, S + navHeight_ + topContentHeight_});
  floatingHeaderView_->setBackgroundColor(Color::clear());
  infoHeaderView_ = View::create(Rect{0, S + navHeight_ + topContentHeight_, W, 400});
  infoHeaderView_->setBackgroundColor(Color::clear());
  installHeaderContainer(400);
  // The skeleton only appears while model_.isLoadingAlbum is set; otherwise the header stays empty
  // until updateHeaderView fills it.
  showSkeletonHeader();
}

// Each call builds a new container, band plus infoHeight tall, moves both halves into it and sets
// it as the table header. The height reaches the table this way, and infoHeight_ records it.
void HXAAlbumViewController::installHeaderContainer(double infoHeight) {
  const double S = statusBarHeight();
  const double W = tableView_ ? tableView_->bounds().width() : view()->bounds().width();
  const double band = S + navHeight_ + topContentHeight_;
  infoHeight_ = infoHeight;
  auto container = View::create(Rect{0, 0, W, band + infoHeight});
  container->setBackgroundColor(Color::clear());
  // Both halves are detached from their previous container before they are added to the new one.
  floatingHeaderView_->removeFromSuperview();
  infoHeaderView_->removeFromSuperview();
  floatingHeaderView_->setFrame(Rect{0, 0, W, band});
  infoHeaderView_->setFrame(Rect{0, band, W, infoHeight});
  container->addSubview(floatingHeaderView_);
  container->addSubview(infoHeaderView_);
  tableView_->setTableHeaderView(container);
}

void HXAAlbumViewController::viewWillLayoutSubviews() {
  HXABaseViewController::viewWillLayoutSubviews();
  fixTableHeaderViewLayout();
}

void HXAAlbumViewController::fixTableHeaderViewLayout() {
  // Acts only when the header width differs from the table's by at least one point, for example
  // after the table is resized. It then widens the header, lays it out and sets it again.
  if (!tableView_ || !tableView_->tableHeaderView()) return;
  auto header = tableView_->tableHeaderView();
  const double W = tableView_->bounds().width();
  if (std::fabs(header->frame().width() - W) < 1) return;
  Rect f = header->frame();
  f.size.width = W;
  header->setFrame(f);
  header->layoutIfNeeded();
  tableView_->setTableHeaderView(header);
}

// ---- loading ----------------------------------------------------------------------------------

void HXAAlbumViewController::loadData() {
  // The local chapter row is loaded first, before either network request starts.
  model_.loadLocalRow();
  std::weak_ptr<HXAAlbumViewController> weak = std::static_pointer_cast<HXAAlbumViewController>(shared_from_this());
  // The same handler serves both success callbacks of the meta request. A null album is ignored,
  // so the skeleton stays in place.
  auto arrived = [weak](std::shared_ptr<HXAAlbumModel> album) {
    auto self = weak.lock();
    if (!self || !album) return;
    self->model_.album = album;
    self->model_.albumLoadFailure.reset();
    // The status request starts before the database record is swapped in on the next line; its
    // callback does nothing while model_.dbAlbum is empty.
    self->loadAlbumSubscribeStatus();
    self->model_.resetDBAlbum(HXADBAlbumModel::getOrCreateDBAlbumWithModel(album));
    self->model_.isLoadingAlbum = false;
    self->updateHeaderView();
  };
  HXARequestTool::issueGetAlbumMeta(model_.album_id, arrived, arrived,
                                    [weak](const std::string& message, const std::string&) {
                                      auto self = weak.lock();
                                      if (!self) return;
                                      plat::log(fmt(L("album.load_failed"), {message}));
                                      self->model_.albumLoadFailure = message;
                                      self->model_.isLoadingAlbum = false;
                                      // After a failure only the table is reloaded; the skeleton
                                      // header stays, because updateHeaderView is not called.
                                      self->tableView_->reloadData();
                                    });
  loadAlbumChapters();
}

void HXAAlbumViewController::loadAlbumChapters() {
  std::weak_ptr<HXAAlbumViewController> weak = std::static_pointer_cast<HXAAlbumViewController>(shared_from_this());
  auto& main = plat::Context::current().dispatcher().main();
  // The loading flag is set on the main queue asynchronously, not in this call.
  main.async([weak] {
    if (auto self = weak.lock()) {
      self->model_.isLoadingChapters = true;
      self->tableView_->reloadData();
    }
  });
  auto chaptersOf = [](const std::shared_ptr<HXAAlbumChapterModel>& answer) {
    // A null answer or null chapter list gives an empty list, which replaces any chapters already
    // shown.
    return answer && answer->chapters ? *answer->chapters : HXAAlbumPageModel::Chapters{};
  };
  HXARequestTool::issueGetAlbumChapters(
      model_.album_id,
      [weak, chaptersOf](std::shared_ptr<HXAAlbumChapterModel> answer) {
        auto self = weak.lock();
        if (!self) return;
        self->model_.allChapters = chaptersOf(answer);
        self->model_.isLoadingChapters = false;
        self->updateChaptersSortWithBatchLoading(true, true);
      },
      [weak, chaptersOf](std::shared_ptr<HXAAlbumChapterModel> answer) {
        auto self = weak.lock();
        if (!self) return;
        self->model_.allChapters = chaptersOf(answer);
        // In this success path the chapters are stored at once, but the loading flag is cleared
        // and the sort is applied only 0.3 s later.
        plat::Context::current().dispatcher().main().after(0.3, [weak] {
          if (auto s = weak.lock()) {
            s->model_.isLoadingChapters = false;
            s->updateChaptersSortWithBatchLoading(true, true);
          }
        });
      },
      [weak](const std::string&, const std::string&) {
        // On failure allChapters keeps its previous contents; only the loading flag is cleared
        // before the table reloads.
        plat::Context::current().dispatcher().main().async([weak] {
          if (auto self = weak.lock()) {
            self->model_.isLoadingChapters = false;
            self->tableView_->reloadData();
          }
        });
      });
}

void HXAAlbumViewController::loadAlbumSubscribeStatus() {
  std::weak_ptr<HXAAlbumViewController> weak = std::static_pointer_cast<HXAAlbumViewController>(shared_from_this());
  HXARequestTool::issueCheckSubscribeStatus(
      model_.album_id,
      [weak](const plat::Json& answer) {
        auto self = weak.lock();
        if (!self || !self->model_.dbAlbum) return;
        // Only an integer value of exactly 1 means subscribed; 0, 2 or an unreadable value all
        // mean not subscribed.
        const bool subscribed = integerMember(answer, "subscribed") == 1;
        // When the server agrees with the stored record, nothing is written, and isSubscribed is
        // left as it was.
        if (subscribed == self->model_.dbAlbum->subscribe) return;
        self->model_.isSubscribed = subscribed;
        // The change is stored together with the wall-clock time in milliseconds.
        self->model_.updateDBAlbumSubscribe(subscribed, plat::Context::current().clock().wallMs());
        self->retitleSubscribeButton();
      },
      nullptr);
}

// ---- header -------------------------------------------------------------------------------------

LabelPtr HXAAlbumViewController::createInfoLabel(const std::string& content, Rect frame, TextAlignment alignment) {
  auto label = Label::create(frame);
  label->setFont(Font::system(14));
  label->setTextColor(pal::primaryText());
  label->setTextAlignment(alignment);
  label->setText(content);
  // The label is added to the info half and returned, so the caller can hide it or recolour it.
  infoHeaderView_->addSubview(label);
  return label;
}

void HXAAlbumViewController::retitleSubscribeButton() {
  // The button is held weakly, so this does nothing before the header is built, and nothing once
  // that button has left the header.
  if (auto b = subscribeBtn_.lock()) b->setTitle(L(model_.isSubscribed ? "album.subscribed" : "album.subscribe"));
}

void HXAAlbumViewController::retitleSortButton() {
  if (auto b = sortButton_.lock()) b->setTitle(L(model_.isAscending ? "album.ascending" : "album.descending"));
}

void HXAAlbumViewController::updateHeaderView() {
  const auto& album = model_.album;
  if (!album) return;
  model_.isLoadingAlbum = false;
  navTitleLabel_->setText(text(album->title));
  // The skeleton or the previous header is removed first. Theme and language changes run this
  // method again and rebuild everything.
  for (auto& v : std::vector<ViewPtr>(floatingHeaderView_->subviews())) v->removeFromSuperview();
  for (auto& v : std::vector<ViewPtr>(infoHeaderView_->subviews())) v->removeFromSuperview();

  const double S = statusBarHeight();
  const double W = view()->bounds().width();
  const double band = navHeight_ + topContentHeight_;
  std::weak_ptr<HXAAlbumViewController> weak = std::static_pointer_cast<HXAAlbumViewController>(shared_from_this());

  // Floating half: blurred cover, rounded bottom corners.
  auto backdrop = ImageView::create(Rect{0, 0, W, S + band});
  backdrop->setContentMode(ContentMode::ScaleAspectFill);
  backdrop->setClipsToBounds(true);
  // The same cover is loaded twice: blurred behind the whole band, and sharp in the 75×100
  // thumbnail.
  album_images::loadCover(backdrop, album->cover_url);
  floatingHeaderView_->addSubview(backdrop);
  auto blur = BlurView::create(BlurStyle::Dark);
  blur->setFrame(backdrop->bounds());
  backdrop->addSubview(blur);
  auto mask = ShapeLayer::create();
  mask->setFrame(Rect{0, 0, W, S + band});
  mask->path = Path::roundedRect(Rect{0, 0, W, S + band}, 12, 4 | 8);
  floatingHeaderView_->layer().setMask(mask);

  auto content = View::create(Rect{0, S, W, band});
  content->setBackgroundColor(Color::clear());
  floatingHeaderView_->addSubview(content);

  auto cover = ImageView::create(Rect{15, band - 12 - 100, 75, 100});
  cover->setContentMode(ContentMode::ScaleAspectFill);
  cover->setClipsToBounds(true);
  cover->layer().setCornerRadius(8);
  album_images::loadCover(cover, album->cover_url);
  content->addSubview(cover);

  auto subscribe = Button::create(ButtonType::Custom);
  // The button's top (band − 112) lines up with the title's top, and its right edge is 15 points
  // from the screen edge.
  subscribe->setFrame(Rect{W - 15 - 60, band - 82 - 30, 60, 30});
  subscribe->setTitleColor(Color::whiteColor());
  subscribe->titleLabel()->setFont(Font::system(14));
  subscribe->setBackgroundColor(pal::accent());
  subscribe->layer().setCornerRadius(15);
  subscribe->setAccessibilityIdentifier("AlbumSubscribe");
  subscribe->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto s = weak.lock()) s->subscribeAction();
  });
  content->addSubview(subscribe);
  subscribeBtn_ = subscribe;
  retitleSubscribeButton();

  const Font titleFont = Font::bold(17);
  // The label is exactly three bold-17 lines tall, rounded up, which matches its three-line limit.
  const double titleHeight = std::ceil(3 * Runtime::current().textMeasurer().lineHeight(titleFont));
  auto title = HXATopAlignedLabel::create(Rect{cover->frame().maxX() + 12, band - 112, subscribe->frame().minX() - 8 - cover->frame().maxX() - 12,
                                  titleHeight});
  title->setFont(titleFont);
  title->setTextColor(Color::whiteColor());
  title->setNumberOfLines(3);
  title->setTextAlignment(TextAlignment::Left);
  title->setLineBreakMode(LineBreakMode::TruncateTail);
  title->setText(text(album->title));
  content->addSubview(title);

  auto row = View::create(Rect{cover->frame().maxX() + 12, band - 16 - 30, W - cover->frame().maxX() - 12 - 15, 30});
  row->setBackgroundColor(Color::clear());
  content->addSubview(row);
  // Four buttons share the width to the right of the cover. For W = 375: (375 − 117) / 4 − 8 =
  // 56.5, with origins 0, 64.5, 129 and 193.5.
  const double bw = (W - 75 - 15 - 12 - 15) / 4 - 8;
  const char* keys[] = {"album.details", "album.select_episodes",
                        model_.isAscending ? "album.ascending" : "album.descending", "album.feedback"};
  for (int i = 0; i < 4; ++i) {
    auto b = Button::create(ButtonType::Custom);
    b->setFrame(Rect{i * (bw + 8), 0, bw, 32});
    b->setTitle(L(keys[i]));
    b->setTitleColor(Color::whiteColor());
    b->titleLabel()->setFont(Font::system(12));
    b->setBackgroundColor(Color::white(1, 0.2));
    b->layer().setCornerRadius(4);
    // Tags 100 to 103 follow the order of keys: details, episode selection, sort order, feedback.
    b->setTag(100 + i);
    // The action captures the button weakly, so the button does not keep itself alive through its
    // own action.
    std::weak_ptr<Button> wb = b;
    b->addAction(ControlEvent::TouchUpInside, [weak, wb] {
      auto s = weak.lock();
      auto button = wb.lock();
      if (s && button) s->actionButtonClicked(button);
    });
    row->addSubview(b);
    // The sort button is kept so retitleSortButton can change its text without rebuilding the
    // header.
    if (i == 2) sortButton_ = b;
  }

  // Information block.
  const double V = (W - 30) / 2;
  createInfoLabel(fmt("%@：%@/%@", {L("album.type"), text(album->cat), text(album->type)}), Rect{15, 15, V, 20},
                  TextAlignment::Left);
  // An updated_at of zero or less leaves this label empty.
  createInfoLabel(album->updated_at > 0 ? fmt("%@：%@", {L("album.updated_at"), dateText(album->updated_at)}) : "",
                  Rect{V + 15, 15, V, 20}, TextAlignment::Right);
  const std::string author = text(album->author);
  createInfoLabel(fmt("%@：%@", {L("album.author"), author.empty() ? L("album.author_unknown") : author}),
                  Rect{15, 40, V, 20}, TextAlignment::Left);
  auto narrator = createInfoLabel(fmt("%@：%@", {L("album.narrator"), text(album->teller)}), Rect{V + 15, 40, V, 20},
                                  TextAlignment::Right);
  narrator->setHidden(text(album->teller).empty());
  createInfoLabel(fmt("%@：%@", {L("album.episode_count"), text(album->count)}), Rect{15, 65, V, 20},
                  TextAlignment::Left);
  // Only the text "1" counts as ongoing; any other value, or a missing one, shows as completed.
  const bool ongoing = album->status && *album->status == "1";
  auto status = createInfoLabel(
      fmt("%@：%@", {L("album.status"), L(ongoing ? "album.status.ongoing" : "album.status.completed")}),
      Rect{V + 15, 65, V, 20}, TextAlignment::Right);
  status->setTextColor(ongoing ? pal::ongoing() : pal::completed());

  auto synopsis = Label::create();
  synopsis->setFont(Font::system(13));
  synopsis->setTextColor(pal::secondaryText());
  synopsis->setNumberOfLines(3);
  synopsis->setText(text(album->synopsis));
  // The synopsis allows up to three lines, but its height is capped at 60 points.
  const double h = std::min(60.0, synopsis->sizeThatFits(Size{W - 30, 1e6}).height);
  synopsis->setFrame(Rect{15, 90, W - 30, h});
  synopsis->setUserInteractionEnabled(true);
  synopsis->setAccessibilityIdentifier("AlbumSynopsis");
  synopsis->addGestureRecognizer(TapGestureRecognizer::create([weak](GestureRecognizer&) {
    if (auto s = weak.lock()) s->showDetailAction();
  }));
  infoHeaderView_->addSubview(synopsis);

  auto preview = Label::create(Rect{15, 105 + h, W - 30, 25});
  preview->setFont(Font::bold(16));
  preview->setTextColor(pal::primaryText());
  preview->setText(L("album.preview"));
  infoHeaderView_->addSubview(preview);

  // The preview title ends at 130 + h, so the info half gets 9 points more. For h = 60 that gives
  // 199.
  installHeaderContainer(h + 139);
}

// ---- fade, theme, language --------------------------------------------------------------------

void HXAAlbumViewController::scrollViewDidScroll(ScrollView& scrollView) {
  // Other scroll views that report to this delegate are ignored.
  if (&scrollView != tableView_.get()) return;
  // The overlay and its title always share one alpha, taken from the vertical offset.
  const double alpha = HXAAlbumPageModel::headerFadeAlpha(scrollView.contentOffset().y);
  navBarBackgroundView_->setAlpha(alpha);
  navTitleLabel_->setAlpha(alpha);
}

void HXAAlbumViewController::applyThemeToChrome() {
  view()->setBackgroundColor(pal::pageBackground());
  tableView_->setBackgroundColor(pal::pageBackground());
  navBarBackgroundView_->setBackgroundColor(pal::navBar());
  // The navigation title is white in both themes, because it sits on the navigation-bar colour.
  navTitleLabel_->setTextColor(Color::whiteColor());
}

void HXAAlbumViewController::updateThemeColors() {
  HXABaseViewController::updateThemeColors();
  // Before viewDidLoad has built the UI, only the base class reacts to the theme change.
  if (!tableView_) return;
  applyThemeToChrome();
  // The header is rebuilt so that each palette colour is read again for the new theme.
  updateHeaderView();
  tableView_->reloadData();
}

void HXAAlbumViewController::updateLanguageText() {
  HXABaseViewController::updateLanguageText();
  if (!tableView_) return;
  // The header is rebuilt so that every localized string is looked up again.
  updateHeaderView();
  tableView_->reloadData();
}

void HXAAlbumViewController::backAction() {
  // Does nothing when the page is not inside a navigation stack.
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
