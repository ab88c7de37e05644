#pragma once
// Driving an adapter in tests as a guest and a state file do. The indexed registers of the EGA
// and VGA are written through their ports: index, then data; the attribute controller after a
// status read, index and data through 3C0h. Program writes a mode's table in the order the
// video BIOS writes it. A planar write is tried on a group after a read loaded the latch.
// Save and Load pass an adapter's chunks through a buffer.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/VID.h"
#include "devices/VID_BIOS_EGA.h"
#include "devices/VID_EGA.h"

namespace vidtest {

inline void Crtc(tVID_PC_STD& v, uint8_t Index, uint8_t Value) {
  v.SetCrtcIndex(Index);
  v.SetCrtcData(Value);
}
inline void Sequencer(tVID_PC_STD& v, uint8_t Index, uint8_t Value) {
  v.SetSequencerIndex(Index);
  v.SetSequencerData(Value);
}
inline void Graphics(tVID_PC_STD& v, uint8_t Index, uint8_t Value) {
  v.SetGraphicsIndex(Index);
  v.SetGraphicsData(Value);
}
inline void Attribute(tVID_PC_STD& v, uint8_t Index, uint8_t Value) {
  v.ReadStatus(0);
  v.WriteAttributePort(Index);
  v.WriteAttributePort(Value);
}

inline void Program(tVID_PC_STD& v, const tVideoModeRegisters& R) {
  v.SetMiscOutput(R.MiscOutput);
  Crtc(v, 0x11, 0x00);
  for (uint8_t r = 0; r < 25; ++r) Crtc(v, r, R.Crtc[r]);
  for (uint8_t r = 0; r < 5; ++r) Sequencer(v, r, R.Sequencer[r]);
  for (uint8_t r = 0; r < 9; ++r) Graphics(v, r, R.Graphics[r]);
  for (uint8_t r = 0; r < 20; ++r) Attribute(v, r, R.Attribute[r]);
}

inline uint32_t Group(const tVID& v, uint32_t N) { return ReadGroup(&v.VideoMemory[4 * N]); }
inline void PutGroup(tVID& v, uint32_t N, uint32_t G) { WriteGroup(&v.VideoMemory[4 * N], G); }

// One planar write: the registers it runs under, the data byte and the group it must leave.
struct PlanarWrite {
  const char* name;
  uint8_t mode, setReset, enable, gr3, bitMask, planes, data;
  uint32_t group;
};
// The planes of the group written hold 11h, 22h, 44h, 88h; the latch is loaded from a group of
// 0Fh, F0h, 3Ch, C3h. The adapter is in a planar mode with its window at A0000h.
constexpr uint32_t kWrittenGroup = 0x88442211, kLatchedGroup = 0xC33CF00F;
inline void ExpectPlanarWrite(tVID_PC_STD& v, const PlanarWrite& c) {
  SCOPED_TRACE(c.name);
  PutGroup(v, 7, kLatchedGroup);
  PutGroup(v, 9, kWrittenGroup);
  uint8_t b = 0;
  ASSERT_TRUE(v.ReadVMem(0xA0000 + 7, b));
  Graphics(v, 0, c.setReset);
  Graphics(v, 1, c.enable);
  Graphics(v, 3, c.gr3);
  Graphics(v, 5, c.mode);
  Graphics(v, 8, c.bitMask);
  Sequencer(v, 2, c.planes);
  v.Dirty = 0;
  ASSERT_TRUE(v.WriteVMem(0xA0000 + 9, c.data));
  EXPECT_EQ(Group(v, 9), c.group) << std::hex << Group(v, 9);
  EXPECT_EQ(v.Dirty, 1);
  EXPECT_EQ(Group(v, 7), kLatchedGroup) << "the latched group itself stays";
}

inline std::vector<uint8_t> Save(tVID& v) {
  std::vector<uint8_t> out(300'000);
  platform::ByteWriter w(out);
  EXPECT_TRUE(v.SaveState(w));
  out.resize(w.position());
  return out;
}
inline bool Load(tVID& v, const std::vector<uint8_t>& In) {
  platform::ByteReader r(In);
  return v.LoadState(r);
}
// A chunk refused leaves the adapter as it was.
inline void ExpectRefused(tVID& Target, const std::vector<uint8_t>& Bad) {
  const std::vector<uint8_t> before = Save(Target);
  EXPECT_FALSE(Load(Target, Bad));
  EXPECT_EQ(Save(Target), before) << "a refused chunk leaves the adapter as it was";
}
inline void PutU32(std::vector<uint8_t>& b, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) b[At + i] = uint8_t(V >> (8 * i));
}

}  // namespace vidtest
