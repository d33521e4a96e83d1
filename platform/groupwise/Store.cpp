/*
 * Keeps appointments and tasks as rows of one items table and turns them into Item values and
 * back. Open inspects the file first, then switches it to WAL, then creates the schema if its
 * version is 0, and only then hands out a Store, which owns the connection. The item methods build
 * their SQL from fixed column names, bind the values through SqlStatement and report a failed step
 * in error_. Statements from Prepare live in a map keyed by their text until the destructor
 * finalises them, so two uses of one text must not overlap.
 */
#include "platform/groupwise/Store.h"

#include "platform/groupwise/SqlStatement.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace quillet::gw {

namespace {

// Stored in the file as user_version, where 0 means that no schema was written. The create step in
// Open writes the literal 1, so the two must change together.
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 10000;

// AUTOINCREMENT keeps a number from being given out again after its row is gone, which
// NewMessageId relies on. begin_at, end_at and due_at accept NULL; writing it to subject or place,
// for one, fails the statement.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS ids(n INTEGER PRIMARY KEY AUTOINCREMENT, made TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS items(
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL CHECK(kind IN ('appointment', 'task')),
  subject TEXT NOT NULL DEFAULT '',
  message TEXT NOT NULL DEFAULT '',
  place TEXT NOT NULL DEFAULT '',
  recipients TEXT NOT NULL DEFAULT '',
  begin_at TEXT,
  end_at TEXT,
  due_at TEXT,
  priority TEXT NOT NULL DEFAULT '',
  private INTEGER NOT NULL DEFAULT 0,
  completed INTEGER NOT NULL DEFAULT 0,
  accepted INTEGER NOT NULL DEFAULT 1,
  source TEXT NOT NULL DEFAULT 'personal' CHECK(source IN ('inbox', 'personal', 'outbox')));
CREATE INDEX IF NOT EXISTS items_by_begin ON items(begin_at, id);
)";

// The order is a contract: ReadItem reads these positions from 0 and BindItem binds them from 1,
// so recipients is column 5 and parameter 6. A new column must go into both, and into the
// parameter lists of Insert and Update.
constexpr const char* kColumns =
    "id, kind, subject, message, place, recipients, begin_at, end_at, due_at, priority, private, "
    "completed, accepted, source";

Item ReadItem(SqlStatement& s) {
  Item it;
  it.id = s.Text(0);
  // Whatever is not "task" reads as an appointment; the table's CHECK admits no third kind.
  it.kind = s.Text(1) == "task" ? Kind::kTask : Kind::kAppointment;
  it.subject = s.Text(2);
  it.message = s.Text(3);
  it.place = s.Text(4);
  it.to = s.Text(5);
  it.begin = s.OptText(6);
  it.end = s.OptText(7);
  it.due = s.OptText(8);
  it.priority = s.Text(9);
  it.isPrivate = s.Int(10) != 0;
  it.completed = s.Int(11) != 0;
  it.accepted = s.Int(12) != 0;
  it.source = ParseSource(s.Text(13)).value_or(Source::kPersonal);
  return it;
}

// Binds the fields of an item from parameter 1 on, in kColumns order.
void BindItem(SqlStatement& s, const Item& it) {
  // Update numbers its parameters the same way, with the id as ?1 in its WHERE clause, so both
  // writers share this. Flags go in as 0 or 1, which ReadItem turns back with != 0.
  s.Bind(1, it.id)
      .Bind(2, std::string(KindName(it.kind)))
      .Bind(3, it.subject)
      .Bind(4, it.message)
      .Bind(5, it.place)
      .Bind(6, it.to)
      .Bind(7, it.begin)
      .Bind(8, it.end)
      .Bind(9, it.due)
      .Bind(10, it.priority)
      .Bind(11, it.isPrivate ? 1 : 0)
      .Bind(12, it.completed ? 1 : 0)
      .Bind(13, it.accepted ? 1 : 0)
      .Bind(14, std::string(SourceName(it.source)));
}

// Puts the database in WAL mode. The switch reads the header and then
// upgrades to a write lock; SQLite refuses that upgrade at once with
// SQLITE_BUSY, without calling the busy handler, while another process
// holds the write lock (it is creating the schema or switching too). So the
// busy case is waited out here, up to the same limit as the busy timeout.
bool SwitchToWal(sqlite3* db, std::string* error) {
  // Only the sleeps are counted: 10000 / 5 gives 2000 of them and one last try, so 2001 attempts
  // before it gives up.
  constexpr int kStepMs = 5;
  for (int waited = 0;; waited += kStepMs) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, &msg);
    if (rc == SQLITE_OK) return true;
    *error = msg ? msg : sqlite3_errmsg(db);
    sqlite3_free(msg);
    // Open turns extended result codes on, so a busy code can carry higher bits:
    // SQLITE_BUSY_RECOVERY is 261, and 261 & 0xFF is 5, SQLITE_BUSY. Other errors end the loop at
    // once.
    if ((rc & 0xFF) != SQLITE_BUSY || waited >= kBusyTimeoutMs) return false;
    sqlite3_sleep(kStepMs);
  }
}

