/*
 * Builds a World's folder, runs programs in it and turns their JSON listings into records.
 * HotSync, Palmdb and Gwctl pass through World::Run, which puts the program's path before the
 * arguments and adds the world's environment; StartHotSync goes the same way through World::Start.
 * Appointments, Tasks and GroupWise hand a listing's result to List, which checks the exit status
 * and fills one record from each JSON object. Apart from the folder's contents, a World's state is
 * its root, its pinned time and its store location, and the environment is worked out from these
 * anew for each run.
 */
#include "tests/support/World.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "tests/support/Listing.h"

namespace quillet::testing {

namespace fs = std::filesystem;

// The switches are written as numbers, true as 1. extra comes last, so its lines belong to
// [GROUPWISE] unless they open a section of their own.
std::string Settings::Ini() const {
  auto n = [](int v) { return std::to_string(v); };
  return "[GROUPWISE]\nCalendar=" + n(calendar) + "\nTodo=" + n(todo) + "\nDaysInPast=" + n(daysInPast) +
         "\nDaysInFuture=" + n(daysInFuture) + "\nDaysInPastTodo=" + n(daysInPastTodo) +
         "\nDaysInFutureTodo=" + n(daysInFutureTodo) + "\nCONFLICT=" + n(conflict) + "\nAutoDelete=" +
         n(autoDelete) + "\nLOGLEVEL=" + n(logLevel) + "\nGWiseID=" + gwiseId + "\n" + extra;
}

World World::Make(const fs::path& root, const Settings& settings, bool store) {
  fs::remove_all(root);
  World w(root);
  for (const fs::path& d : {w.WinDir(), w.DriveC(), root / "home" / ".config", root / "home" / ".local" / "share",
                            root / "home" / ".local" / "state"})
    fs::create_directories(d);
  // Needs the Windows directory made just above, since an ofstream creates no folders.
  w.WriteSettings(settings);
  if (store) {
    // No SetStore can have happened yet, so this makes the SQLite file Store() inside root.
    const RunResult r = w.Gwctl({"init"});
    if (r.status != 0) throw std::runtime_error("gwctl init failed: " + r.err);
  }
  return w;
}

// Whatever is at `to` is deleted before the copy starts, so `to` must not be this world's own
// folder or one that contains it.
World World::Copy(const fs::path& to) const {
  fs::remove_all(to);
  fs::copy(root_, to, fs::copy_options::recursive);
  World w(to);
  w.now_ = now_;
  // An empty store_ stays empty, so the copy uses the groupwise.db under its own root. A location
  // given to SetStore is carried over unchanged.
  w.store_ = store_;
  return w;
}

fs::path World::Place(const std::string& name) const {
  const fs::path p(name);
  return p.is_absolute() ? p : root_ / p;
}

// LocalTime carries a day outside the month: for 2003/12/01 and -7 it gets day -6 of December,
// which is 2003-11-24.
std::string World::Day(int days) const {
  int year = 0, month = 0, day = 0;
  // Reads the date only; the time of day in now_ plays no part.
  std::sscanf(now_.c_str(), "%d/%d/%d", &year, &month, &day);
  // Noon, so that a daylight-saving change on the way moves no date.
  return LocalText(LocalTime(year, month, day + days, 12), "%Y-%m-%d");
}

void World::WriteSettings(const Settings& s) const {
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next program starts.
  std::ofstream(WinDir() / "quillet.ini", std::ios::binary | std::ios::trunc) << s.Ini();
}

// Built at each call, so SetNow and SetStore take effect from the next program on. Spawn puts
// these entries in place of inherited ones of the same name; other variables, such as PATH, still
// come from the test process.
std::vector<std::string> World::Env() const {
  const std::string h = (root_ / "home").string();
  return {"HOME=" + h,
          "XDG_CONFIG_HOME=" + h + "/.config",
          "XDG_DATA_HOME=" + h + "/.local/share",
          "XDG_STATE_HOME=" + h + "/.local/state",
          "QUILLET_WINDIR=" + WinDir().string(),
          "QUILLET_DRIVE_C=" + DriveC().string(),
          "QUILLET_GROUPWISE_STORE=" + StoreLocation(),
          "TZ=Europe/Berlin",
          "QUILLET_NOW=" + now_};
}

// The caller's entries go last because Spawn lets a later entry replace an earlier one: "TZ=UTC"
// in env wins over the world's Europe/Berlin.
std::vector<std::string> World::ProgramEnv(const std::vector<std::string>& env) const {
  std::vector<std::string> all = Env();
  all.insert(all.end(), env.begin(), env.end());
  return all;
}

RunResult World::Run(const std::string& program, std::vector<std::string> args,
                     const std::vector<std::string>& env) const {
  args.insert(args.begin(), Program(program).string());
  // Qualified, because plain Run would find the member function here.
  return quillet::testing::Run(args, ProgramEnv(env));
}

Started World::Start(const std::string& program, std::vector<std::string> args,
                     const std::vector<std::string>& env) const {
  args.insert(args.begin(), Program(program).string());
  return quillet::testing::Start(args, ProgramEnv(env));
}

namespace {
// A word for the shell, taken as it stands.
std::string Quoted(const std::string& word) {
  // Inside single quotes the shell changes nothing, but a single quote ends them. Each one is
  // therefore written as a closing quote, an escaped quote and a new opening quote: it's becomes
  // 'it'\''s'.
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}
}  // namespace

// Two shells read the command. Each word is quoted once for the shell that script starts, and the
// whole line is quoted again for the /bin/sh that starts script. Leaving out either layer would
// split arguments that contain blanks.
RunResult World::RunOnTerminal(const std::string& program, const std::vector<std::string>& args,
                               const std::string& input, const std::vector<std::string>& env) const {
  std::string command = Quoted(Program(program).string());
  for (const std::string& a : args) command += " " + Quoted(a);
  // The same file is rewritten by each call, which works because Run waits for the program to end.
  const fs::path typed = root_ / "terminal-input";
  std::ofstream(typed, std::ios::binary | std::ios::trunc) << input;
  // With -e, script exits with the program's own status, so the result's status means the same as
  // in Run. The program's standard error goes to the terminal too and so ends up in `out`; the
  // typescript file is not wanted and goes to /dev/null.
  return quillet::testing::Run(
      {"/bin/sh", "-c", "/usr/bin/script -qec " + Quoted(command) + " /dev/null < " + Quoted(typed.string())},
      ProgramEnv(env));
}

// An empty type or conduit list leaves its option out, so hotsync's own default applies. Each
// conduit gets a --conduit of its own, and o.args follow last.
std::vector<std::string> World::HotSyncArgs(const SyncOptions& o) const {
  std::vector<std::string> args = {"--handheld", Handheld(o.handheld).string(), "--desktop",
                                   Desktop(o.desktop).string()};
  if (!o.type.empty()) args.insert(args.end(), {"--type", o.type});
  for (const std::string& c : o.conduits) args.insert(args.end(), {"--conduit", c});
  args.insert(args.end(), o.args.begin(), o.args.end());
  return args;
}

RunResult World::HotSync(const SyncOptions& o) const { return Run("hotsync", HotSyncArgs(o), o.env); }

Started World::StartHotSync(const SyncOptions& o) const { return Start("hotsync", HotSyncArgs(o), o.env); }

RunResult World::Palmdb(std::vector<std::string> args, const std::vector<std::string>& env) const {
  return Run("palmdb", std::move(args), env);
}

RunResult World::Gwctl(std::vector<std::string> args, const std::vector<std::string>& env) const {
  return Run("gwctl", std::move(args), env);
}

RunResult World::InitHandheld(const std::string& name, const std::string& user, const std::string& rom) const {
  std::vector<std::string> args = {"init", Handheld(name).string(), "--user", user};
  if (!rom.empty()) args.insert(args.end(), {"--rom", rom});
  return Palmdb(std::move(args));
}

namespace {

// Only the exact text "true" counts; anything else is false.
bool True(const JsonObject& o, const char* key) { return Field(o, key) == "true"; }
// A JSON null becomes the empty string, which the records use for a value that is not set.
std::string Text(const JsonObject& o, const char* key) {
  const std::string v = Field(o, key);
  return v == "null" ? std::string() : v;
}

// Shared by the three listings; `fill` makes one record from one object. A failed run gives no
// records, and because the error starts with `what` it is never empty, even if the program printed
// nothing, so ok() is false.
template <class T, class Fill>
Listed<T> List(const RunResult& r, const std::string& what, Fill fill) {
  Listed<T> out;
  if (r.status != 0) {
    out.error = what + " exited " + std::to_string(r.status) + ": " + r.err;
    return out;
  }
  for (const JsonObject& o : ParseListing(r.out)) out.records.push_back(fill(o));
  return out;
}

// Fills the fields that Appointment and Task have under the same names; the two share no base
// class, hence the template. An id that is not a number makes stoul throw, while atoi turns such a
// category index into 0.
template <class R>
void Marks(const JsonObject& o, R& r) {
  r.id = static_cast<unsigned>(std::stoul(Field(o, "id", "0")));
  r.category = Field(o, "category");
  r.categoryIndex = std::atoi(Field(o, "categoryIndex", "0").c_str());
  r.deleted = True(o, "deleted");
  r.archived = True(o, "archived");
  r.dirty = True(o, "dirty");
  r.isPrivate = True(o, "private");
  r.error = Field(o, "error");
}

}  // namespace

// Parses the rule's text only when a test asks for it. An appointment without a repeat gives type
// "" and every 0.
Repeat RepeatOf(const Appointment& a) {
  Repeat r;
  if (a.repeat.empty()) return r;
  const JsonObject o = ParseObject(a.repeat);
  r.type = Field(o, "type");
  r.until = Text(o, "until");
  r.every = std::atoi(Field(o, "every", "0").c_str());
  return r;
}

Listed<Appointment> World::Appointments(const std::string& handheld) const {
  return List<Appointment>(Palmdb({"list", Handheld(handheld).string(), "datebook", "--json"}),
                           "palmdb list datebook", [](const JsonObject& o) {
                             Appointment a;
                             Marks(o, a);
                             a.date = Text(o, "date");
                             a.start = Text(o, "start");
                             a.end = Text(o, "end");
                             a.untimed = True(o, "untimed");
                             const JsonObject alarm = ParseObject(Field(o, "alarm"));
                             // An advance of 5 with the unit minutes becomes "5 minutes"; an alarm
                             // without fields leaves the text empty.
                             if (!alarm.empty()) a.alarm = Field(alarm, "advance") + " " + Field(alarm, "unit");
                             // Kept as JSON text, which RepeatOf parses later.
                             a.repeat = Text(o, "repeat");
                             a.exceptions = ParseStringArray(Field(o, "exceptions"));
                             a.description = Text(o, "description");
                             a.note = Text(o, "note");
                             return a;
                           });
}

Listed<Task> World::Tasks(const std::string& handheld) const {
  return List<Task>(Palmdb({"list", Handheld(handheld).string(), "todo", "--json"}), "palmdb list todo",
                    [](const JsonObject& o) {
                      Task t;
                      Marks(o, t);
                      t.due = Text(o, "due");
                      t.priority = std::atoi(Field(o, "priority", "0").c_str());
                      t.completed = True(o, "completed");
                      t.description = Text(o, "description");
                      t.note = Text(o, "note");
                      return t;
                    });
}

Listed<GwItem> World::GroupWise() const {
  return List<GwItem>(Gwctl({"list", "--json"}), "gwctl list", [](const JsonObject& o) {
    GwItem g;
    g.id = Field(o, "id");
    g.kind = Field(o, "kind");
    g.subject = Field(o, "subject");
    g.message = Field(o, "message");
    g.place = Field(o, "place");
    g.to = Field(o, "to");
    // The dates go through Text, so a null one is empty.
    g.begin = Text(o, "begin");
    g.end = Text(o, "end");
    g.due = Text(o, "due");
    g.priority = Field(o, "priority");
    g.isPrivate = True(o, "private");
    g.completed = True(o, "completed");
    // Falls back to "true", in line with GwItem's own default.
    g.accepted = Field(o, "accepted", "true") == "true";
    g.source = Field(o, "source");
    return g;
  });
}

// The base class goes first because Root() is empty until it has run. The world lies inside that
// folder, so TempDirTest::TearDown removes it as well. With an empty user no handheld is made, and
// the test has to call InitHandheld itself if it needs one.
void WorldTest::SetUp() {
  TempDirTest::SetUp();
  w = World::Make(Root() / "world", setup_.settings, setup_.store);
  if (setup_.user.empty()) return;
  const RunResult r = w.InitHandheld("hh", setup_.user, setup_.rom);
  ASSERT_EQ(r.status, 0) << r.err;
}

// Exit status 0 alone is not enough: at least one "OK " must appear, so a run in which no conduit
// reported does not pass.
bool SyncedOk(const RunResult& r) {
  // Each conduit's run ends in the HotSync log with "OK <name>", or with
  // "<name>: finished with problems".
  return r.status == 0 && r.out.find(": finished with problems") == std::string::npos &&
         r.out.find("OK ") != std::string::npos;
}

bool Finished(const RunResult& r) { return r.status == 0 || r.status == 3; }

// "12\r\n" gives "12"; line ends inside the text stay.
std::string Printed(const RunResult& r) {
  std::string s = r.out;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// LocalText's default format stops at minutes, so seconds in begin or end are dropped: 14:05:30 is
// sent as 14:05.
std::vector<std::string> AddAppointmentArgs(const std::string& subject, std::time_t begin, std::time_t end,
                                            const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"add",     "appointment",    "--subject", subject,
                                   "--begin", LocalText(begin), "--end",     LocalText(end)};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// Takes the text between the opening words and the closing quote, bracket and line break. A quote
// inside a command does not end it, since only the whole closing sequence does.
std::vector<std::string> SentCommands(const std::string& trace) {
  const std::string open = "+ CGWCommand::ExecuteCommand( \"";
  const std::string close = "\" )\n";
  std::vector<std::string> out;
  for (std::size_t pos = trace.find(open); pos != std::string::npos; pos = trace.find(open, pos)) {
    pos += open.size();
    const std::size_t end = trace.find(close, pos);
    // An entry without its closing sequence, as when a trace is cut off partway, ends the search
    // and is left out.
    if (end == std::string::npos) break;
    out.push_back(trace.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

}  // namespace quillet::testing
