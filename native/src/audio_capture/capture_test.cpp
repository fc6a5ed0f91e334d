#include <gtest/gtest.h>

#include <map>

#include "audio_capture/capture.hpp"
#include "audio_capture/pulse_monitors.hpp"
#include "log_capture.hpp"

using namespace orva::audio_capture;

namespace {

// What the fake layer saw, shared by its devices and streams.
struct Journal {
  std::vector<std::string> configs_read;
  std::vector<std::string> built;
  int alive = 0;
  std::map<std::string, DataCallback> data;  // by device name, while alive
};

struct FakeDeviceSetup {
  std::string name;
  bool name_fails = false;
  std::string config_error;  // non-empty: the configuration read fails
  SampleFormat format = SampleFormat::I16;
  std::string build_error;
  std::string play_error;
};

class FakeStream : public InputStream {
 public:
  FakeStream(Journal& j, std::string name, std::string play_error, DataCallback data)
      : j_(j), name_(std::move(name)), play_error_(std::move(play_error)) {
    ++j_.alive;
    j_.data[name_] = std::move(data);
  }
  ~FakeStream() override {
    --j_.alive;
    j_.data.erase(name_);  // releases the callback and its sender
  }
  shell::Status play() override {
    if (!play_error_.empty()) return shell::fail(play_error_);
    return {};
  }

 private:
  Journal& j_;
  std::string name_, play_error_;
};

class FakeDevice : public InputDevice {
 public:
  FakeDevice(Journal& j, FakeDeviceSetup s) : j_(j), s_(std::move(s)) {}
  shell::Result<std::string> name() const override {
    if (s_.name_fails) return shell::fail("no name");
    return s_.name;
  }
  shell::Result<StreamConfig> default_input_config() const override {
    j_.configs_read.push_back(s_.name);
    if (!s_.config_error.empty()) return shell::fail(s_.config_error);
    return StreamConfig{2, 48000, s_.format};
  }
  shell::Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig&, DataCallback data,
                                                                 ErrorCallback) override {
    j_.built.push_back(s_.name);
    if (!s_.build_error.empty()) return shell::fail(s_.build_error);
    return std::unique_ptr<InputStream>(std::make_unique<FakeStream>(j_, s_.name, s_.play_error, std::move(data)));
  }

 private:
  Journal& j_;
  FakeDeviceSetup s_;
};

class FakeHost : public AudioHost {
 public:
  FakeHost(Journal& j, std::optional<FakeDeviceSetup> mic, std::vector<FakeDeviceSetup> devices,
           bool listing_fails = false)
      : j_(j), mic_(std::move(mic)), devices_(std::move(devices)), listing_fails_(listing_fails) {}
  std::unique_ptr<InputDevice> default_input_device() override {
    if (!mic_) return nullptr;
    return std::make_unique<FakeDevice>(j_, *mic_);
  }
  shell::Result<std::vector<std::unique_ptr<InputDevice>>> input_devices() override {
    if (listing_fails_) return shell::fail("no hints");
    std::vector<std::unique_ptr<InputDevice>> out;
    for (auto& d : devices_) out.push_back(std::make_unique<FakeDevice>(j_, d));
    return out;
  }

 private:
  Journal& j_;
  std::optional<FakeDeviceSetup> mic_;
  std::vector<FakeDeviceSetup> devices_;
  bool listing_fails_;
};

void feed(Journal& j, const std::string& device, std::vector<std::int16_t> samples) {
  j.data.at(device)(Block{samples.data(), samples.size() * 2, SampleFormat::I16});
}

FakeDeviceSetup mic() { return {.name = "default"}; }

}  // namespace

TEST(StartCapture, MicrophoneFailuresFailTheStartAndLeaveNothingOpen) {
  struct Case {
    std::optional<FakeDeviceSetup> mic;
    std::string error;
  };
  Case cases[] = {
      {std::nullopt, "No default input device"},
      {FakeDeviceSetup{.name = "default", .config_error = "bad config"}, "bad config"},
      {FakeDeviceSetup{.name = "default", .build_error = "busy"}, "busy"},
      {FakeDeviceSetup{.name = "default", .play_error = "cannot start"}, "cannot start"},
  };
  for (auto& c : cases) {
    Journal j;
    FakeHost host(j, c.mic, {{.name = "x.monitor"}});
    auto [tx, rx] = orva::channel::bounded<AudioChunk>(kChannelSlots);
    auto r = start_capture_with(host, tx);
    tx.reset();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(j.alive, 0) << c.error;
    EXPECT_TRUE(std::find(j.built.begin(), j.built.end(), "x.monitor") == j.built.end()) << c.error;
    // No sender survives a failed start: the channel is closed.
    EXPECT_EQ(rx.recv(), std::nullopt);
  }
}

