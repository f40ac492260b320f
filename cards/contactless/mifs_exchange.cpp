#include "cards/contactless/mifs_exchange.h"

#include <cstdio>

#include "link/brevon.h"

namespace caldrenix {
namespace {

constexpr int kOutstanding = 1;
constexpr int kAnswered = 2;
constexpr int kTimedOut = 8;

const char* StatusName(int status) {
  switch (status) {
    case 0: return "MIS_OK";
    case 1: return "MIS_NOTAG";
    case 2: return "MIS_CRC";
    case 3: return "MIS_EMPTY";
    case 4: return "MIS_AUTH";
    case 5: return "MIS_PARITY";
    case 6: return "MIS_CODE";
    case 8: return "MIS_SERNR";
    case 10: return "MIS_NOTAUTH";
    case 11: return "MIS_BITCNT";
    case 12: return "MIS_BYTECNT";
    case 14: return "MIS_TRANS";
    case 15: return "MIS_WRITE";
    case 16: return "MIS_INCR";
    case 17: return "MIS_DECR";
    case 18: return "MIS_READ";
    case 30: return "MIS_QUIT";
    case 40: return "MIS_HL_COMPERR";
    case 41: return "MIS_HL_STRUCTERR";
    default: return nullptr;
  }
}

}  // namespace

int MifsExchange(int channel, int length, uint8_t* buffer, int timeoutMs) {
  // The length is an argument check: it comes before the channel is looked at, so a refused call
  // neither sends nor collects (and consumes) the answer of another call.
  if (!buffer || length < 2 || length > kMaxRecordLength) return kRecordRefused;
  const int status = ICC_GetChannelStatus(channel);
  if (status & kTimedOut) return -1;
  if ((status & (kOutstanding | kAnswered)) == (kOutstanding | kAnswered)) return ICC_GetResponse(channel, buffer);
  if (status & kOutstanding) return 0;

  int sent = buffer[1] + 2;
  const int result = ICC_Transmit(channel, buffer, &sent, timeoutMs);
  if (result != 0) return result;
  if (ICC_GetChannelProto(channel) == 1) return 0;
  return ICC_GetResponse(channel, buffer);
}

int HcrExchange(int channel, int length, uint8_t* buffer, int timeoutMs) {
  if (channel < 0) return kNegativeHandle;
  return MifsExchange(channel, length, buffer, timeoutMs);
}

void FormatStatusLine(char* text, int size, int status, const char* name) {
  if (!text || size <= 0) return;
  const int code = status & 0xFF;
  if (!name) name = "";
  if (const char* statusName = StatusName(code)) {
    std::snprintf(text, static_cast<size_t>(size), "%s=%s", name, statusName);
  } else {
    std::snprintf(text, static_cast<size_t>(size), "%s=MIS_UNKNOW(%d)", name, code);
  }
}

int MifsReportStatus(int channel, int status, const char* name) {
  char line[128];
  FormatStatusLine(line, sizeof line, status, name);
  ICC_PutMsg(channel, line);
  return (status & 0xFF) + 100;
}

}  // namespace caldrenix
