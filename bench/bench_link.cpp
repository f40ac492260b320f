// Link round trips over the simulated reader's pseudo-terminal, against the wire time the same
// bytes take on a real line at 19200 baud, 8E1 (12 bit times a byte).
//
// Figures: round trips per second; median and p99 latency; CPU time of this process per round
// trip; CPU of one idle open channel (set BENCH_IDLE_SECONDS, default 10).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/brevon.h"
#include "platform/profile_file.h"
#include "sim/sim_process.h"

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

// The floor: the same exchange done by hand on the same pseudo-terminal, by the calling thread
// alone (no link library, no threads): write the request, read the answer as it comes.
class HandLine {
 public:
  explicit HandLine(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0) return;
    termios tio;
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
  }
  ~HandLine() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool Write(const uint8_t* bytes, size_t n) { return write(fd_, bytes, n) == static_cast<ssize_t>(n); }
  // Reads one byte, waiting up to a second.
  bool ReadByte(uint8_t* byte) {
    for (;;) {
      ssize_t n = read(fd_, byte, 1);
      if (n == 1) return true;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) return false;
    }
  }
  // Reads exactly `n` bytes, as they come.
  bool ReadExactly(uint8_t* bytes, size_t n) {
    size_t got = 0;
    while (got < n) {
      ssize_t r = read(fd_, bytes + got, n - got);
      if (r > 0) {
        got += static_cast<size_t>(r);
        continue;
      }
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) return false;
    }
    return true;
  }
  // Reads a stuffed DLE-mode frame up to its DLE ETX.
  bool ReadDleFrame() {
    bool escape = false;
    for (;;) {
      uint8_t b;
      if (!ReadByte(&b)) return false;
      if (escape) {
        if (b == 0x03) return true;
        escape = false;
      } else if (b == 0x10) {
        escape = true;
      }
    }
  }

 private:
  int fd_ = -1;
};

bool PacketExchangeByHand(HandLine& line, uint8_t sequence) {
  uint8_t frame[15] = {0x80, 0x00, 0x7F, sequence, 10};
  std::copy(kCommand, kCommand + 10, frame + 5);
  uint8_t answer[13];
  return line.Write(frame, sizeof frame) && line.ReadExactly(answer, sizeof answer) && answer[3] == sequence;
}

bool DleExchangeByHand(HandLine& line, uint8_t sequence) {
  const uint8_t stx = 0x02, dle = 0x10;
  uint8_t block[12] = {sequence};
  std::copy(kCommand, kCommand + 10, block + 1);
  uint8_t check = 0;
  for (int i = 0; i < 11; ++i) check ^= block[i];
  block[11] = check;
  uint8_t frame[2 * 12 + 2];
  size_t n = 0;
  for (uint8_t b : block) {
    frame[n++] = b;
    if (b == dle) frame[n++] = b;
  }
  frame[n++] = dle;
  frame[n++] = 0x03;
  uint8_t b = 0;
  if (!line.Write(&stx, 1) || !line.ReadByte(&b) || b != dle) return false;
  if (!line.Write(frame, n) || !line.ReadByte(&b) || b != dle) return false;
  if (!line.ReadByte(&b) || b != stx || !line.Write(&dle, 1)) return false;
  return line.ReadDleFrame() && line.Write(&dle, 1);
}

void Floor(benchmark::State& state, bool dle) {
  SimProcess sim(IniPath(), kCom, "0");
  if (!sim.ready()) {
    state.SkipWithError("ccdsim did not start");
    return;
  }
  auto device = platform::ReadProfileString(IniPath(), "Ports", "COM" + std::to_string(kCom));
  HandLine line(device ? *device : "");
  if (!line.ok()) {
    state.SkipWithError("no line");
    return;
  }
  std::vector<double> latencies;
  latencies.reserve(100000);
  double cpuStart = CpuSeconds();
  int failures = 0;
  uint8_t sequence = 0;
  for (auto _ : state) {
    double t0 = WallSeconds();
    bool ok = dle ? DleExchangeByHand(line, sequence) : PacketExchangeByHand(line, sequence);
    latencies.push_back(WallSeconds() - t0);
    if (!ok) ++failures;
    sequence = static_cast<uint8_t>(sequence + 1);
  }
  double cpu = CpuSeconds() - cpuStart;
  std::sort(latencies.begin(), latencies.end());
  size_t n = latencies.size();
  state.counters["median_ms"] = latencies[n / 2] * 1e3;
  state.counters["p99_ms"] = latencies[std::min(n - 1, n * 99 / 100)] * 1e3;
  state.counters["cpu_ms_per_rt"] = cpu * 1e3 / static_cast<double>(n);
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

BENCHMARK_CAPTURE(Floor, packet_mode_by_hand, false)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK_CAPTURE(Floor, dle_mode_by_hand, true)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK_CAPTURE(RoundTrip, packet_mode, 0)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK_CAPTURE(RoundTrip, dle_mode, BREVON_FLAG_DLE)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK_CAPTURE(Idle, packet_mode_address_0, 0, 0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(Idle, packet_mode_address_1, 1, 0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(Idle, dle_mode, 0, BREVON_FLAG_DLE)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
