#include "tasklink/ToDoConverter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <string>

#include "framework/FrameworkCodes.h"
#include "platform/palm/table/BaseRecord.h"
#include "platform/palm/table/MaxDate.h"
#include "platform/palm/table/ToDoTable.h"
#include "platform/win/Time.h"
#include "tasklink/NoteIdentifier.h"

namespace {

constexpr BYTE kAttrDeleted = 0x80;
constexpr BYTE kAttrDirty = 0x40;
constexpr BYTE kAttrPrivate = 0x10;
constexpr BYTE kAttrArchived = 0x08;
constexpr int kAppInfoUsed = CToDoConverter::kCategoryBlockOffset + CATEGORY_BLOCK_SIZE;
// The To Do application's whole block: then the last unique category id and
// a pad byte, a reserved word, the dirty word, the sort order and a pad byte.
constexpr int kAppInfoSize = kAppInfoUsed + 8;

// The handheld form of a desktop text: every CR dropped, up to a zero byte.
std::string ToRemoteText(const CString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.GetLength()));
  for (char c : text.str()) {
    if (c == '\0') break;
    if (c != '\r') out += c;
  }
  return out;
}

// Bytes of the text that starts at `p`, up to its terminator or `end`.
size_t BoundedLength(const BYTE* p, const BYTE* end) {
  const void* zero = std::memchr(p, 0, static_cast<size_t>(end - p));
  return zero != nullptr ? static_cast<size_t>(static_cast<const BYTE*>(zero) - p)
                         : static_cast<size_t>(end - p);
}

// Length of the identifier part (identifier, marker, line feed) of a note in
// handheld form; 0 when it carries no identifier.
size_t IdentifierPartLength(const std::string& note) {
  const tasklink::NoteParts parts = tasklink::SplitNote(note);
  if (!parts.hasId) return 0;
  size_t length = parts.markerPos + tasklink::kNoteMarker.size();
  if (length < note.size() && note[length] == '\n') ++length;
  return length;
}

// Cuts description and note so that both fit `capacity` bytes of text: the
// note's user text goes first, its identifier part stays whole as long as
// it fits at all, and the description is cut only when nothing else helps.
void FitTexts(std::string& description, std::string& note, size_t capacity) {
  if (description.size() + note.size() <= capacity) return;
  const size_t idPart = std::min(IdentifierPartLength(note), capacity);
  const size_t noteRoom = capacity > description.size() ? capacity - description.size() : 0;
  note.resize(std::min(note.size(), std::max(noteRoom, idPart)));
  description.resize(std::min(description.size(), capacity - note.size()));
}

}  // namespace

time_t CToDoConverter::HandheldDueDate(time_t due) {
  LONG moved = 0;
  return DueDateFromWord(DueDateToWord(due), moved);
}

void CToDoConverter::HandheldTexts(const std::string& description, const std::string& note,
                                   std::string& heldDescription, std::string& heldNote, size_t room) {
  heldDescription = ToRemoteText(CString(description));
  heldNote = ToRemoteText(CString(note));
  FitTexts(heldDescription, heldNote, room);
}

bool CToDoConverter::IsNoDueDate(time_t due) {
  // maxDate() is 23:59:59 of the handheld's last day; a real due date (from
  // the handheld or GroupWise) has seconds 0. The sentinel is recognised
  // also when a table was saved under another time zone.
  const time_t offset = due - maxDate();
  return offset >= -86399 && offset <= 86399 && offset % 60 == 0;
}

WORD CToDoConverter::DueDateToWord(time_t due) {
  if (IsNoDueDate(due)) return kNoDueDate;
  const CTime when(due);
  // A handheld year is 1904 + 0..127; a date outside is held at the edge
  // rather than wrapped into another century.
  const int years = std::clamp(when.GetYear() - 1904, 0, 127);
  return static_cast<WORD>((years << 9) | ((when.GetMonth() & 0x0F) << 5) | (when.GetDay() & 0x1F));
}