std::string DefaultOwner() {
  const char* u = std::getenv("USER");
  return u && *u ? u : "user";
}

}  // namespace

const char* KindName(Kind k) { return k == Kind::kTask ? "task" : "appointment"; }

const char* SourceName(Source s) {
  switch (s) {
    case Source::kInbox:
      return "inbox";
    case Source::kOutbox:
      return "outbox";
    case Source::kPersonal:
      break;
  }
  return "personal";
}

std::optional<Source> ParseSource(std::string_view n) {
  if (n == "inbox") return Source::kInbox;
  if (n == "personal") return Source::kPersonal;
  if (n == "outbox") return Source::kOutbox;
  return std::nullopt;
}

// A variable set to an empty string counts as unset. With only HOME=/home/u the result is
// /home/u/.local/share/quillet/groupwise.db; with none of them it is ./quillet/groupwise.db,
// relative to the working directory.
std::string Store::DefaultPath() {
  if (const char* p = std::getenv("QUILLET_GROUPWISE_STORE"); p && *p) return p;
  std::string data;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
    data = x;
  else if (const char* h = std::getenv("HOME"); h && *h)
    data = std::string(h) + "/.local/share";
  else
    data = ".";
  return data + "/quillet/groupwise.db";
}

std::unique_ptr<Store> Store::Open(const std::string& path, std::string* error, bool mayCreate) {
  namespace fs = std::filesystem;
  // SQLite can hand back a connection even from a failed open, so it is closed here. The reason is
  // a string of its own by then and no longer depends on the buffer of sqlite3_errmsg.
  auto fail = [&](const std::string& why, sqlite3* db) -> std::unique_ptr<Store> {
    *error = "cannot use the GroupWise store " + path + ": " + why;
    if (db) sqlite3_close(db);
    return nullptr;
  };
  std::error_code ec;
  if (!mayCreate) {
    // No store yet (or one emptied to nothing): GroupWise is not there.
    if (!fs::exists(path, ec)) return fail("there is no store file ('gwctl init' makes one)", nullptr);
    if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0 && !ec)
      return fail("the file is empty, not a store (left as it was; 'gwctl init' makes a new one)", nullptr);
  }
  fs::path parent = fs::path(path).parent_path();
  if (mayCreate && !parent.empty()) fs::create_directories(parent, ec);
  if (fs::is_directory(path, ec)) return fail("it is a directory", nullptr);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | (mayCreate ? SQLITE_OPEN_CREATE : 0),
                      nullptr) != SQLITE_OK)
    return fail(db ? sqlite3_errmsg(db) : "out of memory", db);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);

  // Read before anything is written: a file that is not a store, or a
  // damaged one, is refused untouched.
  int version = -1, tables = -1;
  {
    // Both numbers stay -1 when their query yields no row, as with a file that is not a database.
    // A new file gives 0 and 0, a finished store 1 and more than 0.
    SqlStatement v(db, "PRAGMA user_version");
    if (v.Step() == SQLITE_ROW) version = v.Int(0);
    SqlStatement t(db, "SELECT count(*) FROM sqlite_master");
    if (t.Step() == SQLITE_ROW) tables = t.Int(0);
  }
  if (version < 0 || tables < 0)
    return fail(std::string("the file is damaged or not a store (") + sqlite3_errmsg(db) + ")", db);
  if (tables > 0) {
    SqlStatement q(db, "PRAGMA quick_check(1)");
    if (q.Step() != SQLITE_ROW || q.Text(0) != "ok")
      return fail("the file is damaged (" + std::string(sqlite3_errmsg(db)) + ")", db);
  }
  if (version > kSchemaVersion) return fail("it was written by a newer version", db);
  if (version == 0 && tables > 0) return fail("the file holds another kind of database", db);
  if (version == 0 && !mayCreate)
    return fail("the file holds no store yet (left as it was; 'gwctl init' makes one)", db);

  // From here on the Store owns the connection and closes it in its destructor on an early return,
  // so db must not be passed to fail any more.
  auto store = std::unique_ptr<Store>(new Store(db, path));
  if (!SwitchToWal(db, &store->error_) || !store->Exec("PRAGMA synchronous=NORMAL")) {
    *error = "cannot use the GroupWise store " + path + ": " + store->error_;
    return nullptr;
  }
  if (version == 0) {
    // Two processes may create a new store at once; the second finds it made.
    bool ok = store->Exec("BEGIN IMMEDIATE") && store->Exec(kSchema);
    if (ok) {
      SqlStatement o(db, "INSERT OR IGNORE INTO meta(key, value) VALUES('owner', ?1)");
      o.Bind(1, DefaultOwner());
      ok = o.Step() == SQLITE_DONE;
    }
    // The version is written inside the transaction, so no other process sees version 1 without
    // its tables.
    ok = ok && store->Exec("PRAGMA user_version=1") && store->Exec("COMMIT");
    if (!ok) {
      // Copied first, since a ROLLBACK that fails (no transaction is open when BEGIN itself
      // failed) puts its own message in error_.
      std::string why = store->error_;
      store->Exec("ROLLBACK");
      *error = "cannot create the GroupWise store " + path + ": " + why;
      return nullptr;
    }
  }
  return store;
}

