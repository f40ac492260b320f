/*
 * Drives a real serial device through termios on Linux. Open takes exclusive use of the device and
 * adds it to an epoll set that also holds an eventfd, so SetEventMask, Write and Close can release
 * a thread blocked in WaitEvent. Configure sets raw 8-bit mode at a listed speed, optionally with
 * even parity, and reads the settings back to check them. Read and Write are non-blocking loops
 * paced by poll and tick-count deadlines. Failures of reads and writes, and changes in the
 * driver's error counters, collect as flags that TakeErrorFlags hands out and clears.
 */
#include "platform/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"

namespace platform {
namespace {

// Maps a baud rate to its termios constant; any rate not listed gives 0, which Configure turns
// into EINVAL.
speed_t SpeedFor(int baud) {
  switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return 0;
  }
}

}  // namespace

// The wake-up descriptors live as long as the object, so that another thread can always release
// a waiting WaitEvent, even while the line is being closed.
SerialPort::SerialPort() {
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epollFd_ = epoll_create1(EPOLL_CLOEXEC);
  if (wakeFd_ >= 0 && epollFd_ >= 0) {
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = wakeFd_;
    // The eventfd is registered level-triggered, so a pending wake keeps epoll_wait returning
    // until WaitEvent reads it. If either descriptor failed, Open refuses every line with EMFILE.
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &wake);
  }
}

SerialPort::~SerialPort() {
  Close();
  if (epollFd_ >= 0) ::close(epollFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

int SerialPort::Open(const std::string& path) {
  // An already open line is closed first, so one object never holds two descriptors.
  Close();
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  if (!isatty(fd)) {
    ::close(fd);
    return ENOTTY;
  }
  // TIOCEXCL makes later opens of the same device fail for unprivileged processes while this
  // descriptor is open.
  if (ioctl(fd, TIOCEXCL) != 0) {
    int err = errno;
    ::close(fd);
    return err;
  }
  struct stat st;
  // Unix98 pseudo-terminal slaves use majors 136..143.
  pseudoTerminal_ = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
                    major(st.st_rdev) <= 143;
  // Without the wake descriptors nothing could release WaitEvent, so the line is given up.
  if (wakeFd_ < 0 || epollFd_ < 0) {
    ::close(fd);
    return EMFILE;
  }
  epoll_event line{};
  // Edge-triggered: a batch of arrivals is reported once, not for as long as bytes stay unread.
  line.events = EPOLLIN | EPOLLET;
  line.data.fd = fd;
  epoll_ctl(epollFd_, EPOLL_CTL_ADD, fd, &line);
  fd_ = fd;
  hungUp_ = false;
  outputPending_ = false;
  pendingErrors_ = 0;
  serial_icounter_struct icount{};
  // The lock keeps TakeErrorFlags off counters_ while the baseline is taken; only changes after
  // Open raise flags.
  std::lock_guard<std::mutex> lock(countersMutex_);
  haveCounters_ = ioctl(fd_, TIOCGICOUNT, &icount) == 0;
  if (haveCounters_) {
    counters_[0] = icount.overrun;
    counters_[1] = icount.parity;
    counters_[2] = icount.frame;
    counters_[3] = icount.brk;
    counters_[4] = icount.buf_overrun;
  }
  return 0;
}

int SerialPort::Close() {
  if (fd_ < 0) return 0;
  // The mask is cleared and a wake posted before the descriptor goes, so a thread in WaitEvent
  // returns 0 and does not go on waiting on a closed line.
  eventMask_.store(0);
  Wake();
  epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd_, nullptr);
  // A pseudo-terminal keeps the exclusive flag after the last close while its other end stays
  // open; release it so that the line can be opened again without privileges.
  ioctl(fd_, TIOCNXCL);
  int rc = ::close(fd_) == 0 ? 0 : errno;
  fd_ = -1;
  return rc;
}

void SerialPort::Wake() {
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    (void)ignored;
  }
}

