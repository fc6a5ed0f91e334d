// The client against a local HTTPS stand-in of the speech service.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "log_capture.hpp"
#include "shell/json.hpp"
#include "speech_standin.hpp"
#include "stt/client.hpp"

using namespace orva;
using testkit::SpeechStandin;

namespace {

// Half a second of a stereo sine, the way the capture delivers it.
std::vector<float> sine(double hz, double seconds = 0.5) {
  // Each value is pushed twice, for left and right, so the default half second is 24000 frames and
  // 48000 samples. The amplitude of 0.5 stays clear of the clamp.
  std::vector<float> s;
  auto frames = static_cast<std::size_t>(48000 * seconds);
  for (std::size_t i = 0; i < frames; ++i) {
    float v = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
    s.push_back(v);
    s.push_back(v);
  }
  return s;
}

stt::SttEndpoint endpoint_of(const SpeechStandin& s, std::chrono::milliseconds total = std::chrono::seconds(10)) {
  stt::SttEndpoint e;
  e.base_url = s.base_url();
  e.ca_file = s.ca_file().string();
  // Far beyond any handshake: only the hang case is about a time-out, and on a loaded machine a
  // short one turned the untrusted certificate's refusal into a time-out (which is tried again).
  e.connect_timeout = std::chrono::seconds(30);
  e.total_timeout = total;
  return e;
}

// Holds characters that URL or JSON escaping changes (a space, "&", "=", "/", "+" and a non-ASCII
// letter), so each way of quoting the key gives a different text.
const std::string kKey = "k3y with space&x=1/+é";

}  // namespace

TEST(SttClientHttps, SendsTheRequestAsDeclaredAndReadsTheText) {
  testkit::LogCapture log;
  auto standin = SpeechStandin::start(shell::json::array({testkit::classify_step()}));
  ASSERT_TRUE(standin) << "stand-in did not start";
  stt::SttClient client(endpoint_of(*standin));
  auto samples = sine(440);
  EXPECT_EQ(stt::transcribe_chunk(client, kKey, samples), "low tone");
  // A second request on the same client shows that the handle is fit for use again after the
  // first.
  EXPECT_EQ(stt::transcribe_chunk(client, kKey, sine(1000)), "high tone");

  auto records = standin->records();
  ASSERT_EQ(records.size(), 2u);
  const auto& r = records[0];
  EXPECT_EQ(r["path"], "/v1/speech:recognize");
  EXPECT_EQ(r["key"], kKey);
  // Percent-encoded: nothing in the key can add a parameter of its own.
  EXPECT_EQ(r["raw_query"].get<std::string>().find('&'), std::string::npos);
  EXPECT_EQ(r["content_type"], "application/json");
  EXPECT_TRUE(r["authorization"].is_null());
  EXPECT_EQ(r["keys"], (shell::json{"config", "audio"}));
  EXPECT_EQ(r["config"], (shell::json{{"encoding", "LINEAR16"},
                                      {"sampleRateHertz", 48000},
                                      {"audioChannelCount", 2},
                                      {"languageCode", "en-US"},
                                      {"enableAutomaticPunctuation", true},
                                      {"model", "latest_long"}}));
  // Counts samples of both channels, not frames: 48000 for half a second.
  EXPECT_EQ(r["samples"], samples.size());
  EXPECT_EQ(r["tone"], "low");
  // "k3y" comes before the first character that any escaping changes, so it would turn up
  // whichever form of the key had reached the log.
  EXPECT_EQ(log.all().find("k3y"), std::string::npos);
}

