// MemoryFileSystem: the platform's file layer kept in a map, for fuzz
// targets that open and save whole files many thousand times a second.
//
// Paths are used as given; "/fuzz" is the one folder. Installed once per
// process by MemoryFiles(), which also points the Windows directory at it;
// a target clears `files` at the start of every input.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/FileSystem.h"

namespace quillet::fuzz {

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

inline MemoryFileSystem& MemoryFiles() {
  static MemoryFileSystem* fs = [] {
    auto* m = new MemoryFileSystem;
    setenv("QUILLET_WINDIR", "/fuzz", 1);
    quillet::win::SetFileSystem(m);
    return m;
  }();
  return *fs;
}

}  // namespace quillet::fuzz
