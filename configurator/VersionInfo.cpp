// The program's version information, kept in the binary as an ELF note
// (section ".note.quillet.version", owner "Quillet", type 1), where
// `readelf -n` and file managers can find it without running the program.
// The note's descriptor is a list of NAME=VALUE texts, each ending in a
// zero byte, padded with zeros to a multiple of four.
#include <cstdint>

#include "configurator/Version.h"

namespace {

#define QUILLET_VERSION_TEXTS                                              \
  "FileVersion=" QUILLET_FILE_VERSION "\0"                                 \
  "ProductVersion=" QUILLET_PRODUCT_VERSION "\0"                           \
  "Comments=" QUILLET_COMMENTS "\0"                                        \
  "FileDescription=" QUILLET_FILE_DESCRIPTION "\0"                         \
  "ProductName=" QUILLET_PRODUCT_NAME "\0"                                 \
  "InternalName=" QUILLET_INTERNAL_NAME "\0"                               \
  "OriginalFilename=" QUILLET_ORIGINAL_FILENAME

constexpr std::uint32_t kDescSize = sizeof(QUILLET_VERSION_TEXTS);  // with the final zero
constexpr std::uint32_t Pad4(std::uint32_t n) { return (n + 3) & ~3u; }

struct VersionNote {
  std::uint32_t namesz;
  std::uint32_t descsz;
  std::uint32_t type;
  char name[8];
  char desc[Pad4(kDescSize)];
};

[[gnu::used, gnu::section(".note.quillet.version"), gnu::aligned(4)]]
const VersionNote kVersionNote = {8, kDescSize, 1, "Quillet", QUILLET_VERSION_TEXTS};

}  // namespace
