/*
 * Turns a CalDAV collection into items the rest of the program can read and change, with an SQLite
 * file as a local copy. Open runs the steps in a fixed order: check the URLs, open the cache,
 * Refresh each collection from the server, load the rows into resources_, then settle the owner.
 * Reads are answered from resources_, where each resource's text is parsed on first use. Changes
 * go through Put or Delete, which ask the server first and touch memory and cache after it has
 * agreed. Methods that return bool leave their reason in error_ through Fail, while the steps run
 * by Open mostly hand it back through an error pointer.
 */
#include "platform/groupwise/CalDavStore.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "platform/groupwise/GroupWiseConfig.h"
#include "platform/groupwise/Multistatus.h"
#include "platform/groupwise/SqlStatement.h"

namespace quillet::gw {

namespace {

constexpr int kBusyTimeoutMs = 10000;
// One multiget asks for at most this many resources: 450 changed ones go out as requests of 200,
// 200 and 50.
constexpr size_t kMultigetBatch = 200;
// Bounds the paging loop in Refresh, should a server keep handing out new tokens.
constexpr int kMaxSyncPages = 10000;
constexpr const char* kCalendarType = "text/calendar; charset=utf-8";
constexpr const char* kXmlType = "application/xml; charset=utf-8";

// Both id and href are unique. CanonicalHrefs and Refresh lean on that: a REPLACE removes the row
// that holds the same value.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS resources(
  id TEXT PRIMARY KEY,
  collection INTEGER NOT NULL,
  href TEXT NOT NULL UNIQUE,
  etag TEXT NOT NULL,
  data TEXT NOT NULL);
)";

// The result names the cache file and gives ids to resources not named by this store, so changing
// either constant sends the next open to another cache file. Reading bytes as unsigned keeps those
// above 127 from being sign-extended over the upper bits.
uint64_t Fnv(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Keeps the low 48 bits, padded with zeros to 12 lowercase digits: 26 becomes "00000000001a".
std::string Hex12(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%012llx", static_cast<unsigned long long>(v & 0xFFFFFFFFFFFFull));
  return buf;
}

// Accepts just the form Hex12 writes plus ".ics": "00ab12cd34ef.ics" passes, while capital digits
// or another length fail. The length is tested first, so substr(12) stays in range.
bool IsOwnIdName(const std::string& name) {
  if (name.size() != 16 || name.substr(12) != ".ics") return false;
  for (size_t i = 0; i < 12; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i])) || std::isupper(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

// An unset variable and one set to nothing look the same to callers.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Insert appends a file name straight to the collection URL, so the slash has to be there. An
// empty URL stays empty because that means there is no tasks collection.
std::string WithSlash(std::string url) {
  if (!url.empty() && url.back() != '/') url += '/';
  return url;
}

// The login of the netrc entry for `host` (never its password).
std::string NetrcLogin(const std::string& file, const std::string& host) {
  // A file that cannot be opened ends the loop at once and gives an empty login.
  std::ifstream in(file);
  std::string word, machine, login;
  bool inEntry = false;
  while (in >> word) {
    if (word == "machine") {
      in >> machine;
      inEntry = machine == host;
    } else if (word == "default") {
      inEntry = login.empty();
    } else if (word == "login") {
      std::string value;
      in >> value;
      // The first login in a matching entry wins, so a "default" entry counts when no earlier
      // matching entry has returned one.
      if (inEntry) return value;
    } else if (word == "password" || word == "account" || word == "macdef") {
      // The value is swallowed here so that a password spelled "machine" or "login" is not read as
      // a keyword.
      std::string skip;
      in >> skip;
    }
  }
  return {};
}

// Write skips the PUT when this is true, so a field missing from the comparison would have its
// edits dropped without an error. The id is left out because Write copies it from the stored item.
bool SameFields(const Item& a, const Item& b) {
  return a.kind == b.kind && a.subject == b.subject && a.message == b.message && a.place == b.place &&
         a.to == b.to && a.begin == b.begin && a.end == b.end && a.due == b.due && a.priority == b.priority &&
         a.isPrivate == b.isPrivate && a.completed == b.completed && a.accepted == b.accepted &&
         a.source == b.source;
}

// Whether two ETags name one version: servers differ in whether a listing
// and a header quote it or mark it weak.
bool SameEtag(std::string a, std::string b) {
  for (std::string* t : {&a, &b}) {
    // The weak mark stands outside the quotes and must go first: W/"abc", "abc" and abc all end as
    // abc.
    if (t->rfind("W/", 0) == 0) t->erase(0, 2);
    if (t->size() >= 2 && t->front() == '"' && t->back() == '"') *t = t->substr(1, t->size() - 2);
  }
  return a == b;
}

// A day that LocalMoment cannot read counts as time 0.
std::time_t DayStart(const std::string& day) { return LocalMoment(day + " 00:00").value_or(0); }

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

std::string StatusError(const std::string& url, long status) {
  if (status == 401 || status == 403) return url + " refused the credentials (HTTP " + std::to_string(status) + ")";
  if (status == 404) return "there is no calendar collection at " + url;
  return url + " answered HTTP " + std::to_string(status);
}

// Sends `rq` to `url`'s server; false, with *error naming the server, when
// it cannot be reached.
bool SendTo(HttpClient& http, const std::string& url, const HttpRequest& rq, HttpResponse* rs,
            std::string* error) {
  // True means an answer arrived, whatever its status; callers still have to look at rs->status.
  if (http.Send(rq, rs, error)) return true;
  *error = "cannot reach " + url + ": " + *error;
  return false;
}

// The multistatus of a 207 answer from `url`; none, with *error, for any
// other status or a body that does not parse.
std::optional<Multistatus> MultistatusOf(const std::string& url, const HttpResponse& rs, std::string* error) {
  if (rs.status != 207) {
    *error = StatusError(url, rs.status);
    return std::nullopt;
  }
  auto ms = ParseMultistatus(rs.body, error);
  if (!ms) *error = url + ": " + *error;
  return ms;
}

}  // namespace

