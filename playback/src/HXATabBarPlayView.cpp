/*
 * Builds the floating mini player: a rounded, clipped container with a blur backdrop, a round
 * cover, two title labels and favourite, play/pause and list buttons, plus a clear tap button over
 * the left part. create sets up the views, applies the theme colours and subscribes to theme
 * changes through a weak pointer, so the subscription does not keep the view alive. Button taps go
 * through report to the matching method of the weak delegate_. setAlbum, setChapter and
 * setIsPlaying feed in the state. While playing, the cover spins with a layer animation that
 * pausing freezes in place and playing again resumes.
 */
#include "HXATabBarPlayView.h"

#include "HXAPalette.h"
#include "HXARemoteImage.h"
#include "HXAThemeManager.h"
#include "plat/context.h"
#include "plat/ui/runtime.h"
#include "vexo/db/HXADBAlbumModel.h"

using namespace plat::ui;

namespace {
bool dark() { return HXAThemeManager::sharedManager()->isDarkMode(); }
// Template rendering lets the tint set in updateThemeColors colour the icons. An image name that
// is not found gives null.
ImagePtr templateImage(const std::string& name) {
  auto image = Image::named(name);
  return image ? image->withRenderingMode(RenderingMode::Template) : nullptr;
}
}  // namespace

std::shared_ptr<HXATabBarPlayView> HXATabBarPlayView::create() {
  auto view = std::make_shared<HXATabBarPlayView>();
  view->setupView();
  view->updateThemeColors();
  std::weak_ptr<HXATabBarPlayView> weak = view;
  // The view is registered as the observer's owner, and the destructor removes its observers by
  // that owner.
  plat::Context::current().notifications().addObserver(view, HXAThemeManager::kThemeDidChangeNotification, nullptr,
                                                       [weak](const plat::Notification&) {
                                                         if (auto self = weak.lock()) self->updateThemeColors();
                                                       });
  return view;
}

HXATabBarPlayView::~HXATabBarPlayView() {
  // The spin is stopped before release. Observers and pending image loads keyed on this view are
  // dropped only while a current context still exists.
  if (coverImageView_) stopCoverRotationAnimation();
  if (auto* ctx = plat::Context::currentOrNull()) {
    ctx->notifications().removeObserverOwner(this);
    HXARemoteImage::cancel(this);
  }
}

// op points to a delegate member function, so this one helper wires all four buttons. The action
// holds only a weak pointer, because the view owns the button that owns the action. It uses
// shared_from_this, so it must run after create has put the view in a shared_ptr.
void HXATabBarPlayView::report(const ButtonPtr& button, void (HXATabBarPlayViewDelegate::*op)(HXATabBarPlayView&)) {
  std::weak_ptr<HXATabBarPlayView> weak = std::static_pointer_cast<HXATabBarPlayView>(shared_from_this());
  button->addAction(ControlEvent::TouchUpInside, [weak, op] {
    auto self = weak.lock();
    if (!self) return;
    if (auto d = self->delegate_.lock()) ((*d).*op)(*self);
  });
}

