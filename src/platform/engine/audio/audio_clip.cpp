/*
 * Turns WAV, Ogg Vorbis and FLAC bytes into interleaved float samples and back, and keeps decoded
 * samples as clips that are counted in the memory statistics. Both directions run libsndfile over
 * a buffer in memory through one table of callbacks; Ogg data must first pass a header check. The
 * sample limit is applied to the declared length, again while blocks arrive, and once more when a
 * clip is built. Decoding fails with AudioDecodeError, encoding with std::runtime_error, and the
 * clip constructor refuses bad values with std::invalid_argument.
 */
#include "platform/engine/audio/audio_clip.h"

#include <ogg/ogg.h>
#include <sndfile.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstring>

#include "platform/engine/memory_stats.h"

namespace engine {

namespace {

// libsndfile's virtual I/O over a byte buffer, read-only or growing.
struct MemoryFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
  // When set, data and size are ignored and length and bytes come from this vector, which the
  // caller owns.
  std::vector<uint8_t>* out = nullptr;  // writing
  sf_count_t pos = 0;

  sf_count_t Length() const { return static_cast<sf_count_t>(out ? out->size() : size); }
  const uint8_t* Bytes() const { return out ? out->data() : data; }

  static MemoryFile& Of(void* p) { return *static_cast<MemoryFile*>(p); }
  static sf_count_t GetLength(void* p) { return Of(p).Length(); }
  static sf_count_t Seek(sf_count_t offset, int whence, void* p) {
    MemoryFile& f = Of(p);
    // Any whence other than SEEK_SET and SEEK_CUR counts from the end: length 100 and offset -10
    // give 90. A target past the end is accepted; a negative one fails and leaves pos alone.
    sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.pos : f.Length();
    sf_count_t to = base + offset;
    if (to < 0) return -1;
    f.pos = to;
    return f.pos;
  }
  static sf_count_t Read(void* dst, sf_count_t count, void* p) {
    MemoryFile& f = Of(p);
    // At length 100 and pos 96, a request for 16 bytes gives 4. With pos at 120 the difference is
    // -20, which the clamp turns into 0, so nothing is copied.
    sf_count_t n = std::clamp<sf_count_t>(f.Length() - f.pos, 0, count);
    if (n > 0) std::memcpy(dst, f.Bytes() + f.pos, static_cast<size_t>(n));
    f.pos += n;
    return n;
  }
  static sf_count_t Write(const void* src, sf_count_t count, void* p) {
    MemoryFile& f = Of(p);
    if (!f.out || count < 0) return 0;
    size_t end = static_cast<size_t>(f.pos + count);
    // Grows only when the write passes the end, so going back to patch a header keeps the data
    // behind it. A gap left by a seek past the end is filled with zeros.
    if (end > f.out->size()) f.out->resize(end);
    std::memcpy(f.out->data() + f.pos, src, static_cast<size_t>(count));
    f.pos += count;
    return count;
  }
  static sf_count_t Tell(void* p) { return Of(p).pos; }
};

// The file's state travels in the user pointer, so one table serves all open files.
SF_VIRTUAL_IO kVirtualIo = {&MemoryFile::GetLength, &MemoryFile::Seek, &MemoryFile::Read, &MemoryFile::Write,
                            &MemoryFile::Tell};

// libsndfile keeps the Vorbis decoder's setup (about 6 KB) when it refuses an
// Ogg stream whose header packets are missing or damaged. The three headers
// (identification, comment, setup) are read here first with libogg and
// libvorbis, and a stream that fails is refused before it reaches libsndfile.
// Answers what is wrong, or nothing.
class OggVorbisHeaders {
 public:
  OggVorbisHeaders(const uint8_t* data, size_t size) : data_(data), size_(size) {
    ogg_sync_init(&sync_);
    vorbis_info_init(&info_);
    vorbis_comment_init(&comment_);
  }
  ~OggVorbisHeaders() {
    // stream_ is set up only once Fault has read a serial number, so it is cleared only then.
    if (streamStarted_) ogg_stream_clear(&stream_);
    ogg_sync_clear(&sync_);
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
  }
  OggVorbisHeaders(const OggVorbisHeaders&) = delete;
  OggVorbisHeaders& operator=(const OggVorbisHeaders&) = delete;

