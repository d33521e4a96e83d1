/*
 * Runs a real CalDAV server program as a child process for tests and gives them a login and
 * collections on it. CalDavServer prepares a temporary folder, starts the program there and waits
 * until its port accepts; a failed start leaves its reason in error_ for the caller to check. The
 * kind that has no logins of its own sits behind LoginFront, a thread that checks each request and
 * forwards it. FaultyProxy is a like thread that fails requests past a set budget. UseStore ties a
 * test to all this: a new collection on the shared server plus a netrc file, or the SQLite store.
 */
#include "tests/support/CalDavServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/groupwise/Base64.h"
#include "tests/support/TestEnv.h"

namespace quillet::testing {

namespace fs = std::filesystem;

namespace {

// Binding port 0 makes the kernel pick an unused port, which is read back before the socket
// closes. Nothing holds the port after the return; 0 means none was found.
int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (s >= 0) ::close(s);
  return port;
}

// The readiness probe of WaitListening: it connects and closes at once, so the server sees a
// connection without a request.
bool Accepts(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (s >= 0) ::close(s);
  return ok;
}

// Port 0 lets the kernel choose, and PortOf then tells which. The caller owns the socket; -1 means
// it could not be bound or listened on.
int ListenOn(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  // Without this, a port used a moment ago could refuse the bind while its old connections linger
  // in TIME_WAIT, as when a server is stopped and started on the same port.
  const int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

int PortOf(int socket) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  return ::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? ntohs(a.sin_port) : 0;
}

// One whole request: the head, then Content-Length bytes.
std::string ReadRequest(int client) {
  std::string request;
  char buf[65536];
  // npos stands for "the head is not complete yet"; after that it is the full size of the request.
  size_t need = std::string::npos;
  while (need == std::string::npos || request.size() < need) {
    pollfd p{client, POLLIN, 0};
    // Five seconds of silence, not five in all, end the read. The caller then gets whatever came,
    // which may be cut short.
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::read(client, buf, sizeof buf);
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
    const size_t head = request.find("\r\n\r\n");
    if (need == std::string::npos && head != std::string::npos) {
      // Header names are case-insensitive. Lowering changes no offsets, and the request itself
      // stays as it came.
      std::string lower = request.substr(0, head);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t cl = lower.find("\r\ncontent-length:");
      // 17 is the length of the searched text with its line break. With the head ending at 100 and
      // a Content-Length of 20, need is 100 + 4 + 20 = 124; without the header the request ends at
      // its blank line.
      need = head + 4 + (cl == std::string::npos ? 0 : std::strtoul(lower.c_str() + cl + 17, nullptr, 10));
    }
  }
  return request;
}

// The value of header `name` (lower case) in a request's head, or "".
std::string HeaderOf(const std::string& request, const std::string& name) {
  const size_t head = request.find("\r\n\r\n");
  // Here `at` is the line break before a header, so the request line is skipped, and the loop ends
  // when `at` reaches the blank line at `head`.
  for (size_t at = request.find("\r\n"); at != std::string::npos && at < head;) {
    const size_t next = request.find("\r\n", at + 2);
    const std::string line = request.substr(at + 2, next - at - 2);
    const size_t colon = line.find(':');
    std::string key = line.substr(0, colon);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The value keeps its case, since Base64 credentials differ by case.
    if (colon != std::string::npos && key == name) return line.substr(line.find_first_not_of(' ', colon + 1));
    at = next;
  }
  return {};
}

// The request with "Connection: close" in place of its own Connection
// header, so that a server that keeps connections alive ends this one with
// its answer (the forwarders pass one request per connection).
std::string Closing(const std::string& request) {
  const size_t head = request.find("\r\n\r\n");
  if (head == std::string::npos) return request;
  std::string out = request.substr(0, request.find("\r\n"));
  for (size_t at = request.find("\r\n"); at < head;) {
    const size_t next = request.find("\r\n", at + 2);
    const std::string line = request.substr(at + 2, next - at - 2);
    // 11 is the length of "connection:", so only a header whose name starts the line with just
    // that is dropped.
    std::string lower = line.substr(0, 11);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "connection:") out += "\r\n" + line;
    at = next;
  }
  // The tail from `head` on carries the blank line and the body unchanged, so Content-Length still
  // holds.
  return out + "\r\nConnection: close" + request.substr(head);
}

