// Store: the GroupWise stand-in's embedded mailbox (an ItemStore), an SQLite
// database of appointments and tasks shared by every gwserver and gwctl
// process.
//
// The default file is ${XDG_DATA_HOME:-~/.local/share}/quillet/groupwise.db.
// It runs in WAL mode with a busy timeout, so several processes may read and
// write it at once; every change is one transaction, every statement is
// parameterised.
//
// Open fails with a message, and leaves the file exactly as it was, when the
// file is not an SQLite database, is damaged, or holds another schema. A
// store that is new (or empty) gets the schema and the mailbox owner's id.
// Message ids are unique across the store, handed out by NewMessageId.
#pragma once

#include "platform/groupwise/ItemStore.h"

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillet::gw {

class Store final : public ItemStore {
 public:
  // $QUILLET_GROUPWISE_STORE, else the default file.
  static std::string DefaultPath();

  // Opens (creating when missing, unless `mayCreate` is false) the store at
  // path; null with *error set when it cannot be used. Without `mayCreate`
  // a missing or empty file, or a database without the store's tables, is
  // refused and left as it was.
  static std::unique_ptr<Store> Open(const std::string& path, std::string* error, bool mayCreate = true);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::string& Path() const override { return path_; }
  const std::string& LastError() const override { return error_; }

  // A fresh message id; empty on failure.
  std::string NewMessageId() override;
  // False on failure (an id already taken, a store error).
  bool Insert(const Item& item) override;
  // Replaces every field of the item with that id; false when there is none.
  bool Update(const Item& item) override;
  // False when there is no such item.
  bool Delete(const std::string& id) override;
  std::optional<Item> Get(const std::string& id) override;
  // Every item, by begin date and then id. nullopt on a store error.
  std::optional<std::vector<Item>> All() override;

  // Single-field writes, each one statement.
  bool SetText(const std::string& id, Field f, const std::optional<std::string>& value) override;
  bool SetFlag(const std::string& id, Field f, bool value) override;
  bool SetDates(const std::string& id, Field a, const std::string& valueA, Field b, const std::string& valueB) override;

  std::string Owner() override;
  bool SetOwner(const std::string& owner) override;

 private:
  Store(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  bool Exec(const char* sql);
  // The statement for this text, prepared once and kept while the store is
  // open (null when it cannot be prepared).
  sqlite3_stmt* Prepare(const std::string& sql);

  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  std::string path_;
  std::string error_;
};

}  // namespace quillet::gw
