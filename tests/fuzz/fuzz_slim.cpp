// libFuzzer target: slimming over arbitrary bytes held in memory. Besides
// the sanitizers' findings it stops on a broken promise: an error with
// bytes, or a result that is not itself a sound archive of kept entries
// which slims to exactly itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "slim.h"
#include "zip_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto [out, err] = slimArchive(zip::memorySource(in));
  if (err) {
    if (!out.empty()) std::abort();
    return 0;
  }
  auto [dir, dirErr] = zip::readDirectory(zip::memorySource(out), [](std::string_view) { return true; });
  if (dirErr || dir.Prefix != 0) std::abort();
  for (const zip::entry& e : dir.Entries)
    if (!keptPart(e.Name)) std::abort();
  auto [again, againErr] = slimArchive(zip::memorySource(out));
  if (againErr || again != out) std::abort();
  return 0;
}
