/*
 * Turns a source folder into a package, written as a folder or a ZIP archive, and verifies such a
 * package. Pack builds a Scope for the base content and one per game: files become named entries,
 * bundle descriptions are encoded, and sprite indexes and script paths are added. After the checks
 * pass, the entries are stored under hashed names with a manifest and a content list per folder,
 * first at a temporary path that is then renamed into place. Verify reads the base folder first,
 * because game manifests may list base files. Faults end the run by exception.
 */
#include "tools/contentpack/contentpack.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include "platform/content/bundle_format.h"
#include "platform/content/stream.h"
#include "platform/engine/audio/audio_clip.h"
#include "platform/engine/texture.h"
#include "base/file_name_hash.h"
#include "res/manifest.h"
#include "res/sprite_info.h"
#include "tools/contentpack/checks.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace contentpack {

namespace {

// Manifests are stored under the hash of these names like other entries, while the content list
// keeps its plain name.
constexpr const char* kBaseManifest = "bundleresources.tavik3d";
constexpr const char* kGameManifest = "gamebundleresources.tavik3d";
// Beside each manifest: every stored file of the folder with its size and MD5,
// for `verify` alone (the core never reads it). See docs/formats.md.
constexpr const char* kContentList = "contents.md5";
// Listed beside the scripts: where each script lies in the source folder, for
// the chunk names and the debugger. See docs/formats.md.
constexpr const char* kScriptSources = "ScriptSources.json.ab";
constexpr const char* kGameScriptSources = "GameScriptSources.json.ab";

[[noreturn]] void Fail(const std::string& msg) { throw PackError(msg); }

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) Fail("cannot read " + p.string());
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Forward slashes on every platform, because these paths become listed names and package paths.
std::string Generic(const fs::path& p) { return p.generic_string(); }

// Regular files under dir, sorted by relative path (stable output).
std::vector<fs::path> FilesUnder(const fs::path& dir) {
  std::vector<fs::path> out;
  // A missing folder counts as empty, which makes lua, raw and bundles optional in a layer.
  if (!fs::is_directory(dir)) return out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir));
  std::sort(out.begin(), out.end());
  return out;
}

// One listed file. Type 0 is a raw file and 1 a bundle of the base content; 2 and 3 are the same
// for a game. A game manifest may also hold type 1 entries, which point at base bundles.
struct Entry {
  std::string name;  // as listed
  uint8_t type = 0;
  bool lua = false;  // a Lua source
  std::string sourcePath;  // Lua sources: the file, relative to the source folder
  // Filled at collection for raw files, but for bundles not until BundleBuilder has run.
  std::vector<uint8_t> bytes;
  std::string source;  // the file it came from, for errors
  // Bundles only:
  fs::path json;
  std::string logical;  // without ".ab"
  std::string lang;     // "" for the plain scope
  // Set by BundleBuilder, then read by CheckCycles, by ManifestOf and when a game's base bundles
  // are listed.
  std::vector<std::string> depends;  // listed names
  bool baseRef = false;  // a base bundle listed in a game manifest
};

// One package scope: the base content, or one game.
struct Scope {
  bool game = false;
  fs::path root;
  fs::path packRoot;  // the source folder of the whole package
  // A position here is also the position in the manifest, which dependencies are written as, so
  // entries are appended and not reordered.
  std::vector<Entry> entries;
  // Listed name to position in `entries`; Add keeps the two in step.
  std::unordered_map<std::string, size_t> byName;
  // Filled while atlases are built and encoded into the sprite indexes once the scope's bundles
  // are done.
  std::map<std::string, std::vector<Core::SpriteGroup>> spriteGroups;  // by language ("" plain)
};

Entry MakeEntry(std::string name, uint8_t type, std::vector<uint8_t> bytes, std::string source) {
  Entry e;
  e.name = std::move(name);
  e.type = type;
  e.bytes = std::move(bytes);
  e.source = std::move(source);
  return e;
}

content::ObjectDesc Obj(content::ObjectKind kind, std::string name) {
  content::ObjectDesc o;
  o.kind = kind;
  o.name = std::move(name);
  return o;
}

// The one way into a scope, so listed names stay unique. Files from different folders can collide:
// lua/a/b.lua and raw/a.b both become "a.b.ab".
void Add(Scope& s, Entry e) {
  if (s.byName.count(e.name))
    Fail("the name " + e.name + " is listed twice (from " + s.entries[s.byName[e.name]].source + " and " + e.source + ")");
  // The position and name are taken before the entry is moved into the vector.
  s.byName[e.name] = s.entries.size();
  s.entries.push_back(std::move(e));
}

std::string LanPrefix(const std::string& lang) { return lang.empty() ? std::string() : "[" + lang + "]"; }

// Lists one layer: the scope's root for the plain content, or one folder below lang. Language
// entries carry a prefix, so lua/ui/main.lua becomes "ui.main.ab" in the plain layer and
// "[en]ui.main.ab" in the layer "en".
void CollectLayer(Scope& s, const fs::path& dir, const std::string& lang) {
  const std::string pre = LanPrefix(lang);
  const uint8_t raw = s.game ? 2 : 0, bundle = s.game ? 3 : 1;
  for (const fs::path& rel : FilesUnder(dir / "lua")) {
    if (rel.extension() != ".lua") continue;
    std::string mod = Generic(rel);
    mod.resize(mod.size() - 4);
    std::replace(mod.begin(), mod.end(), '/', '.');
    Entry e = MakeEntry(pre + mod + ".ab", raw, ReadAll(dir / "lua" / rel), Generic(dir / "lua" / rel));
    e.lua = true;
    // Relative to the whole package source and not to this scope, so a game's script keeps its
    // "games/<name>/" part.
    e.sourcePath = Generic(fs::absolute(dir / "lua" / rel).lexically_normal().lexically_relative(s.packRoot));
    Add(s, std::move(e));
  }
  for (const fs::path& rel : FilesUnder(dir / "raw"))
    Add(s, MakeEntry(pre + Generic(rel) + ".ab", raw, ReadAll(dir / "raw" / rel), Generic(dir / "raw" / rel)));
  // Package information is taken from the plain layer alone. It is parsed just to reject bad JSON;
  // the bytes stored are those of the file.
  if (lang.empty() && fs::is_regular_file(dir / "package.json")) {
    auto bytes = ReadAll(dir / "package.json");
    ParseJsonFile(bytes, Generic(dir / "package.json"));
    Add(s, MakeEntry(s.game ? "GamePackageInfo.json.ab" : "PackageInfo.json.ab", raw, std::move(bytes),
                 Generic(dir / "package.json")));
  }
  for (const fs::path& rel : FilesUnder(dir / "bundles")) {
    if (rel.extension() != ".json") continue;
    std::string logical = Generic(rel);
    logical.resize(logical.size() - 5);
    // The bundle is listed now with no bytes and encoded later. References are checked against the
    // listed names, so all layers must be collected before the first bundle is built.
    Entry e = MakeEntry(pre + logical + ".ab", bundle, {}, Generic(dir / "bundles" / rel));
    e.json = dir / "bundles" / rel;
    e.logical = pre + logical;
    e.lang = lang;
    Add(s, std::move(e));
  }
}

