// A multicast event of the UI: listeners added and removed at run time,
// called in the order added. Listeners may carry a tag by which they are
// found again (scripts' functions are tagged with their Lua function).
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ui {

template <class... A>
class Event {
 public:
  using Listener = std::function<void(const A&...)>;

  void AddListener(Listener fn, std::shared_ptr<void> tag = nullptr) {
    entries_.push_back({std::move(fn), std::move(tag)});
  }
  // Removes every listener whose tag satisfies pred; returns how many.
  template <class P>
  int RemoveListenerIf(P pred) {
    return static_cast<int>(std::erase_if(entries_, [&](const Entry& e) { return e.tag && pred(e.tag); }));
  }
  void RemoveAllListeners() { entries_.clear(); }
  int ListenerCount() const { return static_cast<int>(entries_.size()); }
  // Calls the listeners present when the call began; an exception from one
  // of them propagates (the event system reports it).
  void Invoke(const A&... a) const {
    auto snapshot = entries_;
    for (auto& e : snapshot) e.fn(a...);
  }

 private:
  struct Entry {
    Listener fn;
    std::shared_ptr<void> tag;
  };
  std::vector<Entry> entries_;
};

}  // namespace ui
