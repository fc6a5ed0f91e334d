#pragma once
// The answer of a select is written as JSON text on the worker, row by row, and passed
// through unchanged to the page: the same text the shell's JSON writer gives for the
// same rows (keys in byte order, the last of equal names kept, blobs as lists of byte
// values, integers exact, reals as the writer prints them, bad UTF-8 replaced).
#include <sqlite3.h>

#include <cstddef>
#include <string>

namespace shell::sql {

// Appends `n` bytes as a JSON string.
void append_text(std::string& out, const char* text, std::size_t n);

// Appends one column, or answers false when the answer would pass `limit` bytes
// (checked before a large value is copied).
bool append_column(std::string& out, sqlite3_stmt* stmt, int col, std::size_t limit);

}  // namespace shell::sql
