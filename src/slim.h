// Workbook slimming: an .xlsx copied into a smaller ZIP archive that holds
// only the parts the service reads (content types, root relationships, the
// workbook with its relationships, shared strings, styles and worksheets).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"
#include "zip_format.h"

// Whether an entry of that exact name (case and "/" as they are) is kept:
// one of the six fixed parts, or a name that begins with "xl/worksheets/",
// ends with ".xml" and holds no "/_rels/".
bool keptPart(std::string_view name);

// On success, returns a complete ZIP archive holding the source's kept
// entries in the order of its central directory, each copied raw: the same
// central-header fields (ZIP64 blocks aside) and the same stored bytes, never
// inflated. An archive with none of them gives the 22-byte end record alone.
// On failure (not a ZIP archive, damaged, unreadable) returns no bytes and an
// error saying why. Reads only the end of the source, its directory and the
// kept entries. A result that would be larger than maxBytes is an error,
// found before any entry's bytes are read where the headers tell it.
result<std::string> slimArchive(const zip::byteSource& src, std::uint64_t maxBytes = UINT64_MAX);

// slimArchive over the file at path, which is only read and is closed again
// on every path.
result<std::string> slimXlsx(const std::string& path, std::uint64_t maxBytes = UINT64_MAX);
