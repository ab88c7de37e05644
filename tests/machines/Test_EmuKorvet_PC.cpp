// The PC machine: the BIOS image it lays down at power-on against the PC BIOS's documented
// layout, its memory map, A20 mask and port map, the CMOS, and the keyboard port's rules.

#include <gtest/gtest.h>

#include "machines/EmuKorvetData.h"
#include "tests/machines/PcRig.h"

namespace {

constexpr uint32_t kStubs = 0xF0200;
uint32_t Stub(uint8_t N) { return kStubs + N * 16u; }

TEST(PcMachine, TheImageHoldsWhatPcSoftwareReadsOfABios) {
  struct Case {
    uint8_t kind, model, submodel;
    const char* banner;
  };
  for (const Case c : {Case{5, 0xFF, 0x00, "QUELMAR/XT BIOS V0.15c 2007 "}, Case{6, 0xFC, 0x01, "QUELMAR/AT BIOS V0.15c 2007 "}}) {
    SCOPED_TRACE(int(c.kind));
    PcRig rig(c.kind);
    EXPECT_EQ(rig.Byte(0xFFFFE), c.model);
    EXPECT_EQ(rig.Text(0xFFFF0, 5), std::string("\xEA\x5B\xE0\x00\xF0", 5));
    EXPECT_EQ(rig.Text(0xFFFF5, 8), "10/06/07");
    EXPECT_EQ(rig.Text(0xF0000, 29), std::string(c.banner) + '\0');
    EXPECT_EQ(rig.Text(0xFE000, 28), c.banner);
    EXPECT_EQ(rig.Text(0xFE05B, 2), "\xCD\x19");
    // The system configuration table: length 8, model, submodel.
    EXPECT_EQ(rig.Word(0xF1600), 8);
    EXPECT_EQ(rig.Byte(0xF1602), c.model);
    EXPECT_EQ(rig.Byte(0xF1603), c.submodel);
    // Served interrupts trap (the timer's stub calls INT 1Ch and ends the interrupt); the
    // others return at once.
    for (uint8_t n : {0x09, 0x10, 0x13, 0x16, 0x19, 0x1A}) {
      EXPECT_EQ(rig.Dword(n * 4u), 0xF0200000u | n * 16u) << int(n);
      EXPECT_EQ(rig.Text(Stub(n), 6), std::string("\xF0\x9B\xFB\xCA\x02\x00", 6)) << int(n);
    }
    EXPECT_EQ(rig.Text(Stub(0x08), 11), "\xF0\x9B\xCD\x1C\x50\xB0\x20\xE6\x20\x58\xCF");
    for (uint8_t n : {0x05, 0x0E, 0x14, 0x17, 0x33, 0x7F}) EXPECT_EQ(rig.Byte(Stub(n)), 0xCF) << int(n);
    // The far jumps of the fixed entry points, the diskette and fixed-disk tables.
    EXPECT_EQ(rig.Text(0xFEC59, 5), "\xEA\x30\x01\x20\xF0");
    EXPECT_EQ(rig.Dword(0x1E * 4), 0xF000EFC7u);
    EXPECT_EQ(rig.Text(0xFEFC7, 11), std::string("\xAF\x02\x25\x02\x12\x1B\x6C\x00\xF6\x0F\x08", 11));
    EXPECT_EQ(rig.Dword(0x41 * 4), 0xF000E401u);
    EXPECT_EQ(rig.Word(0xFE401), 615);
    EXPECT_EQ(rig.Byte(0xFE403), 6);
    EXPECT_EQ(rig.Byte(0xFE40F), 17);
    // The upper glyph half's font at F000:FA6E, leftmost pixel in bit 7: 'A' is its own row.
    for (int row = 0; row < 8; ++row)
      EXPECT_EQ(rig.Byte(0xFFA6E + 'A' * 8 + row), tMemory_PCXT::ReverseBits(FontB8x8['A' * 8 + row]));
    // The data area: equipment, memory, the empty keyboard buffer by its offsets in 0040h.
    EXPECT_EQ(rig.Word(0x410), 0x0061);
    EXPECT_EQ(rig.Word(0x413), 0x0280);
    EXPECT_EQ(rig.Word(0x41A), 0x001E);
    EXPECT_EQ(rig.Word(0x41C), 0x001E);
    EXPECT_EQ(rig.Word(0x480), 0x001E);
    EXPECT_EQ(rig.Word(0x482), 0x003E);
    EXPECT_EQ(rig.Byte(0x449), 0x03);
    EXPECT_EQ(rig.Word(0x463), 0x03D4);
    EXPECT_TRUE(rig.host.Messages.empty());
  }
}

TEST(PcMachine, TheDriversOfTheSettingsGetTheirPartsOfTheImage) {
  PcRig rig(6);
  rig.host.Options.EMMSize = 2;
  rig.host.Options.XMMSize = 1;
  rig.host.Options.MouseSupport = true;
  rig.PowerOn();
  EXPECT_EQ(rig.Pc().RAM.size(), 0x110000u + 3 * 0x100000u);
  EXPECT_EQ(rig.Dword(0x67 * 4), 0xF1630000u);
  EXPECT_EQ(rig.Text(0xF163A, 8), "EMMXXXX0");
  EXPECT_EQ(rig.Byte(Stub(0x67)), 0xF0) << "a far jump to the stub still reaches the EMS service";
  EXPECT_EQ(rig.Text(Stub(0x7F), 4), "\xF0\x9B\xCB\x90");
  EXPECT_EQ(rig.Dword(0x7F * 4), 0xF02007E0u);
  EXPECT_EQ(rig.Dword(0x0F * 4), 0xF1700000u);
  EXPECT_EQ(rig.Text(0xF1700, 6), "\xEA\xF0\x15\x20\xF0\x90");
  EXPECT_EQ(rig.Byte(Stub(0x33)), 0xF0);
  // The page frame reads the memory beneath it until the EMS driver maps pages there.
  rig.Pc().RAM[0xD0010] = 0x5A;
  EXPECT_EQ(rig.Byte(0xD0010), 0x5A);

  tFlags back;
  rig.Pc().WriteBackRunSettings(back);
  EXPECT_EQ(back.EMMSize, 2);
  EXPECT_EQ(back.XMMSize, 1);
  EXPECT_TRUE(back.MouseSupport);
  EXPECT_FALSE(back.HMASupport);

  // The XT has no XMS entry, whatever the settings say.
  PcRig xt(5);
  xt.host.Options.XMMSize = 1;
  xt.PowerOn();
  EXPECT_EQ(xt.Byte(Stub(0x7F)), 0xCF);
}

TEST(PcMachine, MemoryKindsAndTheA20Mask) {
  PcRig rig(6);
  tMemory_PCXT& m = rig.Pc();
  m.WriteByte(0xF0000, 0x11);
  EXPECT_EQ(rig.Byte(0xF0000), 'Q') << "ROM ignores writes";
  m.WriteByte(0xB8000, 0x41);
  EXPECT_EQ(m.Video->VideoMemory[0], 0x41) << "the video window reaches the adapter";
  EXPECT_EQ(m.RAM[0xB8000], 0);
  m.WriteByte(0x100000, 0x66);
  EXPECT_EQ(m.RAM[0x000000], 0x66) << "A20 off: the write wraps to linear 0";
  m.WriteByte(0x00000, 0x77);
  EXPECT_EQ(rig.Byte(0xFFFF0 + 0x10), 0x77) << "A20 off: FFFF:0010 is linear 0";
  rig.Cpu().AddressMask = 0x1FFFFF;
  EXPECT_EQ(rig.Byte(0xFFFF0 + 0x10), 0x00) << "A20 on: the high memory area";
  m.WriteByte(0x100000, 0x66);
  EXPECT_EQ(m.RAM[0x100000], 0x66);
  EXPECT_EQ(rig.Byte(0x000000), 0x77);
  // Past the array (no EMS, no XMS) the bus floats.
  m.WriteByte(0x150000, 0x12);
  EXPECT_EQ(rig.Byte(0x150000), 0xFF);
  EXPECT_EQ(rig.Byte(0x1FFFFF), 0xFF);
}

TEST(PcMachine, SystemPortsAndTheCmos) {
  PcRig rig(6);
  tMemory_PCXT& m = rig.Pc();
  struct Case {
    uint8_t written, port61, port62;
  };
  // Port 61h reads back only while the speaker's gate is on; bit 1 follows its enable.
  for (const Case c : {Case{0x00, 0x00, 0x01}, Case{0x03, 0x03, 0x01}, Case{0x02, 0x02, 0x01}, Case{0x05, 0x05, 0x02},
                       Case{0x04, 0x00, 0x02}, Case{0x0D, 0x0D, 0x02}}) {
    m.PortOut(0x61, c.written);
    EXPECT_EQ(m.PortIn(0x61), c.port61) << int(c.written);
    EXPECT_EQ(m.PortIn(0x62), c.port62) << int(c.written);
  }
  m.PortOut(0x61, 0x80);
  EXPECT_EQ(m.PortIn(0x60), 0x4D) << "the switches of a CGA machine";
  auto cmos = [&m](uint8_t r) {
    m.PortOut(0x70, r);
    return m.PortIn(0x71);
  };
  const std::pair<uint8_t, uint8_t> documented[] = {{0x00, 0x09}, {0x0B, 0x05}, {0x0D, 0x80}, {0x10, 0x44}, {0x12, 0x00},
                                                    {0x14, 0x61}, {0x15, 0x80}, {0x16, 0x02}, {0x17, 0x00}, {0x32, 0x20}};
  for (auto [r, v] : documented) EXPECT_EQ(cmos(r), v) << int(r);
  // Register 12h names the hard-disk types by image size, C in the low nibble.
  m.FDC->GetDrive(2)->LoadImage(std::vector<uint8_t>(64'339'968).data(), 64'339'968, "");
  EXPECT_EQ(cmos(0x12), 0x02);
  m.FDC->GetDrive(3)->LoadImage(std::vector<uint8_t>(32'117'760).data(), 32'117'760, "");
  EXPECT_EQ(cmos(0x92), 0x12) << "bit 7 of the index is not part of it";

  PcRig xt(5);
  xt.Pc().PortOut(0x70, 0x10);
  EXPECT_EQ(xt.Pc().PortIn(0x71), 0xFF) << "the XT has no CMOS";
}

TEST(PcMachine, PowerOnLeavesTheCoprocessorAsFninitDoes) {
  PcRig rig(8);
  const uint8_t* image = rig.Cpu().FPUImage;
  EXPECT_EQ(image[0] | image[1] << 8, 0x037F);
  EXPECT_EQ(image[4] | image[5] << 8, 0x0000);
  EXPECT_EQ(image[8] | image[9] << 8, 0xFFFF);
  EXPECT_EQ(RegWord(rig.Cpu().SS), 0x0000);
  EXPECT_EQ(RegWord(rig.Cpu().ESP), 0x03FD);
}

TEST(PcMachine, TheBannerNamesTheMachine) {
  PcRig xt(5);
  std::string banner;
  xt.Pc().GetBiosBanner(banner);
  EXPECT_EQ(banner.substr(0, banner.find("\r\n\r\nGeneric")),
            "Quelmar/XT BIOS v.0.16 (05/07/2007)\r\n\r\nCPU 8086, RAM 640Kb, FDD, HDD, Speaker");
  PcRig at(6);
  at.host.Options.XMMSize = 2;
  at.PowerOn();
  at.Pc().GetBiosBanner(banner);
  EXPECT_NE(banner.find("CPU 286, FPU 287XL, RAM 640Kb, XMS 2Mb, FDD, HDD, Speaker"), std::string::npos) << banner;
}

// The XT's handler takes a key by pulsing bit 7 of port 61h; an AT's by ending the interrupt.
TEST(PcMachine, PortSixtyGivesEachKeyOnceToAnAtHandler) {
  for (uint8_t kind : {5, 6}) {
    SCOPED_TRACE(int(kind));
    PcRig rig(kind);
    tMemory_PCXT& m = rig.Pc();
    rig.host.Keyboard.HostKeyDown('A');
    rig.host.Keyboard.HostKeyUp('A');
    auto interrupt = [&m] {
      m.PIC->WriteData(0x00);
      m.PIC->SetLine(1, 1);
      uint32_t address = 0;
      uint8_t vector = 0;
      EXPECT_TRUE(m.PIC->Acknowledge(address, vector));
      EXPECT_EQ(vector, 0x09);
    };
    interrupt();
    EXPECT_EQ(m.PortIn(0x60), 0x1E);
    EXPECT_EQ(m.PortIn(0x60), 0x1E);
    m.PortOut(0x20, 0x20);
    interrupt();
    if (kind == 5) {
      EXPECT_EQ(m.PortIn(0x60), 0x1E) << "the XT keeps the key until port 61h takes it";
      m.PortOut(0x61, 0x80);
      m.PortOut(0x61, 0x00);
    }
    EXPECT_EQ(m.PortIn(0x60), 0x9E) << "the release";
    m.PortOut(0x20, 0x20);
    if (kind == 5) m.PortOut(0x61, 0x80), m.PortOut(0x61, 0x00);
    EXPECT_FALSE(rig.host.Keyboard.HasKeyEvents());
    EXPECT_EQ(m.PortIn(0x60), kind == 5 ? 0x00 : 0x9E) << "an empty queue";
  }
}

TEST(PcMachine, TheScreenIsTheAdaptersAndTheKindPicksIt) {
  PcRig rig(6);
  tMemory_PCXT& m = rig.Pc();
  EXPECT_EQ(m.GetVideoKind(), 1);
  TPoint frame, display;
  m.GetScreenSize(&frame, display);
  EXPECT_EQ(frame.X, 640);
  EXPECT_EQ(frame.Y, 200);
  EXPECT_EQ(display.X, 320);
  EXPECT_EQ(display.Y, 200);
  rig.Trap(0x10, 0x0E41);
  EXPECT_EQ(m.ScreenText().substr(0, 2), "A\n");
  ASSERT_NE(m.RenderScreen(), nullptr);
  EXPECT_FALSE(m.IsScreenChanged());
}

// Guest code on the PC/AT: the program at 0050:0000 runs with its stack at 0900:0100 until
// it halts; other code and data are laid straight into the array, ROM included.
class PcCode {
 public:
  PcRig rig{6};
  tCPU_i8086& s = rig.Cpu();

