// RecordConverter: translates records between the desktop tables and the
// handheld's packed form, and the handheld's category block to and from a
// category manager.
//
// Each conduit derives its own converter and replaces the slots it needs;
// the monitor owns exactly one for the whole synchronization (created by the
// conduit's monitor constructor, destroyed by the framework). The converter
// never calls the monitor. The shared operations below (texts, times, byte
// order, category blocks) are what the conduits' Pack and Unpack build on;
// none of them touches the monitor.
//
// Raw records: before every Sync Manager read or write the caller zeroes the
// RawRecordInfo, sets its handle and points it at a zero-filled buffer of the
// requested size. After a read the Sync Manager has filled id, attributes,
// category and size; before a write Pack fills them.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "platform/palm/sync/SyncManager.h"
#include "platform/win/WinDef.h"

class CBaseRecord;
class CBaseTable;
class CCategoryMgr;

// Layout of the category block inside an application-information block:
// 16 names of 16 bytes (zero-filled after the text) then 16 id bytes.
constexpr int CATEGORY_COUNT = 16;
constexpr int CATEGORY_NAME_SIZE = 16;               // bytes per name slot
constexpr int CATEGORY_NAME_MAX = 15;                // characters kept of a name
constexpr int CATEGORY_IDS_OFFSET = 256;
constexpr int CATEGORY_BLOCK_SIZE = 272;

class CRecordConverter {
 public:
  static constexpr size_t kTextBufferSize = 8192;

  CRecordConverter();
  virtual ~CRecordConverter();
  CRecordConverter(const CRecordConverter&) = delete;
  CRecordConverter& operator=(const CRecordConverter&) = delete;

  // ---- slots, in order; the defaults answer -1 unless said otherwise ----
  // 0: desktop record -> raw record (sets id, attributes, category, size).
  virtual LONG Pack(CBaseRecord& record, RawRecordInfo& raw);
  // 1: raw record -> desktop record. 0, a conduit's code, or 4176 when a date
  // before 1970 was moved to 1970 (the record is still filled).
  virtual LONG Unpack(CBaseRecord& record, RawRecordInfo& raw);
  // 2: application-information block -> category manager (use CategoryBlockIn).
  virtual LONG CategoriesIn(AppInfoDescriptor& appInfo, CCategoryMgr& manager);
  // 3: category manager -> application-information block (use CategoryBlockOut);
  // sets appInfo.bytesRead to the size to write.
  virtual LONG CategoriesOut(AppInfoDescriptor& appInfo, CCategoryMgr& manager);
  // 4: called once after the handheld categories were read; default nothing.
  virtual void CategoryHook(AppInfoDescriptor& appInfo, CBaseTable* desktop, LONG syncType,
                            LONG firstSync);
  // 5: turn the handheld's big-endian record ids into host order; returns 0.
  virtual LONG PositionMap(PositionMapDescriptor& map);

  // ---- shared text operations ----
  // Text to the handheld. `dest` holds at least count + 1 bytes. A source
  // without a carriage return: copy exactly `count` bytes (zeros after the end
  // of a shorter source, nothing written at dest[count]) and return count + 1.
  // Otherwise copy at most `count` characters, dropping every CR and stopping
  // at the source's terminator, terminate, and return the copy's length + 1.
  static LONG TextToRemote(char* dest, const char* src, LONG count);
  // Text from the handheld into the text buffer (read it with Text()). A
  // source without a line feed: `count` bytes then a terminator. Otherwise at
  // most `count` source characters, stopping at a zero, with a CR written
  // before every LF. The buffer starts at 8192 bytes and grows when a text
  // needs more, so no text is ever cut or overrun. Returns 0, or 4106 when the
  // buffer could not be grown.
  LONG TextFromRemote(const char* src, LONG count);
  const char* Text() const { return m_TextBuffer.data(); }
  size_t TextBufferSize() const { return m_TextBuffer.size(); }

  // ---- shared time operations (local time) ----
  // time -> date value (day bits 11-15, month 1-12 bits 7-10, year-1904
  // bits 0-6) and time bytes (0 hour, 1 minute). Returns 0.
  static LONG TimeToRemote(WORD& date, BYTE timeBytes[2], std::time_t time);
  // The reverse, seconds 0, daylight saving as the system decides. A year
  // before 1970 becomes 1970 and the result is 4176; a month outside 1..12
  // becomes 12. Otherwise 0.
  static LONG RemoteToTime(WORD date, const BYTE timeBytes[2], std::time_t& time);
  // The same without moving a year before 1970: the local time of the very
  // date (0; a month outside 1..12 is still December). For a conduit whose
  // desktop holds such dates, so that none is changed on its way.
  static LONG RemoteToLocalTime(WORD date, const BYTE timeBytes[2], std::time_t& time);

  // ---- byte order ----
  static WORD SwapWord(WORD v) { return WORD((v >> 8) | (v << 8)); }
  static DWORD SwapDWord(DWORD v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  }
  // Big-endian reads and writes into record buffers (no alignment needed).
  static WORD GetBigWord(const BYTE* p) { return WORD((p[0] << 8) | p[1]); }
  static DWORD GetBigDWord(const BYTE* p) {
    return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | DWORD(p[3]);
  }
  static void PutBigWord(BYTE* p, WORD v) { p[0] = BYTE(v >> 8); p[1] = BYTE(v); }
  static void PutBigDWord(BYTE* p, DWORD v) {
    p[0] = BYTE(v >> 24); p[1] = BYTE(v >> 16); p[2] = BYTE(v >> 8); p[3] = BYTE(v);
  }

  // ---- category block (272 bytes at `block`) ----
  // Every index whose name is not empty becomes a category with that index,
  // name (at most 15 characters), id byte and name-dirty = bit i of
  // `renamedMask`; a category the manager refuses is dropped. Returns 0.
  static LONG CategoryBlockIn(const BYTE* block, WORD renamedMask, CCategoryMgr& manager);
  // Clears the 272 bytes and writes every category of the manager at its
  // index: its name cut to 15 characters, and its id byte. Returns 0.
  static LONG CategoryBlockOut(BYTE* block, CCategoryMgr& manager);

 protected:
  std::vector<char> m_TextBuffer;  // zero-filled, kTextBufferSize at first
};
