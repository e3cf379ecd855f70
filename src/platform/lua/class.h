// The Lua binding layer, part six: the declarative class builder.
//
//   luabind::Class<Core::AABB>(state, "Core.AABB")
//       .Ctor<float, float, float, float>()      // Core.AABB(0, 0, 2, 1)
//       .Method("IsContain", &Core::AABB::IsContain)
//       .Property("Left", &Core::AABB::Left, &Core::AABB::SetLeft)
//       .Static("Merge", &Core::AABB::Merge)
//       .Enum("Side", {{"Left", 0}, {"Right", 1}});
//
// The class table is created at the dotted path (namespaces and outer classes
// as tables); the metatables are installed when the builder goes out of scope.
// Names given twice (Ctor, Method, Static, Meta) become overloads chosen by
// argument count and Lua types, in the order given.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <utility>

#include "platform/engine/scene.h"
#include "platform/lua/state.h"

namespace luabind {

// An enumeration's members: name and value.
using EnumValues = std::span<const std::pair<const char*, long long>>;

// Non-template half of the builder.
class ClassBuilder {
 public:
  ClassBuilder(State& s, const ClassInfo* cls, const std::string& name);
  ~ClassBuilder() noexcept(false);
  ClassBuilder(const ClassBuilder&) = delete;

 protected:
  void AddCtor(std::unique_ptr<Callable> c);
  void AddMethod(const std::string& name, std::unique_ptr<Callable> c);
  void AddStatic(const std::string& name, std::unique_ptr<Callable> c);
  void AddMeta(const std::string& name, std::unique_ptr<Callable> c);
  void AddGetter(const std::string& name, std::unique_ptr<Callable> c, bool isStatic);
  void AddSetter(const std::string& name, std::unique_ptr<Callable> c, bool isStatic);
  void AddEnum(const std::string& name, EnumValues values);
  // Pushes the value with `push`, stored in the class table under name.
  void AddConstant(const std::string& name, const std::string& type, const std::function<void(lua_State*)>& push);
  void AddBase(const ClassInfo* base);

  State& state_;
  ClassRecord& rec_;

 private:
  void Group(std::map<std::string, Callable*>& into, const std::string& name, std::unique_ptr<Callable> c);
  void Finish();
};

template <class T>
class Class : public ClassBuilder {
 public:
  Class(State& s, const std::string& name) : ClassBuilder(s, &Info(name), name) {}