// Takes over the client socket and closes it, so callers must not use it afterwards.
void Answer(int client, const std::string& text) {
  if (::write(client, text.data(), text.size()) < 0) {
    // The client went; nothing to tell.
  }
  ::close(client);
}

// Passes the request to the server at `port` and its answer back, then
// closes the client.
void Forward(int client, int port, const std::string& request) {
  const std::string closing = Closing(request);
  const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  // A short write counts as failure too. The client is then closed without an answer and sees a
  // dropped connection.
  if (up < 0 || ::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::write(up, closing.data(), closing.size()) != static_cast<ssize_t>(closing.size())) {
    if (up >= 0) ::close(up);
    ::close(client);
    return;
  }
  char buf[65536];
  // The answer is not parsed: it ends when the server closes, which is why Closing() rewrote the
  // request. On a connection kept alive this would sit until the 30 s poll runs out.
  for (;;) {
    pollfd p{up, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) break;
    const ssize_t got = ::read(up, buf, sizeof buf);
    if (got <= 0 || ::write(client, buf, static_cast<size_t>(got)) != got) break;
  }
  ::close(up);
  ::close(client);
}

}  // namespace

// A loopback front for a server without logins of its own: a request
// without the test login's Basic authentication gets 401, any other is
// passed on, one connection at a time.
class LoginFront {
 public:
  LoginFront(int port, int upstream, const std::string& login) : upstream_(upstream) {
    expected_ = "Basic " + quillet::gw::Base64(login);
    // The thread starts last, when the login it compares with is set, and only if the port could
    // be had; the owner asks Listening() for that.
    listen_ = ListenOn(port);
    if (listen_ >= 0) thread_ = std::thread([this] { Serve(); });
  }
  // The join comes before the close, so the thread never polls a closed descriptor. A request
  // under way is finished first.
  ~LoginFront() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
  }
  LoginFront(const LoginFront&) = delete;
  LoginFront& operator=(const LoginFront&) = delete;
  bool Listening() const { return listen_ >= 0; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      // The short timeout is what lets the loop notice stop_ when no client comes.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const std::string request = ReadRequest(client);
      // The whole header must match exactly. A request without one yields "", which cannot equal
      // the expected text.
      if (HeaderOf(request, "authorization") != expected_)
        Answer(client,
               "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"test\"\r\n"
               "Content-Length: 0\r\nConnection: close\r\n\r\n");
      else
        Forward(client, upstream_, request);
    }
  }

  int upstream_ = 0, listen_ = -1;
  std::string expected_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// An unset variable, or any value but exactly "xandikos", means Radicale.
CalDavServer::Kind CalDavServer::DefaultKind() {
  const char* k = std::getenv("QUILLET_CALDAV_SERVER");
  return k && std::string(k) == "xandikos" ? Kind::kXandikos : Kind::kRadicale;
}

const char* CalDavServer::KindName(Kind kind) { return kind == Kind::kXandikos ? "Xandikos" : "Radicale"; }

