// Any handheld category block read into a category manager, written out
// again and read back gives the same categories: same indexes, names, ids
// and renamed marks. Nothing is read or written outside the 272 bytes.
//
// Input: two bytes of renamed mask (big-endian), then the block; a short
// input is the start of a block, the rest of it zeros.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/RecordConverter.h"
#include "platform/palm/table/Category.h"

namespace {

bool Same(CCategoryMgr& a, CCategoryMgr& b) {
  if (a.GetCount() != b.GetCount()) return false;
  int ca = -1, cb = -1;
  for (CCategory *x = a.GetFirst(ca), *y = b.GetFirst(cb); x || y; x = a.GetNext(ca), y = b.GetNext(cb)) {
    if (!x || !y) return false;
    if (x->GetIndex() != y->GetIndex() || x->GetID() != y->GetID() || x->IsNameDirty() != y->IsNameDirty() ||
        !(x->GetName() == y->GetName()))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const WORD mask = CRecordConverter::GetBigWord(data);
  std::vector<BYTE> block(CATEGORY_BLOCK_SIZE, 0);
  std::memcpy(block.data(), data + 2, std::min<std::size_t>(size - 2, CATEGORY_BLOCK_SIZE));
  CCategoryMgr first;
  if (CRecordConverter::CategoryBlockIn(block.data(), mask, first) != 0) __builtin_trap();
  if (first.GetCount() > CATEGORY_COUNT) __builtin_trap();
  std::vector<BYTE> written(CATEGORY_BLOCK_SIZE + 16, 0xEE);
  if (CRecordConverter::CategoryBlockOut(written.data(), first) != 0) __builtin_trap();
  for (std::size_t i = CATEGORY_BLOCK_SIZE; i < written.size(); ++i)
    if (written[i] != 0xEE) __builtin_trap();
  CCategoryMgr second;
  if (CRecordConverter::CategoryBlockIn(written.data(), mask, second) != 0) __builtin_trap();
  if (!Same(first, second)) __builtin_trap();
  return 0;
}
