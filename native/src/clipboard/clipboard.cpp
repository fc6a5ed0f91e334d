#include "clipboard.hpp"

#include "shell/runtime.hpp"

#include <glib.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

namespace orva {
namespace clipboard {
namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  if (!r) return XCB_ATOM_NONE;
  xcb_atom_t a = r->atom;
  free(r);
  return a;
}

// Waits for the next event that `want` accepts, until `deadline`.
xcb_generic_event_t* wait_for(xcb_connection_t* c, Clock::time_point deadline,
                              const std::function<bool(xcb_generic_event_t*)>& want) {
  int fd = xcb_get_file_descriptor(c);
  for (;;) {
    while (auto* ev = xcb_poll_for_event(c)) {
      if (want(ev)) return ev;
      free(ev);
    }
    if (xcb_connection_has_error(c)) return nullptr;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return nullptr;
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

struct Property {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::string bytes;
  bool too_large = false;  // it held more than kMaxTextBytes; the rest is left unread
};

// Reads the whole property, in pieces when it is large, and deletes it.
std::optional<Property> take_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop) {
  Property out;
  std::uint32_t offset = 0;  // in 32-bit units
  constexpr std::uint32_t kPiece = 1u << 18;
  for (;;) {
    auto* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, XCB_GET_PROPERTY_TYPE_ANY, offset, kPiece), nullptr);
    if (!r) return std::nullopt;
    out.type = r->type;
    int len = xcb_get_property_value_length(r);
    out.bytes.append(static_cast<const char*>(xcb_get_property_value(r)), static_cast<std::size_t>(len));
    std::uint32_t after = r->bytes_after;
    free(r);
    if (after == 0) break;
    if (out.bytes.size() + after > kMaxTextBytes) {
      out.too_large = true;
      break;
    }
    offset += static_cast<std::uint32_t>(len) / 4;
  }
  xcb_delete_property(c, w, prop);
  xcb_flush(c);
  return out;
}

}  // namespace

shell::Result<X11Clipboard> X11Clipboard::open() {
  X11Clipboard cb;
  int screen_num = 0;
  cb.conn_ = xcb_connect(nullptr, &screen_num);
  if (!cb.conn_ || xcb_connection_has_error(cb.conn_)) return shell::fail("cannot connect to the X server");
  auto it = xcb_setup_roots_iterator(xcb_get_setup(cb.conn_));
  for (int i = 0; i < screen_num && it.rem; ++i) xcb_screen_next(&it);
  if (!it.data) return shell::fail("the X server has no screen");
  cb.clipboard_ = intern(cb.conn_, "CLIPBOARD");
  cb.utf8_ = intern(cb.conn_, "UTF8_STRING");
  cb.incr_ = intern(cb.conn_, "INCR");
  cb.property_ = intern(cb.conn_, "SHELL_CLIPBOARD_TEXT");
  if (!cb.clipboard_ || !cb.utf8_ || !cb.incr_ || !cb.property_) return shell::fail("cannot name the clipboard atoms");
  cb.window_ = xcb_generate_id(cb.conn_);
  std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(cb.conn_, XCB_COPY_FROM_PARENT, cb.window_, it.data->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, it.data->root_visual, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(cb.conn_);
  return cb;
}

X11Clipboard::X11Clipboard(X11Clipboard&& other) noexcept
    : conn_(other.conn_),
      window_(other.window_),
      clipboard_(other.clipboard_),
      utf8_(other.utf8_),
      incr_(other.incr_),
      property_(other.property_) {
  other.conn_ = nullptr;
  other.window_ = 0;
}

X11Clipboard::~X11Clipboard() {
  if (!conn_) return;
  if (window_) xcb_destroy_window(conn_, window_);
  xcb_disconnect(conn_);
}

bool X11Clipboard::broken() const { return !conn_ || xcb_connection_has_error(conn_); }

shell::Result<std::string> X11Clipboard::read_text(std::chrono::milliseconds timeout) {
  auto* c = conn_;
  if (broken()) return shell::fail("the X connection is broken");
  xcb_atom_t clipboard = clipboard_, utf8 = utf8_, incr = incr_, prop = property_;
  // What a reading that gave up left behind (a late answer, pieces, the
  // property) must not pass for this one's.
  while (auto* stale = xcb_poll_for_event(c)) free(stale);
  xcb_delete_property(c, window_, prop);
  xcb_convert_selection(c, window_, clipboard, utf8, prop, XCB_CURRENT_TIME);
  xcb_flush(c);
  auto deadline = Clock::now() + timeout;
  auto* ev =
      wait_for(c, deadline, [](xcb_generic_event_t* e) { return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY; });
  if (!ev) return shell::fail("the clipboard owner did not answer");
  auto property = reinterpret_cast<xcb_selection_notify_event_t*>(ev)->property;
  free(ev);
  if (property == XCB_ATOM_NONE) return shell::fail("the clipboard holds no text");

  auto first = take_property(c, window_, prop);
  if (!first) return shell::fail("cannot read the clipboard");
  const auto too_large = [] {
    return shell::fail(fmt::format("the clipboard text is larger than {} MiB", kMaxTextBytes >> 20));
  };
  if (first->too_large) return too_large();
  std::string text;
  if (first->type == incr) {
    // Large texts come in pieces: each new value of the property is one piece, an empty one ends.
    for (;;) {
      deadline = Clock::now() + timeout;
      auto* pe = wait_for(c, deadline, [&](xcb_generic_event_t* e) {
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        return p->atom == prop && p->state == XCB_PROPERTY_NEW_VALUE;
      });
      if (!pe) return shell::fail("the clipboard owner stopped sending");
      free(pe);
      auto piece = take_property(c, window_, prop);
      if (!piece) return shell::fail("cannot read the clipboard");
      if (piece->bytes.empty()) break;
      // The owner is left to give up on the rest; a later reading drops what it still sends.
      if (piece->too_large || text.size() + piece->bytes.size() > kMaxTextBytes) return too_large();
      text += piece->bytes;
    }
  } else if (first->type == utf8) {
    text = std::move(first->bytes);
  } else {
    return shell::fail("the clipboard holds no text");
  }
  // The text goes into a JSON event, which must be valid UTF-8.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return shell::fail("the clipboard text is not valid UTF-8");
  return text;
}

std::optional<std::string> next_report(std::string& last, const shell::Result<std::string>& reading) {
  if (!reading || reading->empty() || *reading == last) return std::nullopt;
  last = *reading;
  return last;
}

void Monitor::pass(const std::function<void(const std::string&)>& emit) {
  if (connection_ && connection_->broken()) connection_.reset();
  if (!connection_) {
    auto opened = X11Clipboard::open();
    if (!opened) return;
    connection_.emplace(std::move(*opened));
    ++opened_;
  }
  auto reading = connection_->read_text();
  if (connection_->broken()) return connection_.reset();
  if (auto text = next_report(last_, reading)) emit(*text);
}

}  // namespace clipboard

void start_clipboard_monitor(shell::AppHandle app) {
  // A pass that throws is logged and the next one runs; nothing leaves the thread.
  bool started = shell::spawn_thread("clipboard monitor", [app] {
    clipboard::Monitor monitor;
    for (;;) {
      std::this_thread::sleep_for(clipboard::kInterval);
      shell::run_guarded(
          [&] { monitor.pass([&](const std::string& text) { (void)app.emit("orva://clipboard", text); }); },
          std::nullopt, "clipboard monitor pass");
    }
  });
  if (!started) {
    std::fprintf(stderr, "failed to spawn thread\n");
    std::fflush(stderr);
    std::_Exit(101);
  }
}

}  // namespace orva
