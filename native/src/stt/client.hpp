#pragma once
// The speech-recognition client: one buffer of interleaved 48 kHz stereo
// samples in, the recognised text (or nothing) out.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orva::stt {

inline constexpr const char* kLogTarget = "app_lib::stt";

struct SttEndpoint {
  std::string base_url = "https://speech.googleapis.com";
  std::string ca_file;  // empty: the system's trust store
  std::chrono::milliseconds connect_timeout{10000};
  // A sync request for 30 s of audio normally answers in seconds; past this
  // the buffer is given up so the pipeline keeps pace with the capture.
  std::chrono::milliseconds total_timeout{60000};
};

// The service's endpoint; the test build may point it at a local stand-in.
SttEndpoint default_endpoint();

// One HTTPS connection reused for every request of a capture. Not shared
// between threads.
class SttClient {
 public:
  explicit SttClient(SttEndpoint endpoint = default_endpoint());
  ~SttClient();
  SttClient(const SttClient&) = delete;
  SttClient& operator=(const SttClient&) = delete;

  struct Reply {
    long status = 0;
    std::string body;
    std::string content_type;
  };
  // nullopt: no reply at all; `error` then holds libcurl's short text and
  // `curl_code` (when given) its code.
  std::optional<Reply> post_json(const std::string& path_and_query, const std::string& body, std::string& error,
                                 long* curl_code = nullptr);
  const SttEndpoint& endpoint() const { return endpoint_; }

 private:
  SttEndpoint endpoint_;
  void* curl_ = nullptr;
};

// What one request gave. `passing_failure`: a 5xx answer, a time-out or no
// reply at all, which another try may get past.
struct Transcription {
  std::optional<std::string> text;
  bool passing_failure = false;
};

// The samples as the request carries them: clamped, scaled by 32767 and
// truncated toward zero; NaN gives 0.
std::vector<std::int16_t> to_pcm16(std::span<const float> samples);

Transcription transcribe_pcm(SttClient& client, const std::string& key, std::span<const std::int16_t> pcm);
std::optional<std::string> transcribe_chunk(SttClient& client, const std::string& key, std::span<const float> samples);

// Pieces of the exchange, exposed for their tests.
std::string encode_content(std::span<const float> samples);  // 16-bit LE PCM as base64
std::string build_request_body(const std::string& content);
std::string request_body(std::span<const std::int16_t> pcm);  // both at once, one copy
std::optional<std::string> parse_reply(std::string_view body);
std::string status_line(long status);  // "403 Forbidden"
std::string decode_body_text(std::string_view bytes, std::string_view content_type);
// `text` with every form of the key a reply may quote (as sent, URL-encoded,
// JSON-escaped) replaced by "***".
std::string mask_key(std::string text, std::string_view key);

}  // namespace orva::stt
