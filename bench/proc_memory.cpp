#include "proc_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

namespace {

bool startsWith(const std::string& line, const char* key) { return line.rfind(key, 0) == 0; }

std::int64_t kibAfter(const std::string& line, const char* key) {
  return std::strtoll(line.c_str() + std::char_traits<char>::length(key), nullptr, 10);
}

bool isMappingLine(const std::string& line) {
  // Mapping lines open with "start-end"; the field lines with "Name:".
  auto dash = line.find('-');
  auto space = line.find(' ');
  return dash != std::string::npos && space != std::string::npos && dash < space;
}

std::string mappingName(const std::string& line) {
  std::istringstream in(line);
  std::string range, perms, offset, dev, inode, path;
  in >> range >> perms >> offset >> dev >> inode;
  std::getline(in >> std::ws, path);
  if (path.empty()) return "[anon]";
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::int64_t privateKiB(const std::string& line) {
  if (startsWith(line, "Private_Clean:")) return kibAfter(line, "Private_Clean:");
  if (startsWith(line, "Private_Dirty:")) return kibAfter(line, "Private_Dirty:");
  return 0;
}

}  // namespace

memoryNow readMemory() {
  memoryNow m;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (startsWith(line, "VmRSS:")) m.RssKiB = kibAfter(line, "VmRSS:");
    if (startsWith(line, "VmHWM:")) m.HwmKiB = kibAfter(line, "VmHWM:");
  }
  std::ifstream rollup("/proc/self/smaps_rollup");
  for (std::string line; std::getline(rollup, line);) {
    if (startsWith(line, "Pss:")) m.PssKiB = kibAfter(line, "Pss:");
    m.PrivateKiB += privateKiB(line);
  }
  return m;
}

std::string memoryFields(const char* prefix, const memoryNow& m) {
  char out[200];
  std::snprintf(out, sizeof out, "%srss_kib=%lld %shwm_kib=%lld %spss_kib=%lld %sprivate_kib=%lld", prefix,
                static_cast<long long>(m.RssKiB), prefix, static_cast<long long>(m.HwmKiB), prefix,
                static_cast<long long>(m.PssKiB), prefix, static_cast<long long>(m.PrivateKiB));
  return out;
}

std::string residentByMapping(int most) {
  std::ifstream in("/proc/self/smaps");
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> kib;  // rss, private
  std::string current = "[anon]";
  for (std::string line; std::getline(in, line);) {
    if (isMappingLine(line)) current = mappingName(line);
    else if (startsWith(line, "Rss:")) kib[current].first += kibAfter(line, "Rss:");
    else kib[current].second += privateKiB(line);
  }
  std::vector<std::pair<std::string, std::pair<std::int64_t, std::int64_t>>> sorted(kib.begin(), kib.end());
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.second.first > b.second.first; });
  std::ostringstream out;
  for (int i = 0; i < most && i < static_cast<int>(sorted.size()); ++i)
    out << sorted[i].second.first << " " << sorted[i].second.second << " " << sorted[i].first << "\n";
  return out.str();
}
