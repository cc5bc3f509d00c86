#include "temp_dir.h"

#include "file_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

namespace {

// Paths are UTF-8 texts in the program; std::filesystem on Windows would read
// a plain std::string in the ANSI code page, so the conversion is explicit.
std::filesystem::path fsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace

scopedTempDir::scopedTempDir() : scopedTempDir(std::filesystem::temp_directory_path()) {}

scopedTempDir::scopedTempDir(const std::filesystem::path& base) {
  std::error_code ec;
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "konnektor-test-%08x", static_cast<unsigned>(rd()));
    if (std::filesystem::create_directory(base / name, ec)) {
      Path = base / name;
      return;
    }
  }
  std::abort();
}

scopedTempDir::~scopedTempDir() {
  if (::testing::Test::HasFailure()) {
    std::cerr << "test folder kept: " << str() << "\n";
    return;
  }
  std::error_code ec;
  std::filesystem::permissions(Path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(Path, ec);
}

std::string scopedTempDir::str() const { return utf8Of(Path); }

std::string scopedTempDir::operator/(const std::string& name) const {
  return utf8Of(Path / fsPath(name));
}

void writeTestFile(const std::string& path, const std::string& content) {
  std::error_code ec;
  std::filesystem::create_directories(fsPath(path).parent_path(), ec);
  std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
  out << content;
}

std::string readTestFile(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void setAge(const std::string& path, long long secondsAgo) {
  // Whole seconds, so that any reader of the time (std::filesystem with
  // mingw-w64 reads whole seconds only) sees exactly what was set.
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  (void)setModTime(path, now - std::chrono::seconds(secondsAgo));
}
