#pragma once
// The running computer of every machine kind: one processor core bound through the callback
// table to one machine, the run state the run loops and the main window share, and the control
// operations the main window calls.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "cpu/CPU_Common.h"
#include "machines/EmuKorvet_Host.h"
#include "machines/EmuKorvet_Machine.h"
#include "platform/PerformanceCounter.h"

class TLumoCanvas2D;
class tTimer_i8254;
class tFDC_POISK;

// The PC/XT, PC/AT and PC/386, the kinds of the PC machine.
bool IsPcMachineKind(uint8_t Kind);

// Slices in one emulated frame: 147, 441 or 882 by the sound quality, so that a slice is six,
// two or one sound samples. The main window sets it while no run is in progress.
extern uint16_t SlicesPerFrame;

class tComputer_I8080_Korvet {
 public:
  // Request kinds of SetRequest and GetRequest.
  static constexpr uint8_t kSaveRequest = 0, kLoadRequest = 1, kPauseRequest = 2, kResumeRequest = 3;
  // The clock a run falls back to when its speed gives none.
  static constexpr int32_t kFallbackClock = 1000000;

  explicit tComputer_I8080_Korvet(HostServices& Host);
  virtual ~tComputer_I8080_Korvet();
  tComputer_I8080_Korvet(const tComputer_I8080_Korvet&) = delete;
  tComputer_I8080_Korvet& operator=(const tComputer_I8080_Korvet&) = delete;

  void SelectCpuType(uint8_t Kind);

  // The run loops: they return when the run has ended. RunLoop runs at the speed setting's
  // share of the machine's clock and hands speed 0 (automatic) to RunLoopAuto, and back.
  void RunLoop(TLumoCanvas2D* Canvas, uint8_t Kind, bool OnePage);
  void RunLoopAuto(TLumoCanvas2D* Canvas, uint8_t Kind, bool OnePage);

  // The machine-state file of the machine kind: beside the program, named after the program
  // file with ".sav" and the kind's digit, unless StateFolder names another folder.
  std::filesystem::path StateFileName(uint8_t Kind) const;
  // The whole content of a state file of the running machine, and its loading: false, and
  // nothing changed, when any part of the file does not fit the machine.
  std::vector<uint8_t> SaveMachineState();
  // The run loop's timing values at the end of a state file, in file order; doubles as bits.
  struct tStateTrailer {
    int32_t Budget = 0, SlicesLeft = 0, Reserved[2] = {}, FrameCount = 0, FramesPerSecond = 0, PerSlice = 0;
    int64_t SliceTicks = 0;
    uint64_t PacingFactor = 0, CyclesPerTick = 0;
    int32_t Clock = 0;
    template <class Io>
    void Fields(Io& io) {
      io(Budget), io(SlicesLeft), io(Reserved), io(FrameCount), io(FramesPerSecond), io(PerSlice);
      io(SliceTicks), io(PacingFactor), io(CyclesPerTick), io(Clock);
    }
  };
  static constexpr size_t kTrailerSize = 56;
  bool LoadMachineState(std::span<const uint8_t> File, tStateTrailer* Trailer = nullptr);
  // The cycles of a slice at Clock with Slices slices a frame: never 0, or the fixed loop's
  // budget would never be topped up.
  static int32_t SliceCyclesAt(int32_t Clock, int32_t Slices);

  // Control operations.
  void Stop() {
    StopRequest = true;
    EndStepRun();
  }
  void Pause();
  void Resume();
  void SetRequest(uint8_t Kind, bool Value);
  bool GetRequest(uint8_t Kind) const;
  uint8_t GetMachineKind() const { return Machine ? Machine->MachineKind : 0; }
  void SelectMachineKind(uint8_t Kind);
  tMemory_Korvet64Kb* GetMemory() { return Machine.get(); }
  tTimer_i8254* GetTimer() { return Machine ? Machine->Timer.get() : nullptr; }
  tLumoBitmap* RenderScreen() { return Machine->RenderScreen(); }
  bool IsScreenChanged() { return Machine->IsScreenChanged(); }
  void SetScreenChanged(bool Value) { Machine->SetScreenChanged(Value); }
  bool LoadDisk(uint8_t Drive, const std::string& FileName);
  bool SaveDisk(uint8_t Drive, const std::string& FileName);
  void UnloadDisk(uint8_t Drive);
  std::string GetDiskFileName(uint8_t Drive);
  bool IsDiskLoaded(uint8_t Drive);
  bool GetDriveClosed(uint8_t Drive);
  void SetDriveClosed(uint8_t Drive, bool Value);
  std::string GetDiskInfo(uint8_t) { return {}; }
  // (X, Y) in pixels of a canvas CanvasWidth x CanvasHeight, mapped onto the machine's frame;
  // false (and Point untouched) when the canvas has no area.
  bool ScreenToMachine(int32_t X, int32_t Y, int32_t CanvasWidth, int32_t CanvasHeight, TPoint& Point);
  bool MouseMove(int32_t X, int32_t Y, int32_t CanvasWidth, int32_t CanvasHeight);
  void MouseButton(uint8_t Button, int32_t X, int32_t Y, int32_t CanvasWidth, int32_t CanvasHeight, bool Pressed);

