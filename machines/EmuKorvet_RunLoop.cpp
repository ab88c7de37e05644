// The run loops. Emulated time is cut into frames of 1/50 s and every frame into N slices;
// the fixed-speed loop gives every slice the same number of cycles and waits for the host clock
// at the frame's end, the automatic loop runs as many instructions as fit into each slice's
// share of real time and measures the clock that results.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "cpu/CPU_I8086.h"
#include "devices/FDC_POISK.h"
#include "devices/Keyboard.h"
#include "lumo/LumoCanvas2D.h"
#include "machines/EmuKorvet_Computer.h"

uint16_t SlicesPerFrame = 882;

namespace {

constexpr int32_t kFramesPerSecond = 50;
constexpr int32_t kAutoStartClock = 15000000;
constexpr int64_t kCatchUpFrames = 5;
// The automatic loop tells the video adapter of a clock that has fallen by more than this,
// or risen by more than the other, since the last measurement.
constexpr int64_t kVideoClockFall = 1000000, kVideoClockRise = 400000;

// Rounds to the nearest integer, halves to even, saturating at the range of T; NaN gives 0.
template <class T = int32_t>
T Nearest(double X) {
  if (!(X == X)) return 0;
  const double r = std::nearbyint(X), limit = double(std::numeric_limits<T>::max());
  if (r >= limit) return std::numeric_limits<T>::max();
  if (r <= -limit) return std::numeric_limits<T>::min();
  return T(r);
}

// Frames per host second from the counter ticks the last 50 frames overran their second by.
int32_t MeasuredFrameRate(int64_t Overrun, int64_t Frequency) {
  const double seconds = double(Overrun) / double(Frequency) + 1.0;
  return seconds > 1e-3 ? Nearest(kFramesPerSecond / seconds) : kFramesPerSecond * 1000;
}

// N: the slice count at a run's (re)start, never more than the sound channel has records for.
int32_t SlicesOfFrame() { return std::clamp<int32_t>(SlicesPerFrame, 1, int32_t(tTimer_i8254_SoundChannel::kSliceRecords)); }

void RaiseLine(tPIC_i8259A& Pic, uint8_t Line, uint32_t Count = 1) { Pic.SetLine(Line, Pic.GetLine(Line) + Count); }

}  // namespace

tTimer_i8254_SoundChannel* tComputer_I8080_Korvet::SoundChannel() {
  return Machine->Timer ? Machine->Timer->GetSoundChannel() : nullptr;
}

bool tComputer_I8080_Korvet::SpeakerPaced() {
  const tTimer_i8254_SoundChannel* sound = SoundChannel();
  return Timing.SyncCopy && sound && sound->DeviceKind == tTimer_i8254_SoundChannel::kDeviceSpeaker;
}

void tComputer_I8080_Korvet::RunLoop(TLumoCanvas2D* Canvas, uint8_t Kind, bool OnePage) {
  if (Host.Settings().Overclocking == 0) return RunLoopAuto(Canvas, Kind, OnePage);
  if (!Running) Run(Canvas, Kind, OnePage, false);
}

void tComputer_I8080_Korvet::RunLoopAuto(TLumoCanvas2D* Canvas, uint8_t Kind, bool OnePage) {
  if (Host.Settings().Overclocking != 0) return RunLoop(Canvas, Kind, OnePage);
  if (!Running) Run(Canvas, Kind, OnePage, true);
}

int32_t tComputer_I8080_Korvet::SliceCyclesAt(int32_t Clock, int32_t Slices) {
  return std::max(1, Clock / (kFramesPerSecond * Slices));
}

void tComputer_I8080_Korvet::Run(TLumoCanvas2D* Canvas, uint8_t Kind, bool OnePage, bool Auto) {
  Running = true;
  try {
    StartRun(Kind, OnePage, Auto);
    StartTiming();
    if (Auto)
      Loop<true>(Canvas);
    else
      Loop<false>(Canvas);
  } catch (...) {
    // Whatever a core, device or stream throws ends the run, without a message.
    StopRequest = true;
  }
  EndRun();
}

void tComputer_I8080_Korvet::StartRun(uint8_t Kind, bool OnePage, bool Auto) {
  StopRequest = false;
  Paused = false;
  Timing = tRunTiming{};
  Timing.Auto = Auto;
  BindMachine();
  Callbacks.Reset(CPUState);
  FitMachineToKind(Kind);
  Machine->Reset(OnePage);
  Machine->SetKind(Kind);
  Machine->LoadCharset();
  if (!Machine->StartProblem().empty()) Host.ShowMessage(Machine->StartProblem());
  tTimer_i8254_SoundChannel* sound = SoundChannel();
  if (sound) {
    sound->SetSoundOn(true);
    sound->FrameSlices = uint16_t(SlicesOfFrame());
  }
  Machine->Retrace = 2;
  if (Machine->FDC) Machine->FDC->IrqRequest = false;
  Machine->SetVideoOptions(Host.CompositeChecked(), Host.TandyChecked());
  // The automatic speed is speed 0, whose product of 1,000 Hz or less starts it at 15 MHz.
  Clock = Auto ? kAutoStartClock : SpeedClock();
  Host.KeyboardModel().ClearKeyEvents();
  Machine->StartVideo(Clock, kFramesPerSecond * SlicesOfFrame(), CPUState->Cycles);
  tTimer_i8254& timer = *Machine->Timer;
  timer.SetCpuClock(uint32_t(Clock), int64_t(CPUState->Cycles));
  if (timer.Channel(0)) timer.Channel(0)->SetEnable(1, 0), timer.Channel(0)->SetGate(1, 0);
  for (int n = 1; n < 3; ++n)
    if (timer.Channel(n)) timer.Channel(n)->SetGate(1, 0), timer.Channel(n)->SetEnable(1, 0);
  if (sound) sound->SetEnable(0, 0);
  Machine->ApplyRunSettings(Host.Settings());
  BindMachine();
  Machine->PowerOn(CPUState);
  BindMachine();  // power-on may give the machine other RAM
}

// The machine's clock at the speed setting; 0 or less gives 1,000,000 Hz.
int32_t tComputer_I8080_Korvet::SpeedClock() {
  const int32_t clock = Nearest(double(Machine->GetCpuClock()) * Host.Settings().Overclocking * 0.01);
  return clock > 0 ? clock : kFallbackClock;
}

