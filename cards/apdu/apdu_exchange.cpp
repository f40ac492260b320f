// APDU exchange with processor cards and SAMs: the 0x46 record through a reader, or the link's
// PC/SC exchange for channels on PC/SC readers; SAM slot selection with the 0x45 record.
#include "cards/apdu/apdu_exchange.h"

#include <array>
#include <cstring>

#include "cards/caldrenix.h"
#include "cards/apdu/emos_gateway.h"
#include "cards/core/command_cycle.h"
#include "cards/core/result_codes.h"

namespace caldrenix {
namespace {

static_assert(CALDRENIX_APDU_SIZE >= kMaxResponseLength + 2);

constexpr int kApduCommand = 0x46;
constexpr int kSamSelectCommand = 0x45;
// A reader packet carries at most 128 bytes: the eight header bytes of the 0x46 record and the data.
constexpr int kMaxReaderLc = 120;
constexpr int kGatewayTimeoutMs = 10000;
// The PC/SC path's work buffers (command data in, response out).
constexpr int kPcscWorkSize = 1024;

struct Apdu {
  int cla, ins, p1, p2, p3, lc;
};

// Where the status word goes: to the two outputs, or into `data` (behind the response on a reader
// channel, in front of it on a PC/SC channel).
enum class StatusWordPlace { kOutputs, kInData };

int ReaderExchange(int channel, const Apdu& apdu, uint8_t* data, int* sw1, int* sw2, StatusWordPlace place,
                   int timeoutMs) {
  int delivered = 0;
  WantedAnswer wanted{.type = kApduCommand, .output = data, .outputLength = &delivered,
                      .outputCapacity = CALDRENIX_APDU_SIZE};
  auto build = [&](PacketBuffer& packet, int* length) {
    const int lc = apdu.lc & 0xFF;
    if (lc > kMaxReaderLc) return kMalformed;
    if (!data) return kNullBuffer;
    const uint8_t header[8] = {kApduCommand,
                               static_cast<uint8_t>((lc + 1) >> 8),
                               static_cast<uint8_t>(lc + 1),
                               static_cast<uint8_t>(apdu.cla),
                               static_cast<uint8_t>(apdu.ins),
                               static_cast<uint8_t>(apdu.p1),
                               static_cast<uint8_t>(apdu.p2),
                               static_cast<uint8_t>(apdu.p3)};
    const bool built = PktAppendData(packet, header, sizeof header, length) && PktAppendData(packet, data, lc, length);
    return built ? 0 : kPacketTooLong;
  };
  auto finish = [&](const ParsedAnswer& answer) {
    if (answer.result >= 2 && delivered >= 2 && place == StatusWordPlace::kOutputs) {
      if (sw1) *sw1 = data[delivered - 2];
      if (sw2) *sw2 = data[delivered - 1];
    }
    return answer.result;
  };
  return RunCommandCycle(channel, timeoutMs, wanted, build, finish);
}

int PcscExchange(int channel, const Apdu& apdu, uint8_t* data, int* sw1, int* sw2, StatusWordPlace place) {
  if (!data) return kNullBuffer;
  std::array<uint8_t, kPcscWorkSize> in{};
  std::array<uint8_t, kPcscWorkSize> out{};
  uint8_t sw[2] = {};
  uint16_t length = 0;
  const int p3 = apdu.p3 & 0xFF;
  int result;
  if ((apdu.lc & 0xFF) == 0) {
    result = PCSC_ExchangeAPDU(channel, apdu.cla, apdu.ins, apdu.p1, apdu.p2, 0, in.data(), p3, &length, out.data(), sw);
  } else {
    // P3 counts the data sent; the caller's buffer holds Lc bytes, so a P3 above Lc would send bytes
    // read from beyond them.
    if (p3 > (apdu.lc & 0xFF)) return kMalformed;
    std::memcpy(in.data(), data, static_cast<size_t>(p3));
    result = PCSC_ExchangeAPDU(channel, apdu.cla, apdu.ins, apdu.p1, apdu.p2, p3, in.data(), 0, &length, out.data(), sw);
    length = 0;
  }
  // A failed exchange keeps its own negative code, which can never read as a success.
  if (result != 0) return result < 0 ? result : -1;
  const int n = length > kMaxResponseLength ? kMaxResponseLength : length;
  if (place == StatusWordPlace::kOutputs) {
    if (sw1) *sw1 = sw[0];
    if (sw2) *sw2 = sw[1];
    std::memcpy(data, out.data(), static_cast<size_t>(n));
  } else {
    data[0] = sw[0];
    data[1] = sw[1];
    std::memcpy(data + 2, out.data(), static_cast<size_t>(n));
  }
  return n + 2;
}

int Exchange(int channel, const Apdu& apdu, uint8_t* data, int* sw1, int* sw2, StatusWordPlace place,
             int timeoutMs) {
  if (IsPcscChannel(channel)) return PcscExchange(channel, apdu, data, sw1, sw2, place);
  return ReaderExchange(channel, apdu, data, sw1, sw2, place, timeoutMs);
}

}  // namespace

int T0ExchangeApduBytes(int channel, const uint8_t* apdu, uint8_t* response, int length, uint8_t* sw) {
  if (!apdu || !sw) return kNullBuffer;
  if (length < 4 || length > kMaxApduLength) return kMalformed;
  std::array<uint8_t, kPcscWorkSize> work{};
  std::memcpy(work.data(), apdu, static_cast<size_t>(length));
  const int count = length > 5 ? length - 5 : 0;
  int sw1 = 0, sw2 = 0;
  const int r = ICC_T0_APDU_Exchange(channel, work[0], work[1], work[2], work[3], work[4], count, work.data() + 5, &sw1,
                                     &sw2, kGatewayTimeoutMs);
  sw[0] = static_cast<uint8_t>(sw1);
  sw[1] = static_cast<uint8_t>(sw2);
  if (r > 2 && response) {
    const int n = r - 2 > kMaxResponseLength ? kMaxResponseLength : r - 2;
    std::memcpy(response, work.data() + 5, static_cast<size_t>(n));
  }
  return r;
}

}  // namespace caldrenix

