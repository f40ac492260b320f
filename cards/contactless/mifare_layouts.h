// The MIFARE command set of the reader, one layout per command. The ICC_MIFS_ and HCR_ entries
// send the same records; they differ only in the exchange, the time-out and the log name.
//
// Quirks that callers see and that stay as the reader's users know them:
// - Request fills its buffer with 0x4D and presets the answer to FF FF: a short answer hands back
//   the sent mode byte and 0x4D.
// - Select hands back the second answer data byte (buffer position 3).
// - Get_Status hands back M bytes from the status byte on (status, length, data...).
// - Get_Port, HL_Read and HL_Authentication place bytes of the caller's buffer behind the sent
//   data without sending them (Get_Port's byte comes back unchanged when the answer is empty).
#pragma once
#include "cards/contactless/command_record.h"

namespace caldrenix::mifare {

constexpr Field B4 = Bytes(4);
constexpr Field B6 = Bytes(6);
constexpr Field B16 = Bytes(16);

// clang-format off
constexpr CommandLayout kRequest          {0x41,  1, {Byte},                      1, RequestAnswer};
constexpr CommandLayout kAnticoll         {0x42,  5, {Byte, B4},                  2, Fixed(2, 4)};
constexpr CommandLayout kSelect           {0x43,  4, {Word32},                    1, Fixed(3, 1)};
constexpr CommandLayout kAuthentication   {0x44,  2, {Byte, Byte},                2, NoOutput};
constexpr CommandLayout kHalt             {0x45,  0, {},                          0, NoOutput};
// A block read carries one 16-byte block: bytes beyond it are not the block's.
constexpr CommandLayout kRead             {0x46,  1, {Byte},                      1, AnswerDataUpTo(16)};
constexpr CommandLayout kWrite            {0x47, 17, {Byte, B16},                 2, NoOutput};
constexpr CommandLayout kIncrement        {0x48,  5, {Byte, Word32},              2, NoOutput};
constexpr CommandLayout kDecrement        {0x49,  5, {Byte, Word32},              2, NoOutput};
constexpr CommandLayout kRestore          {0x4A,  1, {Byte},                      1, NoOutput};
constexpr CommandLayout kTransfer         {0x4B,  1, {Byte},                      1, NoOutput};
constexpr CommandLayout kLoadKey          {0x4C, 14, {Byte, Byte, B6, B6},        4, NoOutput};
constexpr CommandLayout kReset            {0x4E,  2, {Word16},                    1, NoOutput};
constexpr CommandLayout kGetStatus        {0x4F,  0, {},                          0, FromStatusByte};
constexpr CommandLayout kSetControlBit    {0x50,  1, {Byte},                      1, NoOutput};
constexpr CommandLayout kClrControlBit    {0x51,  1, {Byte},                      1, NoOutput};
constexpr CommandLayout kConfig           {0x52,  2, {Byte, Byte},                2, NoOutput};
constexpr CommandLayout kCheckWrite       {0x53, 22, {Word32, Byte, Byte, B16},   4, NoOutput};
constexpr CommandLayout kSetPort          {0x54,  1, {Byte},                      1, NoOutput};
constexpr CommandLayout kGetPort          {0x55,  0, {Bytes(1)},                  1, Fixed(2, 1)};
constexpr CommandLayout kAuthentication2  {0x56,  3, {Byte, Byte, Byte},          3, NoOutput};
// The key-number position holds 0xFF: the reader uses the key carried in the command.
constexpr CommandLayout kAuthentication3  {0x56,  9, {Byte, FixedFF, Byte, B6},   4, NoOutput};
constexpr CommandLayout kHlDecrement      {0x30, 10, {Byte, Byte, B4, B4},        4, AnswerData};
constexpr CommandLayout kHlIncrement      {0x31, 10, {Byte, Byte, B4, B4},        4, AnswerData};
constexpr CommandLayout kHlWrite          {0x32, 22, {Byte, Byte, B4, B16},       4, AnswerDataUpTo(16)};
constexpr CommandLayout kHlRead           {0x33,  6, {Byte, Byte, B4, B16},       4, AnswerDataUpTo(16)};
constexpr CommandLayout kHlInitVal        {0x34, 10, {Byte, Byte, Word32, B4},    4, AnswerDataUpTo(4)};
constexpr CommandLayout kHlAuthentication {0x40,  7, {Byte, Byte, Word32, B4},    4, AnswerData};
// The reader's identification: sixteen data bytes that carry nothing are sent as zeros, and the
// sixteen bytes behind the header come back whatever the answer's length (zeros where it is short).
constexpr CommandLayout kGetInfo          {0x58, 16, {},                          0, Fixed(2, 16)};
constexpr CommandLayout kGetVersion       {0x90,  0, {},                          0, Fixed(2, 1)};
// clang-format on

}  // namespace caldrenix::mifare
