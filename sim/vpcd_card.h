// A card in the virtual reader of pcscd (vsmartcard-vpcd). The reader listens on a TCP port per
// slot; the card connects to it as a client, and being connected is being inserted: closing the
// connection pulls the card.
//
// Every message either way is a two-byte big-endian length and that many bytes. From the reader,
// one byte is a control message (00 power off, 01 power on, 02 reset: no reply; 04: reply with the
// ATR); anything longer is a command APDU as the application passed it, answered with one message
// holding the response data and SW1 SW2. The card never sends an empty message and never leaves a
// command unanswered while inserted: either would hang that reader inside pcscd.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/card.h"

namespace sim {

class VpcdCard {
 public:
  // The serving thread calls `card` without any lock of the simulator's line: a model put here
  // must be safe to call from that thread while others use it (ProcessorCard is).
  explicit VpcdCard(std::shared_ptr<Card> card);
  ~VpcdCard();  // Remove()
  VpcdCard(const VpcdCard&) = delete;
  VpcdCard& operator=(const VpcdCard&) = delete;

  // Inserts the card into the reader slot listening on host:port: resets the card for its ATR,
  // connects, and serves the reader from a thread of its own. Returns 0, EALREADY when inserted,
  // EINVAL when the card gives no answer to the asynchronous reset, or the connection's errno
  // (ECONNREFUSED when no reader listens there).
  int Insert(const std::string& host, int port);
  // Pulls the card: closes the connection and joins the serving thread. Nothing when not inserted.
  void Remove();
  // The card is pulled the moment the next command APDU arrives, which stays unanswered: a card
  // taken out in the middle of an exchange.
  void PullOnNextCommand();
  // True from Insert until the card is pulled or the reader closes the connection.
  bool Inserted() const { return connected_.load(std::memory_order_acquire); }
  // Command APDUs answered since Insert.
  int CommandsAnswered() const { return answered_.load(std::memory_order_relaxed); }

 private:
  void Serve();
  // One message from the reader into `message`; false when the connection ended.
  bool Receive(std::vector<uint8_t>& message);
  bool Send(const std::vector<uint8_t>& payload);
  void HandleControl(uint8_t code);
  void Disconnect();

  std::shared_ptr<Card> card_;
  std::mutex control_;  // Insert and Remove, one at a time
  int socket_ = -1;
  std::thread server_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> pullOnNextCommand_{false};
  std::atomic<int> answered_{0};
  std::vector<uint8_t> atr_;  // the ATR of the latest reset (serving thread only while inserted)
  bool powered_ = false;
};

}  // namespace sim
