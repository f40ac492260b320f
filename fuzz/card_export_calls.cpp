// The rows of the card-export fuzzer: every export that reads an answer from a reader, a PC/SC
// card or the gateway, with buffers of exactly the size its documentation in caldrenix.h gives.
#include <algorithm>
#include <array>
#include <tuple>

#include "cards/caldrenix.h"
#include "cards/memory/card_type_routing.h"
#include "fuzz/card_calls.h"

namespace fuzz {
namespace {

// Buffer sizes the documentation gives by name.
constexpr int kAnswer = CALDRENIX_ANSWER_SIZE;  // output buffers whose size the call is not told
constexpr int kApdu = CALDRENIX_APDU_SIZE;      // the APDU exports' data buffer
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
  constexpr int kTypes[8] = {0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0, -1};
  return kTypes[b & 7];
}

// Rows of the common shapes. An export (channel, n integers, time-out); its HCR_ twin without
// the time-out.
template <auto Export, size_t N>
Invoke WithInts(Call& c) {
  std::array<int, N> a{};
  for (int& v : a) v = c.Int();
  return [a, &c] { return std::apply([&c](auto... v) { return Export(c.channel, v..., c.timeoutMs); }, a); };
}
template <auto Export, size_t N>
Invoke WithIntsNoTimeout(Call& c) {
  std::array<int, N> a{};
  for (int& v : a) v = c.Int();
  return [a, &c] { return std::apply([&c](auto... v) { return Export(c.channel, v...); }, a); };
}
// A memory card read (channel, address, count, buffer of count + 2 bytes, time-out) and write
// (channel, address, count, count bytes of data, time-out).
template <auto Export>
Invoke MemoryRead(Call& c) {
  const int address = c.Address(), count = c.Count();
  uint8_t* buffer = c.ReadBuffer(count);
  return [=, &c] { return Export(c.channel, address, count, buffer, c.timeoutMs); };
}
template <auto Export>
Invoke MemoryWrite(Call& c) {
  const int address = c.Address(), count = c.Count();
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
       uint8_t* atr = c.Output(kAnswer);
       return [=, &c] { return ICC_ATR_Syncronous(c.channel, atr, c.timeoutMs); };
     }},
    {"ICC_ATR_Assyncronous", [](Call& c) -> Invoke {
       uint8_t* atr = c.Output(kAnswer);
       return [=, &c] { return ICC_ATR_Assyncronous(c.channel, atr, c.timeoutMs); };
     }},
    {"ICC_PortWriteRead", [](Call& c) -> Invoke {
       const int b1 = c.Byte(), b2 = c.Byte(), b3 = c.Byte(), b4 = c.Byte();
       uint8_t* output = c.Output(kAnswer);
       return [=, &c] { return ICC_PortWriteRead(c.channel, b1, b2, b3, b4, output, c.timeoutMs); };
     }},

    // ---- Two-wire cards ----
    {"ICC_2W_Read", [](Call& c) -> Invoke {
       const int address = c.Address(), count = c.Count(), command = c.Byte();
       uint8_t* buffer = c.ReadBuffer(count);
       return [=, &c] { return ICC_2W_Read(c.channel, address, count, buffer, command, c.timeoutMs); };
     }},
    {"ICC_2W_Write", [](Call& c) -> Invoke {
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
       const uint8_t* psc = c.Data(3);
       return [=, &c] { return API_2W_AccessInit(c.channel, psc, c.timeoutMs); };
     }},
    {"API_2W_ReadCard", MemoryRead<API_2W_ReadCard>},
    {"API_2W_WriteCard", MemoryWrite<API_2W_WriteCard>},

    // ---- Three-wire cards ----
    {"ICC_3W_Read", [](Call& c) -> Invoke {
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
       const int address = c.Address(), count = c.Count();
       const int64_t n = count;
       uint8_t* buffer = c.Output(std::max(2 * n, n + (n + 7) / 8 + 2));
       return [=, &c] { return ICC_3W_ReadDataWithProtectBit(c.channel, address, count, buffer, c.timeoutMs); };
     }},
    {"ICC_3W_WriteErrorCounter", WithInts<ICC_3W_WriteErrorCounter, 1>},
    {"API_3W_AccessInit", [](Call& c) -> Invoke {
       const uint8_t* psc = c.Data(2);
       return [=, &c] { return API_3W_AccessInit(c.channel, psc, c.timeoutMs); };
     }},
    {"API_3W_WriteChk", MemoryWrite<API_3W_WriteChk>},

    // ---- Memory access by card type ----
    {"DetectCardType", WithInts<caldrenix::DetectCardType, 0>},
    {"ReadByCardType", [](Call& c) -> Invoke {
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
       const uint8_t* psc = c.Data(PscSize(type));
       return [=, &c] { return caldrenix::PresentPSCByCardType(c.channel, type, psc, c.timeoutMs); };
     }},
    {"ChangePSCByCardType", [](Call& c) -> Invoke {
       const int type = CardType(c.Byte());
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
       const int cla = c.Byte(), ins = c.Byte(), p1 = c.Byte(), p2 = c.Byte(), p3 = c.Byte(), lc = c.Count();
       uint8_t* data = c.Data(kApdu);
       int* sw1 = c.IntOutput();
       int* sw2 = c.IntOutput();
       return [=, &c] { return ICC_T0_APDU_Exchange(c.channel, cla, ins, p1, p2, p3, lc, data, sw1, sw2, c.timeoutMs); };
     }},
    {"ICC_T0_APDUexchange", [](Call& c) -> Invoke {
       const int cla = c.Byte(), ins = c.Byte(), p1 = c.Byte(), p2 = c.Byte(), p3 = c.Byte(), lc = c.Count();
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
       const int length = c.Count();
       const uint8_t* apdu = c.Data(length);
       uint8_t* response = c.Output(255);
       return [=, &c] { return EMOS_ScardTransmit(c.channel, apdu, response, length); };
     }},
    {"EMOS_GetSW", [](Call& c) -> Invoke {
       uint8_t* sw = c.Output(2);
       return [=] { return EMOS_GetSW(sw); };
     }},
    {"EMOS_ScardGateWayOn", [](Call& c) -> Invoke {
       const int gateway = c.OtherChannel();
       return [=] { return EMOS_ScardGateWayOn(0, gateway); };
     }},
    {"EMOS_ScardGateWayOff", [](Call&) -> Invoke { return [] { return EMOS_ScardGateWayOff(0, 0); }; }},

    // ---- MIFARE (ICC_MIFS_) and the HCR_ twins ----
    {"ICC_MIFS_Request", [](Call& c) -> Invoke {
       const int mode = c.Byte();
       uint8_t* answer = c.Output(2);
       return [=, &c] { return ICC_MIFS_Request(c.channel, mode, answer, c.timeoutMs); };
     }},
    {"ICC_MIFS_Anticoll", [](Call& c) -> Invoke {
       const int parameter = c.Byte();
       uint8_t* serial = c.Data(4);
       return [=, &c] { return ICC_MIFS_Anticoll(c.channel, parameter, serial, c.timeoutMs); };
     }},
    {"ICC_MIFS_Select", [](Call& c) -> Invoke {
       const int serial = c.Int();
       uint8_t* answer = c.Output(1);
       return [=, &c] { return ICC_MIFS_Select(c.channel, serial, answer, c.timeoutMs); };
     }},
    {"ICC_MIFS_Read", [](Call& c) -> Invoke {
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
       const int mode = c.Byte(), address = c.Byte();
       const uint8_t* first = c.Data(6);
       const uint8_t* second = c.Data(6);
       return [=, &c] { return ICC_MIFS_Load_Key(c.channel, mode, address, first, second, c.timeoutMs); };
     }},
    {"ICC_MIFS_Get_Status", [](Call& c) -> Invoke {
       uint8_t* status = c.Output(64);
       return [=, &c] { return ICC_MIFS_Get_Status(c.channel, status, c.timeoutMs); };
     }},
    {"ICC_MIFS_Check_Write", [](Call& c) -> Invoke {
       const int serial = c.Int(), mode = c.Byte(), address = c.Byte();
       const uint8_t* data = c.Data(16);
       return [=, &c] { return ICC_MIFS_Check_Write(c.channel, serial, mode, address, data, c.timeoutMs); };
     }},
    {"ICC_MIFS_Get_Port", [](Call& c) -> Invoke {
       uint8_t* port = c.Data(1);
       return [=, &c] { return ICC_MIFS_Get_Port(c.channel, port, c.timeoutMs); };
     }},
    {"ICC_MIFS_Authentication3", [](Call& c) -> Invoke {
       const int mode = c.Byte(), address = c.Byte();
       const uint8_t* key = c.Data(6);
       return [=, &c] { return ICC_MIFS_Authentication3(c.channel, mode, key, address, c.timeoutMs); };
     }},
    {"ICC_MIFS_HL_Decrement", [](Call& c) -> Invoke {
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
       const int mode = c.Byte(), address = c.Byte(), serial = c.Int();
       uint8_t* value = c.Data(4);
       return [=, &c] { return ICC_MIFS_HL_InitVal(c.channel, mode, address, serial, value, c.timeoutMs); };
     }},
    {"ICC_MIFS_HL_Authentication", [](Call& c) -> Invoke {
       const int mode = c.Byte(), address = c.Byte(), serial = c.Int();
       uint8_t* buffer = c.Data(kAnswerData);
       return [=, &c] { return ICC_MIFS_HL_Authentication(c.channel, mode, address, serial, buffer, c.timeoutMs); };
     }},
    {"HCR_Get_Info", [](Call& c) -> Invoke {
       uint8_t* information = c.Output(16);
       return [=, &c] { return HCR_Get_Info(c.channel, information); };
     }},
    {"HCR_GetVersion", [](Call& c) -> Invoke {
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
       const int parameter = c.Byte();
       uint8_t* atr = c.Output(kAnswerData);
       return [=, &c] { return ICC_Async_Atr(c.channel, parameter, atr, c.timeoutMs); };
     }},
    {"ICC_In_Apdu", [](Call& c) -> Invoke {
       const int b1 = c.Byte(), b2 = c.Byte(), b3 = c.Byte(), b4 = c.Byte(), b5 = c.Byte(), lc = c.Count();
       uint8_t* data = c.Data(std::max(lc & 0xFF, kAnswerData));
       return [=, &c] { return ICC_In_Apdu(c.channel, b1, b2, b3, b4, b5, lc, data, c.timeoutMs); };
     }},
    {"ICC_Out_Apdu", [](Call& c) -> Invoke {
       const int b1 = c.Byte(), b2 = c.Byte(), b3 = c.Byte(), b4 = c.Byte(), b5 = c.Byte(), le = c.Byte();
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
       const int recordLength = c.Count();
       uint8_t* data = c.Data(std::max(lc & 0xFF, kExchangeApduAnswer));
       return [=, &c] { return HCR_Exchange_Apdu(c.channel, b1, b2, b3, b4, b5, lc, recordLength, data); };
     }},

    // ---- PIC device ----
    {"HCR_PIC_Transmit", [](Call& c) -> Invoke {
       // The frame holds as many bytes as its own length byte says.
       const int length = c.Byte();
       uint8_t* frame = c.Data(std::max(length, 1));
       frame[0] = static_cast<uint8_t>(length);
       uint8_t* answer = c.Output(255);
       return [=, &c] { return HCR_PIC_Transmit(c.channel, frame, answer); };
     }},
    {"HCR_ExchangePort", [](Call& c) -> Invoke {
       const int value = c.Int(), flag = c.Byte();
       uint8_t* port = c.Data(1);
       return [=, &c] { return HCR_ExchangePort(c.channel, value, port, flag); };
     }},
    {"HCR_PIC_GetSN", [](Call& c) -> Invoke {
       uint8_t* serial = c.Output(kPicPayload);
       return [=, &c] { return HCR_PIC_GetSN(c.channel, serial); };
     }},
    {"HCR_PIC_GetKey", [](Call& c) -> Invoke {
       const int a = c.Byte(), b = c.Byte(), k = c.Byte();
       const uint8_t* block = c.Data(8);
       uint8_t* key = c.Output(kPicPayload);
       return [=, &c] { return HCR_PIC_GetKey(c.channel, a, b, k, block, key); };
     }},
    {"HCR_PIC_VerifySign", [](Call& c) -> Invoke {
       const int selector = static_cast<int8_t>(c.Byte());
       const uint8_t* data = c.Data(kSelectorData);
       uint8_t* result = c.Output(kPicPayload);
       return [=, &c] { return HCR_PIC_VerifySign(c.channel, selector, data, result); };
     }},
    {"HCR_PIC_ValSign", [](Call& c) -> Invoke {
       const int selector = static_cast<int8_t>(c.Byte());
       const uint8_t* data = c.Data(kSelectorData);
       uint8_t* result = c.Output(kPicPayload);
       return [=, &c] { return HCR_PIC_ValSign(c.channel, selector, data, result); };
     }},
    {"HCR_PIC_Reset", WithIntsNoTimeout<HCR_PIC_Reset, 1>},
    {"HCR_PIC_PackVerifySign", [](Call& c) -> Invoke {
       uint8_t* buffer = c.Data(kPicPayload);
       return [=, &c] { return HCR_PIC_PackVerifySign(c.channel, buffer); };
     }},
    {"HCR_PIC_PackValSign", [](Call& c) -> Invoke {
       uint8_t* buffer = c.Data(kPicPayload);
       return [=, &c] { return HCR_PIC_PackValSign(c.channel, buffer); };
     }},
    {"HCR_PIC_VerifyDebCrypto", [](Call& c) -> Invoke {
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
       const int count = c.Count();
       uint8_t* data = c.Data(kAnswer);
       return [=, &c] { return ICC_DI_Write(c.channel, data, count, c.timeoutMs); };
     }},
    {"ICC_DI_Cmd", [](Call& c) -> Invoke {
       const int count = c.Count();
       uint8_t* data = c.Data(kAnswer);
       return [=, &c] { return ICC_DI_Cmd(c.channel, data, count, c.timeoutMs); };
     }},
    {"ICC_MPW9_Read", [](Call& c) -> Invoke {
       const int parameter = c.Byte();
       int* length = c.IntOutput();
       uint8_t* data = c.Output(kMpw9Read);
       return [=, &c] { return ICC_MPW9_Read(c.channel, parameter, length, data, c.timeoutMs); };
     }},
    {"ICC_MPW9_Write", [](Call& c) -> Invoke {
       const int count = c.Count();
       const uint8_t* data = c.Data(count);
       return [=, &c] { return ICC_MPW9_Write(c.channel, count, data, c.timeoutMs); };
     }},
    {"ICC_MPW9_Punch", WithInts<ICC_MPW9_Punch, 1>},
    {"ICC_MPW9_Move", WithInts<ICC_MPW9_Move, 1>},
};
// clang-format on

}  // namespace

std::span<const ExportCall> CardExportCalls() { return kCalls; }

void ResetCardLibraryState() { EMOS_ScardGateWayOff(0, 0); }

}  // namespace fuzz
