// The album page's actions: play, subscribe, download, the synopsis, filter and reward sheets
// and the feedback form.
#include <algorithm>
#include <cmath>

#include "HXAAlbumChapterDownloads.h"
#include "HXAAlbumPalette.h"
#include "HXAAlbumViewController.h"
#include "HXAAlert.h"
#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXARequestTool.h"
#include "HXAScreens.h"
#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/json.h"
#include "plat/log.h"
#include "plat/strings.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"

using namespace plat::ui;
namespace pal = album_palette;

namespace {

std::string L(const std::string& key) { return HXALocalized(key); }
std::string fmt(const std::string& key, const std::string& argument) { return plat::str::format(L(key), {argument}); }

// A filter button counts as chosen when it has a background colour that is not clear. setChosen
// paints accent for chosen and clear otherwise, so this test reads back what setChosen wrote, and
// a button with no background at all reads as unchosen.
bool isChosen(const View& button) {
  const auto& bg = button.backgroundColor();
  return bg && !bg->near(Color::clear(), 1e-9);
}

// A null button is ignored, so callers can pass the result of a partner or tag lookup that found
// nothing.
void setChosen(const ButtonPtr& button, bool chosen) {
  if (!button) return;
  button->setBackgroundColor(chosen ? pal::accent() : Color::clear());
  button->setTitleColor(chosen ? Color::whiteColor() : pal::accent());
}

// A row of the filter sheet in two equal halves across its whole width, 30 pt apart: its first
// and last subviews are the halves; a third one (the range's dash) is centred in the gap.
class SplitRow : public View {
 public:
  std::string className() const override { return "SplitRow"; }
  // Traced example: a row 300 wide gives half = (300 − 30) / 2 = 135. The first part then sits at
  // x 0 and the last at x 165. A three-part row's middle goes at 135 + 5 = 140, 20 wide. A row
  // narrower than 30 clamps both halves to width 0. With more than three subviews only the first
  // and last are placed.
  void layoutSubviews() override {
    View::layoutSubviews();
    const auto& parts = subviews();
    if (parts.size() < 2) return;
    const Rect b = bounds();
    constexpr double kGap = 30, kMiddle = 20;
    const double half = std::max(0.0, (b.width() - kGap) / 2);
    parts.front()->setFrame(Rect{0, 0, half, b.height()});
    parts.back()->setFrame(Rect{half + kGap, 0, half, b.height()});
    if (parts.size() == 3) parts[1]->setFrame(Rect{half + (kGap - kMiddle) / 2, 0, kMiddle, b.height()});
  }
};

}  // namespace

// ---- play ------------------------------------------------------------------------------------------

std::shared_ptr<HXAAlbumModel> HXAAlbumViewController::albumForActionOrExplain() {
  // Returns the album when the model has one to act on. Otherwise it tells the user why, but only
  // when a load failure was recorded, logs, and returns null so each caller stops there.
  if (auto album = model_.albumForActions()) return album;
  if (model_.albumLoadFailure) showMsg(fmt("album.load_failed", *model_.albumLoadFailure));
  plat::log("⚠️ 专辑尚未加载，无法操作");
  return nullptr;
}

// Opens the player on the chapter and hands it the table row. updateChapterPlayed later reads this
// row back as "indexRow". Nothing happens without an album, a chapter, a player screen or a
// navigation controller.
void HXAAlbumViewController::playChapter(const std::shared_ptr<HXAAlbumChapterItemModel>& chapter, std::int64_t row) {
  auto album = albumForActionOrExplain();
  if (!album || !chapter) return;
  HXAScreens::PlayStart start;
  start.listRow = static_cast<int>(row);
  auto player = HXAScreens::current().player(album, chapter, start);
  if (!player) return;
  if (auto nav = navigationController()) nav->pushViewController(player, true);
}

// ---- subscribe --------------------------------------------------------------------------------------

void HXAAlbumViewController::pushLogin() {
  // On the window: the page's own view leaves the screen as the login screen comes in.
  showMsgInWindow(L("album.please_login"), 120);
  // No login screen or no navigation controller means nothing is pushed, though the message has
  // already been shown.
  auto login = HXAScreens::current().login(true);
  if (!login) return;
  if (auto nav = navigationController()) nav->pushViewController(login, true);
}

