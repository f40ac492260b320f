// Three-wire memory cards inside the library: the card command table and its encoder.
#pragma once
#include "cards/memory/access_chains.h"
#include "cards/memory/synchronous_card_access.h"

namespace caldrenix {

// Card commands [command][address byte][third byte]; the reads and writes carry address bits 8-9
// in bits 6-7 of the command byte.
extern const SynchronousCardFamily kThreeWireFamily;

// Appends the card command of `code` for `address`: 0x31, 0x33, 0x30 (third byte `data`) and
// 0x0E, 0x0C (third byte 0x00) with the high address bits in the command byte; 0xF2 as
// [F2][FD][data]; 0xCD as [CD][address - 2][data]. Any other code appends nothing and returns -1.
int Encode3WCommand(int code, int address, int data, PacketBuffer& packet, int* length);

// The steps of this family's PSC presentation (API_ chain).
extern const PscPresentation kThreeWirePscPresentation;

}  // namespace caldrenix