Store::~Store() {
  // sqlite3_close refuses a connection that still has statements, so they go first.
  for (auto& [sql, st] : statements_) sqlite3_finalize(st);
  sqlite3_close(db_);
}

// The store keeps ownership; callers wrap the result in a SqlStatement, which resets it at the end
// of its scope. A failed prepare is not stored, so the next call tries again.
sqlite3_stmt* Store::Prepare(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st);
    return nullptr;
  }
  statements_.emplace(sql, st);
  return st;
}

bool Store::Exec(const char* sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
  error_ = msg ? msg : sqlite3_errmsg(db_);
  sqlite3_free(msg);
  return false;
}

std::string Store::NewMessageId() {
  // The number and the tag are read in one write transaction: the first
  // processes to hand out ids agree on one tag, and a failure at any step
  // is reported (as an empty id) rather than yielding an id without it.
  if (!Exec("BEGIN IMMEDIATE")) return {};
  // The message comes in by value, copied before ROLLBACK runs and replaces SQLite's own or
  // error_.
  auto fail = [&](std::string why) {
    Exec("ROLLBACK");
    error_ = std::move(why);
    return std::string();
  };
  SqlStatement s(Prepare("INSERT INTO ids(made) VALUES(strftime('%s','now'))"));
  if (s.Step() != SQLITE_DONE) return fail(sqlite3_errmsg(db_));
  sqlite3_int64 n = sqlite3_last_insert_rowid(db_);
  // The tag keeps ids of different stores apart; the number keeps them
  // unique within one.
  std::string tag;
  {
    SqlStatement t(Prepare("SELECT value FROM meta WHERE key = 'tag'"));
    int rc = t.Step();
    if (rc == SQLITE_ROW)
      tag = t.Text(0);
    else if (rc != SQLITE_DONE)
      return fail(sqlite3_errmsg(db_));
  }
  if (tag.empty()) {
    std::random_device rd;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(rd()));
    tag = buf;
    SqlStatement w(Prepare("INSERT OR REPLACE INTO meta(key, value) VALUES('tag', ?1)"));
    w.Bind(1, tag);
    if (w.Step() != SQLITE_DONE) return fail(sqlite3_errmsg(db_));
  }
  if (!Exec("COMMIT")) return fail(error_);
  char id[48];
  // Six digits are a minimum: tag 0000BEEF and number 42 give 0000BEEF.000042, while 1234567 is
  // written in full.
  std::snprintf(id, sizeof id, "%s.%06lld", tag.c_str(), static_cast<long long>(n));
  return id;
}

bool Store::Insert(const Item& item) {
  std::string sql = std::string("INSERT INTO items(") + kColumns +
                    ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)";
  SqlStatement s(Prepare(sql.c_str()));
  BindItem(s, item);
  if (s.Step() == SQLITE_DONE) return true;
  error_ = sqlite3_errmsg(db_);
  return false;
}

bool Store::Update(const Item& item) {
  SqlStatement s(db_,
                 "UPDATE items SET kind = ?2, subject = ?3, message = ?4, place = ?5, recipients = ?6, "
                 "begin_at = ?7, end_at = ?8, due_at = ?9, priority = ?10, private = ?11, completed = ?12, "
                 "accepted = ?13, source = ?14 WHERE id = ?1");
  BindItem(s, item);
  if (s.Step() != SQLITE_DONE) {
    error_ = sqlite3_errmsg(db_);
    return false;
  }
  // sqlite3_changes counts matched rows even when their values stay the same, so 0 means that no
  // item has this id; error_ is then left as it was.
  return sqlite3_changes(db_) == 1;
}

