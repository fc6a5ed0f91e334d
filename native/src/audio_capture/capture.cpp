/*
 * Opens the microphone and, where one can be found, a monitor source, and turns their raw blocks
 * into timed chunks of float samples on one channel. start_capture_with asks the host for devices
 * and gives each stream a data callback; from then on the streams' own threads convert each block
 * with to_f32 and offer it to the channel. Both callbacks share one stop flag with the returned
 * handle, so setting it silences them at once while the streams still exist. The microphone is
 * required, but a monitor that is absent or fails costs only a warning.
 */
#include "audio_capture/capture.hpp"

#include <chrono>
#include <cstring>

#include "shell/log.hpp"

namespace orva::audio_capture {

namespace {

// Reads each sample through memcpy because the block's bytes may not be aligned for T. A block
// that ends in the middle of a sample gives an empty result: 7 bytes of 16-bit audio are dropped
// whole, not cut to three samples.
template <class T, class F>
std::vector<float> convert(const Block& block, F f) {
  std::vector<float> out;
  if (block.bytes % sizeof(T) != 0) return out;
  std::size_t n = block.bytes / sizeof(T);
  out.resize(n);
  const auto* bytes = static_cast<const unsigned char*>(block.data);
  for (std::size_t i = 0; i < n; ++i) {
    T v;
    std::memcpy(&v, bytes + i * sizeof(T), sizeof(T));
    out[i] = f(v);
  }
  return out;
}

// The data callback of one stream: it never blocks and never logs.
DataCallback make_data_callback(std::shared_ptr<std::atomic<bool>> stop_flag, ChunkSender sender, SampleFormat format,
                                const char* source) {
  // The source pointer is kept, not its text, so callers must pass a string that outlives the
  // stream, such as a literal.
  return [stop_flag = std::move(stop_flag), sender = std::move(sender), format, source](const Block& block) mutable {
    if (stop_flag->load(std::memory_order_acquire)) return;
    // Copies only the description of the block; the samples stay where they are. The format fixed
    // when the stream was built replaces the one in the block.
    Block typed = block;
    typed.format = format;
    auto samples = to_f32(typed);
    if (samples.empty()) return;
    // A full or closed channel loses the block.
    sender.try_send(AudioChunk{std::move(samples), source, unix_seconds()});
  };
}

// Keeps the pointer as well, so it too needs a literal.
ErrorCallback make_error_callback(const char* what) {
  return [what](const std::string& err) { shell::log::error(kLogTarget, "[audio_capture/linux] {}: {}", what, err); };
}

}  // namespace

std::uint64_t unix_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge number.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// Samples stay in channel order, and an empty result stands for no data as well as for a format
// not handled. For U16, 0 becomes -1 and 65535 becomes 1. For I16, 32767 becomes 1 while -32768
// lands just below -1, so the range is not strictly closed.
std::vector<float> to_f32(const Block& block) {
  if (block.data == nullptr || block.bytes == 0) return {};
  switch (block.format) {
    case SampleFormat::I16:
      return convert<std::int16_t>(block, [](std::int16_t v) { return static_cast<float>(v) / 32767.0f; });
    case SampleFormat::U16:
      return convert<std::uint16_t>(block,
                                    [](std::uint16_t v) { return (static_cast<float>(v) / 65535.0f) * 2.0f - 1.0f; });
    case SampleFormat::F32: return convert<float>(block, [](float v) { return v; });
    default: return {};
  }
}

std::optional<SampleFormat> convertible_format(const std::function<bool(SampleFormat)>& offered) {
  // Only what to_f32 converts: a stream in any other format would run and record nothing.
  for (auto f : {SampleFormat::I16, SampleFormat::F32, SampleFormat::U16}) {
    // The first match wins, so a device offering both I16 and F32 is read as I16.
    if (offered(f)) return f;
  }
  return std::nullopt;
}

shell::Result<PlatformStreamHandle> start_capture(ChunkSender sender) {
  auto host = alsa_host();
  return start_capture_with(*host, std::move(sender));
}

// Any early return destroys what was built so far, which stops a stream that is already open.
shell::Result<PlatformStreamHandle> start_capture_with(AudioHost& host, ChunkSender sender) {
  PlatformStreamHandle handle;
  handle.stop_flag = std::make_shared<std::atomic<bool>>(false);

  auto mic = host.default_input_device();
  if (!mic) return shell::fail("No default input device");
  auto config = mic->default_input_config();
  if (!config) return shell::fail(config.error());
  auto stream = mic->build_input_stream(*config, make_data_callback(handle.stop_flag, sender, config->format, "mic"),
                                        make_error_callback("mic stream error"));
  if (!stream) return shell::fail(stream.error());
  if (auto played = (*stream)->play(); !played) return shell::fail(played.error());
  // The handle owns the stream from here; the device and the list below end with this call.
  handle.mic_stream = std::move(*stream);

  auto devices = host.input_devices();
  if (devices) {
    for (auto& device : *devices) {
      auto name = device->name();
      std::string device_name = name ? *name : std::string();
      // A device whose name cannot be read counts as an empty name and is skipped here.
      if (device_name.find(".monitor") == std::string::npos) continue;
      auto mconfig = device->default_input_config();
      // A monitor that fails at any step is passed over and the next one is tried; the first that
      // plays is kept.
      if (!mconfig) continue;
      auto mstream =
          device->build_input_stream(*mconfig, make_data_callback(handle.stop_flag, sender, mconfig->format, "system"),
                                     make_error_callback("monitor error"));
      if (!mstream) continue;
      if (!(*mstream)->play()) continue;  // the failed stream is dropped here
      handle.monitor_stream = std::move(*mstream);
      shell::log::info(kLogTarget, "[audio_capture/linux] system audio monitor: {}", device_name);
      break;
    }
  }
  if (!handle.monitor_stream) {
    shell::log::warn(kLogTarget,
                     "[audio_capture/linux] no PulseAudio/PipeWire monitor source found; system audio will not be "
                     "captured");
  }
  // Only the stream callbacks keep senders from here on.
  sender.reset();
  return handle;
}

}  // namespace orva::audio_capture
