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

/* ---- Version ------------------------------------------------------------------------------ */
#define BREVON_VERSION_MAJOR 1
#define BREVON_VERSION_MINOR 0
#define BREVON_VERSION_PATCH 0
#define BREVON_VERSION_STRING "1.0.0"

/* The version of the library actually loaded ("1.0.0"); compare with BREVON_VERSION_STRING. */
BREVON_API const char *brevon_version(void);

/* ---- Channel handles -------------------------------------------------------------------
 * bits 0-7 port (1..31 serial COMn, 32..64 PC/SC or trace-only), bits 8-15 reader address
 * (0..31), bit 16 set in every handle of ICC_OpenChannel, bit 17 asynchronous channel. */
#define BREVON_HANDLE_MULTI 0x10000
#define BREVON_HANDLE_ASYNC 0x20000

/* Open flags: bit 0 asynchronous channel, bit 1 DLE mode (clear: packet mode). */
#define BREVON_FLAG_ASYNC 1
#define BREVON_FLAG_DLE 2

/* ---- Result codes ------------------------------------------------------------------------
 * Every code a link export returns has a name here. A value can mean different things in
 * different exports (-7 of an open is not -7 of a transmit); each export's comment says which
 * names it returns. */
#define BREVON_OK 0

/* Opens (ICC_OpenChannel, ICC_StartCom). */
#define BREVON_E_PORT_TAKEN (-7)          /* the port is open and this reader cannot join it */
#define BREVON_E_INI_PORT (-8)            /* port 0 and "SCcom" of brevon.ini unusable */
#define BREVON_E_INI_BAUD (-9)            /* baud rate 0 and "BaudRate" of brevon.ini unusable */
#define BREVON_E_PORT_RANGE (-10)         /* port number negative or above 64 */
#define BREVON_E_MULTI_FLAG (-11)         /* ICC_StartCom with bit 16 set */
#define BREVON_E_ADDRESS (-12)            /* reader address outside 0..31 */
#define BREVON_E_BAUD (-13)               /* baud rate not usable */
#define BREVON_E_THREAD_STATE (-100)      /* the port's thread state cannot be created */
#define BREVON_E_OPEN_DEVICE (-101)       /* the serial device cannot be opened */
#define BREVON_E_READ_SETTINGS (-102)     /* the device's settings cannot be read */
#define BREVON_E_SEND_THREAD_STATE (-103) /* the send thread's state cannot be created */
#define BREVON_E_LINE_SETTINGS (-104)     /* the line settings cannot be applied */

/* Requests (ICC_Transmit, ICC_GetResponse, ICC_GetChannelStatus, ICC_GetChannelProto). */
#define BREVON_E_NO_ANSWER (-1)      /* not queued, or no answer before the deadline (dropped) */
#define BREVON_E_NOT_OPEN (-1)       /* ICC_GetChannelStatus/Proto, ICC_SetBits: no channel */
#define BREVON_E_GAVE_UP (-2)        /* ICC_Transmit: the link gave up, no valid answer */
#define BREVON_E_DLE_SEQUENCE (-2)   /* ICC_GetResponse, DLE mode: answer sequence mismatch */
#define BREVON_E_SEQUENCE (-3)       /* answer out of sequence; ICC_GetResponse: or the link gave up */
#define BREVON_E_BUSY (-4)           /* a request is outstanding on the channel */
#define BREVON_E_NO_CHANNEL (-5)     /* no channel, reader not registered, or closed while waiting */
#define BREVON_E_SYNCHRONOUS (-6)    /* ICC_GetResponse on a synchronous channel */
#define BREVON_E_TOO_LONG (-7)       /* above 1024 bytes, or above what the mode's frame holds */
#define BREVON_E_EMPTY (-8)          /* length 0 or negative, or a null buffer */

/* PC/SC exports; the service's own codes (SCARD_E_*) pass through as their 32-bit value. */
#define BREVON_E_PCSC_FAILED (-1)  /* mute card, unreadable state, bad arguments, failed exchange */
#define BREVON_E_PCSC_NO_CARD (-2) /* no card in the slot's reader */

/* ICC_GetChannelStatus: 8 alone, or a set of the three bits. */
#define BREVON_STATUS_OUTSTANDING 1 /* a request is outstanding (busy) */
#define BREVON_STATUS_SETTLED 2     /* its answer state is reached: an answer, or the link gave up */
#define BREVON_STATUS_AWAITED 4     /* its answer is awaited on the line */
#define BREVON_STATUS_TIMED_OUT 8   /* its deadline passed without an answer; it is dropped */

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

/* ---- Error texts ---------------------------------------------------------------------------
 * English, stable texts for the codes above; never null. The same value means different things in
 * different exports, so there is one function per kind of export. */

/* Codes of ICC_Transmit, ICC_GetResponse, ICC_GetChannelStatus/Proto and ICC_SetBits. */
BREVON_API const char *brevon_strerror(int code);

/* Codes of ICC_OpenChannel and ICC_StartCom. */
BREVON_API const char *brevon_open_strerror(int code);

/* The system error (errno) of the last failed attempt to open the device of serial port `port`
 * (1..31), 0 when its last open found the device; the device path goes to `device` (NUL-terminated,
 * cut to `deviceSize` bytes; may be null). For example ENOENT (no such device), EACCES (no
 * permission: the user is not in the device's group, `dialout` on Debian), EBUSY (another program
 * holds it). -1 for a port outside 1..31. */
