/*
 * Rules on the actions SQLite reports while it compiles a statement: a denial makes the statement
 * fail with an error, while transaction control is let through and only noted in the caller's
 * Guard.
 */
#include "authorizer.hpp"

#include <sqlite3.h>

namespace shell::sql {

int authorize(void* data, int action, const char* a1, const char* a2, const char*, const char*) {
  auto* guard = static_cast<Guard*>(data);
  switch (action) {
    case SQLITE_ATTACH: return a1 && !*a1 ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_FUNCTION: return a2 && sqlite3_stricmp(a2, "fts3_tokenizer") == 0 ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_PRAGMA:
      if (!a1) return SQLITE_OK;
      return sqlite3_stricmp(a1, "writable_schema") == 0 ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT: guard->transaction_control = true; return SQLITE_OK;
    default: return SQLITE_OK;
  }
}

}  // namespace shell::sql
