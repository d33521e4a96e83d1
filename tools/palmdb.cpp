// palmdb: the handheld's side of a HotSync, as the handheld's own Date Book
// and To Do applications would change it. See Usage() for the commands.
#include "platform/palm/Conduit.h"
#include "platform/palm/sync/FolderLock.h"
#include "platform/palm/sync/Handheld.h"
#include "platform/palm/sync/IniFile.h"
#include "platform/palm/sync/Journal.h"
#include "platform/palm/sync/Pdb.h"
#include "platform/palm/sync/SyncManager.h"
#include "platform/win/AsciiText.h"
#include "platform/win/CodePage.h"
#include "platform/win/FileSystem.h"
#include "platform/win/JsonText.h"
#include "tools/DesktopArchive.h"
#include "tools/HandheldRecords.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace quillet::tools;
using quillet::palm::Handheld;
using quillet::palm::HandheldInfo;
using quillet::palm::PdbFile;
using quillet::palm::PdbRecord;

using quillet::win::JsonString;

namespace {

// A raw string, so quotes and line breaks stand as typed. Its option list has to agree with
// kRecordValued and kRecordFlags, and its exit statuses with the catch blocks in main.
const char* const kUsage = R"(usage: palmdb COMMAND DIR ...

The handheld's side of a HotSync: makes and changes a handheld directory the
way the handheld's own Date Book and To Do applications would. Texts are
taken and printed as UTF-8 and stored on the handheld in Windows-1252.

  palmdb init DIR [--user NAME] [--user-id N] [--rom MAJOR.MINOR]
      Makes a new handheld with empty Date Book and To Do databases (default
      user "Palm User", ROM 3.5). Refuses a directory that already holds them.
  palmdb info DIR
      Shows the handheld: user, user id, last-sync PC id and time, ROM,
      and its Date Book and To Do databases with their record counts. A
      folder of databases without handheld.ini (a backup fetched from a
      device) is a handheld that never synced; a folder with neither is
      refused.
  palmdb list DIR datebook|todo [--json]
      Shows every record with id, category, marks and fields, deleted and
      archived records included.
  palmdb add DIR datebook|todo FIELDS...
      Adds a record marked dirty and prints its new record id.
  palmdb edit DIR datebook|todo ID FIELDS...
      Changes the given fields of record ID and marks it dirty.
  palmdb delete DIR datebook|todo ID [--archive]
      Marks record ID deleted (with --archive: deleted and archived, its data
      kept for the desktop's archive). A record added since the last HotSync
      is removed outright, as the handheld does.
  palmdb categories DIR datebook|todo [--json]
  palmdb categories DIR datebook|todo add NAME
  palmdb categories DIR datebook|todo rename OLD NEW
  palmdb categories DIR datebook|todo delete NAME
      Lists or changes the categories (16 at most, names of 15 characters at
      most; index 0, Unfiled, stays). A renamed or added category is marked
      renamed for the next HotSync; deleting one moves its records to
      Unfiled and marks them dirty.
  palmdb archive list FILE.DBA|FILE.TDA [--json]
      Shows the records a conduit archived on the desktop
      (<desktop>/<user>/datebook/<Category>.DBA, todo/<Category>.TDA) as
      list shows a handheld's.
  palmdb archive restore FILE.DBA|FILE.TDA ID DIR
      Puts archived record ID back on the handheld DIR as a new record (in
      the category of the archive's name when the handheld has it, else
      Unfiled), marked dirty for the next HotSync, and takes it out of the
      archive file. Prints the new record id.
  palmdb --help | --version

Date Book fields:
  --date YYYY-MM-DD          day of the appointment (add: required)
  --start HH:MM --end HH:MM  a timed appointment (--end defaults to --start)
  --untimed                  an appointment without a time (the default)
  --alarm N[m|h|d]           alarm N minutes (m, default), hours or days before
  --no-alarm                 (edit) removes the alarm
  --repeat RULE              daily, weekly, monthly-date, monthly-day,
                             yearly-date, yearly-day, or none
  --every N                  every N-th day, week, month or year (default 1)
  --until YYYY-MM-DD|none    last day of the repeat (default: no end)
  --days Sun,Mon,...         weekly: the days (default: the day of --date)
  --week first|second|third|fourth|last
                             monthly-day: the week (default: from --date)
  --week-start sun|mon       first day of the week (default sun)
  --exception YYYY-MM-DD     a day the repeat skips (may be repeated)
  --no-exceptions            (edit) removes every exception
To Do fields:
  --due YYYY-MM-DD|none      due date (default none)
  --priority N               1 (highest) to 5 (default 1)
  --completed, --not-completed
Both:
  --description TEXT, --note TEXT   ("\n" in TEXT is taken as it stands;
                             line breaks inside an argument are kept)
  --private, --public
  --category NAME            an existing category (default Unfiled)

Exit status: 0 success, 1 an error (damaged or missing file, no such record),
2 a command line that could not be understood, 4 refused: a HotSync is using
the handheld (nothing was changed).
)";

// The command line itself is at fault; main answers with status 2 and points to --help.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The command was understood but could not be carried out; main answers with status 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Another HotSync holds the handheld: nothing was changed.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Db { datebook, todo };
// The name serves twice: it finds the database in the handheld directory, and it is the key of the
// database's list in handheld.ini, where the same name with "Mod" added holds the modification
// number.
struct DbKind {
  const char* name;       // handheld database name
  DWORD creator;
  const char* title;
};
// The table's order is Date Book, then To Do, and the index below depends on it.
const DbKind& Kind(Db db) {
  static const DbKind kinds[] = {{"DatebookDB", MakeFourCC("date"), "Date Book"},
                                  {"ToDoDB", MakeFourCC("todo"), "To Do"}};
  return kinds[db == Db::datebook ? 0 : 1];
}
Db ParseDb(const std::string& s) {
  if (s == "datebook") return Db::datebook;
  if (s == "todo") return Db::todo;
  throw UsageError("expected datebook or todo, not '" + s + "'");
}

// Every text from the command line passes through here before it is compared or stored. Lengths
// are therefore counted in handheld bytes, and since CR and zero bytes are gone, AppendText later
// drops nothing more.
std::string ToHandheld(const std::string& utf8) {
  std::string t = quillet::win::Utf8ToCp1252(utf8);
  std::erase(t, '\r');
  std::erase(t, '\0');
  return t;
}
std::string FromHandheld(const std::string& cp) { return quillet::win::Cp1252ToUtf8(cp); }

// ---- the handheld directory --------------------------------------------------

struct OpenDb {
  // Save writes back to this path and drops the journal that belongs to it.
  fs::path path;
  PdbFile file;
  quillet::palm::FolderLock lock;  // held from the load to the save of a change
  bool journaled = false;          // a cut HotSync's journal was applied on loading
};

// A change waits for no HotSync: the handheld is changed only while no
// HotSync holds it, and none starts until the change is saved.
void LockHandheld(quillet::palm::FolderLock& lock, const fs::path& dir) {
  std::string error;
  // Busy and failed are kept apart because they end differently: Refused gives exit status 4,
  // Failure gives 1. Leftover temporaries are cleared only once the lock is held, as before that
  // they could belong to a write still going on.
  switch (lock.Lock(dir, "the handheld", error)) {
    case quillet::palm::FolderLock::Result::kLocked:
      quillet::win::RemoveLeftoverTemporaries(dir.string());  // of replaces cut before their rename
      return;
    case quillet::palm::FolderLock::Result::kBusy:
      throw Refused(error);
    case quillet::palm::FolderLock::Result::kFailed:
      throw Failure(error);
  }
}

OpenDb Load(const fs::path& dir, Db db, bool change = false) {
  quillet::palm::FolderLock lock;
  // The lock comes before the search and the read, so that the change is made to the state the
  // lock protects. Commands that only show something pass change as false and take no lock.
  if (change) LockHandheld(lock, dir);
  Handheld hh(dir);
  fs::path path = hh.FindDatabase(Kind(db).name);
  if (path.empty())
    throw Failure(dir.string() + " holds no " + Kind(db).title + " database (" + Kind(db).name +
                  ".pdb); make a handheld with 'palmdb init'");
  // The lock moves into the result, so it lives as long as the caller keeps the OpenDb, past Save
  // and the update of handheld.ini.
  OpenDb out{path, {}, std::move(lock)};
  std::string error;
  // What a HotSync that did not get to write the file back left in the
  // database's journal belongs to it.
  if (!quillet::palm::LoadDatabase(path, out.file, out.journaled, error)) throw Failure(error);
  return out;
}

// Raises the modification number before writing, and PendingNew::Store later records the raised
// number. So read the pending ids before this call and store them after it.
void Save(OpenDb& db) {
  db.file.modificationDate = quillet::palm::PalmTimeFromUnix(std::time(nullptr));
  ++db.file.modificationNumber;
  std::string error;
  if (!quillet::palm::WritePdbFile(db.path, db.file, error)) throw Failure(error);
  // The file just written already contains what the journal held, since LoadDatabase applied it.
  // When the write fails, the throw above skips this line and the journal stays for the next load.
  quillet::palm::DropJournal(db.path);
}

CategoryBlock Categories(const OpenDb& db, Db kind) {
  // A database without an application-information block is treated as one with the default
  // categories. They exist only in memory until CategoriesCmd packs and saves them.
  if (db.file.appInfo.empty()) return kind == Db::datebook ? DefaultDatebookCategories() : DefaultTodoCategories();
  CategoryBlock c;
  std::string error;
  if (!UnpackCategories(db.file.appInfo, c, error)) throw Failure(db.path.string() + ": " + error);
  return c;
}

// Records added since the last HotSync, kept in handheld.ini so that a
// delete can remove them outright. A database's list holds only while the
// database is as palmdb last wrote it: beside the list stands the
// modification number palmdb gave the file, and a HotSync that wrote it
// (or left a journal) changed that. A time would not do: a HotSync in the
// same second as the add would leave the list looking fresh, and a record
// the desktop already holds would vanish without a deletion for it.
struct PendingNew {
  fs::path ini;
  quillet::palm::IniFile file;
  // Reads handheld.ini at once. Callers build this object before Save, so an unreadable file stops
  // the command while the database is still unchanged.
  explicit PendingNew(const fs::path& dir) : ini(Handheld(dir).InfoPath()) {
    std::string error;
    if (!file.Load(ini, error)) throw Failure(error);
  }
  // The list of `db` as loaded, empty when it is stale.
  std::set<DWORD> Ids(Db kind, const OpenDb& db) const {
    std::set<DWORD> ids;
    const std::string mod = file.Get("NewSinceSync", std::string(Kind(kind).name) + "Mod", "");
    // Without a stored number the text is empty and matches no number, so the list counts as
    // stale. An empty answer is the cautious one: Delete then leaves a deletion mark instead of
    // removing the record outright.
    if (db.journaled || mod != std::to_string(db.file.modificationNumber)) return ids;
    std::stringstream in(file.Get("NewSinceSync", Kind(kind).name, ""));
    std::string item;
    while (std::getline(in, item, ','))
      if (!item.empty()) ids.insert(DWORD(std::strtoul(item.c_str(), nullptr, 10)));
    return ids;
  }
  // Stores the list of `db` as palmdb just saved it.
  void Store(Db kind, const std::set<DWORD>& ids, const OpenDb& db) {
    // Ids 12 and 5 are written as "5,12", in the order of the set. An empty list is stored too,
    // because the number beside it still has to follow the file.
    std::string text;
    for (DWORD id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
    file.Set("NewSinceSync", Kind(kind).name, text);
    // If the command stops after Save but before this is on disk, the old number no longer
    // matches, and the list is ignored on the next run.
    file.Set("NewSinceSync", std::string(Kind(kind).name) + "Mod",
             std::to_string(db.file.modificationNumber));
    std::string error;
    if (!file.Save(ini, error)) throw Failure(error);
  }
};

// Goes one past the highest id in use or the seed, whichever is larger: seed 5 with records 3 and
// 9 gives 10. Records marked deleted count as well, as they still hold their ids.
DWORD NewUniqueId(PdbFile& f) {
  std::set<DWORD> used;
  DWORD top = f.uniqueIdSeed & 0xFFFFFF;
  for (const auto& r : f.records) {
    used.insert(r.uniqueId);
    top = std::max(top, r.uniqueId);
  }
  DWORD id = top;
  // The mask wraps 0xFFFFFF to 0, which is skipped, and the search goes on from 1. AppendNewRecord
  // limits the records to 65535, far fewer than the ids there are, so a free one is found.
  do id = (id + 1) & 0xFFFFFF;
  while (id == 0 || used.count(id));
  f.uniqueIdSeed = id;
  return id;
}

// The reference points into the record vector: adding or erasing a record makes it invalid.
// Records marked deleted are found too, so callers test for that mark themselves.
PdbRecord& FindRecord(OpenDb& db, DWORD id) {
  for (auto& r : db.file.records)
    if (r.uniqueId == id) return r;
  throw Failure(db.path.string() + ": no record with id " + std::to_string(id));
}

// ---- command line -------------------------------------------------------------

struct Args {
  // What is left after the options, in order. The command word is not among them, since parsing
  // starts behind it.
  std::vector<std::string> positional;
  // A multimap, so that a repeated --exception keeps all its values. Equal keys stay in the order
  // they were given, which Get and All depend on.
  std::multimap<std::string, std::string> options;
  std::set<std::string> flags;