void tComputer_I8080_Korvet::MeasureFrequency() {
  const int64_t f1 = Counter->Frequency();
  Counter->Sleep(Counter->Frequency() / 1000);
  const int64_t f2 = Counter->Frequency();
  Counter->Sleep(Counter->Frequency() / 1000);
  const int64_t f3 = Counter->Frequency();
  Timing.Frequency = std::max<int64_t>(1, (f1 + f2 + f3) / 3);
  Timing.FrameTicks = std::max<int64_t>(1, Timing.Frequency / kFramesPerSecond);
}

// The start of the timing, and its restart after a state was loaded.
void tComputer_I8080_Korvet::StartTiming() {
  tRunTiming& t = Timing;
  FramesPerSecond = 0;
  t.Slices = SlicesOfFrame();
  // Every slice, every 2nd or every 4th: the slices left with the low bits clear.
  t.DeviceTurnMask = t.Slices <= 200 ? 0 : t.Slices <= 400 ? 1 : 3;
  t.RetraceSlices = std::max(0, Nearest(0.1628 * t.Slices) - 1);
  t.RetraceEnd = t.Slices - t.RetraceSlices;
  t.SliceCycles = SliceCyclesAt(Clock, t.Slices);
  t.BudgetFloor = -t.SliceCycles * t.Slices;
  if (!t.ResumeAtSavedPosition) {
    t.Budget = t.SliceCycles;
    t.SlicesLeft = t.Slices;
  }
  t.ResumeAtSavedPosition = false;
  MeasureFrequency();
  const int64_t now = Counter->Query();
  t.RateMark = now + t.Frequency;
  t.FrameDeadline = now + t.FrameTicks;
  t.PacingFactor = 0.9;
  t.SliceTicks = Nearest<int64_t>(double(t.Frequency) * t.PacingFactor / (kFramesPerSecond * t.Slices));
  t.SliceStart = now;
  t.SliceDeadline = now + t.SliceTicks;
  t.FrameStart = now;
  t.FrameLength = 0;
  t.FrameCount = 0;
  t.SyncCopy = SyncWithRealTime;
  Paused = false;
  ResumeRequest = false;
  FireStateChange();
  SetRequest(kSaveRequest, false);
  SetRequest(kLoadRequest, false);
  Machine->SetHalftone(Host.Settings().HalftoneScreen);
  Host.MainCenterPanelResize();
  if (t.Auto) {
    t.Budget = 1000;
    t.PerSliceCount = 10000;
    t.SliceStart = 0;
    t.CycleMark = CPUState->Cycles;
    t.SliceTicks = Nearest<int64_t>(double(t.Frequency) / (kFramesPerSecond * t.Slices));
  }
  CyclesPerTick = double(Clock) / double(t.Frequency);
  RequestPending = true;
  CPUState->CheckInterrupts = 0xFF;
  t.SpeakerMode = !t.Auto && SpeakerPaced();
  RepeatBroken = true;
  GatherQuietSliceEnds();
}

void tComputer_I8080_Korvet::EndRun() {
  Paused = false;
  if (CPUState) CPUState->SliceEnd = nullptr;  // a run cut short by a throw left it set
  if (Machine && Machine->Timer) Machine->Timer->Reset();
  Running = false;
  FireStateChange();
}

tComputer_I8080_Korvet::RequestOutcome tComputer_I8080_Korvet::HandleRequests(TLumoCanvas2D* Canvas) {
  tRunTiming& t = Timing;
  bool loadAttempted = false;
  if (SaveRequest) {
    SaveRequest = LoadRequest = false;
    ServeSaveRequest();
  } else if (LoadRequest) {
    SaveRequest = LoadRequest = false;
    loadAttempted = true;
    ServeLoadRequest(Canvas);
  }
  if (loadAttempted && !Paused) return RequestOutcome::Leave;
  if (Paused) {
    if (StopRequest) return RequestOutcome::Leave;
    Host.ProcessMessages(true);
    return RequestOutcome::Skip;
  }
  if (ResumeRequest) {
    ResumeRequest = false;
    const int64_t now = Counter->Query();
    t.FrameDeadline = t.SliceDeadline = t.RateMark = t.FrameStart = now;
    if (t.RestartMark) return RequestOutcome::Leave;
  }
  RequestPending = SaveRequest || LoadRequest || Paused || ResumeRequest;
  return RequestOutcome::GoOn;
}

inline void tComputer_I8080_Korvet::DeviceTurn() {
  const int32_t left = Timing.SlicesLeft;
  if (left & Timing.DeviceTurnMask) return;
  KeyboardTurn();
  if (!Timing.Auto) Machine->MouseTurn();
  Machine->VideoTurn(left, CPUState->Cycles);
  DiskTurn();
  if (Timing.Auto) Machine->MouseTurn();
  if (QuietSliceEnds) NoteQuietTurns();
}

void tComputer_I8080_Korvet::KeyboardTurn() {
  tKorvetKeyboard& keyboard = Host.KeyboardModel();
  if (!keyboard.HasKeyEvents()) return;
  const int8_t line = int8_t(keyboard.IrqLine);
  if (line < 0)
    keyboard.ClearKeyEvents();  // the machine reads a key matrix instead
  else if (!(Machine->PIC->ISR & (1u << line)))
    Machine->PIC->SetLine(uint8_t(line), 1);
}

void tComputer_I8080_Korvet::DiskTurn() {
  tFDC* fdc = Machine->FDC.get();
  if (!fdc) return;
  fdc->Poll(CPUState->Cycles);
  if (fdc->IrqRequest && fdc->IrqLine >= 0) {
    RaiseLine(*Machine->PIC, uint8_t(fdc->IrqLine));
    fdc->IrqRequest = false;
  }
}

// Key events come only while messages are processed, between runs, and the guest only takes
// them; the machine's turns change only in themselves and between runs. So the cycle before
// which the keyboard, the mouse and the adapter have nothing to do is found where the hook's
// parts are gathered and after every device turn, not at each slice end.
// A disk controller other than the PC's, whose poll would have to be asked through a call,
// leaves every device turn to the full path.
void tComputer_I8080_Korvet::NoteQuietTurns() {
  const bool asked = !Host.KeyboardModel().HasKeyEvents() && (!Machine->FDC || Quiet.Fdc);
  Quiet.TurnsUntil = asked ? Machine->TurnsQuietUntil() : INT64_MIN;
}

