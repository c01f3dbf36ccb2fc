// A small app for the window tests: a blue box, a button that turns it orange and counts taps,
// a text field that prints what is typed into it, and a scroll view for the wheel. Prints "terminated" when the application's terminate event runs.
#include <iostream>

#include "plat/render/app_main.h"
#include "plat/ui/ui.h"

using namespace plat::ui;

namespace {

class SampleDelegate : public ApplicationDelegate {
 public:
  bool didFinishLaunchingWithOptions(Application&, const plat::Json&) override {
    window_ = Window::create();
    window_->setBackgroundColor(Color::whiteColor());
    auto box = View::create({20, 100, 350, 200});
    box->setBackgroundColor(Color::blue());
    box->layer().setCornerRadius(12);
    auto count = Label::create({20, 320, 350, 40});
    count->setText("点击 0");
    count->setFont(Font::system(24));
    auto button = Button::create(Rect{20, 400, 200, 60});
    button->setBackgroundColor(Color::darkGray());
    button->setTitle("Change");
    button->setTitleColor(Color::whiteColor());
    std::weak_ptr<View> weakBox = box;
    std::weak_ptr<Label> weakCount = count;
    button->addAction(ControlEvent::TouchUpInside, [this, weakBox, weakCount] {
      ++taps_;
      if (auto b = weakBox.lock()) b->setBackgroundColor(Color::rgb255(255, 140, 0));
      if (auto c = weakCount.lock()) c->setText("点击 " + std::to_string(taps_));
      std::cout << "tapped " << taps_ << std::endl;
    });
    auto field = TextField::create({20, 500, 350, 44});
    field->setBackgroundColor(Color::white(0.93));
    field->setPlaceholder("Type here");
    std::weak_ptr<TextField> weakField = field;
    field->addAction(ControlEvent::EditingChanged, [weakField] {
      if (auto f = weakField.lock()) std::cout << "text: " << f->text() << std::endl;
    });
    // A list area: green content above magenta, scrolled by the wheel.
    auto scroll = ScrollView::create({20, 560, 350, 200});
    scroll->setContentSize({350, 600});
    auto top = View::create({0, 0, 350, 300});
    top->setBackgroundColor(Color::rgb255(0, 200, 0));
    auto bottom = View::create({0, 300, 350, 300});
    bottom->setBackgroundColor(Color::rgb255(255, 0, 255));
    scroll->addSubview(top);
    scroll->addSubview(bottom);
    for (auto& v : std::vector<ViewPtr>{box, count, button, field, scroll}) window_->addSubview(v);
    window_->makeKeyAndVisible();
    return true;
  }
  void applicationWillTerminate(Application&) override { std::cout << "terminated" << std::endl; }

 private:
  WindowPtr window_;
  int taps_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  plat::render::AppSetup setup;
  setup.title = "vexo sample";
  setup.makeDelegate = [](plat::Context&) { return std::make_shared<SampleDelegate>(); };
  return plat::render::runApp(argc, argv, setup);
}
