// Category: the categories of a table, as the handheld knows them.
//
// A category has an index 0..15 (index 0 is the handheld's Unfiled), an 8-bit
// id, a name, a name-dirty flag (renamed or new since the last
// synchronization) and a file name for files kept per category (archives).
// The manager holds at most one category per index, 16 in all, and owns
// copies of what it is given. It keeps names as given (the handheld's limit
// of 15 characters is applied where a name is written to the handheld).
// Names are compared byte for byte.
//
// Walking: GetFirst / GetNext visit the categories in index order with a
// cursor that is the index itself, so deleting or adding categories during a
// walk never visits one twice.
//
// The lookups answer 0 and set `found`, or CAT_NOT_FOUND (4) and set it null.
#pragma once

#include <array>
#include <memory>

#include "platform/win/Archive.h"
#include "platform/win/String.h"
#include "platform/win/WinDef.h"

constexpr int CAT_COUNT = 16;         // indexes 0..15
constexpr LONG CAT_NOT_FOUND = 4;     // FindID / FindName / FindIndex: no match
constexpr LONG CAT_REFUSED = 0x6002;  // Add: index out of range or taken

class QUILLET_EXPORT CCategory {
 public:
  CCategory() = default;
  CCategory(int index, int id, const CString& name, BOOL nameDirty = FALSE);

  int GetIndex() const { return m_Index; }
  void SetIndex(int index) { m_Index = index; }
  int GetID() const { return m_ID; }
  void SetID(int id) { m_ID = id & 0xFF; }
  const CString& GetName() const { return m_Name; }
  void SetName(const CString& name) { m_Name = name; }
  BOOL IsNameDirty() const { return m_NameDirty; }
  void SetNameDirty(BOOL dirty) { m_NameDirty = dirty ? TRUE : FALSE; }

  // A name safe as one path component: the file name set with SetFileName,
  // else the category name; '/', '\\', ':' and control characters become
  // '_', a name of dots only gets a leading '_', and an empty one is
  // "Unfiled". Never a path of its own, whatever the handheld sent.
  CString GetFileName() const;
  void SetFileName(const CString& fileName) { m_FileName = fileName; }

  void Serialize(CArchive& ar);

 private:
  int m_Index = 0;
  int m_ID = 0;
  CString m_Name;
  BOOL m_NameDirty = FALSE;
  CString m_FileName;
};

class QUILLET_EXPORT CCategoryMgr {
 public:
  CCategoryMgr() = default;
  CCategoryMgr(const CCategoryMgr& other);
  CCategoryMgr& operator=(const CCategoryMgr& other);
  ~CCategoryMgr();

  // Adds a copy; 0, or CAT_REFUSED when the index is outside 0..15 or taken.
  LONG Add(const CCategory& category);
  // 0, or CAT_NOT_FOUND when no category has that index.
  LONG Delete(int index);
  void DeleteAll();

  LONG FindID(int id, CCategory*& found);            // lowest index with that id
  LONG FindName(const CString& name, CCategory*& found);  // lowest index with that name
  LONG FindIndex(int index, CCategory*& found);
  // The lowest free index from 1 to 15 (0 is kept for Unfiled), -1 when full.
  int GetFreeIndex() const;
  int GetCount() const;

  // Index-order walk; null at the end. `cursor` is the last index visited.
  CCategory* GetFirst(int& cursor);
  CCategory* GetNext(int& cursor);

  // Sets or clears the name-dirty flag of every category.
  void SetAllNameDirty(BOOL dirty);

  // Count, then each category in index order.
  void Serialize(CArchive& ar);

 private:
  std::array<std::unique_ptr<CCategory>, CAT_COUNT> m_Slots;
};