// The fixed loop's device turn at a slice end at Now, asked before it: no key event, the
// machine's mouse and adapter idle, and the disk controller's poll idle with no request to
// raise. The controller is the one the run's hook found.
[[gnu::always_inline]] inline bool tComputer_I8080_Korvet::DeviceTurnChangesNothing(uint64_t Now) {
  if (int64_t(Now) >= Quiet.TurnsUntil) return false;
  const tFDC_POISK* fdc = Quiet.Fdc;
  return !fdc || (fdc->PollChangesNothing() && !(fdc->IrqRequest && fdc->IrqLine >= 0));
}

// Each channel's edges are raised before the next one steps: no channel sees the lines.
// A slice end left out follows the channel's last slice end step, whose edges were raised.
// SoundAt: the channel that is the sound channel, the others plain; -1: each is asked.
template <int SoundAt, int N>
[[gnu::always_inline]] inline void tComputer_I8080_Korvet::ChannelSliceEnd(tTimer_i8254& Timer, int32_t Slice,
                                                                            int64_t Now) {
  tTimer_i8254_Channel* c = Timer.Channel(N);
  if constexpr (SoundAt < 0) {
    if (!c || !c->SliceEnd(Slice, Now)) return;
  } else if (!c->SliceEndOf<N == SoundAt>(Slice, Now)) {
    return;
  }
  if (c->EdgeCount > 0 && int8_t(c->IrqLine) >= 0) {
    RaiseLine(*Machine->PIC, c->IrqLine, c->EdgeCount);
    c->EdgeCount = 0;
  }
}

template <int SoundAt>
[[gnu::always_inline]] inline void tComputer_I8080_Korvet::ChannelsSliceEnd(tTimer_i8254& Timer, int32_t Slice,
                                                                             int64_t Now) {
  ChannelSliceEnd<SoundAt, 0>(Timer, Slice, Now);
  ChannelSliceEnd<SoundAt, 1>(Timer, Slice, Now);
  ChannelSliceEnd<SoundAt, 2>(Timer, Slice, Now);
}

// The layouts of the PC machines (the sound channel last) and the Korvet (first) step each
// channel as what it is, without asking it at every slice.
[[gnu::always_inline]] inline void tComputer_I8080_Korvet::AdvanceTimers() {
  tTimer_i8254& timer = *Machine->Timer;
  const int64_t now = int64_t(CPUState->Cycles);
  const int32_t slice = Timing.SlicesLeft;
  switch (timer.SoundAt()) {
    case 0: ChannelsSliceEnd<0>(timer, slice, now); break;
    case 2: ChannelsSliceEnd<2>(timer, slice, now); break;
    default: ChannelsSliceEnd<-1>(timer, slice, now); break;
  }
  if (Timing.RetraceEnd == slice) Machine->Retrace = 0;
}

// What both loops do first at a frame's end: a new frame begins with the retrace, and the
// frame interrupt is raised (the PC machines' line FFh raises nothing).
void tComputer_I8080_Korvet::EndFrameCommon() {
  Timing.SlicesLeft = Timing.Slices;
  Machine->Retrace = 2;
  const int8_t line = int8_t(Machine->FrameIrqLine);
  if (line > 0) RaiseLine(*Machine->PIC, uint8_t(line));
}

void tComputer_I8080_Korvet::DrawScreen(TLumoCanvas2D* Canvas) {
  if (Canvas) Canvas->BeginDraw();
  tLumoBitmap* bitmap = Machine->RenderScreen();
  TPoint frame, display;
  Machine->GetScreenSize(&frame, display);
  if (Canvas) {
    Canvas->DrawBitmapRect(bitmap, {0, 0, frame.X - 1, frame.Y - 1}, {0, 0, Canvas->Width - 1, Canvas->Height - 1});
    Canvas->EndDraw();
  }
}

// The requests are looked at only while one may be pending: they are made while messages are
// processed, between two runs of steps or inside a step, whose run then ends after it.
template <bool Auto>
void tComputer_I8080_Korvet::Loop(TLumoCanvas2D* Canvas) {
  for (;;) {
    RequestOutcome outcome = RequestOutcome::GoOn;
    if (RequestPending) {
      outcome = HandleRequests(Canvas);
      GatherQuietSliceEnds();
    }
    if (outcome == RequestOutcome::GoOn) {
      if constexpr (Auto)
        RunAuto(Canvas);
      else
        RunFixed(Canvas);
    }
    if (StopRequest) return;
    // The timing restarts after a state was loaded, and at every resume after that.
    if (outcome == RequestOutcome::Leave && Timing.RestartMark) {
      if constexpr (Auto) {
        RequestPending = true;
        CPUState->CheckInterrupts = 0xFF;
      } else {
        StartTiming();
      }
    }
  }
}

template <bool Counted>
inline uint64_t tComputer_I8080_Korvet::RunCore(uint64_t CycleLimit, uint64_t Steps) {
  // Uncounted, the steps are never the limit: the run ends on the cycles alone, and the count
  // and its tests cost nothing.
  const auto left = [&](uint64_t Done) { return !Counted || Done < Steps; };
  uint64_t done = 0;
  while (left(done) && CPUState->Cycles < CycleLimit) {
    done += CoreRun(CPUState, CycleLimit, Counted ? Steps - done : UINT64_MAX);
    // A run whose slice ends were taken in it ends past their raised limit, beyond this one.
    if (CPUState->RunEnd == 0) break;
    if (left(done) && CPUState->Cycles < CycleLimit) {
      // The next opcode is one the core's run leaves to a single step.
      Callbacks.Execute(CPUState);
      ++done;
      if (CPUState->RunEnd == 0) break;
    }
  }
  return done;
}

// Every slice end sets the check, so the x86 core would ask the controller at the next boundary
// with IF set, through the callback table and the machine, and mostly hear no. A run of the
// fixed loop always makes its first step, so a check cleared here before it is the same check
// cleared by that step, and a state saved before the run still holds it set. The 8080 and Z80
// ask on a mark of their own and keep the check as it is.
[[gnu::always_inline]] inline void tComputer_I8080_Korvet::SettleIdleInterruptCheck() {
  if (CPUState->CheckInterrupts && CPUKind >= ckI8086 && AsksControllerNext(I8086State) && !Machine->PIC->MayDeliver())
    CPUState->CheckInterrupts = 0;
}

