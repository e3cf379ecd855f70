// The word filter with 10,000 words over 1 MiB of mixed CJK and Latin text,
// against the word-by-word rule and against `grep -F -f words` on the same
// text. The only listed word that occurs is the last one, near the end of
// the text, so every search goes through the whole text and the whole list.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <random>

#include "support/ratio_main.h"
#include "support/scratch_runtime.h"
#include "ui/trie.h"
#include "ui/utf16.h"
#include "ui/word_filter_reference.h"

extern char** environ;

namespace {

struct Workload {
  std::vector<std::u16string> words;
  std::u16string text;
  std::string textUtf8;
};

const Workload& Load() {
  static const Workload w = [] {
    Workload w;
    std::mt19937 rng(7);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    // Runs of Latin letters and of common CJK characters, spaces and line breaks.
    auto latin = [&] { return static_cast<char16_t>(u'a' + pick(26)); };
    auto cjk = [&] { return static_cast<char16_t>(0x4E00 + pick(3000)); };
    std::u16string text;
    std::string utf8;
    while (utf8.size() < (1u << 20) - 64) {
      std::u16string run;
      bool han = pick(2);
      for (int i = 2 + pick(6); i > 0; --i) run.push_back(han ? cjk() : latin());
      run.push_back(pick(12) ? u' ' : u'\n');
      text += run;
      utf8 += Core::Utf16ToUtf8(run);
    }
    // Words of the same kinds that the text does not hold; the last one is
    // appended near its end.
    while (w.words.size() < 9999) {
      std::u16string word;
      bool han = pick(2);
      for (int i = han ? 3 + pick(2) : 6 + pick(3); i > 0; --i) word.push_back(han ? cjk() : latin());
      if (text.find(word) == std::u16string::npos) w.words.push_back(word);
    }
    std::u16string last = u"\u654F\u611F\u8BCDzz";
    w.words.push_back(last);
    text += last + u"\n";
    w.text = text;
    w.textUtf8 = utf8 + Core::Utf16ToUtf8(last + u"\n");
    return w;
  }();
  return w;
}

void BM_TrieFilter(benchmark::State& state) {
  const Workload& w = Load();
  Core::Trie trie;
  trie.SetWords(w.words);
  Core::NullableString text = w.textUtf8;
  for (auto _ : state) {
    std::string out = trie.Filter(text);
    benchmark::DoNotOptimize(out);
    if (!out.ends_with(" *****\n")) state.SkipWithError("wrong result");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.textUtf8.size()));
}

void BM_WordByWord(benchmark::State& state) {
  const Workload& w = Load();
  for (auto _ : state) {
    std::u16string out = uitest::ReferenceFilter(w.words, w.text);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.textUtf8.size()));
}

// grep as a subprocess over files in a scratch directory; each iteration is
// one run of grep, start-up and pattern compilation included.
void BM_GrepF(benchmark::State& state) {
  const Workload& w = Load();
  benchsupport::ScratchRuntime scratch("ui-bench");
  const std::string words = (scratch.Dir() / "words").string(), text = (scratch.Dir() / "text").string();
  {
    std::ofstream f(words, std::ios::binary);
    for (const auto& word : w.words) f << Core::Utf16ToUtf8(word) << '\n';
    std::ofstream t(text, std::ios::binary);
    t << w.textUtf8;
  }
  const char* argv[] = {"grep", "-F", "-f", words.c_str(), text.c_str(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "grep", &fa, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("cannot start grep");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("grep found nothing");
  }
  posix_spawn_file_actions_destroy(&fa);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.textUtf8.size()));
}

}  // namespace

BENCHMARK(BM_TrieFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordByWord)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GrepF)->Unit(benchmark::kMillisecond)->UseManualTime();

GC_BENCH_RATIOS({{"BM_TrieFilter", "BM_WordByWord/iterations:1", "bytes_per_second"},
                 {"BM_TrieFilter", "BM_GrepF/manual_time", "bytes_per_second"}});
