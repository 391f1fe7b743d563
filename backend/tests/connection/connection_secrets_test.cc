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

SecretKey KeyOfByte(unsigned char b) {
  SecretBox::Key key;
  key.fill(b);
  return SecretBox::WithKey(key, platform::Env::Default()).Current();
}

TEST(SecretBoxTest, SealsAndOpensWithFreshNonces) {
  SecretKey key = KeyOfByte(7);
  for (std::string plain : {std::string(), std::string("s3cret"), std::string(1000, 'x')}) {
    auto first = key.Encrypt(plain);
    auto second = key.Encrypt(plain);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(*first, *second);
    // nonce + ciphertext + tag, two hex digits per byte, lower case
    EXPECT_EQ(first->size(), 2 * (12 + plain.size() + 16));
    EXPECT_EQ(first->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(*key.Decrypt(*first), plain);
    EXPECT_EQ(*key.Decrypt(*second), plain);
  }
  EXPECT_EQ(key.Encrypt("")->size(), 56u);
  EXPECT_EQ(*key.Decrypt(""), "");
}

TEST(SecretBoxTest, RefusesWhatItCannotAuthenticate) {
  SecretKey key = KeyOfByte(7);
  std::string sealed = *key.Encrypt("password");
  std::string tampered = sealed;
  tampered[30] = tampered[30] == '0' ? '1' : '0';
  for (const std::string& bad : {tampered, std::string("zz"), std::string("abc"), sealed.substr(0, 20)}) {
    EXPECT_FALSE(key.Decrypt(bad).ok()) << bad;
  }
  EXPECT_FALSE(KeyOfByte(8).Decrypt(sealed).ok());
}

TEST(SecretBoxTest, TellsStoredTextFromItsLengthAndVerifiesWithoutDecrypting) {
  SecretKey key = KeyOfByte(7);
  const std::string empty = *key.Encrypt("");
  const std::string one = *key.Encrypt("x");
  EXPECT_FALSE(SecretBox::HoldsText(""));
  EXPECT_FALSE(SecretBox::HoldsText(empty));
  EXPECT_TRUE(SecretBox::HoldsText(one));
  EXPECT_TRUE(key.Verify(empty).ok());
  EXPECT_TRUE(key.Verify(one).ok());
  EXPECT_TRUE(key.Verify("").ok());
  EXPECT_FALSE(KeyOfByte(8).Verify(empty).ok());
  EXPECT_FALSE(key.Verify("zz").ok());
}

// Copies share one cipher context; calls from many threads must not mix.
TEST(SecretBoxTest, SealsAndOpensFromManyThreadsAtOnce) {
  SecretKey key = KeyOfByte(9);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&key, &failures, t] {
      SecretKey copy = key;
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

// What KeyForSave is told about the stored records.
SealedRecords Sealed(std::vector<SealedRecord> records) {
  return [records = std::move(records)](const SealedVisit& visit) -> base::Status {
    for (const SealedRecord& record : records) {
      if (!visit(record)) break;
    }
    return base::Ok();
  };
}

// A save that seals a secret, keeping none of its record's stored texts.
base::Result<SecretKey> KeyToSeal(const SecretBox& box, std::vector<SealedRecord> records) {
  return box.KeyForSave(Sealed(std::move(records)), std::nullopt, /*seals_text=*/true);
}

TEST(SecretBoxTest, KeyFileIsMadePrivateAtTheFirstKeyAndReadAfterwards) {
  testsupport::TempDir dir;
  const std::string config = dir.Join("config");
  const std::string file = config + "/secret.key";
  SecretBox created = SecretBox::ForConfigDir(config, platform::Env::Default());
  EXPECT_FALSE(created.Current().has_key()) << "made when first needed";
  auto keyed = KeyToSeal(created, {});
  ASSERT_TRUE(keyed.ok()) << keyed.error().message();
  auto sealed = keyed->Encrypt("same key");
  ASSERT_TRUE(sealed.ok()) << sealed.error().message();
  EXPECT_TRUE(created.Current().has_key());
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_EQ(std::filesystem::file_size(file), 32u);
  EXPECT_EQ(testsupport::FolderNames(config), (std::vector<std::string>{"secret.key"}));

  chmod(file.c_str(), 0644);
  SecretBox again = SecretBox::ForConfigDir(config, platform::Env::Default());
  ASSERT_TRUE(again.Current().has_key());
  EXPECT_EQ(Mode(file), 0600u);
  EXPECT_EQ(*again.Decrypt(*sealed), "same key");
}

// What the key file holds, and whether the stored records hold text its key
// opens, decide the key of a save: a file cut short held a key never
// written whole, so nothing can have been sealed with it and a new key may
// take its place; any other key file stays as it is, and a key that opens
// none of the stored texts is lost as much as a missing one.
TEST(SecretBoxTest, ASaveSealsOnlyWithAKeyThatLosesNothing) {
  const SecretKey good = KeyOfByte(1);
  const std::string by_good = *good.Encrypt("pw");
  const std::string by_other = *KeyOfByte(2).Encrypt("pw");
  const std::string good_file(32, '\1');
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file; "/": a folder
    std::vector<SealedRecord> sealed;
    std::optional<SealedRecord> kept;
    const char* error;  // empty: the key file's key, or a new one, seals
    bool logged_at_start = true;  // CheckKey, without the save's own record
  };
  const Case cases[] = {
      {"missing, nothing sealed", std::nullopt, {}, std::nullopt, ""},
      {"empty, nothing sealed", "", {}, std::nullopt, ""},
      {"cut short, nothing sealed", "short", {}, std::nullopt, ""},
      {"another key, nothing sealed", std::string(32, '\2'), {}, std::nullopt, ""},
      {"the key, one of two records opens", good_file, {{"old", by_other}, {"prod", by_good}}, std::nullopt, ""},
      {"the key, the text kept opens", good_file, {{"old", by_other}}, SealedRecord{"self", by_good}, ""},
      {"missing, one record sealed", std::nullopt, {{"prod", by_good}}, std::nullopt,
       " is missing, and the stored secrets of the connection \"prod\" were encrypted with its key: put the key "
       "file back, or delete that connection, then save again"},
      {"missing, the save keeps its own text", std::nullopt, {}, SealedRecord{"self", by_good},
       " is missing, and the stored secrets of the connection \"self\" were encrypted with its key: put the key "
       "file back, or delete that connection, then save again",
       false},
      {"empty, records sealed", "", {{"prod", by_good}, {"staging", by_good}}, std::nullopt,
       " does not hold a 32-byte key, and the stored secrets of the connections \"prod\", \"staging\" were "
       "encrypted with its key: put the key file back, or delete those connections, then save again"},
      {"too long, nothing sealed", std::string(33, 'k'), {}, std::nullopt,
       " does not hold a 32-byte key: move it away, and the next save makes a new key"},
      {"a folder, nothing sealed", "/", {}, std::nullopt, " is not a file: move it away, and the next save makes a new key"},
      {"another key, records sealed", std::string(32, '\2'), {{"prod", by_good}, {"unreadable", ""}}, std::nullopt,
       " holds another key, and the stored secrets of the connections \"prod\", \"unreadable\" were encrypted with "
       "the key it held before: put the key file back, or delete those connections, then save again"},
      {"the key, the text kept does not open", good_file, {{"prod", by_good}}, SealedRecord{"self", by_other},
       " holds another key, and the stored secrets of the connection \"self\" were encrypted with the key it held "
       "before: put the key file back, or delete that connection, then save again",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string file = dir.Join("secret.key");
    if (c.file == "/") {
      std::filesystem::create_directory(file);
    } else if (c.file) {
      testsupport::WriteFileText(file, *c.file);
    }
    SecretBox box = SecretBox::ForConfigDir(dir.path(), platform::Env::Default());
    auto keyed = box.KeyForSave(Sealed(c.sealed), c.kept, /*seals_text=*/true);
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(keyed.ok()) << keyed.error().message();
      auto sealed = keyed->Encrypt("pw");
      ASSERT_TRUE(sealed.ok()) << sealed.error().message();
      EXPECT_EQ(std::filesystem::file_size(file), 32u);
      if (c.file && c.file->size() == 32) {
        EXPECT_EQ(testsupport::ReadFileText(file), *c.file) << "the file's key";
      }
      EXPECT_EQ(*SecretBox::ForConfigDir(dir.path(), platform::Env::Default()).Decrypt(*sealed), "pw");
      EXPECT_EQ(testsupport::FolderNames(dir.path()), (std::vector<std::string>{"secret.key"}));
      continue;
    }
    ASSERT_FALSE(keyed.ok());
    EXPECT_EQ(keyed.error().kind(), base::ErrorKind::kFailedPrecondition);
    EXPECT_EQ(keyed.error().message(), "connection secret key file " + file + c.error);
    EXPECT_EQ(box.CheckKey(c.sealed).ok(), !c.logged_at_start);
    // A save that seals nothing new is not refused: it gets no key.
    auto nothing_new = box.KeyForSave(Sealed(c.sealed), c.kept, /*seals_text=*/false);
    ASSERT_TRUE(nothing_new.ok()) << nothing_new.error().message();
    EXPECT_FALSE(nothing_new->has_key());
    if (c.file == "/") {
      EXPECT_TRUE(std::filesystem::is_directory(file));
    } else {
      EXPECT_EQ(c.file ? std::optional(testsupport::ReadFileText(file)) : std::nullopt, c.file) << "left as it was";
    }
  }
}

// The key is the key file's at each use: one put back or replaced while the
// box is in use counts at the next read, and what cannot be opened says
// what to do.
TEST(SecretBoxTest, TheKeyFileIsReadAtEachUse) {
  testsupport::TempDir dir;
  const std::string file = dir.Join("secret.key");
  SecretBox box = SecretBox::ForConfigDir(dir.path(), platform::Env::Default());
  auto made = KeyToSeal(box, {});
  ASSERT_TRUE(made.ok());
  const std::string sealed = *made->Encrypt("pw");
  const std::string key = testsupport::ReadFileText(file);
  const SealedRecord prod{"prod", sealed};

  std::filesystem::remove(file);
  EXPECT_FALSE(box.Current().has_key());
  auto unopened = box.Decrypt(sealed);
  ASSERT_FALSE(unopened.ok());
  EXPECT_EQ(unopened.error().kind(), base::ErrorKind::kFailedPrecondition);
  EXPECT_EQ(unopened.error().message(),
            "connection secret key file " + file + " is missing: put the key file back, or delete this connection");
  EXPECT_FALSE(KeyToSeal(box, {prod}).ok());

  testsupport::WriteFileText(file, std::string(32, 'o'));
  EXPECT_FALSE(box.Current().SameAs(*made));
  EXPECT_EQ(box.Decrypt(sealed).error().message(),
            "connection secret key file " + file +
                " holds another key than the one they were encrypted with: put the key file back, or delete this "
                "connection");
  EXPECT_FALSE(KeyToSeal(box, {prod}).ok());

  testsupport::WriteFileText(file, key);
  EXPECT_TRUE(box.Current().SameAs(*made));
  EXPECT_EQ(*box.Decrypt(sealed), "pw");
  auto back = KeyToSeal(box, {prod});
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*box.Decrypt(*back->Encrypt("sealed again")), "sealed again");

  std::filesystem::remove(file);
  ASSERT_TRUE(KeyToSeal(box, {}).ok()) << "nothing needs the lost key";
  EXPECT_NE(testsupport::ReadFileText(file), key) << "a new key";
  EXPECT_FALSE(box.Decrypt(sealed).ok());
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
      auto key = KeyToSeal(copy, {});
      if (!key.ok()) return;
      auto text = key->Encrypt("pw " + std::to_string(i));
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
      auto failed = KeyToSeal(box, {});
      ASSERT_FALSE(failed.ok());
      EXPECT_EQ(failed.error().message(),
                "cannot create connection secret key file " + file + ": No space left on device");
      EXPECT_EQ(testsupport::FolderNames(config), before) << "no temporary file";
      if (c.file) EXPECT_EQ(testsupport::ReadFileText(file), *c.file);
      EXPECT_FALSE(box.Current().has_key());
    }

    env.full = false;
    auto keyed = KeyToSeal(box, {});
    ASSERT_TRUE(keyed.ok()) << keyed.error().message();
    auto sealed = keyed->Encrypt("pw");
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
