#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "connection/secrets.h"
#include "connection/url.h"
#include "support/temp_dir.h"

namespace zorv::connection {
namespace {

SecretBox BoxWithKeyByte(unsigned char b) {
  SecretBox::Key key;
  key.fill(b);
  return SecretBox::WithKey(key);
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

TEST(SecretBoxTest, KeyFileIsCreatedPrivateOnceAndNeverReplaced) {
  testsupport::TempDir dir;
  const std::string config = dir.Join("config");
  SecretBox created = SecretBox::LoadOrCreate(config, true);
  ASSERT_TRUE(created.has_key()) << created.key_error();
  const std::string file = config + "/secret.key";
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(st.st_size, 32);

  chmod(file.c_str(), 0644);
  SecretBox again = SecretBox::LoadOrCreate(config, true);
  ASSERT_TRUE(again.has_key());
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(*again.Decrypt(*created.Encrypt("same key")), "same key");

  // A damaged key file is reported, not replaced.
  testsupport::WriteFileText(file, "short");
  SecretBox damaged = SecretBox::LoadOrCreate(config, true);
  EXPECT_FALSE(damaged.has_key());
  EXPECT_NE(damaged.key_error().find("32-byte"), std::string::npos);
  EXPECT_EQ(testsupport::ReadFileText(file), "short");
  EXPECT_FALSE(damaged.Encrypt("x").ok());

  // Without permission to create, a missing key stays missing.
  SecretBox missing = SecretBox::LoadOrCreate(dir.Join("other"), false);
  EXPECT_FALSE(missing.has_key());
  EXPECT_FALSE(std::filesystem::exists(dir.Join("other") + "/secret.key"));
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
