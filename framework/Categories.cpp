// Handheld categories: reading them, merging them with the desktop's,
// renumbering the desktop records, and the category block of the handheld.
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "framework/ConduitMonitor.h"
#include "framework/RecordConverter.h"
#include "platform/palm/table/BaseRecord.h"
#include "platform/palm/table/BaseTable.h"
#include "platform/palm/table/Category.h"

// ---- category block -------------------------------------------------------------

LONG CRecordConverter::CategoryBlockIn(const BYTE* block, WORD renamedMask, CCategoryMgr& manager) {
  // Slot i of the names pairs with byte i of the ids and bit i of the mask, so a category's index
  // is its position in the block.
  for (int i = 0; i < CATEGORY_COUNT; ++i) {
    const char* name = reinterpret_cast<const char*>(block + i * CATEGORY_NAME_SIZE);
    // The bound stops the scan at a name that fills its field without a terminator.
    const size_t length = strnlen(name, CATEGORY_NAME_MAX);
    // An empty name marks an unused slot; skipping it leaves later indexes unchanged.
    if (length == 0) continue;
    // The mask bit becomes the dirty-name flag: 0x0004 marks only slot 2 as renamed.
    const CCategory category(i, block[CATEGORY_IDS_OFFSET + i], CString(name, int(length)),
                             (renamedMask >> i) & 1 ? TRUE : FALSE);
    manager.Add(category);  // a category the manager refuses is dropped
  }
  return 0;
}

LONG CRecordConverter::CategoryBlockOut(BYTE* block, CCategoryMgr& manager) {
  // Slots without a category must read back as empty names, which CategoryBlockIn skips.
  std::memset(block, 0, CATEGORY_BLOCK_SIZE);
  int cursor = 0;
  for (CCategory* c = manager.GetFirst(cursor); c != nullptr; c = manager.GetNext(cursor)) {
    const int index = c->GetIndex();
    // The index is used as an offset into the block, so one out of range would write outside its
    // slots.
    if (index < 0 || index >= CATEGORY_COUNT) continue;
    const CString& name = c->GetName();
    const size_t length = std::min<size_t>(size_t(name.GetLength()), CATEGORY_NAME_MAX);
    std::memcpy(block + index * CATEGORY_NAME_SIZE, name.GetString(), length);
    block[CATEGORY_IDS_OFFSET + index] = BYTE(c->GetID());
  }
  return 0;
}

// ---- reading -----------------------------------------------------------------------

LONG CConduitMonitor::ObtainRemoteCategories() {
  // Both allocations return null on failure and are checked together before the read.
  m_pRemoteCategories.reset(new (std::nothrow) CCategoryMgr);
  m_AppInfoBuffer.reset();
  std::memset(&m_AppInfo, 0, sizeof m_AppInfo);
  m_AppInfo.bufferSize = kAppInfoBufferSize;
  m_AppInfoBuffer.reset(new (std::nothrow) BYTE[kAppInfoBufferSize]());
  // m_AppInfo keeps pointing into this buffer, because SynchronizeCategories later writes the
  // block back through it.
  m_AppInfo.buffer = m_AppInfoBuffer.get();
  std::strncpy(m_AppInfo.dbName, RemoteDbName(), sizeof m_AppInfo.dbName - 1);
  if (!m_AppInfoBuffer || !m_pRemoteCategories) return FWERR_REMOTE_CATEGORIES;
  if (LONG result = SyncReadDBAppInfoBlock(m_DbHandle, m_AppInfo)) return result;
  if (!m_pConverter) return FRAMEWORK_NOT_SUPPLIED;
  return m_pConverter->CategoriesIn(m_AppInfo, *m_pRemoteCategories);
}

// ---- merging -------------------------------------------------------------------------

namespace {

// D becomes a copy of H, every name clean.
void CopyCategories(CCategoryMgr& to, CCategoryMgr& from) {
  // The target is emptied first, so the two managers must be different objects.
  to.DeleteAll();
  int cursor = 0;
  for (CCategory* c = from.GetFirst(cursor); c != nullptr; c = from.GetNext(cursor))
    to.Add(CCategory(c->GetIndex(), c->GetID(), c->GetName(), FALSE));
}

// Taking the lookup as a member pointer lets index and ID searches share one test: an error return
// and a null result both mean not found.
bool Find(LONG (CCategoryMgr::*lookup)(int, CCategory*&), CCategoryMgr& m, int key, CCategory*& out) {
  out = nullptr;
  return (m.*lookup)(key, out) == 0 && out != nullptr;
}

bool FindName(CCategoryMgr& m, const CString& name, CCategory*& out) {
  out = nullptr;
  return m.FindName(name, out) == 0 && out != nullptr;
}

}  // namespace