// The budget counts the cycles left in the slice: the instructions run while it is above 0,
// and an instruction that overshoots makes the next slice shorter. The slice ends the core's
// run takes in place add their slices to the budget, still counted from this run's start.
[[gnu::always_inline]] inline void tComputer_I8080_Korvet::RunFixed(TLumoCanvas2D* Canvas) {
  tRunTiming& t = Timing;
  const uint64_t start = CPUState->Cycles;
  if (t.Budget > 0) {
    SettleIdleInterruptCheck();
    if (QuietSliceEnds)
      RunTakingQuietSliceEnds(start + uint64_t(t.Budget));
    else
      RunCore<false>(start + uint64_t(t.Budget));
  } else {
    Callbacks.Execute(CPUState);
  }
  t.Budget -= int32_t(CPUState->Cycles - start);
  if (t.Budget <= 0) EndSliceFixed(Canvas);
}

[[gnu::always_inline]] inline void tComputer_I8080_Korvet::EndSliceFixed(TLumoCanvas2D* Canvas) {
  tRunTiming& t = Timing;
  // An instruction longer than a slice still ends only one; the cycles it overran by are made
  // good by the slices that follow, never by more than a frame's worth, so a slice shorter
  // than any instruction cannot run the budget down for ever.
  t.Budget = std::max(t.Budget + t.SliceCycles, t.BudgetFloor);
  --t.SlicesLeft;
  CPUState->CheckInterrupts = 0xFF;
  DeviceTurn();
  AdvanceTimers();
  if (SyncWithRealTime != t.SyncCopy) {
    t.SyncCopy = SyncWithRealTime;
    t.FrameDeadline = Counter->Query() + t.FrameTicks;
    t.RateMark = 0;
    GatherQuietSliceEnds();
  }
  if (t.SlicesLeft > 0) {
    if (t.SyncCopy) {
      if (t.SpeakerMode) t.SliceStart = platform::WaitUntil(*Counter, t.SliceDeadline - t.SliceTicks / 10);
      t.SliceDeadline = t.SliceStart + t.SliceTicks;
    }
    return;
  }
  EndFrameFixed(Canvas);
}

// A quiet slice end (SliceEndInRun below) needs what changes only between runs: the real-time
// switch as the loop copied it, no waiting for the host clock at each slice, and the timer's
// layout with the sound channel at 2. (The loop starts a run only with no request pending and
// no stop, and a request or a stop made inside the run ends it, so the hook is not asked after
// one.) Only the x86 core asks the hook, and the test switch may turn it off; the Korvet's own
// class, whose calls leave the hook's notes in place, never has it asked. Where runs may
// take them, the machine's parts the hook reads are gathered where it finds them in one load:
// again wherever code outside the runs may have changed any of it (the timing's start, the
// requests, each frame's end with its messages, a slice end that copies the switch).
void tComputer_I8080_Korvet::GatherQuietSliceEnds() {
  const tRunTiming& t = Timing;
  QuietSliceEnds = false;
  if (!SliceEndsInRun || CPUKind < ckI8086 || *CallbacksClass == typeid(tMemory_Korvet64Kb)) return;
  if (SyncWithRealTime != t.SyncCopy || (t.SyncCopy && t.SpeakerMode)) return;
  tTimer_i8254& timer = *Machine->Timer;
  if (timer.SoundAt() != 2) return;
  Quiet.Pic = Machine->PIC.get();
  Quiet.First = timer.Channel(0);
  Quiet.Second = timer.Channel(1);
  // The layout puts the sound channel at 2.
  Quiet.Sound = static_cast<tTimer_i8254_SoundChannel*>(timer.Channel(2));
  Quiet.Fdc = dynamic_cast<tFDC_POISK*>(Machine->FDC.get());
  NoteQuietTurns();
  // The budget left, RunEnd - Cycles, plus a slice is cut by the floor below it.
  Quiet.OvershootLimit = uint64_t(int64_t(t.SliceCycles) - t.BudgetFloor);
  QuietSliceEnds = true;
}

// What each slice end the run took records as EndSliceFixed does is recorded once at its end:
// their slices added to the budget, the slice's deadline, the timer channels' steps left out
// and the sound channel's repeated records, which nothing looks at inside the run (an access
// to a channel steps it afresh, and makes the next slice end refuse to repeat the record).
// Out of line, so that the loop of a core that never asks the hook keeps its run lean.
[[gnu::noinline]] void tComputer_I8080_Korvet::RunTakingQuietSliceEnds(uint64_t CycleLimit) {
  tRunTiming& t = Timing;
  const int32_t slices = t.SlicesLeft;
  NotedQuietUntil = 0;  // the slice end may have changed what a note rests on
  CPUState->SliceEnd = SliceEndInRun;
  RunCore<false>(CycleLimit);
  CPUState->SliceEnd = nullptr;
  // A repeat's recording ends with the run; one seen holds on while nothing comes from outside.
  EndRecordedStep(*CPUState);
  Repeat.AtAnchor = false;
  if (Repeat.Phase == tRepeat::kRecording) SetRepeatPhase(tRepeat::kOff);
  const int32_t taken = slices - t.SlicesLeft;
  if (taken == 0) return;
  t.Budget += taken * t.SliceCycles;
  if (t.SyncCopy) t.SliceDeadline = t.SliceStart + t.SliceTicks;
  Quiet.First->LeaveOutLaterSliceEnd(Quiet.LastTime);
  Quiet.Second->LeaveOutLaterSliceEnd(Quiet.LastTime);
  Quiet.Sound->RecordRepeats(t.SlicesLeft, taken);
}

// Whether a slice end At, due at Due, leaves a budget the floor does not cut.
[[gnu::always_inline]] inline bool tComputer_I8080_Korvet::OvershootLeavesBudget(uint64_t At, uint64_t Due) const {
  return At - Due <= Quiet.OvershootLimit;
}

// Whether the note taken at the last full way holds for a slice end at Now with Left slices
// left before it.
[[gnu::always_inline]] inline bool tComputer_I8080_Korvet::NoteHolds(uint64_t Now, int32_t Left) const {
  return Now < NotedQuietUntil && Left > Quiet.NotedFloor;
}

// The parts of a quiet slice end that may change at any instruction: the interrupt flag and
// the overshoot.
[[gnu::always_inline]] inline bool tComputer_I8080_Korvet::SliceEndMayBeQuiet(const tCPU_StateHead& Head) {
  return AsksControllerNext(I8086State) && OvershootLeavesBudget(Head.Cycles, Head.RunEnd);
}

