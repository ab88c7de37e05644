/*
 * Lambdas in the core's callback table find the bench through Owner and hand each access to a
 * private handler: Read and Write offer the address to the adapter first and fall back to Memory,
 * In and Out turn ports into adapter calls, and Hook answers software interrupts. A test either
 * calls Int10 directly or gives a program to RunCom, then looks at memory, PortWrites or
 * FileBytes. The CPU state is one object outside the bench, and the constructor points it at the
 * newest bench, so benches are used one at a time.
 */
#pragma once
// The bench the video BIOS runs on until the PC machine exists: 1 MB of memory with an adapter
// on the video ports (3B4h-3DFh) and its window in A0000h-BFFFFh, the x86 core, and INT 10h
// answered by Int10Dispatch, all reached through a callback table the bench fills. INT 21h
// knows just enough of DOS for a probe program to create a file, write to it and exit; the
// bytes it writes are kept. VidBench is the CGA's; VidBenchOf holds any adapter and video BIOS.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/CPU_I8086.h"
#include "devices/VID_BIOS_CGA.h"
#include "devices/VID_BIOS_EGA.h"
#include "devices/VID_BIOS_VGA.h"
#include "devices/VID_CGA.h"
#include "devices/VID_EGA.h"
#include "devices/VID_VGA.h"
#include "machines/EmuKorvetData.h"

// The CPU state keeps pointers to this object and its callback table, so a bench must stay where
// it was built and must not be copied while in use.
template <class Adapter, class VideoBios>
class VidBenchOf {
 public:
  static constexpr uint32_t kMemorySize = 0x100000;
  static constexpr uint32_t kCpuHz = 4'772'727;
  struct PortWrite {
    uint16_t Port;
    uint8_t Value;
    bool operator==(const PortWrite&) const = default;
  };

  VidBenchOf() : Memory(kMemorySize, 0) {
    tCPU_Callbacks& t = Callbacks;
    t.ReadByte = [](tCPU_StateHead* s, uint32_t a) { return Of(s).Read(a); };
    t.WriteByte = [](tCPU_StateHead* s, uint32_t a, uint8_t v) { Of(s).Write(a, v); };
    t.FetchByte = t.ReadByte;
    // The offset wraps at 64 KB before the segment is added, and Read then wraps the sum at 1 MB:
    // FFFF:0010 gives 100000h, which reads address 0.
    t.ReadSegByte = [](tCPU_StateHead* s, uint32_t g, uint32_t o) { return Of(s).Read(g * 16 + (o & 0xFFFF)); };
    t.ReadSegWord = [](tCPU_StateHead* s, uint32_t g, uint32_t o) { return Of(s).ReadWord(g, o); };
    t.ReadSegDword = [](tCPU_StateHead* s, uint32_t g, uint32_t o) {
      return uint32_t{Of(s).ReadWord(g, o)} | uint32_t{Of(s).ReadWord(g, o + 2)} << 16;
    };
    t.WriteSegByte = [](tCPU_StateHead* s, uint32_t g, uint32_t o, uint8_t v) { Of(s).Write(g * 16 + (o & 0xFFFF), v); };
    t.WriteSegWord = [](tCPU_StateHead* s, uint32_t g, uint32_t o, uint16_t v) { Of(s).WriteWord(g, o, v); };
    t.WriteSegDword = [](tCPU_StateHead* s, uint32_t g, uint32_t o, uint32_t v) {
      Of(s).WriteWord(g, o, uint16_t(v));
      Of(s).WriteWord(g, o + 2, uint16_t(v >> 16));
    };
    // The code fetches go through Fetch, which also moves EIP on; FetchByte above is a plain read
    // and leaves it alone.
    t.FetchCodeByte = [](tCPU_StateHead* s, uint32_t g, uint32_t o) { return uint8_t(Of(s).Fetch(g, o, 1)); };
    t.FetchCodeWord = [](tCPU_StateHead* s, uint32_t g, uint32_t o) { return uint16_t(Of(s).Fetch(g, o, 2)); };
    t.FetchCodeDword = [](tCPU_StateHead* s, uint32_t g, uint32_t o) { return Of(s).Fetch(g, o, 4); };
    t.PortIn = [](tCPU_StateHead* s, uint32_t p) { return Of(s).In(uint16_t(p)); };
    t.PortOut = [](tCPU_StateHead* s, uint32_t p, uint8_t v) { Of(s).Out(uint16_t(p), v); };
    // No hardware interrupt is ever delivered, so a program that waits for a timer tick would run
    // until MaxSteps.
    t.AcknowledgeInterrupt = [](tCPU_StateHead*, uint32_t&, uint8_t&) { return false; };
    t.InterruptHook = [](tCPU_StateHead* s, uint8_t vector, uint32_t&, uint8_t*, bool) { return Of(s).Hook(vector); };
    t.LinearAddress = [](uint32_t g, uint32_t o) { return g * 16 + o; };
    tCPU_StateHead& h = State.Head;
    h.Callbacks = &Callbacks;
    h.Owner = this;
    // Memory is sized once in the initialiser list and never resized, which keeps the pointer
    // given here valid.
    BindRam(h, Memory.data(), 0xA0000);  // conventional memory: the video window is never reached directly
    Reset8086(&h);
    Video.SetClock(kCpuHz, 50 * 882, 0);
  }

