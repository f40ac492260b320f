// The reader's answer: answer records back to back, each opened by a type byte that decides its
// length. ParseAnswer finds the wanted record and delivers it.
//
//   [00]                          bare acknowledgement: stands in for a record of any type
//   [01][a][b]                    two result bytes
//   [02][x], [04][s], [0F][x]     two bytes (bit 1 of s is the reader's status bit)
//   [46][st][SW1][SW2][r][n][n]   APDU answer
//   [type][L][L bytes]            every other type
#pragma once
#include <cstdint>

namespace caldrenix {

// An answer is at most 255 bytes; bytes beyond are not scanned.
constexpr int kMaxAnswerLength = 255;
// Size of an output buffer that holds whatever one parse can deliver: the data of a record of a
// 255-byte answer and the two zero bytes that follow it.
constexpr int kAnswerOutputSize = 255;

// Scans `answer` for record `recordIndex` (0: the first) of type `wantedType`, a bare
// acknowledgement counting as a match. Returns 1 (acknowledgement, or status record: its status
// bit goes to output[0]), 2 (record 0x01: its bytes go to output[0..1]), the number of bytes
// delivered (general rule; APDU answers: data length + 2 with SW1 SW2 behind the data), -2 when a
// record runs past the end of the answer, -3 when nothing matches. When fewer records match than
// `recordIndex` asks for, the last match decides.
//
// Data is copied only when both `output` and `outputLength` are given; `*outputLength` receives
// its length (or minus the length when `output` is null). Two zero bytes follow the delivered
// bytes. Nothing is written at or beyond `output[outputCapacity]`: a record with more data than
// the buffer holds delivers outputCapacity - 2 bytes, and a capacity below 3 (below 4 when an APDU
// answer is wanted: its status word takes two bytes) counts as no output. An answer beginning with the reader's
// error-flagged APDU answer [46][01][FF][FF][x][02][90][y] is rewritten in place to a plain
// success [46][00][90][00][00][00]. `channel` is not used.
int ParseAnswer(int channel, uint8_t* answer, int answerLength, int wantedType, uint8_t* output, int* outputLength,
                int recordIndex, int outputCapacity);

// True when the whole answer is one bare acknowledgement [00]: the reader acknowledged the whole
// packet at once, however many records it held.
inline bool IsPacketAcknowledgement(const uint8_t* answer, int answerLength) {
  return answer && answerLength == 1 && answer[0] == 0x00;
}

// The data bytes that the record of general type `wantedType` that ParseAnswer delivers for
// `recordIndex` (a bare acknowledgement, which carries none, counting as a match) really carried:
// its declared length, no more than arrived. ParseAnswer delivers one byte for an empty record;
// this tells a caller that needs real bytes that there were none. 0 when nothing matches or a
// record runs past the end.
int CarriedDataLength(const uint8_t* answer, int answerLength, int wantedType, int recordIndex = 0);

// Number of records of `wantedType` or bare acknowledgements in `answer`; -2 when a record runs
// past its end.
int CountAnswerRecords(const uint8_t* answer, int answerLength, int wantedType);

// True when the reader answered every one of the packet's `records` command records: with one
// bare acknowledgement for the whole packet, or with at least `records` records of `wantedType`
// (bare acknowledgements included). A record the reader or card refused is answered with a record
// of another type, so a packet with a refused record is not answered whole, although the parse of
// an earlier record may succeed.
inline bool AnswersEveryRecord(const uint8_t* answer, int answerLength, int wantedType, int records) {
  return IsPacketAcknowledgement(answer, answerLength) || CountAnswerRecords(answer, answerLength, wantedType) >= records;
}

}  // namespace caldrenix
