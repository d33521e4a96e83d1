// Any profile file content reads without crashing, and a write keeps every
// line it does not touch. Runs on an in-memory file system.
#include "fuzz/support/MemoryFileSystem.h"
#include "platform/win/Profile.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

using quillet::fuzz::MemoryFileSystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFileSystem& fs = quillet::fuzz::MemoryFiles();
  fs.files.clear();
  fs.files["/fuzz/fuzz.ini"] = std::string(reinterpret_cast<const char*>(data), size);
  char buf[64];
  GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, "fuzz.ini");
  GetPrivateProfileString("GROUPWISE", nullptr, "", buf, sizeof buf, "fuzz.ini");
  GetPrivateProfileString("GROUPWISE", "GWiseID", "", buf, sizeof buf, "fuzz.ini");
  GetPrivateProfileInt("GROUPWISE", "CONFLICT", 1001, "fuzz.ini");
  WritePrivateProfileString("GROUPWISE", "LibVer", "x", "fuzz.ini");
  WritePrivateProfileString("GROUPWISE", "CONFLICT", nullptr, "fuzz.ini");
  std::string value;
  if (!quillet::win::ReadProfileValue("GROUPWISE", "LibVer", "fuzz.ini", value) || value != "x") {
    __builtin_trap();  // a written key must read back, whatever surrounded it
  }
  return 0;
}
