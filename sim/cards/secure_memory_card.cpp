/*
 * Emulates the secure-memory card behind one mutex. ExecuteSynchronous parses a bus record and
 * hands it to the decoder of the card's command set, and both decoders lead into the same zone,
 * password, fuse and authentication handlers; a decoder's nullopt becomes a kRefusedCommand
 * record. Session state (per-set read and write rights, the authentication flag, the pending
 * challenge) is cleared by power-off, by a new challenge and by an image load. The configuration
 * zone, user zones and fuses are kept, and they are what the image stores. Each user-zone access
 * by command passes MayAccess, and each configuration read by command passes Hidden, so the fuse
 * byte decides whether the access registers apply.
 */
#include "sim/cards/secure_memory_card.h"

#include <algorithm>

#include "sim/cards/synchronous_command.h"

namespace sim {
namespace {

constexpr char kImageTag[8] = {'C', 'C', 'D', 'S', 'M', '0', '0', '1'};
// Body length asked of ReadImageFile, in the order SaveImage writes it: 128 configuration bytes, 8
// × 256 zone bytes and the fuse byte, 2177 bytes in all.
constexpr size_t kImageBodySize = SecureMemoryCard::kConfigurationSize +
                                  SecureMemoryCard::kUserZones * SecureMemoryCard::kUserZoneSize + 1;
// Configuration offsets: one access register per guarded zone 0..2 from byte 12, the seed at
// 40..47, the password counters and passwords from 48.
constexpr int kAccessRegisters = 12;
constexpr int kGuardedZones = 3;
constexpr int kSeed = 40;
constexpr int kPasswords = 48;
constexpr int kConfigurationZone = 3;  // zone 3 of the zone-in-the-code set
// 0x80 lies just past the 128-byte configuration zone, so the paged command set uses it to reach
// the fuses through B4 and B5.
constexpr uint8_t kFuseAddress = 0x80;
constexpr uint8_t kPersonalisationFuse = 0x02;
// Only bits 1 and 2 of the fuse byte can be blown by command; kSecuritySet is the set whose write
// password governs personalisation and the fuses.
constexpr uint8_t kFuseBits = 0x06;
constexpr int kSecuritySet = 1;

std::vector<uint8_t> Refusal(uint8_t reason) { return SynchronousRefusal(reason); }
std::vector<uint8_t> Done() { return SynchronousDone(); }

// Bit 0 of the index picks the set (8 bytes apart) and bit 1 the read password (4 bytes further):
// index 1 gives 56, index 2 gives 52, index 3 gives 60.
int CounterAddress(int index) { return kPasswords + 8 * (index & 1) + 4 * (index >> 1); }

// Checks that the first and last written byte share a page; an empty write always passes. With
// page 8, address 6 and 3 bytes end at 8, page 1 instead of 0, so the write is refused.
bool InOnePage(int address, size_t count, int page) {
  return count == 0 || address / page == (address + static_cast<int>(count) - 1) / page;
}

}  // namespace

// The transport password goes to bytes 57..59, behind the counter of index 1 at 56, which the 0xFF
// fill leaves with all eight attempts.
SecureMemoryCard::SecureMemoryCard(CommandSet commandSet) : commandSet_(commandSet) {
  configuration_.fill(0xFF);
  std::copy(kTransportPassword.begin(), kTransportPassword.end(), configuration_.begin() + CounterAddress(1) + 1);
  for (auto& zone : userZones_) zone.fill(0xFF);
}

std::string SecureMemoryCard::Family() const {
  return commandSet_ == CommandSet::kZoneInCode ? "secure-memory" : "secure-memory-paged";
}

// Answers the fixed answer-to-reset only to a synchronous reset, without touching the session.
std::optional<std::vector<uint8_t>> SecureMemoryCard::Reset(ResetKind kind) {
  if (kind != ResetKind::kSynchronous) return std::nullopt;
  return std::vector<uint8_t>(kAnswerToReset.begin(), kAnswerToReset.end());
}

// Ends the session only: memory, counters and fuses stay as they are.
void SecureMemoryCard::PowerOff() {
  std::lock_guard lock(mutex_);
  writeRight_ = {};
  readRight_ = {};
  authenticated_ = false;
  challenge_.reset();
  selectedZone_ = 0;
}

std::optional<std::vector<uint8_t>> SecureMemoryCard::ExecuteSynchronous(std::span<const uint8_t> record) {
  std::lock_guard lock(mutex_);
  const std::optional<BusCommand> parsed = ParseBusCommand(record);
  // A record that does not parse, or has no command byte or more than two, is refused before
  // either decoder runs.
  if (!parsed || parsed->command.empty() || parsed->command.size() > 2) return Refusal(kRefusedCommand);
  const uint8_t code = parsed->command[0];
  std::optional<std::vector<uint8_t>> answer =
      commandSet_ == CommandSet::kZoneInCode
          ? ZoneInCode(code, parsed->command, parsed->write, parsed->count, parsed->data)
          : SelectedUserZone(code, parsed->command, parsed->write, parsed->count, parsed->data);
  return answer ? std::move(*answer) : Refusal(kRefusedCommand);
}

std::optional<std::vector<uint8_t>> SecureMemoryCard::ZoneInCode(uint8_t code, const std::vector<uint8_t>& command,
                                                                 bool write, int count,
                                                                 std::span<const uint8_t> data) {
  // Decodes code = 0xB0 + 4 × selector + low. For example, 0xB5 gives low 1 and selector 1 (read
  // user zone 1), and 0xBD gives selector 3 (read the configuration zone).
  if (code < 0xB0) return std::nullopt;
  const int low = code & 0x03;
  const int selector = (code - 0xB0) >> 2;
  const bool addressed = command.size() == 2;
  if (low == 0 && write && addressed) {
    // The 8-byte page check happens here because the shared write handlers only check their zone's
    // bounds.
    if (!InOnePage(command[1], data.size(), 8)) return Refusal(kRefusedPage);
    return selector == kConfigurationZone ? WriteConfiguration(command[1], data)
                                          : WriteUserZone(selector, command[1], data);
  }
  if (low == 1 && !write && addressed) {
    return selector == kConfigurationZone ? ReadConfiguration(command[1], count)
                                          : ReadUserZone(selector, command[1], count);
  }
  if (low == 3 && write && data.size() == 3) return VerifyPassword(selector, data);
  // These fixed codes all have low bits 2, so the three branches above cannot claim them.
  if (code == 0xB2 && write && data.size() == 8) return Challenge(data);
  if (code == 0xB6 && write && data.size() == 8) return Answer(data);
  if (code == 0xBA && write && data.size() == 1) return WriteFuses(data[0]);
  // The fuse byte is answered as one byte, whatever count the host asked for.
  if (code == 0xBE && !write) return std::vector<uint8_t>{kSynchronousRecord, 1, fuses_};
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> SecureMemoryCard::SelectedUserZone(uint8_t code,
                                                                       const std::vector<uint8_t>& command,
                                                                       bool write, int count,
                                                                       std::span<const uint8_t> data) {
  const bool addressed = command.size() == 2;
  // Unaddressed commands fall back to address 0; the commands that need an address reject them
  // anyway.
  const int address = addressed ? command[1] : 0;
  switch (code) {
    case 0xB2:
      // Selecting takes no data and only zones 0..7; the choice lasts until the next select or
      // until construction of a new card, since PowerOff resets it to 0.
      if (!write || !addressed || !data.empty() || address >= kUserZones) return std::nullopt;
      selectedZone_ = address;
      return Done();
    case 0xB0:
      if (!write || !addressed) return std::nullopt;
      if (!InOnePage(address, data.size(), 16)) return Refusal(kRefusedPage);
      return WriteUserZone(selectedZone_, address, data);
    case 0xB1:
      if (write || !addressed) return std::nullopt;
      return ReadUserZone(selectedZone_, address, count);
    case 0xB4:
      if (!write || !addressed) return std::nullopt;
      if (address == kFuseAddress && data.empty()) {
        // The next fuse: the lowest bit still set.
        const uint8_t left = fuses_ & kFuseBits;
        // left & -left keeps the lowest set bit: fuses 0x06 blow 0x02 first, then 0x04. Once both
        // are gone the write clears nothing but still needs the right and still answers done.
        return WriteFuses(static_cast<uint8_t>(left & -left));
      }
      if (!InOnePage(address, data.size(), 16)) return Refusal(kRefusedPage);
      return WriteConfiguration(address, data);
    case 0xB5:
      if (write || !addressed) return std::nullopt;
      if (address == kFuseAddress) return std::vector<uint8_t>{kSynchronousRecord, 1, fuses_};
      return ReadConfiguration(address, count);
    case 0xB3:
      // Password indexes 0..3 only, each exactly three bytes.
      if (!write || !addressed || address > 3 || data.size() != 3) return std::nullopt;
      return VerifyPassword(address, data);
    case 0xB6:
      if (!write || data.size() != 8) return std::nullopt;
      return Challenge(data);
    case 0xB7:
      if (!write || data.size() != 8) return std::nullopt;
      return Answer(data);
    default:
      return std::nullopt;
  }
}

bool SecureMemoryCard::PersonalisationOpen() const { return (fuses_ & kPersonalisationFuse) != 0; }

// While personalisation is open, only the set-1 write right counts, for every zone. Afterwards
// zones 3..7 are open. Example register 0x0B: set 1, reading needs a set-1 password, writing needs
// its write password, and no authentication is required.
bool SecureMemoryCard::MayAccess(int zone, bool write) const {
  if (PersonalisationOpen()) return writeRight_[kSecuritySet];
  if (zone >= kGuardedZones) return true;
  const uint8_t access = configuration_[static_cast<size_t>(kAccessRegisters + zone)];
  const int set = (access >> 3) & 1;
  if ((access & 0x04) && !authenticated_) return false;
  if (write) return !(access & 0x02) || writeRight_[set];
  return !(access & 0x01) || readRight_[set] || writeRight_[set];
}

// Hides the seed (40..47) and the password bytes of 48..63, but not the counters at 48, 52, 56 and
// 60. Open personalisation without the right still hides them.
bool SecureMemoryCard::Hidden(int address) const {
  if (PersonalisationOpen() && writeRight_[kSecuritySet]) return false;
  if (address >= kSeed && address < kPasswords) return true;
  return address >= kPasswords && address < kPasswords + 16 && address % 4 != 0;
}

std::vector<uint8_t> SecureMemoryCard::ReadConfiguration(int address, int count) const {
  // Only the start is checked; the read then wraps at 128, so address 126 with count 4 returns
  // bytes 126, 127, 0, 1.
  if (address >= kConfigurationSize) return Refusal(kRefusedCommand);
  std::vector<uint8_t> answer{kSynchronousRecord, static_cast<uint8_t>(count)};
  for (int i = 0; i < count; ++i) {
    const int a = (address + i) % kConfigurationSize;
    answer.push_back(Hidden(a) ? 0x00 : configuration_[static_cast<size_t>(a)]);
  }
  return answer;
}

std::vector<uint8_t> SecureMemoryCard::WriteConfiguration(int address, std::span<const uint8_t> data) {
  if (address + static_cast<int>(data.size()) > kConfigurationSize) return Refusal(kRefusedCommand);
  // Bounds are checked first, so an overlong write reports kRefusedCommand even without the right.
  if (!PersonalisationOpen() || !writeRight_[kSecuritySet]) return Refusal(kRefusedAccess);
  std::copy(data.begin(), data.end(), configuration_.begin() + address);
  return Done();
}

std::vector<uint8_t> SecureMemoryCard::ReadUserZone(int zone, int address, int count) const {
  if (zone >= kUserZones) return Refusal(kRefusedCommand);
  if (!MayAccess(zone, false)) return Refusal(kRefusedAccess);
  std::vector<uint8_t> answer{kSynchronousRecord, static_cast<uint8_t>(count)};
  // Reads wrap at the zone's end, unlike writes, which are refused if they run past it.
  for (int i = 0; i < count; ++i) answer.push_back(userZones_[static_cast<size_t>(zone)][(address + i) % kUserZoneSize]);
  return answer;
}

std::vector<uint8_t> SecureMemoryCard::WriteUserZone(int zone, int address, std::span<const uint8_t> data) {
  if (zone >= kUserZones || address + static_cast<int>(data.size()) > kUserZoneSize) return Refusal(kRefusedCommand);
  if (!MayAccess(zone, true)) return Refusal(kRefusedAccess);
  std::copy(data.begin(), data.end(), userZones_[static_cast<size_t>(zone)].begin() + address);
  return Done();
}

// Only clears fuse bits, never sets them; bits outside kFuseBits are ignored, so data 0xFF blows
// both and 0x01 blows none.
std::vector<uint8_t> SecureMemoryCard::WriteFuses(uint8_t bits) {
  if (!writeRight_[kSecuritySet]) return Refusal(kRefusedAccess);
  fuses_ = static_cast<uint8_t>(fuses_ & ~(bits & kFuseBits));
  return Done();
}

std::vector<uint8_t> SecureMemoryCard::VerifyPassword(int index, std::span<const uint8_t> password) {
  const int set = index & 1;
  const bool read = index >= 2;
  const size_t at = static_cast<size_t>(CounterAddress(index));
  uint8_t& counter = configuration_[at];
  // The right is bound by reference, so each branch below both updates the counter and sets or
  // takes away this password's right.
  bool& right = read ? readRight_[set] : writeRight_[set];
  // A spent counter refuses even the correct password, without comparing.
  if (counter == 0) {
    right = false;
  } else if (std::equal(password.begin(), password.end(), configuration_.begin() + static_cast<std::ptrdiff_t>(at) + 1)) {
    counter = 0xFF;
    right = true;
  } else {
    // Clears the lowest set bit: 0xFF, 0xFE, 0xFC and so on, so eight wrong presentations in a row
    // reach 0.
    counter = static_cast<uint8_t>(counter & (counter - 1));
    right = false;
  }
  return Done();
}

// Storing a challenge drops every granted right, so a host must present its passwords again after
// starting an authentication.
std::vector<uint8_t> SecureMemoryCard::Challenge(std::span<const uint8_t> challenge) {
  Block8 q{};
  std::copy(challenge.begin(), challenge.end(), q.begin());
  challenge_ = q;
  writeRight_ = {};
  readRight_ = {};
  authenticated_ = false;
  return Done();
}

std::vector<uint8_t> SecureMemoryCard::Answer(std::span<const uint8_t> answer) {
  uint8_t& counter = configuration_[kAuthenticationCounter];
  // With no stored challenge or a spent counter, nothing is compared and the counter is left
  // unchanged.
  if (!challenge_ || counter == 0) {
    authenticated_ = false;
    return Done();
  }
  Block8 state{};
  Block8 seed{};
  // The cipher state is bytes 32..39, the counter byte included, as it stands before this answer.
  std::copy_n(configuration_.begin() + kAuthenticationCounter, 8, state.begin());
  std::copy_n(configuration_.begin() + kSeed, 8, seed.begin());
  const AuthenticationResult expected = RunAuthenticationCipher(state, seed, *challenge_);
  // The challenge is consumed whatever the outcome, so each challenge allows a single answer.
  challenge_.reset();
  authenticated_ = std::equal(answer.begin(), answer.end(), expected.hostAnswer.begin());
  if (authenticated_) {
    counter = 0xFF;
    // Byte 32 keeps its 0xFF; only the cryptogram bytes 33..39 take the cipher's new values.
    std::copy(expected.newCryptogram.begin() + 1, expected.newCryptogram.end(),
              configuration_.begin() + kAuthenticationCounter + 1);
  } else {
    counter = static_cast<uint8_t>(counter & (counter - 1));
  }
  return Done();
}

bool SecureMemoryCard::LoadImage(const std::string& path) {
  // The file is read before locking, so a failed or wrongly sized image leaves the card untouched.
  const std::optional<std::vector<uint8_t>> image = ReadImageFile(path, kImageTag, kImageBodySize);
  if (!image) return false;
  std::lock_guard lock(mutex_);
  auto at = image->begin();
  std::copy_n(at, kConfigurationSize, configuration_.begin());
  at += kConfigurationSize;
  for (auto& zone : userZones_) {
    std::copy_n(at, kUserZoneSize, zone.begin());
    at += kUserZoneSize;
  }
  fuses_ = *at;
  // A loaded image starts a fresh session, so rights granted against the old contents do not carry
  // over.
  writeRight_ = {};
  readRight_ = {};
  authenticated_ = false;
  challenge_.reset();
  return true;
}

bool SecureMemoryCard::SaveImage(const std::string& path) const {
  std::vector<uint8_t> body;
  {
    std::lock_guard lock(mutex_);
    body.assign(configuration_.begin(), configuration_.end());
    for (const auto& zone : userZones_) body.insert(body.end(), zone.begin(), zone.end());
    // Order must match LoadImage: configuration, zones 0..7, then the fuse byte.
    body.push_back(fuses_);
  }
  return WriteImageFile(path, kImageTag, body);
}

std::vector<uint8_t> SecureMemoryCard::Configuration() const {
  std::lock_guard lock(mutex_);
  return {configuration_.begin(), configuration_.end()};
}

// Bypasses rights and fuses, and wraps at 128 rather than refusing.
void SecureMemoryCard::SetConfiguration(int address, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < bytes.size(); ++i) {
    configuration_[(static_cast<size_t>(address) + i) % kConfigurationSize] = bytes[i];
  }
}

std::vector<uint8_t> SecureMemoryCard::UserZone(int zone) const {
  std::lock_guard lock(mutex_);
  // Zone numbers wrap modulo 8, here and in SetUserZone.
  const auto& bytes = userZones_[static_cast<size_t>(zone) % kUserZones];
  return {bytes.begin(), bytes.end()};
}

void SecureMemoryCard::SetUserZone(int zone, int address, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  auto& target = userZones_[static_cast<size_t>(zone) % kUserZones];
  for (size_t i = 0; i < bytes.size(); ++i) target[(static_cast<size_t>(address) + i) % kUserZoneSize] = bytes[i];
}

uint8_t SecureMemoryCard::Fuses() const {
  std::lock_guard lock(mutex_);
  return fuses_;
}

void SecureMemoryCard::SetFuses(uint8_t fuses) {
  std::lock_guard lock(mutex_);
  // Sets the whole byte, including bits that no command can set again.
  fuses_ = fuses;
}

bool SecureMemoryCard::Authenticated() const {
  std::lock_guard lock(mutex_);
  return authenticated_;
}

}  // namespace sim
