// PLACEHOLDER until the generated fonts land.
#include "machines/EmuKorvetData.h"
const std::array<uint8_t, 8192> Charset8x16{};
const std::array<uint8_t, 2048> FontB8x8{};
