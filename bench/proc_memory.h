// The benchmark drivers' view of their own memory, read from /proc/self.
#pragma once

#include <cstdint>
#include <string>

struct memoryNow {
  std::int64_t RssKiB = 0;      // VmRSS: resident now
  std::int64_t HwmKiB = 0;      // VmHWM: the most resident so far
  std::int64_t PssKiB = 0;      // resident, each shared page divided among its sharers
  std::int64_t PrivateKiB = 0;  // resident and used by this process alone
};
// Zeros for whatever /proc/self can't tell.
memoryNow readMemory();
// The figures as "rss_kib=N hwm_kib=N pss_kib=N private_kib=N", each name
// after the prefix.
std::string memoryFields(const char* prefix, const memoryNow& m);

// The resident set by where it lies (a library's file, "[heap]", "[anon]"),
// largest first, as "rss_kib private_kib name" lines; at most `most` of them.
std::string residentByMapping(int most);
