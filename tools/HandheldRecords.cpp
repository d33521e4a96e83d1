/*
 * Converts Date Book records, To Do records and category blocks between structs and big-endian
 * bytes, and dates between text, struct and a 16-bit word. The pack functions append fields to a
 * vector in a fixed order, and the unpack functions follow that order, the two record ones through
 * a Reader that carries the position and the caller's error text. Each unpack fills a local result
 * and moves it out only at the end, so a refusal leaves the caller's record untouched.
 */
#include "tools/HandheldRecords.h"

#include "platform/palm/sync/BigEndian.h"

#include <cstdio>
#include <cstring>

namespace quillet::tools {
using palm::AppendBE16;
using palm::GetBE16;

namespace {
// The month indexes the table, so it must be 1 to 12; ParseDate tests that before it calls here.
int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return days[month - 1];
}

// A zero byte inside the text would end it early on reading and shift what follows. "a", CR, LF,
// "b" is stored as 61 0A 62 00.
void AppendText(std::vector<BYTE>& out, const std::string& text) {
  for (char c : text)
    if (c != '\r' && c != '\0') out.push_back(BYTE(c));
  out.push_back(0);
}

// Reads bytes in order and says when the record ends too early.
struct Reader {
  std::span<const BYTE> data;
  std::size_t pos = 0;
  std::string& error;
  // pos never passes data.size(), so the subtraction cannot wrap. Byte and Word do no check of
  // their own and rely on a call to this first.
  bool Need(std::size_t n, const char* what) {
    if (data.size() - pos >= n) return true;
    error = std::string("record ends inside the ") + what + " (" + std::to_string(data.size()) + " bytes)";
    return false;
  }
  BYTE Byte() { return data[pos++]; }
  WORD Word() {
    WORD w = GetBE16(&data[pos]);
    pos += 2;
    return w;
  }
  bool Text(std::string& out, const char* what) {
    std::size_t end = pos;
    while (end < data.size() && data[end] != 0) ++end;
    // This also catches a text due to start exactly at the end of the data, before data[pos] is
    // touched.
    if (end == data.size()) {
      error = std::string("the ") + what + " is not terminated";
      return false;
    }
    out.assign(reinterpret_cast<const char*>(&data[pos]), end - pos);
    pos = end + 1;
    return true;
  }
};
}  // namespace

// 2000-03-15 becomes 96 << 9 | 3 << 5 | 15 = 0xC06F. With the year in the top bits, words of valid
// dates compare in calendar order. 0xFFFF would be month 15, so it is free to mean no date.
WORD PackDateWord(const HhDate& d) {
  return WORD(((d.year - 1904) & 0x7F) << 9 | (d.month & 0x0F) << 5 | (d.day & 0x1F));
}

HhDate UnpackDateWord(WORD w) { return {1904 + (w >> 9), (w >> 5) & 0x0F, w & 0x1F}; }

bool ParseDate(const std::string& text, HhDate& out) {
  int y, m, d;
  char tail;
  // The %c matches only when something follows the day, which makes the count 4 and refuses the
  // text; the length of 10 rules out unpadded forms such as 2024-3-5.
  if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
  if (y < 1904 || y > 2031 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  out = {y, m, d};
  return true;
}

std::string FormatDate(const HhDate& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year % 10000, d.month % 100, d.day % 100);
  return buf;
}

