// Engine.*: the platform types that scripts use.
#include <string_view>
#include <cstdio>
#include <stdexcept>

#include "platform/content/asset_bundle.h"
#include "platform/engine/render_buffer.h"
#include "platform/engine/runtime.h"
#include "platform/engine/stream.h"
#include "platform/engine/texture.h"
#include "script/bindings/bindings.h"

namespace Core::Bindings {

using namespace engine;
using luabind::Class;

namespace {

// Formats up to four floats for the __tostring entries below. Unused trailing arguments stay 0 and
// are passed anyway, since printf ignores arguments beyond those its format asks for; the format
// must not ask for more than four. Vector2(1, 2.5) gives "(1.00, 2.50)".
std::string Text(const char* fmt, float a, float b, float c = 0, float d = 0) {
  char buf[128];
  // The size limit includes the terminator, so at most 127 characters are kept; very large floats
  // print dozens of digits, and longer text is cut, not written past the buffer.
  std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
  return buf;
}

// Registers the small math structs, marked .Value(), with their C++ operators as Lua metamethods.
// Lua looks up one __mul for both operand orders and hands the operands over as written, which is
// why a vector needs one overload for v * 2 and another for 2 * v.
void BindValues(luabind::State& s) {
  // Lua calls __unm with a second dummy operand, so the lambda takes a luabind::Value that it
  // ignores; with a single parameter the signature would not fit that call. Division exists in one
  // order only, vector by number.
  Class<Vector2>(s, "Engine.Vector2")
      .Value()
      .Ctor<>()
      .Ctor<float, float>()
      .Field("x", &Vector2::x)
      .Field("y", &Vector2::y)
      .Property("Magnitude", &Vector2::Magnitude)
      .Property("SqrMagnitude", &Vector2::SqrMagnitude)
      .Property("Normalized", &Vector2::Normalized)
      .Static("Dot", &Vector2::Dot)
      .Static("Distance", &Vector2::Distance)
      .Meta("__add", [](const Vector2& a, const Vector2& b) { return a + b; })
      .Meta("__sub", [](const Vector2& a, const Vector2& b) { return a - b; })
      .Meta("__mul", [](const Vector2& a, float k) { return a * k; })
      .Meta("__mul", [](float k, const Vector2& a) { return a * k; })
      .Meta("__div", [](const Vector2& a, float k) { return a / k; })
      .Meta("__unm", [](const Vector2& a, const luabind::Value&) { return -a; })
      .Meta("__eq", [](const Vector2& a, const Vector2& b) { return a == b; })
      .Meta("__tostring", [](const Vector2& a) { return Text("(%.2f, %.2f)", a.x, a.y); });

  // The operator set of Vector2 again, with Cross and Scale added. Text gets a third placeholder
  // here, so (1, 2, 0.5) prints as "(1.00, 2.00, 0.50)".
  Class<Vector3>(s, "Engine.Vector3")
      .Value()
      .Ctor<>()
      .Ctor<float, float>()
      .Ctor<float, float, float>()
      .Field("x", &Vector3::x)
      .Field("y", &Vector3::y)
      .Field("z", &Vector3::z)
      .Property("Magnitude", &Vector3::Magnitude)
      .Property("SqrMagnitude", &Vector3::SqrMagnitude)
      .Property("Normalized", &Vector3::Normalized)
      .Static("Dot", &Vector3::Dot)
      .Static("Cross", &Vector3::Cross)
      .Static("Scale", &Vector3::Scale)
      .Static("Distance", &Vector3::Distance)
      .Meta("__add", [](const Vector3& a, const Vector3& b) { return a + b; })
      .Meta("__sub", [](const Vector3& a, const Vector3& b) { return a - b; })
      .Meta("__mul", [](const Vector3& a, float k) { return a * k; })
      .Meta("__mul", [](float k, const Vector3& a) { return a * k; })
      .Meta("__div", [](const Vector3& a, float k) { return a / k; })
      .Meta("__unm", [](const Vector3& a, const luabind::Value&) { return -a; })
      .Meta("__eq", [](const Vector3& a, const Vector3& b) { return a == b; })
      .Meta("__tostring", [](const Vector3& a) { return Text("(%.2f, %.2f, %.2f)", a.x, a.y, a.z); });

  // The right operand decides what __mul does: a Quaternion combines two rotations, a Vector3 is
  // turned by the rotation. The rotation has to stand on the left, as no overload takes the vector
  // first.
  Class<Quaternion>(s, "Engine.Quaternion")
      .Value()
      .Ctor<>()
      .Ctor<float, float, float, float>()
      .Field("x", &Quaternion::x)
      .Field("y", &Quaternion::y)
      .Field("z", &Quaternion::z)
      .Field("w", &Quaternion::w)
      .Property("EulerAngles", &Quaternion::EulerAngles)
      .Static("Euler", &Quaternion::Euler)
      .Static("AngleAxis", &Quaternion::AngleAxis)
      .Meta("__mul", [](const Quaternion& a, const Quaternion& b) { return a * b; })
      .Meta("__mul", [](const Quaternion& a, const Vector3& v) { return a * v; })
      .Meta("__eq", [](const Quaternion& a, const Quaternion& b) { return a == b; });

  // Uses all four slots of Text and three decimals: opaque red prints as "RGBA(1.000, 0.000,
  // 0.000, 1.000)".
  Class<Color>(s, "Engine.Color")
      .Value()
      .Ctor<>()
      .Ctor<float, float, float>()
      .Ctor<float, float, float, float>()
      .Field("r", &Color::r)
      .Field("g", &Color::g)
      .Field("b", &Color::b)
      .Field("a", &Color::a)
      .Meta("__eq", [](const Color& a, const Color& b) { return a == b; })
      .Meta("__tostring", [](const Color& c) { return Text("RGBA(%.3f, %.3f, %.3f, %.3f)", c.r, c.g, c.b, c.a); });

  // Compared by value through __eq, so two rectangles built separately from equal numbers are
  // equal to a script, which plain userdata would not be.
  Class<Rect>(s, "Engine.Rect")
      .Value()
      .Ctor<>()
      .Ctor<float, float, float, float>()
      .Field("x", &Rect::x)
      .Field("y", &Rect::y)
      .Field("width", &Rect::width)
      .Field("height", &Rect::height)
      .Method("Contains", &Rect::Contains)
      .Meta("__eq", [](const Rect& a, const Rect& b) { return a == b; });

  Class<RenderBuffer>(s, "Engine.RenderBuffer")
      .Value()
      .Ctor<>()
      .Method("GetNativeRenderBufferPtr", &RenderBuffer::GetNativeRenderBufferPtr);
}

// Registers the object tree from the root down: Object, then Component and SceneObject on top of
// it, and Transform on top of Component. Each base stands before the classes that name it, and the
// media and UI bindings name these same classes as their bases, so the C++ inheritance and the
// .Base<> entries have to stay in step.
void BindScene(luabind::State& s) {
  // Destroy is wrapped in a lambda that takes just the object, which fixes the script signature to
  // one argument. The Name setter takes its string by value and moves it on, saving a second copy.
  Class<Object>(s, "Engine.Object")
      .Property("Name", &Object::Name, [](Object& o, std::string n) { o.SetName(std::move(n)); })
      .Property("InstanceId", &Object::InstanceId)
      .Property("TypeName", &Object::TypeName)
      .Static("Destroy", [](Object* o) { Object::Destroy(o); });

  Class<Component>(s, "Engine.Component")
      .Base<Object>()
      .Property("Enabled", &Component::Enabled, &Component::SetEnabled)
      .Property("IsActiveAndEnabled", &Component::IsActiveAndEnabled)
      .Property("SceneObject", &Component::GetSceneObject)
      .Property("Transform", &Component::GetTransform);

  // Parent has no setter; scripts change it through SetParent, which comes with and without the
  // stays flag. The short form leaves that choice to Transform itself. LossyScale can only be
  // read, while the local scale can be set.
  Class<Transform>(s, "Engine.Transform")
      .Base<Component>()
      .Property("Parent", &Transform::Parent)
      .Method("SetParent", [](Transform& t, Transform* p) { t.SetParent(p); })
      .Method("SetParent", [](Transform& t, Transform* p, bool stays) { t.SetParent(p, stays); })
      .Property("ChildCount", &Transform::ChildCount)
      .Method("GetChild", &Transform::GetChild)
      .Method("Find", &Transform::Find)
      .Method("GetSiblingIndex", &Transform::GetSiblingIndex)
      .Method("SetSiblingIndex", &Transform::SetSiblingIndex)
      .Property("Root", &Transform::Root)
      .Property("LocalPosition", &Transform::LocalPosition, &Transform::SetLocalPosition)
      .Property("LocalRotation", &Transform::LocalRotation, &Transform::SetLocalRotation)
      .Property("LocalScale", &Transform::LocalScale, &Transform::SetLocalScale)
      .Property("LocalEulerAngles", &Transform::LocalEulerAngles, &Transform::SetLocalEulerAngles)
      .Property("Position", &Transform::Position, &Transform::SetPosition)
      .Property("Rotation", &Transform::Rotation, &Transform::SetRotation)
      .Property("EulerAngles", &Transform::EulerAngles, &Transform::SetEulerAngles)
      .Property("LossyScale", &Transform::LossyScale)
      .Method("TransformPoint", &Transform::TransformPoint)
      .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
      .Method("TransformDirection", &Transform::TransformDirection)
      .Method("InverseTransformDirection", &Transform::InverseTransformDirection);

  // Scripts construct through SceneObject::Create and not through a C++ constructor. Instantiate
  // is split into two lambdas so that a script may leave out the parent. The Destroy method ends
  // in the same Object::Destroy call as the static one on Engine.Object.
  Class<SceneObject>(s, "Engine.SceneObject")
      .Base<Object>()
      .Ctor([] { return SceneObject::Create(); })
      .Ctor([](std::string name) { return SceneObject::Create(std::move(name)); })
      .Static("Find", &SceneObject::Find)
      .Static("Instantiate", [](const SceneObject* o) { return SceneObject::Instantiate(o); })
      .Static("Instantiate", [](const SceneObject* o, Transform* parent) { return SceneObject::Instantiate(o, parent); })
      .Property("Transform", &SceneObject::GetTransform)
      .Property("ActiveSelf", &SceneObject::ActiveSelf)
      .Property("ActiveInHierarchy", &SceneObject::ActiveInHierarchy)
      .Method("SetActive", &SceneObject::SetActive)
      .Method("Destroy", [](SceneObject& o) { Object::Destroy(&o); })
      .Method("AddComponent",
              [](SceneObject& o, luabind::ClassRef c) -> Component* {
                // The class argument carries its own function for adding it to an object. The slot
                // is empty for classes that cannot be added this way, and calling an empty
                // function would fail without saying which class was meant, so the name goes into
                // the message here.
                if (!c.cls->addComponent)
                  throw std::invalid_argument("AddComponent: " + c.cls->name + " is not a component class scripts can add");
                return c.cls->addComponent(o);
              })
      .Method("GetComponent", [](SceneObject& o, luabind::ClassRef c) -> Component* {
        // Tested apart from addComponent because the two slots are separate: a class may be fit
        // for lookup even when scripts cannot add it. The error therefore only says that it is not
        // a component class.
        if (!c.cls->getComponent)
          throw std::invalid_argument("GetComponent: " + c.cls->name + " is not a component class");
        return c.cls->getComponent(o);
      });
}

// Exposes the one Runtime object under two script names and adds the list and byte helpers. The
// lambdas call Runtime::Get() on each access instead of keeping a reference, so a script reads the
// values of that moment and nothing is fetched while binding.
void BindServices(luabind::State& s) {
  // Runtime serves only as the C++ type behind the name Engine.Time. TimeScale is the one entry
  // with a setter; the others can only be read.
  Class<Runtime>(s, "Engine.Time")
      .StaticProperty("DeltaTime", [] { return Runtime::Get().DeltaTime(); })
      .StaticProperty("UnscaledDeltaTime", [] { return Runtime::Get().UnscaledDeltaTime(); })
      .StaticProperty("GameTime", [] { return Runtime::Get().GameTime(); })
      .StaticProperty("UnscaledTime", [] { return Runtime::Get().UnscaledTime(); })
      .StaticProperty("RealTime", [] { return Runtime::Get().RealTime(); })
      .StaticProperty("RealTimeSinceStart", [] { return Runtime::Get().RealTimeSinceStart(); })
      .StaticProperty("FrameCount", [] { return Runtime::Get().FrameCount(); })
      .StaticProperty("TimeScale", [] { return Runtime::Get().TimeScale(); },
                      [](float v) { Runtime::Get().SetTimeScale(v); });

  // An empty tag, needed because Runtime itself already stands behind Engine.Time; the members
  // below are static, so no instance is called for.
  struct App {};
  Class<App>(s, "Engine.App")
      .Static("Quit", [] { Runtime::Get().RequestQuit(); })
      .StaticProperty("Identifier", [] { return Runtime::Get().Identifier(); })
      .StaticProperty("PersistentDataPath", [] { return Runtime::Get().PersistentDataPath(); })
      .StaticProperty("TemporaryCachePath", [] { return Runtime::Get().TemporaryCachePath(); });

  luabind::BindList(s, "Engine.List");
  // Turns a stretch of native memory into a Lua string. It works on the Lua stack directly, so the
  // result can hold zero bytes and needs no vector in between. With offset 4 and length 3 the
  // string holds bytes 4, 5 and 6 of the block.
  luabind::BindFunction(s, "Engine.Bytes", [](lua_State* L, const void* ptr, int offset, int length) -> luabind::Pushed {
    // Has to come before the pointer arithmetic below, which is not defined on a null pointer;
    // even a length of 0 is refused when the pointer is null.
    if (!ptr) throw std::invalid_argument("Engine.Bytes: the pointer is null");
    // A negative length would become a huge size_t in the cast below, and a negative offset would
    // start before the block. Zero is fine for both; length 0 gives an empty string.
    if (offset < 0 || length < 0) throw std::out_of_range("Engine.Bytes: offset and length must not be negative");
    // Lua copies the bytes into a string of its own, so the native block may change or go away
    // afterwards without touching the result.
    lua_pushlstring(L, static_cast<const char*>(ptr) + offset, static_cast<size_t>(length));
    // One value was pushed, so the call has one result.
    return {1};
  });
}

// Textures, byte streams and asset bundles: what the resource and storage
// classes hand to scripts or take from them.
void BindAssets(luabind::State& s) {
  // New textures come from Texture2D::Create, so scripts always give a width and a height.
  // LoadImage is wrapped to take the encoded bytes alone.
  Class<Texture2D>(s, "Engine.Texture2D")
      .Base<Object>()
      .Ctor([](int width, int height) { return Texture2D::Create(width, height); })
      .Property("Width", &Texture2D::Width)
      .Property("Height", &Texture2D::Height)
      .Property("Pixels", &Texture2D::Pixels)
      .Method("SetPixels", &Texture2D::SetPixels)
      .Method("GetPixel", &Texture2D::GetPixel)
      .Method("LoadImage", [](Texture2D& t, const std::vector<uint8_t>& data) { return t.LoadImage(data); })
      .Method("EncodeToPNG", &Texture2D::EncodeToPNG);

  // Scripts see plain numbers; the names are only a table to spell them by.
  luabind::Enum(s, "Engine.SeekOrigin", {{"Begin", 0}, {"Current", 1}, {"End", 2}});
  // Read fills the buffer passed in and gives it back: local n, buf = st:Read(buf, 0, 16)
  Class<Stream>(s, "Engine.Stream")
      .Property("CanRead", &Stream::CanRead)
      .Property("CanSeek", &Stream::CanSeek)
      .Property("CanWrite", &Stream::CanWrite)
      .Property("Length", &Stream::Length)
      .Property("Position", &Stream::Position, &Stream::SetPosition)
      .Method("Read",
              [](Stream& st, std::vector<uint8_t> buffer, int32_t offset, int32_t count) {
                // The vector is the lambda's own parameter, so the bytes read reach the script
                // only because it is handed back beside the count. It is moved into the tuple,
                // which spares a copy of the whole buffer.
                int32_t n = st.Read(buffer, offset, count);
                return std::make_tuple(n, std::move(buffer));
              })
      .Method("Seek", &Stream::Seek)
      .Method("Write", [](Stream& st, const std::vector<uint8_t>& buffer, int32_t offset,
                          int32_t count) { st.Write(buffer, offset, count); })
      .Method("SetLength", &Stream::SetLength)
      .Method("Flush", &Stream::Flush)
      .Method("Close", &Stream::Close);

  using content::AssetBundle;
  // LoadAsset takes the asset name alone or with a type, and the type is given as a string, not as
  // a class table as in GetComponent. There is no constructor here: a script gets a bundle from
  // LoadFromStream or looks one up with FindLoaded.
  Class<AssetBundle>(s, "Engine.AssetBundle")
      .Base<Object>()
      .Static("LoadFromStream", [](Stream& st) { return AssetBundle::LoadFromStream(st); })
      .Static("FindLoaded", &AssetBundle::FindLoaded)
      .Property("BundleName", &AssetBundle::BundleName)
      .Property("IsSceneBundle", &AssetBundle::IsSceneBundle)
      .Property("Dependencies", &AssetBundle::Dependencies)
      .Method("GetAllAssetNames", &AssetBundle::GetAllAssetNames)
      .Method("LoadAllAssets", &AssetBundle::LoadAllAssets)
      .Method("LoadAsset", [](AssetBundle& b, const std::string& name) { return b.LoadAsset(name); })
      .Method("LoadAsset",
              [](AssetBundle& b, const std::string& name, const std::string& type) { return b.LoadAsset(name, type); })
      .Method("Unload", &AssetBundle::Unload)
      .Property("IsUnloaded", &AssetBundle::IsUnloaded);
}

}  // namespace

namespace {

// What `gamehost --api` says of each class and member bound below (see
// luabind::State::Document).
constexpr std::string_view kApiDocs = R"doc(
Engine.Bytes(ptr, offset, length) -- a string of length bytes copied from a native pointer (the frame bytes of GlobalNetMessage)
Engine.SeekOrigin -- where a stream's Seek counts from
Engine.App -- the application: its folders and the end of the run
Engine.App.Quit() -- ends the run after this frame
Engine.App.Identifier -- the application's identifier
Engine.App.PersistentDataPath -- the persistent data folder (gamehost --data)
Engine.App.TemporaryCachePath -- the temporary cache folder
Engine.AssetBundle -- an open bundle of objects
Engine.AssetBundle.FindLoaded(name) -- the open bundle listed as name, or nil
Engine.AssetBundle.LoadFromStream(stream) -- opens a bundle from a stream; nil when it is damaged
Engine.AssetBundle.GetAllAssetNames() -- the names of its objects
Engine.AssetBundle.LoadAllAssets() -- every object, made on first use
Engine.AssetBundle.LoadAsset(name) -- the object of a name, or nil
Engine.AssetBundle.LoadAsset(name, type) -- the object of a name and type name, or nil
Engine.AssetBundle.Unload(unloadAllLoadedObjects) -- closes it (destroying its objects when asked)
Engine.AssetBundle.BundleName -- its listed name
Engine.AssetBundle.Dependencies -- the bundles it refers to
Engine.AssetBundle.IsSceneBundle -- whether it holds a scene
Engine.AssetBundle.IsUnloaded -- whether it has been closed
Engine.Color -- a colour of four numbers from 0 to 1
Engine.Color() -- transparent black
Engine.Color(r, g, b) -- an opaque colour
Engine.Color(r, g, b, a) -- a colour
Engine.Color.a -- alpha, 1 opaque
Engine.Color.b -- blue
Engine.Color.g -- green
Engine.Color.r -- red
Engine.Color.__eq(a, b) -- whether both are equal
Engine.Color.__tostring(color) -- "RGBA(r, g, b, a)"
Engine.Component -- a part of a scene object (scripts add them with SceneObject:AddComponent)
Engine.Component.Enabled -- whether it runs
Engine.Component.IsActiveAndEnabled -- whether it is enabled on an active object
Engine.Component.SceneObject -- its object
Engine.Component.Transform -- its object's transform
Engine.List -- a list the core shares with scripts: Count, 0-based Get and Set
Engine.List() -- an empty list, for a call that fills one
Engine.List.Add(value) -- appends a value
Engine.List.Clear() -- removes every value
Engine.List.Get(index) -- the value at a 0-based index
Engine.List.Remove(value) -- removes the first equal value; whether there was one
Engine.List.RemoveAt(index) -- removes the value at an index
Engine.List.Set(index, value) -- replaces the value at an index
Engine.List.Count -- how many values
Engine.Object -- an engine object: scene objects, components, textures, bundles
Engine.Object.Destroy(obj) -- destroys an object (at the end of the frame); Core.LuaUtil.IsNull tells it afterwards
Engine.Object.InstanceId -- its id, unique in the process
Engine.Object.Name -- its name
Engine.Object.TypeName -- its type's name
Engine.Quaternion -- a rotation
Engine.Quaternion() -- no rotation
Engine.Quaternion(x, y, z, w) -- a rotation of its four numbers
Engine.Quaternion.AngleAxis(angle, axis) -- a rotation of degrees about an axis
Engine.Quaternion.Euler(x, y, z) -- a rotation of degrees about z, x and y
Engine.Quaternion.EulerAngles -- its angles in degrees
Engine.Quaternion.w -- w
Engine.Quaternion.x -- x
Engine.Quaternion.y -- y
Engine.Quaternion.z -- z
Engine.Quaternion.__eq(a, b) -- whether both are equal
Engine.Quaternion.__mul(a, b) -- the two rotations after another, or a point rotated
Engine.Rect -- a rectangle: its corner and its size
Engine.Rect() -- the empty rectangle at the origin
Engine.Rect(x, y, width, height) -- a rectangle
Engine.Rect.Contains(point) -- whether a point lies inside
Engine.Rect.height -- its height
Engine.Rect.width -- its width
Engine.Rect.x -- its left edge
Engine.Rect.y -- its lower edge
Engine.Rect.__eq(a, b) -- whether both are equal
Engine.RenderBuffer -- a render target's buffer
Engine.RenderBuffer() -- a buffer of no target
Engine.RenderBuffer.GetNativeRenderBufferPtr() -- the native buffer, for comparing
Engine.SceneObject -- an object of the scene: a transform and components, in a tree
Engine.SceneObject() -- a new object in the scene
Engine.SceneObject(name) -- a new object of a name in the scene
Engine.SceneObject.Find(name) -- an active object of a name, or nil
Engine.SceneObject.Instantiate(original) -- a copy of an object with its tree
Engine.SceneObject.Instantiate(original, parent) -- a copy under a parent
Engine.SceneObject.AddComponent(class) -- adds a component of a class table (Engine.Image, Core.AudioControl)
Engine.SceneObject.Destroy() -- destroys it with its tree
Engine.SceneObject.GetComponent(class) -- its component of a class table, or nil
Engine.SceneObject.SetActive(active) -- shows or hides it (and its tree)
Engine.SceneObject.ActiveInHierarchy -- whether it and every parent are active
Engine.SceneObject.ActiveSelf -- its own active flag
Engine.SceneObject.Transform -- its transform
Engine.Stream -- a stream of bytes
Engine.Stream.Close() -- closes it
Engine.Stream.Flush() -- writes what is buffered
Engine.Stream.Read(buffer, offset, count) -- reads into a buffer at offset: the count read and the buffer
Engine.Stream.Seek(offset, origin) -- moves (Engine.SeekOrigin); the new position
Engine.Stream.SetLength(length) -- sets its length
Engine.Stream.Write(buffer, offset, count) -- writes count bytes from offset
Engine.Stream.CanRead -- whether it reads
Engine.Stream.CanSeek -- whether it seeks
Engine.Stream.CanWrite -- whether it writes
Engine.Stream.Length -- its length
Engine.Stream.Position -- the position
Engine.Texture2D -- a picture of RGBA pixels
Engine.Texture2D(width, height) -- a transparent picture
Engine.Texture2D.EncodeToPNG() -- the picture as a PNG file
Engine.Texture2D.GetPixel(x, y) -- a pixel's colour, rows from the top
Engine.Texture2D.LoadImage(data) -- decodes a PNG or JPEG file, taking its size; false when it is not one
Engine.Texture2D.SetPixels(width, height, rgba) -- replaces size and pixels (4 bytes each)
Engine.Texture2D.Height -- its height
Engine.Texture2D.Pixels -- its pixels, 4 bytes each
Engine.Texture2D.Width -- its width
Engine.Time -- the frame clock
Engine.Time.DeltaTime -- the frame time, scaled
Engine.Time.FrameCount -- the frames run
Engine.Time.GameTime -- the scaled time since the start
Engine.Time.RealTime -- the wall-clock time since the start
Engine.Time.RealTimeSinceStart -- the real time since the start
Engine.Time.TimeScale -- how fast scaled time runs
Engine.Time.UnscaledDeltaTime -- the frame time, unscaled
Engine.Time.UnscaledTime -- the unscaled time since the start
Engine.Transform -- an object's place, rotation and scale, and its parent and children
Engine.Transform.Find(path) -- a child by name or path, or nil
Engine.Transform.GetChild(index) -- a child by 0-based index
Engine.Transform.GetSiblingIndex() -- its index among its parent's children
Engine.Transform.InverseTransformDirection(direction) -- a world direction in local terms
Engine.Transform.InverseTransformPoint(point) -- a world point in local terms
Engine.Transform.SetParent(parent) -- moves it under a parent, keeping its world place
Engine.Transform.SetParent(parent, worldPositionStays) -- moves it under a parent, keeping its world or its local place
Engine.Transform.SetSiblingIndex(index) -- moves it among its parent's children
Engine.Transform.TransformDirection(direction) -- a local direction in world terms
Engine.Transform.TransformPoint(point) -- a local point in world terms
Engine.Transform.ChildCount -- its children
Engine.Transform.EulerAngles -- its world rotation in degrees
Engine.Transform.LocalEulerAngles -- its local rotation in degrees
Engine.Transform.LocalPosition -- its place relative to its parent
Engine.Transform.LocalRotation -- its rotation relative to its parent
Engine.Transform.LocalScale -- its scale relative to its parent
Engine.Transform.LossyScale -- its world scale
Engine.Transform.Parent -- its parent, or nil
Engine.Transform.Position -- its world place
Engine.Transform.Root -- the top of its tree
Engine.Transform.Rotation -- its world rotation
Engine.Vector2 -- two numbers: a point or a direction on a plane
Engine.Vector2() -- (0, 0)
Engine.Vector2(x, y) -- a vector
Engine.Vector2.x -- x
Engine.Vector2.y -- y
Engine.Vector2.__tostring(v) -- "(x, y)"
Engine.Vector3 -- three numbers: a point or a direction in the world
Engine.Vector3() -- (0, 0, 0)
Engine.Vector3(x, y) -- (x, y, 0)
Engine.Vector3(x, y, z) -- a vector
Engine.Vector3.Cross(a, b) -- the cross product
Engine.Vector3.Scale(a, b) -- the product of each component
Engine.Vector3.x -- x
Engine.Vector3.y -- y
Engine.Vector3.z -- z
Engine.Vector3.__tostring(v) -- "(x, y, z)"
)doc";

}  // namespace

void BindEngine(luabind::State& s) {
  s.Document(kApiDocs);
  for (const char* v : {"Engine.Vector2.", "Engine.Vector3."}) {  // what both vectors have alike
    const std::string m = v;
    s.Document(m + "Distance(a, b) -- the distance between two points\n" + m + "Dot(a, b) -- the dot product\n" + m +
               "Magnitude -- its length\n" + m + "Normalized -- the vector of length 1 (zero for a tiny one)\n" + m +
               "SqrMagnitude -- its length squared\n" + m + "__add(a, b) -- the sum\n" + m +
               "__div(v, n) -- divided by a number\n" + m + "__eq(a, b) -- whether both are equal\n" + m +
               "__mul(a, b) -- times a number\n" + m + "__sub(a, b) -- the difference\n" + m +
               "__unm(v, unused) -- the opposite\n");
  }
  BindValues(s);
  BindScene(s);
  BindServices(s);
  BindAssets(s);
}

}  // namespace Core::Bindings