// Each failure sets error_ and returns, leaving no server running, so an object that exists is not
// yet one that serves.
CalDavServer::CalDavServer(Options options) : options_(options) {
  // mkdtemp writes the chosen name over the X's in place, so this has to be a modifiable string.
  std::string tmpl = (fs::temp_directory_path() / "quillet-caldav-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    error_ = "cannot make a folder for the server";
    return;
  }
  dir_ = tmpl;
  std::ofstream(dir_ / "users") << User() << ":" << Password() << "\n";
  port_ = FreePort();
  if (options_.kind == Kind::kXandikos) {
    if (options_.tls) {
      error_ = "the Xandikos test server serves plain http only";
      return;
    }
    // The front takes port_ and the program innerPort_, so Origin() leads through the login check.
    innerPort_ = FreePort();
    Start();
    return;
  }
  std::string ssl;
  if (options_.tls) {
    // The certificate is self-signed, so Request() hands this same file to its client as the CA
    // file. The address stands in subjectAltName because clients connect by IP, not by host name.
    cert_ = dir_ / "cert.pem";
    const RunResult r = Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                             (dir_ / "key.pem").string(), "-out", cert_.string(), "-days", "2", "-subj",
                             "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
    if (r.status != 0) {
      error_ = "openssl could not make a certificate: " + r.err;
      return;
    }
    ssl = "ssl = True\ncertificate = " + cert_.string() + "\nkey = " + (dir_ / "key.pem").string() + "\n";
  }
  // With owner_only a login reaches just the collections below its own name, so NewCollection must
  // put User() first in the path. The stream is a temporary: the file is closed before Start()
  // runs the server.
  std::ofstream(dir_ / "config") << "[server]\nhosts = 127.0.0.1:" << port_ << "\n"
                                 << ssl << "[auth]\ntype = htpasswd\nhtpasswd_filename = " << (dir_ / "users").string()
                                 << "\nhtpasswd_encryption = plain\n[rights]\ntype = owner_only\n"
                                 << "[storage]\nfilesystem_folder = " << (dir_ / "collections").string()
                                 << "\n[web]\ntype = none\n[logging]\nlevel = warning\n";
  Start();
}

// The server stops first, so that it writes nothing into the folder while it is removed. dir_ is
// empty if the folder could not be made.
CalDavServer::~CalDavServer() {
  Stop();
  std::error_code ec;
  if (!dir_.empty() && !std::getenv("QUILLET_KEEP_TEST_DIRS")) fs::remove_all(dir_, ec);
}

// Made at the first call and stopped when the process exits. Tests that share it stay apart by
// each using its own collection.
CalDavServer& CalDavServer::Shared() {
  static CalDavServer server;
  return server;
}

