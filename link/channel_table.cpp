#include "link/channel_table.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/brevon.h"
#include "link/error_text.h"
#include "link/framing.h"
#include "link/link_threads.h"
#include "link/trace.h"
#include "link/trace_window.h"
#include "platform/clock.h"
#include "platform/profile_file.h"
#include "platform/serial_port.h"
#include "platform/thread.h"

namespace brevon {

LinkState& Link() {
  static LinkState state;
  return state;
}

namespace {

// The record a handle names: the single channel for handles with bit 16 clear, slot `port`
// otherwise. The caller holds the table lock.
ChannelRecord* FindLocked(int handle) {
  LinkState& link = Link();
  if (!HandleIsMulti(handle)) return link.single;
  int port = HandlePort(handle);
  if (port < 1 || port > kTableSlots) return nullptr;
  return link.slots[port];
}

}  // namespace

ChannelRef::ChannelRef(int handle) {
  std::lock_guard<std::mutex> lock(Link().mutex);
  ChannelRecord* record = FindLocked(handle);
  if (!record || record->closing.load(std::memory_order_acquire)) return;
  record->users.fetch_add(1, std::memory_order_relaxed);
  record_ = record;
}

ChannelRef::~ChannelRef() {
  if (!record_) return;
  // Under the lock: the closer frees the record only after it saw no user under the same lock,
  // so the wake below never touches a freed record.
  std::lock_guard<std::mutex> lock(Link().mutex);
  if (record_->users.fetch_sub(1, std::memory_order_acq_rel) == 1) platform::WakeWaiters(record_->users);
}

bool RegisterCheck(ChannelRecord* record, int handle) {
  int address = HandleAddress(handle);
  if (!record || address >= kMaxReaders) return false;
  {
    std::lock_guard<std::mutex> lock(Link().mutex);
    if (!record->readers.inUse[address]) return false;
  }
  record->wire.currentAddress.store(static_cast<uint8_t>(address), std::memory_order_relaxed);
  return true;
}

namespace {

constexpr int kStopRounds = 5;
constexpr int kStopRoundMs = 10;

// Waits for a link thread to set `ended`, in the rounds the trace shows (`mark` each round), then
// joins it: the thread has always ended before its state is freed. The threads look at their
// `running` flag between every read of the line, so the join is short whatever the reader does.
void AwaitThreadEnd(ChannelRecord* record, std::atomic<int32_t>& ended, std::thread& thread, const char* mark) {
  // A thread that never started (an open that failed before it) has nothing to wait for.
  if (!thread.joinable()) return;
  for (int round = 0; round < kStopRounds && ended.load(std::memory_order_acquire) == 0; ++round) {
    Trace(record, mark);
    platform::WaitWhileEqual(ended, 0, kStopRoundMs);
  }
  if (thread.joinable()) thread.join();
}

void StopSendThread(ChannelRecord* record) {
  SendThreadState* sender = record->sender.get();
  if (!sender) return;
  sender->running.store(false, std::memory_order_release);
  record->sendEvent.Set();
  AwaitThreadEnd(record, sender->ended, sender->thread, ".:");
  record->sender.reset();
}

void StopWatcherThread(ChannelRecord* record) {
  CommThreadState* comm = record->comm.get();
  if (!comm) return;
  comm->running.store(false, std::memory_order_release);
  if (comm->port) comm->port->SetEventMask(0);
  AwaitThreadEnd(record, comm->ended, comm->thread, "-_");
  if (comm->port && comm->port->IsOpen()) {
    // The watcher never started (or left early): the port is closed here.
    int rc = comm->port->Close();
    if (rc == 0)
      Trace(record, "CloseComm_Ok BY_END_DLL");
    else
      TraceF(record, "END_BY_DLL CloseComm (%d)", rc);
  }
  record->comm.reset();
}

}  // namespace

void DestroyTraceWindow(ChannelRecord* record) {
  std::lock_guard<std::mutex> lock(record->trace.mutex);
  record->trace.level.store(0, std::memory_order_relaxed);
  delete record->trace.window.exchange(nullptr);
}

namespace {

// Reads the port number from "SCcom" ("COM<n>"), writing the default when it is missing.
// Returns the port, or BREVON_E_INI_PORT for an unusable value. `existing` is the record of the
// port a handle would name, if one is open: the lines go to its trace.
int PortFromProfile(ChannelRecord* existing, const std::string& ini) {
  TraceF(existing, "Arquivo de iniciação: %s", ini.c_str());
  std::string value;
  if (auto v = platform::ReadProfileString(ini, "Communication", "SCcom")) {
    value = *v;
  } else {
    value = "COM1";
    platform::WriteProfileString(ini, "Communication", "SCcom", value);
  }
  char* end = nullptr;
  long port = value.size() > 3 ? std::strtol(value.c_str() + 3, &end, 10) : 0;
  if (value.size() >= 10 || value.size() <= 3 || *end != '\0' || port <= 0) {
    TraceF(existing, "SCcom incorreto em BREVON.INI: %s", value.c_str());
    return BREVON_E_INI_PORT;
  }
  return port > kTableSlots ? kTableSlots + 1 : static_cast<int>(port);
}

// Reads "BaudRate", writing the default when it is missing or empty. Returns the baud rate,
// BREVON_E_INI_BAUD for a value of 20 characters or more, BREVON_E_BAUD for one that is not a
// positive number.
int BaudFromProfile(ChannelRecord* existing, const std::string& ini) {
  TraceF(existing, "Arquivo de iniciação: %s", ini.c_str());
  auto v = platform::ReadProfileString(ini, "Communication", "BaudRate");
  if (!v || v->empty()) {
    platform::WriteProfileString(ini, "Communication", "BaudRate", "19200");
    Trace(existing, "O BREVON.INI foi criado c/ valores default!");
    return 19200;
  }
  if (v->size() >= 20) {
    TraceF(existing, "BaudRate incorreto em BREVON.INI: %s", v->c_str());
    return BREVON_E_INI_BAUD;
  }
  char* end = nullptr;
  long baud = std::strtol(v->c_str(), &end, 10);
  if (*end != '\0' || baud <= 0 || baud > 4000000) {
    TraceF(existing, "BaudRate incorreto em BREVON.INI: %s", v->c_str());
    return BREVON_E_BAUD;
  }
  return static_cast<int>(baud);
}

// The device of COM<port>: $BREVON_COM<port> when set, else key COM<port> of section [Ports] in
// brevon.ini, else /dev/ttyS<port - 1>.
std::string DevicePathOf(int port) {
  std::string variable = "BREVON_COM" + std::to_string(port);
  if (const char* path = std::getenv(variable.c_str()); path && *path) return path;
  auto mapped = platform::ReadProfileString(platform::ProfilePath(), "Ports", "COM" + std::to_string(port));
  if (mapped && !mapped->empty()) return *mapped;
  return "/dev/ttyS" + std::to_string(port - 1);
}

// The slot a new record goes to (the single channel's place for ICC_StartCom).
ChannelRecord*& PlaceOf(bool multi, int port) { return multi ? Link().slots[port] : Link().single; }

// A reader joins the record the handle names. Returns the handle, BREVON_E_PORT_TAKEN when the
// reader cannot join, or 0 when there is no record to join.
int JoinExisting(int handle, int address, int port, bool multi) {
  std::lock_guard<std::mutex> lock(Link().mutex);
  ChannelRecord* record = FindLocked(handle);
  // The single channel's port cannot also be opened as a multi-channel port (and the reverse).
  ChannelRecord* other = multi ? Link().single : Link().slots[port];
  if (!record && other && other->settings.port == port) record = other;
  if (!record) return 0;
  if (record != other && multi && address >= 0 && address < kMaxReaders && !record->readers.inUse[address] &&
      !record->closing.load(std::memory_order_acquire)) {
    record->readers.inUse[address] = 1;
    ++record->readers.count;
    return handle;
  }
  Trace(record, "Multiconexão desabilitada. Já existe um CCD nesta porta");
  return BREVON_E_PORT_TAKEN;
}

// Puts a fully opened record into its place. False when another open of the same place got there
// first (opens are meant for one caller thread; a second one loses cleanly).
bool Publish(ChannelRecord* record, bool multi) {
  std::lock_guard<std::mutex> lock(Link().mutex);
  ChannelRecord*& place = PlaceOf(multi, record->settings.port);
  if (place) return false;
  place = record;
  return true;
}

// Opens the device of a serial record and starts its threads. 0, or the open's failure code
// (the caller undoes everything done so far). A new record has no trace window yet, so nothing
// of the open is traced: a channel's trace starts with its window's banner.
int StartLine(ChannelRecord* record, int baudRate) {
  record->comm = std::make_unique<CommThreadState>();
  auto serial = std::make_unique<platform::SerialPort>();
  platform::SerialPort& port = *serial;
  record->comm->port = std::move(serial);
  const std::string device = DevicePathOf(record->settings.port);
  const int error = port.Open(device);
  RecordOpenResult(record->settings.port, error, device);
  if (error != 0) return BREVON_E_OPEN_DEVICE;
  if (port.ReadSettings() != 0) return BREVON_E_READ_SETTINGS;
  if (port.Configure(baudRate, !record->DleMode()) != 0) return BREVON_E_LINE_SETTINGS;
  record->sender = std::make_unique<SendThreadState>();
  record->comm->running = true;
  record->sender->running = true;
  record->comm->thread = platform::StartHighPriorityThread([record] { WatcherThread(record); });
  record->sender->thread = platform::StartHighPriorityThread(
      [record] { record->DleMode() ? DleSendThread(record) : PacketSendThread(record); });
  Link().pcId.store(127, std::memory_order_relaxed);

  if (!record->DleMode()) {
    // Wake every reader on the line: one poll packet per address, a few characters apart.
    int pause = record->settings.timing.byteTimeUs * 5 / 500;
    for (int destination = 0; destination < 64; ++destination) {
      uint8_t poll[6];
      BuildPollPacket(static_cast<uint8_t>(destination), 127, poll);
      WriteUntraced(record, poll, sizeof poll);
      platform::SleepMs(pause);
    }
  }
  return BREVON_OK;
}

int Open(int address, int port, int baudRate, int flags, bool multi) {
  if (port > kTableSlots || port < 0) return BREVON_E_PORT_RANGE;
  std::string ini = platform::ProfilePath();
  if (port < 32) {
    if (port == 0) {
      ChannelRef existing(ComposeHandle(address, 1, multi, flags));
      port = PortFromProfile(existing.get(), ini);
      if (port < 0) return port;
      if (port > kTableSlots) return BREVON_E_PORT_RANGE;
    }
    if (baudRate == 0) {
      ChannelRef existing(ComposeHandle(address, port, multi, flags));
      baudRate = BaudFromProfile(existing.get(), ini);
      if (baudRate < 0) return baudRate;
    }
  }
  int handle = ComposeHandle(address, port, multi, flags);
  if (int joined = JoinExisting(handle, address, port, multi)) return joined;
  // A first open checks what a join checks: the address must fit the 32 reader entries, and
  // the line needs a real speed to time its waits by.
  if (address < 0 || address >= kMaxReaders) return BREVON_E_ADDRESS;
  if (port < 32 && baudRate <= 0) return BREVON_E_BAUD;

  auto* record = new ChannelRecord;
  record->settings.port = port;
  record->settings.asynchronous = (flags & BREVON_FLAG_ASYNC) != 0;
  record->settings.singleChannel = !multi;
  record->settings.mode = (flags & BREVON_FLAG_DLE) ? WireMode::kDle : WireMode::kPacket;
  if (baudRate > 0) record->settings.timing = TimingFor(baudRate);
  record->wire.currentAddress = static_cast<uint8_t>(address);
  record->readers.count = 1;
  record->readers.inUse[address] = 1;
  int rc = port < 32 ? StartLine(record, baudRate) : BREVON_OK;
  if (rc == BREVON_OK && !Publish(record, multi)) rc = BREVON_E_PORT_TAKEN;
  if (rc != BREVON_OK) {
    DestroyChannel(record);
    return rc;
  }
  return multi ? handle : 0;
}

// Takes the record out of the table, lets every caller inside an export leave (a caller waiting
// for an answer is woken and returns BREVON_E_NO_CHANNEL), then destroys it.
void CloseRecord(ChannelRecord* record) {
  Trace(record, "ICC_CloseChannel");
  platform::WakeWaiters(record->request.answerState);
  for (;;) {
    int32_t users;
    {
      std::lock_guard<std::mutex> lock(Link().mutex);
      users = record->users.load(std::memory_order_acquire);
    }
    if (users == 0) break;
    platform::WaitWhileEqual(record->users, users, kStopRoundMs);
  }
  StopSendThread(record);
  Trace(record, "DestroySendThread");
  StopWatcherThread(record);
  Trace(record, "DestroyCommThread");
  Trace(record, "CloseEvents");
  DestroyChannel(record);
}

// Takes the record of `place` out of the table for closing; null when there is none.
ChannelRecord* Unpublish(ChannelRecord*& place) {
  ChannelRecord* record = place;
  if (!record) return nullptr;
  place = nullptr;
  record->closing.store(true, std::memory_order_release);
  return record;
}

}  // namespace

void DestroyChannel(ChannelRecord* record) {
  StopSendThread(record);
  StopWatcherThread(record);
  DestroyTraceWindow(record);
  delete record;
}

void CloseAllChannels() {
  LinkState& link = Link();
  for (int slot = 0; slot <= kTableSlots; ++slot) {
    ChannelRecord* record;
    {
      std::lock_guard<std::mutex> lock(link.mutex);
      record = Unpublish(slot == 0 ? link.single : link.slots[slot]);
    }
    if (record) CloseRecord(record);
  }
}

}  // namespace brevon