// cacheDir stays empty, which makes OpenCache pick the default directory.
CalDavConfig CalDavConfig::ForLocation(const std::string& url) {
  std::string warning;
  const GroupWiseConfig g = GroupWiseConfig::FromEnvironment(&warning);
  CalDavConfig c;
  c.events = WithSlash(url);
  c.tasks = g.tasks.empty() ? "" : WithSlash(g.tasks);
  c.http.netrcFile = g.netrc;
  c.http.caFile = g.caFile;
  c.http.timeoutSeconds = g.timeoutSeconds;
  c.http.allowHttp = g.allowHttp;
  c.owner = g.owner;
  return c;
}

CalDavStore::CalDavStore(CalDavConfig config, std::unique_ptr<HttpClient> http)
    : config_(std::move(config)), http_(std::move(http)) {}

// The handle is null when OpenCache has failed, as it closes and clears it after each failed
// attempt.
CalDavStore::~CalDavStore() {
  if (cache_) sqlite3_close(cache_);
}

// On failure the result is null and *error says why; the half-built store is freed with its
// pointer, which closes the cache.
std::unique_ptr<CalDavStore> CalDavStore::Open(const CalDavConfig& config, std::unique_ptr<HttpClient> http,
                                               std::string* error) {
  for (const std::string* url : {&config.events, &config.tasks}) {
    // The addresses are compared, not the texts: an empty tasks URL is allowed, while an empty
    // events URL goes on to the check.
    if (url->empty() && url == &config.tasks) continue;
    // When the reason speaks of a password the URL is left out of the message, since it may
    // contain that password.
    if (std::string why = CheckCollectionUrl(*url); !why.empty()) {
      *error = "cannot use the GroupWise store " + (why.find("password") != std::string::npos ? std::string("URL")
                                                                                                : *url) +
               ": " + why;
      return nullptr;
    }
  }
  // No password over plain http to another machine unless allowed.
  std::string netrc = config.http.netrcFile;
  // The default netrc file is looked up here for its login name, which decides the plain-http
  // check below and may later serve as the owner.
  if (netrc.empty() && !Env("HOME").empty()) netrc = Env("HOME") + "/.netrc";
  for (const std::string* url : {&config.events, &config.tasks}) {
    if (url->empty()) continue;
    if (std::string why = PlainHttpRefusal(*url, NetrcLogin(netrc, UrlHost(*url)), config.http.allowHttp);
        !why.empty()) {
      *error = "cannot use the GroupWise store " + *url + ": " + why;
      return nullptr;
    }
  }
  CalDavConfig c = config;
  c.events = WithSlash(c.events);
  if (!c.tasks.empty()) c.tasks = WithSlash(c.tasks);
  // The same URL given twice is treated as one collection. Otherwise both refreshes would claim
  // the same hrefs, which are unique in the cache.
  if (c.tasks == c.events) c.tasks.clear();
  if (!http) http = NewCurlClient(c.http);
  auto store = std::unique_ptr<CalDavStore>(new CalDavStore(std::move(c), std::move(http)));
  const std::string what = "cannot use the GroupWise store " + store->config_.events + ": ";
  std::string why;
  // The order matters: Refresh needs the open cache, and LoadResources reads what the refreshes
  // stored. LoadResources reports through error_ and the others through why, so the message takes
  // whichever was filled.
  if (!store->OpenCache(&why) || !store->Refresh(0, &why) || (!store->config_.tasks.empty() && !store->Refresh(1, &why)) ||
      !store->LoadResources()) {
    *error = what + (why.empty() ? store->error_ : why);
    return nullptr;
  }
  // The owner: as set, else the settings', else the login the server knows.
  std::string owner = store->Meta("owner");
  if (owner.empty()) owner = store->config_.owner;
  if (owner.empty()) owner = NetrcLogin(netrc, UrlHost(store->config_.events));
  if (owner.empty()) owner = Env("USER");
  store->owner_.id = owner;
  return store;
}

