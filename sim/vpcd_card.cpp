#include "sim/vpcd_card.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

namespace {

constexpr uint8_t kPowerOff = 0x00, kPowerOn = 0x01, kReset = 0x02, kGetAtr = 0x04;

// The reply of a card that has nothing to say to a command (mute, or no APDUs): "no precise
// diagnosis". An empty reply is never sent.
const std::vector<uint8_t> kNoDiagnosis = {0x6F, 0x00};

void QuickAck(int fd) {
  // The reader sends a message's length and its bytes in two writes; without an immediate ACK
  // every exchange waits for the delayed-ACK timer. The kernel clears the flag again, so it is
  // set after every receive.
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

int Connect(const std::string& host, int port, int* fd) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) return EHOSTUNREACH;
  int error = ECONNREFUSED;
  for (addrinfo* a = found; a; a = a->ai_next) {
    int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (s < 0) {
      error = errno;
      continue;
    }
    if (connect(s, a->ai_addr, a->ai_addrlen) == 0) {
      int on = 1;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      *fd = s;
      freeaddrinfo(found);
      return 0;
    }
    error = errno;
    close(s);
  }
  freeaddrinfo(found);
  return error;
}

// Reads exactly `count` bytes; false when the connection ended or failed first.
bool ReadExact(int fd, uint8_t* buffer, size_t count) {
  while (count > 0) {
    ssize_t n = recv(fd, buffer, count, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    QuickAck(fd);
    buffer += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

VpcdCard::VpcdCard(std::shared_ptr<Card> card) : card_(std::move(card)) {}

VpcdCard::~VpcdCard() { Remove(); }

int VpcdCard::Insert(const std::string& host, int port) {
  std::lock_guard<std::mutex> lock(control_);
  if (connected_.load(std::memory_order_acquire)) return EALREADY;
  Disconnect();  // the reader may have closed an earlier connection: its thread is joined here
  if (!card_) return EINVAL;
  auto atr = card_->Reset(ResetKind::kAsynchronous);
  if (!atr || atr->empty()) return EINVAL;
  atr_ = std::move(*atr);
  powered_ = true;
  if (int error = Connect(host, port, &socket_)) return error;
  pullOnNextCommand_.store(false, std::memory_order_relaxed);
  answered_.store(0, std::memory_order_relaxed);
  connected_.store(true, std::memory_order_release);
  server_ = std::thread([this] { Serve(); });
  return 0;
}

void VpcdCard::Remove() {
  std::lock_guard<std::mutex> lock(control_);
  Disconnect();
}

void VpcdCard::PullOnNextCommand() { pullOnNextCommand_.store(true, std::memory_order_release); }

// Wakes the serving thread out of its receive, joins it, then closes the socket. The caller
// holds control_.
void VpcdCard::Disconnect() {
  if (socket_ >= 0) shutdown(socket_, SHUT_RDWR);
  if (server_.joinable()) server_.join();
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  connected_.store(false, std::memory_order_release);
}

void VpcdCard::Serve() {
  std::vector<uint8_t> message;
  while (Receive(message)) {
    if (message.empty()) continue;  // not a message of the protocol: nothing to answer
    if (message.size() == 1) {
      HandleControl(message[0]);
      continue;
    }
    if (pullOnNextCommand_.exchange(false, std::memory_order_acq_rel)) break;
    auto answer = card_->ExchangeApdu(message);
    if (!answer || answer->size() < 2 || answer->size() > 0xFFFF) answer = kNoDiagnosis;
    if (!Send(*answer)) break;
    answered_.fetch_add(1, std::memory_order_relaxed);
  }
  // Ending the connection is what pulls the card; the socket itself is closed by Disconnect.
  shutdown(socket_, SHUT_RDWR);
  connected_.store(false, std::memory_order_release);
}

void VpcdCard::HandleControl(uint8_t code) {
  switch (code) {
    case kPowerOff:
      card_->PowerOff();
      powered_ = false;
      break;
    case kPowerOn:
      if (powered_) break;
      [[fallthrough]];
    case kReset:
      if (auto atr = card_->Reset(ResetKind::kAsynchronous); atr && !atr->empty()) atr_ = std::move(*atr);
      powered_ = true;
      break;
    case kGetAtr:
      Send(atr_);
      break;
    default:
      break;  // unknown control codes have no reply
  }
}

bool VpcdCard::Receive(std::vector<uint8_t>& message) {
  uint8_t header[2];
  if (!ReadExact(socket_, header, sizeof header)) return false;
  message.resize(static_cast<size_t>(header[0]) << 8 | header[1]);
  return message.empty() || ReadExact(socket_, message.data(), message.size());
}

bool VpcdCard::Send(const std::vector<uint8_t>& payload) {
  if (payload.empty() || payload.size() > 0xFFFF) return false;
  // Length and payload leave in one write.
  std::vector<uint8_t> frame(payload.size() + 2);
  frame[0] = static_cast<uint8_t>(payload.size() >> 8);
  frame[1] = static_cast<uint8_t>(payload.size());
  std::memcpy(frame.data() + 2, payload.data(), payload.size());
  size_t sent = 0;
  while (sent < frame.size()) {
    ssize_t n = send(socket_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace sim
