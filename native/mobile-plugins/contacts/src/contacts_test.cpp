/*
 * Checks the contacts plug-in's fixed desktop answers and the JSON form of a contact record. The
 * plug-in is driven through its command table, while the record is converted directly.
 */
#include "mobile/contacts.hpp"
#include "device_test_cases.hpp"

using shell::json;

TEST(Contacts, CommandsGiveTheDesktopAnswers) {
  auto plugin = contacts::init();
  EXPECT_EQ(plugin->name(), "contacts");
  run_cases(
      *plugin,
      {
          {"search_contacts", {{"query", "Ada"}}, true, json::array()},
          {"search_contacts", {{"query", ""}}, true, json::array()},
          {"search_contacts", json::object(), false,
           "invalid args `query` for command `search_contacts`: command search_contacts missing required key query"},
          {"request_contacts_permission", json::object(), true, false},
          {"request_contacts_permission", {{"anything", 1}}, true, false},
      });
  // A name outside the table must come back as unhandled, not as a failed command.
  EXPECT_FALSE(plugin_test::call(*plugin, "get_contacts", json::object()).handled);
}

#include "commands.hpp"

// Comparing the dumped text rather than the parsed value makes key order count, and shows that an
// empty list is written as [].
TEST(Contacts, ContactRecordKeepsKeyOrder) {
  contacts::Contact c{"7", "Ada", {"+15550100"}, {}};
  EXPECT_EQ(contacts::to_json(c).dump(), R"({"id":"7","name":"Ada","phones":["+15550100"],"emails":[]})");
}
