/*
 * Turns a health sample into JSON, keeping the keys in assignment order.
 */
#include "commands.hpp"

#include <cmath>

namespace healthkit {

shell::ordered_json to_json(const HealthSample& s) {
  shell::ordered_json j;
  j["start"] = s.start;
  j["end"] = s.end;
  // JSON has no notation for NaN or infinity.
  j["value"] = std::isfinite(s.value) ? shell::ordered_json(s.value) : shell::ordered_json(nullptr);
  j["unit"] = s.unit;
  return j;
}

}  // namespace healthkit
