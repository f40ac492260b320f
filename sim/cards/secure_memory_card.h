// A secure-memory card: a 128-byte configuration zone, eight user zones of 256 bytes, a fuse byte,
// four passwords with attempt counters and the card side of a mutual authentication.
//
// Configuration zone (the bytes the card itself gives meaning to):
//   12..14  access register of user zones 0..2: bit 0 reading needs a password of the zone's set,
//           bit 1 writing needs the set's write password, bit 2 access needs an authentication
//           since power-up, bit 3 the zone's password set (0 or 1). Zones 3..7 are open.
//   32      attempts counter of the authentication; 33..39 the cryptogram; 40..47 the secret seed
//   48 + 8s + 4r  attempts counter of the write (r = 0) or read (r = 1) password of set s,
//                 the password itself in the three bytes behind it
// Password index i names set i & 1, read password when i >= 2. A presentation that matches
// gives the counter all eight attempts back (0xFF) and grants the password's right (a write
// password grants reading too); one that does not clears the counter's lowest set bit and takes
// the right back; a counter of 0 accepts nothing. The card answers both alike: the host reads the
// counter to learn the verdict.
//
// Authentication: the host sends its challenge, then its answer. The card runs the cipher over
// bytes 32..39, the seed and the challenge; a matching answer sets byte 32 to 0xFF, replaces the
// cryptogram with the cipher's new one and opens the zones that need it; any other answer clears
// the counter's lowest set bit. A new challenge ends the session: the granted rights go.
//
// Fuses: bits 1 and 2 set on a blank card. While bit 1 is set the card is open for
// personalisation: the write password of set 1 (the transport password 3C 91 4E on a blank card)
// opens the configuration zone, every user zone and the fuses, and shows the passwords and the
// seed. Afterwards the configuration zone is the card's own (its passwords and seed read as 0) and
// the access registers rule. Blowing a fuse needs that password's right.
//
// Two command sets, chosen when the card is made (records [40][05][..][..][..][c][n][c command
// bytes][n data bytes]):
//   zone in the code: B0 + 4z [a] write zone z (3: configuration), B1 + 4z [a] read it,
//     B3 + 4i verify password i, B2 challenge, B6 answer, BA clear the fuse bits of its data
//     byte, BE read the fuses. A write never crosses an 8-byte boundary.
//   selected user zone: B2 [z] select user zone z (no data), B0 / B1 [a] write / read it,
//     B4 / B5 [a] write / read the configuration zone (a < 128), B5 [80] read the fuses, B4 [80]
//     (no data) blow the next fuse, B3 [i] verify password i, B6 challenge, B7 answer. A write
//     never crosses a 16-byte page.
// Reads answer [40][n][bytes] and wrap inside their zone; other commands [40][00]. A refused
// command is answered [01][40][reason] and changes nothing.
#pragma once
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

#include "sim/card.h"
#include "sim/cards/authentication_cipher.h"

namespace sim {

class SecureMemoryCard : public Card {
 public:
  enum class CommandSet { kZoneInCode, kSelectedUserZone };

  static constexpr std::array<uint8_t, 4> kAnswerToReset = {0x2C, 0xAA, 0x55, 0xA1};
  static constexpr int kConfigurationSize = 128;
  static constexpr int kUserZones = 8;
  static constexpr int kUserZoneSize = 256;
  static constexpr uint8_t kBlankFuses = 0x06;
  static constexpr std::array<uint8_t, 3> kTransportPassword = {0x3C, 0x91, 0x4E};
  static constexpr int kAuthenticationCounter = 32;

  static constexpr uint8_t kRefusedAccess = 0x10;   // a right or the authentication is missing
  static constexpr uint8_t kRefusedCommand = 0x12;  // no such command, or its data do not fit it
  static constexpr uint8_t kRefusedPage = 0x13;     // a write crosses a page of the card

  // A blank card: every byte 0xFF, the transport password as write password of set 1, both fuse
  // bits set.
  explicit SecureMemoryCard(CommandSet commandSet = CommandSet::kZoneInCode);

  std::string Family() const override;
  std::optional<std::vector<uint8_t>> Reset(ResetKind kind) override;
  void PowerOff() override;
  std::optional<std::vector<uint8_t>> ExecuteSynchronous(std::span<const uint8_t> record) override;
  // The image: the tag "CCDSM001", the configuration zone, the user zones, the fuse byte.
  bool LoadImage(const std::string& path) override;
  bool SaveImage(const std::string& path) const override;

  // Inspection and set-up, safe while the line runs.
  std::vector<uint8_t> Configuration() const;
  void SetConfiguration(int address, std::span<const uint8_t> bytes);
  std::vector<uint8_t> UserZone(int zone) const;
  void SetUserZone(int zone, int address, std::span<const uint8_t> bytes);
  uint8_t Fuses() const;
  void SetFuses(uint8_t fuses);
  bool Authenticated() const;

 private:
  std::vector<uint8_t> ReadConfiguration(int address, int count) const;
  std::vector<uint8_t> WriteConfiguration(int address, std::span<const uint8_t> data);
  std::vector<uint8_t> ReadUserZone(int zone, int address, int count) const;
  std::vector<uint8_t> WriteUserZone(int zone, int address, std::span<const uint8_t> data);
  std::vector<uint8_t> WriteFuses(uint8_t bits);
  std::vector<uint8_t> VerifyPassword(int index, std::span<const uint8_t> password);
  std::vector<uint8_t> Challenge(std::span<const uint8_t> challenge);
  std::vector<uint8_t> Answer(std::span<const uint8_t> answer);
  std::optional<std::vector<uint8_t>> ZoneInCode(uint8_t code, const std::vector<uint8_t>& command, bool write,
                                                 int count, std::span<const uint8_t> data);
  std::optional<std::vector<uint8_t>> SelectedUserZone(uint8_t code, const std::vector<uint8_t>& command,
                                                       bool write, int count, std::span<const uint8_t> data);
  bool PersonalisationOpen() const;
  bool MayAccess(int zone, bool write) const;
  bool Hidden(int address) const;

  const CommandSet commandSet_;
  mutable std::mutex mutex_;
  std::array<uint8_t, kConfigurationSize> configuration_;
  std::array<std::array<uint8_t, kUserZoneSize>, kUserZones> userZones_;
  uint8_t fuses_ = kBlankFuses;
  // Rights of this power-up, per password set.
  std::array<bool, 2> writeRight_{};
  std::array<bool, 2> readRight_{};
  bool authenticated_ = false;
  std::optional<Block8> challenge_;
  int selectedZone_ = 0;
};

}  // namespace sim
