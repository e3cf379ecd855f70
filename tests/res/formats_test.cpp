/*
 * Checks the readers of three binary formats, the manifest, the sprite index and the bundle, on
 * input built in memory. Good input comes from the matching encoder, and malformed input is
 * written field by field or made by cutting and altering good bytes. Failure shows differently by
 * format: the manifest and sprite index readers throw their own error types, while
 * AssetBundle::LoadFromStream returns null. The bundle tests share one sample bundle, and the last
 * one turns it into engine objects to check which of them outlive an unload.
 */
#include <gtest/gtest.h>

#include "platform/content/asset_bundle.h"
#include "platform/content/stream.h"
#include "res/binary_reader.h"
#include "res/manifest.h"
#include "res/sprite_info.h"
#include "support/test_env.h"

using Core::BinaryWriter;

namespace {
// Lets f write raw fields and returns the bytes, so a test can give counts and lengths that
// contradict the data after them.
std::vector<uint8_t> Bytes(const std::function<void(BinaryWriter&)>& f) {
  BinaryWriter w;
  f(w);
  return w.bytes;
}
}  // namespace

TEST(Manifest, RoundTripKeepsTypesAndDependencies) {
  std::vector<Core::ManifestEntry> in{{"a.ab", 1, std::nullopt}, {"b.ab", 1, std::vector<int32_t>{0}}, {"x.txt.ab", 0, std::nullopt}, {"g.ab", 3, std::vector<int32_t>{1, 0}}};
  auto bytes = Core::EncodeManifest(in);
  // The leading count, not the end of the data, tells the parser where to stop.
  bytes.push_back(0xEE);  // trailing bytes are ignored
  auto out = Core::ParseManifest(bytes);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1].name, "b.ab");
  EXPECT_EQ(out[1].depends, (std::vector<int32_t>{0}));
  EXPECT_FALSE(out[0].depends.has_value());  // a count of 0 leaves no list
  EXPECT_EQ(out[3].depends, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(out[2].type, 0);
}

TEST(Manifest, BadInputFailsWithoutReadingPastTheData) {
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  } cases[] = {
      {"empty", {}},
      {"negative count", Bytes([](BinaryWriter& w) { w.I32(-1); })},
      {"count past data", Bytes([](BinaryWriter& w) { w.I32(1000000); w.String("a"); w.U8(0); })},
      {"negative name length", Bytes([](BinaryWriter& w) { w.I32(1); w.I32(-5); })},
      {"name past data", Bytes([](BinaryWriter& w) { w.I32(1); w.I32(50); w.U8('a'); })},
      {"missing type", Bytes([](BinaryWriter& w) { w.I32(1); w.String("a"); })},
      {"missing dependency count", Bytes([](BinaryWriter& w) { w.I32(1); w.String("a.ab"); w.U8(1); })},
      {"negative dependency count", Bytes([](BinaryWriter& w) { w.I32(1); w.String("a.ab"); w.U8(1); w.I32(-2); })},
      {"dependencies past data", Bytes([](BinaryWriter& w) { w.I32(1); w.String("a.ab"); w.U8(3); w.I32(3); w.I32(0); })},
      {"name listed twice", Bytes([](BinaryWriter& w) { w.I32(2); w.String("a"); w.U8(0); w.String("a"); w.U8(2); })},
  };
  // Another exception type would fail here too, so a count of 1000000 with one entry behind it
  // must be caught as bad input, not surface as, say, a failed allocation.
  for (auto& c : cases) EXPECT_THROW(Core::ParseManifest(c.data), Core::ManifestError) << c.what;
  // Every truncation of a good manifest fails cleanly.
  auto good = Core::EncodeManifest({{"a.ab", 1, std::vector<int32_t>{1}}, {"b.txt.ab", 0, std::nullopt}});
  // Runs from empty input up to all but the last byte; the full length is left out because it
  // parses.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_THROW(Core::ParseManifest(std::span<const uint8_t>(good.data(), n)), Core::ManifestError) << n;
}

