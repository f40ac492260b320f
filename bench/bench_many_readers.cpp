// Many readers on one host: 8 packet-mode lines with two readers each and 4 DLE-mode lines (20
// channels), each line driven by a thread of its own (12 threads; the two readers of a line take
// turns, as they share it); then the same channels idle. Beside them the floor: the same lines
// driven by hand (one thread per line, no library).
//
// Figures: aggregate round trips per second, CPU of this process per round trip, and the CPU of
// the whole idle set (BENCH_IDLE_SECONDS, default 10).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/brevon.h"
#include "platform/profile_file.h"
#include "sim/sim_process.h"

namespace {

constexpr int kPacketLines = 8;
constexpr int kDleLines = 4;
constexpr int kFirstCom = 13;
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

// The simulated readers, one process per line, started once for the whole program.
struct Lines {
  Lines() {
    char folder[] = "/tmp/bench-many-XXXXXX";
    ini = std::string(mkdtemp(folder) ? folder : "/tmp") + "/brevon.ini";
    setenv("BREVON_INI", ini.c_str(), 1);
    for (int i = 0; i < kPacketLines + kDleLines; ++i) {
      sims.push_back(std::make_unique<SimProcess>(ini, kFirstCom + i, i < kPacketLines ? "0,1" : "0"));
      ready = ready && sims.back()->ready();
    }
  }
  std::string ini;
  std::vector<std::unique_ptr<SimProcess>> sims;
  bool ready = true;
};

Lines& TheLines() {
  static Lines lines;
  return lines;
}

// Opens the 20 channels: two readers on each packet-mode line, one on each DLE-mode line.
std::vector<int> OpenAll() {
  std::vector<int> handles;
  for (int i = 0; i < kPacketLines; ++i)
    for (int address : {0, 1}) handles.push_back(ICC_OpenChannel(address, kFirstCom + i, 19200, 0));
  for (int i = 0; i < kDleLines; ++i) handles.push_back(ICC_OpenChannel(0, kFirstCom + kPacketLines + i, 19200, BREVON_FLAG_DLE));
  return handles;
}

void CloseAll(const std::vector<int>& handles) {
  for (int h : handles) ICC_CloseChannel(h);
}

void Busy(benchmark::State& state) {
  if (!TheLines().ready) {
    state.SkipWithError("ccdsim did not start");
    return;
  }
  std::vector<int> handles = OpenAll();
  for (int h : handles) {
    if (h < 0) {
      state.SkipWithError("open failed");
      CloseAll(handles);
      return;
    }
  }
  constexpr double kSeconds = 3.0;
  std::atomic<long> roundTrips{0}, failures{0};
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> drivers;
    double cpu0 = CpuSeconds(), wall0 = WallSeconds();
    // One thread per line: the readers of a line share it, one request at a time, so the thread
    // of a packet-mode line alternates between its two readers.
    for (size_t first = 0; first < handles.size();) {
      const bool shared = first < 2 * kPacketLines;
      const std::vector<int> line(handles.begin() + static_cast<long>(first),
                                  handles.begin() + static_cast<long>(first + (shared ? 2 : 1)));
      first += line.size();
      drivers.emplace_back([&, line] {
        uint8_t buffer[300];
        for (size_t turn = 0; !stop.load(std::memory_order_relaxed); ++turn) {
          std::copy(kCommand, kCommand + 10, buffer);
          int length = 10;
          int rc = ICC_Transmit(line[turn % line.size()], buffer, &length, 1000);
          if (rc < 0 || length != 8) ++failures;
          ++roundTrips;
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    stop = true;
    for (std::thread& t : drivers) t.join();
    cpu += CpuSeconds() - cpu0;
    wall += WallSeconds() - wall0;
  }
  CloseAll(handles);
  state.counters["channels"] = static_cast<double>(handles.size());
  state.counters["lines"] = kPacketLines + kDleLines;
  state.counters["round_trips_per_s"] = static_cast<double>(roundTrips) / wall;
  state.counters["cpu_ms_per_rt"] = cpu * 1e3 / static_cast<double>(roundTrips);
  state.counters["failures"] = static_cast<double>(failures);
}

// The floor: each line driven by hand from a thread of its own (reader 0; DLE handshakes by hand).
int OpenRaw(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return fd;
  termios tio;
  tcgetattr(fd, &tio);
  cfmakeraw(&tio);
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

bool ReadExactly(int fd, uint8_t* bytes, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, bytes + got, n - got);
    if (r > 0) {
      got += static_cast<size_t>(r);
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 1000) <= 0) return false;
  }
  return true;
}

bool PacketByHand(int fd, uint8_t sequence) {
  uint8_t frame[15] = {0x80, 0x00, 0x7F, sequence, 10};
  std::copy(kCommand, kCommand + 10, frame + 5);
  uint8_t answer[13];
  return write(fd, frame, sizeof frame) == 15 && ReadExactly(fd, answer, sizeof answer);
}

bool DleByHand(int fd, uint8_t sequence) {
  uint8_t block[12] = {sequence};
  std::copy(kCommand, kCommand + 10, block + 1);
  for (int i = 0; i < 11; ++i) block[11] ^= block[i];
  uint8_t frame[26];
  size_t n = 0;
  for (uint8_t b : block) {
    frame[n++] = b;
    if (b == 0x10) frame[n++] = b;
  }
  frame[n++] = 0x10;
  frame[n++] = 0x03;
  const uint8_t stx = 0x02, dle = 0x10;
  uint8_t b;
  if (write(fd, &stx, 1) != 1 || !ReadExactly(fd, &b, 1) || write(fd, frame, n) != static_cast<ssize_t>(n)) return false;
  if (!ReadExactly(fd, &b, 1) || !ReadExactly(fd, &b, 1) || write(fd, &dle, 1) != 1) return false;
  bool escape = false;
  for (;;) {
    if (!ReadExactly(fd, &b, 1)) return false;
    if (escape && b == 0x03) break;
    escape = !escape && b == 0x10;
  }
  return write(fd, &dle, 1) == 1;
}

void Floor(benchmark::State& state) {
  if (!TheLines().ready) {
    state.SkipWithError("ccdsim did not start");
    return;
  }
  std::vector<int> fds;
  for (int i = 0; i < kPacketLines + kDleLines; ++i) {
    auto device = platform::ReadProfileString(TheLines().ini, "Ports", "COM" + std::to_string(kFirstCom + i));
    fds.push_back(OpenRaw(device ? *device : ""));
  }
  constexpr double kSeconds = 3.0;
  std::atomic<long> roundTrips{0}, failures{0};
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> drivers;
    double cpu0 = CpuSeconds(), wall0 = WallSeconds();
    for (int i = 0; i < static_cast<int>(fds.size()); ++i) {
      drivers.emplace_back([&, i] {
        uint8_t sequence = 0;
        while (!stop.load(std::memory_order_relaxed)) {
          bool ok = i < kPacketLines ? PacketByHand(fds[i], sequence) : DleByHand(fds[i], sequence);
          if (!ok) ++failures;
          ++roundTrips;
          sequence = static_cast<uint8_t>(sequence + 1);
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    stop = true;
    for (std::thread& t : drivers) t.join();
    cpu += CpuSeconds() - cpu0;
    wall += WallSeconds() - wall0;
  }
  for (int fd : fds)
    if (fd >= 0) close(fd);
  state.counters["lines"] = static_cast<double>(fds.size());
  state.counters["round_trips_per_s"] = static_cast<double>(roundTrips) / wall;
  state.counters["cpu_ms_per_rt"] = cpu * 1e3 / static_cast<double>(roundTrips);
  state.counters["failures"] = static_cast<double>(failures);
}

void Idle(benchmark::State& state) {
  if (!TheLines().ready) {
    state.SkipWithError("ccdsim did not start");
    return;
  }
  const char* env = std::getenv("BENCH_IDLE_SECONDS");
  const int seconds = env ? std::atoi(env) : 10;
  for (auto _ : state) {
    std::vector<int> handles = OpenAll();
    // One request on each channel first: a packet-mode line polls its last addressed reader.
    for (int h : handles) {
      uint8_t buffer[300];
      std::copy(kCommand, kCommand + 10, buffer);
      int length = 10;
      ICC_Transmit(h, buffer, &length, 1000);
    }
    double cpu0 = CpuSeconds(), wall0 = WallSeconds();
    sleep(static_cast<unsigned>(seconds));
    double cpu = CpuSeconds() - cpu0, wall = WallSeconds() - wall0;
    CloseAll(handles);
    state.counters["channels"] = static_cast<double>(handles.size());
    state.counters["idle_cpu_percent_of_core"] = 100.0 * cpu / wall;
  }
}

BENCHMARK(Floor)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(Busy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(Idle)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
