// What the two platform files share in their whole-file writes. Not part of
// the platform interface.
#pragma once

#include <cstddef>
#include <string>

#include "error.h"

namespace konsol {

// A fresh name for the new file that is to replace path, in the same folder:
// "." + the file's name + "." + 16 random hex digits + ".tmp". No reader of
// the program's own files opens such a name.
result<std::string> replacementPath(const std::string& path);
// Removes what interrupted writes of path left in its folder: only names of
// exactly the form replacementPath gives.
void removeStaleReplacements(const std::string& path);
// How many of want bytes the next write may put on the disk, and spends
// them; all of them unless a test has set failWritesAfterForTest. 0 for a
// non-empty want means the write is to fail as on a full disk.
std::size_t writeAllowance(std::size_t want);

}  // namespace konsol