bool CalDavStore::OpenCache(std::string* error) {
  namespace fs = std::filesystem;
  std::string dir = config_.cacheDir;
  if (dir.empty()) {
    std::string base = Env("XDG_CACHE_HOME");
    if (base.empty()) base = (Env("HOME").empty() ? std::string(".") : Env("HOME")) + "/.cache";
    dir = base + "/quillet";
  }
  std::error_code ec;
  // A failure here is not checked, because opening the database in a missing directory fails next
  // and gives the error.
  fs::create_directories(dir, ec);
  char name[64];
  // The name depends on both URLs, so adding or changing the tasks collection starts a fresh cache
  // file. The newline between them keeps "ab" + "c" apart from "a" + "bc".
  std::snprintf(name, sizeof name, "caldav-%016llx.db",
                static_cast<unsigned long long>(Fnv(config_.events + "\n" + config_.tasks)));
  cachePath_ = dir + "/" + name;
  // The cache holds only what the server has; a damaged one is made anew.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (sqlite3_open_v2(cachePath_.c_str(), &cache_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
        SQLITE_OK) {
      // Another process may hold the same cache; a statement waits up to 10 seconds for its lock
      // instead of failing at once.
      sqlite3_busy_timeout(cache_, kBusyTimeoutMs);
      bool ok = Exec(cache_, "PRAGMA journal_mode=WAL") && Exec(cache_, "PRAGMA synchronous=NORMAL") &&
                Exec(cache_, kSchema);
      if (ok) {
        // quick_check(1) stops at the first problem, and an intact file gives the single row "ok".
        SqlStatement q(cache_, "PRAGMA quick_check(1)");
        ok = q.Step() == SQLITE_ROW && q.Text(0) == "ok";
      }
      if (ok && CanonicalHrefs()) return true;
    }
    *error = std::string("the cache ") + cachePath_ + " cannot be used: " + sqlite3_errmsg(cache_);
    // SQLite normally hands back a handle even when opening fails, so it serves for the message
    // above and must still be closed.
    sqlite3_close(cache_);
    cache_ = nullptr;
    // The side files go with the database, since a leftover log must not meet the new file. The
    // second attempt then starts empty, and the refresh lists the whole collection.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(cachePath_ + suffix, ec);
  }
  return false;
}

// Rows are gathered first and updated afterwards, so the table does not change under the running
// SELECT.
bool CalDavStore::CanonicalHrefs() {
  // A cache written before hrefs had one form: each row takes its
  // canonical href and keeps its id (a row that meets its own twin goes).
  std::vector<std::pair<std::string, std::string>> changes;  // id, href
  {
    SqlStatement s(cache_, "SELECT id, href FROM resources");
    while (s.Step() == SQLITE_ROW) {
      const std::string href = s.Text(1), canonical = CanonicalHref(href, "/");
      if (canonical != href) changes.emplace_back(s.Text(0), canonical);
    }
  }
  for (const auto& [id, href] : changes) {
    // OR REPLACE deletes another row that already has the canonical href, where a plain UPDATE
    // would fail on the UNIQUE column.
    SqlStatement u(cache_, "UPDATE OR REPLACE resources SET href = ?1 WHERE id = ?2");
    u.Bind(1, href).Bind(2, id);
    if (u.Step() != SQLITE_DONE) return false;
  }
  return true;
}

// A missing key and a failed read both give an empty string, which Refresh takes as "no token yet"
// or "sync not refused so far".
std::string CalDavStore::Meta(const std::string& key) {
  SqlStatement s(cache_, "SELECT value FROM meta WHERE key = ?1");
  s.Bind(1, key);
  return s.Step() == SQLITE_ROW ? s.Text(0) : std::string();
}

