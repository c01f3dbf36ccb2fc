/*
 * Tests the context's TrackingService. Its status stays NotDetermined until the installed prompt
 * answers. Requests made while the question is open share one prompt, and every request gets the
 * answer on the main queue. A restart keeps the stored answer. The advertising and vendor
 * identifiers depend on the provider, the status and the machine id file.
 */
#include "plat/tracking.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "plat_test/test_platform.h"

namespace {

using Status = plat::TrackingAuthorizationStatus;

TEST(Tracking, NotDeterminedUntilAnsweredThenTheAnswer) {
  plat_test::TestPlatform p;
  auto& t = plat::TrackingService::of(p.ctx());
  // Holds the completion handed to the prompt, so the test can answer later, after checking that
  // nothing was reported yet.
  plat::TrackingService::Completion answer;
  t.setPrompt([&](plat::TrackingService::Completion a) { answer = a; });
  EXPECT_EQ(t.authorizationStatus(), Status::NotDetermined);

  std::vector<Status> seen;
  t.requestAuthorization([&](Status s) { seen.push_back(s); });
  // A second request while the prompt is open does not prompt again; promptCount below stays 1.
  t.requestAuthorization([&](Status s) { seen.push_back(s); });  // while the question is open
  p.runUntilIdle();
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(t.promptCount(), 1);
  ASSERT_TRUE(answer);
  answer(Status::Authorized);
  EXPECT_TRUE(seen.empty());  // completions run on the main queue, not inside the answer
  p.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<Status>{Status::Authorized, Status::Authorized}));
  EXPECT_EQ(t.authorizationStatus(), Status::Authorized);

  // Once answered, a request does not prompt and accepts a null completion; requestCount still
  // counts all three calls.
  t.requestAuthorization(nullptr);
  EXPECT_EQ(t.promptCount(), 1);
  EXPECT_EQ(t.requestCount(), 3);
}

TEST(Tracking, TheAnswerIsAskedOncePerInstallation) {
  plat_test::TestPlatform p;
  // No prompt is installed here, so the desktop answers on its own.
  plat::TrackingService::of(p.ctx()).requestAuthorization(nullptr);
  p.runUntilIdle();
  EXPECT_EQ(plat::TrackingService::of(p.ctx()).authorizationStatus(), Status::Denied);  // the desktop declines
  // The answer survives a restart of the platform, so the new service reports Denied without
  // prompting.
  p.restart();
  auto& t = plat::TrackingService::of(p.ctx());
  EXPECT_EQ(t.authorizationStatus(), Status::Denied);
  Status got = Status::NotDetermined;
  t.requestAuthorization([&](Status s) { got = s; });
  p.runUntilIdle();
  EXPECT_EQ(got, Status::Denied);
  EXPECT_EQ(t.promptCount(), 0);
}

TEST(Tracking, AdvertisingIdentifierByProviderAndStatus) {
  plat_test::TestPlatform p;
  auto& t = plat::TrackingService::of(p.ctx());
  EXPECT_EQ(t.advertisingIdentifier(), std::nullopt);  // no provider on this platform
  t.setAdvertisingIdentifierProvider([] { return std::string("6D92078A-8246-4BA4-AE5B-76104861E7DC"); });
  // A provider alone is not enough: until the status is Authorized, kZeroIdentifier is returned in
  // place of the provider's value.
  EXPECT_EQ(t.advertisingIdentifier(), std::string(plat::TrackingService::kZeroIdentifier));
  t.setPrompt([](plat::TrackingService::Completion a) { a(Status::Authorized); });
  t.requestAuthorization(nullptr);
  p.runUntilIdle();
  EXPECT_EQ(t.advertisingIdentifier(), std::string("6D92078A-8246-4BA4-AE5B-76104861E7DC"));
}

TEST(Tracking, VendorIdentifierIsAnAppSpecificMachineId) {
  auto dir = plat_test::TestPlatform::makeTempDir();
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return dir / name;
  };
  // These two contents differ only in their last character, yet must map to different ids, while
  // the same file must map to the same id every time.
  auto a = write("a", "4c2a7b0e1d9f4e8a9b3c5d6e7f801234\n");
  auto b = write("b", "4c2a7b0e1d9f4e8a9b3c5d6e7f801235\n");
  auto id = plat::TrackingService::appSpecificMachineId(a);
  ASSERT_TRUE(id);
  // Expected form: uppercase hex in 8-4-4-4-12 groups, with 4 opening the third group and 8, 9, A
  // or B opening the fourth.
  EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"))) << *id;
  EXPECT_EQ(id, plat::TrackingService::appSpecificMachineId(a));
  EXPECT_NE(id, plat::TrackingService::appSpecificMachineId(b));
  // A content that is too short, one that is not hex, and a missing file each give no id.
  EXPECT_EQ(plat::TrackingService::appSpecificMachineId(write("short", "1234")), std::nullopt);
  EXPECT_EQ(plat::TrackingService::appSpecificMachineId(write("bad", std::string(32, 'z'))), std::nullopt);
  EXPECT_EQ(plat::TrackingService::appSpecificMachineId(dir / "missing"), std::nullopt);
  std::filesystem::remove_all(dir);

  plat_test::TestPlatform p;
  auto& t = plat::TrackingService::of(p.ctx());
  // The vendor identifier is whatever was last set, and nullopt clears it.
  t.setVendorIdentifier(std::nullopt);
  EXPECT_EQ(t.vendorIdentifier(), std::nullopt);
  t.setVendorIdentifier("V-1");
  EXPECT_EQ(t.vendorIdentifier(), std::string("V-1"));
}

}  // namespace
