// The mixer heard through its output: tones made here, encoded with
// libsndfile, played by audio sources and measured in what came out.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/content/asset_bundle.h"
#include "platform/content/stream.h"
#include "platform/engine/audio/audio_mixer.h"
#include "platform/engine/audio/audio_source.h"
#include "support/test_env.h"

using namespace engine;

namespace {

// Returns interleaved samples with the same value in every channel, starting at phase 0. The
// length is rounded to whole frames: 0.25 s at 48000 Hz in two channels is 12000 frames, so 24000
// floats. The RMS level over whole cycles is amp / sqrt(2), about 0.354 for the default, which the
// level checks below build on.
std::vector<float> Sine(double hz, int rate, double seconds, int channels = 1, float amp = 0.5f) {
  std::vector<float> pcm;
  auto n = static_cast<size_t>(std::llround(seconds * rate));
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < channels; ++c) pcm.push_back(amp * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate)));
  return pcm;
}

// The left channel of [from, to) seconds of a stereo mix.
struct Window {
  std::vector<float> s;
  // Seconds become frame numbers at 48 kHz, the rate of every mix measured here. A range that runs
  // past the end of the mix is cut short, so the window can hold less than was asked for, or
  // nothing.
  Window(const std::vector<float>& stereo, double from, double to) {
    for (auto i = static_cast<size_t>(from * 48000); i < static_cast<size_t>(to * 48000) && 2 * i < stereo.size(); ++i)
      s.push_back(stereo[2 * i]);
  }
  // Summed in double so that tens of thousands of small squares keep their precision. An empty
  // window measures 0, the same as silence.
  double Rms() const {
    double e = 0;
    for (float v : s) e += double(v) * v;
    return s.empty() ? 0 : std::sqrt(e / s.size());
  }
  // A sine changes sign twice per cycle, hence the division by two. One crossing more or less at
  // the edges shifts the result by 1 / (2 * length): 0.6 Hz over 0.9 s but 2.5 Hz over 0.2 s, so
  // short windows need wider tolerances.
  double Hz() const {  // from the zero crossings
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i) crossings += (s[i - 1] < 0) != (s[i] < 0);
    return crossings / 2.0 / (s.size() / 48000.0);
  }
};

// Keeps the mix in memory.
struct Capture final : AudioDevice {
  // Not owned. The vector has to outlive the mixer that holds this device, so the tests declare it
  // before the mixer.
  std::vector<float>* out;
  explicit Capture(std::vector<float>* o) : out(o) {}
  void Write(const float* stereo, size_t frames) override { out->insert(out->end(), stereo, stereo + 2 * frames); }
};

class Audio : public testenv::EngineTest {
 protected:
  // Hands the source a bare pointer to the clip. The caller keeps the shared_ptr in the scope in
  // which the source plays.
  AudioSource* Source(const std::shared_ptr<AudioClip>& clip) {
    auto* s = SceneObject::Create("speaker")->AddComponent<AudioSource>();
    s->SetClip(clip.get());
    return s;
  }
};

}  // namespace

