#pragma once
// The collection view and its layouts. The layout computes the attributes (frames) of items
// and supplementary views; the view asks it for the elements in the visible rectangle and
// shows only those, reusing cells as the table view does. A layout is prepared when the view
// reloads or the layout is invalidated, and on a bounds change only when the layout says so
// (the flow layout: when the size changes), so scrolling never recomputes it.
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plat/ui/scroll_view.h"
#include "plat/ui/table_view.h"

namespace plat::ui {

class CollectionView;
class CollectionViewLayout;

inline constexpr const char* kCollectionElementKindSectionHeader = "CollectionElementKindSectionHeader";
inline constexpr const char* kCollectionElementKindSectionFooter = "CollectionElementKindSectionFooter";

enum class CollectionElementCategory { Cell, SupplementaryView };
enum class CollectionViewScrollDirection { Vertical, Horizontal };
enum class CollectionViewScrollPosition { None, Top, CenteredVertically, Bottom, Left, CenteredHorizontally, Right };

class CollectionViewLayoutAttributes : public plat::Object {
 public:
  std::string className() const override { return "CollectionViewLayoutAttributes"; }
  // layoutAttributesForCellWithIndexPath:
  static std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForCellWithIndexPath(IndexPath ip);
  // layoutAttributesForSupplementaryViewOfKind:withIndexPath:
  static std::shared_ptr<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(std::string kind,
                                                                                                    IndexPath ip);
  IndexPath indexPath;
  Rect frame;
  double alpha = 1;
  bool hidden = false;
  std::int64_t zIndex = 0;
  Transform transform;
  CollectionElementCategory representedElementCategory = CollectionElementCategory::Cell;
  std::string representedElementKind;  // supplementary views only
  Size size() const { return frame.size; }
  Point center() const { return frame.center(); }
};
using LayoutAttributesPtr = std::shared_ptr<CollectionViewLayoutAttributes>;

class CollectionReusableView : public View {
 public:
  std::string className() const override { return "CollectionReusableView"; }
  // initWithFrame: — the set-up of a new view; subclasses that build here call the base first.
  virtual void initWithFrame(Rect frame);
  const std::string& reuseIdentifier() const { return reuseId_; }
  virtual void prepareForReuse() {}
  virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes);

 private:
  friend class CollectionView;
  std::string reuseId_;
};
using CollectionReusableViewPtr = std::shared_ptr<CollectionReusableView>;

class CollectionViewCell : public CollectionReusableView {
 public:
  std::string className() const override { return "CollectionViewCell"; }
  static std::shared_ptr<CollectionViewCell> create(Rect frame = {});
  void initWithFrame(Rect frame) override;
  const ViewPtr& contentView() const { return content_; }
  const ViewPtr& backgroundView() const { return backgroundView_; }
  void setBackgroundView(ViewPtr v);
  const ViewPtr& selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(ViewPtr v);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h);
  // The base clears selection and highlight.
  void prepareForReuse() override;
  void layoutSubviews() override;

 private:
  ViewPtr content_, backgroundView_, selectedBackgroundView_;
  bool selected_ = false, highlighted_ = false;
};
using CollectionViewCellPtr = std::shared_ptr<CollectionViewCell>;

// The layout base: subclasses compute attributes in prepareLayout and answer from them.
class CollectionViewLayout : public plat::Object {
 public:
  std::string className() const override { return "CollectionViewLayout"; }
  std::shared_ptr<CollectionView> collectionView() const { return collectionView_.lock(); }
  virtual void prepareLayout() {}
  virtual std::vector<LayoutAttributesPtr> layoutAttributesForElementsInRect(Rect rect) {
    (void)rect;
    return {};
  }
  virtual LayoutAttributesPtr layoutAttributesForItemAtIndexPath(IndexPath ip) {
    (void)ip;
    return nullptr;
  }
  virtual LayoutAttributesPtr layoutAttributesForSupplementaryViewOfKind(const std::string& kind, IndexPath ip) {
    (void)kind;
    (void)ip;
    return nullptr;
  }
  virtual Size collectionViewContentSize() { return {}; }
  virtual bool shouldInvalidateLayoutForBoundsChange(Rect newBounds) {
    (void)newBounds;
    return false;
  }
  // Prepares the layout again before the next use.
  void invalidateLayout();
  // How many times the layout was prepared (tests of "scrolling does not recompute").
  std::size_t preparations() const { return preparations_; }