// Does nothing while a server runs. After Stop() it starts one again on the same ports and folder,
// so earlier URLs keep their meaning.
bool CalDavServer::Start() {
  if (pid_ > 0) return true;
  const bool xandikos = options_.kind == Kind::kXandikos;
  const char* program = xandikos ? "/usr/bin/xandikos" : "/usr/bin/radicale";
  if (!fs::exists(program)) {
    error_ = std::string(KindName(options_.kind)) + " is not installed (" + program + ")";
    return false;
  }
  // These are built before the fork so that the child does not have to allocate them.
  const std::string config = (dir_ / "config").string(), log = (dir_ / "server.log").string();
  const std::string data = (dir_ / "collections").string(), inner = std::to_string(innerPort_);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The server goes with the test binary, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no signal would ever come; a changed parent id
    // shows that case.
    if (::getppid() != parent) ::_exit(1);
    // Appending keeps the log of an earlier start.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    if (in >= 0) ::dup2(in, 0);
    ::setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
    if (xandikos)
      ::execl(program, "xandikos", "-d", data.c_str(), "-l", "127.0.0.1", "-p", inner.c_str(),
              "--current-user-principal", "/ann/", "--autocreate", static_cast<char*>(nullptr));
    else
      ::execl(program, "radicale", "--config", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // A failed exec shows up here too: the child exits with 127 and WaitListening finds it gone.
  if (!WaitListening(xandikos ? innerPort_ : port_, KindName(options_.kind))) return false;
  if (xandikos) {
    front_ = std::make_unique<LoginFront>(port_, innerPort_, std::string(User()) + ":" + Password());
    if (!front_->Listening()) {
      error_ = "the login front cannot listen on port " + std::to_string(port_);
      Stop();
      return false;
    }
  }
  error_.clear();
  return true;
}

// Waits up to 400 x 25 ms = 10 s. On failure it leaves error_ set and no child behind.
bool CalDavServer::WaitListening(int port, const char* name) {
  const std::string log = (dir_ / "server.log").string();
  for (int i = 0; i < 400; ++i) {
    if (Accepts(port)) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped, so its id may be given to another process; clearing it keeps Stop()
      // from signalling that one.
      pid_ = -1;
      std::ifstream in(log);
      error_ = std::string(name) +
               " stopped at once; its log: " + std::string(std::istreambuf_iterator<char>(in), {});
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  error_ = std::string(name) + " did not start listening within 10 s";
  Stop();
  return false;
}

void CalDavServer::Stop() {
  // The front goes first, so no request is passed to a server that is shutting down.
  front_.reset();
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // The server gets 200 x 10 ms = 2 s to end by itself before SIGKILL.
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string CalDavServer::Origin() const {
  return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void CalDavServer::WriteNetrc(const fs::path& file) const {
  // A bare file name has no parent path, and there is no folder to make for it.
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream(file) << "machine 127.0.0.1 login " << User() << " password " << Password() << "\n";
  // The file holds a password, so only the owner may read it.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

gw::HttpResponse CalDavServer::Request(const std::string& method, const std::string& url, const std::string& body,
                                       std::vector<std::pair<std::string, std::string>> headers) {
  const fs::path netrc = dir_ / "netrc";
  if (!fs::exists(netrc)) WriteNetrc(netrc);
  gw::HttpOptions o;
  o.netrcFile = netrc.string();
  // Empty when the server runs without TLS.
  o.caFile = cert_.string();
  o.timeoutSeconds = 20;
  o.logFile = (dir_ / "requests.log").string();
  auto client = gw::NewCurlClient(o);
  gw::HttpRequest rq{method, url, std::move(headers), body};
  // Any other method with a body needs its Content-Type from the caller.
  if (!body.empty() && method == "PUT") rq.headers.emplace_back("Content-Type", "text/calendar; charset=utf-8");
  gw::HttpResponse rs;
  std::string error;
  // A request that got no answer comes back as status 0 with the error as its body, so callers
  // need check only the status.
  if (!client->Send(rq, &rs, &error)) rs.status = 0, rs.body = error;
  return rs;
}

// Unnamed collections become c1, c2 and so on, so they never share a name on one server. A refusal
// marks the test failed, but the URL is still returned and the test goes on.
std::string CalDavServer::NewCollection(const std::string& name) {
  const std::string url = Origin() + "/" + User() + "/" + (name.empty() ? "c" + std::to_string(++collections_) : name) + "/";
  const gw::HttpResponse r = Request("MKCALENDAR", url);
  if (r.status != 201) ADD_FAILURE() << "MKCALENDAR " << url << " answered " << r.status << " " << r.body;
  return url;
}

FaultyProxy::FaultyProxy(const std::string& upstreamOrigin) {
  upstreamPort_ = std::atoi(upstreamOrigin.substr(upstreamOrigin.rfind(':') + 1).c_str());
  listen_ = ListenOn(0);
  if (listen_ < 0) {
    ADD_FAILURE() << "the proxy cannot listen";
    return;
  }
  port_ = PortOf(listen_);
  thread_ = std::thread([this] { Serve(); });
}

FaultyProxy::~FaultyProxy() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  // The serving thread adds to held_, so these are closed only once it has been joined.
  for (int fd : held_) ::close(fd);
  if (listen_ >= 0) ::close(listen_);
}

std::string FaultyProxy::Via(const std::string& url) const {
  const size_t scheme = url.find("://") + 3;
  const size_t slash = url.find('/', scheme);
  return "http://127.0.0.1:" + std::to_string(port_) + (slash == std::string::npos ? "/" : url.substr(slash));
}

// With a budget of 2, requests 1 and 2 pass and the third and later ones fail; 0 fails from the
// first, and a negative budget turns faults off. The budget is what arms the fault, so it is set
// after the kind and the count.
void FaultyProxy::FailAfter(long budget, Fault fault) {
  fault_ = static_cast<int>(fault);
  requests_ = 0;
  budget_ = budget;
}

void FaultyProxy::Serve() {
  while (!stop_) {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) Handle(client);
  }
}

void FaultyProxy::Handle(int client) {
  const std::string request = ReadRequest(client);
  const long n = ++requests_;
  // The text is sought in the body as well as the head. Requests refused here have already been
  // counted against the budget.
  if (refuseSync_ && request.find("sync-collection") != std::string::npos) {
    Answer(client, "HTTP/1.0 501 Not Implemented\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  if (budget_ >= 0 && n > budget_) {
    switch (static_cast<Fault>(fault_.load())) {
      case Fault::kRefuse:
        ::close(client);
        return;
      case Fault::kStall:
        // The client is neither answered nor closed, so it waits for its own timeout, while the
        // proxy goes on to serve others.
        held_.push_back(client);
        return;
      case Fault::kError:
        Answer(client, "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
        return;
      case Fault::kGarbage:
        // The body is 14 bytes where 16 are announced, and it is not well-formed XML: the answer
        // is both cut short and unreadable.
        Answer(client,
               "HTTP/1.0 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: "
               "16\r\n\r\n<html>oops</ht");
        return;
    }
  }
  {
    // The hook runs before the server sees the request, and only for requests that get through. It
    // runs on the serving thread, so a hook that waited for an answer through this same proxy
    // would block it.
    std::lock_guard<std::mutex> lock(hookMutex_);
    if (hook_) hook_(request);
  }
  Forward(client, upstreamPort_, request);
}

std::string StoreKindName(const ::testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::kCalDav ? "CalDav" : "Sqlite";
}

// Works from the name alone: a parameterised test carries the suffix StoreKindName gives it, so
// the spelling "CalDav" must stay the same in both. Outside a running test it is SQLite.
StoreKind CurrentStoreKind() {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!t) return StoreKind::kSqlite;
  const std::string name = std::string(t->test_suite_name()) + "." + t->name();
  return name.find("CalDav") != std::string::npos ? StoreKind::kCalDav : StoreKind::kSqlite;
}

// ASSERT_* leaves only this function, so a caller that must not go on has to check for a fatal
// failure itself.
void UseStore(StoreKind kind) {
  if (kind != StoreKind::kCalDav) {
    const RunResult init = Run({Program("gwctl").string(), "init"});
    ASSERT_EQ(init.status, 0) << init.err;
    return;
  }
  CalDavServer& server = CalDavServer::Shared();
  ASSERT_TRUE(server.Error().empty()) << server.Error();
  const std::string url = server.NewCollection();
  // The store is chosen through the environment, so it holds for this process and for programs it
  // starts from now on.
  setenv("QUILLET_GROUPWISE_STORE", url.c_str(), 1);
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  // This replaces the .netrc in HOME, so HOME must already be the test's own folder.
  server.WriteNetrc(fs::path(home) / ".netrc");
}

// A SQLite world that has a store keeps it as it is, so a second call changes nothing; with CalDAV
// each call moves the world to a new, empty collection.
void UseStore(World& world, StoreKind kind) {
  if (kind == StoreKind::kCalDav) {
    CalDavServer& server = CalDavServer::Shared();
    ASSERT_TRUE(server.Error().empty()) << server.Error();
    world.SetStore(server.NewCollection());
    server.WriteNetrc(world.NetrcFile());
  } else if (fs::exists(world.Store())) {
    return;
  }
  const RunResult init = world.Gwctl({"init"});
  ASSERT_EQ(init.status, 0) << init.err;
}

}  // namespace quillet::testing