void HXATabBarPlayView::setupView() {
  setBackgroundColor(Color::clear());
  containerView_ = View::create();
  containerView_->setBackgroundColor(Color::clear());
  // The container clips, so the shadow is set on this view's own layer, where clipping cannot cut
  // it off. The radius of 30 matches the blur view's.
  containerView_->layer().setCornerRadius(30);
  containerView_->setClipsToBounds(true);
  addSubview(containerView_);
  layer().setShadowColor(Color::black());
  layer().setShadowOffset({0, 2});
  layer().setShadowRadius(8);

  coverImageView_ = ImageView::create();
  coverImageView_->setContentMode(ContentMode::ScaleAspectFill);
  coverImageView_->setClipsToBounds(true);
  // Half of the 45-point side that layoutSubviews gives the cover, so the cover is a circle.
  coverImageView_->layer().setCornerRadius(22.5);
  chapterTitleLabel_ = Label::create();
  chapterTitleLabel_->setFont(Font::system(14, FontWeight::Medium));
  chapterTitleLabel_->setText("章节标题");
  albumTitleLabel_ = Label::create();
  albumTitleLabel_->setFont(Font::system(12));
  albumTitleLabel_->setText("专辑名称");
  favoriteButton_ = Button::create(ButtonType::Custom);
  favoriteButton_->setImage(templateImage("t_play_collect"), ControlState::Normal);
  favoriteButton_->setImage(templateImage("t_play_collect_s"), ControlState::Selected);
  playPauseButton_ = Button::create(ButtonType::Custom);
  playPauseButton_->setImage(templateImage("play-mini-fill"), ControlState::Normal);
  playPauseButton_->setImage(templateImage("pause-mini-fill"), ControlState::Selected);
  listButton_ = Button::create(ButtonType::Custom);
  listButton_->setImage(templateImage("play_list_mini"), ControlState::Normal);
  for (const auto& b : {favoriteButton_, playPauseButton_, listButton_})
    b->imageView()->setContentMode(ContentMode::ScaleAspectFit);
  tapButton_ = Button::create(ButtonType::Custom);
  tapButton_->setBackgroundColor(Color::clear());
  // The tap button is added last, so it lies above the others where they overlap. Its frame ends
  // at the favourite button, so the buttons to its right still take their own touches.
  for (const ViewPtr& v : std::initializer_list<ViewPtr>{coverImageView_, chapterTitleLabel_, albumTitleLabel_,
                                                         favoriteButton_, playPauseButton_, listButton_, tapButton_})
    containerView_->addSubview(v);
  updateBlurEffect();

  report(playPauseButton_, &HXATabBarPlayViewDelegate::tabBarPlayViewDidTapPlayPause);
  report(favoriteButton_, &HXATabBarPlayViewDelegate::tabBarPlayViewDidTapFavorite);
  report(listButton_, &HXATabBarPlayViewDelegate::tabBarPlayViewDidTapList);
  report(tapButton_, &HXATabBarPlayViewDelegate::tabBarPlayViewDidTap);
  setNeedsLayout();
}

void HXATabBarPlayView::layoutSubviews() {
  containerView_->setFrame(bounds());
  const double W = containerView_->bounds().width(), H = containerView_->bounds().height();
  // centred gives a square with side size at x, centred vertically: with H 60, the 45-point cover
  // sits at y 7.5.
  auto centred = [H](double x, double size) { return Rect{x, (H - size) / 2, size, size}; };
  coverImageView_->setFrame(centred(12, 45));
  // The buttons are placed from right to left, each 12 points left of the next. With W 350, the
  // list button is at 314, play/pause at 274 and favourite at 238.
  listButton_->setFrame(centred(W - 12 - 24, 24));
  playPauseButton_->setFrame(centred(listButton_->frame().minX() - 12 - 28, 28));
  favoriteButton_->setFrame(centred(playPauseButton_->frame().minX() - 12 - 24, 24));
  double left = coverImageView_->frame().maxX() + 10;
  // The labels run from 10 points past the cover to 10 before the favourite button, and the width
  // is clamped at 0 when the view is narrow. With W 350 they start at 67 and are 161 wide.
  double width = std::max(0.0, favoriteButton_->frame().minX() - 10 - left);
  chapterTitleLabel_->setFrame({left, 12, width, 16});
  albumTitleLabel_->setFrame({left, chapterTitleLabel_->frame().maxY() + 6, width, 14});
  tapButton_->setFrame({0, 0, favoriteButton_->frame().minX(), H});
  if (blurView_) blurView_->setFrame(containerView_->bounds());
}

void HXATabBarPlayView::updateBlurEffect() {
  // The blur style is fixed when a blur view is made, so each theme change replaces the whole
  // view. Index 0 keeps it under every other subview.
  if (blurView_) blurView_->removeFromSuperview();
  blurView_ = BlurView::create(dark() ? BlurStyle::Dark : BlurStyle::Light);
  blurView_->setFrame(containerView_->bounds());
  blurView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  blurView_->layer().setCornerRadius(30);
  blurView_->setClipsToBounds(true);
  containerView_->insertSubview(blurView_, 0);
}