 private:
  friend class CollectionView;
  std::weak_ptr<CollectionView> collectionView_;
  std::size_t preparations_ = 0;
};
using CollectionViewLayoutPtr = std::shared_ptr<CollectionViewLayout>;

class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  virtual std::int64_t numberOfSectionsInCollectionView(CollectionView&) { return 1; }
  // collectionView:numberOfItemsInSection:
  virtual std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t section) = 0;
  // collectionView:cellForItemAtIndexPath:
  virtual CollectionViewCellPtr cellForItemAtIndexPath(CollectionView&, IndexPath ip) = 0;
  // collectionView:viewForSupplementaryElementOfKind:atIndexPath:
  virtual CollectionReusableViewPtr viewForSupplementaryElementOfKind(CollectionView&, const std::string& kind,
                                                                      IndexPath ip) {
    (void)kind;
    (void)ip;
    return nullptr;
  }
};

class CollectionViewDelegate : public virtual ScrollViewDelegate {
 public:
  virtual bool shouldHighlightItemAtIndexPath(CollectionView&, IndexPath) { return true; }
  virtual bool shouldSelectItemAtIndexPath(CollectionView&, IndexPath) { return true; }
  virtual void didSelectItemAtIndexPath(CollectionView&, IndexPath) {}
  virtual void didDeselectItemAtIndexPath(CollectionView&, IndexPath) {}
  // collectionView:willDisplayCell:forItemAtIndexPath:
  virtual void willDisplayCell(CollectionView&, const CollectionViewCellPtr&, IndexPath) {}
  virtual void didEndDisplayingCell(CollectionView&, const CollectionViewCellPtr&, IndexPath) {}
};

// Sizes per item or section for the flow layout; none leaves the layout's own value.
class CollectionViewDelegateFlowLayout : public virtual CollectionViewDelegate {
 public:
  // collectionView:layout:sizeForItemAtIndexPath:
  virtual std::optional<Size> sizeForItemAtIndexPath(CollectionView&, CollectionViewLayout&, IndexPath) {
    return std::nullopt;
  }
  virtual std::optional<EdgeInsets> insetForSectionAtIndex(CollectionView&, CollectionViewLayout&, std::int64_t) {
    return std::nullopt;
  }
  virtual std::optional<double> minimumLineSpacingForSectionAtIndex(CollectionView&, CollectionViewLayout&, std::int64_t) {
    return std::nullopt;
  }
  virtual std::optional<double> minimumInteritemSpacingForSectionAtIndex(CollectionView&, CollectionViewLayout&,
                                                                         std::int64_t) {
    return std::nullopt;
  }
  virtual std::optional<Size> referenceSizeForHeaderInSection(CollectionView&, CollectionViewLayout&, std::int64_t) {
    return std::nullopt;
  }
  virtual std::optional<Size> referenceSizeForFooterInSection(CollectionView&, CollectionViewLayout&, std::int64_t) {
    return std::nullopt;
  }
};

// Lines of items: in a vertical layout items fill a row left to right, rows go down; the
// horizontal layout fills columns top to bottom. Items of a full line spread to its width
// (a line of one item is centred); items of a line are centred across it. Section headers
// and footers span the section.
class CollectionViewFlowLayout : public CollectionViewLayout {
 public:
  std::string className() const override { return "CollectionViewFlowLayout"; }
  static std::shared_ptr<CollectionViewFlowLayout> create() { return std::make_shared<CollectionViewFlowLayout>(); }

  CollectionViewScrollDirection scrollDirection() const { return direction_; }
  void setScrollDirection(CollectionViewScrollDirection d) { direction_ = d; invalidateLayout(); }
  Size itemSize() const { return itemSize_; }
  void setItemSize(Size s) { itemSize_ = s; invalidateLayout(); }
  Size estimatedItemSize() const { return estimated_; }
  void setEstimatedItemSize(Size s) { estimated_ = s; }
  double minimumLineSpacing() const { return lineSpacing_; }
  void setMinimumLineSpacing(double v) { lineSpacing_ = v; invalidateLayout(); }
  double minimumInteritemSpacing() const { return itemSpacing_; }
  void setMinimumInteritemSpacing(double v) { itemSpacing_ = v; invalidateLayout(); }
  EdgeInsets sectionInset() const { return sectionInset_; }
  void setSectionInset(EdgeInsets i) { sectionInset_ = i; invalidateLayout(); }
  Size headerReferenceSize() const { return headerSize_; }
  void setHeaderReferenceSize(Size s) { headerSize_ = s; invalidateLayout(); }
  Size footerReferenceSize() const { return footerSize_; }
  void setFooterReferenceSize(Size s) { footerSize_ = s; invalidateLayout(); }