// Toggles the subscription on the server. The wanted state is the opposite of the model's at tap
// time. The model, its database row and the button title change only once the request succeeds, so
// a failure leaves all three as they were.
void HXAAlbumViewController::subscribeAction() {
  plat::log("订阅按钮点击");
  if (!HXAAppManager::sharedInstance()->getUserInfo()) {
    pushLogin();
    return;
  }
  // The HUD is captured strongly, so it is hidden even if the page is gone when the answer
  // arrives.
  auto hud = HXAProgressHUD::showLottieHUDAddedTo(view());
  const bool wanted = !model_.isSubscribed;
  // The page is held weakly, so a pending request does not keep it alive; each callback checks it
  // before touching it.
  std::weak_ptr<HXAAlbumViewController> weak = std::static_pointer_cast<HXAAlbumViewController>(shared_from_this());
  HXARequestTool::issueSubscribeAlbum(
      model_.album_id, wanted,
      [weak, hud, wanted](const plat::Json&) {
        if (hud) hud->hideAnimated(true);
        auto self = weak.lock();
        if (!self) return;
        self->model_.isSubscribed = wanted;
        // The database change is stamped with the context clock's wall time in milliseconds.
        self->model_.updateDBAlbumSubscribe(wanted, plat::Context::current().clock().wallMs());
        self->retitleSubscribeButton();
      },
      [weak, hud, wanted](const std::string& message, const std::string&) {
        if (hud) hud->hideAnimated(true);
        plat::log("订阅专辑失败: " + message);
        if (auto self = weak.lock())
          self->showMsg(fmt("album.subscribe_failed", wanted ? L("album.subscribe") : std::string("取消订阅")));
      });
}

// ---- header buttons -------------------------------------------------------------------------------

void HXAAlbumViewController::actionButtonClicked(const ButtonPtr& button) {
  // Header buttons are routed by tag: 100 synopsis, 101 filter sheet, 102 sort order, 103
  // feedback. Any other tag does nothing.
  if (!button) return;
  switch (button->tag()) {
    case 100: showDetailAction(); break;
    case 101: showSelectEpisodesAction(); break;
    case 102: toggleSortAction(); break;
    case 103: feedback(); break;
    default: break;
  }
}

void HXAAlbumViewController::showDetailAction() {
  // The synopsis is shown left aligned with a single close action. With no album or no synopsis
  // the content is an empty string.
  auto sheet = HXAAlert::actionsheetWithDarkMode();
  sheet->setTitle(L("album.detail_title"), pal::primaryText());
  sheet->setContent(model_.album ? model_.album->synopsis.value_or("") : std::string(), pal::secondaryText(),
                    TextAlignment::Left);
  sheet->addAction(L("album.close"), plat::kits::AlertSheetActionStyle::Cancel, nullptr);
  sheet->show(std::static_pointer_cast<ViewController>(shared_from_this()));
}

void HXAAlbumViewController::feedback() {
  // The feedback form gets the album id and title; the title is empty until the album has arrived.
  auto form = HXAScreens::current().feedbackForm(model_.album_id,
                                                 model_.album ? model_.album->title.value_or("") : std::string());
  if (!form) return;
  if (auto nav = navigationController()) nav->pushViewController(form, true);
}

// ---- filter sheet -----------------------------------------------------------------------------------

ViewPtr HXAAlbumViewController::createOptionView(const std::string& titles, std::int64_t tag) {
  // Builds one two-choice row. titles is split at its first '/', so "Played/Not played" gives the
  // buttons "Played" and "Not played". Without a '/' the second button's title is empty. Buttons
  // are tagged row tag × 10 + 1 or + 2, so row 201 holds 2011 and 2012. optionButtonClicked,
  // restoreFilterButtonStates and the confirm action all depend on this scheme.
  auto row = std::make_shared<SplitRow>();
  row->setAutoresizingMask(Autoresizing::FlexibleWidth);
  row->setTag(tag);
  row->setBackgroundColor(Color::clear());
  const auto slash = titles.find('/');
  const std::string parts[] = {titles.substr(0, slash), slash == std::string::npos ? "" : titles.substr(slash + 1)};
  std::weak_ptr<HXAAlbumViewController> weak = std::static_pointer_cast<HXAAlbumViewController>(shared_from_this());
  for (int i = 0; i < 2; ++i) {
    auto b = Button::create(ButtonType::System);
    // Each half is cut again at its own first '/', so "A/B/C" shows "A" and "B".
    b->setTitle(parts[i].substr(0, parts[i].find('/')));
    b->setTag(tag * 10 + 1 + i);
    b->layer().setBorderWidth(1);
    b->layer().setBorderColor(pal::accent());
    b->layer().setCornerRadius(4);
    std::weak_ptr<Button> wb = b;
    // The action holds the page and its button weakly, so the row's buttons keep neither alive.
    b->addAction(ControlEvent::TouchUpInside, [weak, wb] {
      auto s = weak.lock();
      auto button = wb.lock();
      if (s && button) s->optionButtonClicked(button);
    });
    row->addSubview(b);
  }
  return row;
}

