// Any archive body opened as a Date Book table file (desktop file, backup,
// archive or mirror: all are CGwiseTable files) is read or refused; a table
// that was read walks, changes, sorts and saves again, and what it saved
// opens again with the same number of rows. Runs on an in-memory file
// system.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "datelink/GwiseTable.h"
#include "fuzz/support/MemoryFileSystem.h"
#include "platform/win/ArchiveFile.h"

namespace {

LONG Rows(CGwiseTable& t) {
  CGwiseRecord r(t);
  LONG rows = 0;
  while (t.GetRecordAt(rows, r) == 0) ++rows;
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& fs = quillet::fuzz::MemoryFiles();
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
