// SessionState: the one HotSync session of the process, shared by the Sync
// Manager, the HotSync log and the host's session calls. Internal to the
// library.
#pragma once

#include "platform/palm/sync/Handheld.h"
#include "platform/palm/sync/HotSyncSession.h"
#include "platform/palm/sync/Journal.h"
#include "platform/palm/sync/Pdb.h"

#include <map>
#include <memory>
#include <string>

namespace quillet::palm::detail {

struct OpenDatabase {
  std::string name;
  std::filesystem::path path;
  PdbFile file;
  BYTE mode = 0;
  bool modified = false;
  JournalBase base;                // the file as it is on disk
  bool journalStarted = false;     // a journal against `base` holds this session's changes
  std::size_t modifiedCursor = 0;  // next index for SyncReadNextModifiedRec
  DWORD topId = 0;                 // no record id is above this
};

struct Session {
  SessionOptions options;
  Handheld handheld{""};
  HandheldInfo info;
  bool infoChanged = false;
  SessionCounters ownCounters;
  SessionCounters* counters = nullptr;
  std::map<BYTE, OpenDatabase> databases;
  BYTE nextHandle = 1;
  DWORD nextConduitHandle = 1;
  std::string faultCall;  // empty: no fault switch
  std::uint32_t faultAt = 0;
  WORD conduitMessages = 0;
  std::string problems;

  std::int64_t Now() const;
  void Problem(const std::string& text);
};

// Null when no session is open.
Session* Current();
void SetCurrent(std::unique_ptr<Session> s);
std::unique_ptr<Session> TakeCurrent();

// Writes one database back when it changed; false with a problem noted.
bool WriteBack(Session& s, OpenDatabase& db);

}  // namespace quillet::palm::detail
