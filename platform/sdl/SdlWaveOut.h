#pragma once
// The host's sound output through SDL2's audio subsystem: 8-bit unsigned mono at 44,100 Hz,
// its callback draining the emulator's ring of blocks.

#include <memory>

#include "platform/WaveOut.h"

namespace platform {

std::unique_ptr<WaveOutput> MakeSdlWaveOutput();
// Makes the waveOut device of every sound channel use SDL from now on.
void UseSdlWaveOutput();

}  // namespace platform
