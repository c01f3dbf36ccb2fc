#pragma once
// A key window with a plain root view and a table of plain rows.
#include <memory>
#include <string>

#include "frame_check.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/scroll_robot.h"
#include "plat_test/test_platform.h"

namespace kits_fixture {

struct Screen {
  plat_test::TestPlatform p;
  plat_test::Robot robot{p};
  plat::ui::WindowPtr window = plat::ui::Window::create();
  plat::ui::ViewPtr root = plat::ui::View::create(window->bounds());
  // Every frame built in parts is checked against a whole build (to the end, with the window).
  vexo_test::ExpectFramesAsWhole frames{p.ctx()};
  Screen() {
    window->addSubview(root);
    window->makeKeyAndVisible();
    p.runUntilIdle();
  }
};

class Rows : public plat::ui::TableViewDataSource, public plat::ui::TableViewDelegate {
 public:
  std::int64_t count = 30;
  std::int64_t numberOfRowsInSection(plat::ui::TableView&, std::int64_t) override { return count; }
  plat::ui::TableViewCellPtr cellForRowAtIndexPath(plat::ui::TableView& t, plat::ui::IndexPath ip) override {
    auto c = t.dequeueReusableCellWithIdentifier("Row", ip);
    c->textLabel()->setText(std::to_string(ip.row));
    return c;
  }
};

struct List {
  Screen s;
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  plat::ui::TableViewPtr table = plat::ui::TableView::create({0, 0, 390, 700});
  explicit List(std::int64_t count = 30) {
    rows->count = count;
    table->registerClass<plat::ui::TableViewCell>("Row");
    table->setDataSource(rows);
    table->setDelegate(rows);
    s.root->addSubview(table);
    table->reloadData();
    s.p.runUntilIdle();
  }
};

}  // namespace kits_fixture
