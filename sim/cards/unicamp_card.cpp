/*
 * Emulates a card with plain reads and with updates guarded by a two-key triple-DES session.
 * Execute dispatches by instruction and class. Authenticate derives a session from a stored key
 * and a fresh card random, then holds the answer for a later fetch. SecuredUpdate checks a chained
 * 3-byte code under that session before it writes. The session lasts until a new authentication or
 * EndPoweredState, and presented codes last until EndPoweredState; the public accessors read this
 * state under mutex_.
 */
#include "sim/cards/unicamp_card.h"

#include <algorithm>

#include "sim/cards/reference_des.h"

namespace sim {
namespace {

constexpr uint8_t kClass = 0x00, kProprietaryClass = 0x80, kSecureMessagingClass = 0x04;
constexpr uint8_t kSelect = 0xA4, kRead = 0xB0, kAuthenticate = 0x28, kPresentCode = 0x20, kUpdate = 0xD6;
constexpr size_t kCodeBytes = 3, kMaxPiece = 32;

// Turns the 16-bit word address P1 P2 into a byte offset: P1 01, P2 02 gives word 258, which is
// byte 1032.
size_t WordOffset(uint8_t p1, uint8_t p2) { return static_cast<size_t>(p1 << 8 | p2) * 4; }

DesBlock ToBlock(const uint8_t* bytes) {
  DesBlock block;
  std::copy(bytes, bytes + 8, block.begin());
  return block;
}

}  // namespace

bool UnicampCard::SetKey(int k, const std::array<uint8_t, 16>& key) {
  if (k < 0 || k >= kKeys) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  keys_[static_cast<size_t>(k)] = key;
  return true;
}

bool UnicampCard::SetCode(int k, const std::array<uint8_t, 8>& code) {
  if (k < 0 || k >= kKeys) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  codes_[static_cast<size_t>(k)] = code;
  return true;
}

bool UnicampCard::CodePresented(int k) const {
  if (k < 0 || k >= kKeys) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return presented_.test(static_cast<size_t>(k));
}

int UnicampCard::RefusedCodes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refusedCodes_;
}

std::optional<std::array<uint8_t, 8>> UnicampCard::LastCardRandom() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastCardRandom_;
}

std::vector<uint8_t> UnicampCard::Execute(const Command& command) {
  const uint8_t cla = command.cla;
  switch (command.ins) {
    case kSelect:
      return cla == kClass ? SelectByKind(command, 0x00) : Status(0x6E00);
    case kRead:
      if (cla != kClass) return Status(0x6E00);
      return ReadAt(WordOffset(command.p1, command.p2), command.Expected());
    case kAuthenticate:
      return cla == kProprietaryClass ? Authenticate(command) : Status(0x6E00);
    case kPresentCode:
      return cla == kClass ? PresentCode(command) : Status(0x6E00);
    case kUpdate:
      if (cla == kClass) return Status(0x6982);  // files change under secure messaging only
      return cla == kSecureMessagingClass ? SecuredUpdate(command) : Status(0x6E00);
    default:
      return Status(0x6D00);
  }
}


std::vector<uint8_t> UnicampCard::Authenticate(const Command& command) {
  // P2 needs bit 5 set, bits 6 and 7 clear, and an even reference 2..16 in its low five bits; P2
  // 0x24 gives reference 4, which is key index (4 - 2) / 2 = 1.
  const unsigned reference = command.p2 & 0x1F;
  if (command.p1 != 0 || !(command.p2 & 0x20) || (command.p2 & 0xC0) || reference < 2 || reference > 16 ||
      reference % 2 != 0)
    return Status(0x6A86);
  if (command.data.size() != 8) return Status(0x6700);
  // A new authentication ends the old session, whatever comes of it.
  session_.reset();
  const std::optional<std::array<uint8_t, 16>>& key = keys_[(reference - 2) / 2];
  if (!key) return Status(0x6A88);

  const std::vector<uint8_t> random = RandomBytes(8);
  const DesBlock cardRandom = ToBlock(random.data());
  // The second half of the session key uses the key with its halves swapped (K2 K1), so the two
  // halves differ for the same card random.
  std::array<uint8_t, 16> swapped;
  std::copy(key->begin() + 8, key->end(), swapped.begin());
  std::copy(key->begin(), key->begin() + 8, swapped.begin() + 8);
  const DesBlock first = TripleDesEncrypt(key->data(), cardRandom);
  const DesBlock second = TripleDesEncrypt(swapped.data(), cardRandom);
  std::array<uint8_t, 16> session;
  std::copy(first.begin(), first.end(), session.begin());
  std::copy(second.begin(), second.end(), session.begin() + 8);
  session_ = session;
  lastCardRandom_ = cardRandom;

  // The host random is encrypted under the new 16-byte session key. Only the last four bytes of
  // the result go out, followed by the eight card-random bytes, 12 in all.
  const DesBlock proof = TripleDesEncrypt(session.data(), ToBlock(command.data.data()));
  std::vector<uint8_t> held(proof.begin() + 4, proof.end());
  held.insert(held.end(), cardRandom.begin(), cardRandom.end());
  return Hold(std::move(held));
}

std::vector<uint8_t> UnicampCard::PresentCode(const Command& command) {
  // P2 picks code slot 0..7, and all eight bytes must match. A miss adds to the same counter as a
  // refused secured update.
  if (command.p1 != 0 || command.p2 >= kKeys) return Status(0x6A86);
  if (command.data.size() != 8) return Status(0x6700);
  const std::optional<std::array<uint8_t, 8>>& code = codes_[command.p2];
  if (!code) return Status(0x6A88);
  if (!std::equal(code->begin(), code->end(), command.data.begin())) {
    ++refusedCodes_;
    return Status(0x6300);
  }
  // The bit stays set through later wrong presentations; only EndPoweredState clears it.
  presented_.set(command.p2);
  return Status(0x9000);
}

std::vector<uint8_t> UnicampCard::SecuredUpdate(const Command& command) {
  if (!session_) return Status(0x6982);
  const std::vector<uint8_t>& data = command.data;
  // Data holds 1..32 payload bytes plus the 3-byte code, so its size must be 4..35.
  if (data.size() <= kCodeBytes || data.size() > kMaxPiece + kCodeBytes) return Status(0x6700);
  const size_t count = data.size() - kCodeBytes;

  // The code covers the five header bytes, whose length byte counts the code too, then the
  // payload. Bytes not listed start at zero, which zero-pads the last block.
  uint8_t covered[5 + kMaxPiece + 8] = {command.cla, command.ins, command.p1, command.p2,
                                        static_cast<uint8_t>(data.size())};
  std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count), covered + 5);
  DesBlock value{};
  // With 4 payload bytes, the 9 covered bytes make blocks at 0 and 8, so there are two
  // encryptions. Bytes 5..7 of the final value must equal the code.
  for (size_t at = 0; at < count + 5; at += 8) {
    DesBlock block;
    for (size_t i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(covered[at + i] ^ value[i]);
    value = TripleDesEncrypt(session_->data(), block);
  }
  if (!std::equal(value.begin() + 5, value.end(), data.begin() + static_cast<std::ptrdiff_t>(count))) {
    ++refusedCodes_;
    return Status(0x6988);
  }
  // Only the payload is written at the word address, not the code.
  return WriteAt(WordOffset(command.p1, command.p2), std::span<const uint8_t>(data.data(), count));
}

}  // namespace sim
