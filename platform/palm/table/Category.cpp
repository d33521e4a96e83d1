/*
 * Keeps categories in sixteen owning slots, each category in the slot of the index it had when
 * added. Lookups and walks scan the slots upwards and hand out pointers into them, good until that
 * slot is deleted, reassigned or reloaded. Saving writes a count and then the filled slots;
 * loading empties the manager and refills it through Add, so stored categories meet the same range
 * and duplicate checks as a caller's.
 */
#include "platform/palm/table/Category.h"

namespace {

constexpr std::uint32_t kMaxStoredText = 4096;

void ReadBoundedString(CArchive& ar, CString& out) {
  ar >> out;  // the archive refuses a length beyond the stream
  // The limit is inclusive: a length of 4096 loads, 4097 throws.
  if (static_cast<std::uint32_t>(out.GetLength()) > kMaxStoredText) {
    throw CArchiveException(CArchiveException::badIndex, "category text too long");
  }
}

}  // namespace

CCategory::CCategory(int index, int id, const CString& name, BOOL nameDirty)
    : m_Index(index), m_ID(id & 0xFF), m_Name(name), m_NameDirty(nameDirty ? TRUE : FALSE) {}

CString CCategory::GetFileName() const {
  std::string name = m_FileName.IsEmpty() ? m_Name.str() : m_FileName.str();
  for (char& c : name) {
    // As a signed char, a byte from 0x80 up would be negative, pass the test below 0x20 and turn
    // into '_'.
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7F) c = '_';
  }
  // Must precede the dots test, which an empty name would also meet. There ".." becomes "_..",
  // while ".a" stays as it is.
  if (name.empty()) return CString("Unfiled");
  if (name.find_first_not_of('.') == std::string::npos) name.insert(name.begin(), '_');
  return CString(name);
}

void CCategory::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<std::int32_t>(m_Index) << static_cast<std::int32_t>(m_ID) << m_Name
       << static_cast<BYTE>(m_NameDirty ? 1 : 0) << m_FileName;
    return;
  }
  // Index and id wait in locals, so m_Index and m_ID change only once both are in range; the texts
  // go straight into the members. The reads must match the order and widths of the writes above.
  std::int32_t index = 0;
  std::int32_t id = 0;
  BYTE dirty = 0;
  ar >> index >> id;
  ReadBoundedString(ar, m_Name);
  ar >> dirty;
  ReadBoundedString(ar, m_FileName);
  if (index < 0 || index >= CAT_COUNT || id < 0 || id > 0xFF) {
    throw CArchiveException(CArchiveException::badIndex, "category index or id out of range");
  }
  m_Index = index;
  m_ID = id;
  m_NameDirty = dirty != 0 ? TRUE : FALSE;
}

// ---- manager -----------------------------------------------------------------

CCategoryMgr::CCategoryMgr(const CCategoryMgr& other) { *this = other; }

CCategoryMgr& CCategoryMgr::operator=(const CCategoryMgr& other) {
  // Self-assignment returns early, which keeps pointers already handed out valid; any other
  // assignment replaces the slots with copies.
  if (this == &other) return *this;
  for (int i = 0; i < CAT_COUNT; ++i) {
    const auto& slot = other.m_Slots[static_cast<std::size_t>(i)];
    m_Slots[static_cast<std::size_t>(i)] = slot ? std::make_unique<CCategory>(*slot) : nullptr;
  }
  return *this;
}

CCategoryMgr::~CCategoryMgr() = default;

LONG CCategoryMgr::Add(const CCategory& category) {
  const int index = category.GetIndex();
  if (index < 0 || index >= CAT_COUNT) return CAT_REFUSED;
  auto& slot = m_Slots[static_cast<std::size_t>(index)];
  if (slot) return CAT_REFUSED;
  slot = std::make_unique<CCategory>(category);
  return 0;
}

LONG CCategoryMgr::Delete(int index) {
  if (index < 0 || index >= CAT_COUNT || !m_Slots[static_cast<std::size_t>(index)]) return CAT_NOT_FOUND;
  m_Slots[static_cast<std::size_t>(index)].reset();
  return 0;
}

void CCategoryMgr::DeleteAll() {
  for (auto& slot : m_Slots) slot.reset();
}

LONG CCategoryMgr::FindID(int id, CCategory*& found) {
  for (auto& slot : m_Slots) {
    if (slot && slot->GetID() == id) {
      found = slot.get();
      return 0;
    }
  }
  found = nullptr;
  return CAT_NOT_FOUND;
}

LONG CCategoryMgr::FindName(const CString& name, CCategory*& found) {
  for (auto& slot : m_Slots) {
    if (slot && slot->GetName().str() == name.str()) {
      found = slot.get();
      return 0;
    }
  }
  found = nullptr;
  return CAT_NOT_FOUND;
}

LONG CCategoryMgr::FindIndex(int index, CCategory*& found) {
  found = nullptr;
  if (index < 0 || index >= CAT_COUNT || !m_Slots[static_cast<std::size_t>(index)]) return CAT_NOT_FOUND;
  found = m_Slots[static_cast<std::size_t>(index)].get();
  return 0;
}

int CCategoryMgr::GetFreeIndex() const {
  for (int i = 1; i < CAT_COUNT; ++i) {
    if (!m_Slots[static_cast<std::size_t>(i)]) return i;
  }
  return -1;
}

int CCategoryMgr::GetCount() const {
  int n = 0;
  for (const auto& slot : m_Slots) n += slot ? 1 : 0;
  return n;
}

CCategory* CCategoryMgr::GetFirst(int& cursor) {
  cursor = -1;
  return GetNext(cursor);
}

CCategory* CCategoryMgr::GetNext(int& cursor) {
  // A finished walk leaves the cursor at CAT_COUNT, so a further call gives null again. With slots
  // 0 and 3 filled, a walk yields 0, then 3, then null with the cursor at 16.
  for (int i = cursor < -1 ? 0 : cursor + 1; i < CAT_COUNT; ++i) {
    if (m_Slots[static_cast<std::size_t>(i)]) {
      cursor = i;
      return m_Slots[static_cast<std::size_t>(i)].get();
    }
  }
  cursor = CAT_COUNT;
  return nullptr;
}

void CCategoryMgr::SetAllNameDirty(BOOL dirty) {
  for (auto& slot : m_Slots) {
    if (slot) slot->SetNameDirty(dirty);
  }
}

void CCategoryMgr::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<std::uint32_t>(GetCount());
    for (auto& slot : m_Slots) {
      if (slot) slot->Serialize(ar);
    }
    return;
  }
  DeleteAll();
  std::uint32_t count = 0;
  ar >> count;
  if (count > CAT_COUNT) throw CArchiveException(CArchiveException::badIndex, "too many categories");
  for (std::uint32_t i = 0; i < count; ++i) {
    CCategory c;
    c.Serialize(ar);
    // A count within the limit can still repeat an index; Add refuses the second one. Categories
    // added before the exception stay.
    if (Add(c) != 0) throw CArchiveException(CArchiveException::badIndex, "two categories at one index");
  }
}
