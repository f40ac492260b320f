/*
 * Runs the gateway card's dialogue: the host drains the command queue with 00 C0 and gives the
 * other card's answers back with 00 C2. The answers to C2 and to any other instruction come from
 * Announce, according to what the queue still holds. One mutex guards all state, and APDUs are
 * answered only between an asynchronous reset and power-off.
 */
#include "sim/cards/gateway_card.h"

namespace sim {
namespace {

std::vector<uint8_t> Sw(uint8_t sw1, uint8_t sw2) { return {sw1, sw2}; }

}  // namespace

std::optional<std::vector<uint8_t>> GatewayCard::Reset(ResetKind kind) {
  if (kind != ResetKind::kAsynchronous) return std::nullopt;
  std::lock_guard lock(mutex_);
  powered_ = true;
  return std::vector<uint8_t>(std::begin(kAtr), std::end(kAtr));
}

void GatewayCard::PowerOff() {
  std::lock_guard lock(mutex_);
  powered_ = false;
}

bool GatewayCard::QueueCommand(std::vector<uint8_t> command) {
  // 255 bytes is the most that the length byte of 91xx can announce.
  if (command.size() < 4 || command.size() > 255) return false;
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(command));
  return true;
}

void GatewayCard::SetFinalResponse(std::vector<uint8_t> data) {
  // 253 data bytes plus the status word fit in 255.
  if (data.size() > 253) data.resize(253);
  std::lock_guard lock(mutex_);
  final_ = std::move(data);
}

std::vector<std::vector<uint8_t>> GatewayCard::Commands() const {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::vector<std::vector<uint8_t>> GatewayCard::ReturnedAnswers() const {
  std::lock_guard lock(mutex_);
  return returned_;
}

// 91xx while a command waits; else the final response and 90 00.
std::vector<uint8_t> GatewayCard::Announce() const {
  if (!queue_.empty()) return Sw(0x91, static_cast<uint8_t>(queue_.front().size()));
  std::vector<uint8_t> answer = final_;
  answer.push_back(0x90);
  answer.push_back(0x00);
  return answer;
}

std::optional<std::vector<uint8_t>> GatewayCard::ExchangeApdu(std::span<const uint8_t> apdu) {
  std::lock_guard lock(mutex_);
  if (!powered_) return std::nullopt;
  // Every APDU is recorded, even one too short to take apart.
  commands_.emplace_back(apdu.begin(), apdu.end());
  if (apdu.size() < 4) return Sw(0x67, 0x00);
  const uint8_t ins = apdu[1];
  if (ins == 0xC0) {
    if (queue_.empty()) return Sw(0x69, 0x85);  // nothing to hand out
    std::vector<uint8_t> answer = std::move(queue_.front());
    queue_.pop_front();
    answer.push_back(0x90);
    answer.push_back(0x00);
    return answer;
  }
  if (ins == 0xC2) {
    // 00 C2 SW1 SW2 [Lc data]: the other card's answer, its status word in P1 P2.
    std::vector<uint8_t> returned = {apdu[2], apdu[3]};
    // Byte 4, Lc, is skipped and not checked: 00 C2 90 00 02 AA BB is kept as 90 00 AA BB.
    if (apdu.size() > 5) returned.insert(returned.end(), apdu.begin() + 5, apdu.end());
    returned_.push_back(std::move(returned));
    return Announce();
  }
  return Announce();
}

}  // namespace sim
