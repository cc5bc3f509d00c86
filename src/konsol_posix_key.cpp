// Key protection on Linux. Windows binds protected data to the user and the
// computer; here the same promise comes from a random per-user secret (a 0600
// file in a 0700 folder of the user's data directory) mixed with the
// machine's identity and the program's fixed entropy into the key of an
// authenticated cipher. Another user cannot read the secret, another machine
// has another identity, and damaged bytes fail authentication.
//
// Protected form: version byte 1, 24-byte nonce, XChaCha20-Poly1305 output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <sodium.h>

#include "konsol.h"
#include "konsol_posix.h"
#include "text.h"

namespace konsol {

namespace {

// The optional entropy both directions must agree on (26 printable bytes).
constexpr char entropy[] = "Zarvon_KT-konnektor-1C-key";
static_assert(sizeof entropy - 1 == 26);

constexpr unsigned char formatVersion = 1;
constexpr std::size_t secretSize = 32;

std::string machineIdPath;  // empty: the system's own
std::string dataDirOverride;

error sysError(const char* what) { return errorf("%s: %s", what, std::strerror(errno)); }

result<std::string> secretDir() {
  std::string base = dataDirOverride;
  if (base.empty()) {
    envValue xdg = getEnv("XDG_DATA_HOME");
    if (xdg.Present && startsWith(xdg.Value, "/")) {
      base = xdg.Value;
    } else {
      envValue home = getEnv("HOME");
      if (!home.Present || home.Value.empty()) return {{}, makeError("no home folder")};
      base = joinPath(joinPath(home.Value, ".local"), "share");
    }
  }
  return {joinPath(base, "konnektor"), {}};
}

result<std::string> machineIdentity() {
  auto read = readFile(machineIdPath.empty() ? "/etc/machine-id" : machineIdPath, 4096);
  // Older systems keep the identity only where D-Bus put it.
  if (read.Err && machineIdPath.empty()) read = readFile("/var/lib/dbus/machine-id", 4096);
  auto& [id, err] = read;
  if (err) return {{}, errorf("machine identity: %v", err)};
  std::string_view trimmed = trimSpace(id);
  if (trimmed.empty()) return {{}, makeError("machine identity is empty")};
  return {std::string(trimmed), {}};
}

// Reads the secret; only a regular file of this user's, closed to others.
result<std::string> readSecret(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {{}, sysError("key secret")};
  struct stat st {};
  std::string secret(secretSize, '\0');
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(secretSize) &&
            ::read(fd, secret.data(), secretSize) == static_cast<ssize_t>(secretSize);
  ::close(fd);
  if (!ok) return {{}, makeError("key secret is not usable")};
  return {std::move(secret), {}};
}

result<std::string> createSecret(const std::string& dir, const std::string& path) {
  if (error err = makeDirs(dirName(dir))) return {{}, err};
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {{}, sysError("key folder")};
  std::string secret(secretSize, '\0');
  randombytes_buf(secret.data(), secretSize);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {{}, sysError("key secret")};
  bool ok = ::write(fd, secret.data(), secretSize) == static_cast<ssize_t>(secretSize);
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(path.c_str());
    return {{}, makeError("key secret could not be written")};
  }
  return {std::move(secret), {}};
}

enum class secretUse { openOnly, createIfMissing };

// The cipher key: BLAKE2b keyed by the user's secret over the machine's
// identity and the entropy.
result<std::string> cipherKey(secretUse use) {
  if (sodium_init() < 0) return {{}, makeError("crypto library unavailable")};
  auto [id, idErr] = machineIdentity();
  if (idErr) return {{}, idErr};
  auto [dir, dirErr] = secretDir();
  if (dirErr) return {{}, dirErr};
  std::string path = joinPath(dir, "key-secret");
  auto [secret, err] = readSecret(path);
  if (err && use == secretUse::createIfMissing && ::access(path.c_str(), F_OK) != 0) {
    auto created = createSecret(dir, path);
    secret = std::move(created.Value);
    err = created.Err;
  }
  if (err) return {{}, err};
  std::string material = id + '\0' + entropy;
  std::string key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(key.data()), key.size(),
                     reinterpret_cast<const unsigned char*>(material.data()), material.size(),
                     reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
  sodium_memzero(secret.data(), secret.size());
  return {std::move(key), {}};
}

const unsigned char* bytesOf(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

void setKeyStoreForTest(const std::string& idPath, const std::string& dataDir) {
  machineIdPath = idPath;
  dataDirOverride = dataDir;
}

result<std::string> protectKey(std::string_view plain) {
  auto [key, err] = cipherKey(secretUse::createIfMissing);
  if (err) return {{}, err};
  constexpr std::size_t nonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  std::string out(1 + nonceSize + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  out[0] = static_cast<char>(formatVersion);
  auto* nonce = reinterpret_cast<unsigned char*>(out.data() + 1);
  randombytes_buf(nonce, nonceSize);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      reinterpret_cast<unsigned char*>(out.data() + 1 + nonceSize), &written, bytesOf(plain),
      plain.size(), bytesOf(out), 1, nullptr, nonce, bytesOf(key));
  sodium_memzero(key.data(), key.size());
  out.resize(1 + nonceSize + written);
  return {std::move(out), {}};
}

result<std::string> unprotectKey(std::string_view sealed) {
  constexpr std::size_t nonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  constexpr std::size_t overhead = 1 + nonceSize + crypto_aead_xchacha20poly1305_ietf_ABYTES;
  if (sealed.size() < overhead || static_cast<unsigned char>(sealed[0]) != formatVersion)
    return {{}, makeError("protected data is damaged")};
  auto [key, err] = cipherKey(secretUse::openOnly);
  if (err) return {{}, err};
  std::string out(sealed.size() - overhead, '\0');
  unsigned long long got = 0;
  int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
      reinterpret_cast<unsigned char*>(out.data()), &got, nullptr, bytesOf(sealed.substr(1 + nonceSize)),
      sealed.size() - 1 - nonceSize, bytesOf(sealed), 1, bytesOf(sealed.substr(1)), bytesOf(key));
  sodium_memzero(key.data(), key.size());
  if (rc != 0) return {{}, makeError("protected data does not open for this user and computer")};
  out.resize(got);
  return {std::move(out), {}};
}

}  // namespace konsol
