#pragma once
// The machines: tMemory, the byte memory the processor cores reach, and tMemory_Korvet64Kb,
// the Korvet PK8020 family and the base of every other machine. The computer object, the run
// loops, the state file and the main window reach any machine only through the virtual
// operations declared here, in this order.
//
// The Korvet: an 8080 with 64 KB of RAM, a ROM, 32 memory maps that lay ROM, a system-register
// page, a device page, a keyboard area, a text area and a GZU (graphics memory) window over the
// address space, a WD279x floppy controller, an i8254 timer whose channel 0 sounds, an i8259A
// interrupt controller, and a screen of four 512 x 256 graphics pages with a text layer.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "cpu/CPU_Common.h"
#include "devices/FDC_WD279X.h"
#include "devices/Keyboard.h"
#include "devices/PIC_I8259A.h"
#include "devices/TIMER_I8253.h"
#include "lumo/LumoBitmap.h"
#include "platform/ByteStream.h"

class tComputer_I8080_Korvet;
class tFlags;

// 0 Korvet 2.0, 1 Korvet 1.1, 2 Kontur 2.0, 3 MSX 1, 4 Spectrum 48K, 5 PC/XT, 6 PC/AT,
// 7 Poisk-1, 8 PC/386; a larger value is taken as 0.
using tMachineKind = uint8_t;
constexpr tMachineKind kMachineKindLast = 8;

class tMemory {
 public:
  virtual ~tMemory() = default;
  virtual uint8_t ReadByte(uint32_t Address) = 0;
  virtual void WriteByte(uint32_t Address, uint8_t Value) = 0;
  virtual uint32_t GetDefault() { return 0; }
};

// How the machine's keyboard types a character: the key, a cell of the key matrix (which a host
// key or a click on the keyboard picture presses) unless a host key of its own is named, and
// whether Shift is held with it.
struct tCharacterKey {
  char Character = 0;
  tKeyPosition Cell;
  uint16_t HostKey = 0;
  bool Shift = false;
};

// Kind of each 256-byte page of a memory map.
enum : uint8_t { pkRAM = 0, pkROM, pkSysRegs, pkDevices, pkKeyboard, pkText, pkGZU };

// Where a memory map puts its areas; FFFFh: the map lacks the area.
struct tMapDescriptor {
  uint16_t RomSize, RomBase, SysRegs, Devices, Keyboard, Text, GZU;
  bool operator==(const tMapDescriptor&) const = default;
};

class tMemory_Korvet64Kb : public tMemory {
 public:
  static constexpr uint32_t kRamSize = 0x10000 + 8;
  static constexpr int kMaps = 32;
  static constexpr int kPages = 4;
  static constexpr int kScreenWidth = 512, kScreenHeight = 256;
  static constexpr int kTextCells = 1024, kBands = 16;
  static constexpr uint32_t kCharsetSize = 8192;
  static constexpr uint32_t kCpuClock = 2500000;

  explicit tMemory_Korvet64Kb(tComputer_I8080_Korvet* Owner);
  ~tMemory_Korvet64Kb() override;
  tMemory_Korvet64Kb(const tMemory_Korvet64Kb&) = delete;
  tMemory_Korvet64Kb& operator=(const tMemory_Korvet64Kb&) = delete;