  int32_t Clock = 0;
  int32_t FramesPerSecond = 0;
  bool Running = false;
  bool StopRequest = false;
  bool Paused = false;
  bool SaveRequest = false;
  bool LoadRequest = false;
  bool ResumeRequest = false;
  bool RequestPending = false;
  std::function<void(tComputer_I8080_Korvet& Sender)> OnStateChange;
  bool SyncWithRealTime = true;
  tCPU_StateHead* CPUState = nullptr;
  std::unique_ptr<tMemory_Korvet64Kb> Machine;
  tCPU_Callbacks Callbacks{};
  tCpuRun CoreRun = nullptr;  // the bound core's run of steps
  const std::type_info* CallbacksClass = nullptr;  // the machine class the table was filled for
  uint8_t CPUKind = 0;
  double CyclesPerTick = 0;
  // Whether the fixed loop lets the core's run take in place the slice ends that change nothing
  // but what they record; off, every slice end leaves the run, to the same effect.
  bool SliceEndsInRun = true;
  // The cycle before which the fixed loop's slice-end hook takes a slice end by what it noted
  // at the last one it took the full way (0: nothing noted). Every call of the core into the
  // machine clears it, as what the note rests on may change there.
  uint64_t NotedQuietUntil = 0;
  // Whether the fixed loop's runs skip the exact repeats of a guest's loop around the PC BIOS's
  // empty keyboard check (see SkipRepeats); off, every repeat runs, to the same effect.
  bool RepeatsSkipped = true;
  // Set by every call into the machine that may change what the guest finds next (a write, a
  // port, an interrupt taken, a service other than the empty keyboard check) and by a load:
  // a repeat seen since it was last cleared depends on nothing outside the guest.
  bool RepeatBroken = true;
  // A guest write through the machine at a linear Address: while a repeat is recorded, one to
  // the RAM it watches keeps its page as the repeat found it; any other breaks the repeat.
  void AtGuestWrite(uint32_t Address) {
    if (Address < WatchedRamEnd) return KeepRepeatPage(Address);
    RepeatBroken = true;
  }
  // The PC BIOS's empty keyboard check, called inside its step: the repeats are counted from
  // the boundary after it.
  void AtRepeatAnchor();
  HostServices& Host;
  platform::PerformanceCounter* Counter = &platform::SystemPerformanceCounter();
  std::filesystem::path StateFolder;  // empty: beside the program

  // The run loop's timing values; the state file's trailer holds them.
  struct tRunTiming {
    bool Auto = false;
    int32_t Slices = 882;  // N
    int32_t DeviceTurnMask = 3;  // the devices' turn comes at the slices left with these bits clear
    int32_t RetraceSlices = 0;
    int32_t RetraceEnd = 0;  // the slices left at which the retrace ends: Slices - RetraceSlices
    int32_t SliceCycles = 0;
    int32_t BudgetFloor = 0;  // the least the fixed loop's budget falls to: a frame's cycles owed
    int32_t Budget = 0;  // cycles (fixed) or instructions (automatic) left
    int32_t SlicesLeft = 0;
    int32_t FrameCount = 0;
    int32_t PerSliceCount = 0;  // the automatic loop's instructions of the current slice
    int64_t Frequency = 1;
    int64_t FrameTicks = 1;
    double PacingFactor = 0.9;
    int64_t SliceTicks = 1;
    int64_t FrameDeadline = 0;
    int64_t FrameStart = 0, FrameLength = 0;  // the automatic loop's frame mark and smoothed length
    int64_t SliceStart = 0;  // the automatic loop's slice mark
    int64_t SliceDeadline = 0;
    int64_t RateMark = 0;
    uint64_t CycleMark = 0;
    bool SyncCopy = true;
    bool SpeakerMode = false;
    bool RestartMark = false;
    bool ResumeAtSavedPosition = false;  // the fixed loop's restart after a load keeps the budget
  };
  tRunTiming Timing;

