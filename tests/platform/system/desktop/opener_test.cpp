// The system opener, the mail hand-over and the process launcher: only http and https reach
// xdg-open, as its only argument; mail recipients that could read as options or mailto
// parameters are refused; arguments reach a real program literally, without a shell.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "plat/mail.h"
#include "plat/process.h"
#include "plat/ui/runtime.h"
#include "plat/ui/window.h"
#include "plat/url_opener.h"
#include "plat_test/test_platform.h"

namespace {

TEST(SystemOpener, OnlyHttpAndHttpsReachXdgOpenAsTheOnlyArgument) {
  plat_test::TestPlatform p;
  auto launcher = std::make_shared<plat::RecordingProcessLauncher>();
  launcher->setAvailable("xdg-open", true);
  p.ctx().setService<plat::ProcessLauncher>(launcher);
  auto& app = plat::ui::Runtime::of(p.ctx()).application();
  plat::SystemOpener::installAsOpenHandler(app, p.ctx());

  struct Row {
    const char* url;
    bool opens;
  };
  const Row rows[] = {
      {"https://example.com/landing?a=1&b=2", true},
      {"http://127.0.0.1:8080/pages/privacy", true},
      {"HTTPS://Example.com", true},
      {"file:///etc/passwd", false},
      {"-x", false},
      {"--help", false},
      {"https://exa mple.com/", false},
      {"https://example.com/\n--x", false},
      {"javascript:alert(1)", false},
      {"mailto:someone@example.com", false},
      {"https://", false},
      {"https:example.com", false},
      {"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const auto before = launcher->spawned().size();
    std::optional<bool> reported;
    app.openURL(row.url, [&](bool ok) { reported = ok; });
    p.runUntilIdle();
    EXPECT_EQ(reported, row.opens);
    const auto spawned = launcher->spawned();
    if (row.opens) {
      ASSERT_EQ(spawned.size(), before + 1);
      EXPECT_EQ(spawned.back(), (std::vector<std::string>{"xdg-open", row.url}));
    } else {
      EXPECT_EQ(spawned.size(), before);
    }
  }
}

TEST(SystemOpener, WithoutAnInstalledLauncherNothingStarts) {
  plat_test::TestPlatform p;
  plat::SystemOpener opener(plat::ProcessLauncher::of(p.ctx()));
  EXPECT_FALSE(opener.openURL("https://example.com"));
  EXPECT_FALSE(plat::ProcessLauncher::of(p.ctx()).hasProgram("sh"));
  EXPECT_FALSE(plat::MailComposeViewController::canSendMail());
}

TEST(MailComposer, OnlyPlainAddressesAreHandedOver) {
  struct Row {
    const char* address;
    bool sendable;
  };
  const Row rows[] = {
      {"support@example.com", true},
      {"first.last+tag@mail.example-host.org", true},
      {"-x@example.com", false},
      {"--attach=/etc/passwd", false},
      {"a b@example.com", false},
      {"support@example.com ", false},
      {"mailto:a@example.com?attach=/etc/passwd", false},
      {"a@b@example.com", false},
      {"@example.com", false},
      {"support@", false},
      {"", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    EXPECT_EQ(plat::MailComposeViewController::isSendableAddress(row.address), row.sendable);
    auto composer = plat::MailComposeViewController::create();
    composer->setToRecipients({row.address});
    auto argv = composer->commandLine();
    if (row.sendable) {
      ASSERT_TRUE(argv);
      EXPECT_EQ(*argv, (std::vector<std::string>{"xdg-email", row.address}));
    } else {
      EXPECT_FALSE(argv);
    }
  }
  auto composer = plat::MailComposeViewController::create();
  composer->setToRecipients({"-x", "support@example.com"});
  composer->setSubject("Hello; rm -rf ~");
  composer->setMessageBody("--body", false);
  EXPECT_EQ(composer->commandLine(),
            (std::vector<std::string>{"xdg-email", "--subject", "Hello; rm -rf ~", "--body", "--body", "support@example.com"}));
}

TEST(ProcessLauncher, ArgumentsReachARealProgramLiterallyWithoutAShell) {
  plat_test::TestPlatform p;
  const auto dir = plat_test::TestPlatform::makeTempDir("vexo-launcher");
  const auto script = dir / "args.sh";
  const auto out = dir / "out.txt";
  const auto marker = dir / "marker";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\nout=\"$1\"\nshift\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out\"\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  plat::PosixProcessLauncher launcher;
  EXPECT_TRUE(launcher.hasProgram("sh"));
  EXPECT_FALSE(launcher.hasProgram("vexo-no-such-program"));
  EXPECT_TRUE(launcher.hasProgram(script.string()));
  const std::vector<std::string> args{"a b; touch " + marker.string(), "$(touch " + marker.string() + ")", "-x", "`id`"};
  std::vector<std::string> argv{script.string(), out.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  EXPECT_EQ(launcher.run(argv), 0);
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines, args);
  EXPECT_FALSE(std::filesystem::exists(marker)) << "an argument was run as shell syntax";
  EXPECT_FALSE(launcher.run({"vexo-no-such-program"}));
  EXPECT_FALSE(launcher.spawn({}));
  std::filesystem::remove_all(dir);
}

TEST(ProcessLauncher, AWatchedProgramTellsHowItEnded) {
  plat::PosixProcessLauncher launcher;
  struct Row {
    std::vector<std::string> argv;
    std::optional<int> status;
  };
  const Row rows[] = {
      {{"sh", "-c", "exit 0"}, 0},
      {{"sh", "-c", "exit 3"}, 3},
      {{"sh", "-c", "kill -9 $$"}, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.argv.back());
    auto child = launcher.start(row.argv);
    ASSERT_TRUE(child);
    // The program runs outside: poll its end.
    for (int i = 0; i < 500 && !child->hasEnded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(child->hasEnded());
    EXPECT_EQ(child->exitStatus(), row.status);
  }
  EXPECT_FALSE(launcher.start({"vexo-no-such-program"}));
  // One still running when its watch goes is left to end by itself.
  EXPECT_TRUE(launcher.start({"sh", "-c", "sleep 0.2"}));
}

TEST(MailComposer, AHandOverThatNoMailClientTakesFails) {
  plat_test::TestPlatform p;
  auto launcher = std::make_shared<plat::RecordingProcessLauncher>();
  p.ctx().setService<plat::ProcessLauncher>(launcher);
  launcher->setAvailable(plat::MailComposeViewController::kMailProgram, true);
  struct Recorder : plat::MailComposeViewControllerDelegate {
    std::vector<plat::MailComposeResult> results;
    void didFinishWithResult(plat::MailComposeViewController&, plat::MailComposeResult r,
                             const std::optional<std::string>&) override {
      results.push_back(r);
    }
  };
  struct Row {
    int exitStatus;
    plat::MailComposeResult result;
  };
  for (const Row& row : {Row{0, plat::MailComposeResult::Sent}, Row{3, plat::MailComposeResult::Failed},
                         Row{1, plat::MailComposeResult::Failed}}) {
    SCOPED_TRACE(row.exitStatus);
    launcher->setExitStatus(plat::MailComposeViewController::kMailProgram, row.exitStatus);
    auto recorder = std::make_shared<Recorder>();
    auto composer = plat::MailComposeViewController::create();
    composer->setToRecipients({"support@example.com"});
    composer->setMailComposeDelegate(recorder);
    composer->viewDidAppear(false);
    p.runUntilIdle();
    EXPECT_EQ(recorder->results, std::vector<plat::MailComposeResult>{row.result});
  }
}

}  // namespace