BREVON_API int brevon_last_open_error(int port, char *device, int deviceSize);

/* ---- Log and trace ------------------------------------------------------------------- */

/* Appends `message` to logBREVON.txt in the current directory, then to the channel's trace. */
BREVON_API int ICC_PutMsg(int handle, const char *message);

/* Sets the channel's trace level (0 silences; bit 2, value 4, adds protocol steps).
 * Non-zero when the channel exists. */
BREVON_API int ICC_ShowMsg(int handle, int level);

/* Opens (level non-zero) or closes (level 0) the channel's trace window; returns 0. */
BREVON_API int ICC_TraceWin(int handle, int level);

/* ---- PC/SC readers (handle port 32..64; slot = handle & 7) ------------------------------
 * Up to eight readers of the smart-card service (pcsc-lite), listed into slots 0..7 when the
 * library is loaded. One caller thread per slot at a time. Service error codes are returned as
 * their 32-bit value (negative as an int). Error boxes are one line on standard error. */

/* Connects (exclusively) to the card in the slot's reader. 0: connected, or no card, or the card
 * is in use by another program; -1: the card is mute; otherwise the service's error (for example
 * SCARD_E_UNKNOWN_READER for a slot without reader, SCARD_E_NO_SERVICE without pcscd). When the
 * service was not reachable at load or the slot has no reader, the readers are listed again
 * first: empty slots are filled, known readers keep their slots. */
BREVON_API int PCSC_Open(int handle);

/* Warm reset. Returns the ATR length and copies the ATR (at most 36 bytes) to `atr`;
 * -1 the reader's state cannot be read (error box); -2 no card. */
BREVON_API int PCSC_Reset(int handle, uint8_t *atr);

/* Powers the card off and forgets the connection: 0; -1 state unreadable; -2 no card. */
BREVON_API int PCSC_Off(int handle);

/* Disconnects with a card reset and forgets the connection; always 1. */
BREVON_API int PCSC_Close(int handle);

/* One short command APDU on a connected slot. `le` (low 16 bits) non-zero: CLA INS P1 P2 Le(low
 * byte) is sent and `lc`/`dataIn` are ignored; `out` receives up to `le` data bytes and
 * `*outLength` their count. `le` 0: CLA INS P1 P2, then Lc and the `lc` (0..255) bytes of `dataIn`
 * when `lc` is not 0; `*outLength` is 0. `sw` receives SW1 SW2. Returns 0 whatever the status
 * words say (61xx and 6Cxx are the caller's to follow up); -2 no card; -1 handle 0, arguments
 * that make no command, state unreadable, or the transmission failed (error box
 * "Erro no ISO_APDU: ..."; also an answer longer than `le` + 2 bytes). */
BREVON_API int PCSC_ExchangeAPDU(int handle, int cla, int ins, int p1, int p2, int lc, uint8_t *dataIn, int le,
                                 uint16_t *outLength, uint8_t *out, uint8_t *sw);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* ---- Trace window (C++ only) -------------------------------------------------------------
 * The link shows each channel's trace in a window built from a DLG_REGISTRATION; here a window
 * appends its lines to brevon-trace-COM<port>.txt in $BREVON_TRACE_DIR (default: the current
 * folder). The link creates, writes and destroys windows itself; applications only see the
 * classes and their exported copy-assignment operators, each of which copies the whole object. */
#include <memory>

namespace platform {
class TraceSink;
}

/* Window description: the title ("TRACE COM<port>  hnd=<handle>:<address>"), then ten layout
 * integers; the link sets the first seven to 0, 0, 0, 640, 500, 0, 11 (a 640 x 500 window,
 * 11-point text) and leaves the last three alone. A trace file has no geometry: the file window
 * reads only the port number from the title. */
struct DLG_REGISTRATION {
  char title[500];
  int32_t layout[10];

  DLG_REGISTRATION() = default;
  DLG_REGISTRATION(const DLG_REGISTRATION&) = default;
  BREVON_API DLG_REGISTRATION& operator=(const DLG_REGISTRATION& other);
};

/* One piece of trace text as a window receives it: at most 139 characters and a NUL, and the
 * number of characters of the whole text not yet written, this piece included. */
struct DLG_TEXT {
  char text[140];
  int32_t remaining;

  DLG_TEXT() = default;
  DLG_TEXT(const DLG_TEXT&) = default;
  BREVON_API DLG_TEXT& operator=(const DLG_TEXT& other);
};

class DIALOG {
 public:
  /* Opens the window `registration` describes (its title names the port). A window whose file
   * cannot be opened stays silent. */
  explicit DIALOG(const DLG_REGISTRATION* registration);
  ~DIALOG();
  DIALOG(const DIALOG&) = delete;

  /* Makes this window a second view of `other`: same description, same trace file, and a line
   * that `other` has begun is continued by either. The file closes with the last view. */
  BREVON_API DIALOG& operator=(const DIALOG& other);

  /* Appends `text` to the window. `remaining` counts the characters of the whole text not yet
   * written, this piece included: a piece shorter than `remaining` is continued by the next
   * call, and the pieces make one line. Returns the number of characters taken. */
  int DlgWrite(char* text, int remaining);

 private:
  DLG_REGISTRATION registration_;
  std::shared_ptr<platform::TraceSink> sink_;
};
#endif /* __cplusplus */

#endif /* BREVON_H */