bool CalDavStore::SetMeta(const std::string& key, const std::string& value) {
  SqlStatement s(cache_, "INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
  s.Bind(1, key).Bind(2, value);
  return s.Step() == SQLITE_DONE;
}

// Collection 0 is the events URL and 1 the tasks URL; the same numbers are stored in the rows and
// in the meta keys.
const std::string& CalDavStore::CollectionUrl(int collection) const {
  return collection == 1 ? config_.tasks : config_.events;
}

std::string CalDavStore::ResourceUrl(const std::string& href) const {
  if (href.rfind("http://", 0) == 0 || href.rfind("https://", 0) == 0) return href;
  return UrlOrigin(config_.events) + href;
}

// "/cal/00ab12cd34ef.ics" gives "00ab12cd34ef", so an item made here gets its id back even with an
// empty cache. For other names the whole href is hashed, not just the file name. Refresh deals
// with ids that collide.
std::string CalDavStore::IdForHref(const std::string& href) const {
  const std::string name = href.substr(href.rfind('/') + 1);
  if (IsOwnIdName(name)) return name.substr(0, 12);
  return Hex12(Fnv(href));
}

// Works in three stages: find out what changed (sync report or ETag listing), fetch those
// resources in batches, then store everything in one transaction. Rows and sync token are written
// in the last stage alone, so a network or parse error before it leaves both as they were.
bool CalDavStore::Refresh(int collection, std::string* error) {
  const std::string& url = CollectionUrl(collection);
  // Hrefs are compared and kept in one form, whatever form the server uses.
  const std::string path = CanonicalHref(UrlPath(url), "/");
  auto normal = [&](const std::string& href) { return CanonicalHref(href, path); };
  // The listing may include the collection itself, with or without its final slash; it must not be
  // taken for an item.
  auto isSelf = [&](const std::string& href) {
    const std::string h = normal(href);
    return h == path || h + "/" == path;
  };
  const std::string tokenKey = "token" + std::to_string(collection);
  const std::string modeKey = "nosync" + std::to_string(collection);

  // What the cache holds of this collection: href -> etag.
  std::map<std::string, std::string> cached;
  {
    SqlStatement s(cache_, "SELECT href, etag FROM resources WHERE collection = ?1");
    s.Bind(1, collection);
    while (s.Step() == SQLITE_ROW) cached[s.Text(0)] = s.Text(1);
  }
  std::map<std::string, std::string> listed;  // href -> etag, the whole collection (full listings)
  std::set<std::string> removed;
  std::vector<std::string> fetch;
  // True while `listed` stands for the whole collection, so that a cached href missing from it
  // counts as deleted. A sync from a stored token lists changes alone, and there absence means
  // nothing.
  bool full = true;
  std::string newToken;

  HttpResponse rs;
  bool synced = false;
  // Once a server has refused the report, later opens go straight to the ETag listing.
  if (Meta(modeKey).empty()) {
    std::string token = Meta(tokenKey);
    bool first = true, retried = false;
    for (int page = 0; page < kMaxSyncPages; ++page) {
      // The scope is the sync-level; a sync-collection report asks with Depth 0.
      HttpRequest rq{"REPORT",
                     url,
                     {{"Depth", "0"}, {"Content-Type", kXmlType}},
                     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<D:sync-collection xmlns:D=\"DAV:\"><D:sync-token>" +
                         XmlEscape(token) +
                         "</D:sync-token><D:sync-level>1</D:sync-level><D:prop><D:getetag/></D:prop>"
                         "</D:sync-collection>"};
      if (!SendTo(*http_, url, rq, &rs, error)) return false;
      if (rs.status != 207) {
        if (first && !token.empty() && !retried) {
          // A token the server no longer knows (a collection made anew, a
          // server reset) is refused in many ways, 403, 409, 400 or 500
          // among them: list everything once before calling it a failure.
          token.clear();
          // `first` is still true after this retry, so a refusal of the empty token can still lead
          // to the ETag listing.
          retried = true;
          continue;
        }
        // Only a plain refusal of the report means the server lacks it.
        const bool lacks =
            rs.status == 400 || rs.status == 403 || rs.status == 405 || rs.status == 415 || rs.status == 501;
        // After a good page a refusal is an error, as part of the changes has already been taken
        // in.
        if (!first || !lacks) {
          *error = StatusError(url, rs.status);
          return false;
        }
        break;  // no sync-collection here: compare ETags instead
      }
      auto ms = MultistatusOf(url, rs, error);
      if (!ms) return false;
      // The first answered page decides this. Later pages carry a token too, but they continue the
      // same listing.
      if (first) full = token.empty();
      first = false;
      synced = true;
      newToken = ms->syncToken;
      bool truncated = false;
      for (const DavResponse& d : ms->responses) {
        if (isSelf(d.href)) {
          // Status 507 on the collection itself marks a cut-off page, not a failed one.
          truncated = truncated || d.status == 507;
          continue;
        }
        const std::string href = normal(d.href);
        if (d.status == 404) {
          // The last word about an href wins: `removed` and `listed` are kept apart, so an item
          // deleted on one page and made again on the next is fetched, not dropped.
          removed.insert(href);
          listed.erase(href);
          continue;
        }
        if (d.etag.empty()) continue;
        listed[href] = d.etag;
        removed.erase(href);
      }
      // A server that sends its changes in pages (507 on the collection)
      // is asked again from the token of the page, until it has said all.
      if (!truncated || newToken.empty() || newToken == token) break;
      // Reached only with a token that is new and not empty, so a server repeating its token
      // cannot keep the loop going.
      token = newToken;
    }
    // Stored outside the transaction below, so it stays even when the rest of this refresh fails.
    if (!synced) SetMeta(modeKey, "1");
  }
  if (!synced) {
    // Depth 1 asks for the collection and its direct members. `full` is still true here, so cached
    // hrefs missing from the answer are removed.
    HttpRequest rq{"PROPFIND", url, {{"Depth", "1"}, {"Content-Type", kXmlType}},
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                   "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:getetag/><D:resourcetype/></D:prop></D:propfind>"};
    if (!SendTo(*http_, url, rq, &rs, error)) return false;
    auto ms = MultistatusOf(url, rs, error);
    if (!ms) return false;
    for (const DavResponse& d : ms->responses)
      if (!isSelf(d.href) && !d.isCollection && !d.etag.empty()) listed[normal(d.href)] = d.etag;
  }
  for (const auto& [href, etag] : listed) {
    auto c = cached.find(href);
    // Either a new href or one whose ETag differs; an unchanged collection leaves `fetch` empty
    // and no multiget is sent.
    if (c == cached.end() || !SameEtag(c->second, etag)) fetch.push_back(href);
  }
  if (full)
    for (const auto& [href, etag] : cached)
      if (!listed.count(href)) removed.insert(href);

  // Fetch what changed.
  struct Got {
    std::string href, etag, data;
  };
  // Held in memory until all batches are in, so the database is not locked while waiting for the
  // server.
  std::vector<Got> got;
  for (size_t at = 0; at < fetch.size(); at += kMultigetBatch) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<C:calendar-multiget xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
        "<D:prop><D:getetag/><C:calendar-data/></D:prop>";
    for (size_t i = at; i < std::min(fetch.size(), at + kMultigetBatch); ++i)
      body += "<D:href>" + XmlEscape(fetch[i]) + "</D:href>";
    body += "</C:calendar-multiget>";
    HttpRequest rq{"REPORT", url, {{"Depth", "1"}, {"Content-Type", kXmlType}}, body};
    if (!SendTo(*http_, url, rq, &rs, error)) return false;
    auto ms = MultistatusOf(url, rs, error);
    if (!ms) return false;
    for (const DavResponse& d : ms->responses) {
      const std::string href = normal(d.href);
      if (d.status == 404) {
        // The resource was deleted between the listing and this fetch.
        removed.insert(href);
        continue;
      }
      if (d.calendarData.empty() || d.etag.empty()) continue;
      std::string why;
      if (!Calendar::Parse(d.calendarData, &why)) continue;  // not iCalendar: not an item of ours to show
      got.push_back({href, d.etag, d.calendarData});
    }
  }

  // Everything at once, so a failure above leaves the cache as it was.
  if (!Exec(cache_, "BEGIN IMMEDIATE")) {
    *error = std::string("the cache cannot be written: ") + sqlite3_errmsg(cache_);
    return false;
  }
  bool ok = true;
  // Deletions come first, so an id freed by a removed href can go to a resource fetched in the
  // same run.
  for (const std::string& href : removed) {
    SqlStatement s(cache_, "DELETE FROM resources WHERE href = ?1");
    s.Bind(1, href);
    ok = ok && s.Step() == SQLITE_DONE;
  }
  for (const Got& g : got) {
    // A resource keeps the id it has; a new one's id is unique, a hash that
    // meets another href salted.
    std::string id;
    {
      SqlStatement s(cache_, "SELECT id FROM resources WHERE href = ?1");
      s.Bind(1, g.href);
      if (s.Step() == SQLITE_ROW) id = s.Text(0);
    }
    if (id.empty()) {
      id = IdForHref(g.href);
      // Stops at an id that is unused or already belongs to this href. If the first id is taken,
      // the hash of href + "#1" is tried, then "#2", and so on.
      for (int salt = 1;; ++salt) {
        SqlStatement s(cache_, "SELECT href FROM resources WHERE id = ?1");
        s.Bind(1, id);
        if (s.Step() != SQLITE_ROW || s.Text(0) == g.href) break;
        id = Hex12(Fnv(g.href + "#" + std::to_string(salt)));
      }
    }
    SqlStatement d(cache_, "DELETE FROM resources WHERE href = ?1 AND id <> ?2");
    d.Bind(1, g.href).Bind(2, id);
    ok = ok && d.Step() == SQLITE_DONE;
    SqlStatement s(
        cache_,
        "INSERT OR REPLACE INTO resources(id, collection, href, etag, data) VALUES(?1, ?2, ?3, ?4, ?5)");
    s.Bind(1, id).Bind(2, collection).Bind(3, g.href).Bind(4, g.etag).Bind(5, g.data);
    ok = ok && s.Step() == SQLITE_DONE;
  }
  // The token is committed together with the rows it covers. Stored ahead of them, it would make
  // the server leave out changes the cache never got.
  if (synced && !newToken.empty()) ok = ok && SetMeta(tokenKey, newToken);
  if (!ok || !Exec(cache_, "COMMIT")) {
    *error = std::string("the cache cannot be written: ") + sqlite3_errmsg(cache_);
    Exec(cache_, "ROLLBACK");
    return false;
  }
  return true;
}

