/*
 * Points the process log at a unique temporary file and reads it back as text, and makes scratch
 * directories that go with their owner. Reading is layered: wait_matching() polls matching(),
 * which filters lines(), which splits all(). No position is kept between calls, so each one
 * rereads the file from its start.
 */
#include "log_capture.hpp"

#include <unistd.h>

#include <thread>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "shell/log.hpp"

namespace orva::testkit {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orva-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

LogCapture::LogCapture() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orva-log-XXXXXX").string();
  int fd = mkstemp(tmpl.data());
  if (fd < 0) std::abort();
  ::close(fd);
  path_ = tmpl;
  shell::log::Options o;
  o.to_stdout = true;
  o.file = path_;
  o.max_file_bytes = std::size_t(1) << 30;
  shell::log::configure(o);
}

LogCapture::~LogCapture() {
  // Puts back default options, not those in force before the capture, so captures should not nest.
  shell::log::configure(shell::log::Options{});
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

std::string LogCapture::all() const {
  std::ifstream in(path_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  std::istringstream in(all());
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

std::vector<std::string> LogCapture::matching(const std::string& needle) const {
  std::vector<std::string> out;
  for (auto& l : lines())
    if (l.find(needle) != std::string::npos) out.push_back(l);
  return out;
}

std::vector<std::string> LogCapture::wait_matching(const std::string& needle, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto found = matching(needle);
    // The search comes before the clock check, so a zero timeout still looks once; on time-out the
    // result is empty.
    if (!found.empty() || std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace orva::testkit
