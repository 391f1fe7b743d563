/*
 * Tests the updater from version comparison to file replacement without using a network. TestKey
 * makes real Ed25519 keys and writes minisign texts, so matching and mismatching signatures come
 * from the same code. FakeTransport calls back inside Get and records the addresses, which lets
 * the client tests read a result at once and tell a refusal made before a request from one made
 * after it. The installer tests pack archives with tar and unpack them over a program folder in
 * the temporary directory.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "updater/installer.h"
#include "updater/minisign.h"
#include "updater/update_check.h"
#include "updater/version.h"

namespace zorv::updater {
namespace {

namespace fs = std::filesystem;

// A minisign key pair made at test time.
class TestKey {
 public:
  // The id is copied byte for byte into the key and signature texts. The minisign layout gives it
  // eight bytes, so pass exactly eight characters; the length is not checked here. Key generation
  // allocates key_, which the destructor frees.
  explicit TestKey(std::string key_id) : key_id_(std::move(key_id)) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
  }
  ~TestKey() { EVP_PKEY_free(key_); }

  // Base64 of the two-line public-key file, as the configuration holds it.
  std::string PublicKeyText() const {
    unsigned char raw[32];
    size_t size = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &size);
    // The encoded block is 2 bytes of algorithm tag, 8 of key id and 32 of raw Ed25519 key, 42 in
    // all. The whole file is then encoded once more, because the configuration keeps it as a
    // single string.
    std::string line = Base64Encode("Ed" + key_id_ + std::string(reinterpret_cast<char*>(raw), size));
    return Base64Encode("untrusted comment: minisign public key\n" + line + "\n");
  }

  // Base64 of a .minisig file for the data ("Ed" plain or "ED" prehashed).
  std::string Sign(std::string_view data, bool prehashed = false) const {
    std::string message(data);
    // In the prehashed form the signature covers the 64-byte BLAKE2b-512 digest instead of the
    // data. The tag written below has to agree with this choice, since it tells the verifier
    // whether to hash first.
    if (prehashed) {
      unsigned char digest[64];
      unsigned int length = 0;
      EVP_Digest(data.data(), data.size(), digest, &length, EVP_blake2b512(), nullptr);
      message.assign(reinterpret_cast<char*>(digest), length);
    }
    std::string signature = RawSign(message);
    std::string trusted = "timestamp:1\tfile:zorv.tar.gz";
    // The second signature covers the 64 raw bytes of the first one followed by the comment text,
    // without the "trusted comment: " prefix or the line end. This ties the comment to this very
    // signature.
    std::string global = RawSign(signature + trusted);
    std::string file = "untrusted comment: signature\n" +
                       Base64Encode(std::string(prehashed ? "ED" : "Ed") + key_id_ + signature) + "\n" +
                       "trusted comment: " + trusted + "\n" + Base64Encode(global) + "\n";
    return Base64Encode(file);
  }

 private:
  std::string RawSign(const std::string& message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so the digest argument stays null and the message is signed in
    // one EVP_DigestSign call rather than in pieces. The signature is 64 bytes long.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    unsigned char signature[64];
    size_t size = sizeof signature;
    EVP_DigestSign(ctx, signature, &size, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(signature), size);
  }

  std::string key_id_;
  EVP_PKEY* key_ = nullptr;
};

// Numbers compare as numbers: 1.10.0 is above 1.9.9 and beta.2 is below beta.10, where comparing
// text would give the opposite. A pre-release ranks below its release, a leading v is accepted,
// and build data after the plus sign does not count. Compare must return exactly -1, 0 or 1.
TEST(VersionTest, Ordering) {
  const std::tuple<const char*, const char*, int> cases[] = {
      {"1.4.2", "1.4.2", 0},     {"1.4.3", "1.4.2", 1},        {"1.10.0", "1.9.9", 1},
      {"2.0.0", "1.99.99", 1},   {"1.5.0-beta.1", "1.5.0", -1}, {"1.5.0-beta.2", "1.5.0-beta.10", -1},
      {"1.5.0-alpha", "1.5.0-beta", -1}, {"v1.4.2", "1.4.2", 0}, {"1.4.2+build7", "1.4.2", 0},
  };
  for (const auto& [a, b, want] : cases) {
    auto va = Version::Parse(a), vb = Version::Parse(b);
    ASSERT_TRUE(va && vb) << a << " " << b;
    EXPECT_EQ(Compare(*va, *vb), want) << a << " vs " << b;
  }
  // In order: empty, a missing part, a part that is no number, a leading zero, and a hyphen with
  // no pre-release after it.
  for (const char* bad : {"", "1.4", "1.4.x", "01.2.3", "1.2.3-"}) EXPECT_FALSE(Version::Parse(bad)) << bad;
}

TEST(MinisignTest, SignatureCases) {
  TestKey key("ABCDEFGH");
  // With equal ids a comparison of ids cannot tell the keys apart, so this case fails only if the
  // signature itself is checked.
  TestKey other_key("ABCDEFGH");  // same id, different key
  TestKey other_id("12345678");
  const std::string data = "the exact downloaded bytes";
  struct Case {
    const char* name;
    std::string public_key;
    std::string signature;
    std::string data;
    bool ok;
  };
  const Case cases[] = {
      {"good", key.PublicKeyText(), key.Sign(data), data, true},
      {"good prehashed", key.PublicKeyText(), key.Sign(data, true), data, true},
      {"bad signature: data changed", key.PublicKeyText(), key.Sign(data), data + "!", false},
      {"wrong key, same id", other_key.PublicKeyText(), key.Sign(data), data, false},
      {"wrong key id", other_id.PublicKeyText(), key.Sign(data), data, false},
      {"garbage signature", key.PublicKeyText(), "bm90IGEgc2lnbmF0dXJl", data, false},
      {"empty signature", key.PublicKeyText(), "", data, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerifyMinisign(c.public_key, c.signature, c.data).ok(), c.ok) << c.name;
  }
}

// The .minisig file (base64) with its trusted comment line replaced by comment.
std::string WithTrustedComment(const std::string& signature_text, const std::string& comment) {
  // The text must be valid base64, as TestKey::Sign produces it, because value() is called without
  // a check.
  std::string file = Base64Decode(signature_text).value();
  // The leading line break in the search text matters: "untrusted comment: " on the first line
  // also contains "trusted comment: ". Adding 1 steps over that line break, and end stops before
  // the next one, so the file keeps its four lines and both signatures.
  const size_t start = file.find("\ntrusted comment: ") + 1;
  const size_t end = file.find('\n', start);
  return Base64Encode(file.replace(start, end - start, "trusted comment: " + comment));
}

TEST(MinisignTest, ATamperedTrustedCommentFailsAlthoughTheFileSignatureHolds) {
  TestKey key("ABCDEFGH");
  const std::string data = "the exact downloaded bytes";
  // The first signature covers just the data, so it still holds after the comment is swapped. The
  // second signature has to catch the change, in both the plain and the prehashed form, and an
  // emptied comment counts as a change too.
  for (bool prehashed : {false, true}) {
    const std::string genuine = key.Sign(data, prehashed);
    ASSERT_TRUE(VerifyMinisign(key.PublicKeyText(), genuine, data).ok());
    for (const char* comment : {"timestamp:2\tfile:zorv.tar.gz", "timestamp:1\tfile:other.tar.gz", ""}) {
      base::Status failed =
          VerifyMinisign(key.PublicKeyText(), WithTrustedComment(genuine, comment), data);
      ASSERT_FALSE(failed.ok()) << comment;
      EXPECT_EQ(failed.error().message(), "trusted comment verification failed") << comment;
    }
  }
}

// The network is replaced by a fake transport that serves fixed answers.
class FakeTransport : public Transport {
 public:
  // The callback runs before Get returns, so the tests need no event loop or waiting. The full
  // address is recorded, while the lookup drops the query.
  void Get(const std::string& url, std::function<void(base::Result<HttpResponse>)> done) override {
    requests.push_back(url);
    // Without a question mark find returns npos and substr keeps the whole address, so download
    // links and endpoints share this lookup. An address with no entry ends in a transport error,
    // not in an HTTP status.
    auto it = answers.find(url.substr(0, url.find('?')));
    if (it == answers.end()) return done(base::Error("connection refused"));
    done(it->second);
  }
  std::map<std::string, HttpResponse> answers;
  std::vector<std::string> requests;
};

class UpdateClientWithFakeTransportTest : public ::testing::Test {
 protected:
  UpdaterConfig Config(const std::string& endpoint = "https://updates.zorv.example/update_check") {
    return {endpoint, key_.PublicKeyText(), "linux", "x86_64", "1.4.2"};
  }
  // The values are joined into the JSON without escaping, so they must hold no quotes or
  // backslashes. Base64 signatures and the links used here meet that.
  std::string Offer(const std::string& version, const std::string& url, const std::string& signature) {
    return R"({"version":")" + version + R"(","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z","url":")" + url +
           R"(","signature":")" + signature + R"("})";
  }
  TestKey key_{"KEYID001"};
  // It has the same id as key_, so a download signed with it gets past a comparison of ids and
  // must fail on the signature.
  TestKey wrong_key_{"KEYID001"};
  const std::string file_ = "update archive bytes";
  const std::string file_url_ = "https://downloads.zorv.example/zorv-1.5.0.tar.gz";
};

TEST_F(UpdateClientWithFakeTransportTest, CheckSendsTargetArchAndVersion) {
  FakeTransport transport;
  UpdateClient client(Config(), &transport);
  // No answer is set up, so this check ends in a connection error. The callback ignores it because
  // the test looks just at the address that was requested.
  client.Check([](auto) {});
  ASSERT_EQ(transport.requests.size(), 1u);
  EXPECT_EQ(transport.requests[0],
            "https://updates.zorv.example/update_check?target=linux&arch=x86_64&current_version=1.4.2");
}

TEST_F(UpdateClientWithFakeTransportTest, Answers) {
  struct Case {
    const char* name;
    HttpResponse answer;
    bool ok;
    bool offered;
    std::string error;
  };
  const std::string sig = key_.Sign(file_);
  // The installed version is 1.4.2. ok says that the check itself succeeded, offered that it found
  // something newer: an offer of 1.3.9 is a successful check with no update. The error text is
  // compared only where ok is false.
  const Case cases[] = {
      {"no content", {204, ""}, true, false, ""},
      {"newer", {200, Offer("1.5.0", file_url_, sig)}, true, true, ""},
      {"same version", {200, Offer("1.4.2", file_url_, sig)}, true, false, ""},
      {"older version", {200, Offer("1.3.9", file_url_, sig)}, true, false, ""},
      {"platforms map",
       {200, R"({"version":"2.0.0","notes":"","pub_date":"2026-12-01T10:00:00+01:00","platforms":{"linux-x86_64":{"url":")" +
                 file_url_ + R"(","signature":")" + sig + R"("}}})"},
       true, true, ""},
      {"platform missing",
       {200, R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"},
       false, false, "the platform `linux-x86_64` was not found on the response `platforms` object"},
      {"no url", {200, R"({"version":"2.0.0","signature":"s"})"}, false, false,
       "the `url` field was not set on the updater response"},
      {"no signature", {200, R"({"version":"2.0.0","url":"https://x"})"}, false, false,
       "the `signature` field was not set on the updater response"},
      {"bad date", {200, R"({"version":"2.0.0","pub_date":"yesterday","url":"https://x","signature":"s"})"}, false,
       false, "invalid value for `pub_date`: yesterday"},
      {"server error", {500, "oops"}, false, false, "the update service answered with status 500"},
  };
  for (const auto& c : cases) {
    FakeTransport transport;
    // The entry has no query because the fake transport removes it before the lookup.
    transport.answers["https://updates.zorv.example/update_check"] = c.answer;
    UpdateClient client(Config(), &transport);
    // The outer optional tells whether the callback ran, the result whether the check succeeded,
    // and the inner optional whether there is an update. Keeping them apart stops a callback that
    // never ran from passing as "no update".
    std::optional<base::Result<std::optional<UpdateOffer>>> got;
    client.Check([&](auto result) { got = std::move(result); });
    ASSERT_TRUE(got.has_value()) << c.name;
    ASSERT_EQ(got->ok(), c.ok) << c.name << (got->ok() ? "" : got->error().message());
    if (c.ok) {
      EXPECT_EQ(got->value().has_value(), c.offered) << c.name;
    } else {
      EXPECT_EQ(got->error().message(), c.error) << c.name;
    }
  }
}

TEST_F(UpdateClientWithFakeTransportTest, DownloadIsHandedOverOnlyWithAValidSignature) {
  struct Case {
    const char* name;
    std::string signature;
    std::string served;
    std::string url;
    bool ok;
  };
  const Case cases[] = {
      {"good", key_.Sign(file_), file_, file_url_, true},
      {"bad signature", key_.Sign(file_), file_ + "tampered", file_url_, false},
      {"wrong key", wrong_key_.Sign(file_), file_, file_url_, false},
      {"http not https", key_.Sign(file_), file_, "http://downloads.zorv.example/zorv-1.5.0.tar.gz", false},
  };
  for (const auto& c : cases) {
    FakeTransport transport;
    // The plain http address gets a good answer with a matching signature as well, so that case
    // can fail only because the client refuses the scheme. The empty request list then shows that
    // the refusal came before the fetch.
    transport.answers[c.url] = {200, c.served};
    UpdateClient client(Config(), &transport);
    UpdateOffer offer{"1.5.0", "", "", c.url, c.signature};
    std::optional<base::Result<std::string>> got;
    client.Download(offer, [&](auto result) { got = std::move(result); });
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_EQ(got->ok(), c.ok) << c.name;
    if (c.ok) EXPECT_EQ(got->value(), file_);
    if (std::string(c.name) == "http not https") EXPECT_TRUE(transport.requests.empty()) << "never fetched";
  }
}

TEST_F(UpdateClientWithFakeTransportTest, PlainHttpEndpointIsRefusedBeforeAnyRequest) {
  FakeTransport transport;
  UpdateClient client(Config("http://updates.zorv.example/update_check"), &transport);
  std::optional<base::Result<std::optional<UpdateOffer>>> got;
  client.Check([&](auto result) { got = std::move(result); });
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->ok());
  // The fake would fail an unknown address anyway, so the error alone proves little; the empty
  // request list shows that the scheme was refused first.
  EXPECT_TRUE(transport.requests.empty());
}

// Each test starts with an installed program of two old files in program and an empty src folder
// to pack from. The archive is written beside both, so it never shows up in Leftovers.
class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zorv-installer-test-" + std::to_string(getpid()));
    fs::create_directories(root_ / "program");
    fs::create_directories(root_ / "src");
    std::ofstream(root_ / "program" / "Zorv") << "old shell";
    std::ofstream(root_ / "program" / "zorv-backend") << "old backend";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Packs entries of src and returns the bytes of the archive. The names go unquoted into a shell
  // command, so they must be plain words. A second call overwrites the archive file, but the bytes
  // returned earlier stay valid.
  std::string Archive(const std::vector<std::string>& entries) {
    std::string command = "cd '" + (root_ / "src").string() + "' && tar -czf ../update.tar.gz";
    for (const auto& entry : entries) command += " " + entry;
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(root_ / "update.tar.gz", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ / "program")) names.push_back(e.path().filename());
    // Directory order is unspecified, so the names are sorted to make comparison possible.
    // Capitals come first in byte order, which puts Zorv before zorv-backend.
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path root_;
};

TEST_F(InstallerTest, ReplacesProgramFiles) {
  std::ofstream(root_ / "src" / "Zorv") << "new shell";
  std::ofstream(root_ / "src" / "zorv-backend") << "new backend";
  ASSERT_TRUE(InstallUpdate(Archive({"Zorv", "zorv-backend"}), (root_ / "program").string()).ok());
  EXPECT_EQ(Read(root_ / "program" / "Zorv"), "new shell");
  EXPECT_EQ(Read(root_ / "program" / "zorv-backend"), "new backend");
  // An exact list, so a temporary or backup file left in the program folder by the installer would
  // fail the test.
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{"Zorv", "zorv-backend"}));
}

TEST_F(InstallerTest, RefusesFoldersAndGarbageAndChangesNothing) {
  fs::create_directories(root_ / "src" / "sub");
  std::ofstream(root_ / "src" / "sub" / "Zorv") << "evil";
  std::ofstream(root_ / "src" / "Zorv") << "new shell";
  // The archive also holds an acceptable Zorv. The old text found below shows that one bad entry
  // rejects the whole archive, not just the entry itself.
  EXPECT_FALSE(InstallUpdate(Archive({"sub", "Zorv"}), (root_ / "program").string()).ok());
  EXPECT_FALSE(InstallUpdate("not an archive", (root_ / "program").string()).ok());
  EXPECT_EQ(Read(root_ / "program" / "Zorv"), "old shell");
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{"Zorv", "zorv-backend"}));
}

}  // namespace
}  // namespace zorv::updater
