// Costs the conduits pay per record or per HotSync: one pump of the message
// loop, reading the settings, a sealed archive round trip.
#include "platform/win/ArchiveFile.h"
#include "platform/win/Profile.h"
#include "platform/win/UI.h"

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Times one full drain of the message queue per iteration; the hook only counts its calls, which
// gives the pump something to run.
void BM_PumpOncePerRecord(benchmark::State& state) {
  long ticks = 0;
  quillet::win::SetPumpHook([&ticks] { ++ticks; });
  MSG msg;
  for (auto _ : state) {
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  // The hook refers to the local ticks, so it must be cleared before this function returns; a
  // later pump would otherwise write to a dead variable.
  quillet::win::SetPumpHook({});
  benchmark::DoNotOptimize(ticks);
}
BENCHMARK(BM_PumpOncePerRecord);

// A private Windows directory with a settings file of realistic size.
struct SettingsDir {
  SettingsDir() {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array and
    // not a string literal.
    char tmpl[] = "/tmp/quillet-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    // Set before the benchmark's first profile call, so that those calls find quillet.ini in this
    // directory.
    setenv("QUILLET_WINDIR", dir.c_str(), 1);
    std::string ini = "[GROUPWISE]\n";
    // Filler lines from Key0=0 to Key19=133 precede the keys that are looked up.
    for (int i = 0; i < 20; ++i) ini += "Key" + std::to_string(i) + "=" + std::to_string(i * 7) + "\n";
    ini += "DaysInPast=7\nDaysInFuture=30\nGWiseID=jsmith\nCONFLICT=1004\n";
    std::FILE* f = std::fopen((dir + "/quillet.ini").c_str(), "w");
    std::fputs(ini.c_str(), f);
    std::fclose(f);
  }
  ~SettingsDir() { std::filesystem::remove_all(dir); }
  std::string dir;
};

void BM_ReadSettingsOfOneSync(benchmark::State& state) {
  SettingsDir settings;
  // DaysInPast, DaysInFuture and CONFLICT are in the prepared file; the other four are not and
  // give the default 0, so both hits and misses are timed.
  const char* keys[] = {"DaysInPast", "DaysInFuture", "AutoAccept", "AutoDelete", "LOGLEVEL",
                        "CONFLICT", "Calendar"};
  for (auto _ : state) {
    UINT sum = 0;
    for (const char* k : keys) sum += GetPrivateProfileInt("GROUPWISE", k, 0, "quillet.ini");
    char id[20];
    GetPrivateProfileString("GROUPWISE", "GWiseID", "", id, sizeof id, "quillet.ini");
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_ReadSettingsOfOneSync);

void BM_WriteOneKey(benchmark::State& state) {
  SettingsDir settings;
  // The prepared file has no LibVer: the first iteration adds it, the later ones write the same
  // value again.
  for (auto _ : state) WritePrivateProfileString("GROUPWISE", "LibVer", "Lib Version - 1.07", "quillet.ini");
}
BENCHMARK(BM_WriteOneKey);

void BM_ArchiveBytesRoundTrip(benchmark::State& state) {
  const auto n = static_cast<DWORD>(state.range(0));
  for (auto _ : state) {
    CArchive out;
    for (DWORD i = 0; i < n; ++i) out << i << CString("a record's description text");
    const auto sealed = quillet::win::SealArchive(out.Buffer());
    std::vector<BYTE> body;
    quillet::win::UnsealArchive(sealed, body);
    // The reader must extract in the writer's order and types: a DWORD, then a string, n times.
    quillet::win::LoadArchiveBytes(body, [n](CArchive& in) {
      DWORD v;
      CString s;
      for (DWORD i = 0; i < n; ++i) in >> v >> s;
    });
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ArchiveBytesRoundTrip)->Arg(1000)->Arg(20000);

}  // namespace

BENCHMARK_MAIN();
