#include <sys/stat.h>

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

// What EnsureKey is told about the stored records.
SealedRecords Sealed(std::vector<std::string> names) {
  return [names = std::move(names)] { return base::Result<std::vector<std::string>>(names); };
}

TEST(SecretBoxTest, KeyFileIsMadePrivateAtTheFirstKeyAndReadAfterwards) {
  testsupport::TempDir dir;
  const std::string config = dir.Join("config");
  const std::string file = config + "/secret.key";
  SecretBox created = SecretBox::ForConfigDir(config, platform::Env::Default());
  EXPECT_FALSE(created.has_key()) << "made when first needed";
  EXPECT_FALSE(created.Encrypt("no key").ok());
  ASSERT_TRUE(created.EnsureKey(Sealed({})).ok());
  auto sealed = created.Encrypt("same key");
  ASSERT_TRUE(sealed.ok()) << sealed.error().message();
  EXPECT_TRUE(created.has_key());
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_EQ(std::filesystem::file_size(file), 32u);
  EXPECT_EQ(testsupport::FolderNames(config), (std::vector<std::string>{"secret.key"}));

  chmod(file.c_str(), 0644);
  SecretBox again = SecretBox::ForConfigDir(config, platform::Env::Default());
  ASSERT_TRUE(again.has_key());
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_EQ(*again.Decrypt(*sealed), "same key");
}

// What the key file holds and whether stored records hold text sealed with
// a key decide whether a key is made: a file cut short held a key never
// written whole, so nothing can have been sealed with it.
TEST(SecretBoxTest, AKeyIsMadeOnlyWhereNothingSealedCanBeLost) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    std::vector<std::string> sealed;
    const char* error;  // empty: a key is made
  };
  const Case cases[] = {
      {"missing, nothing sealed", std::nullopt, {}, ""},
      {"empty, nothing sealed", "", {}, ""},
      {"cut short, nothing sealed", "short", {}, ""},
      {"missing, one record sealed", std::nullopt, {"prod"},
       " is missing, and the stored secrets of the connection \"prod\" were encrypted with its key: put the key "
       "file back, or delete that connection, then save again"},
      {"empty, records sealed", "", {"prod", "staging"},
       " does not hold a 32-byte key, and the stored secrets of the connections \"prod\", \"staging\" were "
       "encrypted with its key: put the key file back, or delete those connections, then save again"},
      {"too long, nothing sealed", std::string(33, 'k'), {},
       " does not hold a 32-byte key: move it away, and the next save makes a new key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string file = dir.Join("secret.key");
    if (c.file) testsupport::WriteFileText(file, *c.file);
    SecretBox box = SecretBox::ForConfigDir(dir.path(), platform::Env::Default());
    base::Status keyed = box.EnsureKey(Sealed(c.sealed));
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(keyed.ok()) << keyed.error().message();
      auto sealed = box.Encrypt("pw");
      ASSERT_TRUE(sealed.ok()) << sealed.error().message();
      EXPECT_EQ(std::filesystem::file_size(file), 32u);
      EXPECT_EQ(*SecretBox::ForConfigDir(dir.path(), platform::Env::Default()).Decrypt(*sealed), "pw");
      EXPECT_EQ(testsupport::FolderNames(dir.path()), (std::vector<std::string>{"secret.key"}));
    } else {
      ASSERT_FALSE(keyed.ok());
      EXPECT_EQ(keyed.error().kind(), base::ErrorKind::kFailedPrecondition);
      EXPECT_EQ(keyed.error().message(), "connection secret key file " + file + c.error);
      EXPECT_EQ(box.Encrypt("pw").error().kind(), base::ErrorKind::kFailedPrecondition);
      EXPECT_EQ(c.file ? std::optional(testsupport::ReadFileText(file)) : std::nullopt, c.file) << "left as it was";
    }
  }
}

