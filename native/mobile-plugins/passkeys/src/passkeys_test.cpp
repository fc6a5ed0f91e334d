/*
 * Checks the record readers directly and then the commands through the plug-in that init() builds.
 * The direct tests cover defaults, both input shapes and the exact error texts, including which of
 * several errors wins. The plug-in tests check how those texts are wrapped with the command name,
 * and that overlapping calls do not mix up their answers.
 */
#include <future>

#include "commands.hpp"
#include "device_test_cases.hpp"
#include "mobile/passkeys.hpp"

using shell::json;

namespace {

// The smallest object that reads as RegisterOptions; tests add or erase keys on their own copy.
json required_five() {
  return {{"challenge", "c"}, {"rp_id", "r"}, {"rp_name", "n"}, {"user_id", "u"}, {"user_name", "m"}};
}

TEST(Passkeys, RegisterOptionsTakeDefaultsAndSkipUnknownKeys) {
  // Both inputs must give the same record, the second one with an extra key that no field matches.
  for (const json& options : {required_five(), [] {
                                auto o = required_five();
                                o["foo"] = {1, 2};
                                return o;
                              }()}) {
    auto r = passkeys::read_register_options(options);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->challenge, "c");
    EXPECT_EQ(r->user_display_name, "");
    EXPECT_EQ(r->user_verification, "preferred");
    EXPECT_EQ(r->attestation, "none");
    EXPECT_EQ(r->timeout_ms, 60000u);
    EXPECT_TRUE(r->exclude_credentials.empty());
  }
  // All ten fields by position, the credential being an array as well. The explicit json::array
  // calls matter: a bare braced list of pairs that start with a string would become an object. The
  // timeout of 0 must come through as given and not be replaced by the default.
  auto full = passkeys::read_register_options(json::array(
      {"c", "r", "n", "u", "m", "D", "required", "direct", 0, json::array({json::array({"id", {"usb"}})})}));
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->timeout_ms, 0u);
  ASSERT_EQ(full->exclude_credentials.size(), 1u);
  EXPECT_EQ(full->exclude_credentials[0].id, "id");
  EXPECT_EQ(full->exclude_credentials[0].transports, std::vector<std::string>{"usb"});
}

TEST(Passkeys, RecordReaderMessages) {
  struct Case {
    json value;
    std::string message;
  };
  auto without = [](std::initializer_list<const char*> keys) {
    auto o = required_five();
    for (auto k : keys) o.erase(k);
    return o;
  };
  auto with = [](const char* key, json v) {
    auto o = required_five();
    o[key] = std::move(v);
    return o;
  };
  // The texts are compared whole, so a change of wording in the reader or in the shell's type
  // descriptions shows up here.
  const std::vector<Case> register_cases = {
      {without({"challenge", "rp_id"}), "missing field `challenge`"},
      {without({"rp_name"}), "missing field `rp_name`"},
      // A bad value found while visiting comes before the missing-field check.
      {[&] {
         auto o = without({"challenge"});
         o["timeout_ms"] = -1;
         return o;
       }(),
       "invalid value: integer `-1`, expected u64"},
      {with("timeout_ms", 60000.5), "invalid type: floating point `60000.5`, expected u64"},
      {with("user_display_name", nullptr), "invalid type: null, expected a string"},
      {with("exclude_credentials", nullptr), "invalid type: null, expected a sequence"},
      {with("exclude_credentials", json::array({"plain"})),
       "invalid type: string \"plain\", expected struct AllowCredential"},
      {json::array({"c", "r", "n", "u"}), "invalid length 4, expected struct RegisterOptions with 10 elements"},
      {"text", "invalid type: string \"text\", expected struct RegisterOptions"},
  };
  for (const auto& c : register_cases) {
    auto r = passkeys::read_register_options(c.value);
    ASSERT_FALSE(r) << c.value.dump();
    EXPECT_EQ(r.error(), c.message) << c.value.dump();
  }

  // Two elements are enough because both required fields come first; the reader runs out at index
  // 2, an optional field, and leaves the other three at their defaults.
  auto two = passkeys::read_authenticate_options(json::array({"c", "r"}));
  ASSERT_TRUE(two) << two.error();
  EXPECT_TRUE(two->allow_credentials.empty());
  EXPECT_EQ(two->user_verification, "preferred");
  EXPECT_EQ(two->timeout_ms, 60000u);
  EXPECT_EQ(passkeys::read_authenticate_options(json::array({"c"})).error(),
            "invalid length 1, expected struct AuthenticateOptions with 5 elements");
  // The first five elements have to be valid, as a bad one would be reported before the surplus
  // sixth is noticed.
  EXPECT_EQ(passkeys::read_authenticate_options(json::array({"c", "r", json::array(), "p", 1, 2})).error(),
            "invalid length 6, expected fewer elements in array");

  auto id_only = passkeys::read_allow_credential(json::array({"id"}));
  ASSERT_TRUE(id_only);
  EXPECT_TRUE(id_only->transports.empty());
  EXPECT_EQ(passkeys::read_allow_credential(json{{"transports", json::array()}}).error(), "missing field `id`");
  // The list fails at its second element, and the message describes that element alone, not the
  // list or its key.
  EXPECT_EQ(passkeys::read_allow_credential(json{{"id", "x"}, {"transports", {"usb", 1}}}).error(),
            "invalid type: integer `1`, expected a string");
}

