/*
 * Implements the list that a script fills before its element type is known, and binds lists to
 * Lua. Each element is a registry reference owned by the list, taken when a value is stored and
 * given back when it is replaced or removed or the list dies. Typed and untyped lists share one
 * script class, because the bound methods go through the virtual calls of ListBase.
 */
#include "platform/lua/list.h"

namespace luabind {

// Queues instead of releasing, since the last owner may let go on any thread.
AnyList::~AnyList() {
  if (vm_->L)
    for (int r : refs_) vm_->Drop(r);
}

void AnyList::Get(lua_State* L, int i) const {
  Check(i, Count());
  lua_rawgeti(L, LUA_REGISTRYINDEX, refs_[static_cast<size_t>(i)]);
}

void AnyList::Set(lua_State* L, int i, int v) {
  Check(i, Count());
  lua_pushvalue(L, v);
  int r = luaL_ref(L, LUA_REGISTRYINDEX);
  luaL_unref(L, LUA_REGISTRYINDEX, refs_[static_cast<size_t>(i)]);
  refs_[static_cast<size_t>(i)] = r;
}

void AnyList::Add(lua_State* L, int v) {
  lua_pushvalue(L, v);
  // A nil is stored as LUA_REFNIL: it counts as an element, reads back as nil and needs no
  // release.
  refs_.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
}

bool AnyList::Remove(lua_State* L, int v) {
  for (size_t k = 0; k < refs_.size(); ++k) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, refs_[k]);
    // The element pushed above shifts relative indexes, so v must be absolute. The comparison
    // honours __eq.
    bool eq = lua_compare(L, -1, v, LUA_OPEQ);
    lua_pop(L, 1);
    if (eq) {
      luaL_unref(L, LUA_REGISTRYINDEX, refs_[k]);
      refs_.erase(refs_.begin() + static_cast<long>(k));
      return true;
    }
  }
  return false;
}

void AnyList::RemoveAt(int i) {
  Check(i, Count());
  vm_->ReleaseNow(refs_[static_cast<size_t>(i)]);
  refs_.erase(refs_.begin() + i);
}

void AnyList::Clear() {
  for (int r : refs_) vm_->ReleaseNow(r);
  refs_.clear();
}

void BindList(State& s, const std::string& name) {
  Class<ListBase>(s, name)
      .Ctor([](lua_State* L) -> std::shared_ptr<ListBase> { return std::make_shared<AnyList>(State::From(L)->Core()); })
      .Property("Count", [](const ListBase& l) { return l.Count(); })
      .Method("Get", [](const ListBase& l, lua_State* L, int i) -> Pushed {
        l.Get(L, i);
        return {1};
      })
      .Method("Set", [](ListBase& l, lua_State* L, int i, Value v) { l.Set(L, i, v.index); })
      .Method("Add", [](ListBase& l, lua_State* L, Value v) { l.Add(L, v.index); })
      .Method("Remove", [](ListBase& l, lua_State* L, Value v) { return l.Remove(L, v.index); })
      .Method("RemoveAt", [](ListBase& l, int i) { l.RemoveAt(i); })
      .Method("Clear", [](ListBase& l) { l.Clear(); });
}

}  // namespace luabind
