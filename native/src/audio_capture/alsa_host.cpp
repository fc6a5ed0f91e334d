// The ALSA side of capture: one poll-driven thread per stream, woken through
// an eventfd when the stream is dropped.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio_capture/capture.hpp"
#include "audio_capture/pulse_monitors.hpp"
#include "shell/runtime.hpp"

namespace orva::audio_capture {

namespace {

// ~20 ms blocks keep latency low; the ring holds half a second against hiccups.
constexpr unsigned kPeriodUs = 20000;
// Against the period above that is 500000 / 20000 = 25 periods, or 24000 frames of 960 each at 48
// kHz. Both figures are requests, and the device may settle on others.
constexpr unsigned kBufferUs = 500000;
// A wake without data waits this long (well inside one period) before polling again.
constexpr int kIdleWaitMs = 5;

// Takes ALSA's own negative return codes, not errno.
std::string alsa_text(const char* what, int err) { return std::string(what) + ": " + snd_strerror(err); }

// The multi-byte ALSA names used here mean the machine's own byte order, which is what to_f32
// expects when it copies samples straight into native types. The 64-bit integers have no
// counterpart and come out as UNKNOWN. Without a default label the compiler can warn when a new
// SampleFormat is not handled.
snd_pcm_format_t to_alsa(SampleFormat f) {
  switch (f) {
    case SampleFormat::I8: return SND_PCM_FORMAT_S8;
    case SampleFormat::I16: return SND_PCM_FORMAT_S16;
    case SampleFormat::I32: return SND_PCM_FORMAT_S32;
    case SampleFormat::U8: return SND_PCM_FORMAT_U8;
    case SampleFormat::U16: return SND_PCM_FORMAT_U16;
    case SampleFormat::U32: return SND_PCM_FORMAT_U32;
    case SampleFormat::F32: return SND_PCM_FORMAT_FLOAT;
    case SampleFormat::F64: return SND_PCM_FORMAT_FLOAT64;
    case SampleFormat::I64:
    case SampleFormat::U64: break;
  }
  return SND_PCM_FORMAT_UNKNOWN;
}

// Closes the handle on every path out, which the functions below rely on for their early returns.
struct PcmCloser {
  void operator()(snd_pcm_t* p) const {
    if (p) snd_pcm_close(p);
  }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

// Non-blocking mode matters to the capture loop: a read on an empty ring returns -EAGAIN instead
// of holding the thread where a drop could not wake it.
shell::Result<Pcm> open_capture(const std::string& name) {
  snd_pcm_t* raw = nullptr;
  int err = snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (err < 0) return shell::fail(alsa_text("cannot open capture device", err));
  return Pcm(raw);
}

// The PCM handle is used by one thread at a time: play starts it before the thread exists, run
// owns it while the thread lives, and the destructor touches it only after the join. The callbacks
// run on the capture thread and cannot be called once the destructor has returned. A stream must
// not be destroyed from inside its own callback, since the thread would then join itself. play may
// succeed only once per stream, because assigning over a running std::thread ends the process.
class AlsaStream final : public InputStream {
 public:
  AlsaStream(Pcm pcm, StreamConfig config, snd_pcm_uframes_t period, snd_pcm_uframes_t ring, DataCallback data,
             ErrorCallback error)
      : pcm_(std::move(pcm)),
        config_(config),
        period_(period),
        ring_(ring),
        data_(std::move(data)),
        error_(std::move(error)) {
    // A constructor cannot return the failure, so a negative descriptor is kept and play reports
    // it.
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  }

  ~AlsaStream() override {
    if (thread_.joinable()) {
      // Two signals are needed: the flag ends the inner read loop, which does not poll, and the
      // eventfd ends a poll that has no timeout. Nothing ever reads the eventfd, so it stays
      // readable and every later wait sees it too.
      stopping_.store(true, std::memory_order_release);
      std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
      thread_.join();
    }
    if (pcm_) snd_pcm_drop(pcm_.get());
    pcm_.reset();
    // Closed only after the join, because the thread polls this descriptor until it ends.
    if (wake_fd_ >= 0) ::close(wake_fd_);
  }

