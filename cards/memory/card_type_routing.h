// Memory access by card type, for the applications that work on two-wire and three-wire cards
// alike. Internal to the library. The type is a printable code derived from the card's
// answer-to-reset:
//
//   '(' 0x28 three-wire, no PSC      ')' 0x29 three-wire, ATR 92 23 10 91, two-byte PSC
//   '*' 0x2A two-wire, no PSC        '+' 0x2B two-wire,   ATR A2 13 10 91, three-byte PSC
//   ',' 0x2C secure memory,          ATR 2C AA 55 A1 (its PSC is not handled here)
//
// Every routine runs synchronous commands (a channel opened without the asynchronous flag).
#pragma once
#include <cstdint>

#include "cards/core/result_codes.h"

namespace caldrenix {

constexpr int kThreeWireWithoutPsc = 0x28;
constexpr int kThreeWireCard = 0x29;  // the recognised types: see card_type_patterns.h
constexpr int kTwoWireWithoutPsc = 0x2A;
constexpr int kTwoWireCard = 0x2B;
constexpr int kSecureMemoryCard = 0x2C;

// Reads the answer-to-reset and returns 0x29, 0x2B or 0x2C; -15 unrecognised; -1 the read timed
// out; -16 any other read failure.
int DetectCardType(int channel, int timeoutMs);

// Reads `count` (1..100; else 22) bytes into `buffer` (count + 2 bytes). Three-wire types: the
// bytes read. Two-wire types: the answer-to-reset is read after the data (it ends the card's
// read), and its length is the result. Other types: -15, nothing sent.
int ReadByCardType(int channel, int cardType, int address, int count, uint8_t* buffer, int timeoutMs);

// Writes through the card's family: its result; -15 for other types, nothing sent.
int WriteByCardType(int channel, int cardType, int address, int count, const uint8_t* data, int timeoutMs);

// 0x29 and 0x2B: the family's PSC presentation (0 accepted, -20 refused, or a step's code).
// 0x2C and 0x2D: -15, nothing sent. Every other type has no PSC: 0.
int PresentPSCByCardType(int channel, int cardType, const uint8_t* psc, int timeoutMs);

// Makes `newPsc` the card's PSC by presenting `oldPsc`. 0 on success, or when the card accepts the
// new PSC already (tried only while the card has more than one attempt left, so that the try
// cannot lock it); else the negative result of the failing step. Types without a PSC: 0;
// 0x2C, 0x2D: -15.
int ChangePSCByCardType(int channel, int cardType, const uint8_t* newPsc, const uint8_t* oldPsc, int timeoutMs);

// Writes, reads back and compares: 0 equal; -1 the write failed (also a count outside 1..100 or a
// type without a family, nothing sent); -2 the read-back failed or came short; -3 it differs.
int WriteVerifyByCardType(int channel, int cardType, int address, int count, const uint8_t* data, int timeoutMs);

}  // namespace caldrenix
