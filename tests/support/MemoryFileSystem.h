// MemoryFileSystem: the platform's file layer kept in a map, for tests and
// fuzz targets that must not touch the disk or that open and save whole files
// many thousand times a second.
//
// Paths are used as given; `dir` is the one folder. With `full` set, every
// write fails as a full disk would, changing nothing.
#pragma once

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win/FileSystem.h"

namespace quillet::testing {

class MemoryFileSystem : public quillet::win::FileSystem {
 public:
  explicit MemoryFileSystem(std::string dir) : dir_(std::move(dir)) {}

  std::map<std::string, std::string> files;
  bool full = false;

  int ReadFile(const std::string& path, std::string& bytes) override {
    const auto it = files.find(path);
    if (it == files.end()) return ENOENT;
    bytes = it->second;
    return 0;
  }
  int ReplaceFile(const std::string& path, std::string_view bytes, const std::function<void()>&) override {
    if (full) return ENOSPC;
    files[path] = std::string(bytes);
    return 0;
  }
  int AppendFile(const std::string& path, std::string_view bytes) override {
    if (full) return ENOSPC;
    files[path] += bytes;
    return 0;
  }
  int RemoveFile(const std::string& path) override { return files.erase(path) ? 0 : ENOENT; }
  int ListDirectory(const std::string&, std::vector<std::string>& names) override {
    names.clear();
    return 0;
  }
  int MakeDirectories(const std::string&) override { return 0; }
  int Exists(const std::string& path, bool& isDir) override {
    isDir = path == dir_;
    return (isDir || files.count(path)) ? 0 : ENOENT;
  }

 private:
  std::string dir_;
};

}  // namespace quillet::testing
