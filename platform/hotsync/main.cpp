// hotsync: the HotSync host. Runs one HotSync of the chosen conduits against
// a handheld directory, or a conduit's configuration entry.
#include "platform/hotsync/ConduitRegistry.h"
#include "platform/hotsync/ConduitRunner.h"
#include "platform/hotsync/ExitStatus.h"
#include "platform/hotsync/SyncChoice.h"
#include "platform/hotsync/UiBridge.h"
#include "platform/hotsync/UserState.h"
#include "platform/palm/sync/FolderLock.h"
#include "platform/palm/sync/Handheld.h"
#include "platform/palm/sync/HotSyncLog.h"
#include "platform/palm/sync/HotSyncSession.h"
#include "platform/palm/sync/Pdb.h"
#include "platform/win/CodePage.h"
#include "platform/win/FileSystem.h"
#include "platform/win/LogFile.h"
#include "platform/win/Profile.h"
#include "platform/win/WinDir.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quillet::hotsync;

namespace {

// The defaults, accepted values and exit statuses told here are coded separately in ParseOptions,
// DecideSync and ExitStatus, so a change there needs the same change in this text.
const char* const kUsage = R"(usage: hotsync [OPTIONS]
       hotsync configure todo [--handheld DIR] [--desktop DIR] [--user NAME]
                              [--action sync|pc-to-hh|hh-to-pc|nothing [--default]] [--gui]
       hotsync --help | --version

Runs one HotSync of the chosen conduits against a handheld directory, prints
the HotSync log of the run and, at its end, what changed on each side.

  --handheld DIR        the handheld (default ${XDG_DATA_HOME:-~/.local/share}/quillet/handheld)
  --desktop DIR         the desktop folder holding one folder per user
                        (default ${XDG_DATA_HOME:-~/.local/share}/quillet/desktop)
  --user NAME           the HotSync user (default: the handheld's user; a
                        handheld without one takes NAME)
  --type auto|fast|slow|hh-to-pc|pc-to-hh
                        kind of HotSync (default auto: fast when the handheld
                        last synced with this desktop and the conduit's data
                        file exists, else slow; a choice made with
                        'hotsync configure' is used instead; a fast sync
                        becomes slow when the conduit's last run did not
                        finish)
  --conduit datebook|todo
                        run only this conduit (may be repeated; default both)
  --conduit-lib KEY=PATH
                        load conduit KEY (datebook, todo) from PATH; the
                        default is $QUILLET_CONDUIT_DIR, else ../lib beside
                        this program
  --in-process          run conduits inside this process (default: each in a
                        child process, so a crashing conduit is reported as a
                        failure; --gui implies --in-process)
  --gui                 show dialogs with Qt
  --quiet               no progress line, no log print and no summary
  --help, --version     this text; the version

'hotsync configure todo' asks what the To Do conduit does at the next HotSync
(synchronize, desktop overwrites handheld, handheld overwrites desktop, or
do nothing), then whether that is the default for every HotSync, and stores
the answer in <desktop>/<user>/user.ini; 'do nothing' makes later HotSyncs
skip the conduit. It asks on the terminal, or with --gui in a dialog; without
a terminal the answer is given on the command line:
  --action sync|pc-to-hh|hh-to-pc|nothing
                        the choice
  --default             for every HotSync (without it: the next one only)
The Date Book conduit has no such settings; GroupWise, the day windows and the
conflict policy of both conduits are set in the settings program (Quillet).

Exit status:
  0  every conduit finished cleanly (and reached GroupWise where its GroupWise
     sync is on)
  1  a conduit failed, could not be loaded or crashed, or the HotSync could
     not start
  2  the command line could not be understood
  3  finished with problems: a problem entry in the HotSync log, GroupWise not
     reached, a change GroupWise refused, a record kept out
  4  refused: another HotSync holds the handheld or the desktop
)";

