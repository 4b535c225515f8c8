/*
 * Builds multipart/form-data bodies as a chain of segments. For each part, multipart_stream makes
 * a literal head and a data segment that views the caller's bytes, then adds one closing literal.
 * MultipartStream produces those bytes on demand, encoding Base64 segments one step at a time.
 * multipart_body reads the same stream out into one string, so both forms share one layout. The
 * viewed bytes must outlive the stream.
 */
#include "cloudflare/multipart.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "cloudflare/asset_hash.hpp"

namespace tovani::cloudflare {

// A clock before the epoch is clamped to 0. The process id separates boundaries made in the same
// nanosecond by different processes.
std::string multipart_boundary() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return "----kestrova-" + std::to_string(nanos < 0 ? 0 : nanos) + "-" + std::to_string(getpid());
}

namespace {

// Input bytes per Base64 step: whole 3-byte groups, so the steps join up.
constexpr std::size_t kBase64Step = 3 * 16 * 1024;

class MultipartStream final : public net::BodyStream {
 public:
  struct Segment {
    std::string literal;     // written as it stands, or
    std::string_view data;   // the part's bytes,
    bool base64 = false;     // optionally as Base64 text
  };

  // The length is fixed up front. Base64 segments count ceil(n/3)*4 characters with padding, so 10
  // bytes count as 16.
  explicit MultipartStream(std::vector<Segment> segments) : segments_(std::move(segments)) {
    for (const auto& s : segments_) {
      if (!s.literal.empty()) size_ += s.literal.size();
      size_ += s.base64 ? (s.data.size() + 2) / 3 * 4 : s.data.size();
    }
  }

  std::uint64_t size() const override { return size_; }

  // Rewinding drops any partly sent Base64 step, so a resend starts again from the first byte.
  void rewind() override {
    segment_ = 0;
    offset_ = 0;
    encoded_.clear();
    encoded_offset_ = 0;
  }

  // One call may cross several segments and fills `out` until `max` bytes are written or the
  // segments run out; 0 means the body is finished.
  std::size_t read(char* out, std::size_t max) override {
    std::size_t written = 0;
    while (written < max && segment_ < segments_.size()) {
      const Segment& s = segments_[segment_];
      std::string_view source;
      if (!s.literal.empty()) {
        source = std::string_view(s.literal).substr(offset_);
      } else if (!s.base64) {
        source = s.data.substr(offset_);
      } else {
        // For Base64, offset_ counts input bytes and encoded_offset_ counts encoded characters. A
        // new step is encoded only once the last one is used up. Every step but the last is a
        // whole number of 3-byte groups, so only the last carries padding. For 49,153 bytes, steps
        // of 49,152 and 1 give 65,536 and 4 characters.
        if (encoded_offset_ == encoded_.size() && offset_ < s.data.size()) {
          const auto step = s.data.substr(offset_, kBase64Step);
          encoded_ = base64_encode(step);
          encoded_offset_ = 0;
          offset_ += step.size();
        }
        source = std::string_view(encoded_).substr(encoded_offset_);
      }
      // An exhausted or empty segment moves on to the next one, so an empty part adds no bytes
      // between its head and the following CRLF.
      if (source.empty()) {
        ++segment_;
        offset_ = 0;
        encoded_.clear();
        encoded_offset_ = 0;
        continue;
      }
      const std::size_t n = std::min(source.size(), max - written);
      std::memcpy(out + written, source.data(), n);
      written += n;
      if (!s.literal.empty() || !s.base64) {
        offset_ += n;
      } else {
        encoded_offset_ += n;
      }
    }
    return written;
  }

 private:
  std::vector<Segment> segments_;
  std::uint64_t size_ = 0;
  std::size_t segment_ = 0;
  std::size_t offset_ = 0;
  std::string encoded_;
  std::size_t encoded_offset_ = 0;
};

}  // namespace

// The CRLF that ends a part's data starts the next head buffer, so it is written just before the
// next boundary or the closing line.
std::shared_ptr<net::BodyStream> multipart_stream(std::string_view boundary, const std::vector<StreamedPart>& parts) {
  std::vector<MultipartStream::Segment> segments;
  std::string head;
  for (const auto& part : parts) {
    head.append("--").append(boundary).append("\r\n");
    head.append("Content-Disposition: form-data; name=\"").append(part.name).append("\"");
    if (part.filename) head.append("; filename=\"").append(*part.filename).append("\"");
    head.append("\r\n");
    if (part.content_type) head.append("Content-Type: ").append(*part.content_type).append("\r\n");
    head.append("\r\n");
    segments.push_back({std::move(head), {}, false});
    head.clear();
    segments.push_back({{}, part.bytes, part.base64});
    head.append("\r\n");
  }
  head.append("--").append(boundary).append("--\r\n");
  segments.push_back({std::move(head), {}, false});
  return std::make_shared<MultipartStream>(std::move(segments));
}

std::string multipart_body(std::string_view boundary, const std::vector<MultipartPart>& parts) {
  // The stream is the one writer of the layout; a whole body is the stream read out.
  std::vector<StreamedPart> streamed;
  streamed.reserve(parts.size());
  for (const auto& part : parts) streamed.push_back({part.name, part.filename, part.content_type, part.bytes, false});
  const auto stream = multipart_stream(boundary, streamed);
  // The buffer is sized from size() and trimmed to what was actually read, in case the stream ends
  // early.
  std::string body(stream->size(), '\0');
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t n = stream->read(body.data() + at, body.size() - at);
    if (n == 0) break;
    at += n;
  }
  body.resize(at);
  return body;
}

std::string multipart_content_type(std::string_view boundary) {
  return "multipart/form-data; boundary=" + std::string(boundary);
}

}  // namespace tovani::cloudflare
