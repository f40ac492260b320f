// The card exports the fuzzer calls: one row per export that reads an answer, each taking its
// arguments from the input and its buffers from the call, exactly as large as the export's
// documentation says, so the sanitizer sees a byte read or written past them.
//
// A new export is one row in card_export_calls.cpp:
//   {"ICC_XX_Read", [](Call& c) -> Invoke {
//      const int address = c.Address(), count = c.Count();
//      uint8_t* buffer = c.ReadBuffer(count);
//      return [=, &c] { return ICC_XX_Read(c.channel, address, count, buffer, c.timeoutMs); };
//    }},
// and, when its family keeps process-wide state, a line in ResetCardLibraryState.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/fuzz_input.h"

namespace fuzz {

class Call {
 public:
  Call(FuzzInput& input, int channel) : channel(channel), input_(input) {}

  // The channel of the run, and the time-out every export passes on.
  const int channel;
  const int timeoutMs = 1000;

  uint8_t Byte() { return input_.Byte(); }
  int Word() { return input_.Word(); }
  int Int() { return input_.Int(); }
  // A count: mostly 0..127, sometimes a value at or beyond the edges of int.
  int Count();
  // An address: -32768..32767.
  int Address() { return static_cast<int16_t>(input_.Word()); }
  // A bit count: mostly 0..1023, sometimes a value at or beyond the edges of int.
  int Bits();
  // A channel handle made from one byte, as the run's channel is (see ChannelFromByte).
  int OtherChannel();

  // A heap block of exactly `size` bytes (at least 1; sizes are cut at 4096) that the export
  // reads: its first bytes from the input, the rest a fixed pattern. Lives until the run ends.
  uint8_t* Data(int64_t size);
  // A heap block of exactly `size` bytes that the export fills.
  uint8_t* Output(int64_t size);
  // The buffer of a read of `count` bytes: count + 2 bytes.
  uint8_t* ReadBuffer(int count) { return Output(int64_t{count} + 2); }
  // The buffers of `bits` bits packed in bytes: (bits + 7) / 8 bytes to write, and that + 2 to read.
  uint8_t* BitData(int bits) { return Data((int64_t{bits} + 7) / 8); }
  uint8_t* BitBuffer(int bits) { return Output((int64_t{bits} + 7) / 8 + 2); }
  // A zero-terminated text of 0..`maxLength` characters from the input, in a heap block of exactly
  // its length + 1.
  char* Text(int maxLength);
  int* IntOutput();
  template <typename T>
  T* ValueOutput() {
    values_.push_back(std::make_unique<uint8_t[]>(sizeof(T)));
    return reinterpret_cast<T*>(values_.back().get());
  }

 private:
  uint8_t* Block(int64_t size);
  FuzzInput& input_;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  std::vector<std::unique_ptr<int>> ints_;
  std::vector<std::unique_ptr<uint8_t[]>> values_;
};

// The export's invocation with the arguments and buffers it was given; a caller on an
// asynchronous channel repeats it with the same ones until the result is not 0.
using Invoke = std::function<int()>;

struct ExportCall {
  const char* name;
  Invoke (*prepare)(Call& call);
};

// Every row.
std::span<const ExportCall> CardExportCalls();

// Puts the library's process-wide state (the gateway channel, keys, card images) back as it is
// when the library loads, so every input runs from the same start.
void ResetCardLibraryState();

// A channel handle from one byte:
//   bits 0-1   0, 1 a serial reader on port 1; 2 a PC/SC reader (port 32 + bits 4-6); 3 no
//              channel (bit 4: handle 0, else a negative handle)
//   bit 2      asynchronous (bit 17 of the handle)
//   bits 4-7   the reader address of a serial reader
int ChannelFromByte(uint8_t kind);

}  // namespace fuzz
