/*
 * Turns a guest timer's sound settings into host sound, either by programming the PC speaker's
 * ports or by queueing sample blocks for waveOut. The speaker class stores each guest value first
 * and passes it to the ports only while Available is set. The waveOut class opens its output on
 * the first block written and then walks a ring, where a nonzero Busy marks a block still playing.
 */
#include "devices/EmuDevice.h"

#include "devices/PortIO.h"

// The setters are virtual, so resetting a speaker that is still Available also silences its ports;
// during base construction they only store the values.
void tSoundOutputDevice::Reset() {
  SetSpeakerEnable(0);
  SetGate(0);
  Mode = 0;
  Count = 0;
  Available = 1;
}

// ---------------------------------------------------------------------------------------------
// Host speaker

void tSoundOutputDevice_Speaker::SetPort61Bit(uint8_t Mask, bool On) {
  // Port 61h is read back first so that its other bits survive: switching mask 02h on turns 30h
  // into 32h.
  const uint8_t value = ReadPort(0x61);
  WritePort(0x61, On ? value | Mask : value & ~Mask);
}

void tSoundOutputDevice_Speaker::SetSpeakerEnable(uint8_t Value) {
  SpeakerEnable = Value;
  if (Available) SetPort61Bit(0x02, Value != 0);
}

void tSoundOutputDevice_Speaker::SetGate(uint8_t Value) {
  Gate = Value;
  if (Available) SetPort61Bit(0x01, Value != 0);
}

// A guest byte of 36h reaches port 43h as B6h.
void tSoundOutputDevice_Speaker::SetMode(uint8_t Value) {
  Mode = Value;
  // The host timer gets channel 2, low then high byte, and the guest's mode and BCD bits; a
  // read-back command is the guest's own business.
  if (Available && (Value & 0xC0) != 0xC0) WritePort(0x43, (Value & 0x0F) | 0xB0);
}

void tSoundOutputDevice_Speaker::SetCount(uint16_t Value) {
  Count = Value;
  if (!Available) return;
  SetHostTimerClock(InputClock);
  // Low byte first, the order SetMode selects: 04A9h goes out as A9h, then 04h.
  WritePort(0x42, static_cast<uint8_t>(Value));
  WritePort(0x42, static_cast<uint8_t>(Value >> 8));
}

void tSoundOutputDevice_Speaker::Reset() {
  tSoundOutputDevice::Reset();
  Available = IsWin9x() || ActivateSpeakerDriver();
  if (!Available) return;
  const uint8_t port61 = ReadPort(0x61);
  Gate = port61 & 0x01;
  SpeakerEnable = (port61 >> 1) & 0x01;
  SetGate(0);
  SetSpeakerEnable(0);
}

// ---------------------------------------------------------------------------------------------
// waveOut

tSoundOutputDevice_WaveOut::tSoundOutputDevice_WaveOut() : output_(platform::MakeWaveOutput()) { Reset(); }

void tSoundOutputDevice_WaveOut::Reset() {
  tSoundOutputDevice::Reset();
  Close();
  Available = output_ && output_->HasSuitableDevice();
}

bool tSoundOutputDevice_WaveOut::Open() {
  if (opened_) return true;
  ring_.Clear();
  if (!output_ || !output_->Open(ring_)) return false;
  opened_ = true;
  CurrentBuffer = 0;
  return true;
}

void tSoundOutputDevice_WaveOut::Close() {
  if (!opened_) return;
  ring_.Open.store(0);
  output_->Close();
  opened_ = false;
}

void tSoundOutputDevice_WaveOut::WriteSamples(const uint8_t (&Samples)[kBlockSamples]) {
  if (!Open()) return;
  // The search starts at the block after the last one queued and wraps, for example 3, 4, 0, 1, 2.
  uint8_t index = CurrentBuffer;
  size_t tried = 0;
  while (tried < platform::kWaveBlocks && ring_.Blocks[index].Busy.load() != 0) {
    index = static_cast<uint8_t>((index + 1) % platform::kWaveBlocks);
    ++tried;
  }
  // All five still playing: this block is dropped rather than written over one being played.
  if (tried == platform::kWaveBlocks) return;
  CurrentBuffer = index;
  platform::WaveRing::Block& block = ring_.Blocks[index];
  for (size_t i = 0; i < kBlockSamples; ++i) block.Samples[i] = Samples[i] != 0 ? 127 : 0;
  // Busy is raised before the block is handed over; set afterwards, it could overwrite a
  // completion and leave the block busy.
  block.Busy.store(1);
  output_->Write(index);
  CurrentBuffer = static_cast<uint8_t>((index + 1) % platform::kWaveBlocks);
}
