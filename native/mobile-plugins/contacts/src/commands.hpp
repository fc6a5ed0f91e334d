#pragma once
// The record search_contacts answers with on devices that have an address book.
#include <string>
#include <vector>

#include "shell/json.hpp"

namespace contacts {

struct Contact {
  std::string id;
  std::string name;
  std::vector<std::string> phones;
  std::vector<std::string> emails;
};

// Keys in the order the pages read them.
shell::ordered_json to_json(const Contact& contact);

}  // namespace contacts
