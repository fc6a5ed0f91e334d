/*
 * Turns 16-bit samples into a JSON request with base64 audio, posts it over HTTPS with libcurl and
 * reduces the reply to a text or to a failure marked as worth another try or not. Float samples
 * are first clamped and scaled, then follow the same path as ready-made PCM. A 2xx body goes
 * through a strict parser; other answers are decoded, cleared of the key and logged. The curl
 * handle is the state kept from one request to the next, so calls on one client must not overlap.
 */
#include "stt/client.hpp"

#include <curl/curl.h>
#include <sodium.h>

#include <bit>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "shell/json.hpp"
#include "shell/log.hpp"

namespace orva::stt {

namespace {

// Clients may be constructed on several threads; call_once makes the later ones wait until
// libcurl's process-wide set-up is done.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl calls this once for each piece of the body, which has no terminating NUL. Returning
// anything but the full byte count would make it abort the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// The 16-bit samples as little-endian bytes, in base64, written at the end of `out`.
void append_base64(std::string& out, std::span<const std::int16_t> pcm) {
  // Declared outside the branch because `bytes` may point into it until the encoding below. On a
  // little-endian machine it stays empty and the samples are read in place.
  std::vector<unsigned char> swapped;
  const auto* bytes = reinterpret_cast<const unsigned char*>(pcm.data());
  if constexpr (std::endian::native != std::endian::little) {
    swapped.reserve(pcm.size() * 2);
    for (auto sample : pcm) {
      // Through the unsigned type the shift brings in no sign bits: -32767 is 0x8001 and is
      // written as 01 80.
      auto u = static_cast<std::uint16_t>(sample);
      swapped.push_back(static_cast<unsigned char>(u & 0xff));
      swapped.push_back(static_cast<unsigned char>(u >> 8));
    }
    bytes = swapped.data();
  }
  const std::size_t n = pcm.size() * 2;
  const std::size_t at = out.size();
  // The length macro counts a terminating NUL. One sample is 2 bytes, so 4 characters plus the NUL
  // make 5, and the last is removed again below. With no samples just the NUL is added and
  // removed, leaving `out` as it was.
  out.resize(at + sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(out.data() + at, out.size() - at, bytes, n, sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
}

// The head ends inside the opened "content" string; the tail closes that string and both objects.
// Only text that needs no JSON escaping may go between them.
constexpr std::string_view kBodyHead =
    R"({"config":{"encoding":"LINEAR16","sampleRateHertz":48000,"audioChannelCount":2,"languageCode":"en-US",)"
    R"("enableAutomaticPunctuation":true,"model":"latest_long"},"audio":{"content":")";
constexpr std::string_view kBodyTail = "\"}}";

// The reply records. Each field may be missing or null; a record may also
// come as an array holding exactly its one field.
struct Undecodable {};

// Missing and null both give nullptr, while a record of the wrong shape throws. {"transcript":"x"}
// and ["x"] both lead to "x". The pointer refers into `record` and is valid only as long as that
// document lives.
const shell::json* field(const shell::json& record, const char* name) {
  if (record.is_array()) {
    if (record.size() != 1) throw Undecodable{};
    return record[0].is_null() ? nullptr : &record[0];
  }
  if (!record.is_object()) throw Undecodable{};
  auto it = record.find(name);
  if (it == record.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<std::string> alternative_transcript(const shell::json& alternative) {
  const auto* t = field(alternative, "transcript");
  if (!t) return std::nullopt;
  if (!t->is_string()) throw Undecodable{};
  return t->get<std::string>();
}

// Parses JSON and reports whether any object gives a key twice; the library
// itself keeps the last value silently.
std::optional<shell::json> parse_strict(std::string_view text) {
  // One list of keys for each object still open, so only repeats within the same object count:
  // {"a":{"a":1}} passes, {"a":1,"a":2} does not.
  std::vector<std::vector<std::string>> keys;
  bool duplicate = false;
  shell::json::parser_callback_t cb = [&](int, shell::json::parse_event_t event, shell::json& parsed) {
    switch (event) {
      case shell::json::parse_event_t::object_start: keys.emplace_back(); break;
      case shell::json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case shell::json::parse_event_t::key: {
        auto k = parsed.get<std::string>();
        auto& seen = keys.back();
        for (auto& s : seen)
          if (s == k) duplicate = true;
        seen.push_back(std::move(k));
        break;
      }
      default: break;
    }
    // True keeps every value; the callback only takes notes and never filters the document.
    return true;
  };
  // The nesting limit is checked on the raw text, before the parser builds anything from it.
  if (!shell::json_depth_within(text)) return std::nullopt;
  try {
    auto j = shell::json::parse(text.begin(), text.end(), cb);
    if (duplicate) return std::nullopt;
    return j;
  } catch (const shell::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

SttEndpoint default_endpoint() {
  SttEndpoint e;
#ifdef ORVA_TEST_BUILD
  // An unset or empty variable leaves the default in place. Outside the test build the environment
  // is not read at all.
  if (const char* v = std::getenv("ORVA_TEST_STT_ENDPOINT"); v && *v) e.base_url = v;
  if (const char* v = std::getenv("ORVA_TEST_CA_FILE"); v && *v) e.ca_file = v;
  if (const char* v = std::getenv("ORVA_TEST_STT_TIMEOUT_MS"); v && *v)
    e.total_timeout = std::chrono::milliseconds(std::strtol(v, nullptr, 10));
#endif
  return e;
}

SttClient::SttClient(SttEndpoint endpoint) : endpoint_(std::move(endpoint)) {
  global_init();
  // A null handle does not fail the construction; post_json then reports CURLE_FAILED_INIT for
  // each request.
  curl_ = curl_easy_init();
}

SttClient::~SttClient() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

std::optional<SttClient::Reply> SttClient::post_json(const std::string& path_and_query, const std::string& body,
                                                     std::string& error, long* curl_code) {
  auto* c = static_cast<CURL*>(curl_);
  if (!c) {
    if (curl_code) *curl_code = CURLE_FAILED_INIT;
    error = "no HTTP client";
    return std::nullopt;
  }
  // libcurl gets pointers to the request's body, its headers and the reply, not copies, so all of
  // them must live until the transfer has ended.
  std::string url = endpoint_.base_url + path_and_query;
  Reply reply;
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip for big bodies
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // A base URL with any other scheme fails with CURLE_UNSUPPORTED_PROTOCOL, so the key and the
  // audio do not travel in plain text.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Keeps libcurl from using signals for its time-outs, which does not suit a process with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  // The explicit size keeps libcurl from measuring the body with strlen.
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(endpoint_.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(endpoint_.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
  if (!endpoint_.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, endpoint_.ca_file.c_str());
  CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(headers);
  // The handle outlives this call, so its pointers to the freed header list and to the caller's
  // body are taken back.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
  if (curl_code) *curl_code = rc;
  if (rc != CURLE_OK) {
    // The generic text only: the detailed one may quote the URL, key and all.
    error = curl_easy_strerror(rc);
    return std::nullopt;
  }
  // An HTTP error status still counts as a completed transfer, so 4xx and 5xx arrive here and the
  // caller judges them by `status`.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  char* ct = nullptr;
  // The string belongs to the handle and is copied before the next request can replace it.
  if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct) == CURLE_OK && ct) reply.content_type = ct;
  return reply;
}

std::vector<std::int16_t> to_pcm16(std::span<const float> samples) {
  std::vector<std::int16_t> pcm;
  pcm.reserve(samples.size());
  for (float s : samples) {
    std::int16_t v = 0;
    // Comparisons with NaN are false, so the clamp would let it through, and converting it to an
    // integer is undefined.
    if (!std::isnan(s)) {
      float c = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
      // The clamp must come first, as a value out of range cannot be converted. 1.5 becomes 32767,
      // 0.25 gives 8191.75 and so 8191, and -1.0 gives -32767; -32768 never occurs.
      v = static_cast<std::int16_t>(c * 32767.0f);  // truncation toward zero
    }
    pcm.push_back(v);
  }
  return pcm;
}

std::string encode_content(std::span<const float> samples) {
  std::string out;
  append_base64(out, to_pcm16(samples));
  return out;
}

std::string build_request_body(const std::string& content) {
  // Written by hand: the key order is part of the request, and base64 needs no escaping.
  std::string body;
  body.reserve(kBodyHead.size() + content.size() + kBodyTail.size());
  body += kBodyHead;
  body += content;
  body += kBodyTail;
  return body;
}

// The content goes straight into the body: no second copy of the base64 text.
std::string request_body(std::span<const std::int16_t> pcm) {
  std::string body(kBodyHead);
  append_base64(body, pcm);
  body += kBodyTail;
  return body;
}

std::optional<std::string> parse_reply(std::string_view body) {
  auto j = parse_strict(body);
  if (!j) return std::nullopt;
  try {
    // No text comes back when the JSON is invalid or repeats a key, when a record has the wrong
    // shape, or when the joined text is empty. Otherwise the first alternative of each result
    // counts: results with alternatives a, b and then c give "a c".
    const auto* results = field(*j, "results");
    if (!results) return std::nullopt;
    if (!results->is_array()) throw Undecodable{};
    std::vector<std::string> taken;
    for (const auto& result : *results) {
      const auto* alternatives = field(result, "alternatives");
      if (!alternatives) continue;
      if (!alternatives->is_array()) throw Undecodable{};
      std::optional<std::string> first;
      bool seen_first = false;
      for (const auto& alternative : *alternatives) {
        auto t = alternative_transcript(alternative);  // every one must decode
        // `seen_first` is set even if the first alternative has no transcript, so the second one
        // does not take its place.
        if (!seen_first) first = std::move(t);
        seen_first = true;
      }
      if (first) taken.push_back(std::move(*first));
    }
    std::string joined;
    for (std::size_t i = 0; i < taken.size(); ++i) {
      if (i) joined += ' ';
      joined += taken[i];
    }
    if (joined.empty()) return std::nullopt;
    return joined;
  } catch (const Undecodable&) {
    return std::nullopt;
  }
}

namespace {

// The key as a URL query carries it: percent-encoded in either hex case,
// a space as %20 or "+".
std::string percent_form(std::string_view key, bool upper, bool plus) {
  const char* hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  // Taken as unsigned, bytes above 127 are valid for isalnum and give hex indices from 0 to 15:
  // "é" is the bytes C3 A9 and becomes %C3%A9.
  for (unsigned char c : key) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so replacing "/" by "\/" does not find its own
  // output again. `from` must not be empty, since an empty string matches everywhere and the loop
  // would not end.
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

}  // namespace

std::string mask_key(std::string text, std::string_view key) {
  // An empty key would match at every position in replace_all.
  if (key.empty()) return text;
  std::vector<std::string> forms{std::string(key)};
  for (bool upper : {true, false})
    for (bool plus : {false, true}) forms.push_back(percent_form(key, upper, plus));
  // Quoted in a JSON error body: escaped, non-ASCII as \u00xx in either case, "/" maybe as "\/".
  std::string json = shell::json(std::string(key)).dump(-1, ' ', true, shell::json::error_handler_t::replace);
  // Drops the quotes that dump puts around the string; a reply may hold the key in the middle of a
  // longer one.
  json = json.substr(1, json.size() - 2);
  forms.push_back(json);
  forms.push_back(replace_all(json, "/", "\\/"));
  std::string upper_json = json;
  for (std::size_t i = 0; i + 6 <= upper_json.size(); ++i) {
    if (upper_json.compare(i, 2, "\\u") == 0) {
      for (std::size_t k = i + 2; k < i + 6; ++k) upper_json[k] = static_cast<char>(std::toupper(upper_json[k]));
    }
  }
  forms.push_back(upper_json);
  forms.push_back(replace_all(upper_json, "/", "\\/"));
  // Longest first, so no form leaves a tail of a longer one behind.
  std::sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& f : forms) text = replace_all(std::move(text), f, "***");
  return text;
}

namespace {

// Failures another try cannot mend: the request or the trust set-up is wrong.
bool lasting_failure(long curl_code) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_OUT_OF_MEMORY: return true;
    // Time-outs, refused connections and a client without a handle all land here and count as
    // passing.
    default: return false;
  }
}

}  // namespace

Transcription transcribe_pcm(SttClient& client, const std::string& key, std::span<const std::int16_t> pcm) {
  std::string body = request_body(pcm);
  std::string query = "/v1/speech:recognize?key=";
  // Escaping keeps characters such as "&" in the key from starting another parameter. The buffer
  // is libcurl's and goes back through curl_free.
  if (char* escaped = curl_easy_escape(nullptr, key.data(), static_cast<int>(key.size()))) {
    query += escaped;
    curl_free(escaped);
  }
  std::string error;
  long curl_code = 0;
  auto reply = client.post_json(query, body, error, &curl_code);
  // The body is no longer needed and can be large: 30 s of stereo is 5.76 MB of PCM and 7.68 MB as
  // base64.
  body.clear();
  body.shrink_to_fit();
  if (!reply) {
    shell::log::warn(kLogTarget, "[stt] Google STT request failed: {}", error);
    return {std::nullopt, !lasting_failure(curl_code)};
  }
  // Any 2xx is final: a body that does not parse gives no text, logs nothing and is not marked for
  // another try.
  if (reply->status >= 200 && reply->status <= 299) return {parse_reply(reply->body), false};
  // A service may echo the request back; the key stays out of the log.
  std::string text = mask_key(decode_body_text(reply->body, reply->content_type), key);
  shell::log::warn(kLogTarget, "[stt] Google STT error {}: {}", status_line(reply->status), text);
  return {std::nullopt, reply->status >= 500 && reply->status <= 599};
}

std::optional<std::string> transcribe_chunk(SttClient& client, const std::string& key, std::span<const float> samples) {
  return transcribe_pcm(client, key, to_pcm16(samples)).text;
}

}  // namespace orva::stt