TEST_F(Audio, TheFileWriterRecordsATonesFrequencyLevelAndLength) {
  struct Case {
    const char* what;
    AudioFileFormat format;
    int rate;
    float volume, pitch;
    // These follow from the pitch alone: 440 * pitch and 1 / pitch. A 44.1 kHz clip at pitch 0.5
    // gives 220 Hz for 2 s, since the clip's own rate must not change the tone.
    double hz, seconds;  // expected in the output
  } cases[] = {
      {"WAV", AudioFileFormat::Wav16, 48000, 1, 1, 440, 1.0},
      {"FLAC at half volume", AudioFileFormat::Flac16, 48000, 0.5f, 1, 440, 1.0},
      {"Ogg Vorbis", AudioFileFormat::OggVorbis, 48000, 1, 1, 440, 1.0},
      {"pitch 2", AudioFileFormat::Wav16, 48000, 1, 2, 880, 0.5},
      {"a 44.1 kHz clip", AudioFileFormat::Flac16, 44100, 1, 1, 440, 1.0},
      {"a 44.1 kHz clip at pitch 0.5", AudioFileFormat::Wav16, 44100, 1, 0.5f, 220, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto clip = AudioClip::Decode("tone", EncodeAudio(Sine(440, c.rate, 1.0), 1, c.rate, c.format));
    ASSERT_EQ(clip->Frequency(), c.rate);
    ASSERT_NEAR(clip->Length(), 1.0, 1e-3);
    std::string path = dir_ / "mix.wav";
    auto mixer = std::make_unique<AudioMixer>(std::make_unique<WavFileDevice>(path, AudioMixer::kSampleRate));
    AudioSource* s = Source(clip);
    s->SetVolume(c.volume);
    s->SetPitch(c.pitch);
    s->Play();
    // Longer than the longest tone (2 s), so that each case leaves at least 0.49 s of tail in
    // which to check for silence.
    Frames(25, 0.1);  // 2.5 s
    EXPECT_FALSE(s->IsPlaying()) << "a source that ends stops";
    // The device goes with its mixer, so the file is read below only when nothing writes to it any
    // more.
    mixer.reset();
    Object::Destroy(s->GetSceneObject());

    std::string file = testenv::ReadFile(path);
    DecodedAudio out = DecodeAudio(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    ASSERT_EQ(out.channels, 2);
    ASSERT_EQ(out.frequency, 48000);
    // 2.5 * 48000. The frames after the clip's end are written too, as silence.
    EXPECT_EQ(out.Frames(), 120000) << "2.5 s of frames, the whole run";
    // The margins keep the tone's start and end out of both windows. For pitch 2 the tone is
    // measured from 0.05 to 0.45 s and the silence from 0.51 s on.
    Window tone(out.pcm, 0.05, c.seconds - 0.05), after(out.pcm, c.seconds + 0.01, 2.5);
    EXPECT_NEAR(tone.Hz(), c.hz, 2.0);
    EXPECT_NEAR(tone.Rms(), 0.5 * c.volume / std::sqrt(2.0), 0.01);
    EXPECT_LT(after.Rms(), 1e-3) << "silent once the clip ended";
    // Dropping the first float shifts the interleaving by one, so the right channel lands on the
    // even positions that Window reads.
    Window right(std::vector<float>(out.pcm.begin() + 1, out.pcm.end()), 0.05, c.seconds - 0.05);
    EXPECT_NEAR(right.Rms(), tone.Rms(), 1e-3) << "a mono clip plays on both channels";
  }
}

TEST_F(Audio, LoopPauseMuteAndStop) {
  std::vector<float> mix;
  AudioMixer mixer(std::make_unique<Capture>(&mix));
  // 0.25 s holds exactly 110 cycles of 440 Hz, so the clip's end joins its start at the same phase
  // and a correct loop adds no jump or extra crossing.
  auto clip = std::make_shared<AudioClip>("tone", 2, 48000, Sine(440, 48000, 0.25, 2));
  AudioSource* s = Source(clip);
  s->SetLoop(true);
  s->Play();
  Frames(3, 0.1);  // 0.3 s: once round and 0.05 s into the second
  EXPECT_TRUE(s->IsPlaying());
  EXPECT_NEAR(s->Time(), 0.05, 1e-4);
  s->Pause();
  Frames(2, 0.1);  // 0.3 .. 0.5 paused
  EXPECT_FALSE(s->IsPlaying());
  EXPECT_NEAR(s->Time(), 0.05, 1e-4) << "pausing keeps the position";
  s->UnPause();
  s->SetMute(true);
  Frames(1, 0.1);  // 0.5 .. 0.6 muted
  EXPECT_NEAR(s->Time(), 0.15, 1e-4) << "a muted source advances";
  s->SetMute(false);
  // The position goes from 0.15 s past the clip's end at 0.25 s and round to 0.10 s.
  Frames(2, 0.1);  // 0.6 .. 0.8 audible, across the loop point
  s->Stop();
  // Stop rewinds to the start, where Pause above kept the position.
  EXPECT_EQ(s->Time(), 0);
  Frames(1, 0.1);  // 0.8 .. 0.9 stopped

  // 0.9 s * 48000 frames in two channels: paused, muted and stopped stretches still produce
  // frames, which keeps the times below in line with the steps above.
  ASSERT_EQ(mix.size(), 2u * 43200);
  const double full = 0.5 / std::sqrt(2.0);
  EXPECT_NEAR(Window(mix, 0, 0.3).Rms(), full, 0.01);
  EXPECT_NEAR(Window(mix, 0, 0.3).Hz(), 440, 4) << "looping without a seam";
  EXPECT_LT(Window(mix, 0.3, 0.5).Rms(), 1e-6) << "paused";
  EXPECT_LT(Window(mix, 0.5, 0.6).Rms(), 1e-6) << "muted";
  EXPECT_NEAR(Window(mix, 0.6, 0.8).Rms(), full, 0.01);
  EXPECT_NEAR(Window(mix, 0.6, 0.8).Hz(), 440, 6);
  EXPECT_LT(Window(mix, 0.8, 0.9).Rms(), 1e-6) << "stopped";
  // Sample-exact continuity after un-pausing: the output at 0.5 s + 0.1 s of
  // mute picks up the clip at 0.15 s.
  EXPECT_NEAR(mix[2 * 28800], clip->Pcm()[2 * 7200], 1e-5);
}

TEST_F(Audio, SourcesSumAndAnInactiveSourceDoesNotPlay) {
  std::vector<float> mix;
  AudioMixer mixer(std::make_unique<Capture>(&mix));
  // A constant level makes the sum readable from a single sample: two sources at 0.25 give 0.5.
  // The clip lasts 0.1 s.
  auto clip = std::make_shared<AudioClip>("dc", 1, 48000, std::vector<float>(4800, 0.25f));
  AudioSource* a = Source(clip);
  AudioSource* b = Source(clip);
  a->Play();
  b->Play();
  SceneObject* off = SceneObject::Create("off");
  off->SetActive(false);
  AudioSource* c = off->AddComponent<AudioSource>();
  c->SetClip(clip.get());
  c->Play();
  EXPECT_FALSE(c->IsPlaying());
  Frames(1, 0.05);
  EXPECT_FLOAT_EQ(mix[0], 0.5f);
  // The right channel of the last of the 2400 frames that 0.05 s makes.
  EXPECT_FLOAT_EQ(mix[2 * 2399 + 1], 0.5f);
  // Only half of the clip has played by now, so b stops because of the deactivation and not
  // because its clip ran out.
  b->GetSceneObject()->SetActive(false);
  EXPECT_FALSE(b->IsPlaying()) << "deactivating stops";
  Object::Destroy(clip.get());
  Frames(1, 0.05);
  EXPECT_FALSE(a->IsPlaying()) << "a destroyed clip stops its source";
  EXPECT_EQ(mix.size(), 2u * 4800);
}

TEST_F(Audio, BundlesDecodeTheirClipsAndLeaveOutOneThatDoesNot) {
  // The template below names its component by the string "AudioSource", which has to be registered
  // before the bundle can build it.
  RegisterAudioComponents();
  content::BundleDesc b;
  b.name = "sounds.ab";
  auto audio = [](std::string name, std::vector<uint8_t> data) {
    content::ObjectDesc o;
    o.kind = content::ObjectKind::Audio;
    o.name = std::move(name);
    o.audio.data = std::move(data);
    return o;
  };
  b.objects.push_back(audio("beep", EncodeAudio(Sine(440, 22050, 0.5, 2), 2, 22050, AudioFileFormat::Flac16)));
  // A RIFF marker with three bytes after it: it starts like a WAV file but holds no usable header.
  b.objects.push_back(audio("broken", {'R', 'I', 'F', 'F', 1, 2, 3}));
  content::ObjectDesc t;
  t.kind = content::ObjectKind::Template;
  t.name = "Speaker";
  content::NodeDesc n;
  n.name = "Speaker";
  // ":beep" names the clip in this same bundle. The pitch of 9 is out of range on purpose, to see
  // it come back as 3.
  n.components.push_back({"AudioSource", true, R"({"clip": {"$asset": ":beep"}, "volume": 0.5, "loop": true, "pitch": 9})"});
  t.nodes.push_back(n);
  b.objects.push_back(t);
  content::MemoryStream st(content::EncodeBundle(b));

  std::vector<std::string> errors;
  // Set before the load and removed before "broken" is asked for, so the one error expected below
  // must come from loading the bundle or "beep". The handler writes to a local vector and must not
  // outlive it.
  uint64_t h = Debug::AddLogHandler([&](const std::string& m, const std::string&, LogType type) {
    if (type == LogType::Error) errors.push_back(m);
  });
  auto bundle = content::AssetBundle::LoadFromStream(st);
  ASSERT_TRUE(bundle);
  auto* beep = dynamic_cast<AudioClip*>(bundle->LoadAsset("beep"));
  Debug::RemoveLogHandler(h);
  ASSERT_TRUE(beep);
  EXPECT_EQ(beep->Channels(), 2);
  EXPECT_EQ(beep->Frequency(), 22050);
  // Samples are counted per channel: 22050 * 0.5, not doubled for stereo.
  EXPECT_EQ(beep->Samples(), 11025);
  EXPECT_EQ(bundle->LoadAsset("broken"), nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("The audio clip broken cannot be decoded"), std::string::npos) << errors[0];

  auto* tmpl = dynamic_cast<SceneObject*>(bundle->LoadAsset("Speaker"));
  ASSERT_TRUE(tmpl);
  SceneObject* copy = content::Instantiate(tmpl);
  auto* src = copy->GetComponent<AudioSource>();
  ASSERT_TRUE(src);
  // The copy refers to the very clip that LoadAsset returned, not to a second decoded one.
  EXPECT_EQ(src->Clip(), beep);
  EXPECT_EQ(src->Volume(), 0.5f);
  EXPECT_TRUE(src->Loop());
  EXPECT_EQ(src->Pitch(), 3.0f) << "clamped";
  bundle->Unload(true);
}

TEST_F(Audio, PitchedPlaybackInterpolatesLinearlyUpToTheClipsEnd) {
  // Ramps of 101 frames, mono and three channels (the first two heard), at
  // 44.1 kHz with a pitch, mixed in uneven blocks against direct interpolation.
  for (int channels : {1, 3}) {
    SCOPED_TRACE(channels);
    const int64_t n = 101;
    // The second channel is negated, so swapped or blended channels would show in the comparison.
    std::vector<float> pcm;
    for (int64_t i = 0; i < n; ++i)
      for (int c = 0; c < channels; ++c) pcm.push_back(0.01f * static_cast<float>(i) * (c == 1 ? -1.0f : 1.0f));
    auto clip = std::make_shared<AudioClip>("ramp", channels, 44100, pcm);
    AudioSource* s = Source(clip);
    s->SetPitch(1.3f);
    s->SetVolume(0.5f);
    s->Play();
    // Clip frames per output frame, about 1.194. The pitch is written as 1.3f because the source
    // holds it as a float; the double 1.3 would drift away from it.
    const double step = static_cast<double>(1.3f) * 44100 / 48000;
    std::vector<float> out;
    // 105 output frames in all. The clip ends after about 84.6, inside the last block, and the odd
    // sizes show that the fractional position carries over from one call to the next.
    for (size_t block : {7u, 1u, 33u, 64u}) {
      std::vector<float> b(2 * block);
      AudioMixer::Mix(b.data(), block);
      out.insert(out.end(), b.begin(), b.end());
    }
    ASSERT_LT(static_cast<double>(n) / step, out.size() / 2.0) << "the blocks run past the clip's end";
    for (size_t i = 0; i < out.size() / 2; ++i) {
      double p = static_cast<double>(i) * step;
      for (int c = 0; c < 2; ++c) {
        const int sc = channels == 1 ? 0 : c;  // mono in both
        double want = 0;
        if (p < static_cast<double>(n)) {
          auto a = static_cast<int64_t>(p);
          double va = pcm[static_cast<size_t>(a * channels + sc)];
          // Past the last frame the clip counts as 0, so it fades out within one step. At i = 84,
          // p is about 100.33: va is 1, vb is 0, and half volume gives about 0.336.
          double vb = a + 1 < n ? pcm[static_cast<size_t>((a + 1) * channels + sc)] : 0.0;
          want = 0.5 * (va + (vb - va) * (p - static_cast<double>(a)));
        }
        ASSERT_NEAR(out[2 * i + static_cast<size_t>(c)], want, 1e-5) << "frame " << i << " channel " << c;
      }
    }
    EXPECT_FALSE(s->IsPlaying()) << "a clip that ends stops its source";
    // The next round mixes all playing sources again and this clip dies with the loop body, so its
    // source goes first.
    Object::Destroy(s->GetSceneObject());
  }
}

TEST_F(Audio, AClipOfMoreSamplesThanTheCapIsRefusedNamingIt) {
  // Eight channels of silence: a few KB of FLAC for 64 MiB of samples.
  const int64_t frames = kMaxClipSamples / 8;
  auto flac = [](int64_t n) { return EncodeAudio(std::vector<float>(n * 8), 8, 48000, AudioFileFormat::Flac16); };
  auto full = AudioClip::Decode("full", flac(frames));
  EXPECT_EQ(full->Samples(), frames) << "a clip of the cap itself decodes";
  // Frees the 64 MiB before the next clip is built.
  full.reset();

  // One frame more, which in eight channels is 8 samples over the cap.
  std::vector<uint8_t> over = flac(frames + 1);
  // The same file with its length unknown: the 36-bit sample count of the
  // stream info block (bytes 21..25 after the marker and block header) is 0.
  std::vector<uint8_t> unknown = over;
  ASSERT_EQ(std::memcmp(unknown.data(), "fLaC", 4), 0);
  // Only the low four bits belong to the sample count. The high four are part of the sample size
  // and have to stay.
  unknown[21] &= 0xf0;
  std::fill(unknown.begin() + 22, unknown.begin() + 26, uint8_t{0});
  // With the count gone, the declared length gives no warning, so the cap has to hold during
  // decoding too, and with the same message.
  for (const auto& [what, bytes] : {std::pair{"declared too long", &over}, {"of an unknown length", &unknown}}) {
    SCOPED_TRACE(what);
    try {
      AudioClip::Decode("music", *bytes);
      ADD_FAILURE() << "decoded";
    } catch (const AudioDecodeError& e) {
      EXPECT_STREQ(e.what(),
                   "The audio clip music cannot be decoded: it decodes to more than 16777216 samples (64 MiB), the "
                   "most a clip may hold");
    }
  }
  EXPECT_THROW(AudioClip("script", 1, 48000, std::vector<float>(kMaxClipSamples + 1)), std::invalid_argument);
}

TEST_F(Audio, AnOggFileWithMissingOrDamagedHeadersIsRefused) {
  // Refused before libsndfile sees it, which would keep the decoder's setup
  // of each such file (the sanitizer build finds that as a leak).
  std::vector<uint8_t> ogg = EncodeAudio(Sine(440, 8000, 0.1), 1, 8000, AudioFileFormat::OggVorbis);
  ASSERT_EQ(AudioClip::Decode("fine", ogg)->Samples(), 800);
  // Finds where the Ogg page starting at `at` ends. Its header has 27 bytes, the last of which
  // counts the segments; a table with one length byte per segment follows, and their sum is the
  // size of the body.
  auto pageEnd = [&](size_t at) {
    size_t body = 0;
    for (size_t i = 0; i < ogg[at + 26]; ++i) body += ogg[at + 27 + i];
    return at + 27 + ogg[at + 26] + body;
  };
  const size_t first = pageEnd(0), audio = pageEnd(first);  // identification; comment and setup
  ASSERT_LT(audio, ogg.size());
  auto cut = [&](size_t n) { return std::vector<uint8_t>(ogg.begin(), ogg.begin() + static_cast<long>(n)); };
  // XOR with a nonzero value always changes the byte, whatever it held. The checksum that each Ogg
  // page carries then no longer matches.
  auto changed = [&](size_t at) {
    std::vector<uint8_t> b = ogg;
    b[at] ^= 0x5a;
    return b;
  };
  // The right marker, but everything after it is filled with 7, which makes no valid page header.
  std::vector<uint8_t> notVorbis = {'O', 'g', 'g', 'S'};
  notVorbis.resize(200, 7);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"cut inside the first page", cut(first - 4)},
      {"the first page alone", cut(first)},
      {"cut inside the setup header", cut((first + audio) / 2)},
      {"cut one byte before the audio", cut(audio - 1)},
      {"a byte of the identification header changed", changed(40)},
      {"a byte of the comment header changed", changed(first + 40)},
      {"a byte of the setup header changed", changed(audio - 40)},
      {"not an Ogg page at all", notVorbis},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      AudioClip::Decode("bad", c.bytes);
      ADD_FAILURE() << "decoded";
    } catch (const AudioDecodeError& e) {
      // rfind from position 0 tests for a prefix. The "an Ogg" in it tells this refusal apart from
      // other decoding errors.
      EXPECT_EQ(std::string(e.what()).rfind("The audio clip bad cannot be decoded: an Ogg", 0), 0u) << e.what();
    }
  }
}

