// A tmpfs of a test's own, so that it can fill a disk without touching any
// other. Mounting needs root (CAP_SYS_ADMIN), as the tests have in CI; where
// it is refused, Mounted is false and Why says why. POSIX only.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

class smallDisk {
 public:
  // Mounts at the folder at (made if missing); size as mount(8) takes it
  // ("64k", "24m").
  smallDisk(const std::string& at, const std::string& size) : At(at) {
    std::error_code ec;
    std::filesystem::create_directories(at, ec);
    std::string options = "size=" + size + ",mode=0755";
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0) Mounted = true;
    else Why = std::strerror(errno);
  }
  ~smallDisk() {
    if (Mounted) ::umount2(At.c_str(), MNT_DETACH);
  }
  smallDisk(const smallDisk&) = delete;
  smallDisk& operator=(const smallDisk&) = delete;

  bool Mounted = false;
  std::string Why;

 private:
  std::string At;
};

// Room for a program of the given file and a little more, in mount's terms:
// the sanitizer build's program alone is some 30 MiB.
inline std::string roomFor(const std::string& program) {
  return std::to_string(std::filesystem::file_size(program) / 1048576 + 8) + "m";
}

// Writes into path until the disk refuses a byte more.
inline void fillDisk(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::string block(4096, 'f');
  while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
  }
}
