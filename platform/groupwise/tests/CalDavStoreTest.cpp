// The CalDAV store against a real server (Radicale on loopback), and
// iCalendar import and export through gwctl for both stores.
#include "platform/groupwise/CalDavStore.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>

#include "platform/groupwise/CommandServer.h"
#include "platform/groupwise/ICalMapping.h"
#include "tests/support/CalDavServer.h"
#include "tests/support/TestEnv.h"
#include "tests/support/World.h"

namespace {

using namespace quillet::gw;
using quillet::testing::CalDavServer;
using quillet::testing::FaultyProxy;
using quillet::testing::RunResult;
using quillet::testing::StoreKind;
using quillet::testing::TempDirTest;
using quillet::testing::World;

// Gives each test its own directory, a new collection on the one shared server and a request log
// of its own. The tests act in two roles: through a store, whose requests are logged, and through
// server().Request, which plays another client changing the same collection.
class CalDavStoreTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    ASSERT_EQ(server().Error(), "");
    server().WriteNetrc(Root() / "home" / ".netrc");
    collection_ = server().NewCollection();
    // The variable belongs to the whole process, so TearDown takes it away again before the
    // directory goes.
    setenv("QUILLET_CALDAV_LOG", (Root() / "requests.log").c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QUILLET_CALDAV_LOG");
    TempDirTest::TearDown();
  }
  static CalDavServer& server() { return CalDavServer::Shared(); }