  shell::Status play() override {
    // Without the descriptor the thread could not be woken from its endless poll, and the
    // destructor's join would hang.
    if (wake_fd_ < 0) return shell::fail("cannot create the stream's wake-up descriptor");
    // Started here rather than in the thread, so that a refusal goes back to the caller. On
    // failure no thread exists and the destructor skips the join.
    int err = snd_pcm_start(pcm_.get());
    if (err < 0) return shell::fail(alsa_text("cannot start capture", err));
    thread_ = std::thread([this] { shell::run_guarded([this] { run(); }, std::nullopt, "capture thread"); });
    return {};
  }

 private:
  // Brings the PCM back to running after an error. An overrun is reported first; after a suspend,
  // resume is tried every 100 ms for as long as the driver answers -EAGAIN. Every case then goes
  // through prepare and start, since a prepared capture delivers nothing until it is started.
  // False means either that this failed or that the stream is being dropped; the callers' next
  // wait_wake tells the two apart.
  bool recover(int err) {
    if (err == -EPIPE) {
      error_("capture overrun; samples were lost");
    } else if (err == -ESTRPIPE) {
      while ((err = snd_pcm_resume(pcm_.get())) == -EAGAIN) {
        if (wait_wake(100)) return false;
      }
    }
    if (snd_pcm_prepare(pcm_.get()) < 0) return false;
    return snd_pcm_start(pcm_.get()) >= 0;
  }

  // True when the stream is being dropped.
  bool wait_wake(int ms) {
    // Doubles as a sleep that a drop cuts short. A timeout gives 0 and an interrupted poll -1, and
    // both count as not dropped.
    pollfd p{wake_fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
  }

  void run() {
    // Linux takes at most 15 characters for a thread name.
    pthread_setname_np(pthread_self(), "orva-capture");
    int count = snd_pcm_poll_descriptors_count(pcm_.get());
    if (count <= 0) {
      error_("the device offers no poll descriptors");
      return;
    }
    // Slot 0 is the wake descriptor and the device's own follow from slot 1.
    std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
    // For 16-bit stereo this is 16 / 8 * 2 = 4 bytes per frame, so a period of 960 frames needs a
    // buffer of 3840 bytes.
    const std::size_t frame_bytes =
        static_cast<std::size_t>(snd_pcm_format_physical_width(to_alsa(config_.format)) / 8) * config_.channels;
    std::vector<unsigned char> buffer(period_ * frame_bytes);
    bool failing = false;  // one log line per run of the same failure

    for (;;) {
      fds[0] = {wake_fd_, POLLIN, 0};
      snd_pcm_poll_descriptors(pcm_.get(), fds.data() + 1, static_cast<unsigned>(count));
      // There is no timeout, so an idle stream learns of a drop only through slot 0.
      int rc = ::poll(fds.data(), fds.size(), -1);
      if (rc < 0) {
        if (errno == EINTR) continue;
        error_(std::string("poll failed: ") + std::strerror(errno));
        // The pause keeps a lasting failure to about five messages a second.
        if (wait_wake(200)) return;
        continue;
      }
      // Looked at before the device's events, so a drop wins even when data is waiting.
      if (fds[0].revents & POLLIN) return;
      unsigned short revents = 0;
      // A plug-in's raw poll events need not mean what they say, so ALSA has to translate them
      // before they are tested.
      snd_pcm_poll_descriptors_revents(pcm_.get(), fds.data() + 1, static_cast<unsigned>(count), &revents);
      if (revents & POLLERR) {
        // POLLERR does not say what went wrong; the available-frames call returns the code, such
        // as -EPIPE for an overrun. If it reports no error, -EIO stands in and recover takes its
        // general path.
        snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
        int err = avail < 0 ? static_cast<int>(avail) : -EIO;
        if (!recover(err)) {
          if (!failing) error_(alsa_text("capture failed", err));
          failing = true;
          if (wait_wake(200)) return;
        }
        continue;
      }
      if (!(revents & POLLIN)) {
        // Woken without data (a plug-in's descriptor may stay readable):
        // going straight round would spin a core until data comes.
        if (wait_wake(kIdleWaitMs)) return;
        continue;
      }
      // At most one ring's worth per wake, then back to the poll: a device
      // that always has data (ALSA's null device) must not keep the stream
      // from seeing that it is being dropped.
      for (snd_pcm_uframes_t read = 0; read < ring_ && !stopping_.load(std::memory_order_acquire);) {
        // Counts frames, not bytes. With a ring of 24000 and a period of 960, 25 full reads reach
        // the limit.
        snd_pcm_sframes_t got = snd_pcm_readi(pcm_.get(), buffer.data(), period_);
        if (got == -EAGAIN) break;
        if (got < 0) {
          if (!recover(static_cast<int>(got))) {
            if (!failing) error_(alsa_text("capture failed", static_cast<int>(got)));
            failing = true;
            if (wait_wake(200)) return;
          }
          // After a recovery the ring has just been restarted, so go back to the poll for new
          // data.
          break;
        }
        // Only a read that worked ends a run of failures; a recovery alone does not, so a device
        // that keeps failing is not logged each time.
        failing = false;
        // Zero frames would not move the count on, and the loop could go round without end.
        if (got == 0) break;
        read += static_cast<snd_pcm_uframes_t>(got);
        // A short read passes on only what arrived: 480 frames of 4 bytes are 1920 bytes. The
        // buffer is reused by the next read, so the callback must copy what it wants to keep.
        data_(Block{buffer.data(), static_cast<std::size_t>(got) * frame_bytes, config_.format});
      }
    }
  }

  Pcm pcm_;
  StreamConfig config_;
  snd_pcm_uframes_t period_;
  snd_pcm_uframes_t ring_;
  DataCallback data_;
  ErrorCallback error_;
  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  // Joinable only after a successful play, which is how the destructor knows there is a thread to
  // wake.
  std::thread thread_;
};

struct HwParams {
  HwParams() { snd_pcm_hw_params_malloc(&p); }
  ~HwParams() { snd_pcm_hw_params_free(p); }
  snd_pcm_hw_params_t* p = nullptr;
};

// Holds just a name and opens a new handle for each call. The streams it builds keep no reference
// to it, so a device may be destroyed while its stream runs.
class AlsaDevice final : public InputDevice {
 public:
  explicit AlsaDevice(std::string name) : name_(std::move(name)) {}

