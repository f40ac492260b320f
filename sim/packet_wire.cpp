#include "sim/packet_wire.h"

#include <algorithm>

#include "sim/wire_bytes.h"

namespace sim {
namespace {

constexpr size_t kHeaderSize = 5;
constexpr size_t kOversizeBody = 300;

// A poll is the one-byte command 02 with sequence 0. Nothing else tells it apart, so a real
// command 02 sent with sequence 0 is taken for a poll too.
bool IsPoll(uint8_t sequence, std::span<const uint8_t> payload) {
  return sequence == 0 && payload.size() == 1 && payload[0] == 0x02;
}

}  // namespace

void PacketWire::Start(LineClock::time_point now) {
  receiving_ = true;
  packet_.assign(1, wire::kPacketStart);
  lastByte_ = now;
}

FeedResult PacketWire::Feed(uint8_t byte, LineClock::time_point now) {
  packet_.push_back(byte);
  lastByte_ = now;
  if (packet_.size() < kHeaderSize || packet_.size() < kHeaderSize + packet_[4]) return FeedResult::kMore;
  receiving_ = false;
  HandlePacket(now);
  return FeedResult::kDone;
}

std::optional<LineClock::time_point> PacketWire::NextEvent() const {
  std::optional<LineClock::time_point> next = output_.NextEvent();
  auto consider = [&next](LineClock::time_point at) {
    if (!next || at < *next) next = at;
  };
  if (receiving_) consider(lastByte_ + kInterByteTimeout);
  if (!held_[0].empty()) consider(held_[0].front().due);
  return next;
}

void PacketWire::OnTime(LineClock::time_point now) {
  if (receiving_ && now >= lastByte_ + kInterByteTimeout) {
    receiving_ = false;
    packet_.clear();
  }
  SendDueAnswers(0, false, now);
  output_.OnTime(now);
}

void PacketWire::Hold(int address, HeldAnswer answer) {
  std::deque<HeldAnswer>& held = held_[address];
  auto later = std::upper_bound(held.begin(), held.end(), answer.due,
                                [](LineClock::time_point due, const HeldAnswer& h) { return due < h.due; });
  held.insert(later, std::move(answer));
}

void PacketWire::SendDueAnswers(int address, bool justOne, LineClock::time_point now) {
  std::deque<HeldAnswer>& held = held_[address];
  while (!held.empty() && now >= held.front().due) {
    if (!bank_.HasReader(address)) {  // removed meanwhile: nobody is left to send them
      held.clear();
      return;
    }
    output_.Send(held.front().bytes, held.front().byteGap, now);
    held.pop_front();
    if (justOne) return;
  }
}

void PacketWire::HandlePacket(LineClock::time_point now) {
  const int destination = packet_[1];
  const uint8_t sequence = packet_[3];
  std::span<const uint8_t> payload(packet_.data() + kHeaderSize, packet_[4]);
  if (destination > wire::kMaxAddress) return;  // the wake-up polls of 32..63 reach nobody

  if (IsPoll(sequence, payload)) {
    bank_.CountPoll(destination);
    SendDueAnswers(destination, true, now);  // one packet per poll
    return;
  }

  std::optional<RequestOutcome> outcome = bank_.HandleRequest(destination, WireMode::kPacket, sequence, payload);
  if (!outcome) return;
  // A reader works on one command at a time: a new one drops an answer it still held back. A late
  // answer is different: the reader finished that command late and sends its answer anyway, and
  // one that is ready already goes out before the new command's.
  std::erase_if(held_[destination], [](const HeldAnswer& held) { return !held.late; });
  SendDueAnswers(destination, false, now);
  if (outcome->faults.silence) return;
  const AnswerFaults& faults = outcome->faults;
  std::vector<uint8_t> bytes = FrameAnswer(destination, sequence, outcome->answer, faults, &junkSeed_);
  const std::chrono::milliseconds gap(faults.trickleGapMs);
  if (faults.lateMs > 0) {
    Hold(destination, HeldAnswer{std::move(bytes), now + std::chrono::milliseconds(faults.lateMs), gap, true});
  } else if (faults.delayMs > 0) {
    Hold(destination, HeldAnswer{std::move(bytes), now + std::chrono::milliseconds(faults.delayMs), gap, false});
  } else {
    output_.Send(bytes, gap, now);
  }
}

std::vector<uint8_t> PacketWire::FrameAnswer(int address, uint8_t sequence, const std::vector<uint8_t>& answer,
                                             const AnswerFaults& faults, uint32_t* junkSeed) {
  std::vector<uint8_t> bytes;
  AppendJunk(faults.garbageBytes, junkSeed, &bytes);
  const size_t start = bytes.size();
  const uint8_t sentSequence = faults.wrongSequence ? static_cast<uint8_t>(sequence + 1) : sequence;
  bytes.insert(bytes.end(), {wire::kPacketStart, wire::kAnswerMarker, static_cast<uint8_t>(address), sentSequence});
  if (faults.zeroLength) {
    bytes.push_back(0);
  } else if (faults.oversize) {
    bytes.push_back(0xFF);
    for (size_t i = 0; i < kOversizeBody; ++i) bytes.push_back(i < answer.size() ? answer[i] : static_cast<uint8_t>(i));
  } else if (faults.shortAnswerBytes >= 0) {
    bytes.push_back(0xFF);
    for (size_t i = 0; i < static_cast<size_t>(faults.shortAnswerBytes); ++i) {
      bytes.push_back(i < answer.size() ? answer[i] : static_cast<uint8_t>(i));
    }
  } else {
    // The reader never builds more than one packet holds (Reader::ExecuteRecords).
    size_t length = answer.size() < wire::kMaxPacketPayload ? answer.size() : wire::kMaxPacketPayload;
    bytes.push_back(static_cast<uint8_t>(length));
    bytes.insert(bytes.end(), answer.begin(), answer.begin() + static_cast<long>(length));
  }
  if (faults.loseHeader807F) {
    bytes.erase(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(start) + 2);
  } else if (faults.loseHeader80) {
    bytes.erase(bytes.begin() + static_cast<long>(start));
  }
  return bytes;
}

}  // namespace sim