void HXAAlbumViewController::optionButtonClicked(const ButtonPtr& button) {
  // Keeps at most one choice per row. The partner is the other tag of the pair: 2012 / 10 × 10 + 1
  // = 2011, and 2011 gives 2012. Tapping an unchosen button chooses it and clears its partner.
  // Tapping a chosen button clears it, leaving the row with no choice, which reads as state 0.
  const std::int64_t tag = button->tag();
  const bool first = tag % 10 == 1;
  const std::int64_t partnerTag = tag / 10 * 10 + (first ? 2 : 1);
  auto row = button->superview();
  auto partner = row ? std::dynamic_pointer_cast<Button>(row->viewWithTag(partnerTag)) : nullptr;
  if (!isChosen(*button)) {
    setChosen(button, true);
    setChosen(partner, false);
  } else {
    setChosen(button, false);
  }
}

void HXAAlbumViewController::restoreFilterButtonStates(const ViewPtr& content) {
  // Model state 1 or 2 chooses button row × 10 + state, so a filterDownloadedState of 2 chooses
  // 2012. A state of 0, or any other value, leaves both buttons of that row unchosen.
  const std::pair<std::int64_t, std::int64_t> states[] = {
      {200, model_.filterPlayedState}, {201, model_.filterDownloadedState}, {202, model_.filterFavoritedState}};
  for (const auto& [row, state] : states)
    if (state == 1 || state == 2) setChosen(std::dynamic_pointer_cast<Button>(content->viewWithTag(row * 10 + state)), true);
}

void HXAAlbumViewController::showAlertDialog(const std::string& message) {
  // A hint alert with one confirm action that only dismisses it. It goes over the filter sheet
  // only while that sheet is loaded, in a window and not closing; otherwise it goes over the page.
  auto alert = HXAAlert::alertWithDarkMode(L("album.hint"), message);
  alert->addAction(L("album.confirm"), plat::kits::AlertSheetActionStyle::Default, nullptr);
  // Over the filter sheet while it is open (the page's stack is already presenting it).
  if (filterSheet_ && filterSheet_->isViewLoaded() && filterSheet_->view()->window() && !filterSheet_->isClosing())
    alert->show(filterSheet_);
  else
    alert->show(std::static_pointer_cast<ViewController>(shared_from_this()));
}

