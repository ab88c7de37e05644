// The mouse driver as INT 33h and the host reach it, against the documented INT 33h interface:
// the host's positions held within the limits, the press and release data, the scales of the
// text and graphics modes, the handler functions, and the IRQ 7 routine that calls the guest's
// handler with the pending events.

#include <gtest/gtest.h>

#include <vector>

#include "tests/machines/PcRig.h"

namespace {

class PcMouse : public ::testing::Test {
 protected:
  PcMouse() {
    rig.host.Options.MouseSupport = true;
    rig.PowerOn();
  }
  void Mouse(uint16_t AX, uint16_t BX = 0, uint16_t CX = 0, uint16_t DX = 0) { rig.Trap(0x33, AX, BX, CX, DX); }
  uint16_t BX() { return RegWord(rig.Cpu().EBX); }
  uint16_t CX() { return RegWord(rig.Cpu().ECX); }
  uint16_t DX() { return RegWord(rig.Cpu().EDX); }
  void Click(uint8_t Button, int32_t X, int32_t Y) {
    rig.Pc().MouseButton(Button, X, Y, true);
    rig.Pc().MouseButton(Button, X, Y, false);
  }
  std::vector<uint8_t> Routine(size_t Length) {
    const auto at = rig.Pc().RAM.begin() + tMemory_PCXT::kMouseRoutine;
    return {at, at + Length};
  }
  uint32_t Line() { return rig.Pc().PIC->GetLine(7); }
  // The guest takes IRQ 7: the line is acknowledged.
  void TakeLine() { rig.Pc().PIC->SetLine(7, 0); }

