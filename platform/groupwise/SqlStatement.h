// SqlStatement: one prepared SQLite statement, a thin wrapper for the two
// stores' own SQL (the embedded store's file and the CalDAV store's cache).
//
// Made for its scope and finalised with it, or one the caller keeps
// (prepared once), reset and cleared at the end of the scope so that it
// never holds a read transaction open. A failed prepare or bind makes every
// later call fail: Ok() is false, Step() answers SQLITE_ERROR, so a caller
// checks once, after the last step. Texts are bound as copies.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>

namespace quillet::gw {

class SqlStatement {
 public:
  SqlStatement(sqlite3* db, const char* sql) {
    ok_ = sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) == SQLITE_OK;
  }
  explicit SqlStatement(sqlite3_stmt* kept) : st_(kept), ok_(kept != nullptr), kept_(true) {}
  ~SqlStatement() {
    if (!kept_) {
      sqlite3_finalize(st_);
    } else if (st_) {
      sqlite3_reset(st_);
      sqlite3_clear_bindings(st_);
    }
  }
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;

  bool Ok() const { return ok_; }
  SqlStatement& Bind(int i, const std::string& s) {
    ok_ =
        ok_ && sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    return *this;
  }
  // An empty optional binds NULL.
  SqlStatement& Bind(int i, const std::optional<std::string>& s) {
    if (s) return Bind(i, *s);
    ok_ = ok_ && sqlite3_bind_null(st_, i) == SQLITE_OK;
    return *this;
  }
  SqlStatement& Bind(int i, int v) {
    ok_ = ok_ && sqlite3_bind_int(st_, i, v) == SQLITE_OK;
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return ok_ ? sqlite3_step(st_) : SQLITE_ERROR; }
  std::string Text(int col) {
    const unsigned char* t = sqlite3_column_text(st_, col);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<size_t>(sqlite3_column_bytes(st_, col)))
             : std::string();
  }
  // NULL as an empty optional.
  std::optional<std::string> OptText(int col) {
    if (sqlite3_column_type(st_, col) == SQLITE_NULL) return std::nullopt;
    return Text(col);
  }
  int Int(int col) { return sqlite3_column_int(st_, col); }
  sqlite3_int64 Int64(int col) { return sqlite3_column_int64(st_, col); }

 private:
  sqlite3_stmt* st_ = nullptr;
  bool ok_ = false;
  bool kept_ = false;
};

}  // namespace quillet::gw
