// DES, triple DES and the table checksums, side by side with OpenSSL's libcrypto and zlib.
//
// Run:  cmake --build build --target bench_crypto && build/bin/bench_crypto
//
// Each block call transforms one 8-byte block and feeds the next call with its output, for ours
// and OpenSSL's alike. After the usual table the program prints the ratio OpenSSL time / our time
// per call (1.0 or more: ours is at least as fast; the goal for Des and Des3, 0.8 for the key
// functions) and the checksum throughput beside zlib's crc32 with the ratio zlib time / our time
// (the goal at 4096 bytes is 0.8; zlib's crc32 is a different checksum of the same shape, one
// table step per byte, so it sets the pace rather than the value).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cards/caldrenix.h"

namespace {

const uint8_t kKeys[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x23, 0x45, 0x67, 0x89,
                           0xAB, 0xCD, 0xEF, 0x01, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23};

DES_key_schedule OpenSslSchedule(const uint8_t* key) {
  DES_cblock k;
  std::memcpy(k, key, 8);
  DES_key_schedule ks;
  DES_set_key_unchecked(&k, &ks);
  return ks;
}

void BM_Des_Ours(benchmark::State& state) {
  uint32_t ks[32];
  DesKey(kKeys, 0, ks);
  uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8];
  for (auto _ : state) {
    Des(a, b, ks);
    Des(b, a, ks);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(2 * state.iterations());
}

void BM_Des_OpenSsl(benchmark::State& state) {
  DES_key_schedule ks = OpenSslSchedule(kKeys);
  DES_cblock a = {1, 2, 3, 4, 5, 6, 7, 8}, b;
  for (auto _ : state) {
    DES_ecb_encrypt(&a, &b, &ks, DES_ENCRYPT);
    DES_ecb_encrypt(&b, &a, &ks, DES_ENCRYPT);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(2 * state.iterations());
}

void BM_Des3_Ours(benchmark::State& state) {
  uint32_t ks[96];
  Des3Key(kKeys, 0, ks);
  uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8];
  for (auto _ : state) {
    Des3(a, b, ks);
    Des3(b, a, ks);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(2 * state.iterations());
}

void BM_Des3_OpenSsl(benchmark::State& state) {
  DES_key_schedule k1 = OpenSslSchedule(kKeys), k2 = OpenSslSchedule(kKeys + 8),
                   k3 = OpenSslSchedule(kKeys + 16);
  DES_cblock a = {1, 2, 3, 4, 5, 6, 7, 8}, b;
  for (auto _ : state) {
    DES_ecb3_encrypt(&a, &b, &k1, &k2, &k3, DES_ENCRYPT);
    DES_ecb3_encrypt(&b, &a, &k1, &k2, &k3, DES_ENCRYPT);
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(2 * state.iterations());
}

void BM_DesKey_Ours(benchmark::State& state) {
  uint32_t ks[32];
  uint8_t key[8];
  std::memcpy(key, kKeys, 8);
  for (auto _ : state) {
    DesKey(key, 0, ks);
    key[0] = static_cast<uint8_t>(ks[5]);
    benchmark::DoNotOptimize(ks);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DesKey_OpenSsl(benchmark::State& state) {
  DES_cblock key;
  std::memcpy(key, kKeys, 8);
  DES_key_schedule ks;
  for (auto _ : state) {
    DES_set_key_unchecked(&key, &ks);
    key[0] = static_cast<uint8_t>(ks.ks[2].deslong[1]);
    benchmark::DoNotOptimize(ks);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Des3Key_Ours(benchmark::State& state) {
  uint32_t ks[96];
  uint8_t key[24];
  std::memcpy(key, kKeys, 24);
  for (auto _ : state) {
    Des3Key(key, 0, ks);
    key[0] = static_cast<uint8_t>(ks[5]);
    benchmark::DoNotOptimize(ks);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Des3Key_OpenSsl(benchmark::State& state) {
  DES_cblock key[3];
  std::memcpy(key, kKeys, 24);
  DES_key_schedule ks[3];
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) DES_set_key_unchecked(&key[i], &ks[i]);
    key[0][0] = static_cast<uint8_t>(ks[0].ks[2].deslong[1]);
    benchmark::DoNotOptimize(ks);
  }
  state.SetItemsProcessed(state.iterations());
}

std::vector<uint8_t> Record(int64_t length) {
  std::vector<uint8_t> data(static_cast<size_t>(length));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  return data;
}

void BM_Crc16(benchmark::State& state) {
  auto data = Record(state.range(0));
  int length = static_cast<int>(data.size());
  for (auto _ : state) benchmark::DoNotOptimize(CRC_16ByteWise(data.data(), length, 0xFFFF));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Crc32(benchmark::State& state) {
  auto data = Record(state.range(0));
  int length = static_cast<int>(data.size());
  for (auto _ : state) benchmark::DoNotOptimize(CRC_32ByteWise(data.data(), length, 0xFFFFFFFFu));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ZlibCrc32(benchmark::State& state) {
  auto data = Record(state.range(0));
  auto length = static_cast<uInt>(data.size());
  for (auto _ : state) benchmark::DoNotOptimize(crc32(0, data.data(), length));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The summary compares the fastest of the repetitions: on a machine shared with other work the
// best time is the one least disturbed, and both sides of a ratio are measured the same way.
double Fastest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

#define CRYPTO_BENCHMARK(function) BENCHMARK(function)->ComputeStatistics("min", Fastest)
CRYPTO_BENCHMARK(BM_Des_Ours);
CRYPTO_BENCHMARK(BM_Des_OpenSsl);
CRYPTO_BENCHMARK(BM_Des3_Ours);
CRYPTO_BENCHMARK(BM_Des3_OpenSsl);
CRYPTO_BENCHMARK(BM_DesKey_Ours);
CRYPTO_BENCHMARK(BM_DesKey_OpenSsl);
CRYPTO_BENCHMARK(BM_Des3Key_Ours);
CRYPTO_BENCHMARK(BM_Des3Key_OpenSsl);
CRYPTO_BENCHMARK(BM_Crc16)->Arg(16)->Arg(46)->Arg(4096);
CRYPTO_BENCHMARK(BM_Crc32)->Arg(16)->Arg(46)->Arg(4096);
CRYPTO_BENCHMARK(BM_ZlibCrc32)->Arg(16)->Arg(46)->Arg(4096);

// Keeps each benchmark's CPU time per iteration (the fastest repetition when repeated) so that the
// summary can set ours beside the reference.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  struct Figures {
    double nanoseconds = 0;
    bool fastest = false;
  };
  std::map<std::string, Figures> figures;

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
      if (run.error_occurred || (run.run_type != Run::RT_Iteration && !fastest)) continue;
      Figures f{run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit),
                fastest};
      auto& kept = figures[run.run_name.str()];
      if (fastest || !kept.fastest) kept = f;
    }
  }
};

void PrintSummary(const SummaryReporter& reporter) {
  // Names are put together with append: GCC 12 at -O3 warns falsely (-Wrestrict) on operator+
  // of a literal and a temporary string.
  auto nanoseconds = [&](const char* prefix, const std::string& suffix) {
    std::string name(prefix);
    name.append(suffix);
    auto it = reporter.figures.find(name);
    return it == reporter.figures.end() ? 0.0 : it->second.nanoseconds;
  };
  std::printf("\n%-10s %14s %14s %26s\n", "per call", "ours (/s)", "OpenSSL (/s)",
              "ratio (OpenSSL time/ours)");
  for (const char* name : {"Des", "Des3", "DesKey", "Des3Key"}) {
    double ours = nanoseconds("BM_", std::string(name).append("_Ours"));
    double theirs = nanoseconds("BM_", std::string(name).append("_OpenSsl"));
    if (ours <= 0 || theirs <= 0) continue;
    // The block benchmarks make two calls per iteration, the key benchmarks one.
    double callsPerIteration = std::strstr(name, "Key") ? 1 : 2;
    std::printf("%-10s %14.0f %14.0f %26.2f\n", name, callsPerIteration * 1e9 / ours,
                callsPerIteration * 1e9 / theirs, theirs / ours);
  }
  std::printf("\n%-8s %18s %18s %14s %22s\n", "bytes", "CRC_16ByteWise", "CRC_32ByteWise",
              "zlib crc32", "ratio 16/zlib 32/zlib");
  for (int length : {16, 46, 4096}) {
    std::string suffix("/");
    suffix.append(std::to_string(length));
    double c16 = nanoseconds("BM_Crc16", suffix), c32 = nanoseconds("BM_Crc32", suffix),
           zlib = nanoseconds("BM_ZlibCrc32", suffix);
    if (c16 <= 0 || c32 <= 0 || zlib <= 0) continue;
    // Bytes per nanosecond times 1000 is MB/s.
    std::printf("%-8d %13.0f MB/s %13.0f MB/s %9.0f MB/s %14.2f %7.2f\n", length,
                length * 1e3 / c16, length * 1e3 / c32, length * 1e3 / zlib, zlib / c16,
                zlib / c32);
  }
}

}  // namespace

// Without arguments every benchmark runs seven times, interleaved in random order, and only the
// aggregates are shown; any Google Benchmark flag given replaces that default.
int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=7";
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  char aggregatesOnly[] = "--benchmark_display_aggregates_only=true";
  if (argc == 1) {
    args.push_back(repetitions);
    args.push_back(interleaving);
    args.push_back(aggregatesOnly);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
