// A small conduit for the host's tests. Each HotSync it opens (or creates)
// its database, reads the system information, the application block, every
// record by index and every modified record, adds two records, purges the
// deleted ones, logs a message under its header line, resets the sync flags
// and closes, checking every answer. It writes what it saw, one line each,
// to $TEST_CONDUIT_REPORT, and stops at the first error, returning it.
// TEST_CONDUIT_CRASH=1 makes it crash after its first write;
// TEST_CONDUIT_WAIT=FILE makes it write its process id to FILE after its
// first write and wait there (30 s at most) for the test to kill something;
// TEST_CONDUIT_MESSAGE=N logs its message with activity N (none without it);
// TEST_CONDUIT_END=21 ends with "finished with problems" and still answers 0.
#include "platform/palm/Conduit.h"
#include "platform/palm/sync/HotSyncLog.h"
#include "platform/palm/sync/SyncManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

std::FILE* g_report = nullptr;

void Report(const std::string& line) {
  if (g_report) {
    std::fprintf(g_report, "%s\n", line.c_str());
    std::fflush(g_report);
  }
}

#define CHECK(call)                                                           \
  do {                                                                        \
    LONG e_ = (call);                                                         \
    if (e_ != 0) {                                                            \
      char buf_[128];                                                         \
      std::snprintf(buf_, sizeof buf_, "error %s 0x%x", #call, unsigned(e_)); \
      Report(buf_);                                                           \
      return e_;                                                              \
    }                                                                         \
  } while (0)

std::string Describe(const char* what, const RawRecordInfo& r) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s id=%u attrs=0x%02x cat=%d size=%u", what, r.recordId, r.attributes,
                int(r.categoryId), r.recordSize);
  return buf;
}