  // Sets the registers and calls the dispatcher as the BIOS trap would.
  bool Int10(uint16_t AX, uint16_t BX = 0, uint16_t CX = 0, uint16_t DX = 0) {
    // Only these four registers are loaded, and arguments left out become 0; a function that takes
    // others, such as ES:BP, needs them set in State beforehand.
    SetRegWord(State.EAX, AX);
    SetRegWord(State.EBX, BX);
    SetRegWord(State.ECX, CX);
    SetRegWord(State.EDX, DX);
    return Bios.Int10Dispatch(State, Font, nullptr);
  }
  // Goes through Read, so an address in the video window shows what the adapter answers. Unlike
  // Word, it does not wrap the offset at 64 KB.
  uint8_t Byte(uint32_t Segment, uint32_t Offset) { return Read(Segment * 16 + Offset); }
  uint16_t Word(uint32_t Segment, uint32_t Offset) { return ReadWord(Segment, Offset); }
  uint16_t AX() const { return RegWord(State.EAX); }
  // The data-area cells every mode set leaves, with the values of its mode.
  void ExpectModeDataArea(uint8_t Mode, uint8_t Columns, uint16_t PageSize, uint8_t ModeControl,
                          uint8_t ColorSelect) {
    EXPECT_EQ(Byte(0x40, 0x49), Mode);
    EXPECT_EQ(Word(0x40, 0x4A), Columns);
    EXPECT_EQ(Word(0x40, 0x4C), PageSize);
    EXPECT_EQ(Word(0x40, 0x4E), 0);
    EXPECT_EQ(Word(0x40, 0x50), 0) << "page 0's cursor";
    EXPECT_EQ(Word(0x40, 0x60), 0x0607) << "cursor lines 6-7";
    EXPECT_EQ(Byte(0x40, 0x62), 0);
    EXPECT_EQ(Word(0x40, 0x63), 0x3D4);
    EXPECT_EQ(Byte(0x40, 0x65), ModeControl);
    EXPECT_EQ(Byte(0x40, 0x66), ColorSelect);
  }

  // Runs a .COM program at 1000:0100 until it exits through INT 21h; false when it ran away.
  bool RunCom(const std::vector<uint8_t>& Program, uint32_t MaxSteps = 50'000'000) {
    constexpr uint32_t kSegment = 0x1000;
    // The image lands at linear 10100h, the usual .COM offset of 100h inside segment 1000h.
    for (size_t i = 0; i < Program.size(); ++i) Memory[kSegment * 16 + 0x100 + i] = Program[i];
    State.CS = State.DS = State.ES = State.SS = kSegment;
    State.EIP = 0x100;
    // No program segment prefix is built and no return address is pushed, so the program has to
    // end through function 4Ch.
    State.ESP = 0xFFFE;
    State.InhibitInterrupts = 0;
    // Exited is not cleared here: once a program has ended, another call would return true without
    // a step, so each program needs a fresh bench.
    for (uint32_t i = 0; i < MaxSteps && !Exited; ++i) Step(&State.Head);
    return Exited;
  }

  std::vector<uint8_t> Memory;
  Adapter Video;
  VideoBios Bios;
  tCPU_i8086& State = I8086State;
  tCPU_Callbacks Callbacks{};
  const uint8_t* Font = FontB8x8.data();
  // Every OUT in order, including those to ports that no case in Out handles.
  std::vector<PortWrite> PortWrites;
  std::vector<uint8_t> FileBytes;  // what the program wrote to its file
  bool Exited = false;

 private:
  static VidBenchOf& Of(tCPU_StateHead* s) { return *static_cast<VidBenchOf*>(s->Owner); }

  uint8_t Read(uint32_t Address) {
    Address &= kMemorySize - 1;
    uint8_t v = 0;
    // The adapter's false means the address is not its own; v then holds nothing of use and Memory
    // supplies the byte.
    return Video.ReadVMem(Address, v) ? v : Memory[Address];
  }
  void Write(uint32_t Address, uint8_t Value) {
    Address &= kMemorySize - 1;
    // A byte the adapter takes is not copied to Memory, so tests must look for it through Byte or
    // in Video.
    if (!Video.WriteVMem(Address, Value)) Memory[Address] = Value;
  }
  uint16_t ReadWord(uint32_t Segment, uint32_t Offset) {
    // Each byte's offset wraps by itself: a word at offset FFFFh takes its high byte from offset 0
    // of the same segment.
    return uint16_t(Read(Segment * 16 + (Offset & 0xFFFF)) | Read(Segment * 16 + ((Offset + 1) & 0xFFFF)) << 8);
  }
  void WriteWord(uint32_t Segment, uint32_t Offset, uint16_t Value) {
    Write(Segment * 16 + (Offset & 0xFFFF), uint8_t(Value));
    Write(Segment * 16 + ((Offset + 1) & 0xFFFF), uint8_t(Value >> 8));
  }
  uint32_t Fetch(uint32_t Segment, uint32_t Offset, uint32_t Width) {
    uint32_t v = 0;
    for (uint32_t k = 0; k < Width; ++k) v |= uint32_t{Read(Segment * 16 + ((Offset + k) & 0xFFFF))} << (8 * k);
    // Only the low 16 bits advance: IP FFFFh with Width 2 becomes 0001h, and the upper half of EIP
    // is kept.
    State.EIP = (State.EIP & 0xFFFF0000u) | ((State.EIP + Width) & 0xFFFF);
    return v;
  }

