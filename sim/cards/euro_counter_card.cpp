/*
 * Models the Euro counter card: a 256-bit BitMemory, an address pointer, the transport code, the
 * key and two flags, all under one mutex. ExecuteBitStep parses the record, Classify names the
 * step, and a handler works at the pointer. Writes only clear bits. Clearing an attempt bit arms a
 * transport-code presentation until the next reset, and a matching code turns on personalisation,
 * under which writes may clear identification bits.
 */
#include "sim/cards/euro_counter_card.h"

#include <algorithm>

#include "sim/cards/synchronous_command.h"

namespace sim {
namespace {

constexpr uint8_t kFlag = 0x80;
constexpr int kStageBits = 8;
constexpr int kTransportCodeBits = 26;
constexpr int kChallengeBits = 48;
constexpr char kImageTag[8] = {'C', 'C', 'D', 'E', 'U', '0', '0', '1'};
constexpr size_t kImageBodySize = EuroCounterCard::kBits / 8 + 4 + 6;

// Steps by p1 (flag bit cleared), p2, p3, p4.
enum class Step { kReset, kEndOfReset, kAdvance, kRead, kWrite, kReload, kKeyed, kUnknown };

Step Classify(const BitStep& step) {
  const auto& op = step.operation;
  // Reset and end of reset compare the raw p1, so they alone take no flag.
  const uint8_t p1 = static_cast<uint8_t>(op[0] & ~kFlag);
  if (op[0] == 0x00 && op[1] == 0x00 && op[2] == 0x21 && op[3] == 0x00) return Step::kReset;
  if (op[0] == 0x00 && op[1] == 0x00 && op[2] == 0x20 && op[3] == 0x00) return Step::kEndOfReset;
  if (p1 == 0x00 && op[1] == 0x00 && op[2] == 0x20 && op[3] == 0x20) return Step::kAdvance;
  if (p1 == 0x00 && op[1] == 0x60 && op[2] == 0x20 && op[3] == 0x20) return Step::kRead;
  if ((p1 == 0x15 || p1 == 0x01) && op[1] == 0x52 && op[2] == 0xA0 && op[3] == 0x20) return Step::kWrite;
  if (p1 == 0x11 && op[1] == 0x52 && op[2] == 0xA0 && op[3] == 0x20) return Step::kReload;
  // One keyed code covers both the challenge and the transport code; ExecuteBitStep tells them
  // apart by the count, 48 or 26.
  if (p1 == 0x11 && op[1] == 0xD0 && op[2] == 0x40 && op[3] == 0x40) return Step::kKeyed;
  return Step::kUnknown;
}

}  // namespace

EuroCounterCard::EuroCounterCard(std::array<uint8_t, 8> identification, std::array<uint8_t, 4> transportCode,
                                 std::array<uint8_t, 6> key)
    : transportCode_(transportCode), key_(key) {
  memory_.Load(identification);
}

std::optional<std::vector<uint8_t>> EuroCounterCard::Reset(ResetKind kind) {
  if (kind != ResetKind::kSynchronous) return std::nullopt;
  std::lock_guard lock(mutex_);
  pointer_ = 0;
  // A reset disarms the transport code but leaves personalisation on; only power-off, a wrong
  // transport code or an image load ends it.
  armed_ = false;
  return memory_.Read(0, 32);
}

void EuroCounterCard::PowerOff() {
  std::lock_guard lock(mutex_);
  pointer_ = 0;
  armed_ = false;
  personalising_ = false;
}

std::optional<std::vector<uint8_t>> EuroCounterCard::ExecuteBitStep(std::span<const uint8_t> record) {
  std::lock_guard lock(mutex_);
  const std::optional<BitStep> step = ParseBitStep(record);
  if (!step) return BitStepRefusal(kRefusedStep);
  switch (Classify(*step)) {
    case Step::kReset:
      pointer_ = 0;
      armed_ = false;
      return BitStepDone();
    case Step::kEndOfReset:
      return BitStepDone();
    case Step::kAdvance:
      pointer_ = (pointer_ + step->count) % kBits;
      return BitStepDone();
    case Step::kRead: {
      std::vector<uint8_t> bits = memory_.Read(pointer_, step->count);
      pointer_ = (pointer_ + step->count) % kBits;
      return BitStepData(bits);
    }
    case Step::kWrite:
      return Write(*step);
    case Step::kReload:
      return Reload();
    case Step::kKeyed:
      // Each form needs the bytes its bits fill: six for the 48-bit challenge, four for the 26-bit
      // code. The certificate goes back as [25][02][two bytes].
      if (step->count == kChallengeBits && step->data.size() >= 6) return BitStepData(CertificateLocked(step->data));
      if (step->count == kTransportCodeBits && step->data.size() >= 4) return PresentTransportCode(*step);
      return BitStepRefusal(kRefusedStep);
    case Step::kUnknown:
      break;
  }
  return BitStepRefusal(kRefusedStep);
}

std::vector<uint8_t> EuroCounterCard::Write(const BitStep& step) {
  const int count = step.count;
  if (step.data.size() < BitBytes(count)) return BitStepRefusal(kRefusedStep);
  // Only bits that would go from 1 to 0 count, so writing ones, or a 0 over an already cleared
  // identification bit, passes outside personalisation. The check runs over every bit first, so a
  // refusal changes nothing.
  for (int i = 0; i < count; ++i) {
    const int address = (pointer_ + i) % kBits;
    const bool clears = !PackedBit(step.data, i) && memory_.Get(address);
    if (clears && address < kAttemptBits && !personalising_) return BitStepRefusal(kRefusedLocked);
  }
  for (int i = 0; i < count; ++i) {
    const int address = (pointer_ + i) % kBits;
    if (PackedBit(step.data, i) || !memory_.Get(address)) continue;
    memory_.Set(address, false);
    // Only an attempt bit (64..79) that really goes from 1 to 0 arms the transport code.
    if (address >= kAttemptBits && address < kTransportCodeAddress) armed_ = true;
  }
  pointer_ = (pointer_ + count) % kBits;
  return BitStepDone();
}

std::vector<uint8_t> EuroCounterCard::Reload() {
  const int lastStage = kCounterAddress + (kStages - 1) * kStageBits;
  // lastStage is 112, so the pointer must sit on a set bit among 80..111, that is, stages 0 to 3.
  if (pointer_ < kCounterAddress || pointer_ >= lastStage || !memory_.Get(pointer_)) {
    return BitStepRefusal(kRefusedReload);
  }
  memory_.Set(pointer_, false);
  // Pointer 93 lies in stage 1, so stage 2, bits 96..103, becomes all ones. If that stage was
  // empty, the value stays the same: the cleared bit weighed 8^3, and the eight new ones weigh 8 ×
  // 8^2.
  const int nextStage = kCounterAddress + ((pointer_ - kCounterAddress) / kStageBits + 1) * kStageBits;
  for (int i = 0; i < kStageBits; ++i) memory_.Set(nextStage + i, true);
  pointer_ += 1;
  return BitStepDone();
}

std::vector<uint8_t> EuroCounterCard::PresentTransportCode(const BitStep& step) {
  // Any presentation, right or wrong, uses up the arming, so a further try needs another attempt
  // bit cleared first.
  const bool armed = armed_ && pointer_ == kTransportCodeAddress;
  armed_ = false;
  if (!armed) return BitStepRefusal(kRefusedNotArmed);
  bool matches = true;
  // Bits are compared from the most significant bit of the first byte, so the low six bits of the
  // fourth byte play no part.
  for (int i = 0; i < kTransportCodeBits; ++i) matches = matches && PackedBit(step.data, i) == PackedBit(transportCode_, i);
  personalising_ = matches;
  return matches ? BitStepDone() : BitStepRefusal(kRefusedCode);
}

// A keyed mix, not a cipher: the simulator only needs an answer that depends on the challenge,
// the key and the counter.
std::array<uint8_t, 2> EuroCounterCard::CertificateLocked(std::span<const uint8_t> challenge) const {
  // The counter's 40 bits come back as five bytes, so counter[i % 5] adds byte 0 twice, at i = 0
  // and i = 5. Each round rotates mix left by 5 within 16 bits and puts challenge XOR key into the
  // high byte on even rounds and the low byte on odd ones.
  uint32_t mix = 0x5A3C;
  const std::vector<uint8_t> counter = memory_.Read(kCounterAddress, kStages * kStageBits);
  for (size_t i = 0; i < 6; ++i) {
    mix = ((mix << 5) | (mix >> 11)) & 0xFFFF;
    mix ^= static_cast<uint32_t>((challenge[i] ^ key_[i]) << (i % 2 == 0 ? 8 : 0));
    mix = (mix + counter[i % counter.size()]) & 0xFFFF;
  }
  return {static_cast<uint8_t>(mix >> 8), static_cast<uint8_t>(mix)};
}

std::array<uint8_t, 2> EuroCounterCard::Certificate(std::span<const uint8_t, 6> challenge) const {
  std::lock_guard lock(mutex_);
  // ExecuteBitStep already holds the lock, so it calls CertificateLocked; this entry takes the
  // lock for outside callers.
  return CertificateLocked(challenge);
}

bool EuroCounterCard::LoadImage(const std::string& path) {
  const std::optional<std::vector<uint8_t>> image = ReadImageFile(path, kImageTag, kImageBodySize);
  if (!image) return false;
  std::lock_guard lock(mutex_);
  std::span<const uint8_t> body(*image);
  memory_.Load(body.first(kBits / 8));
  std::copy_n(body.begin() + kBits / 8, transportCode_.size(), transportCode_.begin());
  std::copy_n(body.begin() + kBits / 8 + 4, key_.size(), key_.begin());
  pointer_ = 0;
  armed_ = false;
  personalising_ = false;
  return true;
}

bool EuroCounterCard::SaveImage(const std::string& path) const {
  std::vector<uint8_t> body;
  {
    std::lock_guard lock(mutex_);
    body = memory_.bytes();
    body.insert(body.end(), transportCode_.begin(), transportCode_.end());
    body.insert(body.end(), key_.begin(), key_.end());
  }
  return WriteImageFile(path, kImageTag, body);
}

std::vector<uint8_t> EuroCounterCard::Memory() const {
  std::lock_guard lock(mutex_);
  return memory_.bytes();
}

void EuroCounterCard::SetBits(int address, int count, bool value) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < count; ++i) memory_.Set(address + i, value);
}

int EuroCounterCard::CounterValue() const {
  std::lock_guard lock(mutex_);
  int value = 0;
  for (int stage = 0; stage < kStages; ++stage) {
    int ones = 0;
    // Each stage is a base-8 digit from 0 to 8, so a full card reads 37448. A digit of 8 equals
    // one unit of the stage before, which is why a reload works as a carry.
    for (int i = 0; i < kStageBits; ++i) ones += memory_.Get(kCounterAddress + stage * kStageBits + i) ? 1 : 0;
    value = value * kStageBits + ones;
  }
  return value;
}

int EuroCounterCard::Pointer() const {
  std::lock_guard lock(mutex_);
  return pointer_;
}

bool EuroCounterCard::Personalising() const {
  std::lock_guard lock(mutex_);
  return personalising_;
}

}  // namespace sim
