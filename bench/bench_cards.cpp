// Two-wire card operations through the whole stack (libcaldrenix -> libbrevon -> pseudo-terminal ->
// simulated reader and card) beside raw link round trips of the very same bytes, in one run: each
// iteration makes one card call and one ICC_Transmit of the packet that call sends, so both see
// the same line, the same reader and the same card work, and the difference is the card-command
// layer. Synchronous channel, packet mode.
//
// Figures per operation: card_ops_per_s and raw_round_trips_per_s (from the mean times),
// median_card_us and median_raw_us, and overhead_percent of the card layer on the mean.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cards/caldrenix.h"
#include "link/brevon.h"
#include "platform/profile_file.h"
#include "sim/cards/two_wire_card.h"
#include "sim/simulator.h"

namespace {

constexpr int kCom = 8;
constexpr int kTimeoutMs = 1000;

double WallSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The simulated reader with an unlocked two-wire card, and a synchronous channel to it.
class CardLine {
 public:
  CardLine() {
    char folder[] = "/tmp/bench-cards-XXXXXX";
    folder_ = mkdtemp(folder) ? folder : "/tmp";
    const std::string ini = folder_ + "/brevon.ini";
    setenv("BREVON_INI", ini.c_str(), 1);
    setenv("BREVON_TRACE_DIR", folder_.c_str(), 1);
    if (sim_.Start() != 0) return;
    if (!platform::WriteProfileString(ini, "Ports", "COM" + std::to_string(kCom), sim_.DevicePath())) return;
    sim_.InsertCard(0, std::make_shared<sim::TwoWireCard>());
    handle_ = ICC_OpenChannel(0, kCom, 19200, 0);
    const uint8_t psc[3] = {0xFF, 0xFF, 0xFF};
    if (handle_ > 0 && API_2W_AccessInit(handle_, psc, kTimeoutMs) != 0) {
      ICC_CloseChannel(handle_);
      handle_ = -1;
    }
  }
  ~CardLine() {
    if (handle_ > 0) ICC_CloseChannel(handle_);
    sim_.Stop();
    if (folder_ != "/tmp") std::filesystem::remove_all(folder_);
  }
  int handle() const { return handle_; }
  // The payload of the latest request the reader received.
  std::vector<uint8_t> LastRequest() const {
    std::vector<std::vector<uint8_t>> requests = sim_.Requests(0);
    return requests.empty() ? std::vector<uint8_t>{} : requests.back();
  }

 private:
  sim::Simulator sim_;
  std::string folder_;
  int handle_ = -1;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// `cardCall` returns `expected` on success; `answerLength` is the raw answer's length.
void CardAgainstLink(benchmark::State& state, const std::function<int(int)>& cardCall, int expected,
                     int answerLength) {
  CardLine line;
  if (line.handle() <= 0) {
    state.SkipWithError("simulated reader or card not ready");
    return;
  }
  // The packet the card call sends, captured once and then sent raw.
  if (cardCall(line.handle()) != expected) {
    state.SkipWithError("card call failed");
    return;
  }
  const std::vector<uint8_t> packet = line.LastRequest();
  std::vector<double> card, raw;
  card.reserve(50000);
  raw.reserve(50000);
  int failures = 0;
  uint8_t buffer[512];
  for (auto _ : state) {
    double t0 = WallSeconds();
    if (cardCall(line.handle()) != expected) ++failures;
    double t1 = WallSeconds();
    std::copy(packet.begin(), packet.end(), buffer);
    int length = static_cast<int>(packet.size());
    if (ICC_Transmit(line.handle(), buffer, &length, kTimeoutMs) != 0 || length != answerLength) ++failures;
    double t2 = WallSeconds();
    card.push_back(t1 - t0);
    raw.push_back(t2 - t1);
  }
  const double cardMean = Mean(card), rawMean = Mean(raw);
  state.counters["packet_bytes"] = static_cast<double>(packet.size());
  state.counters["answer_bytes"] = answerLength;
  state.counters["card_ops_per_s"] = cardMean > 0 ? 1 / cardMean : 0;
  state.counters["raw_round_trips_per_s"] = rawMean > 0 ? 1 / rawMean : 0;
  state.counters["median_card_us"] = Median(card) * 1e6;
  state.counters["median_raw_us"] = Median(raw) * 1e6;
  state.counters["overhead_percent"] = rawMean > 0 ? 100 * (cardMean - rawMean) / rawMean : 0;
  state.counters["failures"] = failures;
}

void ReadMainMemory32(benchmark::State& state) {
  uint8_t buffer[32 + 2];
  CardAgainstLink(
      state, [&](int handle) { return ICC_2W_ReadMainMemory(handle, 64, 32, buffer, kTimeoutMs); }, 32, 2 + 32);
}

void UpdateMainMemory16(benchmark::State& state) {
  uint8_t data[16];
  for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(0x41 + i);
  CardAgainstLink(
      state, [&](int handle) { return ICC_2W_UpdateMainMemory(handle, 128, 16, data, kTimeoutMs); }, 1, 2);
}

BENCHMARK(ReadMainMemory32)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(UpdateMainMemory16)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
