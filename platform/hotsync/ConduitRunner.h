// ConduitRunner: loads one conduit library and runs one HotSync of its
// database through OpenConduit.
//
// The library is opened with dlopen (never linked). OpenConduit runs, by
// default, in a forked child process that opens the HotSync session, calls
// the conduit and closes the session: a conduit that crashes is reported as
// a failed conduit, and since the handheld's databases are only written back
// whole (atomically, at close and at the session's end), a crash leaves
// every database as it was when last closed. In-process runs (needed for Qt
// dialogs, which do not survive a fork) keep the same session rules.
#pragma once

#include "platform/hotsync/ConduitRegistry.h"
#include "platform/palm/Conduit.h"
#include "platform/palm/sync/HotSyncSession.h"

#include <filesystem>
#include <string>

namespace quillet::hotsync {

struct LoadedConduit {
  void* handle = nullptr;
  OpenConduitFn open = nullptr;
  GetConduitNameFn name = nullptr;
  GetConduitVersionFn version = nullptr;
  ConfigureConduitFn configure = nullptr;  // optional
  // COM's usage calls, when the conduit's libraries use COM: the host holds
  // COM use around the conduit's run, so that one server serves the
  // conduit's objects one after another, and lets it go after.
  HRESULT (*comHold)(void** cookie) = nullptr;
  HRESULT (*comLetGo)(void* cookie) = nullptr;
  std::string displayName;
  DWORD versionNumber = 0;
};

// False with a message when the library is missing or lacks an entry point.
bool LoadConduit(const ConduitEntry& entry, const std::filesystem::path& library, LoadedConduit& out,
                 std::string& error);
void UnloadConduit(LoadedConduit& c);

struct RunRequest {
  const ConduitEntry* entry = nullptr;
  std::filesystem::path handheldDir;
  std::filesystem::path conduitDir;  // <desktop>/<user>/<subfolder>
  std::filesystem::path logFile;
  std::string userName;  // handheld text
  DWORD pcId = 0;
  LONG syncType = 0;
  LONG firstSync = 0;
  bool fork = true;
  bool showProgress = false;
  palm::SessionCounters* counters = nullptr;
};

struct RunOutcome {
  bool ran = false;       // OpenConduit returned (crashed or host failures: false)
  LONG result = -1;       // OpenConduit's result
  std::string problem;    // what went wrong around the conduit, for the user
  std::uint32_t records = 0;
};

// Fills the 1198-byte properties record field by field; false when a path
// does not fit its field.
bool FillProperties(const RunRequest& req, SyncProperties& props, std::string& error);

RunOutcome RunConduit(const RunRequest& req, LoadedConduit& conduit);

}  // namespace quillet::hotsync
