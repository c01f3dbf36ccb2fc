// Generated video creatives: a short clip (MPEG-4 video and AAC audio) as one MP4 file and as
// an HLS stream (a playlist and MPEG-TS segments), made with libavformat in a temporary folder.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "service/stand_in_service.h"

namespace vexo::service {

namespace {

namespace fs = std::filesystem;

constexpr int kFps = 10;
constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int kSampleRate = 22050;

// Any negative libav return code becomes a runtime_error naming the stage and carrying
// av_strerror's text; zero and positive codes pass through untouched.
void check(int rc, const char* what) {
  if (rc < 0) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(rc, buf, sizeof buf);
    throw std::runtime_error(std::string("video: ") + what + ": " + buf);
  }
}

// Owns the format context and both encoder contexts, so a throw from check at any stage of encode
// still frees them. The two streams belong to oc and go with avformat_free_context. pb is closed
// only for formats that write through it.
struct Output {
  AVFormatContext* oc = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* vs = nullptr;
  AVStream* as = nullptr;
  ~Output() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    if (oc) {
      if (!(oc->oformat->flags & AVFMT_NOFILE)) avio_closep(&oc->pb);
      avformat_free_context(oc);
    }
  }
};

// A null frame flushes the encoder. After any send, the loop pulls every packet that is ready.
// EAGAIN means the encoder wants more input and EOF ends a flush. Timestamps are rescaled from the
// codec's time base (1/10 or 1/22050) to the stream's, because the muxer may replace the stream
// time base in write_header. For example, MPEG-TS uses 1/90000.
void drain(Output& o, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  check(avcodec_send_frame(codec, frame), "send frame");
  AVPacket* pkt = av_packet_alloc();
  while (true) {
    int rc = avcodec_receive_packet(codec, pkt);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    check(rc, "receive packet");
    av_packet_rescale_ts(pkt, codec->time_base, stream->time_base);
    pkt->stream_index = stream->index;
    check(av_interleaved_write_frame(o.oc, pkt), "write frame");
  }
  av_packet_free(&pkt);
}