using namespace brevon;

extern "C" {

int ICC_OpenChannel(int address, int port, int baudRate, int flags) {
  return Open(address, port, baudRate, flags, true);
}

int ICC_StartCom(int portAndFlags, int baudRate) {
  if (portAndFlags & BREVON_HANDLE_MULTI) return BREVON_E_MULTI_FLAG;
  int flags = (portAndFlags >> 17) & 3;
  return Open(HandleAddress(portAndFlags), HandlePort(portAndFlags), baudRate, flags, false);
}

void ICC_CloseChannel(int handle) {
  if (handle == 0) return;
  ChannelRecord* closing = nullptr;
  {
    std::lock_guard<std::mutex> lock(Link().mutex);
    ChannelRecord* record = FindLocked(handle);
    int address = HandleAddress(handle);
    // Only a registered reader is released: a second close of a handle, or a close of an address
    // that never joined, must not take another reader's place on the port.
    if (!record || record->closing.load(std::memory_order_acquire) || address >= kMaxReaders ||
        !record->readers.inUse[address])
      return;
    if (record->readers.count > 1) {
      --record->readers.count;
      record->readers.inUse[address] = 0;
      return;
    }
    closing = Unpublish(HandleIsMulti(handle) ? Link().slots[HandlePort(handle)] : Link().single);
  }
  CloseRecord(closing);
}

void ICC_EndCom(void) {
  ChannelRecord* record;
  {
    std::lock_guard<std::mutex> lock(Link().mutex);
    record = Unpublish(Link().single);
  }
  if (record) CloseRecord(record);
}

int ICC_SetPcId(int id) {
  Link().pcId.store(static_cast<uint8_t>(id), std::memory_order_relaxed);
  return id & 0xFF;
}

}  // extern "C"