template <size_t N>
std::array<float, N> Floats(const json& j, const std::array<float, N>& def, const std::string& where) {
  // Callers pass null for a key that is absent, which selects the default. An array of another
  // length fails and is not padded or cut.
  if (j.is_null()) return def;
  if (!j.is_array() || j.size() != N) Fail(where + ": expected an array of " + std::to_string(N) + " numbers");
  std::array<float, N> out{};
  for (size_t i = 0; i < N; ++i) {
    if (!j[i].is_number()) Fail(where + ": expected numbers");
    out[i] = j[i].get<float>();
  }
  return out;
}

std::string Str(const json& j, const char* key, const std::string& where, bool required = true) {
  auto it = j.find(key);
  // An explicit null counts as a missing key.
  if (it == j.end() || it->is_null()) {
    if (required) Fail(where + ": \"" + key + "\" is missing");
    return {};
  }
  if (!it->is_string()) Fail(where + ": \"" + key + "\" must be a string");
  return it->get<std::string>();
}

// Builds the single entry `e`, which is a reference into the scope's entries. The scope must not
// gain entries while a builder is at work, or the reference would dangle. Besides the encoded
// bytes it leaves two results behind: the entry's dependencies and, for atlases, sprite groups in
// the scope.
class BundleBuilder {
 public:
  BundleBuilder(Scope& scope, const Scope* base, Entry& e) : scope_(scope), base_(base), e_(e) {}

