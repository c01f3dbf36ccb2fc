#pragma once
// The ad screens in the running app against the stand-in service: a demo user logged in with a
// listening history (so the mini player is on the window), the chapter engine faked, and the ad
// videos on scripted outputs (or libmpv with no audio output). Items are made here, their
// creatives served by the stand-in ("/img/<name>.png" in a colour of the name, "/video/<name>.mp4"
// a generated two-second clip).
#include <memory>
#include <string>

#include "HXAAdsModels.h"
#include "player_app_fixture.h"
#include "plat/fake_video.h"
#include "plat/mpv_video.h"
#include "plat/video_player.h"

namespace ad_screens_test {

class AdScreensTest : public player_app_test::PlayerAppTest {
 protected:
  void SetUp() override {
    PlayerAppTest::SetUp();
    videos = std::make_shared<plat::FakeVideoOutputs>(platform().dispatcher());
    ctx().setService<plat::VideoOutputFactory>(videos);
  }
  // Real videos: libmpv with no audio output.
  void installMpvVideos() { ctx().setService<plat::VideoOutputFactory>(plat::MpvVideoOutputs::create(platform().dispatcher(), {"null", 640, {}})); }

  static std::string img(const std::string& name) { return service().baseUrl() + "/img/" + name + ".png"; }
  static std::string video(const std::string& name) { return service().baseUrl() + "/video/" + name + ".mp4"; }

  struct ItemSpec {
    std::string type = "image";
    std::string url;
    std::int64_t skipMs = 0;
    std::int64_t displayMs = 0;
    bool muted = false;
    std::string landing;
    std::string target;
  };
  std::shared_ptr<HXAAdsItemModel> item(const ItemSpec& s) {
    auto i = std::make_shared<HXAAdsItemModel>();
    i->ad_id = ++nextAdId_;
    i->creative_type = s.type;
    i->creative_url = s.url;
    i->skip_delay_ms = s.skipMs;
    i->display_duration_ms = s.displayMs;
    i->muted = s.muted;
    if (!s.landing.empty()) i->landing_url = s.landing;
    if (!s.target.empty()) i->landing_target = s.target;
    return i;
  }

  std::shared_ptr<plat::FakeVideoOutputs> videos;

 private:
  std::int64_t nextAdId_ = 100;
};

}  // namespace ad_screens_test
