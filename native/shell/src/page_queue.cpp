#include "page_queue.hpp"

#include <fmt/format.h>

#include <iterator>

namespace shell {

namespace {
constexpr std::string_view kDeliver = "window.__SHELL__.__deliver([";
}

void PageQueue::add_call(std::uint64_t callback, std::string_view value) {
  if (parts_.empty() || !parts_.back().calls || parts_.back().text.size() >= kScriptSize)
    parts_.push_back({true, {}, 0});
  auto& part = parts_.back();
  const std::size_t before = part.text.size();
  if (!part.text.empty()) part.text += ',';
  fmt::format_to(std::back_inserter(part.text), "{},", callback);
  part.text += value;
  ++part.count;
  bytes_ += part.text.size() - before;
  keep_bound();
}

void PageQueue::add_script(std::string_view script) {
  parts_.push_back({false, std::string(script)});
  bytes_ += script.size();
  keep_bound();
}

void PageQueue::keep_bound() {
  std::size_t drop = 0;
  while (bytes_ > kMaxBytes && parts_.size() - drop > 1) {
    bytes_ -= parts_[drop].text.size();
    dropped_ += parts_[drop].count;
    ++drop;
  }
  parts_.erase(parts_.begin(), parts_.begin() + static_cast<std::ptrdiff_t>(drop));
}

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
  clear();
  return scripts;
}

}  // namespace shell