bool CalDavStore::LoadResources() {
  resources_.clear();
  SqlStatement s(cache_, "SELECT id, collection, href, etag, data FROM resources");
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    Resource r;
    r.id = s.Text(0);
    r.collection = s.Int(1);
    r.href = s.Text(2);
    r.etag = s.Text(3);
    r.data = s.Text(4);
    // Without a tasks URL, CollectionUrl(1) is empty and such a row could not be written back.
    if (r.collection == 1 && config_.tasks.empty()) continue;
    // std::move is a mere cast here; r.id is still whole when it is used as the key, and the move
    // follows.
    resources_[r.id] = std::move(r);
  }
  // A complete read ends with SQLITE_DONE; any other code means resources_ may hold just part of
  // the rows.
  if (rc != SQLITE_DONE) return Fail(std::string("the cache cannot be read: ") + sqlite3_errmsg(cache_));
  return true;
}

// Returns false so that a caller can record the reason and leave in one statement.
bool CalDavStore::Fail(std::string why) {
  error_ = std::move(why);
  return false;
}

// The pointer belongs to the resource and is good until Put replaces the data or Drop erases the
// entry. Data that does not parse gives null and is tried again on the next call.
Calendar* CalDavStore::Parsed(Resource& r) {
  if (!r.parsed) {
    std::string why;
    r.parsed = Calendar::Parse(r.data, &why);
  }
  return r.parsed.get();
}

