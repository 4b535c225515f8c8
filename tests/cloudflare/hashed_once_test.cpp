// A publish hashes every site file once, in the builder, while it holds the
// bytes (the SHA-256 that names a preview, the asset hash the platform knows
// each file by); the deploy reads those hashes and never hashes the site
// again. The hash functions are counted where the program links them: this
// test program is linked with --wrap for both (tests/cloudflare/CMakeLists.txt).
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "bundle/site_builder.hpp"
#include "cloudflare/deploy.hpp"
#include "fake_api_fixture.hpp"
#include "fixtures/bytes.hpp"
#include "fixtures/temp_dir.hpp"

namespace {

std::atomic<std::size_t> blake3_runs{0};
std::mutex digested_mutex;
std::vector<std::string> sha256_inputs;  // every SHA-256 input since the last reset

}  // namespace

extern "C" {
// The real functions, and their counting stand-ins. The hasher's type stays
// opaque here: only its address passes through.
void __real_blake3_hasher_init(void* self);
void __wrap_blake3_hasher_init(void* self);
int __real_EVP_Digest(const void* data, std::size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
                      ENGINE* impl);
int __wrap_EVP_Digest(const void* data, std::size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
                      ENGINE* impl);

void __wrap_blake3_hasher_init(void* self) {
  ++blake3_runs;
  __real_blake3_hasher_init(self);
}

int __wrap_EVP_Digest(const void* data, std::size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
                      ENGINE* impl) {
  {
    const std::lock_guard lock(digested_mutex);
    sha256_inputs.emplace_back(static_cast<const char*>(data), count);
  }
  return __real_EVP_Digest(data, count, md, size, type, impl);
}
}

namespace tovani::cloudflare {
namespace {

namespace fs = std::filesystem;

void reset_counts() {
  blake3_runs = 0;
  const std::lock_guard lock(digested_mutex);
  sha256_inputs.clear();
}

std::size_t times_digested(const std::string& bytes) {
  const std::lock_guard lock(digested_mutex);
  return static_cast<std::size_t>(std::count(sha256_inputs.begin(), sha256_inputs.end(), bytes));
}

// A JPEG frame header (2 x 1 pixels), then text: bytes whose hashes were
// taken with sha256sum, base64 and b3sum.
const std::string kKnownPreview = std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x01\x00\x02", 11) + "known preview";
constexpr std::string_view kKnownAssetPath = "/assets/db681f3cc51182e6.jpg";      // SHA-256, first 16 digits
constexpr std::string_view kKnownAssetHash = "3d71b8e62841b3c98e8351f0aca3ea70";  // BLAKE3(base64 + "jpg")

class HashedOnceTest : public FakeApiTest {};

TEST_F(HashedOnceTest, TheBuilderHashesEachFileOnceAndTheDeployReadsTheHashes) {
  // Six previews (the first of known bytes) over two galleries that share
  // two photos: the shared ones are read once, so hashed once. A seventh
  // photo's preview is a copy of the second's: it is read and named (that
  // is how the copy is found out) but is no file of its own to hash.
  fixtures::TempDir dir;
  std::vector<std::string> previews{kKnownPreview};
  for (int i = 1; i < 6; ++i) previews.push_back(kKnownPreview + std::string(1000 * static_cast<std::size_t>(i), 'x'));
  for (std::size_t i = 0; i < previews.size(); ++i)
    fixtures::write_file(dir.file("p" + std::to_string(i)), previews[i]);
  fixtures::write_file(dir.file("p6"), previews[1]);
  const bundle::FindPhoto find = [](std::string_view id) -> std::optional<bundle::PhotoView> {
    return bundle::PhotoView{id, "", "", "", 7, 7, fs::path("/photos") / std::string(id), 1};
  };
  const bundle::LargePreview large = [&](const fs::path& source, std::uint8_t) -> Result<fs::path> {
    return dir.file(source.filename().native());
  };
  model::WorkspaceState ws;
  ws.signing_secret = "s";
  for (const char* slug : {"a", "b"}) {
    model::Gallery& g = ws.galleries.emplace_back();
    g.id = g.slug = g.title = slug;
    g.published = true;
  }
  ws.galleries[0].items = {"p0", "p1", "p2", "p3"};
  ws.galleries[1].items = {"p2", "p3", "p4", "p5", "p6"};

  reset_counts();
  auto site = bundle::build_site_bundle_with(ws, 1700000000, find, large);
  ASSERT_TRUE(site) << site.error().display();
  ASSERT_EQ(site->files.size(), 2U + 2U + previews.size());
  EXPECT_EQ(blake3_runs, site->files.size()) << "one asset hash per site file";
  for (std::size_t i = 0; i < previews.size(); ++i) EXPECT_EQ(times_digested(previews[i]), i == 1 ? 2U : 1U) << i;
  const auto known = std::find_if(site->files.begin(), site->files.end(),
                                  [](const bundle::BundleFile& file) { return file.path == kKnownAssetPath; });
  ASSERT_NE(known, site->files.end());
  EXPECT_EQ(known->bytes, kKnownPreview);
  EXPECT_EQ(known->asset_hash, kKnownAssetHash);
  for (const auto& file : site->files) EXPECT_EQ(file.asset_hash.size(), 32U) << file.path;

  reset_counts();
  auto deployed = deploy_site("test-token", std::nullopt, "", *site, true, routing());
  ASSERT_TRUE(deployed) << deployed.error().display();
  EXPECT_EQ(blake3_runs, 0U) << "the deploy hashed the site again";
  for (const std::string& bytes : previews) EXPECT_EQ(times_digested(bytes), 0U) << bytes.size();
  // The platform, which checks each upload against its hash, holds every
  // file under the builder's hash.
  EXPECT_EQ(deployed->uploaded, site->files.size());
  const auto assets = fake_->state()["assets"];
  for (const auto& file : site->files) {
    ASSERT_TRUE(assets.contains(file.asset_hash)) << file.path;
    EXPECT_EQ(testing::base64_decode(assets[file.asset_hash]["base64"]), file.bytes) << file.path;
  }
}

}  // namespace
}  // namespace tovani::cloudflare
