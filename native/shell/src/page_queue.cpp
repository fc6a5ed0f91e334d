#include "page_queue.hpp"

#include <fmt/format.h>

#include <iterator>

namespace shell {

namespace {
constexpr std::string_view kDeliver = "window.__SHELL__.__deliver([";
}

void PageQueue::add_call(std::uint64_t callback, std::string_view value) {
  if (parts_.empty() || !parts_.back().calls || parts_.back().text.size() >= kScriptSize) parts_.push_back({true, {}});
  auto& items = parts_.back().text;
  if (!items.empty()) items += ',';
  fmt::format_to(std::back_inserter(items), "{},", callback);
  items += value;
}

void PageQueue::add_script(std::string_view script) { parts_.push_back({false, std::string(script)}); }

std::string PageQueue::script_of(const Part* begin, const Part* end) {
  std::string out;
  if (end - begin == 1 && begin->calls) {
    // Alone, the call stays in the form the engine reads without compiling.
    out.reserve(kDeliver.size() + begin->text.size() + 2);
    out += kDeliver;
    out += begin->text;
    out += "])";
    return out;
  }
  // One failing part must not stop the rest of the flush.
  for (const Part* p = begin; p != end; ++p) {
    out += "try{";
    if (p->calls) out += kDeliver;
    out += p->text;
    out += p->calls ? "])" : "\n";
    out += "}catch(e){console.error(e)}\n";
  }
  return out;
}

std::vector<std::string> PageQueue::take() {
  std::vector<std::string> scripts;
  const Part* begin = parts_.data();
  const Part* end = begin + parts_.size();
  // A full array of calls ends a script.
  for (const Part* p = begin; p != end; ++p) {
    if (p + 1 != end && !(p->calls && p->text.size() >= kScriptSize)) continue;
    scripts.push_back(script_of(begin, p + 1));
    begin = p + 1;
  }
  parts_.clear();
  return scripts;
}

}  // namespace shell