  shell::Result<std::string> name() const override { return name_; }

  // Every stream asks for 48 kHz two-channel audio, so the speech request's
  // declared format is true; the plug layer converts where the device differs.
  shell::Result<StreamConfig> default_input_config() const override {
    // This handle is closed on return, so build_input_stream can open the device again even where
    // it admits one user at a time.
    auto pcm = open_capture(name_);
    if (!pcm) return shell::fail(pcm.error());
    HwParams hw;
    int err = snd_pcm_hw_params_any(pcm->get(), hw.p);
    if (err < 0) return shell::fail(alsa_text("cannot read the device's configuration", err));
    // Lets ALSA's plug layer resample, so the rate test can pass on hardware that runs at another
    // rate.
    snd_pcm_hw_params_set_rate_resample(pcm->get(), hw.p, 1);
    if (snd_pcm_hw_params_test_channels(pcm->get(), hw.p, kChannels) < 0 ||
        snd_pcm_hw_params_test_rate(pcm->get(), hw.p, kSampleRate, 0) < 0) {
      return shell::fail("the device cannot capture 48000 Hz two-channel audio");
    }
    auto format = convertible_format(
        [&](SampleFormat f) { return snd_pcm_hw_params_test_format(pcm->get(), hw.p, to_alsa(f)) == 0; });
    if (!format) return shell::fail("the device offers no sample format the capture can convert");
    return StreamConfig{kChannels, kSampleRate, *format};
  }

