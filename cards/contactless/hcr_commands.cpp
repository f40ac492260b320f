// The HCR entry to the MIFARE commands: the same records as the ICC_MIFS_ calls, a fixed answer
// time-out of 5000 ms, each call logged under its own name; and the reader's identification and
// version, which only this entry has.
#include "cards/caldrenix.h"
#include "cards/contactless/mifare_layouts.h"

using namespace caldrenix;
using namespace caldrenix::mifare;

extern "C" {

// Nothing to set up: this always returns 1, and HCR_Exit does nothing.
int HCR_Init(void) { return 1; }

void HCR_Exit(void) {}

int HCR_Get_Info(int channel, uint8_t* information) {
  // Sixteen zero data bytes go out, and the sixteen bytes behind the header reach information even
  // when the answer is shorter.
  return RunCommand(kGetInfo, "HCR_Get_Info()", channel, HcrEntry(), {}, information);
}

int HCR_GetVersion(int channel, uint8_t* version) {
  return RunCommand(kGetVersion, "HCR_GetVersion()", channel, HcrEntry(), {}, version);
}

int HCR_Request(int channel, int mode, uint8_t* requestAnswer) {
  // HcrEntry() gives the 512-byte buffer and the fixed HCR time-out; the mode byte is the only
  // data sent.
  return RunCommand(kRequest, "HCR_Request()", channel, HcrEntry(), {mode}, requestAnswer);
}

int HCR_Anticoll(int channel, int parameter, uint8_t* serial) {
  // serial supplies four sent bytes and is then overwritten from buffer positions 2 to 5. On a
  // short answer it therefore receives the parameter byte and the first three serial bytes it
  // sent.
  return RunCommand(kAnticoll, "HCR_Anticoll()", channel, HcrEntry(kAnticollBufferSize), {parameter, serial}, serial);
}

int HCR_Select(int channel, int serial, uint8_t* selectAnswer) {
  // The int serial goes out least significant byte first; selectAnswer receives only buffer
  // position 3.
  return RunCommand(kSelect, "HCR_Select()", channel, HcrEntry(), {serial}, selectAnswer);
}

int HCR_Authentication(int channel, int mode, int address) {
  return RunCommand(kAuthentication, "HCR_Authentication()", channel, HcrEntry(), {mode, address}, nullptr);
}

int HCR_Halt(int channel) {
  return RunCommand(kHalt, "HCR_Halt()", channel, HcrEntry(), {}, nullptr);
}

int HCR_Read(int channel, int block, uint8_t* data) {
  return RunCommand(kRead, "HCR_Read()", channel, HcrEntry(), {block}, data);
}

int HCR_Write(int channel, int block, const uint8_t* data) {
  // A null data refuses the call with kNullBuffer before anything is sent.
  return RunCommand(kWrite, "HCR_Write()", channel, HcrEntry(), {block, data}, nullptr);
}

int HCR_Increment(int channel, int block, int value) {
  return RunCommand(kIncrement, "HCR_Increment()", channel, HcrEntry(), {block, value}, nullptr);
}

int HCR_Decrement(int channel, int block, int value) {
  return RunCommand(kDecrement, "HCR_Decrement()", channel, HcrEntry(), {block, value}, nullptr);
}

int HCR_Restore(int channel, int block) {
  return RunCommand(kRestore, "HCR_Restore()", channel, HcrEntry(), {block}, nullptr);
}

int HCR_Transfer(int channel, int block) {
  return RunCommand(kTransfer, "HCR_Transfer()", channel, HcrEntry(), {block}, nullptr);
}

int HCR_Load_Key(int channel, int mode, int address, const uint8_t* firstKey, const uint8_t* secondKey) {
  // Each key is six bytes; a null key refuses the call with kNullBuffer.
  return RunCommand(kLoadKey, "HCR_Load_Key()", channel, HcrEntry(), {mode, address, firstKey, secondKey}, nullptr);
}

int HCR_Reset(int channel, int value) {
  return RunCommand(kReset, "HCR_Reset()", channel, HcrEntry(), {value}, nullptr);
}

int HCR_Get_Status(int channel, uint8_t* status) {
  // status receives up to 64 bytes from the status byte on, bounded by the length byte and by the
  // answer's length.
  return RunCommand(kGetStatus, "HCR_Get_Status()", channel, HcrEntry(), {}, status);
}

int HCR_Set_Control_Bit(int channel, int bit) {
  return RunCommand(kSetControlBit, "HCR_Set_Control_Bit()", channel, HcrEntry(), {bit}, nullptr);
}

int HCR_Clr_Control_Bit(int channel, int bit) {
  return RunCommand(kClrControlBit, "HCR_Clr_Control_Bit()", channel, HcrEntry(), {bit}, nullptr);
}

int HCR_Config(int channel, int first, int second) {
  return RunCommand(kConfig, "HCR_Config()", channel, HcrEntry(), {first, second}, nullptr);
}

int HCR_Check_Write(int channel, int serial, int mode, int address, const uint8_t* data) {
  return RunCommand(kCheckWrite, "HCR_Check_Write()", channel, HcrEntry(), {serial, mode, address, data}, nullptr);
}

int HCR_Set_Port(int channel, int value) {
  return RunCommand(kSetPort, "HCR_Set_Port()", channel, HcrEntry(), {value}, nullptr);
}

int HCR_Get_Port(int channel, uint8_t* port) {
  // port is both argument and output: its byte sits unsent at position 2 and is copied back from
  // there. An empty answer therefore returns it unchanged.
  return RunCommand(kGetPort, "HCR_Get_Port()", channel, HcrEntry(), {port}, port);
}

int HCR_Authentication2(int channel, int mode, int keyNumber, int address) {
  return RunCommand(kAuthentication2, "HCR_Authentication2()", channel, HcrEntry(), {mode, keyNumber, address}, nullptr);
}

int HCR_Authentication3(int channel, int mode, const uint8_t* key, int address) {
  // The argument order differs from the parameters: key is placed last, behind a fixed 0xFF in the
  // key-number position.
  return RunCommand(kAuthentication3, "HCR_Authentication3()", channel, HcrEntry(), {mode, address, key}, nullptr);
}

int HCR_HL_Decrement(int channel, int mode, int address, const uint8_t* serial, const uint8_t* value, uint8_t* result) {
  return RunCommand(kHlDecrement, "HCR_HL_Decrement()", channel, HcrEntry(), {mode, address, serial, value}, result);
}

int HCR_HL_Increment(int channel, int mode, int address, const uint8_t* serial, const uint8_t* value, uint8_t* result) {
  return RunCommand(kHlIncrement, "HCR_HL_Increment()", channel, HcrEntry(), {mode, address, serial, value}, result);
}

int HCR_HL_Write(int channel, int mode, int address, const uint8_t* serial, uint8_t* data) {
  // data's 16 bytes are sent, then overwritten by up to 16 answer data bytes.
  return RunCommand(kHlWrite, "HCR_HL_Write()", channel, HcrEntry(), {mode, address, serial, data}, data);
}

int HCR_HL_Read(int channel, int mode, int address, const uint8_t* serial, uint8_t* data) {
  // Only mode, address and serial are sent. data's 16 bytes stay in the buffer unsent, and data
  // then receives up to 16 answer data bytes.
  return RunCommand(kHlRead, "HCR_HL_Read()", channel, HcrEntry(), {mode, address, serial, data}, data);
}

int HCR_HL_InitVal(int channel, int mode, int address, int serial, uint8_t* value) {
  return RunCommand(kHlInitVal, "HCR_HL_InitVal()", channel, HcrEntry(), {mode, address, serial, value}, value);
}

int HCR_HL_Authentication(int channel, int mode, int address, int serial, uint8_t* buffer) {
  // N is 7, so only the first of buffer's four bytes is sent; buffer then receives the answer
  // data.
  return RunCommand(kHlAuthentication, "HCR_HL_Authentication()", channel, HcrEntry(), {mode, address, serial, buffer}, buffer);
}

}  // extern "C"
