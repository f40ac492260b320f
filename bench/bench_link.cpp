// Link round trips over the simulated reader's pseudo-terminal, against the wire time the same
// bytes take on a real line at 19200 baud, 8E1 (12 bit times a byte).
//
// Figures: round trips per second; median and p99 latency; CPU time of this process per round
// trip; CPU of one idle open channel (set BENCH_IDLE_SECONDS, default 10).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/sim_process.h"
#include "link/brevon.h"

namespace {

constexpr int kCom = 7;

// The reader's test-pattern command: [7E][08][n][7 filler bytes] -> n pattern bytes, which makes
// a 10-byte command with an 8-byte answer in both modes ([7E][06][6 bytes] in packet mode,
// [status][06][6 bytes] in DLE mode).
constexpr uint8_t kCommand[10] = {0x7E, 0x08, 0x06, 0, 0, 0, 0, 0, 0, 0};

double CpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::string IniPath() {
  static std::string path = [] {
    char folder[] = "/tmp/bench-link-XXXXXX";
    std::string dir = mkdtemp(folder) ? folder : "/tmp";
    std::string ini = dir + "/brevon.ini";
    setenv("BREVON_INI", ini.c_str(), 1);
    return ini;
  }();
  return path;
}

// Bytes on the wire for one exchange: packet mode 5 + 10 out, 5 + 8 back; DLE mode STX, DLE,
// [seq][10][check] DLE ETX, DLE, STX, DLE, [seq][8][check] DLE ETX, DLE.
double WireMs(bool dle) {
  int bytes = dle ? (1 + 1 + 14 + 1 + 1 + 1 + 12 + 1) : (15 + 13);
  return bytes * 12 * 1000.0 / 19200;
}

void RoundTrip(benchmark::State& state, int flags) {
  SimProcess sim(IniPath(), kCom, "0");
  if (!sim.ready()) {
    state.SkipWithError("ccdsim did not start");
    return;
  }
  int handle = ICC_OpenChannel(0, kCom, 19200, flags);
  if (handle < 0) {
    state.SkipWithError("open failed");
    return;
  }
  std::vector<double> latencies;
  latencies.reserve(100000);
  uint8_t buffer[300];
  double cpuStart = CpuSeconds();
  int failures = 0;
  for (auto _ : state) {
    std::copy(kCommand, kCommand + 10, buffer);
    int length = 10;
    double t0 = WallSeconds();
    int rc = ICC_Transmit(handle, buffer, &length, 1000);
    latencies.push_back(WallSeconds() - t0);
    if (rc < 0 || length != 8) ++failures;
  }
  double cpu = CpuSeconds() - cpuStart;
  ICC_CloseChannel(handle);
  std::sort(latencies.begin(), latencies.end());
  size_t n = latencies.size();
  state.counters["median_ms"] = latencies[n / 2] * 1e3;
  state.counters["p99_ms"] = latencies[std::min(n - 1, n * 99 / 100)] * 1e3;
  state.counters["cpu_ms_per_rt"] = cpu * 1e3 / static_cast<double>(n);
  state.counters["wire_ms_19200_8E1"] = WireMs(flags & BREVON_FLAG_DLE);
  state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
  state.counters["failures"] = failures;
}

void Idle(benchmark::State& state, int address, int flags) {
  SimProcess sim(IniPath(), kCom, "0,1");
  if (!sim.ready()) {
    state.SkipWithError("ccdsim did not start");
    return;
  }
  const char* env = std::getenv("BENCH_IDLE_SECONDS");
  int seconds = env ? std::atoi(env) : 10;
  for (auto _ : state) {
    int handle = ICC_OpenChannel(address, kCom, 19200, flags);
    if (handle < 0) {
      state.SkipWithError("open failed");
      return;
    }
    // One request first: a packet-mode channel polls the last addressed reader while idle.
    uint8_t buffer[300];
    std::copy(kCommand, kCommand + 10, buffer);
    int length = 10;
    ICC_Transmit(handle, buffer, &length, 1000);
    double cpu0 = CpuSeconds(), wall0 = WallSeconds();
    sleep(static_cast<unsigned>(seconds));
    double cpu = CpuSeconds() - cpu0, wall = WallSeconds() - wall0;
    ICC_CloseChannel(handle);
    state.counters["idle_cpu_percent_of_core"] = 100.0 * cpu / wall;
  }
}

BENCHMARK_CAPTURE(RoundTrip, packet_mode, 0)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK_CAPTURE(RoundTrip, dle_mode, BREVON_FLAG_DLE)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK_CAPTURE(Idle, packet_mode_address_0, 0, 0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(Idle, packet_mode_address_1, 1, 0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(Idle, dle_mode, 0, BREVON_FLAG_DLE)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
