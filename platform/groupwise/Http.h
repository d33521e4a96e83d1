// Http: the CalDAV store's requests, a thin client over libcurl.
//
// One HttpClient keeps one connection handle, so consecutive requests reuse
// the connection where the server allows it. Every request has a time limit
// (connect and whole transfer); TLS certificates and host names are always
// verified (a CA bundle may be named instead of the system's); redirects are
// not followed. Credentials come from a netrc file and are handled by
// libcurl alone: they never appear in a URL, an error text or the request
// log. A URL that carries credentials itself is refused by
// CheckCollectionUrl.
//
// With $QUILLET_CALDAV_LOG=FILE every request appends one line to FILE:
// "METHOD PATH STATUS MILLISECONDS" (status 0 when no answer came), so tests
// and benchmarks can count what a run sent.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillet::gw {

struct HttpRequest {
  std::string method;  // "GET", "PUT", "DELETE", "REPORT", "PROPFIND", ...
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::string etag;         // the ETag header, as sent (quotes included)
  std::string contentType;
  std::string location;  // the Location header, as sent
};

struct HttpOptions {
  std::string netrcFile;  // empty: ~/.netrc
  std::string caFile;     // empty: the system's bundle
  long timeoutSeconds = 20;
  std::string logFile;    // empty: $QUILLET_CALDAV_LOG
  bool allowHttp = false;  // a password may go over plain http to another host
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // False with *error when no HTTP answer came (unreachable, timed out, TLS
  // refused); an answer of any status is true.
  virtual bool Send(const HttpRequest& request, HttpResponse* response, std::string* error) = 0;
};

std::unique_ptr<HttpClient> NewCurlClient(const HttpOptions& options);

// Empty when `url` is an http(s) URL fit for a collection; else why not (a
// URL with a user name or password in it is refused: they belong in the
// netrc file).
std::string CheckCollectionUrl(const std::string& url);

// Empty when a request to `url` may carry the netrc password `login` names
// (empty: none): over https, to a loopback host (localhost, 127.0.0.0/8,
// [::1]), or with `allowHttp`. Else why not, naming the URL: Basic
// authentication over plain http sends the password readable by anyone on
// the way.
std::string PlainHttpRefusal(const std::string& url, const std::string& login, bool allowHttp);

// The host of a URL (without brackets, port or path).
std::string UrlHost(const std::string& url);

// "scheme://host[:port]" of a URL; the path from its first "/" after that.
std::string UrlOrigin(const std::string& url);
std::string UrlPath(const std::string& url);

// The one form of a server's href that the CalDAV store keys resources by:
// an absolute path (an absolute URL loses its origin, a relative reference
// is taken from `base`, a collection's path), percent-encoded the same way
// whatever escapes the server chose (every octet outside the unreserved
// characters, sub-delimiters, ":", "@" and "/" as %XX in upper case; an
// escaped "/" stays escaped).
std::string CanonicalHref(const std::string& href, const std::string& base);

}  // namespace quillet::gw
