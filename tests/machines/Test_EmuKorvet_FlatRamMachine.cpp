// What the Spectrum 48K and the MSX 1 share: the machine kind's class, flat RAM without ROM in
// every map, a 256 x 192 screen drawn in every frame, and their state files.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "tests/machines/Z80MachineRig.h"

namespace {

// Each test runs once for each rig. The rig is a base class that depends on the template
// parameter, so its members have to be reached through this->, or the compiler would not look for
// them there.
template <class Rig>
class FlatRamMachines : public testing::Test, public Rig {};

using Rigs = testing::Types<Z80MachineRig<tMemory_Spectrum48K, 4>, Z80MachineRig<tMemory_MSX1, 3>>;
TYPED_TEST_SUITE(FlatRamMachines, Rigs);

TYPED_TEST(FlatRamMachines, TheKindHasItsOwnClassAndCallbackTable) {
  tMemory_Korvet64Kb& m = *this->computer.Machine;
  EXPECT_EQ(typeid(m), typeid(this->Machine()));
  EXPECT_EQ(*this->computer.CallbacksClass, typeid(m));
  EXPECT_TRUE(m.StartProblem().empty()) << m.StartProblem();
  // With no ROM there is no ROM file to miss, which fits the empty StartProblem above.
  EXPECT_TRUE(m.ROM.empty());
}

TYPED_TEST(FlatRamMachines, AfterResetEveryAddressIsRamHoldingZero) {
  auto& m = this->Machine();
  m.Reset(false);
  m.SetKind(m.MachineKind);
  // ASSERT stops at the first wrong byte, where EXPECT could report up to 65536 of them.
  for (uint32_t a = 0; a < 0x10000; ++a) ASSERT_EQ(m.ReadByte(a), 0) << a;
  // Both ends of the address space and both sides of 4000h, where a real Spectrum's ROM ends:
  // writes must stick below it too.
  for (uint32_t a : {0x0000u, 0x3FFFu, 0x4000u, 0xFFFFu}) {
    m.WriteByte(a, 0xA5);
    EXPECT_EQ(m.ReadByte(a), 0xA5) << a;
  }
  m.WriteByte(0x12345, 0x5A);
  EXPECT_EQ(m.ReadByte(0x2345), 0x5A) << "addresses wrap at 64 KB";
}

TYPED_TEST(FlatRamMachines, EveryMapIsFlatRamAndMapZeroStays) {
  auto& m = this->Machine();
  for (int map = 0; map < tMemory_Korvet64Kb::kMaps; ++map)
    for (int page = 0; page < 256; ++page) ASSERT_EQ(m.PageKindTables[map][page], pkRAM);
  // On the Korvet 04h, being 1 << 2, would select map 1. Here the map number must stay 0 whatever
  // is written.
  for (uint8_t value : {0x00, 0x04, 0x7C, 0xFF}) {
    m.SelectMemoryMap(value);
    EXPECT_EQ(m.MapNumber, 0);
    EXPECT_EQ(m.CurrentPageKinds, m.PageKindTables[0]);
    EXPECT_EQ(m.CurrentMap->RomBase, 0xFFFF);
    EXPECT_EQ(m.CurrentMap->Devices, 0xFFFF);
  }
}

TYPED_TEST(FlatRamMachines, ScreenIs256By192AndAlwaysChanged) {
  auto& m = this->Machine();
  TPoint frame, display;
  m.GetScreenSize(&frame, display);
  EXPECT_EQ(display, (TPoint{256, 192}));
  EXPECT_EQ(frame, (TPoint{256, 192}));
  // Clearing the flag must have no effect, so that every frame is drawn.
  m.SetScreenChanged(false);
  EXPECT_TRUE(m.IsScreenChanged());
  tLumoBitmap* screen = m.RenderScreen();
  // This has to be an ASSERT, because the lines below dereference the pointer; the cast also gives
  // null when no bitmap is returned.
  ASSERT_NE(dynamic_cast<tLumoGDI4Bitmap*>(screen), nullptr);
  EXPECT_EQ(screen->Width, 256);
  EXPECT_EQ(screen->Height, 192);
}

// The offsets follow from the layout: the CPU kind at 0, the chunk at 1 to 63, the machine kind at
// 64, the length at 65 to 68 and the RAM from 69.
TYPED_TEST(FlatRamMachines, StateFileKeepsRamAndRefusesAnotherRamLength) {
  auto& m = this->Machine();
  m.RAM[0x0000] = 0xC3;
  m.RAM[0xFFFF] = 0x76;
  std::vector<uint8_t> file = this->computer.SaveMachineState();
  ASSERT_FALSE(file.empty());
  // CPU kind, the Z80's 63-byte chunk, the machine kind, then the RAM length.
  ASSERT_EQ(file[0], ckZ80);
  ASSERT_EQ(file[64], m.MachineKind);
  uint32_t length = 0;
  std::memcpy(&length, &file[65], 4);
  ASSERT_EQ(length, tMemory_Korvet64Kb::kRamSize);
  // Spoilt after saving, so that C3h can only come back from the file.
  m.RAM[0x0000] = 0;
  ASSERT_TRUE(this->computer.LoadMachineState(file));
  // Read through Machine() again and not through m, which stays right even if loading replaces the
  // object.
  EXPECT_EQ(this->Machine().RAM[0x0000], 0xC3);
  EXPECT_EQ(this->Machine().RAM[0xFFFF], 0x76);

  // The same file with a shorter RAM row and length: refused, the machine left as it was.
  std::vector<uint8_t> shorter(file.begin(), file.begin() + 65);
  const uint32_t shortLength = 0x10000;
  shorter.insert(shorter.end(), reinterpret_cast<const uint8_t*>(&shortLength), reinterpret_cast<const uint8_t*>(&shortLength) + 4);
  shorter.insert(shorter.end(), file.begin() + 69, file.begin() + 69 + shortLength);
  // Skips the whole original RAM row, so everything after it stays intact and the RAM length is
  // the only thing that differs. The shortened row lacks just the eight bytes past 64 KB.
  shorter.insert(shorter.end(), file.begin() + 69 + tMemory_Korvet64Kb::kRamSize, file.end());
  tMemory_Korvet64Kb* before = this->computer.Machine.get();
  EXPECT_FALSE(this->computer.LoadMachineState(shorter));
  EXPECT_EQ(this->computer.Machine.get(), before);
}

}  // namespace
