// Any archive body opened as a table file is read or refused; a table that
// was read saves again; nothing crashes, leaks or throws.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/palm/table/ToDoTable.h"
#include "platform/win/ArchiveFile.h"

namespace {

std::string TempPath(const char* what) {
  return "/tmp/fuzz_palm_table." + std::to_string(::getpid()) + "." + what;
}

void Write(const std::string& path, const std::vector<BYTE>& bytes) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

template <class Table>
void OpenAndResave(const std::string& in, const std::string& out) {
  Table t;
  if (t.OpenFrom(in.c_str(), 0) != 0) return;
  CBaseRecord r(t, 1);
  for (LONG row = 0; t.GetRecordAt(row, r) == 0; ++row) {
    DWORD id = 0;
    r.GetRecordId(id);
    r.SetStatus(fldStatusUPDATE);
  }
  t.SortByStatus();
  t.SortByRecordId();
  t.PurgeDeletedRecords();
  if (t.SaveTo(out.c_str()) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string in = TempPath("in");
  static const std::string out = TempPath("out");
  Write(in, quillet::win::SealArchive(std::span<const BYTE>(data, size)));
  OpenAndResave<CToDoTable>(in, out);
  OpenAndResave<CBaseTable>(in, out);
  return 0;
}