// Decided at each call, not once: a key is refused while records need the
// lost one, a key file put back is taken (by a save or a read), and a key is
// made once nothing needs the lost one.
TEST(SecretBoxTest, ALostKeyIsDecidedAgainAtEachCall) {
  testsupport::TempDir dir;
  const std::string file = dir.Join("secret.key");
  SecretBox first = SecretBox::ForConfigDir(dir.path(), platform::Env::Default());
  ASSERT_TRUE(first.EnsureKey(Sealed({})).ok());
  const std::string sealed = *first.Encrypt("pw");
  const std::string key = testsupport::ReadFileText(file);

  std::filesystem::remove(file);
  SecretBox saving = SecretBox::ForConfigDir(dir.path(), platform::Env::Default());
  SecretBox reading = SecretBox::ForConfigDir(dir.path(), platform::Env::Default());
  EXPECT_FALSE(saving.EnsureKey(Sealed({"prod"})).ok());
  EXPECT_FALSE(reading.TakeKeyFileBack());
  EXPECT_NE(reading.Decrypt(sealed).error().message().find("is missing; stored secrets cannot be decrypted"),
            std::string::npos);

  testsupport::WriteFileText(file, key);
  ASSERT_TRUE(saving.EnsureKey(Sealed({"prod"})).ok());
  EXPECT_EQ(*saving.Decrypt(sealed), "pw");
  EXPECT_TRUE(reading.TakeKeyFileBack());
  EXPECT_FALSE(reading.TakeKeyFileBack()) << "taken once";
  EXPECT_EQ(*reading.Decrypt(sealed), "pw");

  std::filesystem::remove(file);
  SecretBox fresh = SecretBox::ForConfigDir(dir.path(), platform::Env::Default());
  EXPECT_FALSE(fresh.EnsureKey(Sealed({"prod"})).ok());
  ASSERT_TRUE(fresh.EnsureKey(Sealed({})).ok());
  EXPECT_NE(testsupport::ReadFileText(file), key) << "a new key";
  EXPECT_FALSE(fresh.Decrypt(sealed).ok());
}

// Saves at once after the key was lost make one key between them.
TEST(SecretBoxTest, SavesAtOnceMakeOneKey) {
  testsupport::TempDir dir;
  SecretBox box = SecretBox::ForConfigDir(dir.path(), platform::Env::Default());
  constexpr int kSavers = 8;
  std::vector<std::string> sealed(kSavers);
  std::vector<std::thread> savers;
  for (int i = 0; i < kSavers; ++i) {
    savers.emplace_back([&, i] {
      SecretBox copy = box;
      if (!copy.EnsureKey(Sealed({})).ok()) return;
      auto text = copy.Encrypt("pw " + std::to_string(i));
      if (text.ok()) sealed[i] = *text;
    });
  }
  for (auto& saver : savers) saver.join();
  SecretBox reread = SecretBox::ForConfigDir(dir.path(), platform::Env::Default());
  for (int i = 0; i < kSavers; ++i) {
    auto opened = reread.Decrypt(sealed[i]);
    EXPECT_TRUE(opened.ok() && *opened == "pw " + std::to_string(i)) << i;
  }
  EXPECT_EQ(testsupport::FolderNames(dir.path()), (std::vector<std::string>{"secret.key"}));
}

// A key that could not be made (a full disk) is made by the next save once
// there is room. The failure leaves behind neither a temporary file nor a
// changed key file: a file cut short stays as it was until it is replaced
// whole.
TEST(SecretBoxTest, AKeyThatCouldNotBeWrittenIsTriedAgainAtTheNextSave) {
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
    SecretBox box = SecretBox::ForConfigDir(config, env);
    for (int attempt = 0; attempt < 2; ++attempt) {
      base::Status failed = box.EnsureKey(Sealed({}));
      ASSERT_FALSE(failed.ok());
      EXPECT_EQ(failed.error().message(),
                "cannot create connection secret key file " + file + ": No space left on device");
      EXPECT_EQ(testsupport::FolderNames(config), before) << "no temporary file";
      if (c.file) EXPECT_EQ(testsupport::ReadFileText(file), *c.file);
      EXPECT_FALSE(box.has_key());
    }

    env.full = false;
    ASSERT_TRUE(box.EnsureKey(Sealed({})).ok());
    auto sealed = box.Encrypt("pw");
    ASSERT_TRUE(sealed.ok()) << sealed.error().message();
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(std::filesystem::file_size(file), 32u);
    EXPECT_EQ(*SecretBox::ForConfigDir(config, platform::Env::Default()).Decrypt(*sealed), "pw");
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
