/*
 * Checks the multipart form-data writer three ways: the whole body against an exact expected text,
 * the shape of a generated boundary, and a streamed body against the whole one. The streamed form
 * must match, byte for byte, the body built from the same parts with the flagged parts
 * base64-encoded, whatever chunk size the reader uses.
 */
#include "cloudflare/multipart.hpp"

#include "cloudflare/asset_hash.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace tovani::cloudflare {
namespace {

TEST(Multipart, BodyBytes) {
  const std::vector<MultipartPart> parts = {
      {"metadata", std::nullopt, "application/json", R"({"a":1})"},
      {"worker.js", "worker.js", "application/javascript+module", "export default {}"},
      {"plain", std::nullopt, std::nullopt, ""},
      {"q\"uote", "f\"ile", std::nullopt, std::string("\0\r\n", 3)},
  };
  // Each part is its boundary line, a Content-Disposition with a filename only when one is given,
  // a Content-Type only when one is given, a blank line, the raw body and CRLF. Quotes in names
  // are written as they stand, and NUL, CR and LF in a body pass through untouched.
  const std::string expected =
      "--B\r\n"
      "Content-Disposition: form-data; name=\"metadata\"\r\n"
      "Content-Type: application/json\r\n"
      "\r\n"
      "{\"a\":1}\r\n"
      "--B\r\n"
      "Content-Disposition: form-data; name=\"worker.js\"; filename=\"worker.js\"\r\n"
      "Content-Type: application/javascript+module\r\n"
      "\r\n"
      "export default {}\r\n"
      "--B\r\n"
      "Content-Disposition: form-data; name=\"plain\"\r\n"
      "\r\n"
      "\r\n"
      "--B\r\n"
      "Content-Disposition: form-data; name=\"q\"uote\"; filename=\"f\"ile\"\r\n"
      "\r\n" +
      std::string("\0\r\n", 3) +
      "\r\n"
      "--B--\r\n";
  EXPECT_EQ(multipart_body("B", parts), expected);
  // With no parts, only the closing boundary is left.
  EXPECT_EQ(multipart_body("B", {}), "--B--\r\n");
  EXPECT_EQ(multipart_content_type("B"), "multipart/form-data; boundary=B");
}

TEST(Multipart, BoundaryIsFreshEachTime) {
  const std::string first = multipart_boundary();
  std::this_thread::sleep_for(std::chrono::microseconds(5));
  const std::string second = multipart_boundary();
  EXPECT_NE(first, second);
  EXPECT_TRUE(first.starts_with("----kestrova-"));
  EXPECT_TRUE(first.ends_with("-" + std::to_string(getpid())));
  // 13 is the length of the "----kestrova-" prefix, so this takes the digits between the prefix
  // and the dash before the process id.
  const std::string digits = first.substr(13, first.rfind('-') - 13);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_GE(digits.size(), 18u);
}

}  // namespace
}  // namespace tovani::cloudflare

namespace tovani::cloudflare {
namespace {

// Reads in chunks of at most `step` bytes until the stream reports 0, which marks its end.
std::string drain(net::BodyStream& stream, std::size_t step) {
  std::string out;
  std::string buffer(step, '\0');
  while (true) {
    const std::size_t n = stream.read(buffer.data(), step);
    if (n == 0) return out;
    out.append(buffer, 0, n);
  }
}

TEST(MultipartStream, SameBytesAsTheWholeBody) {
  // 300'007 leaves a remainder of 1 when divided by 3, so its base64 needs padding; the pattern
  // varies from byte to byte and includes zero.
  std::string big(300'007, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) & 0xFF);
  // The last field marks a part to be sent base64-encoded, as the `whole` list, which encodes
  // exactly those parts, shows; "raw" goes as is.
  const std::vector<StreamedPart> streamed = {
      {"h1", "h1", "image/jpeg", big, true},
      {"h2", "h2", "text/css; charset=utf-8", "body{}", true},
      {"raw", std::nullopt, std::nullopt, "as is", false},
      {"empty", "e", "image/png", "", true},
  };
  const std::vector<MultipartPart> whole = {
      {"h1", "h1", "image/jpeg", base64_encode(big)},
      {"h2", "h2", "text/css; charset=utf-8", base64_encode("body{}")},
      {"raw", std::nullopt, std::nullopt, "as is"},
      {"empty", "e", "image/png", ""},
  };
  const std::string expected = multipart_body("----kestrova-1-2", whole);
  auto stream = multipart_stream("----kestrova-1-2", streamed);
  // The stream knows its full length before any byte is read.
  EXPECT_EQ(stream->size(), expected.size());
  for (std::size_t step : {1u, 7u, 4096u, 1u << 20}) {
    // Rewinding before each pass shows a stream can be read again from the start; a 1 MiB step
    // takes the whole body in one or two reads.
    stream->rewind();
    EXPECT_EQ(drain(*stream, step), expected) << "step " << step;
  }
  auto nothing = multipart_stream("B", {});
  EXPECT_EQ(drain(*nothing, 64), "--B--\r\n");
}

}  // namespace
}  // namespace tovani::cloudflare
