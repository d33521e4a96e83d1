// MemoryFileSystem: the platform's file layer kept in a map, for tests and
// fuzz targets that must not touch the disk or that open and save whole files
// many thousand times a second.
//
// Paths are used as given; `dir` is the one folder. With `full` set, every
// write fails as a full disk would, changing nothing. Appended bytes are on
// the "disk" only once SyncAppended has run (a replace is on it at once), so
// PowerCut() shows what a power cut would leave.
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
    unsynced_.erase(path);
    return 0;
  }
  int AppendFile(const std::string& path, std::string_view bytes) override {
    if (full) return ENOSPC;
    files[path] += bytes;
    unsynced_[path] += bytes.size();
    return 0;
  }
  int SyncAppended() override {
    unsynced_.clear();
    return 0;
  }
  int RemoveFile(const std::string& path) override {
    unsynced_.erase(path);
    return files.erase(path) ? 0 : ENOENT;
  }
  // Drops every appended byte not yet synced.
  void PowerCut() {
    for (const auto& [path, n] : unsynced_) {
      std::string& f = files[path];
      f.resize(f.size() - n);
    }
    unsynced_.clear();
  }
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
  std::map<std::string, std::size_t> unsynced_;  // bytes appended since the last sync
};

}  // namespace quillet::testing
