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

#include "tests/support/TestEnv.h"

namespace quillet::testing {

namespace fs = std::filesystem;

namespace {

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

}  // namespace

CalDavServer::CalDavServer(Options options) : options_(options) {
  std::string tmpl = (fs::temp_directory_path() / "quillet-caldav-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    error_ = "cannot make a folder for the server";
    return;
  }
  dir_ = tmpl;
  std::ofstream(dir_ / "users") << User() << ":" << Password() << "\n";
  port_ = FreePort();
  std::string ssl;
  if (options_.tls) {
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
  std::ofstream(dir_ / "config") << "[server]\nhosts = 127.0.0.1:" << port_ << "\n"
                                 << ssl << "[auth]\ntype = htpasswd\nhtpasswd_filename = " << (dir_ / "users").string()
                                 << "\nhtpasswd_encryption = plain\n[rights]\ntype = owner_only\n"
                                 << "[storage]\nfilesystem_folder = " << (dir_ / "collections").string()
                                 << "\n[web]\ntype = none\n[logging]\nlevel = warning\n";
  Start();
}

CalDavServer::~CalDavServer() {
  Stop();
  std::error_code ec;
  if (!dir_.empty() && !std::getenv("QUILLET_KEEP_TEST_DIRS")) fs::remove_all(dir_, ec);
}

CalDavServer& CalDavServer::Shared() {
  static CalDavServer server;
  return server;
}

bool CalDavServer::Start() {
  if (pid_ > 0) return true;
  if (!fs::exists("/usr/bin/radicale")) {
    error_ = "Radicale is not installed (/usr/bin/radicale)";
    return false;
  }
  const std::string config = (dir_ / "config").string(), log = (dir_ / "server.log").string();
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The server goes with the test binary, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    if (in >= 0) ::dup2(in, 0);
    ::setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
    ::execl("/usr/bin/radicale", "radicale", "--config", config.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 400; ++i) {
    if (Accepts(port_)) {
      error_.clear();
      return true;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream in(log);
      error_ = "Radicale stopped at once; its log: " + std::string(std::istreambuf_iterator<char>(in), {});
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  error_ = "Radicale did not start listening within 10 s";
  Stop();
  return false;
}

void CalDavServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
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
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream(file) << "machine 127.0.0.1 login " << User() << " password " << Password() << "\n";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
}

gw::HttpResponse CalDavServer::Request(const std::string& method, const std::string& url, const std::string& body,
                                       std::vector<std::pair<std::string, std::string>> headers) {
  const fs::path netrc = dir_ / "netrc";
  if (!fs::exists(netrc)) WriteNetrc(netrc);
  gw::HttpOptions o;
  o.netrcFile = netrc.string();
  o.caFile = cert_.string();
  o.timeoutSeconds = 20;
  o.logFile = (dir_ / "requests.log").string();
  auto client = gw::NewCurlClient(o);
  gw::HttpRequest rq{method, url, std::move(headers), body};
  if (!body.empty() && method == "PUT") rq.headers.emplace_back("Content-Type", "text/calendar; charset=utf-8");
  gw::HttpResponse rs;
  std::string error;
  if (!client->Send(rq, &rs, &error)) rs.status = 0, rs.body = error;
  return rs;
}

std::string CalDavServer::NewCollection(const std::string& name) {
  const std::string url = Origin() + "/" + User() + "/" + (name.empty() ? "c" + std::to_string(++collections_) : name) + "/";
  const gw::HttpResponse r = Request("MKCALENDAR", url);
  if (r.status != 201) ADD_FAILURE() << "MKCALENDAR " << url << " answered " << r.status << " " << r.body;
  return url;
}

FaultyProxy::FaultyProxy(const std::string& upstreamOrigin) {
  upstreamPort_ = std::atoi(upstreamOrigin.substr(upstreamOrigin.rfind(':') + 1).c_str());
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listen_, 16) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ADD_FAILURE() << "the proxy cannot listen";
    return;
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

FaultyProxy::~FaultyProxy() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (int fd : held_) ::close(fd);
  if (listen_ >= 0) ::close(listen_);
}

std::string FaultyProxy::Via(const std::string& url) const {
  const size_t scheme = url.find("://") + 3;
  const size_t slash = url.find('/', scheme);
  return "http://127.0.0.1:" + std::to_string(port_) + (slash == std::string::npos ? "/" : url.substr(slash));
}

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
  // One whole request: the head, then Content-Length bytes.
  std::string request;
  char buf[65536];
  size_t need = std::string::npos;
  while (need == std::string::npos || request.size() < need) {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::read(client, buf, sizeof buf);
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
    const size_t head = request.find("\r\n\r\n");
    if (need == std::string::npos && head != std::string::npos) {
      std::string lower = request.substr(0, head);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const size_t cl = lower.find("content-length:");
      need = head + 4 + (cl == std::string::npos ? 0 : std::strtoul(lower.c_str() + cl + 15, nullptr, 10));
    }
  }
  const long n = ++requests_;
  auto answer = [&](const std::string& text) {
    if (::write(client, text.data(), text.size()) < 0) {
      // The client went; nothing to tell.
    }
    ::close(client);
  };
  if (refuseSync_ && request.find("sync-collection") != std::string::npos) {
    answer("HTTP/1.0 501 Not Implemented\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  if (budget_ >= 0 && n > budget_) {
    switch (static_cast<Fault>(fault_.load())) {
      case Fault::kRefuse:
        ::close(client);
        return;
      case Fault::kStall:
        held_.push_back(client);
        return;
      case Fault::kError:
        answer("HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
        return;
      case Fault::kGarbage:
        answer(
            "HTTP/1.0 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: "
            "16\r\n\r\n<html>oops</ht");
        return;
    }
  }
  {
    std::lock_guard<std::mutex> lock(hookMutex_);
    if (hook_) hook_(request);
  }
  const int up = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(upstreamPort_));
  if (up < 0 || ::connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::write(up, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
    if (up >= 0) ::close(up);
    ::close(client);
    return;
  }
  for (;;) {
    pollfd p{up, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) break;
    const ssize_t got = ::read(up, buf, sizeof buf);
    if (got <= 0 || ::write(client, buf, static_cast<size_t>(got)) != got) break;
  }
  ::close(up);
  ::close(client);
}

std::string StoreKindName(const ::testing::TestParamInfo<StoreKind>& info) {
  return info.param == StoreKind::kCalDav ? "CalDav" : "Sqlite";
}

StoreKind CurrentStoreKind() {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!t) return StoreKind::kSqlite;
  const std::string name = std::string(t->test_suite_name()) + "." + t->name();
  return name.find("CalDav") != std::string::npos ? StoreKind::kCalDav : StoreKind::kSqlite;
}

void UseStore(StoreKind kind) {
  if (kind != StoreKind::kCalDav) {
    const RunResult init = Run({Program("gwctl").string(), "init"});
    ASSERT_EQ(init.status, 0) << init.err;
    return;
  }
  CalDavServer& server = CalDavServer::Shared();
  ASSERT_TRUE(server.Error().empty()) << server.Error();
  const std::string url = server.NewCollection();
  setenv("QUILLET_GROUPWISE_STORE", url.c_str(), 1);
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  server.WriteNetrc(fs::path(home) / ".netrc");
}

}  // namespace quillet::testing