// The filter sheet holds an episode range and three two-choice rows in content w = screen width −
// 40 wide. The content sits in a scroll view, with reset and confirm actions. Vertically, the
// heading is at 10 and the range at 35. The rows are at 85, 130 and 175, each 40 high, so the last
// ends at 215 inside the 230-pt content.
void HXAAlbumViewController::showSelectEpisodesAction() {
  const auto& profile = plat::Context::current().profile();
  const double w = profile.width - 40;
  auto sheet = HXAAlert::actionsheetWithDarkMode();
  sheet->setTitle(L("album.select_episodes_title"), pal::primaryText());

  // The sheet gives its custom view the width it has; everything follows that width.
  auto content = View::create(Rect{0, 0, w, 230});
  content->setBackgroundColor(Color::clear());
  content->setAutoresizingMask(Autoresizing::FlexibleWidth);
  auto heading = Label::create(Rect{15, 10, w - 30, 20});
  heading->setAutoresizingMask(Autoresizing::FlexibleWidth);
  heading->setText(L("album.episode_range"));
  heading->setFont(Font::bold(14));
  heading->setTextColor(pal::primaryText());
  content->addSubview(heading);

  auto range = std::make_shared<SplitRow>();
  range->setFrame(Rect{15, 35, w - 30, 40});
  range->setAutoresizingMask(Autoresizing::FlexibleWidth);
  content->addSubview(range);
  // Makes a numeric field with a Done toolbar and adds it to range. The order of calls sets its
  // place in the SplitRow.
  auto makeField = [&](const std::string& placeholder, const std::optional<std::string>& value) {
    // The 150 × 40 frame is replaced by SplitRow's layout on the next pass.
    auto field = TextField::create(Rect{0, 0, 150, 40});
    field->setPlaceholder(L(placeholder));
    field->setKeyboardType(4);  // number pad
    field->setTextColor(pal::primaryText());
    // The toolkit's rounded-rectangle field: its surface, border and placeholder follow the
    // theme's appearance, and its text keeps clear of the border.
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setText(value.value_or(""));
    auto bar = Toolbar::create(Rect{0, 0, w, 44});
    std::weak_ptr<TextField> wf = field;
    BarButtonItem done;
    done.title = L("album.done");
    done.style = 2;
    // The Done action holds the field weakly and only ends its editing.
    done.action = [wf] {
      if (auto f = wf.lock()) f->resignFirstResponder();
    };
    bar->setItems({BarButtonItem::flexibleSpace(), done});
    field->setInputAccessoryView(bar);
    range->addSubview(field);
    return field;
  };
  // Start field, dash and end field are added in this order. SplitRow therefore lays out start on
  // the left, dash in the gap and end on the right.
  auto startField = makeField("album.start_episode", model_.filterStartEpisode);
  startField->setAccessibilityIdentifier("AlbumFilterStart");
  auto dash = Label::create(Rect{0, 0, 20, 40});
  dash->setText("-");
  dash->setTextAlignment(TextAlignment::Center);
  dash->setTextColor(pal::primaryText());
  range->addSubview(dash);
  auto endField = makeField("album.end_episode", model_.filterEndEpisode);
  endField->setAccessibilityIdentifier("AlbumFilterEnd");

  const std::pair<const char*, const char*> choices[] = {{"album.filter_played", "album.filter_not_played"},
                                                         {"album.filter_downloaded", "album.filter_not_downloaded"},
                                                         {"album.filter_favorited", "album.filter_not_favorited"}};
  for (int i = 0; i < 3; ++i) {
    auto row = createOptionView(L(choices[i].first) + "/" + L(choices[i].second), 200 + i);
    row->setFrame(Rect{15, 85.0 + 45 * i, w - 30, 40});
    content->addSubview(row);
  }

  // The scroll view is at most 60% of the screen height. On a 320-pt screen that is 192, so the
  // 230-pt content scrolls and shows its indicator. On a 600-pt screen it is 230, which fits with
  // no indicator.
  auto scroll = ScrollView::create(Rect{0, 0, w, std::min(230.0, profile.height * 0.6)});
  scroll->setBackgroundColor(Color::clear());
  // Vertical only: the content is as wide as the scroll view.
  scroll->setContentSize(Size{0, 230});
  scroll->setShowsVerticalScrollIndicator(230 > scroll->bounds().height());
  scroll->setAlwaysBounceVertical(false);
  scroll->setBounces(false);
  scroll->addSubview(content);
  sheet->setCustomView(scroll);

  std::weak_ptr<HXAAlbumViewController> weak = std::static_pointer_cast<HXAAlbumViewController>(shared_from_this());
  std::weak_ptr<View> weakContent = content;
  // The saved choices are painted on a later turn of the main queue, after this turn has shown the
  // sheet. This happens only if the page and the content still exist then.
  plat::Context::current().dispatcher().main().async([weak, weakContent] {
    auto s = weak.lock();
    auto c = weakContent.lock();
    if (s && c) s->restoreFilterButtonStates(c);
  });

  std::weak_ptr<plat::kits::AlertSheet> weakSheet = sheet;
  std::weak_ptr<TextField> ws = startField, we = endField;
  // Reset resigns both fields so the keyboard leaves with the sheet. It then clears the model's
  // filter, re-sorts the full list without batching and closes the sheet.
  sheet->addAction({L("album.reset"), plat::kits::AlertSheetActionStyle::Default,
                    [weak, weakSheet, ws, we] {
                      if (auto f = ws.lock()) f->resignFirstResponder();
                      if (auto f = we.lock()) f->resignFirstResponder();
                      auto self = weak.lock();
                      if (!self) return;
                      self->model_.resetFilter();
                      self->updateChaptersSort(false);
                      if (auto sh = weakSheet.lock()) sh->close();
                    },
                    false, std::nullopt});
  // Confirm hands the range texts and the three rows' states to the model's applyFilter, along
  // with a callback that yields favourite chapter ids. If the page, the content or either field is
  // gone, nothing happens.
  sheet->addAction({L("album.confirm"), plat::kits::AlertSheetActionStyle::Default,
                    [weak, weakSheet, weakContent, ws, we] {
                      auto self = weak.lock();
                      auto c = weakContent.lock();
                      auto startF = ws.lock();
                      auto endF = we.lock();
                      if (!self || !c || !startF || !endF) return;
                      startF->resignFirstResponder();
                      endF->resignFirstResponder();
                      HXAAlbumPageModel::FilterInput input;
                      input.startText = startF->text();
                      input.endText = endF->text();
                      // A row's state is 1 when its first button is chosen, 2 when its second is,
                      // and 0 otherwise. With only "Not downloaded" chosen, downloaded = 2.
                      auto stateOf = [&c](std::int64_t row) -> std::int64_t {
                        auto first = c->viewWithTag(row * 10 + 1), second = c->viewWithTag(row * 10 + 2);
                        if (first && isChosen(*first)) return 1;
                        if (second && isChosen(*second)) return 2;
                        return 0;
                      };
                      input.played = stateOf(200);
                      input.downloaded = stateOf(201);
                      input.favorited = stateOf(202);
                      const auto outcome = self->model_.applyFilter(
                          input, [self] { return self->model_.favouriteChapterIds(); });
                      // The sheet stays open. Because filterSheet_ is on screen, showAlertDialog
                      // puts the alert over it, and the range can be corrected in place.
                      if (outcome == HXAAlbumPageModel::FilterOutcome::RangeRefused) {
                        // A refused range changes no list: a sort still on its way stays valid.
                        self->showAlertDialog(L("album.error_range"));
                        return;
                      }
                      // The filtered list replaces whatever sort is still on its way.
                      self->model_.beginListChange();
                      self->tableView_->reloadData();
                      if (auto sh = weakSheet.lock()) sh->close();
                    },
                    false, std::nullopt});
  // Kept so showAlertDialog can find this sheet and show a refused-range alert over it.
  filterSheet_ = sheet;
  sheet->show(std::static_pointer_cast<ViewController>(shared_from_this()));
}

