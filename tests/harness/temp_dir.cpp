#include "temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

scopedTempDir::scopedTempDir() {
  std::string base = (std::filesystem::temp_directory_path() / "konnektor-test-XXXXXX").string();
  if (!::mkdtemp(base.data())) std::abort();
  Path = base;
}

scopedTempDir::~scopedTempDir() {
  if (::testing::Test::HasFailure()) {
    std::cerr << "test folder kept: " << Path << "\n";
    return;
  }
  std::error_code ec;
  std::filesystem::permissions(Path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(Path, ec);
}

void writeTestFile(const std::string& path, const std::string& content) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string readTestFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void setAge(const std::string& path, long long secondsAgo) {
  auto when = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(secondsAgo);
  std::error_code ec;
  std::filesystem::last_write_time(path, when, ec);
}