TEST_F(Audio, TheRecordingsHeaderTurnsRF64WhenItsSizesPassFourGiB) {
  auto u32 = [](const std::array<uint8_t, 80>& h, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, h.data() + at, 4);
    return v;
  };
  auto u64 = [](const std::array<uint8_t, 80>& h, size_t at) {
    uint64_t v = 0;
    std::memcpy(&v, h.data() + at, 8);
    return v;
  };
  // The header takes 80 bytes, so the RIFF size is the data plus 72. This much data makes it
  // exactly 0xffffffff; one more frame of 4 bytes no longer fits.
  const uint64_t lastWav = 0xffffffffull - 72;  // the RIFF size (file size - 8) still fits in 32 bits
  struct Case {
    uint64_t data;
    bool rf64;
  } cases[] = {{0, false}, {4000, false}, {lastWav, false}, {lastWav + 4, true}, {4'380'000'000ull, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    auto h = WavHeader(c.data, 2, 48000);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), c.rf64 ? "RF64" : "RIFF");
    // The JUNK chunk holds the place of ds64, so the header is 80 bytes long in both forms and the
    // samples start at the same offset.
    EXPECT_EQ(std::string(h.begin() + 12, h.begin() + 16), c.rf64 ? "ds64" : "JUNK");
    // In RF64 the 32-bit sizes are all ones, which sends the reader to the 64-bit ones in ds64.
    EXPECT_EQ(u32(h, 4), c.rf64 ? 0xffffffffu : c.data + 72);
    EXPECT_EQ(u32(h, 76), c.rf64 ? 0xffffffffu : c.data);
    EXPECT_EQ(u64(h, 20), c.rf64 ? c.data + 72 : 0);
    EXPECT_EQ(u64(h, 28), c.rf64 ? c.data : 0);
    // A frame is two channels of 16 bits, 4 bytes.
    EXPECT_EQ(u64(h, 36), c.rf64 ? c.data / 4 : 0) << "frames";
    EXPECT_EQ(u32(h, 60), 48000u);
  }
  // A reader sees the whole length of a 4.38 GB recording: its header over a
  // sparse file of that size.
  const uint64_t data = 4'380'000'000ull;
  std::string path = dir_ / "long.wav";
  auto h = WavHeader(data, 2, 48000);
  testenv::WriteFile(path, std::string(h.begin(), h.end()));
  // Extends the file without writing the samples, so the test needs hardly any disk space where
  // files can be sparse.
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(80 + data)), 0);
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_TRUE(f) << sf_strerror(nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_PCM_16);
  EXPECT_EQ(info.frames, static_cast<sf_count_t>(data / 4));
  EXPECT_EQ(info.channels, 2);
  sf_close(f);
}

