/*
 * Checks the healthkit plug-in's desktop answers, including the exact error texts for bad
 * arguments, and the JSON form of a health sample. The command rows go through a plug-in instance;
 * the sample is converted directly.
 */
#include "mobile/healthkit.hpp"
#include "device_test_cases.hpp"

using shell::json;

TEST(Healthkit, CommandsReadTheirArgumentsThenGiveTheDesktopAnswers) {
  auto plugin = healthkit::init();
  EXPECT_EQ(plugin->name(), "healthkit");
  const std::string q = "invalid args `{}` for command `query_health_data`: ";
  // The first two rows show that contents are not examined: an end before the start, an unknown
  // data type and empty times all get the empty list. The failing rows fix the reading order
  // dataType, start, end: with only dataType given, both times are missing but start is the one
  // reported. For the authorization request, an empty list passes, while a bare string or null is
  // not taken as a list.
  run_cases(
      *plugin,
      {
          {"query_health_data",
           {{"dataType", "steps"}, {"start", "2026-12-21T00:00:00.000Z"}, {"end", "2026-12-20T00:00:00.000Z"}},
           true,
           json::array()},
          {"query_health_data", {{"dataType", "unknown"}, {"start", ""}, {"end", ""}}, true, json::array()},
          {"query_health_data",
           {{"dataType", "steps"}},
           false,
           "invalid args `start` for command `query_health_data`: command query_health_data missing required key "
           "start"},
          {"query_health_data", json::object(), false,
           "invalid args `dataType` for command `query_health_data`: command query_health_data missing required key "
           "dataType"},
          {"query_health_data",
           {{"dataType", "steps"}, {"start", 1}, {"end", "x"}},
           false,
           "invalid args `start` for command `query_health_data`: invalid type: integer `1`, expected a string"},
          {"request_health_authorization", {{"types", json::array()}}, true, false},
          {"request_health_authorization",
           {{"types", {"steps", "heart_rate", "weight", "active_energy", "sleep"}}},
           true,
           false},
          {"request_health_authorization",
           {{"types", "steps"}},
           false,
           "invalid args `types` for command `request_health_authorization`: invalid type: string \"steps\", expected "
           "a sequence"},
          {"request_health_authorization",
           {{"types", nullptr}},
           false,
           "invalid args `types` for command `request_health_authorization`: invalid type: null, expected a sequence"},
      });
  // Command names are matched with case, so a capital Q makes this one unknown.
  EXPECT_FALSE(plugin_test::call(*plugin, "Query_health_data", json::object()).handled);
}

#include <limits>

#include "commands.hpp"

TEST(Healthkit, SampleRecordKeepsKeyOrderAndWritesNonFiniteAsNull) {
  healthkit::HealthSample s{"2026-12-20T00:00:00.000Z", "2026-12-21T00:00:00.000Z", 8123.5, "count"};
  // Compared as text so that key order counts; 8123.5 has an exact binary form and prints
  // unchanged.
  EXPECT_EQ(healthkit::to_json(s).dump(),
            R"({"start":"2026-12-20T00:00:00.000Z","end":"2026-12-21T00:00:00.000Z","value":8123.5,"unit":"count"})");
  // Both kinds of non-finite value are tried, since a check for NaN alone would let infinity
  // through.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    s.value = bad;
    EXPECT_TRUE(healthkit::to_json(s)["value"].is_null());
  }
}
