// The MSX 1: its ports as the MSX assigns them (only the low byte counts), the video chip
// through 98h and 99h, the timer at 84h-87h, the keyboard row through AAh and A9h, and what a
// state load leaves of the video chip.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/Keyboard.h"
#include "tests/machines/Z80MachineRig.h"
#include "tests/support/FourBitPixels.h"

namespace {

class MSX1 : public testing::Test, public Z80MachineRig<tMemory_MSX1, 3> {};

TEST_F(MSX1, PortsWithoutADevice) {
  struct Case {
    uint16_t port;
    uint8_t value;
  };
  const Case cases[] = {
      {0x0090, 0xFD}, {0x0087, 0x00}, {0x00A8, 0xFF}, {0x00AB, 0xFF}, {0x0000, 0xFF}, {0x00FE, 0xFF},
      {0x1290, 0xFD}, {0xFF87, 0x00},
  };
  for (const Case& c : cases) EXPECT_EQ(Machine().PortIn(c.port), c.value) << std::hex << c.port;
}

TEST_F(MSX1, VideoChipOnPorts98And99) {
  // LD A,00h; OUT (99h),A; LD A,40h; OUT (99h),A: write address 0000h; then two data bytes;
  // then the address again for reading, and R7 := F4h.
  RunCode({0x3E, 0x00, 0xD3, 0x99, 0x3E, 0x40, 0xD3, 0x99, 0x3E, 0x5A, 0xD3, 0x98, 0x3E, 0xA5, 0xD3, 0x98,
           0x3E, 0x00, 0xD3, 0x99, 0xD3, 0x99, 0xDB, 0x98, 0x32, 0x00, 0x90, 0xDB, 0x98, 0x32, 0x01, 0x90,
           0xDB, 0x99, 0x32, 0x02, 0x90, 0x3E, 0xF4, 0xD3, 0x99, 0x3E, 0x87, 0xD3, 0x99});
  const tVID_TMS9918& v = Machine().Video;
  EXPECT_EQ(v.VRAM[0], 0x5A);
  EXPECT_EQ(v.VRAM[1], 0xA5);
  EXPECT_EQ(Machine().RAM[0x9000], 0x5A);
  EXPECT_EQ(Machine().RAM[0x9001], 0xA5);
  EXPECT_EQ(Machine().RAM[0x9002], 0x00) << "status";
  EXPECT_EQ(v.Registers[7], 0xF4);
  EXPECT_EQ(v.Address, 2);
}

TEST_F(MSX1, OnlyTheLowByteOfThePortCounts) {
  Machine().PortOut(0x3499, 0x00);
  Machine().PortOut(0x0199, 0x40);
  Machine().PortOut(0x1298, 0x77);
  EXPECT_EQ(Machine().Video.VRAM[0], 0x77) << "1298h is the data port";
  Machine().PortOut(0xFFAA, 0x06);
  EXPECT_EQ(Machine().PortIn(0x00AA), 0x06);
  EXPECT_EQ(Machine().PortIn(0x55AA), 0x06);
  // IN A,(n) puts A on the high lines: A = 12h with port 99h still reads the status.
  RunCode({0x3E, 0x12, 0xDB, 0x99, 0x32, 0x00, 0x90});
  EXPECT_EQ(Machine().RAM[0x9000], 0x00);
}

TEST_F(MSX1, KeyboardRowLatchAndRead) {
  Machine().PortOut(0xAA, 0x05);
  EXPECT_EQ(Machine().PortIn(0xAA), 0x05);
  EXPECT_EQ(Machine().PortIn(0xA9), host.Keyboard.ReadMSXRow(5));
  Machine().PortOut(0xAB, 0x00);
  EXPECT_EQ(Machine().PortIn(0xAA), 0x05) << "port ABh changes nothing";
  Machine().PortOut(0xAA, 0xF0);
  host.Keyboard.HostKeyDown('0');
  EXPECT_EQ(Machine().PortIn(0xA9), host.Keyboard.ReadMSXRow(0)) << "the row is the latch's low nibble";
}

// The documented MSX keyboard matrix puts the digit keys 0-7 on row 0, bit n for key n, and
// a key held reads as a cleared bit. The keyboard model answers only the 0 key, at that place,
// as a set bit on an otherwise clear row.
TEST_F(MSX1, KeyboardAgainstTheDocumentedMatrix) {
  struct Case {
    const char* key;
    uint16_t vk;
    uint8_t row, bit;  // in the documented matrix
    uint8_t reads;     // what the model answers with the key held
  };
  const Case cases[] = {
      {"0", '0', 0, 0, 0x01},  {"1", '1', 0, 1, 0x00},  {"7", '7', 0, 7, 0x00},   {"8", '8', 1, 0, 0x00},
      {"A", 'A', 2, 6, 0x00},  {"Z", 'Z', 5, 7, 0x00},  {"SPACE", 32, 8, 0, 0x00}, {"RETURN", 13, 7, 7, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    host.Keyboard.HostKeyDown(c.vk);
    for (uint8_t row = 0; row < 11; ++row) {
      Machine().PortOut(0xAA, row);
      EXPECT_EQ(Machine().PortIn(0xA9), row == c.row ? c.reads : 0x00) << "row " << int(row);
    }
    host.Keyboard.HostKeyUp(c.vk);
    Machine().PortOut(0xAA, c.row);
    EXPECT_EQ(Machine().PortIn(0xA9), 0x00) << "nothing held";
  }
}

TEST_F(MSX1, TimerOnPorts84To87RunsAtTwoMegahertz) {
  for (int n = 0; n < 3; ++n) EXPECT_EQ(Machine().Timer->Channel(n)->InputClock, 2000000u) << n;
  Machine().Timer->SetCpuClock(2000000, 0);
  computer.CPUState->Cycles = 0;
  // Channel 2, LSB then MSB, mode 2, binary; count 1000.
  Machine().PortOut(0x87, 0xB4);
  Machine().PortOut(0x86, 0xE8);
  Machine().PortOut(0x86, 0x03);
  Machine().Timer->Channel(2)->SetGate(true, 0);
  computer.CPUState->Cycles = 300;
  const uint8_t low = Machine().PortIn(0x86), high = Machine().PortIn(0x86);
  const int count = low | high << 8;
  EXPECT_GT(count, 690);
  EXPECT_LT(count, 710) << "300 input clocks at 2 MHz, as many as processor cycles here";
}

TEST_F(MSX1, AfterResetTheScreenIsBlackAndOfTheMachinesSize) {
  Machine().Reset(false);
  auto& screen = static_cast<tLumoGDI4Bitmap&>(*Machine().RenderScreen());
  ASSERT_EQ(screen.Width, 256);
  ASSERT_EQ(screen.Height, 192);
  for (int y = 0; y < 192; ++y)
    for (int x = 0; x < 256; ++x) ASSERT_EQ(testsupport::PixelIndex(screen, x, y), 1);
  EXPECT_EQ(screen.GetPaletteColor(1), 0x000000u);
}

TEST_F(MSX1, AStateLoadLeavesTheVideoChipAndLatchesAsTheyWere) {
  Machine().PortOut(0x99, 0x00);
  Machine().PortOut(0x99, 0x40);
  Machine().PortOut(0x98, 0x11);
  Machine().PortOut(0xAA, 0x03);
  const std::vector<uint8_t> file = computer.SaveMachineState();
  ASSERT_FALSE(file.empty());
  Machine().PortOut(0x99, 0x00);
  Machine().PortOut(0x99, 0x40);
  Machine().PortOut(0x98, 0x22);
  Machine().PortOut(0x99, 0x0F);
  Machine().PortOut(0x99, 0x87);
  Machine().PortOut(0xAA, 0x08);
  Machine().RAM[0x1234] = 0x99;
  ASSERT_TRUE(computer.LoadMachineState(file));
  EXPECT_EQ(Machine().RAM[0x1234], 0x00) << "RAM is in the file";
  EXPECT_EQ(Machine().Video.VRAM[0], 0x22) << "the video chip is not";
  EXPECT_EQ(Machine().Video.Registers[7], 0x0F);
  EXPECT_EQ(Machine().PortIn(0xAA), 0x08);
}

}  // namespace
