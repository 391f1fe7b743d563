/*
 * Tests the lookup of web assets by request path, their content types and their Brotli
 * decompression. The fixture compresses small texts into a table of its own, so the path rules are
 * checked against known keys and bodies. The last test uses the table built into the program
 * instead and compares it with the asset folder on disk.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/asset_resolver.h"
#include "assets/asset_table.h"

namespace zorv::assets {
namespace {

namespace fs = std::filesystem;

// Owns the bytes that a table entry only points to; size is the length before compression.
struct OwnedAsset {
  std::string key;
  std::string compressed;
  size_t size;
};

OwnedAsset Make(std::string key, const std::string& content) {
  // The encoder reads the room available from size and writes the length used back into it, which
  // is why the buffer is cut down afterwards.
  std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 64, '\0');
  size_t size = out.size();
  // An ASSERT_ macro needs a function that returns void, so a failure is only recorded here.
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                    reinterpret_cast<const uint8_t*>(content.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return {std::move(key), std::move(out), content.size()};
}

class AssetResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owned_ = {Make("/index.html", "INDEX"), Make("/about.html", "ABOUT"),
              Make("/assets/app.js", "JS"), Make("/assets/style.css", "CSS"),
              Make("/docs", "DOCS-RAW"), Make("/docs.html", "DOCS-HTML")};
    // Pointers are taken once owned_ is complete. Adding to it later could move the strings and
    // leave table_ pointing at freed memory.
    for (const auto& a : owned_) {
      table_.push_back({a.key.c_str(), reinterpret_cast<const unsigned char*>(a.compressed.data()),
                        a.compressed.size(), a.size});
    }
  }
  std::vector<OwnedAsset> owned_;
  std::vector<EmbeddedAsset> table_;
};

TEST_F(AssetResolverTest, PathRules) {
  AssetResolver resolver(table_);
  struct Case {
    const char* path;
    const char* key;
    const char* body;
  };
  // Expected order: query, fragment and trailing slash are ignored, then the exact key is tried,
  // then the key with .html, then the index. So "/about/" ends at "/about.html", while
  // "/assets/missing.js" gets the index page rather than an error.
  const Case cases[] = {
      {"/", "/index.html", "INDEX"},
      {"", "/index.html", "INDEX"},
      {"/index.html", "/index.html", "INDEX"},
      {"/assets/app.js", "/assets/app.js", "JS"},
      {"/assets/app.js?v=3", "/assets/app.js", "JS"},
      {"/assets/app.js#frag", "/assets/app.js", "JS"},
      {"/assets/app.js/", "/assets/app.js", "JS"},
      {"/about", "/about.html", "ABOUT"},
      {"/about/", "/about.html", "ABOUT"},
      {"/about?x=1#y", "/about.html", "ABOUT"},
      {"/docs", "/docs", "DOCS-RAW"},  // exact path wins over .html
      {"/assets/missing.js", "/index.html", "INDEX"},
      {"/deep/unknown/route", "/index.html", "INDEX"},
      {"/?connectionID=abc", "/index.html", "INDEX"},
  };
  for (const auto& c : cases) {
    auto served = resolver.Serve(c.path);
    ASSERT_TRUE(served.ok()) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->body, c.body) << c.path;
  }
}

TEST_F(AssetResolverTest, WithoutIndexUnknownPathsFail) {
  // SetUp puts the index first, so skipping one entry removes it; the order there matters to this
  // test.
  std::vector<EmbeddedAsset> no_index(table_.begin() + 1, table_.end());
  AssetResolver resolver(no_index);
  EXPECT_FALSE(resolver.Serve("/nothing").ok());
}

TEST(AssetContentTypeTest, FollowsExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},          {"/assets/a.js", "text/javascript"},
      {"/assets/a.css", "text/css"},         {"/logo/logo-dark.svg", "image/svg+xml"},
      {"/fonts/x.woff2", "font/woff2"},      {"/fonts/x.ttf", "font/ttf"},
      {"/a.png", "image/png"},               {"/a.json", "application/json"},
      {"/editorworkers/ts.worker.bundle.js", "text/javascript"},
      {"/a.wasm", "application/wasm"},       {"/noextension", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(ContentTypeFor(key), type) << key;
}

TEST(AssetBrotliTest, CorruptDataIsAnError) {
  const unsigned char junk[] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(BrotliDecompress(junk, sizeof junk, 10).ok());
}

// The table compiled into Zorv holds every file of the asset folder it was
// built from (webui/dist, or the placeholder), byte for byte.
TEST(EmbeddedAssetsTest, RoundTripAgainstAssetFolder) {
  fs::path root = ZORV_ASSET_DIR;
  std::map<std::string, std::string> files;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // Rebuilds the key as the table spells it: assets/a.js under the root becomes "/assets/a.js".
    files["/" + fs::relative(item.path(), root).generic_string()] = content.str();
  }
  auto table = EmbeddedAssets();
  // With equal counts, finding each file under its own key below also shows that the table has no
  // extra entries.
  ASSERT_EQ(table.size(), files.size());
  ASSERT_TRUE(files.contains("/index.html"));
  AssetResolver resolver(table);
  for (const auto& [key, content] : files) {
    auto served = resolver.Serve(key);
    ASSERT_TRUE(served.ok()) << key;
    // A file absent from the table would be answered with the index page, so a successful result
    // alone proves nothing.
    EXPECT_EQ(served->key, key);
    EXPECT_EQ(served->body, content) << key;
  }
}

}  // namespace
}  // namespace zorv::assets
