#pragma once
// What a window sends its page at the next flush, as the text of one script.
//
// Callback calls (events, channel messages) go as one flat array
// [callback, value, callback, value, ...] to one bridge function, which calls
// each in turn: compiling a wrapper per call was most of the cost, and a
// program that is only a.b.c([literal]) is read by the engine as data, not
// compiled. Other scripts keep their place between the calls. A very large
// flush goes as several scripts of about kScriptSize each: the page then holds
// a part of a burst at a time, not all of it at once.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

class PageQueue {
 public:
  // `value` is JSON text.
  void add_call(std::uint64_t callback, std::string_view value);
  void add_script(std::string_view script);
  static constexpr std::size_t kScriptSize = std::size_t{64} << 10;
  // The most text a page may have waiting (a late answer can be a whole 32 MiB select). Past
  // it the oldest parts are dropped, never the newest one, and counted for a warning.
  static constexpr std::size_t kMaxBytes = std::size_t{128} << 20;
  bool empty() const { return parts_.empty(); }
  // The queue as scripts to run in order (one unless it is very large), and the queue emptied.
  std::vector<std::string> take();
  void clear() {
    parts_.clear();
    bytes_ = 0;
  }
  // Calls and scripts dropped at the bound since the last look.
  std::size_t take_dropped() { return std::exchange(dropped_, 0); }

 private:
  struct Part {
    bool calls;
    std::string text;       // the array's head and items, or the script
    std::size_t count = 1;  // calls in it
  };
  void keep_bound();
  static std::string script_of(Part* begin, Part* end);
  std::vector<Part> parts_;
  std::size_t bytes_ = 0;
  std::size_t dropped_ = 0;
};

}  // namespace shell
