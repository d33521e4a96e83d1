// One HotSync of the Date Book with GroupWise processing on, through the real
// hotsync and gwserver: N appointments in GroupWise and N other appointments
// on the handheld, all inside the sync window. The first HotSync lands the
// GroupWise appointments on the handheld and creates the handheld's in
// GroupWise; the second finds nothing to do but must still compare every
// record. Both should grow close to linearly with N.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LANTRIX32/GWCommand.h"
#include "platform/palm/sync/Pdb.h"
#include "platform/palm/sync/SyncManager.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBuild = QUILLET_BUILD_DIR_TEXT;

int Run(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Points every directory the programs use into `root`.
void UseRoot(const fs::path& root) {
  setenv("HOME", root.c_str(), 1);
  setenv("QUILLET_WINDIR", (root / "windows").c_str(), 1);
  setenv("QUILLET_DRIVE_C", (root / "drive_c").c_str(), 1);
  setenv("QUILLET_GROUPWISE_STORE", (root / "gw.db").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / ".config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / ".data").c_str(), 1);
  setenv("XDG_STATE_HOME", (root / ".state").c_str(), 1);
}

// A template world of size n, made once: settings, GroupWise store, handheld.
fs::path Template(int n) {
  const fs::path root = fs::temp_directory_path() / ("calgw-bench-" + std::to_string(getpid())) / std::to_string(n);
  if (fs::exists(root / "ready")) return root;
  fs::remove_all(root);
  fs::create_directories(root / "windows");
  fs::create_directories(root / "drive_c");
  UseRoot(root);
  // A HotSync never makes a store: GroupWise must have one.
  if (Run({(kBuild / "bin" / "gwctl").string(), "init"}) != 0) std::fprintf(stderr, "gwctl init failed\n");
  std::ofstream(root / "windows" / "quillet.ini")
      << "[GROUPWISE]\nCalendar=1\nDaysInPast=1\nDaysInFuture=120\nCONFLICT=1001\nAutoDelete=1\nLOGLEVEL=0\n";

  // One quarter of an hour per pair, round the clock from tomorrow on: the
  // GroupWise appointment takes its first five minutes, the handheld's
  // minutes 7 to 12, so no two overlap.
  const time_t first = std::time(nullptr) / 86400 * 86400 + 2 * 86400;
  auto slot = [first](int i) { return first + (i / 96) * 86400 + (i % 96) * 900; };
  {
    CGWCommand gw;
    for (int i = 0; i < n; ++i) {
      gw.ExecuteCommand("ViewOpen(Appointment!;No!)");
      gw.ExecuteCommand("ItemMessageIDFromView()");
      const std::string id = gw.m_ResultText.str();
      const time_t s = slot(i);
      std::tm a{}, b{};
      const time_t e = s + 300;
      localtime_r(&s, &a);
      localtime_r(&e, &b);
      char text[256];
      std::snprintf(text, sizeof text, "ItemSetText(\"%s\";Subject!;\"GroupWise %d\";No!)", id.c_str(), i);
      gw.ExecuteCommand(text);
      std::snprintf(text, sizeof text,
                    "ItemSetDate(\"%s\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\";\"%d\")", id.c_str(),
                    a.tm_mday, a.tm_mon + 1, a.tm_year + 1900, a.tm_min, a.tm_hour, b.tm_mday, b.tm_mon + 1,
                    b.tm_year + 1900, b.tm_min, b.tm_hour);
      gw.ExecuteCommand(text);
      gw.ExecuteCommand("ItemSend()");
    }
  }

  Run({(kBuild / "bin" / "palmdb").string(), "init", (root / "hh").string(), "--user", "Ann"});
  quillet::palm::PdbFile db;
  std::string error;
  quillet::palm::ReadPdbFile(root / "hh" / "DatebookDB.pdb", db, error);
  for (int i = 0; i < n; ++i) {
    const time_t s = slot(i) + 7 * 60;
    const time_t e = s + 5 * 60;
    std::tm t{}, u{};
    localtime_r(&s, &t);
    localtime_r(&e, &u);
    const WORD date = WORD(((t.tm_year + 1900 - 1904) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    quillet::palm::PdbRecord r;
    r.attributes = RECATTR_DIRTY;
    r.uniqueId = DWORD(0x200000 + i);
    r.data = {BYTE(t.tm_hour), BYTE(t.tm_min), BYTE(u.tm_hour), BYTE(u.tm_min), BYTE(date >> 8), BYTE(date), 0x04, 0};
    const std::string d = "Handheld " + std::to_string(i);
    r.data.insert(r.data.end(), d.begin(), d.end());
    r.data.push_back(0);
    db.records.push_back(r);
  }
  quillet::palm::WritePdbFile(root / "hh" / "DatebookDB.pdb", db, error);
  std::ofstream(root / "ready") << "";
  return root;
}

// A fresh copy of the template world to sync in.
fs::path Fresh(int n) {
  const fs::path from = Template(n);
  const fs::path to = from.parent_path() / (std::to_string(n) + "-run");
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
  UseRoot(to);
  return to;
}

int HotSync(const fs::path& root) {
  return Run({(kBuild / "bin" / "hotsync").string(), "--handheld", (root / "hh").string(), "--desktop",
              (root / "desktop").string(), "--conduit", "datebook", "--quiet"});
}

// After a first HotSync the handheld holds both sides' appointments.
bool Merged(const fs::path& root, int n) {
  quillet::palm::PdbFile db;
  std::string error;
  return quillet::palm::ReadPdbFile(root / "hh" / "DatebookDB.pdb", db, error) &&
         db.records.size() == static_cast<std::size_t>(2 * n);
}

void BM_FirstHotSync(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path root = Fresh(n);
    state.ResumeTiming();
    if (HotSync(root) != 0) state.SkipWithError("hotsync failed");
    state.PauseTiming();
    if (!Merged(root, n)) state.SkipWithError("the handheld does not hold both sides");
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

void BM_SecondHotSync(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path root = Fresh(n);
    if (HotSync(root) != 0) state.SkipWithError("first hotsync failed");
    state.ResumeTiming();
    if (HotSync(root) != 0) state.SkipWithError("hotsync failed");
  }
  state.SetComplexityN(n);
}

BENCHMARK(BM_FirstHotSync)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK(BM_SecondHotSync)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(fs::temp_directory_path() / ("calgw-bench-" + std::to_string(getpid())));
  return 0;
}