time_t CToDoConverter::DueDateFromWord(WORD word, LONG& result) {
  result = 0;
  if (word == kNoDueDate) return maxDate();
  const int years = (word >> 9) & 0x7F;
  int month = (word >> 5) & 0x0F;
  const int day = word & 0x1F;
  if (month < 1 || month > 12) month = 12;
  // Local midnight of the handheld's own day, before 1970 too: the desktop
  // keeps that date as it is, so it is never sent on as another one.
  std::tm t{};
  t.tm_year = 1904 + years - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

LONG CToDoConverter::Pack(CBaseRecord& record, RawRecordInfo& raw) {
  DWORD id = 0;
  record.GetRecordId(id);
  raw.recordId = id;
  int category = 0;
  record.GetCategoryId(category);
  raw.categoryId = static_cast<SHORT>(category & 0xFFFF);
  raw.recordSize = 0;

  bool isPrivate = false;
  record.GetBoolField(TD_PRIVATE, isPrivate);
  BYTE attributes = 0;
  if (isPrivate) attributes |= kAttrPrivate;
  if (record.IsArchived()) attributes |= kAttrArchived;
  if (record.IsDeleted()) attributes |= kAttrDeleted;
  if (record.IsModified() || record.IsAdded()) attributes |= kAttrDirty;
  raw.attributes = attributes;

  if (raw.buffer == nullptr || raw.bufferSize < kFixedSize) return -1;
  BYTE* out = raw.buffer;

  time_t due = maxDate();
  record.GetDateField(TD_DUE_DATE, due);
  PutBigWord(out, DueDateToWord(due));

  bool completed = false;
  record.GetBoolField(TD_COMPLETED, completed);
  LONG priority = 0;
  record.GetIntegerField(TD_PRIORITY, priority);
  out[2] = static_cast<BYTE>((completed ? 0x80 : 0) | (priority & 0x7F));

  CString description;
  record.GetStringField(TD_DESCRIPTION, description);
  CString note;
  const LONG noteResult = record.GetStringField(TD_NOTE, note);

  std::string desc = ToRemoteText(description);
  std::string text = noteResult == 0 ? ToRemoteText(note) : std::string();
  FitTexts(desc, text, static_cast<size_t>(raw.bufferSize - kFixedSize));

  BYTE* p = out + 3;
  std::memcpy(p, desc.data(), desc.size());
  p[desc.size()] = 0;
  p += desc.size() + 1;
  std::memcpy(p, text.data(), text.size());
  p[text.size()] = 0;
  raw.recordSize = static_cast<DWORD>(kFixedSize + desc.size() + text.size());
  return noteResult;
}

LONG CToDoConverter::Unpack(CBaseRecord& record, RawRecordInfo& raw) {
  const BYTE attributes = raw.attributes;
  record.SetRecordId(raw.recordId);
  record.SetCategoryId(raw.categoryId);
  record.SetArchiveBit((attributes & kAttrArchived) != 0);
  record.SetBoolField(TD_PRIVATE, (attributes & kAttrPrivate) != 0);

  LONG status = record.SetStatus(fldStatusNONE);
  if (attributes & kAttrDeleted)
    status = record.SetStatus(fldStatusDELETE);
  else if (attributes & kAttrDirty)
    status = record.SetStatus(fldStatusUPDATE);

  // Fields of the packed descriptor are read by value, never by reference.
  const DWORD recordSize = raw.recordSize;
  const DWORD bufferSize = raw.bufferSize;
  const DWORD size = raw.buffer == nullptr ? 0 : std::min(recordSize, bufferSize);
  if (attributes & kAttrDeleted) {
    // A deleted record carries nothing to read. An archived one keeps its
    // data on the handheld so that the desktop can keep the copy: read it.
    if (!(attributes & kAttrArchived) || size < 3) return status;
  }
  if (size < 3) return FWERR_UNPACK;

  const BYTE* p = raw.buffer;
  const BYTE* end = raw.buffer + size;

  LONG dateResult = 0;
  record.SetDateField(TD_DUE_DATE, DueDateFromWord(GetBigWord(p), dateResult));
  record.SetBoolField(TD_COMPLETED, (p[2] & 0x80) != 0);
  record.SetIntegerField(TD_PRIORITY, p[2] & 0x7F);

  const BYTE* text = p + 3;
  const size_t descLength = BoundedLength(text, end);
  if (TextFromRemote(reinterpret_cast<const char*>(text), static_cast<LONG>(descLength)) != 0)
    return FWERR_NO_MEMORY;
  record.SetStringField(TD_DESCRIPTION, CString(Text()));

  const BYTE* notePtr = std::min(text + descLength + 1, end);
  const size_t noteLength = BoundedLength(notePtr, end);
  if (TextFromRemote(reinterpret_cast<const char*>(notePtr), static_cast<LONG>(noteLength)) != 0)
    return FWERR_NO_MEMORY;
  const LONG noteResult = record.SetStringField(TD_NOTE, CString(Text()));
  return noteResult != 0 ? noteResult : dateResult;
}

LONG CToDoConverter::CategoriesIn(AppInfoDescriptor& appInfo, CCategoryMgr& manager) {
  if (appInfo.buffer == nullptr) return TODOERR_NO_APPINFO_IN;
  // A short block reads as zeros past its end; an empty one (a database the
  // handheld has just been given) holds no categories yet.
  std::array<BYTE, kAppInfoUsed> block{};
  const size_t have = std::min<size_t>({appInfo.bytesRead, appInfo.bufferSize, block.size()});
  std::memcpy(block.data(), appInfo.buffer, have);
  const WORD renamed = GetBigWord(block.data() + kMaskOffset);
  return CategoryBlockIn(block.data() + kCategoryBlockOffset, renamed, manager);
}

LONG CToDoConverter::CategoriesOut(AppInfoDescriptor& appInfo, CCategoryMgr& manager) {
  if (appInfo.buffer == nullptr || appInfo.bufferSize < kAppInfoUsed) return TODOERR_NO_APPINFO_OUT;
  // No block yet (a database the HotSync made) or a short one: it becomes the
  // To Do application's whole block, so that the handheld and other Palm
  // tools can read it; a block the handheld has is kept past the categories.
  const bool fresh = appInfo.bytesRead < kAppInfoSize && appInfo.bufferSize >= kAppInfoSize;
  if (fresh) std::memset(appInfo.buffer + appInfo.bytesRead, 0, kAppInfoSize - appInfo.bytesRead);
  PutBigWord(appInfo.buffer + kMaskOffset, 0);
  const LONG rc = CategoryBlockOut(appInfo.buffer + kCategoryBlockOffset, manager);
  if (fresh) {
    BYTE lastId = 0;
    for (int i = 0; i < CATEGORY_COUNT; ++i)
      lastId = std::max(lastId, appInfo.buffer[kCategoryBlockOffset + CATEGORY_IDS_OFFSET + i]);
    appInfo.buffer[kAppInfoUsed] = lastId;
    appInfo.bytesRead = kAppInfoSize;
  } else if (appInfo.bytesRead < kAppInfoUsed) {
    appInfo.bytesRead = kAppInfoUsed;
  }
  return rc;
}
