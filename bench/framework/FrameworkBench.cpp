// Whole synchronizations of the test conduit's monitor, in process, through
// a real HotSync session and real files: how the time of a slow HotSync
// grows from 1,000 to 10,000 records. Goal: linear-ish growth (the per-record
// sorts of the record rule cost nothing on a table already in order), and a
// 10,000-record slow sync well within a few seconds.
//
//   SlowSyncNewDesktop  every handheld record is new to an empty desktop
//                       (one append per record between the rule's sorts)
//   SlowSyncInStep      desktop, backup and handheld hold the same records
//   FastSyncFewChanges  1% of the handheld's records changed
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "framework/ConduitEntry.h"
#include "framework/LogMessages.h"
#include "framework/tests/TestConduit.h"
#include "platform/palm/sync/Handheld.h"
#include "platform/palm/sync/HotSyncSession.h"
#include "platform/palm/sync/Pdb.h"

namespace fs = std::filesystem;

namespace {

HMODULE Module() {
  static const HMODULE module = [] {
    HMODULE m = ConduitEntry_ModuleOf(reinterpret_cast<const void*>(&Module));
    RegisterConduitStrings(m);
    return m;
  }();
  return module;
}

struct World {
  fs::path root, handheld, desktop;
  World() {
    char pattern[] = "/tmp/framework-bench-XXXXXX";
    root = mkdtemp(pattern);
    handheld = root / "handheld";
    desktop = root / "desk";
    fs::create_directories(handheld);
    fs::create_directories(desktop);
    quillet::palm::HandheldInfo info;
    info.userName = "Bench";
    info.lastSyncPc = 77;
    std::string error;
    quillet::palm::Handheld(handheld).SaveInfo(info, error);
  }
  ~World() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path DataFile() const { return desktop / "records.dat"; }
};

// Shuffled ids, so the desktop's appends land all over the sorted order.
std::vector<DWORD> Ids(int n) {
  std::vector<DWORD> ids;
  for (int i = 0; i < n; ++i) ids.push_back(DWORD(1000 + 3 * i));
  std::mt19937 rng(11);
  std::shuffle(ids.begin(), ids.end(), rng);
  return ids;
}

std::string TextOf(DWORD id) { return "a record of ordinary length, number " + std::to_string(id); }

void WriteHandheld(const World& w, const std::vector<DWORD>& ids, int dirtyEvery) {
  quillet::palm::PdbFile db;
  db.name = "TestRecDB";
  db.type = MakeFourCC("DATA");
  db.creator = MakeFourCC("tsts");
  db.appInfo.assign(kTestAppInfoSize, 0);
  std::memcpy(db.appInfo.data() + 2, "Unfiled", 7);
  DWORD seed = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    quillet::palm::PdbRecord r;
    r.uniqueId = ids[i];
    r.attributes = (dirtyEvery > 0 && i % size_t(dirtyEvery) == 0) ? RECATTR_DIRTY : 0;
    const std::string text = TextOf(ids[i]) + (r.attributes ? " changed" : "");
    r.data.assign(text.begin(), text.end());
    r.data.push_back(0);
    db.records.push_back(std::move(r));
    seed = std::max(seed, ids[i]);
  }
  db.uniqueIdSeed = seed + 1;
  std::string error;
  quillet::palm::WritePdbFile(w.handheld / "TestRecDB.pdb", db, error);
}

void WriteTable(const fs::path& file, const std::vector<DWORD>& ids) {
  CTestTable table;
  CBaseRecord r(table, 0);
  for (DWORD id : ids) {
    table.AppendBlankRecord(r);
    r.SetRecordId(id);
    r.SetStringField(TR_TEXT, CString(TextOf(id).c_str()));
  }
  table.GetCategoryManager()->Add(CCategory(0, 0, "Unfiled"));
  table.SaveTo(file.c_str());
}

void NoProgress(const char*) {}

LONG RunSync(const World& w, LONG syncType) {
  quillet::palm::SessionOptions options;
  options.handheldDir = w.handheld;
  options.pcId = 77;
  options.faultSwitch = "";
  std::string error;
  if (!quillet::palm::OpenSession(options, error)) return -1;
  SyncProperties props;
  std::memset(&props, 0, sizeof props);
  props.syncType = syncType;
  const std::string dir = w.desktop.string() + "/";
  std::strncpy(props.directory, dir.c_str(), sizeof props.directory - 1);
  std::strncpy(props.localName, "records.dat", sizeof props.localName - 1);
  char name[] = "TestRecDB";
  props.remoteNames[0] = name;
  LONG result;
  {
    CTestMonitor monitor(&NoProgress, props, Module());
    result = monitor.Dispatch();
  }
  quillet::palm::CloseSession(error);
  return result;
}

void Run(benchmark::State& state, bool desktopFilled, int dirtyEvery, LONG syncType) {
  const int n = int(state.range(0));
  const auto ids = Ids(n);
  for (auto _ : state) {
    state.PauseTiming();
    World w;
    WriteHandheld(w, ids, dirtyEvery);
    if (desktopFilled) {
      WriteTable(w.DataFile(), ids);
      WriteTable(w.desktop / "records.bak", ids);
    }
    state.ResumeTiming();
    if (RunSync(w, syncType) != 0) state.SkipWithError("synchronization failed");
    state.PauseTiming();
    // the World's files go away outside the timing
    {
      World gone = std::move(w);
    }
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

void SlowSyncNewDesktop(benchmark::State& state) { Run(state, false, 0, 1); }
void SlowSyncInStep(benchmark::State& state) { Run(state, true, 0, 1); }
void FastSyncFewChanges(benchmark::State& state) { Run(state, true, 100, 0); }

}  // namespace

BENCHMARK(SlowSyncNewDesktop)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(SlowSyncInStep)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(FastSyncFewChanges)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
