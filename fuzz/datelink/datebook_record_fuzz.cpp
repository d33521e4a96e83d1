// Any handheld Date Book record, or application-information block, given to
// the Date Book packer is read or refused without reading outside it; a
// record that was read packs again into a bounded buffer, and the category
// block reads back after it was written out.
//
// Input: as fuzz/support/RecordRoundTrip.h lays it out.
#include "datelink/DateBookConverter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "datelink/GwiseTable.h"
#include "fuzz/support/RecordRoundTrip.h"
#include "platform/palm/table/Category.h"

namespace {

void Record(BYTE attributes, std::vector<BYTE> bytes) {
  CDateBookConverter packer;
  // One table for the process, emptied for every input: a record's work
  // needs only its own row.
  static CGwiseTable& table = *new CGwiseTable;
  table.PurgeAllRecords();
  CGwiseRecord record(table);
  if (table.AppendBlankAppointment(record) != 0) __builtin_trap();
  quillet::fuzz::RecordRoundTrip(packer, record, attributes, 0x10203, 3, bytes, {WORD(0), WORD(8), WORD(64), WORD(4096)});
}

void AppInfo(std::vector<BYTE> bytes) {
  CDateBookConverter packer;
  CCategoryMgr in;
  AppInfoDescriptor desc{};
  desc.buffer = bytes.data();
  desc.bufferSize = static_cast<WORD>(bytes.size());
  desc.bytesRead = static_cast<WORD>(bytes.size());
  if (packer.CategoriesIn(desc, in) != 0) return;
  // Written out into a buffer of exactly the block's size, guard bytes after it.
  std::vector<BYTE> block(bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), DB_APPINFO_SIZE));
  block.resize(DB_APPINFO_SIZE + 16u, 0xEE);
  AppInfoDescriptor out{};
  out.buffer = block.data();
  out.bufferSize = DB_APPINFO_SIZE;
  out.bytesRead = static_cast<WORD>(std::min<std::size_t>(bytes.size(), DB_APPINFO_SIZE));
  if (packer.CategoriesOut(out, in) != 0) __builtin_trap();
  for (std::size_t i = DB_APPINFO_SIZE; i < block.size(); ++i)
    if (block[i] != 0xEE) __builtin_trap();
  CCategoryMgr again;
  out.bytesRead = std::max<WORD>(out.bytesRead, DB_APPINFO_SIZE);
  if (packer.CategoriesIn(out, again) != 0) __builtin_trap();
  if (again.GetCount() != in.GetCount()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quillet::fuzz::RecordOrAppInfo(data, size, Record, AppInfo);
}
