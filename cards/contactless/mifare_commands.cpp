// The MIFARE commands with a time-out of the caller's choosing. Each builds the record of its
// layout and hands back what the reader's answer carries; see mifare_layouts.h.
#include "cards/caldrenix.h"
#include "cards/contactless/mifare_layouts.h"

using namespace caldrenix;
using namespace caldrenix::mifare;

extern "C" {

// Always returns 1; ICC_MIFS_Exit does nothing.
int ICC_MIFS_Init(void) { return 1; }

void ICC_MIFS_Exit(void) {}

int ICC_MIFS_Request(int channel, int mode, uint8_t* requestAnswer, int timeoutMs) {
  // timeoutMs reaches MifsExchange. The buffer is filled with 0x4D, and requestAnswer still reads
  // FF FF when the exchange returns 0 or below.
  return RunCommand(kRequest, "ICC_MIFS_Request()", channel, MifsEntry(timeoutMs), {mode}, requestAnswer);
}

int ICC_MIFS_Anticoll(int channel, int parameter, uint8_t* serial, int timeoutMs) {
  // Uses the 128-byte buffer size. serial is sent as four bytes, then overwritten from buffer
  // positions 2 to 5 whatever the answer's length.
  return RunCommand(kAnticoll, "ICC_MIFS_Anticoll()", channel, MifsEntry(timeoutMs, kAnticollBufferSize), {parameter, serial}, serial);
}

int ICC_MIFS_Select(int channel, int serial, uint8_t* selectAnswer, int timeoutMs) {
  // selectAnswer receives a single byte, buffer position 3, the second answer data byte.
  return RunCommand(kSelect, "ICC_MIFS_Select()", channel, MifsEntry(timeoutMs), {serial}, selectAnswer);
}

int ICC_MIFS_Authentication(int channel, int mode, int address, int timeoutMs) {
  // mode and address go out as their low 8 bits, one byte each.
  return RunCommand(kAuthentication, "ICC_MIFS_Authentication()", channel, MifsEntry(timeoutMs), {mode, address}, nullptr);
}

int ICC_MIFS_Halt(int channel, int timeoutMs) {
  // N is 0, so only the code and the length byte go out.
  return RunCommand(kHalt, "ICC_MIFS_Halt()", channel, MifsEntry(timeoutMs), {}, nullptr);
}

int ICC_MIFS_Read(int channel, int block, uint8_t* data, int timeoutMs) {
  // data receives at most 16 bytes, fewer when the length byte or the answer is shorter.
  return RunCommand(kRead, "ICC_MIFS_Read()", channel, MifsEntry(timeoutMs), {block}, data);
}

int ICC_MIFS_Write(int channel, int block, const uint8_t* data, int timeoutMs) {
  // 17 bytes are sent: the block byte and data's 16 bytes.
  return RunCommand(kWrite, "ICC_MIFS_Write()", channel, MifsEntry(timeoutMs), {block, data}, nullptr);
}

int ICC_MIFS_Increment(int channel, int block, int value, int timeoutMs) {
  // value goes out as four bytes, least significant first, behind the block byte: 1000 (0x3E8)
  // becomes E8 03 00 00.
  return RunCommand(kIncrement, "ICC_MIFS_Increment()", channel, MifsEntry(timeoutMs), {block, value}, nullptr);
}

int ICC_MIFS_Decrement(int channel, int block, int value, int timeoutMs) {
  return RunCommand(kDecrement, "ICC_MIFS_Decrement()", channel, MifsEntry(timeoutMs), {block, value}, nullptr);
}

int ICC_MIFS_Restore(int channel, int block, int timeoutMs) {
  return RunCommand(kRestore, "ICC_MIFS_Restore()", channel, MifsEntry(timeoutMs), {block}, nullptr);
}

int ICC_MIFS_Transfer(int channel, int block, int timeoutMs) {
  return RunCommand(kTransfer, "ICC_MIFS_Transfer()", channel, MifsEntry(timeoutMs), {block}, nullptr);
}

int ICC_MIFS_Load_Key(int channel, int mode, int address, const uint8_t* firstKey, const uint8_t* secondKey, int timeoutMs) {
  // Twelve key bytes follow mode and address; a null key returns kNullBuffer with nothing sent.
  return RunCommand(kLoadKey, "ICC_MIFS_Load_Key()", channel, MifsEntry(timeoutMs), {mode, address, firstKey, secondKey}, nullptr);
}

int ICC_MIFS_Reset(int channel, int value, int timeoutMs) {
  // Only the low 16 bits are sent: 0x12345 becomes 45 23.
  return RunCommand(kReset, "ICC_MIFS_Reset()", channel, MifsEntry(timeoutMs), {value}, nullptr);
}

int ICC_MIFS_Get_Status(int channel, uint8_t* status, int timeoutMs) {
  // status receives bytes from position 0: status, length byte, then data. The count is limited by
  // the length byte, the answer's length and 64.
  return RunCommand(kGetStatus, "ICC_MIFS_Get_Status()", channel, MifsEntry(timeoutMs), {}, status);
}

int ICC_MIFS_Set_Control_Bit(int channel, int bit, int timeoutMs) {
  return RunCommand(kSetControlBit, "ICC_MIFS_Set_Control_Bit()", channel, MifsEntry(timeoutMs), {bit}, nullptr);
}

int ICC_MIFS_Clr_Control_Bit(int channel, int bit, int timeoutMs) {
  return RunCommand(kClrControlBit, "ICC_MIFS_Clr_Control_Bit()", channel, MifsEntry(timeoutMs), {bit}, nullptr);
}

int ICC_MIFS_Config(int channel, int first, int second, int timeoutMs) {
  return RunCommand(kConfig, "ICC_MIFS_Config()", channel, MifsEntry(timeoutMs), {first, second}, nullptr);
}

int ICC_MIFS_Check_Write(int channel, int serial, int mode, int address, const uint8_t* data, int timeoutMs) {
  // 22 bytes are sent: serial as four bytes, mode, address and data's sixteen.
  return RunCommand(kCheckWrite, "ICC_MIFS_Check_Write()", channel, MifsEntry(timeoutMs), {serial, mode, address, data}, nullptr);
}

int ICC_MIFS_Set_Port(int channel, int value, int timeoutMs) {
  return RunCommand(kSetPort, "ICC_MIFS_Set_Port()", channel, MifsEntry(timeoutMs), {value}, nullptr);
}

int ICC_MIFS_Get_Port(int channel, uint8_t* port, int timeoutMs) {
  // The byte in port is placed but not sent, since N is 0. It is copied back from position 2, so
  // it survives an empty answer.
  return RunCommand(kGetPort, "ICC_MIFS_Get_Port()", channel, MifsEntry(timeoutMs), {port}, port);
}

int ICC_MIFS_Authentication2(int channel, int mode, int keyNumber, int address, int timeoutMs) {
  // Shares code 0x56 with ICC_MIFS_Authentication3; here the caller's key number fills the second
  // position.
  return RunCommand(kAuthentication2, "ICC_MIFS_Authentication2()", channel, MifsEntry(timeoutMs), {mode, keyNumber, address}, nullptr);
}

int ICC_MIFS_Authentication3(int channel, int mode, const uint8_t* key, int address, int timeoutMs) {
  // The arguments are reordered to match the layout: mode, a fixed 0xFF, address, then key's six
  // bytes.
  return RunCommand(kAuthentication3, "ICC_MIFS_Authentication3()", channel, MifsEntry(timeoutMs), {mode, address, key}, nullptr);
}

int ICC_MIFS_HL_Decrement(int channel, int mode, int address, const uint8_t* serial, const uint8_t* value, uint8_t* result, int timeoutMs) {
  // serial and value are sent as four bytes each; result receives up to 62 answer data bytes.
  return RunCommand(kHlDecrement, "ICC_MIFS_HL_Decrement()", channel, MifsEntry(timeoutMs), {mode, address, serial, value}, result);
}

int ICC_MIFS_HL_Increment(int channel, int mode, int address, const uint8_t* serial, const uint8_t* value, uint8_t* result, int timeoutMs) {
  return RunCommand(kHlIncrement, "ICC_MIFS_HL_Increment()", channel, MifsEntry(timeoutMs), {mode, address, serial, value}, result);
}

int ICC_MIFS_HL_Write(int channel, int mode, int address, const uint8_t* serial, uint8_t* data, int timeoutMs) {
  // data is sent and then overwritten with up to 16 answer data bytes.
  return RunCommand(kHlWrite, "ICC_MIFS_HL_Write()", channel, MifsEntry(timeoutMs), {mode, address, serial, data}, data);
}

int ICC_MIFS_HL_Read(int channel, int mode, int address, const uint8_t* serial, uint8_t* data, int timeoutMs) {
  // Only mode, address and serial are sent. data's bytes stay unsent, then data takes up to 16
  // answer data bytes.
  return RunCommand(kHlRead, "ICC_MIFS_HL_Read()", channel, MifsEntry(timeoutMs), {mode, address, serial, data}, data);
}

int ICC_MIFS_HL_InitVal(int channel, int mode, int address, int serial, uint8_t* value, int timeoutMs) {
  // value's four bytes are sent, then overwritten by up to four answer data bytes.
  return RunCommand(kHlInitVal, "ICC_MIFS_HL_InitVal()", channel, MifsEntry(timeoutMs), {mode, address, serial, value}, value);
}

int ICC_MIFS_HL_Authentication(int channel, int mode, int address, int serial, uint8_t* buffer, int timeoutMs) {
  // N is 7: mode, address, the four serial bytes and buffer's first byte are sent; the other three
  // buffer bytes stay unsent.
  return RunCommand(kHlAuthentication, "ICC_MIFS_HL_Authentication()", channel, MifsEntry(timeoutMs), {mode, address, serial, buffer}, buffer);
}

}  // extern "C"
