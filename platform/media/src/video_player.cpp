#include "plat/video_player.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "plat/hls_relay.h"
#include "plat/context.h"
#include "plat/log.h"
#include "plat/net/asset_download.h"
#include "plat/net/http_client.h"
#include "plat/net/url_policy.h"
#include "plat/strings.h"
#include "plat/ui/view.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

constexpr const char* kVideoCacheFolder = "HXAVideoCache";
constexpr const char* kPackageFolderPrefix = "com.apple.UserManagedAssets.";
constexpr const char* kPackageSuffix = ".movpkg";

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// `path` below `folder` once both are resolved (no ".." or link leads out).
bool isInside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // trailing separator
    if (pi == p.end() || *pi != *fi) return false;
  }
  return pi != p.end();
}

// The package directory a path lies in (the path itself or one of its parents), when that
// directory ends ".movpkg" and sits in an asset folder of the library.
std::optional<fs::path> packageOf(const fs::path& path, const fs::path& library) {
  std::error_code ec;
  const fs::path lib = fs::weakly_canonical(library, ec);
  if (ec) return std::nullopt;
  const fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  for (fs::path at = p; !at.empty() && at != at.parent_path(); at = at.parent_path()) {
    if (!endsWith(at.filename().string(), kPackageSuffix)) continue;
    const fs::path folder = at.parent_path();
    if (folder.parent_path() == lib && startsWith(folder.filename().string(), kPackageFolderPrefix)) return at;
    return std::nullopt;
  }
  return std::nullopt;
}

// The first playlist of a package, by name.
std::optional<std::string> firstPlaylist(const fs::path& package) {
  std::error_code ec;
  std::vector<fs::path> found;
  for (auto it = fs::recursive_directory_iterator(package, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_regular_file(ec) && it->path().extension() == ".m3u8") found.push_back(it->path());
  }
  if (found.empty()) return std::nullopt;
  std::sort(found.begin(), found.end());
  return found.front().string();
}

// A package's own playlist (written by the asset download session) as the relay's list: every
// segment a plain file name beside the playlist, the list ended and within the package limits.
// None when it is anything else.
std::optional<std::pair<net::HlsPlaylist, std::vector<media::HlsRelay::File>>> packageList(const fs::path& playlist) {
  std::error_code ec;
  const auto size = fs::file_size(playlist, ec);
  if (ec || static_cast<std::int64_t>(size) > net::kPlaylistBodyLimit) return std::nullopt;
  std::ifstream in(playlist, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  auto media = net::parseHlsPlaylist(text);
  const net::AssetDownloadOptions limits;
  if (!media || media->isMaster || media->unsupported || !media->ended || media->segments.empty() ||
      media->segments.size() > limits.maxSegments)
    return std::nullopt;
  std::vector<std::string> names;
  if (media->mapURI) names.push_back(*media->mapURI);
  for (const auto& segment : media->segments) names.push_back(segment.second);
  std::vector<media::HlsRelay::File> files;
  const fs::path folder = playlist.parent_path();
  for (const auto& name : names) {
    if (name.empty() || name.front() == '.' || name.find_first_of("/\\:%") != std::string::npos) return std::nullopt;
    if (!fs::is_regular_file(folder / name, ec)) return std::nullopt;
    files.push_back({std::string(), folder / name});
  }
  return std::make_pair(std::move(*media), std::move(files));
}

}  // namespace

bool video::isStreamedPlaylist(const std::string& source) {
  return (startsWith(source, "http://") || startsWith(source, "https://")) && source.find(".m3u8") != std::string::npos;
}

std::optional<std::string> video::playableSource(Context& ctx, const std::string& source) {
  if (source.empty()) return std::nullopt;
  if (startsWith(source, "http://") || startsWith(source, "https://")) {
    if (!net::isAllowedURL(source)) return std::nullopt;
    return source;
  }
  std::string path = source;
  if (startsWith(path, "file://")) path = path.substr(7);
  if (path.empty() || path.front() != '/') return std::nullopt;  // other schemes, relative paths
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  if (auto package = packageOf(path, ctx.sandbox().library())) {
    if (fs::is_directory(path, ec)) return firstPlaylist(path);
    return path;
  }
  if (fs::is_regular_file(path, ec) && isInside(path, ctx.sandbox().caches() / kVideoCacheFolder)) return path;
  return std::nullopt;
}

