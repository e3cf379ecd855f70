// Storage against the command-line tools doing the same work, in one run:
//   GZip.Compress / GZip.Decompress of a 64 MiB folder of mixed files
//     against tar -c | gzip -6 and gzip -dc | tar -x;
//   FileHelper.MD5File of a 256 MiB file against md5sum;
//   1,000 whole files out of a ZIP package through ReadFileData against
//     unzip -p of the same entries.
// The ratios printed at the end are ours / theirs in wall time.
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/engine/debug.h"
#include "platform/engine/runtime.h"
#include "storage/file_helper.h"
#include "storage/file_stream_native.h"
#include "storage/gzip.h"
#include "support/ratio_main.h"

namespace {

namespace fs = std::filesystem;

// Measures the storage code against command-line tools on identical input. The static gSetup runs
// before main: it has Prepare write the test files, the ZIP package and one archive of each kind
// into a temporary folder, then starts a runtime whose content root is that package. The
// benchmarks come in pairs, ours and the tool's, and find their paths through gData, so they can't
// run before gSetup exists. At exit gSetup shuts the runtime down and deletes the folder.
struct Data {
  std::string dir, folder, md5File, zipFile, unzipArgs;
  std::vector<std::string> files, entries;
};
Data* gData = nullptr;

// Waits for the command to end, so a benchmark built on it also pays for starting the shell and
// its tools. A nonzero status aborts the whole run rather than timing a failed command.
void Shell(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) std::abort();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Text-like, random and structured content in roughly equal parts.
std::string MixedContent(std::mt19937& rng, size_t n, int kind) {
  static const char* words[] = {"player ", "battle ", "map ", "cell ", "north ", "south ", "resource ",
                                "bundle ", "prefab ", "sprite ", "level ", "\n",    "{\"id\":", "42, "};
  std::string s;
  s.reserve(n);
  if (kind == 0) {
    while (s.size() < n) s += words[rng() % 14];
  } else if (kind == 1) {
    while (s.size() < n) s.push_back(static_cast<char>(rng()));
  } else {
    // Kind 2 is a 32-bit counter that grows by 0 to 3 a step, so neighbouring values share most of
    // their bytes and compress well, unlike kind 1.
    uint32_t v = 0;
    while (s.size() < n) {
      v += rng() % 4;
      s.append(reinterpret_cast<const char*>(&v), 4);
    }
  }
  // Cuts the overshoot of the last piece: a 9-character word added at n - 1 ends 8 bytes past n.
  s.resize(n);
  return s;
}

Data* Prepare() {
  auto* d = new Data;
  char tmpl[] = "/tmp/gc-storagebench-XXXXXX";
  d->dir = mkdtemp(tmpl);
  // A fixed seed, so each run works on the same bytes.
  std::mt19937 rng(7);
  // 64 MiB in 512 files of 4 KiB to 256 KiB (sizes cycle), three kinds.
  d->folder = d->dir + "/folder";
  size_t total = 0, target = 64u << 20;
  for (int i = 0; total < target; ++i) {
    // Seven sizes from 4 to 256 KiB add up to 508 KiB a cycle; 129 cycles give 65,532 KiB and one
    // more 4 KiB file completes the 64 MiB, 904 files in all. As 7 and 3 share no factor, each
    // kind gets each size within 21 files.
    size_t n = std::min<size_t>(target - total, 4096u << (i % 7));
    std::string path = d->folder + "/d" + std::to_string(i % 16) + "/f" + std::to_string(i) + ".bin";
    WriteBytes(path, MixedContent(rng, n, i % 3));
    d->files.push_back(path);
    total += n;
  }
  d->md5File = d->dir + "/big.bin";
  {
    // The block closes the stream, so the file is fully written before anything hashes it.
    std::ofstream out(d->md5File, std::ios::binary);
    std::string chunk = MixedContent(rng, 1u << 20, 1);
    for (int i = 0; i < 256; ++i) out << chunk;
  }
  // A package of 1,000 deflated files of 1 to 32 KiB.
  d->zipFile = d->dir + "/pkg.zip";
  int err = 0;
  zip_t* za = zip_open(d->zipFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (int i = 0; i < 1000; ++i) {
    std::string name = "Resources/lua/m" + std::to_string(i) + ".lua";
    std::string body = MixedContent(rng, 1024u * (1 + i % 32), i % 2 == 0 ? 0 : 2);
    // libzip reads the buffer only in zip_close, long after body is gone, so each entry needs a
    // heap copy. The last argument, 1, hands the copy to libzip, which releases it with free;
    // hence malloc and not new.
    void* copy = std::malloc(body.size());
    std::memcpy(copy, body.data(), body.size());
    zip_file_add(za, name.c_str(), zip_source_buffer(za, copy, body.size(), 1), 0);
    d->entries.push_back(name);
    d->unzipArgs += " '" + name + "'";
  }
  // Writes the archive; the runtime can't use it as content root before this.
  zip_close(za);
  // Both archives are made here too, so the decompress benchmarks have input even when a filter
  // leaves the compress ones out.
  Shell("cd '" + d->folder + "' && tar -c . | gzip -6 > '" + d->dir + "/ref.tar.gz'");
  Core::GZip::Compress(d->files, d->folder + "/", d->dir, "ours.gz");
  return d;
}

void BM_GZipCompress(benchmark::State& state) {
  for (auto _ : state) {
    auto r = Core::GZip::Compress(gData->files, gData->folder + "/", gData->dir, "ours.gz");
    if (r.Errors) state.SkipWithError("compress failed");
  }
}

void BM_TarGzip(benchmark::State& state) {
  for (auto _ : state) Shell("cd '" + gData->folder + "' && tar -c . | gzip -6 > '" + gData->dir + "/ref.tar.gz'");
}

// The output folder isn't emptied between iterations, and neither is the one tar extracts to.
void BM_GZipDecompress(benchmark::State& state) {
  for (auto _ : state) {
    auto r = Core::GZip::Decompress(gData->dir, gData->dir + "/out-ours", "ours.gz");
    if (r.Errors) state.SkipWithError("decompress failed");
  }
}

void BM_GzipTarX(benchmark::State& state) {
  for (auto _ : state)
    Shell("mkdir -p '" + gData->dir + "/out-ref' && gzip -dc '" + gData->dir + "/ref.tar.gz' | tar -x -C '" +
          gData->dir + "/out-ref'");
}

void BM_MD5File(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Core::FileHelper::MD5File(gData->md5File));
}

void BM_Md5sum(benchmark::State& state) {
  for (auto _ : state) Shell("md5sum '" + gData->md5File + "' > /dev/null");
}

// One call per entry, while the unzip side gets all 1,000 names in a single process.
void BM_ReadFileData(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& e : gData->entries) {
      auto data = Core::FileStreamNative::ReadFileData(e);
      if (!data) state.SkipWithError("missing entry");
      else bytes += data->size();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_UnzipP(benchmark::State& state) {
  for (auto _ : state) Shell("unzip -p '" + gData->zipFile + "'" + gData->unzipArgs + " > /dev/null");
}

// Real time is needed because the tools run in child processes, whose CPU time isn't counted here.
// A fixed iteration count becomes part of the name, as in "/iterations:3", so changing it means
// changing the ratio table as well.
BENCHMARK(BM_GZipCompress)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TarGzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_GZipDecompress)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GzipTarX)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_MD5File)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Md5sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
// The minimum time enters the name as "/min_time:1.000", which the table spells out too.
BENCHMARK(BM_ReadFileData)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_UnzipP)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

