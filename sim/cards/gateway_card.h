// A gateway card: it holds commands that the host is to pass on to another card. Any APDU it gets
// is answered 91xx while a command is waiting (xx its length); 00 C0 00 00 xx hands the command
// out (then 90 00); 00 C2 SW1 SW2 [Lc data] takes back the other card's answer and announces the
// next command, or ends the dialogue with the final response and 90 00.
//
// Thread-safe: the reader and a test may call it at once.
#pragma once
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/card.h"

namespace sim {

class GatewayCard : public Card {
 public:
  static constexpr uint8_t kAtr[] = {0x3B, 0x02, 0x14, 0x47};

  std::string Family() const override { return "gateway"; }
  std::optional<std::vector<uint8_t>> Reset(ResetKind kind) override;
  void PowerOff() override;
  std::optional<std::vector<uint8_t>> ExchangeApdu(std::span<const uint8_t> apdu) override;

  // Queues a command (4 to 255 bytes) for the host to pass on; false when out of that range.
  bool QueueCommand(std::vector<uint8_t> command);
  // Response data of the 90 00 that ends a dialogue (at most 253 bytes).
  void SetFinalResponse(std::vector<uint8_t> data);

  // Every APDU received, and the answers of the other card given back with 00 C2 (status word
  // first, then the data), in order.
  std::vector<std::vector<uint8_t>> Commands() const;
  std::vector<std::vector<uint8_t>> ReturnedAnswers() const;

 private:
  std::vector<uint8_t> Announce() const;

  mutable std::mutex mutex_;
  bool powered_ = false;
  std::deque<std::vector<uint8_t>> queue_;
  std::vector<uint8_t> final_;
  std::vector<std::vector<uint8_t>> commands_;
  std::vector<std::vector<uint8_t>> returned_;
};

}  // namespace sim