  // Consumes the input as it goes, so it works once per object.
  std::string Fault() {
    ogg_page page;
    ogg_packet packet;
    if (!NextPage(page)) return "an Ogg file without a whole first page";
    ogg_stream_init(&stream_, ogg_page_serialno(&page));
    streamStarted_ = true;
    ogg_stream_pagein(&stream_, &page);
    if (ogg_stream_packetout(&stream_, &packet) != 1 || !packet.b_o_s ||
        vorbis_synthesis_idheader(&packet) == 0)
      return "an Ogg file that does not begin a Vorbis stream";
    // Vorbis gives the identification header a page to itself; another packet waiting behind it
    // means damage.
    if (ogg_stream_packetpeek(&stream_, nullptr) != 0 || vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0)
      return "an Ogg Vorbis stream with a damaged first header";
    // Collects the comment and setup headers. Zero from packetout means the packet needs another
    // page, a negative value means a gap in the data.
    for (int got = 0; got < 2;) {
      int r = ogg_stream_packetout(&stream_, &packet);
      if (r == 0) {
        if (!NextPage(page)) return "an Ogg Vorbis stream that ends inside its headers";
        ogg_stream_pagein(&stream_, &page);  // a page of another stream is ignored
        continue;
      }
      if (r < 0 || vorbis_synthesis_headerin(&info_, &comment_, &packet) != 0)
        return "an Ogg Vorbis stream with a missing or damaged header";
      ++got;
    }
    return {};
  }

 private:
  // The next whole page with a good checksum; damaged bytes are skipped.
  bool NextPage(ogg_page& page) {
    for (;;) {
      int r = ogg_sync_pageout(&sync_, &page);
      if (r == 1) return true;
      if (r < 0) continue;
      if (fed_ == size_) return false;
      // Feeds libogg in pieces, so 10000 bytes would go in as 4096, 4096 and 1808, and reading
      // stops as soon as the headers are complete.
      size_t n = std::min<size_t>(size_ - fed_, 4096);
      char* buf = ogg_sync_buffer(&sync_, static_cast<long>(n));
      if (!buf) return false;
      std::memcpy(buf, data_ + fed_, n);
      ogg_sync_wrote(&sync_, static_cast<long>(n));
      fed_ += n;
    }
  }

  // Borrowed: the caller's buffer must outlive this object.
  const uint8_t* data_;
  size_t size_, fed_ = 0;
  ogg_sync_state sync_;
  ogg_stream_state stream_;
  bool streamStarted_ = false;
  vorbis_info info_;
  vorbis_comment comment_;
};

std::string TooLong() {
  return "it decodes to more than " + std::to_string(kMaxClipSamples) + " samples (" +
         std::to_string(kMaxClipSamples * sizeof(float) >> 20) + " MiB), the most a clip may hold";
}

}  // namespace

DecodedAudio DecodeAudio(const uint8_t* data, size_t size) {
  if (size >= 4 && std::memcmp(data, "OggS", 4) == 0)
    if (std::string fault = OggVorbisHeaders(data, size).Fault(); !fault.empty()) throw AudioDecodeError(fault);
  MemoryFile mem{data, size};
  SF_INFO info{};
  SNDFILE* f = sf_open_virtual(&kVirtualIo, SFM_READ, &info, &mem);
  // Without a handle, sf_strerror(nullptr) tells why the last open failed.
  if (!f) throw AudioDecodeError(std::string("not a readable WAV, Ogg Vorbis or FLAC file (") + sf_strerror(nullptr) + ")");
  DecodedAudio out;
  out.channels = info.channels;
  out.frequency = info.samplerate;
  // Must precede the division by channels below. The handle is a plain pointer, so each throw from
  // here on closes it first.
  if (info.channels < 1 || info.channels > 64 || info.samplerate < 1) {
    sf_close(f);
    throw AudioDecodeError("the file declares " + std::to_string(info.channels) + " channels at " +
                           std::to_string(info.samplerate) + " Hz");
  }
  // A length the header declares (unknown: SF_COUNT_MAX) is refused before
  // decoding when it is too long; the samples are still counted as they
  // come, since a header may understate them.
  const int64_t cap = kMaxClipSamples;
  const bool declared = info.frames > 0 && info.frames != SF_COUNT_MAX;
  // Dividing avoids an overflow in frames times channels. With a cap of 1000 and 6 channels, 166
  // frames pass (996 samples) and 167 do not.
  if (declared && info.frames > cap / info.channels) {
    sf_close(f);
    throw AudioDecodeError(TooLong());
  }
  if (declared) out.pcm.reserve(static_cast<size_t>(info.frames * info.channels));
  const sf_count_t block = 4096;
  std::vector<float> buf(static_cast<size_t>(block * info.channels));
  for (;;) {
    sf_count_t n = sf_readf_float(f, buf.data(), block);
    if (n <= 0) break;
    const size_t need = out.pcm.size() + static_cast<size_t>(n * info.channels);
    if (need > static_cast<size_t>(cap)) {
      sf_close(f);
      throw AudioDecodeError(TooLong());
    }
    // With a cap of 1000, a capacity of 600 and a need of 650, doubling would give 1200, so 1000
    // is reserved.
    if (need > out.pcm.capacity())  // grows as usual, but never past the cap
      out.pcm.reserve(std::min(std::max(need, 2 * out.pcm.capacity()), static_cast<size_t>(cap)));
    out.pcm.insert(out.pcm.end(), buf.begin(), buf.begin() + n * info.channels);
  }
  // The error belongs to the handle, so it is read before the close.
  int err = sf_error(f);
  std::string why = err ? sf_strerror(f) : "";
  sf_close(f);
  if (err) throw AudioDecodeError("the file is damaged (" + why + ")");
  // A file that declares no frames gives an empty result instead of an error.
  if (out.pcm.empty() && size > 0 && info.frames > 0) throw AudioDecodeError("the file holds no readable samples");
  return out;
}

