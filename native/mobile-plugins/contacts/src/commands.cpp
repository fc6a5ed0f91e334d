/*
 * Writes a contact as JSON, with keys in the order they are assigned.
 */
#include "commands.hpp"

namespace contacts {

shell::ordered_json to_json(const Contact& c) {
  shell::ordered_json j;
  j["id"] = c.id;
  j["name"] = c.name;
  j["phones"] = c.phones;
  j["emails"] = c.emails;
  return j;
}

}  // namespace contacts