  uint8_t ReadByte(uint32_t Address) override;
  void WriteByte(uint32_t Address, uint8_t Value) override;
  virtual void LoadCharset();
  virtual void SetKind(uint8_t Kind);
  virtual void RenderTextBand(uint8_t Page, uint8_t Band);
  virtual void BuildMemoryMaps();
  virtual void SelectMemoryMap(uint8_t Value);
  virtual uint8_t PortIn(uint16_t Port);
  virtual void PortOut(uint16_t Port, uint8_t Value);
  virtual bool InterruptHook(tCPU_StateHead* State, uint8_t Vector, uint32_t& Cycles, uint8_t* RepeatAnswer,
                             bool Trap);
  // The picture of any depth: the Korvet's is 32-bit, the Spectrum's and MSX's 4-bit.
  virtual tLumoBitmap* RenderScreen();
  virtual void SetScreenChanged(bool Value) { ScreenChanged = Value; }
  virtual bool IsScreenChanged() { return ScreenChanged; }
  virtual void SetHalftone(bool Value);
  virtual void PowerOn(tCPU_StateHead* State);
  virtual uint8_t GetVideoKind() { return 0; }
  virtual void SetVideoKind(uint8_t) {}
  virtual void Reset(bool OnePage);
  virtual bool SaveState(platform::ByteWriter& Stream);
  virtual bool LoadState(platform::ByteReader& Stream);
  virtual void MouseMove(int32_t, int32_t) {}
  virtual void MouseButton(uint8_t, int32_t, int32_t, bool) {}
  // The size the picture is shown at, and the frame bitmap's size when asked for.
  virtual void GetScreenSize(TPoint* FrameSize, TPoint& DisplaySize);
  virtual bool IsEightBit() { return true; }
  virtual int64_t GetCpuClock() { return kCpuClock; }
  // Puts the processor's memory, port and interrupt procedures for this very class into the
  // callback table, so the glue calls the machine without a virtual call, and answers the
  // class they were made for: the computer refuses a table made for another class.
  virtual const std::type_info& FillMachineCallbacks(tCPU_Callbacks& Table);
  // The pages of the current memory map that the 8080 and Z80 read and write without the
  // machine: every plain RAM page, and the ROM pages for reading (a write there goes to the
  // RAM beneath). The map follows every switch of the memory map and every new ROM; the
  // computer points the core at it whenever it binds the machine.
  virtual const tCPU_PageMap* DirectPages();
  // The x86 core's fetch pages (kFetchPageCount entries, tCPU_StateHead); none by default. The
  // computer points the core at them whenever it binds the machine.
  virtual const uint8_t* FetchPages() { return nullptr; }
  // The printable characters the machine's keyboard types, and how.
  virtual std::span<const tCharacterKey> CharacterKeys() const;
  // The text on the screen, one line per row without trailing blanks, as UTF-8.
  virtual std::string ScreenText();

  // What the run loops and the state file ask of machines with a video adapter, a guest mouse
  // driver or memory options (the PC machines); the Korvet has none of them and does nothing.
  // A run's start, before power-on: the settings that equip the machine.
  virtual void ApplyRunSettings(const tFlags&) {}
  // A run's start: the video menu's composite and Tandy marks for the adapter.
  virtual void SetVideoOptions(bool /*Composite*/, bool /*Tandy*/) {}
  // A run's start: the adapter's reset, then its clock.
  virtual void StartVideo(int32_t /*Clock*/, int32_t /*SliceRate*/, uint64_t /*Now*/) {}
  // The adapter's clock after a state load (slice rate 0) and when the automatic loop's
  // measured clock has drifted far enough.
  virtual void SetVideoClock(int32_t /*Clock*/, int32_t /*SliceRate*/, uint64_t /*Now*/) {}
  // The device turn at a slice end: the guest mouse driver's pending events, the adapter's tick.
  virtual void MouseTurn() {}
  virtual void VideoTurn(int32_t /*SlicesLeft*/, uint64_t /*Now*/) {}
  // The cycle before which the fixed loop's MouseTurn and VideoTurn would change nothing, asked
  // without changing anything; INT64_MIN where they may change something at once or it is not
  // known. What it depends on changes only in those turns and between runs.
  virtual int64_t TurnsQuietUntil() { return INT64_MIN; }
  // The adapter's chunks in a state file, after its video kind; written only for a kind other
  // than 0 and read after SetVideoKind has given the machine that kind.
  virtual bool SaveVideoState(platform::ByteWriter&) { return true; }
  virtual bool LoadVideoState(platform::ByteReader&) { return true; }
  // After a state load: the settings follow the loaded machine, so the menus and the next run
  // do too.
  virtual void WriteBackRunSettings(tFlags&) const {}
  // What a state file does not hold and the machine this one replaces (by a state load or a
  // change of class) passes on: the disks, the sound device and the slice count it runs at.
  virtual void AdoptUnsavedState(tMemory_Korvet64Kb& Old);