  std::vector<uint8_t> Build() {
    where_ = e_.source;
    json doc;
    doc = ParseJsonFile(ReadAll(e_.json), where_);
    if (!doc.is_object()) Fail(where_ + ": not a JSON object");
    content::BundleDesc b;
    b.name = e_.name;
    // The length is tested first because compare throws when its start position lies past the end
    // of the string.
    if (e_.logical.size() >= 5 && e_.logical.compare(e_.logical.size() - 5, 5, "tavik") == 0) b.flags |= content::kFlagSceneBundle;
    const json objs = doc.value("objects", json::array());
    if (!objs.is_array()) Fail(where_ + ": \"objects\" must be an array");
    // Holds "name#type" keys, so a text and a material may share a name but two texts may not.
    std::set<std::string> names;
    for (const json& o : objs) {
      if (!o.is_object()) Fail(where_ + ": every object must be a JSON object");
      std::string type = Str(o, "type", where_), name = Str(o, "name", where_);
      std::string at = where_ + ": object " + name;
      if (type == "template") {
        content::ObjectDesc d = Obj(content::ObjectKind::Template, name);
        if (!o.contains("root")) Fail(at + ": \"root\" is missing");
        std::map<std::string, int> paths;
        // Paths are numbered in a pass of their own so that a component can refer to a node that
        // comes later in the tree.
        Index(o["root"], "", paths, at);
        Node(o["root"], -1, d.nodes, paths, at);
        b.objects.push_back(std::move(d));
      } else if (type == "texture" || type == "atlas") {
        content::ObjectDesc t = Obj(content::ObjectKind::Texture, name);
        t.texture = Image(Str(o, "file", at), at);
        if (type == "atlas") {
          Core::SpriteGroup g;
          // The group is named after the bundle without its language: "[en]ui/icons" gives
          // "ui/icons", the same name as in the plain layer.
          g.textureName = e_.logical.substr(LanPrefix(e_.lang).size());
          const json sprites = o.value("sprites", json::array());
          if (!sprites.is_array()) Fail(at + ": \"sprites\" must be an array");
          // Sprites are held back until the texture has been moved into the bundle, so the texture
          // stands before the sprites cut from it.
          std::vector<content::ObjectDesc> made;
          for (const json& sp : sprites) {
            content::ObjectDesc s = Obj(content::ObjectKind::Sprite, Str(sp, "name", at));
            s.sprite.texture = name;
            // Without "rect" a sprite covers the whole image, and without "pivot" it turns about
            // its centre.
            s.sprite.rect = Floats<4>(sp.value("rect", json()), {0, 0, float(t.texture.width), float(t.texture.height)}, at);
            s.sprite.pivot = Floats<2>(sp.value("pivot", json()), {0.5f, 0.5f}, at);
            const auto& r = s.sprite.rect;
            // The values are x, y, width and height, and touching the edge is allowed. In an image
            // 64 wide, x 48 with width 16 passes because the sum is 64; x 50 with width 16 gives
            // 66 and fails.
            if (r[0] < 0 || r[1] < 0 || r[2] < 0 || r[3] < 0 || r[0] + r[2] > float(t.texture.width) ||
                r[1] + r[3] > float(t.texture.height))
              Fail(at + ": the rectangle of sprite " + s.name + " lies outside the image");
            g.sprites.push_back(s.name);
            made.push_back(std::move(s));
          }
          b.objects.push_back(std::move(t));
          for (auto& s : made) {
            if (!names.insert(s.name + "#Sprite").second) Fail(at + ": sprite " + s.name + " is listed twice");
            b.objects.push_back(std::move(s));
          }
          // Filed under the bundle's language, since BuildScope writes one sprite index per
          // language.
          scope_.spriteGroups[e_.lang].push_back(std::move(g));
        } else {
          b.objects.push_back(std::move(t));
        }
      } else if (type == "material") {
        content::ObjectDesc m = Obj(content::ObjectKind::Material, name);
        m.material.shader = Str(o, "shader", at);
        const json props = o.value("properties", json::object());
        if (!props.is_object()) Fail(at + ": \"properties\" must be an object");
        // The JSON type picks the property kind: a number is a float in the first slot, an array
        // must hold exactly four numbers, and an object must carry "$asset" to be a texture.
        for (auto& [k, v] : props.items()) {
          content::MaterialProperty p;
          p.name = k;
          if (v.is_number()) {
            p.kind = content::MaterialProperty::Kind::Float;
            p.value[0] = v.get<float>();
          } else if (v.is_array()) {
            p.kind = content::MaterialProperty::Kind::Vector;
            p.value = Floats<4>(v, {}, at + " property " + k);
          } else if (v.is_object() && v.contains("$asset")) {
            p.kind = content::MaterialProperty::Kind::Texture;
            p.texture = AssetRef(v["$asset"], at);
          } else {
            Fail(at + ": property " + k + " must be a number, four numbers or an asset reference");
          }
          m.material.properties.push_back(std::move(p));
        }
        b.objects.push_back(std::move(m));
      } else if (type == "text") {
        content::ObjectDesc t = Obj(content::ObjectKind::Text, name);
        // Inline "text" wins over "file" when both are given.
        if (o.contains("text")) {
          std::string s = Str(o, "text", at);
          t.bytes.assign(s.begin(), s.end());
        } else {
          t.bytes = ReadAll(File(Str(o, "file", at), at));
        }
        b.objects.push_back(std::move(t));
      } else if (type == "font") {
        content::ObjectDesc f = Obj(content::ObjectKind::Font, name);
        std::string file = Str(o, "file", at);
        f.bytes = ReadAll(File(file, at));
        // TrueType, OpenType (CFF) and collections start with one of these tags.
        static const char* const kTags[] = {"\x00\x01\x00\x00", "OTTO", "true", "ttcf"};
        // Four bytes are compared by count because the first tag contains zero bytes and has no
        // usable string length. The size test comes first and keeps that comparison inside the
        // file.
        bool isFont = f.bytes.size() >= 12 && std::any_of(std::begin(kTags), std::end(kTags), [&](const char* t) {
                        return std::equal(t, t + 4, f.bytes.begin(), [](char a, uint8_t b) { return uint8_t(a) == b; });
                      });
        if (!isFont) Fail(at + ": " + file + " is not a TrueType or OpenType font");
        b.objects.push_back(std::move(f));
      } else if (type == "audio") {
        content::ObjectDesc a = Obj(content::ObjectKind::Audio, name);
        fs::path p = File(Str(o, "file", at), at);
        a.audio.data = ReadAll(p);
        // Runs after the bytes are loaded, because the format values are found by decoding them.
        ProbeAudio(a.audio, Generic(p), at);
        b.objects.push_back(std::move(a));
      } else {
        Fail(at + ": unknown object type " + type);
      }
      // An atlas shares the "#texture" key with plain textures, since both put a texture of that
      // name into the bundle.
      if (type != "atlas" && !names.insert(name + "#" + type).second) Fail(at + " is listed twice");
      if (type == "atlas" && !names.insert(name + "#texture").second) Fail(at + " is listed twice");
    }
    // The set gives the dependencies in sorted order without duplicates, whatever order the
    // references were met in.
    b.dependencies.assign(deps_.begin(), deps_.end());
    e_.depends = b.dependencies;
    // Makes the finished object list known to the reference check, which Pack runs after the last
    // scope.
    AssetRefChecks::Holds(b);
    return content::EncodeBundle(b);
  }

 private:
  fs::path File(const std::string& rel, const std::string& at) {
    // Resolved from the scope's root, not from the folder of the bundle's JSON. A description
    // below lang/en that names "raw/a.png" gets the file in the plain layer's raw folder.
    fs::path p = scope_.root / rel;
    if (!fs::is_regular_file(p)) Fail(at + ": the referenced file " + Generic(p) + " does not exist");
    return p;
  }

  content::TextureDesc Image(const std::string& rel, const std::string& at) {
    content::TextureDesc t;
    fs::path p = File(rel, at);
    t.data = ReadAll(p);
    // The format is told from the leading bytes, so the file's extension plays no part.
    if (t.data.size() >= 8 && t.data[0] == 0x89 && t.data[1] == 'P')
      t.encoding = content::ImageEncoding::Png;
    else if (t.data.size() >= 3 && t.data[0] == 0xFF && t.data[1] == 0xD8)
      t.encoding = content::ImageEncoding::Jpeg;
    else
      Fail(at + ": " + Generic(p) + " is neither a PNG nor a JPEG image");
    // Decoded into a scratch texture to prove the image loads and to learn its size. The bundle
    // stores the original file bytes, not the decoded pixels.
    auto tex = engine::Texture2D::Create(1, 1);
    if (!tex->LoadImage(t.data)) Fail(at + ": " + Generic(p) + " is a damaged image");
    t.width = static_cast<uint32_t>(tex->Width());
    t.height = static_cast<uint32_t>(tex->Height());
    return t;
  }

  // The file is stored as it is (WAV, Ogg Vorbis or FLAC); its format
  // values are recorded beside it.
  void ProbeAudio(content::AudioDesc& a, const std::string& file, const std::string& at) {
    // The sound is decoded in full, so a file that cannot be decoded stops the pack. The decoded
    // samples are dropped and only their counts are kept.
    try {
      engine::DecodedAudio d = engine::DecodeAudio(a.data);
      a.channels = static_cast<uint32_t>(d.channels);
      a.frequency = static_cast<uint32_t>(d.frequency);
      a.samples = static_cast<uint32_t>(d.Frames());
    } catch (const engine::AudioDecodeError& e) {
      Fail(at + ": " + file + ": " + e.what());
    }
  }

