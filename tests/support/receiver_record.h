// A channel record whose send thread is the caller itself, reading a fixed byte string from a
// memory line: the link's receivers run on it without a device, threads or waiting. Shared by the
// receivers' unit tests and their fuzz targets.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "link/channel.h"
#include "link/receivers.h"
#include "platform/memory_line.h"

namespace brevon {

struct ReceiverRecord {
  // `wire` (`size` bytes) must outlive the record.
  ReceiverRecord(const uint8_t* wire, size_t size) : record(std::make_unique<ChannelRecord>()) {
    record->settings.timing = TimingFor(19200);
    record->comm = std::make_unique<CommThreadState>();
    auto memory = std::make_unique<platform::MemoryLine>(wire, size);
    line = memory.get();
    record->comm->port = std::move(memory);
    record->sender = std::make_unique<SendThreadState>();
    record->sender->running = true;
    record->request.requestCount = 1;
    record->sender->request = 1;  // the request the receivers settle
  }

  // Packet mode, an answer awaited for `sequence` after a send (a scratch resynchronisation state
  // `resync`): receives and returns the answer state settled.
  int32_t ReceivePacketFor(uint8_t sequence, int32_t resync = kInStep) {
    record->wire.sequence = sequence;
    record->wire.awaitingAnswer = kJustSent;
    std::atomic<int32_t> state{resync};
    ReceivePacket(record.get(), state);
    return record->request.answerState.load();
  }

  std::unique_ptr<ChannelRecord> record;
  platform::MemoryLine* line;  // the record's port
};

}  // namespace brevon
