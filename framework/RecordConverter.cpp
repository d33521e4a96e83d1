/*
 * Supplies the base converter that conduits derive from: record and category slots that answer
 * "not supplied" until replaced, and working helpers for record ids, texts and dates. The text and
 * time helpers translate in both directions between C strings or time_t and the handheld's layout.
 * Only TextFromRemote keeps state, leaving its result in m_TextBuffer until the next call
 * overwrites it.
 */
#include "framework/RecordConverter.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "framework/FrameworkCodes.h"
#include "platform/win/Time.h"

CRecordConverter::CRecordConverter() : m_TextBuffer(kTextBufferSize, '\0') {}

CRecordConverter::~CRecordConverter() = default;

// With the default DecideRecord flow, a nonzero answer here ends the send as FWERR_PACK, so a
// conduit that writes records must override it.
LONG CRecordConverter::Pack(CBaseRecord&, RawRecordInfo&) { return FRAMEWORK_NOT_SUPPLIED; }
LONG CRecordConverter::Unpack(CBaseRecord&, RawRecordInfo&) { return FRAMEWORK_NOT_SUPPLIED; }
LONG CRecordConverter::CategoriesIn(AppInfoDescriptor&, CCategoryMgr&) {
  return FRAMEWORK_NOT_SUPPLIED;
}
LONG CRecordConverter::CategoriesOut(AppInfoDescriptor&, CCategoryMgr&) {
  return FRAMEWORK_NOT_SUPPLIED;
}
void CRecordConverter::CategoryHook(AppInfoDescriptor&, CBaseTable*, LONG, LONG) {}

LONG CRecordConverter::PositionMap(PositionMapDescriptor& map) {
  if (map.buffer == nullptr) return 0;
  // Bounded by both the ids read and the whole 4-byte slots that fit, so a trailing partial slot
  // stays untouched.
  const size_t entries = std::min<size_t>(map.entriesRead, map.bufferSize / 4);
  for (size_t i = 0; i < entries; ++i) {
    DWORD id;
    std::memcpy(&id, map.buffer + 4 * i, 4);
    id = SwapDWord(id);
    std::memcpy(map.buffer + 4 * i, &id, 4);
  }
  return 0;
}

LONG CRecordConverter::TextToRemote(char* dest, const char* src, LONG count) {
  if (count < 0) count = 0;
  if (src == nullptr) src = "";
  // The search runs to the terminator, even past count, so src must be zero-terminated.
  if (std::strchr(src, '\r') == nullptr) {
    std::strncpy(dest, src, size_t(count));
    return count + 1;
  }
  LONG n = 0;
  // count limits the characters kept, not those read: "a\r\nb" with count 3 gives "a\nb" and
  // returns 4.
  for (const char* s = src; *s != '\0' && n < count; ++s)
    if (*s != '\r') dest[n++] = *s;
  dest[n] = '\0';
  return n + 1;
}

LONG CRecordConverter::TextFromRemote(const char* src, LONG count) {
  if (count < 0) count = 0;
  if (src == nullptr) src = "";
  const size_t len = strnlen(src, size_t(count));
  const bool hasLineFeed = std::memchr(src, '\n', len) != nullptr;
  const size_t lineFeeds = hasLineFeed ? size_t(std::count(src, src + len, '\n')) : 0;
  // A text with line feeds grows by one CR for each; the buffer grows with it
  // rather than cut the text or write past its end.
  const size_t needed = (hasLineFeed ? len + lineFeeds : size_t(count)) + 1;
  try {
    // Growing may move the storage, so a pointer taken earlier from Text() must be fetched again.
    if (m_TextBuffer.size() < needed) m_TextBuffer.resize(needed, '\0');
  } catch (const std::bad_alloc&) {
    return FWERR_NO_MEMORY;
  }
  char* out = m_TextBuffer.data();
  if (!hasLineFeed) {
    std::strncpy(out, src, size_t(count));
    out[count] = '\0';
    return 0;
  }
  size_t n = 0;
  for (size_t i = 0; i < len; ++i) {
    if (src[i] == '\n') out[n++] = '\r';
    out[n++] = src[i];
  }
  out[n] = '\0';
  return 0;
}

LONG CRecordConverter::TimeToRemote(WORD& date, BYTE timeBytes[2], std::time_t time) {
  std::tm t{};
  quillet::win::LocalTime(time, t);
  const int year = (t.tm_year + 1900 - 1904) & 0x7F;
  // 15 March 2024 packs as 30720 + 384 + 120 = 0x79F8. Seven year bits reach 2031; 2032 wraps to
  // 1904.
  date = WORD((t.tm_mday << 11) | ((t.tm_mon + 1) << 7) | year);
  timeBytes[0] = BYTE(t.tm_hour);
  timeBytes[1] = BYTE(t.tm_min);
  return 0;
}

LONG CRecordConverter::RemoteToTime(WORD date, const BYTE timeBytes[2], std::time_t& time) {
  if ((date & 0x7F) + 1904 >= 1970) return RemoteToLocalTime(date, timeBytes, time);
  // Only the year bits are replaced, by 66; day, month and time stay.
  RemoteToLocalTime(static_cast<WORD>((date & ~0x7F) | (1970 - 1904)), timeBytes, time);
  return FWWARN_DATE_BEFORE_1970;
}

LONG CRecordConverter::RemoteToLocalTime(WORD date, const BYTE timeBytes[2], std::time_t& time) {
  const int year = (date & 0x7F) + 1904;
  int month = (date >> 7) & 0x0F;
  const int day = date >> 11;
  // The four-bit field can also hold 0 and 13 to 15.
  if (month < 1 || month > 12) month = 12;
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = timeBytes[0];
  t.tm_min = timeBytes[1];
  t.tm_sec = 0;
  t.tm_isdst = -1;
  time = quillet::win::MakeLocalTime(t);
  return 0;
}
