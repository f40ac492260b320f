/*
 * Keeps up to 32 readers (addresses 0..31), a bounded request log and counters for each address,
 * and a bounded copy of raw line input, all under one mutex. The serving thread feeds it through
 * HandleRequest, CountPoll, CountNak and RecordInput. Callers read copies through RequestLog,
 * Stats and RawInput, or block in WaitForRequests until HandleRequest's notification. Out-of-range
 * addresses return an empty or false result before the lock is taken.
 */
#include "sim/reader_bank.h"

#include <chrono>

namespace sim {

ReaderBank::ReaderBank() { readers_[0] = std::make_unique<Reader>(0); }

void ReaderBank::AddReader(int address) {
  if (!ValidAddress(address)) return;
  std::lock_guard lock(mutex_);
  // Adding an address that already has a reader keeps the existing reader, its cards and its
  // faults.
  if (!readers_[address]) readers_[address] = std::make_unique<Reader>(address);
}

void ReaderBank::RemoveReader(int address) {
  if (!ValidAddress(address)) return;
  // Declared outside the locked block, so the removed Reader is destroyed only after the mutex is
  // released.
  std::unique_ptr<Reader> removed;
  {
    std::lock_guard lock(mutex_);
    removed = std::move(readers_[address]);
    if (removed) removed->RemoveCard();  // the card loses power with its reader
  }
}

bool ReaderBank::WithReader(int address, const std::function<void(Reader&)>& action) {
  if (!ValidAddress(address)) return false;
  std::lock_guard lock(mutex_);
  if (!readers_[address]) return false;
  action(*readers_[address]);
  return true;
}

std::optional<RequestOutcome> ReaderBank::HandleRequest(int address, WireMode mode, uint8_t sequence,
                                                        std::span<const uint8_t> payload) {
  if (!ValidAddress(address)) return std::nullopt;
  std::optional<RequestOutcome> outcome;
  {
    std::lock_guard lock(mutex_);
    Reader* reader = readers_[address].get();
    if (reader == nullptr) return std::nullopt;
    // Logs are indexed by address and are not tied to the reader, so they outlive RemoveReader.
    AddressLog& log = logs_[address];
    log.requests.push_back({mode, sequence, std::vector<uint8_t>(payload.begin(), payload.end())});
    // Only the log is capped: the 4097th request drops the oldest entry, while stats.requests
    // keeps counting.
    if (log.requests.size() > kMaxLoggedRequests) log.requests.pop_front();
    ++log.stats.requests;
    outcome.emplace();
    // Faults are consumed even when the frame is then refused with NAK.
    outcome->faults = TakeAnswerFaults(&reader->faults(), mode);
    // A frame refused with NAK is not executed: the host sends it again.
    if (!outcome->faults.nak) {
      outcome->answer = mode == WireMode::kPacket ? reader->ExecuteRecords(payload) : reader->ExecuteDleCommand(payload);
    }
  }
  // Notified after the lock is dropped, so a woken waiter can take the mutex at once.
  requestArrived_.notify_all();
  return outcome;
}

bool ReaderBank::TakeFault(int address, Fault fault) {
  if (!ValidAddress(address)) return false;
  std::lock_guard lock(mutex_);
  // A missing reader short-circuits to false without touching any fault.
  return readers_[address] && readers_[address]->faults().Take(fault).has_value();
}

bool ReaderBank::HasReader(int address) const {
  if (!ValidAddress(address)) return false;
  std::lock_guard lock(mutex_);
  return readers_[address] != nullptr;
}

void ReaderBank::CountPoll(int address) {
  if (!ValidAddress(address)) return;
  std::lock_guard lock(mutex_);
  // Polls are counted even when no reader sits at the address.
  ++logs_[address].stats.polls;
}

void ReaderBank::CountNak(int address) {
  if (!ValidAddress(address)) return;
  std::lock_guard lock(mutex_);
  ++logs_[address].stats.naks;
}

void ReaderBank::RecordInput(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  rawInput_.insert(rawInput_.end(), bytes.begin(), bytes.end());
  if (rawInput_.size() > kMaxRawInput) {
    // Trims the oldest bytes so exactly kMaxRawInput remain; 1048580 bytes lose their first 4.
    rawInput_.erase(rawInput_.begin(), rawInput_.begin() + static_cast<long>(rawInput_.size() - kMaxRawInput));
  }
}

std::vector<ReceivedRequest> ReaderBank::RequestLog(int address) const {
  if (!ValidAddress(address)) return {};
  std::lock_guard lock(mutex_);
  return {logs_[address].requests.begin(), logs_[address].requests.end()};
}

std::vector<uint8_t> ReaderBank::RawInput() const {
  std::lock_guard lock(mutex_);
  return {rawInput_.begin(), rawInput_.end()};
}

LineStats ReaderBank::Stats(int address) const {
  if (!ValidAddress(address)) return {};
  std::lock_guard lock(mutex_);
  return logs_[address].stats;
}

void ReaderBank::ClearLog() {
  std::lock_guard lock(mutex_);
  // Resets every address's requests and counters; readers and armed faults stay.
  for (AddressLog& log : logs_) log = AddressLog{};
  rawInput_.clear();
}

bool ReaderBank::WaitForRequests(int address, size_t count, int timeoutMs) {
  if (!ValidAddress(address)) return false;
  std::unique_lock lock(mutex_);
  // A negative timeout becomes 0, so the predicate is checked once; a count of 0 returns true at
  // once.
  return requestArrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0), [&] {
    return static_cast<size_t>(logs_[address].stats.requests) >= count;
  });
}

}  // namespace sim
