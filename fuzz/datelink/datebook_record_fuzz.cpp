// Any handheld Date Book record, or application-information block, given to
// the Date Book packer is read or refused without reading outside it; a
// record that was read packs again into a bounded buffer, and the category
// block reads back after it was written out.
//
// Input: byte 0 the record's attributes, byte 1 bit 0 chooses the
// application-information block instead of a record, the rest the bytes.
#include "datelink/DateBookPacker.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "datelink/GwiseTable.h"
#include "platform/palm/table/Category.h"

namespace {

void Record(BYTE attributes, std::vector<BYTE> bytes) {
  CDateBookPacker packer;
  // One table for the process, emptied for every input: a record's work
  // needs only its own row.
  static CGwiseTable& table = *new CGwiseTable;
  table.PurgeAllRecords();
  CGwiseRecord record(table);
  if (table.AppendBlankAppointment(record) != 0) __builtin_trap();
  RawRecordInfo raw{};
  raw.recordId = 0x10203;
  raw.attributes = attributes;
  raw.categoryId = 3;
  raw.buffer = bytes.data();
  raw.bufferSize = static_cast<WORD>(bytes.size());
  raw.recordSize = static_cast<DWORD>(bytes.size());
  const LONG result = packer.Unpack(record, raw);
  if (result != 0 && result != 4176) return;
  // What was read packs again, and only into the buffer it is given.
  for (const WORD size : {WORD(0), WORD(8), WORD(64), WORD(4096)}) {
    std::vector<BYTE> out(size + 16u, 0xEE);
    RawRecordInfo packed{};
    packed.buffer = out.data();
    packed.bufferSize = size;
    packer.Pack(record, packed);
    for (std::size_t i = size; i < out.size(); ++i)
      if (out[i] != 0xEE) __builtin_trap();
    if (packed.recordSize > size) __builtin_trap();
  }
}

void AppInfo(std::vector<BYTE> bytes) {
  CDateBookPacker packer;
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
  if (size < 2 || size > 0xFFFF) return 0;
  std::vector<BYTE> bytes(data + 2, data + size);  // exactly the record's size
  if (data[1] & 1)
    AppInfo(std::move(bytes));
  else
    Record(data[0], std::move(bytes));
  return 0;
}