  // "bundle:name[:Type]" with the bundle's logical name; answers the form
  // stored in the bundle (the listed name) and records the dependency.
  std::string AssetRef(const json& v, const std::string& at) {
    if (!v.is_string()) Fail(at + ": an asset reference must be a string");
    std::string ref = v.get<std::string>();
    // The first colon ends the bundle name. "ui/icons:star:Sprite" splits at 8 into "ui/icons" and
    // "star:Sprite" and is stored as "ui/icons.ab:star:Sprite". Text without a colon, or with
    // nothing after it, fails.
    size_t c = ref.find(':');
    if (c == std::string::npos || c + 1 == ref.size()) Fail(at + ": bad asset reference " + ref);
    std::string bundle = ref.substr(0, c);
    // Whether the object exists cannot be decided yet, as the bundle holding it may not have been
    // built; the reference is just recorded.
    ReferTo(at, bundle.empty() ? e_.name : bundle + ".ab", ref.substr(c + 1));
    // A reference into the bundle itself is stored with an empty bundle name and adds no
    // dependency; otherwise CheckCycles would report the bundle as depending on itself.
    if (bundle.empty() || bundle + ".ab" == e_.name) return ":" + ref.substr(c + 1);
    std::string listed = bundle + ".ab";
    if (listed == e_.name) return ":" + ref.substr(c + 1);
    // The name must belong to a bundle; a raw file listed under the same name does not count. The
    // base scope has no further scope to look in, so `base_` is null there.
    bool here = scope_.byName.count(listed) && (scope_.entries[scope_.byName[listed]].type == 1 || scope_.entries[scope_.byName[listed]].type == 3);
    bool inBase = base_ && base_->byName.count(listed) && base_->entries[base_->byName.at(listed)].type == 1;
    if (!here && !inBase) Fail(at + ": the referenced bundle " + bundle + " does not exist");
    deps_.insert(listed);
    return listed + ref.substr(c);
  }

  // Checked once every bundle is built: "name[:Type]" must be in `listed`.
  static void ReferTo(const std::string& at, const std::string& listed, const std::string& object) {
    // "star:Sprite" records name "star" and type "Sprite"; plain "star" records an empty type,
    // which any kind of object satisfies.
    const size_t c = object.find(':');
    AssetRefChecks::Refers(at, listed, object.substr(0, c), c == std::string::npos ? "" : object.substr(c + 1));
  }

  // Numbers nodes by the count of paths recorded so far, parent before children, the order in
  // which Node appends them. The root has the empty path and 0; its first child Panel gets 1, and
  // a child Icon of that gets "Panel/Icon" and 2 before Panel's siblings are numbered.
  void Index(const json& n, const std::string& path, std::map<std::string, int>& paths, const std::string& at) {
    if (!n.is_object()) Fail(at + ": a node must be a JSON object");
    int idx = static_cast<int>(paths.size());
    paths.emplace(path, idx);
    for (const json& c : n.value("children", json::array())) {
      std::string child = Str(c, "name", at);
      Index(c, path.empty() ? child : path + "/" + child, paths, at);
    }
  }

  // `field`: where v lies in the component's fields ("sprite", "frames[2]"), for errors.
  json Fields(const json& v, const std::map<std::string, int>& paths, const std::string& at,
              const std::string& field = "") {
    const std::string atField = field.empty() ? at : at + " field " + field;
    if (v.is_object()) {
      // Only an object whose single key is "$node" is a reference; with further keys it is copied
      // like ordinary data.
      if (v.size() == 1 && v.contains("$node")) {
        const json& p = v["$node"];
        if (!p.is_string() || !paths.count(p.get<std::string>()))
          Fail(atField + ": node reference " + p.dump() + " names no node of the template");
        // The path gives way to the node's number: {"$node": "Panel/Icon"} becomes {"$node": 2} in
        // the numbering example of Index.
        return json{{"$node", paths.at(p.get<std::string>())}};
      }
      // Rewritten by AssetRef to the listed bundle name, which also records the dependency.
      if (v.size() == 1 && v.contains("$asset")) return json{{"$asset", AssetRef(v["$asset"], atField)}};
      json out = json::object();
      for (auto& [k, x] : v.items()) out[k] = Fields(x, paths, at, field.empty() ? k : field + "." + k);
      return out;
    }
    if (v.is_array()) {
      json out = json::array();
      // The size of the output so far is the index of the element being converted, so an error
      // names places such as "frames[2]".
      for (const json& x : v) out.push_back(Fields(x, paths, at, field + "[" + std::to_string(out.size()) + "]"));
      return out;
    }
    return v;
  }

  // Flattens the tree depth first into `out`. Links between nodes are positions in that list, with
  // -1 as the root's parent.
  void Node(const json& n, int parent, std::vector<content::NodeDesc>& out, const std::map<std::string, int>& paths,
            const std::string& at) {
    content::NodeDesc d;
    d.name = Str(n, "name", at);
    d.parent = parent;
    d.active = n.value("active", true);
    d.position = Floats<3>(n.value("position", json()), {0, 0, 0}, at);
    d.rotation = Floats<4>(n.value("rotation", json()), {0, 0, 0, 1}, at);
    d.scale = Floats<3>(n.value("scale", json()), {1, 1, 1}, at);
    for (const json& c : n.value("components", json::array())) {
      content::ComponentDesc cd;
      cd.type = Str(c, "type", at);
      cd.enabled = c.value("enabled", true);
      const std::string atComponent = at + " node " + d.name + " component " + cd.type;
      // The field names and enumeration members are checked first, on the fields as written;
      // Fields then walks the nested values and resolves the references. The result is kept as
      // JSON text.
      cd.fieldsJson = Fields(CheckComponent(cd.type, c.value("fields", json::object()), at + " node " + d.name), paths,
                             atComponent)
                          .dump();
      d.components.push_back(std::move(cd));
    }
    // The position is taken before the node is appended and handed to the children, so a parent
    // stands before its children in the list.
    int self = static_cast<int>(out.size());
    out.push_back(std::move(d));
    for (const json& c : n.value("children", json::array())) Node(c, self, out, paths, at);
  }