std::vector<BYTE> PackDatebook(const DatebookRecord& r) {
  std::vector<BYTE> out;
  if (r.untimed) {
    out.insert(out.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  } else {
    out.insert(out.end(), {BYTE(r.startHour), BYTE(r.startMinute), BYTE(r.endHour), BYTE(r.endMinute)});
  }
  AppendBE16(out, PackDateWord(r.date));
  // The description bit is set even for an empty description, because AppendText below then still
  // writes its zero byte.
  BYTE flags = 0x04;
  if (r.alarm) flags |= 0x40;
  if (r.repeatType != kRepeatNone) flags |= 0x20;
  if (!r.note.empty()) flags |= 0x10;
  if (!r.exceptions.empty()) flags |= 0x08;
  out.push_back(flags);
  out.push_back(0);
  if (r.alarm) {
    out.push_back(BYTE(r.alarmAdvance));
    out.push_back(BYTE(r.alarmUnit));
  }
  if (r.repeatType != kRepeatNone) {
    out.push_back(BYTE(r.repeatType));
    out.push_back(0);
    AppendBE16(out, r.repeatEnd ? PackDateWord(*r.repeatEnd) : 0xFFFF);
    out.push_back(BYTE(r.repeatFrequency));
    out.push_back(BYTE(r.repeatOn));
    out.push_back(BYTE(r.startOfWeek));
    out.push_back(0);
  }
  if (!r.exceptions.empty()) {
    AppendBE16(out, WORD(r.exceptions.size()));
    for (const auto& e : r.exceptions) AppendBE16(out, PackDateWord(e));
  }
  AppendText(out, r.description);
  if (!r.note.empty()) AppendText(out, r.note);
  return out;
}

bool UnpackDatebook(std::span<const BYTE> data, DatebookRecord& out, std::string& error) {
  Reader in{data, 0, error};
  DatebookRecord r;
  if (!in.Need(8, "fixed fields")) return false;
  BYTE sh = in.Byte(), sm = in.Byte(), eh = in.Byte(), em = in.Byte();
  // The two start bytes alone decide; the end bytes are read in any case to keep the position
  // right.
  r.untimed = sh == 0xFF && sm == 0xFF;
  if (!r.untimed) {
    r.startHour = sh;
    r.startMinute = sm;
    r.endHour = eh;
    r.endMinute = em;
  }
  r.date = UnpackDateWord(in.Word());
  const BYTE flags = in.Byte();
  in.Byte();
  if (flags & 0x40) {
    if (!in.Need(2, "alarm")) return false;
    r.alarm = true;
    r.alarmAdvance = in.Byte();
    r.alarmUnit = in.Byte();
  }
  if (flags & 0x20) {
    if (!in.Need(8, "repeat block")) return false;
    r.repeatType = in.Byte();
    in.Byte();
    WORD end = in.Word();
    if (end != 0xFFFF) r.repeatEnd = UnpackDateWord(end);
    r.repeatFrequency = in.Byte();
    r.repeatOn = in.Byte();
    r.startOfWeek = in.Byte();
    in.Byte();
  }
  if (flags & 0x08) {
    if (!in.Need(2, "exception count")) return false;
    WORD n = in.Word();
    if (!in.Need(std::size_t(n) * 2, "exception dates")) return false;
    for (WORD i = 0; i < n; ++i) r.exceptions.push_back(UnpackDateWord(in.Word()));
  }
  // With the flag clear nothing is consumed and the text stays empty.
  if ((flags & 0x04) && !in.Text(r.description, "description")) return false;
  if ((flags & 0x10) && !in.Text(r.note, "note")) return false;
  out = std::move(r);
  return true;
}

// There are no flags here, so both texts are written even when empty. A completed record of
// priority 1 has the byte 0x81.
std::vector<BYTE> PackTodo(const TodoRecord& r) {
  std::vector<BYTE> out;
  AppendBE16(out, r.due ? PackDateWord(*r.due) : 0xFFFF);
  out.push_back(BYTE((r.completed ? 0x80 : 0) | (r.priority & 0x7F)));
  AppendText(out, r.description);
  AppendText(out, r.note);
  return out;
}

bool UnpackTodo(std::span<const BYTE> data, TodoRecord& out, std::string& error) {
  Reader in{data, 0, error};
  TodoRecord r;
  if (!in.Need(3, "fixed fields")) return false;
  WORD due = in.Word();
  if (due != 0xFFFF) r.due = UnpackDateWord(due);
  BYTE b = in.Byte();
  r.completed = b & 0x80;
  r.priority = b & 0x7F;
  if (!in.Text(r.description, "description")) return false;
  if (!in.Text(r.note, "note")) return false;
  out = std::move(r);
  return true;
}

std::vector<BYTE> PackCategories(const CategoryBlock& c) {
  std::vector<BYTE> out;
  AppendBE16(out, c.renamed);
  for (const auto& n : c.names) {
    BYTE name[16] = {};
    // At most 15 bytes are copied into a zeroed field of 16, so a stored name always ends in a
    // zero.
    std::memcpy(name, n.data(), std::min<std::size_t>(n.size(), 15));
    out.insert(out.end(), name, name + 16);
  }
  out.insert(out.end(), c.ids.begin(), c.ids.end());
  out.push_back(c.lastUniqueId);
  out.push_back(0);
  out.insert(out.end(), c.tail.begin(), c.tail.end());
  return out;
}

bool UnpackCategories(std::span<const BYTE> block, CategoryBlock& out, std::string& error) {
  // A block of 274 bytes, ending right after the ids, is accepted; the last unique id then reads
  // as 0.
  if (block.size() < kCategoryBlockSize - 2) {
    error = "application-information block of " + std::to_string(block.size()) +
            " bytes is too short for the category block";
    return false;
  }
  CategoryBlock c;
  c.renamed = GetBE16(block.data());
  for (int i = 0; i < 16; ++i) {
    const BYTE* n = block.data() + 2 + 16 * i;
    // strnlen stops at 16, so a name that fills its field without a zero does not run into the
    // next one.
    c.names[i].assign(reinterpret_cast<const char*>(n), strnlen(reinterpret_cast<const char*>(n), 16));
    // The ids start at 258: 2 bytes of mask and 16 names of 16 bytes.
    c.ids[i] = block[258 + i];
  }
  c.lastUniqueId = block.size() > 274 ? block[274] : 0;
  if (block.size() > kCategoryBlockSize) c.tail.assign(block.begin() + kCategoryBlockSize, block.end());
  out = std::move(c);
  return true;
}

CategoryBlock DefaultDatebookCategories() {
  CategoryBlock c;
  c.names[0] = "Unfiled";
  c.tail = {0, 0};  // start of week Sunday, pad
  return c;
}

CategoryBlock DefaultTodoCategories() {
  CategoryBlock c;
  c.names[0] = "Unfiled";
  c.names[1] = "Business";
  c.names[2] = "Personal";
  c.ids = {0, 1, 2};
  c.lastUniqueId = 2;
  c.tail = std::vector<BYTE>(kTodoAppInfoTail, 0);  // reserved word, dirty word, sort order, pad
  return c;
}

}  // namespace quillet::tools
