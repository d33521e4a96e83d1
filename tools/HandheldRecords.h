// HandheldRecords: the records of the handheld's Date Book and To Do
// applications and the category block of their application-information
// blocks, in the handheld's own byte layouts (big-endian).
//
// Date Book record: start hour, start minute, end hour, end minute (0xFF each
// when untimed), date word, flags (0x40 alarm, 0x20 repeat, 0x10 note, 0x08
// exceptions, 0x04 description), a reserved byte; then, as the flags say,
// the alarm (advance, unit), the 8-byte repeat block (type, 0, end date word
// or 0xFFFF, frequency, repeat-on, start of week, 0), the exceptions (count,
// date words), the description and the note, each zero-terminated.
//
// To Do record: due date word (0xFFFF: none), completed bit 7 with the
// priority in bits 0-6, description and note, each zero-terminated.
//
// Date word: bits 15-9 year - 1904, bits 8-5 month, bits 4-0 day.
//
// Application-information block: the 16-bit renamed-categories mask, 16
// names of 16 bytes, 16 category ids, the last unique category id and a pad
// byte (276 bytes), then what the application keeps after it (Date Book: the
// start of week and a pad byte, 278 bytes in all; To Do: a reserved word, a
// 16-bit dirty word, the sort order and a pad byte, 282 bytes in all), kept as
// it was read.
//
// Unpack never reads past the record it is given: a record too short for
// what its flags announce is refused with a message. Texts are the
// handheld's bytes (Windows-1252, line feeds between lines).
#pragma once

#include "platform/win/WinDef.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillet::tools {

struct HhDate {
  int year = 1904;  // 1904..2031
  int month = 1;    // 1..12 (0 and 13..15 occur in damaged data)
  int day = 1;      // 1..31
  bool operator==(const HhDate&) const = default;
};
WORD PackDateWord(const HhDate& d);
HhDate UnpackDateWord(WORD w);
// "YYYY-MM-DD"; false when not such a date or out of the handheld's range.
bool ParseDate(const std::string& text, HhDate& out);
std::string FormatDate(const HhDate& d);

enum RepeatType : int {
  kRepeatNone = 0,
  kRepeatDaily = 1,
  kRepeatWeekly = 2,
  kRepeatMonthlyByDay = 3,
  kRepeatMonthlyByDate = 4,
  kRepeatYearlyByDate = 5,
  kRepeatYearlyByDay = 6,
};

struct DatebookRecord {
  bool untimed = true;
  int startHour = 0, startMinute = 0, endHour = 0, endMinute = 0;
  HhDate date;
  bool alarm = false;
  int alarmAdvance = 0;  // 0..255
  int alarmUnit = 0;     // 0 minutes, 1 hours, 2 days
  int repeatType = kRepeatNone;
  std::optional<HhDate> repeatEnd;  // none: repeats for ever
  int repeatFrequency = 1;
  int repeatOn = 0;      // weekly: day bits (bit 0 Sunday); monthly by day: week * 7 + weekday
  int startOfWeek = 0;
  std::vector<HhDate> exceptions;
  std::string description;
  std::string note;
};

struct TodoRecord {
  std::optional<HhDate> due;
  int priority = 1;  // 0..127 (the handheld uses 1..5)
  bool completed = false;
  std::string description;
  std::string note;
};

std::vector<BYTE> PackDatebook(const DatebookRecord& r);
bool UnpackDatebook(std::span<const BYTE> data, DatebookRecord& out, std::string& error);
std::vector<BYTE> PackTodo(const TodoRecord& r);
bool UnpackTodo(std::span<const BYTE> data, TodoRecord& out, std::string& error);

struct CategoryBlock {
  WORD renamed = 0;
  std::array<std::string, 16> names;  // empty: no category at that index
  std::array<BYTE, 16> ids{};
  BYTE lastUniqueId = 0;
  std::vector<BYTE> tail;  // the application's bytes after the block
};
constexpr std::size_t kCategoryBlockSize = 276;
// The To Do application's bytes after the category block.
constexpr std::size_t kTodoAppInfoTail = 6;
std::vector<BYTE> PackCategories(const CategoryBlock& c);
bool UnpackCategories(std::span<const BYTE> block, CategoryBlock& out, std::string& error);
// The new blocks of a fresh handheld.
CategoryBlock DefaultDatebookCategories();
CategoryBlock DefaultTodoCategories();

}  // namespace quillet::tools
