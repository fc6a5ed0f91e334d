#include "page_queue.hpp"

#include <fmt/format.h>

#include <iterator>

namespace shell {

namespace {
constexpr std::string_view kDeliver = "window.__SHELL__.__deliver([";
}

void PageQueue::add_call(std::uint64_t callback, std::string_view value) {
  if (parts_.empty() || !parts_.back().calls) parts_.push_back({true, {}});
  auto& items = parts_.back().text;
  if (!items.empty()) items += ',';
  fmt::format_to(std::back_inserter(items), "{},", callback);
  items += value;
}

void PageQueue::add_script(std::string_view script) { parts_.push_back({false, std::string(script)}); }

std::string PageQueue::take() {
  std::string out;
  if (parts_.size() == 1 && parts_[0].calls) {
    // Alone, the call stays in the form the engine reads without compiling.
    out.reserve(kDeliver.size() + parts_[0].text.size() + 2);
    out += kDeliver;
    out += parts_[0].text;
    out += "])";
  } else {
    // One failing part must not stop the rest of the flush.
    for (const auto& p : parts_) {
      out += "try{";
      if (p.calls) out += kDeliver;
      out += p.text;
      out += p.calls ? "])" : "\n";
      out += "}catch(e){console.error(e)}\n";
    }
  }
  parts_.clear();
  return out;
}

}  // namespace shell