// The record of a slice end taken in the run that is left for the run's end to make.
[[gnu::always_inline]] inline bool tComputer_I8080_Korvet::TakeNotedSliceEnd(tCPU_StateHead& Head) {
  Quiet.LastTime = int64_t(Head.Cycles);
  --Timing.SlicesLeft;
  Head.RunEnd += uint64_t(Timing.SliceCycles);
  Head.CheckInterrupts = 0;
  return true;
}

// The full way's queries at a slice end at Now with Left slices left after it: nothing for the
// controller to deliver, not the frame's last slice, the device turn's queries, the timers'
// queries; Until and TurnsQuiet for its note.
[[gnu::always_inline]] inline bool tComputer_I8080_Korvet::QuietSliceEndAt(int64_t Now, int32_t Left, int64_t& Until,
                                                                          bool& TurnsQuiet) {
  const tRunTiming& t = Timing;
  if (Quiet.Pic->MayDeliver() || Left < 1) return false;
  TurnsQuiet = DeviceTurnChangesNothing(uint64_t(Now));
  if ((Left & t.DeviceTurnMask) == 0 && !TurnsQuiet) return false;
  Until = std::min(Quiet.First->LeavesOutSliceEndsUntil(), Quiet.Second->LeavesOutSliceEndsUntil());
  return Now < Until && Quiet.Sound->RepeatsSlice(Left);
}

// The full way: the queries, then the slice end's record and its note.
[[gnu::always_inline]] inline bool tComputer_I8080_Korvet::TakeQuietSliceEnd(tCPU_StateHead& Head) {
  const int32_t left = Timing.SlicesLeft - 1;
  const int64_t now = int64_t(Head.Cycles);
  int64_t until = 0;
  bool turnsQuiet = false;
  if (!QuietSliceEndAt(now, left, until, turnsQuiet)) return false;
  Quiet.First->LeaveOutSliceEnd(now);
  Quiet.Second->LeaveOutSliceEnd(now);
  if (Timing.RetraceEnd == left) Machine->Retrace = 0;
  NoteQuietSliceEnds(left, until, turnsQuiet);
  return TakeNotedSliceEnd(Head);
}

// What the full way found at a slice end with Left slices left after it holds for the later
// ones until the next call into the machine: the controller's and the timers' state, the sound
// record's repeat and the device turns' queries, which answer alike before their cycle; the
// timers' steps are left out before Until. What remains is a matter of the slices left: the
// frame's last, the slice the retrace ends at and (where the device turns are not quiet now)
// the next device turn are taken the full way, and with them all below them until that one
// notes afresh. (The slice whose record makes the sound block is a frame's first, which no
// later slice end of the run reaches.)
[[gnu::always_inline]] inline void tComputer_I8080_Korvet::NoteQuietSliceEnds(int32_t Left, int64_t Until, bool TurnsQuiet) {
  const tRunTiming& t = Timing;
  int32_t floor = t.RetraceEnd < Left ? t.RetraceEnd + 1 : 1;
  if (TurnsQuiet)
    Until = std::min(Until, Quiet.TurnsUntil);
  else
    floor = std::max(floor, ((Left - 1) & ~t.DeviceTurnMask) + 1);  // never above Left
  Quiet.NotedFloor = floor;
  NotedQuietUntil = uint64_t(Until);  // past the slice end's cycle, which lies before each of them
}

// The run has reached the budget's end, RunEnd = the run's start + Budget. Most slice ends of a
// PC change nothing but what they record: the core would ask the controller at the next
// boundary and find nothing to deliver (so the check the slice end sets is cleared there), a
// device turn (if any) has nothing to do, every timer channel's step is left out or its record
// repeated, and the loop waits for no host clock. Where such a one is also not the frame's last
// slice, and the budget it leaves is not cut by the floor, it is found with queries alone and
// recorded as EndSliceFixed records it (the budget, the deadline and the timers' records at the
// run's end), and the run goes on as the loop would: with one step, the first of its next run,
// or the single step it makes where an instruction overran the slice by a slice or more and
// left the budget spent, then to the next slice's end; false, and nothing done, for any other,
// which leaves the run for the full slice end. Most of the queries hold from one call into the
// machine to the next, so a slice end after one taken the full way asks only what may change
// at any instruction, the cycle and the slices left. No query makes a call, so that no slice
// end needs registers saved.
[[gnu::hot]] bool tComputer_I8080_Korvet::SliceEndInRun(tCPU_StateHead* State) {
  tComputer_I8080_Korvet& computer = *static_cast<tComputer_I8080_Korvet*>(State->Owner);
  return computer.SliceEndMayBeQuiet(*State) && computer.TakeSliceEndQuietly(*State);
}

// A slice end that may be quiet, by the note or the full way.
[[gnu::always_inline]] inline bool tComputer_I8080_Korvet::TakeSliceEndQuietly(tCPU_StateHead& Head) {
  if (NoteHolds(Head.Cycles, Timing.SlicesLeft)) return TakeNotedSliceEnd(Head);
  return TakeQuietSliceEnd(Head);
}

// A guest waiting for a key at the prompt loops around the BIOS's keyboard check, and each
// time round finds the same. Once a repeat from the boundary after the check back to it was
// seen to leave the registers and RAM as it found them, with no call into the machine that
// may change what the guest finds next, every later one does the same until something from
// outside comes: the machine is deterministic from there. Such repeats are skipped whole,
// each charged the cycles of the one seen, with the slice ends they would cross taken as the
// loop takes them, each at the boundary it would have fallen on; the skipping stops before a
// repeat that would cross a slice end not quiet, which the run then reaches itself.
void tComputer_I8080_Korvet::AtRepeatAnchor() {
  tCPU_StateHead& head = *CPUState;
  if (!RepeatsSkipped || head.RunEnd == 0) return;
  if (head.SliceEnd == SliceEndInRun) {
    Repeat.DueEnd = head.RunEnd;
    head.SliceEnd = SliceEndRepeating;
  } else if (head.SliceEnd != SliceEndRepeating) {
    return;
  }
  head.RunEnd = std::max<uint64_t>(head.Cycles, 1);  // the hook is asked at the next boundary
  Repeat.AtAnchor = true;
}

