// MemoryFiles(): the in-memory file layer (tests/support/MemoryFileSystem.h)
// for fuzz targets, with "/fuzz" as its one folder. Installed once per
// process, which also points the Windows directory at it; a target clears
// `files` at the start of every input.
#pragma once

#include <cstdlib>

#include "platform/win/FileSystem.h"
#include "tests/support/MemoryFileSystem.h"

namespace quillet::fuzz {

using quillet::testing::MemoryFileSystem;

inline MemoryFileSystem& MemoryFiles() {
  static MemoryFileSystem* fs = [] {
    auto* m = new MemoryFileSystem("/fuzz");
    setenv("QUILLET_WINDIR", "/fuzz", 1);
    quillet::win::SetFileSystem(m);
    return m;
  }();
  return *fs;
}

}  // namespace quillet::fuzz
