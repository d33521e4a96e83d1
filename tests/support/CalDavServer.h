// CalDavServer: a real CalDAV server for tests, started on a free loopback
// port with a storage folder of its own and a login, and stopped (with its
// folder removed) when the object goes. Two servers can be had, as they
// differ in what they answer (sync tokens, ETags, hrefs, multistatus
// shapes): Radicale (htpasswd logins; with `tls` it serves https with a
// self-signed certificate made for the run) and Xandikos (no logins of its
// own: it sits behind a loopback front that asks for the login with Basic
// authentication, as a reverse proxy would; no TLS).
//
// Shared() is one plain-http server for the whole test binary, started on
// first use, of the kind $QUILLET_CALDAV_SERVER names ("radicale", the
// default, or "xandikos"); each test takes a fresh collection of its own
// from it.
//
// StoreKind and UseStore let one end-to-end suite run against both stores:
// instantiate it with kBothStores (or name an instantiation "CalDav..."),
// and call UseStore(world, CurrentStoreKind()) on the fixture's World (or
// UseStore(CurrentStoreKind()) after TempDirTest::SetUp, for a test that
// runs the system in its own process).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/groupwise/Http.h"
#include "tests/support/World.h"

namespace quillet::testing {

class LoginFront;

class CalDavServer {
 public:
  enum class Kind { kRadicale, kXandikos };
  // The kind $QUILLET_CALDAV_SERVER names, else Radicale.
  static Kind DefaultKind();
  static const char* KindName(Kind kind);

  struct Options {
    bool tls = false;  // Radicale only
    Kind kind = DefaultKind();
  };
  explicit CalDavServer(Options options);
  CalDavServer() : CalDavServer(Options{}) {}
  ~CalDavServer();
  CalDavServer(const CalDavServer&) = delete;
  CalDavServer& operator=(const CalDavServer&) = delete;

  static CalDavServer& Shared();
  Kind kind() const { return options_.kind; }

  // Empty when the server runs; else why it does not.
  const std::string& Error() const { return error_; }
  // "http://127.0.0.1:PORT" (or https).
  std::string Origin() const;
  static const char* User() { return "ann"; }
  static const char* Password() { return "s3cret-Pa55"; }
  const std::filesystem::path& CertFile() const { return cert_; }

  // A new calendar collection (MKCALENDAR); its URL, ending in "/".
  std::string NewCollection(const std::string& name = "");
  // Writes a netrc file with the login for this server.
  void WriteNetrc(const std::filesystem::path& file) const;
  // One request as another client would send it, with the login.
  gw::HttpResponse Request(const std::string& method, const std::string& url, const std::string& body = "",
                           std::vector<std::pair<std::string, std::string>> headers = {});

  // Stops the server (SIGTERM) and starts it again on the same port.
  void Stop();
  bool Start();

 private:
  bool WaitListening(int port, const char* name);

  Options options_;
  std::filesystem::path dir_, cert_;
  int port_ = 0;       // where clients connect
  int innerPort_ = 0;  // Xandikos itself, behind the front
  int pid_ = -1;
  std::unique_ptr<LoginFront> front_;
  std::string error_;
  int collections_ = 0;
};

// FaultyProxy: a loopback forwarder in front of a server (one request per
// connection: it asks the server to close each after its answer) that lets the first `budget`
// requests through and then fails every later one as told: kRefuse closes
// the connection unanswered (a server that stopped), kStall never answers
// (a hung one; the client's timeout ends it), kError answers 503, kGarbage
// answers 200 with a body that is no multistatus. With refuseSync it answers
// every sync-collection REPORT with 501, as a server without it would.
class FaultyProxy {
 public:
  enum class Fault { kRefuse, kStall, kError, kGarbage };
  explicit FaultyProxy(const std::string& upstreamOrigin);
  ~FaultyProxy();
  FaultyProxy(const FaultyProxy&) = delete;
  FaultyProxy& operator=(const FaultyProxy&) = delete;

  // `url` with its origin replaced by the proxy's.
  std::string Via(const std::string& url) const;
  // budget < 0: no fault.
  void FailAfter(long budget, Fault fault);
  void RefuseSync(bool refuse) { refuseSync_ = refuse; }
  // Called (on the proxy's thread) with each request's text before it is
  // passed on, so a test can act as another client at that very moment.
  void OnRequest(std::function<void(const std::string& request)> hook) {
    std::lock_guard<std::mutex> lock(hookMutex_);
    hook_ = std::move(hook);
  }
  long Requests() const { return requests_; }

 private:
  void Serve();
  void Handle(int client);

  int upstreamPort_ = 0, port_ = 0, listen_ = -1;
  std::atomic<long> budget_{-1}, requests_{0};
  std::atomic<int> fault_{0};
  std::atomic<bool> refuseSync_{false}, stop_{false};
  std::vector<int> held_;
  std::mutex hookMutex_;
  std::function<void(const std::string&)> hook_;
  std::thread thread_;
};

enum class StoreKind { kSqlite, kCalDav };
inline const auto kBothStores = ::testing::Values(StoreKind::kSqlite, StoreKind::kCalDav);
std::string StoreKindName(const ::testing::TestParamInfo<StoreKind>& info);

// kCalDav when the running test's full name says "CalDav", else kSqlite.
StoreKind CurrentStoreKind();
// For kCalDav: points QUILLET_GROUPWISE_STORE at a new collection on the
// shared server and writes $HOME/.netrc; kSqlite makes an empty store at
// the SQLite file TempDirTest chose, as 'gwctl init' does (a HotSync never
// makes one). Fails the test when the store cannot be had.
void UseStore(StoreKind kind);
// The same for a World: for kCalDav its store becomes a new collection on
// the shared server, with the login in its netrc file; for kSqlite its
// SQLite store is made unless it exists.
void UseStore(World& world, StoreKind kind);

}  // namespace quillet::testing