TEST(Passkeys, CommandsThroughTheHandler) {
  auto plugin = passkeys::init();
  EXPECT_EQ(plugin->name(), "passkeys");
  auto no_rp_name = required_five();
  no_rp_name.erase("rp_name");
  // Each row gives the command, its arguments, whether it succeeds, and the value or error text.
  // An absent `options` and a null one fail differently: the first in the argument reader as a
  // missing key, the second in the record reader as a wrong type.
  run_cases(
      *plugin,
      {
          {"passkey_register", {{"options", required_five()}}, false, "passkeys are not supported on this platform"},
          {"passkey_authenticate",
           {{"options", {{"challenge", "c"}, {"rp_id", "r"}}}},
           false,
           "passkeys are not supported on this platform"},
          {"passkey_register",
           {{"options", no_rp_name}},
           false,
           "invalid args `options` for command `passkey_register`: missing field `rp_name`"},
          {"passkey_register", json::object(), false,
           "invalid args `options` for command `passkey_register`: command passkey_register missing required key "
           "options"},
          {"passkey_authenticate",
           {{"options", nullptr}},
           false,
           "invalid args `options` for command `passkey_authenticate`: invalid type: null, expected struct "
           "AuthenticateOptions"},
          {"passkey_is_available", json::object(), true, false},
          {"passkey_is_available", {{"x", 1}}, true, false},
      });
  EXPECT_EQ(std::string(passkeys::kNotSupported).size(), 43u);
  // Names match by exact case, and an unknown name is reported as not handled, which differs from
  // a command that ran and failed.
  EXPECT_FALSE(plugin_test::call(*plugin, "Passkey_register", json::object()).handled);
}

TEST(Passkeys, OverlappingCallsEachGetTheirOwnAnswer) {
  auto plugin = passkeys::init();
  std::vector<std::future<plugin_test::Answer>> calls;
  // Odd calls ask for availability and even ones register, so neighbouring calls expect opposite
  // outcomes and a swapped answer would show.
  for (int i = 0; i < 20; ++i)
    calls.push_back(i % 2 ? plugin_test::call_async(*plugin, "passkey_is_available")
                          : plugin_test::call_async(*plugin, "passkey_register", {{"options", required_five()}}));
  for (int i = 0; i < 20; ++i) {
    auto a = calls[i].get();
    // Odd calls succeed with the value false, so `ok` and the value have to be checked separately;
    // even calls fail and carry the refusal text as their value.
    EXPECT_EQ(a.ok, i % 2 == 1);
    EXPECT_EQ(a.value, i % 2 ? json(false) : json("passkeys are not supported on this platform"));
  }
}

}  // namespace
