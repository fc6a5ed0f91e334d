/*
 * Looks statements up by text and begin offset, in a list ordered by last use with a map pointing
 * into it. Finding or keeping moves the text to the front, and a 65th text pushes out the last.
 */
#include "statement_cache.hpp"

#include <algorithm>

namespace shell::sql {

StatementCache::Entry* StatementCache::find(const std::string& text, std::size_t begin) {
  auto it = by_text_.find(text);
  if (it == by_text_.end()) return nullptr;
  texts_.splice(texts_.begin(), texts_, it->second);
  auto& statements = it->second->statements;
  auto at = std::find_if(statements.begin(), statements.end(), [begin](const Entry& e) { return e.begin == begin; });
  return at == statements.end() ? nullptr : &*at;
}

StatementCache::Entry* StatementCache::keep(const std::string& text, Entry entry) {
  auto it = by_text_.find(text);
  if (it == by_text_.end()) {
    if (texts_.size() == kMaxTexts) {
      // The map's key is a view of the string inside the list node, so it must go before the node
      // does.
      by_text_.erase(texts_.back().text);
      texts_.pop_back();
    }
    texts_.push_front(Text{text, {}});
    it = by_text_.emplace(texts_.front().text, texts_.begin()).first;
  } else {
    texts_.splice(texts_.begin(), texts_, it->second);
  }
  auto& statements = it->second->statements;
  // The first entry at or after this begin: an equal one is replaced, otherwise inserting here
  // keeps the order.
  auto at = std::find_if(statements.begin(), statements.end(), [&](const Entry& e) { return e.begin >= entry.begin; });
  if (at != statements.end() && at->begin == entry.begin) {
    *at = std::move(entry);
    return &*at;
  }
  return &*statements.insert(at, std::move(entry));
}

void StatementCache::clear() {
  by_text_.clear();
  texts_.clear();
}

}  // namespace shell::sql
