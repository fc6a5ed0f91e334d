#pragma once
// What a window sends its page at the next flush, as the text of one script.
//
// Callback calls (events, channel messages) go as one flat array
// [callback, value, callback, value, ...] to one bridge function, which calls
// each in turn: compiling a wrapper per call was most of the cost, and a
// program that is only a.b.c([literal]) is read by the engine as data, not
// compiled. Other scripts keep their place between the calls.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

class PageQueue {
 public:
  // `value` is JSON text.
  void add_call(std::uint64_t callback, std::string_view value);
  void add_script(std::string_view script);
  bool empty() const { return parts_.empty(); }
  // The whole queue as one script, and the queue emptied.
  std::string take();
  void clear() { parts_.clear(); }

 private:
  struct Part {
    bool calls;
    std::string text;  // the array's items, or the script
  };
  std::vector<Part> parts_;
};

}  // namespace shell
