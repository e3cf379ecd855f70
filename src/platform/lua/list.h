// The Lua binding layer, part seven: live lists.
//
// A list that the host hands to a script to read or change in place is an
// Engine.List object (Count, 0-based Get/Set, Add, Remove, RemoveAt, Clear)
// over the host's own vector: the host holds it as std::shared_ptr<std::vector<T>>,
// or takes a std::vector<T>& parameter that it fills. Scripts make an empty one
// with Engine.List(); it takes its element type from the first host call that
// receives it. A Lua sequence passed where a list is expected is a copy.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/lua/class.h"

namespace luabind {

class ListBase {
 public:
  virtual ~ListBase() = default;
  virtual int Count() const = 0;
  virtual void Get(lua_State* L, int i) const = 0;  // pushes element i
  virtual void Set(lua_State* L, int i, int valueIdx) = 0;
  virtual void Add(lua_State* L, int valueIdx) = 0;
  virtual bool Remove(lua_State* L, int valueIdx) = 0;
  virtual void RemoveAt(int i) = 0;
  virtual void Clear() = 0;
  virtual void* Key() = 0;  // identity: the vector

 protected:
  void Check(int i, int n) const {
    if (i < 0 || i >= n)
      throw std::out_of_range("index " + std::to_string(i) + " is out of range (Count " + std::to_string(n) + ")");
  }
};

template <class T>
class TypedList final : public ListBase {
 public:
  explicit TypedList(std::shared_ptr<std::vector<T>> items) : items_(std::move(items)) {}
  int Count() const override { return static_cast<int>(items_->size()); }
  void Get(lua_State* L, int i) const override {
    Check(i, Count());
    Stack<T>::Push(L, (*items_)[static_cast<size_t>(i)]);
  }
  void Set(lua_State* L, int i, int v) override {
    Check(i, Count());
    (*items_)[static_cast<size_t>(i)] = Stack<T>::Get(L, v);
  }
  void Add(lua_State* L, int v) override { items_->push_back(Stack<T>::Get(L, v)); }
  bool Remove(lua_State* L, int v) override {
    if constexpr (requires(const T& a, const T& b) { a == b; }) {
      T x = Stack<T>::Get(L, v);
      for (auto it = items_->begin(); it != items_->end(); ++it)
        if (*it == x) {
          items_->erase(it);
          return true;
        }
      return false;
    } else {
      throw std::logic_error("elements of this list cannot be compared");
    }
  }
  void RemoveAt(int i) override {
    Check(i, Count());
    items_->erase(items_->begin() + i);
  }
  void Clear() override { items_->clear(); }
  void* Key() override { return items_.get(); }
  const std::shared_ptr<std::vector<T>>& Items() const { return items_; }

 private:
  std::shared_ptr<std::vector<T>> items_;
};

// A list made by a script before any host call typed it: Lua values.
class AnyList final : public ListBase {
 public:
  explicit AnyList(std::shared_ptr<VmCore> vm) : vm_(std::move(vm)) {}
  ~AnyList() override;
  int Count() const override { return static_cast<int>(refs_.size()); }
  void Get(lua_State* L, int i) const override;
  void Set(lua_State* L, int i, int v) override;
  void Add(lua_State* L, int v) override;
  bool Remove(lua_State* L, int v) override;
  void RemoveAt(int i) override;
  void Clear() override;
  void* Key() override { return this; }

  // The elements as T (throws Mismatch naming the list's position).
  template <class T>
  std::shared_ptr<std::vector<T>> Convert(lua_State* L, int listIdx) const {
    auto out = std::make_shared<std::vector<T>>();
    for (int r : refs_) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, r);
      bool ok = Stack<T>::Is(L, -1);
      if (ok) out->push_back(Stack<T>::Get(L, -1));
      lua_pop(L, 1);
      if (!ok) throw Mismatch{listIdx, "Engine.List of " + Stack<T>::Name()};
    }
    return out;
  }

 private:
  std::shared_ptr<VmCore> vm_;
  std::vector<int> refs_;
};

// Binds Engine.List under `name`.
void BindList(State& s, const std::string& name);

namespace detail {
// The typed list behind the list at idx; an untyped one becomes typed.
// A Lua sequence where a list is expected is converted, a copy: a new list
// that takes the argument's place (and keeps the copy alive) for the call.
template <class T>
TypedList<T>* TypedAt(lua_State* L, int idx) {
  if (lua_istable(L, idx)) {
    idx = lua_absindex(L, idx);
    auto items = std::make_shared<std::vector<T>>(Stack<std::vector<T>>::Get(L, idx));
    auto list = std::make_shared<TypedList<T>>(items);
    PushRef(L, items.get(), &ClassOf<ListBase>(), static_cast<ListBase*>(list.get()), Box::Kind::Owned,
            std::shared_ptr<void>(list, static_cast<ListBase*>(list.get())), {}, nullptr);
    lua_replace(L, idx);
    return list.get();
  }
  Box* b = ToBox(L, idx);
  if (!b || !b->cls->DerivesFrom(&ClassOf<ListBase>())) throw Mismatch{idx, "Engine.List of " + Stack<T>::Name()};
  auto* base = static_cast<ListBase*>(b->cls->Cast(b->ptr, &ClassOf<ListBase>()));
  if (auto* t = dynamic_cast<TypedList<T>*>(base)) return t;
  auto* any = dynamic_cast<AnyList*>(base);
  if (!any) throw Mismatch{idx, "Engine.List of " + Stack<T>::Name()};
  auto typed = std::make_shared<TypedList<T>>(any->Convert<T>(L, idx));
  void* oldKey = any->Key();
  b->owner = typed;  // the untyped list goes away here
  b->ptr = static_cast<ListBase*>(typed.get());
  b->cls = &ClassOf<ListBase>();
  Reintern(L, idx, oldKey, typed->Key());
  return typed.get();
}
}  // namespace detail

// A vector the host fills or changes in place: a live list.
template <class T>
struct Arg<std::vector<T>&, std::enable_if_t<!std::is_const_v<T>>> {
  static constexpr int kConsumes = 1;
  static bool Is(lua_State* L, int i) { return lua_istable(L, i) || IsClass(L, i, &ClassOf<ListBase>()); }
  static std::vector<T>& Get(lua_State* L, int i) { return *detail::TypedAt<T>(L, i)->Items(); }
  static std::string Name() { return "Engine.List of " + Stack<T>::Name(); }
};

template <class T>
struct Stack<std::shared_ptr<std::vector<T>>> {
  static bool Is(lua_State* L, int i) {
    return lua_isnil(L, i) || lua_istable(L, i) || IsClass(L, i, &ClassOf<ListBase>());
  }
  static std::shared_ptr<std::vector<T>> Get(lua_State* L, int i) {
    if (lua_isnil(L, i)) return nullptr;
    return detail::TypedAt<T>(L, i)->Items();
  }
  static void Push(lua_State* L, const std::shared_ptr<std::vector<T>>& v) {
    if (!v) {
      lua_pushnil(L);
      return;
    }
    auto list = std::make_shared<TypedList<T>>(v);
    PushRef(L, v.get(), &ClassOf<ListBase>(), static_cast<ListBase*>(list.get()), Box::Kind::Owned,
            std::shared_ptr<void>(list, static_cast<ListBase*>(list.get())), {}, nullptr);
  }
  static std::string Name() { return "Engine.List of " + Stack<T>::Name(); }
};

}  // namespace luabind
