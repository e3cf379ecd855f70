// The memory counted per area: each area rises by what its objects take and
// falls back when they go, and its peak keeps the most held at once.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/content/asset_bundle.h"
#include "platform/content/bundle_format.h"
#include "platform/content/stream.h"
#include "platform/engine/audio/audio_clip.h"
#include "platform/engine/memory_stats.h"
#include "platform/engine/text/font_atlas.h"
#include "platform/engine/texture.h"
#include "platform/lua/luabind.h"

namespace {

using engine::MemoryArea;
using engine::MemoryStats;

// Checks the byte counters by difference: a test reads an area's count first, makes or changes
// something, and compares later readings with that base. The counters are shared by the whole
// process, so what is already held drops out of the sums, and a test has to leave an area where it
// found it. Counts must match the base exactly once the objects are gone, while peaks are only
// checked from below, since something earlier may have pushed them higher.
TEST(MemoryStats, PeaksKeepTheMostHeldAtOnce) {
  const int64_t base = MemoryStats::Current(MemoryArea::Audio);
  MemoryStats::Add(MemoryArea::Audio, 1000);
  MemoryStats::Add(MemoryArea::Audio, -600);
  MemoryStats::Add(MemoryArea::Audio, 100);
  EXPECT_EQ(MemoryStats::Current(MemoryArea::Audio), base + 500);
  EXPECT_GE(MemoryStats::Peak(MemoryArea::Audio), base + 1000);
  // Brings the sum of this test's own changes back to zero: 1000 - 600 + 100 - 500.
  MemoryStats::Add(MemoryArea::Audio, -500);
  EXPECT_STREQ(MemoryStats::Name(MemoryArea::GlyphAtlases), "glyph atlases");
}

// Each area with what raises it: the bytes it should rise by while the
// object lives (at least, for the Lua VM), and nothing left after.
TEST(MemoryStats, EachAreaCountsItsObjectsWhileTheyLive) {
  struct Case {
    const char* what;
    MemoryArea area;
    // A shared_ptr<void> lets unrelated types share one table and still runs the right destructor
    // when it is dropped.
    std::function<std::shared_ptr<void>()> make;
    int64_t bytes;
    // Set where the exact size is up to the Lua library, so only a lower bound can be checked.
    bool atLeast;
  } cases[] = {
      {"a texture's pixels", MemoryArea::Textures, [] { return engine::Texture2D::Create(16, 8); }, 16 * 8 * 4, false},
      {"a glyph atlas with its texture", MemoryArea::GlyphAtlases,
       [] { return std::make_shared<engine::FontAtlas>(64); }, 64 * 64 * 5, false},
      {"a clip's samples", MemoryArea::Audio,
       [] { return std::make_shared<engine::AudioClip>("c", 2, 100, std::vector<float>(300)); }, 300 * 4, false},
      {"a Lua VM", MemoryArea::LuaHeap, [] { return std::make_shared<luabind::State>(); }, 1024, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t base = MemoryStats::Current(c.area);
    {
      // Lives only to the end of the inner block, so the check after the block sees the count
      // without it.
      auto held = c.make();
      const int64_t now = MemoryStats::Current(c.area) - base;
      if (c.atLeast) EXPECT_GE(now, c.bytes);
      else EXPECT_EQ(now, c.bytes);
      EXPECT_GE(MemoryStats::Peak(c.area), base + now);
    }
    EXPECT_EQ(MemoryStats::Current(c.area), base);
  }
}

TEST(MemoryStats, TexturesFollowTheirPixelsAndTheirArea) {
  const int64_t tex = MemoryStats::Current(MemoryArea::Textures);
  const int64_t glyphs = MemoryStats::Current(MemoryArea::GlyphAtlases);
  auto t = engine::Texture2D::Create(2, 2);
  // Goes from 2 x 2 to 4 x 2 pixels: the 16 bytes counted at creation must be replaced by 32, not
  // added to them.
  ASSERT_TRUE(t->SetPixels(4, 2, std::vector<uint8_t>(4 * 2 * 4)));
  EXPECT_EQ(MemoryStats::Current(MemoryArea::Textures) - tex, 32);
  t->SetMemoryArea(MemoryArea::GlyphAtlases);
  EXPECT_EQ(MemoryStats::Current(MemoryArea::Textures), tex);
  EXPECT_EQ(MemoryStats::Current(MemoryArea::GlyphAtlases) - glyphs, 32);
  // The bytes must leave the area the texture is in now, not the one it was created in.
  t.reset();
  EXPECT_EQ(MemoryStats::Current(MemoryArea::GlyphAtlases), glyphs);
}

TEST(MemoryStats, AGlyphAtlasCountsTheGlyphsItKeepsAndItsGrowth) {
  const int64_t base = MemoryStats::Current(MemoryArea::GlyphAtlases);
  {
    engine::FontAtlas atlas(16, 64);
    atlas.Add(1, 10, 10, 0, 0, std::vector<uint8_t>(100, 255));
    atlas.Commit();
    // Five bytes per atlas pixel plus the glyph's own 100: 1280 + 100 = 1380.
    EXPECT_EQ(MemoryStats::Current(MemoryArea::GlyphAtlases) - base, 16 * 16 * 5 + 100);
    atlas.Add(2, 12, 12, 0, 0, std::vector<uint8_t>(144, 255));  // does not fit: the atlas grows to 32 x 16
    atlas.Commit();
    EXPECT_EQ(atlas.Width() * atlas.Height(), 32 * 16);
    // The larger atlas replaces the old 1280 bytes, while both glyphs stay counted: 2560 + 244 =
    // 2804.
    EXPECT_EQ(MemoryStats::Current(MemoryArea::GlyphAtlases) - base, 32 * 16 * 5 + 100 + 144);
  }
  EXPECT_EQ(MemoryStats::Current(MemoryArea::GlyphAtlases), base);
}

TEST(MemoryStats, AnOpenBundleCountsItsFileUntilItGoes) {
  content::BundleDesc desc;
  desc.name = "counted.ab";
  content::ObjectDesc text;
  text.kind = content::ObjectKind::Text;
  text.name = "t";
  text.bytes = std::vector<uint8_t>(5000, 120);
  desc.objects.push_back(text);
  std::vector<uint8_t> file = content::EncodeBundle(desc);
  const int64_t base = MemoryStats::Current(MemoryArea::Bundles);
  content::MemoryStream stream(file);
  auto bundle = content::AssetBundle::LoadFromStream(stream);
  ASSERT_TRUE(bundle);
  // The whole encoded file is counted, not just the 5000 bytes of text in it.
  EXPECT_EQ(MemoryStats::Current(MemoryArea::Bundles) - base, static_cast<int64_t>(file.size()));
  bundle->Unload(true);
  bundle.reset();
  EXPECT_EQ(MemoryStats::Current(MemoryArea::Bundles), base);
}

}  // namespace
