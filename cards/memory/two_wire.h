// Two-wire memory cards inside the library: the card command table and its encoder.
#pragma once
#include "cards/memory/access_chains.h"
#include "cards/memory/synchronous_card_access.h"

namespace caldrenix {

// Card commands [code][address][third byte]: reads send 0xFF as the third byte, writes and the
// comparison their first data byte.
extern const SynchronousCardFamily kTwoWireFamily;

// Appends [code][address low byte][third byte]: 0xFF for the reads 0x30, 0x31, 0x34, `data` for
// 0x33, 0x38, 0x39, 0x3C. Any other code appends nothing and returns -1; else 0.
int Encode2WCommand(int code, int address, int data, PacketBuffer& packet, int* length);

// The steps of this family's PSC presentation (API_ chain).
extern const PscPresentation kTwoWirePscPresentation;

}  // namespace caldrenix
