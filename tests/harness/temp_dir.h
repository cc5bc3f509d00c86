// A fresh folder for one test: removed afterwards, kept (and its path
// printed) when the test failed, so the files can be looked at.
#pragma once

#include <filesystem>
#include <string>

class scopedTempDir {
 public:
  scopedTempDir();
  // The same inside base instead of the system's temporary folder.
  explicit scopedTempDir(const std::filesystem::path& base);
  ~scopedTempDir();
  scopedTempDir(const scopedTempDir&) = delete;
  scopedTempDir& operator=(const scopedTempDir&) = delete;
  const std::filesystem::path& path() const { return Path; }
  // The folder's path, and the path of a name inside it, as UTF-8 texts.
  std::string str() const;
  std::string operator/(const std::string& name) const;

 private:
  std::filesystem::path Path;
};

// Writes a whole file (creating parent folders), for fixtures. Paths are
// UTF-8 texts on every platform.
void writeTestFile(const std::string& path, const std::string& content);
std::string readTestFile(const std::string& path);
// Sets a file's modification time secondsAgo seconds before now (negative: in the future).
void setAge(const std::string& path, long long secondsAgo);
