// A benchmark main that measures named pairs ("ours vs reference") side by
// side and prints, per pair, the median of the per-repetition ratios and
// their spread.
//
// Usage, in one benchmark source:
//   GC_BENCH_RATIOS({{"BM_Ours/threads:1", "BM_Reference/threads:1", "items_per_second"}, ...});
// The ratio is ours / reference of the field: above 1 means ours is faster
// for a rate ("..._per_second" counters), slower for "real_time" (seconds per
// iteration, whatever each benchmark's display unit).
//
// Repetitions are interleaved: each round runs every pair once, ours and
// reference back to back (their order alternating from round to round), so
// that a change in machine load touches both sides of one ratio alike.
// Benchmarks that belong to no pair run once after the rounds.
//
// Flags, besides Google Benchmark's own:
//   --ratio_reps=N   rounds (default 5, or the GC_BENCH_REPS environment variable)
// With --benchmark_filter every matching benchmark runs once and the pairs
// it covers get a ratio from that one run.
//
// Besides the console table, every pair prints one tab-separated line
//   RATIO <work> <ours> <reference> <field> <median> <min> <max> <reps>
// for scripts/bench.sh.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace benchratio {

struct Pair {
  std::string ours, reference, field;  // field: a counter name or "real_time"
  std::string work = {};               // the table's label; the ours name when empty
};

// Keeps the latest value of every field of every benchmark run it reports.
class Collector : public benchmark::ConsoleReporter {
 public:
  // The machine's description, once, not before every single run.
  bool ReportContext(const Context& context) override {
    if (contextShown_) return true;
    contextShown_ = true;
    return ConsoleReporter::ReportContext(context);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type == Run::RT_Aggregate || r.iterations <= 0) continue;
      auto& fields = values[r.benchmark_name()];
      fields["real_time"] = r.real_accumulated_time / static_cast<double>(r.iterations);
      for (auto& [k, v] : r.counters) fields[k] = v.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The field of the last run of `name`, or a negative number when there is none.
  double Take(const std::string& name, const std::string& field) {
    auto it = values.find(name);
    if (it == values.end()) return -1;
    auto f = it->second.find(field);
    double v = f == it->second.end() ? -1 : f->second;
    values.erase(it);
    return v;
  }
  std::map<std::string, std::map<std::string, double>> values;

 private:
  bool contextShown_ = false;
};

struct Summary {
  double median = 0, min = 0, max = 0;
  size_t reps = 0;
};

inline Summary Summarize(std::vector<double> ratios) {
  Summary s;
  s.reps = ratios.size();
  if (ratios.empty()) return s;
  std::sort(ratios.begin(), ratios.end());
  const size_t n = ratios.size();
  s.median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
  s.min = ratios.front();
  s.max = ratios.back();
  return s;
}

// An anchored regular expression matching exactly `name`.
inline std::string Exactly(const std::string& name) {
  std::string re = "^";
  for (char ch : name) {
    if (std::strchr(".^$|()[]{}*+?\\", ch)) re += '\\';
    re += ch;
  }
  return re + "$";
}

inline int Main(int argc, char** argv, const std::vector<Pair>& pairs) {
  int reps = 5;
  if (const char* env = std::getenv("GC_BENCH_REPS")) reps = std::atoi(env);
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strncmp(argv[i], "--ratio_reps=", 13) == 0) {
      reps = std::atoi(argv[i] + 13);
      continue;
    }
    args.push_back(argv[i]);
  }
  reps = std::max(reps, 1);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

  Collector c;
  std::vector<std::vector<double>> ratios(pairs.size());
  auto ratioOf = [&](const Pair& p) {
    double a = c.Take(p.ours, p.field), b = c.Take(p.reference, p.field);
    return a >= 0 && b > 0 ? a / b : -1.0;
  };
  const std::string filter = benchmark::GetBenchmarkFilter();
  if (!filter.empty() && filter != "." && filter != "all") {
    Collector once;
    benchmark::RunSpecifiedBenchmarks(&once);
    c.values = once.values;
    for (size_t i = 0; i < pairs.size(); ++i)
      if (double r = ratioOf(pairs[i]); r >= 0) ratios[i].push_back(r);
  } else {
    for (int round = 0; round < reps; ++round) {
      for (size_t i = 0; i < pairs.size(); ++i) {
        const Pair& p = pairs[i];
        const bool oursFirst = round % 2 == 0;
        benchmark::RunSpecifiedBenchmarks(&c, Exactly(oursFirst ? p.ours : p.reference));
        benchmark::RunSpecifiedBenchmarks(&c, Exactly(oursFirst ? p.reference : p.ours));
        if (double r = ratioOf(p); r >= 0) ratios[i].push_back(r);
      }
    }
    // Everything that is in no pair, once.
    std::string rest;
    for (const Pair& p : pairs) rest += (rest.empty() ? "" : "|") + Exactly(p.ours) + "|" + Exactly(p.reference);
    if (rest.empty()) {
      benchmark::RunSpecifiedBenchmarks(&c);
    } else {
      // No such benchmark is no error here: keep the library's complaint
      // about an empty match off the screen.
      std::ostringstream quiet;
      std::ostream* err = &c.GetErrorStream();
      c.SetErrorStream(&quiet);
      benchmark::RunSpecifiedBenchmarks(&c, "-(" + rest + ")");
      c.SetErrorStream(err);
      if (quiet.str().rfind("Failed to match", 0) != 0) *err << quiet.str();
    }
  }

  std::printf("\nratios (ours / reference of the field), median of %d interleaved repetitions:\n", reps);
  std::printf("  %-44s %-40s %-18s %8s  %s\n", "ours", "reference", "field", "median", "min - max");
  for (size_t i = 0; i < pairs.size(); ++i) {
    const Pair& p = pairs[i];
    Summary s = Summarize(ratios[i]);
    if (s.reps == 0) {
      std::printf("  %-44s %-40s %-18s %8s\n", p.ours.c_str(), p.reference.c_str(), p.field.c_str(), "missing");
      continue;
    }
    std::printf("  %-44s %-40s %-18s %8.3f  %.3f - %.3f\n", p.ours.c_str(), p.reference.c_str(), p.field.c_str(),
                s.median, s.min, s.max);
  }
  for (size_t i = 0; i < pairs.size(); ++i) {
    const Pair& p = pairs[i];
    Summary s = Summarize(ratios[i]);
    if (s.reps == 0) continue;
    std::printf("RATIO\t%s\t%s\t%s\t%s\t%.4f\t%.4f\t%.4f\t%zu\n", (p.work.empty() ? p.ours : p.work).c_str(),
                p.ours.c_str(), p.reference.c_str(), p.field.c_str(), s.median, s.min, s.max, s.reps);
  }
  std::fflush(stdout);
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchratio

#define GC_BENCH_RATIOS(...) \
  int main(int argc, char** argv) { return benchratio::Main(argc, argv, __VA_ARGS__); }