  Scope& scope_;
  const Scope* base_;
  // Lies inside `scope_`'s entries, where Build also writes the dependencies.
  Entry& e_;
  std::string where_;
  // Listed names of the other bundles referred to so far, collected by AssetRef during Build.
  std::set<std::string> deps_;
};

// Depth-first walk over the dependencies, which must have been filled in by the builders. A bundle
// marked done is not walked again, so shared dependencies cost one visit.
void CheckCycles(const Scope& s) {
  // 0 unvisited, 1 on the path, 2 done
  std::unordered_map<std::string, int> mark;
  std::function<void(const std::string&, std::vector<std::string>&)> visit = [&](const std::string& n,
                                                                              std::vector<std::string>& path) {
    auto it = s.byName.find(n);
    // A game bundle may depend on a base bundle that this scope does not list. It can be passed
    // over: the base scope has had its own check, and base bundles are not resolved against games.
    if (it == s.byName.end()) return;
    int& m = mark[n];
    if (m == 2) return;
    // Meeting a bundle that is still on the path closes a cycle. If a needs b and b needs a, the
    // path is a, b when a comes up again, and the message reads "a -> b -> a".
    if (m == 1) {
      std::string chain;
      for (auto& p : path) chain += p + " -> ";
      Fail(s.entries[it->second].source + ": dependency cycle " + chain + n);
    }
    m = 1;
    path.push_back(n);
    for (const auto& d : s.entries[it->second].depends) visit(d, path);
    path.pop_back();
    // Set after all dependencies returned, so a finished bundle cannot be mistaken for one still
    // on the path.
    mark[n] = 2;
  };
  for (const Entry& e : s.entries) {
    std::vector<std::string> path;
    visit(e.name, path);
  }
}

// The scripts' source paths: {"root": the source folder, "scripts": {listed name: path in it}}.
std::vector<uint8_t> ScriptSourcesOf(const Scope& s) {
  // A JSON object sorts its keys, so the text does not depend on the order of the entries.
  json scripts = json::object();
  for (const Entry& e : s.entries)
    if (e.lua) scripts[e.name] = e.sourcePath;
  std::string text = json{{"root", Generic(s.packRoot)}, {"scripts", scripts}}.dump(1) + "\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The order of steps matters: collect the names of all layers, build the bundles, check for
// cycles, then add the generated files. A game needs `base` to be finished, since its bundles may
// refer to base bundles.
Scope BuildScope(const fs::path& root, const fs::path& packRoot, bool game, const Scope* base) {
  Scope s;
  s.game = game;
  s.root = root;
  s.packRoot = packRoot;
  CollectLayer(s, root, "");
  // Directory iteration has no fixed order. Sorting the languages keeps the entries, and with them
  // the manifest positions, the same from run to run.
  for (const fs::path& lang : [&] {
         std::vector<fs::path> v;
         if (fs::is_directory(root / "lang"))
           for (auto& d : fs::directory_iterator(root / "lang"))
             if (d.is_directory()) v.push_back(d.path());
         std::sort(v.begin(), v.end());
         return v;
       }())
    CollectLayer(s, lang, lang.filename().string());
  // Fixed before generated entries are appended, so the later loop over dependencies visits just
  // the collected files.
  size_t count = s.entries.size();
  for (size_t i = 0; i < count; ++i) {
    Entry& e = s.entries[i];
    if (e.json.empty()) continue;
    // Build may add sprite groups but no entries, so `e` stays valid during the call.
    e.bytes = BundleBuilder(s, base, e).Build();
  }
  // Has to wait for the last Build, because the dependencies are unknown until then.
  CheckCycles(s);
  // Sprite indexes from the atlases; the plain one always exists.
  const uint8_t raw = game ? 2 : 0;
  const std::string index = game ? "GameSprites.spinfo" : "Sprites.spinfo";
  if (!s.spriteGroups.count("")) s.spriteGroups[""];
  // Generated names go through Add as well, so a source file that would take the same name fails
  // the pack. For "en" the base index is "[en]Sprites.spinfo.ab".
  for (auto& [lang, groups] : s.spriteGroups)
    Add(s, MakeEntry(LanPrefix(lang) + index + ".ab", raw, Core::EncodeSpriteIndex(groups), "sprite index"));
  Add(s, MakeEntry(game ? kGameScriptSources : kScriptSources, raw, ScriptSourcesOf(s), "script sources"));
  // Base bundles a game bundle needs are listed in the game manifest too.
  if (game)
    for (size_t i = 0; i < count; ++i)
      for (const auto& d : std::vector<std::string>(s.entries[i].depends))
        if (!s.byName.count(d)) {
          // Gives the dependency a position in this manifest, which ManifestOf looks up. The loop
          // walks a copy of the dependency list because Add may move the entries in memory.
          Entry ref = MakeEntry(d, 1, {}, "base package");
          // Marks the entry as listed without content; Pack skips it when it gathers files to
          // store.
          ref.baseRef = true;
          Add(s, std::move(ref));
        }
  return s;
}

std::vector<uint8_t> ManifestOf(const Scope& s) {
  std::vector<Core::ManifestEntry> m;
  for (const Entry& e : s.entries) {
    Core::ManifestEntry me{e.name, e.type, std::nullopt};
    if (!e.depends.empty()) {
      std::vector<int32_t> d;
      // Dependencies are written as positions in this same manifest: if ui.ab is the third entry,
      // a bundle needing it records 2. The lookup throws for an unlisted name, so base bundles
      // must have been added before.
      for (const auto& n : e.depends) d.push_back(static_cast<int32_t>(s.byName.at(n)));
      me.depends = std::move(d);
    }
    m.push_back(std::move(me));
  }
  return Core::EncodeManifest(m);
}

// Everything to write: package-relative path -> bytes.
using FileSet = std::vector<std::pair<std::string, const std::vector<uint8_t>*>>;

std::string Md5Of(const std::vector<uint8_t>& b) {
  return Core::Md5Hex(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// One line per stored file of a folder, by stored name:
// "<md5> <size> <kind> <stored name>", kind "lua" for a Lua source, else "-".
std::vector<uint8_t> ContentListOf(const FileSet& files, size_t from, const std::set<std::string>& luaNames) {
  // Covers the files from position `from` to the end, which is one folder's share as long as it is
  // called before the next folder's files are added.
  std::vector<std::string> lines;
  for (size_t i = from; i < files.size(); ++i) {
    const std::string& path = files[i].first;
    const std::string stored = path.substr(path.rfind('/') + 1);
    lines.push_back(Md5Of(*files[i].second) + " " + std::to_string(files[i].second->size()) + " " +
                    (luaNames.count(stored) ? "lua" : "-") + " " + stored + "\n");
  }
  // The text after the last space is the stored name, so the lines are ordered by name and not by
  // the MD5 they start with.
  std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
    return a.substr(a.rfind(' ')) < b.substr(b.rfind(' '));
  });
  std::string text;
  for (auto& l : lines) text += l;
  return std::vector<uint8_t>(text.begin(), text.end());
}

struct ListedFile {
  uint64_t size = 0;
  std::string md5;
  bool lua = false;
};

// The content list of a folder, by stored name; nullopt for a package made
// before the list existed.
std::optional<std::map<std::string, ListedFile>> ReadContentList(const std::optional<std::vector<uint8_t>>& data,
                                                                 const std::string& path) {
  if (!data) return std::nullopt;
  std::map<std::string, ListedFile> out;
  std::istringstream in(std::string(data->begin(), data->end()));
  int no = 0;
  for (std::string line; std::getline(in, line);) {
    ++no;
    std::istringstream ls(line);
    std::string md5, kind, name, extra;
    ListedFile f;
    // Four fields and nothing after them are required, so an empty line fails too. The MD5 must be
    // 32 lower-case hex digits, and emplace rejects a name that was already listed.
    if (!(ls >> md5 >> f.size >> kind >> name) || (ls >> extra) || md5.size() != 32 ||
        md5.find_first_not_of("0123456789abcdef") != std::string::npos || (kind != "lua" && kind != "-") ||
        !out.emplace(name, ListedFile{f.size, md5, kind == "lua"}).second)
      Fail(path + ": line " + std::to_string(no) + " is not \"<md5> <size> <kind> <name>\" of a new name");
  }
  return out;
}

// Compiles a Lua source without running it.
void CompileLua(const std::vector<uint8_t>& src, const std::string& what) {
  std::unique_ptr<lua_State, decltype(&lua_close)> L(luaL_newstate(), &lua_close);
  if (!L) Fail(what + ": no memory to compile it");
  const std::string chunk = "@" + what;
  // Mode "bt" takes precompiled chunks as well as text, whereas CheckLuaSource accepts text alone.
  if (luaL_loadbufferx(L.get(), reinterpret_cast<const char*>(src.data()), src.size(), chunk.c_str(), "bt") != LUA_OK)
    Fail(what + " does not compile: " + std::string(lua_tostring(L.get(), -1) ? lua_tostring(L.get(), -1) : "?"));
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& b) {
  // Package paths are nested and the temporary folder does not exist at first, so parents are made
  // on the way.
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!out) Fail("cannot write " + p.string());
}

