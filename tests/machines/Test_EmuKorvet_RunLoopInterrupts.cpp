// The instruction at which the fixed-speed loop takes an interrupt: the one at which the core
// takes it when every slice end sets the interrupt check and nothing else does.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cpu/CPU_I8086.h"
#include "tests/machines/KorvetRig.h"
#include "tests/machines/PcRig.h"

namespace {

// A PC/XT program at 1000:0100 that makes requests of lines 3 and 4, both requested for ever,
// deliverable while the core may not take them and then lets the core take them: an unmask
// with IF clear followed by STI (taken after the next instruction), by POPF or by IRET setting
// IF; both lines unmasked, so that the end of interrupt 3 lets 4 through at its IRET; the
// unmask as the instruction straight after STI; an unmask with IF set before a spin whose
// length follows the count, so that the slice ends fall on other instructions in each round.
// Its handlers note the return address at DS:BX (line 4's with bit 15 set), mask their line in
// SI's copy of the mask and end the interrupt.
const uint8_t kProgram[] = {
    0xB9, 0x58, 0x02,  // 0100 mov cx, 600
    0xBE, 0xF7, 0x00,  // 0103 mov si, 0F7h
    0x89, 0xF0,        //      mov ax, si
    0xE6, 0x21,        //      out 21h, al
    0xFB,              //      sti
    0x90, 0x90,        //      nop, nop
    0xFA,              //      cli
    0xBE, 0xF7, 0x00,  // 010E mov si, 0F7h
    0x89, 0xF0,        //      mov ax, si
    0xE6, 0x21,        //      out 21h, al
    0xB8, 0x02, 0xF2,  //      mov ax, 0F202h
    0x50,              //      push ax
    0x9D,              //      popf
    0x90,              //      nop
    0xFA,              //      cli
    0xBE, 0xF7, 0x00,  // 011C mov si, 0F7h
    0x89, 0xF0,        //      mov ax, si
    0xE6, 0x21,        //      out 21h, al
    0xB8, 0x02, 0xF2,  //      mov ax, 0F202h
    0x50,              //      push ax
    0x0E,              //      push cs
    0xB8, 0x2D, 0x01,  //      mov ax, 012Dh
    0x50,              //      push ax
    0xCF,              //      iret
    0x90,              // 012D nop
    0xFA,              //      cli
    0xBE, 0xE7, 0x00,  // 012F mov si, 0E7h
    0x89, 0xF0,        //      mov ax, si
    0xE6, 0x21,        //      out 21h, al
    0xFB,              //      sti
    0x90, 0x90,        //      nop, nop
    0xFA,              //      cli
    0xB0, 0xFF,        // 013A mov al, 0FFh
    0xE6, 0x21,        //      out 21h, al
    0xBE, 0xF7, 0x00,  //      mov si, 0F7h
    0x89, 0xF0,        //      mov ax, si
    0xFB,              //      sti
    0xE6, 0x21,        //      out 21h, al
    0x90, 0x90,        // 0146 nop, nop
    0x89, 0xF0,        //      mov ax, si
    0xE6, 0x21,        //      out 21h, al
    0x89, 0xCA,        //      mov dx, cx
    0x83, 0xE2, 0x0F,  //      and dx, 15
    0x42,              //      inc dx
    0x4A,              // 0152 dec dx
    0x75, 0xFD,        //      jnz 0152h
    0xFA,              //      cli
    0xE2, 0xAB,        //      loop 0103h
    0xEB, 0xFE,        // 0158 jmp 0158h
};
constexpr uint16_t kDone = 0x0158;

// The handler of a line: at 0200h for line 3, at 0220h for line 4, whose address it marks.
std::vector<uint8_t> Handler(uint8_t Line) {
  std::vector<uint8_t> h = {
      0x55,              // push bp
      0x89, 0xE5,        // mov bp, sp
      0x50,              // push ax
      0x8B, 0x46, 0x02,  // mov ax, [bp+2]
  };
  if (Line == 4) h.insert(h.end(), {0x80, 0xCC, 0x80});  // or ah, 80h
  h.insert(h.end(), {
                       0x89, 0x07,                 // mov [bx], ax
                       0x83, 0xC3, 0x02,           // add bx, 2
                       0x89, 0xF0,                 // mov ax, si
                       0x0C, uint8_t(1u << Line),  // or al, the line's bit
                       0x89, 0xC6,                 // mov si, ax
                       0xE6, 0x21,                 // out 21h, al
                       0xB0, 0x20,                 // mov al, 20h
                       0xE6, 0x20,                 // out 20h, al
                       0x58,                       // pop ax
                       0x5D,                       // pop bp
                       0xCF,                       // iret
                   });
  return h;
}
constexpr uint32_t kCode = 0x10000, kRecords = 0x20000;

// Puts the program, its vectors and registers in place with every line masked, IF clear and
// the check set, as a slice end leaves it.
void LoadProgram(tMemory_Korvet64Kb& Machine) {
  std::vector<uint8_t>& ram = Machine.RAM;
  std::copy(std::begin(kProgram), std::end(kProgram), ram.begin() + kCode + 0x100);
  for (uint8_t line : {3, 4}) {
    const std::vector<uint8_t> handler = Handler(line);
    std::copy(handler.begin(), handler.end(), ram.begin() + kCode + (line == 3 ? 0x200 : 0x220));
  }
  std::fill(ram.begin() + kRecords, ram.begin() + kRecords + 0x10000, 0);
  const uint8_t vectors[] = {0x00, 0x02, 0x00, 0x10, 0x20, 0x02, 0x00, 0x10};  // 0Bh, 0Ch
  std::copy(std::begin(vectors), std::end(vectors), ram.begin() + 0x0B * 4);
  tPIC_i8259A& pic = *Machine.PIC;
  pic.WriteCommand(0x13);  // edge, single, ICW4
  pic.WriteData(0x08);
  pic.WriteData(0x01);
  pic.WriteData(0xFF);
  pic.SetLine(3, 1u << 30);
  pic.SetLine(4, 1u << 30);
  tCPU_i8086& s = I8086State;
  s.CS = s.SS = 0x1000;
  s.DS = s.ES = 0x2000;
  s.EIP = 0x100;
  s.ESP = 0xFFF0;
  s.EBX = 0;
  s.EFLAGS = 0xF002;
  s.InhibitInterrupts = 0;
  s.Head.CheckInterrupts = 0xFF;
  CloseCodeWindow(s.Head);
}

std::vector<uint16_t> Records(const tMemory_Korvet64Kb& Machine) {
  std::vector<uint16_t> out;
  for (uint32_t a = kRecords; a < kRecords + (I8086State.EBX & 0xFFFF); a += 2)
    out.push_back(uint16_t(Machine.RAM[a] | Machine.RAM[a + 1] << 8));
  return out;
}

TEST(RunLoopInterrupts, TheFixedLoopTakesEveryInterruptWhereTheSliceEndsCheckAloneWouldHaveIt) {
  KorvetRig rig;
  rig.computer.SelectCpuType(ckI8086);
  int32_t budget = 0, sliceCycles = 0, slices = 0;
  rig.OnFrame = [&](int Frame) {
    if (Frame != 1) return;
    LoadProgram(*rig.computer.Machine);
    budget = rig.computer.Timing.Budget;
    sliceCycles = rig.computer.Timing.SliceCycles;
    slices = rig.computer.Timing.Slices;
  };
  rig.Run(12, 5);
  ASSERT_EQ(I8086State.EIP & 0xFFFF, kDone) << "the program has not ended";
  const std::vector<uint16_t> loop = Records(*rig.computer.Machine);

  // The same start, stepped one instruction at a time with the check set at each slice end.
  PcRig pc(5);
  LoadProgram(pc.Pc());
  tCPU_StateHead& head = I8086State.Head;
  for (int guard = 0; (I8086State.EIP & 0xFFFF) != kDone && guard < 1000000; ++guard) {
    const uint64_t start = head.Cycles;
    do Step(&head);
    while (head.Cycles < start + uint64_t(std::max(budget, 0)));
    budget -= int32_t(head.Cycles - start);
    if (budget <= 0) {
      budget = std::max(budget + sliceCycles, -sliceCycles * slices);
      head.CheckInterrupts = 0xFF;
    }
  }
  const std::vector<uint16_t> stepped = Records(pc.Pc());

  ASSERT_GT(stepped.size(), 1500u);
  EXPECT_EQ(loop, stepped);
  // Each way of letting a request through meets a pending check in some round: after STI's
  // next instruction; after POPF's next (STI's inhibition still left); after IRET; line 4 after
  // the IRET of line 3; the unmask after STI; the unmask with IF set, taken in the spin.
  for (uint16_t at : {0x010C, 0x011B, 0x012D, 0x0138, 0x8138, 0x0146, 0x0152}) {
    SCOPED_TRACE(at);
    EXPECT_NE(std::find(loop.begin(), loop.end(), at), loop.end());
  }
}

}  // namespace
