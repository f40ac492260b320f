// The library is loaded while no pcscd runs; the service and its readers come later. Run by
// with-pcscd.sh --late: the program says on the fifo $BREVON_PCSC_LOADED that it is ready for the
// service and learns on $BREVON_PCSC_STARTED that pcscd serves its readers.
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/pcsc/pcsc_fixture.h"

namespace pcsctest {
namespace {

int Code(LONG rc) { return static_cast<int>(static_cast<uint32_t>(rc)); }

// Asks the wrapper to start pcscd and waits until it serves.
void StartService() {
  const char* loaded = std::getenv("BREVON_PCSC_LOADED");
  const char* started = std::getenv("BREVON_PCSC_STARTED");
  ASSERT_TRUE(loaded && started) << "run through with-pcscd.sh --late";
  std::ofstream(loaded) << "loaded" << std::endl;
  std::ifstream answer(started);
  std::string line;
  ASSERT_TRUE(std::getline(answer, line)) << "the wrapper never started pcscd";
}

TEST(PcscLateService, ReadersThatAppearAfterLoadAreFoundWithoutRenumbering) {
  EXPECT_EQ(PCSC_Open(kSlot0), Code(SCARD_E_NO_SERVICE)) << "no service yet";
  ::testing::internal::CaptureStderr();
  uint8_t atr[36];
  EXPECT_EQ(PCSC_Reset(kSlot0, atr), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "ERROR!: Não foi possível estabelecer o contexto. SCARD_E_UNKNOWN_READER\n")
      << "no reader known in that slot";
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).result, -1);

  StartService();
  auto card = std::make_shared<sim::ProcessorCard>();
  sim::VpcdCard slot(card);
  ASSERT_EQ(slot.Insert("127.0.0.1", VpcdPort()), 0);
  ASSERT_TRUE(WaitForCard(kReader0, true));

  EXPECT_EQ(PCSC_Open(kSlot1), 0) << "the readers are listed now; slot 1 is empty";
  EXPECT_EQ(Exchange(kSlot1, 0x00, 0x84, 0, 0, {}, 8).result, -2);
  ASSERT_EQ(PCSC_Open(kSlot0), 0);
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).Sw(), 0x9000);

  // A slot without reader lists the readers again; the known ones keep their slots.
  EXPECT_EQ(PCSC_Open(34), Code(SCARD_E_UNKNOWN_READER));
  EXPECT_EQ(Exchange(kSlot0, 0x00, 0x84, 0, 0, {}, 8).Sw(), 0x9000);
  EXPECT_EQ(Exchange(kSlot1, 0x00, 0x84, 0, 0, {}, 8).result, -2);
  EXPECT_EQ(PCSC_Close(kSlot0), 1);
  slot.Remove();
}

}  // namespace
}  // namespace pcsctest
