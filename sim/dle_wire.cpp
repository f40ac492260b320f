#include "sim/dle_wire.h"

#include <algorithm>

#include "sim/wire_bytes.h"

namespace sim {

void DleWire::Start(uint8_t byte, LineClock::time_point now) {
  if (byte == wire::kDle) {
    state_ = State::kAwaitAddress;
    deadline_ = now + kInterByteTimeout;
    return;
  }
  // STX opens an exchange with reader 0. Without a reader, or with the opening ignored on purpose,
  // nothing answers and the host sends no frame.
  if (!bank_.HasReader(0) || bank_.TakeFault(0, Fault::kNoAck)) return;
  Send({wire::kDle}, now);
  BeginFrame(0, false, true, now + kFirstFrameByteTimeout);
}

void DleWire::BeginFrame(int address, bool addressed, bool answering, LineClock::time_point deadline) {
  state_ = State::kFrame;
  address_ = address;
  addressed_ = addressed;
  answering_ = answering;
  block_.clear();
  afterDle_ = false;
  broken_ = false;
  deadline_ = deadline;
}

FeedResult DleWire::Feed(uint8_t byte, LineClock::time_point now) {
  switch (state_) {
    case State::kIdle:
      return FeedResult::kNotMine;
    case State::kAwaitAddress: {
      if (byte < wire::kAddressBase || byte > wire::kAddressBase + wire::kMaxAddress) {
        Finish();
        return FeedResult::kNotMine;
      }
      const int address = byte - wire::kAddressBase;
      // The frame follows at once; it is read to its end even when nobody answers, so that its
      // bytes are not taken for the start of something else.
      const bool answering = bank_.HasReader(address) && !bank_.TakeFault(address, Fault::kNoAck);
      BeginFrame(address, true, answering, now + kInterByteTimeout);
      return FeedResult::kMore;
    }
    case State::kFrame:
      FeedFrame(byte, now);
      return Active() ? FeedResult::kMore : FeedResult::kDone;
    case State::kAnswerHeld:
      // The host gave up waiting for the held answer; a NAK is its verdict, anything else starts
      // a new exchange.
      Finish();
      if (byte == wire::kNak) {
        bank_.CountNak(address_);
        return FeedResult::kDone;
      }
      return FeedResult::kNotMine;
    case State::kAwaitHostDle:
      if (byte != wire::kDle) {
        Finish();
        return FeedResult::kNotMine;
      }
      TransmitAnswerFrame(now);
      return Active() ? FeedResult::kMore : FeedResult::kDone;
    case State::kAwaitHostAck: {
      const uint8_t taken = addressed_ ? wire::kAck : wire::kDle;
      if (byte == taken) {
        Finish();
        return FeedResult::kDone;
      }
      if (byte != wire::kNak) {
        Finish();
        return FeedResult::kNotMine;
      }
      bank_.CountNak(address_);
      if (addressed_ || resends_ >= kMaxResends) {
        Finish();
        return FeedResult::kDone;
      }
      ++resends_;
      Send({wire::kStx}, now);
      state_ = State::kAwaitHostDle;
      deadline_ = now + kHandshakeTimeout;
      return FeedResult::kMore;
    }
  }
  return FeedResult::kNotMine;
}

void DleWire::FeedFrame(uint8_t byte, LineClock::time_point now) {
  deadline_ = now + kInterByteTimeout;
  if (afterDle_) {
    afterDle_ = false;
    if (byte == wire::kEtx) {
      EndFrame(now);
      return;
    }
    if (byte != wire::kDle) {
      broken_ = true;  // read on to DLE ETX, then refuse the frame
      return;
    }
  } else if (byte == wire::kDle) {
    afterDle_ = true;
    return;
  }
  if (block_.size() < kMaxBlock) {
    block_.push_back(byte);
  } else {
    broken_ = true;
  }
}

void DleWire::EndFrame(LineClock::time_point now) {
  if (!answering_) {
    Finish();
    return;
  }
  if (broken_ || block_.size() < 2 || wire::BlockCheck(block_) != 0) {
    Send({wire::kNak}, now);
    Finish();
    return;
  }
  const uint8_t sequence = block_[0];
  std::span<const uint8_t> payload(block_.data() + 1, block_.size() - 2);
  std::optional<RequestOutcome> outcome = bank_.HandleRequest(address_, WireMode::kDle, sequence, payload);
  if (!outcome) {  // the reader was removed meanwhile
    Finish();
    return;
  }
  const AnswerFaults& faults = outcome->faults;
  if (faults.nak) {
    Send({wire::kNak}, now);
    Finish();
    return;
  }
  if (faults.silence) {
    Finish();
    return;
  }
  Send({addressed_ ? wire::kAck : wire::kDle}, now);

  Answer answer;
  answer.address = address_;
  answer.addressed = addressed_;
  answer.block.push_back(static_cast<uint8_t>(sequence + (faults.wrongSequence ? 2 : 1)));
  if (faults.oversize) {
    answer.block.push_back(outcome->answer.empty() ? 0 : outcome->answer[0]);
    answer.block.push_back(0xFF);
    for (size_t i = 0; i < kOversizeData; ++i) answer.block.push_back(static_cast<uint8_t>(i));
  } else {
    answer.block.insert(answer.block.end(), outcome->answer.begin(), outcome->answer.end());
  }
  answer.block.push_back(wire::BlockCheck(answer.block));
  answer.garbageBytes = faults.garbageBytes;
  answer.byteGap = std::chrono::milliseconds(faults.trickleGapMs);
  answer.stall = faults.stall;

  if (faults.lateMs > 0) {
    // The reader takes new exchanges while it works on this command; the answer goes out when it
    // is due and the line is free.
    Queue(std::move(answer), now + std::chrono::milliseconds(faults.lateMs));
    Finish();
    return;
  }
  if (faults.delayMs > 0) {
    answer_ = std::move(answer);
    resends_ = 0;
    state_ = State::kAnswerHeld;
    deadline_ = now + std::chrono::milliseconds(faults.delayMs);
    return;
  }
  if (QueuedAnswerDue(now)) {
    // A late answer fell due while this frame came in: it was ready first and leaves first.
    Queue(std::move(answer), now);
    Finish();
    StartQueuedAnswer(now);
    return;
  }
  answer_ = std::move(answer);
  resends_ = 0;
  ReleaseAnswer(now);
}

void DleWire::Queue(Answer answer, LineClock::time_point due) {
  auto later = std::upper_bound(queued_.begin(), queued_.end(), due,
                                [](LineClock::time_point at, const QueuedAnswer& queued) { return at < queued.due; });
  queued_.insert(later, QueuedAnswer{std::move(answer), due});
}

void DleWire::StartQueuedAnswer(LineClock::time_point now) {
  while (state_ == State::kIdle && QueuedAnswerDue(now)) {
    Answer answer = std::move(queued_.front().answer);
    queued_.pop_front();
    if (!bank_.HasReader(answer.address)) continue;  // removed meanwhile
    address_ = answer.address;
    addressed_ = answer.addressed;
    answer_ = std::move(answer);
    resends_ = 0;
    ReleaseAnswer(now);
  }
}

void DleWire::ReleaseAnswer(LineClock::time_point now) {
  std::vector<uint8_t> bytes;
  AppendJunk(answer_.garbageBytes, &junkSeed_, &bytes);
  answer_.garbageBytes = 0;
  if (!addressed_) {
    bytes.push_back(wire::kStx);
    output_.Send(bytes, answer_.byteGap, now);
    state_ = State::kAwaitHostDle;
    deadline_ = now + kHandshakeTimeout;
  } else {
    output_.Send(bytes, answer_.byteGap, now);
    TransmitAnswerFrame(now);
  }
}

void DleWire::TransmitAnswerFrame(LineClock::time_point now) {
  std::vector<uint8_t> block = answer_.block;
  if (bank_.TakeFault(address_, Fault::kCorruptCheck)) block.back() ^= 0xFF;
  std::vector<uint8_t> bytes;
  if (addressed_) bytes.push_back(wire::kAddressBase);
  const size_t start = bytes.size();
  wire::AppendStuffedFrame(block, &bytes);
  if (bank_.TakeFault(address_, Fault::kBadEscape)) {
    bytes.insert(bytes.begin() + static_cast<long>(start), {wire::kDle, 0x04});
  }
  if (answer_.stall) {
    // The reader stops half way and never takes the answer up again: nothing to wait for.
    bytes.resize(start + (bytes.size() - start) / 2);
    output_.Send(bytes, answer_.byteGap, now);
    Finish();
    return;
  }
  output_.Send(bytes, answer_.byteGap, now);
  state_ = State::kAwaitHostAck;
  deadline_ = now + kHandshakeTimeout;
}

std::optional<LineClock::time_point> DleWire::NextEvent() const {
  // While the reader is still sending, its own time-outs wait: they run from the last byte sent.
  if (!output_.Idle()) return output_.NextEvent();
  if (state_ != State::kIdle) return deadline_;
  if (!queued_.empty()) return queued_.front().due;
  return std::nullopt;
}

void DleWire::OnTime(LineClock::time_point now) {
  if (!output_.Idle()) {
    output_.OnTime(now);
    if (!output_.Idle()) return;
    if (state_ == State::kAwaitHostDle || state_ == State::kAwaitHostAck) deadline_ = now + kHandshakeTimeout;
  }
  if (state_ != State::kIdle && now >= deadline_) {
    if (state_ == State::kAnswerHeld) {
      ReleaseAnswer(now);
    } else {
      Finish();  // a partial frame, or a host that stopped answering the handshake
    }
  }
  StartQueuedAnswer(now);
}

void DleWire::Finish() {
  state_ = State::kIdle;
  block_.clear();
  answer_ = Answer{};
}

}  // namespace sim