void HXATabBarPlayView::updateThemeColors() {
  bool isDark = dark();
  updateBlurEffect();
  chapterTitleLabel_->setTextColor(palette::kTextPrimary.color(isDark));
  albumTitleLabel_->setTextColor(palette::kTextSecondary.color(isDark));
  Color tint = palette::kTextPrimary.color(isDark);
  for (const auto& b : {favoriteButton_, playPauseButton_, listButton_}) b->setTintColor(tint);
  // The shadow is stronger in dark mode.
  layer().setShadowOpacity(isDark ? 0.3 : 0.1);
}

void HXATabBarPlayView::setAlbum(std::shared_ptr<HXADBAlbumModel> album) {
  album_ = std::move(album);
  // A row without a cover address (one saved before the album page was loaded) keeps the cover
  // already shown.
  std::string cover = album_ ? album_->cover_url.value_or("") : "";
  if (!cover.empty()) HXARemoteImage::load(coverImageView_, cover, nullptr, this);
  // With no album, the album title is cleared.
  albumTitleLabel_->setText(album_ ? album_->title.value_or("") : "");
}

void HXATabBarPlayView::setChapter(std::shared_ptr<HXADBAlbumChaptersModel> chapter) {
  chapter_ = std::move(chapter);
  chapterTitleLabel_->setText(chapter_ ? chapter_->title.value_or("") : "");
  // The favourite button follows the chapter's follow flag. With no chapter, it shows not
  // favourite.
  setIsFavorite(chapter_ && chapter_->follow);
}

void HXATabBarPlayView::setIsPlaying(bool playing) {
  isPlaying_ = playing;
  playPauseButton_->setSelected(playing);
  if (playing) startCoverRotationAnimation();
  else pauseCoverRotationAnimation();
}

void HXATabBarPlayView::setIsFavorite(bool favorite) {
  isFavorite_ = favorite;
  favoriteButton_->setSelected(favorite);
}

void HXATabBarPlayView::startCoverRotationAnimation() {
  Layer& layer = coverImageView_->layer();
  if (layer.animationForKey(kRotationKey)) {
    // Resume only a paused turn; a running one goes on as it is.
    if (layer.timeOffset() > 0) {
      // Resuming: speed and offset are reset, and beginTime is zeroed before convertTime so that
      // its old value does not enter the conversion. Setting the begin time back by the frozen
      // offset continues the turn from the angle where it paused, with no jump.
      double paused = layer.timeOffset();
      layer.setSpeed(1);
      layer.setTimeOffset(0);
      layer.setBeginTime(0);
      layer.setBeginTime(layer.convertTime(Runtime::current().mediaTime(), nullptr) - paused);
    }
    return;
  }
  Animation spin;
  spin.keyPath = "transform.rotation.z";
  spin.to = toAnim(2 * M_PI);
  spin.duration = kRotationSeconds;
  // Cumulative repeats add 2π on each turn, so the spin never snaps back to 0. Keeping the
  // animation after completion lets pause and resume find it under kRotationKey.
  spin.cumulative = true;
  spin.repeatCount = kRepeatForever;
  spin.curve = Curve::Linear;
  spin.removedOnCompletion = false;
  layer.addAnimation(spin, kRotationKey);
}

void HXATabBarPlayView::pauseCoverRotationAnimation() {
  Layer& layer = coverImageView_->layer();
  if (!layer.animationForKey(kRotationKey)) return;
  // A speed of 0 stops the layer's local time, and an offset of the current local time holds the
  // angle shown now. startCoverRotationAnimation reads that offset back.
  double now = layer.convertTime(Runtime::current().mediaTime(), nullptr);
  layer.setSpeed(0);
  layer.setTimeOffset(now);
}

void HXATabBarPlayView::stopCoverRotationAnimation() {
  Layer& layer = coverImageView_->layer();
  // The speed, offset and begin time are restored as well, so a later start begins a fresh spin
  // and is not left frozen.
  layer.removeAnimation(kRotationKey);
  layer.setSpeed(1);
  layer.setTimeOffset(0);
  layer.setBeginTime(0);
}
