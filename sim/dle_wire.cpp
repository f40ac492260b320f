#include "sim/dle_wire.h"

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
  Send({wire::kDle});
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
      TransmitAnswerFrame();
      state_ = State::kAwaitHostAck;
      deadline_ = now + kHandshakeTimeout;
      return FeedResult::kMore;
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
      Send({wire::kStx});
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
    Send({wire::kNak});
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
    Send({wire::kNak});
    Finish();
    return;
  }
  if (faults.silence) {
    Finish();
    return;
  }
  Send({addressed_ ? wire::kAck : wire::kDle});

  answerBlock_.clear();
  answerBlock_.push_back(static_cast<uint8_t>(sequence + (faults.wrongSequence ? 2 : 1)));
  if (faults.oversize) {
    answerBlock_.push_back(outcome->answer.empty() ? 0 : outcome->answer[0]);
    answerBlock_.push_back(0xFF);
    for (size_t i = 0; i < kOversizeData; ++i) answerBlock_.push_back(static_cast<uint8_t>(i));
  } else {
    answerBlock_.insert(answerBlock_.end(), outcome->answer.begin(), outcome->answer.end());
  }
  answerBlock_.push_back(wire::BlockCheck(answerBlock_));
  garbageBytes_ = faults.garbageBytes;
  resends_ = 0;
  if (faults.delayMs > 0) {
    state_ = State::kAnswerHeld;
    deadline_ = now + std::chrono::milliseconds(faults.delayMs);
  } else {
    ReleaseAnswer(now);
  }
}

void DleWire::ReleaseAnswer(LineClock::time_point now) {
  std::vector<uint8_t> bytes;
  AppendJunk(garbageBytes_, &junkSeed_, &bytes);
  garbageBytes_ = 0;
  if (!addressed_) {
    bytes.push_back(wire::kStx);
    output_.Send(bytes);
    state_ = State::kAwaitHostDle;
  } else {
    output_.Send(bytes);
    TransmitAnswerFrame();
    state_ = State::kAwaitHostAck;
  }
  deadline_ = now + kHandshakeTimeout;
}

void DleWire::TransmitAnswerFrame() {
  std::vector<uint8_t> block = answerBlock_;
  if (bank_.TakeFault(address_, Fault::kCorruptCheck)) block.back() ^= 0xFF;
  std::vector<uint8_t> bytes;
  if (addressed_) bytes.push_back(wire::kAddressBase);
  const size_t start = bytes.size();
  wire::AppendStuffedFrame(block, &bytes);
  if (bank_.TakeFault(address_, Fault::kBadEscape)) {
    bytes.insert(bytes.begin() + static_cast<long>(start), {wire::kDle, 0x04});
  }
  output_.Send(bytes);
}

std::optional<LineClock::time_point> DleWire::NextEvent() const {
  if (state_ == State::kIdle) return std::nullopt;
  return deadline_;
}

void DleWire::OnTime(LineClock::time_point now) {
  if (state_ == State::kIdle || now < deadline_) return;
  if (state_ == State::kAnswerHeld) {
    ReleaseAnswer(now);
  } else {
    Finish();  // a partial frame, or a host that stopped answering the handshake
  }
}

void DleWire::Finish() {
  state_ = State::kIdle;
  block_.clear();
  answerBlock_.clear();
}

}  // namespace sim
