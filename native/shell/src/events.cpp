#include "events.hpp"

#include <charconv>
#include <thread>

#include "shell/log.hpp"
#include "shell/runtime.hpp"

namespace shell {

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    // ASCII letters and digits as the "C" locale has them, without asking the locale per character.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::uint64_t EventBus::listen_page(std::string event, std::string window, std::uint64_t callback,
                                    std::optional<std::string> target_label, std::uint64_t document) {
  PageListener l{next_id_++, std::move(event), std::move(window), callback, std::move(target_label), document};
  std::lock_guard lock(mutex_);
  pages_.push_back(std::move(l));
  return pages_.back().id;
}

void EventBus::unlisten_page(std::string_view event, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(pages_, [&](const PageListener& l) { return l.id == id && l.event == event; });
}

void EventBus::forget_window(std::string_view window) {
  std::lock_guard lock(mutex_);
  std::erase_if(pages_, [&](const PageListener& l) { return l.window == window; });
}

std::vector<PageListener> EventBus::page_listeners() const {
  std::shared_lock lock(mutex_);
  return pages_;
}

std::uint64_t EventBus::listen(std::string event, EventHandler handler) {
  auto id = next_id_++;
  auto l = std::make_shared<NativeListener>();
  l->event = std::move(event);
  l->handler = std::move(handler);
  std::lock_guard lock(mutex_);
  natives_[id] = std::move(l);
  return id;
}

bool EventBus::full(NativeListener& l, std::string_view event) {
  if (l.inbox.size() + l.taken < kMaxInbox) return false;
  if (!std::exchange(l.refusing, true))
    log::warn("shell::events", "a listener of {} is {} events behind: emits are refused", event, kMaxInbox);
  return true;
}

bool EventBus::post(const std::shared_ptr<NativeListener>& l, Event ev, bool check) {
  {
    std::lock_guard lock(l->mutex);
    if (check && full(*l, ev.name)) return false;
    l->inbox.push_back(std::move(ev));
    if (l->draining) return true;
    l->draining = true;
  }
  // Not on behalf of the call that emitted: the drainer serves every later event too. It takes
  // all that wait at once, so that emitters and drainer meet on the lock once per handful.
  runtime().spawn_native([l] {
    std::deque<Event> batch;
    for (int idle = 0;;) {
      {
        std::lock_guard lock(l->mutex);
        l->taken = 0;
        if (l->inbox.empty()) {
          l->refusing = false;
          if (idle == kLingerPolls) {
            l->draining = false;
            return;
          }
        } else {
          batch.swap(l->inbox);
          l->taken = batch.size();
        }
      }
      // An emitter that finds the drainer still here hands its event on without waking anyone:
      // in a stream of events each waking a worker of its own, the wake-ups were most of the
      // cost. The drainer looks again a little later, sleeping meanwhile, before it goes.
      if (batch.empty()) {
        ++idle;
        std::this_thread::sleep_for(kLingerPoll);
        continue;
      }
      idle = 0;
      for (; !batch.empty(); batch.pop_front()) {
        l->taken.fetch_sub(1, std::memory_order_relaxed);  // in hand now, no longer waiting
        run_guarded([&] { l->handler(batch.front()); }, std::nullopt, "event listener");
      }
    }
  });
  return true;
}

void EventBus::unlisten(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  natives_.erase(id);
}

Status EventBus::emit(std::string_view only_window, std::string_view event, json payload, const Deliver& deliver) {
  if (!valid_event_name(event))
    return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  Event ev{std::string(event), next_id_++, std::move(payload)};
  const bool broadcast = only_window.empty();
  // Kept per thread from one emit to the next: an emit allocates nothing once they have grown.
  thread_local std::vector<std::shared_ptr<NativeListener>> natives;
  thread_local std::vector<PageListener> pages;
  natives.clear();
  pages.clear();
  {
    std::shared_lock lock(mutex_);
    for (auto& [id, l] : natives_)
      if (l->event == ev.name) natives.push_back(l);
    // Every native listener must have room before any is given the event; one alone is asked
    // when it is given it.
    if (natives.size() > 1)
      for (const auto& l : natives) {
        std::lock_guard inbox(l->mutex);
        if (full(*l, ev.name)) {
          natives.clear();
          return fail(Runtime::kBusyText);
        }
      }
    for (const auto& l : pages_) {
      if (l.event != ev.name) continue;
      if (!broadcast) {
        bool to_window = l.window == only_window && !l.target_label;
        bool to_label = l.target_label && *l.target_label == only_window;
        if (!to_window && !to_label) continue;
      }
      pages.push_back(l);
    }
  }
  thread_local std::string payload_text;
  payload_text.clear();
  if (!pages.empty()) append_page_json(payload_text, ev.payload);
  // The last native listener takes the event itself, the others a copy each.
  if (natives.size() == 1) {
    const bool taken = post(natives.front(), std::move(ev), true);
    natives.clear();
    if (!taken) return fail(Runtime::kBusyText);
  } else if (!natives.empty()) {
    for (std::size_t i = 0; i + 1 < natives.size(); ++i) post(natives[i], Event(ev), false);
    post(natives.back(), std::move(ev), false);
  }
  natives.clear();  // no listener kept alive by a thread that emitted once
  // A valid name needs no escaping: it is its own JSON text between quotes.
  thread_local std::string record;
  for (const auto& l : pages) {
    record.clear();
    record += R"({"event":")";
    record += event;
    record += R"(","id":)";
    char digits[24];
    record.append(digits, std::to_chars(digits, digits + sizeof digits, l.id).ptr);
    record += R"(,"payload":)";
    record += payload_text;
    record += '}';
    deliver(l, record);
  }
  pages.clear();
  if (payload_text.capacity() > kKeptText) payload_text = std::string();
  if (record.capacity() > kKeptText) record = std::string();
  return {};
}

}  // namespace shell
