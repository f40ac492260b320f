/* Brevon: the reader link library.
 *
 * Owns the serial lines to the card readers (two framed wire protocols, one send thread and one
 * watcher thread per open serial channel), the request/answer interface the card-command
 * library and applications use, the per-channel trace, the log file and the PC/SC path.
 * Plain C interface; every result is a signed 32-bit int, negative on failure.
 */
#ifndef BREVON_H
#define BREVON_H

#include <stdint.h>

#if defined(BREVON_BUILDING)
#define BREVON_API __attribute__((visibility("default")))
#else
#define BREVON_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Channel handles -------------------------------------------------------------------
 * bits 0-7 port (1..31 serial COMn, 32..64 PC/SC or trace-only), bits 8-15 reader address
 * (0..31), bit 16 set in every handle of ICC_OpenChannel, bit 17 asynchronous channel. */
#define BREVON_HANDLE_MULTI 0x10000
#define BREVON_HANDLE_ASYNC 0x20000

/* Open flags: bit 0 asynchronous channel, bit 1 DLE mode (clear: packet mode). */
#define BREVON_FLAG_ASYNC 1
#define BREVON_FLAG_DLE 2

/* Opens (or joins, with a new reader address) the channel of serial port `port` (0: the port
 * named by "SCcom" in brevon.ini) at `baudRate` (0: "BaudRate" of brevon.ini). Returns the
 * channel handle, or:
 *   -7 the port is open already and this reader cannot join it (address taken, or single channel)
 *   -8 port 0 and "SCcom" unusable    -9 baud rate 0 and "BaudRate" unusable
 *   -10 port above 64                 -12 reader address outside 0..31
 *   -13 baud rate not usable (negative, or "BaudRate" not a positive number)
 *   -100 thread state  -101 the device cannot be opened  -102 its settings cannot be read
 *   -103 send-thread state  -104 the line settings cannot be applied */
BREVON_API int ICC_OpenChannel(int address, int port, int baudRate, int flags);

/* Single-channel open: bits 0-7 port, 8-15 reader address, bit 17 asynchronous, bit 18 DLE
 * mode; bit 16 must be clear (-11). Returns 0 or the codes of ICC_OpenChannel. The channel is
 * reached by handles with bit 16 clear and closed by ICC_EndCom. */
BREVON_API int ICC_StartCom(int portAndFlags, int baudRate);

/* Releases the handle's reader; the last reader of a port closes the channel, joining its
 * threads and closing the device. Handle 0 does nothing. */
BREVON_API void ICC_CloseChannel(int handle);

/* Closes the single channel opened by ICC_StartCom. */
BREVON_API void ICC_EndCom(void);

/* Sets the host address written into every packet-mode command (low byte); returns it.
 * Every open of a serial channel sets it back to 127. */
BREVON_API int ICC_SetPcId(int id);

/* ---- Requests -------------------------------------------------------------------------
 * Sends one command payload. `*length` holds its length on entry and receives the answer
 * length. Synchronous channels wait up to `timeoutMs` and copy the answer into `data`, which
 * must hold 257 bytes. Packet mode: payload of 1..255 bytes, result 0 with the answer's data.
 * DLE mode: payload [b0][n][n bytes], result n + 2 with [status][n][data].
 * Asynchronous channels return 0 at once; collect with ICC_GetResponse.
 *   -1 not queued / no answer in time   -2 the link gave up   -3 answer out of sequence
 *   -4 a request is outstanding   -5 no channel or reader not registered
 *   -7 longer than 1024 or than the mode's frame holds   -8 length 0 or negative */
BREVON_API int ICC_Transmit(int handle, uint8_t *data, int *length, int timeoutMs);

/* Asynchronous channels: copies the answer into `buffer` (257 bytes) and returns its length;
 * 0 not yet; -1 deadline passed (request dropped); -2 (DLE) answer sequence mismatch;
 * -3 link gave up or answer out of sequence; -5 no channel; -6 synchronous channel. */
BREVON_API int ICC_GetResponse(int handle, uint8_t *buffer);

/* -1 no channel; 8 the outstanding request timed out (and is dropped); else bits
 * 1 request outstanding, 2 answer state reached, 4 answer awaited on the line. */
BREVON_API int ICC_GetChannelStatus(int handle);

/* 1 asynchronous, 0 synchronous, -1 no channel. */
BREVON_API int ICC_GetChannelProto(int handle);

/* Extended serial function on the channel's port: 1 SETXOFF, 2 SETXON, 3 SETRTS, 4 CLRRTS,
 * 5 SETDTR, 6 CLRDTR, 8 SETBREAK, 9 CLRBREAK. Returns 1 (a failure is traced), -1 no channel. */
BREVON_API int ICC_SetBits(int handle, int function);

/* Modem status bits: 0x10 CTS, 0x20 DSR, 0x40 RING, 0x80 RLSD; 0 on failure or no channel. */
BREVON_API int ICC_GetBits(int handle);

/* ---- Log and trace ------------------------------------------------------------------- */

/* Appends `message` to logBREVON.txt in the current directory, then to the channel's trace. */
BREVON_API int ICC_PutMsg(int handle, const char *message);

/* Sets the channel's trace level (0 silences; bit 2, value 4, adds protocol steps).
 * Non-zero when the channel exists. */
BREVON_API int ICC_ShowMsg(int handle, int level);

/* Opens (level non-zero) or closes (level 0) the channel's trace window; returns 0. */
BREVON_API int ICC_TraceWin(int handle, int level);

/* ---- PC/SC readers (handle port 32..64; slot = handle & 7) ------------------------------ */

BREVON_API int PCSC_Open(int handle);
BREVON_API int PCSC_Reset(int handle, uint8_t *atr);
BREVON_API int PCSC_Off(int handle);
BREVON_API int PCSC_Close(int handle);
BREVON_API int PCSC_ExchangeAPDU(int handle, int cla, int ins, int p1, int p2, int lc, uint8_t *dataIn, int le,
                                 uint16_t *outLength, uint8_t *out, uint8_t *sw);

#ifdef __cplusplus
}
#endif

#endif /* BREVON_H */