TEST(StartCapture, TakesTheFirstMonitorThatStarts) {
  orva::testkit::LogCapture log;
  Journal j;
  FakeHost host(j, mic(),
                {{.name = "hw:CARD=0"},
                 {.name = "sink.Monitor"},
                 {.name = "", .name_fails = true},
                 {.name = "bad.monitor", .config_error = "nope"},
                 {.name = "a.monitor", .play_error = "cannot start"},
                 {.name = "b.monitor"},
                 {.name = "c.monitor"}});
  auto [tx, rx] = orva::channel::bounded<AudioChunk>(kChannelSlots);
  auto handle = start_capture_with(host, std::move(tx));
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(j.configs_read, (std::vector<std::string>{"default", "bad.monitor", "a.monitor", "b.monitor"}));
  EXPECT_EQ(j.built, (std::vector<std::string>{"default", "a.monitor", "b.monitor"}));
  EXPECT_EQ(j.alive, 2);  // a.monitor's stream was dropped after its failed start
  ASSERT_NE(handle->monitor_stream, nullptr);
  auto lines = log.matching("[audio_capture/linux] system audio monitor:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[app_lib::audio_capture::linux_impl][INFO] [audio_capture/linux] system audio monitor: "
                          "b.monitor"),
            std::string::npos);
  EXPECT_TRUE(log.matching("no PulseAudio/PipeWire monitor source found").empty());

  feed(j, "default", {32767, 0});
  feed(j, "b.monitor", {-32767});
  auto first = rx.recv(), second = rx.recv();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->source, "mic");
  EXPECT_EQ(first->samples, (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(second->source, "system");
  EXPECT_NEAR(static_cast<double>(first->timestamp), static_cast<double>(unix_seconds()), 2.0);

  // Dropping the handle releases every sender: the channel closes.
  handle = shell::fail("dropped");
  EXPECT_EQ(j.alive, 0);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(StartCapture, WithoutAMonitorWarnsOnceAndCapturesTheMicrophone) {
  for (bool listing_fails : {false, true}) {
    orva::testkit::LogCapture log;
    Journal j;
    FakeHost host(j, mic(), {{.name = "pulse"}, {.name = "x.MONITOR"}}, listing_fails);
    auto [tx, rx] = orva::channel::bounded<AudioChunk>(kChannelSlots);
    auto handle = start_capture_with(host, std::move(tx));
    ASSERT_TRUE(handle.has_value());
    EXPECT_EQ(handle->monitor_stream, nullptr);
    auto warn = log.matching(
        "[WARN] [audio_capture/linux] no PulseAudio/PipeWire monitor source found; system "
        "audio will not be captured");
    EXPECT_EQ(warn.size(), 1u);
    EXPECT_EQ(j.built, std::vector<std::string>{"default"});
  }
}

TEST(StartCapture, CallbacksDeliverNothingWhenStoppedFullOrUnconvertible) {
  Journal j;
  FakeHost host(j, FakeDeviceSetup{.name = "default", .format = SampleFormat::I32}, {{.name = "m.monitor"}});
  auto [tx, rx] = orva::channel::bounded<AudioChunk>(2);
  auto handle = start_capture_with(host, std::move(tx));
  ASSERT_TRUE(handle.has_value());
  std::optional<AudioChunk> got;

  // A 32-bit integer microphone runs but never yields a chunk.
  feed(j, "default", {1, 2, 3, 4});
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(20), got), ChunkReceiver::Wait::Timeout);

  // A full channel drops the block; the callback returns at once.
  for (int i = 0; i < 5; ++i) feed(j, "m.monitor", {static_cast<std::int16_t>(i)});
  EXPECT_EQ(rx.queued(), 2u);
  rx.recv();
  rx.recv();

  handle->stop_flag->store(true);
  feed(j, "m.monitor", {1});
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(20), got), ChunkReceiver::Wait::Timeout);
}

TEST(PulseMonitors, DefaultSinksMonitorComesFirstAndOddNamesAreSkipped) {
  std::string listing =
      "0\talsa_output.usb.monitor\tmodule-alsa-card.c\ts16le 2ch 48000Hz\tSUSPENDED\n"
      "1\talsa_input.usb\tmodule-alsa-card.c\ts16le 2ch 48000Hz\tRUNNING\n"
      "2\tspeakers.monitor\tmodule-null-sink.c\ts16le 2ch 48000Hz\tIDLE\n"
      "3\tevil,name=x.monitor\tmodule-null-sink.c\ts16le 2ch 48000Hz\tIDLE\n"
      "garbage line\n";
  EXPECT_EQ(order_monitor_sources(listing, "speakers\n"),
            (std::vector<std::string>{"speakers.monitor", "alsa_output.usb.monitor"}));
  EXPECT_EQ(order_monitor_sources(listing, ""),
            (std::vector<std::string>{"alsa_output.usb.monitor", "speakers.monitor"}));
}