// What ParseOptions understood. An empty optional or list means the option was not given: without
// a type DecideSync picks one, without a user the handheld's own name is used, and without
// conduits the whole registry runs.
struct Options {
  bool configure = false;
  std::string configureKey;
  std::optional<int> action;  // configure: the dialog's choice, given on the command line
  bool makeDefault = false;   // configure: --default
  fs::path handheld, desktop;
  std::optional<std::string> user;
  std::optional<LONG> type;
  std::vector<std::string> conduits;
  std::map<std::string, fs::path> libs;
  bool gui = false, quiet = false, inProcess = false;
};

// Ends the process on the spot, which is why parsing comes before any lock, session or UI is set
// up. Being noreturn, it lets callers carry on below without an error branch.
[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "hotsync: %s\n(hotsync --help shows the options)\n", message.c_str());
  std::exit(ToInt(ExitStatus::kUsage));
}

// An XDG_DATA_HOME that is set but empty counts as unset. With HOME=/home/u the result is
// /home/u/.local/share; without HOME it is relative to the current directory.
fs::path DataHome() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return x;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : ".") / ".local" / "share";
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  o.handheld = DataHome() / "quillet" / "handheld";
  o.desktop = DataHome() / "quillet" / "desktop";
  int i = 1;
  // The word configure counts only as the first argument and its conduit only as the second, so
  // option parsing then starts at index 3.
  if (argc > 1 && std::strcmp(argv[1], "configure") == 0) {
    o.configure = true;
    if (argc < 3) UsageError("configure needs a conduit: datebook or todo");
    o.configureKey = argv[2];
    if (!FindConduit(o.configureKey)) UsageError("no conduit '" + o.configureKey + "'");
    i = 3;
  }
  // Moves i onto the value, and the loop's own increment then steps past it. The capture is by
  // reference for that reason.
  auto value = [&](const char* opt) -> std::string {
    if (i + 1 >= argc) UsageError(std::string(opt) + " needs a value");
    return argv[++i];
  };
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--version") {
      std::printf("hotsync (Quillet) %s\n", QUILLET_VERSION);
      std::exit(0);
    } else if (a == "--handheld") {
      o.handheld = value("--handheld");
    } else if (a == "--desktop") {
      o.desktop = value("--desktop");
    } else if (a == "--user") {
      o.user = value("--user");
      if (o.user->empty()) UsageError("--user needs a name");
    } else if (a == "--type" && !o.configure) {
      std::string t = value("--type");
      static const std::map<std::string, LONG> types = {{"fast", 0}, {"slow", 1}, {"hh-to-pc", 2}, {"pc-to-hh", 3}};
      // Resetting lets a later auto undo an earlier type: "--type slow --type auto" leaves the
      // choice to DecideSync.
      if (t == "auto") o.type.reset();
      else if (auto it = types.find(t); it != types.end()) o.type = it->second;
      else UsageError("--type '" + t + "': expected auto, fast, slow, hh-to-pc or pc-to-hh");
    } else if (a == "--conduit" && !o.configure) {
      std::string c = value("--conduit");
      if (!FindConduit(c)) UsageError("no conduit '" + c + "' (expected datebook or todo)");
      o.conduits.push_back(c);
    } else if (a == "--conduit-lib") {
      std::string v = value("--conduit-lib");
      auto eq = v.find('=');
      if (eq == std::string::npos || !FindConduit(v.substr(0, eq)) || eq + 1 == v.size())
        UsageError("--conduit-lib '" + v + "': expected datebook=PATH or todo=PATH");
      o.libs[v.substr(0, eq)] = v.substr(eq + 1);
    } else if (a == "--action" && o.configure) {
      std::string v = value("--action");
      // These are positions in the conduit's dialog, not sync types: pc-to-hh is 1 here but 3 in
      // the --type table. Configure passes the position on as the preset answer and takes the sync
      // type from what the conduit returns.
      static const std::map<std::string, int> actions = {
          {"sync", 0}, {"pc-to-hh", 1}, {"hh-to-pc", 2}, {"nothing", 3}};
      auto it = actions.find(v);
      if (it == actions.end())
        UsageError("--action '" + v + "': expected sync, pc-to-hh, hh-to-pc or nothing");
      o.action = it->second;
    } else if (a == "--default" && o.configure) {
      o.makeDefault = true;
    } else if (a == "--gui") {
      o.gui = true;
    } else if (a == "--quiet" && !o.configure) {
      o.quiet = true;
    } else if (a == "--in-process" && !o.configure) {
      o.inProcess = true;
    } else {
      UsageError("unknown argument '" + a + "'");
    }
  }
  // Checked after the loop, so that the order in which the options were given does not matter.
  if (o.makeDefault && !o.action) UsageError("--default goes with --action");
  if (o.action && o.gui) UsageError("--action answers the dialog: it excludes --gui");
  return o;
}