TEST(SpriteIndex, LaterEntriesReplaceEarlierOnes) {
  auto common = Core::EncodeSpriteIndex({{"atlasA", {"x", "y"}}, {"atlasB", {"x"}}});
  // A null map asks for a new one. Sprite "x" is in both atlases and the later atlasB wins, so
  // three listed names give two entries.
  auto map = Core::SpriteInfo::LoadSpritesFromBinary(common, nullptr);
  ASSERT_EQ(map->size(), 2u);
  EXPECT_EQ(map->at("x")->TextureName(), "atlasB");
  EXPECT_EQ(map->at("y")->SpriteName(), "y");
  auto game = Core::EncodeSpriteIndex({{"gameAtlas", {"y", "z"}}});
  // Passing a map merges into it and returns that same map: "y" moves to gameAtlas, "z" is new and
  // "x" stays, which makes three.
  auto same = Core::SpriteInfo::LoadSpritesFromBinary(game, map);
  EXPECT_EQ(same, map);
  EXPECT_EQ(map->at("y")->TextureName(), "gameAtlas");
  EXPECT_EQ(map->at("x")->TextureName(), "atlasB");
  EXPECT_EQ(map->size(), 3u);
  // Count 0, and negative counts, read nothing.
  auto zero = Bytes([](BinaryWriter& w) { w.I32(0); });
  EXPECT_TRUE(Core::SpriteInfo::LoadSpritesFromBinary(zero, nullptr)->empty());
  // A negative sprite count reads as none, whereas a negative string length is an error, as the
  // next test shows.
  auto neg = Bytes([](BinaryWriter& w) { w.I32(1); w.String("t"); w.I32(-3); });
  EXPECT_TRUE(Core::SpriteInfo::LoadSpritesFromBinary(neg, nullptr)->empty());
}

TEST(SpriteIndex, TruncatedOrNegativeLengthFailsKeepingWhatWasRead) {
  auto good = Core::EncodeSpriteIndex({{"atlas", {"first", "second"}}});
  for (size_t n = 0; n < good.size(); ++n) {
    // Made outside the call so that entries read before the throw can still be looked at.
    auto map = std::make_shared<Core::SpriteInfo::SpriteMap>();
    EXPECT_THROW(Core::SpriteInfo::LoadSpritesFromBinary(std::span<const uint8_t>(good.data(), n), map),
                 Core::SpriteIndexError)
        << n;
    // "second" is six bytes long and comes last, so these cuts fall inside it, after "first" has
    // been read in full.
    if (n >= good.size() - 6) {
      EXPECT_TRUE(map->count("first")) << n;
    }
  }
  auto negative = Bytes([](BinaryWriter& w) { w.I32(1); w.I32(-1); });
  EXPECT_THROW(Core::SpriteInfo::LoadSpritesFromBinary(negative, nullptr), Core::SpriteIndexError);
}

namespace {
// One template, one text and one material, in that order; the tests below rely on the order, the
// count and the values set here.
content::BundleDesc SampleBundle() {
  content::BundleDesc b;
  b.name = "ui/sample.ab";
  b.dependencies = {"icons.ab"};
  content::ObjectDesc tmpl;
  tmpl.kind = content::ObjectKind::Template;
  tmpl.name = "Sample";
  tmpl.nodes.resize(2);
  tmpl.nodes[0].name = "Root";
  tmpl.nodes[0].components.push_back({"RRPrefab", true, R"({"PrefabName":"p"})"});
  tmpl.nodes[1].name = "Child";
  // Parents are given by index into nodes, so the child hangs under "Root" at index 0.
  tmpl.nodes[1].parent = 0;
  tmpl.nodes[1].position = {1, 2, 3};
  b.objects.push_back(tmpl);
  content::ObjectDesc text;
  text.kind = content::ObjectKind::Text;
  text.name = "notes";
  text.bytes.assign(20000, 'x');  // more than one read buffer
  b.objects.push_back(text);
  content::ObjectDesc mat;
  mat.kind = content::ObjectKind::Material;
  mat.name = "m";
  mat.material.shader = "UI/Default";
  mat.material.properties.push_back({"_Color", content::MaterialProperty::Kind::Vector, {1, 0, 0, 1}, ""});
  b.objects.push_back(mat);
  return b;
}

// A stream that, like a package file stream, hands out at most 256 bytes
// per read until it is first rewound from elsewhere to 0.
class HeaderModeStream : public engine::Stream {
 public:
  explicit HeaderModeStream(std::vector<uint8_t> b) : m_(std::move(b)) {}
  bool CanRead() const override { return true; }
  bool CanSeek() const override { return true; }
  bool CanWrite() const override { return false; }
  int64_t Length() const override { return m_.Length(); }
  int64_t Position() const override { return m_.Position(); }
  // Goes through Seek, so setting the position to 0 ends header mode as well.
  void SetPosition(int64_t v) override { Seek(v, engine::SeekOrigin::Begin); }
  int32_t Read(std::span<uint8_t> a, int32_t off, int32_t count) override {
    ++reads;
    if (header) count = 256;
    return m_.Read(a, off, count);
  }
  int64_t Seek(int64_t off, engine::SeekOrigin o) override {
    // Only a rewind to 0 from another position counts; a seek to 0 while already there leaves
    // header mode on.
    if (o == engine::SeekOrigin::Begin && off == 0 && m_.Position() != 0) header = false;
    return m_.Seek(off, o);
  }
  void Write(std::span<const uint8_t>, int32_t, int32_t) override {}
  void SetLength(int64_t) override {}
  void Flush() override {}
  bool header = true;
  int reads = 0;