  void prepareLayout() override;
  std::vector<LayoutAttributesPtr> layoutAttributesForElementsInRect(Rect rect) override;
  LayoutAttributesPtr layoutAttributesForItemAtIndexPath(IndexPath ip) override;
  LayoutAttributesPtr layoutAttributesForSupplementaryViewOfKind(const std::string& kind, IndexPath ip) override;
  Size collectionViewContentSize() override { return contentSize_; }
  bool shouldInvalidateLayoutForBoundsChange(Rect newBounds) override;

 private:
  CollectionViewScrollDirection direction_ = CollectionViewScrollDirection::Vertical;
  Size itemSize_{50, 50}, estimated_, headerSize_, footerSize_;
  double lineSpacing_ = 10, itemSpacing_ = 10;
  EdgeInsets sectionInset_;
  Size contentSize_;
  // The items of one section: their frames in item order, grouped in lines that follow each
  // other along the scroll direction, so a query looks only at the lines it reaches. An
  // item's attributes object is made when it is first asked for.
  struct Line {
    double mainMin = 0, mainMax = 0;  // along the scroll direction
    std::int64_t first = 0, end = 0;  // items [first, end)
  };
  struct SectionItems {
    std::vector<Rect> frames;
    std::vector<Line> lines;
    bool ordered = true;  // each line starts and ends no earlier than the one before
    std::vector<LayoutAttributesPtr> attributes;
  };
  LayoutAttributesPtr itemAttributes(std::int64_t section, std::int64_t item);
  std::vector<SectionItems> items_;
  std::map<std::pair<std::string, IndexPath>, LayoutAttributesPtr> supplementary_;
};
using CollectionViewFlowLayoutPtr = std::shared_ptr<CollectionViewFlowLayout>;

class CollectionView : public ScrollView {
 public:
  CollectionView();
  ~CollectionView() override;
  std::string className() const override { return "CollectionView"; }
  // initWithFrame:collectionViewLayout:
  static std::shared_ptr<CollectionView> create(Rect frame, CollectionViewLayoutPtr layout);

  const CollectionViewLayoutPtr& collectionViewLayout() const { return layout_; }
  void setCollectionViewLayout(CollectionViewLayoutPtr layout);
  void setDataSource(std::weak_ptr<CollectionViewDataSource> d) { dataSource_ = std::move(d); }
  std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDelegate(std::weak_ptr<CollectionViewDelegate> d);
  std::shared_ptr<CollectionViewDelegate> delegate() const { return delegate_.lock(); }
  const ViewPtr& backgroundView() const { return backgroundView_; }
  void setBackgroundView(ViewPtr v);

  // Registration and reuse -----------------------------------------------------------------------
  using Factory = std::function<CollectionReusableViewPtr(const std::string& reuseIdentifier)>;
  // registerClass:forCellWithReuseIdentifier: — T::create(frame) when T declares it, else a
  // new T with initWithFrame.
  template <class T>
  void registerClass(const std::string& reuseIdentifier) {
    registerFactory({}, reuseIdentifier, makeFactory<T>());
  }
  // registerClass:forSupplementaryViewOfKind:withReuseIdentifier:
  template <class T>
  void registerSupplementaryClass(const std::string& kind, const std::string& reuseIdentifier) {
    registerFactory(kind, reuseIdentifier, makeFactory<T>());
  }
  // Kind empty: cells.
  void registerFactory(const std::string& kind, const std::string& reuseIdentifier, Factory factory);
  // dequeueReusableCellWithReuseIdentifier:forIndexPath: — a plain cell (logged) when nothing is
  // registered under the identifier.
  CollectionViewCellPtr dequeueReusableCellWithReuseIdentifier(const std::string& reuseIdentifier, IndexPath ip);
  // dequeueReusableSupplementaryViewOfKind:withReuseIdentifier:forIndexPath:
  CollectionReusableViewPtr dequeueReusableSupplementaryViewOfKind(const std::string& kind,
                                                                   const std::string& reuseIdentifier, IndexPath ip);
  std::size_t cellsCreated() const { return cellsCreated_; }