  // An empty url means the fixture's own collection. EXPECT is used because the fatal ASSERT form
  // needs a void function; on failure the caller gets null along with the reported error.
  std::unique_ptr<CalDavStore> Open(const std::string& url = "") {
    std::string error;
    auto store =
        CalDavStore::Open(CalDavConfig::ForLocation(url.empty() ? collection_ : url), nullptr, &error);
    EXPECT_TRUE(store) << error;
    return store;
  }
  // Every event takes the same hour, so tests tell them apart by subject. The returned id is also
  // the resource's name: the tests reach it at the collection's URL plus id plus ".ics".
  std::string AddEvent(ItemStore& s, const std::string& subject) {
    Item it;
    it.id = s.NewMessageId();
    it.subject = subject;
    it.begin = "2026/03/10 09:00";
    it.end = "2026/03/10 10:00";
    EXPECT_TRUE(s.Insert(it)) << s.LastError();
    return it.id;
  }
  // The request log's lines since the last call.
  std::vector<std::string> Requests() {
    std::ifstream in(Root() / "requests.log");
    std::vector<std::string> all;
    // Cuts each line at its last space, which drops the final field and leaves a form such as
    // "REPORT /path/ 207" that the tests can compare.
    for (std::string line; std::getline(in, line);) all.push_back(line.substr(0, line.rfind(' ')));
    // std::min keeps the start within the vector when the log holds fewer lines than were seen
    // before, for instance when it does not exist yet.
    std::vector<std::string> fresh(all.begin() + static_cast<long>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return fresh;
  }

  std::string collection_;
  // How many log lines earlier calls of Requests have handed out.
  size_t seen_ = 0;
};

// Someone changes the event on the server between our read and our write:
// the write fails, nothing is overwritten, and the next read has theirs.
TEST_F(CalDavStoreTest, ConcurrentChangeFailsTheWriteAndOverwritesNothing) {
  std::string id;
  {
    auto s = Open();
    id = AddEvent(*s, "Ours");
  }
  // This store must read the event before the PUT below, since the test is about a writer whose
  // knowledge is out of date.
  auto reader = Open();
  ASSERT_TRUE(reader->Get(id));
  const std::string href = collection_ + id + ".ics";
  std::string theirs = server().Request("GET", href).body;
  // 12 is the length of "SUMMARY:Ours"; replacing only that keeps the rest of the event as the
  // server gave it.
  theirs.replace(theirs.find("SUMMARY:Ours"), 12, "SUMMARY:Theirs");
  // Dividing by 100 accepts each 2xx answer, as a server may say 200, 201 or 204 for a PUT.
  ASSERT_EQ(server().Request("PUT", href, theirs).status / 100, 2);

  EXPECT_FALSE(reader->SetText(id, ItemStore::Field::kSubject, std::string("Mine")));
  EXPECT_NE(reader->LastError().find("changed on the server"), std::string::npos) << reader->LastError();
  // The refused SetText must not have made the store take over the newer version unseen, so a
  // delete through the same store fails as well.
  EXPECT_FALSE(reader->Delete(id));
  // The same through the token commands: -10.
  {
    CommandServer::Options o;
    o.storePath = collection_;
    CommandServer cs(o);
    // Comes before the outside PUT, so that the two commands further down meet an event changed in
    // the meantime.
    ASSERT_NE(cs.Execute("FilterCreate(Calendar!)").number, 0);
    const std::string body = server().Request("GET", href).body;
    std::string again = body;
    // 14 is the length of "SUMMARY:Theirs". The third subject tells this change from the first one
    // in the final check.
    again.replace(again.find("SUMMARY:Theirs"), 14, "SUMMARY:Theirs2");
    ASSERT_EQ(server().Request("PUT", href, again).status / 100, 2);
    EXPECT_TRUE(cs.Execute("ItemSetText(\"" + id + "\";Subject!;\"Mine\";No!)").IsFailure());
    EXPECT_TRUE(cs.Execute("ItemDelete(\"" + id + "\";No!)").IsFailure());
  }
  // Asks the server directly, past every store and cache, whether the other client's text survived
  // all four refused writes.
  const std::string now = server().Request("GET", href).body;
  EXPECT_NE(now.find("SUMMARY:Theirs2"), std::string::npos) << now;

  // A store opened afterwards knows the current version, so the same two writes now succeed: the
  // refusals came from the stale read and not from the event itself.
  auto next = Open();
  ASSERT_TRUE(next->Get(id));
  EXPECT_EQ(next->Get(id)->subject, "Theirs2");
  EXPECT_TRUE(next->SetText(id, ItemStore::Field::kSubject, std::string("Mine"))) << next->LastError();
  EXPECT_TRUE(next->Delete(id)) << next->LastError();
}

// An open with nothing changed costs one request; a change on the server is
// fetched alone, whether the server offers sync-collection or only ETags.
TEST_F(CalDavStoreTest, OnlyWhatChangedIsFetched) {
  // Stands between the store and the server and can refuse sync-collection, which forces the store
  // to compare ETags instead.
  FaultyProxy proxy(server().Origin());
  for (bool sync : {true, false}) {
    SCOPED_TRACE(sync ? "sync-collection" : "ETags");
    // Each round gets a collection of its own, so nothing cached or logged in the first round
    // helps the second.
    const std::string c = server().NewCollection();
    proxy.RefuseSync(!sync);
    std::vector<std::string> ids;
    {
      auto s = Open(proxy.Via(c));
      for (int i = 0; i < 5; ++i) ids.push_back(AddEvent(*s, "Event " + std::to_string(i)));
    }
    // Throws away the log lines of the setup, so that the next call counts the following open
    // alone.
    Requests();
    ASSERT_TRUE(Open(proxy.Via(c)));
    std::vector<std::string> r = Requests();
    EXPECT_EQ(r.size(), 1u) << ::testing::PrintToString(r);  // a server without sync-collection is asked once
    ASSERT_TRUE(Open(proxy.Via(c)));
    EXPECT_EQ(Requests().size(), 1u);

    // Another client changes one event and removes another.
    const std::string href = c + ids[2] + ".ics";
    std::string text = server().Request("GET", href).body;
    // 15 is the length of "SUMMARY:Event 2".
    text.replace(text.find("SUMMARY:Event 2"), 15, "SUMMARY:Elsewhere");
    ASSERT_EQ(server().Request("PUT", href, text).status / 100, 2);
    ASSERT_EQ(server().Request("DELETE", c + ids[4] + ".ics").status / 100, 2);
    auto s = Open(proxy.Via(c));
    ASSERT_TRUE(s);
    r = Requests();
    // One request lists the changes and one fetches the changed event. The removed event needs no
    // fetch, and the test's own GET, PUT and DELETE are not in this log.
    ASSERT_EQ(r.size(), 2u) << ::testing::PrintToString(r);
    EXPECT_EQ(r[0], sync ? "REPORT " + quillet::gw::UrlPath(c) + " 207"
                         : "PROPFIND " + quillet::gw::UrlPath(c) + " 207");
    EXPECT_EQ(r[1], "REPORT " + quillet::gw::UrlPath(c) + " 207");  // the multiget, of one href
    auto all = s->All();
    ASSERT_TRUE(all);
    // Five events less the removed one. The three unchanged ones must come from the cache, since
    // only one href was fetched.
    EXPECT_EQ(all->size(), 4u);
    EXPECT_EQ(s->Get(ids[2])->subject, "Elsewhere");
    EXPECT_FALSE(s->Get(ids[4]));
  }
}

// A second collection for tasks: tasks are written there, appointments stay.
TEST_F(CalDavStoreTest, TasksGoToTheirOwnCollection) {
  const std::string tasks = server().NewCollection();
  // Set before the store is opened, which is when the second collection has to be known.
  setenv("QUILLET_GROUPWISE_TASKS", tasks.c_str(), 1);
  {
    auto s = Open();
    Item t;
    t.id = s->NewMessageId();
    t.kind = Kind::kTask;
    t.subject = "Todo";
    t.begin = "2026/03/10 09:00";
    t.due = "2026/03/12 00:00";
    ASSERT_TRUE(s->Insert(t)) << s->LastError();
    AddEvent(*s, "Event");
    EXPECT_EQ(server().Request("GET", tasks + t.id + ".ics").status, 200);
    // The 404 shows that the task was not written to both places.
    EXPECT_EQ(server().Request("GET", collection_ + t.id + ".ics").status, 404);
  }
  auto again = Open();
  // A new store must merge both collections into one list: the task from one and the event from
  // the other.
  EXPECT_EQ(again->All()->size(), 2u);
  unsetenv("QUILLET_GROUPWISE_TASKS");
}

// A collection removed and made again at the same URL: the sync token the
// cache kept means nothing to the server now (some answer 403, others 500),
// and the store lists everything again instead of failing every open.
TEST_F(CalDavStoreTest, ACollectionMadeAgainAtItsUrlIsReadWhole) {
  {
    auto s = Open();
    AddEvent(*s, "Old one");
    AddEvent(*s, "Old two");
  }
  // One more open with both events in place, so that what the cache keeps belongs to the
  // collection about to be deleted.
  ASSERT_TRUE(Open());
  ASSERT_EQ(server().Request("DELETE", collection_).status / 100, 2);
  ASSERT_EQ(server().Request("MKCALENDAR", collection_).status, 201);
  {
    auto other = Open();
    ASSERT_TRUE(other);
    // The two old events are still in the cache at this point; listing the new, empty collection
    // must drop them.
    EXPECT_EQ(other->All()->size(), 0u);
    AddEvent(*other, "New");
  }
  auto s = Open();
  ASSERT_TRUE(s);
  auto all = s->All();
  // Opens once more to see that the cache is usable after the full listing: the new event is there
  // once, and the old ones do not come back.
  ASSERT_EQ(all->size(), 1u);
  EXPECT_EQ((*all)[0].subject, "New");
}

// An HttpClient that hands each request to the real server and lets a test
// change the request before and the answer after, as a server of another
// make would write it.
class OtherForms final : public HttpClient {
 public:
  using Before = std::function<void(HttpRequest&)>;
  using After = std::function<void(const HttpRequest&, HttpResponse&)>;
  // Either hook may be empty, and Send then skips it.
  OtherForms(std::unique_ptr<HttpClient> real, Before before, After after)
      : real_(std::move(real)), before_(std::move(before)), after_(std::move(after)) {}
  // Works on a copy, as the caller's request is const. The after hook gets the request as changed
  // by the before hook, which the Location case needs to find its own "srv-" name. When the real
  // client fails, the after hook does not run and the failure passes through.
  bool Send(const HttpRequest& request, HttpResponse* response, std::string* error) override {
    HttpRequest rq = request;
    if (before_) before_(rq);
    if (!real_->Send(rq, response, error)) return false;
    if (after_) after_(rq, *response);
    return true;
  }