  uint8_t In(uint16_t Port) {
    Adapter& c = Video;
    switch (Port) {
      case 0x3B4: case 0x3D4: return c.GetCrtcIndex();
      case 0x3B5: case 0x3D5: return c.GetCrtcData();
      // The cycle count gives the adapter the current time, so a program polling for retrace sees
      // the status change as it runs.
      case 0x3BA: case 0x3DA: return c.ReadStatus(int64_t(State.Head.Cycles));
      case 0x3C0: return c.GetAttributeIndex();
      case 0x3C1: return c.GetAttributeData();
      case 0x3C2: return c.GetMiscOutput();
      case 0x3C3: return c.GetVideoEnable();
      case 0x3C4: return c.GetSequencerIndex();
      case 0x3C5: return c.GetSequencerData();
      case 0x3C7: return c.GetDacReadIndex();
      case 0x3C8: return c.GetDacWriteIndex();
      case 0x3C9: return c.ReadDacData();
      case 0x3CE: return c.GetGraphicsIndex();
      case 0x3CF: return c.GetGraphicsData();
      case 0x3D8: return c.GetModeControl();
      case 0x3D9: return c.GetColorSelect();
      case 0x3DB: return c.GetLightPenClear();
      case 0x3DC: return c.GetLightPenPreset();
      default: return 0xFF;
    }
  }
  void Out(uint16_t Port, uint8_t V) {
    PortWrites.push_back({Port, V});
    Adapter& c = Video;
    switch (Port) {
      case 0x3B4: case 0x3D4: c.SetCrtcIndex(V); break;
      case 0x3B5: case 0x3D5: c.SetCrtcData(V); break;
      case 0x3BA: case 0x3DA: c.SetStatus(V); break;
      case 0x3C0: c.WriteAttributePort(V); break;
      case 0x3C1: c.SetAttributeData(V); break;
      case 0x3C2: c.SetMiscOutput(V); break;
      case 0x3C3: c.SetVideoEnable(V); break;
      case 0x3C4: c.SetSequencerIndex(V); break;
      case 0x3C5: c.SetSequencerData(V); break;
      case 0x3C7: c.SetDacReadIndex(V); break;
      case 0x3C8: c.SetDacWriteIndex(V); break;
      case 0x3C9: c.WriteDacData(V); break;
      case 0x3CE: c.SetGraphicsIndex(V); break;
      case 0x3CF: c.SetGraphicsData(V); break;
      case 0x3D8: c.SetModeControl(V); break;
      case 0x3D9: c.SetColorSelect(V); break;
      case 0x3DB: c.SetLightPenClear(V); break;
      case 0x3DC: c.SetLightPenPreset(V); break;
      default: break;
    }
  }

  bool Hook(uint8_t Vector) {
    if (Vector == 0x10) {
      // The result is dropped, so a function the dispatcher refuses still counts as a handled
      // interrupt; a test that needs the answer calls Int10 instead.
      Bios.Int10Dispatch(State, Font, nullptr);
      return true;
    }
    if (Vector != 0x21) return false;
    switch (RegHigh(State.EAX)) {
      case 0x3C: SetRegWord(State.EAX, 5); break;  // create: handle 5
      case 0x3E: break;                            // close
      // The handle in BX is not looked at: all writes are appended to FileBytes. With DX = FFFEh
      // and CX = 4 the offsets read are FFFEh, FFFFh, 0 and 1.
      case 0x40:                                   // write CX bytes from DS:DX
        for (uint32_t i = 0; i < RegWord(State.ECX); ++i)
          FileBytes.push_back(Read((State.DS & 0xFFFF) * 16 + ((RegWord(State.EDX) + i) & 0xFFFF)));
        // AX equal to CX tells the program that the whole block was written.
        SetRegWord(State.EAX, RegWord(State.ECX));
        break;
      case 0x4C: Exited = true; break;
      default: break;
    }
    // Carry clear means success to a DOS caller; functions not listed above report it too, with AX
    // unchanged.
    State.EFLAGS &= ~kX86_CF;
    return true;
  }
};

using VidBenchEga = VidBenchOf<tVID_EGA, tVID_BIOS_EGA>;
using VidBenchVga = VidBenchOf<tVID_VGA, tVID_BIOS_VGA>;

// The CGA's bench, its adapter also named as such.
class VidBench : public VidBenchOf<tVID_CGA, tVID_BIOS_CGA> {
 public:
  // A second name for the base's Video, not another adapter, so changes through either are seen by
  // both.
  tVID_CGA& Cga = Video;
};
