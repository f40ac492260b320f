// The simulated card reader: one serial line on a pseudo-terminal, readers at addresses 0..31 that
// speak the reader side of both wire protocols, and fault injection for the link's tests.
//
// One line serves both protocols; each frame is recognised by its first byte: 0x80 opens a
// packet-mode command, STX opens a DLE-mode exchange with reader 0, DLE 0xA0+a one with reader a.
// A fresh simulator has reader 0 with an empty contact slot. All methods are thread-safe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

class Card;
class Line;

// Faults a reader can be told to commit. Each acts on the next request(s) of its mode; see
// InjectFault for how they are counted.
enum class Fault {
  kLoseHeader80,     // packet mode: the next answer is sent without its first byte 0x80
  kLoseHeader807F,   // packet mode: the next answer is sent without 0x80 0x7F
  kWrongSequence,    // the next answer carries a wrong sequence byte (packet: request's + 1 in
                     // byte 3; DLE: request's + 2 in the first byte instead of + 1)
  kCorruptCheck,     // DLE mode: the next answer transmission has a wrong BCC
  kNak,              // DLE mode: the next frame is answered with NAK instead of DLE (reader 0) or ACK
                     // (addressed reader) and not executed (it is still logged as received)
  kNoAck,            // DLE mode: the next opening is ignored (reader 0 sends no DLE after STX; an
                     // addressed reader reads its frame to the end and sends nothing)
  kSilence,          // the next request gets no answer (DLE reader 0 still sends the DLE of the
                     // opening, then nothing after the frame)
  kDelay,            // the next answer is held back `value` ms. Packet mode: reader 0 sends it when
                     // due; any other reader hands it to the first poll after that. DLE mode: the
                     // frame is acknowledged at once (DLE / ACK); STX (reader 0) or the marker and
                     // answer (addressed) follow after the delay
  kGarbage,          // `value` junk bytes (never 0x80, 0x7F, 0xA0 nor a DLE-mode control byte) come
                     // before the next answer (DLE reader 0: between the DLE and the STX)
  kZeroLength,       // packet mode: the next answer has length byte 0 (5 bytes in all)
  kBadEscape,        // DLE mode: the next answer transmission starts with DLE 0x04
  kOversizeAnswer,   // the next answer is longer than 256 bytes of payload (packet: length byte 255
                     // followed by 300 bytes; DLE: length byte 255 followed by 300 data bytes)
  kLateAnswer,       // the next answer comes `value` ms late, and unlike kDelay it still comes when new
                     // commands arrive meanwhile; the reader answers those too, and its answers leave
                     // in the order they are ready. Packet mode: the late packet keeps its request's
                     // sequence byte; reader 0 sends it when due, any other reader at the first poll or
                     // command for it after that (before that command's answer). DLE mode: the frame
                     // is acknowledged at once and the reader is free for new exchanges; when the
                     // answer is due and the line is free it goes out with the usual handshake (reader
                     // 0: STX, the host's DLE, the frame, resends after NAK; addressed: marker and
                     // frame, then the host's ACK or NAK). An answer that falls due while the host is
                     // sending a new frame goes out right after that frame's DLE / ACK, before the new
                     // answer
  kTrickle,          // the bytes of the next answer leave one at a time, at least `value` ms apart
                     // (the first at once); DLE mode: the DLE / ACK that takes the host's frame is no
                     // part of the answer, and the reader waits for the host's verdict from the last
                     // byte on. Whatever the reader sends meanwhile queues up behind the trickle
  kShortAnswer,      // packet mode: the next answer's length byte is 255 but only `value` data bytes
                     // follow (0 means 3; at most 254), then nothing
  kStall,            // DLE mode: the reader sends the first half of the next answer frame (after the
                     // handshake: reader 0 on the host's DLE, addressed after marker 0xA0) and then
                     // nothing more for that answer, whatever the host sends; a new opening is served
};

enum class WireMode { kPacket, kDle };

// How a reader answers a packet-mode payload of several command records that all succeed.
enum class PacketAcknowledgement {
  kPerRecord,    // one answer record per command record (a fresh reader does this)
  kWholePacket,  // one bare acknowledgement [00] for the whole payload when every record was
                 // acknowledged; a payload with a refused record or a record that answers data is
                 // still answered record by record
};