// The hook while a repeat is recorded, or at the boundary after the check: the slice end due
// is taken as the loop takes it, before the boundary's work and after a skip.
bool tComputer_I8080_Korvet::SliceEndRepeating(tCPU_StateHead* State) {
  tComputer_I8080_Korvet& computer = *static_cast<tComputer_I8080_Korvet*>(State->Owner);
  tRepeat& r = computer.Repeat;
  computer.EndRecordedStep(*State);
  if (!computer.TakeDueSliceEnd(*State)) return false;
  if (r.AtAnchor) {
    r.AtAnchor = false;
    computer.AtRepeatBoundary(*State);
    if (State->RunEnd == 0) {
      State->SliceEnd = SliceEndInRun;
      return false;
    }
    if (!computer.TakeDueSliceEnd(*State)) return false;
  }
  if (r.Phase == tRepeat::kRecording && computer.RecordRepeatBoundary(*State)) {
    State->RunEnd = State->Cycles;
    return true;
  }
  State->SliceEnd = SliceEndInRun;
  State->RunEnd = r.DueEnd;
  return true;
}

// The slice end due, if any, with the hook's RunEnd put back; false, and a recording ended,
// for one the run must leave for. One quiet but for the boundary's not asking the controller
// (IF clear, or an inhibit) is taken too, with the check left set, as the full way and the run
// after it leave it.
bool tComputer_I8080_Korvet::TakeDueSliceEnd(tCPU_StateHead& Head) {
  tRepeat& r = Repeat;
  if (Head.Cycles < r.DueEnd) return true;
  Head.RunEnd = r.DueEnd;
  const bool asks = AsksControllerNext(I8086State);
  if (!OvershootLeavesBudget(Head.Cycles, Head.RunEnd) || !TakeSliceEndQuietly(Head)) {
    Head.SliceEnd = SliceEndInRun;
    r.AtAnchor = false;
    if (r.Phase == tRepeat::kRecording) SetRepeatPhase(tRepeat::kOff);
    return false;
  }
  if (!asks) Head.CheckInterrupts = 0xFF;
  r.DueEnd = Head.RunEnd;
  return true;
}

void tComputer_I8080_Korvet::AtRepeatBoundary(tCPU_StateHead& Head) {
  tRepeat& r = Repeat;
  const bool same = r.Phase >= tRepeat::kRecording && !RepeatBroken && RepeatsRecording(Head) &&
                    (r.Phase == tRepeat::kVerified || Head.Cycles - r.Start <= kMostRepeatCycles);
  if (same && r.Phase == tRepeat::kRecording) {
    r.Length = Head.Cycles - r.Start;
    SetRepeatPhase(tRepeat::kVerified);
    GatherRepeatSteps();
  }
  if (same) return SkipRepeats(Head);
  // The first repeat after something came from outside mostly writes what the guest found
  // (a timer tick's count taken in): its recording would be lost.
  const bool settles = RepeatBroken;
  RepeatBroken = false;
  if (settles) return SetRepeatPhase(tRepeat::kSettling);
  StartRecording(Head);
}

// No instruction sets the check, and none reads it or the inhibit, which only the boundary's
// look at the controller (with IF set and the check set) changes: it ends an inhibit, or
// finds nothing and clears the check. So a recorded boundary's step runs with both cleared,
// and shows whether its instruction sets the inhibit; the look's outcome is put back after it.
// A look that would find something to deliver ends the recording.
bool tComputer_I8080_Korvet::RecordRepeatBoundary(tCPU_StateHead& Head) {
  tRepeat& r = Repeat;
  const bool open = I8086State.EFLAGS & kX86_IF;
  const uint8_t inhibit = I8086State.InhibitInterrupts, check = Head.CheckInterrupts;
  const bool looks = open && check;
  if (r.Boundaries == kMostRepeatBoundaries || (looks && !inhibit && Quiet.Pic->MayDeliver())) {
    SetRepeatPhase(tRepeat::kOff);
    return false;
  }
  r.Offset[r.Boundaries] = uint32_t(Head.Cycles - r.Start);
  r.Open[r.Boundaries] = open;
  ++r.Boundaries;
  r.InhibitAfter = looks ? 0 : inhibit;
  r.CheckAfter = looks && !inhibit ? 0 : check;
  r.Pending = true;
  Head.CheckInterrupts = 0;
  I8086State.InhibitInterrupts = 0;
  return true;
}

// What a recorded boundary's step left, with the look's outcome; where a callback set the
// check in the step, it stays set.
void tComputer_I8080_Korvet::EndRecordedStep(tCPU_StateHead& Head) {
  tRepeat& r = Repeat;
  if (!r.Pending) return;
  r.Pending = false;
  const uint8_t sets = I8086State.InhibitInterrupts;
  r.SetsInhibit[r.Boundaries - 1] = sets;
  I8086State.InhibitInterrupts = sets | r.InhibitAfter;
  Head.CheckInterrupts |= r.CheckAfter;
}

namespace {

// The bytes of the x86 record a repeat must find again: the registers, flags and prefixes, but
// not the inhibit, which the skip carries through the repeats with the check.
constexpr size_t kRepeatRegistersAt = offsetof(tCPU_i8086, FPUImage);
constexpr size_t kRepeatRegistersEnd = offsetof(tCPU_i8086, InhibitInterrupts);
const uint8_t* RepeatRegisters() { return reinterpret_cast<const uint8_t*>(&I8086State) + kRepeatRegistersAt; }

// The check and the inhibit at a boundary, check set in bit 1.
constexpr uint8_t kCheckSet = 2, kInhibited = 1;
// A boundary's step from State: the look at the controller (IF set and the check set) ends an
// inhibit or clears the check; then the instruction may set the inhibit.
uint8_t StateAfterStep(bool Open, bool SetsInhibit, uint8_t State) {
  if (Open && (State & kCheckSet)) State &= (State & kInhibited) ? ~kInhibited : ~kCheckSet;
  return SetsInhibit ? uint8_t(State | kInhibited) : State;
}

// The RAM the direct path reaches, below the end of the last direct segment, which is plain
// RAM on every machine; a repeat being recorded keeps the pages it writes there.
uint32_t DirectRamSize(const tCPU_StateHead& Head) {
  return std::min(Head.RAMSize, kDirectRamLimit);
}

}  // namespace

// A repeat is recorded from the registers it starts with and a journal of the pages it
// writes, each kept before its first write.
void tComputer_I8080_Korvet::StartRecording(const tCPU_StateHead& Head) {
  tRepeat& r = Repeat;
  r.Registers.assign(RepeatRegisters(), RepeatRegisters() + (kRepeatRegistersEnd - kRepeatRegistersAt));
  r.Start = Head.Cycles;
  r.Boundaries = 0;
  SetRepeatPhase(tRepeat::kRecording);
}