// Forwards the output's reports to the player while it lives.
class VideoPlayer::Relay final : public VideoOutputListener {
 public:
  explicit Relay(std::weak_ptr<VideoPlayer> player) : player_(std::move(player)) {}
  void videoStarted() override {
    if (auto p = player_.lock()) p->started();
  }
  void videoEnded() override {
    if (auto p = player_.lock()) p->ended();
  }
  void videoFailed(const std::string& reason) override {
    if (auto p = player_.lock()) p->failed(reason);
  }
  void videoStalled() override {
    if (auto p = player_.lock()) p->stalled();
  }
  void videoFrame() override {
    if (auto p = player_.lock()) p->frame();
  }

 private:
  std::weak_ptr<VideoPlayer> player_;
};

std::shared_ptr<VideoPlayer> VideoPlayer::playerWithSource(const std::string& source, std::shared_ptr<const void> item) {
  auto player = std::make_shared<VideoPlayer>();
  player->source_ = source;
  player->item_ = std::move(item);
  player->relay_ = std::make_shared<Relay>(player);
  auto& ctx = Context::current();
  auto playable = video::playableSource(ctx, source);
  // An offline package plays from its own playlist, through a relay.
  if (playable && !video::isStreamedPlaylist(*playable) && packageOf(*playable, ctx.sandbox().library())) {
    if (auto list = packageList(*playable)) {
      player->relayPlaylist_ = std::make_shared<const net::HlsPlaylist>(std::move(list->first));
      player->relayFiles_ = std::move(list->second);
      player->relayFileLimit_ = net::AssetDownloadOptions{}.maxBytes;
    } else {
      playable.reset();
    }
  }
  if (!playable) {
    plat::log("⚠️ 视频地址不可播放: " + source);
    player->failed_ = true;
    std::weak_ptr<VideoPlayer> weak = player;
    ctx.dispatcher().main().async([weak] {
      if (auto p = weak.lock()) p->post(kPlayerItemFailedToPlayToEndTimeNotification);
    });
    return player;
  }
  player->playable_ = *playable;
  if (video::isStreamedPlaylist(*playable)) {
    player->checkPlaylist();
    return player;
  }
  player->openOutput();
  return player;
}

// A streamed playlist is fetched by the app first and held to the limits of an offline package;
// the output only ever gets the copy of the media playlist that passed them (a master
// playlist's chosen variant), so libmpv never indexes a list of a million segments or follows a
// live one, whatever the host answers later.
void VideoPlayer::checkPlaylist() {
  auto& ctx = Context::current();
  checking_ = true;
  checkRequest_ = std::make_shared<net::HttpTaskPtr>();
  std::weak_ptr<VideoPlayer> weak = sharedAs<VideoPlayer>();
  net::fetchMediaPlaylist(
      net::httpClient(ctx), playable_, net::AssetDownloadOptions{}, checkRequest_,
      [weak](std::optional<net::CheckedMediaPlaylist> checked, std::optional<net::NetError> error) {
        auto self = weak.lock();
        if (!self || !self->checking_) return;
        self->checking_ = false;
        self->checkRequest_.reset();
        if (!checked) return self->failed("HLS playlist refused: " + (error ? error->description : std::string()));
        const auto addresses = net::mediaPlaylistFiles(*checked);
        self->relayPlaylist_ = std::make_shared<const net::HlsPlaylist>(checked->playlist);
        self->relayFiles_.clear();
        for (const auto& address : addresses) self->relayFiles_.push_back({address, {}});
        self->relayFileLimit_ = net::segmentBodyLimit(net::AssetDownloadOptions{}, addresses.size());
        self->openOutput();
        if (self->output_ && self->wantsPlay_) self->output_->play();
      });
}

void VideoPlayer::openOutput() {
  auto* ctx = Context::currentOrNull();
  if (!ctx) return;
  if (auto factory = ctx->service<VideoOutputFactory>()) output_ = factory->makeOutput(relay_);
  if (!output_) return;
  if (muted_) output_->setMuted(true);
  if (!title_.empty()) output_->setTitle(title_);
  if (relayPlaylist_) {
    net::HttpClient* client = nullptr;
    for (const auto& file : relayFiles_)
      if (!file.remote.empty()) client = &net::httpClient(*ctx);
    streamRelay_ = media::HlsRelay::start(ctx->dispatcher(), client, *relayPlaylist_, relayFiles_, relayFileLimit_,
                                         ctx->sandbox().temporary());
    if (!streamRelay_) return failed("the stream relay could not be started");
    output_->open(streamRelay_->url());
    return;
  }
  output_->open(playable_);
}

void VideoPlayer::closeOutput() {
  if (!output_) return;
  // The last frame stays on show, and the time where the video stopped.
  if (auto f = output_->currentFrame()) lastFrame_ = std::move(f);
  closedAt_ = output_->currentTime();
  auto output = std::move(output_);
  output_ = nullptr;
  output->close();
  streamRelay_.reset();
}

