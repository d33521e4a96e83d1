// CalDavStore: the GroupWise items kept in a CalDAV calendar collection (and
// optionally a second collection for tasks) on a calendar server, as other
// calendar clients share them.
//
// Reads come from a local cache of the collections (an SQLite file under
// ${XDG_CACHE_HOME:-~/.cache}/quillet/), brought up to date once when the
// store is opened: with sync-collection (RFC 6578) where the server offers
// it, else by comparing the ETags of a PROPFIND; only resources whose ETag
// changed are fetched (calendar-multiget). With no change on the server an
// open costs one request per collection.
//
// Every write reaches the server before the call returns: a new item is a PUT
// with If-None-Match: *, a change a PUT with If-Match of the ETag the
// resource was read with, a deletion a DELETE with If-Match. A server that
// answers 412 (someone changed the resource meanwhile) fails the call and
// nothing is overwritten; the next open reads the new version. The mapping
// is ICalMapping.h; unknown properties and components are kept.
//
// Message ids are short: a resource this store created is named
// "<id>.ics"; any other resource's id is a hash of its href, kept for as
// long as the resource lives. An occurrence of a repeating event is
// "<id>@<RECURRENCE-ID>". Servers differ in how they write hrefs and ETags
// and in how they answer sync-collection (pages, tokens they no longer
// know); the store takes each form (Http.h's CanonicalHref).
//
// Open fails (GroupWise is not available) when a server cannot be reached
// within the timeout, refuses the credentials, answers 5xx or something that
// is not a multistatus; the cache is then left as it was.
#pragma once

#include "platform/groupwise/Http.h"
#include "platform/groupwise/ICalMapping.h"
#include "platform/groupwise/ItemStore.h"

#include <map>
#include <memory>
#include <string>

struct sqlite3;

namespace quillet::gw {

struct CalDavConfig {
  std::string events;  // the collection URL (appointments, and tasks without `tasks`)
  std::string tasks;   // empty: tasks live in `events`
  HttpOptions http;
  std::string owner;     // empty: the netrc login for the host, else $USER
  std::string cacheDir;  // empty: ${XDG_CACHE_HOME:-~/.cache}/quillet

  // For the collection at `url`, with the rest from GroupWiseConfig.
  static CalDavConfig ForLocation(const std::string& url);
};

class CalDavStore final : public ItemStore {
 public:
  // `http` null: libcurl with config.http.
  static std::unique_ptr<CalDavStore> Open(const CalDavConfig& config, std::unique_ptr<HttpClient> http,
                                           std::string* error);
  ~CalDavStore() override;

  const std::string& Path() const override { return config_.events; }
  const std::string& LastError() const override { return error_; }

  std::string NewMessageId() override;
  bool Insert(const Item& item) override;
  bool Update(const Item& item) override;
  bool Delete(const std::string& id) override;
  std::optional<Item> Get(const std::string& id) override;
  std::optional<std::vector<Item>> All() override;
  std::optional<std::vector<Item>> Beginning(const DayRange& begins) override;
  bool SetText(const std::string& id, Field f, const std::optional<std::string>& value) override;
  bool SetFlag(const std::string& id, Field f, bool value) override;
  bool SetDates(const std::string& id, Field a, const std::string& valueA, Field b,
                const std::string& valueB) override;
  std::string Owner() override;
  bool SetOwner(const std::string& owner) override;

 private:
  struct Resource {
    std::string id, href, etag, data;
    int collection = 0;
    std::unique_ptr<Calendar> parsed;  // of data, made when first needed
  };

  CalDavStore(CalDavConfig config, std::unique_ptr<HttpClient> http);
  bool OpenCache(std::string* error);
  bool CanonicalHrefs();
  bool Refresh(int collection, std::string* error);
  bool LoadResources();
  const std::string& CollectionUrl(int collection) const;
  std::string ResourceUrl(const std::string& href) const;
  std::string IdForHref(const std::string& href) const;
  Calendar* Parsed(Resource& r);
  Resource* Find(const std::string& baseId);
  std::optional<std::vector<Item>> Between(std::time_t from, std::time_t to);
  // Writes `after` over the item `id` (nothing when no field changes).
  bool Write(const std::string& id, const Item& after);
  // PUTs new data for r (If-Match its ETag) and keeps what the server holds.
  bool Put(Resource& r, const std::string& data);
  bool Keep(Resource& r);
  bool Drop(const std::string& id);
  std::string Meta(const std::string& key);
  bool SetMeta(const std::string& key, const std::string& value);
  bool Fail(std::string why);

  CalDavConfig config_;
  std::unique_ptr<HttpClient> http_;
  sqlite3* cache_ = nullptr;
  std::string cachePath_;
  std::map<std::string, Resource> resources_;  // by id
  std::string error_;
  OwnerId owner_;
};

}  // namespace quillet::gw