// Moves `from` to `to`, replacing what was there only once `from` is whole.
void Commit(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::path old;
  if (fs::exists(to)) {
    // The old output is moved aside rather than overwritten, because a rename cannot replace a
    // folder that has files in it. The process id keeps the name apart from that of another
    // running pack.
    old = to.string() + ".old-" + std::to_string(getpid());
    fs::rename(to, old, ec);
    if (ec) Fail("cannot replace " + to.string() + ": " + ec.message());
  }
  fs::rename(from, to, ec);
  if (ec) {
    // Puts the previous output back, so a failed replacement does not leave the target missing.
    if (!old.empty()) fs::rename(old, to);
    Fail("cannot write " + to.string() + ": " + ec.message());
  }
  // The new output is already in place, so an error while deleting the old one is ignored.
  if (!old.empty()) fs::remove_all(old, ec);
}

// libzip reads the buffers when the archive is closed, not when they are added, so the bytes
// behind `files` must stay alive and unchanged until this returns.
void WriteZip(const fs::path& file, const FileSet& files) {
  int err = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) Fail("cannot create " + file.string());
  for (auto& [path, bytes] : files) {
    zip_source_t* src = zip_source_buffer(z, bytes->data(), bytes->size(), 0);
    if (!src || zip_file_add(z, path.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
      // The archive takes over a source once it is added; after a failure it still belongs to the
      // caller and is freed here.
      if (src) zip_source_free(src);
      zip_discard(z);
      Fail("cannot add " + path + " to " + file.string());
    }
  }
  // Closing does the actual writing. When it fails the handle stays open and has to be discarded.
  if (zip_close(z) < 0) {
    zip_discard(z);
    Fail("cannot write " + file.string());
  }
}

// ------------------------------------------------------------------ reading a package

