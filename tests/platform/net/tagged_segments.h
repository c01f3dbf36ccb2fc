#pragma once
// Segment bodies behind ID3v2 tags, as a hostile host may send them to a demuxer that skips
// such tags before it looks at what a body is. A tag's header holds its size in four bytes of
// seven bits each, and a flag for a footer of ten more bytes.
#include <cstddef>
#include <string>
#include <vector>

namespace net_test {

// A tag of `size` bytes after its header (and its footer when `footer`); `declared` is the size
// its header gives, when that is not its own.
inline std::string id3Tag(std::size_t size, bool footer = false, std::size_t declared = 0) {
  const std::size_t told = declared ? declared : size;
  std::string tag = std::string("ID3\x04\x00", 5) + static_cast<char>(footer ? 0x10 : 0);
  for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>((told >> shift) & 0x7f);
  tag += std::string(size, 'T');
  if (footer) tag += std::string("3DI\x04\x00\x10", 6) + tag.substr(6, 4);
  return tag;
}

inline const std::string kNestedPlaylist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nseg0.ts\n#EXT-X-ENDLIST\n";
// A transport stream packet and an ADTS frame header, as media segments begin.
inline const std::string kTsPacket = std::string("\x47\x40\x00\x10", 4) + std::string(184, '\xff');
inline const std::string kAdtsFrame = std::string("\xFF\xF1\x50\x80\x02\x1F\xFC", 7) + std::string(9, '\0');

struct TaggedSegment {
  const char* name;
  std::string body;
  bool playlist;  // to be refused: a playlist, or what follows the tags is out of sight
};

// Bodies whose tags pass the first 4096 bytes a segment check used to look at.
inline std::vector<TaggedSegment> taggedSegments() {
  return {
      {"a playlist behind a 6,000-byte tag", id3Tag(6000) + kNestedPlaylist, true},
      {"a playlist behind three tags in a row", id3Tag(100) + id3Tag(200) + id3Tag(5000) + kNestedPlaylist, true},
      {"a playlist behind a tag with a footer", id3Tag(6000, true) + kNestedPlaylist, true},
      {"a tag whose size passes the body", id3Tag(5000, false, 9000) + kTsPacket, true},
      {"a tag whose size passes what is read", id3Tag(5000, false, 0x0FFFFFFF) + kTsPacket, true},
      {"a transport stream behind a 6,000-byte tag with a footer", id3Tag(6000, true) + kTsPacket, false},
      {"an ADTS stream behind a 100,000-byte tag and another", id3Tag(100000) + id3Tag(50) + kAdtsFrame, false},
  };
}

}  // namespace net_test
