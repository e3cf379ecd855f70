// Calls from Lua: overload sets and their dispatch.
#include "platform/lua/luabind.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

#include "platform/lua/remote_debugger.h"

namespace luabind {

// ---- calls from Lua -----------------------------------------------------------

void PadArgs(lua_State* L, int first, int arity) {
  if (arity < 0) return;
  // The index of the last argument: first 2 and arity 3 give 4.
  const int want = first + arity - 1;
  const int top = lua_gettop(L);
  if (top >= want) return;
  // lua_settop does not grow the stack itself, so room is reserved first.
  if (!lua_checkstack(L, want - top)) throw std::runtime_error("Lua stack overflow");
  lua_settop(L, want);
}

int OverloadSet::Call(lua_State* L) {
  // A lone candidate skips matching, so a wrong argument is reported by its own conversion, with
  // its position.
  if (candidates.size() == 1) return candidates[0]->Call(L);
  // With first 2 and a top of 4 there are 3 arguments; a method called with an empty stack would
  // give -1, hence the clamp.
  int nargs = lua_gettop(L) - first + 1;
  if (nargs < 0) nargs = 0;
  for (Callable* c : candidates) {
    int a = c->Arity();
    // Candidate order decides between several fits, so a variadic one placed early hides later
    // exact ones.
    if ((a == nargs || (a < 0)) && c->Match(L)) return c->Call(L);
  }
  // Then the candidates that take more, the arguments left out read as nil.
  const int top = lua_gettop(L);
  for (Callable* c : candidates) {
    int a = c->Arity();
    if (a <= nargs) continue;
    PadArgs(L, first, a);
    if (c->Match(L)) return c->Call(L);
    // Removes the padding, so the next candidate and the error text see only what was given.
    lua_settop(L, top);
  }
  std::string got;
  for (int i = first; i <= lua_gettop(L); ++i) got += (got.empty() ? "" : ", ") + TypeOf(L, i);
  std::string want;
  for (Callable* c : candidates) want += (want.empty() ? "" : " or ") + std::string("(") + c->Params() + ")";
  throw std::invalid_argument("bad arguments to '" + name + "' (expected " + want + ", got (" + got + "))");
}

bool OverloadSet::Match(lua_State* L) const {
  for (Callable* c : candidates)
    if (c->Match(L)) return true;
  return false;
}

int SafeCall(lua_State* L, Callable* c) noexcept {
  std::string err;
  const int top = lua_gettop(L);  // arguments left out are padded with nil, but were not given
  try {
    return c->Call(L);
  } catch (const Mismatch& m) {
    try {
      // An index above the original top was filled in by PadArgs, so it is "no value" rather than
      // nil.
      std::string got = m.index > top ? std::string("no value") : TypeOf(L, m.index);
      if (c->method && m.index == 1)
        err = "bad self for '" + c->name + "' (" + m.expected + " expected, got " + got + "; call methods with ':')";
      else if (c->first == 3 && m.index == 3)
        err = "bad value for '" + c->name + "' (" + m.expected + " expected, got " + got + ")";
      else
        err = "bad argument #" + std::to_string(m.index - c->first + 1) + " to '" + c->name + "' (" + m.expected +
              " expected, got " + got + ")";
    } catch (...) {
      // Building the detailed message can itself throw, and nothing may leave this noexcept
      // function.
      err = "bad argument to '" + c->name + "'";
    }
  } catch (const std::exception& e) {
    err = e.what();
  } catch (...) {
    err = "unknown host failure in '" + c->name + "'";
  }
  lua_pushlstring(L, err.data(), err.size());
  return -1;
}

int Dispatch(lua_State* L) {
  int n = SafeCall(L, static_cast<Callable*>(lua_touserdata(L, lua_upvalueindex(1))));
  return n >= 0 ? n : lua_error(L);
}

void PushCallable(lua_State* L, Callable* c) {
  // Only the raw pointer is stored, so c must outlive every use of the closure.
  lua_pushlightuserdata(L, c);
  lua_pushcclosure(L, &Dispatch, 1);
}

}  // namespace luabind