  // Value semantics: copied into and out of Lua (vectors, colours).
  Class& Value() {
    ClassOf<T>().isValue = true;
    if constexpr (!std::is_trivially_destructible_v<T>) ClassOf<T>().destroyValue = [](void* p) { static_cast<T*>(p)->~T(); };
    return *this;
  }
  // Calling the class table with these arguments makes a new instance.
  template <class... A>
  Class& Ctor() {
    AddCtor(MakeStatic([](lua_State* L, A... a) -> Pushed {
      if constexpr (std::is_move_constructible_v<T>) {
        if (ClassOf<T>().isValue) {
          PushValue<T>(L, T(std::forward<A>(a)...));
          return {1};
        }
      }
      PushShared(L, std::make_shared<T>(std::forward<A>(a)...));
      return {1};
    }));
    return *this;
  }
  // A factory as constructor; it returns T, T* or std::shared_ptr<T>.
  template <class F>
  Class& Ctor(F factory) {
    AddCtor(MakeStatic(std::move(factory)));
    return *this;
  }
  template <class F>
  Class& Method(const std::string& name, F f) {
    AddMethod(name, MakeMethod(std::move(f)));
    return *this;
  }
  template <class F>
  Class& Static(const std::string& name, F f) {
    AddStatic(name, MakeStatic(std::move(f)));
    return *this;
  }
  // A metamethod ("__add", "__eq", "__tostring", ...), free form: all operands are arguments.
  template <class F>
  Class& Meta(const std::string& name, F f) {
    AddMeta(name, MakeStatic(std::move(f)));
    return *this;
  }
  template <class G>
  Class& Property(const std::string& name, G get) {
    AddGetter(name, MakeMethod(std::move(get)), false);
    return *this;
  }
  template <class G, class S>
  Class& Property(const std::string& name, G get, S set) {
    AddGetter(name, MakeMethod(std::move(get)), false);
    auto c = MakeMethod(std::move(set));
    c->first = 3;
    AddSetter(name, std::move(c), false);
    return *this;
  }
  // A public data member, read and assigned as a field.
  template <class M>
  Class& Field(const std::string& name, M T::*member) {
    AddGetter(name, MakeMethod([member](const T& self) -> const M& { return self.*member; }), false);
    auto c = MakeMethod([member](T& self, M v) { self.*member = std::move(v); });
    c->first = 3;
    AddSetter(name, std::move(c), false);
    return *this;
  }
  template <class M>
  Class& ReadOnlyField(const std::string& name, M T::*member) {
    AddGetter(name, MakeMethod([member](const T& self) -> const M& { return self.*member; }), false);
    return *this;
  }
  template <class G>
  Class& StaticProperty(const std::string& name, G get) {
    auto c = MakeStatic(std::move(get));
    c->first = 3;
    AddGetter(name, std::move(c), true);
    return *this;
  }
  template <class G, class S>
  Class& StaticProperty(const std::string& name, G get, S set) {
    StaticProperty(name, std::move(get));
    auto c = MakeStatic(std::move(set));
    c->first = 3;
    AddSetter(name, std::move(c), true);
    return *this;
  }
  // A constant stored in the class table.
  template <class V>
  Class& Constant(const std::string& name, V value) {
    AddConstant(name, Stack<V>::Name(), [value](lua_State* L) { Stack<V>::Push(L, value); });
    return *this;
  }
  // A nested enumeration: a table of integers under the class table.
  Class& Enum(const std::string& name, std::initializer_list<std::pair<const char*, long long>> values) {
    AddEnum(name, EnumValues(values.begin(), values.size()));
    return *this;
  }
  Class& Enum(const std::string& name, EnumValues values) {
    AddEnum(name, values);
    return *this;
  }
  // Derives from a bound class (bound before): its members are inherited and
  // instances convert to it.
  template <class B>
  Class& Base() {
    static_assert(std::is_base_of_v<B, T>);
    ClassInfo& me = ClassOf<T>();
    const ClassInfo* b = &ClassOf<B>();
    bool known = false;
    for (auto& l : me.bases) known = known || l.base == b;
    if (!known) me.bases.push_back({b, [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); }});
    AddBase(b);
    return *this;
  }
  // A component class: SceneObject:AddComponent(cls) and :GetComponent(cls) know it.
  Class& Component() {
    static_assert(std::is_base_of_v<engine::Component, T>);
    ClassInfo& me = ClassOf<T>();
    if constexpr (std::is_default_constructible_v<T>)
      me.addComponent = [](engine::SceneObject& go) -> engine::Component* { return go.AddComponent<T>(); };
    me.getComponent = [](const engine::SceneObject& go) -> engine::Component* { return go.GetComponent<T>(); };
    return *this;
  }

 private:
  static ClassInfo& Info(const std::string& name) {
    ClassInfo& c = ClassOf<T>();
    if (c.name.empty()) c.name = name;
    RegisterClassType(c);
    return c;
  }
};

// A nested or free enumeration, e.g. Enum(s, "Core.ResState", {...}).
void Enum(State& s, const std::string& path, EnumValues values);
inline void Enum(State& s, const std::string& path, std::initializer_list<std::pair<const char*, long long>> values) {
  Enum(s, path, EnumValues(values.begin(), values.size()));
}

void SetPath(State& s, const std::string& path, Callable* c);
// A free function stored at a dotted path, e.g. BindFunction(s, "Engine.Bytes", fn).
template <class F>
void BindFunction(State& s, const std::string& path, F f) {
  auto c = MakeStatic(std::move(f));
  c->name = path;
  SetPath(s, path, s.Own(std::move(c)));
}

}  // namespace luabind
