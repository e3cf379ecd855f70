// Mixing 32 playing sources for 60 s of output, measured against real time:
// how many seconds of audio one second of mixing makes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/engine/audio/audio_mixer.h"
#include "platform/engine/audio/audio_source.h"
#include "platform/engine/runtime.h"
#include "support/ratio_main.h"

namespace {

constexpr double kSeconds = 60;

std::shared_ptr<engine::AudioClip> Tone(int channels, int rate, double hz) {
  std::vector<float> pcm;
  for (int i = 0; i < 2 * rate; ++i)
    for (int c = 0; c < channels; ++c) pcm.push_back(0.05f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate)));
  return std::make_shared<engine::AudioClip>("tone", channels, rate, std::move(pcm));
}

// A game's mix: half of the sources stereo at the output rate, half mono at
// 44.1 kHz with a pitch, all looping two-second clips.
void BM_Mix32Sources60s(benchmark::State& state) {
  engine::Debug::SetConsoleEnabled(false);
  engine::Runtime rt(engine::RuntimeConfig{});
  std::vector<std::shared_ptr<engine::AudioClip>> clips = {Tone(2, 48000, 440), Tone(1, 44100, 330)};
  for (int i = 0; i < 32; ++i) {
    auto* s = engine::SceneObject::Create("source")->AddComponent<engine::AudioSource>();
    s->SetClip(clips[static_cast<size_t>(i % 2)].get());
    s->SetLoop(true);
    s->SetVolume(0.5f);
    if (i % 2) s->SetPitch(0.75f + 0.05f * static_cast<float>(i % 8));
    s->Play();
  }
  for (auto _ : state) {
    engine::AudioMixer mixer;  // the null device
    for (int f = 0; f < 60 * 60; ++f) mixer.Advance(1.0 / 60);  // 60 frames per second
    benchmark::DoNotOptimize(mixer.FramesMixed());
  }
  state.counters["x_real_time"] = benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Mix32Sources60s)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchratio::Collector c;
  benchmark::RunSpecifiedBenchmarks(&c);
  benchmark::Shutdown();
  std::printf("\nratio (seconds of audio mixed / real seconds), same run:\n  %-48s %.1f (goal: at least 500)\n",
              "BM_Mix32Sources60s", c.values["BM_Mix32Sources60s/real_time"]["x_real_time"]);
  return 0;
}