// While a repeat is recorded, the guest's data accesses all go through the machine, whose
// writes to the RAM the direct path reaches keep their pages (AtGuestWrite); so the repeat's
// end compares only the pages it wrote. A fresh recording starts an empty journal.
void tComputer_I8080_Korvet::SetRepeatPhase(tRepeat::tPhase Phase) {
  tRepeat& r = Repeat;
  const bool was = r.Phase == tRepeat::kRecording, is = Phase == tRepeat::kRecording;
  r.Phase = Phase;
  for (uint32_t i = 0; i < r.KeptCount; ++i) r.Kept[r.KeptPages[i]] = false;
  r.KeptCount = 0;
  if (was == is) return;
  tCPU_StateHead& head = *CPUState;
  WatchedRamEnd = is ? DirectRamSize(head) : 0;
  if (r.Ram.size() < WatchedRamEnd) r.Ram.resize(WatchedRamEnd);
  SetDirectPath(head, !is);
}

void tComputer_I8080_Korvet::KeepRepeatPage(uint32_t Address) {
  tRepeat& r = Repeat;
  const uint32_t page = Address / kRepeatPage;
  if (r.Kept[page]) return;
  r.Kept[page] = true;
  r.KeptPages[r.KeptCount++] = uint16_t(page);
  const uint32_t at = page * kRepeatPage;
  std::memcpy(r.Ram.data() + at, CPUState->RAM + at, std::min(kRepeatPage, WatchedRamEnd - at));
}

// Whether the guest is back where the repeat being recorded started, or where the one seen
// started and ended.
bool tComputer_I8080_Korvet::RepeatsRecording(const tCPU_StateHead& Head) const {
  const tRepeat& r = Repeat;
  const size_t n = kRepeatRegistersEnd - kRepeatRegistersAt;
  if (r.Registers.size() != n || std::memcmp(r.Registers.data(), RepeatRegisters(), n) != 0) return false;
  if (r.Phase == tRepeat::kVerified) return true;
  for (uint32_t i = 0; i < r.KeptCount; ++i) {
    const uint32_t at = r.KeptPages[i] * kRepeatPage;
    if (std::memcmp(r.Ram.data() + at, Head.RAM + at, std::min(kRepeatPage, WatchedRamEnd - at)) != 0) return false;
  }
  return true;
}

// The first boundary at or past each cycle up to the last boundary, so that the boundary a
// slice end falls on is found in one look, and the count of instructions that set the inhibit
// before each boundary, so that a walk from one slice end of a repeat to the next maps the
// check and the inhibit in a few looks.
void tComputer_I8080_Korvet::GatherRepeatSteps() {
  tRepeat& r = Repeat;
  const uint32_t n = r.Boundaries;
  for (uint32_t c = 0, i = 0; c <= r.Offset[n - 1]; ++c) {
    while (r.Offset[i] < c) ++i;
    r.AtOrAfter[c] = uint16_t(i);
  }
  r.InhibitsBefore[0] = 0;
  for (uint32_t i = 0; i < n; ++i) r.InhibitsBefore[i + 1] = uint16_t(r.InhibitsBefore[i] + (r.SetsInhibit[i] ? 1 : 0));
}

// The state at boundary To from the one at From, with no slice end between: step by step while
// the check is set, which a boundary with IF set clears (or first ends an inhibit); with the
// check clear no boundary looks at the controller, so only an instruction that sets the
// inhibit changes the state.
uint8_t tComputer_I8080_Korvet::RepeatStateAt(uint32_t From, uint32_t To, uint8_t State) const {
  const tRepeat& r = Repeat;
  for (; From != To && (State & kCheckSet); ++From) State = StateAfterStep(r.Open[From], r.SetsInhibit[From], State);
  return State | (r.InhibitsBefore[To] != r.InhibitsBefore[From] ? kInhibited : 0);
}

// The slice ends due that the repeat from Base crosses, in order, each on the first boundary at
// or past its due cycle and past the one before: Take(Boundary, At, Due, Left), false as soon as
// Take is; Left counts the slices left before it.
template <class F>
bool tComputer_I8080_Korvet::EachSliceEndOfRepeat(uint64_t Base, F&& Take) {
  const tRepeat& r = Repeat;
  const uint32_t* const offsets = r.Offset, *const end = offsets + r.Boundaries;
  uint64_t due = r.DueEnd;
  int32_t left = Timing.SlicesLeft;
  const uint64_t last = Base + end[-1];
  for (const uint32_t* at = offsets;; ++at, due += uint64_t(Timing.SliceCycles), --left) {
    if (due > last) return true;
    if (due > Base) at = std::max(at, offsets + r.AtOrAfter[uint32_t(due - Base)]);
    if (at == end) return true;
    if (!Take(uint32_t(at - offsets), Base + *at, due, left)) return false;
  }
}

// Repeat by repeat: first whether every slice end it crosses would be quiet at its boundary
// (the note only ever stands for what the full way would find), then the slice ends taken,
// each setting the check as the loop does (cleared where the boundary asks the controller),
// then the keyboard check it ends with, whose looks at the host clock before and after its
// service (ServeTrap) are passed at the cycle of its boundary. A request made there ends the
// run after that check, at the end of the repeat. With something for the controller to
// deliver, a boundary's look would take it: no skip.
void tComputer_I8080_Korvet::SkipRepeats(tCPU_StateHead& Head) {
  tRepeat& r = Repeat;
  if (Quiet.Pic->MayDeliver()) return;
  const auto quiet = [&](uint32_t, uint64_t At, uint64_t Due, int32_t Left) {
    int64_t until = 0;
    bool turnsQuiet = false;
    return OvershootLeavesBudget(At, Due) &&
           (NoteHolds(At, Left) || QuietSliceEndAt(int64_t(At), Left - 1, until, turnsQuiet));
  };
  uint8_t state = uint8_t((Head.CheckInterrupts ? kCheckSet : 0) | (I8086State.InhibitInterrupts ? kInhibited : 0));
  uint32_t from = 0;
  const auto take = [&](uint32_t I, uint64_t At, uint64_t Due, int32_t) {
    state = RepeatStateAt(from, I, state);
    from = I;
    const bool asks = r.Open[I] && !(state & kInhibited);
    state = uint8_t((state & kInhibited) | (asks ? 0 : kCheckSet));
    Head.Cycles = At;
    Head.RunEnd = Due;
    TakeSliceEndQuietly(Head);
    r.DueEnd = Head.RunEnd;
    return true;
  };
  for (uint64_t base = Head.Cycles; Head.RunEnd != 0 && EachSliceEndOfRepeat(base, quiet); base += r.Length) {
    from = 0;
    EachSliceEndOfRepeat(base, take);
    state = RepeatStateAt(from, r.Boundaries, state);
    Head.Cycles = base + r.Offset[r.Boundaries - 1];
    Counter->Pass(2);
    Head.Cycles = base + r.Length;
  }
  Head.CheckInterrupts = (state & kCheckSet) ? 0xFF : 0;
  I8086State.InhibitInterrupts = state & kInhibited;
}

