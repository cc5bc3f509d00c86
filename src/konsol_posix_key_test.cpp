/*
 * Seals keys and opens them again on one computer by pointing the identity files and the data
 * folder into a temporary directory, so another "user" or "machine" is only another path. Those
 * paths are process-wide state, set before a test body, switched inside it and put back
 * afterwards. A successful open needs a seal first, because protectKey makes a missing secret or
 * identity while unprotectKey only reads what is there.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "konsol.h"
#include "konsol_posix.h"
#include "temp_dir.h"

namespace {

class keyProtection : public ::testing::Test {
 protected:
  scopedTempDir Dir;
  void SetUp() override {
    writeTestFile(Dir / "id-a", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n");
    writeTestFile(Dir / "id-b", "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n");
    use("id-a", "user-a");
  }
  // The empty identity path brings back the system's own list and the empty folder drops the
  // override; otherwise later code in this process would look into a deleted directory.
  void TearDown() override { konsol::setKeyStoreForTest("", ""); }
  // Only the paths change and the files stay, so going back to an earlier pair finds the same
  // secret again.
  void use(const std::string& id, const std::string& user) {
    konsol::setKeyStoreForTest(Dir / id, Dir / user);
  }
};

TEST_F(keyProtection, sameUserAndMachineGetTheKeyBack) {
  std::string key = "kalit \xD0\x9A\xD0\xB8\xD1\x80 \0 end";
  auto [sealed, err] = konsol::protectKey(key);
  ASSERT_FALSE(err) << err.Message;
  EXPECT_EQ(sealed.find("kalit"), std::string::npos);
  auto [back, openErr] = konsol::unprotectKey(sealed);
  ASSERT_FALSE(openErr) << openErr.Message;
  EXPECT_EQ(back, key);
  EXPECT_NE(konsol::protectKey(key).Value, sealed) << "every protection uses a fresh nonce";

  auto secret = std::filesystem::status(Dir.path() / "user-a" / "konnektor" / "key-secret");
  auto folder = std::filesystem::status(Dir.path() / "user-a" / "konnektor");
  EXPECT_EQ(secret.permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(folder.permissions(), std::filesystem::perms::owner_all);
}

TEST_F(keyProtection, everythingElseFailsWithNoBytes) {
  std::string sealed = konsol::protectKey("kalit").Value;
  ASSERT_FALSE(sealed.empty());

  auto expectFail = [](const std::string& what, const std::string& blob) {
    auto [bytes, err] = konsol::unprotectKey(blob);
    EXPECT_TRUE(err) << what;
    EXPECT_TRUE(bytes.empty()) << what;
  };
  use("id-b", "user-a");
  expectFail("another machine", sealed);
  // Without a seal made here user-b would have no secret file, and the open would fail for that
  // reason instead of for a different key.
  use("id-a", "user-b");
  (void)konsol::protectKey("x");  // that user has a secret of their own
  expectFail("another user", sealed);
  // Opening does not create a secret, so this fails while the key is being built, before any
  // decryption.
  use("id-a", "user-c");
  expectFail("a user without a secret", sealed);
  use("id-a", "user-a");
  // The sealed "kalit" is 1 + 24 + 5 + 16 = 46 bytes, so these are the version byte (refused
  // before a key is built), the first nonce byte, offset 23 near the nonce's end, and offset 45,
  // the last byte of the tag.
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, sealed.size() / 2, sealed.size() - 1}) {
    std::string damaged = sealed;
    damaged[i] ^= 0x01;
    expectFail("damaged byte " + std::to_string(i), damaged);
  }
  // 45 bytes still pass the minimum of 41 (version, nonce and tag), so it is authentication that
  // refuses them; the empty input below stops at the size check.
  expectFail("cut short", sealed.substr(0, sealed.size() - 1));
  expectFail("empty", "");
  EXPECT_EQ(konsol::unprotectKey(sealed).Value, "kalit") << "the original still opens";
}

TEST_F(keyProtection, secretOpenToOthersOrOwnedByAnotherUserIsRefused) {
  std::string sealed = konsol::protectKey("kalit").Value;
  auto secret = Dir.path() / "user-a" / "konnektor" / "key-secret";
  // The mode becomes 0640, and one bit inside the 077 mask is enough for readSecret to refuse.
  std::filesystem::permissions(secret, std::filesystem::perms::group_read,
                               std::filesystem::perm_options::add);
  EXPECT_TRUE(konsol::unprotectKey(sealed).Err);
  std::filesystem::permissions(secret, std::filesystem::perms::group_read,
                               std::filesystem::perm_options::remove);
  EXPECT_FALSE(konsol::unprotectKey(sealed).Err);
  if (::geteuid() != 0) GTEST_SKIP() << "giving the secret to another user needs root";
  // Root can still read a file it does not own, so this refusal comes from the owner check and not
  // from the open call.
  ASSERT_EQ(::chown(secret.c_str(), 4242, 4242), 0);
  EXPECT_TRUE(konsol::unprotectKey(sealed).Err);
}

TEST_F(keyProtection, eachSourceOfTheMachineIdentityBindsTheKey) {
  // The system's two identity files, in order; without either, an identity
  // kept beside the secret. Whatever the key was bound to, changing it must
  // stop the key from opening.
  struct {
    const char* first;   // content of the first file, nullptr: missing
    const char* second;  // content of the second
    const char* boundTo;
  } cases[] = {
      {"aaaa\n", "bbbb\n", "first"},
      {nullptr, "bbbb\n", "second"},
      {" \n", "bbbb\n", "second"},  // an empty identity counts as none
      {nullptr, nullptr, "kept"},
      {"\n", "", "kept"},
  };
  for (const auto& c : cases) {
    scopedTempDir box;
    std::string first = box / "etc-machine-id", second = box / "dbus-machine-id";
    if (c.first) writeTestFile(first, c.first);
    if (c.second) writeTestFile(second, c.second);
    konsol::setKeyStoreForTest(std::vector<std::string>{first, second}, box / "data");
    auto [sealed, err] = konsol::protectKey("kalit");
    ASSERT_FALSE(err) << c.boundTo << ": " << err.Message;
    ASSERT_EQ(konsol::unprotectKey(sealed).Value, "kalit") << c.boundTo;

    std::filesystem::path kept = box.path() / "data" / "konnektor" / "machine-id";
    EXPECT_EQ(std::filesystem::exists(kept), std::string(c.boundTo) == "kept") << c.boundTo;
    // The system files get new content, which gives another key; the kept identity is removed, and
    // opening may not make a new one.
    auto change = [&](const std::string& which) {
      if (which == "first") writeTestFile(first, "changed\n");
      if (which == "second") writeTestFile(second, "changed\n");
      if (which == "kept") std::filesystem::remove(kept);
    };
    // A source after the one in use may change freely (an earlier one made
    // valid would take over, as it should).
    if (std::string(c.boundTo) == "first") {
      change("second");
      EXPECT_EQ(konsol::unprotectKey(sealed).Value, "kalit") << "the second file changed";
    }
    change(c.boundTo);
    EXPECT_TRUE(konsol::unprotectKey(sealed).Err) << c.boundTo << " changed";
  }
}

TEST_F(keyProtection, keptIdentityIsMadeOnceAndClosedToOthers) {
  konsol::setKeyStoreForTest(std::vector<std::string>{Dir / "none"}, Dir / "user-k");
  std::filesystem::path kept = Dir.path() / "user-k" / "konnektor" / "machine-id";
  // 64 bytes of value 1 carry the right version byte and exceed the 41-byte minimum, so the call
  // gets as far as looking for the identity.
  EXPECT_TRUE(konsol::unprotectKey(std::string(64, '\1')).Err);
  EXPECT_FALSE(std::filesystem::exists(kept)) << "opening never makes an identity";
  std::string sealed = konsol::protectKey("kalit").Value;
  ASSERT_FALSE(sealed.empty());
  std::string id = readTestFile(kept.string());
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(std::filesystem::status(kept).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_FALSE(konsol::protectKey("again").Err);
  EXPECT_EQ(readTestFile(kept.string()), id) << "made once";
  std::filesystem::permissions(kept, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
  EXPECT_TRUE(konsol::unprotectKey(sealed).Err) << "an identity open to others is refused";
  // A file is made only when the path does not exist; one that exists but is refused stays an
  // error even when sealing.
  EXPECT_TRUE(konsol::protectKey("x").Err) << "and not replaced";
}

}  // namespace
