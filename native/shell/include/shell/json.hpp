#pragma once
#include <nlohmann/json.hpp>

namespace shell {
using json = nlohmann::json;
// For answers whose key order is part of the contract.
using ordered_json = nlohmann::ordered_json;
}  // namespace shell
