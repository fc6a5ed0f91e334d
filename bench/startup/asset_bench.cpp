// In-process cost of answering one embedded asset: the scheme handler's lookup
// and Brotli decompression, against bare libbrotlidec decoding the same bytes
// into a buffer of the known size. The two alternate iteration by iteration, and
// the first pairs are not counted: allocator, caches and clock settle there.
//   asset_bench <request path> [pairs 2000] [warm-up pairs 300]
// Prints one JSON line (times in microseconds).
#include <brotli/decode.h>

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
    std::fprintf(stderr, "usage: asset_bench <request path> [pairs] [warm-up pairs]\n");
    return 2;
  }
  std::string path = argv[1];
  int pairs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  int warmup = argc > 3 ? std::max(0, std::atoi(argv[3])) : 300;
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
  const std::size_t size = first->size();

  using clock = std::chrono::steady_clock;
  std::size_t sink = 0;
  auto served = [&] {
    auto t0 = clock::now();
    auto body = assets.get(path);
    auto t1 = clock::now();
    sink += body ? body->size() : 0;
    return std::chrono::duration<double, std::micro>(t1 - t0).count();
  };
  auto bare = [&] {
    auto t0 = clock::now();
    std::string out(size, '\0');
    std::size_t decoded = size;
    auto r = BrotliDecoderDecompress(entry->brotli.size(), entry->brotli.data(), &decoded,
                                     reinterpret_cast<std::uint8_t*>(out.data()));
    auto t1 = clock::now();
    sink += r == BROTLI_DECODER_RESULT_SUCCESS ? decoded : 0;
    return std::chrono::duration<double, std::micro>(t1 - t0).count();
  };
  std::vector<double> ours, reference;
  for (int i = 0; i < warmup + pairs; ++i) {
    double a, b;
    if (i % 2) {
      b = bare();
      a = served();
    } else {
      a = served();
      b = bare();
    }
    if (i < warmup) continue;
    ours.push_back(a);
    reference.push_back(b);
  }
  double m_ours = median(ours), m_ref = median(reference);
  std::printf(
      "{\"path\":\"%s\",\"bytes\":%zu,\"brotli_bytes\":%zu,\"pairs\":%d,\"warmup_pairs\":%d,"
      "\"served_median_us\":%.2f,\"served_min_us\":%.2f,\"reference_median_us\":%.2f,\"reference_min_us\":%.2f,"
      "\"ratio\":%.3f,\"check\":%zu}\n",
      path.c_str(), size, entry->brotli.size(), pairs, warmup, m_ours, *std::min_element(ours.begin(), ours.end()),
      m_ref, *std::min_element(reference.begin(), reference.end()), m_ours / m_ref, sink / (2 * (warmup + pairs)));
  return 0;
}
