#include "cards/memory/card_type_routing.h"

#include <bit>

#include "cards/caldrenix.h"
#include "cards/core/result_codes.h"
#include "cards/memory/card_type_patterns.h"
#include "cards/memory/access_chains.h"

namespace caldrenix {
namespace {

constexpr int kMaxCount = 100;
constexpr int kThreeWireErrorCounter = 1021;
constexpr int kThreeWirePsc = 1022;


bool IsThreeWire(int cardType) { return cardType == kThreeWireWithoutPsc || cardType == kThreeWireCard; }
bool IsTwoWire(int cardType) { return cardType == kTwoWireWithoutPsc || cardType == kTwoWireCard; }

// ReadByCardType that also tells how many bytes the family read delivered.
int ReadMemory(int channel, int cardType, int address, int count, uint8_t* buffer, int timeoutMs, int* bytesRead) {
  *bytesRead = 0;
  if (!IsThreeWire(cardType) && !IsTwoWire(cardType)) return kUnknownCardType;
  // A refused count is passed on: the two-wire path would otherwise report the length of the
  // answer-to-reset read behind a read that never happened.
  if (count < 1 || count > kMaxCount) return kCountRefused;
  if (IsThreeWire(cardType)) {
    *bytesRead = ICC_3W_ReadDataWithoutProtectBit(channel, address, count, buffer, timeoutMs);
    return *bytesRead;
  }
  *bytesRead = ICC_2W_ReadMainMemory(channel, address, count, buffer, timeoutMs);
  if (*bytesRead < 0) return *bytesRead;
  uint8_t atr[CALDRENIX_ANSWER_SIZE];
  return ICC_ATR_Syncronous(channel, atr, timeoutMs);
}

// Attempts left on the card: the set bits of its error counter. (Routing reaches the families
// through their exports only, so its tests can build it beside the library.)
int AttemptsLeft(int channel, int cardType, int timeoutMs, int* attempts) {
  uint8_t read[4 + 2] = {};
  const int r = cardType == kThreeWireCard ? ICC_3W_ReadDataWithoutProtectBit(channel, kThreeWireErrorCounter, 1, read, timeoutMs)
                                           : ICC_2W_ReadSecurityMemory(channel, 0, 4, read, timeoutMs);
  *attempts = std::popcount(read[0]);
  return r;
}

}  // namespace

int DetectCardType(int channel, int timeoutMs) {
  // Room for any answer-to-reset the reader can deliver; only its first four bytes count.
  uint8_t atr[CALDRENIX_ANSWER_SIZE] = {};
  const int length = ICC_ATR_Syncronous(channel, atr, timeoutMs);
  if (length == kTimedOut) return kTimedOut;
  if (length <= 0) return kAnswerToResetFailed;
  if (length < 4) return kUnknownCardType;
  for (const CardTypePattern& pattern : kCardTypePatterns) {
    if (MemComp(atr, pattern.bytes, 4) == 0) return pattern.cardType;
  }
  return kUnknownCardType;
}

int ReadByCardType(int channel, int cardType, int address, int count, uint8_t* buffer, int timeoutMs) {
  int bytesRead = 0;
  return ReadMemory(channel, cardType, address, count, buffer, timeoutMs, &bytesRead);
}

int WriteByCardType(int channel, int cardType, int address, int count, const uint8_t* data, int timeoutMs) {
  if (IsThreeWire(cardType)) return ICC_3W_WriteWithoutProtectBit(channel, address, count, data, timeoutMs);
  if (IsTwoWire(cardType)) return ICC_2W_UpdateMainMemory(channel, address, count, data, timeoutMs);
  return kUnknownCardType;
}

int PresentPSCByCardType(int channel, int cardType, const uint8_t* psc, int timeoutMs) {
  switch (cardType) {
    case kThreeWireCard:
      return API_3W_AccessInit(channel, psc, timeoutMs);
    case kTwoWireCard:
      return API_2W_AccessInit(channel, psc, timeoutMs);
    case kSecureMemoryCard:
    case kSecureMemoryCard + 1:
      // Cards whose PSC is presented elsewhere: a fixed refusal, so that no caller takes them for
      // cards without a PSC.
      return kUnknownCardType;
    default:
      return 0;
  }
}

int ChangePSCByCardType(int channel, int cardType, const uint8_t* newPsc, const uint8_t* oldPsc, int timeoutMs) {
  if (cardType != kThreeWireCard && cardType != kTwoWireCard) {
    // Nothing to change on cards without a PSC (0); cards of other families are refused (-15)
    // rather than reported as changed.
    return PresentPSCByCardType(channel, cardType, newPsc, timeoutMs);
  }
  if (!newPsc || !oldPsc) return kNullBuffer;
  // Trying the new PSC spends an attempt when it is not the card's. On the last attempt that try
  // would lock the card for good before the old PSC is presented, so it is made only while more
  // than one attempt is left.
  int attempts = 0;
  if (int r = AttemptsLeft(channel, cardType, timeoutMs, &attempts); r < 0) return r;
  if (attempts > 1) {
    if (int r = PresentPSCByCardType(channel, cardType, newPsc, timeoutMs); r >= 0) return r;
  }
  uint8_t atr[CALDRENIX_ANSWER_SIZE];
  if (int r = ICC_ATR_Syncronous(channel, atr, timeoutMs); r < 0) return r;
  int r = 0;
  if (cardType == kThreeWireCard) {
    r = API_3W_AccessInit(channel, oldPsc, timeoutMs);
    if (r >= 0) r = ICC_3W_WriteWithoutProtectBit(channel, kThreeWirePsc, 2, newPsc, timeoutMs);
  } else {
    r = API_2W_AccessInit(channel, oldPsc, timeoutMs);
    if (r >= 0) r = ICC_2W_UpdateSecurityMemory(channel, 1, 3, newPsc, timeoutMs);
  }
  return r > 0 ? 0 : r;
}

int WriteVerifyByCardType(int channel, int cardType, int address, int count, const uint8_t* data, int timeoutMs) {
  return WriteAndReadBack(
      count, data, [&] { return WriteByCardType(channel, cardType, address, count, data, timeoutMs); },
      [&](uint8_t* readBack, int* bytesRead) {
        return ReadMemory(channel, cardType, address, count, readBack, timeoutMs, bytesRead);
      });
}

}  // namespace caldrenix
