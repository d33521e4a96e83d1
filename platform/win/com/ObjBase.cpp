// COM activation: the per-thread apartment count, the class lookup and the
// proxy that speaks to a local server child.
#include "platform/win/com/ObjBase.h"

#include "platform/win/com/LocalServer.h"
#include "platform/win/com/Registry.h"
#include "platform/win/com/Wire.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace quillet::com;
namespace fs = std::filesystem;

thread_local int t_apartmentDepth = 0;
// CoIncrementMTAUsage calls not yet undone: while there are any, released
// servers that can serve again are kept.
std::atomic<int> g_usage{0};

// Classes seen by CLSIDFromProgID, so that CoCreateInstance starts the
// server of the very registration the ProgID was found in.
std::mutex g_classesMutex;
std::vector<ClassEntry> g_classes;

int ReplyTimeoutMs() {
  if (const char* env = std::getenv("QUILLET_COM_TIMEOUT_MS"); env && *env) {
    char* end = nullptr;
    long v = std::strtol(env, &end, 10);
    if (end && *end == '\0' && v > 0 && v < 24L * 3600 * 1000) return static_cast<int>(v);
  }
  return 30000;
}

// Waits for the child, killing it when it does not leave within graceMs.
// The wait is on the process's own descriptor, so a child that leaves at
// once is reaped at once; where the kernel has none, in short naps.
void Reap(pid_t pid, int graceMs) {
  if (pid <= 0) return;
  int status;
  bool gone = false;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int r;
    while ((r = ::poll(&p, 1, graceMs)) < 0 && errno == EINTR) {
    }
    ::close(pidfd);
    gone = r > 0;
  } else {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    for (;;) {
      pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid || (r < 0 && errno != EINTR)) return;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (!gone) ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// What a server was started with: its program and the environment it got
// (where its switches come from). Only a server started the same way may
// serve a new object.
struct ServerOrigin {
  fs::path server;
  std::vector<std::string> environment;
  bool operator==(const ServerOrigin&) const = default;

  static ServerOrigin Now(const fs::path& server) {
    ServerOrigin o{server, {}};
    for (char** e = environ; e && *e; ++e) o.environment.emplace_back(*e);
    return o;
  }
};

// A server whose object was released and that was asked to serve again: it
// greets once more when it is ready. Kept for the next object of its class
// while the process holds its COM use.
struct KeptServer {
  int fd = -1;
  pid_t pid = -1;
  int timeoutMs = 0;
  ServerOrigin origin;
  pid_t owner = 0;  // the process that keeps it (a fork does not)
};

// Lets a kept server go: it is told to leave and reaped, as a released one.
void LetGo(const KeptServer& k) {
  wire::Send(k.fd, wire::Type::kRelease, {});
  ::shutdown(k.fd, SHUT_RDWR);
  ::close(k.fd);
  Reap(k.pid, 2000);
}

class KeptServers {
 public:
  // At most this many wait at once: an object whose life overlaps another's
  // needs a server of its own.
  static constexpr std::size_t kMax = 2;

  ~KeptServers() { ReleaseAll(); }

  bool HasRoom() {
    std::lock_guard lock(mu_);
    DropForeign();
    return list_.size() < kMax;
  }

  bool Keep(KeptServer k) {
    std::lock_guard lock(mu_);
    DropForeign();
    if (list_.size() >= kMax) return false;
    k.owner = ::getpid();
    list_.push_back(std::move(k));
    return true;
  }

  // The oldest server started as `origin` would start one now, taken out.
  std::optional<KeptServer> Take(const ServerOrigin& origin) {
    std::lock_guard lock(mu_);
    DropForeign();
    for (auto it = list_.begin(); it != list_.end(); ++it)
      if (it->origin == origin) {
        KeptServer k = std::move(*it);
        list_.erase(it);
        return k;
      }
    return std::nullopt;
  }

  // Every kept server let go.
  void ReleaseAll() {
    std::vector<KeptServer> gone;
    {
      std::lock_guard lock(mu_);
      DropForeign();
      gone.swap(list_);
    }
    for (const KeptServer& k : gone) LetGo(k);
  }

 private:
  // A forked child holds copies of its parent's descriptors: it closes its
  // copies and leaves the servers to the parent.
  void DropForeign() {
    const pid_t self = ::getpid();
    std::erase_if(list_, [self](const KeptServer& k) {
      if (k.owner == self) return false;
      ::close(k.fd);
      return true;
    });
  }

  std::mutex mu_;
  std::vector<KeptServer> list_;
};

KeptServers& Kept() {
  static KeptServers kept;
  return kept;
}

// The client end of one local server: a socket to the child and the
// child's pid. Once the link breaks every call fails at once. Released, a
// server that can serve again is kept for the next object of its class.
class RemoteDispatch final : public IDispatch {
 public:
  RemoteDispatch(int fd, pid_t pid, int timeoutMs, ServerOrigin origin, bool servesAgain)
      : fd_(fd), pid_(pid), timeoutMs_(timeoutMs), origin_(std::move(origin)), servesAgain_(servesAgain) {}

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
      AddRef();
      *object = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }

  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    if (count == 0 || count > wire::kMaxItems) return E_INVALIDARG;
    wire::Writer w;
    w.U32(lcid);
    w.U32(count);
    for (UINT i = 0; i < count; ++i) {
      size_t n = 0;
      if (names[i])
        while (names[i][n]) ++n;
      w.Text(names[i], n, names[i] == nullptr);
    }
    std::string reply;
    HRESULT hr = Call(wire::Type::kGetIds, w.Bytes(), wire::Type::kGetIdsReply, &reply);
    if (FAILED(hr)) return hr;
    wire::Reader r(reply);
    std::int32_t result;
    std::uint32_t n;
    if (!r.I32(&result) || !r.U32(&n) || n != count) return Broken(RPC_E_INVALID_DATAPACKET);
    for (UINT i = 0; i < count; ++i)
      if (!r.I32(&ids[i])) return Broken(RPC_E_INVALID_DATAPACKET);
    return result;
  }

  HRESULT Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO*, UINT*) override {
    if (result) VariantInit(result);
    UINT argc = params ? params->cArgs : 0;
    if (params && params->cNamedArgs) return E_NOTIMPL;
    if (argc > wire::kMaxItems || (argc && !params->rgvarg)) return E_INVALIDARG;
    if (!ahead_.empty()) {
      // A call the server answered ahead, with nothing else asked since:
      // answered here, exactly as the server would have.
      if (argc == 1 && params->rgvarg[0].vt == VT_BSTR) {
        const BSTR arg = params->rgvarg[0].bstrVal;
        const std::u16string_view text(arg ? arg : u"", SysStringLen(arg));
        for (const Ahead& a : ahead_)
          if (a.id == id && a.flags == flags && a.lcid == lcid && a.argument == text) {
            if (result && FAILED(VariantCopy(result, &a.result))) break;
            return a.hr;
          }
      }
      DropAhead();
    }
    wire::Writer w;
    w.I32(id);
    w.U32(lcid);
    w.U16(flags);
    w.U32(argc);
    for (UINT i = 0; i < argc; ++i)
      if (!w.Variant(params->rgvarg[i])) return DISP_E_TYPEMISMATCH;
    std::string reply;
    HRESULT hr = Call(wire::Type::kInvoke, w.Bytes(), wire::Type::kInvokeReply, &reply);
    if (FAILED(hr)) return hr;
    wire::Reader r(reply);
    std::int32_t answer;
    VARIANT v;
    VariantInit(&v);
    if (!r.I32(&answer) || !r.Variant(&v)) {
      VariantClear(&v);
      return Broken(RPC_E_INVALID_DATAPACKET);
    }
    if (result)
      *result = v;
    else
      VariantClear(&v);
    std::uint32_t n = 0;
    if (!r.AtEnd() && r.U32(&n) && n <= wire::kMaxItems) {
      for (std::uint32_t i = 0; i < n; ++i) {
        Ahead a;
        a.lcid = lcid;
        VariantInit(&a.result);
        std::int32_t aid, ahr;
        if (!r.I32(&aid) || !r.U16(&a.flags) || !r.Text(&a.argument) || !r.I32(&ahr) || !r.Variant(&a.result)) {
          VariantClear(&a.result);
          DropAhead();
          break;
        }
        a.id = aid;
        a.hr = ahr;
        ahead_.push_back(std::move(a));
      }
    }
    return answer;
  }

 private:
  ~RemoteDispatch() override {
    DropAhead();
    // Released while the process holds its COM use, a server that can serve
    // again waits for the next object.
    if (fd_ >= 0 && servesAgain_ && g_usage > 0 && Kept().HasRoom() &&
        wire::Send(fd_, wire::Type::kRenew, {}) == wire::Status::kOk &&
        Kept().Keep({fd_, pid_, timeoutMs_, std::move(origin_), 0}))
      return;
    if (fd_ >= 0) {
      wire::Send(fd_, wire::Type::kRelease, {});
      ::shutdown(fd_, SHUT_RDWR);
      ::close(fd_);
    }
    Reap(pid_, 2000);
  }

  // Sends one request and waits for its reply; a dead, silent or confused
  // server breaks the link for good.
  HRESULT Call(wire::Type type, const std::string& payload, wire::Type replyType, std::string* reply) {
    if (fd_ < 0) return RPC_E_DISCONNECTED;
    if (wire::Send(fd_, type, payload) != wire::Status::kOk) return Broken(RPC_E_DISCONNECTED);
    wire::Type got;
    switch (wire::Receive(fd_, timeoutMs_, &got, reply)) {
      case wire::Status::kOk:
        return got == replyType ? S_OK : Broken(RPC_E_INVALID_DATAPACKET);
      case wire::Status::kTimeout:
        return Broken(RPC_E_TIMEOUT);
      case wire::Status::kClosed:
        return Broken(RPC_E_DISCONNECTED);
      case wire::Status::kBad:
        break;
    }
    return Broken(RPC_E_INVALID_DATAPACKET);
  }

  HRESULT Broken(HRESULT why) {
    if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
    // A server that has already gone is reaped at once; one that hangs or
    // talks nonsense is killed.
    Reap(pid_, why == RPC_E_DISCONNECTED ? 200 : 0);
    pid_ = -1;
    return why;
  }

  // Calls the server answered ahead with its last answer; they hold until
  // any other call is made.
  struct Ahead {
    DISPID id = DISPID_UNKNOWN;
    WORD flags = 0;
    LCID lcid = 0;
    std::u16string argument;
    HRESULT hr = S_OK;
    VARIANT result;
  };
  void DropAhead() {
    for (Ahead& a : ahead_) VariantClear(&a.result);
    ahead_.clear();
  }

  std::vector<Ahead> ahead_;
  std::atomic<ULONG> refs_{1};
  int fd_;
  pid_t pid_;
  int timeoutMs_;  // -1: the socket itself times reads out
  ServerOrigin origin_;
  bool servesAgain_;
};

