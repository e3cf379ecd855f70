// Comparing a rendered frame with a reference PNG kept beside the tests.
// A pixel differs when one channel differs by more than `channelTolerance`;
// the images match when at most `maxDifferentFraction` of the pixels differ.
// On a mismatch the actual frame and a diff image (differing pixels red on a
// dimmed copy of the reference) are written next to the test binary.
// GC_UPDATE_REFERENCES=1 writes the actual frame as the new reference instead.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/texture.h"

namespace rendertest {

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline ::testing::AssertionResult MatchesReference(const engine::Texture2D& actual, const std::string& name,
                                                   int channelTolerance = 8, double maxDifferentFraction = 0.005) {
  const std::filesystem::path ref = std::filesystem::path(GC_RENDER_DATA_DIR) / (name + ".png");
  if (std::getenv("GC_UPDATE_REFERENCES")) {
    WriteFile(ref, actual.EncodeToPNG());
    return ::testing::AssertionSuccess() << "reference written";
  }
  auto expected = engine::Texture2D::Create(1, 1);
  if (!expected->LoadImage(ReadFile(ref))) return ::testing::AssertionFailure() << "no reference image " << ref;
  const std::filesystem::path out = std::filesystem::path(GC_RENDER_OUT_DIR);
  if (expected->Width() != actual.Width() || expected->Height() != actual.Height()) {
    WriteFile(out / (name + ".actual.png"), actual.EncodeToPNG());
    return ::testing::AssertionFailure() << name << ": size " << actual.Width() << "x" << actual.Height()
                                         << ", reference " << expected->Width() << "x" << expected->Height();
  }
  const auto& a = actual.Pixels();
  const auto& e = expected->Pixels();
  std::vector<uint8_t> diff(e.size());
  size_t bad = 0;
  int worst = 0;
  for (size_t i = 0; i < e.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(a[i + c]) - int(e[i + c])));
    worst = std::max(worst, d);
    const bool off = d > channelTolerance;
    bad += off;
    for (int c = 0; c < 3; ++c) diff[i + c] = off ? (c == 0 ? 255 : 0) : uint8_t(e[i + c] / 3);
    diff[i + 3] = 255;
  }
  const size_t pixels = e.size() / 4;
  if (static_cast<double>(bad) <= maxDifferentFraction * static_cast<double>(pixels))
    return ::testing::AssertionSuccess();
  WriteFile(out / (name + ".actual.png"), actual.EncodeToPNG());
  auto d = engine::Texture2D::Create(actual.Width(), actual.Height());
  d->SetPixels(actual.Width(), actual.Height(), std::move(diff));
  WriteFile(out / (name + ".diff.png"), d->EncodeToPNG());
  return ::testing::AssertionFailure() << name << ": " << bad << " of " << pixels << " pixels differ by more than "
                                       << channelTolerance << " (worst " << worst << "); actual and diff written to "
                                       << out;
}

}  // namespace rendertest
