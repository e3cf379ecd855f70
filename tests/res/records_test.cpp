/*
 * Checks the resource record and the name table without loading any bundle. Records are filled by
 * hand: a name gives the pure name, an array of engine objects gives the lookups by name, type and
 * index, and counts and completion handlers are driven by direct calls. The table tests cover
 * exact lookup, moving, and how long the records are held. Objects passed to a record are raw
 * pointers, so the fixture keeps them alive.
 */
#include <gtest/gtest.h>

#include "platform/content/assets.h"
#include "res/name_table.h"
#include "res/referenced_resource.h"
#include "res/res_manager.h"
#include "support/test_env.h"

using Core::ReferencedResource;

TEST(PureName, DerivedFromTheListedName) {
  // The results fit dropping each ".ab" wherever it stands and then the last extension. "x.y.z.ab"
  // becomes "x.y.z" and then "x.y"; "a.about.ab" loses ".ab" twice, which leaves "aout" with no
  // extension to drop.
  const std::pair<const char*, const char*> cases[] = {
      {"a.ab", "a"},         {"x.y.z.ab", "x.y"},   {"noext", "noext"},
      {"a.about.ab", "aout"}, {"ui/Login.asset.ab", "ui/Login"}, {"[en]Icons.png.ab", "[en]Icons"},
  };
  for (auto& [name, pure] : cases) {
    ReferencedResource r;
    r.SetName(std::string(name));
    EXPECT_EQ(r.PureName(), pure) << name;
  }
  ReferencedResource r;
  r.SetName(std::nullopt);
  EXPECT_FALSE(r.PureName().has_value());
}

// The manifest's name table: every listed name answers its own record, and
// nothing else answers (names that differ in length only, or by a prefix, an
// empty name, a name listed twice); the records are held until the table goes.
TEST(NameTable, AnswersExactlyTheListedNames) {
  std::vector<std::string> names = {"", "a", "a.ab", "a.ab.ab", "ui/login.ab", "[cn]ui/login.ab",
                                    std::string(300, 'x')};
  // The numbers run from 0 to 4999, so "b/bundle5000.ab" below is a near miss. So many names also
  // put the table's lookup under real load.
  for (int i = 0; i < 5000; ++i) names.push_back("b/bundle" + std::to_string(i) + ".ab");
  // The keys are views into names, so names is filled completely beforehand and not changed
  // afterwards; growing it now could leave the views dangling.
  std::vector<std::pair<std::string_view, Core::ResRef>> entries;
  for (const std::string& n : names) entries.emplace_back(n, std::make_shared<ReferencedResource>());
  Core::ResRef first = entries[4].second;
  entries.emplace_back(names[4], std::make_shared<ReferencedResource>());  // a repeat is left out
  std::weak_ptr<ReferencedResource> held = first;

  Core::NameTable table(entries);
  // There are 7 + 5000 = 5007 names but 5008 entries, as the repeated one does not count.
  EXPECT_EQ(table.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const Core::ResRef* r = table.Find(names[i]);
    ASSERT_NE(r, nullptr) << names[i];
    // For index 4 this also shows which of the two records won: the one listed first.
    EXPECT_EQ(*r, entries[i].second) << names[i];
  }
  for (const char* miss : {"b", "ui/login", "ui/login.ab ", "b/bundle5000.ab", "[en]ui/login.ab", "A"})
    EXPECT_EQ(table.Find(miss), nullptr) << miss;
  EXPECT_EQ(table.Find(std::string(299, 'x')), nullptr);

  Core::NameTable moved = std::move(table);
  // The table that was moved from answers null instead of reaching into storage it has given away.
  EXPECT_EQ(table.Find("a"), nullptr);
  EXPECT_EQ(*moved.Find("a"), entries[1].second);
  // With the entries and the local reference gone, the table is the last owner of the record, so
  // the weak pointer tells whether the table really holds it.
  entries.clear();
  first.reset();
  EXPECT_FALSE(held.expired());
  moved.clear();
  EXPECT_TRUE(held.expired());
  EXPECT_EQ(moved.Find("a"), nullptr);
}

// Makes named engine objects for the records. Each helper also stores the object in keep_, because
// the records are handed plain pointers and a test may drop its own reference.
class RecordObjects : public testenv::EngineTest {
 protected:
  std::shared_ptr<engine::Texture2D> Tex(const std::string& name) {
    auto t = engine::Texture2D::Create(1, 1, name);
    keep_.push_back(t);
    return t;
  }
  std::shared_ptr<content::Sprite> Spr(const std::string& name) {
    auto s = std::make_shared<content::Sprite>(name, nullptr, engine::Rect(), engine::Vector2(), 100.0f);
    keep_.push_back(s);
    return s;
  }
  Core::ResManager mgr_;  // its Language names the variant prefix
  std::vector<std::shared_ptr<engine::Object>> keep_;
};

TEST_F(RecordObjects, OneObjectOfTheTypeAnswersAnyName) {
  ReferencedResource r;
  auto t = Tex("Whatever");
  r.SetMainAndAllObjects(t.get(), std::vector<engine::Object*>{t.get()});
  EXPECT_EQ(r.GetObject("other", "Texture2D"), t.get());
  // The freedom in the name does not extend to the type: a record with just a texture has no
  // sprite to give.
  EXPECT_EQ(r.GetObject("other", "Sprite"), nullptr);
  EXPECT_EQ(r.GetObject<engine::Texture2D>("x"), t.get());
  EXPECT_EQ(r.MainObject(), t.get());
}