// A user name as a folder name: UTF-8, no path separators.
std::string FolderName(const std::string& handheldText) {
  std::string s = quillet::win::Cp1252ToUtf8(handheldText);
  for (char& c : s)
    if (c == '/' || c == '\0') c = '_';
  // A folder named "." or ".." would lead to the desktop folder itself or out of it, so ".."
  // becomes "_..". Separators were replaced above, so the name stays one path component: "A/B"
  // becomes "A_B".
  if (s == "." || s == "..") s = "_" + s;
  return s;
}

// What Prepare finds out and Configure and Sync then work from. It holds the two locks as members,
// so it has to live until the last session and conduit run are over.
struct Context {
  quillet::palm::HandheldInfo info;
  std::string userName;  // handheld text
  fs::path userDir;
  DWORD pcId = 0;
  // One HotSync at a time: both held for the whole run, and shared with the
  // conduits' child processes.
  quillet::palm::FolderLock handheldLock, desktopLock;
  bool refused = false;  // another HotSync holds one of them
};

// Takes the lock first and clears leftover temporaries after, since before that a temporary could
// be one that another HotSync is about to rename. The refused flag is set just for a busy lock,
// which lets the callers return kLocked instead of kConduitFailed.
bool Lock(quillet::palm::FolderLock& lock, const fs::path& folder, const char* what, Context& ctx) {
  std::string error;
  const auto r = lock.Lock(folder, what, error);
  if (r == quillet::palm::FolderLock::Result::kLocked) {
    // What a replace cut before its rename left behind; nobody else writes
    // here while the lock is held.
    quillet::win::RemoveLeftoverTemporaries(folder.string());
    std::error_code ec;
    // Covers one level of subfolders, which under the user's folder includes those of the
    // conduits. A folder that cannot be opened gives an empty iteration, so a failed cleanup does
    // not fail the lock.
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.is_directory(ec)) quillet::win::RemoveLeftoverTemporaries(e.path().string());
    return true;
  }
  ctx.refused = r == quillet::palm::FolderLock::Result::kBusy;
  std::fprintf(stderr, "hotsync: %s\n", error.c_str());
  return false;
}