  shell::Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, DataCallback data,
                                                                 ErrorCallback error) override {
    auto pcm = open_capture(name_);
    if (!pcm) return shell::fail(pcm.error());
    snd_pcm_t* h = pcm->get();
    HwParams hw;
    // Each step runs only if the one before succeeded, so err keeps the first failure. The access
    // must be interleaved for snd_pcm_readi, and the final 0 for the rate demands exactly that
    // rate.
    int err = snd_pcm_hw_params_any(h, hw.p);
    if (err >= 0) err = snd_pcm_hw_params_set_rate_resample(h, hw.p, 1);
    if (err >= 0) err = snd_pcm_hw_params_set_access(h, hw.p, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err >= 0) err = snd_pcm_hw_params_set_format(h, hw.p, to_alsa(config.format));
    if (err >= 0) err = snd_pcm_hw_params_set_channels(h, hw.p, config.channels);
    if (err >= 0) err = snd_pcm_hw_params_set_rate(h, hw.p, config.sample_rate, 0);
    if (err < 0) return shell::fail(alsa_text("cannot configure the capture device", err));
    unsigned buffer_us = kBufferUs, period_us = kPeriodUs;
    int dir = 0;
    // The device may move both times to values it supports, so the real sizes are read back after
    // the parameters are applied.
    snd_pcm_hw_params_set_buffer_time_near(h, hw.p, &buffer_us, &dir);
    dir = 0;
    snd_pcm_hw_params_set_period_time_near(h, hw.p, &period_us, &dir);
    err = snd_pcm_hw_params(h, hw.p);
    if (err < 0) return shell::fail(alsa_text("cannot configure the capture device", err));
    snd_pcm_uframes_t period = 0;
    dir = 0;
    snd_pcm_hw_params_get_period_size(hw.p, &period, &dir);
    // A period of zero would give an empty buffer and reads that ask for nothing.
    if (period == 0) period = 1024;
    snd_pcm_uframes_t ring = 0;
    snd_pcm_hw_params_get_buffer_size(hw.p, &ring);
    // The ring size bounds the read loop; at zero the loop would never read.
    if (ring < period) ring = period;

    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    err = snd_pcm_sw_params_current(h, sw);
    // The poll then wakes for a whole period, not for each few frames.
    if (err >= 0) err = snd_pcm_sw_params_set_avail_min(h, sw, period);
    if (err >= 0) err = snd_pcm_sw_params(h, sw);
    // snd_pcm_hw_params has prepared the device: a second prepare makes the
    // pulse plug-in set its stream up again, and the poll loop spins a core
    // for the seconds that takes.
    if (err < 0) return shell::fail(alsa_text("cannot configure the capture device", err));
    return std::unique_ptr<InputStream>(
        std::make_unique<AlsaStream>(std::move(*pcm), config, period, ring, std::move(data), std::move(error)));
  }

 private:
  std::string name_;
};

class AlsaHost final : public AudioHost {
 public:
  std::unique_ptr<InputDevice> default_input_device() override {
    // "default" exists only when something can actually capture through it.
    auto pcm = open_capture("default");
    if (!pcm) return nullptr;
    return std::make_unique<AlsaDevice>("default");
  }

  shell::Result<std::vector<std::unique_ptr<InputDevice>>> input_devices() override {
    std::vector<std::unique_ptr<InputDevice>> out;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) == 0) {
      // The array ends with a null pointer.
      for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* ioid = snd_device_name_get_hint(*h, "IOID");
        // ALSA leaves IOID out for devices that work in both directions, so a null counts as
        // capture.
        bool capture = ioid == nullptr || std::string_view(ioid) == "Input";
        if (name && capture) out.push_back(std::make_unique<AlsaDevice>(name));
        // ALSA allocates both strings with malloc and leaves them to the caller; the device has
        // its own copy of the name by now.
        std::free(name);
        std::free(ioid);
      }
      snd_device_name_free_hint(hints);
    }
    // The hints never list the sound server's monitor sources: ask it.
    for (const auto& source : pulse_monitor_sources()) {
      // The source name stays part of the device name, which is where start_capture_with looks for
      // ".monitor".
      out.push_back(std::make_unique<AlsaDevice>("pulse:DEVICE=" + source));
    }
    // If the hints cannot be read, the list holds just the monitor sources and the call still
    // succeeds.
    return out;
  }
};

}  // namespace

std::unique_ptr<AudioHost> alsa_host() { return std::make_unique<AlsaHost>(); }

// Opens nothing, so a wrong name shows up only when the configuration or a stream is asked for.
std::unique_ptr<InputDevice> alsa_device(std::string name) { return std::make_unique<AlsaDevice>(std::move(name)); }

}  // namespace orva::audio_capture
