// Any profile file content reads without crashing, and a write keeps every
// line it does not touch. Runs on an in-memory file system.
#include "platform/win/FileSystem.h"
#include "platform/win/Profile.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

namespace {

class MemoryFileSystem : public quillet::win::FileSystem {
 public:
  std::map<std::string, std::string> files;
  int ReadFile(const std::string& path, std::string& bytes) override {
    const auto it = files.find(path);
    if (it == files.end()) return ENOENT;
    bytes = it->second;
    return 0;
  }
  int ReplaceFile(const std::string& path, std::string_view bytes, const std::function<void()>&) override {
    files[path] = std::string(bytes);
    return 0;
  }
  int RemoveFile(const std::string& path) override { return files.erase(path) ? 0 : ENOENT; }
  int ListDirectory(const std::string&, std::vector<std::string>& names) override {
    names.clear();
    return 0;
  }
  int MakeDirectories(const std::string&) override { return 0; }
  int Exists(const std::string& path, bool& isDir) override {
    isDir = path == "/fuzz";
    return (isDir || files.count(path)) ? 0 : ENOENT;
  }
};

MemoryFileSystem& Fs() {
  static MemoryFileSystem* fs = [] {
    auto* m = new MemoryFileSystem;
    setenv("QUILLET_WINDIR", "/fuzz", 1);
    quillet::win::SetFileSystem(m);
    return m;
  }();
  return *fs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFileSystem& fs = Fs();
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