// Reads a server's greeting: whether it came, and whether the server can
// serve again.
bool ReadHello(int fd, int timeoutMs, bool* servesAgain, wire::Status* status) {
  wire::Type type;
  std::string payload;
  *status = wire::Receive(fd, timeoutMs, &type, &payload);
  wire::Reader r(payload);
  std::uint32_t version = 0, flags = 0;
  if (*status != wire::Status::kOk || type != wire::Type::kHello || !r.U32(&version) ||
      version != wire::kVersion)
    return false;
  *servesAgain = r.U32(&flags) && (flags & wire::kHelloServesAgain) != 0;
  return true;
}

// A kept server started as one would be started now, once it has greeted
// again; null when there is none (one that does not greet is let go).
IDispatch* ServerKept(const ServerOrigin& origin) {
  while (std::optional<KeptServer> k = Kept().Take(origin)) {
    bool servesAgain = false;
    wire::Status s;
    if (ReadHello(k->fd, k->timeoutMs, &servesAgain, &s))
      return new RemoteDispatch(k->fd, k->pid, k->timeoutMs, std::move(k->origin), servesAgain);
    ::close(k->fd);
    Reap(k->pid, s == wire::Status::kClosed ? 200 : 0);
  }
  return nullptr;
}

// Starts the server with its end of a socket pair on fd 3 and waits for its
// greeting.
HRESULT StartServer(const fs::path& server, ServerOrigin origin, IDispatch** out) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return CO_E_SERVER_EXEC_FAILURE;
  // Keep the child's end away from fd 3 itself, so the dup2 below always
  // makes a fresh descriptor without close-on-exec.
  int childEnd = ::fcntl(sv[1], F_DUPFD_CLOEXEC, 10);
  ::close(sv[1]);
  if (childEnd < 0) {
    ::close(sv[0]);
    return CO_E_SERVER_EXEC_FAILURE;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, childEnd, kComServerFd);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The server gets its connection and the standard streams, nothing else
  // of the host's.
  posix_spawn_file_actions_addclosefrom_np(&actions, kComServerFd + 1);
