#pragma once
// Finished components no screen creates: an empty template screen, two waterfall collection
// layouts, a corner ribbon and a button that places its image beside or above its title.
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "plat/ui/collection_view.h"
#include "plat/ui/controller.h"
#include "plat/ui/controls.h"
#include "plat/ui/layer.h"

// The empty template screen: logs the main screen's size on load.
class ViewController : public plat::ui::ViewController {
 public:
  std::string className() const override { return "ViewController"; }
  void viewDidLoad() override;
};

// Three equal columns, each item a 3:4 cover with 20 points below it, placed in the shortest
// column.
class ThreeColumnWaterLayout : public plat::ui::CollectionViewLayout {
 public:
  std::string className() const override { return "ThreeColumnWaterLayout"; }
  void prepareLayout() override;
  plat::ui::LayoutAttributesPtr layoutAttributesForItemAtIndexPath(plat::ui::IndexPath ip) override;
  std::vector<plat::ui::LayoutAttributesPtr> layoutAttributesForElementsInRect(plat::ui::Rect rect) override;
  plat::ui::Size collectionViewContentSize() override;

  std::vector<plat::ui::LayoutAttributesPtr>& array() { return array_; }
  std::vector<double>& minheight();
  double contentH() const { return contentH_; }
  // Kept for its owner; the layout never consults it.
  std::weak_ptr<plat::Object> waterdelegate;

 private:
  std::vector<plat::ui::LayoutAttributesPtr> array_;
  std::vector<double> minheight_;
  double contentH_ = 0;
};

class TJWaterfallLayout;
// Each answer, when given, replaces the layout's own value for that section.
class TJWaterfallLayoutDelegate {
 public:
  virtual ~TJWaterfallLayoutDelegate() = default;
  virtual std::optional<double> interitemSpacingForSectionAtIndex(plat::ui::CollectionView&, TJWaterfallLayout&,
                                                                  std::int64_t) {
    return std::nullopt;
  }
  virtual std::optional<double> lineSpacingForSectionAtIndex(plat::ui::CollectionView&, TJWaterfallLayout&,
                                                             std::int64_t) {
    return std::nullopt;
  }
  virtual std::optional<plat::ui::EdgeInsets> insetForSectionAtIndex(plat::ui::CollectionView&, TJWaterfallLayout&,
                                                                     std::int64_t) {
    return std::nullopt;
  }
  virtual std::optional<double> colCountForSectionAtIndex(plat::ui::CollectionView&, TJWaterfallLayout&, std::int64_t) {
    return std::nullopt;
  }
  // collectionView:layout:heightForWidth:atIndexPath:
  virtual std::optional<double> heightForWidth(plat::ui::CollectionView&, TJWaterfallLayout&, double,
                                               plat::ui::IndexPath) {
    return std::nullopt;
  }
  virtual std::optional<plat::ui::Size> referenceSizeForHeaderInSection(plat::ui::CollectionView&, TJWaterfallLayout&,
                                                                        std::int64_t) {
    return std::nullopt;
  }
  virtual std::optional<plat::ui::Size> referenceSizeForFooterInSection(plat::ui::CollectionView&, TJWaterfallLayout&,
                                                                        std::int64_t) {
    return std::nullopt;
  }
};

// Sections of waterfall columns with optional headers and footers.
class TJWaterfallLayout : public plat::ui::CollectionViewLayout {
 public:
  std::string className() const override { return "TJWaterfallLayout"; }
  std::vector<plat::ui::LayoutAttributesPtr> layoutAttributesForElementsInRect(plat::ui::Rect rect) override;
  plat::ui::LayoutAttributesPtr layoutAttributesForItemAtIndexPath(plat::ui::IndexPath ip) override;
  plat::ui::LayoutAttributesPtr layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                           plat::ui::IndexPath ip) override;
  plat::ui::Size collectionViewContentSize() override;
  bool shouldInvalidateLayoutForBoundsChange(plat::ui::Rect newBounds) override;

  // Section key "%ld" → column key "%ld" → the column's current bottom.
  std::map<std::string, std::map<std::string, double>> secColDics;
  std::map<std::string, double> colunMaxYDic;
  std::weak_ptr<TJWaterfallLayoutDelegate> delegate;
  plat::ui::EdgeInsets sectionInset{10, 10, 10, 10};
  double lineSpacing = 10, itemSpacing = 10, colCount = 3;
  bool stickyHeader = true;

 private:
  double spacingFor(std::int64_t s);
  double lineSpacingFor(std::int64_t s);
  plat::ui::EdgeInsets insetFor(std::int64_t s);
  std::int64_t colCountFor(std::int64_t s);
  std::map<std::string, double>& columns(std::int64_t s);
  double maxBottom(std::int64_t s);
};

// A diagonal ribbon across the top-right (direction 1) or top-left corner with a text on it.
class SJXSignTextView : public plat::ui::View {
 public:
  SJXSignTextView();
  std::string className() const override { return "SJXSignTextView"; }
  static std::shared_ptr<SJXSignTextView> create(plat::ui::Rect frame = {});

  const std::string& text() const { return text_; }
  void setText(std::string text);
  plat::ui::Color bgColor = plat::ui::Color::red();
  plat::ui::Color textColor = plat::ui::Color::whiteColor();
  double textFont = 8;
  std::int64_t directionType = 1;

  // The band's corners for the current size and direction.
  std::vector<plat::ui::Point> bandPoints() const;
  // Where the text's w × h/2 box is drawn: moved, then turned by ±45°.
  plat::ui::Transform textTransform() const;
  const std::shared_ptr<plat::ui::ShapeLayer>& bandLayer() const { return band_; }
  void drawRect(plat::ui::Rect rect) override;

 private:
  std::string text_;
  std::shared_ptr<plat::ui::ShapeLayer> band_;
};

// A button laying its image right of its title (type 1) or above it (type 2).
class LQRelayoutButton : public plat::ui::Button {
 public:
  std::string className() const override { return "LQRelayoutButton"; }
  static std::shared_ptr<LQRelayoutButton> create() { return std::make_shared<LQRelayoutButton>(); }
  plat::ui::Size imageSize;
  double offset = 0;
  std::int64_t type() const { return type_; }
  void setType(std::int64_t type);
  plat::ui::Rect imageRectForContentRect(plat::ui::Rect content) const override;
  plat::ui::Rect titleRectForContentRect(plat::ui::Rect content) const override;

 private:
  std::int64_t type_ = 0;
};

namespace LQRelayout {
// UIButton(LQRelayout)::relayoutButton: — style 1: image above the title; style 0: image right of
// the title; other styles change nothing. Works through the image and title insets.
void relayoutButton(plat::ui::Button& button, std::int64_t style);
}  // namespace LQRelayout
