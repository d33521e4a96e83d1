/*
 * Turns a desktop appointment into the handheld's byte record and back, and carries the category
 * block in both directions. Pack gathers the data in a growing vector, collecting one flag bit per
 * optional section, and copies it to the caller's buffer only once the whole length is known.
 * Unpack walks the same bytes with a bounded cursor. The sections carry no offsets, so both sides
 * must keep one order: alarm, repeat, exceptions, description, note. DateWordOf and TimeOfDateWord
 * translate the packed dates for both directions.
 */
#include "datelink/DateBookConverter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "datelink/RepeatRules.h"
#include "framework/FrameworkCodes.h"
#include "platform/palm/table/Category.h"
#include "platform/palm/table/MaxDate.h"
#include "platform/win/Time.h"

namespace {

CGwiseRecord* AsAppointment(CBaseRecord& record) { return dynamic_cast<CGwiseRecord*>(&record); }

// Appends `text` without its carriage returns, up to its first zero, then a zero.
void PutText(std::vector<BYTE>& out, const CString& text) {
  for (char c : text.str()) {
    // A zero inside the text would be read back as its terminator, and the rest would be taken for
    // the next section.
    if (c == '\0') break;
    // With the line feed kept, "A\r\nB" goes out as the bytes 41 0A 42 00.
    if (c != '\r') out.push_back(static_cast<BYTE>(c));
  }
  out.push_back(0);
}

// High byte first, whatever the host's own order: 0x1234 goes out as 12 34.
void PutWord(std::vector<BYTE>& out, WORD w) {
  out.push_back(static_cast<BYTE>(w >> 8));
  out.push_back(static_cast<BYTE>(w));
}

std::tm LocalFields(time_t t) {
  std::tm local{};
  quillet::win::LocalTime(t, local);
  return local;
}

// A cursor over the record's data that never reads past its end.
class Reader {
 public:
  Reader(const BYTE* data, std::size_t size) : data_(data), size_(size) {}
  // Byte and Word do not check the bounds themselves, so a caller asks here first. The subtraction
  // is unsigned and relies on pos_ not passing size_; otherwise it would wrap to a huge count.
  bool Has(std::size_t n) const { return size_ - pos_ >= n; }
  BYTE Byte() { return data_[pos_++]; }
  WORD Word() {
    WORD w = CRecordConverter::GetBigWord(data_ + pos_);
    pos_ += 2;
    return w;
  }
  void Seek(std::size_t pos) { pos_ = std::min(pos, size_); }
  // The zero-terminated text at the cursor; without a terminator, the rest
  // of the data. The cursor moves past the terminator.
  std::size_t TextLength() const {
    const void* z = std::memchr(data_ + pos_, 0, size_ - pos_);
    return z ? static_cast<std::size_t>(static_cast<const BYTE*>(z) - (data_ + pos_)) : size_ - pos_;
  }
  const char* Here() const { return reinterpret_cast<const char*>(data_ + pos_); }
  // Clamped, because a text without a terminator is skipped by its length plus one: with 5 bytes
  // left, Skip(6) stops at the end.
  void Skip(std::size_t n) { pos_ = std::min(pos_ + n, size_); }