// Encodes `seconds` of a clip whose colour drifts frame by frame and a 440 Hz tone into the
// named format at `path`; keyframes every `gopSeconds`.
void encode(const char* format, const fs::path& path, double seconds, double gopSeconds, AVDictionary* muxOptions) {
  av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are noise here
  Output o;
  // The format is chosen by name. For "hls" the path is the playlist, and the segments get their
  // own names from the options.
  check(avformat_alloc_output_context2(&o.oc, nullptr, format, path.c_str()), "output");

  const AVCodec* vc = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!vc || !ac) throw std::runtime_error("video: MPEG-4 or AAC encoder missing");
  o.vs = avformat_new_stream(o.oc, nullptr);
  o.video = avcodec_alloc_context3(vc);
  o.video->width = kWidth;
  o.video->height = kHeight;
  o.video->pix_fmt = AV_PIX_FMT_YUV420P;
  o.video->time_base = AVRational{1, kFps};
  o.video->framerate = AVRational{kFps, 1};
  // Keyframe spacing in frames. With gopSeconds 1.0 this is 10. With 2-second HLS segments it is
  // 20, so each segment can begin on a keyframe.
  o.video->gop_size = static_cast<int>(gopSeconds * kFps);
  // Without B-frames, packets leave the encoder in the same order the frames went in.
  o.video->max_b_frames = 0;
  o.video->bit_rate = 100000;
  // MPEG-TS segments keep no global header: there the decoder finds the stream's configuration
  // (MPEG-4's VOL header) only in the stream itself, before every keyframe. The HLS muxer asks
  // for a global header all the same, so the segments' video could never be decoded.
  const bool inBandVideoHeaders = std::string(format) == "hls";
  if ((o.oc->oformat->flags & AVFMT_GLOBALHEADER) && !inBandVideoHeaders) o.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(o.video, vc, nullptr), "open video encoder");
  check(avcodec_parameters_from_context(o.vs->codecpar, o.video), "video parameters");
  // This is only a request to the muxer; drain rescales to whatever time base the muxer settles
  // on.
  o.vs->time_base = o.video->time_base;

  o.as = avformat_new_stream(o.oc, nullptr);
  o.audio = avcodec_alloc_context3(ac);
  o.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
  o.audio->sample_rate = kSampleRate;
  // Mono, so each planar float frame has a single plane, data[0], which the sine loop fills.
  av_channel_layout_default(&o.audio->ch_layout, 1);
  o.audio->bit_rate = 32000;
  o.audio->time_base = AVRational{1, kSampleRate};
  if (o.oc->oformat->flags & AVFMT_GLOBALHEADER) o.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(o.audio, ac, nullptr), "open audio encoder");
  check(avcodec_parameters_from_context(o.as->codecpar, o.audio), "audio parameters");
  o.as->time_base = o.audio->time_base;

  // Formats flagged AVFMT_NOFILE open their own files, so pb is opened here only for the others.
  if (!(o.oc->oformat->flags & AVFMT_NOFILE)) check(avio_open(&o.oc->pb, path.c_str(), AVIO_FLAG_WRITE), "open file");
  // write_header consumes the options it recognises and leaves the rest in the dictionary. encode
  // owns muxOptions and frees whatever is left, so callers must not free it. nullptr means no
  // options.
  check(avformat_write_header(o.oc, &muxOptions), "header");
  av_dict_free(&muxOptions);

  AVFrame* vf = av_frame_alloc();
  vf->format = o.video->pix_fmt;
  vf->width = kWidth;
  vf->height = kHeight;
  check(av_frame_get_buffer(vf, 0), "video frame");
  AVFrame* af = av_frame_alloc();
  af->format = o.audio->sample_fmt;
  af->sample_rate = kSampleRate;
  check(av_channel_layout_copy(&af->ch_layout, &o.audio->ch_layout), "layout");
  // Every audio frame carries the encoder's full frame_size, so the last one can run past
  // `samples`.
  af->nb_samples = o.audio->frame_size;
  check(av_frame_get_buffer(af, 0), "audio frame");

  // Both counts are truncated. For example, seconds 1.5 gives 15 frames and 33075 samples.
  const std::int64_t frames = static_cast<std::int64_t>(seconds * kFps);
  const std::int64_t samples = static_cast<std::int64_t>(seconds * kSampleRate);
  std::int64_t nextFrame = 0, nextSample = 0;
  // Each pass encodes from whichever stream is earlier in time, which feeds the muxer in near time
  // order. For example, frame 3 (0.3 s) against sample 6144 (about 0.279 s) sends audio first.
  // Ties go to video.
  while (nextFrame < frames || nextSample < samples) {
    const bool videoFirst = nextSample >= samples ||
                            (nextFrame < frames && av_compare_ts(nextFrame, o.video->time_base, nextSample, o.audio->time_base) <= 0);
    if (videoFirst) {
      check(av_frame_make_writable(vf), "writable");
      // Integer luma ramp from 40 towards 220. With 20 frames, frame 10 gives 40 + 1800/20 = 130.
      // The right half uses 255 minus the shade.
      const int shade = static_cast<int>(40 + (nextFrame * 180) / std::max<std::int64_t>(frames, 1));
      // Rows are addressed through linesize because a plane's rows may be padded past its width.
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) vf->data[0][y * vf->linesize[0] + x] = static_cast<std::uint8_t>(x < kWidth / 2 ? shade : 255 - shade);
      // In YUV420P the chroma planes are half size in each direction, 48 by 32 here.
      for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) {
          vf->data[1][y * vf->linesize[1] + x] = 90;
          vf->data[2][y * vf->linesize[2] + x] = 200;
        }
      vf->pts = nextFrame++;
      drain(o, o.video, o.vs, vf);
    } else {
      // The encoder may still hold a reference to the previous frame's buffer, so the frame is
      // made writable before it is overwritten.
      check(av_frame_make_writable(af), "writable");
      auto* data = reinterpret_cast<float*>(af->data[0]);
      for (int i = 0; i < af->nb_samples; ++i)
        data[i] = 0.2f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(nextSample + i) / kSampleRate));
      af->pts = nextSample;
      nextSample += af->nb_samples;
      drain(o, o.audio, o.as, af);
    }
  }
  // Both encoders are flushed before the trailer; any packets they still buffer would otherwise
  // never be written.
  drain(o, o.video, o.vs, nullptr);
  drain(o, o.audio, o.as, nullptr);
  check(av_write_trailer(o.oc), "trailer");
  av_frame_free(&vf);
  av_frame_free(&af);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// mkdtemp replaces the XXXXXX in place and creates a uniquely named folder. The destructor removes
// the whole tree and ignores errors, so it never throws.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vexo-video-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("video: no temporary folder");
    path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

}  // namespace

// The return value is read before the TempDir destructor removes the folder. Keyframes come once a
// second.
std::string makeMp4Video(double seconds) {
  TempDir dir;
  encode("mp4", dir.path / "clip.mp4", seconds, 1.0, nullptr);
  return readFile(dir.path / "clip.mp4");
}

HlsVideo makeHlsVideo(double seconds, double segmentSeconds) {
  TempDir dir;
  AVDictionary* options = nullptr;
  // hls_list_size 0 keeps every segment in the playlist, and the vod type marks the list as
  // complete.
  av_dict_set(&options, "hls_time", std::to_string(segmentSeconds).c_str(), 0);
  av_dict_set(&options, "hls_list_size", "0", 0);
  av_dict_set(&options, "hls_playlist_type", "vod", 0);
  av_dict_set(&options, "hls_segment_filename", (dir.path / "seg%d.ts").c_str(), 0);
  encode("hls", dir.path / "index.m3u8", seconds, segmentSeconds, options);
  HlsVideo out;
  out.playlist = readFile(dir.path / "index.m3u8");
  // Segments are numbered from 0. Collection stops at the first missing index.
  for (int i = 0;; ++i) {
    const fs::path segment = dir.path / ("seg" + std::to_string(i) + ".ts");
    if (!fs::exists(segment)) break;
    out.segments.push_back(readFile(segment));
  }
  return out;
}

}  // namespace vexo::service
