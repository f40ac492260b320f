// Framing of both wire protocols and the channel's derived values, without any device.
#include "link/framing.h"

#include <gtest/gtest.h>

#include <vector>

namespace brevon {
namespace {

using Bytes = std::vector<uint8_t>;

// Flag bit 0 becomes bit 17 and the multi flag bit 16. So 0x30307 is async plus multi, address 3
// and port 7. Port 64 and address 31, the largest values, come back unchanged.
TEST(Handle, ComposesPortAddressAndFlags) {
  EXPECT_EQ(ComposeHandle(0, 1, true, 0), 0x10001);
  EXPECT_EQ(ComposeHandle(3, 7, true, 1), 0x30307);
  EXPECT_EQ(ComposeHandle(3, 7, false, 3), 0x20307);  // bit 1 of the flags is not in the handle
  int h = ComposeHandle(31, 64, true, 1);
  EXPECT_EQ(HandlePort(h), 64);
  EXPECT_EQ(HandleAddress(h), 31);
  EXPECT_TRUE(HandleIsMulti(h));
}

TEST(Timing, FollowsTheBaudRate) {
  LineTiming t = TimingFor(19200);
  // 625 us is 12,000,000 / 19200, and 9600 gives 1250 by the same formula.
  EXPECT_EQ(t.byteTimeUs, 625);
  EXPECT_EQ(t.pollAnswerWait, 14);
  EXPECT_EQ(t.pollTxWait, 137);
  // 625 * 5 / 500 = 6 with integer division.
  EXPECT_EQ(t.byteTimeUs * 5 / 500, 6);  // pause between the wake-up polls of an open
  EXPECT_EQ(TimingFor(9600).byteTimeUs, 1250);
}

TEST(PacketFrame, HeaderThenPayload) {
  const uint8_t payload[] = {0x40, 0x05, 0x08, 0x00, 0x20, 0x03, 0x04, 0x30, 0x10, 0xFF};
  uint8_t out[32];
  int n = BuildPacketFrame(2, 0x7F, 9, payload, sizeof payload, out);
  // The header is 0x80, the address, 0x7F, the sequence and the payload length (0x0A for 10
  // bytes), followed by the payload unchanged.
  EXPECT_EQ(Bytes(out, out + n),
            (Bytes{0x80, 0x02, 0x7F, 0x09, 0x0A, 0x40, 0x05, 0x08, 0x00, 0x20, 0x03, 0x04, 0x30, 0x10, 0xFF}));
  BuildPollPacket(5, 0x7F, out);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{0x80, 0x05, 0x7F, 0x00, 0x01, 0x02}));
}

struct DleCase {
  const char* name;
  uint8_t sequence;
  Bytes payload;
  Bytes wire;
};

TEST(DleFrame, StuffsEveryDleAndEndsWithDleEtx) {
  // The wire carries the sequence, the payload and the check, which is the XOR of sequence and
  // payload. Each 0x10 among them is doubled, and 0x10 0x03 ends the frame. In "dle as check",
  // 0x00^0x13^0x01^0x02 = 0x10, so the check is doubled.
  const DleCase cases[] = {
      {"plain", 0x00, {0x11, 0x00}, {0x00, 0x11, 0x00, 0x11, 0x10, 0x03}},
      {"dle in payload", 0x01, {0x10, 0x01, 0x10}, {0x01, 0x10, 0x10, 0x01, 0x10, 0x10, 0x00, 0x10, 0x03}},
      {"dle as check", 0x00, {0x13, 0x01, 0x02}, {0x00, 0x13, 0x01, 0x02, 0x10, 0x10, 0x10, 0x03}},
      {"dle as sequence", 0x10, {0x01, 0x00}, {0x10, 0x10, 0x01, 0x00, 0x11, 0x10, 0x03}},
  };
  for (const DleCase& c : cases) {
    uint8_t out[64];
    int n = BuildDleFrame(c.sequence, c.payload.data(), static_cast<int>(c.payload.size()), out);
    EXPECT_EQ(Bytes(out, out + n), c.wire) << c.name;
  }
}

TEST(DleFrame, WorstCaseFitsTheBuffer) {
  // With sequence 0x10 and nearly every byte 0x10, almost all bytes get doubled. 2 * (257 + 2) + 2
  // bounds the sequence, payload and check, doubled, plus the closing DLE ETX.
  Bytes payload(257, 0x10);
  payload[1] = 0xFF;
  std::vector<uint8_t> out(2 * (257 + 2) + 2);
  int n = BuildDleFrame(0x10, payload.data(), 257, out.data());
  EXPECT_LE(n, static_cast<int>(out.size()));
  EXPECT_EQ(out[n - 2], 0x10);
  EXPECT_EQ(out[n - 1], 0x03);
}

TEST(DlePayload, LengthByteMustCountTheRest) {
  // The second byte counts the bytes after the first two: 0x02 with 4 bytes in all. A length that
  // disagrees, or fewer than two bytes, is refused.
  const uint8_t good[] = {0x20, 0x02, 0xAA, 0xBB};
  EXPECT_TRUE(IsDlePayload(good, 4));
  EXPECT_FALSE(IsDlePayload(good, 3));
  EXPECT_FALSE(IsDlePayload(good, 1));
  EXPECT_FALSE(IsDlePayload(good, 0));
  Bytes longest(257, 0);
  longest[1] = 255;
  EXPECT_TRUE(IsDlePayload(longest.data(), 257));
}

TEST(BlockCheck, IsTheXorOfAllBytes) {
  const uint8_t bytes[] = {0x01, 0x02, 0x04, 0x80};
  // 0x01 ^ 0x02 ^ 0x04 ^ 0x80 = 0x87, and no bytes at all give 0.
  EXPECT_EQ(BlockCheck(bytes, 4), 0x87);
  EXPECT_EQ(BlockCheck(bytes, 0), 0x00);
}

}  // namespace
}  // namespace brevon
