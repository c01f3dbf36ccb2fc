// Small interface operations: light/dark colours that follow the interface style, the text
// view's attributed text, and the kit bar's text items.
#include <gtest/gtest.h>

#include "HXAWidgets.h"
#include "MyColor.h"
#include "plat/kits/nav_bar.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;

TEST(DynamicColor, ResolvesByTheInterfaceStyleUpTheTree) {
  plat_test::TestPlatform p;
  // Surrounding spaces and a "0X" prefix are both accepted: each half must equal the colour read
  // from the bare hex.
  auto fromHex = MyColor::dynamicColorWithLightHex(" #F7F9FB ", "0X1C1C1E");
  EXPECT_EQ(fromHex.light, MyColor::colorWithHexString("#F7F9FB"));
  EXPECT_EQ(fromHex.dark, MyColor::colorWithHexString("1C1C1E"));
  // A three-digit value and a hash followed by "0X" are both rejected, so each half comes back
  // clear.
  auto bad = MyColor::dynamicColorWithLightHex("#FFF", "#0X1C1C1E");  // the strict reader's clear colour
  EXPECT_EQ(bad.light, Color::clear());
  EXPECT_EQ(bad.dark, Color::clear());

  auto color = MyColor::dynamicColorWithLightColor(Color::whiteColor(), Color::black());
  auto controller = ViewController::create();
  auto parent = controller->view();
  auto child = View::create();
  parent->addSubview(child);
  // Each case sets an override at three levels. The nearest level that is not Unspecified, looking
  // from the child upward, picks the light or dark half. With none set, the platform's light style
  // gives white.
  struct Case {
    const char* name;
    InterfaceStyle controllerStyle, parentStyle, childStyle;
    Color want;
  } cases[] = {
      {"no override: the platform's light style", InterfaceStyle::Unspecified, InterfaceStyle::Unspecified,
       InterfaceStyle::Unspecified, Color::whiteColor()},
      {"the controller's override", InterfaceStyle::Dark, InterfaceStyle::Unspecified, InterfaceStyle::Unspecified,
       Color::black()},
      {"a view's override wins over the controller's", InterfaceStyle::Dark, InterfaceStyle::Light,
       InterfaceStyle::Unspecified, Color::whiteColor()},
      {"the view's own override", InterfaceStyle::Light, InterfaceStyle::Light, InterfaceStyle::Dark, Color::black()},
  };
  // The same controller and views are reused, so each case sets all three styles to keep an
  // earlier case's override from carrying over.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    controller->setOverrideUserInterfaceStyle(c.controllerStyle);
    parent->setOverrideUserInterfaceStyle(c.parentStyle);
    child->setOverrideUserInterfaceStyle(c.childStyle);
    // In the third case, for example, the child is Unspecified and the parent Light, so white wins
    // over the controller's Dark.
    EXPECT_EQ(color.resolvedColorFor(*child), c.want);
  }
}

TEST(HXATextViewAttributedText, HidesThePlaceholderAndKeepsTheRunsUntilTheTextChanges) {
  plat_test::TestPlatform p;
  auto tv = HXATextView::create({0, 0, 300, 150});
  tv->setPlaceholder("写点什么");
  // display() lists what the view draws; with no text that is only the placeholder.
  auto drawn = tv->display();
  ASSERT_EQ(drawn.size(), 1u);  // the placeholder
  // One bold red run starting at offset 0 with length 6.
  AttributedString text{"红色 text", {{{0, 6}, Font::bold(15), Color::red()}}};
  tv->setAttributedText(text);
  EXPECT_EQ(tv->text(), "红色 text");
  EXPECT_EQ(tv->attributedText(), text);
  EXPECT_TRUE(tv->display().empty());  // redrawn: no placeholder over the text
  // Plain text replaces the attributed text, so its runs are dropped.
  tv->setText("plain");
  EXPECT_TRUE(tv->attributedText().runs.empty());
  tv->setAttributedText({});
  EXPECT_EQ(tv->display().size(), 1u);  // empty again: the placeholder is back
}

TEST(NavBarItems, TextItemsFitTheirTitleImageItemsStaySquare) {
  plat_test::TestPlatform p;
  auto bar = plat::kits::NavBarView::create();
  bar->setFrame({0, 0, 390, 91});
  // The item size is the height of every item and the least width of each.
  bar->setItemSize(30);
  auto image = Button::create();
  image->setImage(Image::withColor(Color::red(), Size{20, 20}));
  auto shortText = Button::create();
  shortText->setTitle("编辑");
  auto longText = Button::create();
  longText->setTitle("Reset to defaults");
  auto tiny = Button::create();
  tiny->setTitle("i");
  bar->setRightItems({image, shortText, longText, tiny});
  bar->layoutIfNeeded();
  EXPECT_EQ(image->frame().width(), 30);
  EXPECT_EQ(image->frame().height(), 30);
  EXPECT_EQ(tiny->frame().width(), 30);  // never narrower than the item size
  for (const auto& item : {shortText, longText}) {
    SCOPED_TRACE(*item->currentTitle());
    // A text item grows to fit its title: its frame is at least the width sizeThatFits reports.
    EXPECT_GE(item->frame().width(), item->sizeThatFits({}).width);
    EXPECT_EQ(item->frame().height(), 30);
  }
  EXPECT_GT(longText->frame().width(), 30);
  // Left to right in the given order, 8 points apart, the last 8 from the right edge.
  EXPECT_NEAR(tiny->frame().maxX(), 382, 1e-9);
  EXPECT_NEAR(longText->frame().maxX(), tiny->frame().minX() - 8, 1e-9);
  EXPECT_NEAR(shortText->frame().maxX(), longText->frame().minX() - 8, 1e-9);
  // With one text item the centred title keeps clear of it.
  bar->setRightItems({longText});
  bar->layoutIfNeeded();
  // A non-zero width shows the title is still laid out rather than squeezed away to make room for
  // the item.
  EXPECT_GT(bar->titleLabel()->frame().width(), 0);
  EXPECT_LE(bar->titleLabel()->frame().maxX(), longText->frame().minX());
}

}  // namespace
