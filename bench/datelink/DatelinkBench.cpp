// The calendar monitor's record passes, in process, through a real HotSync
// session and real files, and the packer on its own. Goal: a slow HotSync of
// 10,000 appointments within a few seconds, growing about linearly with the
// number of records.
//
//   SlowSyncNewDesktop  every handheld appointment is new to an empty desktop
//   SlowSyncInStep      desktop, backup and handheld hold the same appointments
//   FastSyncFewChanges  1% of the handheld's appointments changed
//   PackUnpack          one repeating appointment with exceptions and a note
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "datelink/DateBookConverter.h"
#include "datelink/GwiseConduitMonitor.h"
#include "framework/LogMessages.h"
#include "platform/palm/sync/Handheld.h"
#include "platform/palm/sync/HotSyncSession.h"
#include "platform/palm/sync/Pdb.h"

namespace fs = std::filesystem;

namespace {

// The same handle must go to RegisterConduitStrings, the monitor and UnregisterConduitStrings.
const HMODULE kModule = reinterpret_cast<HMODULE>(0x6B6B000);
void Progress(const char*) {}

// Packs one handheld record. The date word holds the years since 1904 from bit 9 up, the month in
// bits 5 to 8 and the day below, high byte first: record 0 is 1 January 2026, 0xF421, from 08:00
// to 09:30. Days stop at 28, so they exist in every month. The text ends with a zero byte.
std::vector<BYTE> Appointment(int i) {
  const WORD date = WORD(((2026 - 1904) << 9) | ((1 + i % 12) << 5) | (1 + i % 28));
  std::vector<BYTE> r = {BYTE(8 + i % 10), 0, BYTE(9 + i % 10), 30, BYTE(date >> 8), BYTE(date), 0x04, 0};
  const std::string text = "Appointment number " + std::to_string(i);
  r.insert(r.end(), text.begin(), text.end());
  r.push_back(0);
  return r;
}

// A handheld directory with its date book and an empty desktop directory, removed again with the
// object. The constructor also points QUILLET_WINDIR, which is shared by the whole process, at
// this world.
struct World {
  fs::path root, handheld, desktop;
  explicit World(int records) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/datelink-bench-XXXXXX";
    root = mkdtemp(pattern);
    handheld = root / "handheld";
    desktop = root / "desk";
    fs::create_directories(handheld);
    fs::create_directories(desktop);
    setenv("QUILLET_WINDIR", (root / "win").c_str(), 1);
    quillet::palm::HandheldInfo info;
    info.userName = "Bench";
    std::string error;
    quillet::palm::Handheld(handheld).SaveInfo(info, error);
    quillet::palm::PdbFile db;
    db.name = "DatebookDB";
    db.type = MakeFourCC("DATA");
    db.creator = MakeFourCC("date");
    db.appInfo.assign(DB_APPINFO_SIZE, 0);
    // The category names start after the first two bytes of the block, 16 bytes each, and this
    // fills the first.
    std::snprintf(reinterpret_cast<char*>(&db.appInfo[2]), 16, "Unfiled");
    // Each record gets its own unique id and is marked dirty, as if just entered on the handheld.
    for (int i = 0; i < records; ++i)
      db.records.push_back({RECATTR_DIRTY, 0, DWORD(0x100000 + i), Appointment(i)});
    quillet::palm::WritePdbFile(handheld / "DatebookDB.pdb", db, error);
    RegisterConduitStrings(kModule);
  }
  ~World() {
    UnregisterConduitStrings(kModule);
    std::error_code ec;
    // The error_code form reports a failure without throwing, which a destructor must not do.
    fs::remove_all(root, ec);
  }
  // Runs one sync through a session of its own; the benchmarks pass 1 for a slow sync and 0 for a
  // fast one. The inner block destroys the monitor before the session is closed.
  LONG Sync(LONG type) {
    quillet::palm::SessionOptions options;
    options.handheldDir = handheld;
    std::string error;
    quillet::palm::OpenSession(options, error);
    SyncProperties props{};
    props.syncType = type;
    std::snprintf(props.directory, sizeof props.directory, "%s/", desktop.c_str());
    std::snprintf(props.localName, sizeof props.localName, "datebook.dat");
    static char name[] = "DatebookDB";
    props.remoteNames[0] = name;
    LONG rc;
    {
      CGwiseConduitMonitor monitor(&Progress, props, kModule);
      rc = monitor.Dispatch();
    }
    quillet::palm::CloseSession(error);
    return rc;
  }
  // Changes every n-th record, starting with the first: with 1,000 records and a step of 100,
  // those are 0, 100 and so on to 900, ten in all. The step must be above zero or the loop would
  // not advance.
  void Dirty(int every) {
    quillet::palm::PdbFile db;
    std::string error;
    quillet::palm::ReadPdbFile(handheld / "DatebookDB.pdb", db, error);
    for (std::size_t i = 0; i < db.records.size(); i += std::size_t(every)) {
      db.records[i].attributes |= RECATTR_DIRTY;
      db.records[i].data.back() = 0;
      // The mark goes in before the closing zero, so it becomes part of the text. Each call adds
      // another one, so the records differ again in every iteration.
      db.records[i].data.insert(db.records[i].data.end() - 1, '!');
    }
    quillet::palm::WritePdbFile(handheld / "DatebookDB.pdb", db, error);
  }
};

