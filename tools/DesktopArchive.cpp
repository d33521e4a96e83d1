/*
 * Reads desktop archive files into the raw form the handheld uses, and removes single records from
 * them. Both operations first go through Open, which picks the matching table, record and
 * converter for the kind and turns table errors into messages. Reading leaves the file alone;
 * removal rewrites it in place.
 */
#include "tools/DesktopArchive.h"

#include "datelink/DateBookConverter.h"
#include "datelink/GwiseRecord.h"
#include "datelink/GwiseTable.h"
#include "platform/palm/table/BaseRecord.h"
#include "platform/palm/table/TableErrors.h"
#include "platform/palm/table/ToDoTable.h"
#include "tasklink/TaskRecord.h"
#include "tasklink/ToDoConverter.h"

#include <strings.h>

#include <memory>

namespace quillet::tools {
namespace fs = std::filesystem;

namespace {

// The table, a record bound to it and the packer of one kind of archive.
struct Opened {
  // Declared first and so destroyed last, because the record is built on a reference to the table.
  std::unique_ptr<CBaseTable> table;
  std::unique_ptr<CBaseRecord> record;
  std::unique_ptr<CRecordConverter> converter;
};

Opened Make(ArchiveKind kind) {
  Opened o;
  if (kind == ArchiveKind::kDatebook) {
    auto table = std::make_unique<CGwiseTable>();
    o.record = std::make_unique<CGwiseRecord>(*table);
    o.converter = std::make_unique<CDateBookConverter>();
    // Only the pointer moves, not the table, so the reference given to the record stays valid.
    o.table = std::move(table);
  } else {
    auto table = std::make_unique<CToDoTable>();
    o.record = std::make_unique<CTaskRecord>(*table);
    o.converter = std::make_unique<CToDoConverter>();
    o.table = std::move(table);
  }
  return o;
}

bool Open(const fs::path& file, ArchiveKind kind, Opened& o, std::string& error) {
  o = Make(kind);
  const LONG r = o.table->OpenFrom(file.c_str(), 0);
  if (r == 0) return true;
  error = file.string() +
          (r == TBLERR_NO_SUCH_FILE ? ": no such archive file"
           : r == TBLERR_BAD_FILE
               ? ": not a " + std::string(kind == ArchiveKind::kDatebook ? "Date Book" : "To Do") +
                     " archive file, or damaged; it is left as it is"
               : ": cannot be read");
  return false;
}

}  // namespace

// Goes by the extension alone, in either case; kind is left unset when the result is false.
bool ArchiveKindOf(const fs::path& file, ArchiveKind& kind) {
  const std::string ext = file.extension().string();
  if (strcasecmp(ext.c_str(), ".DBA") == 0)
    kind = ArchiveKind::kDatebook;
  else if (strcasecmp(ext.c_str(), ".TDA") == 0)
    kind = ArchiveKind::kTodo;
  else
    return false;
  return true;
}

// Fills out only when the whole archive was read, so a failure leaves the caller's list as it was.
bool ReadArchive(const fs::path& file, ArchiveKind kind, std::vector<ArchivedRecord>& out,
                 std::string& error) {
  Opened o;
  if (!Open(file, kind, o, error)) return false;
  std::vector<ArchivedRecord> records;
  std::vector<BYTE> buffer(0xFFFF);
  const LONG count = o.table->GetRecordCount();
  for (LONG row = 0; row < count; ++row) {
    // A row that cannot be fetched is skipped, while one that cannot be packed fails the whole
    // read.
    if (o.table->GetRecordAt(row, *o.record) != 0) continue;
    RawRecordInfo raw{};
    // The buffer is shared by all rows, so clearing it keeps one record's bytes out of the next.
    std::fill(buffer.begin(), buffer.end(), BYTE(0));
    raw.buffer = buffer.data();
    raw.bufferSize = WORD(buffer.size());
    if (o.converter->Pack(*o.record, raw) != 0 || raw.recordSize > buffer.size()) {
      error = file.string() + ": record " + std::to_string(row + 1) + " cannot be packed for the handheld";
      return false;
    }
    ArchivedRecord a;
    a.id = raw.recordId;
    a.attributes = raw.attributes;
    // Keeps the low four bits, a number from 0 to 15: 0x13 becomes 3.
    a.category = raw.categoryId & 15;
    a.data.assign(buffer.begin(), buffer.begin() + std::ptrdiff_t(raw.recordSize));
    records.push_back(std::move(a));
  }
  out = std::move(records);
  return true;
}

bool RemoveFromArchive(const fs::path& file, ArchiveKind kind, DWORD id, std::string& error) {
  Opened o;
  if (!Open(file, kind, o, error)) return false;
  if (o.table->FindRecordById(id, *o.record) != 0) {
    error = file.string() + ": no archived record with id " + std::to_string(id);
    return false;
  }
  o.record->SetStatus(fldStatusDELETE);
  // Stops at the first failure, so nothing is saved after a failed purge.
  if (o.table->PurgeDeletedRecords() != 0 || o.table->SaveTo(file.c_str()) != 0) {
    error = file.string() + ": cannot be written; it is left as it was";
    return false;
  }
  return true;
}

}  // namespace quillet::tools
