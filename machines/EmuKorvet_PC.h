#pragma once
// The PC/XT, PC/AT and PC/386: a megabyte with the high memory area, EMS and XMS memory behind
// it, pages of four kinds, the PC port map (two interrupt controllers, the timer at 1.19 MHz
// whose channel 2 sounds, the keyboard ports, the CMOS, the disk controller at C0h-C6h, the
// video adapter's registers), a video adapter that renders the screen, and a BIOS carried out
// in host code: the image built at power-on holds only the stubs by which the guest calls it
// and what guest software reads of a PC BIOS.
//
// The files: this class's memory, ports and screen (EmuKorvet_PC.cpp), the BIOS image and
// power-on (_PCBiosImage), the service dispatcher (_PCBiosHook), the disk services
// (_PCBiosDisk), the keyboard, tick and time services (_PCBiosKeyboard), the equipment, memory,
// system and boot services (_PCBiosSystem), the keyboard's characters (_PCKeys), the mouse
// driver (_PCMouse), expanded memory (_PCEms), extended memory with the high memory area and
// A20 (_PCXms), and the machine's rows in a state file (_PCState).

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/CPU_I8086.h"
#include "devices/VID.h"
#include "devices/VID_BIOS.h"
#include "machines/EmuKorvet_Machine.h"

class tMemory_PCXT : public tMemory_Korvet64Kb {
 public:
  // The first megabyte and the high memory area; EMS and then XMS memory follow.
  static constexpr uint32_t kBaseMemory = 0x110000;
  static constexpr uint32_t kMegabyte = 0x100000;
  static constexpr uint8_t kMaxExtraMegabytes = 7;
  static constexpr uint32_t kFontLoAt = 0xF2200;
  static constexpr uint32_t kTimerHz = 1190000;
  // Page kinds, one per 4 KB.
  enum : uint8_t { kPageRAM = 0, kPageROM, kPageVideo, kPageEMS };
  // The stubs of the BIOS services: stub n at F020:(n x 10h).
  static constexpr uint16_t kStubSegment = 0xF020;
  // The IRQ 7 routine the mouse driver rewrites for every event, and its end of interrupt.
  static constexpr uint32_t kMouseRoutine = 0xF1700, kMouseEoi = 0xF17F0;
  static constexpr uint16_t kEmsHandles = 256;
  static constexpr uint8_t kXmsHandles = 127;

  explicit tMemory_PCXT(tComputer_I8080_Korvet* Owner);
  ~tMemory_PCXT() override;

  uint8_t ReadByte(uint32_t Address) override;
  void WriteByte(uint32_t Address, uint8_t Value) override;
  void BuildMemoryMaps() override;
  void SelectMemoryMap(uint8_t Value) override;
  void SetKind(uint8_t Kind) override;
  uint8_t PortIn(uint16_t Port) override;
  void PortOut(uint16_t Port, uint8_t Value) override;
  bool InterruptHook(tCPU_StateHead* State, uint8_t Vector, uint32_t& Cycles, uint8_t* RepeatAnswer,
                     bool Trap) override;
  tLumoBitmap* RenderScreen() override;
  bool IsScreenChanged() override;
  void PowerOn(tCPU_StateHead* State) override;
  uint8_t GetVideoKind() override;
  void SetVideoKind(uint8_t Kind) override;
  void Reset(bool OnePage) override;
  void GetScreenSize(TPoint* FrameSize, TPoint& DisplaySize) override;
  bool IsEightBit() override { return false; }
  int64_t GetCpuClock() override;
  const std::type_info& FillMachineCallbacks(tCPU_Callbacks& Table) override;
  // An 8080 or Z80 on a PC reaches every byte through the machine.
  const tCPU_PageMap* DirectPages() override { return &kNoDirectPages; }
  // The RAM and ROM pages, which a code fetch reads as they stand.
  const uint8_t* FetchPages() override { return FetchablePages.data(); }
  std::span<const tCharacterKey> CharacterKeys() const override;
  std::string ScreenText() override;

  void ApplyRunSettings(const tFlags& Settings) override;
  void SetVideoOptions(bool Composite, bool Tandy) override;
  void StartVideo(int32_t Clock, int32_t SliceRate, uint64_t Now) override;
  void SetVideoClock(int32_t Clock, int32_t SliceRate, uint64_t Now) override;
  void VideoTurn(int32_t SlicesLeft, uint64_t Now) override;
  int64_t TurnsQuietUntil() override;
  bool SaveVideoState(platform::ByteWriter& Stream) override;
  bool LoadVideoState(platform::ByteReader& Stream) override;
  void WriteBackRunSettings(tFlags& Settings) const override;
  bool SaveState(platform::ByteWriter& Stream) override;
  bool LoadState(platform::ByteReader& Stream) override;