void SlowSyncNewDesktop(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Every iteration needs a new world, because one sync already fills the desktop.
    World w(int(state.range(0)));
    state.ResumeTiming();
    if (w.Sync(1) != 0) state.SkipWithError("sync failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void SlowSyncInStep(benchmark::State& state) {
  World w(int(state.range(0)));
  // This untimed sync brings both sides into step, so the loop measures comparing records rather
  // than adding them.
  if (w.Sync(1) != 0) state.SkipWithError("first sync failed");
  for (auto _ : state)
    if (w.Sync(1) != 0) state.SkipWithError("sync failed");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void FastSyncFewChanges(benchmark::State& state) {
  World w(int(state.range(0)));
  if (w.Sync(1) != 0) state.SkipWithError("first sync failed");
  for (auto _ : state) {
    state.PauseTiming();
    // One record in a hundred changes while the clock is stopped.
    w.Dirty(100);
    state.ResumeTiming();
    if (w.Sync(0) != 0) state.SkipWithError("sync failed");
  }
  // Counts all records, not just the changed ones, so the rate can be set beside the slow syncs.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void PackUnpack(benchmark::State& state) {
  CGwiseTable table;
  CGwiseRecord rec(table);
  table.AppendBlankAppointment(rec);
  rec.SetStartTime(1767254400);
  rec.SetEndTime(1767258000);
  rec.SetDescription("Weekly review");
  rec.SetNote("agenda\r\nminutes\r\nactions");
  rec.SetRepWeekly(CWeekly(0x2A, 1, 1, -1, 0));
  // The exceptions lie seven days apart, beginning with the day of the appointment itself.
  for (int d = 0; d < 10; ++d) rec.AddException(1767254400 + d * 7 * 86400);
  CDateBookConverter packer;
  std::vector<BYTE> buffer(0xFFFF);
  CGwiseTable other;
  CGwiseRecord back(other);
  other.AppendBlankAppointment(back);
  for (auto _ : state) {
    // Each round starts with a cleared record header over the same buffer; Pack fills it and
    // Unpack reads it back into the second table's record.
    RawRecordInfo raw{};
    raw.buffer = buffer.data();
    raw.bufferSize = 0xFFFF;
    packer.Pack(rec, raw);
    packer.Unpack(back, raw);
  }
}

}  // namespace

// The two sizes are ten times apart, so linear growth shows as about ten times the time.
BENCHMARK(SlowSyncNewDesktop)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(SlowSyncInStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(FastSyncFewChanges)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(PackUnpack);
BENCHMARK_MAIN();
