#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "connection/secrets.h"
#include "connection/url.h"
#include "platform/env.h"
#include "support/failing_env.h"
#include "support/temp_dir.h"

namespace zorv::connection {
namespace {

SecretBox BoxWithKeyByte(unsigned char b) {
  SecretBox::Key key;
  key.fill(b);
  return SecretBox::WithKey(key, platform::Env::Default());
}

TEST(SecretBoxTest, SealsAndOpensWithFreshNonces) {
  SecretBox box = BoxWithKeyByte(7);
  for (std::string plain : {std::string(), std::string("s3cret"), std::string(1000, 'x')}) {
    auto first = box.Encrypt(plain);
    auto second = box.Encrypt(plain);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(*first, *second);
    // nonce + ciphertext + tag, two hex digits per byte, lower case
    EXPECT_EQ(first->size(), 2 * (12 + plain.size() + 16));
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(*box.Decrypt(*first), plain);
    EXPECT_EQ(*box.Decrypt(*second), plain);
  }
  EXPECT_EQ(box.Encrypt("")->size(), 56u);
  EXPECT_EQ(*box.Decrypt(""), "");
}

TEST(SecretBoxTest, RefusesWhatItCannotAuthenticate) {
  SecretBox box = BoxWithKeyByte(7);
  std::string sealed = *box.Encrypt("password");
  std::string tampered = sealed;
  tampered[30] = tampered[30] == '0' ? '1' : '0';
  for (const std::string& bad : {tampered, std::string("zz"), std::string("abc"), sealed.substr(0, 20)}) {
    EXPECT_FALSE(box.Decrypt(bad).ok()) << bad;
  }
  EXPECT_FALSE(BoxWithKeyByte(8).Decrypt(sealed).ok());
}

TEST(SecretBoxTest, TellsStoredTextFromItsLengthAndVerifiesWithoutDecrypting) {
  SecretBox box = BoxWithKeyByte(7);
  const std::string empty = *box.Encrypt("");
  const std::string one = *box.Encrypt("x");
  EXPECT_FALSE(SecretBox::HoldsText(""));
  EXPECT_FALSE(SecretBox::HoldsText(empty));
  EXPECT_TRUE(SecretBox::HoldsText(one));
  EXPECT_TRUE(box.Verify(empty).ok());
  EXPECT_TRUE(box.Verify(one).ok());
  EXPECT_TRUE(box.Verify("").ok());
  EXPECT_FALSE(BoxWithKeyByte(8).Verify(empty).ok());
  EXPECT_FALSE(box.Verify("zz").ok());
}

// Copies share one cipher context; calls from many threads must not mix.
TEST(SecretBoxTest, SealsAndOpensFromManyThreadsAtOnce) {
  SecretBox box = BoxWithKeyByte(9);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&box, &failures, t] {
      SecretBox copy = box;
      for (int i = 0; i < 200; ++i) {
        const std::string plain = "secret " + std::to_string(t) + "/" + std::to_string(i);
        auto sealed = copy.Encrypt(plain);
        auto opened = sealed.ok() ? copy.Decrypt(*sealed) : sealed;
        if (!opened.ok() || *opened != plain) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

unsigned Mode(const std::string& file) {
  struct stat st {};
  EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
  return st.st_mode & 0777;
}

// The names in a folder, to see that no temporary file is left behind.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  if (!std::filesystem::exists(dir)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SecretBoxTest, KeyFileIsMadePrivateAtTheFirstSealAndReadAfterwards) {
  testsupport::TempDir dir;
  const std::string config = dir.Join("config");
  const std::string file = config + "/secret.key";
  SecretBox created = SecretBox::ForConfigDir(config, KeyCreation::kAllowed, platform::Env::Default());
  EXPECT_FALSE(created.has_key()) << "made when first needed";
  EXPECT_EQ(created.key_error(), "");
  auto sealed = created.Encrypt("same key");
  ASSERT_TRUE(sealed.ok()) << sealed.error().message();
  EXPECT_TRUE(created.has_key());
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_EQ(std::filesystem::file_size(file), 32u);
  EXPECT_EQ(Names(config), (std::vector<std::string>{"secret.key"}));

  chmod(file.c_str(), 0644);
  SecretBox again = SecretBox::ForConfigDir(config, KeyCreation::kAllowed, platform::Env::Default());
  ASSERT_TRUE(again.has_key());
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_EQ(*again.Decrypt(*sealed), "same key");
}

// What the key file holds at start, and whether stored records hold text
// sealed with a key, decide whether a key is made: a file cut short held a
// key never written whole, so nothing can have been sealed with it.
TEST(SecretBoxTest, AKeyIsMadeOnlyWhereNothingSealedCanBeLost) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    KeyCreation creation;
    const char* error;  // empty: a key is made at the first seal
  };
  const Case cases[] = {
      {"missing, nothing sealed", std::nullopt, KeyCreation::kAllowed, ""},
      {"empty, nothing sealed", "", KeyCreation::kAllowed, ""},
      {"cut short, nothing sealed", "short", KeyCreation::kAllowed, ""},
      {"missing, records sealed", std::nullopt, KeyCreation::kRefused, "is missing; stored secrets cannot be decrypted"},
      {"empty, records sealed", "", KeyCreation::kRefused, "does not hold a 32-byte key"},
      {"cut short, records sealed", "short", KeyCreation::kRefused, "does not hold a 32-byte key"},
      {"too long, nothing sealed", std::string(33, 'k'), KeyCreation::kAllowed, "does not hold a 32-byte key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string file = dir.Join("secret.key");
    if (c.file) testsupport::WriteFileText(file, *c.file);
    SecretBox box = SecretBox::ForConfigDir(dir.path(), c.creation, platform::Env::Default());
    auto sealed = box.Encrypt("pw");
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(sealed.ok()) << sealed.error().message();
      EXPECT_EQ(std::filesystem::file_size(file), 32u);
      EXPECT_EQ(*SecretBox::ForConfigDir(dir.path(), KeyCreation::kRefused, platform::Env::Default()).Decrypt(*sealed),
                "pw");
      EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"secret.key"}));
    } else {
      ASSERT_FALSE(sealed.ok());
      EXPECT_EQ(sealed.error().kind(), base::ErrorKind::kFailedPrecondition);
      EXPECT_NE(sealed.error().message().find(c.error), std::string::npos) << sealed.error().message();
      EXPECT_EQ(box.key_error(), sealed.error().message());
      EXPECT_EQ(c.file ? std::optional(testsupport::ReadFileText(file)) : std::nullopt, c.file) << "left as it was";
    }
  }
}