#endif
  std::string path = server.string();
  std::string embedding = kEmbeddingArg;
  char* argv[] = {path.data(), embedding.data(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(childEnd);
  if (rc != 0) {
    ::close(sv[0]);
    // The caller sees only a failed activation: say once which program
    // could not be started, and why.
    static std::mutex told;
    static std::set<std::string> paths;
    std::lock_guard lock(told);
    if (paths.insert(path).second)
      std::fprintf(stderr, "COM: cannot start the local server %s: %s\n", path.c_str(), std::strerror(rc));
    return CO_E_SERVER_EXEC_FAILURE;
  }
  int timeoutMs = ReplyTimeoutMs();
  // Where the socket carries the reply timeout itself, replies are read
  // without a poll before each read.
  const int readTimeoutMs = wire::SetReceiveTimeout(sv[0], timeoutMs) ? -1 : timeoutMs;
  bool servesAgain = false;
  wire::Status s;
  if (!ReadHello(sv[0], readTimeoutMs, &servesAgain, &s)) {
    ::close(sv[0]);
    Reap(pid, s == wire::Status::kClosed ? 200 : 0);
    return CO_E_SERVER_EXEC_FAILURE;
  }
  *out = new RemoteDispatch(sv[0], pid, readTimeoutMs, std::move(origin), servesAgain);
  return S_OK;
}

const void* CallerOf(const void* returnAddress) { return returnAddress; }

}  // namespace

