// The cost of one GroupWise command: a raw socket-pair round trip (the floor),
// one IDispatch call into gwserver, the same call through CGWCommand (with its
// traces), and a command that reads the store.
#include "LANTRIX32/GWCommand.h"
#include "platform/win/com/ObjBase.h"

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Points the store and drive C at a scratch folder and makes the store
// (gwserver never makes one), once.
void ScratchWorld() {
  // Initializing a function-local static runs the lambda on the first call only, so benchmarks
  // that call this later share one folder and one store.
  static bool done = [] {
    char dir[] = "/tmp/quillet-gwbench-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    setenv("QUILLET_GROUPWISE_STORE", (std::string(dir) + "/groupwise.db").c_str(), 1);
    setenv("QUILLET_DRIVE_C", dir, 1);
    // system() hands this process's environment to gwctl, so both setenv calls must come first.
    // The single quotes keep a build path with spaces one word for the shell.
    const std::string init = std::string("'") + QUILLET_BUILD_DIR_TEXT + "/bin/gwctl' init";
    if (std::system(init.c_str()) != 0) std::abort();
    return true;
  }();
  (void)done;
}

void BM_RawSocketPairRoundTrip(benchmark::State& state) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
  std::thread echo([fd = sv[1]] {
    char buf[256];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      // A read of 0, once the other end shuts down, ends the thread, as does an error or a short
      // write.
      if (n <= 0 || write(fd, buf, static_cast<size_t>(n)) != n) return;
    }
  });
  // The whole 64-byte array is sent, zero padding included, so each round trip carries the same
  // size whatever the text.
  char msg[64] = "FilterSetSource(\"1\";Inbox!;Yes!)";
  char reply[64];
  for (auto _ : state) {
    if (write(sv[0], msg, sizeof msg) != sizeof msg) std::abort();
    // A stream socket may return the reply in pieces, say 40 bytes and then 24, so reading goes on
    // until all 64 are back.
    size_t got = 0;
    while (got < sizeof reply) {
      ssize_t n = read(sv[0], reply + got, sizeof reply - got);
      if (n <= 0) std::abort();
      got += static_cast<size_t>(n);
    }
  }
  // The shutdown makes the echo thread's read return 0; without it join could wait forever. sv[1]
  // stays open until the join because the thread still uses it.
  shutdown(sv[0], SHUT_RDWR);
  close(sv[0]);
  echo.join();
  close(sv[1]);
}
BENCHMARK(BM_RawSocketPairRoundTrip);

// Makes one call with a single positional argument and aborts on failure, so a failed call never
// counts as a timing. Allocating and freeing the BSTR is part of the measured cost.
void Invoke(IDispatch* d, DISPID id, const char16_t* text) {
  VARIANT arg, result;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = SysAllocString(text);
  DISPPARAMS p{&arg, nullptr, 1, 0};
  if (FAILED(d->Invoke(id, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &p, &result, nullptr, nullptr)))
    std::abort();
  VariantClear(&arg);
  VariantClear(&result);
}

void BM_DispatchCommandToGwserver(benchmark::State& state) {
  ScratchWorld();
  CoInitialize(nullptr);
  CLSID clsid;
  IDispatch* d = nullptr;
  if (FAILED(CLSIDFromProgID(u"LantrixCmd.LantrixCmd", &clsid)) ||
      FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&d))))
    std::abort();
  // The name is resolved to its DISPID once, ahead of the loop, which then times Invoke alone.
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"ExecuteCommand")};
  DISPID id;
  d->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
  Invoke(d, id, u"FilterCreate(Calendar!)");
  for (auto _ : state) Invoke(d, id, u"FilterSetSource(\"1\";Inbox!;Yes!)");
  // The interface pointer must be released before CoUninitialize closes COM on this thread.
  d->Release();
  CoUninitialize();
}
BENCHMARK(BM_DispatchCommandToGwserver);

void BM_BridgeCommand(benchmark::State& state) {
  ScratchWorld();
  CGWCommand gw;
  gw.ExecuteCommand("FilterCreate(Calendar!)");
  // Same command text as in BM_DispatchCommandToGwserver, so the two results can be compared
  // directly.
  for (auto _ : state) gw.ExecuteCommand("FilterSetSource(\"1\";Inbox!;Yes!)");
}
BENCHMARK(BM_BridgeCommand);

void BM_BridgeStoreRead(benchmark::State& state) {
  ScratchWorld();
  CGWCommand gw;
  gw.ExecuteCommand("ViewOpen(Appointment!;No!)");
  gw.ExecuteCommand("ItemMessageIDFromView()");
  std::string id(gw.m_ResultText);
  gw.ExecuteCommand(("ItemSetText(\"" + id + "\";Subject!;\"Bench\";No!)").c_str());
  gw.ExecuteCommand("ItemSend()");
  // Built before the loop to keep string joining out of the timing.
  std::string read = "ItemGetText(\"" + id + "\";Subject!)";
  for (auto _ : state) gw.ExecuteCommand(read.c_str());
  // The library may run this function several times while choosing an iteration count, and each
  // run creates an item in the shared store.
  gw.ExecuteCommand(("ItemDelete(\"" + id + "\";No!)").c_str());
}
BENCHMARK(BM_BridgeStoreRead);

}  // namespace

BENCHMARK_MAIN();