 private:
  const BYTE* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

bool CDateBookConverter::DateWordOf(time_t t, WORD& word) {
  const std::tm local = LocalFields(t);
  const int year = local.tm_year + 1900;
  // Seven bits hold the year, so 127 years after 1904 is the last that fits.
  if (year < 1904 || year > 1904 + 127) return false;
  // 15 March 2024 gives 120 << 9 | 3 << 5 | 15 = 0xF06F. The month is at most 12, so no real date
  // can equal DB_NO_END_DATE, whose month bits are all set.
  word = static_cast<WORD>(((year - 1904) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  return true;
}

LONG CDateBookConverter::TimeOfDateWord(WORD word, int hour, int minute, time_t& t) {
  // The framework's date value keeps day, month and year in other bits.
  const WORD day = word & 0x1F, month = (word >> 5) & 0x0F, year = word >> 9;
  // The same three numbers move to new places: 15 March 2024 arrives as 0xF06F and becomes 15 <<
  // 11 | 3 << 7 | 120 = 0x79F8.
  const WORD value = static_cast<WORD>((day << 11) | (month << 7) | year);
  const BYTE hm[2] = {static_cast<BYTE>(hour), static_cast<BYTE>(minute)};
  // The desktop holds dates before 1970 as they are: none is moved.
  return RemoteToLocalTime(value, hm, t);
}

// ---- pack -------------------------------------------------------------------

LONG CDateBookConverter::Pack(CBaseRecord& base, RawRecordInfo& raw) {
  CGwiseRecord* rec = AsAppointment(base);
  if (rec == nullptr || !rec->IsBound()) return TBLERR_NO_FIELD;

  // Stays 0 on each refusal further down; the real length is stored only after the data has been
  // copied.
  raw.recordSize = 0;
  DWORD id = 0;
  rec->GetRecordId(id);
  raw.recordId = id;
  int category = 0;
  rec->GetCategoryId(category);
  raw.categoryId = static_cast<SHORT>(category & 0xFFFF);
  raw.attributes = 0;
  if (rec->IsPrivate()) raw.attributes |= RECATTR_SECRET;
  if (rec->IsArchived()) raw.attributes |= RECATTR_ARCHIVE;
  if (rec->IsDeleted()) raw.attributes |= RECATTR_DELETED;
  if (rec->IsModified() || rec->IsAdded()) raw.attributes |= RECATTR_DIRTY;

  // The data is built here and not in raw.buffer, so a refusal halfway leaves the caller's buffer
  // untouched.
  std::vector<BYTE> out;
  out.reserve(64);
  time_t start = 0, end = 0;
  LONG rc = rec->GetStartTime(start);
  if (rc != 0) return rc;
  if ((rc = rec->GetEndTime(end)) != 0) return rc;
  const bool untimed = rec->IsUntimed() != FALSE;
  const std::tm s = LocalFields(start);
  // Not const, since the end may be moved below. The year is compared before tm_yday because the
  // day number starts again at 0 in January: an end on 1 January has a smaller one than a start on
  // 31 December.
  std::tm e = LocalFields(end);
  // The handheld holds the end on the start's day: an end on a later day is
  // shown as that day's last minute, never as a time before the start.
  if (e.tm_year > s.tm_year || (e.tm_year == s.tm_year && e.tm_yday > s.tm_yday)) {
    e.tm_hour = 23;
    e.tm_min = 59;
  }
  out.push_back(untimed ? DB_UNTIMED : static_cast<BYTE>(s.tm_hour));
  out.push_back(untimed ? DB_UNTIMED : static_cast<BYTE>(s.tm_min));
  out.push_back(untimed ? DB_UNTIMED : static_cast<BYTE>(e.tm_hour));
  out.push_back(untimed ? DB_UNTIMED : static_cast<BYTE>(e.tm_min));
  WORD date = 0;
  if (!DateWordOf(start, date)) return TBLERR_BAD_VALUE;
  PutWord(out, date);
  out.push_back(0);  // flags, stored below
  out.push_back(0);
  BYTE flags = 0;

  if (rec->IsAlarm()) {
    flags |= DB_FLAG_ALARM;
    LONG advance = 0, unit = 0;
    rec->GetAlarmAdvance(advance);
    rec->GetAlarmAdvanceUnit(unit);
    out.push_back(static_cast<BYTE>(advance));
    out.push_back(static_cast<BYTE>(unit));
  }

  const CRepeateDayInfo* rule = nullptr;
  // The rule may be looked at only when GetRepeatInfo returned 0; until then the pointer is null.
  if (rec->GetRepeatInfo(rule) == 0 && rule->GetRepeatType() != REPEAT_NONE) {
    flags |= DB_FLAG_REPEAT;
    out.push_back(static_cast<BYTE>(rule->GetRepeatType()));
    out.push_back(0);
    // Any end on or after the last day the handheld can hold means no end.
    const time_t ruleEnd = rule->GetEndDate();
    // Stays FFFF unless the rule ends early enough for DateWordOf to be called; the && skips that
    // call for a rule without an end.
    WORD endWord = DB_NO_END_DATE;
    if (ruleEnd < maxDate() - 86399 && !DateWordOf(ruleEnd, endWord)) return TBLERR_BAD_VALUE;
    PutWord(out, endWord);
    out.push_back(static_cast<BYTE>(rule->GetFrequency()));
    BYTE repeatOn = 0;
    if (rule->GetRepeatType() == REPEAT_WEEKLY) {
      repeatOn = static_cast<const CWeekly*>(rule)->GetDays();
    } else if (rule->GetRepeatType() == REPEAT_MONTHLY_BY_DAY) {
      const auto* m = static_cast<const CDayOfMonth*>(rule);
      // Week and weekday share one byte: week 2 and day 3 give 17, and Unpack gets the week back
      // as 17 / 7 = 2.
      repeatOn = static_cast<BYTE>(m->GetWeek() * 7 + m->GetDay());
    }
    out.push_back(repeatOn);
    out.push_back(static_cast<BYTE>(rule->GetStartOfWeek()));
    out.push_back(0);
  }

  if (rec->GetExceptionCount() != 0) {
    flags |= DB_FLAG_EXCEPTIONS;
    const CDWordArray& list = rec->RepeatField()->Exceptions();
    // The count goes out as a 16-bit word, so a longer list would be announced with too small a
    // number.
    if (list.GetSize() > 0xFFFF) return TBLERR_BAD_VALUE;
    PutWord(out, static_cast<WORD>(list.GetSize()));
    for (DWORD d : list.Values()) {
      WORD w = 0;
      // The list holds unsigned values. Going through LONG makes a day before 1970 negative again
      // instead of a far future date where time_t is wider.
      if (!DateWordOf(static_cast<LONG>(d), w)) return TBLERR_BAD_VALUE;
      PutWord(out, w);
    }
  }

  CString text;
  rec->GetDescription(text);
  // Set even for an empty description, which then takes a single zero byte.
  flags |= DB_FLAG_DESCRIPTION;
  PutText(out, text);

  if (rec->HasNote()) {
    flags |= DB_FLAG_NOTE;
    rec->GetNote(text);
    PutText(out, text);
  }
  // Index 6 follows four time bytes and the two-byte date. It is filled last because each section
  // adds its bit as it is appended.
  out[6] = flags;

  // Refuse, never overrun: the record must fit the buffer it was given.
  if (raw.buffer == nullptr || out.size() > raw.bufferSize) return TBLERR_BAD_VALUE;
  std::memcpy(raw.buffer, out.data(), out.size());
  raw.recordSize = static_cast<DWORD>(out.size());
  return 0;
}

// ---- unpack -------------------------------------------------------------------

LONG CDateBookConverter::Unpack(CBaseRecord& base, RawRecordInfo& raw) {
  CGwiseRecord* rec = AsAppointment(base);
  if (rec == nullptr) return TBLERR_NO_FIELD;

  rec->SetRecordId(raw.recordId);
  rec->SetCategoryId(raw.categoryId);
  rec->SetArchiveBit((raw.attributes & RECATTR_ARCHIVE) != 0);
  rec->SetPrivate((raw.attributes & RECATTR_SECRET) != 0);
  // Deleted outranks dirty when both bits are set. This rc is returned only for a deleted record
  // without data to read; otherwise the note's result replaces it.
  LONG rc = rec->SetStatus(fldStatusNONE);
  if (raw.attributes & RECATTR_DELETED)
    rc = rec->SetStatus(fldStatusDELETE);
  else if (raw.attributes & RECATTR_DIRTY)
    rc = rec->SetStatus(fldStatusUPDATE);
  // The smaller of the two sizes bounds the reading, and a missing buffer counts as no data.
  const std::size_t size =
      raw.buffer ? std::min<std::size_t>(raw.recordSize, raw.bufferSize) : 0;
  // A deleted record carries no data: the fields keep their values. An
  // archived one keeps its data on the handheld, and that copy is what the
  // archive file is for, so it is read like any other.
  if (raw.attributes & RECATTR_DELETED) {
    if (!(raw.attributes & RECATTR_ARCHIVE) || size == 0) return rc;
  }
  Reader in(raw.buffer, size);
  // Covers the fixed head (four time bytes, date word, flags, reserved byte), so the reads down to
  // the reserved byte need no check of their own.
  if (!in.Has(8)) return TBLERR_BAD_VALUE;

  LONG warning = 0;
  // A date before 1970 does not stop the reading. The first such warning is kept and returned at
  // the end, unless storing the note gives a nonzero result.
  auto remember = [&](LONG r) {
    if (r == FWWARN_DATE_BEFORE_1970 && warning == 0) warning = r;
  };

  // Declarators in one declaration are evaluated left to right, so the bytes arrive in record
  // order. As arguments of a single call their order would not be guaranteed.
  const BYTE sh = in.Byte(), sm = in.Byte(), eh = in.Byte(), em = in.Byte();
  const bool untimed = sh == DB_UNTIMED && sm == DB_UNTIMED;
  const WORD date = in.Word();
  time_t start = 0, end = 0;
  // An untimed appointment gets midnight of its date as both start and end; the FF bytes must not
  // reach the conversion as an hour.
  remember(TimeOfDateWord(date, untimed ? 0 : sh, untimed ? 0 : sm, start));
  rec->SetStartTime(start);
  remember(TimeOfDateWord(date, untimed ? 0 : eh, untimed ? 0 : em, end));
  rec->SetEndTime(end);
  rec->SetUntimed(untimed);

  const BYTE flags = in.Byte();
  in.Byte();  // reserved
  if (flags & DB_FLAG_ALARM) {
    if (!in.Has(2)) return TBLERR_BAD_VALUE;
    rec->SetAlarm(TRUE);
    rec->SetAlarmAdvance(in.Byte());
    // Read as signed, so a byte of FF comes back as -1 and not 255.
    rec->SetAlarmAdvanceUnit(static_cast<signed char>(in.Byte()));
  } else {
    rec->SetAlarm(FALSE);
    rec->SetAlarmAdvance(-1);
  }

  // Done before the flag is tested, so a record reused for this data does not keep an earlier rule
  // when the handheld sends none.
  rec->ClearRepeat();
  if (flags & DB_FLAG_REPEAT) {
    // All eight bytes are consumed whatever the type, which leaves the cursor at the next section
    // even for an unknown kind.
    if (!in.Has(8)) return TBLERR_BAD_VALUE;
    const BYTE type = in.Byte();
    in.Byte();
    const WORD endWord = in.Word();
    const BYTE frequency = in.Byte();
    const BYTE repeatOn = in.Byte();
    const BYTE startOfWeek = in.Byte();
    in.Byte();
    // Stands for no end on the desktop; Pack turns it back into FFFF.
    time_t ruleEnd = maxDate();
    if (endWord != DB_NO_END_DATE) remember(TimeOfDateWord(endWord, 0, 0, ruleEnd));
    const LONG endValue = static_cast<LONG>(ruleEnd);
    // The weekday, day of the month and month of a rule come from the start date. The repeat-on
    // byte supplies only the weekly days and the week of a monthly rule.
    const std::tm s = LocalFields(start);
    switch (type) {
      case REPEAT_DAILY:
        rec->SetRepDaily(CDayName(s.tm_wday, frequency, endValue, 0));
        break;
      case REPEAT_WEEKLY:
        rec->SetRepWeekly(CWeekly(repeatOn, 1, frequency, endValue, startOfWeek));
        break;
      case REPEAT_MONTHLY_BY_DAY:
        // Weeks 0..3 and 4 (last); anything beyond the last week is the last.
        rec->SetRepMonthlyByDay(
            CDayOfMonth(std::min(repeatOn / 7, 4), s.tm_wday, frequency, endValue, startOfWeek));
        break;
      case REPEAT_MONTHLY_BY_DATE:
        rec->SetRepMonthlyByDate(CDateOfMonth(s.tm_mday, frequency, endValue, startOfWeek));
        break;
      case REPEAT_YEARLY_BY_DATE:
        rec->SetRepYearlyByDate(CDateOfYear(s.tm_mon, s.tm_mday, frequency, endValue, startOfWeek));
        break;
      default:
        break;  // a repeat kind the desktop does not know: the record stays, without a rule
    }
  }

  if (flags & DB_FLAG_EXCEPTIONS) {
    if (!in.Has(2)) return TBLERR_BAD_VALUE;
    const WORD count = in.Word();
    // Checked for the whole list before the loop, so a record cut short adds none of its
    // exceptions. The product is taken in size_t: 65535 entries need 131070 bytes.
    if (!in.Has(std::size_t(count) * 2)) return TBLERR_BAD_VALUE;
    for (WORD i = 0; i < count; ++i) {
      time_t day = 0;
      remember(TimeOfDateWord(in.Word(), 0, 0, day));
      rec->AddException(day);
    }
  }

  auto takeText = [&](bool present, auto set) -> LONG {
    // A missing text is stored as empty, so an old description or note does not survive in a
    // reused record.
    if (!present) return set(CString());
    const std::size_t len = in.TextLength();
    LONG r = TextFromRemote(in.Here(), static_cast<LONG>(len));
    // The cursor moves on before the result is tested, so a description that fails to convert
    // still leaves the note where it is expected.
    in.Skip(len + 1);
    if (r != 0) return r;
    return set(CString(Text()));
  };
  takeText(flags & DB_FLAG_DESCRIPTION, [&](const CString& t) { return rec->SetDescription(t); });
  rc = takeText(flags & DB_FLAG_NOTE, [&](const CString& t) { return rec->SetNote(t); });
  return rc != 0 ? rc : warning;
}

// ---- categories ------------------------------------------------------------------

LONG CDateBookConverter::CategoriesIn(AppInfoDescriptor& appInfo, CCategoryMgr& manager) {
  if (appInfo.buffer == nullptr) return DB_ERR_NO_APPINFO_IN;
  // A database without an application-information block has no categories.
  if (appInfo.bytesRead == 0) return 0;
  // The mask and the category block must be there in full, 2 + 272 = 274 bytes. The four bytes
  // after them are not read here and may be missing.
  if (appInfo.bytesRead < DB_APPINFO_LAST_ID_OFFSET) return DB_ERR_NO_APPINFO_IN;
  const WORD mask = GetBigWord(appInfo.buffer + DB_APPINFO_MASK_OFFSET);
  return CategoryBlockIn(appInfo.buffer + DB_APPINFO_CATEGORIES_OFFSET, mask, manager);
}

LONG CDateBookConverter::CategoriesOut(AppInfoDescriptor& appInfo, CCategoryMgr& manager) {
  if (appInfo.buffer == nullptr || appInfo.bufferSize < DB_APPINFO_SIZE) return DB_ERR_NO_APPINFO_OUT;
  // Decided before anything is written, because bytesRead is raised at the end only for a short
  // block; a longer one keeps its length.
  const bool fresh = appInfo.bytesRead < DB_APPINFO_SIZE;
  if (fresh) {
    // No block yet (or a short one): what lies after the categories is new.
    std::memset(appInfo.buffer + appInfo.bytesRead, 0, DB_APPINFO_SIZE - appInfo.bytesRead);
  }
  CategoryBlockOut(appInfo.buffer + DB_APPINFO_CATEGORIES_OFFSET, manager);
  // Taken after the category block is written, since the ids are read from the buffer. The stored
  // value only grows: with 17 stored and a highest id of 20 it becomes 20, while a stored 30
  // stays.
  BYTE lastId = appInfo.buffer[DB_APPINFO_LAST_ID_OFFSET];
  for (int i = 0; i < CATEGORY_COUNT; ++i)
    lastId = std::max(lastId, appInfo.buffer[DB_APPINFO_CATEGORIES_OFFSET + CATEGORY_IDS_OFFSET + i]);
  appInfo.buffer[DB_APPINFO_LAST_ID_OFFSET] = lastId;
  if (fresh) appInfo.bytesRead = DB_APPINFO_SIZE;
  return 0;
}