TEST_F(Audio, AWriteThatFailsStopsTheRecordingAndKeepsTheError) {
  // A file size limit of 64 KiB (SIGXFSZ ignored, so the write fails with
  // EFBIG) cuts the recording inside its second 64 KiB.
  std::string path = dir_ / "cut.wav";
  {
    AudioMixer mixer(std::make_unique<WavFileDevice>(path, AudioMixer::kSampleRate));
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered. With the hard limit untouched, the process may raise it
    // again afterwards.
    small.rlim_cur = 64 << 10;
    // By default this signal ends the process, before write could return an error.
    auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 24000 frames of 4 bytes: the first call alone already passes the 65536 byte limit.
    mixer.Advance(0.5);  // 96 KB of samples
    mixer.Advance(0.5);
    // The limit holds for the whole process, so it is put back before anything else is written.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    // Both calls count in full, although the file took only part of the first.
    EXPECT_EQ(mixer.FramesMixed(), 48000) << "the mix goes on";
    EXPECT_EQ(mixer.Device().Error(), "Writing the audio output to " + path + " failed: File too large");
    mixer.Device().Close();
    EXPECT_NE(mixer.Device().Error(), "") << "still failed once closed";
  }
  // What was written has its header: the whole frames below the limit.
  std::string file = testenv::ReadFile(path);
  ASSERT_EQ(file.size(), 64u << 10);
  DecodedAudio out = DecodeAudio(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  // (65536 - 80) / 4 = 16364, with nothing left over, so the file ends on a whole frame.
  EXPECT_EQ(out.Frames(), ((64 << 10) - 80) / 4);
}