HRESULT CoInitialize(LPVOID) { return CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID, DWORD) { return t_apartmentDepth++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  if (t_apartmentDepth > 0) --t_apartmentDepth;
}

HRESULT CoIncrementMTAUsage(CO_MTA_USAGE_COOKIE* cookie) {
  if (!cookie) return E_INVALIDARG;
  ++g_usage;
  *cookie = reinterpret_cast<CO_MTA_USAGE_COOKIE>(std::uintptr_t{1});
  return S_OK;
}

HRESULT CoDecrementMTAUsage(CO_MTA_USAGE_COOKIE cookie) {
  if (!cookie) return E_INVALIDARG;
  int now = g_usage.load();
  do {
    if (now <= 0) return E_INVALIDARG;
  } while (!g_usage.compare_exchange_weak(now, now - 1));
  // The servers kept for the held use end with it.
  if (now == 1) Kept().ReleaseAll();
  return S_OK;
}

__attribute__((noinline)) HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  *clsid = GUID_NULL;
  const void* caller = CallerOf(__builtin_return_address(0));
  std::u16string_view wide(progId);
  std::string name = Utf16ToUtf8(wide);
  auto entries = LoadRegistry(RegistryPath(caller));
  const ClassEntry* e = FindByProgId(entries, name);
  if (!e) return REGDB_E_CLASSNOTREG;
  *clsid = e->clsid;
  std::lock_guard lock(g_classesMutex);
  for (auto& known : g_classes)
    if (known.clsid == e->clsid) {
      known = *e;
      return S_OK;
    }
  g_classes.push_back(*e);
  return S_OK;
}

__attribute__((noinline)) HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context,
                                                   REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  const void* caller = CallerOf(__builtin_return_address(0));
  if (t_apartmentDepth == 0) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!(context & CLSCTX_LOCAL_SERVER)) return REGDB_E_CLASSNOTREG;
  if (!(iid == IID_IDispatch) && !(iid == IID_IUnknown)) return E_NOINTERFACE;
  fs::path server;
  {
    std::lock_guard lock(g_classesMutex);
    if (const ClassEntry* e = FindByClsid(g_classes, clsid)) server = e->server;
  }
  if (server.empty()) {
    auto entries = LoadRegistry(RegistryPath(caller));
    const ClassEntry* e = FindByClsid(entries, clsid);
    if (!e) return REGDB_E_CLASSNOTREG;
    server = e->server;
  }
  ServerOrigin origin = ServerOrigin::Now(server);
  if (IDispatch* kept = ServerKept(origin)) {
    *object = kept;
    return S_OK;
  }
  IDispatch* proxy = nullptr;
  HRESULT hr = StartServer(server, std::move(origin), &proxy);
  if (FAILED(hr)) return hr;
  *object = proxy;
  return S_OK;
}

namespace quillet::com {
std::string ClassRegistrationFile(const void* callerAddress) { return RegistryPath(callerAddress).string(); }
}  // namespace quillet::com