std::shared_ptr<VideoPlayer> VideoPlayer::playerWithPlayerItem(const media::PlayerItemPtr& item) {
  if (!item) return playerWithSource(std::string());
  auto player = playerWithSource(item->playbackSource(), item);
  player->currentItem_ = item;
  return player;
}

VideoPlayer::~VideoPlayer() {
  checking_ = false;
  if (checkRequest_ && *checkRequest_) (*checkRequest_)->cancel();
  if (output_) output_->close();
  streamRelay_.reset();
}

const void* VideoPlayer::notificationObject() const { return item_ ? item_.get() : static_cast<const void*>(this); }

void VideoPlayer::play() {
  wantsPlay_ = true;
  if (failed_) return;
  // Back at the start after an end: a new output plays the video again (a playlist still under
  // its check opens one once it has passed).
  if (!output_ && !ended_ && !checking_ && !playable_.empty()) openOutput();
  if (output_) output_->play();
}

void VideoPlayer::pause() {
  wantsPlay_ = false;
  if (output_) output_->pause();
}

void VideoPlayer::seekToZero() {
  if (failed_) return;
  if (ended_) {
    // The ended video's output is closed: the next play() opens a new one at the start.
    ended_ = false;
    closedAt_ = 0;
    return;
  }
  if (output_) output_->seekToZero();
}

double VideoPlayer::rate() const { return output_ && wantsPlay_ && !ended_ && !failed_ && output_->isRunning() ? 1 : 0; }

double VideoPlayer::currentTime() const { return output_ ? output_->currentTime() : closedAt_; }

void VideoPlayer::setMuted(bool muted) {
  muted_ = muted;
  if (output_) output_->setMuted(muted);
}

void VideoPlayer::setTitle(const std::string& title) {
  title_ = title;
  if (output_) output_->setTitle(title);
}

ui::ImagePtr VideoPlayer::currentFrame() const {
  if (output_)
    if (auto f = output_->currentFrame()) return f;
  return lastFrame_;
}

void VideoPlayer::started() {}

void VideoPlayer::ended() {
  if (ended_) return;
  ended_ = true;
  // An ended video holds no decoder: its output closes, its last frame stays.
  closeOutput();
  post(kPlayerItemDidPlayToEndTimeNotification);
}

void VideoPlayer::failed(const std::string& reason) {
  if (failed_) return;
  failed_ = true;
  plat::log("❌ 视频播放失败: " + reason);
  closeOutput();
  post(kPlayerItemFailedToPlayToEndTimeNotification);
}

void VideoPlayer::stalled() { post(kPlayerItemPlaybackStalledNotification); }

void VideoPlayer::frame() {
  if (frameHandler_) frameHandler_();
}

void VideoPlayer::post(const char* name) {
  // Observers may drop the player from inside the post.
  auto keep = shared_from_this();
  Context::current().notifications().post(name, notificationObject());
}

// ---- layer and view controller ----

std::shared_ptr<PlayerLayer> PlayerLayer::playerLayerWithPlayer(VideoPlayerPtr player) {
  auto layer = std::make_shared<PlayerLayer>();
  layer->player_ = std::move(player);
  return layer;
}

ui::ImagePtr PlayerLayer::contentsImage() const {
  if (player_) {
    if (auto f = player_->currentFrame()) return f;
  }
  return poster_;
}

ui::ContentsGravity PlayerLayer::contentsGravity() const {
  switch (gravity_) {
    case VideoGravity::ResizeAspect:
      return ui::ContentsGravity::ResizeAspect;
    case VideoGravity::ResizeAspectFill:
      return ui::ContentsGravity::ResizeAspectFill;
    case VideoGravity::Resize:
      return ui::ContentsGravity::Resize;
  }
  return ui::ContentsGravity::ResizeAspect;
}

void PlayerViewController::loadView() {
  ui::ViewController::loadView();
  view()->setBackgroundColor(ui::Color::black());
  layer_ = PlayerLayer::playerLayerWithPlayer(player_);
  layer_->setVideoGravity(gravity_);
  view()->layer().addSublayer(layer_);
}

void PlayerViewController::viewDidLayoutSubviews() {
  ui::ViewController::viewDidLayoutSubviews();
  if (layer_) layer_->setFrame(view()->bounds());
}

void PlayerViewController::setPlayer(VideoPlayerPtr player) {
  player_ = std::move(player);
  if (layer_) layer_->setPlayer(player_);
}

void PlayerViewController::setVideoGravity(VideoGravity g) {
  gravity_ = g;
  if (layer_) layer_->setVideoGravity(g);
}

}  // namespace plat
