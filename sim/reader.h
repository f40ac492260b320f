// One simulated reader: its slots, its armed faults, and the execution of the command payloads
// that reach it (record by record in packet mode, one status command in DLE mode).
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/card.h"
#include "sim/devices/peripherals.h"
#include "sim/faults.h"
#include "sim/simulator.h"

namespace sim {

struct ContactSlot {
  std::shared_ptr<Card> card;
  bool powered = false;  // set by a reset (or a card command on an unpowered card), cleared by 0x31
};

class Reader {
 public:
  explicit Reader(int address) : address_(address) {}

  int address() const { return address_; }
  ContactSlot& contactSlot() { return contact_; }
  const ContactSlot& contactSlot() const { return contact_; }
  std::array<std::shared_ptr<Card>, Simulator::kSamSlotCount>& sams() { return sams_; }
  const std::array<std::shared_ptr<Card>, Simulator::kSamSlotCount>& sams() const { return sams_; }
  int selectedSam() const { return selectedSam_; }
  void SelectSam(int slot) { selectedSam_ = slot; }
  std::vector<std::shared_ptr<Card>>& field() { return field_; }
  const std::vector<std::shared_ptr<Card>>& field() const { return field_; }
  FaultPlan& faults() { return faults_; }
  bool sessionOpen() const { return sessionOpen_; }
  Peripherals& peripherals() { return peripherals_; }
  void SetSessionOpen(bool open) { sessionOpen_ = open; }
  void SetPacketAcknowledgement(PacketAcknowledgement mode) { packetAcknowledgement_ = mode; }

  // Puts `card` into the contact slot (unpowered); the card it replaces is powered off.
  void InsertCard(std::shared_ptr<Card> card);
  void RemoveCard() { InsertCard(nullptr); }

  // The reader status byte: bit 1 (0x02) a card is in the contact slot, bit 2 (0x04) it is powered.
  uint8_t StatusByte() const;

  // Executes the command records of one packet-mode payload in order and returns the answer
  // records, at most 255 bytes (or the one [00] of a whole-packet acknowledgement). An unknown or malformed record is answered with an error record
  // and ends the execution (the records behind it cannot be delimited).
  std::vector<uint8_t> ExecuteRecords(std::span<const uint8_t> payload);

  // Executes one DLE-mode command [code][N][N bytes] and returns the status answer
  // [status][M][M bytes].
  std::vector<uint8_t> ExecuteDleCommand(std::span<const uint8_t> payload);

 private:
  const int address_;
  ContactSlot contact_;
  std::array<std::shared_ptr<Card>, Simulator::kSamSlotCount> sams_{};
  int selectedSam_ = 0;
  std::vector<std::shared_ptr<Card>> field_;
  FaultPlan faults_;
  bool sessionOpen_ = false;
  PacketAcknowledgement packetAcknowledgement_ = PacketAcknowledgement::kPerRecord;
  Peripherals peripherals_;
};

}  // namespace sim
