// The two answer receivers on a memory line: header repair and sequence checks of packet mode,
// unstuffing, checks and limits of the DLE answer frame. No device, no threads, no waiting.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "link/channel.h"
#include "link/receivers.h"
#include "tests/support/receiver_record.h"

namespace brevon {
namespace {

using Bytes = std::vector<uint8_t>;

// A receiver record reading `wire`, which it keeps.
struct ReceiverBench : ReceiverRecord {
  // Moves the wire onto the heap before anything else, so the record can point into memory that
  // will not move when ownership passes to the member.
  explicit ReceiverBench(Bytes wire) : ReceiverBench(std::make_unique<Bytes>(std::move(wire))) {}
  Bytes Received(int length) const { return Bytes(record->request.rxBuffer, record->request.rxBuffer + length); }
  Bytes Scratch(int length) const { return Bytes(record->sender->scratch, record->sender->scratch + length); }

 private:
  // The base class is built before the `bytes` member, so the buffer must already be owned by the
  // parameter when ReceiverRecord takes its data pointer; moving the unique_ptr afterwards leaves
  // the heap bytes where the record points.
  explicit ReceiverBench(std::unique_ptr<Bytes> wire)
      : ReceiverRecord(wire->data(), wire->size()), bytes(std::move(wire)) {}
  std::unique_ptr<Bytes> bytes;
};

struct PacketCase {
  const char* name;
  Bytes wire;
  int32_t state;  // answer state settled
  Bytes packet;   // what rxBuffer holds when answered
};

// Every wire is read for sequence 0x05. In these cases the fourth packet byte is the sequence and
// the fifth is the data length, so a packet with 0x04 stays pending, and a length of 4 followed by
// one byte is given up on.
TEST(PacketReceiver, RepairsLostHeaderBytesAndChecksTheSequence) {
  const PacketCase cases[] = {
      {"whole packet", {0x80, 0x7F, 0x00, 0x05, 0x02, 0xAA, 0xBB}, kAnswerReady, {0x80, 0x7F, 0x00, 0x05, 0x02, 0xAA, 0xBB}},
      {"0x80 lost", {0x7F, 0x00, 0x05, 0x02, 0xAA, 0xBB}, kAnswerReady, {0x80, 0x7F, 0x00, 0x05, 0x02, 0xAA, 0xBB}},
      {"0x80 and 0x7F lost", {0x00, 0x05, 0x02, 0xAA, 0xBB}, kAnswerReady, {0x80, 0x7F, 0x00, 0x05, 0x02, 0xAA, 0xBB}},
      {"noise before the header", {0x11, 0x80, 0x7F, 0x00, 0x05, 0x01, 0xCC}, kAnswerReady, {0x80, 0x7F, 0x00, 0x05, 0x01, 0xCC}},
      {"length 0 carries no answer", {0x80, 0x7F, 0x00, 0x05, 0x00}, kAnswerGaveUp, {}},
      {"cut short", {0x80, 0x7F, 0x00, 0x05, 0x04, 0x01}, kAnswerGaveUp, {}},
      {"another request's answer", {0x80, 0x7F, 0x00, 0x04, 0x01, 0x01}, kAnswerPending, {}},
      {"nothing to align", {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, kAnswerGaveUp, {}},
  };
  for (const PacketCase& c : cases) {
    ReceiverBench bench(c.wire);
    EXPECT_EQ(bench.ReceivePacketFor(0x05), c.state) << c.name;
    // The answer buffer is compared only for ready cases; pending and given-up states leave it
    // unchecked.
    if (c.state == kAnswerReady) {
      EXPECT_EQ(bench.Received(static_cast<int>(c.packet.size())), c.packet) << c.name;
    }
  }
}

TEST(PacketReceiver, AnAnswerOfARetiredSequenceIsPassedOverForTheOneBehindIt) {
  // Two packets back to back: sequence 0x04 carrying 0x10, then 0x05 carrying 0x20. Only the
  // second packet, six bytes with its header, must end up in rxBuffer.
  ReceiverBench bench({0x80, 0x7F, 0x00, 0x04, 0x01, 0x10, 0x80, 0x7F, 0x00, 0x05, 0x01, 0x20});
  EXPECT_EQ(bench.ReceivePacketFor(0x05), kAnswerReady);
  EXPECT_EQ(bench.Received(6), (Bytes{0x80, 0x7F, 0x00, 0x05, 0x01, 0x20}));
}

struct FrameCase {
  const char* name;
  int address;
  Bytes wire;
  int result;
  Bytes answer;
};

TEST(DleFrameReader, UnstuffsChecksAndLimits) {
  // 2000 bytes of 0x41 with no frame end, so the reader stops on its length limit and returns -5.
  Bytes endless(2000, 0x41);  // no DLE ETX ever comes
  // In every case whose check passes, the last byte before DLE ETX equals the XOR of the earlier
  // ones: 01^00^01^55 = 55. The third byte is the data count, so 05 with one data byte fails with
  // -2 even though its check matches.
  const FrameCase cases[] = {
      {"plain answer", 0, {0x01, 0x00, 0x01, 0x55, 0x55, 0x10, 0x03}, 5, {0x01, 0x00, 0x01, 0x55, 0x55}},
      {"stuffed DLE in the data", 0, {0x01, 0x00, 0x01, 0x10, 0x10, 0x10, 0x10, 0x10, 0x03}, 5,
       {0x01, 0x00, 0x01, 0x10, 0x10}},
      {"addressed reader's marker", 3, {0xA0, 0x01, 0x00, 0x01, 0x55, 0x55, 0x10, 0x03}, 5, {0x01, 0x00, 0x01, 0x55, 0x55}},
      {"no marker from an addressed reader", 3, {0x01, 0x00, 0x01, 0x55, 0x55, 0x10, 0x03}, -3, {}},
      {"bad check", 0, {0x01, 0x00, 0x01, 0x55, 0x54, 0x10, 0x03}, -2, {}},
      {"length byte says more than came", 0, {0x01, 0x00, 0x05, 0x55, 0x51, 0x10, 0x03}, -2, {}},
      {"DLE before another byte", 0, {0x01, 0x10, 0x41}, -3, {}},
      {"the line goes silent", 0, {0x01, 0x00}, -4, {}},
      {"no end in sight", 0, endless, -5, {}},
  };
  for (const FrameCase& c : cases) {
    ReceiverBench bench(c.wire);
    // A positive result is the unstuffed length left in the sender's scratch. For example, the
    // stuffed case carries 10 10 twice, each pair becomes a single 10, and the five bytes 01 00 01
    // 10 10 remain.
    EXPECT_EQ(ReadAnswerFrame(bench.record.get(), c.address), c.result) << c.name;
    if (c.result > 0) {
      EXPECT_EQ(bench.Scratch(c.result), c.answer) << c.name;
    }
  }
}

}  // namespace
}  // namespace brevon