std::vector<uint8_t> EncodeAudio(const std::vector<float>& pcm, int channels, int frequency, AudioFileFormat format) {
  std::vector<uint8_t> bytes;
  MemoryFile mem;
  mem.out = &bytes;
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = frequency;
  info.format = format == AudioFileFormat::Wav16    ? SF_FORMAT_WAV | SF_FORMAT_PCM_16
                : format == AudioFileFormat::Flac16 ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                                                    : SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* f = sf_open_virtual(&kVirtualIo, SFM_WRITE, &info, &mem);
  if (!f) throw std::runtime_error(std::string("cannot encode audio: ") + sf_strerror(nullptr));
  // Samples beyond full scale are clipped in the conversion to integers; without this they could
  // wrap around.
  sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // An incomplete last frame is dropped: 7 samples in stereo are 3 frames.
  sf_count_t frames = channels > 0 ? static_cast<sf_count_t>(pcm.size() / static_cast<size_t>(channels)) : 0;
  sf_count_t n = sf_writef_float(f, pcm.data(), frames);
  // Closing finishes the file through the write callbacks, so bytes is complete only after it.
  sf_close(f);
  if (n != frames) throw std::runtime_error("cannot encode audio: short write");
  return bytes;
}

AudioClip::AudioClip(std::string name, int channels, int frequency, std::vector<float> pcm)
    : Object(std::move(name)), channels_(channels), frequency_(frequency), pcm_(std::move(pcm)) {
  if (channels < 1 || frequency < 1)
    throw std::invalid_argument("an audio clip needs at least one channel and a positive rate");
  if (pcm_.size() > static_cast<size_t>(kMaxClipSamples))
    throw std::invalid_argument("the audio clip " + Name() + " would hold more than " +
                                std::to_string(kMaxClipSamples) + " samples, the most a clip may hold");
  // Keeps whole frames only: 7 samples with 2 channels become 6.
  pcm_.resize(pcm_.size() - pcm_.size() % static_cast<size_t>(channels));
  // Counted after the last check that throws, because the destructor, which takes the amount off
  // again, does not run for a clip whose constructor threw. pcm_ must keep its size in between.
  MemoryStats::Add(MemoryArea::Audio, static_cast<int64_t>(pcm_.size() * sizeof(float)));
}

AudioClip::~AudioClip() { MemoryStats::Add(MemoryArea::Audio, -static_cast<int64_t>(pcm_.size() * sizeof(float))); }

std::shared_ptr<AudioClip> AudioClip::Decode(std::string name, const std::vector<uint8_t>& bytes) {
  DecodedAudio a;
  try {
    a = DecodeAudio(bytes);
  } catch (const AudioDecodeError& e) {
    // Adds the clip's name to the message; exceptions of other types pass through unchanged.
    throw AudioDecodeError("The audio clip " + name + " cannot be decoded: " + e.what());
  }
  return std::make_shared<AudioClip>(std::move(name), a.channels, a.frequency, std::move(a.pcm));
}

}  // namespace engine
