#pragma once
// The authorizer every connection runs its statements under.

namespace shell::sql {

// Statements come from the page. The authorizer keeps them inside their database
// and away from what could reach native memory:
// - ATTACH and VACUUM INTO would create or write any file the user can. Only a nameless
//   (temporary) database may be attached, which is what a plain VACUUM does; a name
//   that is not a literal (a bound value, an expression) arrives as null and is refused.
// - fts3_tokenizer() answers and accepts raw native pointers.
// - writable_schema lets a statement write a schema SQLite then trusts.
// It also notes transaction control, which a text of several statements must put first.
struct Guard {
  bool transaction_control = false;
};

int authorize(void* guard, int action, const char* a1, const char* a2, const char*, const char*);

}  // namespace shell::sql