TEST_F(RecordObjects, LanguageTagIsDroppedFromKeysAndFirstObjectWins) {
  // The tag dropped from the keys depends on the current language, so the test first makes sure
  // that it is "cn".
  ASSERT_EQ(mgr_.Language(), "cn");
  ReferencedResource r;
  auto s = Spr("[cn]Icon");
  auto t = Tex("[cn]Icon");
  auto s2 = Spr("Icon");
  r.SetMainAndAllObjects(s.get(), std::vector<engine::Object*>{s.get(), t.get(), s2.get()});
  // Without the tag both sprites have the key "Icon", and the one earlier in the array keeps it.
  // The texture shares the name but not the type, so it does not collide.
  EXPECT_EQ(r.GetObject("Icon", "Sprite"), s.get());
  EXPECT_EQ(r.GetObject("Icon", "Texture2D"), t.get());
  EXPECT_EQ(r.GetObject<content::Sprite>("Icon"), s.get());
  // By engine name, in array order.
  EXPECT_EQ(r.GetObject("Icon"), s2.get());
  // The lookup without a type compares the engine's own names, so here the tag counts and has to
  // be given.
  EXPECT_EQ(r.GetObject("[cn]Icon"), s.get());
  EXPECT_EQ(r.GetAllAssets("Sprite"), (std::vector<engine::Object*>{s.get(), s2.get()}));
  EXPECT_EQ(r.GetObject(1), t.get());
  EXPECT_EQ(r.GetObject(3), nullptr);
  EXPECT_EQ(r.GetObject(-1), nullptr);
  // Index 1 holds the texture; asking for it as a sprite gives null and does not move on to the
  // next sprite.
  EXPECT_EQ(r.GetObject<content::Sprite>(1), nullptr);
}

TEST_F(RecordObjects, WithoutObjects) {
  ReferencedResource r;
  EXPECT_EQ(r.GetObject("a", "Sprite"), nullptr);
  EXPECT_EQ(r.GetObject(0), nullptr);
  // Before any array is set, lookup by name alone and GetAllAssets throw, whereas lookup by name
  // and type or by index answers null. Callers have to know which kind they use.
  EXPECT_THROW(r.GetObject("a"), engine::NullReferenceError);
  EXPECT_THROW(r.GetAllAssets("Sprite"), engine::NullReferenceError);
  r.SetMainAndAllObjects(nullptr, std::vector<engine::Object*>{});
  EXPECT_EQ(r.GetObject("a", "Sprite"), nullptr);  // an empty array makes no map
  // Objects destroyed with their bundle read as null, never dangle.
  auto t = Tex("t");
  r.SetMainAndAllObjects(t.get(), std::vector<engine::Object*>{t.get()});
  // keep_ still owns the memory, so it is the destroyed state of the object that makes the record
  // answer null.
  engine::Object::Destroy(t.get());
  EXPECT_EQ(r.GetObject(0), nullptr);
  EXPECT_EQ(r.MainObject(), nullptr);
}

TEST(RefCounting, ReleaseNeverGoesBelowZeroAndInactiveIgnoresIt) {
  // The warning is expected, so it is kept off the console; the handler below still receives it.
  engine::Debug::SetConsoleEnabled(false);
  std::vector<std::string> warnings;
  // The handler writes to a local vector, so it has to be removed by its token before the test
  // returns.
  auto token = engine::Debug::AddLogHandler([&](const std::string& c, const std::string&, engine::LogType t) {
    if (t == engine::LogType::Warning) warnings.push_back(c);
  });
  ReferencedResource r;
  r.Release();
  EXPECT_EQ(r.RefCount(), 0);
  ASSERT_EQ(warnings.size(), 1u);
  // The message shows the count before the release, which was 0 and stays there.
  EXPECT_EQ(warnings[0], "Release refObject that ref count[0] is <= 0");
  r.AddRef();
  r.AddRef();
  r.Release();
  EXPECT_EQ(r.RefCount(), 1);
  EXPECT_FALSE(r.IsUnused());
  // While inactive, a release is ignored but AddRef still counts: 1 stays 1 after the release and
  // then becomes 2.
  r.SetActive(false);
  r.Release();
  EXPECT_EQ(r.RefCount(), 1);
  r.AddRef();  // counts whatever Active is
  EXPECT_EQ(r.RefCount(), 2);
  engine::Debug::RemoveLogHandler(token);
  engine::Debug::SetConsoleEnabled(true);
}

TEST(Completion, HandlersRunOnceInOrder) {
  auto r = std::make_shared<ReferencedResource>();
  r->OnLoadAsyncCompleted(true);  // none registered: nothing happens
  std::vector<std::string> calls;
  // The sign at the end tells whether the handler was given the record it was registered on: "="
  // if so, "!" if not. With a failed load the expected entry is "a0=".
  r->Completed().push_back([&](bool ok, const Core::ResRef& rr) { calls.push_back(std::string("a") + (ok ? "1" : "0") + (rr == r ? "=" : "!")); });
  r->Completed().push_back([&](bool ok, const Core::ResRef&) { calls.push_back(std::string("b") + (ok ? "1" : "0")); });
  r->OnLoadAsyncCompleted(false);
  EXPECT_EQ(calls, (std::vector<std::string>{"a0=", "b0"}));
  EXPECT_TRUE(r->Completed().empty());
  // The list was emptied by the first completion, so a second one finds nobody to call and the
  // number of calls stays at 2.
  r->OnLoadAsyncCompleted(true);
  EXPECT_EQ(calls.size(), 2u);
  r->SetName(std::string("ui/a.ab"));
  EXPECT_EQ(r->ToString(), "Core.ReferencedResource - ui/a.ab");
}
