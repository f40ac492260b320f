#include "cards/contactless/mifs_exchange.h"

#include <cstdio>

#include "cards/caldrenix.h"
#include "cards/core/command_cycle.h"
#include "link/brevon.h"

namespace caldrenix {
namespace {

// The MIS status codes that have a name in the log.
struct NamedStatus {
  int code;
  const char* name;
};
#define CALDRENIX_NAMED_STATUS(status) NamedStatus{status, #status}
constexpr NamedStatus kNamedStatuses[] = {
    CALDRENIX_NAMED_STATUS(MIS_OK),         CALDRENIX_NAMED_STATUS(MIS_NOTAG),
    CALDRENIX_NAMED_STATUS(MIS_CRC),        CALDRENIX_NAMED_STATUS(MIS_EMPTY),
    CALDRENIX_NAMED_STATUS(MIS_AUTH),       CALDRENIX_NAMED_STATUS(MIS_PARITY),
    CALDRENIX_NAMED_STATUS(MIS_CODE),       CALDRENIX_NAMED_STATUS(MIS_SERNR),
    CALDRENIX_NAMED_STATUS(MIS_NOTAUTH),    CALDRENIX_NAMED_STATUS(MIS_BITCNT),
    CALDRENIX_NAMED_STATUS(MIS_BYTECNT),    CALDRENIX_NAMED_STATUS(MIS_TRANS),
    CALDRENIX_NAMED_STATUS(MIS_WRITE),      CALDRENIX_NAMED_STATUS(MIS_INCR),
    CALDRENIX_NAMED_STATUS(MIS_DECR),       CALDRENIX_NAMED_STATUS(MIS_READ),
    CALDRENIX_NAMED_STATUS(MIS_QUIT),       CALDRENIX_NAMED_STATUS(MIS_HL_COMPERR),
    CALDRENIX_NAMED_STATUS(MIS_HL_STRUCTERR),
};
#undef CALDRENIX_NAMED_STATUS

const char* StatusName(int status) {
  for (const NamedStatus& named : kNamedStatuses) {
    if (named.code == status) return named.name;
  }
  return nullptr;
}

}  // namespace

int MifsExchange(int channel, int length, uint8_t* buffer, int timeoutMs) {
  // The length is an argument check: it comes before the channel is looked at, so a refused call
  // neither sends nor collects (and consumes) the answer of another call.
  if (!buffer || length < 2 || length > kMaxRecordLength) return kRecordRefused;
  const LinkStep step = RunLinkSteps(channel, buffer, timeoutMs, [buffer](int* sent) {
    *sent = buffer[1] + 2;
    return 0;
  });
  if (!step.answered || step.collected) return step.result;
  // A synchronous channel: the answer is fetched once more, as the command set always did. In DLE
  // mode the transmit already returned the answer's length (above); in packet mode the link
  // refuses the second hand-over (-6).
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
  return (status & 0xFF) + CALDRENIX_MIS_RESULT;
}

}  // namespace caldrenix