// Takes the id without its occurrence part, as SplitId gives it. Map entries do not move, so the
// pointer holds until this entry is erased.
CalDavStore::Resource* CalDavStore::Find(const std::string& baseId) {
  auto it = resources_.find(baseId);
  return it == resources_.end() ? nullptr : &it->second;
}

// The id is checked against the loaded resources but not reserved; Insert checks it again.
std::string CalDavStore::NewMessageId() {
  std::random_device rd;
  std::mt19937_64 gen((static_cast<uint64_t>(rd()) << 32) ^ rd() ^ static_cast<uint64_t>(::getpid()));
  for (;;) {
    const std::string id = Hex12(gen());
    if (!resources_.count(id)) return id;
  }
}

// Resources that do not parse are left out without failing the call.
std::optional<std::vector<Item>> CalDavStore::Between(std::time_t from, std::time_t to) {
  std::vector<Item> out;
  for (auto& [id, r] : resources_) {
    Calendar* cal = Parsed(r);
    if (!cal) continue;
    for (Item& it : ItemsOf(*cal, id, owner_, from, to)) out.push_back(std::move(it));
  }
  // Sorted by the begin text, with items lacking one first; the id breaks ties, so the order does
  // not depend on the sort.
  std::sort(out.begin(), out.end(), [](const Item& a, const Item& b) {
    const std::string ab = a.begin.value_or(""), bb = b.begin.value_or("");
    return ab != bb ? ab < bb : a.id < b.id;
  });
  return out;
}

std::optional<std::vector<Item>> CalDavStore::All() {
  // Repeating events are listed over a year back and two years ahead.
  const std::time_t now = std::time(nullptr);
  // 366 days cover a leap year, and 731 cover two years with one leap day.
  return Between(now - 366 * 86400L, now + 731 * 86400L);
}

std::optional<std::vector<Item>> CalDavStore::Beginning(const DayRange& begins) {
  // The end lies 36 hours after the last day's start, so that day is covered whole even when it
  // has 25 hours because the clocks go back.
  return Between(DayStart(begins.first), DayStart(begins.last) + 36 * 3600);
}

// Returns a separate item; the setters below change it and hand it to Write, and the store is
// untouched until then.
std::optional<Item> CalDavStore::Get(const std::string& id) {
  std::string base, key;
  SplitId(id, &base, &key);
  Resource* r = Find(base);
  if (!r) return std::nullopt;
  Calendar* cal = Parsed(*r);
  return cal ? ItemOf(*cal, base, key, owner_) : std::nullopt;
}

bool CalDavStore::Keep(Resource& r) {
  SqlStatement s(
      cache_,
      "INSERT OR REPLACE INTO resources(id, collection, href, etag, data) VALUES(?1, ?2, ?3, ?4, ?5)");
  s.Bind(1, r.id).Bind(2, r.collection).Bind(3, r.href).Bind(4, r.etag).Bind(5, r.data);
  // The server holds the change already; a cache that cannot take it is
  // brought up to date by the next open.
  s.Step();
  return true;
}

