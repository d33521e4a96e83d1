// The table work of one slow synchronization: for every handheld record the
// desktop and backup tables are sorted by record id and searched by id, some
// records are new and appended, statuses change; at the end the desktop is
// sorted by status. Goal: a 10,000-record pass well under a second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/palm/table/ToDoTable.h"

namespace {

void Fill(CToDoTable& t, const std::vector<DWORD>& ids) {
  CBaseRecord r(t, 0);
  for (DWORD id : ids) {
    t.AppendBlankRecord(r);
    r.SetRecordId(id);
    r.SetStringField(TD_DESCRIPTION, "a to-do item of ordinary length");
  }
}

void SlowSyncPass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<DWORD> ids(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) ids[static_cast<std::size_t>(i)] = 2000u + 2u * static_cast<DWORD>(i);
  std::mt19937 rng(7);
  std::shuffle(ids.begin(), ids.end(), rng);
  // The handheld holds the desktop's records and 10% more that are new, with
  // ids among the old ones (each append lands inside the sorted order).
  std::vector<DWORD> handheld = ids;
  for (int i = 0; i < n / 10; ++i) handheld.push_back(ids[rng() % ids.size()] + 1u);
  std::shuffle(handheld.begin(), handheld.end(), rng);

  for (auto _ : state) {
    state.PauseTiming();
    CToDoTable desktop, backup, remote;
    Fill(desktop, ids);
    Fill(backup, ids);
    CBaseRecord h(remote, 0);
    remote.AppendBlankRecord(h);
    state.ResumeTiming();

    CBaseRecord p(desktop, 0), b(backup, 0), added(desktop, 0);
    for (DWORD id : handheld) {
      h.SetRecordId(id);
      desktop.SortByRecordId();
      backup.SortByRecordId();
      backup.FindRecordById(id, b);
      if (desktop.FindRecordById(id, p) == 0) {
        p.SetStatus(fldStatusNONE);
      } else {
        desktop.AppendDuplicateRecord(h, added, 1);
      }
    }
    desktop.SortByStatus();
    benchmark::DoNotOptimize(desktop.GetRecordCount());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(handheld.size()));
}
BENCHMARK(SlowSyncPass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A first synchronization: every desktop record is new (record id 0, status
// added); the send step sorts by status and gives each its handheld id.
void FirstSyncSend(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    CToDoTable desktop;
    Fill(desktop, std::vector<DWORD>(static_cast<std::size_t>(n), 0u));
    CBaseRecord p(desktop, 0);
    for (LONG row = 0; desktop.GetRecordAt(row, p) == 0; ++row) p.SetStatus(fldStatusADD);
    state.ResumeTiming();

    desktop.SortByStatus();
    DWORD next = 0x100000;
    for (LONG row = 0; desktop.GetRecordAt(row, p) == 0; ++row) {
      p.SetStatus(fldStatusNONE);
      p.SetRecordId(next++);
    }
    desktop.PurgeDeletedRecords();
    benchmark::DoNotOptimize(desktop.GetRecordCount());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(FirstSyncSend)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
