// Key protection on Linux. Windows binds protected data to the user and the
// computer; here the same promise comes from a random per-user secret (a 0600
// file in a 0700 folder of the user's data directory) mixed with the
// machine's identity and the program's fixed entropy into the key of an
// authenticated cipher. Another user cannot read the secret, another machine
// has another identity, and damaged bytes fail authentication. A machine
// without an identity file gets one made once and kept beside the secret.
//
// Protected form: version byte 1, 24-byte nonce, XChaCha20-Poly1305 output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <sodium.h>

#include "base64.h"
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

// Where the machine's identity is looked for, in this order; tests point
// these elsewhere.
const std::vector<std::string> systemIdPaths = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
std::vector<std::string> idPaths = systemIdPaths;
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

// The first non-empty identity file of the system's. A container or a
// minimal system without systemd or D-Bus has none (or an empty one).
result<std::string> systemIdentity() {
  for (const std::string& path : idPaths) {
    auto [id, err] = readFile(path, 4096);
    std::string_view trimmed = trimSpace(id);
    if (!err && !trimmed.empty()) return {std::string(trimmed), {}};
  }
  return {{}, makeError("no machine identity")};
}

// Reads a kept file (the secret, or the identity made here); only a regular
// file of this user's, closed to others.
result<std::string> readSecret(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {{}, sysError(baseName(path).c_str())};
  struct stat st {};
  std::string secret(secretSize, '\0');
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(secretSize) &&
            ::read(fd, secret.data(), secretSize) == static_cast<ssize_t>(secretSize);
  ::close(fd);
  if (!ok) return {{}, errorf("%s is not usable", baseName(path))};
  return {std::move(secret), {}};
}

// Creates a 0600 file of random bytes in the 0700 key folder; an existing
// file is never overwritten.
result<std::string> createRandomFile(const std::string& dir, const std::string& path,
                                     std::size_t size) {
  if (error err = makeDirs(dirName(dir))) return {{}, err};
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {{}, sysError("key folder")};
  std::string bytes(size, '\0');
  randombytes_buf(bytes.data(), size);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {{}, sysError(baseName(path).c_str())};
  bool ok = ::write(fd, bytes.data(), size) == static_cast<ssize_t>(size);
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(path.c_str());
    return {{}, errorf("%s could not be written", baseName(path))};
  }
  return {std::move(bytes), {}};
}

enum class secretUse { openOnly, createIfMissing };

// Reads the per-user file at path, or makes it when it is missing and use
// allows.
result<std::string> keptBytes(const std::string& dir, const std::string& path, secretUse use) {
  auto read = readSecret(path);
  if (read.Err && use == secretUse::createIfMissing && ::access(path.c_str(), F_OK) != 0)
    read = createRandomFile(dir, path, secretSize);
  return read;
}

// The machine's identity, else one made once from random bytes and kept
// beside the secret (bound to this user's data folder rather than to the
// machine, which has nothing to offer).
result<std::string> machineIdentity(const std::string& dir, secretUse use) {
  auto sys = systemIdentity();
  if (!sys.Err) return sys;
  auto [kept, err] = keptBytes(dir, joinPath(dir, "machine-id"), use);
  if (err) return {{}, errorf("machine identity: %v", err)};
  return {"kept:" + base64Encode(kept), {}};
}

// The cipher key: BLAKE2b keyed by the user's secret over the machine's
// identity and the entropy.
result<std::string> cipherKey(secretUse use) {
  if (sodium_init() < 0) return {{}, makeError("crypto library unavailable")};
  auto [dir, dirErr] = secretDir();
  if (dirErr) return {{}, dirErr};
  auto [id, idErr] = machineIdentity(dir, use);
  if (idErr) return {{}, idErr};
  auto [secret, err] = keptBytes(dir, joinPath(dir, "key-secret"), use);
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

void setKeyStoreForTest(const std::vector<std::string>& machineIdPaths, const std::string& dataDir) {
  idPaths = machineIdPaths;
  dataDirOverride = dataDir;
}

void setKeyStoreForTest(const std::string& idPath, const std::string& dataDir) {
  setKeyStoreForTest(idPath.empty() ? systemIdPaths : std::vector<std::string>{idPath}, dataDir);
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
