// Any archive body opened as a Date Book table file (desktop file, backup,
// archive or mirror: all are CGwiseTable files) is read or refused; a table
// that was read walks, changes, sorts and saves again, and what it saved
// opens again with the same number of rows. Runs on an in-memory file
// system.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "datelink/GwiseTable.h"
#include "platform/win/ArchiveFile.h"
#include "platform/win/FileSystem.h"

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
    quillet::win::SetFileSystem(m);
    return m;
  }();
  return *fs;
}

LONG Rows(CGwiseTable& t) {
  CGwiseRecord r(t);
  LONG rows = 0;
  while (t.GetRecordAt(rows, r) == 0) ++rows;
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFileSystem& fs = Fs();
  fs.files.clear();
  const std::vector<BYTE> sealed = quillet::win::SealArchive(std::span<const BYTE>(data, size));
  fs.files["/fuzz/in.dat"] = std::string(sealed.begin(), sealed.end());
  CGwiseTable table;
  if (table.OpenFrom("/fuzz/in.dat", 0) != 0) {
    if (fs.files["/fuzz/in.dat"] != std::string(sealed.begin(), sealed.end())) __builtin_trap();
    return 0;
  }
  CGwiseRecord r(table);
  for (LONG row = 0; table.GetRecordAt(row, r) == 0; ++row) {
    CString text;
    time_t when = 0;
    r.GetDescription(text);
    r.GetNote(text);
    r.GetStartTime(when);
    r.GetEndTime(when);
    const CRepeateDayInfo* rule = nullptr;
    r.GetRepeatInfo(rule);
    r.SetStatus(fldStatusUPDATE);
  }
  table.SortByStatus();
  table.SortByRecordId();
  table.PurgeDeletedRecords();
  const LONG rows = Rows(table);
  if (table.SaveTo("/fuzz/out.dat") != 0) __builtin_trap();
  CGwiseTable again;
  if (again.OpenFrom("/fuzz/out.dat", 0) != 0) __builtin_trap();  // what we save, we open
  if (Rows(again) != rows) __builtin_trap();
  return 0;
}
