// The album page's skeleton header and the shimmer of its placeholders.
#include "HXAAlbumPalette.h"
#include "HXAAlbumViewController.h"

using namespace plat::ui;
namespace pal = album_palette;

namespace {

// Creates a block with the given frame, corner radius and colour, adds it to parent, and returns
// it so the caller can attach a shimmer.
ViewPtr placeholder(const ViewPtr& parent, Rect frame, double radius, Color colour) {
  auto v = View::create(frame);
  v->setBackgroundColor(colour);
  v->layer().setCornerRadius(radius);
  parent->addSubview(v);
  return v;
}

}  // namespace

// The gradient copies the view's bounds and corner radius once, so the view needs its final frame
// before this runs. The gradient is then a sublayer named "shimmer" whose bright band sweeps left
// to right every 1.5 s, for as long as the layer lives.
void HXAAlbumViewController::addShimmerAnimation(const ViewPtr& view) {
  auto gradient = GradientLayer::create();
  gradient->name = "shimmer";
  gradient->setFrame(view->layer().bounds());
  gradient->setCornerRadius(view->layer().cornerRadius());  // the placeholder's own shape
  gradient->startPoint = Point{0, 0.5};
  gradient->endPoint = Point{1, 0.5};
  const Color c1 = pal::placeholder(), c2 = pal::shimmerBand();
  gradient->colors = {c1, c2, c1};
  gradient->locations = {0, 0.5, 1};
  Animation shimmer;
  shimmer.keyPath = "locations";
  // The locations are shifted one layer-width to the left and animate one width past the right
  // edge, so the band starts and ends off the layer. Halfway through they are {0, 0.5, 1}, which
  // puts the band at the centre.
  shimmer.from = AnimValue{-1, -0.5, 0};
  shimmer.to = AnimValue{1, 1.5, 2};
  shimmer.duration = 1.5;
  shimmer.repeatCount = kRepeatForever;
  gradient->addAnimation(shimmer, "shimmer");
  view->layer().addSublayer(gradient);
}

void HXAAlbumViewController::showSkeletonHeader() {
  // Once the album has loaded this does nothing, so a late call cannot replace the real header
  // with placeholders.
  if (!model_.isLoadingAlbum) return;
  // Iterates over a copy of the subview list, because removeFromSuperview changes the list while
  // it is being walked.
  for (auto& v : std::vector<ViewPtr>(floatingHeaderView_->subviews())) v->removeFromSuperview();
  for (auto& v : std::vector<ViewPtr>(infoHeaderView_->subviews())) v->removeFromSuperview();
  // Drops the rounded-corner mask that updateHeaderView installs, so the shimmering base is drawn
  // with square corners.
  floatingHeaderView_->layer().setMask(nullptr);

  const double S = statusBarHeight();
  const double W = view()->bounds().width();
  const double band = navHeight_ + topContentHeight_;
  const Color P = pal::placeholder();

  // The base covers the status bar as well; the content view below starts under the status bar, at
  // y = S.
  auto base = placeholder(floatingHeaderView_, Rect{0, 0, W, S + band}, 0, pal::skeletonBase());
  addShimmerAnimation(base);
  auto content = View::create(Rect{0, S, W, band});
  content->setBackgroundColor(Color::clear());
  floatingHeaderView_->addSubview(content);

  const Rect cover{15, band - 12 - 120, 90, 120};
  const double left = cover.maxX() + 12;
  const Rect title{left, 20, W - 80 - left, 16};
  const Rect firstLine{left, title.maxY() + 12, W - 15 - left, 12};
  // This is a quarter of the free width, less an 8-point gap, and three pills are drawn at that
  // width. For W = 375: (375 − 134) / 4 − 8 = 52.25.
  const double pw = (W - 107 - 15 - 12) / 4 - 8;
  std::vector<std::pair<Rect, double>> shapes = {
      {cover, 4}, {title, 2}, {Rect{W - 15 - 60, 20, 60, 30}, 15}, {firstLine, 2},
      {Rect{left, firstLine.maxY() + 6, 200, 12}, 2}};
  for (int i = 0; i < 3; ++i) shapes.push_back({Rect{left + i * (pw + 8), band - 12 - 30, pw, 30}, 4});
  for (const auto& [frame, radius] : shapes) addShimmerAnimation(placeholder(content, frame, radius, P));

  const double widths[] = {W - 100, W - 150, W - 100, W - 150, W - 100};
  // Five short bars, 25 apart, from y = 15 to y = 115.
  for (int i = 0; i < 5; ++i) addShimmerAnimation(placeholder(infoHeaderView_, Rect{15, 15.0 + 25 * i, widths[i], 14}, 2, P));
  const double longWidths[] = {W - 30, W - 30, W - 200};
  for (int i = 0; i < 3; ++i)
    addShimmerAnimation(placeholder(infoHeaderView_, Rect{15, 140.0 + 20 * i, longWidths[i], 13}, 2, P));
  addShimmerAnimation(placeholder(infoHeaderView_, Rect{15, 215, 80, 16}, 2, P));
  // 249 leaves room below the last bar, which runs from 215 to 231.
  installHeaderContainer(249);
}