class Package {
 public:
  // Opens a folder or a ZIP archive behind the same interface, with names relative to the package
  // root and separated by forward slashes.
  explicit Package(const fs::path& p) {
    if (fs::is_directory(p)) {
      dir_ = p;
      for (auto& e : fs::recursive_directory_iterator(p))
        if (e.is_regular_file()) names_.push_back(Generic(fs::relative(e.path(), p)));
    } else {
      int err = 0;
      zip_ = zip_open(p.c_str(), ZIP_RDONLY, &err);
      if (!zip_) Fail(p.string() + " is neither a package folder nor a ZIP archive");
      zip_int64_t n = zip_get_num_entries(zip_, 0);
      for (zip_int64_t i = 0; i < n; ++i) {
        std::string name = zip_get_name(zip_, static_cast<zip_uint64_t>(i), 0);
        // Archives may list folders as entries ending in a slash; these are left out, as Names
        // covers files.
        if (!name.empty() && name.back() != '/') names_.push_back(name);
      }
    }
  }
  ~Package() {
    // Discarding frees the handle without writing, which suits an archive opened for reading.
    if (zip_) zip_discard(zip_);
  }
  const std::vector<std::string>& Names() const { return names_; }
  bool Has(const std::string& n) const { return std::find(names_.begin(), names_.end(), n) != names_.end(); }
  // Gives nullopt for a name not in the package. In an archive an entry that cannot be read to its
  // full size gives nullopt too, while an unreadable file in a folder throws through ReadAll.
  std::optional<std::vector<uint8_t>> Read(const std::string& n) {
    if (!Has(n)) return std::nullopt;
    if (!zip_) return ReadAll(dir_ / n);
    zip_stat_t st;
    if (zip_stat(zip_, n.c_str(), 0, &st) != 0) return std::nullopt;
    zip_file_t* f = zip_fopen(zip_, n.c_str(), 0);
    if (!f) return std::nullopt;
    std::vector<uint8_t> b(st.size);
    zip_int64_t got = zip_fread(f, b.data(), b.size());
    zip_fclose(f);
    if (got != static_cast<zip_int64_t>(b.size())) return std::nullopt;
    return b;
  }

 private:
  fs::path dir_;
  zip_t* zip_ = nullptr;
  std::vector<std::string> names_;
};

// Checks one folder against its manifest and content list, in both directions. `base` is null for
// the base folder itself; for a game it is the base folder's entries, as returned by the earlier
// call.
std::vector<Core::ManifestEntry> VerifyFolder(Package& pkg, const std::string& folder, const std::string& manifestName,
                                              const std::vector<Core::ManifestEntry>* base) {
  const std::string mpath = folder + "/" + Core::GetFileNameMD5(manifestName);
  auto data = pkg.Read(mpath);
  if (!data) Fail(folder + ": the manifest " + manifestName + " (" + mpath + ") is missing");
  std::vector<Core::ManifestEntry> entries;
  try {
    entries = Core::ParseManifest(*data);
  } catch (const std::exception& e) {
    Fail(mpath + ": " + e.what());
  }
  const std::string listPath = folder + "/" + kContentList;
  const auto list = ReadContentList(pkg.Read(listPath), listPath);
  // Compares size and MD5 with the content list, and does nothing for a package without one. A Lua
  // source is compiled after its MD5 has matched, so damage is reported as damage and not as a
  // syntax error.
  auto checkListed = [&](const std::string& stored, const std::vector<uint8_t>& bytes, const std::string& what) {
    if (!list) return;
    auto it = list->find(stored);
    if (it == list->end()) Fail(folder + "/" + stored + " (" + what + ") is missing from " + listPath);
    if (it->second.size != bytes.size() || it->second.md5 != Md5Of(bytes))
      Fail(folder + "/" + stored + " (" + what + ") is damaged: " + std::to_string(bytes.size()) + " bytes of MD5 " +
           Md5Of(bytes) + ", packed as " + std::to_string(it->second.size) + " bytes of MD5 " + it->second.md5);
    if (it->second.lua) CompileLua(bytes, folder + "/" + stored + " (" + what + ")");
  };
  // The manifest is in the content list but not among its own entries, so it is checked
  // separately.
  checkListed(Core::GetFileNameMD5(manifestName), *data, manifestName);
  // Collects the stored names allowed in this folder; the loop below adds one for each entry that
  // is stored here.
  std::set<std::string> expected{Core::GetFileNameMD5(manifestName), kContentList};
  for (const auto& e : entries) {
    // Types 0 and 1 in a game manifest mean files of the base package. They are looked up in the
    // base manifest and read from the base folder, and skip this folder's content list because
    // they are not part of it.
    bool sharedBase = base && (e.type == 0 || e.type == 1);
    std::string where = sharedBase ? "Resources/Base" : folder;
    if (sharedBase) {
      auto it = std::find_if(base->begin(), base->end(), [&](auto& b) { return b.name == e.name; });
      if (it == base->end()) Fail(mpath + ": " + e.name + " is listed as a base file but the base package lacks it");
    } else {
      expected.insert(Core::GetFileNameMD5(e.name));
    }
    std::string path = where + "/" + Core::GetFileNameMD5(e.name);
    auto bytes = pkg.Read(path);
    if (!bytes) Fail(mpath + ": the listed file " + e.name + " (" + path + ") is missing");
    if (!sharedBase) checkListed(Core::GetFileNameMD5(e.name), *bytes, e.name);
    // Dependencies are positions in this manifest: with three entries, 0 to 2 are valid.
    if (e.depends)
      for (int32_t d : *e.depends)
        if (d < 0 || static_cast<size_t>(d) >= entries.size())
          Fail(mpath + ": " + e.name + " depends on position " + std::to_string(d) + ", which is not listed");
    if (e.type == 1 || e.type == 3) {
      // The bytes are moved out here, so checks that need them must come earlier.
      content::MemoryStream s(std::move(*bytes));
      try {
        content::BundleDesc b = content::DecodeBundle(s);
        // A bundle carries its own listed name, which reveals content stored under the wrong entry
        // even when it decodes.
        if (b.name != e.name) Fail(path + ": the bundle names itself " + b.name + ", but is listed as " + e.name);
      } catch (const content::BundleFormatError& x) {
        Fail(path + " (" + e.name + "): " + x.what());
      }
    } else if (e.name.find("Sprites.spinfo.ab") != std::string::npos) {
      try {
        Core::SpriteInfo::LoadSpritesFromBinary(*bytes, nullptr);
      } catch (const std::exception& x) {
        Fail(path + " (" + e.name + "): " + x.what());
      }
    }
  }
  const std::string prefix = folder + "/";
  for (const auto& n : pkg.Names()) {
    if (n.rfind(prefix, 0) != 0) continue;
    std::string rest = n.substr(prefix.size());
    // Deeper paths are passed over; the check covers files lying directly in the folder.
    if (rest.find('/') != std::string::npos) continue;
    if (!expected.count(rest)) Fail(n + ": the name is not the hash of any listed file");
  }
  // The opposite direction: a content list line must belong to a file the manifest accounts for.
  if (list)
    for (const auto& [stored, f] : *list)
      if (!expected.count(stored)) Fail(listPath + ": " + stored + " is listed but not in the manifest");
  return entries;
}