// Only checks that the terminal settings can be read; 0 or errno.
int SerialPort::ReadSettings() {
  termios tio;
  return tcgetattr(fd_, &tio) == 0 ? 0 : errno;
}

int SerialPort::Configure(int baudRate, bool evenParity) {
  speed_t speed = SpeedFor(baudRate);
  if (speed == 0) return EINVAL;
  termios tio;
  if (tcgetattr(fd_, &tio) != 0) return errno;
  cfmakeraw(&tio);
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  // Clears size, stop-bit, parity, hardware flow control and hang-up-on-close bits, then sets 8
  // data bits, the receiver on and modem control lines ignored.
  tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS | HUPCL);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  // Software flow control, parity checking and marking, stripping and break handling are all
  // turned off; even parity turns input checking back on.
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR | ISTRIP | IGNBRK | BRKINT);
  if (evenParity) {
    tio.c_cflag |= PARENB;
    tio.c_iflag |= INPCK;
  }
  // VMIN and VTIME of 0 make read return at once with whatever is there, which Read's poll loop
  // relies on.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  int rc = tcsetattr(fd_, TCSANOW, &tio) == 0 ? 0 : errno;
  // Only a pseudo-terminal with even parity asked gets a second try, with parity and its checking
  // removed; any other failure is returned as it is.
  if (rc == EINVAL && pseudoTerminal_ && evenParity) {
    // A pseudo-terminal refuses a change that touches only the parity it cannot keep.
    termios plain = tio;
    plain.c_cflag &= ~PARENB;
    plain.c_iflag &= ~INPCK;
    rc = tcsetattr(fd_, TCSANOW, &plain) == 0 ? 0 : errno;
  }
  if (rc != 0) return rc;
  termios back;
  if (tcgetattr(fd_, &back) != 0) return errno;
  // The settings read back must keep 8 bits, one stop bit, no flow control, receiver and local
  // mode, the output speed and raw input.
  tcflag_t cflagMask = CSIZE | CSTOPB | CRTSCTS | CREAD | CLOCAL;
  bool same = (back.c_cflag & cflagMask) == (tio.c_cflag & cflagMask) && cfgetospeed(&back) == speed &&
              (back.c_iflag & (IXON | IXOFF)) == 0 && (back.c_lflag & (ICANON | ECHO | ISIG)) == 0;
  bool parityKept = ((back.c_cflag & PARENB) != 0) == evenParity;
  // Lost parity is accepted only on a pseudo-terminal; on a real port it fails the call with
  // EINVAL.
  if (!same || (!parityKept && !pseudoTerminal_)) return EINVAL;
  if (!pseudoTerminal_) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(fd_, TIOCMBIC, &lines) != 0) return errno;
  }
  // Discarding both queues last means nothing that arrived before the line was configured is read.
  return Purge();
}

int SerialPort::Purge() {
  // Flushed bytes never drain, so the drain watch is dropped with them.
  outputPending_ = false;
  return tcflush(fd_, TCIOFLUSH) == 0 ? 0 : errno;
}

int SerialPort::Read(uint8_t* buffer, int count, int totalMs, int intervalMs) {
  if (fd_ < 0) return -1;
  int got = 0;
  uint32_t start = TickCount();
  uint32_t end = start + static_cast<uint32_t>(totalMs);
  while (got < count) {
    uint32_t now = TickCount();
    int wait = TicksUntil(end, now);
    // After the first byte each wait is capped at intervalMs. Example: totalMs 500, intervalMs 50,
    // a byte at 100 ms: each later poll waits at most 50 ms, and 50 ms of silence ends the read
    // with what came.
    if (got > 0 && wait > intervalMs) wait = intervalMs;
    ssize_t n = ::read(fd_, buffer + got, static_cast<size_t>(count - got));
    if (n > 0) {
      got += static_cast<int>(n);
      continue;
    }
    // With no minimum count set, an empty line reads as 0 bytes (or EAGAIN): not an error.
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      lastError_ = errno;
      pendingErrors_ |= kErrorDevice;
      // Bytes already read are returned rather than lost; -1 only when none came.
      return got > 0 ? got : -1;
    }
    if (wait <= 0) break;
    pollfd pfd{fd_, POLLIN, 0};
    int pr = ::poll(&pfd, 1, wait);
    // A poll time-out is the silence or overall limit: the bytes so far are returned, possibly 0.
    if (pr == 0) break;
    if (pr < 0 && errno != EINTR) {
      lastError_ = errno;
      return got > 0 ? got : -1;
    }
    if (pr > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      // The last read found nothing and the line is hung up (the other end closed, an adapter
      // pulled): a hung-up terminal reads as end of file forever.
      lastError_ = EIO;
      pendingErrors_ |= kErrorDevice;
      return got > 0 ? got : -1;
    }
  }
  return got;
}

