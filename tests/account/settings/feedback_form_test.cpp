// The feedback form in the running app against the stand-in service: the checks, the exact
// request from the album page and without an album, the message limit in UTF-16 units, the
// type strip, failure and the one send after a success.
#include <gtest/gtest.h>

#include "HXAAlbumViewController.h"
#include "HXAFeedBackViewController.h"
#include "HXAFeedbackForm.h"
#include "plat/strings.h"
#include "settings_fixture.h"

namespace settings_test {
namespace {

using namespace plat::ui;
using plat::Json;

// Fixture whose helpers open the form, pick a type, fill both inputs and tap submit, all through
// the robot, so the form's own input handling runs on each step.
class FeedbackFormTest : public SettingsAppTest {
 protected:
  // The form pushed as the album page pushes it, here without an album.
  std::shared_ptr<HXAFeedBackViewController> openForm(std::optional<std::pair<std::string, std::string>> album = std::nullopt) {
    // openSettings logs in and lands on the settings tab; the form is pushed onto that tab's
    // navigation controller, so closing it later returns to the settings screen.
    auto s = openSettings();
    EXPECT_TRUE(s);
    auto form = HXAFeedBackViewController::create();
    // Id and name are set before the push; with no album the form keeps its defaults, which the
    // request test expects to be sent as album id "0" and an empty album name.
    if (album) {
      form->setAlbumId(album->first);
      form->setAlbumName(album->second);
    }
    s->navigationController()->pushViewController(form, true);
    robot().settle();
    // The type buttons are built from the types answer, so waiting for them means that answer has
    // arrived; without them chooseType's bounds assertion fails.
    EXPECT_TRUE(waitFor([&] { return !form->typeButtons().empty(); })) << "no types";
    return form;
  }
  void chooseType(const std::shared_ptr<HXAFeedBackViewController>& form, std::size_t i) {
    // An ASSERT inside a void helper returns only from the helper, so the calling test keeps
    // running, but the failure is still recorded.
    ASSERT_LT(i, form->typeButtons().size());
    ASSERT_TRUE(robot().tap(form->typeButtons()[i]));
  }
  void write(const std::shared_ptr<HXAFeedBackViewController>& form, const std::string& message, const std::string& contact = "") {
    // Clearing and then pasting sends the whole message through the paste path, where the 500-unit
    // limit refuses an oversized paste whole.
    form->messageTextView()->setText("");
    robot().paste(form->messageTextView(), message);
    form->contactTextField()->setText("");
    // The contact is typed only when one is given; otherwise the field is left empty.
    if (!contact.empty()) robot().type(form->contactTextField(), contact);
  }
  void submit(const std::shared_ptr<HXAFeedBackViewController>& form) {
    ASSERT_TRUE(robot().tap(form->submitButton()));
  }
};

// Each row must be refused with exactly one toast naming the reason, and the whole test must leave
// the request count at zero.
TEST_F(FeedbackFormTest, NothingIsSentWithoutATypeOrWithABlankMessage) {
  auto form = openForm();
  ASSERT_TRUE(form);
  struct Row {
    const char* name;
    bool chooseType;
    std::string message;
    std::string toast;
  };
  // Rows run in order on one form: the first leaves the type unchosen; the second chooses type 0
  // and then enters only ASCII and ideographic spaces, a tab and line breaks, which the form
  // treats as a blank message.
  const Row rows[] = {
      {"no type", false, "播放卡住了", L("feedback.select_type")},
      {"spaces and line breaks", true, " \n\t\u3000 \n", L("feedback.empty_message")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.chooseType) chooseType(form, 0);
    write(form, row.message);
    submit(form);
    // Exactly one toast, so a single tap never reports both the type check and the blank check.
    EXPECT_EQ(toastTexts(), std::vector<std::string>{row.toast});
    // A refused submit leaves the button enabled, unlike a success, which disables it.
    EXPECT_TRUE(form->submitButton()->isEnabled());
    // Advances 2.5 s so the next row starts with an empty toast list.
    clearToasts();
  }
  // Drains queued work before counting, so a request started asynchronously by either tap would
  // still show up.
  runUntilIdle();
  EXPECT_EQ(requestCount("feedback_url"), 0);
}

TEST_F(FeedbackFormTest, TheRequestCarriesTheAlbumFromTheAlbumPageOrItsDefaults) {
  struct Row {
    const char* name;
    bool fromAlbumPage;
  };
  // TearDown and SetUp inside the loop give each row a fresh app and service, so both rows start
  // with a request count of zero.
  for (const Row row : {Row{"without an album", false}, Row{"from the album page", true}}) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    std::shared_ptr<HXAFeedBackViewController> form;
    if (row.fromAlbumPage) {
      auto s = openSettings();
      ASSERT_TRUE(s);
      auto page = HXAAlbumViewController::initWithAlbumId("101");
      s->navigationController()->pushViewController(page, true);
      robot().settle();
      ButtonPtr feedbackButton;
      // Retries until album 101's page has built its feedback button, found by tag 103; if several
      // buttons carry the tag, the last one found wins.
      ASSERT_TRUE(waitFor([&] {
        for (const auto& b : robot().findAllOf<Button>())
          if (b->tag() == 103) feedbackButton = b;
        return feedbackButton != nullptr;
      }));
      // Pending work is drained before the tap; the form is then expected to carry album 101 and a
      // non-empty name.
      runUntilIdle();
      ASSERT_TRUE(robot().tap(feedbackButton));
      robot().settle();
      form = top<HXAFeedBackViewController>();
      ASSERT_TRUE(form);
      ASSERT_TRUE(waitFor([&] { return !form->typeButtons().empty(); }));
      EXPECT_EQ(form->albumId(), "101");
      EXPECT_FALSE(form->albumName().empty());
      ASSERT_TRUE(form->albumNameLabel());
      // The label shows the album name after two leading spaces.
      EXPECT_EQ(form->albumNameLabel()->text(), "  " + form->albumName());
      // The message title sits at 192 with the album label and at 126 without it, a shift of 66
      // points.
      EXPECT_EQ(form->messageTitleTop(), 192);
    } else {
      form = openForm();
      ASSERT_TRUE(form);
      EXPECT_FALSE(form->albumNameLabel());
      EXPECT_EQ(form->messageTitleTop(), 126);
    }
    chooseType(form, 1);
    // Message and contact both carry leading and trailing blanks, and the message ends in a line
    // break; the expected parameters show both trimmed.
    write(form, "  第三集没有声音 \n", " demo@example.com  ");
    submit(form);
    // waitFor is used because the send completes asynchronously; the count must reach exactly one.
    ASSERT_TRUE(waitFor([&] { return requestCount("feedback_url") == 1; }));
    // The album page's row sends album "101" and its name, the other row sends "0" and an empty
    // name; chapter_idx is 0 in both and version is the bundle's short version.
    const Json expected = {{"cause_id", form->feedbackTypes()[1].id},
                           {"message", "第三集没有声音"},
                           {"contact", "demo@example.com"},
                           {"album_id", row.fromAlbumPage ? "101" : "0"},
                           {"album_name", row.fromAlbumPage ? form->albumName() : ""},
                           {"chapter_idx", 0},
                           {"version", ctx().bundle().shortVersion()},
                           {"app_channel", "ios"}};
    // The whole parameter object is compared, so an extra or missing key fails as well.
    EXPECT_EQ(lastRequest("feedback_url")["params"], expected);
  }
}

TEST_F(FeedbackFormTest, TheMessageStaysWithinFiveHundredUnitsAndNeverSplitsACharacter) {
  auto form = openForm();
  ASSERT_TRUE(form);
  auto message = form->messageTextView();
  const std::string emoji = "😀";  // two UTF-16 units
  struct Row {
    const char* name;
    std::string before;
    std::string paste;
    std::string after;
  };
  // A 500-unit paste fits; 400 + 101 = 501 is refused whole, leaving the 400; after 499 the emoji
  // would need units 500 and 501, so it is dropped; after 498 it takes 499 and 500, exactly 500;
  // "中" is one UTF-16 unit though three UTF-8 bytes, so 1 + 499 = 500 fits.
  const Row rows[] = {
      {"a paste that fits", "", std::string(500, 'a'), std::string(500, 'a')},
      {"a paste past 500 is refused whole", std::string(400, 'a'), std::string(101, 'b'), std::string(400, 'a')},
      {"an emoji on units 500 and 501 is dropped whole", std::string(499, 'a'), emoji, std::string(499, 'a')},
      {"an emoji on units 499 and 500 fits", std::string(498, 'a'), emoji, std::string(498, 'a') + emoji},
      {"wide characters count one unit each", "", std::string("中") + std::string(499, 'c'), std::string("中") + std::string(499, 'c')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    message->setText("");
    if (!row.before.empty()) robot().paste(message, row.before);
    robot().paste(message, row.paste);
    EXPECT_EQ(message->text(), row.after);
    // The counter shows the UTF-16 length, not the byte count: the fitting emoji row reads 500/500
    // (498 + 2).
    EXPECT_EQ(form->charCountLabel()->text(), plat::str::fmt("%ld/500", static_cast<long>(plat::str::utf16Length(row.after))));
  }
  // A text longer than the limit that reaches the view anyway is cut, never inside a character.
  EXPECT_EQ(feedback_form::clamped(std::string(499, 'a') + emoji + "z"), std::string(499, 'a'));
  // clamped keeps units up to 500: the emoji would span 500 and 501, so it goes whole and the
  // trailing 'z' with it; an empty text counts as 0.
  EXPECT_EQ(feedback_form::counterText(""), "0/500");
}

// Each row rebuilds the app, so its service arrangement (a 500 fault, an empty list, the default
// list or twelve long names) is in place before the first types request.
TEST_F(FeedbackFormTest, TheTypeStripShowsNothingOnFailureAndScrollsSidewaysWithManyTypes) {
  struct Row {
    const char* name;
    std::function<void()> arrange;
    std::size_t buttons;
    bool scrolls;
  };
  const Row rows[] = {
      {"types fail", [] { service().control().setFault("feedback_types_url", {.status = 500}); }, 0, false},
      {"an empty list", [] { service().control().setFeedbackTypes(Json::array()); }, 0, false},
      {"a few types", [] {}, 0, false},
      {"many types", [] {
         Json many = Json::array();
         for (int i = 1; i <= 12; ++i) many.push_back({{"id", i}, {"name", "类型名称" + std::to_string(i)}});
         service().control().setFeedbackTypes(many);
       }, 12, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    row.arrange();
    auto s = openSettings();
    ASSERT_TRUE(s);
    auto form = HXAFeedBackViewController::create();
    s->navigationController()->pushViewController(form, true);
    robot().settle();
    // Waits for the types request itself, so the failure rows are judged after the answer rather
    // than before it.
    ASSERT_TRUE(waitFor([&] { return requestCount("feedback_types_url") >= 1; }));
    runUntilIdle();
    // The default list is checked only for having buttons and no scroll view at the front of the
    // container; that row's count and scroll flag are unused.
    if (std::string(row.name) == "a few types") {
      EXPECT_FALSE(form->typeButtons().empty());
      EXPECT_FALSE(std::dynamic_pointer_cast<ScrollView>(form->typeContainerView()->subviews().front()));
      continue;
    }
    EXPECT_EQ(form->typeButtons().size(), row.buttons);
    if (row.scrolls) {
      // With many types the container holds exactly one subview, a scroll view 34 points high,
      // wider in content than the container, holding every button.
      ASSERT_EQ(form->typeContainerView()->subviews().size(), 1u);
      auto strip = std::dynamic_pointer_cast<ScrollView>(form->typeContainerView()->subviews().front());
      ASSERT_TRUE(strip);
      EXPECT_GT(strip->contentSize().width, form->typeContainerView()->bounds().width());
      EXPECT_EQ(strip->contentSize().height, 34);
      EXPECT_EQ(form->typeButtons().back()->superview(), strip);
      // Every button stays in one row.
      for (const auto& b : form->typeButtons()) EXPECT_EQ(b->frame().minY(), 0);
    } else {
      // Rows without a strip offer no type to choose, so a submit with a message shows the
      // select-type toast.
      write(form, "有问题");
      submit(form);
      EXPECT_EQ(toastTexts(), std::vector<std::string>{L("feedback.select_type")});
    }
  }
}

TEST_F(FeedbackFormTest, AFailureKeepsTheInputAndASuccessSendsOnceThenCloses) {
  auto form = openForm();
  ASSERT_TRUE(form);
  chooseType(form, 0);
  write(form, "没有声音", "13800000000");
  // count = 1 limits the fault to one request, so the second submit reaches the normal answer.
  service().control().setFault("feedback_url", {.status = 500, .count = 1});
  submit(form);
  ASSERT_TRUE(waitFor([&] { return hasToast(L("feedback.failed")); }));
  // After the failure the button, message, contact and chosen type are all as they were before the
  // tap.
  EXPECT_TRUE(form->submitButton()->isEnabled());
  EXPECT_EQ(form->messageTextView()->text(), "没有声音");
  EXPECT_EQ(form->contactTextField()->text(), "13800000000");
  EXPECT_EQ(form->selectedTypeId(), form->feedbackTypes()[0].id);
  clearToasts();

  submit(form);
  ASSERT_TRUE(waitFor([&] { return hasToast(L("feedback.success")); }));
  // Two requests: the failed one and the successful one.
  EXPECT_EQ(requestCount("feedback_url"), 2);
  EXPECT_FALSE(form->submitButton()->isEnabled()) << "after a success the form cannot send again";
  // One second after the success the button is still disabled, a tap sends nothing and the form is
  // still on top.
  advance(1.0);
  robot().tap(form->submitButton());
  runUntilIdle();
  EXPECT_EQ(requestCount("feedback_url"), 2);
  EXPECT_EQ(robot().topController(), form);
  // At 1.5 s in all the form has closed, uncovering the settings screen it was pushed from.
  advance(0.5);
  robot().settle();
  EXPECT_NE(robot().topController(), form) << "the form closes 1.5 s after the success";
  EXPECT_EQ(robot().topController()->className(), "HXASettingViewController");
}

// Bytes that are not UTF-8, typed into the message and pasted into the contact, come in as
// U+FFFD: the form sends, and the request carries the text as it shows.
TEST_F(FeedbackFormTest, TextThatIsNotUtf8ComesInReplacedAndIsSent) {
  auto form = openForm();
  ASSERT_TRUE(form);
  chooseType(form, 0);
  form->messageTextView()->setText("");
  robot().tap(form->messageTextView());
  ASSERT_TRUE(form->messageTextView()->isFirstResponder());
  // One key's text each, as the window hands it over: a lone continuation byte, an overlong form.
  for (const std::string typed : {"没有\x80", "声音\xC0\xAF"}) form->messageTextView()->insertText(typed);
  form->contactTextField()->setText("");
  robot().paste(form->contactTextField(), "qq\xED\xA0\x80 \xF4\x90\x80\x80");
  // Each malformed run becomes a single U+FFFD; the valid characters around it are kept.
  EXPECT_EQ(form->messageTextView()->text(), "没有\uFFFD声音\uFFFD");
  EXPECT_EQ(form->contactTextField()->text(), "qq\uFFFD \uFFFD");
  submit(form);
  ASSERT_TRUE(waitFor([&] { return hasToast(L("feedback.success")); })) << "not sent";
  ASSERT_EQ(requestCount("feedback_url"), 1);
  const Json params = lastRequest("feedback_url")["params"];
  // The request carries the text exactly as displayed, replacement characters included.
  EXPECT_EQ(params["message"], "没有\uFFFD声音\uFFFD");
  EXPECT_EQ(params["contact"], "qq\uFFFD \uFFFD");
}

// Checks the form's pure rules without starting the app.
TEST(FeedbackFormRules, ASelectedTypeSurvivesARebuildOnlyWhenStillListed) {
  const std::vector<feedback_form::FeedbackType> types{{1, "a"}, {3, "b"}};
  // A chosen id survives only if it is still listed: 3 is, 2 is not, and -1 (nothing chosen) stays
  // -1.
  EXPECT_EQ(feedback_form::reconciledSelection(3, types), 3);
  EXPECT_EQ(feedback_form::reconciledSelection(2, types), -1);
  EXPECT_EQ(feedback_form::reconciledSelection(-1, types), -1);
  // An id given as the string "7" is read as 7, and an item without an id is dropped.
  EXPECT_EQ(feedback_form::typesFromAnswer(Json{{"items", {{{"id", "7"}, {"name", "x"}}, {{"name", "no id"}}}}}),
            (std::vector<feedback_form::FeedbackType>{{7, "x"}}));
  // An items value that is an object, or an answer that is an array, gives a result that tests
  // false.
  EXPECT_FALSE(feedback_form::typesFromAnswer(Json{{"items", Json::object()}}));
  EXPECT_FALSE(feedback_form::typesFromAnswer(Json::array()));
}

}  // namespace
}  // namespace settings_test
