/*
 * Pins down the exact text of the request without a network: how samples become base64, which
 * order the JSON keys have, and that the one-copy builder matches the two-step one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "stt/client.hpp"

using orva::stt::build_request_body;
using orva::stt::encode_content;

TEST(SttEncoding, ClampsTruncatesAndWritesLittleEndianBase64) {
  struct Case {
    std::vector<float> samples;
    const char* content;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Case cases[] = {
      // 32767, -32767, 8191, 0 = FF 7F 01 80 FF 1F 00 00
      {{1.5f, -1.5f, 0.25f, nan}, "/38BgP8fAAA="},
      {{1.0f}, "/38="},                   // 32767
      {{1.0f, -1.0f, 0.5f}, "/38BgP8/"},  // 32767, -32767 (never -32768), 16383
      {{}, ""},
  };
  // The cases cover base64 with one and two padding characters, none, and empty input.
  for (const auto& c : cases) EXPECT_EQ(encode_content(c.samples), c.content);
}

TEST(SttEncoding, RequestBodyIsCompactWithTheFixedConfigFirst) {
  EXPECT_EQ(build_request_body("QUJD"),
            R"({"config":{"encoding":"LINEAR16","sampleRateHertz":48000,"audioChannelCount":2,)"
            R"("languageCode":"en-US","enableAutomaticPunctuation":true,"model":"latest_long"},)"
            R"("audio":{"content":"QUJD"}})");
  const std::vector<float> samples = {1.5f, -1.5f, 0.25f, 0.0f};
  // Both ways of building the body must agree byte for byte, or tests of the pieces would say
  // nothing about what is sent.
  EXPECT_EQ(orva::stt::request_body(orva::stt::to_pcm16(samples)), build_request_body(encode_content(samples)));
}
