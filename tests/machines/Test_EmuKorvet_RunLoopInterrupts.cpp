// The instruction at which the fixed-speed loop takes an interrupt: the one at which the core
// takes it when every slice end sets the interrupt check and nothing else does; and the slice
// ends the core's run takes in place, which must be the ones the loop takes after the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "cpu/CPU_I8086.h"
#include "devices/TIMER_I8253.h"
#include "tests/machines/KorvetRig.h"
#include "tests/machines/PcRig.h"
#include "tests/support/Assets.h"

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

// A PC/XT program at 1000:0100 of the same handlers, of long instructions (DIV, MUL, IMUL,
// IDIV, AAM; at the speeds it runs at, each longer than a slice) around requests freed
// mid-slice: the unmask with IF clear before STI and a DIV, the interrupt taken after it; the
// unmask with IF set before a DIV; the unmask before STI and a REP STOSW, the interrupt taken
// after its first iteration; a spin whose length follows the count between them.
const uint8_t kLongProgram[] = {
    0xB9, 0xC8, 0x00, //      mov cx, 200
    0xFA,             // 0103 cli
    0xBE, 0xF7, 0x00, //      mov si, 0F7h
    0x89, 0xF0,       //      mov ax, si
    0xE6, 0x21,       //      out 21h, al
    0xB8, 0xFF, 0xFF, //      mov ax, 0FFFFh
    0x31, 0xD2,       //      xor dx, dx
    0x89, 0xCF,       //      mov di, cx
    0x83, 0xCF, 0x01, //      or di, 1
    0xFB,             //      sti
    0xF7, 0xF7,       //      div di
    0x89, 0xC8,       //      mov ax, cx
    0xF7, 0xE0,       //      mul ax
    0xF7, 0xEF,       //      imul di
    0xBE, 0xE7, 0x00, //      mov si, 0E7h
    0x89, 0xF0,       //      mov ax, si
    0xE6, 0x21,       //      out 21h, al
    0x31, 0xD2,       //      xor dx, dx
    0xF7, 0xF7,       //      div di
    0xFA,             //      cli
    0xBE, 0xEF, 0x00, //      mov si, 0EFh
    0x89, 0xF0,       //      mov ax, si
    0xE6, 0x21,       //      out 21h, al
    0x51,             //      push cx
    0xBF, 0x00, 0x80, //      mov di, 8000h
    0xB9, 0x30, 0x00, //      mov cx, 48
    0xFB,             //      sti
    0xF3, 0xAB,       //      rep stosw
    0x59,             //      pop cx
    0x89, 0xCA,       //      mov dx, cx
    0x83, 0xE2, 0x0F, //      and dx, 15
    0x42,             //      inc dx
    0x4A,             // 0142 dec dx
    0x75, 0xFD,       //      jnz 0142h
    0xB8, 0x01, 0x80, //      mov ax, 8001h
    0x99,             //      cwd
    0x89, 0xCF,       //      mov di, cx
    0x83, 0xCF, 0x01, //      or di, 1
    0xF7, 0xFF,       //      idiv di
    0xD4, 0x0A,       //      aam
    0xE2, 0xAF,       //      loop 0103h
    0xEB, 0xFE,       // 0154 jmp 0154h
};
constexpr uint16_t kLongDone = 0x0154;

