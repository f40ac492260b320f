// A T=0 processor card: a master file 3F00 holding transparent elementary files (and dedicated
// files holding more), and the commands SELECT (by file identifier), READ BINARY, UPDATE BINARY,
// GET CHALLENGE and GET RESPONSE. Tests script answers that replace the card's own, for the 61xx /
// 6Cxx follow-ups or any status word.
//
// Cards of an application (sim/cards/unicid_card.h, unicamp_card.h) derive from it: they keep its
// power, logging, scripting and GET RESPONSE, and give their own command set through Execute.
//
// The card answers like a T=0 card: SELECT with FCI announces it with 61xx and hands it out on GET
// RESPONSE; a READ BINARY or GET RESPONSE asking for more bytes than there are gets 6Cxx with the
// right count. Any command other than GET RESPONSE drops a response still held.
//
// Thread-safe: the reader (or the virtual reader of pcscd) and a test may call it at once.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/card.h"

namespace sim {

class ProcessorCard : public Card {
 public:
  // T=0 only, no interface bytes, two historical bytes.
  static constexpr uint8_t kDefaultAtr[] = {0x3B, 0x02, 0x14, 0x50};
  static constexpr uint16_t kMasterFile = 0x3F00;
  static constexpr size_t kMaxAtr = 33;
  static constexpr size_t kMaxFileSize = 0x7FFF;  // offsets are 15 bits

  ProcessorCard();

  std::string Family() const override { return "processor"; }
  // The asynchronous reset powers the card up, selects the master file and returns the ATR; the
  // card stays mute to the synchronous reset of memory cards.
  std::optional<std::vector<uint8_t>> Reset(ResetKind kind) override;
  void PowerOff() override;
  // Response data then SW1 SW2; none while the card is unpowered (it is mute).
  std::optional<std::vector<uint8_t>> ExchangeApdu(std::span<const uint8_t> apdu) override;

  // Answer-to-reset of later resets; false (and unchanged) for an empty one or one of more than
  // 33 bytes.
  bool SetAtr(std::vector<uint8_t> atr);
  // Creates or replaces the elementary file `fileId` under the master file; false for the master
  // file's own identifier or more than kMaxFileSize bytes.
  bool PutFile(uint16_t fileId, std::vector<uint8_t> contents);
  std::optional<std::vector<uint8_t>> File(uint16_t fileId) const;
  // The same under the dedicated file `dedicatedFile` (created with its first file; kMasterFile
  // names the master file).
  bool PutFile(uint16_t dedicatedFile, uint16_t fileId, std::vector<uint8_t> contents);
  std::optional<std::vector<uint8_t>> File(uint16_t dedicatedFile, uint16_t fileId) const;

  // The next command, whatever it is, is answered with `answer` (response data then SW1 SW2, at
  // least two bytes) instead of the card's own; scripted answers are used in the order given.
  void ScriptAnswer(std::vector<uint8_t> answer);
  // The next command is answered 61xx (xx the size of `data`, 00 for 256) and `data` is held for
  // GET RESPONSE. `data` holds 1..256 bytes.
  void ScriptPendingResponse(std::vector<uint8_t> data);

  // Command APDUs received (the latest 4096), and resets since construction or ClearLog.
  std::vector<std::vector<uint8_t>> Commands() const;
  int Resets() const;
  void ClearLog();
  bool Powered() const;

 protected:
  // One command APDU taken apart. A four-byte command carries no P3; a five-byte one carries Le in
  // P3; a longer one carries P3 = Lc data bytes and may end with an Le byte.
  struct Command {
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    std::vector<uint8_t> data;
    std::optional<size_t> le;  // 1..256
    bool wellFormed = true;

    explicit Command(std::span<const uint8_t> apdu);
    // Bytes asked for by a command that returns data: T=0 sends P3 = 00 (256) when no Le is given.
    size_t Expected() const { return le.value_or(256); }
    uint16_t Offset() const { return static_cast<uint16_t>((p1 & 0x7F) << 8 | p2); }
  };

  // The rest run with the card's lock held (`mutex_`, which derived cards' own public methods take).

  // Answers one well-formed command other than GET RESPONSE (class FF is refused before).
  virtual std::vector<uint8_t> Execute(const Command& command);
  // A reset or power-off ends what lives while powered; derived cards drop their own state here.
  virtual void EndPoweredState() {}

  static std::vector<uint8_t> Status(uint16_t sw);
  // Data then 90 00.
  static std::vector<uint8_t> Success(std::vector<uint8_t> data);
  // Holds `data` for GET RESPONSE and announces it with 61xx.
  std::vector<uint8_t> Hold(std::vector<uint8_t> data);
  // `count` bytes from the card's random source: different on every call, the same in every run.
  std::vector<uint8_t> RandomBytes(size_t count);
  // Selection by identifier: a dedicated file (the master file included), or an elementary file of
  // the current dedicated file. False (nothing changed) when there is none.
  bool SelectDedicatedFile(uint16_t id);
  bool SelectElementaryFile(uint16_t id);
  // The selection of the application cards: P1 01 a dedicated file, 02 an elementary file, P2
  // `qualifier`, the identifier in two data bytes. 90 00, or 6A 82 when there is none.
  std::vector<uint8_t> SelectByKind(const Command& command, uint8_t qualifier);
  // READ BINARY and UPDATE BINARY of the selected file at byte `offset`, with their status words
  // (6986 no file selected, 6B00 offset beyond the end, 6282 nothing there, 6Cxx fewer bytes there
  // than `count`, 6A84 data past the end).
  std::vector<uint8_t> ReadAt(size_t offset, size_t count);
  std::vector<uint8_t> WriteAt(size_t offset, std::span<const uint8_t> data);

  mutable std::mutex mutex_;

 private:
  struct Scripted {
    std::vector<uint8_t> answer;
    std::vector<uint8_t> pending;  // held for GET RESPONSE when not empty
  };
  using FilePath = std::pair<uint16_t, uint16_t>;  // dedicated file, elementary file

  std::vector<uint8_t> Select(const Command& command);
  std::vector<uint8_t> ReadBinary(const Command& command);
  std::vector<uint8_t> UpdateBinary(const Command& command);
  std::vector<uint8_t> GetChallenge(const Command& command);
  std::vector<uint8_t> GetResponse(const Command& command);
  std::vector<uint8_t>* CurrentFile();
  void EndPower();

  std::vector<uint8_t> atr_;
  std::map<FilePath, std::vector<uint8_t>> files_;
  std::deque<Scripted> script_;
  std::deque<std::vector<uint8_t>> log_;
  bool powered_ = false;
  uint16_t currentDedicatedFile_ = kMasterFile;
  std::optional<uint16_t> currentFile_;  // the selected elementary file; none at a dedicated file
  std::vector<uint8_t> pending_;         // response data held for GET RESPONSE
  uint64_t challengeState_ = 0x9E3779B97F4A7C15ull;
  int resets_ = 0;
};

}  // namespace sim
