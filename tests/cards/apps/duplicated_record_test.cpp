// The record layer on a card held in memory: which copy is served, which is repaired, and what a
// failing read or write reports.
#include "cards/apps/duplicated_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using caldrenix::ReadDuplicatedRecord;
using caldrenix::RecordAccess;
using caldrenix::RecordCopies;
using caldrenix::RecordRead;
using caldrenix::RecordRepair;

// Records of 4 bytes, primary at address 0, backup at 8; the refused case below shows the first
// field is the length.
constexpr RecordCopies kCopies{4, 0, 8};

// A card of 16 bytes; a copy is good when its last byte is the sum of the others.
struct MemoryCard {
  // 16 bytes hold both 4-byte copies at addresses 0 and 8.
  std::array<uint8_t, 16> bytes{};
  std::vector<int> writes;  // addresses written
  // -1 matches no address, so by default every read succeeds.
  int failingRead = -1;     // address whose read fails
  bool writeFails = false;

  RecordAccess Access() {
    return RecordAccess{
        .read =
            [this](int address, int length, uint8_t* record) {
              // The distinct codes -17 and -19 let the tests see which step's failure reached
              // RecordRead::code.
              if (address == failingRead) return -17;
              std::memcpy(record, bytes.data() + address, static_cast<size_t>(length));
              return 0;
            },
        .write =
            [this](int address, int length, const uint8_t* record) {
              if (writeFails) return -19;
              writes.push_back(address);
              std::memcpy(bytes.data() + address, record, static_cast<size_t>(length));
              return 0;
            },
        .valid = [](const uint8_t* record, int) { return static_cast<uint8_t>(record[0] + record[1] + record[2]) == record[3]; },
    };
  }
  void Put(int address, std::array<uint8_t, 4> record) { std::memcpy(bytes.data() + address, record.data(), 4); }
};

const std::array<uint8_t, 4> kGood = {1, 2, 3, 6};
const std::array<uint8_t, 4> kOlder = {1, 1, 1, 3};
const std::array<uint8_t, 4> kBad = {1, 2, 3, 7};

// kPrimary repairs only the primary at 0, while kBothCopies also rewrites a bad backup at 8. Two
// valid copies that differ are both left alone, and the primary is served.
TEST(DuplicatedRecord, ServesAndRepairs) {
  struct Case {
    const char* what;
    RecordRepair repair;
    std::array<uint8_t, 4> primary, backup;
    RecordRead::Outcome outcome;
    bool fromBackup;
    std::vector<int> writes;
    std::array<uint8_t, 4> served;
  };
  const Case cases[] = {
      {"good primary, primary only", RecordRepair::kPrimary, kGood, kBad, RecordRead::kServed, false, {}, kGood},
      {"good primary, bad backup repaired", RecordRepair::kBothCopies, kGood, kBad, RecordRead::kServed, false, {8}, kGood},
      {"two good copies that differ: both kept", RecordRepair::kBothCopies, kGood, kOlder, RecordRead::kServed, false, {}, kGood},
      {"bad primary from the backup", RecordRepair::kPrimary, kBad, kOlder, RecordRead::kServed, true, {0}, kOlder},
      {"bad primary from the backup, both", RecordRepair::kBothCopies, kBad, kOlder, RecordRead::kServed, true, {0}, kOlder},
      {"both bad", RecordRepair::kBothCopies, kBad, kBad, RecordRead::kNoValidCopy, false, {}, kBad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryCard card;
    card.Put(0, c.primary);
    card.Put(8, c.backup);
    uint8_t record[caldrenix::kMaxRecordLength + 2] = {};
    const RecordRead read = ReadDuplicatedRecord(kCopies, card.Access(), c.repair, record);
    EXPECT_EQ(read.outcome, c.outcome);
    EXPECT_EQ(read.fromBackup, c.fromBackup);
    EXPECT_EQ(card.writes, c.writes);
    if (c.outcome == RecordRead::kServed) {
      EXPECT_EQ(std::memcmp(record, c.served.data(), 4), 0);
      // After a successful read the two copies match exactly when something was written or they
      // started equal.
      EXPECT_EQ(std::memcmp(card.bytes.data(), card.bytes.data() + 8, 4) == 0, !c.writes.empty() || c.primary == c.backup);
    }
  }
}

// With the primary bad, a failing backup read gives kReadFailed with -17. A failing repair write
// gives kRepairFailed with -19 but still fills the record with the good backup. A length above
// kMaxRecordLength is refused.
TEST(DuplicatedRecord, FailuresReportTheirStepAndCode) {
  uint8_t record[caldrenix::kMaxRecordLength + 2] = {};
  MemoryCard card;
  card.Put(0, kBad);
  card.Put(8, kGood);
  card.failingRead = 8;
  RecordRead read = ReadDuplicatedRecord(kCopies, card.Access(), RecordRepair::kPrimary, record);
  EXPECT_EQ(read.outcome, RecordRead::kReadFailed);
  EXPECT_EQ(read.code, -17);

  card.failingRead = -1;
  card.writeFails = true;
  read = ReadDuplicatedRecord(kCopies, card.Access(), RecordRepair::kPrimary, record);
  EXPECT_EQ(read.outcome, RecordRead::kRepairFailed);
  EXPECT_EQ(read.code, -19);
  EXPECT_EQ(std::memcmp(record, kGood.data(), 4), 0) << "the good copy is still handed over";

  EXPECT_EQ(caldrenix::WriteDuplicatedRecord(kCopies, card.Access(), kGood.data()), -19);
  read = ReadDuplicatedRecord(RecordCopies{caldrenix::kMaxRecordLength + 1, 0, 8}, card.Access(),
                              RecordRepair::kPrimary, record);
  EXPECT_EQ(read.outcome, RecordRead::kRefused);

  // A write goes to the primary first, then the backup.
  card.writeFails = false;
  // The write order is recorded: primary first, then backup.
  EXPECT_EQ(caldrenix::WriteDuplicatedRecord(kCopies, card.Access(), kOlder.data()), 0);
  EXPECT_EQ(card.writes, (std::vector<int>{0, 8}));
}

}  // namespace
