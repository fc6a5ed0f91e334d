// In-process cost of answering one embedded asset: the scheme handler's lookup
// and Brotli decompression, beside copying the same bytes out of a raw table.
//   asset_bench <request path> [iterations]
// Prints one JSON line (times in microseconds).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/context.hpp"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: asset_bench <request path> [iterations]\n");
    return 2;
  }
  std::string path = argv[1];
  int iterations = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  auto assets = orva::embedded_assets();
  const auto* entry = assets.find(path);
  if (!entry) {
    std::fprintf(stderr, "asset_bench: %s is not in the embedded table\n", path.c_str());
    return 1;
  }
  auto first = assets.get(path);
  if (!first) {
    std::fprintf(stderr, "asset_bench: %s does not decompress\n", path.c_str());
    return 1;
  }
  const std::string raw = *first;

  using clock = std::chrono::steady_clock;
  std::vector<double> served, copied;
  std::size_t sink = 0;
  for (int i = 0; i < iterations; ++i) {
    auto t0 = clock::now();
    auto body = assets.get(path);
    auto t1 = clock::now();
    std::string copy(raw.data(), raw.size());
    auto t2 = clock::now();
    sink += body->size() + copy.size();
    served.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    copied.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  std::printf(
      "{\"path\":\"%s\",\"bytes\":%zu,\"brotli_bytes\":%zu,\"iterations\":%d,\"served_median_us\":%.1f,"
      "\"served_min_us\":%.1f,\"raw_copy_median_us\":%.1f,\"check\":%zu}\n",
      path.c_str(), raw.size(), entry->brotli.size(), iterations, median(served),
      *std::min_element(served.begin(), served.end()), median(copied), sink / iterations);
  return 0;
}