  bool Has(const std::string& o) const { return flags.count(o) || options.count(o); }
  std::optional<std::string> Get(const std::string& o) const {
    auto r = options.equal_range(o);
    if (r.first == r.second) return std::nullopt;
    return std::prev(r.second)->second;  // the last one counts
  }
  std::vector<std::string> All(const std::string& o) const {
    std::vector<std::string> v;
    for (auto [it, end] = options.equal_range(o); it != end; ++it) v.push_back(it->second);
    return v;
  }
};

// Splits the arguments from index `from` on into options with a value, flags and positional words.
// Both --date=2024-03-01 and --date 2024-03-01 are taken. An option in neither set is an error, so
// each command names what it accepts.
Args Parse(int argc, char** argv, int from, const std::set<std::string>& valued,
           const std::set<std::string>& flagged) {
  Args a;
  for (int i = from; i < argc; ++i) {
    std::string s = argv[i];
    // A word with a single dash, and a bare "--", fall through to the positional words.
    if (s.size() > 2 && s.rfind("--", 0) == 0) {
      std::string value;
      bool inlineValue = false;
      if (auto eq = s.find('='); eq != std::string::npos) {
        value = s.substr(eq + 1);
        s = s.substr(0, eq);
        inlineValue = true;
      }
      if (valued.count(s)) {
        if (!inlineValue) {
          if (i + 1 >= argc) throw UsageError(s + " needs a value");
          // The next word is the value whatever it looks like, so a description may itself begin
          // with dashes.
          value = argv[++i];
        }
        a.options.emplace(s, value);
      } else if (flagged.count(s) && !inlineValue) {
        a.flags.insert(s);
      } else {
        throw UsageError("unknown option " + s);
      }
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

// Takes the whole text or nothing: "12x" leaves end at the x and is refused. A number too large
// for long comes back from strtol as its limit and then fails the range test.
int ParseInt(const std::string& text, int lo, int hi, const std::string& what) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < lo || v > hi)
    throw UsageError(what + " '" + text + "' is not a number from " + std::to_string(lo) + " to " +
                     std::to_string(hi));
  return int(v);
}

DWORD ParseId(const std::string& text) {
  char* end = nullptr;
  // Base 0 lets an id be given in hexadecimal as well: 0x1F is 31. It also makes a leading zero
  // octal, so 010 is 8.
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || v == 0 || v > 0xFFFFFF)
    throw UsageError("record id '" + text + "' is not a number from 1 to 16777215");
  return DWORD(v);
}

HhDate ParseDateOption(const std::string& text, const std::string& option) {
  HhDate d;
  if (!ParseDate(text, d)) throw UsageError(option + " '" + text + "' is not a date YYYY-MM-DD from 1904 to 2031");
  return d;
}

// The %c finds trailing text, so "9:05pm" is refused, while "9:5" is taken as 09:05. h and m may
// already be overwritten when this throws, so the caller's record must not be used afterwards.
void ParseTime(const std::string& text, int& h, int& m, const std::string& option) {
  char tail;
  if (std::sscanf(text.c_str(), "%d:%d%c", &h, &m, &tail) != 2 || h < 0 || h > 23 || m < 0 || m > 59)
    throw UsageError(option + " '" + text + "' is not a time HH:MM");
}

// Computed in UTC at noon, so the local time zone has no part in it. 2024-05-15 gives 3, a
// Wednesday.
int Weekday(const HhDate& d) {
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = 12;
  std::time_t t = timegm(&tm);
  std::tm out{};
  gmtime_r(&t, &out);
  return out.tm_wday;  // 0 Sunday
}

// Indexed by weekday with Sunday as 0, which is the numbering of Weekday and of the bits in
// repeatOn.
const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The index is the week part of repeatOn, which is week * 7 + weekday.
const char* const kWeekNames[] = {"first", "second", "third", "fourth", "last"};
// The order is that of RepeatType, because ParseRepeat returns the index as the stored type. Note
// that monthly has its day form first and yearly its date form.
const char* const kRepeatNames[] = {"none", "daily", "weekly", "monthly-day", "monthly-date", "yearly-date", "yearly-day"};

int ParseRepeat(const std::string& s) {
  for (int i = 0; i < 7; ++i)
    if (s == kRepeatNames[i]) return i;
  throw UsageError("--repeat '" + s + "': expected daily, weekly, monthly-date, monthly-day, yearly-date, yearly-day or none");
}

// Sets one bit for each day named: "Mon,Wed" gives 2 | 8 = 10. Only the first three letters are
// compared, in any case, so "monday" is taken too; naming a day twice changes nothing.
int ParseDays(const std::string& text) {
  int bits = 0;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    int found = -1;
    for (int i = 0; i < 7; ++i)
      if (strncasecmp(item.c_str(), kDayNames[i], 3) == 0 && item.size() >= 2) found = i;
    if (found < 0) throw UsageError("--days '" + text + "': expected day names such as Mon,Wed");
    bits |= 1 << found;
  }
  if (!bits) throw UsageError("--days needs at least one day");
  return bits;
}

// The index of the category named `name` (handheld text, any case), -1
// when there is none.
int FindCategory(const CategoryBlock& c, const std::string& name) {
  for (int i = 0; i < 16; ++i)
    if (!c.names[i].empty() && quillet::win::EqualNoCase(c.names[i], name)) return i;
  return -1;
}

// The name is converted first because the block holds handheld text. An unknown name is a Failure,
// not a UsageError, since it depends on what the database contains.
BYTE CategoryIndex(const CategoryBlock& c, const std::string& utf8Name) {
  const int i = FindCategory(c, ToHandheld(utf8Name));
  if (i < 0) throw Failure("no category '" + utf8Name + "'");
  return BYTE(i);
}

// The fields of both databases together, as add and edit parse the options in one go.
// ApplyDatebook and ApplyTodo then refuse those that belong to the other one.
const std::set<std::string> kRecordValued = {"--date", "--start", "--end", "--alarm", "--repeat", "--every",
                                             "--until", "--days", "--week", "--week-start", "--exception",
                                             "--description", "--note", "--category", "--due", "--priority"};
const std::set<std::string> kRecordFlags = {"--untimed", "--no-alarm", "--no-exceptions", "--private",
                                            "--public", "--completed", "--not-completed"};

// Changes only what was asked for. With neither --private nor --public an edited record keeps its
// mark, and without --category it stays where it is.
void ApplyCommon(const Args& a, PdbRecord& rec, const CategoryBlock& cats) {
  if (a.Has("--private") && a.Has("--public")) throw UsageError("--private and --public exclude each other");
  if (a.Has("--private")) rec.attributes |= RECATTR_SECRET;
  if (a.Has("--public")) rec.attributes &= BYTE(~RECATTR_SECRET);
  if (auto c = a.Get("--category")) rec.category = CategoryIndex(cats, *c);
}

void RefuseOptions(const Args& a, std::initializer_list<const char*> names, const char* db) {
  for (const char* n : names)
    if (a.Has(n)) throw UsageError(std::string(n) + " is not a " + db + " field");
}

// Applies the options to a new record or to one just unpacked. The steps build on each other: the
// date and times come first, as the repeat defaults and the check of --until use the final date.
// It throws midway on bad input, so the caller saves only after it returns.
void ApplyDatebook(const Args& a, DatebookRecord& r, bool adding) {
  RefuseOptions(a, {"--due", "--priority", "--completed", "--not-completed"}, "Date Book");
  if (auto d = a.Get("--date")) r.date = ParseDateOption(*d, "--date");
  else if (adding) throw UsageError("add datebook needs --date YYYY-MM-DD");
  if (a.Has("--untimed") && (a.Has("--start") || a.Has("--end")))
    throw UsageError("--untimed excludes --start and --end");
  if (a.Has("--untimed")) {
    r.untimed = true;
    r.startHour = r.startMinute = r.endHour = r.endMinute = 0;
  }
  if (auto s = a.Get("--start")) {
    ParseTime(*s, r.startHour, r.startMinute, "--start");
    // The old state of untimed is needed here, so it is cleared only afterwards. Moving a
    // 09:00-10:00 appointment with --start 11:00 alone makes it 11:00-11:00; with --end as well,
    // the next step sets the end.
    if (r.untimed || !a.Has("--end")) {
      r.endHour = r.startHour;
      r.endMinute = r.startMinute;
    }
    r.untimed = false;
  }
  if (auto e = a.Get("--end")) {
    // --end may stand alone when an appointment that already has times is edited.
    if (r.untimed) throw UsageError("--end needs --start (or a timed appointment)");
    ParseTime(*e, r.endHour, r.endMinute, "--end");
  }
  // Compared in minutes of one day: 22:00 to 01:00 is 1320 against 60 and is refused. Equal times
  // are allowed.
  if (!r.untimed && r.endHour * 60 + r.endMinute < r.startHour * 60 + r.startMinute)
    throw UsageError("the appointment ends before it starts");
  if (a.Has("--no-alarm")) r.alarm = false;
  // Comes after --no-alarm, so --alarm wins when both are given.
  if (auto al = a.Get("--alarm")) {
    std::string t = *al;
    int unit = 0;
    // "2h" becomes unit 1 and advance 2, and a plain "15" stays in minutes. A lone "h" leaves an
    // empty text, which ParseInt refuses.
    if (!t.empty() && (t.back() == 'm' || t.back() == 'h' || t.back() == 'd')) {
      unit = t.back() == 'm' ? 0 : t.back() == 'h' ? 1 : 2;
      t.pop_back();
    }
    r.alarm = true;
    r.alarmAdvance = ParseInt(t, 0, 99, "--alarm");
    r.alarmUnit = unit;
  }
  // Tells a newly chosen rule from a stored one. A new rule takes its days or week from the date
  // unless they are given, while a stored rule keeps what it has where it can.
  const bool repeatGiven = a.Has("--repeat");
  if (repeatGiven) {
    r.repeatType = ParseRepeat(*a.Get("--repeat"));
    // Ending the repeat has to clear the exceptions too, because PackDatebook writes them whenever
    // the list is not empty, whatever the repeat type.
    if (r.repeatType == kRepeatNone) {
      r.repeatEnd.reset();
      r.repeatFrequency = 1;
      r.repeatOn = 0;
      r.startOfWeek = 0;
      r.exceptions.clear();
    }
  }
  const bool repeatOptions = a.Has("--every") || a.Has("--until") || a.Has("--days") || a.Has("--week") ||
                             a.Has("--week-start") || a.Has("--exception");
  // Tested after --repeat was applied, so on an edit these options may also refine a rule the
  // record already has. --no-exceptions is not among them and works on any appointment.
  if (repeatOptions && r.repeatType == kRepeatNone)
    throw UsageError("--every, --until, --days, --week, --week-start and --exception need --repeat");
  if (auto e = a.Get("--every")) r.repeatFrequency = ParseInt(*e, 1, 99, "--every");
  if (auto u = a.Get("--until")) {
    if (*u == "none") r.repeatEnd.reset();
    else r.repeatEnd = ParseDateOption(*u, "--until");
  }
  if (auto ws = a.Get("--week-start")) {
    if (*ws == "sun") r.startOfWeek = 0;
    else if (*ws == "mon") r.startOfWeek = 1;
    else throw UsageError("--week-start: expected sun or mon");
  }
  if (r.repeatType == kRepeatWeekly) {
    if (auto d = a.Get("--days")) r.repeatOn = ParseDays(*d);
    else if (repeatGiven || r.repeatOn == 0) r.repeatOn = 1 << Weekday(r.date);
  } else if (a.Has("--days")) {
    throw UsageError("--days goes with --repeat weekly");
  }
  if (r.repeatType == kRepeatMonthlyByDay || r.repeatType == kRepeatYearlyByDay) {
    // Day 15 gives 14 / 7 = 2, the third week. Days 29 to 31 give 4, which stands for the last
    // week.
    int week = (r.date.day - 1) / 7;
    if (auto w = a.Get("--week")) {
      week = -1;
      for (int i = 0; i < 5; ++i)
        if (*w == kWeekNames[i]) week = i;
      if (week < 0) throw UsageError("--week: expected first, second, third, fourth or last");
    } else if (!repeatGiven && !a.Has("--date")) {
      week = r.repeatOn / 7;
    }
    // The weekday always comes from the date, also when --week is given. The third Wednesday is 2
    // * 7 + 3 = 17.
    r.repeatOn = week * 7 + Weekday(r.date);
  } else if (a.Has("--week")) {
    throw UsageError("--week goes with --repeat monthly-day or yearly-day");
  } else if (r.repeatType != kRepeatWeekly) {
    // The other types do not use repeatOn, so a value left from an earlier weekly or by-day rule
    // is cleared.
    r.repeatOn = 0;
  }
  // Packed date words sort by calendar, so comparing them is enough. This also refuses a new
  // --date that falls after an end already stored in the record.
  if (r.repeatEnd && (PackDateWord(*r.repeatEnd) < PackDateWord(r.date)))
    throw UsageError("--until lies before the appointment's date");
  // Clearing comes before adding, so --no-exceptions together with --exception replaces the list.
  if (a.Has("--no-exceptions")) r.exceptions.clear();
  for (const auto& e : a.All("--exception")) {
    HhDate d = ParseDateOption(e, "--exception");
    // A day already in the list is not added again; new ones go to the end, in the order given.
    if (std::find(r.exceptions.begin(), r.exceptions.end(), d) == r.exceptions.end()) r.exceptions.push_back(d);
  }
  if (auto d = a.Get("--description")) r.description = ToHandheld(*d);
  if (auto n = a.Get("--note")) r.note = ToHandheld(*n);
}

void ApplyTodo(const Args& a, TodoRecord& r) {
  RefuseOptions(a, {"--date", "--start", "--end", "--untimed", "--alarm", "--no-alarm", "--repeat", "--every",
                    "--until", "--days", "--week", "--week-start", "--exception", "--no-exceptions"},
                "To Do");
  if (auto d = a.Get("--due")) {
    if (*d == "none") r.due.reset();
    else r.due = ParseDateOption(*d, "--due");
  }
  if (auto p = a.Get("--priority")) r.priority = ParseInt(*p, 1, 5, "--priority");
  if (a.Has("--completed") && a.Has("--not-completed"))
    throw UsageError("--completed and --not-completed exclude each other");
  if (a.Has("--completed")) r.completed = true;
  if (a.Has("--not-completed")) r.completed = false;
  if (auto d = a.Get("--description")) r.description = ToHandheld(*d);
  if (auto n = a.Get("--note")) r.note = ToHandheld(*n);
}

// The limit is 65535 - 64 = 65471 bytes of packed data. Edit and AppendNewRecord call this before
// anything is saved.
void CheckSize(const std::vector<BYTE>& data) {
  if (data.size() > 0xFFFF - 64) throw Failure("the record would be larger than a handheld record may be (64 KB)");
}

// ---- output ---------------------------------------------------------------------

std::string JsonText(const std::string& handheld) { return JsonString(FromHandheld(handheld)); }
// Attribute tests such as `attributes & RECATTR_DIRTY` convert to bool on the call, so any bit
// that is set prints as true.
const char* Bool(bool b) { return b ? "true" : "false"; }
std::string Hm(int h, int m) {
  char buf[8];
  // Hours and minutes come from stored bytes and may reach 255; the remainders keep the text at
  // five characters, within the buffer.
  std::snprintf(buf, sizeof buf, "%02d:%02d", h % 100, m % 100);
  return buf;
}

std::string CategoryName(const CategoryBlock& c, int index) {
  // A record may carry an index whose name is empty, for instance after its category was deleted;
  // the number is shown instead.
  return c.names[index & 15].empty() ? std::to_string(index) : FromHandheld(c.names[index & 15]);
}

std::string Marks(const PdbRecord& r) {
  std::string m;
  if (r.attributes & RECATTR_DELETED) m += " deleted";
  if (r.attributes & RECATTR_ARCHIVE) m += " archived";
  if (r.attributes & RECATTR_DIRTY) m += " dirty";
  if (r.attributes & RECATTR_SECRET) m += " private";
  if (r.attributes & RECATTR_BUSY) m += " busy";
  return m;
}

std::string JsonMarks(const PdbRecord& r, const CategoryBlock& cats) {
  std::ostringstream o;
  o << "\"id\": " << r.uniqueId << ", \"category\": " << JsonString(CategoryName(cats, r.category))
    << ", \"categoryIndex\": " << int(r.category) << ", \"deleted\": " << Bool(r.attributes & RECATTR_DELETED)
    << ", \"archived\": " << Bool(r.attributes & RECATTR_ARCHIVE)
    << ", \"dirty\": " << Bool(r.attributes & RECATTR_DIRTY)
    << ", \"private\": " << Bool(r.attributes & RECATTR_SECRET)
    << ", \"busy\": " << Bool(r.attributes & RECATTR_BUSY);
  return o.str();
}

// Prints the repeat as a JSON object whose keys are the same for every type, with null or an empty
// list where one does not apply. The raw typeCode and repeatOn are included, so values without a
// name are still visible.
std::string RepeatJson(const DatebookRecord& d) {
  if (d.repeatType == kRepeatNone) return "null";
  std::ostringstream o;
  const char* type = d.repeatType >= 0 && d.repeatType < 7 ? kRepeatNames[d.repeatType] : "unknown";
  o << "{\"type\": \"" << type << "\", \"typeCode\": " << d.repeatType << ", \"every\": " << d.repeatFrequency
    << ", \"until\": " << (d.repeatEnd ? JsonString(FormatDate(*d.repeatEnd)) : "null") << ", \"days\": [";
  if (d.repeatType == kRepeatWeekly) {
    bool first = true;
    for (int i = 0; i < 7; ++i)
      if (d.repeatOn & (1 << i)) {
        o << (first ? "" : ", ") << "\"" << kDayNames[i] << "\"";
        first = false;
      }
  }
  o << "], \"week\": ";
  if (d.repeatType == kRepeatMonthlyByDay || d.repeatType == kRepeatYearlyByDay)
    o << (d.repeatOn / 7 < 5 ? JsonString(kWeekNames[d.repeatOn / 7]) : "null") << ", \"weekday\": \""
      << kDayNames[d.repeatOn % 7] << "\"";
  else
    o << "null, \"weekday\": null";
  o << ", \"repeatOn\": " << d.repeatOn << ", \"weekStart\": \"" << (d.startOfWeek == 1 ? "mon" : "sun") << "\"}";
  return o.str();
}

std::string AlarmText(const DatebookRecord& d) {
  static const char* units[] = {"m", "h", "d"};
  // A stored unit outside 0 to 2 prints as "?", so 5 hours is "5h" and 5 of unit 9 is "5?".
  return std::to_string(d.alarmAdvance) + (d.alarmUnit >= 0 && d.alarmUnit < 3 ? units[d.alarmUnit] : "?");
}

// Lists the records of `db`, one a line or as a JSON array. Each record's
// marks come first; then, for a record `unpack` can read, its fields as
// `jsonFields` or `textFields` print them; for one without data or that
// cannot be read, `nullFields` (the same keys, null) and the reason.
template <class R>
void ListRecords(const OpenDb& db, const CategoryBlock& cats, bool json,
                 bool (*unpack)(std::span<const BYTE>, R&, std::string&), const char* nullFields,
                 const std::function<void(const R&)>& jsonFields,
                 const std::function<void(const R&)>& textFields) {
  if (json) std::printf("[");
  bool first = true;
  for (const auto& r : db.file.records) {
    // A fresh record for each round: a refused unpack leaves its output untouched, and values from
    // the record before must not show through.
    R rec;
    std::string error;
    // Delete without --archive empties a record's data, so having none is normal and is listed
    // without an error.
    const bool hasData = !r.data.empty();
    const bool ok = hasData && unpack(r.data, rec, error);
    if (json) {
      std::printf("%s\n  {%s", first ? "" : ",", JsonMarks(r, cats).c_str());
      if (!hasData || !ok) {
        std::printf("%s", nullFields);
        if (hasData) std::printf(", \"error\": %s", JsonString(error).c_str());
      } else {
        jsonFields(rec);
      }
      std::printf("}");
    } else {
      std::printf("%u [%s]%s", r.uniqueId, CategoryName(cats, r.category).c_str(), Marks(r).c_str());
      if (!hasData) {
        std::printf("\n");
      } else if (!ok) {
        std::printf(" (unreadable record: %s)\n", error.c_str());
      } else {
        textFields(rec);
        std::printf("\n");
      }
    }
    first = false;
  }
  // The comma is printed before every element but the first, so the array needs no look ahead; an
  // empty database prints as "[]".
  if (json) std::printf("%s]\n", first ? "" : "\n");
}

void ListDatebook(const OpenDb& db, const CategoryBlock& cats, bool json) {
  // The record type is named explicitly because it cannot be deduced from lambdas passed as
  // std::function. The keys in the null text have to match those printed by the first lambda, so
  // that each JSON object has the same shape.
  ListRecords<DatebookRecord>(
      db, cats, json, UnpackDatebook,
      ", \"date\": null, \"start\": null, \"end\": null, \"untimed\": null, \"alarm\": null, "
      "\"repeat\": null, \"exceptions\": [], \"description\": null, \"note\": null",
      [](const DatebookRecord& d) {
        std::string alarm = d.alarm ? "{\"advance\": " + std::to_string(d.alarmAdvance) + ", \"unit\": \"" +
                                          (d.alarmUnit == 0 ? "minutes" : d.alarmUnit == 1 ? "hours" : "days") + "\"}"
                                    : "null";
        std::string ex;
        for (const auto& e : d.exceptions) ex += (ex.empty() ? "" : ", ") + JsonString(FormatDate(e));
        // The temporary strings behind the c_str() calls live until the end of this whole
        // statement, so they may be passed to printf but not kept in pointers beyond it.
        std::printf(
            ", \"date\": %s, \"start\": %s, \"end\": %s, \"untimed\": %s, \"alarm\": %s, \"repeat\": %s, "
            "\"exceptions\": [%s], \"description\": %s, \"note\": %s",
            JsonString(FormatDate(d.date)).c_str(),
            d.untimed ? "null" : JsonString(Hm(d.startHour, d.startMinute)).c_str(),
            d.untimed ? "null" : JsonString(Hm(d.endHour, d.endMinute)).c_str(), Bool(d.untimed),
            alarm.c_str(), RepeatJson(d).c_str(), ex.c_str(), JsonText(d.description).c_str(),
            JsonText(d.note).c_str());
      },
      [](const DatebookRecord& d) {
        std::printf(" %s %s", FormatDate(d.date).c_str(),
                    d.untimed ? "untimed" : (Hm(d.startHour, d.startMinute) + "-" + Hm(d.endHour, d.endMinute)).c_str());
        if (d.alarm) std::printf(" alarm %s", AlarmText(d).c_str());
        if (d.repeatType != kRepeatNone) {
          // The type was unpacked from a byte, so it cannot be negative and only the upper bound
          // needs a test.
          std::printf(" repeat %s every %d", d.repeatType < 7 ? kRepeatNames[d.repeatType] : "unknown", d.repeatFrequency);
          if (d.repeatEnd) std::printf(" until %s", FormatDate(*d.repeatEnd).c_str());
        }
        for (const auto& e : d.exceptions) std::printf(" except %s", FormatDate(e).c_str());
        std::printf(" %s", JsonString(FromHandheld(d.description)).c_str());
        if (!d.note.empty()) std::printf(" note %s", JsonString(FromHandheld(d.note)).c_str());
      });
}

void ListTodo(const OpenDb& db, const CategoryBlock& cats, bool json) {
  // Works as ListDatebook does: the null text repeats the keys of the first lambda, and the second
  // prints the plain line.
  ListRecords<TodoRecord>(
      db, cats, json, UnpackTodo,
      ", \"due\": null, \"priority\": null, \"completed\": null, \"description\": null, \"note\": null",
      [](const TodoRecord& t) {
        std::printf(", \"due\": %s, \"priority\": %d, \"completed\": %s, \"description\": %s, \"note\": %s",
                    t.due ? JsonString(FormatDate(*t.due)).c_str() : "null", t.priority, Bool(t.completed),
                    JsonText(t.description).c_str(), JsonText(t.note).c_str());
      },
      [](const TodoRecord& t) {
        std::printf(" due %s priority %d%s %s", t.due ? FormatDate(*t.due).c_str() : "none", t.priority,
                    t.completed ? " completed" : "", JsonString(FromHandheld(t.description)).c_str());
        if (!t.note.empty()) std::printf(" note %s", JsonString(FromHandheld(t.note)).c_str());
      });
}

// ---- commands -------------------------------------------------------------------

int Init(int argc, char** argv) {
  Args a = Parse(argc, argv, 2, {"--user", "--user-id", "--rom"}, {});
  if (a.positional.size() != 1) throw UsageError("init takes one directory");
  fs::path dir = a.positional[0];
  Handheld hh(dir);
  std::error_code ec;
  // The directory has to exist before it can be locked. An existing one is no error here; what
  // counts is whether it holds a database.
  fs::create_directories(dir, ec);
  if (ec) throw Failure(dir.string() + ": " + ec.message());
  quillet::palm::FolderLock lock;
  LockHandheld(lock, dir);
  // Looked up under the lock, so no other holder of it can add a database between this test and
  // the writing below.
  for (Db db : {Db::datebook, Db::todo})
    if (!hh.FindDatabase(Kind(db).name).empty())
      throw Failure(dir.string() + " already holds a " + Kind(db).title + " database; nothing was changed");
  // All options are checked before the first database is written, so a bad --user-id or --rom
  // leaves no half-made handheld.
  HandheldInfo info;
  info.userName = ToHandheld(a.Get("--user").value_or("Palm User"));
  if (info.userName.empty()) throw UsageError("--user needs a name");
  if (auto id = a.Get("--user-id")) {
    info.userId = DWORD(ParseInt(*id, 1, 0x7FFFFFFF, "--user-id"));
  } else {
    std::random_device rd;
    // The mask keeps the id in the range --user-id accepts, and the low bit makes sure it is not
    // 0.
    info.userId = (rd() & 0x7FFFFFFF) | 1;
  }
  if (auto rom = a.Get("--rom"); rom && !quillet::palm::ParseRomVersion(*rom, info.romVersion))
    throw UsageError("--rom '" + *rom + "' is not MAJOR.MINOR");
  info.productId = "palmdb";
  std::string error;
  for (Db db : {Db::datebook, Db::todo}) {
    PdbFile f;
    f.name = Kind(db).name;
    f.type = MakeFourCC("DATA");
    f.creator = Kind(db).creator;
    f.creationDate = f.modificationDate = quillet::palm::PalmTimeFromUnix(std::time(nullptr));
    // The category block is written from the start, so later loads find the defaults in the file
    // instead of making them up in Categories.
    f.appInfo = PackCategories(db == Db::datebook ? DefaultDatebookCategories() : DefaultTodoCategories());
    if (!quillet::palm::WritePdbFile(hh.NewDatabasePath(f.name), f, error)) throw Failure(error);
  }
  if (!hh.SaveInfo(info, error)) throw Failure(error);
  return 0;
}

std::string LocalDateTime(std::int64_t t) {
  // Shown in the local time zone of the desktop, to the second.
  std::time_t tt = std::time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

int Info(int argc, char** argv) {
  Args a = Parse(argc, argv, 2, {}, {});
  if (a.positional.size() != 1) throw UsageError("info takes one directory");
  const fs::path dir = a.positional[0];
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw Failure(dir.string() + " is not a directory");
  Handheld hh(dir);
  std::map<Db, fs::path> dbs;
  // Only databases that exist enter the map, and the loop at the end prints "none" for the others.
  for (Db db : {Db::datebook, Db::todo})
    if (fs::path p = hh.FindDatabase(Kind(db).name); !p.empty()) dbs[db] = p;
  // Remembered separately because the fields of info alone do not tell a missing handheld.ini from
  // one with default values.
  const bool hasInfo = fs::exists(hh.InfoPath(), ec);
  if (!hasInfo && dbs.empty())
    throw Failure(dir.string() +
                  " is not a handheld: it holds neither handheld.ini nor a Date Book or To Do "
                  "database (make one with 'palmdb init " +
                  dir.string() + "')");
  HandheldInfo info;
  std::string error;
  if (!hh.LoadInfo(info, error)) throw Failure(error);
  if (hasInfo) {
    std::printf("user: %s\nuser id: %u\n", FromHandheld(info.userName).c_str(), info.userId);
  } else {
    std::printf("user: unknown (no handheld.ini: the first HotSync takes --user NAME)\nuser id: unknown\n");
  }
  // Only both values at 0 mean never synced. With a PC id but no time, the time is shown as
  // unknown.
  if (info.lastSyncPc == 0 && info.lastSyncTime == 0)
    std::printf("last sync PC: never synced\nlast sync time: never\n");
  else
    std::printf("last sync PC: %u\nlast sync time: %s\n", info.lastSyncPc,
                info.lastSyncTime ? LocalDateTime(info.lastSyncTime).c_str() : "unknown");
  std::printf("ROM: %s\nproduct id: %s\n", quillet::palm::RomVersionText(info.romVersion).c_str(),
              FromHandheld(info.productId).c_str());
  for (Db db : {Db::datebook, Db::todo}) {
    auto it = dbs.find(db);
    if (it == dbs.end()) {
      std::printf("%s: none\n", Kind(db).title);
      continue;
    }
    // Loaded without a lock, as nothing is changed. Loading also applies a journal that was left
    // behind, so the count shown includes it.
    OpenDb open = Load(dir, db);
    std::printf("%s: %s, %zu records, modified %s\n", Kind(db).title, it->second.filename().c_str(),
                open.file.records.size(),
                LocalDateTime(quillet::palm::UnixTimeFromPalm(open.file.modificationDate)).c_str());
  }
  return 0;
}

// Reads without a lock and saves nothing, even when loading applied a journal; the file and its
// journal stay as they are.
int List(int argc, char** argv) {
  Args a = Parse(argc, argv, 2, {}, {"--json"});
  if (a.positional.size() != 2) throw UsageError("list takes a directory and datebook or todo");
  Db kind = ParseDb(a.positional[1]);
  OpenDb db = Load(a.positional[0], kind);
  CategoryBlock cats = Categories(db, kind);
  if (kind == Db::datebook) ListDatebook(db, cats, a.Has("--json"));
  else ListTodo(db, cats, a.Has("--json"));
  return 0;
}

// Appends `rec` to `db` under a new unique id, saves the database and notes
// the record as new since the last HotSync; answers the id.
DWORD AppendNewRecord(const fs::path& dir, Db kind, OpenDb& db, PdbRecord rec) {
  CheckSize(rec.data);
  // A PDB header counts its records in 16 bits, so 65535 is the most it can hold.
  if (db.file.records.size() >= 0xFFFF) throw Failure("the database is full");
  // The pending ids are read before Save raises the modification number, because afterwards they
  // would look stale and the earlier additions would be forgotten.
  PendingNew pending(dir);
  std::set<DWORD> ids = pending.Ids(kind, db);
  rec.uniqueId = NewUniqueId(db.file);
  db.file.records.push_back(rec);
  Save(db);
  ids.insert(rec.uniqueId);
  pending.Store(kind, ids, db);
  return rec.uniqueId;
}

int Add(int argc, char** argv) {
  Args a = Parse(argc, argv, 2, kRecordValued, kRecordFlags);
  if (a.positional.size() != 2) throw UsageError("add takes a directory and datebook or todo");
  const fs::path dir = a.positional[0];
  Db kind = ParseDb(a.positional[1]);
  // Taking the lock here, before the fields are applied, means that a busy handheld is refused
  // first. Errors in the fields come later but still before anything is written.
  OpenDb db = Load(dir, kind, true);
  CategoryBlock cats = Categories(db, kind);
  PdbRecord rec;
  // Set before ApplyCommon, which only adds or removes the private mark, so the record stays dirty
  // for the next HotSync.
  rec.attributes = RECATTR_DIRTY;
  ApplyCommon(a, rec, cats);
  if (kind == Db::datebook) {
    DatebookRecord d;
    ApplyDatebook(a, d, true);
    rec.data = PackDatebook(d);
  } else {
    TodoRecord t;
    ApplyTodo(a, t);
    rec.data = PackTodo(t);
  }
  // The id appears only after both the database and the pending list are saved, so a printed id
  // stands for a stored record.
  std::printf("%u\n", AppendNewRecord(dir, kind, db, std::move(rec)));
  return 0;
}

int Edit(int argc, char** argv) {
  Args a = Parse(argc, argv, 2, kRecordValued, kRecordFlags);
  if (a.positional.size() != 3) throw UsageError("edit takes a directory, datebook or todo, and a record id");
  Db kind = ParseDb(a.positional[1]);
  DWORD id = ParseId(a.positional[2]);
  OpenDb db = Load(a.positional[0], kind, true);
  PendingNew pending(a.positional[0]);
  // Editing does not alter which records are new, but Save changes the number the list is tied to.
  // The ids are read here and stored again at the end, or the list would go stale.
  const std::set<DWORD> ids = pending.Ids(kind, db);
  CategoryBlock cats = Categories(db, kind);
  PdbRecord& rec = FindRecord(db, id);
  if (rec.attributes & RECATTR_DELETED) throw Failure("record " + std::to_string(id) + " is deleted");
  std::string error;
  // The options are applied to a copy, and the record in the database is replaced only when every
  // check has passed.
  PdbRecord changed = rec;
  ApplyCommon(a, changed, cats);
  if (kind == Db::datebook) {
    DatebookRecord d;
    if (!UnpackDatebook(rec.data, d, error)) throw Failure("record " + std::to_string(id) + " is unreadable: " + error);
    // With adding as false the date is optional and stored repeat details are kept where no option
    // replaces them.
    ApplyDatebook(a, d, false);
    changed.data = PackDatebook(d);
  } else {
    TodoRecord t;
    if (!UnpackTodo(rec.data, t, error)) throw Failure("record " + std::to_string(id) + " is unreadable: " + error);
    ApplyTodo(a, t);
    changed.data = PackTodo(t);
  }
  CheckSize(changed.data);
  changed.attributes |= RECATTR_DIRTY;
  rec = changed;
  Save(db);
  pending.Store(kind, ids, db);
  return 0;
}

int Delete(int argc, char** argv) {
  Args a = Parse(argc, argv, 2, {}, {"--archive"});
  if (a.positional.size() != 3) throw UsageError("delete takes a directory, datebook or todo, and a record id");
  const fs::path dir = a.positional[0];
  Db kind = ParseDb(a.positional[1]);
  DWORD id = ParseId(a.positional[2]);
  OpenDb db = Load(dir, kind, true);
  // This reference is used only on the path that keeps the record. Erasing below invalidates it,
  // which is why that branch returns without touching it again.
  PdbRecord& rec = FindRecord(db, id);
  if (rec.attributes & RECATTR_DELETED) throw Failure("record " + std::to_string(id) + " is already deleted");
  PendingNew pending(dir);
  std::set<DWORD> ids = pending.Ids(kind, db);
  if (ids.count(id)) {
    // Never seen by a desktop: nothing to tell it, so the record goes.
    std::erase_if(db.file.records, [&](const PdbRecord& r) { return r.uniqueId == id; });
    Save(db);
    // The id leaves the list as well, so it cannot later be taken for a new record if the number
    // is used again.
    ids.erase(id);
    pending.Store(kind, ids, db);
    return 0;
  }
  // The dirty mark goes with the deletion so that the next HotSync takes notice of it. The entry
  // itself stays in the file, and its id remains in use for NewUniqueId.
  rec.attributes |= RECATTR_DELETED | RECATTR_DIRTY;
  if (a.Has("--archive")) rec.attributes |= RECATTR_ARCHIVE;
  else rec.data.clear();
  Save(db);
  // Stored although the ids did not change, to tie the list to the new modification number.
  pending.Store(kind, ids, db);
  return 0;
}

int CategoriesCmd(int argc, char** argv) {
  Args a = Parse(argc, argv, 2, {}, {"--json"});
  if (a.positional.size() < 2) throw UsageError("categories takes a directory and datebook or todo");
  Db kind = ParseDb(a.positional[1]);
  const std::vector<std::string> rest(a.positional.begin() + 2, a.positional.end());
  // The lock is taken only when something follows the database name, that is, for a change; plain
  // listing works without it.
  OpenDb db = Load(a.positional[0], kind, !rest.empty());
  CategoryBlock cats = Categories(db, kind);
  if (rest.empty()) {
    if (a.Has("--json")) std::printf("[");
    bool first = true;
    for (int i = 0; i < 16; ++i) {
      if (cats.names[i].empty()) continue;
      // Bit i of the mask belongs to the category at index i: a mask of 0x0008 marks index 3.
      bool renamed = cats.renamed & (1 << i);
      if (a.Has("--json"))
        std::printf("%s\n  {\"index\": %d, \"id\": %d, \"name\": %s, \"renamed\": %s}", first ? "" : ",", i,
                    cats.ids[i], JsonText(cats.names[i]).c_str(), Bool(renamed));
      else
        std::printf("%d %d %s%s\n", i, cats.ids[i], FromHandheld(cats.names[i]).c_str(), renamed ? " (renamed)" : "");
      first = false;
    }
    if (a.Has("--json")) std::printf("%s]\n", first ? "" : "\n");
    return 0;
  }
  // Returns the name in handheld text once it is known to be usable. The length is counted after
  // conversion, so an accented letter that takes two bytes in UTF-8 counts as one. The comparison
  // ignores case, so "work" collides with "Work".
  auto checkName = [&](const std::string& utf8) {
    std::string n = ToHandheld(utf8);
    if (n.empty()) throw UsageError("a category needs a name");
    if (n.size() > 15) throw Failure("category name '" + utf8 + "' is longer than 15 characters");
    if (const int i = FindCategory(cats, n); i >= 0)
      throw Failure("a category '" + FromHandheld(cats.names[i]) + "' exists");
    return n;
  };
  const std::string& op = rest[0];
  if (op == "add" && rest.size() == 2) {
    std::string n = checkName(rest[1]);
    int free = -1;
    // The search begins at 1 because index 0 belongs to Unfiled, and takes the lowest free place,
    // so one emptied by a delete is used again.
    for (int i = 1; i < 16 && free < 0; ++i)
      if (cats.names[i].empty()) free = i;
    if (free < 0) throw Failure("all 15 categories are in use");
    std::set<int> used(cats.ids.begin(), cats.ids.end());
    int id = std::max<int>(cats.lastUniqueId + 1, 128);
    while (used.count(id) && id < 255) ++id;
    if (used.count(id)) throw Failure("no free category id");
    cats.names[free] = n;
    cats.ids[free] = BYTE(id);
    cats.lastUniqueId = BYTE(id);
    cats.renamed |= WORD(1 << free);
    std::printf("%d\n", free);
  } else if (op == "rename" && rest.size() == 3) {
    BYTE i = CategoryIndex(cats, rest[1]);
    if (i == 0) throw Failure("Unfiled cannot be renamed");
    std::string n = ToHandheld(rest[2]);
    // A change of case only, such as "work" to "Work", must bypass checkName, which would find the
    // category itself and refuse the name as taken.
    if (!quillet::win::EqualNoCase(n, cats.names[i]))
      n = checkName(rest[2]);
    else if (n.size() > 15) throw Failure("category name is longer than 15 characters");
    cats.names[i] = n;
    cats.renamed |= WORD(1 << i);
  } else if (op == "delete" && rest.size() == 2) {
    BYTE i = CategoryIndex(cats, rest[1]);
    if (i == 0) throw Failure("Unfiled cannot be deleted");
    cats.names[i].clear();
    cats.ids[i] = 0;
    // The mark is cleared with the name, so that the empty place is not reported as renamed.
    cats.renamed &= WORD(~(1 << i));
    // Live records must not point to the emptied place, where a category added later would take
    // them in. Records already marked deleted are passed over and are not made dirty by this.
    for (auto& r : db.file.records)
      if (r.category == i && !(r.attributes & RECATTR_DELETED)) {
        r.category = 0;
        r.attributes |= RECATTR_DIRTY;
      }
  } else {
    throw UsageError("categories: expected add NAME, rename OLD NEW or delete NAME");
  }
  // A To Do block written by an older palmdb lacked the reserved word before
  // the dirty word; written again, it gets the application's own layout.
  if (kind == Db::todo && cats.tail.size() == kTodoAppInfoTail - 2) cats.tail.insert(cats.tail.begin(), 2, 0);
  // The whole block is packed again, including the bytes the application keeps behind it, which
  // Categories carried along in the tail.
  db.file.appInfo = PackCategories(cats);
  Save(db);
  return 0;
}

// ---- the desktop's archive ---------------------------------------------------------

// The handheld database kind of an archive file, from its extension.
Db ArchiveDb(const fs::path& file, ArchiveKind& kind) {
  // Fills in kind on success, which the callers then hand to ReadArchive and RemoveFromArchive.
  if (!ArchiveKindOf(file, kind))
    throw UsageError(file.string() + ": an archive file is a Date Book NAME.DBA or a To Do NAME.TDA");
  return kind == ArchiveKind::kDatebook ? Db::datebook : Db::todo;
}

// The archive file's name is its category's (the Windows-1252 text the
// conduit wrote it under).
std::string ArchiveCategory(const fs::path& file) { return file.stem().string(); }

int ArchiveCmd(int argc, char** argv) {
  // The operation is read from argv[2] below, so its presence is tested first. The other commands
  // leave this to Parse.
  if (argc < 3) throw UsageError("archive: expected list FILE or restore FILE ID HANDHELD");
  const std::string op = argv[2];
  Args a = Parse(argc, argv, 3, {}, op == "list" ? std::set<std::string>{"--json"} : std::set<std::string>{});
  // Left unset here: both operations call ArchiveDb, which sets it before it is read.
  ArchiveKind kind;
  std::string error;
  if (op == "list") {
    if (a.positional.size() != 1) throw UsageError("archive list takes one archive file");
    const fs::path file = a.positional[0];
    const Db db = ArchiveDb(file, kind);
    std::vector<ArchivedRecord> records;
    if (!ReadArchive(file, kind, records, error)) throw Failure(error);
    // Shown as palmdb list shows a handheld's records, each marked archived
    // and in the archive's category.
    OpenDb shown{file, {}, {}};
    // Starts with no names. Only the index that a record carries gets the archive's name, since
    // the file name gives the category's name but not its index.
    CategoryBlock cats;
    for (const ArchivedRecord& r : records) {
      PdbRecord rec;
      rec.uniqueId = r.id;
      // The mark is added here so that the list shows each record as archived, whatever attributes
      // were read.
      rec.attributes = BYTE(r.attributes | RECATTR_ARCHIVE);
      rec.category = BYTE(r.category);
      rec.data = r.data;
      cats.names[rec.category & 15] = ArchiveCategory(file);
      shown.file.records.push_back(std::move(rec));
    }
    if (db == Db::datebook)
      ListDatebook(shown, cats, a.Has("--json"));
    else
      ListTodo(shown, cats, a.Has("--json"));
    return 0;
  }
  if (op == "restore") {
    if (a.positional.size() != 3)
      throw UsageError("archive restore takes an archive file, a record id and a handheld");
    const fs::path file = a.positional[0];
    const DWORD id = ParseId(a.positional[1]);
    const fs::path dir = a.positional[2];
    const Db db = ArchiveDb(file, kind);
    // The archive is read and the record found before any lock is taken or the handheld opened, so
    // a wrong id ends the command early.
    std::vector<ArchivedRecord> records;
    if (!ReadArchive(file, kind, records, error)) throw Failure(error);
    const auto found =
        std::find_if(records.begin(), records.end(), [&](const ArchivedRecord& r) { return r.id == id; });
    if (found == records.end())
      throw Failure(file.string() + ": no archived record with id " + std::to_string(id));
    // No HotSync may run on the desktop folder the archive belongs to while
    // it changes (<desktop>/<user>/<conduit>/NAME.DBA).
    quillet::palm::FolderLock desktopLock;
    // Made absolute first, because a bare "Work.DBA" has no parent to climb to.
    // /d/ann/datebook/Work.DBA leads to /d/ann, the folder above the conduit's.
    const fs::path userDir = fs::absolute(file).parent_path().parent_path();
    std::error_code ec;
    // Done before the handheld is loaded, so a busy desktop is refused with nothing changed on
    // either side. The lock object belongs to the enclosing block and therefore also covers the
    // removal from the archive.
    if (fs::is_directory(userDir, ec) &&
        desktopLock.Lock(userDir, "the desktop folder", error) == quillet::palm::FolderLock::Result::kBusy)
      throw Refused(error);
    OpenDb hh = Load(dir, db, true);
    CategoryBlock cats = Categories(hh, db);
    PdbRecord rec;
    // Of the archived attributes only the private mark is carried over; deleted or archived marks
    // would make the restored record look deleted again.
    rec.attributes = BYTE(RECATTR_DIRTY | (found->attributes & RECATTR_SECRET));
    rec.category = 0;
    // Matched by name, ignoring case, and not by the archived index, as the handheld may have its
    // categories in other places by now. Without a match the 0 set above leaves the record in
    // Unfiled.
    if (const int i = FindCategory(cats, ArchiveCategory(file)); i >= 0) rec.category = BYTE(i);
    rec.data = found->data;
    // The record gets a new id, as the old one may since have been given to another record. The
    // returned id is needed for the message if the next step fails.
    const DWORD added = AppendNewRecord(dir, db, hh, std::move(rec));
    // On the handheld first, out of the archive after: a failure between the
    // two leaves the record in both places, never in neither.
    if (!RemoveFromArchive(file, kind, id, error))
      throw Failure("record restored to the handheld as " + std::to_string(added) + ", but " + error);
    // Printed last, so the id on standard output means that both the handheld and the archive were
    // updated.
    std::printf("%u\n", added);
    return 0;
  }
  throw UsageError("archive: expected list FILE or restore FILE ID HANDHELD, not '" + op + "'");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 2) throw UsageError("no command");
    std::string cmd = argv[1];
    // Help wins wherever it stands on the line, even where it would be an option's value, and it
    // is answered before any command opens a file.
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
      }
    }
    if (cmd == "help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (cmd == "--version") {
      std::printf("palmdb (Quillet) %s\n", QUILLET_VERSION);
      return 0;
    }
    // Each command returns its own status and reports trouble by throwing, so the messages and the
    // failure statuses are set in one place below.
    if (cmd == "init") return Init(argc, argv);
    if (cmd == "info") return Info(argc, argv);
    if (cmd == "list") return List(argc, argv);
    if (cmd == "add") return Add(argc, argv);
    if (cmd == "edit") return Edit(argc, argv);
    if (cmd == "delete") return Delete(argc, argv);
    if (cmd == "categories") return CategoriesCmd(argc, argv);
    if (cmd == "archive") return ArchiveCmd(argc, argv);
    throw UsageError("unknown command '" + cmd + "'");
  } catch (const UsageError& e) {
    // The three error types are siblings under std::runtime_error, so their order does not matter,
    // but the std::exception handler has to come last or it would take them all.
    std::fprintf(stderr, "palmdb: %s\n(palmdb --help shows the commands)\n", e.what());
    return 2;
  } catch (const Refused& e) {
    std::fprintf(stderr, "palmdb: %s\n", e.what());
    return 4;
  } catch (const Failure& e) {
    std::fprintf(stderr, "palmdb: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "palmdb: %s\n", e.what());
    return 1;
  }
}