  // The host mouse in frame pixels (buttons 0 left, 1 right, 2 middle); the device turn
  // delivers what the guest has not taken yet.
  void MouseMove(int32_t X, int32_t Y) override;
  void MouseButton(uint8_t Button, int32_t X, int32_t Y, bool Pressed) override;
  void MouseTurn() override;
  // Rewrites the IRQ 7 routine: a call of the guest's handler with the pending events, or
  // only the end of interrupt.
  void BuildMouseHandlerCall();
  // The array offset of the first block an XMS handle owns; -1 for a handle that is not
  // allocated or owns none.
  int32_t XmsHandleAddress(uint8_t Handle) const;

  // The memory array's EMS and XMS parts, whole megabytes 0-7 each; only a run's start (and
  // a state load) calls them, so nothing points into the old array afterwards.
  void SetEmsSize(uint8_t Megabytes);
  void SetXmsSize(uint8_t Megabytes);
  // The text the boot service shows first.
  void GetBiosBanner(std::string& Text) const;
  static uint8_t ReverseBits(uint8_t Value);

  // The 8x8 font the adapters draw text with; it lies in the BIOS image, so it follows the
  // array wherever it moves.
  virtual const uint8_t* FontLo() const { return RAM.data() + kFontLoAt; }

  uint8_t PortLatch[256] = {};
  std::unique_ptr<tPIC_i8259A> PIC2;
  uint8_t DiskStatus = 0;
  uint8_t IsAT = 1;
  std::unique_ptr<tVID_PC_STD> Video;
  std::unique_ptr<tVID_BIOS_PC> VideoBios;  // none between Reset and PowerOn
  std::vector<uint8_t> PageKinds;
  // Follows PageKinds (UpdateFetchPages) for the x86 core's fetch pages.
  std::array<uint8_t, kFetchPageCount> FetchablePages{};
  void UpdateFetchPages();
  uint8_t EmsMegabytes = 0;
  // Where the page frame's four 16 KB windows read and write: offsets into the array.
  uint32_t EmsFrame[4] = {};
  // What each window shows, and the copy function 47h keeps: a handle's list index and a
  // position in its list, or -1, -1 for the conventional memory beneath.
  struct EmsPageMapping {
    int32_t Handle = -1, Page = -1;
    bool operator==(const EmsPageMapping&) const = default;
  };
  EmsPageMapping EmsMapping[4], EmsSavedMapping[4];
  // Whether a mapping names an allocated handle and one of its pages; a window showing such a
  // mapping, or the memory beneath for -1, -1.
  bool EmsNamesPage(const EmsPageMapping& Map) const;
  void EmsShow(int Window, const EmsPageMapping& Map);
  // The EMS pages of handles 1-256 (list index = handle - 1); allocated while not empty.
  std::array<std::vector<uint16_t>, kEmsHandles> EmsHandlePages;
  uint16_t EmsFreeHandles = kEmsHandles, EmsFreePages = 0;
  uint8_t EmsPageBitmap[8192] = {};  // bit p AND 7 of byte p SHR 3: page p is allocated
  uint8_t EmsHandleNames[kEmsHandles][8] = {};
  uint8_t XmsMegabytes = 0;
  std::vector<uint8_t> XmsBlockOwner;  // the handle owning each 1 KB block, 0 when free
  uint8_t XmsHandleInUse[kXmsHandles] = {};
  uint16_t XmsFreeHandles = kXmsHandles, XmsFreeKB = 0;
  uint16_t HmaOwner = 0;  // 0 while free, else the size its holder gave
  uint8_t HmaSupport = 0;
  uint8_t MouseSupport = 0;
  // The mouse driver: the guest's handler and the events it asked for, the events not yet
  // delivered (01h motion, 02h/04h left, 08h/10h right pressed/released), the buttons down,
  // the last press and release of each button, positions in frame pixels, and how they
  // become the driver's coordinates.
  uint16_t MouseEventMask = 0, MousePending = 0, MouseHandlerSegment = 0, MouseHandlerOffset = 0;
  uint8_t MouseButtons = 0;
  TPoint MousePressPos[3], MouseReleasePos[3];
  uint16_t MousePressCount[3] = {}, MouseReleaseCount[3] = {};
  TPoint MouseMotionBase, MousePosition;
  TPoint MickeyRatio{16, 16};
  TRect MouseLimits{0, 0, 0xFFFF, 0xFFFF};
  uint8_t MouseAutoRatio = 1, MouseAutoLimits = 1;
  TPoint MouseScale{1, 1};
  // On the AT: a key a guest keyboard handler read at port 60h, taken when its end of
  // interrupt reaches port 20h; and the code port 60h gives once the queue is empty.
  uint8_t KeyReadInIrq = 0;
  uint8_t LastKeyCode = 0;

