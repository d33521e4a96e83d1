// ItemStore: where the GroupWise stand-in keeps its appointments and tasks.
// The command server and gwctl work only through this interface, so neither
// they nor anything above them can tell which store they talk to.
//
// Two stores implement it: the embedded SQLite store (Store.h), the default,
// and the CalDAV store (CalDavStore.h), a calendar collection on a server
// read through a local cache and written through at once. OpenItemStore
// picks one by the form of its location: an http:// or https:// URL is a
// CalDAV collection, anything else a file path.
//
// Texts are UTF-8; dates are "YYYY/MM/DD HH:MM" local time (Dates.h) or
// unset. Message ids are short texts, unique within one store, handed out by
// NewMessageId before the item is first written. Every call that writes
// reaches the store before it returns: a false answer means nothing was
// changed, and LastError says why.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::gw {

enum class Kind { kAppointment, kTask };
enum class Source { kInbox, kPersonal, kOutbox };

const char* KindName(Kind k);      // "appointment", "task"
const char* SourceName(Source s);  // "inbox", "personal", "outbox"
std::optional<Source> ParseSource(std::string_view name);

struct Item {
  std::string id;
  Kind kind = Kind::kAppointment;
  std::string subject, message, place, to;
  std::optional<std::string> begin, end, due;  // end: appointments, due: tasks
  std::string priority;                        // tasks
  bool isPrivate = false;
  bool completed = false;  // tasks
  bool accepted = true;    // false: proposed to the owner, not yet accepted
  Source source = Source::kPersonal;
};

// Whole local dates, both included, as "YYYY/MM/DD".
struct DayRange {
  std::string first, last;
};

class ItemStore {
 public:
  virtual ~ItemStore() = default;

  // The location it was opened at (a path or a URL without credentials).
  virtual const std::string& Path() const = 0;
  virtual const std::string& LastError() const = 0;

  // A fresh message id; empty on failure.
  virtual std::string NewMessageId() = 0;
  // False on failure (an id already taken, a store error).
  virtual bool Insert(const Item& item) = 0;
  // Replaces every field of the item with that id; false when there is none.
  virtual bool Update(const Item& item) = 0;
  // False when there is no such item.
  virtual bool Delete(const std::string& id) = 0;
  virtual std::optional<Item> Get(const std::string& id) = 0;
  // Every item, by begin date and then id. nullopt on a store error.
  virtual std::optional<std::vector<Item>> All() = 0;
  // At least every item that begins inside `begins` (a store may return
  // more; callers filter). A store that holds repeating events lists their
  // occurrences inside the range, each as an item of its own.
  virtual std::optional<std::vector<Item>> Beginning(const DayRange& begins) {
    (void)begins;
    return All();
  }

  // Single-field writes: a command changes exactly the fields it names,
  // even while another process writes other fields.
  enum class Field { kSubject, kMessage, kPlace, kTo, kPriority, kBegin, kEnd, kDue, kPrivate, kCompleted, kAccepted };
  virtual bool SetText(const std::string& id, Field f, const std::optional<std::string>& value) = 0;
  virtual bool SetFlag(const std::string& id, Field f, bool value) = 0;
  virtual bool SetDates(const std::string& id, Field a, const std::string& valueA, Field b,
                        const std::string& valueB) = 0;

  // The mailbox owner's user id.
  virtual std::string Owner() = 0;
  virtual bool SetOwner(const std::string& owner) = 0;
};

// The store location of the environment: $QUILLET_GROUPWISE_STORE, else the
// "store" line of the GroupWise settings file (GroupWiseConfig.h), else
// ${XDG_DATA_HOME:-~/.local/share}/quillet/groupwise.db. Problems with the
// settings file are added to *warning when it is given.
std::string DefaultStoreLocation(std::string* warning = nullptr);

// True for a location that names a CalDAV collection.
bool IsCollectionUrl(std::string_view location);

// Opens the store at `location` (creating a missing SQLite file); null with
// *error set when it cannot be used.
// `mayCreate` false: a store file that is missing, empty or holds no store
// yet is refused (a HotSync never makes a store: one that is not there means
// GroupWise is not available), and nothing is written.
std::unique_ptr<ItemStore> OpenItemStore(const std::string& location, std::string* error,
                                         bool mayCreate = true);

}  // namespace quillet::gw
