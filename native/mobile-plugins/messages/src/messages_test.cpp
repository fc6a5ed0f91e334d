/*
 * Checks the argument rules of the messages plug-in's compose command through a table of calls.
 */
#include "mobile/messages.hpp"
#include "device_test_cases.hpp"

using shell::json;

TEST(Messages, ComposeReadsRecipientAndOptionalBody) {
  auto plugin = messages::init();
  EXPECT_EQ(plugin->name(), "messages");
  // An absent, null or textual body gives the same null answer, whereas a number is refused. The
  // last row shows that a valid body does not make up for a missing recipient.
  run_cases(
      *plugin,
      {
          {"open_message_compose", {{"to", "+15550100"}}, true, nullptr},
          {"open_message_compose", {{"to", "+15550100"}, {"body", nullptr}}, true, nullptr},
          {"open_message_compose", {{"to", "+15550100"}, {"body", "hi"}}, true, nullptr},
          {"open_message_compose",
           {{"to", "+15550100"}, {"body", 5}},
           false,
           "invalid args `body` for command `open_message_compose`: invalid type: integer `5`, expected a string"},
          {"open_message_compose",
           {{"body", "hi"}},
           false,
           "invalid args `to` for command `open_message_compose`: command open_message_compose missing required key "
           "to"},
      });
}