  // Data ----------------------------------------------------------------------------------------
  void reloadData();
  void reloadItemsAtIndexPaths(const std::vector<IndexPath>& items);
  void reloadSections(const std::set<std::int64_t>& sections);
  void insertItemsAtIndexPaths(const std::vector<IndexPath>& items);
  void deleteItemsAtIndexPaths(const std::vector<IndexPath>& items);
  void insertSections(const std::set<std::int64_t>& sections);
  void deleteSections(const std::set<std::int64_t>& sections);
  // The changes apply together; the completion runs on the next turn with finished = true.
  void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = nullptr);

  std::int64_t numberOfSections() const { return static_cast<std::int64_t>(counts_.size()); }
  std::int64_t numberOfItemsInSection(std::int64_t section) const;
  std::int64_t totalItems() const;

  // Shown elements --------------------------------------------------------------------------------
  CollectionViewCellPtr cellForItemAtIndexPath(IndexPath ip) const;
  std::vector<CollectionViewCellPtr> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleItems() const;
  CollectionReusableViewPtr supplementaryViewForElementKind(const std::string& kind, IndexPath ip) const;
  std::optional<IndexPath> indexPathForItemAtPoint(Point p);
  std::optional<IndexPath> indexPathForCell(const CollectionViewCell* cell) const;
  LayoutAttributesPtr layoutAttributesForItemAtIndexPath(IndexPath ip);
  void scrollToItemAtIndexPath(IndexPath ip, CollectionViewScrollPosition position, bool animated);

  // Selection ------------------------------------------------------------------------------------
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool a) { allowsSelection_ = a; }
  bool allowsMultipleSelection() const { return allowsMultiple_; }
  void setAllowsMultipleSelection(bool a) { allowsMultiple_ = a; }
  void selectItemAtIndexPath(std::optional<IndexPath> ip, bool animated, CollectionViewScrollPosition position);
  void deselectItemAtIndexPath(IndexPath ip, bool animated);
  std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }

  // Prepares the layout now when it is invalid, and lays out the shown elements.
  void layoutSubviews() override;
  void setBounds(Rect b) override;
  void setFrame(Rect f) override;
  void touchesBegan(const Touch& t) override;
  void touchesEnded(const Touch& t) override;
  void touchesCancelled(const Touch& t) override;

 protected:
  void contentOffsetDidChange() override;

 private:
  friend class CollectionViewLayout;
  template <class T>
  static Factory makeFactory() {
    return [](const std::string& id) -> CollectionReusableViewPtr {
      (void)id;
      if constexpr (requires {
                      { T::create(Rect{}) } -> std::same_as<std::shared_ptr<T>>;
                    }) {
        return T::create(Rect{});
      } else {
        auto v = std::make_shared<T>();
        v->initWithFrame(Rect{});
        return v;
      }
    };
  }
  using Key = std::pair<std::string, IndexPath>;  // kind (empty for cells), index path
  void layoutInvalidated();
  void ensurePrepared();
  void reloadCounts();
  void tile(bool force);
  void recycle(const Key& key);
  void recycleAll();
  bool isValid(IndexPath ip) const;
  void endTouch(bool select);

  CollectionViewLayoutPtr layout_;
  std::weak_ptr<CollectionViewDataSource> dataSource_;
  std::weak_ptr<CollectionViewDelegate> delegate_;
  ViewPtr backgroundView_;
  std::map<std::pair<std::string, std::string>, Factory> factories_;
  std::map<std::pair<std::string, std::string>, std::vector<CollectionReusableViewPtr>> pool_;
  std::map<Key, CollectionReusableViewPtr> visible_;
  std::vector<std::int64_t> counts_;
  bool loaded_ = false, layoutValid_ = false, tiling_ = false;
  std::size_t cellsCreated_ = 0;
  std::set<IndexPath> selected_;
  std::optional<IndexPath> touchItem_;
  bool allowsSelection_ = true, allowsMultiple_ = false;
  int updateDepth_ = 0;
};
using CollectionViewPtr = std::shared_ptr<CollectionView>;

}  // namespace plat::ui
