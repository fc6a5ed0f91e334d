#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "audio_capture/capture.hpp"

using orva::audio_capture::Block;
using orva::audio_capture::SampleFormat;
using orva::audio_capture::to_f32;

template <class T>
std::vector<float> convert(std::vector<T> v, SampleFormat f) {
  return to_f32(Block{v.data(), v.size() * sizeof(T), f});
}

TEST(ToF32, ConvertsEachSupportedFormat) {
  struct Case {
    const char* name;
    std::vector<float> got;
    std::vector<float> want;
  };
  Case cases[] = {
      {"i16",
       convert<std::int16_t>({0, 32767, -32767, -32768, 16384}, SampleFormat::I16),
       {0.0f, 1.0f, -1.0f, -32768.0f / 32767.0f, 16384.0f / 32767.0f}},
      {"u16",
       convert<std::uint16_t>({0, 65535, 32768}, SampleFormat::U16),
       {-1.0f, 1.0f, (32768.0f / 65535.0f) * 2.0f - 1.0f}},
      {"f32", convert<float>({0.25f, -2.0f, 1.5f}, SampleFormat::F32), {0.25f, -2.0f, 1.5f}},
  };
  for (auto& c : cases) {
    ASSERT_EQ(c.got.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < c.got.size(); ++i) EXPECT_FLOAT_EQ(c.got[i], c.want[i]) << c.name << " #" << i;
  }
  // The divisor is 32767, so the most negative value lies just past -1.
  EXPECT_LT(convert<std::int16_t>({-32768}, SampleFormat::I16)[0], -1.0f);
}

TEST(ToF32, OtherFormatsAndMisfitBlocksGiveNothing) {
  EXPECT_TRUE(convert<std::int32_t>({1, 2}, SampleFormat::I32).empty());
  EXPECT_TRUE(convert<std::int8_t>({1, 2}, SampleFormat::I8).empty());
  EXPECT_TRUE(convert<std::int64_t>({1}, SampleFormat::I64).empty());
  EXPECT_TRUE(convert<double>({0.5}, SampleFormat::F64).empty());
  EXPECT_TRUE(convert<std::uint8_t>({1, 2}, SampleFormat::U8).empty());
  // Three bytes are no whole number of 16-bit samples.
  std::uint8_t odd[3] = {1, 2, 3};
  EXPECT_TRUE(to_f32(Block{odd, 3, SampleFormat::I16}).empty());
  EXPECT_TRUE(to_f32(Block{nullptr, 0, SampleFormat::F32}).empty());
}

TEST(ConvertibleFormat, AStreamIsNeverOpenedInAFormatThatRecordsNothing) {
  using orva::audio_capture::convertible_format;
  using F = SampleFormat;
  struct Case {
    std::vector<F> offered;
    std::optional<F> chosen;
  } cases[] = {
      {{F::I32}, std::nullopt},  // a 32-bit-only device is refused, not opened to stay silent
      {{F::I8, F::U8, F::U32, F::I64, F::U64, F::F64}, std::nullopt},
      {{}, std::nullopt},
      {{F::I32, F::F64, F::U16}, F::U16},
      {{F::F32, F::I16, F::U16}, F::I16},
      {{F::I32, F::F32}, F::F32},
  };
  for (const auto& c : cases) {
    auto got =
        convertible_format([&](F f) { return std::find(c.offered.begin(), c.offered.end(), f) != c.offered.end(); });
    EXPECT_EQ(got, c.chosen) << c.offered.size() << " formats offered";
    if (got) {
      std::uint8_t four[4] = {0, 0, 0, 0};
      EXPECT_FALSE(to_f32(Block{four, 4, *got}).empty());
    }
  }
}
