#include "cards/memory/synchronous_card_access.h"

#include <algorithm>

#include "cards/core/command_cycle.h"
#include "cards/core/result_codes.h"

namespace caldrenix {
namespace {

constexpr int kCardRecord = 0x40;
constexpr int kMaxCount = 100;
constexpr int kPageSize = 256;

bool AppendRecordHeader(const SynchronousCardFamily& family, bool write, int n, PacketBuffer& packet, int* length) {
  return PktAppend5(kCardRecord, 0x05, family.protocol, write ? 0x01 : 0x00, 0x20, packet, length) &&
         PktAppend2(packet, 0x03, n, length);
}

bool AppendWriteRecord(const SynchronousCardFamily& family, int code, int address, const uint8_t* data, int count,
                       PacketBuffer& packet, int* length) {
  return AppendRecordHeader(family, true, count - 1, packet, length) &&
         family.encode(code, address, data[0], packet, length) == 0 &&
         PktAppendData(packet, data + 1, count - 1, length);
}

// Bytes of a write that fit before the end of its 256-byte page.
int FirstPageCount(int address, int count) {
  const int low = address & 0xFF;
  return low + count > kPageSize ? kPageSize - low : count;
}

}  // namespace

int ReadSynchronousCard(const SynchronousCardFamily& family, int channel, int address, int count, uint8_t* buffer,
                        int code, int timeoutMs, int* delivered) {
  if (delivered) *delivered = 0;
  // A negative count is refused like 0: its low byte would otherwise become the read count.
  const bool countOk = count >= 1 && count <= kMaxCount;
  WantedAnswer wanted{
      .type = kCardRecord, .output = buffer, .outputLength = delivered, .outputCapacity = countOk ? count + 2 : 0};
  auto build = [&](PacketBuffer& packet, int* length) {
    if (!countOk) return kCountRefused;
    if (!buffer) return kNullBuffer;
    // A code outside the table is refused here, before anything is sent, instead of sending a
    // record without its card command.
    if (!HasCardCommand(family.commands, code)) return kUnknownCardCommand;
    const bool built = AppendRecordHeader(family, false, count, packet, length) &&
                       family.encode(code, address, buffer[0], packet, length) == 0;
    return built ? 0 : kPacketTooLong;
  };
  // What the record really carried: an empty record is delivered as one byte that the card never
  // sent.
  auto finish = [&](const ParsedAnswer& answer) {
    if (delivered && *delivered > 0) {
      *delivered = std::min(*delivered, CarriedDataLength(answer.bytes, answer.length, kCardRecord));
    }
    return answer.result;
  };
  return RunCommandCycle(channel, timeoutMs, wanted, build, finish);
}

int WriteSynchronousCard(const SynchronousCardFamily& family, int channel, int address, int count,
                         const uint8_t* data, int code, int timeoutMs) {
  // Counts are checked before any arithmetic on them; the records are also known on the call that
  // only collects the answer, which builds nothing.
  const bool countOk = count >= 1 && count <= kMaxCount;
  const int first = countOk ? FirstPageCount(address, count) : 0;
  const int records = countOk && first < count ? 2 : 1;
  // The second record starts on the next page. Only address bits 0-9 reach a card command, so the
  // sum is taken on those bits and cannot overflow whatever address the caller passed.
  const int nextPage = (address & 0xFFFF) + first;
  WantedAnswer wanted{.type = kCardRecord};
  auto build = [&](PacketBuffer& packet, int* length) {
    if (count == 0 || count > kMaxCount) return kCountRefused;
    if (count < 0) return kNegativeCount;
    if (!data) return kNullBuffer;
    if (!HasCardCommand(family.commands, code)) return kUnknownCardCommand;
    bool built = AppendWriteRecord(family, code, address, data, first, packet, length);
    if (records == 2) built = built && AppendWriteRecord(family, code, nextPage, data + first, count - first, packet, length);
    return built ? 0 : kPacketTooLong;
  };
  // A reader answers a two-record packet either with one bare acknowledgement for the whole
  // packet, or record by record. Answered record by record, the write is done only when both
  // records were answered: the first answer alone would report success for a second half the card
  // refused.
  auto finish = [&](const ParsedAnswer& answer) {
    if (answer.result < 0 || records == 1) return answer.result;
    return AnswersEveryRecord(answer.bytes, answer.length, kCardRecord, records) ? answer.result : kNoRecord;
  };
  return RunCommandCycle(channel, timeoutMs, wanted, build, finish);
}

}  // namespace caldrenix