// Only a 5xx, a time-out or no reply is worth another try.
TEST(SttClientHttps, FailuresGiveNoTextAndOnlyErrorStatusesAndDeadRequestsAreLogged) {
  struct Case {
    const char* name;
    shell::json step;
    const char* log_line;  // nullptr: nothing logged
    // The expected `passing_failure`, which tells the caller whether another try makes sense.
    bool passing;
  };
  Case cases[] = {
      {"400 with a JSON body",
       {{"mode", "fixed"},
        {"status", 400},
        {"body", R"({"error":{"code":400,"message":"bad key k3y with space&x=1/+é"}})"}},
       "[app_lib::stt][WARN] [stt] Google STT error 400 Bad Request: {\"error\":{\"code\":400,\"message\":\"bad key "
       "***\"}}",
       false},
      // The service quotes the request's address, where the key is URL-encoded.
      {"403 quoting the URL",
       {{"mode", "fixed"},
        {"status", 403},
        {"body",
         "denied /v1/speech:recognize?key=k3y%20with%20space%26x%3D1%2F%2B%C3%A9 and "
         "k3y+with+space%26x%3d1%2f%2b%c3%a9"},
        {"content_type", "text/plain"}},
       "[stt] Google STT error 403 Forbidden: denied /v1/speech:recognize?key=*** and ***",
       false},
      {"403 quoting the key JSON-escaped",
       {{"mode", "fixed"},
        {"status", 403},
        {"body", R"({"message":"k3y with space&x=1/+\u00e9 or k3y with space&x=1\/+\u00E9"})"}},
       R"(Google STT error 403 Forbidden: {"message":"*** or ***"})",
       false},
      {"500 plain",
       {{"mode", "fixed"}, {"status", 500}, {"body", "boom"}, {"content_type", "text/plain"}},
       "[stt] Google STT error 500 Internal Server Error: boom",
       true},
      {"503 JSON",
       {{"mode", "fixed"}, {"status", 503}, {"body", R"({"error":{"status":"UNAVAILABLE"}})"}},
       "[stt] Google STT error 503 Service Unavailable: ",
       true},
      {"200 not JSON", {{"mode", "fixed"}, {"status", 200}, {"body", "<html>"}}, nullptr, false},
      {"200 duplicate key",
       {{"mode", "fixed"}, {"status", 200}, {"body", R"({"results":[],"results":[{"alternatives":[["x"]]}]})"}},
       nullptr,
       false},
      {"hang past the time-out",
       {{"mode", "hang"}, {"hang", 30}},
       "[stt] Google STT request failed: Timeout was reached",
       true},
  };
  for (const auto& c : cases) {
    testkit::LogCapture log;
    auto standin = SpeechStandin::start(shell::json::array({c.step}));
    ASSERT_TRUE(standin);
    // The 1.5 s limit ends the hanging case well within the 8 s checked below; the other cases
    // answer at once.
    stt::SttClient client(endpoint_of(*standin, std::chrono::milliseconds(1500)));
    auto t0 = std::chrono::steady_clock::now();
    auto result = stt::transcribe_pcm(client, kKey, stt::to_pcm16(sine(440, 0.1)));
    EXPECT_EQ(result.text, std::nullopt) << c.name;
    EXPECT_EQ(result.passing_failure, c.passing) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8)) << c.name;
    auto stt_lines = log.matching("[app_lib::stt]");
    if (c.log_line) {
      ASSERT_EQ(stt_lines.size(), 1u) << c.name;
      // Matched as a part of the line, so a case may give only its beginning, as the 503 does.
      EXPECT_NE(stt_lines[0].find(c.log_line), std::string::npos) << c.name << ": " << stt_lines[0];
    } else {
      EXPECT_TRUE(stt_lines.empty()) << c.name;
    }
    // Checked for the successful statuses too, where nothing from the client may be logged at all.
    EXPECT_EQ(log.all().find("k3y"), std::string::npos) << c.name;
  }
}

TEST(SttClientHttps, UntrustedCertificateAndRefusedConnectionGiveNoTextOnlyTheRefusalIsTriedAgain) {
  testkit::LogCapture log;
  auto standin = SpeechStandin::start(shell::json::array({testkit::classify_step()}));
  ASSERT_TRUE(standin);
  auto e = endpoint_of(*standin);
  // With no CA file named, libcurl falls back on its default trust store.
  e.ca_file.clear();  // the self-signed certificate is not trusted by the system
  stt::SttClient untrusted(e);
  auto pcm = stt::to_pcm16(sine(440, 0.1));
  auto result = stt::transcribe_pcm(untrusted, kKey, pcm);
  EXPECT_EQ(result.text, std::nullopt);
  EXPECT_FALSE(result.passing_failure) << "another try cannot make the certificate trusted";
  // The handshake fails before any HTTP is sent, so neither the key nor the audio reached the
  // server.
  EXPECT_TRUE(standin->records().empty());

  // The first client took its own copy of the endpoint, so changing `e` affects only the next one.
  // Nothing is expected to listen on this port, so the connection is refused.
  e.base_url = "https://127.0.0.1:1";
  stt::SttClient refused(e);
  result = stt::transcribe_pcm(refused, kKey, pcm);
  EXPECT_EQ(result.text, std::nullopt);
  EXPECT_TRUE(result.passing_failure);
  // Both failures are logged, whether or not another try is worthwhile.
  EXPECT_EQ(log.matching("[stt] Google STT request failed").size(), 2u);
  EXPECT_EQ(log.all().find("k3y"), std::string::npos);
}
