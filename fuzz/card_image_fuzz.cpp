// The simulator's memory-card image loader on any file: the two-wire and the three-wire card each
// load the input as their image. A loaded image is saved and loaded again: what a card saves, it
// loads back unchanged, so saving twice gives the same file.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/require.h"
#include "fuzz/scratch_folder.h"
#include "sim/card.h"
#include "sim/cards/three_wire_card.h"
#include "sim/cards/two_wire_card.h"

namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Loads the file at `input` into a fresh card of the family; when it loads, saves it, loads the
// saved file into another fresh card and saves that too: the two saves must be equal.
template <typename CardModel>
void LoadSaveLoad(const std::string& input) {
  CardModel card;
  if (!card.LoadImage(input)) return;
  const std::string first = fuzz::ScratchFolder() + "/first.img";
  const std::string second = fuzz::ScratchFolder() + "/second.img";
  FUZZ_REQUIRE(card.SaveImage(first));
  CardModel reloaded;
  FUZZ_REQUIRE(reloaded.LoadImage(first));
  FUZZ_REQUIRE(reloaded.SaveImage(second));
  FUZZ_REQUIRE(ReadFile(first) == ReadFile(second));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = fuzz::ScratchFolder() + "/input.img";
  fuzz::WriteWholeFile(input, data, size);

  LoadSaveLoad<sim::TwoWireCard>(input);
  LoadSaveLoad<sim::ThreeWireCard>(input);
  return 0;
}