LONG Run(PROGRESSFN progress, SyncProperties& props) {
  SystemInfo si{};
  BYTE pid[255];
  si.productId = pid;
  si.productIdSize = sizeof pid;
  CHECK(SyncReadSystemInfo(si));
  Report("rom " + std::to_string(si.romVersion >> 24) + " type " + std::to_string(props.syncType) + " first " +
         std::to_string(props.firstSync) + " dir " + props.directory + " file " + props.localName);
  DWORD conduit = 0;
  CHECK(SyncRegisterConduit(conduit));
  LogAddEntry("", LOG_ACTIVITY_SYNC_START, 0);

  BYTE db = 0;
  LONG e = SyncOpenDB(props.remoteNames[0], 0, db, 0xE0);
  if (e == SYNCERR_NOT_FOUND) {
    DbCreateRecord c{};
    c.creator = props.creator;
    c.type = props.dbType;
    c.cardNo = props.cardNo;
    std::snprintf(c.name, sizeof c.name, "%s", props.remoteNames[0]);
    CHECK(SyncCreateDB(c));
    db = c.handle;
    Report("created");
  } else {
    CHECK(e);
  }

  BYTE block[800];
  AppInfoDescriptor ai{};
  std::snprintf(ai.dbName, sizeof ai.dbName, "%s", props.remoteNames[0]);
  ai.buffer = block;
  ai.bufferSize = sizeof block;
  CHECK(SyncReadDBAppInfoBlock(db, ai));
  Report("appinfo " + std::to_string(ai.bytesRead));

  BYTE buf[4096];
  for (WORD i = 0;; ++i) {
    RawRecordInfo r{};
    r.handle = db;
    r.index = i;
    r.buffer = buf;
    r.bufferSize = sizeof buf;
    e = SyncReadRecordByIndex(r);
    if (e == SYNCERR_NOT_FOUND) break;
    CHECK(e);
    Report(Describe("index", r));
  }
  for (;;) {
    RawRecordInfo r{};
    r.handle = db;
    r.buffer = buf;
    r.bufferSize = sizeof buf;
    e = SyncReadNextModifiedRec(r);
    if (e == SYNCERR_NOT_FOUND) break;
    CHECK(e);
    Report(Describe("modified", r));
  }

  // Two new To Do records: no due date, priority 2, a description, no note.
  for (int n = 1; n <= 2; ++n) {
    char data[64];
    int len = std::snprintf(data + 3, sizeof data - 3, "Desktop task %d", n);
    data[0] = char(0xFF);
    data[1] = char(0xFF);
    data[2] = 2;
    data[3 + len] = 0;
    data[4 + len] = 0;
    RawRecordInfo w{};
    w.handle = db;
    w.recordId = 0;
    w.buffer = reinterpret_cast<BYTE*>(data);
    w.bufferSize = sizeof data;
    w.recordSize = DWORD(5 + len);
    w.categoryId = 1;
    CHECK(SyncWriteRec(w));
    Report("wrote " + std::to_string(w.recordId));
    progress(("wrote record " + std::to_string(n)).c_str());
    if (const char* crash = std::getenv("TEST_CONDUIT_CRASH"); crash && *crash == '1') std::abort();
    if (const char* wait = std::getenv("TEST_CONDUIT_WAIT"); wait && *wait && n == 1) {
      const std::string tmp = std::string(wait) + ".part";
      if (std::FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fprintf(f, "%d\n", int(getpid()));
        std::fclose(f);
        std::rename(tmp.c_str(), wait);
      }
      for (int i = 0; i < 300; ++i) usleep(100000);
    }
  }

  CHECK(SyncPurgeDeletedRecs(db));
  if (const char* m = std::getenv("TEST_CONDUIT_MESSAGE"); m && *m) {
    if (LogConduitMessageCount() == 0) LogAddEntry("-- Test Conduit", LOG_ACTIVITY_TEXT, 0);
    LogAddEntry("   - a message line, as given", std::atoi(m), 0);
    if (LogConduitMessageCount() == 0) LogAddEntry("-- header again (wrong)", LOG_ACTIVITY_TEXT, 0);
    LogAddEntry("     a continuation line", LOG_ACTIVITY_TEXT, 0);
  }

  WORD count = 0;
  CHECK(SyncGetDBRecordCount(db, count));
  Report("count " + std::to_string(count));
  // The conduit's data file, so the next automatic HotSync may be fast.
  if (std::FILE* f = std::fopen((std::string(props.directory) + props.localName).c_str(), "a")) std::fclose(f);
  CHECK(SyncResetSyncFlags(db));
  CHECK(SyncCloseDB(db));
  const char* end = std::getenv("TEST_CONDUIT_END");
  LogAddEntry("Test Conduit",
              end && std::strcmp(end, "21") == 0 ? LOG_ACTIVITY_SYNC_PROBLEMS : LOG_ACTIVITY_SYNC_OK, 0);
  LogAddEntry("   Summary: as the test conduit sees it", LOG_ACTIVITY_TEXT, 0);
  CHECK(SyncUnRegisterConduit(conduit));
  return 0;
}

}  // namespace

extern "C" {

QUILLET_EXPORT LONG OpenConduit(PROGRESSFN progress, SyncProperties& props) {
  if (!progress) return -1;
  const char* path = std::getenv("TEST_CONDUIT_REPORT");
  g_report = path ? std::fopen(path, "a") : nullptr;
  LONG r = Run(progress, props);
  if (r != 0) LogAddEntry("Test Conduit", LOG_ACTIVITY_SYNC_PROBLEMS, 0);
  if (g_report) std::fclose(g_report);
  g_report = nullptr;
  return r;
}

QUILLET_EXPORT LONG GetConduitName(char* name, DWORD size) {
  const char text[] = "Test Conduit";
  WORD n = WORD(size & 0xFFFF);
  if (!name || n == 0) return -1;
  std::snprintf(name, n, "%s", text);
  return 0;
}

QUILLET_EXPORT DWORD GetConduitVersion() { return 0x0101; }

// Stores what TEST_CONDUIT_CHOICE says: "KIND TYPE" (1 standing, 2 next).
QUILLET_EXPORT LONG ConfigureConduit(ConduitPreferences* prefs) {
  const char* choice = std::getenv("TEST_CONDUIT_CHOICE");
  if (!prefs || !choice) return -1;
  int kind = 0, type = 0;
  if (std::sscanf(choice, "%d %d", &kind, &type) != 2) return -1;
  prefs->preferenceKind = kind;
  prefs->syncType = type;
  return 0;
}
}
