#pragma once
// Capture of the microphone and, when the sound server offers one, a monitor
// of the system's audio output, as AudioChunks on the meeting channel.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio_capture/channel.hpp"
#include "shell/result.hpp"

namespace orva::audio_capture {

inline constexpr const char* kLogTarget = "app_lib::audio_capture::linux_impl";
inline constexpr std::size_t kChannelSlots = 256;
// What every stream asks its device for; the speech request declares the same.
inline constexpr unsigned kSampleRate = 48000;
inline constexpr unsigned kChannels = 2;

struct AudioChunk {
  std::vector<float> samples;   // interleaved frames of the stream's channels
  std::string source;           // "mic" or "system"
  std::uint64_t timestamp = 0;  // whole seconds since the UNIX epoch
};

using ChunkSender = channel::Sender<AudioChunk>;
using ChunkReceiver = channel::Receiver<AudioChunk>;

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// One block of interleaved samples as the audio layer delivered it.
struct Block {
  const void* data = nullptr;
  std::size_t bytes = 0;
  SampleFormat format = SampleFormat::I16;
};

std::vector<float> to_f32(const Block& block);
// The first format the device offers that to_f32 converts (16-bit signed,
// 32-bit float, 16-bit unsigned, in that order of preference).
std::optional<SampleFormat> convertible_format(const std::function<bool(SampleFormat)>& offered);

struct StreamConfig {
  unsigned channels = kChannels;
  unsigned sample_rate = kSampleRate;
  SampleFormat format = SampleFormat::I16;
};

using DataCallback = std::function<void(const Block&)>;
using ErrorCallback = std::function<void(const std::string&)>;

// A built input stream: its destructor stops it and releases its callbacks.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual shell::Status play() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual shell::Result<std::string> name() const = 0;
  virtual shell::Result<StreamConfig> default_input_config() const = 0;
  virtual shell::Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, DataCallback data,
                                                                         ErrorCallback error) = 0;
};

// The audio input layer as start_capture uses it.
class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual std::unique_ptr<InputDevice> default_input_device() = 0;
  // Every device able to capture, in enumeration order.
  virtual shell::Result<std::vector<std::unique_ptr<InputDevice>>> input_devices() = 0;
};

// The ALSA host: hinted PCM names, then the sound server's monitor sources
// opened through ALSA's pulse plug-in.
std::unique_ptr<AudioHost> alsa_host();
// One ALSA PCM by name ("default", "pulse:DEVICE=...", "null").
std::unique_ptr<InputDevice> alsa_device(std::string name);

struct PlatformStreamHandle {
  PlatformStreamHandle() = default;
  PlatformStreamHandle(PlatformStreamHandle&&) noexcept = default;
  PlatformStreamHandle& operator=(PlatformStreamHandle&&) noexcept = default;

  // Declared first so it is released last, after both streams have stopped.
  std::shared_ptr<std::atomic<bool>> stop_flag;
  std::unique_ptr<InputStream> mic_stream;
  std::unique_ptr<InputStream> monitor_stream;  // null: no monitor runs
};

shell::Result<PlatformStreamHandle> start_capture(ChunkSender sender);
shell::Result<PlatformStreamHandle> start_capture_with(AudioHost& host, ChunkSender sender);

// Whole seconds since the UNIX epoch, 0 before it.
std::uint64_t unix_seconds();

}  // namespace orva::audio_capture
