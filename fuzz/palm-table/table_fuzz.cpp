// Any archive body opened as a table file is read or refused; a refused
// file is left as it was; a table that was read walks, changes, sorts,
// purges and saves again, and what it saved opens again with the same
// number of rows. Runs as a to-do table and as a plain table, on an
// in-memory file system.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/MemoryFileSystem.h"
#include "platform/palm/table/ToDoTable.h"
#include "platform/win/ArchiveFile.h"

namespace {

template <class Table>
LONG Rows(Table& t) {
  CBaseRecord r(t, 1);
  LONG rows = 0;
  while (t.GetRecordAt(rows, r) == 0) ++rows;
  return rows;
}

template <class Table>
void OpenAndResave(const std::string& sealed) {
  auto& fs = quillet::fuzz::MemoryFiles();
  fs.files.clear();
  fs.files["/fuzz/in.dat"] = sealed;
  Table t;
  if (t.OpenFrom("/fuzz/in.dat", 0) != 0) {
    if (fs.files["/fuzz/in.dat"] != sealed) __builtin_trap();  // a damaged file stays as it was
    return;
  }
  CBaseRecord r(t, 1);
  for (LONG row = 0; t.GetRecordAt(row, r) == 0; ++row) {
    DWORD id = 0;
    r.GetRecordId(id);
    r.SetStatus(fldStatusUPDATE);
  }
  t.SortByStatus();
  t.SortByRecordId();
  t.PurgeDeletedRecords();
  const LONG rows = Rows(t);
  if (t.SaveTo("/fuzz/out.dat") != 0) __builtin_trap();
  Table again;
  if (again.OpenFrom("/fuzz/out.dat", 0) != 0) __builtin_trap();  // what we save, we open
  if (Rows(again) != rows) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<BYTE> sealed = quillet::win::SealArchive(std::span<const BYTE>(data, size));
  const std::string file(sealed.begin(), sealed.end());
  OpenAndResave<CToDoTable>(file);
  OpenAndResave<CBaseTable>(file);
  return 0;
}
