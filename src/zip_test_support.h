// Helpers shared by the ZIP and slimming tests: temporary folders, running
// the outside readers (tests/fixtures/zip_readback.py: Python's zipfile,
// Info-ZIP's unzip, openpyxl) and reading their JSON.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ziptest {

namespace fs = std::filesystem;

inline const char* python = "/usr/bin/python3";  // Debian's, which has openpyxl

// A fresh folder for one test, removed afterwards, kept (and its path
// printed) when the test failed.
class scopedTempDir {
 public:
  scopedTempDir() {
    std::string pattern = (fs::temp_directory_path() / "slimtest-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) Path = buf.data();
  }
  ~scopedTempDir() {
    if (::testing::Test::HasFailure()) {
      std::printf("test files kept in %s\n", Path.c_str());
      return;
    }
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  fs::path operator/(const std::string& name) const { return Path / name; }
  fs::path Path;
};

inline std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct runResult {
  int Status = -1;
  std::string Out;
};
inline runResult run(const std::string& command) {
  runResult r;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return r;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.Out.append(buf, n);
  int status = ::pclose(p);
  r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void writeBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string fromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

inline std::string toHex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

inline bool haveReaders() { return fs::exists(python) && fs::exists("/usr/bin/unzip"); }

// What the outside readers make of the archive at path; {"opened": false,
// "error": ...} when Python's zipfile refuses it.
// With `options` "--count", the entries' number in place of their list.
enum class cells { skip, read };
inline nlohmann::json inspect(const fs::path& path, cells c = cells::skip, const std::string& options = "") {
  std::string cmd = std::string(python) + " " + quote(SLIM_SCRIPTS_DIR "/zip_readback.py") + " " +
                    quote(path.string()) + (c == cells::read ? " --cells " : " ") + options + " 2>/dev/null";
  runResult r = run(cmd);
  auto j = nlohmann::json::parse(r.Out, nullptr, false);
  if (j.is_discarded()) return {{"opened", false}, {"error", "inspector failed: " + r.Out}};
  return j;
}

// Runs make_zip.py (see its usage) and returns the archive's bytes.
inline std::string makeZip(const fs::path& out, const std::string& args) {
  runResult r = run(std::string(python) + " " + quote(SLIM_SCRIPTS_DIR "/make_zip.py") + " " +
                    quote(out.string()) + " " + args + " 2>&1");
  EXPECT_EQ(r.Status, 0) << r.Out;
  return readBytes(out);
}

// The entries' names in directory order, as the inspector saw them.
inline std::vector<std::string> names(const nlohmann::json& j) {
  std::vector<std::string> out;
  if (j.contains("entries"))
    for (const auto& e : j["entries"]) out.push_back(fromHex(e["name_hex"]));
  return out;
}

// Whether Python's zipfile read every entry and Info-ZIP tested it clean.
inline ::testing::AssertionResult readersAccept(const nlohmann::json& j) {
  if (!j.value("opened", false))
    return ::testing::AssertionFailure() << "zipfile: " << j.value("error", std::string());
  if (!j["testzip"].is_null()) return ::testing::AssertionFailure() << "testzip: " << j["testzip"];
  // unzip warns (exit code 1) of an empty archive, which is sound.
  bool empty = j.contains("entries") && j["entries"].empty();
  if (j["unzip_rc"] != 0 && !(empty && j["unzip_rc"] == 1))
    return ::testing::AssertionFailure() << "unzip -t: " << j["unzip_output"];
  return ::testing::AssertionSuccess();
}

}  // namespace ziptest