  void Put(uint32_t Linear, std::initializer_list<uint8_t> Bytes) {
    std::copy(Bytes.begin(), Bytes.end(), rig.Pc().RAM.begin() + Linear);
  }
  // Runs Program; true when it reached its last byte, a HLT.
  bool Run(std::initializer_list<uint8_t> Program, uint16_t Sp = 0x0100) {
    Put(0x500, Program);
    SetRegWord(s.CS, 0x0050);
    SetRegWord(s.EIP, 0);
    SetRegWord(s.SS, 0x0900);
    SetRegWord(s.ESP, Sp);
    RunSteps(&s.Head, UINT64_MAX, 200);
    return RegWord(s.CS) == 0x0050 && RegWord(s.EIP) == Program.size() - 1;
  }
};

// The straight code fetch reaches ROM and the top of conventional memory, and a far transfer
// into and out of either finds the code the machine's own path gives.
TEST(PcCodeFetch, FarCallsIntoRomAndAboveTheDirectSegmentsRunTheBytesThatLieThere) {
  PcCode pc;
  pc.Put(0xFE000, {0xB0, 0x01, 0xCB});  // F000:E000 in ROM: MOV AL,1; RETF
  const std::initializer_list<uint8_t> callRom = {0x9A, 0x00, 0xE0, 0x00, 0xF0, 0xF4};
  ASSERT_TRUE(pc.Run(callRom));
  EXPECT_EQ(RegLow(pc.s.EAX), 0x01);
  pc.Put(0xFE001, {0x02});
  ASSERT_TRUE(pc.Run(callRom));
  EXPECT_EQ(RegLow(pc.s.EAX), 0x02) << "ROM changed by the machine between runs";
  // Far jumps there and back: F000:E100 MOV AH,3; JMP 0050:0005.
  pc.Put(0xFE100, {0xB4, 0x03, 0xEA, 0x05, 0x00, 0x50, 0x00});
  ASSERT_TRUE(pc.Run({0xEA, 0x00, 0xE1, 0x00, 0xF0, 0xF4}));
  EXPECT_EQ(RegHigh(pc.s.EAX), 0x03);

  // 9F00:0000, which ends at the video memory: a CS-relative write changes the immediate of
  // the next instruction, which then runs as written.
  pc.Put(0x9F000, {0x2E, 0xC6, 0x06, 0x07, 0x00, 0x42, 0xB0, 0x00, 0xCB});
  ASSERT_TRUE(pc.Run({0x9A, 0x00, 0x00, 0x00, 0x9F, 0x88, 0xC1, 0xF4}));
  EXPECT_EQ(RegLow(pc.s.ECX), 0x42);
}

// FFFF:000E: MOV AX,imm16 with the immediate's high byte and the RETF past the megabyte, in
// the high memory area with A20 on, wrapped to linear 0 with it off.
TEST(PcCodeFetch, CodeAtTheMegabyteFollowsTheA20Gate) {
  struct Case {
    uint32_t Mask;
    uint16_t Ax;
  };
  for (const Case c : {Case{0xFFFFF, 0x1234}, Case{0x1FFFFF, 0x9934}}) {
    PcCode pc;
    pc.Put(0xFFFFE, {0xB8, 0x34});
    pc.Put(0x00000, {0x12, 0xCB});
    pc.Put(0x100000, {0x99, 0xCB});
    pc.s.AddressMask = c.Mask;
    ASSERT_TRUE(pc.Run({0x9A, 0x0E, 0x00, 0xFF, 0xFF, 0xF4})) << std::hex << c.Mask;
    EXPECT_EQ(RegWord(pc.s.EAX), c.Ax) << std::hex << c.Mask;
  }
}

// INT 60h pushes FLAGS, CS and IP below SP, SP wrapping inside the stack segment; the handler
// halts so that the frame stays.
TEST(PcCodeFetch, AnInterruptsFramePushedAtAnySp) {
  for (const uint16_t sp : {0x0100, 0x0006, 0x0004, 0x0000}) {
    PcCode pc;
    pc.Put(0x180, {0x00, 0x00, 0x60, 0x00});  // vector 60h: 0060:0000
    pc.Put(0x600, {0xF4});
    pc.Run({0xCD, 0x60, 0xF4}, sp);
    const uint32_t flags = pc.s.EFLAGS;
    ASSERT_EQ(RegWord(pc.s.CS), 0x0060) << sp;
    const uint16_t top = RegWord(pc.s.ESP);
    EXPECT_EQ(top, uint16_t(sp - 6)) << sp;
    auto word = [&](uint16_t offset) { return pc.rig.Word(0x9000 + uint16_t(top + offset)); };
    EXPECT_EQ(word(0), 0x0002) << sp;
    EXPECT_EQ(word(2), 0x0050) << sp;
    EXPECT_EQ(word(4) & ~kX86_IF, flags & 0xFFFF & ~kX86_IF) << sp;
  }
}

}  // namespace
