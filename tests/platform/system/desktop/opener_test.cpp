// The system opener, the mail hand-over and the process launcher: only http and https reach
// xdg-open, as its only argument; mail recipients that could read as options or mailto
// parameters are refused; arguments reach a real program literally, without a shell.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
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

// A helper program's chatter (xdg-open names every browser it looked for and did not find)
// stays out of the terminal the app runs in, however the helper is started: left to run (the
// URL opener), watched (the mail hand-over) or waited for. The test's own output goes to a pipe
// while the helper starts; the helper reports its end through a second pipe on descriptor 9
// (what held that number before is put back afterwards),
// so reading both to their ends waits for it without a timer.
TEST(ProcessLauncher, AHelpersOutputStaysOutOfTheAppsTerminal) {
  plat_test::TempDir dir("vexo-launcher-quiet");
  const auto script = dir.path() / "noisy.sh";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\n"
         "for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17; do echo \"$0: 1: browser$i: not found\" >&2; done\n"
         "echo opened\n"
         "echo ended >&9\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  plat::PosixProcessLauncher launcher;
  struct Row {
    const char* name;
    std::function<bool()> start;
  };
  const std::vector<std::string> argv{script.string()};
  const Row rows[] = {
      {"spawn", [&] { return launcher.spawn(argv); }},
      {"start", [&] { return launcher.start(argv) != nullptr; }},
      {"run", [&] { return launcher.run(argv) == 0; }},
  };
  auto readToEnd = [](int fd) {
    std::string text;
    char buffer[512];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int terminal[2], ended[2];
    ASSERT_EQ(::pipe2(terminal, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(ended, O_CLOEXEC), 0);
    // The pipes' own descriptors stay clear of 9: a pipe end made as 9 would be closed below, or
    // kept as "what held 9 before", and the read would wait for ever on a writer of its own.
    for (int* end : {&terminal[0], &terminal[1], &ended[0], &ended[1]}) {
      const int moved = ::fcntl(*end, F_DUPFD_CLOEXEC, 10);
      ASSERT_GE(moved, 10);
      ::close(*end);
      *end = moved;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    // Descriptor 9 may be inherited from whoever runs the tests: keep it aside and put it back.
    const int savedNine = ::fcntl(9, F_DUPFD_CLOEXEC, 10);
    const int savedOut = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 10);
    const int savedErr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
    ::dup2(terminal[1], STDOUT_FILENO);
    ::dup2(terminal[1], STDERR_FILENO);
    ::dup2(ended[1], 9);  // inherited by the helper
    ::close(terminal[1]);
    ::close(ended[1]);
    const bool started = row.start();
    ::close(9);
    if (savedNine >= 0) {
      ::dup2(savedNine, 9);
      ::close(savedNine);
    }
    ::dup2(savedOut, STDOUT_FILENO);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedOut);
    ::close(savedErr);
    EXPECT_EQ(readToEnd(ended[0]), started ? "ended\n" : "");
    EXPECT_TRUE(started);
    EXPECT_EQ(readToEnd(terminal[0]), "");
  }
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