 protected:
  // The machine class that serves a kind: a new machine of it, and whether one is of it. A test
  // computer puts a machine class of its own in.
  virtual std::unique_ptr<tMemory_Korvet64Kb> NewMachine(uint8_t Kind);
  virtual bool ServesKind(const tMemory_Korvet64Kb& Machine, uint8_t Kind) const;

 private:
  enum class RequestOutcome { GoOn, Skip, Leave };
  // A run of steps in progress ends after the step in progress, so that what a step's
  // callbacks asked for (a request, a stop) is seen before the next instruction.
  void EndStepRun() {
    if (CPUState) CPUState->RunEnd = 0;
  }
  void Run(TLumoCanvas2D* Canvas, uint8_t Kind, bool OnePage, bool Auto);
  void StartRun(uint8_t Kind, bool OnePage, bool Auto);
  int32_t SpeedClock();
  void MeasureFrequency();
  void StartTiming();
  void EndRun();
  RequestOutcome HandleRequests(TLumoCanvas2D* Canvas);
  template <bool Auto>
  void Loop(TLumoCanvas2D* Canvas);
  // What each loop does between two looks at the requests: run the instructions of the
  // slice's budget (at least one), and end slices and frames.
  void RunFixed(TLumoCanvas2D* Canvas);
  void RunAuto(TLumoCanvas2D* Canvas);
  void EndSliceFixed(TLumoCanvas2D* Canvas);
  // The core's slice-end hook while the fixed loop runs it, and its work: the slice ends that
  // change nothing but what they record, taken without leaving the core's run.
  static bool SliceEndInRun(tCPU_StateHead* State);
  // Whether the fixed loop's runs may take quiet slice ends (by SliceEndsInRun, for an x86
  // core), and what the hook reads of the machine, gathered with it.
  bool QuietSliceEnds = false;
  struct tQuietSliceEnds {
    tPIC_i8259A* Pic = nullptr;
    tTimer_i8254_Channel *First = nullptr, *Second = nullptr;
    tTimer_i8254_SoundChannel* Sound = nullptr;
    const tFDC_POISK* Fdc = nullptr;  // the PC's controller, if the machine has one
    int64_t TurnsUntil = INT64_MIN;  // before this cycle the keyboard's, mouse's and adapter's turns change nothing
    uint64_t OvershootLimit = 0;  // the most Cycles may lie past RunEnd: more, and the floor cuts the budget
    // With NotedQuietUntil: the noted slice ends are those with more slices left than this.
    int32_t NotedFloor = 0;
    int64_t LastTime = 0;  // the cycle of the last slice end taken in the run
  };
  tQuietSliceEnds Quiet;
  void GatherQuietSliceEnds();
  void RunTakingQuietSliceEnds(uint64_t CycleLimit);  // RunCore of the fixed loop with the hook set
  bool SliceEndMayBeQuiet(const tCPU_StateHead& Head);
  bool OvershootLeavesBudget(uint64_t At, uint64_t Due) const;
  bool NoteHolds(uint64_t Now, int32_t Left) const;
  bool TakeQuietSliceEnd(tCPU_StateHead& Head);
  void NoteQuietSliceEnds(int32_t Left, int64_t Until, bool TurnsQuiet);
  bool TakeNotedSliceEnd(tCPU_StateHead& Head);
  bool QuietSliceEndAt(int64_t Now, int32_t Left, int64_t& Until, bool& TurnsQuiet);
  bool TakeSliceEndQuietly(tCPU_StateHead& Head);
  // The guest's repeat from one boundary after the empty keyboard check to the next: while one
  // is recorded the hook is asked at every boundary; once one was seen to leave the registers
  // and RAM as it found them, with nothing from outside, the later ones are skipped with the
  // slice ends they cross.
  static constexpr uint32_t kMostRepeatBoundaries = 4095, kMostRepeatCycles = 0xFFFF;
  static constexpr uint32_t kRepeatPage = 0x1000, kMostRepeatPages = kDirectRamLimit / kRepeatPage;
  struct tRepeat {
    enum tPhase : uint8_t { kOff, kSettling, kRecording, kVerified } Phase = kOff;
    bool AtAnchor = false;  // the boundary after the keyboard check is next
    bool Pending = false;   // a recorded boundary's step runs with the check and inhibit cleared
    uint8_t InhibitAfter = 0, CheckAfter = 0;  // what the boundary's look left of them
    uint64_t DueEnd = 0;    // the slice's end while the hook is asked at every boundary
    uint64_t Start = 0, Length = 0;
    uint32_t Boundaries = 0;
    uint32_t Offset[kMostRepeatBoundaries];       // each boundary's cycles after the repeat's start
    bool Open[kMostRepeatBoundaries];             // IF set there
    uint8_t SetsInhibit[kMostRepeatBoundaries];   // whether its instruction sets the inhibit
    uint16_t InhibitsBefore[kMostRepeatBoundaries + 1];  // how many before each boundary do
    uint16_t AtOrAfter[kMostRepeatCycles + 1];  // the first boundary at or past each cycle
    std::vector<uint8_t> Registers;
    // The recorded repeat's journal: each RAM page it wrote, as it was before the first write.
    std::vector<uint8_t> Ram;
    bool Kept[kMostRepeatPages] = {};
    uint16_t KeptPages[kMostRepeatPages];
    uint32_t KeptCount = 0;
  };
  tRepeat Repeat;
  // The end of the RAM whose pages a repeat being recorded keeps (0: none).
  uint32_t WatchedRamEnd = 0;
  void KeepRepeatPage(uint32_t Address);
  void SetRepeatPhase(tRepeat::tPhase Phase);
  static bool SliceEndRepeating(tCPU_StateHead* State);
  bool TakeDueSliceEnd(tCPU_StateHead& Head);
  void AtRepeatBoundary(tCPU_StateHead& Head);
  bool RecordRepeatBoundary(tCPU_StateHead& Head);
  void EndRecordedStep(tCPU_StateHead& Head);
  void StartRecording(const tCPU_StateHead& Head);
  bool RepeatsRecording(const tCPU_StateHead& Head) const;
  void GatherRepeatSteps();
  uint8_t RepeatStateAt(uint32_t From, uint32_t To, uint8_t State) const;
  template <class F>
  bool EachSliceEndOfRepeat(uint64_t Base, F&& Take);
  void SkipRepeats(tCPU_StateHead& Head);
  void EndFrameFixed(TLumoCanvas2D* Canvas);  // the fixed loop's frame end, out of the slice's way
  void EndSliceAuto(TLumoCanvas2D* Canvas, int64_t now);
  // Runs from the bound core's record until Cycles reaches CycleLimit or Steps steps have run,
  // taking single steps where the core's run stops early; the steps run. A run cut short by
  // EndStepRun ends at once. Uncounted (the fixed loop), Steps is not looked at.
  template <bool Counted>
  uint64_t RunCore(uint64_t CycleLimit, uint64_t Steps = UINT64_MAX);
  // What the x86 core's check at a run's first boundary would find, found here without its
  // calls: the check cleared, where the controller has nothing to deliver.
  void SettleIdleInterruptCheck();
  // Keyboard, mouse, video adapter and disk controller, every 1, 2 or 4 slices by N; the
  // automatic loop serves the mouse last.
  void DeviceTurn();
  bool DeviceTurnChangesNothing(uint64_t Now);
  void NoteQuietTurns();
  void KeyboardTurn();
  void DiskTurn();
  void AdvanceTimers();
  template <int SoundAt>
  void ChannelsSliceEnd(tTimer_i8254& Timer, int32_t Slice, int64_t Now);
  template <int SoundAt, int N>
  void ChannelSliceEnd(tTimer_i8254& Timer, int32_t Slice, int64_t Now);
  void EndFrameCommon();
  void DrawScreen(TLumoCanvas2D* Canvas);
  tTimer_i8254_SoundChannel* SoundChannel();
  bool SpeakerPaced();
  void ServeSaveRequest();
  void ServeLoadRequest(TLumoCanvas2D* Canvas);
  // What a successful load re-derives: the clock, the timing, the devices' clocks, the screen.
  void RebaseAfterLoad(TLumoCanvas2D* Canvas, const tStateTrailer& Stored);
  // Whether a trailer's values are ones the run loops could have stored.
  bool TrailerFits(const tStateTrailer& Trailer) const;

  tFDC_Drive* Drive(uint8_t N);
  void FireStateChange();
  // Makes the core's record this computer's and points the table and record at the machine
  // now in place.
  void BindMachine();
  // The class rule of SelectMachineKind without its final SetKind: replaces the machine when
  // the kind needs another class.
  void FitMachineToKind(uint8_t Kind);
  // Puts Fresh in place of the machine, which passes on what no state file holds.
  void ReplaceMachine(std::unique_ptr<tMemory_Korvet64Kb> Fresh);
};
