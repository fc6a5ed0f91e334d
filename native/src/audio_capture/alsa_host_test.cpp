// The ALSA stream against ALSA's own null device, which always has data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "audio_capture/capture.hpp"

using namespace orva::audio_capture;
using namespace std::chrono_literals;

TEST(AlsaStream, ADeviceThatAlwaysHasDataStillLetsTheStreamBeDropped) {
  auto device = alsa_device("null");
  auto config = device->default_input_config();
  ASSERT_TRUE(config) << config.error();
  // Shared with the callback, which runs on the capture thread.
  auto blocks = std::make_shared<std::atomic<int>>(0);
  auto stream = device->build_input_stream(
      *config, [blocks](const Block&) { blocks->fetch_add(1); }, [](const std::string&) {});
  ASSERT_TRUE(stream) << stream.error();
  ASSERT_TRUE((*stream)->play());
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (blocks->load() < 10 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  // Ten blocks show that the thread is really reading before the drop is tried.
  ASSERT_GE(blocks->load(), 10);

  // The drop runs on another thread so that a hang can be timed.
  auto dropped = std::async(std::launch::async, [s = std::move(*stream)]() mutable { s.reset(); });
  if (dropped.wait_for(10s) != std::future_status::ready) {
    ADD_FAILURE() << "dropping the stream did not return";
    // _exit does not flush stdio, so the failure message has to be written out first. Returning
    // instead would block in the future's destructor, which waits for the task.
    std::fflush(nullptr);
    _exit(1);  // the capture thread never ends: nothing left to clean up
  }
}