  // The text shown when a run starts on a machine whose ROM file could not be used; empty when
  // the machine can start as it should.
  const std::string& StartProblem() const { return StartProblem_; }
  int64_t Now() const;

  std::vector<uint8_t> RAM;
  const uint8_t* CurrentPageKinds;  // the current map's page-kind table
  uint8_t PageKindTables[kMaps][256];
  const tMapDescriptor* CurrentMap;
  tMapDescriptor Maps[kMaps];
  std::vector<uint8_t> ROM;

  // Screen.
  uint8_t PaletteRegs[16];
  uint32_t FixedColors[16];  // red in the low byte
  uint8_t TextScreen[kTextCells][2];  // {attribute, character}; attribute bit 7 = inverse
  uint8_t* PageRows[kPages][kScreenHeight];  // row 0 at the top; two pixels a byte, left high
  uint8_t* const* CpuPageRows;
  std::unique_ptr<tLumoGDI4Bitmap> Pages[kPages];
  uint8_t PaletteDirty[kPages];
  uint8_t BandMasks[kBands];  // bit n: page n must redraw the band's text
  // Rows of each page that changed since the frame last showed them, and the page the frame
  // shows (-1: none yet); a render converts only those rows of the page it shows before.
  uint8_t RowsChanged[kPages][kScreenHeight] = {};
  int8_t FramePage = -1;
  uint32_t ColorTable[16];    // the fixed colour of each palette register, red in the low byte
  uint8_t Charset[kCharsetSize];

  uint16_t MapNumber = 0, DisplayControl = 0, ColorRegister = 0, PortC = 0;
  std::unique_ptr<tFDC> FDC;  // a tFDC_WD279X on the Korvet
  std::unique_ptr<tTimer_i8254> Timer;
  std::unique_ptr<tPIC_i8259A> PIC;
  uint16_t RomBase = 0, SysRegsBase = 0, DevicesBase = 0, KeyboardBase = 0, TextBase = 0, GZUBase = 0;
  uint8_t Retrace = 2;  // 2 during the first part of a frame, 0 after it
  uint8_t AttributeLatch = 0, AttributeReadMode = 0;
  tComputer_I8080_Korvet* Owner;
  uint8_t GZULow = 0, GZUHigh = 0, GZURef = 0, GZURefHigh = 0, GZUReplace = 0, OnePageMode = 0;
  uint8_t ScreenChanged = 1;
  uint8_t MachineKind = 0;
  uint8_t FrameIrqLine = 4;
  uint8_t Halftone = 0;
  std::unique_ptr<tLumoGDI32Bitmap> FrameBitmap;
  uint8_t MouseDriverFlag = 0;
  tCPU_PageMap DirectPageMap{};

 protected:
  // Whether a state file's RAM length is one this machine runs with.
  virtual bool AcceptsRamSize(uint32_t Size) const;
  // Whether a state file's ROM length (more than 0) is one this machine's ROM can have.
  virtual bool AcceptsRomSize(uint32_t Size) const;
  void SetCpuPage();

  tKorvetKeyboard& Keyboard;
  std::string StartProblem_;

 private:
  uint8_t ReadSysReg(uint16_t Offset, uint32_t Address);
  void WriteSysReg(uint16_t Offset, uint32_t Address, uint8_t Value);
  uint8_t ReadDevice(uint16_t Offset, uint32_t Address);
  void WriteDevice(uint16_t Offset, uint32_t Address, uint8_t Value);
  void WritePortC(uint8_t Value);
  tFDC_WD279X& Wd() { return static_cast<tFDC_WD279X&>(*FDC); }
  // Screen side.
  void BuildPages();
  void ResetScreen();
  void WriteColorRegister(uint8_t Value);
  void WritePaletteRegister(uint8_t Value);
  void WriteDisplayControl(uint8_t Value);
  uint8_t ReadGZU(uint16_t Offset) const;
  void WriteGZU(uint16_t Offset, uint8_t Value);
  uint8_t ReadText(uint16_t Cell);
  void WriteText(uint16_t Cell, uint8_t Value);
  void UpdatePagePalette(int Page);
};
