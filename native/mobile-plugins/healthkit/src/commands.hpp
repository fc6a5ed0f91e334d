#pragma once
// The record the health commands answer with on devices that have a health store.
#include <string>

#include "shell/json.hpp"

namespace healthkit {

struct HealthSample {
  std::string start;  // ISO 8601
  std::string end;
  double value = 0;
  std::string unit;
};

// Keys in the order the pages read them; a value that is not finite is written as null.
shell::ordered_json to_json(const HealthSample& sample);

}  // namespace healthkit
