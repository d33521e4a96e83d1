/*
 * Carries single HTTP requests over libcurl and holds the URL helpers that go with them.
 * CurlClient keeps one curl handle and sets it up afresh in Send; during the transfer curl calls
 * Collect for the body and Header for the header lines, and both fill the caller's HttpResponse.
 * Log then notes the request, failed or not. The free functions work on URL text alone: they split
 * it, bring hrefs to one spelling, and return a refusal as text, empty when there is none.
 */
#include "platform/groupwise/Http.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace quillet::gw {

namespace {

// Changes ASCII letters only and so does not depend on the locale, which suits header names,
// schemes and hosts.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// An answer larger than this is refused rather than held in memory.
constexpr size_t kMaxBody = 256u << 20;

// curl calls this for each piece of the body as it arrives. Returning anything but size * n makes
// curl stop, so a body may reach 268,435,456 bytes but not pass them.
size_t Collect(char* data, size_t size, size_t n, void* out) {
  auto* body = static_cast<std::string*>(out);
  if (body->size() + size * n > kMaxBody) return 0;  // ends the transfer with an error
  body->append(data, size * n);
  return size * n;
}

size_t Header(char* data, size_t size, size_t n, void* out) {
  auto* r = static_cast<HttpResponse*>(out);
  std::string line(data, size * n);
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    const std::string name = Lower(line.substr(0, colon));
    std::string value = line.substr(colon + 1);
    const size_t a = value.find_first_not_of(" \t");
    const size_t b = value.find_last_not_of(" \t\r\n");
    value = a == std::string::npos ? "" : value.substr(a, b - a + 1);
    if (name == "etag") r->etag = value;
    if (name == "content-type") r->contentType = value;
    if (name == "location") r->location = value;
  }
  return size * n;
}

// libcurl needs its global set-up before the first handle is made; the flag keeps it to one run
// however many clients there are.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class CurlClient final : public HttpClient {
 public:
  explicit CurlClient(HttpOptions o) : options_(std::move(o)) {
    GlobalInit();
    curl_ = curl_easy_init();
    if (options_.logFile.empty())
      if (const char* l = std::getenv("QUILLET_CALDAV_LOG"); l && *l) options_.logFile = l;
    if (options_.netrcFile.empty())
      if (const char* h = std::getenv("HOME"); h && *h) options_.netrcFile = std::string(h) + "/.netrc";
  }
  ~CurlClient() override {
    if (curl_) curl_easy_cleanup(curl_);
  }

  // True means that an answer came, whatever its status: a 404 is true with status 404. False
  // means that the transfer failed, with the reason in *error and status 0. The handle is shared
  // by all calls, so one client must not send from two threads at once.
  bool Send(const HttpRequest& rq, HttpResponse* rs, std::string* error) override {
    *rs = HttpResponse{};
    if (!curl_) {
      *error = "cannot start an HTTP client";
      return false;
    }
    const auto started = std::chrono::steady_clock::now();
    CURL* c = curl_;
    // Clears the last request's options, among them pointers to its body and headers, but keeps
    // open connections for reuse.
    curl_easy_reset(c);
    char buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, buffer);
    curl_easy_setopt(c, CURLOPT_URL, rq.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // A redirect is not followed: it comes back as its 3xx status, with the target in
    // rs->location.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.caFile.c_str());
    // Connecting may take at most 10 seconds of the whole: a timeout of 20 gives 10, a timeout of
    // 5 gives 5.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options_.timeoutSeconds < 10 ? options_.timeoutSeconds : 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, options_.timeoutSeconds);
    curl_easy_setopt(c, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
    curl_easy_setopt(c, CURLOPT_NETRC_FILE, options_.netrcFile.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "quillet-gwserver/1.0");
    // Sends the method word as given, so WebDAV methods such as PROPFIND work too. The branches
    // below settle only whether a body goes with it.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, rq.method.c_str());
    if (rq.method == "GET") {
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (rq.method == "DELETE" || rq.body.empty()) {
      // No body, and so no Content-Type a server could refuse.
      curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
    } else {
      // curl does not copy this data, so rq.body must stay unchanged until the transfer ends. The
      // explicit size lets it contain null bytes.
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, rq.body.data());
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(rq.body.size()));
    }
    curl_slist* headers = nullptr;
    // A name with nothing after the colon removes that header. Otherwise curl may announce a
    // larger body with "Expect: 100-continue" and wait for the server's go-ahead.
    headers = curl_slist_append(headers, "Expect:");
    for (const auto& [name, value] : rq.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &rs->body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, Header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, rs);
    const CURLcode rc = curl_easy_perform(c);
    curl_slist_free_all(headers);
    if (rc == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &rs->status);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
    Log(rq, rc == CURLE_OK ? rs->status : 0, ms);
    if (rc != CURLE_OK) {
      // The error buffer names the host and the failure, never credentials
      // (they are not in the URL, which CheckCollectionUrl makes sure of).
      *error = std::string(curl_easy_strerror(rc)) + (buffer[0] ? std::string(" (") + buffer + ")" : "");
      return false;
    }
    return true;
  }

 private:
  // Writes one line of method, path, status and milliseconds, such as "PROPFIND /cal/ 207 35",
  // without the host or any body. O_APPEND adds it at the end of the file, and a new file is
  // readable by its owner only.
  void Log(const HttpRequest& rq, long status, long ms) {
    if (options_.logFile.empty()) return;
    const std::string line = rq.method + " " + UrlPath(rq.url) + " " + std::to_string(status) + " " +
                             std::to_string(ms) + "\n";
    const int fd = ::open(options_.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (::write(fd, line.data(), line.size()) < 0) {
      // A request log that cannot be written changes nothing else.
    }
    ::close(fd);
  }

  HttpOptions options_;
  CURL* curl_ = nullptr;
};

}  // namespace

