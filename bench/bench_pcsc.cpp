// APDU round trips through a PC/SC reader: PCSC_ExchangeAPDU against a plain SCardTransmit loop on
// the same reader and the same card, in one run. The card is the project's processor card in
// slot 0 of pcscd's virtual reader; the command is GET CHALLENGE for 8 bytes (5 bytes out, 10 back).
//
// Started without a service of its own, the program runs itself again under tests/pcsc/with-pcscd.sh,
// which brings up a private pcscd with the virtual reader and stops it afterwards. The two loops
// alternate in eight short rounds, so that a burst of load elsewhere on the machine hits both alike;
// the summary compares the best rate of each.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <winscard.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "link/brevon.h"
#include "sim/cards/processor_card.h"
#include "sim/vpcd_card.h"

namespace {

constexpr int kHandle = 32;  // reader slot 0
constexpr const char* kReader = "Virtual PCD 00 00";
constexpr uint8_t kGetChallenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
constexpr int kRounds = 8;

// Rate of the latest run of each loop in each round: the run the benchmark reports.
double oursRate[kRounds + 1], plainRate[kRounds + 1], stateFirstRate[kRounds + 1];

bool WaitForCard() {
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return false;
  SCARD_READERSTATE state{};
  state.szReader = kReader;
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool present = false;
  while (!present) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 ||
        SCardGetStatusChange(context, static_cast<DWORD>(left.count()), &state, 1) != SCARD_S_SUCCESS)
      break;
    present = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
    state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
  }
  SCardReleaseContext(context);
  return present;
}

double Rate(const benchmark::State& state, std::chrono::steady_clock::time_point start) {
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0;
}

void ExchangeApdu(benchmark::State& state) {
  if (PCSC_Open(kHandle) != 0) {
    state.SkipWithError("PCSC_Open failed");
    return;
  }
  uint8_t out[16], sw[2];
  uint16_t length = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (PCSC_ExchangeAPDU(kHandle, 0x00, 0x84, 0, 0, 0, nullptr, 8, &length, out, sw) != 0 || sw[0] != 0x90) {
      state.SkipWithError("exchange failed");
      break;
    }
  }
  double rate = Rate(state, start);
  oursRate[state.range(0)] = rate;
  state.counters["round_trips/s"] = rate;
  PCSC_Close(kHandle);
}

// The plain loop; with `readStateFirst`, each transmit is preceded by asking the service for the
// reader's state (what an exchange costs when it reads the state before every command).
void Transmit(benchmark::State& state, bool readStateFirst) {
  SCARDCONTEXT context = 0;
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS ||
      SCardConnect(context, kReader, SCARD_SHARE_EXCLUSIVE, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card,
                   &protocol) != SCARD_S_SUCCESS) {
    state.SkipWithError("connect failed");
    if (context) SCardReleaseContext(context);
    return;
  }
  const SCARD_IO_REQUEST* pci = protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1;
  uint8_t response[16];
  SCARD_READERSTATE reader{};
  reader.szReader = kReader;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (readStateFirst) {
      reader.dwCurrentState = SCARD_STATE_UNAWARE;
      if (SCardGetStatusChange(context, 0, &reader, 1) != SCARD_S_SUCCESS) {
        state.SkipWithError("state unreadable");
        break;
      }
    }
    DWORD received = sizeof response;
    if (SCardTransmit(card, pci, kGetChallenge, sizeof kGetChallenge, nullptr, response, &received) !=
            SCARD_S_SUCCESS ||
        received != 10) {
      state.SkipWithError("transmit failed");
      break;
    }
  }
  double rate = Rate(state, start);
  (readStateFirst ? stateFirstRate : plainRate)[state.range(0)] = rate;
  state.counters["round_trips/s"] = rate;
  SCardDisconnect(card, SCARD_RESET_CARD);
  SCardReleaseContext(context);
}

// Runs this program again under the PC/SC wrapper (private pcscd and virtual reader).
int RunUnderWrapper(int argc, char** argv) {
#if defined(BREVON_PCSC_WRAPPER) && defined(BREVON_PCSC_READY)
  std::vector<char*> args = {const_cast<char*>(BREVON_PCSC_WRAPPER), const_cast<char*>("--ready"),
                             const_cast<char*>(BREVON_PCSC_READY), const_cast<char*>("--")};
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
  args.push_back(self);
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execv(args[0], args.data());
  std::perror("bench_pcsc: cannot run the PC/SC wrapper");
#else
  (void)argc;
  (void)argv;
  std::fprintf(stderr, "bench_pcsc: built without the PC/SC wrapper (configure with -DBREVON_TESTS=ON)\n");
#endif
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("BREVON_PCSC_PRIVATE")) return RunUnderWrapper(argc, argv);

  auto card = std::make_shared<sim::ProcessorCard>();
  sim::VpcdCard slot(card);
  const char* port = std::getenv("BREVON_VPCD_PORT");
  if (slot.Insert("127.0.0.1", port ? std::atoi(port) : 35963) != 0 || !WaitForCard()) {
    std::fprintf(stderr, "bench_pcsc: the virtual reader never saw the card\n");
    return 1;
  }
  for (int round = 1; round <= kRounds; ++round) {
    benchmark::RegisterBenchmark("PCSC_ExchangeAPDU", ExchangeApdu)
        ->ArgName("round")
        ->Arg(round)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.5)
        ->UseRealTime();
    benchmark::RegisterBenchmark("SCardTransmit", Transmit, false)
        ->ArgName("round")
        ->Arg(round)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.5)
        ->UseRealTime();
    benchmark::RegisterBenchmark("SCardGetStatusChange+SCardTransmit", Transmit, true)
        ->ArgName("round")
        ->Arg(round)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(0.5)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  slot.Remove();

  const double bestOurs = *std::max_element(oursRate + 1, oursRate + kRounds + 1);
  const double bestPlain = *std::max_element(plainRate + 1, plainRate + kRounds + 1);
  const double bestStateFirst = *std::max_element(stateFirstRate + 1, stateFirstRate + kRounds + 1);
  if (bestOurs > 0 && bestPlain > 0) {
    std::printf("\nAPDU round trips per second (best of %d rounds):\n", kRounds);
    std::printf("  PCSC_ExchangeAPDU  %10.0f /s  %8.1f us\n", bestOurs, 1e6 / bestOurs);
    std::printf("  SCardTransmit      %10.0f /s  %8.1f us\n", bestPlain, 1e6 / bestPlain);
    std::printf("  our path costs %+.1f%% against the plain call (goal: at most +5%%)\n",
                (bestPlain / bestOurs - 1) * 100);
    if (bestStateFirst > 0)
      std::printf("  reference: the reader's state read before every transmit  %10.0f /s  %8.1f us  (%+.1f%%)\n",
                  bestStateFirst, 1e6 / bestStateFirst, (bestPlain / bestStateFirst - 1) * 100);
  }
  return 0;
}
