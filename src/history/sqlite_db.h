#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// A small RAII layer over the SQLite C API: one connection, prepared
// statements with bound parameters, and every failure as an exception that
// keeps SQLite's result code, so the caller can tell a locked file from a
// full disk. Values only ever reach SQL through Bind().
namespace qorvalin::history::sql {

class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  // The primary result code (SQLITE_BUSY, SQLITE_FULL, SQLITE_CORRUPT, ...).
  int code() const { return code_; }

 private:
  int code_;
};

class Database {
 public:
  struct OpenOptions {
    bool create = true;     // create the file when missing
    std::string vfs = {};   // "" = the platform's default file layer
    std::chrono::milliseconds busy_timeout{5000};
  };

  // Throws Error when the file cannot be opened.
  Database(const std::filesystem::path& file, const OpenOptions& options);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* get() const { return db_; }
  // Runs statements without parameters (schema, pragmas, BEGIN/COMMIT).
  void Exec(const char* sql);
  // The single integer a statement without parameters yields (a pragma).
  std::int64_t QueryInt(const char* sql);
  std::int64_t Changes() const;
  // Throws Error for a result code that is not SQLITE_OK/ROW/DONE.
  void Check(int rc) const;

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(Database& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are 1-based, as in the SQL text (?1, ?2, ...).
  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, std::string_view text);
  Statement& Bind(int index, std::optional<std::int64_t> value);
  Statement& BindNull(int index);

  // True when a row is ready, false when the statement is done.
  bool Step();
  // Runs a statement that yields no rows to its end.
  void Run();
  // Ready for the next use with new parameters.
  void Reset();

  std::int64_t Int(int column) const;
  std::optional<std::int64_t> OptionalInt(int column) const;
  std::string Text(int column) const;

 private:
  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs the rest of a scope inside BEGIN IMMEDIATE ... COMMIT; leaving the
// scope without Commit() (an exception) rolls the transaction back.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Database& db_;
  bool open_ = true;
};

}  // namespace qorvalin::history::sql