int SerialPort::Write(const uint8_t* buffer, int count, int timeoutMs) {
  if (fd_ < 0 || count <= 0) return 0;
  int done = 0;
  // EAGAIN means the output buffer is full; the loop polls for room until the deadline. A time-out
  // returns 0 even when part was written, and raises kErrorTransmitFull.
  uint32_t end = TickCount() + static_cast<uint32_t>(timeoutMs);
  while (done < count) {
    ssize_t n = ::write(fd_, buffer + done, static_cast<size_t>(count - done));
    if (n > 0) {
      done += static_cast<int>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      lastError_ = errno;
      pendingErrors_ |= kErrorDevice;
      return 0;
    }
    int wait = TicksUntil(end, TickCount());
    if (wait <= 0) {
      lastError_ = ETIMEDOUT;
      pendingErrors_ |= kErrorTransmitFull;
      return 0;
    }
    pollfd pfd{fd_, POLLOUT, 0};
    ::poll(&pfd, 1, wait);
  }
  // Only a watcher that asked for "output drained" is woken to measure the drain.
  if (eventMask_.load(std::memory_order_acquire) & kEventOutputDrained) {
    // The flag is stored before the wake, so WaitEvent sees it when it reloads after waking.
    outputPending_.store(true, std::memory_order_release);
    Wake();
  }
  return done;
}

void SerialPort::Pause(int ms) { SleepMs(ms); }

void SerialPort::WatchArrivals(bool on) {
  if (fd_ < 0) return;
  epoll_event line{};
  // With no events asked, epoll still reports hang-up and error, which it always reports.
  line.events = on ? (EPOLLIN | EPOLLET) : 0;  // a hang-up is reported either way
  line.data.fd = fd_;
  epoll_ctl(epollFd_, EPOLL_CTL_MOD, fd_, &line);
}

int SerialPort::OutputQueued() {
  int queued = 0;
  // 0 covers both an empty queue and a failed query.
  if (fd_ < 0 || ioctl(fd_, TIOCOUTQ, &queued) != 0) return 0;
  return queued;
}

void SerialPort::SetEventMask(int mask) {
  eventMask_.store(mask, std::memory_order_release);
  // The wake makes a blocked WaitEvent reload the mask; a mask of 0 makes it return 0.
  Wake();
}

