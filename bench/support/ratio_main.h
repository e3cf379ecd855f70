// A benchmark main that runs every registered benchmark once, then prints
// the ratios of named pairs ("ours vs reference") from the same run.
//
// Usage, in one benchmark source:
//   GC_BENCH_RATIOS({{"BM_Ours/threads:1", "BM_Reference/threads:1", "items_per_second"}, ...});
// A ratio above 1 means the first is faster (for rates) or slower (for times,
// when the field is "real_time").
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

struct Pair {
  std::string ours, reference, field;  // field: a counter name or "real_time"
};

class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      std::string name = r.benchmark_name();
      times[name] = r.GetAdjustedRealTime();
      for (auto& [k, v] : r.counters) counters[name][k] = v.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, std::map<std::string, double>> counters;
};

inline int Main(int argc, char** argv, const std::vector<Pair>& pairs) {
  benchmark::Initialize(&argc, argv);
  Collector c;
  benchmark::RunSpecifiedBenchmarks(&c);
  std::printf("\nratios (ours / reference), same run:\n");
  for (auto& p : pairs) {
    double a = 0, b = 0;
    if (p.field == "real_time") {
      if (!c.times.count(p.ours) || !c.times.count(p.reference)) continue;
      a = c.times[p.ours];
      b = c.times[p.reference];
    } else {
      if (!c.counters[p.ours].count(p.field) || !c.counters[p.reference].count(p.field)) continue;
      a = c.counters[p.ours][p.field];
      b = c.counters[p.reference][p.field];
    }
    std::printf("  %-48s %-48s %-16s %.3f\n", p.ours.c_str(), p.reference.c_str(), p.field.c_str(), b ? a / b : 0.0);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchratio

#define GC_BENCH_RATIOS(...) \
  int main(int argc, char** argv) { return benchratio::Main(argc, argv, __VA_ARGS__); }