 private:
  std::unique_ptr<HttpClient> real_;
  Before before_;
  After after_;
};

// The text of every <href> (any namespace prefix) passed through `f`.
std::string EachHref(const std::string& body, const std::function<std::string(const std::string&)>& f) {
  // Group 1 is the opening tag, group 2 the text and group 3 the closing tag. The optional prefix
  // is needed because each server picks its own namespace prefixes. Static, so the expression is
  // compiled once.
  static const std::regex href("(<(?:[A-Za-z0-9_]+:)?href>)([^<]*)(</(?:[A-Za-z0-9_]+:)?href>)");
  std::string out;
  auto last = body.cbegin();
  for (std::sregex_iterator it(body.begin(), body.end(), href), end; it != end; ++it) {
    // Copies what stands between the previous match and this one unchanged; the return statement
    // adds the rest after the last match. Without a match the whole body comes back as it was.
    out.append(last, (*it)[0].first);
    out += (*it)[1].str() + f((*it)[2].str()) + (*it)[3].str();
    last = (*it)[0].second;
  }
  return out.append(last, body.cend());
}

// The same walk as EachHref, over the getetag elements.
std::string EachEtag(const std::string& body, const std::function<std::string(const std::string&)>& f) {
  static const std::regex tag("(<(?:[A-Za-z0-9_]+:)?getetag>)([^<]*)(</(?:[A-Za-z0-9_]+:)?getetag>)");
  std::string out;
  auto last = body.cbegin();
  for (std::sregex_iterator it(body.begin(), body.end(), tag), end; it != end; ++it) {
    out.append(last, (*it)[0].first);
    out += (*it)[1].str() + f((*it)[2].str()) + (*it)[3].str();
    last = (*it)[0].second;
  }
  return out.append(last, body.cend());
}

// True for both ways of listing a collection, PROPFIND and the sync-collection REPORT, and false
// for the multiget REPORT. The cases use it to give the same resource one form in listings and
// another in reports.
bool IsListing(const HttpRequest& rq) {
  return rq.method == "PROPFIND" || rq.body.find("sync-collection") != std::string::npos;
}

// The <response> elements of a multistatus, and what stands around them.
struct Responses {
  // head runs up to the first response and tail starts after the last one. The sync-token of an
  // answer can stand in either, so a case that changes it has to treat both.
  std::string head, tail, prefix;  // prefix: "ns0:" or ""
  std::vector<std::string> each;
};
// Takes the namespace prefix from the multistatus element and cuts the body at the response
// elements that carry it. A body with no response goes whole into head, so Join gives it back
// unchanged. Text between two responses is not kept; in XML of this kind that is white space at
// most.
Responses Split(const std::string& body) {
  Responses r;
  std::smatch m;
  std::regex_search(body, m, std::regex("<([A-Za-z0-9_]+:)?multistatus"));
  r.prefix = m[1].str();
  const std::string open = "<" + r.prefix + "response>", close = "</" + r.prefix + "response>";
  size_t at = body.find(open);
  r.head = body.substr(0, at);
  while (at != std::string::npos) {
    const size_t end = body.find(close, at) + close.size();
    r.each.push_back(body.substr(at, end - at));
    // Looks for the next response from the end of this one. When there is none, what is left is
    // the tail and the loop ends.
    at = body.find(open, end);
    if (at == std::string::npos) r.tail = body.substr(end);
  }
  if (r.each.empty()) r.head = body;
  return r;
}
std::string Join(const Responses& r) {
  std::string out = r.head;
  for (const std::string& e : r.each) out += e;
  return out + r.tail;
}

// Escapes more than most servers do, and with lower-case digits: "@" becomes %40 and the two bytes
// of an accented e become %c3%a9. The slash is kept, so the path keeps its parts.
std::string Escaped(const std::string& raw) {
  std::string out;
  for (unsigned char c : raw) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-') {
      out.push_back(static_cast<char>(c));
    } else {
      // Room for the percent sign, two digits and the terminating zero. The loop variable is an
      // unsigned char, so a byte above 127 cannot turn negative and print more digits.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02x", c);
      out += buf;
    }
  }
  return out;
}
std::string Unescaped(const std::string& href) {
  std::string out;
  for (size_t i = 0; i < href.size(); ++i) {
    // Decodes only when two characters follow the percent sign; a shorter rest is copied as it is.
    // "%28a" gives "(a".
    if (href[i] == '%' && i + 2 < href.size()) {
      out.push_back(static_cast<char>(std::strtol(href.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(href[i]);
    }
  }
  return out;
}

// Servers differ in how they write hrefs and ETags, in how they answer
// sync-collection and where they keep a new resource. Each form, applied to
// the real server's answers, must leave the ids, the items and the writes
// as they are with the server's own forms, and an open with no change
// costs one request.
TEST_F(CalDavStoreTest, OtherServersFormsKeepIdsItemsAndWrites) {
  // make gets the collection's URL and returns the two hooks that imitate one kind of server. It
  // runs once per case, and the hooks are then used for every open of that case.
  struct Case {
    const char* name;
    std::function<std::pair<OtherForms::Before, OtherForms::After>(const std::string& collection)> make;
  };
  const std::string origin = server().Origin();
  // Maps an invented token to the real token behind it and the number of responses already handed
  // out. It has to outlive a single store, since a token may come back in a later request.
  std::map<std::string, std::pair<std::string, int>> pages;  // the paging case's tokens
  const Case cases[] = {
      {"absolute hrefs",
       [&](const std::string&) {
         // Hrefs that begin with a slash get scheme, host and port in front; others are left
         // alone.
         return std::pair{OtherForms::Before{}, [&](const HttpRequest&, HttpResponse& rs) {
                            rs.body = EachHref(rs.body, [&](const std::string& h) {
                              return h.rfind('/', 0) == 0 ? origin + h : h;
                            });
                          }};
       }},
      {"hrefs relative to the collection",
       [&](const std::string& c) {
         const std::string path = UrlPath(c);
         // Holds path by value, because the hook is called long after make has returned and its
         // local variable is gone.
         return std::pair{OtherForms::Before{}, [path](const HttpRequest&, HttpResponse& rs) {
                            rs.body = EachHref(rs.body, [&](const std::string& h) {
                              // The href of the collection itself equals path and must stay whole;
                              // without the size test it would become an empty string.
                              return h.size() > path.size() && h.rfind(path, 0) == 0 ? h.substr(path.size())
                                                                                     : h;
                            });
                          }};
       }},
      {"hrefs escaped otherwise in listings and raw in reports",
       [&](const std::string&) {
         return std::pair{OtherForms::Before{}, [](const HttpRequest& rq, HttpResponse& rs) {
                            rs.body = EachHref(rs.body, [&](const std::string& h) {
                              // Decoding comes first so that nothing is escaped twice: escaping
                              // "%C3" directly would give "%25C3". The store then sees one
                              // resource as "caf%c3%a9.ics" in the listing and as raw bytes in the
                              // report, and must treat both as the same item.
                              return IsListing(rq) ? Escaped(Unescaped(h)) : Unescaped(h);
                            });
                          }};
       }},
      {"ETags unquoted in listings, none after a PUT",
       [&](const std::string&) {
         return std::pair{OtherForms::Before{}, [](const HttpRequest& rq, HttpResponse& rs) {
                            // The store learns nothing about the version it has just written, yet
                            // the next open must still cost one request.
                            if (rq.method == "PUT") rs.etag.clear();
                            if (IsListing(rq))
                              rs.body = EachEtag(rs.body, [](const std::string& e) {
                                // Takes off the first and last character of a quoted tag, so "abc"
                                // in quotes becomes plain abc. The multiget's answers keep their
                                // quotes, so both forms of one tag meet in the store.
                                return e.size() > 2 && e[0] == '"' ? e.substr(1, e.size() - 2) : e;
                              });
                          }};
       }},
      {"weak ETags in listings and after a PUT",
       [&](const std::string&) {
         return std::pair{OtherForms::Before{}, [](const HttpRequest& rq, HttpResponse& rs) {
                            // Turns "abc" into W/"abc". The later SetText and Delete must still
                            // succeed although the tags were marked weak.
                            if (rq.method == "PUT" && !rs.etag.empty()) rs.etag = "W/" + rs.etag;
                            if (IsListing(rq))
                              rs.body = EachEtag(rs.body, [](const std::string& e) { return "W/" + e; });
                          }};
       }},
      {"new resources kept under another name (Location)",
       [&](const std::string&) {
         return std::pair{
             [](HttpRequest& rq) {
               // A PUT with If-None-Match creates a resource, and only that one is moved: /c/x.ics
               // becomes /c/srv-x.ics. Later writes must already go to the new name, which the
               // store can know only from the Location below. The loop reads the headers and
               // changes the URL, so its range stays valid.
               for (const auto& [name, value] : rq.headers)
                 if (rq.method == "PUT" && name == "If-None-Match")
                   rq.url.insert(rq.url.rfind('/') + 1, "srv-");
             },
             [](const HttpRequest& rq, HttpResponse& rs) {
               if (rq.method == "PUT" && rs.status == 201 && rq.url.find("/srv-") != std::string::npos)
                 rs.location = rq.url;
             }};
       }},
      {"sync-collection in pages of one (507)",
       [&](const std::string& c) {
         const std::string path = UrlPath(c);
         // Carries the real token and the skip count from the before hook to the after hook of the
         // same request. It is shared because the hooks are copied for every open and must still
         // point to one value.
         auto sent = std::make_shared<std::pair<std::string, int>>();
         static const std::regex token("(<D:sync-token>)([^<]*)(</D:sync-token>)");
         return std::pair{[&pages, sent](HttpRequest& rq) {
                            std::smatch m;
                            if (!std::regex_search(rq.body, m, token)) return;
                            *sent = {m[2].str(), 0};
                            // An invented token is swapped back to the real one before the request
                            // goes out, as the server knows only its own tokens.
                            if (auto p = pages.find(m[2].str()); p != pages.end()) {
                              *sent = p->second;
                              rq.body = m.prefix().str() + m[1].str() + p->second.first + m[3].str() +
                                        m.suffix().str();
                            }
                          },
                          [&pages, sent, path](const HttpRequest& rq, HttpResponse& rs) {
                            if (rq.body.find("sync-collection") == std::string::npos || rs.status != 207)
                              return;
                            // With three changes after real token T, the first answer keeps
                            // response 1 and hands out page-0, standing for T with skip 1. The
                            // request with page-0 goes out as T again, drops response 1, keeps
                            // response 2 and hands out page-1 with skip 2. The third has one
                            // response left and passes with the server's real new token. This
                            // needs the server to list the changes in the same order each time.
                            Responses r = Split(rs.body);
                            const int skip = std::min<int>(sent->second, static_cast<int>(r.each.size()));
                            r.each.erase(r.each.begin(), r.each.begin() + skip);
                            if (r.each.size() <= 1) {
                              rs.body = Join(r);
                              return;
                            }
                            r.each.resize(1);
                            // The map only grows, so its size gives a fresh number each time.
                            const std::string fake = "page-" + std::to_string(pages.size());
                            pages[fake] = {sent->first, skip + 1};
                            const std::string& p = r.prefix;
                            // A 507 response for the collection itself tells the client that the
                            // list was cut short and that it should ask again with the new token.
                            r.each.push_back("<" + p + "response><" + p + "href>" + path + "</" + p +
                                             "href><" + p + "status>HTTP/1.1 507 Insufficient Storage</" + p +
                                             "status></" + p + "response>");
                            static const std::regex any("(<(?:[A-Za-z0-9_]+:)?sync-token>)[^<]*(</)");
                            // The invented name begins with a letter; with a leading digit, "$1"
                            // and that digit would be read as a two-digit group number.
                            r.head = std::regex_replace(r.head, any, "$1" + fake + "$2");
                            r.tail = std::regex_replace(r.tail, any, "$1" + fake + "$2");
                            rs.body = Join(r);
                          }};
       }},
      {"removals named in one response",
       [&](const std::string&) {
         return std::pair{
             OtherForms::Before{}, [](const HttpRequest& rq, HttpResponse& rs) {
               if (rq.body.find("sync-collection") == std::string::npos || rs.status != 207) return;
               Responses r = Split(rs.body);
               std::string hrefs;
               // Takes the 404 responses out one by one and collects their hrefs. erase returns
               // the next element, so the iterator moves forward only when nothing was erased.
               for (auto e = r.each.begin(); e != r.each.end();) {
                 if (e->find(" 404 ") == std::string::npos) {
                   ++e;
                   continue;
                 }
                 const std::string open = "<" + r.prefix + "href>";
                 // Cuts from the opening href tag up to the closing one, which is then added
                 // again. The two removals further down thus become two hrefs under a single 404
                 // status.
                 hrefs += e->substr(e->find(open), e->find("</" + r.prefix + "href>") - e->find(open)) +
                          "</" + r.prefix + "href>";
                 e = r.each.erase(e);
               }
               if (hrefs.empty()) return;
               const std::string& p = r.prefix;
               r.each.push_back("<" + p + "response>" + hrefs + "<" + p + "status>HTTP/1.1 404 Not Found</" +
                                p + "status></" + p + "response>");
               rs.body = Join(r);
             }};
       }},
  };
  // Plays the same story for each form of server. A failed ASSERT leaves only this lambda, so the
  // remaining cases still run, and the trace names the case that failed.
  auto run = [&](const Case& k) {
    SCOPED_TRACE(k.name);
    const std::string c = server().NewCollection();
    auto [before, after] = k.make(c);
    // The hooks are captured by an explicit copy because a structured binding cannot be captured
    // by name in C++17. Each call makes a new client from them, as a new process would.
    auto open = [&, before = before, after = after]() {
      const CalDavConfig config = CalDavConfig::ForLocation(c);
      std::string error;
      auto s = CalDavStore::Open(
          config, std::make_unique<OtherForms>(NewCurlClient(config.http), before, after), &error);
      EXPECT_TRUE(s) << error;
      return s;
    };
    auto subjects = [](ItemStore& s) {
      // Keyed by subject, so every subject in a collection must differ. Comparing the maps checks
      // the ids along with the items.
      std::map<std::string, std::string> out;  // subject -> id
      const auto all = s.All();
      for (const Item& it : *all) out[it.subject] = it.id;
      return out;
    };
    auto event = [](const std::string& uid, const std::string& subject) {
      return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
             "\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:" + subject +
             "\r\nDTSTART:20260310T090000Z\r\nDTEND:20260310T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    // The first two names hold an apostrophe, a space, parentheses, an at sign and a letter
    // outside ASCII, characters that servers escape in different ways. The third is the simple one
    // used for the later writes.
    const std::string odd = c + "Ann%27s%20%281%29%20%40home.ics", cafe = c + "caf%C3%A9.ics",
                      plain = c + "plain.ics";
    ASSERT_EQ(server().Request("PUT", odd, event("u1", "Odd")).status / 100, 2);
    ASSERT_EQ(server().Request("PUT", cafe, event("u2", "Cafe")).status / 100, 2);
    ASSERT_EQ(server().Request("PUT", plain, event("u3", "Plain")).status / 100, 2);

    std::map<std::string, std::string> ids;
    {
      auto s = open();
      ASSERT_TRUE(s);
      ids = subjects(*s);
      ASSERT_EQ(ids.size(), 3u) << ::testing::PrintToString(ids);
      // This event is created through the store, so the hooks also see a PUT of a new resource;
      // the three others were put on the server directly.
      ids["Ours"] = AddEvent(*s, "Ours");
    }
    Requests();
    {
      auto s = open();
      ASSERT_TRUE(s);
      EXPECT_EQ(Requests().size(), 1u) << "an open with no change";
      // The same ids as before: a different spelling of an href or ETag must not make an item look
      // new.
      EXPECT_EQ(subjects(*s), ids);
    }
    // Another client changes one and removes two.
    std::string text = server().Request("GET", plain).body;
    // 13 is the length of "SUMMARY:Plain".
    text.replace(text.find("SUMMARY:Plain"), 13, "SUMMARY:Plainer");
    ASSERT_EQ(server().Request("PUT", plain, text).status / 100, 2);
    ASSERT_EQ(server().Request("DELETE", odd).status / 100, 2);
    ASSERT_EQ(server().Request("DELETE", cafe).status / 100, 2);
    {
      auto s = open();
      ASSERT_TRUE(s);
      const auto now = subjects(*s);
      // The changed event has a new subject under its old id, and both removed ones are gone.
      EXPECT_EQ(now, (std::map<std::string, std::string>{{"Ours", ids["Ours"]}, {"Plainer", ids["Plain"]}}));
      // One write to an event from another client and one to the store's own, both relying on the
      // ETags and names learned in this case's form.
      EXPECT_TRUE(s->SetText(ids["Plain"], ItemStore::Field::kSubject, std::string("Mine")))
          << s->LastError();
      EXPECT_TRUE(s->Delete(ids["Ours"])) << s->LastError();
    }
    auto s = open();
    ASSERT_TRUE(s);
    EXPECT_EQ(subjects(*s), (std::map<std::string, std::string>{{"Mine", ids["Plain"]}}));
    // Checks on the real server, without the hooks, that the new subject arrived under the
    // original name.
    EXPECT_NE(server().Request("GET", plain).body.find("SUMMARY:Mine"), std::string::npos);
  };
  for (const Case& k : cases) run(k);
}

// A collection that takes events alone refuses a task with CalDAV's
// precondition: the error says where tasks go.
TEST_F(CalDavStoreTest, ACollectionWithoutTasksSaysWhereTasksGo) {
  const CalDavConfig config = CalDavConfig::ForLocation(collection_);
  std::string error;
  auto s = CalDavStore::Open(
      config,
      std::make_unique<OtherForms>(NewCurlClient(config.http), nullptr,
                                   [](const HttpRequest& rq, HttpResponse& rs) {
                                     // Touches only the PUT of a task. The hook runs after the
                                     // real server has answered, so it replaces that answer with a
                                     // refusal.
                                     if (rq.method != "PUT" || rq.body.find("VTODO") == std::string::npos)
                                       return;
                                     rs.status = 403;
                                     rs.body =
                                         "<?xml version=\"1.0\"?><D:error xmlns:D=\"DAV:\" "
                                         "xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><C:supported-calendar-"
                                         "component/></D:error>";
                                   }),
      &error);
  ASSERT_TRUE(s) << error;
  Item t;
  t.id = s->NewMessageId();
  t.kind = Kind::kTask;
  t.subject = "Todo";
  t.begin = "2026/03/10 09:00";
  EXPECT_FALSE(s->Insert(t));
  // The message must name the cause and the setting that helps, so both parts are looked for.
  EXPECT_NE(s->LastError().find("takes no tasks"), std::string::npos) << s->LastError();
  EXPECT_NE(s->LastError().find("QUILLET_GROUPWISE_TASKS"), std::string::npos) << s->LastError();
}

// A password goes over plain http only to this machine, or where the
// settings allow it.
TEST(PlainHttp, PasswordStaysOffTheWireUnlessLocalOrAllowed) {
  struct Case {
    const char* url;
    const char* login;
    bool allowed;
    bool refused;
  } cases[] = {
      {"http://dav.example.org/ann/cal/", "ann", false, true},
      {"HTTP://Dav.Example.org:8080/c/", "ann", false, true},
      {"http://192.168.1.5/c/", "ann", false, true},
      {"http://dav.example.org/ann/cal/", "ann", true, false},
      {"http://dav.example.org/ann/cal/", "", false, false},
      {"https://dav.example.org/ann/cal/", "ann", false, false},
      {"http://127.0.0.1:5232/ann/c/", "ann", false, false},
      {"http://127.3.4.5/c/", "ann", false, false},
      {"http://localhost:5232/c/", "ann", false, false},
      {"http://[::1]:5232/c/", "ann", false, false},
  };
  // A refusal is a non-empty text. The rows cover an upper-case scheme, a private network address
  // (refused like a public one), the whole 127 range, localhost and the IPv6 loopback. Without a
  // login, or over https, nothing is refused.
  for (const Case& c : cases) {
    const std::string why = PlainHttpRefusal(c.url, c.login, c.allowed);
    EXPECT_EQ(!why.empty(), c.refused) << c.url << ": " << why;
    if (c.refused) {
      // A refusal has to point to the way out, which is the https address.
      EXPECT_NE(why.find("https://"), std::string::npos) << why;
    }
  }
}

// gwctl export writes valid iCalendar that imports again to the same items,
// from either store into either store; each store is a test world's.
class ImportExport : public TempDirTest, public ::testing::WithParamInterface<StoreKind> {
 protected:
  // The counter gives each world a directory of its own, so one test can hold several. The store
  // kind is chosen before gwctl sets the owner, so the owner goes to the store under test.
  World NewWorld(StoreKind kind) {
    World w = World::Make(Root() / ("world" + std::to_string(++n_)), {}, false);
    UseStore(w, kind);
    EXPECT_EQ(w.Gwctl({"owner", "ann"}).status, 0);
    return w;
  }
  // Items of every sort in `from` (a world of the test's kind), and for a
  // CalDAV store those other clients write.
  void Fill(const World& from) {
    // Uses ASSERT, so a failure leaves only Fill; callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    const StoreKind kind = GetParam();
    // Each row has an edge of its own: characters iCalendar must escape and a line break, an
    // appointment of no length, one across midnight, a completed task with a numeric priority, and
    // a priority that is no number.
    const std::vector<std::vector<std::string>> adds = {
        {"appointment", "--subject", "Caf\xC3\xA9 \"x\"; y", "--begin", "2026/03/10 09:30", "--end",
         "2026/03/10 11:00", "--message", "line1\r\nline2, with; all \\ sorts", "--place", "Hall", "--to",
         "bob;carl", "--private"},
        {"appointment", "--subject", "Offer", "--begin", "2026/03/11 00:00", "--end", "2026/03/11 00:00",
         "--proposed", "--source", "inbox", "--to", "bob"},
        {"appointment", "--subject", "Sent", "--begin", "2026/07/01 23:30", "--end", "2026/07/02 01:00",
         "--source", "outbox"},
        {"task", "--subject", "Do", "--begin", "2026/03/01 08:00", "--due", "2026/03/02 17:00", "--priority",
         "2", "--completed"},
        {"task", "--subject", "Odd", "--begin", "2026/03/01 08:00", "--due", "2026/03/05 00:00", "--priority",
         "no number"},
    };
    // Taken by value, since the subcommand is put in front of the arguments.
    for (std::vector<std::string> a : adds) {
      a.insert(a.begin(), "add");
      const RunResult r = from.Gwctl(a);
      ASSERT_EQ(r.status, 0) << r.err;
    }
    // The series runs weekly from 2 March at 09:00, so COUNT=4 means 2, 9, 16 and 23 March. The
    // EXDATE removes the 16th and the override moves the 9th to 11:00, which leaves three. Summer
    // time starts on 8 March in this zone, so the first lies at -0500 and the later ones at -0400.
    if (kind == StoreKind::kCalDav) {
      // Items as other clients write them: a series in a zone with an
      // override and an EXDATE, an all-day event, unknown properties.
      const std::string series =
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nBEGIN:VTIMEZONE\r\nTZID:America/"
          "New_York\r\n"
          "BEGIN:STANDARD\r\nDTSTART:19701101T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\n"
          "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:"
          "19700308T020000\r\n"
          "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:"
          "DAYLIGHT\r\n"
          "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:s1\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:Weekly \xC3\xA9\r\n"
          "DTSTART;TZID=America/New_York:20260302T090000\r\nDTEND;TZID=America/New_York:20260302T093000\r\n"
          "RRULE:FREQ=WEEKLY;COUNT=4\r\nEXDATE;TZID=America/"
          "New_York:20260316T090000\r\nX-OTHER:1\r\nEND:VEVENT\r\n"
          "BEGIN:VEVENT\r\nUID:s1\r\nDTSTAMP:20260101T000000Z\r\nRECURRENCE-ID;TZID=America/"
          "New_York:20260309T090000\r\n"
          "SUMMARY:Weekly moved\r\nDTSTART;TZID=America/New_York:20260309T110000\r\n"
          "DTEND;TZID=America/New_York:20260309T113000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
      // DTEND is exclusive for whole days, so this event covers 20 and 21 March.
      const std::string day =
          "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nBEGIN:VEVENT\r\nUID:d1\r\n"
          "DTSTAMP:20260101T000000Z\r\nSUMMARY:Away\r\nDTSTART;VALUE=DATE:20260320\r\nDTEND;VALUE=DATE:"
          "20260322\r\n"
          "COLOR:red\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
      ASSERT_EQ(
          CalDavServer::Shared().Request("PUT", from.StoreLocation() + "series.ics", series).status / 100, 2);
      ASSERT_EQ(CalDavServer::Shared().Request("PUT", from.StoreLocation() + "day.ics", day).status / 100, 2);
    }
  }
  // The listing without ids.
  static std::string Listing(const World& w) {
    const RunResult r = w.Gwctl({"list", "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::string line;
    for (char ch : r.out) {
      if (ch != '\n') {
        line += ch;
        continue;
      }
      const size_t id = line.find("\"id\": \"");
      // The searched text is 7 characters long, so the second search finds the quote that closes
      // the id. Adding 3 also removes that quote, the comma and the space: {"id": "A.1", "kind"
      // becomes {"kind".
      if (id != std::string::npos) line.erase(id, line.find('"', id + 7) + 3 - id);
      // The last element of the list has no comma after it, so all lines lose theirs and compare
      // equal wherever they stood.
      if (!line.empty() && line.back() == ',') line.pop_back();
      lines.push_back(line);
      line.clear();
    }
    // Sorted, because items that begin together are listed by id, and ids may differ between two
    // stores.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
  }
  int n_ = 0;
};

TEST_P(ImportExport, ExportIsValidAndImportsToTheSameItems) {
  const World from = NewWorld(GetParam());
  ASSERT_NO_FATAL_FAILURE(Fill(from));
  const RunResult all = from.Gwctl({"export"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(ValidateCalendar(all.out), "") << all.out;
  // Guards against an export that is valid but holds no items.
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n') > 10, true);
  WriteFile(from.Root() / "all.ics", all.out);
  // Each kind of source is imported into both kinds of target, so the two runs of this test cover
  // all four directions.
  for (auto kind : {StoreKind::kSqlite, StoreKind::kCalDav}) {
    const World to = NewWorld(kind);
    const RunResult in = to.Gwctl({"import", (from.Root() / "all.ics").string()});
    ASSERT_EQ(in.status, 0) << in.err;
    EXPECT_EQ(Listing(to), Listing(from));
    // And out again: the same items once more.
    const RunResult again = to.Gwctl({"export"});
    EXPECT_EQ(ValidateCalendar(again.out), "") << again.out;
    // Compares the number of lines and not the text, so an item lost or doubled on the way shows
    // up.
    EXPECT_EQ(std::count(again.out.begin(), again.out.end(), '\n'),
              std::count(all.out.begin(), all.out.end(), '\n'));
  }
  // Makes sure that the equal listings above did contain the other clients' items, and were not
  // equal because both lacked them.
  if (GetParam() == StoreKind::kCalDav) {
    const std::string listing = Listing(from);
    EXPECT_NE(listing.find("Weekly moved"), std::string::npos) << listing;
    EXPECT_NE(listing.find("\"Away\""), std::string::npos) << listing;
  }
}

TEST_P(ImportExport, ExportTakesOneKindOrOneSpan) {
  const World from = NewWorld(GetParam());
  ASSERT_NO_FATAL_FAILURE(Fill(from));
  const RunResult tasks = from.Gwctl({"export", "--kind", "task"});
  // Shows that there is any output at all; with an empty one the next check would pass for no
  // reason.
  EXPECT_EQ(std::count(tasks.out.begin(), tasks.out.end(), 'V') > 0, true);
  EXPECT_EQ(tasks.out.find("BEGIN:VEVENT"), std::string::npos);
  // "Offer" begins and ends at 00:00 on 11 March, so it appears only if the last day counts as
  // part of the span. "Sent" lies in July and "Do" ends on 2 March, both outside.
  const RunResult march = from.Gwctl({"export", "--from", "2026/03/10", "--to", "2026/03/11"});
  EXPECT_NE(march.out.find("Offer"), std::string::npos);
  EXPECT_EQ(march.out.find("SUMMARY:Sent"), std::string::npos);
  EXPECT_EQ(march.out.find("SUMMARY:Do"), std::string::npos);
}

TEST_P(ImportExport, AFileThatIsNotICalendarIsRefusedAndChangesNothing) {
  const World from = NewWorld(GetParam());
  ASSERT_NO_FATAL_FAILURE(Fill(from));
  WriteFile(from.Root() / "bad.ics", "not a calendar\n");
  // Taken after Fill, so the comparison covers a store that has something to lose.
  const std::string before = Listing(from);
  EXPECT_EQ(from.Gwctl({"import", (from.Root() / "bad.ics").string()}).status, 1);
  EXPECT_EQ(Listing(from), before);
}

// Runs every ImportExport test once for each store kind, with the kind in the test's name.
INSTANTIATE_TEST_SUITE_P(Stores, ImportExport, quillet::testing::kBothStores,
                         quillet::testing::StoreKindName);

}  // namespace