int SerialPort::WaitEvent(int byteTimeUs) {
  for (;;) {
    int mask = eventMask_.load(std::memory_order_acquire);
    if (mask == 0 || fd_ < 0) return 0;
    int timeout = -1;
    if ((mask & kEventOutputDrained) && outputPending_.load(std::memory_order_acquire)) {
      int queued = 0;
      // Empty queue, or a failed query, counts as drained. Otherwise the wait is queued bytes
      // times byteTimeUs, plus 1 ms: 20 bytes at 1000 us give 21 ms.
      if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) {
        outputPending_.store(false, std::memory_order_release);
        return kEventOutputDrained;
      }
      // Wake again when the queued bytes should have left the wire.
      timeout = static_cast<int>(static_cast<int64_t>(queued) * byteTimeUs / 1000) + 1;
    }
    epoll_event events[2];
    int n = epoll_wait(epollFd_, events, 2, timeout);
    // EINTR leaves n negative, so no event is handled and the loop waits again; any other failure
    // returns 0 like a release.
    if (n < 0 && errno != EINTR) return 0;
    int seen = 0;
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == wakeFd_) {
        uint64_t value;
        // Reading the eventfd resets its count, so several wakes collapse into one pass.
        ssize_t ignored = ::read(wakeFd_, &value, sizeof value);
        (void)ignored;
        continue;
      }
      if (events[i].events & (EPOLLHUP | EPOLLERR)) {
        // The exchange lets only the first hang-up be reported, together with kEventReceived.
        if (!hungUp_.exchange(true)) seen |= kEventHangUp | kEventReceived;
      } else if (events[i].events & EPOLLIN) {
        seen |= kEventReceived;
      }
    }
    if (hungUp_ && seen == 0) {
      // A dead line reports once; afterwards only a mask change or a close releases us.
      epoll_ctl(epollFd_, EPOLL_CTL_DEL, fd_, nullptr);
    }
    // A hang-up always passes; other events outside the mask are dropped and the loop waits again.
    // Example: mask kEventOutputDrained and a byte arrives: seen becomes 0.
    seen &= (mask | kEventHangUp);
    if (seen) return seen;
  }
}

int SerialPort::SetFunction(int function) {
  if (fd_ < 0) return EBADF;
  int bits = 0;
  int rc = -1;
  switch (function) {
    case kSetXoff: rc = tcflow(fd_, TCOOFF); break;
    case kSetXon: rc = tcflow(fd_, TCOON); break;
    case kSetRts: bits = TIOCM_RTS; rc = ioctl(fd_, TIOCMBIS, &bits); break;
    case kClearRts: bits = TIOCM_RTS; rc = ioctl(fd_, TIOCMBIC, &bits); break;
    case kSetDtr: bits = TIOCM_DTR; rc = ioctl(fd_, TIOCMBIS, &bits); break;
    case kClearDtr: bits = TIOCM_DTR; rc = ioctl(fd_, TIOCMBIC, &bits); break;
    case kSetBreak: rc = ioctl(fd_, TIOCSBRK); break;
    case kClearBreak: rc = ioctl(fd_, TIOCCBRK); break;
    // An unknown function code is refused without touching the line.
    default: return EINVAL;
  }
  // errno is that of the call in the chosen case.
  return rc == 0 ? 0 : errno;
}

int SerialPort::ModemStatus(int* bits) {
  *bits = 0;
  int lines = 0;
  if (fd_ < 0) return EBADF;
  if (ioctl(fd_, TIOCMGET, &lines) != 0) return errno;
  if (lines & TIOCM_CTS) *bits |= kCtsOn;
  if (lines & TIOCM_DSR) *bits |= kDsrOn;
  if (lines & TIOCM_RNG) *bits |= kRingOn;
  if (lines & TIOCM_CAR) *bits |= kRlsdOn;
  return 0;
}

uint32_t SerialPort::TakeErrorFlags() {
  // The exchange takes and clears the flags Read and Write raise, as one step against those
  // threads.
  uint32_t flags = pendingErrors_.exchange(0);
  std::lock_guard<std::mutex> lock(countersMutex_);
  serial_icounter_struct icount{};
  if (fd_ >= 0 && haveCounters_ && ioctl(fd_, TIOCGICOUNT, &icount) == 0) {
    int now[5] = {icount.overrun, icount.parity, icount.frame, icount.brk, icount.buf_overrun};
    const uint32_t flag[5] = {kErrorOverrun, kErrorParity, kErrorFraming, kErrorBreak, kErrorReceiveOverflow};
    for (int i = 0; i < 5; ++i) {
      // Each counter that moved since the last look sets its flag once, then becomes the new
      // baseline. Example: parity going 3 to 5 gives kErrorParity; a next call still at 5 gives
      // nothing.
      if (now[i] != counters_[i]) flags |= flag[i];
      counters_[i] = now[i];
    }
  }
  return flags;
}

}  // namespace platform
