#pragma once
// The local HTTPS stand-in for the speech service, with a certificate made
// for 127.0.0.1 at start. Steps answer requests in arrival order.
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "log_capture.hpp"

namespace orva::testkit {

class SpeechStandin {
 public:
  // nullptr when openssl or python3 is missing or the server does not come up.
  // `references` (name -> WAV a test plays): each upload's record then says
  // where in which of them its audio lies ("match").
  static std::unique_ptr<SpeechStandin> start(const nlohmann::json& steps,
                                              const std::map<std::string, std::filesystem::path>& references = {});
  ~SpeechStandin();

  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path ca_file() const { return dir_.path() / "cert.pem"; }
  std::vector<nlohmann::json> records() const;

 private:
  SpeechStandin() = default;
  TempDir dir_;
  ChildProcess server_;
  int port_ = 0;
};

// One classify step: the answer names the tone found in the audio.
nlohmann::json classify_step(double delay_s = 0);

}  // namespace orva::testkit