// Erasing the entry ends the life of pointers to it from Find. Delete passes its own copy of the
// id, not the one inside the resource.
bool CalDavStore::Drop(const std::string& id) {
  SqlStatement s(cache_, "DELETE FROM resources WHERE id = ?1");
  s.Bind(1, id);
  s.Step();
  resources_.erase(id);
  return true;
}

// An empty ETag marks a resource the server does not have yet. r keeps its old state until the
// server has accepted the data, so a refused write leaves memory and cache matching what was last
// read.
bool CalDavStore::Put(Resource& r, const std::string& data) {
  const bool create = r.etag.empty();
  HttpRequest rq{"PUT", ResourceUrl(r.href), {{"Content-Type", kCalendarType}}, data};
  // "If-None-Match: *" makes the server refuse when the href already exists, and If-Match when the
  // resource has changed since; both come back as 412.
  rq.headers.emplace_back(create ? "If-None-Match" : "If-Match", create ? "*" : r.etag);
  HttpResponse rs;
  std::string why;
  if (!http_->Send(rq, &rs, &why)) return Fail("cannot reach " + config_.events + ": " + why);
  if (rs.status == 412)
    return Fail(create ? "the server already holds " + r.href
                       : "the item was changed on the server since it was read; the next read brings the new version");
  if (rs.status < 200 || rs.status > 299) {
    // A collection for events alone refuses to-dos (CalDAV's precondition
    // supported-calendar-component).
    if (r.collection == 0 && data.find("BEGIN:VTODO") != std::string::npos &&
        rs.body.find("supported-calendar-component") != std::string::npos)
      return Fail(CollectionUrl(0) +
                  " takes no tasks; give tasks a collection of their own (\"tasks = URL\" in " +
                  GroupWiseConfig::FilePath() + ", or $QUILLET_GROUPWISE_TASKS)");
    return Fail(StatusError(ResourceUrl(r.href), rs.status));
  }
  // A server may keep a new resource under another name than the one asked
  // for, and says so in Location.
  if (create && rs.status == 201 && !rs.location.empty()) {
    // The new place is taken over only inside the collection's own path; for any other Location
    // the href asked for is kept.
    const std::string where = CanonicalHref(rs.location, r.href);
    if (where.rfind(CanonicalHref(UrlPath(CollectionUrl(r.collection)), "/"), 0) == 0) r.href = where;
  }
  r.data = data;
  r.etag = rs.etag;
  if (r.etag.empty() || rs.etag.rfind("W/", 0) == 0) {
    // No strong ETag: the server may have changed what it stored; read it back.
    HttpRequest get{"GET", ResourceUrl(r.href), {}, ""};
    // The PUT has already succeeded, so a failed read-back does not fail the call. A weak ETag
    // cannot satisfy If-Match, which compares strongly.
    if (http_->Send(get, &rs, &why) && rs.status == 200 && !rs.etag.empty()) {
      r.data = rs.body;
      r.etag = rs.etag;
    } else {
      r.etag = "\"unknown\"";  // the next change fails its precondition and the next open re-reads it
    }
  }
  // The parsed calendar belongs to the old data; keeping it would show the item as it was before
  // the write.
  r.parsed.reset();
  return Keep(r);
}

bool CalDavStore::Insert(const Item& item) {
  // The length must be 12 because the id becomes the file name that IdForHref later recognises.
  if (item.id.empty() || item.id.size() != 12 || resources_.count(item.id))
    return Fail("the message id " + item.id + " is not free");
  Resource r;
  r.id = item.id;
  // A task goes to collection 1 if there is one, and otherwise among the events.
  r.collection = item.kind == Kind::kTask && !config_.tasks.empty() ? 1 : 0;
  r.href = CanonicalHref(UrlPath(CollectionUrl(r.collection)) + item.id + ".ics", "/");
  std::random_device rd;
  char uid[64];
  // The random part is padded to eight digits (255 gives "000000ff") and sets the UID apart from
  // that of another item with the same id.
  std::snprintf(uid, sizeof uid, "%s-%08x@quillet", item.id.c_str(), static_cast<unsigned>(rd()));
  auto cal = NewCalendar(item, uid, owner_);
  // The resource joins resources_ only after the server has taken it, so a failed insert leaves
  // nothing behind and the id free.
  if (!Put(r, cal->Text())) return false;
  resources_[r.id] = std::move(r);
  return true;
}

