// Speed of the handheld side: reading and writing a large .pdb file, and a
// HotSync that reads every modified record and writes every record back.
#include "platform/palm/Conduit.h"
#include "platform/palm/sync/HotSyncSession.h"
#include "platform/palm/sync/Pdb.h"
#include "platform/palm/sync/SyncManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {
namespace fs = std::filesystem;
using namespace quillet::palm;

// A whole To Do record of 60 bytes: no due date, priority 1, a description
// of 55 letters and an empty note (the Sync Manager refuses a database with
// a record cut short).
std::vector<BYTE> TodoRecord(int i) {
  std::vector<BYTE> r(60, BYTE('a' + i % 26));
  r[0] = r[1] = 0xFF;
  r[2] = 1;
  r[58] = r[59] = 0;
  return r;
}

PdbFile MakeDb(int n) {
  PdbFile db;
  db.name = "ToDoDB";
  db.creator = MakeFourCC("todo");
  db.type = MakeFourCC("DATA");
  db.appInfo.assign(280, 0);
  for (int i = 0; i < n; ++i)
    db.records.push_back({BYTE(i % 3 ? RECATTR_DIRTY : 0), BYTE(i % 16), DWORD(i + 1), TodoRecord(i)});
  return db;
}

void BM_ParseAndSerialize(benchmark::State& state) {
  auto bytes = SerializePdb(MakeDb(int(state.range(0))));
  for (auto _ : state) {
    PdbFile db;
    std::string error;
    if (!ParsePdb(bytes, db, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(SerializePdb(db));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseAndSerialize)->Arg(1000)->Arg(10000);

void BM_SessionReadModifiedWriteAll(benchmark::State& state) {
  fs::path dir = fs::temp_directory_path() / ("palm-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const int n = int(state.range(0));
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    WritePdbFile(dir / "ToDoDB.pdb", MakeDb(n), error);
    state.ResumeTiming();
    SessionOptions o;
    o.handheldDir = dir;
    o.faultSwitch = "";
    OpenSession(o, error);
    BYTE h = 0;
    SyncOpenDB("ToDoDB", 0, h, 0xE0);
    BYTE buf[256];
    for (;;) {
      RawRecordInfo r{};
      r.handle = h;
      r.buffer = buf;
      r.bufferSize = sizeof buf;
      if (SyncReadNextModifiedRec(r) != 0) break;
    }
    const std::vector<BYTE> record = TodoRecord(0);
    std::copy(record.begin(), record.end(), buf);
    for (int i = 0; i < n; ++i) {
      RawRecordInfo w{};
      w.handle = h;
      w.recordId = DWORD(i % 2 ? i + 1 : 0);  // half replaced, half new
      w.buffer = buf;
      w.bufferSize = sizeof buf;
      w.recordSize = 60;
      SyncWriteRec(w);
    }
    SyncResetSyncFlags(h);
    SyncCloseDB(h);
    CloseSession(error);
  }
  fs::remove_all(dir);
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SessionReadModifiedWriteAll)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