// Counters per reader address since Start/ClearLog. `requests`: command packets or DLE frames with a
// good check that reached a reader at that address; `polls`: packet-mode poll packets for that
// address (counted whether or not a reader answers there); `naks`: NAK bytes the host sent back
// for that reader's answers.
struct LineStats {
  int requests = 0;
  int polls = 0;
  int naks = 0;
};

// One request as the reader received it.
struct ReceivedRequest {
  WireMode mode;
  uint8_t sequence;              // packet byte 3, or the first byte of the DLE block
  std::vector<uint8_t> payload;  // without framing: packet data, or the DLE block between sequence and BCC
};

class Simulator {
 public:
  Simulator();
  ~Simulator();  // Stop()
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Opens a pseudo-terminal pair and starts the serving thread; clears the logs. Returns 0 or an
  // errno value (EALREADY when already started).
  int Start();
  // Stops and joins the serving thread and closes both ends of the pair: the line "goes away" for
  // whoever has the slave open. Readers, cards and armed faults are kept for a later Start().
  void Stop();
  // The slave path the link opens, e.g. /dev/pts/5; empty when not started.
  std::string DevicePath() const;

  // A reader answering at `address` (0..31); adding an existing one keeps it as it is.
  void AddReader(int address);
  void RemoveReader(int address);

  // Arms `fault` for the next `count` requests to that reader on which it can act (packet-only
  // faults wait for a packet-mode request, DLE-only faults for a DLE-mode one). kCorruptCheck and
  // kBadEscape count answer transmissions (a resend after NAK is one more), kNoAck counts openings.
  // Arming a fault again adds to its count and replaces its value. Ignored for a missing reader.
  void InjectFault(int address, Fault fault, int count = 1, int value = 0);
  void ClearFaults(int address);

  // Cards. The contact slot holds one card (memory or processor card); the reader has
  // kSamSlotCount SAM slots and a contactless field holding any number of cards. A card may be
  // shared by several places only if its model allows it. Ignored for a missing reader.
  static constexpr int kSamSlotCount = 4;
  // InsertCard and PlaceInField return false when there is no reader at `address`.
  bool InsertCard(int address, std::shared_ptr<Card> card);
  void RemoveCard(int address);
  // The card in the contact slot of the reader at `address`: null when the slot is empty or there
  // is no such reader.
  std::shared_ptr<Card> ContactCard(int address);
  void InsertSam(int address, int slot, std::shared_ptr<Card> card);
  void RemoveSam(int address, int slot);
  bool PlaceInField(int address, std::shared_ptr<Card> card);
  void ClearField(int address);

  // Devices behind the reader. Key presses queue up for the keyboard, which reports the oldest one
  // not yet reported on each open. The display's text is what the writes put on it since it was
  // last opened. Ignored (empty) for a missing reader.
  void PressKeys(int address, const std::vector<uint8_t>& keys);
  std::string DisplayText(int address) const;
  // The next DLE-mode command to that reader is answered with `answer` (a whole status answer
  // [status][M][data], sent as it is, at most 257 bytes) instead of its own; scripted answers are
  // used in the order given.
  void ScriptDleAnswer(int address, std::vector<uint8_t> answer);
  // The next packet-mode payload to that reader is answered with `answer` (answer records, at most
  // 255 bytes) instead of what its records would give.
  void ScriptPacketAnswer(int address, std::vector<uint8_t> answer);

  // How that reader acknowledges payloads of several records. Ignored for a missing reader.
  void SetPacketAcknowledgement(int address, PacketAcknowledgement mode);

  // Payloads received (unframed) by that reader, polls excluded; at most the latest 4096.
  std::vector<std::vector<uint8_t>> Requests(int address) const;
  // The same with mode and sequence byte.
  std::vector<ReceivedRequest> RequestLog(int address) const;
  // Every byte received on the line since Start/ClearLog (at most the latest 1 MiB).
  std::vector<uint8_t> RawInput() const;
  LineStats Stats(int address) const;
  void ClearLog();
  // Waits (no spinning) until `n` requests reached that reader since Start/ClearLog or `timeoutMs`
  // passed. Returns true when they did.
  bool WaitForRequests(int address, size_t n, int timeoutMs);

 private:
  std::unique_ptr<Line> line_;
};

}  // namespace sim
