// The record layer of the card applications: a record kept twice on the card, a primary and a
// backup copy, each closed by a check the application defines. A reader of the record falls back
// to the backup when the primary is damaged and repairs the damaged copy; a writer writes the
// primary, then the backup, so a torn write always leaves one good copy behind.
//
// The layer knows nothing of card families or checks: the application hands it how to read and
// write a copy (with whatever verification it wants) and how to judge one.
#pragma once
#include <cstdint>
#include <functional>

namespace caldrenix {

constexpr int kMaxRecordLength = 64;

struct RecordCopies {
  int length;  // bytes of one copy: 1..kMaxRecordLength
  int primaryAddress;
  int backupAddress;
};

struct RecordAccess {
  // Reads one copy into `record` (kMaxRecordLength + 2 bytes): 0 when all its bytes arrived, else
  // a negative code.
  std::function<int(int address, int length, uint8_t* record)> read;
  // Writes one copy: 0, or a negative code.
  std::function<int(int address, int length, const uint8_t* record)> write;
  // True when the copy's check holds.
  std::function<bool(const uint8_t* record, int length)> valid;
};

enum class RecordRepair {
  kPrimary,      // the backup is read only when the primary is damaged; only the primary is repaired
  kBothCopies,   // both copies are read; whichever is damaged is rewritten from the other
};

struct RecordRead {
  enum Outcome {
    kServed,        // `record` holds a good copy
    kNoValidCopy,   // neither copy passes its check
    kReadFailed,    // a read failed: `code`
    kRepairFailed,  // the repair write failed: `code` (the good copy is in `record`)
    kRefused,       // the record's length is outside 1..kMaxRecordLength
  };
  Outcome outcome;
  bool fromBackup;  // the copy served is the backup
  int code;
};

// Reads the record into `record` (kMaxRecordLength + 2 bytes), falling back and repairing as
// `repair` says.
RecordRead ReadDuplicatedRecord(const RecordCopies& copies, const RecordAccess& access, RecordRepair repair,
                                uint8_t* record);

// Writes `record` to the primary copy, then to the backup: 0, or the first failing write's code.
int WriteDuplicatedRecord(const RecordCopies& copies, const RecordAccess& access, const uint8_t* record);

}  // namespace caldrenix
