// The shared frame of the handheld-record fuzz targets (Date Book, To Do):
// the input's layout, and the check that a record read from the handheld
// packs again only into the buffer it is given.
//
// Input: byte 0 the record's attributes, byte 1 bit 0 chooses the
// application-information block instead of a record, the rest the bytes
// (given in a vector of exactly their size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/palm/sync/SyncManager.h"

namespace quillet::fuzz {

// Unpacks `bytes` into `record` (a fresh row); when that succeeds (or only
// warns, 4176), packs the record into a buffer of each size in `sizes`, with
// guard bytes after it: none may change, and the size told must fit.
template <class Converter, class Record>
void RecordRoundTrip(Converter& converter, Record& record, BYTE attributes, DWORD recordId, SHORT category,
                     std::vector<BYTE>& bytes, std::initializer_list<WORD> sizes) {
  RawRecordInfo raw{};
  raw.recordId = recordId;
  raw.attributes = attributes;
  raw.categoryId = category;
  raw.buffer = bytes.data();
  raw.bufferSize = static_cast<WORD>(bytes.size());
  raw.recordSize = static_cast<DWORD>(bytes.size());
  const LONG result = converter.Unpack(record, raw);
  if (result != 0 && result != 4176) return;
  for (const WORD size : sizes) {
    std::vector<BYTE> out(size + 16u, 0xEE);
    RawRecordInfo packed{};
    packed.buffer = out.data();
    packed.bufferSize = size;
    converter.Pack(record, packed);
    for (std::size_t i = size; i < out.size(); ++i)
      if (out[i] != 0xEE) __builtin_trap();
    if (packed.recordSize > size) __builtin_trap();
  }
}

// Splits an input as described above and hands it to one of the two.
template <class OnRecord, class OnAppInfo>
int RecordOrAppInfo(const std::uint8_t* data, std::size_t size, OnRecord onRecord, OnAppInfo onAppInfo) {
  if (size < 2 || size > 0xFFFF) return 0;
  std::vector<BYTE> bytes(data + 2, data + size);  // exactly the record's size
  if (data[1] & 1)
    onAppInfo(std::move(bytes));
  else
    onRecord(data[0], std::move(bytes));
  return 0;
}

}  // namespace quillet::fuzz
