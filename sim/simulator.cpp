/*
 * Forwards each public call to the Line and its ReaderBank. Start, Stop and DevicePath go to the
 * Line. Per-reader operations run inside WithReader, so they act under the bank's lock and do
 * nothing for a missing reader. Values read inside those lambdas are copied into locals before
 * they are returned.
 */
#include "sim/simulator.h"

#include "sim/line.h"

namespace sim {

Simulator::Simulator() : line_(std::make_unique<Line>()) {}
// Stop runs here as well, so the serving thread is joined before line_ is destroyed.
Simulator::~Simulator() { Stop(); }

int Simulator::Start() { return line_->Start(); }
void Simulator::Stop() { line_->Stop(); }
std::string Simulator::DevicePath() const { return line_->DevicePath(); }

void Simulator::AddReader(int address) { line_->bank().AddReader(address); }
void Simulator::RemoveReader(int address) { line_->bank().RemoveReader(address); }

void Simulator::InjectFault(int address, Fault fault, int count, int value) {
  line_->bank().WithReader(address, [&](Reader& reader) { reader.faults().Arm(fault, count, value); });
}

void Simulator::ClearFaults(int address) {
  line_->bank().WithReader(address, [](Reader& reader) { reader.faults().Clear(); });
}

bool Simulator::InsertCard(int address, std::shared_ptr<Card> card) {
  return line_->bank().WithReader(address, [&](Reader& reader) { reader.InsertCard(std::move(card)); });
}

void Simulator::RemoveCard(int address) {
  line_->bank().WithReader(address, [](Reader& reader) { reader.RemoveCard(); });
}

std::shared_ptr<Card> Simulator::ContactCard(int address) {
  std::shared_ptr<Card> card;
  // The shared_ptr is copied out under the lock, so the caller keeps the card even if it is
  // removed later.
  line_->bank().WithReader(address, [&](Reader& reader) { card = reader.contactSlot().card; });
  return card;
}

void Simulator::InsertSam(int address, int slot, std::shared_ptr<Card> card) {
  // An out-of-range slot is ignored before the bank is reached.
  if (slot < 0 || slot >= kSamSlotCount) return;
  line_->bank().WithReader(address, [&](Reader& reader) { reader.sams()[slot] = std::move(card); });
}

// A null card empties the slot through the same path as an insertion.
void Simulator::RemoveSam(int address, int slot) { InsertSam(address, slot, nullptr); }

bool Simulator::PlaceInField(int address, std::shared_ptr<Card> card) {
  // A null card returns false even when a reader exists.
  if (!card) return false;
  return line_->bank().WithReader(address, [&](Reader& reader) { reader.field().push_back(std::move(card)); });
}

void Simulator::ClearField(int address) {
  line_->bank().WithReader(address, [](Reader& reader) { reader.field().clear(); });
}

std::vector<std::vector<uint8_t>> Simulator::Requests(int address) const {
  std::vector<std::vector<uint8_t>> payloads;
  // RequestLog returns a copy, so its payloads can be moved out.
  for (ReceivedRequest& request : line_->bank().RequestLog(address)) payloads.push_back(std::move(request.payload));
  return payloads;
}

std::vector<ReceivedRequest> Simulator::RequestLog(int address) const { return line_->bank().RequestLog(address); }
std::vector<uint8_t> Simulator::RawInput() const { return line_->bank().RawInput(); }
LineStats Simulator::Stats(int address) const { return line_->bank().Stats(address); }
void Simulator::ClearLog() { line_->bank().ClearLog(); }

void Simulator::PressKeys(int address, const std::vector<uint8_t>& keys) {
  line_->bank().WithReader(address, [&](Reader& reader) {
    Keyboard& keyboard = reader.peripherals().keyboard;
    keyboard.keys.insert(keyboard.keys.end(), keys.begin(), keys.end());
  });
}

void Simulator::ScriptDleAnswer(int address, std::vector<uint8_t> answer) {
  // Longer answers are truncated, not refused: 300 bytes keep their first 257.
  if (answer.size() > 257) answer.resize(257);
  line_->bank().WithReader(address, [&](Reader& reader) {
    reader.peripherals().scriptedAnswers.push_back(std::move(answer));
  });
}

void Simulator::ScriptPacketAnswer(int address, std::vector<uint8_t> answer) {
  // Truncated the same way to the 255 bytes that fit one packet.
  if (answer.size() > 255) answer.resize(255);
  line_->bank().WithReader(address, [&](Reader& reader) {
    reader.peripherals().scriptedRecords.push_back(std::move(answer));
  });
}

void Simulator::SetPacketAcknowledgement(int address, PacketAcknowledgement mode) {
  line_->bank().WithReader(address, [&](Reader& reader) { reader.SetPacketAcknowledgement(mode); });
}

std::string Simulator::DisplayText(int address) const {
  std::string text;
  line_->bank().WithReader(address, [&](Reader& reader) { text = reader.peripherals().display.text; });
  return text;
}

bool Simulator::WaitForRequests(int address, size_t n, int timeoutMs) {
  return line_->bank().WaitForRequests(address, n, timeoutMs);
}

}  // namespace sim
