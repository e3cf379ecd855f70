// Binding of the UI's multicast events (ui::Event<A...>): scripts add and
// remove Lua functions as listeners.
//   button.OnClick:AddListener(fn); button.OnClick:RemoveListener(fn)
// Event records reach the listener as shared objects it may keep.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "platform/engine/ui/event_data.h"
#include "platform/engine/ui/ui_event.h"
#include "platform/lua/luabind.h"

namespace Core::Bindings {

namespace detail {
template <class T>
const T& LuaArg(const T& v) {
  return v;
}
template <class T>
  requires std::is_base_of_v<ui::BaseEventData, T>
std::shared_ptr<ui::BaseEventData> LuaArg(T* const& e) {
  return e ? e->shared_from_this() : nullptr;
}
// Whether two references name the same Lua function.
inline bool SameLuaFunction(const luabind::Function& a, const luabind::Function& b) {
  lua_State* L = a.VM();
  if (!L || L != b.VM()) return false;
  a.Push(L);
  b.Push(L);
  bool same = lua_rawequal(L, -1, -2);
  lua_pop(L, 2);
  return same;
}
}  // namespace detail

// A Lua function as a listener of an event with arguments A...
template <class... A>
std::function<void(const A&...)> LuaListener(luabind::Function f) {
  if (f.IsNull()) throw std::invalid_argument("the listener is nil");
  return [f](const A&... a) { f.Call<void>(detail::LuaArg(a)...); };
}

// Binds E, ui::Event<A...> or a class derived from it, under `name`.
template <class E, class... A>
void BindUIEventClass(luabind::State& s, const std::string& name) {
  luabind::Class<E>(s, name)
      .Method("AddListener",
              [](E& e, luabind::Function f) {
                if (f.IsNull()) throw std::invalid_argument("AddListener: the listener is nil");
                auto tag = std::make_shared<luabind::Function>(f);
                e.AddListener(LuaListener<A...>(f), tag);
              })
      .Method("RemoveListener",
              [](E& e, luabind::Function f) {
                return e.RemoveListenerIf([&](const std::shared_ptr<void>& tag) {
                  return detail::SameLuaFunction(*static_cast<luabind::Function*>(tag.get()), f);
                });
              })
      .Method("RemoveAllListeners", [](E& e) { e.RemoveAllListeners(); })
      .Property("ListenerCount", [](const E& e) { return e.ListenerCount(); })
      .Method("Invoke", [](const E& e, const A&... a) { e.Invoke(a...); });
  // The members' lines for the API listing (the class's own is its binder's).
  static_assert(sizeof...(A) <= 1, "name the arguments below");
  const std::string arg = sizeof...(A) ? "value" : "";
  s.Document(name + ".AddListener(listener) -- adds a function, called with the event's argument\n" + name +
             ".Invoke(" + arg + ") -- calls every listener\n" + name +
             ".RemoveAllListeners() -- drops every listener\n" + name +
             ".RemoveListener(listener) -- drops a listener; how many were dropped\n" + name +
             ".ListenerCount -- the listeners\n");
}

template <class... A>
void BindUIEvent(luabind::State& s, const std::string& name) {
  BindUIEventClass<ui::Event<A...>, A...>(s, name);
}

}  // namespace Core::Bindings