// Shared by Update and the setters. The change is made in a second parse of the data, so that a
// failed write does not leave a changed calendar in the resource.
bool CalDavStore::Write(const std::string& id, const Item& after) {
  std::string base, key;
  SplitId(id, &base, &key);
  Resource* r = Find(base);
  if (!r) return Fail("no item with the message id " + id);
  Calendar* cal = Parsed(*r);
  if (!cal) return Fail("the resource " + r->href + " is not iCalendar");
  auto before = ItemOf(*cal, base, key, owner_);
  if (!before) return Fail("no item with the message id " + id);
  Item wanted = after;
  // Id and kind come from the stored item, so a caller cannot rename an item or turn an event into
  // a task this way.
  wanted.id = before->id;
  wanted.kind = before->kind;
  if (SameFields(*before, wanted)) return true;
  std::string why;
  auto copy = Calendar::Parse(r->data, &why);
  if (!copy || !WriteItem(*copy, key, wanted, owner_)) return Fail("no item with the message id " + id);
  return Put(*r, copy->Text());
}

bool CalDavStore::Update(const Item& item) { return Write(item.id, item); }

bool CalDavStore::Delete(const std::string& id) {
  std::string base, key;
  SplitId(id, &base, &key);
  Resource* r = Find(base);
  if (!r) return Fail("no item with the message id " + id);
  std::string why;
  auto copy = Calendar::Parse(r->data, &why);
  if (!copy) return Fail("the resource " + r->href + " is not iCalendar");
  // Three outcomes: kNotFound fails, kWritten means the calendar lives on without this occurrence
  // and is PUT back, and otherwise the whole resource is deleted on the server.
  const Removal removal = RemoveOccurrence(*copy, key);
  if (removal == Removal::kNotFound) return Fail("no item with the message id " + id);
  if (removal == Removal::kWritten) return Put(*r, copy->Text());
  // The ETag guards the deletion as well: a version changed by someone else is not deleted.
  HttpRequest rq{"DELETE", ResourceUrl(r->href), {{"If-Match", r->etag}}, ""};
  HttpResponse rs;
  if (!http_->Send(rq, &rs, &why)) return Fail("cannot reach " + config_.events + ": " + why);
  if (rs.status == 412)
    return Fail("the item was changed on the server since it was read; the next read brings the new version");
  if (rs.status == 404) return Drop(base);  // gone already
  if (rs.status < 200 || rs.status > 299) return Fail(StatusError(ResourceUrl(r->href), rs.status));
  return Drop(base);
}

// Reads the item, changes one field and writes it back, so setting the value it already has sends
// no request.
bool CalDavStore::SetText(const std::string& id, Field f, const std::optional<std::string>& value) {
  auto it = Get(id);
  if (!it) return Fail("no item with the message id " + id);
  switch (f) {
    case Field::kSubject: it->subject = value.value_or(""); break;
    case Field::kMessage: it->message = value.value_or(""); break;
    case Field::kPlace: it->place = value.value_or(""); break;
    case Field::kTo: it->to = value.value_or(""); break;
    case Field::kPriority: it->priority = value.value_or(""); break;
    // Dates keep the difference between no value and an empty one, while the text fields above
    // turn no value into "".
    case Field::kBegin: it->begin = value; break;
    case Field::kEnd: it->end = value; break;
    case Field::kDue: it->due = value; break;
    default: return Fail("not a text field");
  }
  return Write(id, *it);
}

bool CalDavStore::SetFlag(const std::string& id, Field f, bool value) {
  auto it = Get(id);
  if (!it) return Fail("no item with the message id " + id);
  if (f == Field::kPrivate)
    it->isPrivate = value;
  else if (f == Field::kCompleted)
    it->completed = value;
  else if (f == Field::kAccepted)
    it->accepted = value;
  else
    return Fail("not a flag");
  return Write(id, *it);
}

// Both dates go out in one Write and thus at most one PUT, so the server does not see the new
// begin with the old end.
bool CalDavStore::SetDates(const std::string& id, Field a, const std::string& valueA, Field b,
                           const std::string& valueB) {
  auto it = Get(id);
  if (!it) return Fail("no item with the message id " + id);
  // Applied in order: if a and b name the same field, valueB stays. An unsuitable field returns
  // before anything is written.
  for (auto [f, v] : {std::pair{a, &valueA}, std::pair{b, &valueB}}) {
    if (f == Field::kBegin) it->begin = *v;
    else if (f == Field::kEnd) it->end = *v;
    else if (f == Field::kDue) it->due = *v;
    else return Fail("not a date field");
  }
  return Write(id, *it);
}

std::string CalDavStore::Owner() { return owner_.id; }

// Kept in the cache file, not on the server, and preferred by Open over the configured owner. It
// is lost if the cache has to be made anew, and an empty one makes the next open fall back to the
// other sources.
bool CalDavStore::SetOwner(const std::string& owner) {
  if (!SetMeta("owner", owner)) return Fail(std::string("the cache cannot be written: ") + sqlite3_errmsg(cache_));
  owner_.id = owner;
  return true;
}

}  // namespace quillet::gw
