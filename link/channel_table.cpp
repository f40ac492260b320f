#include "link/channel_table.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "link/brevon.h"
#include "link/framing.h"
#include "link/link_threads.h"
#include "link/trace.h"
#include "link/trace_window.h"
#include "platform/clock.h"
#include "platform/profile_file.h"
#include "platform/thread.h"

namespace brevon {

LinkState& Link() {
  static LinkState state;
  return state;
}

ChannelRecord* FindChannel(int handle) {
  if (!HandleIsMulti(handle)) return Link().slots[1];
  int port = HandlePort(handle);
  if (port < 1 || port > kTableSlots) return nullptr;
  return Link().slots[port];
}

bool RegisterCheck(ChannelRecord* record, int handle) {
  int address = HandleAddress(handle);
  if (!record || address >= kMaxReaders || !record->subChannelInUse[address]) return false;
  record->currentAddress.store(static_cast<uint8_t>(address), std::memory_order_relaxed);
  return true;
}

namespace {

constexpr int kStopRounds = 5;
constexpr int kStopRoundMs = 10;

// Waits for a link thread to set `ended`, in the rounds the trace shows (`mark` each round), then
// joins it: the thread has always ended before its state is freed.
void AwaitThreadEnd(ChannelRecord* record, std::atomic<int32_t>& ended, std::thread& thread, const char* mark) {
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
  comm->port.SetEventMask(0);
  AwaitThreadEnd(record, comm->ended, comm->thread, "-_");
  if (comm->port.IsOpen()) {
    // The watcher never started (or left early): the port is closed here.
    int rc = comm->port.Close();
    if (rc == 0)
      Trace(record, "CloseComm_Ok BY_END_DLL");
    else
      TraceF(record, "END_BY_DLL CloseComm (%d)", rc);
  }
  record->comm.reset();
}

}  // namespace

void DestroyTraceWindow(ChannelRecord* record) {
  std::lock_guard<std::mutex> lock(record->traceMutex);
  record->traceLevel.store(0, std::memory_order_relaxed);
  delete record->traceWindow.exchange(nullptr);
}

namespace {

// Reads the port number from "SCcom" ("COM<n>"), writing the default when it is missing.
// Returns the port, or -8 for an unusable value.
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
    return -8;
  }
  return port > kTableSlots ? kTableSlots + 1 : static_cast<int>(port);
}

// Reads "BaudRate", writing the default when it is missing or empty. Returns the baud rate, -9 for
// a value of 20 characters or more, -13 for one that is not a positive number.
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
    return -9;
  }
  char* end = nullptr;
  long baud = std::strtol(v->c_str(), &end, 10);
  if (*end != '\0' || baud <= 0 || baud > 4000000) {
    TraceF(existing, "BaudRate incorreto em BREVON.INI: %s", v->c_str());
    return -13;
  }
  return static_cast<int>(baud);
}

std::string DevicePathOf(int port) {
  auto mapped = platform::ReadProfileString(platform::ProfilePath(), "Ports", "COM" + std::to_string(port));
  if (mapped && !mapped->empty()) return *mapped;
  return "/dev/ttyS" + std::to_string(port - 1);
}

// Failure after the record exists: trace the message, undo everything, return `code`.
int FailOpen(ChannelRecord* record, int slot, int code, const char* message) {
  Trace(record, message);
  DestroyChannel(record, slot);
  return code;
}