void tComputer_I8080_Korvet::EndFrameFixed(TLumoCanvas2D* Canvas) {
  tRunTiming& t = Timing;
  t.SliceDeadline = t.SliceStart + t.SliceTicks;
  EndFrameCommon();
  if (Machine->IsScreenChanged()) {
    // Cleared first, so a change made while rendering is drawn in the next frame.
    Machine->SetScreenChanged(false);
    DrawScreen(Canvas);
  }
  Host.ProcessMessages(false);
  t.SpeakerMode = SpeakerPaced();
  int64_t now = Counter->Query();
  if (t.SyncCopy && now < t.FrameDeadline) now = platform::WaitUntil(*Counter, t.FrameDeadline - t.FrameTicks / 1000);
  if (++t.FrameCount == kFramesPerSecond) {
    FramesPerSecond = MeasuredFrameRate(now - t.RateMark, t.Frequency);
    t.RateMark = now + t.Frequency;
    t.FrameCount = 0;
  }
  // The next deadline counts from the end of this frame: a late frame is not made up.
  t.FrameDeadline = now + t.FrameTicks;
  GatherQuietSliceEnds();
}

// The budget counts the instructions still to run before the clock is looked at: a batch of
// budget + 1 instructions.
inline void tComputer_I8080_Korvet::RunAuto(TLumoCanvas2D* Canvas) {
  tRunTiming& t = Timing;
  const uint64_t batch = uint64_t(std::max(t.Budget, 0)) + 1;
  const uint64_t done = RunCore<true>(UINT64_MAX, batch);
  if (done < batch) {
    t.Budget -= int32_t(done);
    return;
  }
  t.Budget = 0;
  const int64_t now = Counter->Query();
  if (now < t.SliceDeadline) {
    // Half of what the rate measured so far in this slice would fit into the time left.
    const int64_t elapsed = std::max<int64_t>(1, now - t.SliceStart);
    const int32_t estimate = Nearest(double(t.PerSliceCount) / double(elapsed) * double(t.SliceDeadline - now) / 2.0);
    t.Budget = estimate;
    if (estimate > 10) {
      t.PerSliceCount = int32_t(std::min<int64_t>(int64_t(t.PerSliceCount) + estimate, std::numeric_limits<int32_t>::max()));
      return;
    }
  }
  EndSliceAuto(Canvas, now);
}

void tComputer_I8080_Korvet::EndSliceAuto(TLumoCanvas2D* Canvas, int64_t now) {
  tRunTiming& t = Timing;
  --t.SlicesLeft;
  t.Budget = std::max(1, Nearest(t.PerSliceCount * 0.5));
  CPUState->CheckInterrupts = 0xFF;
  t.SliceStart = now;
  t.SliceDeadline += t.SliceTicks;
  DeviceTurn();
  AdvanceTimers();
  t.PerSliceCount = t.Budget;
  if (t.SlicesLeft > 0) return;

  EndFrameCommon();
  if (Machine->IsScreenChanged()) {
    DrawScreen(Canvas);
    Machine->SetScreenChanged(false);
  }
  Host.ProcessMessages(false);
  ++t.FrameCount;
  now = Counter->Query();
  const double perSlice = double(t.Frequency) / (kFramesPerSecond * t.Slices);
  // The frames' length, smoothed over about eight frames, decides whether the machine gets
  // less time or more. A picture that is slow to show now and then (a swap that blocks) so
  // takes a little of every frame from the machine, where judging each frame by its deadline
  // took a hundredth of the machine's share for every slow frame until it had almost none.
  t.FrameLength += (now - t.FrameStart - t.FrameLength) / 8;
  t.FrameStart = now;
  // More than a few frames behind, the run does not make them up any more.
  if (now - t.FrameDeadline > kCatchUpFrames * t.FrameTicks) t.FrameDeadline = now;
  if (t.FrameLength >= t.FrameTicks) {
    t.PacingFactor = std::max(0.01, t.PacingFactor - 0.01);
    t.SliceTicks = Nearest<int64_t>(perSlice * t.PacingFactor);
  } else {
    t.PacingFactor = std::min(0.9, t.PacingFactor + 0.001);
    // The time left in this frame is spread over the slices of the next, and a frame behind
    // its deadline is made up from the next one's.
    t.SliceTicks = std::max<int64_t>(1, Nearest<int64_t>(perSlice * t.PacingFactor) + (t.FrameDeadline - now) / t.Slices);
  }
  t.SliceStart = now;
  t.SliceDeadline = now + t.SliceTicks;
  t.FrameDeadline += t.FrameTicks;
  if (t.FrameCount == kFramesPerSecond) {
    // Cycles of the last emulated second, in 64 bits and saturating.
    const uint64_t cycles = CPUState->Cycles - t.CycleMark;
    const int64_t old = Clock;
    Clock = int32_t(std::clamp<uint64_t>(cycles, 10, uint64_t(std::numeric_limits<int32_t>::max())));
    CyclesPerTick = double(Clock) / double(t.Frequency);
    if (old - Clock > kVideoClockFall || Clock - old > kVideoClockRise)
      Machine->SetVideoClock(Clock, kFramesPerSecond * t.Slices, CPUState->Cycles);
    Machine->Timer->SetCpuClock(uint32_t(Clock), int64_t(CPUState->Cycles));
    FramesPerSecond = MeasuredFrameRate(now - t.RateMark, t.Frequency);
    if (t.SyncCopy && FramesPerSecond > kFramesPerSecond) FramesPerSecond = kFramesPerSecond;
    t.CycleMark = CPUState->Cycles;
    t.RateMark = t.FrameDeadline - t.FrameTicks + t.Frequency;
    t.FrameCount = 0;
  }
}
