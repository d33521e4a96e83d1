/*
 * Finds the first record of a Date Book or To Do database whose data ends before its layout does.
 * CheckAppRecords picks a layout function by creator; that function moves a Walk through the
 * record's parts in stored order and returns the name of the part that does not fit, or null.
 */
#include "platform/palm/sync/RecordCheck.h"

#include "platform/palm/sync/BigEndian.h"
#include "platform/palm/sync/SyncManager.h"

#include <cstdio>

namespace quillet::palm {
namespace {

constexpr DWORD kDateCreator = 0x64617465;  // 'date'
constexpr DWORD kTodoCreator = 0x746F646F;  // 'todo'

// Walks a record's layout; `what` names the part that does not fit.
struct Walk {
  std::span<const BYTE> data;
  std::size_t at = 0;
  const char* what = nullptr;
  // `at` never passes the end, so the subtraction cannot wrap, whereas `at + n` might for a large
  // `n`.
  bool Skip(std::size_t n, const char* part) {
    if (data.size() - at < n) return what = part, false;
    at += n;
    return true;
  }
  // The terminator must lie inside the record; an empty text still takes one byte.
  bool Text(const char* part) {
    while (at < data.size() && data[at] != 0) ++at;
    if (at == data.size()) return what = part, false;
    ++at;
    return true;
  }
};

const char* DateBook(std::span<const BYTE> data) {
  Walk w{data};
  if (!w.Skip(8, "fixed fields")) return w.what;
  // Safe to read only because the 8 fixed bytes were checked first.
  const BYTE flags = data[6];
  if ((flags & 0x40) && !w.Skip(2, "alarm")) return w.what;
  if ((flags & 0x20) && !w.Skip(8, "repeat block")) return w.what;
  if (flags & 0x08) {
    if (!w.Skip(2, "exception count")) return w.what;
    // The count is in the two bytes just passed. With flags 0x0C and a count of 3, the dates take
    // bytes 10 to 15 and the description starts at 16.
    if (!w.Skip(std::size_t(GetBE16(&data[w.at - 2])) * 2, "exception dates")) return w.what;
  }
  if ((flags & 0x04) && !w.Text("description")) return w.what;
  if ((flags & 0x10) && !w.Text("note")) return w.what;
  return nullptr;
}

const char* ToDo(std::span<const BYTE> data) {
  Walk w{data};
  if (!w.Skip(3, "fixed fields") || !w.Text("description") || !w.Text("note")) return w.what;
  return nullptr;
}

}  // namespace

std::string CheckAppRecords(const PdbFile& db) {
  const char* (*check)(std::span<const BYTE>) = nullptr;
  if (db.creator == kDateCreator)
    check = DateBook;
  else if (db.creator == kTodoCreator)
    check = ToDo;
  if (!check) return {};
  for (std::size_t i = 0; i < db.records.size(); ++i) {
    const PdbRecord& r = db.records[i];
    if (r.attributes & RECATTR_DELETED) continue;  // its data is not read
    if (const char* part = check(r.data)) {
      char id[16];
      std::snprintf(id, sizeof id, "0x%06x", unsigned(r.uniqueId));
      return "record " + std::to_string(i) + " (id " + id + ", " + std::to_string(r.data.size()) +
             " bytes) ends inside its " + part + " (the file is cut short or overwritten)";
    }
  }
  return {};
}

}  // namespace quillet::palm
