#include "page_queue.hpp"

#include <charconv>

namespace shell {

namespace {
constexpr std::string_view kDeliver = "window.__SHELL__.__deliver([";
}

void PageQueue::add_call(std::uint64_t callback, std::string_view value) {
  // An array of calls starts as its script does, so that alone it becomes the script without a copy.
  if (parts_.empty() || !parts_.back().calls || parts_.back().text.size() >= kScriptSize) {
    parts_.push_back({true, std::string(kDeliver), 0});
    bytes_ += kDeliver.size();
  }
  auto& part = parts_.back();
  const std::size_t before = part.text.size();
  if (part.count) part.text += ',';
  char digits[24];
  part.text.append(digits, std::to_chars(digits, digits + sizeof digits, callback).ptr);
  part.text += ',';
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

std::string PageQueue::script_of(Part* begin, Part* end) {
  if (end - begin == 1 && begin->calls) {
    // Alone, the call stays in the form the engine reads without compiling; its text moves
    // into the script (a late answer can be large: the UI thread copies none of it).
    std::string out = std::move(begin->text);
    out += "])";
    return out;
  }
  // One failing part must not stop the rest of the flush.
  std::string out;
  for (const Part* p = begin; p != end; ++p) {
    out += "try{";
    out += p->text;
    out += p->calls ? "])" : "\n";
    out += "}catch(e){console.error(e)}\n";
  }
  return out;
}

std::vector<std::string> PageQueue::take() {
  std::vector<std::string> scripts;
  Part* begin = parts_.data();
  Part* end = begin + parts_.size();
  // A full array of calls ends a script.
  for (Part* p = begin; p != end; ++p) {
    if (p + 1 != end && !(p->calls && p->text.size() >= kScriptSize)) continue;
    scripts.push_back(script_of(begin, p + 1));
    begin = p + 1;
  }
  clear();
  return scripts;
}

}  // namespace shell