 private:
  using Service = bool (tMemory_PCXT::*)(tCPU_i8086& State, uint8_t* Repeat);
  // The service whose stub n traps; none for the stubs that serve nothing.
  static Service ServiceOf(uint8_t N);
  static std::unique_ptr<tVID_BIOS_PC> NewVideoBios(uint8_t CardKind);

  void ResizeMemory();
  void ResetExtraMemoryState();
  void ResetEmsState();
  void ResetXmsState();
  void ResetMouseState();
  // Raises IRQ 7 for a host event unless it is still raised for an earlier one.
  void RaiseMouseLine();
  // The state rows after the PC's own fixed ones: EMS, XMS, then the mouse.
  bool LoadEmsRows(platform::ByteReader& Stream);
  bool LoadXmsRows(platform::ByteReader& Stream);
  uint8_t ReadCmos(uint8_t Register);
  uint8_t ReadKeyboardPort();
  // Takes the oldest queued key (false when none, or one without a PC meaning).
  bool TakeKey(uint8_t ShiftState, uint16_t& Key);
  void WriteSystemControl(uint8_t Value);
  void EndOfInterrupt(uint8_t Value);
  tTimer_i8254_Channel& Speaker() { return *Timer->Channel(2); }

  // The image and power-on.
  void BuildBiosImage(tCPU_i8086& State);
  void BuildStubs();
  void BuildVectors();
  void BuildDataArea();
  void PutBytes(uint32_t Address, std::initializer_list<uint8_t> Bytes);
  void PutFarJump(uint32_t Address, uint16_t Segment, uint16_t Offset);
  void PutWord(uint32_t Address, uint16_t Value);
  void PutText(uint32_t Address, std::string_view Text);
  void PutVector(uint8_t N, uint16_t Segment, uint16_t Offset);
  void ProgramDevices();

  // The services, by the interrupt whose stub traps to them.
  bool ServeTrap(tCPU_i8086& State, uint32_t& Cycles, uint8_t* Repeat);
  bool ServePlain(tCPU_i8086& State, uint8_t Vector);
  bool BiosTimerTick(tCPU_i8086& State, uint8_t* Repeat);
  bool BiosKeyboardIrq(tCPU_i8086& State, uint8_t* Repeat);
  bool BiosKeyboard(tCPU_i8086& State, uint8_t* Repeat);
  bool BiosTimeOfDay(tCPU_i8086& State, uint8_t* Repeat);
  bool BiosUserTick(tCPU_i8086& State, uint8_t* Repeat);
  bool BiosEquipment(tCPU_i8086& State, uint8_t* Repeat);
  bool BiosMemorySize(tCPU_i8086& State, uint8_t* Repeat);
  bool BiosSystem(tCPU_i8086& State, uint8_t* Repeat);
  bool BiosBoot(tCPU_i8086& State, uint8_t* Repeat);
  bool BiosDisk(tCPU_i8086& State, uint8_t* Repeat);
  bool BiosMouse(tCPU_i8086& State, uint8_t* Repeat);
  bool EmsService(tCPU_i8086& State, uint8_t* Repeat);
  bool EmsDeviceHook(tCPU_i8086& State, uint8_t* Repeat);
  bool XmsMultiplexHook(tCPU_i8086& State, uint8_t* Repeat);
  bool XmsDriver(tCPU_i8086& State, uint8_t* Repeat);
  bool XmsOffered() const { return IsAT && (HmaSupport || XmsMegabytes > 0); }
  // The disk functions, after the drive was checked; AH is left as the status.
  void DiskFunction(tCPU_i8086& State, uint8_t Drive);
  void DiskTransfer(tCPU_i8086& State, uint8_t Drive, bool Write);
  void DiskParameters(tCPU_i8086& State, uint8_t Drive);
  void DiskSeek(tCPU_i8086& State, uint8_t Drive);
  bool DriveAcceptsBoot();

 protected:
  bool AcceptsRamSize(uint32_t Size) const override;
  // The page-kind entries a state of this machine holds: one per 4 KB of the array and one
  // more; none on a machine that decides its memory without them.
  virtual size_t StatePageKinds() const { return (RAM.size() >> 12) + 1; }
  bool BiosVideoForward(tCPU_i8086& State, uint8_t* Repeat);
  // Whole sectors between the drive and ES:BX onwards, Count = AL of them from the sector
  // given; AH is left as the status.
  void MoveSectors(tCPU_i8086& State, uint8_t Drive, bool Write, uint32_t Cylinder, uint32_t Head, uint32_t Sector);
  // The array bytes of Size bytes of guest memory from a linear address on, where the guest
  // reads and writes them as plain RAM and the address mask does not wrap inside them; none
  // otherwise, and then only the byte path reaches them.
  virtual uint8_t* PlainRam(uint32_t Linear, uint32_t Size);
};
