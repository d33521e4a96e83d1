/*
 * Holds the process's single session and runs its life from opening to closing. OpenSession fills
 * and checks a Session completely before making it current, so a refused opening leaves none
 * behind. CloseSession takes the session out first, then writes back its open databases and any
 * changed handheld information. Problems met on the way gather in the session's text, which
 * becomes the error of a failed close.
 */
#include "platform/palm/sync/HotSyncSession.h"

#include "platform/palm/sync/Journal.h"
#include "platform/palm/sync/SessionState.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace quillet::palm {
namespace detail {
namespace {
std::unique_ptr<Session> g_session;
}

Session* Current() { return g_session.get(); }
void SetCurrent(std::unique_ptr<Session> s) { g_session = std::move(s); }
// Moving out of g_session leaves it null, so the session counts as closed even when the writes
// that follow fail.
std::unique_ptr<Session> TakeCurrent() { return std::move(g_session); }

std::int64_t Session::Now() const {
  return options.clock ? options.clock() : std::int64_t(std::time(nullptr));
}

void Session::Problem(const std::string& text) {
  std::fprintf(stderr, "hotsync: %s\n", text.c_str());
  problems += text + "\n";
}

// The date and number are set before serialising so that the written bytes carry them. On failure
// the number is put back, so a retry does not count twice, and modified stays set, so the change
// is still known to be unwritten.
bool WriteBack(Session& s, OpenDatabase& db) {
  if (!db.modified) return true;
  db.file.modificationDate = PalmTimeFromUnix(s.Now());
  ++db.file.modificationNumber;
  std::string error;
  const std::vector<BYTE> bytes = SerializePdb(db.file);
  // The record count in a .pdb header has 16 bits: 65535 records pass, 65536 are refused before
  // the file is touched.
  if (db.file.records.size() > 0xFFFF) {
    error = db.path.string() + ": more than 65535 records";
  } else if (ReplaceFileAtomically(db.path, bytes, error)) {
    db.modified = false;
    // The next journal must be tied to the bytes just written, not to those it replaced.
    db.base = BaseOf(bytes);
    db.journalStarted = false;
    // A cut before this removal leaves a journal against the old bytes,
    // which the next load recognises as held by the file.
    DropJournal(db.path);
    return true;
  }
  --db.file.modificationNumber;
  s.Problem("could not write database " + db.name + ": " + error);
  return false;
}

}  // namespace detail

namespace {
bool ParseFault(const char* faultSwitch, detail::Session& s, std::string& error) {
  if (!faultSwitch || !*faultSwitch) return true;
  std::string text = faultSwitch;
  // "SyncWriteRec:3" gives the call "SyncWriteRec" and the count 3. A missing colon, an empty call
  // name, a count of 0 or text after the number is refused.
  auto colon = text.rfind(':');
  char* end = nullptr;
  unsigned long n = colon == std::string::npos ? 0 : std::strtoul(text.c_str() + colon + 1, &end, 10);
  if (colon == std::string::npos || colon == 0 || n == 0 || !end || *end != '\0') {
    error = "QUILLET_HH_FAULT='" + text + "': expected CALL:N (a Sync Manager call name or 'any', N >= 1)";
    return false;
  }
  s.faultCall = text.substr(0, colon);
  s.faultAt = std::uint32_t(n);
  return true;
}
}  // namespace

bool OpenSession(const SessionOptions& options, std::string& error) {
  if (detail::Current()) {
    error = "a HotSync session is already open";
    return false;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(options.handheldDir, ec)) {
    error = "handheld directory " + options.handheldDir.string() + " does not exist";
    return false;
  }
  auto s = std::make_unique<detail::Session>();
  s->options = options;
  s->handheld = Handheld(options.handheldDir);
  if (!s->handheld.LoadInfo(s->info, error)) return false;
  // The pointer to the session's own counters stays valid after SetCurrent, which moves the
  // unique_ptr and not the Session it points to.
  s->counters = options.counters ? options.counters : &s->ownCounters;
  const char* faultSwitch = options.faultSwitch ? options.faultSwitch : std::getenv("QUILLET_HH_FAULT");
  if (!ParseFault(faultSwitch, *s, error)) return false;
  if (!options.logFile.empty()) std::filesystem::create_directories(options.logFile.parent_path(), ec);
  detail::SetCurrent(std::move(s));
  return true;
}

bool CloseSession(std::string& error) {
  auto s = detail::TakeCurrent();
  if (!s) {
    error = "no HotSync session is open";
    return false;
  }
  // After a pulled cable the handheld still has every change made before it
  // (they are in the journals): the files are brought up to date with them.
  bool ok = true;
  // WriteBack stands before "&& ok" so that it runs for the remaining databases after one has
  // failed.
  for (auto& [handle, db] : s->databases) ok = detail::WriteBack(*s, db) && ok;
  if (s->infoChanged) {
    std::string why;
    if (!s->handheld.SaveInfo(s->info, why)) {
      s->Problem("could not write handheld.ini: " + why);
      ok = false;
    }
  }
  if (!ok) error = s->problems;
  return ok;
}

bool SessionIsOpen() { return detail::Current() != nullptr; }

bool SessionCommLost() {
  auto* s = detail::Current();
  return s && s->counters->commLost;
}

std::string SessionProblems() {
  auto* s = detail::Current();
  return s ? s->problems : std::string();
}

}  // namespace quillet::palm