bool Store::Delete(const std::string& id) {
  SqlStatement s(Prepare("DELETE FROM items WHERE id = ?1"));
  s.Bind(1, id);
  if (s.Step() != SQLITE_DONE) {
    error_ = sqlite3_errmsg(db_);
    return false;
  }
  return sqlite3_changes(db_) == 1;
}

std::optional<Item> Store::Get(const std::string& id) {
  std::string sql = std::string("SELECT ") + kColumns + " FROM items WHERE id = ?1";
  SqlStatement s(Prepare(sql.c_str()));
  s.Bind(1, id);
  int rc = s.Step();
  if (rc == SQLITE_ROW) return ReadItem(s);
  // A missing item and an error both give nullopt; only the error sets error_.
  if (rc != SQLITE_DONE) error_ = sqlite3_errmsg(db_);
  return std::nullopt;
}

// SQLite sorts NULL before text, so items without a begin come first. An error midway drops the
// rows read so far instead of returning part of the list.
std::optional<std::vector<Item>> Store::All() {
  std::string sql = std::string("SELECT ") + kColumns + " FROM items ORDER BY begin_at, id";
  SqlStatement s(Prepare(sql.c_str()));
  std::vector<Item> out;
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) out.push_back(ReadItem(s));
  if (rc != SQLITE_DONE) {
    error_ = sqlite3_errmsg(db_);
    return std::nullopt;
  }
  return out;
}

namespace {
// A column name cannot be bound as a parameter, so it comes from this fixed list and is joined
// into the SQL. That also bounds the number of statement texts Prepare keeps.
const char* Column(Store::Field f) {
  switch (f) {
    case Store::Field::kSubject: return "subject";
    case Store::Field::kMessage: return "message";
    case Store::Field::kPlace: return "place";
    case Store::Field::kTo: return "recipients";
    case Store::Field::kPriority: return "priority";
    case Store::Field::kBegin: return "begin_at";
    case Store::Field::kEnd: return "end_at";
    case Store::Field::kDue: return "due_at";
    case Store::Field::kPrivate: return "private";
    case Store::Field::kCompleted: return "completed";
    case Store::Field::kAccepted: break;
  }
  return "accepted";
}
}  // namespace

// An empty optional writes NULL, which the date columns take and the NOT NULL ones refuse, giving
// false with error_ set.
bool Store::SetText(const std::string& id, Field f, const std::optional<std::string>& value) {
  std::string sql = std::string("UPDATE items SET ") + Column(f) + " = ?2 WHERE id = ?1";
  SqlStatement s(Prepare(sql.c_str()));
  s.Bind(1, id).Bind(2, value);
  if (s.Step() != SQLITE_DONE) {
    error_ = sqlite3_errmsg(db_);
    return false;
  }
  return sqlite3_changes(db_) == 1;
}

bool Store::SetFlag(const std::string& id, Field f, bool value) {
  std::string sql = std::string("UPDATE items SET ") + Column(f) + " = ?2 WHERE id = ?1";
  SqlStatement s(Prepare(sql.c_str()));
  s.Bind(1, id).Bind(2, value ? 1 : 0);
  if (s.Step() != SQLITE_DONE) {
    error_ = sqlite3_errmsg(db_);
    return false;
  }
  return sqlite3_changes(db_) == 1;
}

// One UPDATE sets both, so no reader sees a new begin beside the old end. kBegin and kEnd give SET
// begin_at = ?2, end_at = ?3.
bool Store::SetDates(const std::string& id, Field a, const std::string& valueA, Field b,
                     const std::string& valueB) {
  std::string sql = std::string("UPDATE items SET ") + Column(a) + " = ?2, " + Column(b) + " = ?3 WHERE id = ?1";
  SqlStatement s(Prepare(sql.c_str()));
  s.Bind(1, id).Bind(2, valueA).Bind(3, valueB);
  if (s.Step() != SQLITE_DONE) {
    error_ = sqlite3_errmsg(db_);
    return false;
  }
  return sqlite3_changes(db_) == 1;
}

// An empty answer stands for a missing row and for a failed read alike.
std::string Store::Owner() {
  SqlStatement s(Prepare("SELECT value FROM meta WHERE key = 'owner'"));
  return s.Step() == SQLITE_ROW ? s.Text(0) : std::string();
}

bool Store::SetOwner(const std::string& owner) {
  SqlStatement s(Prepare("INSERT OR REPLACE INTO meta(key, value) VALUES('owner', ?1)"));
  s.Bind(1, owner);
  return s.Step() == SQLITE_DONE;
}

}  // namespace quillet::gw
