// Any handheld To Do record, or application-information block, given to the
// to-do converter is read or refused without reading outside it; a record
// that was read packs again into a bounded buffer, and the category block
// reads back after it was written out.
//
// Input: as fuzz/support/RecordRoundTrip.h lays it out.
#include "tasklink/ToDoConverter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support/RecordRoundTrip.h"
#include "platform/palm/table/Category.h"
#include "platform/palm/table/ToDoTable.h"
#include "tasklink/TaskRecord.h"

namespace {

constexpr std::size_t kBlockEnd = CToDoConverter::kCategoryBlockOffset + CATEGORY_BLOCK_SIZE;

void Record(BYTE attributes, std::vector<BYTE> bytes) {
  CToDoConverter converter;
  // One table for the process, emptied for every input: a record's work
  // needs only its own row.
  static CToDoTable& table = *new CToDoTable;
  table.PurgeAllRecords();
  CTaskRecord record(table);
  if (table.AppendBlankRecord(record) != 0) __builtin_trap();
  quillet::fuzz::RecordRoundTrip(converter, record, attributes, 0x123456, 5, bytes, {WORD(0), WORD(5), WORD(64), WORD(4480)});
}

void AppInfo(std::vector<BYTE> bytes) {
  CToDoConverter converter;
  CCategoryMgr in;
  AppInfoDescriptor desc{};
  desc.buffer = bytes.data();
  desc.bufferSize = static_cast<WORD>(bytes.size());
  desc.bytesRead = static_cast<WORD>(bytes.size());
  if (converter.CategoriesIn(desc, in) != 0) return;
  // Written out into a buffer with room for the block, what was there
  // before the write kept.
  const std::size_t room = std::max(bytes.size(), kBlockEnd);
  std::vector<BYTE> block(bytes);
  block.resize(room + 16u, 0xEE);
  AppInfoDescriptor out{};
  out.buffer = block.data();
  out.bufferSize = static_cast<WORD>(room);
  out.bytesRead = static_cast<WORD>(bytes.size());
  if (converter.CategoriesOut(out, in) != 0) return;
  if (out.bytesRead > room) __builtin_trap();
  for (std::size_t i = room; i < block.size(); ++i)
    if (block[i] != 0xEE) __builtin_trap();
  CCategoryMgr again;
  if (converter.CategoriesIn(out, again) != 0) __builtin_trap();
  if (again.GetCount() != in.GetCount()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return quillet::fuzz::RecordOrAppInfo(data, size, Record, AppInfo);
}
