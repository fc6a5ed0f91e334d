#pragma once
// Desktop commands of the program as plain functions: files, child processes,
// the focused window, the screen, mail, and the fixed answers this platform gives.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace orva::desktop {

// ---- text ----

bool valid_utf8(std::string_view text);
// Trims the Unicode White_Space set at both ends; `text` must be valid UTF-8.
std::string trim_white_space(std::string_view text);
// Every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percent_encode(std::string_view text);
// Standard alphabet, "=" padding, one line.
std::string base64_encode(std::string_view bytes);

// ---- commands' bodies ----

constexpr std::size_t kTextFileChars = 8000;
// The first 8,000 Unicode scalar values of a regular file, which must be UTF-8 that far;
// reads no more of the file than those can take.
shell::Result<std::string> read_text_file(const std::string& path);

// What the program's open_url hands to the desktop: the addresses the page itself
// opens (http, https, mailto), never a file, a path, a launcher or another scheme.
bool openable_address(std::string_view url);
// xdg-open with the URL as its only argument; failures are dropped.
void open_url(const std::string& url);

// Bound on the focused-window query, which runs on the UI thread.
constexpr std::chrono::milliseconds kActiveWindowTimeout{2000};
// {application name (always empty), window title}; two empty texts on any failure.
std::array<std::string, 2> active_window(std::chrono::milliseconds timeout = kActiveWindowTimeout);

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4
};

// The first screen the display server lists, as RGBA. X11 when DISPLAY names
// one; under a Wayland session the desktop's screenshot portal.
shell::Result<Image> capture_first_screen();
shell::Result<Image> capture_x11(const char* display_name);  // nullptr: $DISPLAY
shell::Result<Image> capture_portal();

constexpr std::uint32_t kMaxImageWidth = 1280;
// Size sent to the page: unchanged up to 1280 wide, else fitted into
// 1280 x floor(h * 1280 / w).
std::array<std::uint32_t, 2> fitted_size(std::uint32_t width, std::uint32_t height);
// Separable resampling with a triangle (linear) kernel widened when shrinking.
Image resize_triangle(const Image& image, std::uint32_t width, std::uint32_t height);
shell::Result<std::string> encode_png(const Image& image);
shell::Result<Image> decode_png(std::string_view png);
// Fit, encode, base64: what capture_screen answers for an image.
shell::Result<std::string> screen_answer(const Image& image);
// capture_first_screen() then screen_answer().
shell::Result<std::string> capture_screen();

// "mailto:" + to + "?subject=" + subject + "&body=" + body, each percent-encoded.
std::string mailto_url(std::string_view to, std::string_view subject, std::string_view body);
// Hands the message to the desktop's mail program through xdg-open.
shell::Status compose_email(std::string_view to, std::string_view subject, std::string_view body);

std::string battery_status_text();  // {"charging":false,"percent":100,"time_remaining":""}
std::string focus_mode_text();      // {"active":false,"mode":"none"}
std::string health_data_text();     // {"available":false}

}  // namespace orva::desktop

// The page commands: each reads its arguments from the call's JSON object (in
// order, failing with the shell's argument texts) and answers a JSON value or
// an error text. Named as the page names them.
namespace orva::desktop::commands {

using Answer = shell::Result<shell::json>;

inline constexpr const char* kOpenUrlRefused = "open_url opens only http, https and mailto addresses";
Answer open_url(const shell::json& args);
Answer read_text_file(const shell::json& args);
Answer get_active_window(const shell::json& args);
Answer capture_screen(const shell::json& args);
Answer get_battery_status(const shell::json& args);
Answer get_focus_mode(const shell::json& args);
Answer speak_text(const shell::json& args);
Answer stop_speech(const shell::json& args);
Answer request_mic_permission(const shell::json& args);
Answer get_calendar_events(const shell::json& args);
Answer get_reminders(const shell::json& args);
Answer read_email(const shell::json& args);
Answer get_health_data(const shell::json& args);
Answer get_contacts(const shell::json& args);
Answer compose_email(const shell::json& args);
Answer create_calendar_event(const shell::json& args);

}  // namespace orva::desktop::commands
