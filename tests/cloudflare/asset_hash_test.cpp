/*
 * Checks compute_cf_asset_hash against a reference built outside the code. The file's bytes are
 * Base64-encoded, the path's lowercase extension is appended, and the BLAKE3 digest of that text
 * is cut to 32 hex characters. It also tests the helpers that hashing and uploads rely on:
 * file_extension, content_type_for_path and base64_encode.
 */
#include "cloudflare/asset_hash.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

namespace tovani::cloudflare {
namespace {

// The hash as Debian's b3sum and coreutils' base64 make it, independently of our code.
std::string reference_hash(const std::string& bytes, const std::string& extension) {
  // mkstemp fills in the X's with a unique name and creates the file. Its descriptor is closed and
  // the file is reopened as a stream to write the bytes.
  char path[] = "/tmp/tovani-asset-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  std::ofstream(path, std::ios::binary) << bytes;
  // TOVANI_B3SUM is a path fixed when the test is compiled. With --no-names it prints only the hex
  // digest, and the first 32 characters of it are kept.
  const std::string command = "{ base64 -w0 '" + std::string(path) + "'; printf '%s' '" + extension + "'; } | " +
                              TOVANI_B3SUM + " --no-names";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  char out[128] = {};
  // One read into the 128-byte buffer is enough for the 64-character digest and its newline.
  const std::size_t n = fread(out, 1, sizeof out - 1, pipe);
  pclose(pipe);
  unlink(path);
  return std::string(out, n).substr(0, 32);
}

std::string random_bytes(std::size_t n, unsigned seed) {
  // A fixed seed gives the same bytes on every run, so a failure can be reproduced.
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

TEST(AssetHash, MatchesB3sumOverBase64AndExtension) {
  struct Case {
    std::string bytes;
    std::string path;
    std::string extension;
  };
  // The 200001-byte case is large enough to cross the slices the Base64 is built in. 49152 is a
  // multiple of 3, so its Base64 has no padding, and its path has no extension to add.
  const std::vector<Case> cases = {
      {"", "/assets/empty.jpg", "jpg"},
      {"hello", "/style.css", "css"},
      {"ab", "/a/b/c.JPEG", "jpeg"},
      {random_bytes(200'001, 1), "/assets/photo.webp", "webp"},  // crosses the Base64 slices
      {random_bytes(49'152, 2), "/assets/exact", ""},
      {"<html></html>", "/_pages/g.html", "html"},
  };
  for (const auto& c : cases) {
    const std::string hash = compute_cf_asset_hash(c.bytes, c.path);
    EXPECT_EQ(hash.size(), 32u);
    EXPECT_EQ(hash, reference_hash(c.bytes, c.extension)) << c.path;
  }
}

// The extension's case is folded before hashing, while folders and the rest of the name never
// enter the hash.
TEST(AssetHash, ExtensionDecidesBeyondTheBytes) {
  const std::string bytes = "same bytes";
  EXPECT_EQ(compute_cf_asset_hash(bytes, "/assets/A.JPG"), compute_cf_asset_hash(bytes, "/assets/a.jpg"));
  EXPECT_NE(compute_cf_asset_hash(bytes, "/assets/a.jpg"), compute_cf_asset_hash(bytes, "/assets/a.png"));
  // No dot: the Base64 text alone.
  EXPECT_EQ(compute_cf_asset_hash(bytes, "/assets/LICENSE"), compute_cf_asset_hash(bytes, "/v1.2/LICENSE"));
}

TEST(ContentType, Table) {
  struct Case {
    std::string path;
    std::string expected;
  };
  // Only html, js, css, jpg, jpeg, png and webp have types, matched without regard to case. htm,
  // svg, a missing extension and an empty one after a trailing dot fall back to
  // application/octet-stream.
  const std::vector<Case> cases = {
      {"/_pages/trip.html", "text/html; charset=utf-8"},
      {"/gallery.js", "application/javascript; charset=utf-8"},
      {"/style.CSS", "text/css; charset=utf-8"},
      {"/assets/a.jpg", "image/jpeg"},
      {"/assets/B.JPEG", "image/jpeg"},
      {"/assets/c.png", "image/png"},
      {"/assets/d.webp", "image/webp"},
      {"/old.htm", "application/octet-stream"},
      {"/logo.svg", "application/octet-stream"},
      {"/v1.2/README", "application/octet-stream"},
      {"/file.", "application/octet-stream"},
      {"noslash.png", "image/png"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for_path(c.path), c.expected) << c.path;
}

TEST(FileExtension, LastSegmentOnly) {
  // Only the text after the last slash is searched, so a dot in a folder name gives no extension;
  // a name starting with a dot yields what follows the dot.
  EXPECT_EQ(file_extension("/a.b/c"), "");
  EXPECT_EQ(file_extension("/a/c.tar.GZ"), "gz");
  EXPECT_EQ(file_extension("x.JPG"), "jpg");
  EXPECT_EQ(file_extension("/a/.hidden"), "hidden");
}

TEST(Base64, StandardWithPadding) {
  // Standard alphabet with = padding: a final group of one byte gets two padding signs and a group
  // of two gets one. The last case shows the + and / signs.
  EXPECT_EQ(base64_encode(""), "");
  EXPECT_EQ(base64_encode("f"), "Zg==");
  EXPECT_EQ(base64_encode("fo"), "Zm8=");
  EXPECT_EQ(base64_encode("foo"), "Zm9v");
  EXPECT_EQ(base64_encode(std::string("\xfb\xff", 2)), "+/8=");
}

}  // namespace
}  // namespace tovani::cloudflare