// The order of the steps matters. The handheld is locked before its info is read or saved, the
// user name from it picks the desktop folder, that folder has to exist before it can be locked,
// and its lock is held before PcId, which may write user.ini. Each failure prints its own message,
// so callers only choose the exit status.
bool Prepare(const Options& o, Context& ctx) {
  std::error_code ec;
  if (!fs::is_directory(o.handheld, ec)) {
    std::fprintf(stderr, "hotsync: no handheld at %s (make one with 'palmdb init %s')\n", o.handheld.c_str(),
                 o.handheld.c_str());
    return false;
  }
  if (!Lock(ctx.handheldLock, o.handheld, "the handheld", ctx)) return false;
  quillet::palm::Handheld hh(o.handheld);
  std::string error;
  if (!hh.LoadInfo(ctx.info, error)) {
    std::fprintf(stderr, "hotsync: %s\n", error.c_str());
    return false;
  }
  // The command line is UTF-8 and the handheld's text is code page 1252, hence the conversion. A
  // name given here picks the desktop folder even when the handheld has a user already; it is
  // saved to the handheld just when that has none.
  if (o.user) {
    ctx.userName = quillet::win::Utf8ToCp1252(*o.user);
    if (ctx.info.userName.empty()) {
      // A handheld that has no user yet takes this one, as on its first HotSync.
      ctx.info.userName = ctx.userName;
      if (!hh.SaveInfo(ctx.info, error)) {
        std::fprintf(stderr, "hotsync: %s\n", error.c_str());
        return false;
      }
    }
  } else {
    ctx.userName = ctx.info.userName;
  }
  if (ctx.userName.empty()) {
    std::fprintf(stderr, "hotsync: the handheld at %s has no user name; give --user NAME\n", o.handheld.c_str());
    return false;
  }
  ctx.userDir = o.desktop / FolderName(ctx.userName);
  // A folder that exists already is not an error, so ec is set only when the folder could not be
  // made.
  fs::create_directories(ctx.userDir, ec);
  if (ec) {
    std::fprintf(stderr, "hotsync: %s: %s\n", ctx.userDir.c_str(), ec.message().c_str());
    return false;
  }
  if (!Lock(ctx.desktopLock, ctx.userDir, "the desktop folder", ctx)) return false;
  // The settings the conduits write: the settings program may be saving
  // them this moment, so only what a cut left a while ago goes.
  quillet::win::RemoveLeftoverTemporaries(quillet::win::WindowsDirectory(), 600);
  if (!UserState(ctx.userDir).PcId(ctx.pcId, error)) {
    std::fprintf(stderr, "hotsync: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Adds host lines (UTF-8) to the user's log outside a conduit's run, as
// part of the HotSync that `counters` belong to.
void HostLog(const Context& ctx, const Options& o, quillet::palm::SessionCounters* counters,
             const std::vector<std::pair<std::string, int>>& entries) {
  quillet::palm::SessionOptions so;
  so.handheldDir = o.handheld;
  so.logFile = ctx.userDir / "HotSync.log";
  so.faultSwitch = "";
  so.counters = counters;
  std::string error;
  // The entries are an extra: when no session can be opened they are dropped, and the status of
  // the HotSync stays as it was.
  if (!quillet::palm::OpenSession(so, error)) return;
  for (const auto& [text, activity] : entries)
    LogAddEntry(quillet::win::Utf8ToCp1252(text).c_str(), activity, 0);
  quillet::palm::CloseSession(error);
}

// The conduits among `chosen` whose GroupWise sync is off in the settings
// ("Calendar" or "Todo" not exactly 1, or no settings file).
std::vector<const ConduitEntry*> GroupWiseOff(const std::vector<const ConduitEntry*>& chosen,
                                              std::string& file) {
  file = quillet::win::ResolveWindowsFile("quillet.ini");
  std::vector<const ConduitEntry*> off;
  // A conduit without a settings key has no such switch and is not listed. A missing file or key
  // reads as 0 and so counts as off, as does any number other than 1. The file's path is handed
  // back for the message that TellGroupWiseOff prints.
  for (const ConduitEntry* e : chosen)
    if (!e->settingsKey.empty() &&
        GetPrivateProfileInt("GROUPWISE", e->settingsKey.c_str(), 0, file.c_str()) != 1)
      off.push_back(e);
  return off;
}

void TellGroupWiseOff(const std::vector<const ConduitEntry*>& off, const std::string& file) {
  if (off.empty()) return;
  std::string names, keys;
  for (std::size_t i = 0; i < off.size(); ++i) {
    // Two titles read "A and B", three read "A, B and C"; the same separators serve the list of
    // keys.
    const char* sep = i == 0 ? "" : i + 1 == off.size() ? " and " : ", ";
    names += sep + off[i]->title;
    keys += sep + off[i]->settingsKey + "=1";
  }
  std::printf(
      "GroupWise sync is off for %s: only the handheld and the desktop files are synchronized.\n"
      "To turn it on, tick it in the settings program (Quillet), or set %s in the [GROUPWISE] section of "
      "%s.\n",
      names.c_str(), keys.c_str(), file.c_str());
}

// The summary line a conduit wrote into `log` after `from`, without its
// prefix; empty when there is none.
std::string SummaryAfter(const fs::path& log, std::uintmax_t from) {
  std::vector<BYTE> bytes;
  std::string error;
  std::error_code ec;
  if (!fs::exists(log, ec) || !quillet::palm::ReadWholeFile(log, bytes, error) || bytes.size() <= from)
    return {};
  // The caller passes the log's size from before the run, so a summary left by an earlier conduit
  // or HotSync is not picked up.
  std::string text(bytes.begin() + std::ptrdiff_t(from), bytes.end());
  const std::string prefix = std::string("\n") + LOG_SUMMARY_PREFIX;
  // The prefix is searched together with a newline before it, so that it matches only at the start
  // of a line. The added newline lets the first line after the offset match too.
  text.insert(text.begin(), '\n');
  // Searching from the end picks the last summary when the run wrote several.
  auto at = text.rfind(prefix);
  if (at == std::string::npos) return {};
  at += prefix.size();
  // Without a closing newline the length comes out far larger than what remains, and substr cuts
  // it to the end of the text.
  return text.substr(at, text.find('\n', at) - at);
}

// Hands the stored choice to the conduit's configure function, which runs in this process, and
// stores what comes back in user.ini. It takes both locks through Prepare, just as Sync does, so a
// choice cannot change under a running HotSync.
int Configure(const Options& o) {
  Context ctx;
  if (!Prepare(o, ctx)) return ToInt(ctx.refused ? ExitStatus::kLocked : ExitStatus::kConduitFailed);
  const ConduitEntry& entry = *FindConduit(o.configureKey);
  LoadedConduit c;
  std::string error;
  if (!LoadConduit(entry, LibraryPath(entry, o.libs), c, error)) {
    std::fprintf(stderr, "hotsync: %s\n", error.c_str());
    return 1;
  }
  if (!c.configure) {
    std::fprintf(stderr,
                 "hotsync: the %s conduit has no settings of its own; its GroupWise settings are made in the "
                 "settings program (Quillet)\n",
                 c.displayName.c_str());
    return 1;
  }
  // Has to be set before the configure call below: the console handler then fills in the dialog's
  // result from it and shows nothing.
  if (o.action) {
    PresetModalAnswer(PresetAnswer{*o.action, o.makeDefault});
  } else if (!o.gui && !CanAsk()) {
    // Nobody to ask: storing the dialog's defaults would make a choice the
    // user never made.
    std::fprintf(stderr,
                 "hotsync: configure: no terminal to ask on; give the choice with --action "
                 "sync|pc-to-hh|hh-to-pc|nothing (and --default to keep it for every HotSync)\n");
    return ToInt(ExitStatus::kUsage);
  }
  UserState state(ctx.userDir);
  std::optional<ConduitChoice> current;
  if (!state.Choice(entry.key, current, error)) {
    std::fprintf(stderr, "hotsync: %s\n", error.c_str());
    return 1;
  }
  ConduitPreferences prefs;
  std::memset(&prefs, 0, sizeof prefs);
  // Kind 1 is a standing choice, 2 one for the next HotSync, 0 none. A stored pc-to-hh for the
  // next HotSync goes in as kind 2 with type 3, and the result is read back with the same codes.
  prefs.preferenceKind = current ? (current->standing ? 1 : 2) : 0;
  prefs.syncType = current ? current->syncType : 0;
  LONG r = c.configure(&prefs);
  // A nonzero result leaves user.ini untouched and is not treated as a failure, so the exit status
  // is 0.
  if (r != 0) {
    std::printf("%s: settings not changed\n", c.displayName.c_str());
    return 0;
  }
  // Stays empty for any kind but 1 or 2, and SetChoice then removes the stored keys, so that later
  // HotSyncs decide for themselves.
  std::optional<ConduitChoice> choice;
  if (prefs.preferenceKind == 1 || prefs.preferenceKind == 2) {
    // Accepts the same types as UserState::Choice. A stored 5, for example, would make Choice fail
    // at the next HotSync, and the conduit would be skipped as failed.
    if (prefs.syncType < 0 || (prefs.syncType > 3 && prefs.syncType != 6)) {
      std::fprintf(stderr, "hotsync: the conduit chose sync type %d, which the host does not know\n",
                   int(prefs.syncType));
      return 1;
    }
    choice = ConduitChoice{prefs.syncType, prefs.preferenceKind == 1};
  }
  if (!state.SetChoice(entry.key, choice, error)) {
    std::fprintf(stderr, "hotsync: %s\n", error.c_str());
    return 1;
  }
  if (choice)
    std::printf("%s: %s %s\n", c.displayName.c_str(), SyncTypeName(choice->syncType).c_str(),
                choice->standing ? "for every HotSync" : "for the next HotSync only");
  else
    std::printf("%s: no choice stored; HotSync decides\n", c.displayName.c_str());
  return 0;
}

// Takes the chosen conduits one at a time: load, read the choice, decide the type, mark as
// unfinished, run, judge the result. A conduit that fails raises the status and the loop goes on
// with the next one, so the status returned is the worst seen.
int Sync(const Options& o) {
  Context ctx;
  if (!Prepare(o, ctx)) return ToInt(ctx.refused ? ExitStatus::kLocked : ExitStatus::kConduitFailed);
  const fs::path logFile = ctx.userDir / "HotSync.log";
  // Rotation has to come before the size is taken, because logStart must be an offset into the
  // file this HotSync appends to.
  quillet::win::RotateLogIfFull(logFile.string());
  std::error_code ec;
  const auto logStart = fs::exists(logFile, ec) ? fs::file_size(logFile, ec) : 0;

  // Shared with the conduits' child processes: one fault count, one cable.
  void* mem = mmap(nullptr, sizeof(quillet::palm::SessionCounters), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    std::perror("hotsync: mmap");
    return 1;
  }
  // Built in the shared mapping before any conduit is started, so that what a child process counts
  // is seen here. Memory from mmap takes no delete: the destructor is called by hand at the end,
  // followed by munmap.
  auto* counters = new (mem) quillet::palm::SessionCounters();

  std::vector<const ConduitEntry*> chosen;
  // Walks the registry rather than the command line, so conduits run in registry order whatever
  // the order of the options, and one named twice runs once.
  for (const auto& e : Registry())
    if (o.conduits.empty() || std::find(o.conduits.begin(), o.conduits.end(), e.key) != o.conduits.end())
      chosen.push_back(&e);

  // Redrawing uses terminal control sequences, which would end up as text in a file or pipe.
  const bool progress = !o.quiet && isatty(STDOUT_FILENO);
  ExitStatus status = ExitStatus::kClean;
  auto failed = [&] { status = Worse(status, ExitStatus::kConduitFailed); };
  std::vector<std::pair<std::string, std::string>> summaries;  // conduit name, its summary
  UserState state(ctx.userDir);
  std::vector<std::string> finished;  // clean runs whose marks are still to go
  HostLog(ctx, o, counters, {{"", LOG_ACTIVITY_SYNC_START}});  // once for the whole HotSync
  if (!o.quiet) {
    std::string settings;
    TellGroupWiseOff(GroupWiseOff(chosen, settings), settings);
  }
  for (const ConduitEntry* e : chosen) {
    // Once an earlier conduit has lost the connection, the remaining ones are not tried but count
    // as failed. Their stored choices and marks stay as they are.
    if (counters->commLost) {
      std::fprintf(stderr, "hotsync: %s skipped: the connection to the handheld was lost\n", e->title.c_str());
      failed();
      continue;
    }
    LoadedConduit c;
    std::string error;
    // Comes before the choice is spent or the mark is set, so a library that cannot be loaded
    // leaves both for the next HotSync.
    if (!LoadConduit(*e, LibraryPath(*e, o.libs), c, error)) {
      std::fprintf(stderr, "hotsync: %s; skipped\n", error.c_str());
      failed();
      continue;
    }
    std::optional<ConduitChoice> choice;
    if (!state.Choice(e->key, choice, error)) {
      std::fprintf(stderr, "hotsync: %s\n", error.c_str());
      failed();
      continue;
    }
    RunRequest req;
    req.entry = e;
    req.handheldDir = o.handheld;
    req.conduitDir = ctx.userDir / e->subfolder;
    req.logFile = logFile;
    req.userName = ctx.userName;
    req.pcId = ctx.pcId;
    req.fork = !(o.inProcess || o.gui);
    req.showProgress = progress;
    req.counters = counters;
    fs::create_directories(req.conduitDir, ec);
    bool unfinished = false;
    if (!state.Unfinished(e->key, unfinished, error)) {
      std::fprintf(stderr, "hotsync: %s\n", error.c_str());
      unfinished = true;  // unreadable: a slow sync is the safe guess
    }
    // The data file is looked for before the conduit runs and could create it, and the mark passed
    // in is the one the previous run left, not the one set below.
    SyncDecision d = DecideSync(o.type, choice, ctx.info.lastSyncPc, ctx.pcId,
                                fs::exists(req.conduitDir / e->localName, ec), unfinished);
    // An explicit --type leaves fromChoice false, so a next-only choice is kept for a later
    // HotSync. Otherwise it is removed before the run, and a run that then fails does not apply it
    // a second time.
    if (d.fromChoice && !choice->standing) state.SetChoice(e->key, std::nullopt, error);  // spent
    // Leaves before the marking, so an old mark survives a do-nothing HotSync and still turns the
    // next fast sync into a slow one.
    if (d.skip) {
      if (!o.quiet) std::printf("%s: do nothing, as chosen in its settings\n", c.displayName.c_str());
      continue;
    }
    req.syncType = d.syncType;
    req.firstSync = d.firstSync;
    if (d.recovering && !o.quiet)
      std::printf("%s: slow, since its last HotSync did not finish\n", c.displayName.c_str());
    // Marked before the run and cleared only after a clean one, so that a run
    // cut anywhere (even by a kill) leaves the mark for the next HotSync. A
    // conduit whose run cannot be marked does not run: a cut could then not
    // be told from a finished run.
    if (!unfinished && !state.SetUnfinished(e->key, true, error, finished)) {
      std::fprintf(stderr, "hotsync: %s; %s skipped\n", error.c_str(), c.displayName.c_str());
      HostLog(ctx, o, counters,
              {{"   - could not write " + state.Path().string(), LOG_ACTIVITY_TEXT},
               {quillet::win::Cp1252ToUtf8(c.displayName), LOG_ACTIVITY_SYNC_PROBLEMS}});
      failed();
      continue;
    }
    // A conduit that was marked already caused no write above, so in that case the names stay
    // queued for a later one.
    if (!unfinished) finished.clear();  // their marks went with this one's
    // The count runs on through the whole HotSync, so only the difference tells about this
    // conduit: 2 before and 3 after is one new problem entry. The log size is taken for the same
    // reason, as the point from which SummaryAfter searches.
    const std::uint32_t problemsBefore = counters->problemEntries.load();
    const auto logBefore = fs::exists(logFile, ec) ? fs::file_size(logFile, ec) : 0;
    RunOutcome r = RunConduit(req, c);
    // A clean run's mark goes with the next conduit's mark, or at the end.
    if (r.ran && r.result == 0 && !counters->commLost) finished.push_back(e->key);
    const std::string name = quillet::win::Cp1252ToUtf8(c.displayName);
    // There is no usable result in this case, so the host itself writes the reason and the problem
    // entry to the log. The conduit was not added to the finished list, and its mark stays.
    if (!r.ran) {
      failed();
      std::fprintf(stderr, "hotsync: %s: %s\n", name.c_str(), r.problem.c_str());
      HostLog(ctx, o, counters,
              {{"   - " + r.problem, LOG_ACTIVITY_TEXT}, {name, LOG_ACTIVITY_SYNC_PROBLEMS}});
      continue;
    }
    if (std::string summary = SummaryAfter(logFile, logBefore); !summary.empty())
      summaries.emplace_back(name, summary);
    if (!r.problem.empty()) std::fprintf(stderr, "hotsync: %s: %s\n", name.c_str(), r.problem.c_str());
    // An error result is tested first because it outranks problem entries; a conduit that returned
    // 0 but logged new ones raises the status to kProblems.
    if (r.result != 0) {
      failed();
      std::fprintf(stderr, "hotsync: %s returned %d (0x%x)%s\n", name.c_str(), int(r.result),
                   unsigned(r.result), counters->commLost ? ": the connection to the handheld was lost" : "");
    } else if (counters->problemEntries.load() != problemsBefore) {
      status = Worse(status, ExitStatus::kProblems);
    }
  }
  if (!finished.empty()) {
    const std::string last = finished.back();
    finished.pop_back();
    std::string error;
    if (!state.SetUnfinished(last, false, error, finished))
      std::fprintf(stderr, "hotsync: %s\n", error.c_str());
  }

  if (!o.quiet) {
    std::vector<BYTE> bytes;
    std::string error;
    // Prints just what this HotSync added: with 5000 bytes at the start and 5600 now, the last
    // 600.
    if (fs::exists(logFile, ec) && quillet::palm::ReadWholeFile(logFile, bytes, error) && bytes.size() > logStart) {
      // The log is UTF-8 already.
      std::fwrite(bytes.data() + logStart, 1, bytes.size() - logStart, stdout);
    }
    std::printf("\n");
    for (const auto& [name, summary] : summaries) std::printf("%s: %s\n", name.c_str(), summary.c_str());
    // The default case stands for a failed conduit, since a usage error or a refused lock has
    // ended the program before this point.
    switch (status) {
      case ExitStatus::kClean:
        std::printf("HotSync complete.\n");
        break;
      case ExitStatus::kProblems:
        std::printf("HotSync finished with problems: see the lines beginning with \"   -\" above.\n");
        break;
      default:
        std::printf("HotSync failed: a conduit did not finish (see the messages above).\n");
        break;
    }
  }
  counters->~SessionCounters();
  munmap(mem, sizeof(quillet::palm::SessionCounters));
  return ToInt(status);
}

}  // namespace

// Options come first, since they decide which UI is started and their errors exit at once. The UI
// has to be up before Configure or Sync, which may show a conduit's dialogs, and is stopped after
// either returns.
int main(int argc, char** argv) {
  Options o = ParseOptions(argc, argv);
  const char* ui = std::getenv("QUILLET_UI");
  const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  // QUILLET_UI=qt asks for Qt dialogs too, but counts only when a display variable is set; --gui
  // is followed without that test.
  StartUi(o.gui || (ui && std::strcmp(ui, "qt") == 0 && display), argc, argv);
  int rc = o.configure ? Configure(o) : Sync(o);
  StopUi();
  return rc;
}