// Every Lua source compiles, named by its path in the source folder.
void CheckScripts(const Scope& s, const fs::path& src) {
  for (const Entry& e : s.entries)
    if (e.lua) CheckLuaSource(e.bytes, Generic(fs::path(e.source).lexically_relative(src)));
}

}  // namespace

void Pack(const std::string& srcArg, const std::string& outArg, const Options& opt) {
  const fs::path src(srcArg), out(outArg);
  if (!fs::is_directory(src)) Fail(srcArg + ": no such source folder");
  // The added empty part forces a trailing slash, which parent_path then removes. "content",
  // "content/" and "." thus all give the folder itself and not its parent.
  const fs::path packRoot = (fs::absolute(src) / "").lexically_normal().parent_path();
  // Must exist before the first BuildScope, because Holds and Refers record nothing without a
  // current object.
  AssetRefChecks refChecks;
  Scope base = BuildScope(src, packRoot, false, nullptr);
  std::vector<std::pair<std::string, Scope>> games;
  if (fs::is_directory(src / "games")) {
    std::vector<fs::path> dirs;
    for (auto& d : fs::directory_iterator(src / "games"))
      if (d.is_directory()) dirs.push_back(d.path());
    std::sort(dirs.begin(), dirs.end());
    // Games are built after the base and receive it by address, so `base` has to stay in place
    // until this loop is done.
    for (auto& d : dirs) games.emplace_back(d.filename().string(), BuildScope(d, packRoot, true, &base));
  }

  CheckScripts(base, src);
  for (auto& [name, g] : games) CheckScripts(g, src);
  // Possible now that the bundles of all scopes are built. Nothing has been written yet, so a bad
  // reference leaves an existing package untouched.
  refChecks.Check();

  // Owns the manifests and content lists that `files` points to. Each sits behind its own pointer,
  // so growing this vector does not move them; the other bytes belong to the scopes.
  std::vector<std::unique_ptr<std::vector<uint8_t>>> keep;
  FileSet files;
  auto addScope = [&](const Scope& s, const std::string& folder, const char* manifest) {
    // Marks where this folder's files begin. The manifest is added before the content list is
    // made, so the list covers it, and the list itself is added last and is not in it.
    const size_t from = files.size();
    std::set<std::string> luaNames;
    for (const Entry& e : s.entries) {
      // Base bundles listed for a game are stored once, in the base folder.
      if (e.baseRef) continue;
      files.emplace_back(folder + "/" + Core::GetFileNameMD5(e.name), &e.bytes);
      if (e.lua) luaNames.insert(Core::GetFileNameMD5(e.name));
    }
    keep.push_back(std::make_unique<std::vector<uint8_t>>(ManifestOf(s)));
    files.emplace_back(folder + "/" + Core::GetFileNameMD5(manifest), keep.back().get());
    keep.push_back(std::make_unique<std::vector<uint8_t>>(ContentListOf(files, from, luaNames)));
    files.emplace_back(folder + "/" + kContentList, keep.back().get());
  };
  addScope(base, "Resources/Base", kBaseManifest);
  for (auto& [name, g] : games) addScope(g, "Resources/Games/" + name, kGameManifest);

  uint64_t total = 0;
  for (auto& f : files) total += f.second->size();
  // Decides only whether progress is reported: above 64 MiB, which is 67108864 bytes, or above
  // 2000 files.
  const bool large = total > (64u << 20) || files.size() > 2000;

  const fs::path parent = out.parent_path().empty() ? fs::path(".") : out.parent_path();
  fs::create_directories(parent);
  // Placed beside the target so that the final rename stays within one file system. For
  // "dist/game.zip" and process 42 this is "dist/.game.zip.tmp-42".
  const fs::path tmp = parent / ("." + out.filename().string() + ".tmp-" + std::to_string(getpid()));
  std::error_code ec;
  // Clears a leftover from an earlier process with the same id; the error code is ignored because
  // there is usually nothing to remove.
  fs::remove_all(tmp, ec);
  try {
    if (opt.zip) {
      if (large && opt.progress) opt.progress("writing " + std::to_string(files.size()) + " files into " + outArg);
      WriteZip(tmp, files);
    } else {
      // Gives about twenty messages: 4000 files make a step of 200. The minimum of 1 keeps the
      // remainder below from dividing by zero when there are fewer than 20 files.
      size_t done = 0, step = std::max<size_t>(1, files.size() / 20);
      for (auto& [path, bytes] : files) {
        WriteFile(tmp / path, *bytes);
        if (large && opt.progress && (++done % step == 0 || done == files.size()))
          opt.progress("written " + std::to_string(done) + "/" + std::to_string(files.size()) + " files");
      }
    }
    Commit(tmp, out);
  } catch (...) {
    // Removes the partial output whatever the failure was, then passes the original exception on.
    fs::remove_all(tmp, ec);
    throw;
  }
}

void Verify(const std::string& outArg) {
  Package pkg(outArg);
  // Comes first because its entries are needed to check the base files that game manifests list.
  auto base = VerifyFolder(pkg, "Resources/Base", kBaseManifest, nullptr);
  std::set<std::string> games;
  for (const auto& n : pkg.Names()) {
    const std::string pre = "Resources/Games/";
    if (n.rfind(pre, 0) != 0) continue;
    // The game is the path part after the prefix: "Resources/Games/chess/x" gives "chess". The set
    // reduces a game's many files to one name, and a file lying directly in Games names no game.
    std::string rest = n.substr(pre.size());
    size_t slash = rest.find('/');
    if (slash != std::string::npos) games.insert(rest.substr(0, slash));
  }
  for (const auto& g : games) VerifyFolder(pkg, "Resources/Games/" + g, kGameManifest, &base);
}

}  // namespace contentpack