// ---- reward sheet (nothing opens it) --------------------------------------------------------------

void HXAAlbumViewController::showRewardAction() {
  const double w = plat::Context::current().profile().width - 40;
  auto sheet = HXAAlert::actionsheetWithDarkMode();
  sheet->setTitle(plat::str::format(L("album.reward_title"), {model_.album ? model_.album->title.value_or("") : ""}),
                  pal::primaryText());
  sheet->setContent(L("album.reward_desc"), pal::secondaryText());
  auto content = View::create(Rect{0, 0, w, 150});
  const int amounts[] = {1, 3, 5, 10};
  // Four amount buttons share one row with 8-pt gaps. Example: a 375-pt screen gives w 335 and bw
  // = (335 − 54) / 4 = 70.25. The buttons then sit at x 15, 93.25, 171.5 and 249.75, and the last
  // ends at 320 = w − 15.
  const double bw = (w - 30 - 3 * 8) / 4;
  // Shared by the four amount actions and the confirm action. It stays 0 while no amount has been
  // tapped.
  auto chosenAmount = std::make_shared<double>(0);
  // Weak pointers, because every button's action holds a copy of this list; strong ones would let
  // the buttons keep themselves alive.
  std::vector<std::weak_ptr<Button>> buttons;
  for (int i = 0; i < 4; ++i) {
    auto b = Button::create(ButtonType::Custom);
    b->setFrame(Rect{15 + i * (bw + 8), 10, bw, 36});
    // Titles read as the currency sign followed by the amount, e.g. "¥5".
    b->setTitle(plat::str::format("¥%@", {std::int64_t{amounts[i]}}));
    b->setTitleColor(pal::accent());
    b->layer().setBorderWidth(1);
    b->layer().setBorderColor(pal::accent());
    b->layer().setCornerRadius(4);
    b->setTag(300 + i);
    content->addSubview(b);
    buttons.push_back(b);
  }
  auto custom = TextField::create(Rect{15, 56, w - 30, 36});
  custom->setKeyboardType(8);  // decimal pad
  content->addSubview(custom);
  auto message = TextField::create(Rect{15, 102, w - 30, 36});
  content->addSubview(message);
  for (int i = 0; i < 4; ++i) {
    auto b = buttons[i].lock();
    const double amount = amounts[i];
    // amountButtonClicked: the tapped amount is highlighted, the others are not.
    b->addAction(ControlEvent::TouchUpInside, [buttons, i, amount, chosenAmount] {
      *chosenAmount = amount;
      for (int k = 0; k < 4; ++k)
        if (auto other = buttons[k].lock()) {
          other->setBackgroundColor(k == i ? pal::accent() : Color::clear());
          other->setTitleColor(k == i ? Color::whiteColor() : pal::accent());
        }
    });
  }
  sheet->setCustomView(content);
  std::weak_ptr<plat::kits::AlertSheet> weakSheet = sheet;
  std::weak_ptr<TextField> wc = custom, wm = message;
  sheet->addAction(L("album.reward_cancel"), plat::kits::AlertSheetActionStyle::Cancel, nullptr);
  sheet->addAction({L("album.reward_confirm"), plat::kits::AlertSheetActionStyle::Default,
                    [weakSheet, wc, wm, chosenAmount] {
                      auto c = wc.lock();
                      // A non-empty custom text overrides the tapped amount with whatever
                      // doubleValue makes of it. Anything not at least 0.01 is refused, including
                      // NaN and the 0 left when nothing was tapped.
                      double amount = *chosenAmount;
                      if (c && !c->text().empty()) amount = plat::str::doubleValue(c->text());
                      if (!(amount >= 0.01)) {
                        // Over the reward sheet, which stays open.
                        if (auto sh = weakSheet.lock()) {
                          auto alert = HXAAlert::alertWithDarkMode(L("album.hint"), L("album.reward_error_min"));
                          alert->addAction(L("album.confirm"), plat::kits::AlertSheetActionStyle::Default, nullptr);
                          alert->show(sh);
                        }
                        return;
                      }
                      auto m = wm.lock();
                      // A valid reward is only logged with its message, and the sheet is closed.
                      plat::log(plat::str::format("打赏金额: %.2f, 留言: %@", {amount, m ? m->text() : std::string()}));
                      if (auto sh = weakSheet.lock()) sh->close();
                    },
                    false, std::nullopt});
  sheet->show(std::static_pointer_cast<ViewController>(shared_from_this()));
}

