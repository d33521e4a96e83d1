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
};

struct HttpOptions {
  std::string netrcFile;  // empty: ~/.netrc
  std::string caFile;     // empty: the system's bundle
  long timeoutSeconds = 20;
  std::string logFile;    // empty: $QUILLET_CALDAV_LOG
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

// "scheme://host[:port]" of a URL; the path from its first "/" after that.
std::string UrlOrigin(const std::string& url);
std::string UrlPath(const std::string& url);

}  // namespace quillet::gw
