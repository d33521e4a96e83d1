// Store: the GroupWise stand-in's mailbox, an SQLite database of
// appointments and tasks shared by every gwserver and gwctl process.
//
// The file is $QUILLET_GROUPWISE_STORE, else
// ${XDG_DATA_HOME:-~/.local/share}/quillet/groupwise.db. It runs in WAL mode
// with a busy timeout, so several processes may read and write it at once;
// every change is one transaction, every statement is parameterised. Texts
// are UTF-8; dates are "YYYY/MM/DD HH:MM" local time (Dates.h) or unset.
//
// Open fails with a message, and leaves the file exactly as it was, when the
// file is not an SQLite database, is damaged, or holds another schema. A
// store that is new (or empty) gets the schema and the mailbox owner's id.
// Message ids are unique across the store, handed out by NewMessageId.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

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

class Store {
 public:
  // The store path of the environment.
  static std::string DefaultPath();

  // Opens (creating when missing) the store at path; null with *error set
  // when it cannot be used.
  static std::unique_ptr<Store> Open(const std::string& path, std::string* error);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& Path() const { return path_; }
  const std::string& LastError() const { return error_; }

  // A fresh message id; empty on failure.
  std::string NewMessageId();
  // False on failure (an id already taken, a store error).
  bool Insert(const Item& item);
  // Replaces every field of the item with that id; false when there is none.
  bool Update(const Item& item);
  // False when there is no such item.
  bool Delete(const std::string& id);
  std::optional<Item> Get(const std::string& id);
  // Every item, by begin date and then id. nullopt on a store error.
  std::optional<std::vector<Item>> All();

  // Single-field writes, each one statement: a command changes exactly the
  // fields it names, even while another process writes other fields.
  enum class Field { kSubject, kMessage, kPlace, kTo, kPriority, kBegin, kEnd, kDue, kPrivate, kCompleted, kAccepted };
  bool SetText(const std::string& id, Field f, const std::optional<std::string>& value);
  bool SetFlag(const std::string& id, Field f, bool value);
  bool SetDates(const std::string& id, Field a, const std::string& valueA, Field b, const std::string& valueB);

  std::string Owner();
  bool SetOwner(const std::string& owner);

 private:
  Store(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  bool Exec(const char* sql);

  sqlite3* db_;
  std::string path_;
  std::string error_;
};

}  // namespace quillet::gw