struct Setup {
  std::unique_ptr<engine::Runtime> rt;
  // The order matters: Prepare sets gData, which the paths below are built from, and the runtime
  // exists before FileStreamNative starts. The destructor goes the other way round.
  Setup() {
    engine::Debug::SetConsoleEnabled(false);
    gData = Prepare();
    engine::RuntimeConfig cfg;
    cfg.persistentDataPath = gData->dir + "/data";
    cfg.temporaryCachePath = gData->dir + "/cache";
    cfg.contentRoot = gData->zipFile;
    fs::create_directories(cfg.persistentDataPath);
    fs::create_directories(cfg.temporaryCachePath);
    rt = std::make_unique<engine::Runtime>(cfg);
    Core::FileStreamNative::Init();
  }
  ~Setup() {
    Core::FileStreamNative::Destroy();
    rt.reset();
    // With an error code remove_all reports a failed delete instead of throwing, which in a
    // destructor would end the program.
    std::error_code ec;
    fs::remove_all(gData->dir, ec);
  }
} gSetup;

}  // namespace

GC_BENCH_RATIOS({{"BM_GZipCompress/iterations:3/real_time", "BM_TarGzip/iterations:3/real_time", "real_time"},
                 {"BM_GZipDecompress/iterations:5/real_time", "BM_GzipTarX/iterations:5/real_time", "real_time"},
                 {"BM_MD5File/iterations:5/real_time", "BM_Md5sum/iterations:5/real_time", "real_time"},
                 {"BM_ReadFileData/min_time:1.000/real_time", "BM_UnzipP/min_time:1.000/real_time", "real_time"}});
