// Command records of packet mode that reach processor cards: APDUs (0x46) to the card in the
// contact slot or the selected SAM, and the SAM selection (0x45).
#pragma once
#include <span>

#include "sim/reader_commands.h"

namespace sim {

// [45][slot] -> [00]: slot 0 sends the APDUs that follow to the card in the contact slot, slots 1
// to Simulator::kSamSlotCount to the SAM inserted with InsertSam(address, slot - 1). A slot number
// beyond them is answered with an error record and changes nothing.
RecordOutcome SelectSamSlot(Reader& reader, std::span<const uint8_t> record);

// [46][L high][L low][CLA][INS][P1][P2][P3][L - 1 data bytes] -> [46][00][SW1][SW2][00][n][n
// response bytes]. The reader powers the card up (answer-to-reset) when it is not powered. Error
// records: no card in the selected place, a card that takes no APDUs, a response of more than 249
// bytes (it would not fit one packet).
RecordOutcome ExchangeApduRecord(Reader& reader, std::span<const uint8_t> record);

}  // namespace sim