using namespace caldrenix;

extern "C" {

int ICC_T0_APDU_Exchange(int channel, int cla, int ins, int p1, int p2, int p3, int lc, uint8_t* data, int* sw1,
                         int* sw2, int timeoutMs) {
  return Exchange(channel, Apdu{cla, ins, p1, p2, p3, lc}, data, sw1, sw2, StatusWordPlace::kOutputs, timeoutMs);
}

int ICC_T0_APDUexchange(int channel, int cla, int ins, int p1, int p2, int p3, int lc, uint8_t* data, int timeoutMs) {
  return Exchange(channel, Apdu{cla, ins, p1, p2, p3, lc}, data, nullptr, nullptr, StatusWordPlace::kInData,
                  timeoutMs);
}

int ICC_APDU_Exchange(int channel, int cla, int ins, int p1, int p2, int p3, int lc, uint8_t* data, int* sw1, int* sw2,
                      int timeoutMs) {
  (void)timeoutMs;  // every exchange of the gateway has its own fixed time-out
  constexpr int kMaxGatewayData = 256 - 5;
  if (lc < 0 || lc > kMaxGatewayData) return kMalformed;
  if (lc > 0 && !data) return kNullBuffer;
  uint8_t apdu[256] = {static_cast<uint8_t>(cla), static_cast<uint8_t>(ins), static_cast<uint8_t>(p1),
                       static_cast<uint8_t>(p2), static_cast<uint8_t>(p3)};
  if (lc > 0) std::memcpy(apdu + 5, data, static_cast<size_t>(lc));
  uint8_t sw[2] = {};
  const int r = GatewayTransmit(channel, apdu, data, lc + 5, sw);
  if (sw1) *sw1 = sw[0];
  if (sw2) *sw2 = sw[1];
  return r >= 0 ? r + 2 : r;
}

int ICC_SAM_Select(int channel, int slot, int timeoutMs) {
  WantedAnswer wanted{.type = kSamSelectCommand};
  auto build = [=](PacketBuffer& packet, int* length) {
    return PktAppend2(packet, kSamSelectCommand, slot, length) ? 0 : kPacketTooLong;
  };
  return RunCommandCycle(channel, timeoutMs, wanted, build, ParserResult);
}

}  // extern "C"
