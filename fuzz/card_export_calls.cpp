// The rows of the card-export fuzzer: every export that reads an answer from a reader, a PC/SC
// card or the gateway, with buffers of exactly the size its documentation in caldrenix.h gives.
// (The DES, checksum and identifier functions read no answer: they have no row.)
#include <algorithm>
#include <array>
#include <tuple>

#include "cards/apps/smwa_application.h"
#include "cards/apps/unicamp.h"
#include "cards/apps/unicid.h"
#include "cards/caldrenix.h"
#include "cards/memory/card_type_routing.h"
#include "fuzz/card_calls.h"

namespace fuzz {
namespace {

// Buffer sizes the documentation gives by name.
constexpr int kAnswer = CALDRENIX_ANSWER_SIZE;  // output buffers whose size the call is not told
// APDU rows get a block of this fixed size whatever their lc.
constexpr int kApdu = CALDRENIX_APDU_SIZE;      // the APDU exports' data buffer
// Some rows use this as an output filled with 0xEE, others as an input-seeded block.
constexpr int kAnswerData = 62;                 // contactless answer data of no other documented size
constexpr int kPicPayload = 253;                // the PIC wrappers' output
constexpr int kExchangeApduAnswer = 255;        // HCR_Exchange_Apdu, PIC and MPW9 reads
constexpr int kMpw9Read = 254;
// The longest PIC frame a selector row builds, less its two header bytes.
constexpr int kSelectorData = 70;

// A synchronous memory card's PSC, by card type: three bytes on two-wire cards, two on three-wire.
int PscSize(int cardType) { return cardType == 0x29 || cardType == 0x28 ? 2 : 3; }
// The card types the routing serves and a few it does not.
int CardType(uint8_t b) {
  // b & 7 picks one of eight values: 0..5 give 0x28..0x2D, 6 gives 0 and 7 gives -1. PscSize
  // returns 2 only for 0x28 and 0x29, so 0 and -1 get three-byte PSCs.
  constexpr int kTypes[8] = {0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0, -1};
  return kTypes[b & 7];
}

// Rows of the common shapes. An export (channel, n integers, time-out); its HCR_ twin without
// the time-out.
template <auto Export, size_t N>
Invoke WithInts(Call& c) {
  // The integers are drawn once, here, and captured by value. A repeat on an asynchronous channel
  // therefore sends the same ones without consuming input. With N = 2, std::apply expands to
  // Export(c.channel, a[0], a[1], c.timeoutMs). The Call is captured by reference, so it must
  // outlive the Invoke.
  std::array<int, N> a{};
  for (int& v : a) v = c.Int();
  return [a, &c] { return std::apply([&c](auto... v) { return Export(c.channel, v..., c.timeoutMs); }, a); };
}
template <auto Export, size_t N>
Invoke WithIntsNoTimeout(Call& c) {
  // Same as WithInts for exports whose last parameter is no time-out. With N = 0 it calls
  // Export(c.channel).
  std::array<int, N> a{};
  for (int& v : a) v = c.Int();
  return [a, &c] { return std::apply([&c](auto... v) { return Export(c.channel, v...); }, a); };
}
// A memory card read (channel, address, count, buffer of count + 2 bytes, time-out) and write
// (channel, address, count, count bytes of data, time-out).
template <auto Export>
Invoke MemoryRead(Call& c) {
  // The address is drawn before the count, and both before the buffer. The buffer comes from
  // Output, so it is filled with 0xEE and consumes no input.
  const int address = c.Address(), count = c.Count();
  // count + 2 bytes: 16 gives 18 and -1 gives 1. INT_MAX is widened to 64 bits before the addition
  // and then cut to 4096.
  uint8_t* buffer = c.ReadBuffer(count);
  return [=, &c] { return Export(c.channel, address, count, buffer, c.timeoutMs); };
}
template <auto Export>
Invoke MemoryWrite(Call& c) {
  const int address = c.Address(), count = c.Count();
  // Exactly count bytes, with up to the first eight taken from the input. A count of 0 or below
  // still gets a 1-byte block.
  const uint8_t* data = c.Data(count);
  return [=, &c] { return Export(c.channel, address, count, data, c.timeoutMs); };
}

// clang-format off
const ExportCall kCalls[] = {
    // ---- Reader commands ----
    {"CCD_Open", WithInts<CCD_Open, 0>},
    {"CCD_Close", WithInts<CCD_Close, 0>},
    {"CCD_Status", WithInts<CCD_Status, 0>},
    {"CCD_StatusFull", [](Call& c) -> Invoke {
       // The length output starts at -12345, so a call that never writes it leaves that value in
       // place.
       uint8_t* output = c.Output(kAnswer);
       int* length = c.IntOutput();
       return [=, &c] { return CCD_StatusFull(c.channel, output, length, c.timeoutMs); };
     }},
    {"CCD_GetInfo", [](Call& c) -> Invoke {
       uint8_t* output = c.Output(kAnswer);
       int* length = c.IntOutput();
       return [=, &c] { return CCD_GetInfo(c.channel, output, length, c.timeoutMs); };
     }},
    {"ICC_ATR_Syncronous", [](Call& c) -> Invoke {
       // The ATR exports are not told their buffer size, so each gets a kAnswer-sized block.
       uint8_t* atr = c.Output(kAnswer);
       return [=, &c] { return ICC_ATR_Syncronous(c.channel, atr, c.timeoutMs); };
     }},
    {"ICC_ATR_Assyncronous", [](Call& c) -> Invoke {
       uint8_t* atr = c.Output(kAnswer);
       return [=, &c] { return ICC_ATR_Assyncronous(c.channel, atr, c.timeoutMs); };
     }},
    {"ICC_PortWriteRead", [](Call& c) -> Invoke {
       // Four separate bytes, each 0..255, drawn in argument order.
       const int b1 = c.Byte(), b2 = c.Byte(), b3 = c.Byte(), b4 = c.Byte();
       uint8_t* output = c.Output(kAnswer);
       return [=, &c] { return ICC_PortWriteRead(c.channel, b1, b2, b3, b4, output, c.timeoutMs); };
     }},

    // ---- Two-wire cards ----
    {"ICC_2W_Read", [](Call& c) -> Invoke {
       // command is any byte, not only the seven codes in kTwoWireCommands, so the export also
       // sees command bytes that have no row.
       const int address = c.Address(), count = c.Count(), command = c.Byte();
       uint8_t* buffer = c.ReadBuffer(count);
       return [=, &c] { return ICC_2W_Read(c.channel, address, count, buffer, command, c.timeoutMs); };
     }},
    {"ICC_2W_Write", [](Call& c) -> Invoke {
       // Same draws as the read row, but the data block is count bytes rather than count + 2.
       const int address = c.Address(), count = c.Count(), command = c.Byte();
       const uint8_t* data = c.Data(count);
       return [=, &c] { return ICC_2W_Write(c.channel, address, count, data, command, c.timeoutMs); };
     }},
    {"ICC_2W_ReadMainMemory", MemoryRead<ICC_2W_ReadMainMemory>},
    {"ICC_2W_ReadSecurityMemory", MemoryRead<ICC_2W_ReadSecurityMemory>},
    {"ICC_2W_ReadProtectionMemory", MemoryRead<ICC_2W_ReadProtectionMemory>},
    {"ICC_2W_UpdateMainMemory", MemoryWrite<ICC_2W_UpdateMainMemory>},
    {"ICC_2W_UpdateSecurityMemory", MemoryWrite<ICC_2W_UpdateSecurityMemory>},
    {"ICC_2W_WriteProtectionMemory", MemoryWrite<ICC_2W_WriteProtectionMemory>},
    {"ICC_2W_CompareVerificationData", MemoryWrite<ICC_2W_CompareVerificationData>},
    {"API_2W_AccessInit", [](Call& c) -> Invoke {
       // Three bytes, since ComparePsc copies psc[0..2]. The ReadCard and WriteCard rows use
       // MemoryRead and MemoryWrite, so their own count checks meet the full range Count produces.
       const uint8_t* psc = c.Data(3);
       return [=, &c] { return API_2W_AccessInit(c.channel, psc, c.timeoutMs); };
     }},
    {"API_2W_ReadCard", MemoryRead<API_2W_ReadCard>},
    {"API_2W_WriteCard", MemoryWrite<API_2W_WriteCard>},

    // ---- Three-wire cards ----
    {"ICC_3W_Read", [](Call& c) -> Invoke {
       // The three-wire twins of the generic two-wire rows, with the same draws and buffer sizes.
       const int address = c.Address(), count = c.Count(), command = c.Byte();
       uint8_t* buffer = c.ReadBuffer(count);
       return [=, &c] { return ICC_3W_Read(c.channel, address, count, buffer, command, c.timeoutMs); };
     }},
    {"ICC_3W_Write", [](Call& c) -> Invoke {
       const int address = c.Address(), count = c.Count(), command = c.Byte();
       const uint8_t* data = c.Data(count);
       return [=, &c] { return ICC_3W_Write(c.channel, address, count, data, command, c.timeoutMs); };
     }},
    {"ICC_3W_WriteWithProtectBit", MemoryWrite<ICC_3W_WriteWithProtectBit>},
    {"ICC_3W_WriteWithoutProtectBit", MemoryWrite<ICC_3W_WriteWithoutProtectBit>},
    {"ICC_3W_WriteProtectBitWithDataComparison", MemoryWrite<ICC_3W_WriteProtectBitWithDataComparison>},
    {"ICC_3W_VerifyPSC", MemoryWrite<ICC_3W_VerifyPSC>},
    {"ICC_3W_ReadDataWithoutProtectBit", MemoryRead<ICC_3W_ReadDataWithoutProtectBit>},
    {"ICC_3W_ReadDataWithProtectBit", [](Call& c) -> Invoke {
       // With n = count: 10 gives max(20, 10 + 2 + 2) = 20, 1 gives max(2, 4) = 4 and 0 gives 2.
       // From n = 3 upward the 2n term is at least the other. n is 64-bit, so doubling INT_MAX
       // does not overflow before the cut to 4096.
       const int address = c.Address(), count = c.Count();
       const int64_t n = count;
       uint8_t* buffer = c.Output(std::max(2 * n, n + (n + 7) / 8 + 2));
       return [=, &c] { return ICC_3W_ReadDataWithProtectBit(c.channel, address, count, buffer, c.timeoutMs); };
     }},
    {"ICC_3W_WriteErrorCounter", WithInts<ICC_3W_WriteErrorCounter, 1>},
    {"API_3W_AccessInit", [](Call& c) -> Invoke {
       // Two bytes, the size PscSize also gives for 0x28 and 0x29.
       const uint8_t* psc = c.Data(2);
       return [=, &c] { return API_3W_AccessInit(c.channel, psc, c.timeoutMs); };
     }},
    {"API_3W_WriteChk", MemoryWrite<API_3W_WriteChk>},

    // ---- Euro counter and 8C cards (bit by bit) ----
    {"ICC_Euro_Reset", WithInts<ICC_Euro_Reset, 0>},
    {"ICC_Euro_Write", [](Call& c) -> Invoke {
       // BitData gives (bits + 7) / 8 bytes, so 13 bits give 2 bytes. -8 gives -1 / 8 = 0, which
       // Block raises to 1.
       const int a = c.Count(), bits = c.Bits(), mode = c.Byte();
       const uint8_t* data = c.BitData(bits);
       return [=, &c] { return ICC_Euro_Write(c.channel, a, bits, data, mode, c.timeoutMs); };
     }},
    {"ICC_Euro_Read", [](Call& c) -> Invoke {
       const int a = c.Count(), bits = c.Bits(), mode = c.Byte();
       // BitBuffer adds 2: 13 bits give 4 bytes and 800 bits give 102.
       uint8_t* buffer = c.BitBuffer(bits);
       return [=, &c] { return ICC_Euro_Read(c.channel, a, bits, buffer, mode, c.timeoutMs); };
     }},
    {"ICC_Euro_Reloading", WithInts<ICC_Euro_Reloading, 2>},
    {"ICC_Euro_Authenticate", [](Call& c) -> Invoke {
       const int a = c.Count(), mode = c.Byte();
       // A six-byte challenge, every byte of it from the input.
       const uint8_t* challenge = c.Data(6);
       return [=, &c] { return ICC_Euro_Authenticate(c.channel, a, challenge, mode, c.timeoutMs); };
     }},
    {"ICC_Euro_TransportCode", [](Call& c) -> Invoke {
       const int a = c.Count(), mode = c.Byte();
       uint8_t* code = c.Data(4);
       return [=, &c] { return ICC_Euro_TransportCode(c.channel, a, code, mode, c.timeoutMs); };
     }},
    {"ICC_8C_CardReset", WithInts<ICC_8C_CardReset, 0>},
    {"ICC_8C_IncPointer", WithInts<ICC_8C_IncPointer, 1>},
    {"ICC_8C_IncRead", [](Call& c) -> Invoke {
       // Both 8C reads pass 0 as their fifth argument; only the 8C writes draw a mode byte.
       const int a = c.Count(), bits = c.Bits();
       uint8_t* buffer = c.BitBuffer(bits);
       return [=, &c] { return ICC_8C_IncRead(c.channel, a, bits, buffer, 0, c.timeoutMs); };
     }},
    {"ICC_8C_Read", [](Call& c) -> Invoke {
       const int a = c.Count(), bits = c.Bits();
       uint8_t* buffer = c.BitBuffer(bits);
       return [=, &c] { return ICC_8C_Read(c.channel, a, bits, buffer, 0, c.timeoutMs); };
     }},
    {"ICC_8C_IncWrite", [](Call& c) -> Invoke {
       const int a = c.Count(), bits = c.Bits(), mode = c.Byte();
       const uint8_t* data = c.BitData(bits);
       return [=, &c] { return ICC_8C_IncWrite(c.channel, a, bits, data, mode, c.timeoutMs); };
     }},
    {"ICC_8C_Write", [](Call& c) -> Invoke {
       const int a = c.Count(), bits = c.Bits(), mode = c.Byte();
       const uint8_t* data = c.BitData(bits);
       return [=, &c] { return ICC_8C_Write(c.channel, a, bits, data, mode, c.timeoutMs); };
     }},
    {"ICC_8C_WriteChk", [](Call& c) -> Invoke {
       const int a = c.Count(), bits = c.Bits(), mode = c.Byte();
       const uint8_t* data = c.BitData(bits);
       return [=, &c] { return ICC_8C_WriteChk(c.channel, a, bits, data, mode, c.timeoutMs); };
     }},

    // ---- SPI flash cards ----
    {"ICC_SPI_Write", [](Call& c) -> Invoke {
       // page and byte are two separate signed 16-bit draws. opcode is drawn last, after count.
       const int page = c.Address(), byte = c.Address(), count = c.Count(), opcode = c.Byte();
       const uint8_t* data = c.Data(count);
       return [=, &c] { return ICC_SPI_Write(c.channel, page, byte, count, data, opcode, c.timeoutMs); };
     }},
    {"ICC_SPI_Read", [](Call& c) -> Invoke {
       // The read twin, whose buffer gets count + 2 bytes from ReadBuffer.
       const int page = c.Address(), byte = c.Address(), count = c.Count(), opcode = c.Byte();
       uint8_t* buffer = c.ReadBuffer(count);
       return [=, &c] { return ICC_SPI_Read(c.channel, page, byte, count, buffer, opcode, c.timeoutMs); };
     }},
    {"ICC_SPI_MMPRead", [](Call& c) -> Invoke {
       const int page = c.Address(), byte = c.Address(), count = c.Count();
       uint8_t* buffer = c.ReadBuffer(count);
       return [=, &c] { return ICC_SPI_MMPRead(c.channel, page, byte, count, buffer, c.timeoutMs); };
     }},
    {"ICC_SPI_BufferRead", [](Call& c) -> Invoke {
       // The buffer exports take a byte offset, a count and a selector byte but no page. The
       // selector comes before the buffer in the call.
       const int byte = c.Address(), count = c.Count(), selector = c.Byte();
       uint8_t* buffer = c.ReadBuffer(count);
       return [=, &c] { return ICC_SPI_BufferRead(c.channel, byte, count, selector, buffer, c.timeoutMs); };
     }},
    {"ICC_SPI_StatusRegister", [](Call& c) -> Invoke {
       // Three bytes of fixed size; the call does not pass a length.
       uint8_t* buffer = c.Output(3);
       return [=, &c] { return ICC_SPI_StatusRegister(c.channel, buffer, c.timeoutMs); };
     }},
    {"ICC_SPI_MMPToBufferTransfer", WithInts<ICC_SPI_MMPToBufferTransfer, 2>},
    {"ICC_SPI_MMPToBufferCompare", WithInts<ICC_SPI_MMPToBufferCompare, 2>},
    {"ICC_SPI_BufferWrite", [](Call& c) -> Invoke {
       const int byte = c.Address(), count = c.Count(), selector = c.Byte();
       const uint8_t* data = c.Data(count);
       return [=, &c] { return ICC_SPI_BufferWrite(c.channel, byte, count, selector, data, c.timeoutMs); };
     }},
    {"ICC_SPI_BufferToMMPPWithBuiltInErase", WithInts<ICC_SPI_BufferToMMPPWithBuiltInErase, 2>},
    {"ICC_SPI_BufferToMMPPWithOutBuiltInErase", WithInts<ICC_SPI_BufferToMMPPWithOutBuiltInErase, 2>},
    {"ICC_SPI_MMPPThroughBuffer", [](Call& c) -> Invoke {
       // Draw order matches argument order: page, byte, selector, count, then count bytes of data.
       const int page = c.Address(), byte = c.Address(), selector = c.Byte(), count = c.Count();
       const uint8_t* data = c.Data(count);
       return [=, &c] { return ICC_SPI_MMPPThroughBuffer(c.channel, page, byte, selector, count, data, c.timeoutMs); };
     }},
    {"ICC_SPI_AutoPageReWriteThroughBuffer", WithInts<ICC_SPI_AutoPageReWriteThroughBuffer, 2>},

    // ---- I2C cards ----
    {"ICC_I2C_Write", [](Call& c) -> Invoke {
       // address is a full int rather than an Address. The second Count is passed as size without
       // sizing any buffer.
       const int address = c.Int(), count = c.Count(), device = c.Byte(), size = c.Count();
       const uint8_t* data = c.Data(count);
       return [=, &c] { return ICC_I2C_Write(c.channel, address, count, data, device, size, c.timeoutMs); };
     }},
    {"ICC_I2C_Read", [](Call& c) -> Invoke {
       // Only count sizes the buffer, at count + 2; size goes to the export as drawn.
       const int address = c.Int(), count = c.Count(), device = c.Byte(), size = c.Count();
       uint8_t* buffer = c.ReadBuffer(count);
       return [=, &c] { return ICC_I2C_Read(c.channel, address, count, buffer, device, size, c.timeoutMs); };
     }},

    // ---- Secure-memory cards ----
    {"ICC_SMWAReadZone", [](Call& c) -> Invoke {
       // The export takes the buffer before the count, the reverse of the memory-card rows.
       const int zone = c.Byte(), address = c.Address(), count = c.Count();
       uint8_t* buffer = c.ReadBuffer(count);
       return [=, &c] { return ICC_SMWAReadZone(c.channel, zone, address, buffer, count, c.timeoutMs); };
     }},
    {"ICC_SMWAWriteZone", [](Call& c) -> Invoke {
       const int zone = c.Byte(), address = c.Address(), count = c.Count();
       const uint8_t* data = c.Data(count);
       return [=, &c] { return ICC_SMWAWriteZone(c.channel, zone, address, data, count, c.timeoutMs); };
     }},
    {"ICC_SMWAReadFuse", [](Call& c) -> Invoke {
       // A one-byte fuse read still gets the two trailing bytes, 3 in all.
       uint8_t* buffer = c.ReadBuffer(1);
       return [=, &c] { return ICC_SMWAReadFuse(c.channel, buffer, c.timeoutMs); };
     }},
    {"ICC_SMWAWriteFuse", [](Call& c) -> Invoke {
       const uint8_t* data = c.Data(1);
       return [=, &c] { return ICC_SMWAWriteFuse(c.channel, data, c.timeoutMs); };
     }},
    {"ICC_SMWAVerifyPWD", [](Call& c) -> Invoke {
       // index is any byte; the password is three input bytes.
       const int index = c.Byte();
       const uint8_t* password = c.Data(3);
       return [=, &c] { return ICC_SMWAVerifyPWD(c.channel, index, password, c.timeoutMs); };
     }},
    {"ICC_SMWAInitializeAuthentication", [](Call& c) -> Invoke {
       // Eight bytes, all from the input, since Data seeds up to eight.
       const uint8_t* data = c.Data(8);
       return [=, &c] { return ICC_SMWAInitializeAuthentication(c.channel, data, c.timeoutMs); };
     }},
    {"ICC_SMWAVerifyAuthentication", [](Call& c) -> Invoke {
       const uint8_t* data = c.Data(8);
       return [=, &c] { return ICC_SMWAVerifyAuthentication(c.channel, data, c.timeoutMs); };
     }},
    {"ICC_SetUserZoneAddress", WithInts<ICC_SetUserZoneAddress, 1>},
    // Counts of the selected-zone calls count by their low byte.
    {"ICC_ReadUserZone", [](Call& c) -> Invoke {
       // count & 0xFF sizes the buffer while the whole count is passed. 300 gives 44 + 2 = 46
       // bytes, -1 gives 255 + 2 = 257 and 256 gives 2.
       const int address = c.Address(), count = c.Count();
       uint8_t* buffer = c.ReadBuffer(count & 0xFF);
       return [=, &c] { return ICC_ReadUserZone(c.channel, address, buffer, count, c.timeoutMs); };
     }},
    {"ICC_ReadConfZone", [](Call& c) -> Invoke {
       const int address = c.Address(), count = c.Count();
       uint8_t* buffer = c.ReadBuffer(count & 0xFF);
       return [=, &c] { return ICC_ReadConfZone(c.channel, address, buffer, count, c.timeoutMs); };
     }},
    {"ICC_WriteUserZone", [](Call& c) -> Invoke {
       const int address = c.Address(), count = c.Count();
       // INT_MAX has a low byte of 255 and gets 255 bytes. INT_MIN has a low byte of 0 and gets a
       // 1-byte block.
       const uint8_t* data = c.Data(count & 0xFF);
       return [=, &c] { return ICC_WriteUserZone(c.channel, address, data, count, c.timeoutMs); };
     }},
    {"ICC_WriteConfZone", [](Call& c) -> Invoke {
       const int address = c.Address(), count = c.Count();
       const uint8_t* data = c.Data(count & 0xFF);
       return [=, &c] { return ICC_WriteConfZone(c.channel, address, data, count, c.timeoutMs); };
     }},
    {"ICC_WriteFuse", WithInts<ICC_WriteFuse, 0>},
    {"ICC_ReadFuse", [](Call& c) -> Invoke {
       uint8_t* buffer = c.ReadBuffer(1);
       return [=, &c] { return ICC_ReadFuse(c.channel, buffer, c.timeoutMs); };
     }},
    {"ICC_VerifyPWD", [](Call& c) -> Invoke {
       const int index = c.Byte();
       const uint8_t* password = c.Data(3);
       return [=, &c] { return ICC_VerifyPWD(c.channel, index, password, c.timeoutMs); };
     }},
    {"ICC_InitializeAuthentication", [](Call& c) -> Invoke {
       const uint8_t* data = c.Data(8);
       return [=, &c] { return ICC_InitializeAuthentication(c.channel, data, c.timeoutMs); };
     }},
    {"ICC_VerifyAuthentication", [](Call& c) -> Invoke {
       const uint8_t* data = c.Data(8);
       return [=, &c] { return ICC_VerifyAuthentication(c.channel, data, c.timeoutMs); };
     }},

    // ---- Memory access by card type ----
    {"DetectCardType", WithInts<caldrenix::DetectCardType, 0>},
    {"ReadByCardType", [](Call& c) -> Invoke {
       // The type byte is drawn first, so the routing rows share a layout: type, address, count.
       const int type = CardType(c.Byte()), address = c.Address(), count = c.Count();
       uint8_t* buffer = c.ReadBuffer(count);
       return [=, &c] { return caldrenix::ReadByCardType(c.channel, type, address, count, buffer, c.timeoutMs); };
     }},
    {"WriteByCardType", [](Call& c) -> Invoke {
       const int type = CardType(c.Byte()), address = c.Address(), count = c.Count();
       const uint8_t* data = c.Data(count);
       return [=, &c] { return caldrenix::WriteByCardType(c.channel, type, address, count, data, c.timeoutMs); };
     }},
    {"PresentPSCByCardType", [](Call& c) -> Invoke {
       const int type = CardType(c.Byte());
       // The PSC is sized by the drawn type: 0x29 gets 2 bytes, while 0x2A or -1 gets 3.
       const uint8_t* psc = c.Data(PscSize(type));
       return [=, &c] { return caldrenix::PresentPSCByCardType(c.channel, type, psc, c.timeoutMs); };
     }},
    {"ChangePSCByCardType", [](Call& c) -> Invoke {
       const int type = CardType(c.Byte());
       // newPsc is drawn before oldPsc, in the export's argument order, and both have the same
       // size.
       const uint8_t* newPsc = c.Data(PscSize(type));
       const uint8_t* oldPsc = c.Data(PscSize(type));
       return [=, &c] { return caldrenix::ChangePSCByCardType(c.channel, type, newPsc, oldPsc, c.timeoutMs); };
     }},
    {"WriteVerifyByCardType", [](Call& c) -> Invoke {
       const int type = CardType(c.Byte()), address = c.Address(), count = c.Count();
       const uint8_t* data = c.Data(count);
       return [=, &c] { return caldrenix::WriteVerifyByCardType(c.channel, type, address, count, data, c.timeoutMs); };
     }},

    // ---- APDUs (T=0), SAMs and the gateway ----
    {"ICC_T0_APDU_Exchange", [](Call& c) -> Invoke {
       // lc is drawn, but the data block is kApdu bytes whatever lc is. sw1 and sw2 start at
       // -12345.
       const int cla = c.Byte(), ins = c.Byte(), p1 = c.Byte(), p2 = c.Byte(), p3 = c.Byte(), lc = c.Count();
       uint8_t* data = c.Data(kApdu);
       int* sw1 = c.IntOutput();
       int* sw2 = c.IntOutput();
       return [=, &c] { return ICC_T0_APDU_Exchange(c.channel, cla, ins, p1, p2, p3, lc, data, sw1, sw2, c.timeoutMs); };
     }},
    {"ICC_T0_APDUexchange", [](Call& c) -> Invoke {
       const int cla = c.Byte(), ins = c.Byte(), p1 = c.Byte(), p2 = c.Byte(), p3 = c.Byte(), lc = c.Count();
       // The same draws, without the status-word outputs.
       uint8_t* data = c.Data(kApdu);
       return [=, &c] { return ICC_T0_APDUexchange(c.channel, cla, ins, p1, p2, p3, lc, data, c.timeoutMs); };
     }},
    {"ICC_APDU_Exchange", [](Call& c) -> Invoke {
       const int cla = c.Byte(), ins = c.Byte(), p1 = c.Byte(), p2 = c.Byte(), p3 = c.Byte(), lc = c.Count();
       uint8_t* data = c.Data(kApdu);
       int* sw1 = c.IntOutput();
       int* sw2 = c.IntOutput();
       return [=, &c] { return ICC_APDU_Exchange(c.channel, cla, ins, p1, p2, p3, lc, data, sw1, sw2, c.timeoutMs); };
     }},
    {"ICC_SAM_Select", WithInts<ICC_SAM_Select, 1>},
    {"EMOS_ScardTransmit", [](Call& c) -> Invoke {
       // apdu is exactly length bytes and response a fixed 255. The export receives length last,
       // after both buffers.
       const int length = c.Count();
       const uint8_t* apdu = c.Data(length);
       uint8_t* response = c.Output(255);
       return [=, &c] { return EMOS_ScardTransmit(c.channel, apdu, response, length); };
     }},
    {"EMOS_GetSW", [](Call& c) -> Invoke {
       // Takes no channel, so the lambda captures only the output pointer.
       uint8_t* sw = c.Output(2);
       return [=] { return EMOS_GetSW(sw); };
     }},
    {"EMOS_ScardGateWayOn", [](Call& c) -> Invoke {
       // The gateway channel comes from its own byte through ChannelFromByte, and the first
       // argument is 0. ResetCardLibraryState turns the gateway off again so the next input starts
       // without it.
       const int gateway = c.OtherChannel();
       return [=] { return EMOS_ScardGateWayOn(0, gateway); };
     }},
    {"EMOS_ScardGateWayOff", [](Call&) -> Invoke { return [] { return EMOS_ScardGateWayOff(0, 0); }; }},

    // ---- MIFARE (ICC_MIFS_) and the HCR_ twins ----
    {"ICC_MIFS_Request", [](Call& c) -> Invoke {
       // A two-byte answer block filled with 0xEE.
       const int mode = c.Byte();
       uint8_t* answer = c.Output(2);
       return [=, &c] { return ICC_MIFS_Request(c.channel, mode, answer, c.timeoutMs); };
     }},
    {"ICC_MIFS_Anticoll", [](Call& c) -> Invoke {
       const int parameter = c.Byte();
       // The serial is seeded from the input by Data rather than filled with 0xEE.
       uint8_t* serial = c.Data(4);
       return [=, &c] { return ICC_MIFS_Anticoll(c.channel, parameter, serial, c.timeoutMs); };
     }},
    {"ICC_MIFS_Select", [](Call& c) -> Invoke {
       // Here the serial is one int, not a four-byte block.
       const int serial = c.Int();
       uint8_t* answer = c.Output(1);
       return [=, &c] { return ICC_MIFS_Select(c.channel, serial, answer, c.timeoutMs); };
     }},
    {"ICC_MIFS_Read", [](Call& c) -> Invoke {
       // One 16-byte output block per read.
       const int block = c.Byte();
       uint8_t* data = c.Output(16);
       return [=, &c] { return ICC_MIFS_Read(c.channel, block, data, c.timeoutMs); };
     }},
    {"ICC_MIFS_Write", [](Call& c) -> Invoke {
       const int block = c.Byte();
       const uint8_t* data = c.Data(16);
       return [=, &c] { return ICC_MIFS_Write(c.channel, block, data, c.timeoutMs); };
     }},
    {"ICC_MIFS_Authentication", WithInts<ICC_MIFS_Authentication, 2>},
    {"ICC_MIFS_Halt", WithInts<ICC_MIFS_Halt, 0>},
    {"ICC_MIFS_Increment", WithInts<ICC_MIFS_Increment, 2>},
    {"ICC_MIFS_Decrement", WithInts<ICC_MIFS_Decrement, 2>},
    {"ICC_MIFS_Restore", WithInts<ICC_MIFS_Restore, 1>},
    {"ICC_MIFS_Transfer", WithInts<ICC_MIFS_Transfer, 1>},
    {"ICC_MIFS_Reset", WithInts<ICC_MIFS_Reset, 1>},
    {"ICC_MIFS_Set_Control_Bit", WithInts<ICC_MIFS_Set_Control_Bit, 1>},
    {"ICC_MIFS_Clr_Control_Bit", WithInts<ICC_MIFS_Clr_Control_Bit, 1>},
    {"ICC_MIFS_Config", WithInts<ICC_MIFS_Config, 2>},
    {"ICC_MIFS_Set_Port", WithInts<ICC_MIFS_Set_Port, 1>},
    {"ICC_MIFS_Authentication2", WithInts<ICC_MIFS_Authentication2, 3>},
    {"ICC_MIFS_Load_Key", [](Call& c) -> Invoke {
       // Two six-byte keys, drawn first then second.
       const int mode = c.Byte(), address = c.Byte();
       const uint8_t* first = c.Data(6);
       const uint8_t* second = c.Data(6);
       return [=, &c] { return ICC_MIFS_Load_Key(c.channel, mode, address, first, second, c.timeoutMs); };
     }},
    {"ICC_MIFS_Get_Status", [](Call& c) -> Invoke {
       // A 64-byte status output.
       uint8_t* status = c.Output(64);
       return [=, &c] { return ICC_MIFS_Get_Status(c.channel, status, c.timeoutMs); };
     }},
    {"ICC_MIFS_Check_Write", [](Call& c) -> Invoke {
       // The serial is drawn as an int, then the mode and address bytes, then 16 data bytes.
       const int serial = c.Int(), mode = c.Byte(), address = c.Byte();
       const uint8_t* data = c.Data(16);
       return [=, &c] { return ICC_MIFS_Check_Write(c.channel, serial, mode, address, data, c.timeoutMs); };
     }},
    {"ICC_MIFS_Get_Port", [](Call& c) -> Invoke {
       // The port byte is seeded from the input rather than filled with 0xEE.
       uint8_t* port = c.Data(1);
       return [=, &c] { return ICC_MIFS_Get_Port(c.channel, port, c.timeoutMs); };
     }},
    {"ICC_MIFS_Authentication3", [](Call& c) -> Invoke {
       // mode and address are drawn before the key, but the export takes the key between them.
       const int mode = c.Byte(), address = c.Byte();
       const uint8_t* key = c.Data(6);
       return [=, &c] { return ICC_MIFS_Authentication3(c.channel, mode, key, address, c.timeoutMs); };
     }},
    {"ICC_MIFS_HL_Decrement", [](Call& c) -> Invoke {
       // serial and value are four input-seeded bytes each; result is a kAnswerData-byte output.
       const int mode = c.Byte(), address = c.Byte();
       const uint8_t* serial = c.Data(4);
       const uint8_t* value = c.Data(4);
       uint8_t* result = c.Output(kAnswerData);
       return [=, &c] { return ICC_MIFS_HL_Decrement(c.channel, mode, address, serial, value, result, c.timeoutMs); };
     }},
    {"ICC_MIFS_HL_Increment", [](Call& c) -> Invoke {
       const int mode = c.Byte(), address = c.Byte();
       const uint8_t* serial = c.Data(4);
       const uint8_t* value = c.Data(4);
       uint8_t* result = c.Output(kAnswerData);
       return [=, &c] { return ICC_MIFS_HL_Increment(c.channel, mode, address, serial, value, result, c.timeoutMs); };
     }},
    {"ICC_MIFS_HL_Write", [](Call& c) -> Invoke {
       // The HL write and read rows both pass a 16-byte block made by Data.
       const int mode = c.Byte(), address = c.Byte();
       const uint8_t* serial = c.Data(4);
       uint8_t* data = c.Data(16);
       return [=, &c] { return ICC_MIFS_HL_Write(c.channel, mode, address, serial, data, c.timeoutMs); };
     }},
    {"ICC_MIFS_HL_Read", [](Call& c) -> Invoke {
       const int mode = c.Byte(), address = c.Byte();
       const uint8_t* serial = c.Data(4);
       uint8_t* data = c.Data(16);
       return [=, &c] { return ICC_MIFS_HL_Read(c.channel, mode, address, serial, data, c.timeoutMs); };
     }},
    {"ICC_MIFS_HL_InitVal", [](Call& c) -> Invoke {
       // serial is an int here, and value is a four-byte block.
       const int mode = c.Byte(), address = c.Byte(), serial = c.Int();
       uint8_t* value = c.Data(4);
       return [=, &c] { return ICC_MIFS_HL_InitVal(c.channel, mode, address, serial, value, c.timeoutMs); };
     }},
    {"ICC_MIFS_HL_Authentication", [](Call& c) -> Invoke {
       // buffer is kAnswerData bytes seeded from the input, unlike the Output result blocks of the
       // HL increment and decrement rows.
       const int mode = c.Byte(), address = c.Byte(), serial = c.Int();
       uint8_t* buffer = c.Data(kAnswerData);
       return [=, &c] { return ICC_MIFS_HL_Authentication(c.channel, mode, address, serial, buffer, c.timeoutMs); };
     }},
    {"HCR_Get_Info", [](Call& c) -> Invoke {
       // 16 bytes. The HCR_ rows pass no time-out.
       uint8_t* information = c.Output(16);
       return [=, &c] { return HCR_Get_Info(c.channel, information); };
     }},
    {"HCR_GetVersion", [](Call& c) -> Invoke {
       // A single byte.
       uint8_t* version = c.Output(1);
       return [=, &c] { return HCR_GetVersion(c.channel, version); };
     }},
    {"HCR_Request", [](Call& c) -> Invoke {
       const int mode = c.Byte();
       uint8_t* answer = c.Output(2);
       return [=, &c] { return HCR_Request(c.channel, mode, answer); };
     }},
    {"HCR_Anticoll", [](Call& c) -> Invoke {
       const int parameter = c.Byte();
       uint8_t* serial = c.Data(4);
       return [=, &c] { return HCR_Anticoll(c.channel, parameter, serial); };
     }},
    {"HCR_Read", [](Call& c) -> Invoke {
       // The HCR_ twins keep the ICC_MIFS_ sizes: 16-byte reads, 64-byte status and four-byte
       // serials.
       const int block = c.Byte();
       uint8_t* data = c.Output(16);
       return [=, &c] { return HCR_Read(c.channel, block, data); };
     }},
    {"HCR_Get_Status", [](Call& c) -> Invoke {
       uint8_t* status = c.Output(64);
       return [=, &c] { return HCR_Get_Status(c.channel, status); };
     }},
    {"HCR_Get_Port", [](Call& c) -> Invoke {
       uint8_t* port = c.Data(1);
       return [=, &c] { return HCR_Get_Port(c.channel, port); };
     }},
    {"HCR_HL_Increment", [](Call& c) -> Invoke {
       // Same blocks as ICC_MIFS_HL_Increment, without a time-out.
       const int mode = c.Byte(), address = c.Byte();
       const uint8_t* serial = c.Data(4);
       const uint8_t* value = c.Data(4);
       uint8_t* result = c.Output(kAnswerData);
       return [=, &c] { return HCR_HL_Increment(c.channel, mode, address, serial, value, result); };
     }},
    {"HCR_HL_Decrement", [](Call& c) -> Invoke {
       const int mode = c.Byte(), address = c.Byte();
       const uint8_t* serial = c.Data(4);
       const uint8_t* value = c.Data(4);
       uint8_t* result = c.Output(kAnswerData);
       return [=, &c] { return HCR_HL_Decrement(c.channel, mode, address, serial, value, result); };
     }},
    {"HCR_HL_Write", [](Call& c) -> Invoke {
       const int mode = c.Byte(), address = c.Byte();
       const uint8_t* serial = c.Data(4);
       uint8_t* data = c.Data(16);
       return [=, &c] { return HCR_HL_Write(c.channel, mode, address, serial, data); };
     }},
    {"HCR_HL_InitVal", [](Call& c) -> Invoke {
       // serial is drawn as an int after the two bytes, as in the ICC_MIFS_ row.
       const int mode = c.Byte(), address = c.Byte(), serial = c.Int();
       uint8_t* value = c.Data(4);
       return [=, &c] { return HCR_HL_InitVal(c.channel, mode, address, serial, value); };
     }},
    {"HCR_Select", [](Call& c) -> Invoke {
       const int serial = c.Int();
       uint8_t* answer = c.Output(1);
       return [=, &c] { return HCR_Select(c.channel, serial, answer); };
     }},
    {"HCR_Write", [](Call& c) -> Invoke {
       const int block = c.Byte();
       const uint8_t* data = c.Data(16);
       return [=, &c] { return HCR_Write(c.channel, block, data); };
     }},
    {"HCR_Load_Key", [](Call& c) -> Invoke {
       // Two six-byte keys, as in ICC_MIFS_Load_Key.
       const int mode = c.Byte(), address = c.Byte();
       const uint8_t* first = c.Data(6);
       const uint8_t* second = c.Data(6);
       return [=, &c] { return HCR_Load_Key(c.channel, mode, address, first, second); };
     }},
    {"HCR_Check_Write", [](Call& c) -> Invoke {
       const int serial = c.Int(), mode = c.Byte(), address = c.Byte();
       const uint8_t* data = c.Data(16);
       return [=, &c] { return HCR_Check_Write(c.channel, serial, mode, address, data); };
     }},
    {"HCR_Authentication3", [](Call& c) -> Invoke {
       const int mode = c.Byte(), address = c.Byte();
       const uint8_t* key = c.Data(6);
       return [=, &c] { return HCR_Authentication3(c.channel, mode, key, address); };
     }},
    {"HCR_Authentication", WithIntsNoTimeout<HCR_Authentication, 2>},
    {"HCR_Halt", WithIntsNoTimeout<HCR_Halt, 0>},
    {"HCR_Increment", WithIntsNoTimeout<HCR_Increment, 2>},
    {"HCR_Decrement", WithIntsNoTimeout<HCR_Decrement, 2>},
    {"HCR_Restore", WithIntsNoTimeout<HCR_Restore, 1>},
    {"HCR_Transfer", WithIntsNoTimeout<HCR_Transfer, 1>},
    {"HCR_Reset", WithIntsNoTimeout<HCR_Reset, 1>},
    {"HCR_Set_Control_Bit", WithIntsNoTimeout<HCR_Set_Control_Bit, 1>},
    {"HCR_Clr_Control_Bit", WithIntsNoTimeout<HCR_Clr_Control_Bit, 1>},
    {"HCR_Config", WithIntsNoTimeout<HCR_Config, 2>},
    {"HCR_Set_Port", WithIntsNoTimeout<HCR_Set_Port, 1>},
    {"HCR_Authentication2", WithIntsNoTimeout<HCR_Authentication2, 3>},
    {"HCR_HL_Read", [](Call& c) -> Invoke {
       // As in HCR_HL_Write, the data is a 16-byte block seeded from the input.
       const int mode = c.Byte(), address = c.Byte();
       const uint8_t* serial = c.Data(4);
       uint8_t* data = c.Data(16);
       return [=, &c] { return HCR_HL_Read(c.channel, mode, address, serial, data); };
     }},
    {"HCR_HL_Authentication", [](Call& c) -> Invoke {
       const int mode = c.Byte(), address = c.Byte(), serial = c.Int();
       uint8_t* buffer = c.Data(kAnswerData);
       return [=, &c] { return HCR_HL_Authentication(c.channel, mode, address, serial, buffer); };
     }},

    // ---- The reader's processor-card slot ----
    {"ICC_Async_Atr", [](Call& c) -> Invoke {
       // parameter is a byte; the ATR output is kAnswerData bytes.
       const int parameter = c.Byte();
       uint8_t* atr = c.Output(kAnswerData);
       return [=, &c] { return ICC_Async_Atr(c.channel, parameter, atr, c.timeoutMs); };
     }},
    {"ICC_In_Apdu", [](Call& c) -> Invoke {
       const int b1 = c.Byte(), b2 = c.Byte(), b3 = c.Byte(), b4 = c.Byte(), b5 = c.Byte(), lc = c.Count();
       // max(lc & 0xFF, kAnswerData): lc 200 gives 200, lc 300 gives 44, raised to 62, and lc -1
       // gives 255.
       uint8_t* data = c.Data(std::max(lc & 0xFF, kAnswerData));
       return [=, &c] { return ICC_In_Apdu(c.channel, b1, b2, b3, b4, b5, lc, data, c.timeoutMs); };
     }},
    {"ICC_Out_Apdu", [](Call& c) -> Invoke {
       const int b1 = c.Byte(), b2 = c.Byte(), b3 = c.Byte(), b4 = c.Byte(), b5 = c.Byte(), le = c.Byte();
       // le is a single byte and sizes nothing; the output is kAnswerData bytes.
       uint8_t* data = c.Output(kAnswerData);
       return [=, &c] { return ICC_Out_Apdu(c.channel, b1, b2, b3, b4, b5, le, data, c.timeoutMs); };
     }},
    {"ICC_Async_Open", WithInts<ICC_Async_Open, 1>},
    {"ICC_Async_Close", WithInts<ICC_Async_Close, 1>},
    {"ICC_Eject", WithInts<ICC_Eject, 1>},
    {"HCR_Async_Open", WithIntsNoTimeout<HCR_Async_Open, 1>},
    {"HCR_Async_Close", WithIntsNoTimeout<HCR_Async_Close, 1>},
    {"HCR_Eject", WithIntsNoTimeout<HCR_Eject, 1>},
    {"HCR_Status", WithIntsNoTimeout<HCR_Status, 1>},
    {"HCR_Async_Atr", [](Call& c) -> Invoke {
       const int parameter = c.Byte();
       uint8_t* atr = c.Output(kAnswerData);
       return [=, &c] { return HCR_Async_Atr(c.channel, parameter, atr); };
     }},
    {"HCR_In_Apdu", [](Call& c) -> Invoke {
       // Sized as in ICC_In_Apdu, without a time-out.
       const int b1 = c.Byte(), b2 = c.Byte(), b3 = c.Byte(), b4 = c.Byte(), b5 = c.Byte(), lc = c.Count();
       uint8_t* data = c.Data(std::max(lc & 0xFF, kAnswerData));
       return [=, &c] { return HCR_In_Apdu(c.channel, b1, b2, b3, b4, b5, lc, data); };
     }},
    {"HCR_Out_Apdu", [](Call& c) -> Invoke {
       const int b1 = c.Byte(), b2 = c.Byte(), b3 = c.Byte(), b4 = c.Byte(), b5 = c.Byte(), le = c.Byte();
       uint8_t* data = c.Output(kAnswerData);
       return [=, &c] { return HCR_Out_Apdu(c.channel, b1, b2, b3, b4, b5, le, data); };
     }},
    {"HCR_Exchange_Apdu", [](Call& c) -> Invoke {
       const int b1 = c.Byte(), b2 = c.Byte(), b3 = c.Byte(), b4 = c.Byte(), b5 = c.Byte(), lc = c.Count();
       // recordLength is a second Count, passed on without sizing anything.
       const int recordLength = c.Count();
       // lc & 0xFF is at most 255, so the max always yields kExchangeApduAnswer. The block is 255
       // bytes for every lc.
       uint8_t* data = c.Data(std::max(lc & 0xFF, kExchangeApduAnswer));
       return [=, &c] { return HCR_Exchange_Apdu(c.channel, b1, b2, b3, b4, b5, lc, recordLength, data); };
     }},

    // ---- PIC device ----
    {"HCR_PIC_Transmit", [](Call& c) -> Invoke {
       // The frame holds as many bytes as its own length byte says.
       const int length = c.Byte();
       // A length of 0 still gets a 1-byte block, so frame[0] exists to hold it.
       uint8_t* frame = c.Data(std::max(length, 1));
       // Writing byte 0 after Data keeps the input's bytes 1..7. For a length of 1 and up, byte 0
       // then equals the block size.
       frame[0] = static_cast<uint8_t>(length);
       // A fixed 255-byte answer.
       uint8_t* answer = c.Output(255);
       return [=, &c] { return HCR_PIC_Transmit(c.channel, frame, answer); };
     }},
    {"HCR_ExchangePort", [](Call& c) -> Invoke {
       // value is an int and flag a byte; the port is one input-seeded byte.
       const int value = c.Int(), flag = c.Byte();
       uint8_t* port = c.Data(1);
       return [=, &c] { return HCR_ExchangePort(c.channel, value, port, flag); };
     }},
    {"HCR_PIC_GetSN", [](Call& c) -> Invoke {
       // kPicPayload bytes, the output size of every PIC wrapper row.
       uint8_t* serial = c.Output(kPicPayload);
       return [=, &c] { return HCR_PIC_GetSN(c.channel, serial); };
     }},
    {"HCR_PIC_GetKey", [](Call& c) -> Invoke {
       // Three bytes a, b and k, then an eight-byte block taken entirely from the input.
       const int a = c.Byte(), b = c.Byte(), k = c.Byte();
       const uint8_t* block = c.Data(8);
       uint8_t* key = c.Output(kPicPayload);
       return [=, &c] { return HCR_PIC_GetKey(c.channel, a, b, k, block, key); };
     }},
    {"HCR_PIC_VerifySign", [](Call& c) -> Invoke {
       // Read as a signed byte, so the selector ranges over -128..127. data is kSelectorData
       // bytes.
       const int selector = static_cast<int8_t>(c.Byte());
       const uint8_t* data = c.Data(kSelectorData);
       uint8_t* result = c.Output(kPicPayload);
       return [=, &c] { return HCR_PIC_VerifySign(c.channel, selector, data, result); };
     }},
    {"HCR_PIC_ValSign", [](Call& c) -> Invoke {
       // Same draws and sizes as HCR_PIC_VerifySign.
       const int selector = static_cast<int8_t>(c.Byte());
       const uint8_t* data = c.Data(kSelectorData);
       uint8_t* result = c.Output(kPicPayload);
       return [=, &c] { return HCR_PIC_ValSign(c.channel, selector, data, result); };
     }},
    {"HCR_PIC_Reset", WithIntsNoTimeout<HCR_PIC_Reset, 1>},
    {"HCR_PIC_PackVerifySign", [](Call& c) -> Invoke {
       // One kPicPayload block with its first eight bytes from the input.
       uint8_t* buffer = c.Data(kPicPayload);
       return [=, &c] { return HCR_PIC_PackVerifySign(c.channel, buffer); };
     }},
    {"HCR_PIC_PackValSign", [](Call& c) -> Invoke {
       // Same block as HCR_PIC_PackVerifySign.
       uint8_t* buffer = c.Data(kPicPayload);
       return [=, &c] { return HCR_PIC_PackValSign(c.channel, buffer); };
     }},
    {"HCR_PIC_VerifyDebCrypto", [](Call& c) -> Invoke {
       // An eight-byte block in, a kPicPayload output back.
       const uint8_t* block = c.Data(8);
       uint8_t* result = c.Output(kPicPayload);
       return [=, &c] { return HCR_PIC_VerifyDebCrypto(c.channel, block, result); };
     }},

    // ---- Display, keyboard, MPW9 ----
    {"ICC_DI_Open", WithInts<ICC_DI_Open, 0>},
    {"ICC_DI_Close", WithInts<ICC_DI_Close, 0>},
    {"ICC_KB_Open", WithInts<ICC_KB_Open, 0>},
    {"ICC_KB_Close", WithInts<ICC_KB_Close, 0>},
    {"ICC_DI_Write", [](Call& c) -> Invoke {
       // count is passed as drawn; the data block stays kAnswer bytes whatever the count.
       const int count = c.Count();
       uint8_t* data = c.Data(kAnswer);
       return [=, &c] { return ICC_DI_Write(c.channel, data, count, c.timeoutMs); };
     }},
    {"ICC_DI_Cmd", [](Call& c) -> Invoke {
       // Same draws and block as ICC_DI_Write.
       const int count = c.Count();
       uint8_t* data = c.Data(kAnswer);
       return [=, &c] { return ICC_DI_Cmd(c.channel, data, count, c.timeoutMs); };
     }},
    {"ICC_MPW9_Read", [](Call& c) -> Invoke {
       // length starts at -12345; data is kMpw9Read bytes.
       const int parameter = c.Byte();
       int* length = c.IntOutput();
       uint8_t* data = c.Output(kMpw9Read);
       return [=, &c] { return ICC_MPW9_Read(c.channel, parameter, length, data, c.timeoutMs); };
     }},
    {"ICC_MPW9_Write", [](Call& c) -> Invoke {
       // Exactly count bytes of data.
       const int count = c.Count();
       const uint8_t* data = c.Data(count);
       return [=, &c] { return ICC_MPW9_Write(c.channel, count, data, c.timeoutMs); };
     }},
    {"ICC_MPW9_Punch", WithInts<ICC_MPW9_Punch, 1>},
    {"ICC_MPW9_Move", WithInts<ICC_MPW9_Move, 1>},

    // ---- SMWA application (secure-memory cards) ----
    {"SMWA_OpenKeys", [](Call& c) -> Invoke {
       // Takes no channel: both arguments are bytes, and the lambda captures nothing else.
       const int seed = c.Byte(), code = c.Byte();
       return [=] { return SMWA_OpenKeys(seed, code); };
     }},
    {"SMWA_PersonalizeCard", [](Call& c) -> Invoke {
       // name is a text of up to 20 characters. reference comes from ValueOutput, whose
       // make_unique block is zero-initialised.
       const int number = c.Int(), issue = c.Byte(), value = c.Int();
       const char* name = c.Text(20);
       int32_t* reference = c.ValueOutput<int32_t>();
       return [=, &c] { return SMWA_PersonalizeCard(c.channel, number, issue, name, value, reference); };
     }},
    {"SMWA_VerifyAndPersonalize", [](Call& c) -> Invoke {
       const int number = c.Int(), issue = c.Byte(), value = c.Int();
       const char* name = c.Text(20);
       // The same draws, with nullptr passed in place of the reference.
       return [=, &c] { return SMWA_VerifyAndPersonalize(c.channel, number, issue, name, value, nullptr); };
     }},
    {"SMWA_VerifyCard", WithIntsNoTimeout<SMWA_VerifyCard, 0>},
    {"SMWA_GetUserID", [](Call& c) -> Invoke {
       // Two 16-byte outputs, text then name.
       char* text = reinterpret_cast<char*>(c.Output(16));
       char* name = reinterpret_cast<char*>(c.Output(16));
       return [=, &c] { return SMWA_GetUserID(c.channel, text, name); };
     }},
    {"SMWA_GetDataValue", [](Call& c) -> Invoke {
       // Four outputs, each exactly the size of its type: 4, 2, 2 and 4 bytes.
       int32_t* value = c.ValueOutput<int32_t>();
       uint16_t* code = c.ValueOutput<uint16_t>();
       uint16_t* counter = c.ValueOutput<uint16_t>();
       int32_t* reference = c.ValueOutput<int32_t>();
       return [=, &c] { return SMWA_GetDataValue(c.channel, value, code, counter, reference); };
     }},
    {"SMWA_AddDataValue", [](Call& c) -> Invoke {
       const int amount = c.Int(), code = c.Int();
       // reference is a zeroed ValueOutput passed as an input, so the export reads 0 there.
       // counter is the output.
       const int32_t* reference = c.ValueOutput<int32_t>();
       uint16_t* counter = c.ValueOutput<uint16_t>();
       return [=, &c] { return SMWA_AddDataValue(c.channel, amount, code, reference, counter); };
     }},

    // ---- Purse application and its one-call functions ----
    {"ICC_PURSE_FormatCard", [](Call& c) -> Invoke {
       // changeCode is drawn first but passed last. name holds up to 20 characters and text up to
       // 30.
       const int changeCode = c.Byte();
       const char* name = c.Text(20);
       const char* text = c.Text(30);
       return [=, &c] { return ICC_PURSE_FormatCard(c.channel, name, text, changeCode, c.timeoutMs); };
     }},
    {"ICC_PURSE_Validate", WithInts<ICC_PURSE_Validate, 0>},
    {"ICC_PURSE_AddValue", [](Call& c) -> Invoke {
       // hundredths is a signed 16-bit value and sign a byte, each cast back to its type in the
       // call. The second argument is 0.
       const int units = c.Int(), hundredths = static_cast<int16_t>(c.Word()), sign = c.Byte();
       return [=, &c] {
         return ICC_PURSE_AddValue(c.channel, 0, units, static_cast<int16_t>(hundredths), static_cast<uint8_t>(sign),
                                   c.timeoutMs);
       };
     }},
    {"ICC_PURSE_GetValue", [](Call& c) -> Invoke {
       // Both outputs are exactly their types' sizes; the second argument is 0.
       int32_t* units = c.ValueOutput<int32_t>();
       int16_t* hundredths = c.ValueOutput<int16_t>();
       return [=, &c] { return ICC_PURSE_GetValue(c.channel, 0, units, hundredths, c.timeoutMs); };
     }},
    {"ICC_PURSE_GetIdentName", [](Call& c) -> Invoke {
       // 19 and 29 bytes, one more each than the 18 and 28 given to SetIdentName's row.
       char* name = reinterpret_cast<char*>(c.Output(19));
       char* text = reinterpret_cast<char*>(c.Output(29));
       return [=, &c] { return ICC_PURSE_GetIdentName(c.channel, name, text, c.timeoutMs); };
     }},
    {"ICC_PURSE_SetIdentName", [](Call& c) -> Invoke {
       // These are Data blocks, and the pattern 0xA5 ^ i is never 0 for i below 28. A zero byte
       // appears only where the input's first eight bytes put one.
       const char* name = reinterpret_cast<const char*>(c.Data(18));
       const char* text = reinterpret_cast<const char*>(c.Data(28));
       return [=, &c] { return ICC_PURSE_SetIdentName(c.channel, name, text, c.timeoutMs); };
     }},
    {"AddValueVMCC", [](Call& c) -> Invoke {
       // code is a full word cast to uint16_t; the two arguments after the channel are 0.
       const int code = c.Word(), units = c.Int(), hundredths = static_cast<int16_t>(c.Word()), sign = c.Byte();
       return [=, &c] {
         return AddValueVMCC(c.channel, 0, 0, static_cast<uint16_t>(code), units, static_cast<int16_t>(hundredths),
                             static_cast<uint8_t>(sign), c.timeoutMs);
       };
     }},
    {"GetValueVMCC", [](Call& c) -> Invoke {
       // Three zero arguments after the channel, then the two value outputs.
       int32_t* units = c.ValueOutput<int32_t>();
       int16_t* hundredths = c.ValueOutput<int16_t>();
       return [=, &c] { return GetValueVMCC(c.channel, 0, 0, 0, units, hundredths, c.timeoutMs); };
     }},
    {"GetAppHdrVMCC", [](Call& c) -> Invoke {
       // Output sizes as in ICC_PURSE_GetIdentName.
       char* name = reinterpret_cast<char*>(c.Output(19));
       char* text = reinterpret_cast<char*>(c.Output(29));
       return [=, &c] { return GetAppHdrVMCC(c.channel, 0, 0, name, text, c.timeoutMs); };
     }},

    // ---- UNICID and UNICAMP (file-based processor cards) ----
    {"UNICID_CardOpen", WithInts<UNICID_CardOpen, 0>},
    {"UNICID_CardClose", WithInts<UNICID_CardClose, 0>},
    {"UNICID_CardPresent", WithInts<UNICID_CardPresent, 0>},
    {"UNICID_KeyLoad", [](Call& c) -> Invoke {
       // The key exports get 0 where other rows pass the channel. The key is eight bytes, all from
       // the input.
       const int index = c.Byte();
       const uint8_t* key = c.Data(8);
       return [=] { return UNICID_KeyLoad(0, key, index, 0); };
     }},
    {"UNICID_KeyActive", [](Call& c) -> Invoke {
       const int index = c.Byte();
       return [=] { return UNICID_KeyActive(0, index, 0); };
     }},
    {"UNICID_DF_SelectFile", WithIntsNoTimeout<UNICID_DF_SelectFile, 2>},
    {"UNICID_EF_SelectFile", WithIntsNoTimeout<UNICID_EF_SelectFile, 2>},
    // Lengths count by their low byte.
    {"UNICID_EF_ReadFile", [](Call& c) -> Invoke {
       // offset is a word cast to uint16_t. out is length & 0xFF bytes while the whole length is
       // passed, so 260 gives a 4-byte block.
       const int offset = c.Word(), length = c.Count();
       uint8_t* out = c.Output(length & 0xFF);
       return [=, &c] { return UNICID_EF_ReadFile(c.channel, static_cast<uint16_t>(offset), length, 0, out, 0); };
     }},
    {"UNICID_EF_UpdateFile", [](Call& c) -> Invoke {
       // offset, length and tag are drawn in that order; tag is a word cast to uint16_t.
       const int offset = c.Word(), length = c.Count(), tag = c.Word();
       const uint8_t* data = c.Data(length & 0xFF);
       return [=, &c] {
         return UNICID_EF_UpdateFile(c.channel, static_cast<uint16_t>(offset), length, static_cast<uint16_t>(tag), data,
                                     0);
       };
     }},
    {"UNICAMP_CardOpen", WithInts<UNICAMP_CardOpen, 0>},
    {"UNICAMP_CardClose", WithInts<UNICAMP_CardClose, 0>},
    {"UNICAMP_KeyLoad", [](Call& c) -> Invoke {
       // Sixteen bytes: the first eight come from the input and the rest follow the 0xA5 ^ i
       // pattern.
       const int index = c.Byte();
       const uint8_t* key = c.Data(16);
       return [=] { return UNICAMP_KeyLoad(0, key, index, 0); };
     }},
    {"UNICAMP_KeyActive", WithIntsNoTimeout<UNICAMP_KeyActive, 2>},
    {"UNICAMP_DF_SelectFile", WithIntsNoTimeout<UNICAMP_DF_SelectFile, 2>},
    {"UNICAMP_EF_SelectFile", WithIntsNoTimeout<UNICAMP_EF_SelectFile, 2>},
    {"UNICAMP_EF_ReadFile", [](Call& c) -> Invoke {
       // Here the whole length sizes the block: -1 gives 1 byte and INT_MAX gives 4096. offset is
       // a full int.
       const int offset = c.Int(), length = c.Count();
       uint8_t* out = c.Output(length);
       return [=, &c] { return UNICAMP_EF_ReadFile(c.channel, offset, length, 0, out, 0); };
     }},
    {"UNICAMP_EF_UpdateFile", [](Call& c) -> Invoke {
       // Exactly length bytes of data.
       const int offset = c.Int(), length = c.Count();
       const uint8_t* data = c.Data(length);
       return [=, &c] { return UNICAMP_EF_UpdateFile(c.channel, offset, length, 0, data, 0); };
     }},
};
// clang-format on

}  // namespace

// A span over kCalls in written order, so a row's index is its position in the table.
std::span<const ExportCall> CardExportCalls() { return kCalls; }

void ResetCardLibraryState() {
  // The gateway goes off first, with the same arguments the EMOS_ScardGateWayOff row uses.
  EMOS_ScardGateWayOff(0, 0);
  // Each application object is replaced by a default-constructed one through the reference its
  // accessor returns.
  caldrenix::Smwa() = caldrenix::SmwaApplication{};
  caldrenix::Unicid() = caldrenix::UnicidApplication{};
  caldrenix::Unicamp() = caldrenix::UnicampApplication{};
}

}  // namespace fuzz