int Open(int address, int port, int baudRate, int flags, bool multi) {
  LinkState& link = Link();
  if (port > kTableSlots || port < 0) return -10;
  std::string ini = platform::ProfilePath();
  if (port < 32) {
    if (port == 0) {
      port = PortFromProfile(link.slots[1], ini);
      if (port < 0) return port;
      if (port > kTableSlots) return -10;
    }
    ChannelRecord* existing = link.slots[multi ? port : 1];
    if (baudRate == 0) {
      baudRate = BaudFromProfile(existing, ini);
      if (baudRate < 0) return baudRate;
    }
  }
  int handle = ComposeHandle(address, port, multi, flags);
  if (ChannelRecord* record = FindChannel(handle)) {
    if (multi && address >= 0 && address < kMaxReaders && !record->subChannelInUse[address]) {
      record->subChannelInUse[address] = 1;
      ++record->refCount;
      return handle;
    }
    Trace(record, "Multiconexão desabilitada. Já existe um CCD nesta porta");
    return -7;
  }
  // A first open checks what a join checks: the address must fit the 32 reader entries, and
  // the line needs a real speed to time its waits by.
  if (address < 0 || address >= kMaxReaders) return -12;
  if (port < 32 && baudRate <= 0) return -13;

  auto* record = new ChannelRecord;
  int slot = multi ? port : 1;
  record->port = port;
  record->asynchronous = flags & 1;
  record->singleChannel = !multi;
  record->modeFlags = flags;
  record->currentAddress = static_cast<uint8_t>(address);
  if (baudRate > 0) {
    LineTiming timing = TimingFor(baudRate);
    record->byteTimeUs = timing.byteTimeUs;
    record->pollAnswerWait = timing.pollAnswerWait;
    record->pollTxWait = timing.pollTxWait;
  }
  record->refCount = 1;
  record->subChannelInUse[address] = 1;
  link.slots[slot] = record;
  if (port >= 32) return multi ? handle : 0;

  record->comm = std::make_unique<CommThreadState>();
  std::string device = DevicePathOf(port);
  if (int err = record->comm->port.Open(device)) {
    char message[300];
    std::snprintf(message, sizeof message, "OpenChannel: Erro %d na OpenComm da %s", err, device.c_str());
    Trace(record, message);
    return FailOpen(record, slot, -101, message);
  }
  Trace(record, "OpenComm_OK");
  if (int err = record->comm->port.ReadSettings()) {
    char message[64];
    std::snprintf(message, sizeof message, "OpenChannel: Erro %d na GetCommState", err);
    return FailOpen(record, slot, -102, message);
  }
  Trace(record, "Parâmetros de Comunicação:");
  TraceF(record, "                    Porta: %s", device.c_str());
  TraceF(record, "                    Baud Rate: %d", baudRate);
  if (int err = record->comm->port.Configure(baudRate, !record->DleMode())) {
    char message[64];
    std::snprintf(message, sizeof message, "OpenChannel: Erro %d na SetCommState", err);
    return FailOpen(record, slot, -104, message);
  }
  record->sender = std::make_unique<SendThreadState>();
  record->comm->running = true;
  record->sender->running = true;
  record->comm->thread = platform::StartHighPriorityThread([record] { WatcherThread(record); });
  record->sender->thread = platform::StartHighPriorityThread(
      [record] { record->DleMode() ? DleSendThread(record) : PacketSendThread(record); });
  link.pcId.store(127, std::memory_order_relaxed);

  if (!record->DleMode()) {
    // Wake every reader on the line: one poll packet per address, a few characters apart.
    int pause = record->byteTimeUs * 5 / 500;
    for (int destination = 0; destination < 64; ++destination) {
      uint8_t poll[6];
      BuildPollPacket(static_cast<uint8_t>(destination), 127, poll);
      WriteUntraced(record, poll, sizeof poll);
      platform::SleepMs(pause);
    }
  }
  return multi ? handle : 0;
}

}  // namespace

void DestroyChannel(ChannelRecord* record, int slot) {
  StopSendThread(record);
  StopWatcherThread(record);
  DestroyTraceWindow(record);
  if (Link().slots[slot] == record) Link().slots[slot] = nullptr;
  delete record;
}

}  // namespace brevon

using namespace brevon;

extern "C" {

int ICC_OpenChannel(int address, int port, int baudRate, int flags) {
  return Open(address, port, baudRate, flags, true);
}

int ICC_StartCom(int portAndFlags, int baudRate) {
  if (portAndFlags & 0x10000) return -11;
  int flags = (portAndFlags >> 17) & 3;
  return Open(HandleAddress(portAndFlags), HandlePort(portAndFlags), baudRate, flags, false);
}

void ICC_CloseChannel(int handle) {
  if (handle == 0) return;
  ChannelRecord* record = FindChannel(handle);
  if (!record) {
    Trace(record, "ICC_CloseChannel Handle_error");
    return;
  }
  int address = HandleAddress(handle);
  if (record->refCount > 1) {
    --record->refCount;
    if (address < kMaxReaders) record->subChannelInUse[address] = 0;
    return;
  }
  Trace(record, "ICC_CloseChannel");
  StopSendThread(record);
  Trace(record, "DestroySendThread");
  StopWatcherThread(record);
  Trace(record, "DestroyCommThread");
  Trace(record, "CloseEvents");
  DestroyChannel(record, HandleIsMulti(handle) ? record->port : 1);
}

void ICC_EndCom(void) {
  // Slot 1 also holds a multi-channel record of COM1; only the single channel is closed here.
  ChannelRecord* record = Link().slots[1];
  if (record && record->singleChannel) {
    Trace(record, "ICC_CloseChannel");
    DestroyChannel(record, 1);
  }
}

int ICC_SetPcId(int id) {
  Link().pcId.store(static_cast<uint8_t>(id), std::memory_order_relaxed);
  return id & 0xFF;
}

}  // extern "C"
