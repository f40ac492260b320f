/*
 * Implements the PC/SC test helpers: an APDU exchange wrapper, the virtual reader's port, a wait
 * for pcscd to see a card come or go, the simulated serial reader beside it, and the PcscTest card
 * lifecycle. SetUp builds the card, wraps it in the virtual reader's slot and inserts it,
 * returning only after pcscd reports the card. TearDown closes slot 0 before pulling the card.
 * SerialReader::Start points BREVON_INI at a private temporary folder and opens the channel on it;
 * Stop closes the channel and removes that folder.
 */
#include "tests/pcsc/pcsc_fixture.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/profile_file.h"

namespace pcsctest {

Exchanged Exchange(int handle, int cla, int ins, int p1, int p2, const Bytes& dataIn, int le) {
  Exchanged e;
  uint8_t out[258] = {};
  uint8_t sw[2] = {};
  uint16_t length = 0;
  Bytes in = dataIn;
  e.result = PCSC_ExchangeAPDU(handle, cla, ins, p1, p2, static_cast<int>(in.size()), in.empty() ? nullptr : in.data(),
                               le, &length, out, sw);
  // Data is kept only when the call returns 0, and the reported length is clamped to the 258-byte
  // buffer: a length of 300 copies 258 bytes.
  if (e.result == 0) e.data.assign(out, out + (length <= sizeof out ? length : sizeof out));
  // The status word is read even on failure; since sw starts zeroed, a call that writes none
  // leaves Sw() at 0x0000.
  e.sw1 = sw[0];
  e.sw2 = sw[1];
  return e;
}

int VpcdPort() {
  const char* port = std::getenv("BREVON_VPCD_PORT");
  // An unset variable gives 35963; a value that is not a number gives 0 through atoi.
  return port ? std::atoi(port) : 35963;
}

bool WaitForCard(const char* reader, bool present, int timeoutMs) {
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  SCARD_READERSTATE state{};
  state.szReader = reader;
  // SCARD_STATE_UNAWARE makes the first SCardGetStatusChange report the reader's current state at
  // once, so a card already in the wanted state ends the wait without a change.
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  bool reached = false;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Once the deadline has passed the wait gets 0 ms and only polls; a time-out or any other
    // error ends the loop with false.
    LONG rc = SCardGetStatusChange(context, left.count() > 0 ? static_cast<DWORD>(left.count()) : 0, &state, 1);
    if (rc != SCARD_S_SUCCESS) break;
    if (((state.dwEventState & SCARD_STATE_PRESENT) != 0) == present) {
      reached = true;
      break;
    }
    // The next call waits for a change from what was just seen.
    state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
  }
  // Released on every path once the context exists, so repeated waits leave no contexts open.
  SCardReleaseContext(context);
  return reached;
}

void SerialReader::Start(int port, std::shared_ptr<sim::Card> card) {
  char dir[] = "/tmp/pcsc-serial-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  folder_ = dir;
  const std::string ini = folder_ + "/brevon.ini";
  // Set before the profile entry is written and the channel opened, and overwritten by each Start.
  setenv("BREVON_INI", ini.c_str(), 1);
  ASSERT_EQ(simulator_.Start(), 0);
  // For port 5 this writes key COM5 in section Ports with the simulator's device path as its
  // value.
  ASSERT_TRUE(platform::WriteProfileString(ini, "Ports", "COM" + std::to_string(port), simulator_.DevicePath()));
  simulator_.AddReader(0);
  simulator_.InsertCard(0, std::move(card));
  channel_ = ICC_OpenChannel(0, port, 19200, 0);
  ASSERT_GT(channel_, 0);
}

void SerialReader::Stop() {
  // A channel of 0 means none was opened, so Stop after a failed Start only stops the simulator
  // and removes the folder.
  if (channel_ > 0) ICC_CloseChannel(channel_);
  channel_ = 0;
  simulator_.Stop();
  if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

std::shared_ptr<sim::ProcessorCard> PcscTest::NewCard() {
  auto card = std::make_shared<sim::ProcessorCard>();
  Bytes file;
  // File 0101 holds bytes 00 to 0F, the contents the APDU scripts read back.
  for (uint8_t i = 0; i < 16; ++i) file.push_back(i);
  EXPECT_TRUE(card->PutFile(0x0101, file));
  return card;
}

void PcscTest::SetUp() {
  card_ = NewCard();
  slot_ = std::make_unique<sim::VpcdCard>(card_);
  Insert();
}

void PcscTest::TearDown() {
  // The slot is closed before the card is pulled.
  PCSC_Close(kSlot0);
  // Only a card still inserted is pulled, so a test that called Pull itself does not wait for a
  // second removal.
  if (slot_ && slot_->Inserted()) Pull();
  slot_.reset();
}

void PcscTest::Insert() {
  ASSERT_EQ(slot_->Insert("127.0.0.1", VpcdPort()), 0) << "the virtual reader does not listen";
  ASSERT_TRUE(WaitForCard(kReader0, true)) << "pcscd never saw the card";
}

void PcscTest::Pull() {
  slot_->Remove();
  ASSERT_TRUE(WaitForCard(kReader0, false)) << "pcscd never saw the card go";
}

}  // namespace pcsctest