// One-way syncs copy a whole list. Otherwise the merge is built in H, desktop records are
// renumbered to H's indexes, and H then replaces D and goes to the handheld.
LONG CConduitMonitor::SynchronizeCategories() {
  CCategoryMgr* desktop = m_LocRealTable ? m_LocRealTable->GetCategoryManager() : nullptr;
  CCategoryMgr* handheld = m_pRemoteCategories.get();
  if (!desktop) return FWERR_LOCAL_TABLE;
  if (!handheld) return FWERR_REMOTE_CATEGORIES;
  CCategoryMgr& D = *desktop;
  CCategoryMgr& H = *handheld;

  // Without a converter, the block goes back as it was read.
  auto writeToHandheld = [&](CCategoryMgr& manager) -> LONG {
    if (m_pConverter) m_pConverter->CategoriesOut(m_AppInfo, manager);
    return SyncWriteDBAppInfoBlock(m_DbHandle, m_AppInfo);
  };

  const LONG syncType = SyncType();
  if (syncType == SYNC_TYPE_HH_TO_PC) {
    CopyCategories(D, H);
    return 0;
  }
  if (syncType == SYNC_TYPE_PC_TO_HH) {
    // The desktop's list replaces the handheld's, but a desktop that never
    // had one takes the handheld's instead of leaving it none, and index 0
    // (Unfiled) always stays.
    int cursor = 0;
    if (D.GetFirst(cursor) == nullptr) {
      CopyCategories(D, H);
      return 0;
    }
    CCategory* zero = nullptr;
    if (!Find(&CCategoryMgr::FindIndex, D, 0, zero)) {
      // The handheld's own entry 0 is preferred, which keeps its ID and name.
      if (Find(&CCategoryMgr::FindIndex, H, 0, zero))
        D.Add(CCategory(0, zero->GetID(), zero->GetName(), FALSE));
      else
        D.Add(CCategory(0, 0, CString("Unfiled"), FALSE));
    }
    return writeToHandheld(D);
  }

  const LONG first = FirstSyncIndicator();
  const bool slow = syncType == SYNC_TYPE_SLOW;
  // Dirty names steer the steps below: a dirty handheld category is never taken as deleted by the
  // desktop, and a dirty desktop category without a match is added instead of dropped.
  if (first == 1) {
    H.SetAllNameDirty(TRUE);
  } else if (first == 2) {
    D.SetAllNameDirty(TRUE);
    if (slow) H.SetAllNameDirty(TRUE);
  } else if (slow) {
    H.SetAllNameDirty(TRUE);
  }

  // Handheld categories the desktop deleted: their records go to Unfiled.
  int cursor = 0;
  for (CCategory* h = H.GetFirst(cursor); h != nullptr; h = H.GetNext(cursor)) {
    CCategory* match = nullptr;
    // Only a clean category whose name and ID are both missing from the desktop counts as deleted
    // there.
    if (h->IsNameDirty() || first == 2 || FindName(D, h->GetName(), match) ||
        Find(&CCategoryMgr::FindID, D, h->GetID(), match))
      continue;
    const std::string name = h->GetName().GetString();
    if (SyncChangeCategory(m_DbHandle, BYTE(h->GetIndex()), 0) == 0) {
      LogCategoryDeleted(false, name.c_str());
      H.Delete(h->GetIndex());
    } else {
      // The category stays in H when its records could not be moved, so the final copy brings it
      // back to the desktop.
      LogMoveCategoryFailed(name.c_str());
    }
  }

  // Merge, remembering where the desktop's categories move.
  std::vector<std::pair<int, int>> remap;
  cursor = 0;
  for (CCategory* d = D.GetFirst(cursor); d != nullptr; d = D.GetNext(cursor)) {
    const int index = d->GetIndex();
    CCategory* h = nullptr;
    CCategory* g = nullptr;
    // A name match wins over an ID match, and the handheld's index and ID are the ones kept.
    if (FindName(H, d->GetName(), h)) {
      if (h->GetIndex() == index) continue;
      const int target = h->GetIndex();
      // Another handheld category holds this desktop category's ID under a different name; its
      // records join the one with the matching name.
      if (Find(&CCategoryMgr::FindID, H, d->GetID(), g) && g != h) {
        const std::string gone = g->GetName().GetString();
        if (SyncChangeCategory(m_DbHandle, BYTE(g->GetIndex()), BYTE(target)) == 0)
          LogCategoryDeleted(false, gone.c_str());
        else
          LogMoveCategoryFailed(gone.c_str());
        H.Delete(g->GetIndex());
      }
      remap.emplace_back(index, target);
    } else if (Find(&CCategoryMgr::FindID, H, d->GetID(), g)) {
      // Renamed on the desktop: the handheld takes the name. Either way the
      // records follow their category when it sits at another index.
      if (d->IsNameDirty()) g->SetName(d->GetName());
      // With the desktop at index 4 and the handheld at 7, the entry (4, 7) moves the desktop's
      // records.
      if (g->GetIndex() != index) remap.emplace_back(index, g->GetIndex());
    } else if (!d->IsNameDirty()) {
      // A clean name found on neither lookup means the handheld deleted the category, so its
      // desktop records become Unfiled.
      remap.emplace_back(index, 0);
      LogCategoryDeleted(true, d->GetName().GetString());
    } else if (!Find(&CCategoryMgr::FindIndex, H, index, g)) {
      // A new desktop category keeps its index when that slot is free, so no records need
      // renumbering.
      H.Add(CCategory(index, d->GetID(), d->GetName(), FALSE));
    } else if (const int free = H.GetFreeIndex(); free != -1) {
      remap.emplace_back(index, free);
      H.Add(CCategory(free, d->GetID(), d->GetName(), FALSE));
    } else {
      // With no free slot, the category is lost and its records go to Unfiled.
      remap.emplace_back(index, 0);
      LogTooManyCategories(d->GetName().GetString());
    }
  }

  // Renumber the desktop records by the first matching entry.
  if (!remap.empty()) {
    CBaseRecord record(*m_LocRealTable, 0);
    const LONG count = m_LocRealTable->GetRecordCount();
    for (LONG row = 0; row < count; ++row) {
      if (m_LocRealTable->GetRecordAt(row, record) != 0) break;
      int category = 0;
      if (record.GetCategoryId(category) != 0) continue;
      // Each record is renumbered at most once, from its original category: with (3, 5) and (5,
      // 2), a record in 3 ends in 5, not 2.
      for (const auto& [from, to] : remap) {
        if (from == category) {
          record.SetCategoryId(to);
          break;
        }
      }
    }
  }

  // From here both sides share one list with clean names, matching the indexes just given to the
  // records.
  CopyCategories(D, H);
  return writeToHandheld(H);
}