// A key that could not be made (a full disk) is made by the next seal once
// there is room. The failure leaves behind neither a temporary file nor a
// changed key file: a file cut short stays as it was until it is replaced
// whole.
TEST(SecretBoxTest, AKeyThatCouldNotBeWrittenIsTriedAgainAtTheNextSeal) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
  };
  for (const Case& c : {Case{"missing", std::nullopt}, Case{"cut short", "short"}}) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string config = dir.Join("config");
    const std::string file = config + "/secret.key";
    const std::vector<std::string> before =
        c.file ? std::vector<std::string>{"secret.key"} : std::vector<std::string>{};
    if (c.file) {
      std::filesystem::create_directories(config);
      testsupport::WriteFileText(file, *c.file);
    }
    testsupport::FullDiskEnv env;
    env.full = true;
    SecretBox box = SecretBox::ForConfigDir(config, KeyCreation::kAllowed, env);
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto failed = box.Encrypt("pw");
      ASSERT_FALSE(failed.ok());
      EXPECT_EQ(failed.error().message(),
                "cannot create connection secret key file " + file + ": No space left on device");
      EXPECT_EQ(Names(config), before) << "no temporary file";
      if (c.file) EXPECT_EQ(testsupport::ReadFileText(file), *c.file);
    }
    EXPECT_EQ(box.key_error(), "") << "the failure is not kept";

    env.full = false;
    auto sealed = box.Encrypt("pw");
    ASSERT_TRUE(sealed.ok()) << sealed.error().message();
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(std::filesystem::file_size(file), 32u);
    EXPECT_EQ(*SecretBox::ForConfigDir(config, KeyCreation::kRefused, platform::Env::Default()).Decrypt(*sealed), "pw");
  }
}

TEST(RedactURLTest, MasksUserInformation) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"nats://user:pass@host:4222", "nats://user:xxxxx@host:4222"},
      {"nats://token@host", "nats://xxxxx@host"},
      {"nats://host:4222", "nats://host:4222"},
      {"tls://a:b@h1:1,nats://h2:2,nats://t@h3", "tls://a:xxxxx@h1:1,nats://h2:2,nats://xxxxx@h3"},
      {"user:p@ss@host", "user:xxxxx@host"},
      {"nats://host/path@x", "nats://host/path@x"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedactURL(c.in), c.out) << c.in;
    EXPECT_EQ(HasURLUserInfo(c.in), c.in != c.out) << c.in;
  }
}

TEST(RedactURLTest, EditedListsGetTheStoredUserInformationBack) {
  const std::string stored = "nats://alice:pw1@h1:4222,nats://tok@h2:4222";
  struct Case {
    std::string sent, restored;
  } cases[] = {
      {RedactURL(stored), stored},
      {"nats://alice:xxxxx@new-host:4222", "nats://alice:pw1@new-host:4222"},
      {"nats://xxxxx@h3,nats://h4", "nats://tok@h3,nats://h4"},
      {"nats://bob:xxxxx@h1:4222", "nats://bob:xxxxx@h1:4222"},  // another user: taken as given
      {"nats://alice:new@h1:4222", "nats://alice:new@h1:4222"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RestoreRedactedUserInfo(c.sent, stored), c.restored) << c.sent;
}

}  // namespace
}  // namespace zorv::connection
