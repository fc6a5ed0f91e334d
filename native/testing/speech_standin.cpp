/*
 * Runs a Python HTTPS server as a child process and gives tests its port, certificate and request
 * records. start() puts a new key, certificate and step script into the object's own temporary
 * directory, launches the server on them and waits for its port line. records() parses the file
 * the server was told to record into, one JSON value per line.
 */
#include "speech_standin.hpp"

#include <fstream>

namespace orva::testkit {

std::unique_ptr<SpeechStandin> SpeechStandin::start(const nlohmann::json& steps,
                                                    const std::map<std::string, std::filesystem::path>& references) {
  std::unique_ptr<SpeechStandin> s(new SpeechStandin());
  auto dir = s->dir_.path();
  if (!run_ok({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
               "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
               (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()})) {
    return nullptr;
  }
  {
    // The inner block closes the stream, so the script is flushed to disk before the child starts.
    std::ofstream script(dir / "script.json");
    script << nlohmann::json{{"steps", steps}}.dump();
  }
  std::vector<std::string> argv{"python3",  ORVA_STANDIN_SCRIPT,
                                "--cert",   (dir / "cert.pem").string(),
                                "--key",    (dir / "key.pem").string(),
                                "--script", (dir / "script.json").string(),
                                "--record", (dir / "record.jsonl").string()};
  for (const auto& [name, wav] : references) {
    argv.push_back("--reference");
    argv.push_back(name + "=" + wav.string());
  }
  auto child = ChildProcess::start(argv, {}, true);
  if (!child) return nullptr;
  // Reading long references takes the script a few seconds on a busy machine.
  auto line = child->read_line(std::chrono::seconds(references.empty() ? 15 : 60));
  // The prefix must open the line: "PORT 8443" passes, and substr(5) leaves "8443" for the port.
  if (!line || line->rfind("PORT ", 0) != 0) return nullptr;
  s->port_ = std::stoi(line->substr(5));
  // Until this move the local child owns the process, so the return above stops it.
  s->server_ = std::move(*child);
  return s;
}

SpeechStandin::~SpeechStandin() { server_.stop(); }

std::vector<nlohmann::json> SpeechStandin::records() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_.path() / "record.jsonl");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

nlohmann::json classify_step(double delay_s) { return {{"mode", "classify"}, {"delay", delay_s}}; }

}  // namespace orva::testkit
