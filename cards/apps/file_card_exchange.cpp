#include "cards/apps/file_card_exchange.h"

#include <cstring>

#include "cards/core/command_cycle.h"

namespace caldrenix {
namespace {

// A reader packet is at most 128 bytes: the 0x46 record's eight header bytes and the data.
constexpr int kMaxReaderCommandData = 120;
constexpr int kMaxPcscCommandData = 255;
constexpr uint8_t kSelectInstruction = 0xA4;
constexpr uint8_t kReadInstruction = 0xB0;

}  // namespace

int MaxCommandData(int channel) { return IsPcscChannel(channel) ? kMaxPcscCommandData : kMaxReaderCommandData; }

CardAnswer SendCardCommand(int channel, const CardCommand& command, const uint8_t* data, int lc) {
  CardAnswer answer;
  if (lc < 0 || lc > MaxCommandData(channel) || (lc > 0 && !data)) {
    answer.result = CALDRENIX_E_MALFORMED;
    return answer;
  }
  // On an asynchronous channel the exchange would only send: the answer would stay outstanding and
  // be collected by the next command of the chain as if it were its own.
  if (!IsPcscChannel(channel) && ICC_GetChannelProto(channel) == 1) {
    answer.result = CALDRENIX_E_CARD_REFUSED;
    return answer;
  }
  // The exchange takes the command data and returns the response in the same buffer.
  if (lc > 0) std::memcpy(answer.response, data, static_cast<size_t>(lc));
  answer.result = ICC_T0_APDU_Exchange(channel, command.cla, command.ins, command.p1, command.p2, command.p3, lc,
                                       answer.response, &answer.sw1, &answer.sw2, kFileCardTimeoutMs);
  return answer;
}

int SelectFileById(int channel, uint8_t cla, uint8_t p1, uint8_t p2, uint16_t fileId) {
  const uint8_t id[2] = {static_cast<uint8_t>(fileId >> 8), static_cast<uint8_t>(fileId)};
  const CardAnswer answer = SendCardCommand(channel, {cla, kSelectInstruction, p1, p2, sizeof id}, id, sizeof id);
  return answer.Accepted() ? CALDRENIX_OK : CALDRENIX_E_CARD_REFUSED;
}

int ReadExactly(int channel, uint8_t cla, uint8_t p1, uint8_t p2, int count, uint8_t* out) {
  if (count < 1 || count > 255 || !out) return CALDRENIX_E_CARD_REFUSED;
  const CardAnswer answer =
      SendCardCommand(channel, {cla, kReadInstruction, p1, p2, static_cast<uint8_t>(count)}, nullptr, 0);
  // A card that answers with more or fewer bytes than asked has not read what was asked.
  if (!answer.Accepted() || answer.Count() != count) return CALDRENIX_E_CARD_REFUSED;
  std::memcpy(out, answer.response, static_cast<size_t>(count));
  return CALDRENIX_OK;
}

void ChainedCode(BlockCipher cipher, const uint32_t* schedule, const uint8_t* start, const uint8_t* data, size_t blocks,
                 uint8_t* code) {
  uint8_t value[8];
  std::memcpy(value, start, sizeof value);
  for (size_t b = 0; b < blocks; ++b) {
    uint8_t mixed[8];
    for (size_t i = 0; i < sizeof mixed; ++i) mixed[i] = static_cast<uint8_t>(data[b * 8 + i] ^ value[i]);
    cipher(mixed, value, schedule);
  }
  std::memcpy(code, value, sizeof value);
}

}  // namespace caldrenix