// ---- downloads ------------------------------------------------------------------------------------

void HXAAlbumViewController::resetDownloadButton(const std::shared_ptr<HXAAlbumRowButton>& button) {
  // Puts a row's download button back to "↓" and enabled on a later main-queue turn. Nothing
  // happens if the button no longer exists.
  std::weak_ptr<HXAAlbumRowButton> weakButton = button;
  plat::Context::current().dispatcher().main().async([weakButton] {
    if (auto b = weakButton.lock()) {
      b->setTitle("↓");
      b->setEnabled(true);
    }
  });
}

void HXAAlbumViewController::downloadButtonClicked(const std::shared_ptr<HXAAlbumRowButton>& button) {
  // Checks run in order and stop at the first failure: signed in, the button's chapter and row,
  // the album, an album id usable as a folder name, not already downloaded, a download folder. The
  // button turns to "⏳" and disabled only after all of them pass, so an early return leaves it as
  // it was.
  if (!button) return;
  if (!HXAAppManager::sharedInstance()->getUserInfo()) {
    pushLogin();
    return;
  }
  auto chapter = button->chapter;
  auto indexRow = button->indexRow;
  if (!chapter || !indexRow) {
    plat::log("下载按钮点击，但未找到关联的chapter或playIndex对象");
    return;
  }
  auto album = albumForActionOrExplain();
  if (!album) return;
  const std::string title = chapter->title.value_or("");
  // The album id names a folder: anything but one plain name is refused before any request.
  if (!HXAAlbumChapterDownloads::isPlainFolderName(model_.album_id)) {
    plat::log("❌ 专辑编号不能用作目录名");
    showMsg(fmt("album.download_failed", title));
    return;
  }
  auto dbChapter = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(album, chapter, std::string());
  // "Already downloaded" means the chapter's database row has the download flag set and a
  // non-empty path.
  if (dbChapter && dbChapter->download && dbChapter->download_path && !dbChapter->download_path->empty()) {
    showMsg(L("album.already_downloaded"));
    return;
  }
  // The player names the download folder; without it there is nowhere to download to.
  const std::string folder = HXAScreens::current().downloadFolder();
  if (folder.empty()) return;
  const auto file = HXAAlbumChapterDownloads::chapterFile(folder, model_.album_id,
                                                          chapter->chapter_id);
  button->setTitle("⏳");
  button->setEnabled(false);

  std::weak_ptr<HXAAlbumViewController> weak = std::static_pointer_cast<HXAAlbumViewController>(shared_from_this());
  std::weak_ptr<HXAAlbumRowButton> weakButton = button;
  // The row is copied now because the callbacks run later, by which time the button may serve
  // another row.
  const std::int64_t row = *indexRow;
  // One transfer per file: a running one (started by this page or by an earlier one) keeps
  // going, this tap starts nothing and the row follows its end.
  if (HXAAlbumChapterDownloads::isRunning(file)) {
    // The waiter re-reads the database and restores the button on failure. It redraws the row
    // either way; configureChapterCell then shows "✓" if the model now counts the chapter as
    // downloaded.
    HXAAlbumChapterDownloads::whenFinished(file, [weak, weakButton, row](bool ok) {
      auto self = weak.lock();
      if (!self) return;
      self->model_.refreshDBAlbum();
      if (!ok)
        if (auto b = weakButton.lock()) self->resetDownloadButton(b);
      self->reloadCellAtRow(row);
    });
    return;
  }
  // Marked running before the URL request goes out, so a second tap during the request waits on
  // this transfer instead of starting another.
  HXAAlbumChapterDownloads::markRunning(file);

  // The job's first member, its url, starts empty and is filled from the server's answer.
  HXAAlbumChapterDownloads::Job job{{}, model_.album_id, chapter->chapter_id, chapter->index, file, dbChapter, title};
  // Each failure before fetch ends the running mark first, which wakes any waiters. It then tells
  // a live page and restores the button.
  auto failedWith = [weak, weakButton, file](const std::string& text) {
    HXAAlbumChapterDownloads::markFinished(file);
    auto self = weak.lock();
    if (!self) return;
    self->showMsg(plat::str::format(L("album.download_failed"), {text}));
    if (auto b = weakButton.lock()) self->resetDownloadButton(b);
  };
  plat::Json params = {{"album_id", model_.album_id}, {"chapter_idx", chapter->index}};
  HXARequestTool::issueDownloadChapterWithParam(
      params,
      [weak, weakButton, job, row, title, failedWith](const plat::Json& answer) mutable {
        // An answer is usable only if it is an object with a non-empty string "download_url".
        // Anything else fails with the chapter title as the message.
        const bool usable = answer.is_object() && answer.contains("download_url") &&
                            answer["download_url"].is_string() && !answer["download_url"].get<std::string>().empty();
        if (!usable) {
          failedWith(title);
          return;
        }
        job.url = answer["download_url"].get<std::string>();
        // fetch marks the file running again; since the entry already exists, it and its waiters
        // are kept.
        HXAAlbumChapterDownloads::fetch(job, [weak, weakButton, row](bool ok, const std::string& failure) {
          // The page may be gone: the rows are written already; only a live page redraws.
          auto self = weak.lock();
          if (!self) return;
          self->model_.refreshDBAlbum();
          if (ok) {
            self->showMsg(L("album.download_success"));
          } else {
            self->showMsg(plat::str::format(L("album.download_failed"), {failure}));
            if (auto b = weakButton.lock()) {
              b->setTitle("↓");
              b->setEnabled(true);
            }
          }
          self->reloadCellAtRow(row);
        });
      },
      [failedWith](const std::string& message, const std::string&) { failedWith(message); });
}