std::unique_ptr<HttpClient> NewCurlClient(const HttpOptions& options) {
  return std::make_unique<CurlClient>(options);
}

std::string UrlOrigin(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  const size_t slash = url.find('/', scheme + 3);
  return slash == std::string::npos ? url : url.substr(0, slash);
}

std::string UrlPath(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t slash = url.find('/', scheme + 3);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

std::string UrlHost(const std::string& url) {
  const std::string origin = UrlOrigin(url);
  const size_t start = origin.find("://");
  if (start == std::string::npos) return {};
  std::string host = origin.substr(start + 3);
  // An IPv6 host is bracketed because it contains colons itself: "[::1]:8443" gives "::1".
  if (!host.empty() && host[0] == '[') return host.substr(1, host.find(']') - 1);
  return host.substr(0, host.find(':'));
}

std::string PlainHttpRefusal(const std::string& url, const std::string& login, bool allowHttp) {
  // Without a login there is no password to protect, so plain http passes.
  if (Lower(url).rfind("http://", 0) != 0 || login.empty() || allowHttp) return {};
  const std::string host = Lower(UrlHost(url));
  if (host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0) return {};
  return "the password for " + host +
         " would travel unencrypted over plain http; use an https:// URL "
         "(or set \"allow-http = yes\" in the settings to send it all the same)";
}

// Brings different spellings of one href to the same text, so that they can be compared as
// strings: "/a%7eb c" and "/a~b%20c" both give "/a~b%20c".
std::string CanonicalHref(const std::string& href, const std::string& base) {
  std::string path;
  if (href.find("://") != std::string::npos && href.find("://") < href.find('/'))
    path = UrlPath(href);
  else if (!href.empty() && href[0] == '/')
    path = href;
  else
    path = base.substr(0, base.rfind('/') + 1) + href;
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  auto plain = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
  };
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    bool escapedSlash = false;
    if (c == '%' && i + 2 < path.size() && hex(path[i + 1]) >= 0 && hex(path[i + 2]) >= 0) {
      c = static_cast<unsigned char>(hex(path[i + 1]) * 16 + hex(path[i + 2]));
      // An escaped slash is part of a name and not a separator, so "%2f" is written back as "%2F"
      // and not decoded.
      escapedSlash = c == '/';
      i += 2;
    }
    if (plain(c) && !escapedSlash) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

std::string CheckCollectionUrl(const std::string& url) {
  const std::string lower = Lower(url);
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return "not an http:// or https:// URL";
  const size_t start = url.find("://") + 3;
  // Only the part before the path, query or fragment is searched for "@", so a path like "/u@x/"
  // is accepted.
  const size_t end = url.find_first_of("/?#", start);
  const std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (authority.find('@') != std::string::npos)
    return "the URL carries a user name or password; put them in the netrc file instead";
  if (authority.empty()) return "the URL names no host";
  if (url.find_first_of(" \t\r\n\"") != std::string::npos) return "the URL has blanks or quotes in it";
  return {};
}

}  // namespace quillet::gw