  PcRig rig{6};
};

TEST(PcMouseOff, HostMotionAndIntThirtyThreeChangeNothing) {
  PcRig rig(6);
  rig.Pc().MouseMove(100, 50);
  rig.Pc().MouseButton(0, 100, 50, true);
  EXPECT_EQ(rig.Pc().MousePending, 0);
  EXPECT_EQ(rig.Pc().PIC->GetLine(7), 0u);
  EXPECT_EQ(rig.Pc().Video->PointerPosition, (TPoint{0, 0}));
  rig.Trap(0x33, 0x0000, 0x1111, 0x2222, 0x3333);
  EXPECT_EQ(rig.AX(), 0x0000);
  EXPECT_EQ(RegWord(rig.Cpu().EBX), 0x1111);
  EXPECT_EQ(rig.Byte(0xF0200 + 0x33 * 16), 0xCF) << "a return stub without the driver";
}

TEST_F(PcMouse, ResetsAnswerTheButtonsAndTheHandlerSwapHandsBackTheOldOne) {
  for (uint16_t reset : {0x0000, 0x0021}) {
    Mouse(reset, 0x1234);
    EXPECT_EQ(rig.AX(), 0xFFFF) << reset;
    EXPECT_EQ(BX(), 2) << reset;
  }
  SetRegWord(rig.Cpu().ES, 0x2000);
  Mouse(0x000C, 0, 0x001F, 0x0100);
  EXPECT_EQ(rig.Pc().MouseDriverFlag, 1);
  SetRegWord(rig.Cpu().ES, 0x3000);
  Mouse(0x0014, 0, 0x0002, 0x0200);
  EXPECT_EQ(CX(), 0x001F);
  EXPECT_EQ(RegWord(rig.Cpu().ES), 0x2000);
  EXPECT_EQ(DX(), 0x0100);
  EXPECT_EQ(rig.Pc().MouseEventMask, 0x0002);
  EXPECT_EQ(rig.Pc().MouseHandlerSegment, 0x3000);
  Mouse(0x000C, 0, 0, 0);
  EXPECT_EQ(rig.Pc().MouseDriverFlag, 0) << "no events asked for";
}

// The limits hold the host's position, in the mode's pixels: text counts one unit a pixel.
TEST_F(PcMouse, PositionsAreHeldWithinTheLimits) {
  Mouse(0x0000);
  rig.Pc().MouseMove(700, 300);
  Mouse(0x0003);
  EXPECT_EQ(CX(), 639) << "the mode's size while the limits follow it";
  EXPECT_EQ(DX(), 199);
  Mouse(0x0007, 0, 0, 100);
  Mouse(0x0008, 0, 20, 60);
  rig.Pc().MouseMove(300, 5);
  Mouse(0x0003);
  EXPECT_EQ(CX(), 100);
  EXPECT_EQ(DX(), 20);
  EXPECT_EQ(rig.Pc().Video->PointerPosition, (TPoint{100, 20}));
  rig.Pc().MouseButton(0, 300, 100, true);
  Mouse(0x0005, 0);
  EXPECT_EQ(CX(), 100);
  EXPECT_EQ(DX(), 60);
}

TEST_F(PcMouse, PressAndReleaseDataCountUntilRead) {
  Mouse(0x0000);
  Click(1, 40, 10);
  Click(1, 80, 20);
  rig.Pc().MouseButton(0, 8, 8, true);
  Mouse(0x0005, 1);
  EXPECT_EQ(rig.AX(), 0x0001) << "the left button is down";
  EXPECT_EQ(BX(), 2);
  EXPECT_EQ(CX(), 80);
  EXPECT_EQ(DX(), 20);
  Mouse(0x0005, 1);
  EXPECT_EQ(BX(), 0);
  Mouse(0x0006, 1);
  EXPECT_EQ(BX(), 2);
  Mouse(0x0005, 3, 0x1111, 0x2222);
  EXPECT_EQ(rig.AX(), 0x0001);
  EXPECT_EQ(BX(), 0);
  EXPECT_EQ(CX(), 0);
  EXPECT_EQ(DX(), 0);
}

// In a 320 x 200 graphics mode a pixel is two units across, for the functions and the handler.
TEST_F(PcMouse, GraphicsModesCountTwoUnitsAPixelAcross) {
  rig.Trap(0x10, 0x0004);
  Mouse(0x0000);
  SetRegWord(rig.Cpu().ES, 0x2000);
  Mouse(0x000C, 0, 0x0001, 0x0100);
  Mouse(0x0007, 0, 0, 638);
  for (int32_t x : {0, 1, 200, 319, 400}) {
    SCOPED_TRACE(x);
    TakeLine();
    rig.Pc().MouseMove(x, 7);
    Mouse(0x0003);
    const uint16_t units = uint16_t(std::min(x, 319) * 2);
    EXPECT_EQ(CX(), units);
    EXPECT_EQ(DX(), 7);
    EXPECT_EQ(Routine(22)[17] | Routine(22)[18] << 8, units) << "MOV CX of the handler's call";
  }
  rig.Pc().MouseButton(0, 150, 9, true);
  Mouse(0x0005, 0);
  EXPECT_EQ(CX(), 300);
  Mouse(0x000B);
  EXPECT_EQ(CX(), uint16_t(150 * 8 / 2));
  EXPECT_EQ(DX(), uint16_t(9 * 16 / 2));
  Mouse(0x000B);
  EXPECT_EQ(CX(), 0);
  rig.Pc().MouseMove(100, 4);
  Mouse(0x000B);
  EXPECT_EQ(CX(), uint16_t(-50 * 8 / 2)) << "leftwards is negative";
  // A ratio of the guest's: 8 mickeys a pixel across is two units.
  Mouse(0x000F, 0, 8, 16);
  EXPECT_EQ(rig.Pc().MouseScale, (TPoint{2, 1}));
  rig.Trap(0x10, 0x0003);
  Mouse(0x0003);
  EXPECT_EQ(CX(), 200) << "a ratio of its own stays in text modes";
}

// A move raises IRQ 7 and writes the call of the handler with the events, buttons and position;
// what comes while the line is raised goes out once the guest took it.
TEST_F(PcMouse, TheIrqSevenRoutineCallsTheHandlerWithThePendingEvents) {
  Mouse(0x0000);
  SetRegWord(rig.Cpu().ES, 0x1234);
  Mouse(0x000C, 0, 0x0002, 0x5678);
  rig.Cpu().Head.CheckInterrupts = 0;
  rig.Pc().MouseMove(0x123, 0x45);
  EXPECT_EQ(Line(), 1u);
  EXPECT_EQ(rig.Cpu().Head.CheckInterrupts, 0xFF);
  EXPECT_EQ(Routine(6), (std::vector<uint8_t>{0xEA, 0xF0, 0x15, 0x20, 0xF0, 0x90})) << "motion was not asked for";
  rig.Pc().MouseButton(0, 0x123, 0x45, true);
  rig.Pc().MouseButton(1, 0x123, 0x45, true);
  EXPECT_EQ(rig.Pc().MousePending, 0x000A) << "pending while the line is raised";
  rig.Pc().MouseTurn();
  EXPECT_EQ(rig.Pc().MousePending, 0x000A);
  TakeLine();
  rig.Pc().MouseTurn();
  EXPECT_EQ(Line(), 1u);
  EXPECT_EQ(rig.Pc().MousePending, 0);
  const std::vector<uint8_t> call = {
      0xFA, 0x50, 0x51, 0x52, 0x53, 0x55, 0x56, 0x57, 0x06, 0x1E,  // CLI; PUSH AX, CX, DX, BX, BP, SI, DI, ES, DS
      0xB8, 0x0A, 0x00,                                            // MOV AX, 000Ah: both buttons pressed
      0xBB, 0x03, 0x00,                                            // MOV BX, 0003h
      0xB9, 0x23, 0x01, 0xBA, 0x45, 0x00,                          // MOV CX, 0123h; MOV DX, 0045h
      0xBE, 0x00, 0x00, 0xBF, 0x00, 0x00,                          // MOV SI, 0; MOV DI, 0
      0x9A, 0x78, 0x56, 0x34, 0x12,                                // CALL FAR 1234:5678
      0x1F, 0x07, 0x5F, 0x5E, 0x5D, 0x5B, 0x5A, 0x59, 0x58,        // POP DS, ES, DI, SI, BP, BX, DX, CX, AX
      0xEA, 0xF0, 0x15, 0x20, 0xF0,                                // JMP FAR F020:15F0
  };
  EXPECT_EQ(Routine(call.size()), call);
  EXPECT_EQ(rig.Text(tMemory_PCXT::kMouseEoi, 7), "\x50\xB0\x20\xE6\x20\x58\xCF");
  EXPECT_EQ(rig.Dword(0x0F * 4), 0xF1700000u);
  EXPECT_EQ(rig.Pc().MouseDriverFlag, 1);
  // The middle button counts, but is no event.
  TakeLine();
  rig.Pc().MouseButton(2, 1, 1, true);
  EXPECT_EQ(rig.Pc().MousePressCount[2], 1);
  EXPECT_EQ(Routine(5), (std::vector<uint8_t>{0xEA, 0xF0, 0x15, 0x20, 0xF0}));
}

TEST_F(PcMouse, TheCursorFunctionsReachTheAdapter) {
  for (uint16_t i = 0; i < 32; ++i) rig.Pc().RAM[0x600 + 2 * i] = uint8_t(i), rig.Pc().RAM[0x601 + 2 * i] = 0xA0;
  SetRegWord(rig.Cpu().ES, 0x0000);
  Mouse(0x0009, 0xFFFE, 3, 0x0600);
  const tVID_PC_STD& v = *rig.Pc().Video;
  EXPECT_EQ(v.HotSpot, (TPoint{-2, 3}));
  EXPECT_EQ(v.ScreenMask[15], 0xA00F);
  EXPECT_EQ(v.CursorMask[0], 0xA010);
  Mouse(0x000A, 0, 0x00FF, 0x4400);
  EXPECT_EQ(v.ScreenMask[16], 0x00FF);
  EXPECT_EQ(v.CursorMask[16], 0x4400);
  Mouse(0x000A, 1, 0x1111, 0x2222);
  EXPECT_EQ(v.ScreenMask[16], 0xFFFF);
  EXPECT_EQ(v.CursorMask[16], 0x7700);
  Mouse(0x0001);
  EXPECT_EQ(v.PointerShown, 1);
  Mouse(0x0000);
  EXPECT_EQ(v.PointerShown, 0);
  EXPECT_EQ(v.CursorMask[16], 0x7700) << "the default text pointer again";
}

}  // namespace
