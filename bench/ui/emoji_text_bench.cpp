// An emoji text of 200 characters with 20 emoji, laid out and built into its
// mesh, against a plain text of the same display string.
#include "platform/engine/runtime.h"
#include "platform/engine/ui/canvas.h"
#include "platform/engine/ui/rect_transform.h"
#include "support/ratio_main.h"
#include "ui/emoji_text.h"

namespace {

// Tab-separated rows under a header line; 1f600 and 1f602 are the two code points Scene puts into
// its text, so both have to stay listed here.
const char* kTable =
    "code\tname\tgroup\tx\ty\tsize\tfile\n"
    "[1f600]\tgrin\tface\t0\t0.75\t0.25\t1f600.png\n"
    "[1f602]\tjoy\tface\t0.25\t0.75\t0.25\t1f602.png\n";

struct Scene {
  // Declared first, so the runtime is up before the emoji manager is constructed and goes down
  // after it.
  engine::Runtime rt{engine::RuntimeConfig{}};
  Core::EmojiManager emoji;
  ui::RectTransform* canvas;
  std::string text;  // 180 letters and spaces, 20 emoji
  Scene() {
    emoji.LoadTable(kTable, "emoji.txt");
    // Hands out the address of a member, so a Scene must stay where it was built; S() keeps the
    // one instance in static storage.
    Core::EmojiManager::SetRoot(&emoji);
    auto* so = engine::SceneObject::Create("Canvas");
    canvas = so->AddComponent<ui::RectTransform>();
    so->AddComponent<ui::Canvas>()->UpdateLayout();
    const char* words[] = {"lorem ", "ipsum ", "dolor ", "sit ", "amet "};
    int letters = 0;
    for (int i = 0; letters < 180; ++i) {
      std::string w = words[i % 5];
      w = w.substr(0, std::min<size_t>(w.size(), static_cast<size_t>(180 - letters)));
      text += w;
      letters += static_cast<int>(w.size());
      // After every second word the two emoji take turns: i = 1 adds U+1F600, i = 3 adds U+1F602.
      if (i % 2 == 1 && i / 2 < 20) text += i % 4 == 1 ? "\U0001F600" : "\U0001F602";
    }
  }
  template <class T>
  T* Make() {
    auto* rt = engine::SceneObject::Create("Label")->AddComponent<ui::RectTransform>();
    rt->SetParent(canvas, false);
    rt->SetSizeDelta({400, 600});
    T* t = rt->GetSceneObject()->template AddComponent<T>();
    t->SetFontSize(20);
    return t;
  }
};

Scene& S() {
  static Scene s;
  return s;
}

template <class T>
void Build(benchmark::State& state, T* t) {
  size_t verts = 0;
  for (auto _ : state) {
    t->CachedTextGenerator().Invalidate();  // lay out again, not only rebuild
    t->SetVerticesDirty();
    verts += static_cast<size_t>(t->GetMesh().VertexCount());
  }
  benchmark::DoNotOptimize(verts);
}

void BM_EmojiText(benchmark::State& state) {
  // Static because the library calls this function again while it settles the iteration count: the
  // label is built once, outside the timed loop.
  static Core::EmojiText* t = [] {
    auto* e = S().Make<Core::EmojiText>();
    e->SetText(S().text);
    return e;
  }();
  Build(state, t);
}

void BM_PlainText(benchmark::State& state) {
  static ui::Text* t = [] {
    auto* p = S().Make<ui::Text>();
    std::string display;
    // Only the display string written to the second argument is used, so the plain label shows the
    // same characters without any emoji handling.
    S().emoji.GetEmojiList(S().text, display);
    p->SetText(display);
    return p;
  }();
  Build(state, t);
}

}  // namespace

BENCHMARK(BM_EmojiText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainText)->Unit(benchmark::kMicrosecond);

GC_BENCH_RATIOS({{"BM_EmojiText", "BM_PlainText", "real_time"}});
