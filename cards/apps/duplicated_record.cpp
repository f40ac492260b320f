/*
 * Reads and writes a record held as a primary and a backup copy, both judged by the caller's
 * `valid`. A read checks the primary, reads the backup only when needed, and rewrites whichever
 * copy is damaged from the good one. A write stops at the first failing copy.
 */
#include "cards/apps/duplicated_record.h"

#include <cstring>

namespace caldrenix {

RecordRead ReadDuplicatedRecord(const RecordCopies& copies, const RecordAccess& access, RecordRepair repair,
                                uint8_t* record) {
  if (copies.length < 1 || copies.length > kMaxRecordLength) return {RecordRead::kRefused, false, 0};
  const int n = copies.length;
  // Sized like `record`, since a read may fill kMaxRecordLength + 2 bytes.
  uint8_t backup[kMaxRecordLength + 2] = {};
  if (int r = access.read(copies.primaryAddress, n, record); r < 0) return {RecordRead::kReadFailed, false, r};
  const bool primaryGood = access.valid(record, n);
  if (primaryGood && repair == RecordRepair::kPrimary) return {RecordRead::kServed, false, 0};

  if (int r = access.read(copies.backupAddress, n, backup); r < 0) return {RecordRead::kReadFailed, false, r};
  const bool backupGood = access.valid(backup, n);
  // A good primary reaches here only under kBothCopies.
  if (primaryGood) {
    if (!backupGood) {
      if (int r = access.write(copies.backupAddress, n, record); r < 0) return {RecordRead::kRepairFailed, false, r};
    }
    return {RecordRead::kServed, false, 0};
  }
  if (!backupGood) return {RecordRead::kNoValidCopy, false, 0};
  std::memcpy(record, backup, static_cast<size_t>(n));
  // `fromBackup` stays true even if this repair fails, because `record` already holds the backup.
  if (int r = access.write(copies.primaryAddress, n, record); r < 0) return {RecordRead::kRepairFailed, true, r};
  return {RecordRead::kServed, true, 0};
}

int WriteDuplicatedRecord(const RecordCopies& copies, const RecordAccess& access, const uint8_t* record) {
  // If the primary write fails, the backup is never touched.
  if (int r = access.write(copies.primaryAddress, copies.length, record); r < 0) return r;
  return access.write(copies.backupAddress, copies.length, record);
}

}  // namespace caldrenix