 private:
  content::MemoryStream m_;
};
}  // namespace

TEST(BundleFormat, RoundTripThroughAHeaderModeStream) {
  auto bytes = content::EncodeBundle(SampleBundle());
  HeaderModeStream s(bytes);
  content::BundleDesc d = content::DecodeBundle(s);
  EXPECT_FALSE(s.header);  // the loader rewound it
  EXPECT_EQ(d.name, "ui/sample.ab");
  EXPECT_EQ(d.dependencies, (std::vector<std::string>{"icons.ab"}));
  ASSERT_EQ(d.objects.size(), 3u);
  EXPECT_EQ(d.objects[0].nodes[1].position[2], 3);
  EXPECT_EQ(d.objects[1].bytes.size(), 20000u);
  EXPECT_EQ(d.objects[2].material.properties[0].value[0], 1);
  // The text alone takes 20000 bytes, that is 8192 + 8192 + 3616, so fewer than three reads can't
  // cover it.
  EXPECT_GE(s.reads, 3);  // read in 8192-byte pieces, not whole
  // One byte per read works as well.
  content::MemoryStream slow(bytes);
  // The decoder has to keep reading after a short read instead of taking it for the end of the
  // data.
  slow.SetMaxChunk(1);
  EXPECT_EQ(content::DecodeBundle(slow).objects.size(), 3u);
}

TEST(BundleFormat, DamagedBundlesGiveNoBundle) {
  auto good = content::EncodeBundle(SampleBundle());
  // Tries each length below 200, then one in every 97, because the 20000-byte text would make a
  // full sweep slow.
  for (size_t n = 0; n < good.size(); n += (n < 200 ? 1 : 97)) {
    content::MemoryStream s(good.data(), n);
    EXPECT_EQ(content::AssetBundle::LoadFromStream(s), nullptr) << n;
  }
  // Flipping any byte of the first 200 never crashes or over-reads.
  for (size_t i = 0; i < 200; ++i) {
    // A fresh copy each time, so exactly one byte differs; XOR with a non-zero value is sure to
    // change it.
    auto bad = good;
    bad[i] ^= 0xA5;
    content::MemoryStream s(bad);
    std::string why;
    auto b = content::AssetBundle::LoadFromStream(s, content::kReadBufferSize, &why);
    // A flipped byte may still leave a readable bundle, for instance inside a name, so null isn't
    // demanded, only a reason whenever it is returned.
    if (!b) {
      EXPECT_FALSE(why.empty()) << i;
    }
  }
  // Unlike the manifest, a bundle with even one byte after its end is refused.
  auto extra = good;
  extra.push_back(0);
  content::MemoryStream s(extra);
  EXPECT_EQ(content::AssetBundle::LoadFromStream(s), nullptr);
}

class BundleObjects : public testenv::EngineTest {};

TEST_F(BundleObjects, TemplatesWaitInactiveAndInstancesTakeTheAuthoredState) {
  content::MemoryStream s(content::EncodeBundle(SampleBundle()));
  auto b = content::AssetBundle::LoadFromStream(s);
  ASSERT_NE(b, nullptr);
  // Loaded bundles are looked up by the name stored in the bundle itself, as the stream carries no
  // path.
  EXPECT_EQ(content::AssetBundle::FindLoaded("ui/sample.ab"), b);
  auto objs = b->LoadAllAssets();
  ASSERT_EQ(objs.size(), 3u);
  EXPECT_EQ(b->LoadAllAssets(), objs);  // the same objects again
  auto* tmpl = dynamic_cast<engine::SceneObject*>(objs[0]);
  ASSERT_NE(tmpl, nullptr);
  EXPECT_FALSE(tmpl->ActiveSelf());
  EXPECT_EQ(objs[1]->TypeName(), "TextAsset");
  // The copy is active although the template it comes from is not.
  engine::SceneObject* inst = content::Instantiate(tmpl);
  EXPECT_TRUE(inst->ActiveInHierarchy());
  // The child was given position {1, 2, 3}, so y is 2.
  EXPECT_EQ(inst->GetTransform()->Find("Child")->LocalPosition().y, 2);
  // Destroys the loaded objects along with the bundle; from here on, tmpl and objs are passed only
  // to IsNull.
  b->Unload(true);
  EXPECT_TRUE(engine::IsNull(tmpl));
  EXPECT_TRUE(engine::IsNull(objs[1]));
  EXPECT_FALSE(engine::IsNull(inst));  // instances are the scene's, not the bundle's
  // b is still in scope, so it is Unload that takes the name off the loaded bundles.
  EXPECT_EQ(content::AssetBundle::FindLoaded("ui/sample.ab"), nullptr);
}
