// The card side of the virtual reader's protocol, against a stand-in reader on a local socket.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "sim/cards/processor_card.h"
#include "sim/vpcd_card.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The reader's end: listens on 127.0.0.1, takes the card's connection, and speaks length-prefixed
// messages.
class ReaderEnd {
 public:
  // Tests sim::VpcdCard against ReaderEnd, a loopback listening socket that frames each message
  // with a two-byte big-endian length. SetUp inserts the slot, which connects to ReaderEnd's port,
  // then accepts that connection. The reader then sends control bytes and APDUs and reads replies;
  // Receive gives an empty vector on a timeout or a close. The tests check which messages get a
  // reply, the card's reset count, and what a pulled card does.
  ReaderEnd() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Binding to port 0 lets the system choose a free port, which getsockname reads back. On any
    // failure port_ stays 0, and SetUp's check catches that.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~ReaderEnd() {
    if (card_ >= 0) close(card_);
    if (listener_ >= 0) close(listener_);
  }
  int Port() const { return port_; }
  // Waits up to 5 s for the card to connect.
  bool Accept() {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) return false;
    card_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return card_ >= 0;
  }
  void Send(const Bytes& payload) {
    // A payload of 0x0105 bytes gets the prefix 01 05.
    Bytes frame = {static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
    frame.insert(frame.end(), payload.begin(), payload.end());
    ASSERT_EQ(send(card_, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  }
  // One message from the card; empty when none came within a second or the card went away.
  Bytes Receive() {
    uint8_t header[2];
    if (!ReadExact(header, 2)) return {};
    // The big-endian header gives the length: 00 0A means a 10-byte payload.
    Bytes payload(static_cast<size_t>(header[0] << 8 | header[1]));
    if (!ReadExact(payload.data(), payload.size())) return {};
    return payload;
  }
  // True when the card closed its end.
  bool Closed() {
    pollfd p{card_, POLLIN, 0};
    uint8_t byte;
    // True only when data is readable within 5 s and recv returns 0 (end of stream). A data byte
    // or a timeout gives false.
    return poll(&p, 1, 5000) == 1 && recv(card_, &byte, 1, 0) == 0;
  }

 private:
  // Loops because recv may return fewer bytes than asked for. Each wait lasts one second, and an
  // error or the peer closing fails the read.
  bool ReadExact(uint8_t* buffer, size_t count) {
    while (count > 0) {
      pollfd p{card_, POLLIN, 0};
      if (poll(&p, 1, 1000) != 1) return false;
      ssize_t n = recv(card_, buffer, count, 0);
      if (n <= 0) return false;
      buffer += n;
      count -= static_cast<size_t>(n);
    }
    return true;
  }

  // -1 marks a socket that was never opened, so the destructor closes only real ones.
  int listener_ = -1;
  int card_ = -1;
  int port_ = 0;
};

const Bytes kAtr = {0x3B, 0x02, 0x14, 0x50};
const Bytes kGetChallenge = {0x00, 0x84, 0x00, 0x00, 0x08};

class VpcdCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(reader_.Port(), 0);
    ASSERT_EQ(slot_.Insert("127.0.0.1", reader_.Port()), 0);
    ASSERT_TRUE(reader_.Accept());
  }

  ReaderEnd reader_;
  // Declared before slot_, so it is built first and can be handed to the slot.
  std::shared_ptr<sim::ProcessorCard> card_ = std::make_shared<sim::ProcessorCard>();
  sim::VpcdCard slot_{card_};
};

// Control bytes used here: 04 asks for the ATR, 00 powers off, 01 powers on and 02 resets. Only 04
// and APDUs get replies, so the ATR after the silent messages shows none of them produced a reply.
TEST_F(VpcdCardTest, ControlMessagesAndCommands) {
  reader_.Send({0x04});
  EXPECT_EQ(reader_.Receive(), kAtr);
  reader_.Send(kGetChallenge);
  Bytes answer = reader_.Receive();
  // Eight challenge bytes plus the status word; answer[8] is SW1.
  ASSERT_EQ(answer.size(), 10u);
  EXPECT_EQ(answer[8], 0x90);

  reader_.Send({0x00});  // power off: no reply, and a mute card
  reader_.Send(kGetChallenge);
  EXPECT_EQ(reader_.Receive(), (Bytes{0x6F, 0x00})) << "never an empty reply, never none";
  const int resets = card_->Resets();
  reader_.Send({0x01});
  reader_.Send({0x04});
  EXPECT_EQ(reader_.Receive(), kAtr);
  EXPECT_EQ(card_->Resets(), resets + 1) << "power on resets the card";
  reader_.Send({0x01});  // powered already: nothing happens
  reader_.Send({0x02});  // reset
  reader_.Send({});      // not a message of the protocol: no reply
  reader_.Send({0x07});  // unknown control code: no reply
  reader_.Send({0x04});
  EXPECT_EQ(reader_.Receive(), kAtr);
  EXPECT_EQ(card_->Resets(), resets + 2);
  // Two commands answered: the challenge while powered, and the one answered 6F00 while off.
  EXPECT_EQ(slot_.CommandsAnswered(), 2);
}

// After PullOnNextCommand, control messages still get replies. The next APDU closes the connection
// unanswered and never reaches the card's log.
TEST_F(VpcdCardTest, PulledOnTheNextCommand) {
  EXPECT_TRUE(slot_.Inserted());
  slot_.PullOnNextCommand();
  reader_.Send({0x04});
  EXPECT_EQ(reader_.Receive(), kAtr) << "control messages still answered";
  reader_.Send(kGetChallenge);
  EXPECT_TRUE(reader_.Closed()) << "the command stays unanswered: the card is gone";
  slot_.Remove();
  EXPECT_FALSE(slot_.Inserted());
  EXPECT_TRUE(card_->Commands().empty());
}

TEST_F(VpcdCardTest, InsertAndRemove) {
  // A second Insert returns EALREADY. Remove closes the connection, and a second Remove does
  // nothing.
  EXPECT_EQ(slot_.Insert("127.0.0.1", reader_.Port()), EALREADY);
  slot_.Remove();
  EXPECT_TRUE(reader_.Closed());
  EXPECT_FALSE(slot_.Inserted());
  slot_.Remove();  // nothing left to pull
  int closedPort = 0;
  {
    // This ReaderEnd is destroyed at once, leaving a port with no listener, so Insert gets
    // ECONNREFUSED.
    ReaderEnd gone;
    closedPort = gone.Port();
  }
  EXPECT_EQ(slot_.Insert("127.0.0.1", closedPort), ECONNREFUSED) << "no reader listens there";
  EXPECT_FALSE(slot_.Inserted());
}

}  // namespace