// The processor at 1000:0100 with IF clear, the stack below 1000:FFF0, DS and ES at 2000h.
void StartProgram() {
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

// Puts a program of those handlers, its vectors and registers in place with every line
// masked, IF clear and the check set, as a slice end leaves it.
template <const auto& Program = kProgram>
void LoadProgram(tMemory_Korvet64Kb& Machine) {
  std::vector<uint8_t>& ram = Machine.RAM;
  std::copy(std::begin(Program), std::end(Program), ram.begin() + kCode + 0x100);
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
  StartProgram();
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

// A program at 1000:0100 on the timer's interrupt (channel 0 at 200 counts, about 7 slices of
// the PC/XT) and the speaker (channel 2, on): rounds of a spin with IF set whose length follows
// the count, then with IF clear across slice ends a DIV (longer than a PC/XT slice); every 64th
// round channel 0 is given another count, the speaker and its channel's gate are switched and
// the disk controller selects drive A, B (empty: its poll is busy from then on), A, and leaves B.
// Each round starts with a DIV with IF set (DX, the last remainder, below SI: no overflow). The
// handler at 0200h notes the return address, channel 0's latched count, the display status and
// the disk controller's status after a restore at DS:BX and ends the interrupt.
const uint8_t kTimerProgram[] = {
    0xB0, 0x34, 0xE6, 0x43,                    // 0100 mov al, 34h; out 43h, al
    0xB0, 0xC8, 0xE6, 0x40, 0xB0, 0x00, 0xE6, 0x40,  // count 00C8h
    0xB0, 0xB6, 0xE6, 0x43,                    //      mov al, 0B6h; out 43h, al
    0xB0, 0x40, 0xE6, 0x42, 0xB0, 0x01, 0xE6, 0x42,  // count 0140h
    0xE4, 0x61, 0x0C, 0x03, 0xE6, 0x61,        //      in al, 61h; or al, 3; out 61h, al
    0xB9, 0xE8, 0x03,                          //      mov cx, 1000
    0xFB, 0x90, 0xF7, 0xF6,                    // 0121 sti; nop; div si
    0x89, 0xCA, 0x83, 0xE2, 0x1F, 0x42,        //      mov dx, cx; and dx, 31; inc dx
    0x4A, 0x75, 0xFD,                          // 012B dec dx; jnz 012Bh
    0xFA,                                      //      cli
    0xB8, 0xFF, 0xFF, 0x31, 0xD2,              //      mov ax, 0FFFFh; xor dx, dx
    0x89, 0xCE, 0x83, 0xCE, 0x01, 0xF7, 0xF6,  //      mov si, cx; or si, 1; div si
    0xF6, 0xC1, 0x3F, 0x75, 0x1C,              //      test cl, 3Fh; jnz 015Ch
    0xB0, 0x34, 0xE6, 0x43,                    //      mov al, 34h; out 43h, al
    0x88, 0xC8, 0x0C, 0x80, 0xE6, 0x40,        //      mov al, cl; or al, 80h; out 40h, al
    0xB0, 0x00, 0xE6, 0x40,                    //      mov al, 0; out 40h, al
    0xE4, 0x61, 0x34, 0x03, 0xE6, 0x61,        //      in al, 61h; xor al, 3; out 61h, al
    0x88, 0xC8, 0xD0, 0xC0, 0xD0, 0xC0,        //      mov al, cl; rol al, 1; rol al, 1
    0xE6, 0xC4,                                //      out 0C4h, al: 3 or 1 selects A, 2 B
    0x90, 0x90, 0x90,                          // 015C nop, nop, nop
    0xFB,                                      //      sti
    0xE2, 0xBF,                                //      loop 0121h
    0xEB, 0xFE,                                // 0162 jmp 0162h
};
const uint8_t kTimerHandler[] = {
    0x55, 0x89, 0xE5, 0x50, 0x52,              // push bp; mov bp, sp; push ax; push dx
    0x8B, 0x46, 0x02, 0x89, 0x07,              // mov ax, [bp+2]; mov [bx], ax
    0xB0, 0x00, 0xE6, 0x43,                    // mov al, 0; out 43h, al
    0xE4, 0x40, 0x88, 0x47, 0x02,              // in al, 40h; mov [bx+2], al
    0xE4, 0x40, 0x88, 0x47, 0x03,              // in al, 40h; mov [bx+3], al
    0xBA, 0xDA, 0x03, 0xEC, 0x88, 0xC4,        // mov dx, 3DAh; in al, dx; mov ah, al
    0xB0, 0x00, 0xE6, 0xC0, 0xE4, 0xC0,        // mov al, 0; out 0C0h, al; in al, 0C0h (a drive not ready: 0)
    0x89, 0x47, 0x04,                          // mov [bx+4], ax
    0x83, 0xC3, 0x06,                          // add bx, 6
    0xB0, 0x20, 0xE6, 0x20,                    // mov al, 20h; out 20h, al
    0x5A, 0x58, 0x5D, 0xCF,                    // pop dx; pop ax; pop bp; iret
};
// The keyboard's at 0240h notes the return address and the key at DS:BX, takes the key (the
// PC/XT's pulse of bit 7 of port 61h) and ends the interrupt.
const uint8_t kKeyHandler[] = {
    0x55, 0x89, 0xE5, 0x50,                    // push bp; mov bp, sp; push ax
    0x8B, 0x46, 0x02, 0x89, 0x07,              // mov ax, [bp+2]; mov [bx], ax
    0xE4, 0x60, 0x30, 0xE4, 0x89, 0x47, 0x02,  // in al, 60h; xor ah, ah; mov [bx+2], ax
    0x83, 0xC3, 0x04, 0xE4, 0x61,              // add bx, 4; in al, 61h
    0x0C, 0x80, 0xE6, 0x61,                    // or al, 80h; out 61h, al
    0x24, 0x7F, 0xE6, 0x61,                    // and al, 7Fh; out 61h, al
    0xB0, 0x20, 0xE6, 0x20,                    // mov al, 20h; out 20h, al
    0x58, 0x5D, 0xCF,                          // pop ax; pop bp; iret
};
constexpr uint16_t kTimerDone = 0x0162;

// Puts the timer program in place with lines 0 and 1 unmasked, as LoadProgram does its own.
void LoadTimerProgram(tMemory_Korvet64Kb& Machine) {
  std::vector<uint8_t>& ram = Machine.RAM;
  std::copy(std::begin(kTimerProgram), std::end(kTimerProgram), ram.begin() + kCode + 0x100);
  std::copy(std::begin(kTimerHandler), std::end(kTimerHandler), ram.begin() + kCode + 0x200);
  std::copy(std::begin(kKeyHandler), std::end(kKeyHandler), ram.begin() + kCode + 0x240);
  std::fill(ram.begin() + kRecords, ram.begin() + kRecords + 0x10000, 0);
  const uint8_t vectors[] = {0x00, 0x02, 0x00, 0x10, 0x40, 0x02, 0x00, 0x10};  // 08h, 09h
  std::copy(std::begin(vectors), std::end(vectors), ram.begin() + 0x08 * 4);
  tPIC_i8259A& pic = *Machine.PIC;
  pic.WriteCommand(0x13);
  pic.WriteData(0x08);
  pic.WriteData(0x01);
  pic.WriteData(0xFC);
  tCPU_i8086& s = I8086State;
  s.CS = s.SS = 0x1000;
  s.DS = s.ES = 0x2000;
  s.EIP = 0x100;
  s.ESP = 0xFFF0;
  s.EBX = s.EDX = 0;
  s.ESI = 1;
  s.EFLAGS = 0xF002;
  s.InhibitInterrupts = 0;
  s.Head.CheckInterrupts = 0xFF;
  CloseCodeWindow(s.Head);
}

// A program at 1000:0100 that reaches the machine with IF set between slice ends the core's run
// takes, each followed by a spin of several slices that reaches it nowhere: rounds that give
// channel 0 a new count in mode 0 (its interrupt due within the spin), switch the speaker and
// its channel's gate, unmask line 3 (requested for ever) and select a drive (B, empty, makes the
// disk controller's poll busy); each round ends with a BIOS service, which the host times with
// its clock. The timer's and the keyboard's handlers are those above (the
// timer's reads the display status); line 3's at 0280h notes its return address with bit 15
// set and masks its line again.
const uint8_t kAccessProgram[] = {
    0xB0, 0x30, 0xE6, 0x43, 0xB0, 0x40, 0xE6, 0x40,  // 0100 mov al, 30h; out 43h, al; count 0040h
    0xB0, 0x00, 0xE6, 0x40,                          //
    0xB0, 0xB6, 0xE6, 0x43, 0xB0, 0x40, 0xE6, 0x42,  //      mov al, 0B6h; out 43h, al; count 0140h
    0xB0, 0x01, 0xE6, 0x42,                          //
    0xB9, 0x58, 0x02, 0xFB,                          //      mov cx, 600; sti
    0x88, 0xC8, 0x24, 0x03, 0x74, 0x12,              // 011C mov al, cl; and al, 3; jz 0134h
    0xFE, 0xC8, 0x74, 0x1E, 0xFE, 0xC8, 0x74, 0x22,  //      dec al; jz 0144h; dec al; jz 014Ch
    0x88, 0xC8, 0xD0, 0xC0, 0xD0, 0xC0,              //      mov al, cl; rol al, 1; rol al, 1
    0xE6, 0xC4, 0xEB, 0x1E,                          //      out 0C4h, al; jmp 0152h
    0xB0, 0x30, 0xE6, 0x43, 0x88, 0xC8, 0x0C, 0x40,  // 0134 mov al, 30h; out 43h, al; mov al, cl; or al, 40h
    0xE6, 0x40, 0xB0, 0x00, 0xE6, 0x40, 0xEB, 0x0E,  //      out 40h, al; mov al, 0; out 40h, al; jmp 0152h
    0xE4, 0x61, 0x34, 0x03, 0xE6, 0x61, 0xEB, 0x06,  // 0144 in al, 61h; xor al, 3; out 61h, al; jmp 0152h
    0xE4, 0x21, 0x24, 0xF7, 0xE6, 0x21,              // 014C in al, 21h; and al, 0F7h; out 21h, al
    0x89, 0xCA, 0x83, 0xE2, 0x3F, 0x83, 0xC2, 0x28,  // 0152 mov dx, cx; and dx, 63; add dx, 40
    0x4A, 0x75, 0xFD,                                // 015A dec dx; jnz 015Ah
    0xCD, 0x11,                                      //      int 11h (a BIOS service of the host)
    0xE2, 0xBB,                                      //      loop 011Ch
    0xEB, 0xFE,                                      // 0161 jmp 0161h
};
const uint8_t kLine3Handler[] = {
    0x55, 0x89, 0xE5, 0x50,                    // push bp; mov bp, sp; push ax
    0x8B, 0x46, 0x02, 0x80, 0xCC, 0x80,        // mov ax, [bp+2]; or ah, 80h
    0x89, 0x07, 0x83, 0xC3, 0x02,              // mov [bx], ax; add bx, 2
    0xE4, 0x21, 0x0C, 0x08, 0xE6, 0x21,        // in al, 21h; or al, 8; out 21h, al
    0xB0, 0x20, 0xE6, 0x20,                    // mov al, 20h; out 20h, al
    0x58, 0x5D, 0xCF,                          // pop ax; pop bp; iret
};
constexpr uint16_t kAccessDone = 0x0161;

// Puts the access program in place as LoadTimerProgram puts its own, line 3 requested.
void LoadAccessProgram(tMemory_Korvet64Kb& Machine) {
  LoadTimerProgram(Machine);
  std::vector<uint8_t>& ram = Machine.RAM;
  std::copy(std::begin(kAccessProgram), std::end(kAccessProgram), ram.begin() + kCode + 0x100);
  std::copy(std::begin(kLine3Handler), std::end(kLine3Handler), ram.begin() + kCode + 0x280);
  const uint8_t vector[] = {0x80, 0x02, 0x00, 0x10};  // 0Bh
  std::copy(std::begin(vector), std::end(vector), ram.begin() + 0x0B * 4);
  Machine.PIC->SetLine(3, 1u << 30);
}

// A PC program at 1000:0100 around the BIOS's keyboard check, as a prompt waits for a key: it
// asks with INT 16h AH=01h, runs Body, and goes round again until a key is there, which it
// takes with AH=00h and notes at DS:BX; after two keys it ends. The BIOS's own timer and
// keyboard interrupts stay in place.
template <const auto& Body>
constexpr uint16_t kKeyLoopDone = uint16_t(0x108 + sizeof(Body) + 14);
template <const auto& Body>
void LoadKeyLoop(tMemory_Korvet64Kb& Machine) {
  constexpr uint8_t body = sizeof(Body), key = 0x08 + body;
  std::vector<uint8_t> code = {0xB4, 0x01, 0xCD, 0x16, 0x75, uint8_t(body + 2)};  // mov ah, 1; int 16h; jnz key
  code.insert(code.end(), std::begin(Body), std::end(Body));
  code.insert(code.end(), {0xEB, uint8_t(-int(key))});  // jmp 0100h
  code.insert(code.end(), {0xB4, 0x00, 0xCD, 0x16,      // key: mov ah, 0; int 16h
                           0x89, 0x07, 0x83, 0xC3, 0x02,  // mov [bx], ax; add bx, 2
                           0x83, 0xFB, 0x04,              // cmp bx, 4
                           0x72, uint8_t(-int(key + 14)), // jb 0100h
                           0xEB, 0xFE});                  // jmp $
  std::vector<uint8_t>& ram = Machine.RAM;
  std::copy(code.begin(), code.end(), ram.begin() + kCode + 0x100);
  std::fill(ram.begin() + kRecords, ram.begin() + kRecords + 0x10000, 0);
  Machine.PIC->WriteData(0xFC);  // the timer and the keyboard
  Machine.PortOut(0x43, 0x74);   // channel 1: rate generator, low byte then high
  StartProgram();
  I8086State.ES = 0xB800;  // the screen
  I8086State.EFLAGS |= kX86_IF;
}
// Bodies: interrupts off for a moment (the loop repeats exactly); a count that changes every
// round in RAM; a byte changed and put back (the loop repeats exactly); a word across two RAM
// pages whose second byte alone counts; a count in the screen's memory behind the machine;
// channel 2 given its count again every round; one byte of channel 1's two-byte count every
// round, which leaves the registers and RAM as they were but not the channel.
const uint8_t kPauseBody[] = {0xFA, 0x90, 0xFB};                               // cli; nop; sti
const uint8_t kCountBody[] = {0xFF, 0x06, 0x00, 0x80};                         // inc word [8000h]
// inc byte [8000h]; dec byte [8000h]
const uint8_t kPutBackBody[] = {0xFE, 0x06, 0x00, 0x80, 0xFE, 0x0E, 0x00, 0x80};
const uint8_t kAcrossPagesBody[] = {0x81, 0x06, 0xFF, 0x0F, 0x00, 0x01};       // add word [0FFFh], 0100h
const uint8_t kScreenBody[] = {0x26, 0xFE, 0x06, 0x00, 0x00};                  // inc byte es:[0000h]
const uint8_t kPortBody[] = {0xB0, 0xB6, 0xE6, 0x43, 0xE6, 0x42, 0xE6, 0x42};  // mov al, 0B6h; out 43h, al; out 42h, al twice
const uint8_t kHalfCountBody[] = {0xB0, 0x40, 0xE6, 0x41};                     // mov al, 40h; out 41h, al

// What a run of a program leaves that the slice ends decide: the handlers' notes, the sound
// records of every frame, the state file, the cycle count and the host clock's queries.
struct RunOutcome {
  std::vector<uint16_t> Notes;
  std::vector<std::tuple<uint8_t, uint8_t, uint8_t, int64_t, int64_t, int64_t>> Sound;
  std::vector<uint8_t> State;
  std::vector<std::vector<uint8_t>> Saved;  // the state files saved on request as it ran
  uint64_t Cycles = 0;
  int64_t Queries = 0, Slept = 0;
  uint16_t IP = 0;
  bool operator==(const RunOutcome&) const = default;
};

// With a disk in drive A, so that the controller's poll finds nothing to do, two keys pressed
// after frame 4 and let go after frame 5, drive A's door open from frame 6 to frame 8 (its
// poll busy), the real-time switch turned after frames 7 and 9, and, with SaveEvery, a state
// saved on request at every SaveEvery-th look at the host clock (inside a step too, where the
// request ends the run mid-slice).
RunOutcome RunProgram(uint8_t Kind, bool InRun, bool Sync, void (*Load)(tMemory_Korvet64Kb&), int Frames,
                      int32_t Speed, int64_t SaveEvery = 0) {
  KorvetRig rig;
  rig.flags.Overclocking = Speed;
  rig.computer.SelectMachineKind(Kind);
  const std::filesystem::path disk = rig.roms.path() / "blank.img";
  std::ofstream(disk, std::ios::binary) << std::string(1474560, '\0');
  EXPECT_TRUE(rig.computer.LoadDisk(0, disk.string()));
  rig.computer.SelectCpuType(Kind == 5 ? ckI8086 : Kind == 6 ? ckI286 : ckI386);
  rig.computer.SliceEndsInRun = InRun;
  rig.computer.SyncWithRealTime = Sync;
  // The host clock runs with the emulated one, so that what a slice end reads of it depends on
  // the cycle it is read at.
  rig.counter.Cycles = &I8086State.Head.Cycles;
  rig.counter.TicksPerCycle = 0.25;
  RunOutcome out;
  const std::filesystem::path saved = rig.computer.StateFileName(Kind);
  rig.counter.OnQuery = [&] {
    if (SaveEvery == 0 || rig.counter.Queries % SaveEvery) return;
    if (std::filesystem::exists(saved)) out.Saved.push_back(testsupport::ReadFileBytes(saved));
    std::filesystem::remove(saved);
    rig.computer.SetRequest(tComputer_I8080_Korvet::kSaveRequest, true);
  };
  rig.OnFrame = [&](int Frame) {
    if (Frame == 1) Load(*rig.computer.Machine);
    for (char key : {'A', 'B'}) {
      if (Frame == 4) rig.host.Keyboard.HostKeyDown(key);
      if (Frame == 5) rig.host.Keyboard.HostKeyUp(key);
    }
    if (Frame == 6 || Frame == 8) rig.computer.SetDriveClosed(0, Frame == 8);
    if (Frame == 7 || Frame == 9) rig.computer.SyncWithRealTime = !rig.computer.SyncWithRealTime;
    const tTimer_i8254_SoundChannel* sound = rig.computer.Machine->Timer->GetSoundChannel();
    if (Frame == 1 || !sound) return;
    for (int32_t n = 0; n < rig.computer.Timing.Slices; ++n) {
      const auto& r = sound->SliceRecords[n];
      out.Sound.emplace_back(r.WaveformChanged, r.StartLevel, r.Enable, r.HighRun, r.LowRun, r.RunningCount);
    }
  };
  rig.Run(Frames, Kind);
  out.Notes = Records(*rig.computer.Machine);
  out.State = rig.computer.SaveMachineState();
  out.Cycles = I8086State.Head.Cycles;
  out.Queries = rig.counter.Queries;
  out.Slept = rig.counter.Slept;
  out.IP = uint16_t(I8086State.EIP);
  return out;
}

// The run with the slice ends taken in the core's run and the one with every slice end on the
// full path: the same interrupts, sound records, cycles, host clock queries, sleeps and state.
void ExpectAlike(const RunOutcome& InRun, const RunOutcome& Leaving) {
  EXPECT_EQ(InRun.Notes, Leaving.Notes);
  EXPECT_EQ(InRun.Sound, Leaving.Sound);
  EXPECT_EQ(InRun.Cycles, Leaving.Cycles);
  EXPECT_EQ(InRun.Queries, Leaving.Queries);
  EXPECT_EQ(InRun.Slept, Leaving.Slept);
  EXPECT_TRUE(InRun.State == Leaving.State) << "the state files differ";
  EXPECT_TRUE(InRun.Saved == Leaving.Saved) << "the state files saved as it ran differ";
}

// Each program run with the slice ends taken in the core's run and with every slice end
// leaving it: the interrupts at the same instructions and counts, the same sound records and
// state. Pending requests freed by an IMR write or an EOI mid-slice, CLI ... STI across slice
// ends with a request pending, a timer reprogrammed mid-slice, the speaker switched, a DIV
// longer than the PC/XT's slice, long instructions that overrun the slice by one or more whole
// slices (at a speed setting that makes each machine's slice shorter than them), calls into the
// machine with IF set between the slice ends the run takes (each of which may change what
// those after it may leave out), on the PC/XT,
// the PC/AT and the PC/386, with the host clock looked at by the slice ends (real time) and
// not.
TEST(RunLoopInterrupts, SliceEndsTakenInTheCoresRunAreTheLoopsOwn) {
  struct Case {
    const char* Name;
    void (*Load)(tMemory_Korvet64Kb&);
    uint16_t Done;
    int Frames;
    size_t LeastNotes;  // words
    int32_t Speed[3];   // percent on the PC/XT, PC/AT and PC/386
    int64_t SaveEvery;  // of the host clock's looks, 0: no state saved as it runs
  };
  // Slices of 54, 9 and 10 cycles against 83-175, 16-25 and 15-27 of the long instructions.
  const Case programs[] = {
      {"requests freed mid-slice", LoadProgram<>, kDone, 12, 700, {100, 100, 100}, 0},
      {"the timer and the speaker", LoadTimerProgram, kTimerDone, 26, 3000, {100, 100, 100}, 0},
      {"long instructions", LoadProgram<kLongProgram>, kLongDone, 30, 599, {50, 5, 3}, 0},
      {"calls into the machine between slice ends", LoadAccessProgram, kAccessDone, 20, 300, {100, 100, 100}, 97},
      {"a prompt's keyboard check", LoadKeyLoop<kPauseBody>, kKeyLoopDone<kPauseBody>, 12, 1, {100, 100, 100}, 0},
      {"a prompt's keyboard check, saved", LoadKeyLoop<kPauseBody>, kKeyLoopDone<kPauseBody>, 12, 1, {100, 100, 100}, 1009},
      {"a keyboard check with RAM changing", LoadKeyLoop<kCountBody>, kKeyLoopDone<kCountBody>, 12, 1, {100, 100, 100}, 0},
      {"a keyboard check with RAM put back", LoadKeyLoop<kPutBackBody>, kKeyLoopDone<kPutBackBody>, 12, 1, {100, 100, 100}, 0},
      {"a keyboard check with RAM changing on a second page", LoadKeyLoop<kAcrossPagesBody>,
       kKeyLoopDone<kAcrossPagesBody>, 12, 1, {100, 100, 100}, 0},
      {"a keyboard check with the screen changing", LoadKeyLoop<kScreenBody>, kKeyLoopDone<kScreenBody>, 12, 1, {100, 100, 100}, 0},
      {"a keyboard check with a port access", LoadKeyLoop<kPortBody>, kKeyLoopDone<kPortBody>, 12, 1, {100, 100, 100}, 0},
      {"a keyboard check with half a count", LoadKeyLoop<kHalfCountBody>, kKeyLoopDone<kHalfCountBody>, 12, 1, {100, 100, 100}, 0},
  };
  for (const Case& c : programs)
    for (uint8_t kind : {5, 6, 8})
      for (bool sync : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.Name << ", machine " << int(kind) << (sync ? ", real time" : ""));
        const int32_t speed = c.Speed[kind == 5 ? 0 : kind == 6 ? 1 : 2];
        const RunOutcome inRun = RunProgram(kind, true, sync, c.Load, c.Frames, speed, c.SaveEvery);
        const RunOutcome leaving = RunProgram(kind, false, sync, c.Load, c.Frames, speed, c.SaveEvery);
        ASSERT_EQ(inRun.IP, c.Done) << "the program has not ended";
        ASSERT_GT(inRun.Notes.size(), c.LeastNotes);
        ExpectAlike(inRun, leaving);
      }
}

// At 1000:0100: the controller and its vector set up for the timer alone, channel 0 at 200
// counts (about 7 slices of the PC/XT), then 600 rounds of REP MOVSW, STOSW and LODSW with IF
// set whose lengths follow the round, a REP MOVSB with IF clear and a downward REP MOVSW, from
// 3000:0000 to 4000:0000. The handler at 0200h notes the return address and CX at 2000:BX and
// ends the interrupt.
const uint8_t kStringsProgram[] = {
    0xFA, 0xB0, 0x13, 0xE6, 0x20,                    // 0100 cli; mov al, 13h; out 20h, al
    0xB0, 0x08, 0xE6, 0x21, 0xB0, 0x01, 0xE6, 0x21,  //      ICW2 08h, ICW4 01h
    0xB0, 0xFE, 0xE6, 0x21,                          //      the mask: line 0 alone
    0x31, 0xC0, 0x8E, 0xD8,                          //      xor ax, ax; mov ds, ax
    0xC7, 0x06, 0x20, 0x00, 0x00, 0x02,              //      mov word [20h], 0200h
    0x8C, 0x0E, 0x22, 0x00,                          //      mov [22h], cs
    0xB0, 0x34, 0xE6, 0x43, 0xB0, 0xC8, 0xE6, 0x40,  //      mov al, 34h; out 43h, al; count 00C8h
    0xB0, 0x00, 0xE6, 0x40,                          //
    0xBB, 0x00, 0x80,                                //      mov bx, 8000h
    0xB8, 0x00, 0x30, 0x8E, 0xD8,                    //      mov ax, 3000h; mov ds, ax
    0xB8, 0x00, 0x40, 0x8E, 0xC0,                    //      mov ax, 4000h; mov es, ax
    0xBA, 0x58, 0x02,                                //      mov dx, 600
    0xFB,                                            //      sti
    0x89, 0xD1, 0x83, 0xE1, 0x1F, 0x83, 0xC1, 0x03,  // 013C mov cx, dx; and cx, 31; add cx, 3
    0x31, 0xF6, 0x31, 0xFF,                          //      xor si, si; xor di, di
    0xF3, 0xA5,                                      // 0148 rep movsw
    0x89, 0xD1, 0x83, 0xE1, 0x0F, 0x41,              //      mov cx, dx; and cx, 15; inc cx
    0x89, 0xD0,                                      //      mov ax, dx
    0xF3, 0xAB,                                      // 0152 rep stosw
    0x89, 0xD1, 0x83, 0xE1, 0x07, 0x41,              //      mov cx, dx; and cx, 7; inc cx
    0x31, 0xF6,                                      //      xor si, si
    0xF3, 0xAD,                                      // 015C rep lodsw
    0xFA, 0xB9, 0x14, 0x00,                          //      cli; mov cx, 20
    0xF3, 0xA4,                                      // 0162 rep movsb
    0xFB, 0xFD,                                      //      sti; std
    0x89, 0xD1, 0x83, 0xE1, 0x0F, 0x41,              //      mov cx, dx; and cx, 15; inc cx
    0xBE, 0x00, 0x01, 0xBF, 0x00, 0x02,              //      mov si, 100h; mov di, 200h
    0xF3, 0xA5,                                      // 0172 rep movsw
    0xFC, 0x4A, 0x75, 0xC4,                          //      cld; dec dx; jnz 013Ch
    0xEB, 0xFE,                                      // 0178 jmp 0178h
};
const uint8_t kStringsHandler[] = {
    0x55, 0x89, 0xE5, 0x1E, 0x50,        // push bp; mov bp, sp; push ds; push ax
    0xB8, 0x00, 0x20, 0x8E, 0xD8,        // mov ax, 2000h; mov ds, ax
    0x8B, 0x46, 0x02, 0x89, 0x07,        // mov ax, [bp+2]; mov [bx], ax
    0x89, 0x4F, 0x02, 0x83, 0xC3, 0x04,  // mov [bx+2], cx; add bx, 4
    0xB0, 0x20, 0xE6, 0x20,              // mov al, 20h; out 20h, al
    0x58, 0x1F, 0x5D, 0xCF,              // pop ax; pop ds; pop bp; iret
};
constexpr uint16_t kStringsDone = 0x0178;

// The strings program and its source bytes in place, started at 1000:0100 with the stack below
// 1000:FFF0.
void LoadStringsProgram(tMemory_Korvet64Kb& Machine) {
  std::vector<uint8_t>& ram = Machine.RAM;
  std::copy(std::begin(kStringsProgram), std::end(kStringsProgram), ram.begin() + kCode + 0x100);
  std::copy(std::begin(kStringsHandler), std::end(kStringsHandler), ram.begin() + kCode + 0x200);
  std::fill(ram.begin() + kRecords, ram.begin() + kRecords + 0x10000, 0);
  for (uint32_t k = 0; k < 0x400; ++k) ram[0x30000 + k] = uint8_t(k * 13 + 5);
  tCPU_i8086& s = I8086State;
  s.CS = s.SS = 0x1000;
  s.EIP = 0x100;
  s.ESP = 0xFFF0;
  s.EBX = 0;
  CloseCodeWindow(s.Head);
}

// REP MOVSW, STOSW and LODSW cut by slice ends, the timer's interrupt coming in between their
// iterations, with the slice ends taken in the core's run (between the iterations, where the
// string asks the hook itself) and with every one leaving it, on the PC/XT, the PC/AT and the
// PC/386: the interrupts between the same iterations, the same sound records, cycles and state.
TEST(RunLoopInterrupts, SliceEndsTakenBetweenTheIterationsOfAStringAreTheLoopsOwn) {
  const uint16_t repeats[] = {0x0148, 0x0152, 0x015C, 0x0172};
  for (uint8_t kind : {5, 6, 8})
    for (bool sync : {false, true}) {
      SCOPED_TRACE(testing::Message() << "machine " << int(kind) << (sync ? ", real time" : ""));
      const RunOutcome inRun = RunProgram(kind, true, sync, LoadStringsProgram, 24, 100);
      const RunOutcome leaving = RunProgram(kind, false, sync, LoadStringsProgram, 24, 100);
      ASSERT_EQ(inRun.IP, kStringsDone) << "the program has not ended";
      ExpectAlike(inRun, leaving);
      int between = 0;  // interrupts taken between two iterations of a string
      for (size_t k = 0; k + 1 < inRun.Notes.size(); k += 2)
        if (std::find(std::begin(repeats), std::end(repeats), inRun.Notes[k]) != std::end(repeats) && inRun.Notes[k + 1])
          ++between;
      EXPECT_GT(between, 50);
    }
}

}  // namespace
