#include "devices/TIMER_I8253.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kSampleRate = 44100.0;
constexpr uint8_t kKindPlain = tTimer_i8254_Channel::kKindPlain, kKindSound = tTimer_i8254_Channel::kKindSound,
                  kKindNone = 0xFF;

// Doubles are stored as their IEEE bit pattern, little-endian.
template <class Io>
void F64(Io& io, double& Value) {
  uint64_t bits = std::bit_cast<uint64_t>(Value);
  io(bits);
  Value = std::bit_cast<double>(bits);
}

// A count of four BCD digits; a nibble above 9 wraps as the counter's decade logic does.
uint16_t DecodeBcd(uint16_t Value) {
  uint16_t result = 0;
  for (int digit = 3; digit >= 0; --digit) {
    uint16_t nibble = (Value >> (4 * digit)) & 0x0F;
    if (nibble > 9) nibble = (nibble + 6) & 0x0F;
    result = static_cast<uint16_t>(result * 10 + nibble);
  }
  return result;
}

uint16_t CountOf(double Value) {
  return static_cast<uint16_t>(std::clamp(Value, 0.0, 65535.0));
}

// Whole periods since a count started. No run comes near the bound; it keeps absurd clock
// rates from overflowing the count of periods and the edges taken from it.
constexpr double kMaxWholePeriods = 0x1p62;

int64_t WholePeriodsOf(double Elapsed) {
  return static_cast<int64_t>(std::clamp(std::floor(Elapsed), -kMaxWholePeriods, kMaxWholePeriods));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// One channel

tTimer_i8254_Channel::tTimer_i8254_Channel() { Reset(); }

void tTimer_i8254_Channel::SetOutput(uint8_t Level) {
  if (Enable && OUT == 0 && Level != 0) ++EdgeCount;
  OUT = Level;
}

void tTimer_i8254_Channel::Reset() {
  SetOutput(0);
  Reload = Count = CountInEffect = 0;
  Latched = WriteSequence = ReadSequence = 0;
  ControlWord = Status = 0;
  if (InputClock == 0) InputClock = 2000000;
  if (CpuClock == 0) CpuClock = InputClock;
  UpdateStatus();
  ModeFunction = &tTimer_i8254_Channel::ModeIdle;
  EdgeCount = 0;
  ExactHalves = 0;
  WaveformChanged = 1;
  // Nothing runs after a reset, so the recorded waveform is a flat low line.
  Origin = Period = 0;
  StartLevel = CountPending = 0;
  WholePeriods = 0;
  PreviousGate = Gate;
  QuietUntil = INT64_MIN;
  Deferred = 0;
}

void tTimer_i8254_Channel::UpdateStatus() {
  // The new-count flag is kept internally: a read-back status latch must not drop a count
  // still waiting for the end of a period.
  Status = static_cast<uint8_t>((ControlWord & 0x3F) | (OUT << 7) | (Status & kNewCount));
}

uint16_t tTimer_i8254_Channel::EncodeCount(uint16_t Value) {
  Value %= 10000;
  return static_cast<uint16_t>((Value / 1000) << 12 | (Value / 100 % 10) << 8 | (Value / 10 % 10) << 4 |
                               Value % 10);
}

double tTimer_i8254_Channel::CyclesOf(double InputClocks) const {
  return static_cast<double>(CpuClock) * InputClocks / static_cast<double>(InputClock);
}

void tTimer_i8254_Channel::AdvanceTo(int32_t Slice, int64_t Time) {
  if (!LeftOut(Slice, Time)) Evaluate(Time, Slice >= 0);
}

void tTimer_i8254_Channel::Evaluate(int64_t Time, bool FromSlice) {
  Deferred = 0;
  StepQuietUntil = INT64_MIN;
  RepeatsMark = false;
  const tTimerStep step = (this->*ModeFunction)(static_cast<double>(Time));
  QuietUntil = FromSlice ? QuietUntilOfStep() : INT64_MIN;
  Count = step.Count;
  if (step.Periods > 0) {
    // Every period holds one rising edge, however many passed since the previous step.
    if (Enable)
      EdgeCount = static_cast<uint32_t>(
          std::min<int64_t>(int64_t{EdgeCount} + step.Periods, std::numeric_limits<uint32_t>::max()));
    OUT = 1;
  }
  if (step.Out != OUT) SetOutput(step.Out);
}

// Between two steps a running count's period ends are seen only by an interrupt line that
// counts its edges and by a new count that waits for the next one; without either, every
// later slice end may be left out. A steady step is left out until the next access, unless
// it marks the waveform changed for a sound channel, whose slice records take the mark.
int64_t tTimer_i8254_Channel::QuietUntilOfStep() const {
  if (StepQuietUntil == INT64_MIN) return INT64_MIN;
  if (StepQuietUntil == INT64_MAX) return Kind == kKindSound && WaveformChanged ? INT64_MIN : INT64_MAX;
  const bool edgesRaise = int8_t(IrqLine) >= 0 && Enable;
  return edgesRaise || (Status & kNewCount) ? StepQuietUntil : INT64_MAX;
}

void tTimer_i8254_Channel::SelectModeFunction() {
  static constexpr tModeFunction kModes[8] = {
      &tTimer_i8254_Channel::Mode0, &tTimer_i8254_Channel::Mode1, &tTimer_i8254_Channel::Mode2,
      &tTimer_i8254_Channel::Mode3, &tTimer_i8254_Channel::Mode4, &tTimer_i8254_Channel::Mode5,
      &tTimer_i8254_Channel::Mode2, &tTimer_i8254_Channel::Mode3};
  // A control word without access bits was never written as a mode: the channel is idle.
  ModeFunction = AccessBits() == 0 ? &tTimer_i8254_Channel::ModeIdle : kModes[ModeNumber()];
}

bool tTimer_i8254_Channel::WriteControl(uint8_t Value, int64_t Time) {
  AdvanceTo(-1, Time);
  if ((Value & 0xC0) == 0xC0) {  // read-back command
    if (Latched) return false;
    ReadSequence = 0;
    if (!(Value & 0x20)) {
      LatchedCount = Count;
      ReadSequence = AccessBits();
      Latched = 1;
    }
    if (!(Value & 0x10)) {
      UpdateStatus();
      LatchedStatus = Status & ~kNewCount;
      ReadSequence |= 4;
      Latched = 1;
    }
    return false;
  }
  if ((Value & 0x30) == 0) {  // counter latch command
    if (!Latched) {
      LatchedCount = Count;
      ReadSequence = AccessBits();
      Latched = 1;
    }
    return false;
  }
  ControlWord = Value;
  Reload = Count = CountInEffect = 0;
  Latched = ReadSequence = WriteSequence = 0;
  Status |= kNewCount;
  Origin = static_cast<double>(Time);
  Period = 0;
  WholePeriods = 0;
  PreviousGate = Gate;
  CountPending = 1;
  ExactHalves = 0;
  SelectModeFunction();
  switch (ModeNumber()) {
    case 0: SetOutput(0); break;
    case 3: case 7: break;  // mode 3 keeps its level until the count arrives
    default: SetOutput(1); break;
  }
  return true;
}

void tTimer_i8254_Channel::WriteCounter(uint8_t Value, int64_t Time) {
  AdvanceTo(-1, Time);
  if (WriteSequence == 0) WriteSequence = AccessBits();
  switch (WriteSequence) {
    case 1: Reload = Value; break;
    case 2: Reload = static_cast<uint16_t>(Value << 8); break;
    case 3:
      Reload = Value;
      WriteSequence = 4;
      return;
    case 4: Reload = static_cast<uint16_t>(Reload | (Value << 8)); break;
    default: return;
  }
  if (Reload == 0) Reload = 65535;
  WriteSequence = 0;
  Status |= kNewCount;
  CountPending = 0;
  if (ControlWord & 0x01) Reload = DecodeBcd(Reload);
}

uint8_t tTimer_i8254_Channel::ReadCounter(int64_t Time) {
  AdvanceTo(-1, Time);
  const bool bcd = ControlWord & 0x01;
  if (Latched) {
    if (ReadSequence & 4) {
      ReadSequence &= ~4;
      Latched = ReadSequence != 0;
      return LatchedStatus;
    }
    const uint16_t value = bcd ? EncodeCount(LatchedCount) : LatchedCount;
    switch (ReadSequence) {
      case 1: Latched = 0; ReadSequence = 0; return static_cast<uint8_t>(value);
      case 2: Latched = 0; ReadSequence = 0; return static_cast<uint8_t>(value >> 8);
      case 3: ReadSequence = 2; return static_cast<uint8_t>(value);
      default: Latched = 0; ReadSequence = 0; return 0;
    }
  }
  if (ReadSequence == 0) ReadSequence = AccessBits();
  const uint16_t value = bcd ? EncodeCount(Count) : Count;
  switch (ReadSequence) {
    case 1: ReadSequence = 0; return static_cast<uint8_t>(value);
    case 2: ReadSequence = 0; return static_cast<uint8_t>(value >> 8);
    case 3: ReadSequence = 2; return static_cast<uint8_t>(value);
    default: ReadSequence = 0; return 0;
  }
}

void tTimer_i8254_Channel::SetGate(uint8_t Value, int64_t Time) {
  AdvanceTo(-1, Time);
  if (Value == Gate) return;
  PreviousGate = Gate;
  Gate = Value;
  const uint8_t mode = ModeNumber();
  const bool periodic = (mode & 3) == 2 || (mode & 3) == 3;
  if (Value == 0) {
    if (mode == 2 || mode == 6) {
      CountInEffect = 0;
      SetOutput(1);
    }
    return;
  }
  if (CountPending || AccessBits() == 0) return;
  if (periodic) {
    // A rising gate reloads the counter.
    Status |= kNewCount;
    Period = 0;
  } else if ((mode == 0 || mode == 4) && Period > 0 && CountInEffect > 0) {
    // Counting was suspended while the gate was low: go on from the count it stopped at.
    Origin = static_cast<double>(Time) - (1.0 - static_cast<double>(Count) / CountInEffect) * Period;
  }
  // A reload or a trigger (modes 1 and 5) starts at the gate's edge, not at the next step.
  AdvanceTo(-1, Time);
}

void tTimer_i8254_Channel::SetEnable(uint8_t Value, int64_t Time) {
  AdvanceTo(-1, Time);
  Enable = Value;
}

void tTimer_i8254_Channel::SetCpuClock(uint32_t Hz, int64_t Time) {
  AdvanceTo(-1, Time);
  if (Hz == 0 || Hz == CpuClock) return;
  // A running count keeps its phase: only the length of a period in processor cycles changes.
  if (Period > 0) {
    const double t = static_cast<double>(Time);
    const double elapsed = (t - Origin) / Period;
    Period = Period * Hz / CpuClock;
    Origin = t - elapsed * Period;
  }
  CpuClock = Hz;
}

// ---------------------------------------------------------------------------------------------
// Mode functions

tTimerStep tTimer_i8254_Channel::ModeIdle(double) {
  StepQuietUntil = INT64_MAX;
  return {0, 0, 0};
}

bool tTimer_i8254_Channel::WhilePending(tTimerStep& Step, uint8_t Out) {
  if (!CountPending) return false;
  StepQuietUntil = INT64_MAX;
  RepeatsMark = true;
  Step = {Out, 0, 0};
  WaveformChanged = 1;
  StartLevel = Out;
  HighShare = SoundHighShare = -1.0;
  if (Out == 0) LowShare = SoundLowShare = -1.0;
  return true;
}

tTimerStep tTimer_i8254_Channel::GatedLow(bool Periodic) {
  StepQuietUntil = INT64_MAX;
  RepeatsMark = true;
  WaveformChanged = 1;
  if (Periodic) {
    StartLevel = 1;
    HighShare = SoundHighShare = -1.0;
    ExactHalves = 0;
    return {1, Count, 0};
  }
  StartLevel = OUT;
  HighShare = LowShare = SoundHighShare = SoundLowShare = -1.0;
  return {OUT, Count, 0};
}

tTimerStep tTimer_i8254_Channel::Idle(bool MarkChange) {
  StepQuietUntil = INT64_MAX;
  if (MarkChange) {
    RepeatsMark = true;
    WaveformChanged = 1;
    StartLevel = 1;
    HighShare = SoundHighShare = -1.0;
    ExactHalves = 0;
  }
  return {1, 0, 0};
}

void tTimer_i8254_Channel::StartOneShot(double Time, bool Strobe) {
  const double n = Reload;
  CountInEffect = Reload;
  Origin = Time;
  Period = CyclesOf(Strobe ? n + 1 : n);
  Status &= ~kNewCount;
  WaveformChanged = 1;
  if (n == 0) {  // a BCD count whose digits wrap to 0: nothing runs, OUT stays high
    Period = 0;
    HighShare = SoundHighShare = -1.0;
    StartLevel = 1;
  } else if (Strobe) {
    HighShare = 1.0 - 1.0 / (n + 1);
    LowShare = 1.0 / (n + 1);
    SoundHighShare = -1.0;
    SoundLowShare = 0.0;
    StartLevel = 1;
  } else {
    HighShare = SoundHighShare = -1.0;
    LowShare = 1.0;
    StartLevel = 0;
  }
}

tTimerStep tTimer_i8254_Channel::OneShotRunning(double Time, bool Strobe) {
  const double n = CountInEffect;
  const double c = std::ceil((1.0 - (Time - Origin) / Period) * n);
  if (Strobe ? c < 0 : c <= 0) {
    Period = 0;
    // A strobe that fell between two steps still gave its rising edge.
    return {1, 0, Strobe && OUT != 0 ? 1 : 0};
  }
  return {static_cast<uint8_t>(Strobe ? c != 0 : 0), CountOf(c), 0};
}

bool tTimer_i8254_Channel::StartPeriodic(double Time, int64_t& Periods) {
  Periods = 0;
  if (!(Status & kNewCount)) return false;
  double start = Time;
  if (Period > 0) {
    // A new count waits for the end of the period running at the previous step, and then
    // starts at the last period boundary, so the waveform keeps its phase.
    const int64_t whole = WholePeriodsOf((Time - Origin) / Period);
    if (whole <= WholePeriods) return false;
    Periods = whole - WholePeriods;
    start = Origin + static_cast<double>(whole) * Period;
  }
  const uint16_t n = Reload;
  CountInEffect = n;
  Origin = start;
  Period = n == 0 ? 0 : CyclesOf(n);
  WholePeriods = 0;
  Status &= ~kNewCount;
  WaveformChanged = 1;
  StartLevel = 1;
  return true;
}

tTimerStep tTimer_i8254_Channel::PeriodicRunning(double Time, bool Square) {
  const double e = (Time - Origin) / Period;
  const double frac = e - std::floor(e);
  const double n = CountInEffect;
  const double c = std::max(1.0, std::ceil((1.0 - frac) * n));
  const int64_t whole = WholePeriodsOf(e);
  const int64_t periods = whole - WholePeriods;
  WholePeriods = whole;
  const uint8_t out = Square ? frac <= HighShare : c != 1;
  // The next period ends at the boundary; the margin covers the rounding of e.
  const double boundary = Origin + static_cast<double>(whole + 1) * Period;
  const double quiet = boundary - 2.0 - std::abs(boundary) * 0x1p-40;
  if (whole < static_cast<int64_t>(kMaxWholePeriods) && quiet > 0 && quiet < 0x1p62)
    StepQuietUntil = static_cast<int64_t>(quiet);
  return {out, CountOf(c), periods};
}

tTimerStep tTimer_i8254_Channel::Mode0(double Time) {
  tTimerStep step;
  if (WhilePending(step, 0)) return step;
  if (Gate == 0 || WriteSequence == 4) return GatedLow(false);
  if (Status & kNewCount) {
    const double keepSoundLow = SoundLowShare;
    StartOneShot(Time, false);
    SoundLowShare = keepSoundLow;
  }
  if (Period <= 0) return Idle(false);
  return OneShotRunning(Time, false);
}

tTimerStep tTimer_i8254_Channel::Mode1(double Time) {
  tTimerStep step;
  if (WhilePending(step, 1)) return step;
  if (PreviousGate == 0 && Gate == 1 && Reload > 0) {
    StartOneShot(Time, false);
    SoundLowShare = 1.0;
    PreviousGate = 1;
  }
  if (Period <= 0) return Idle(true);
  return OneShotRunning(Time, false);
}

tTimerStep tTimer_i8254_Channel::Mode2(double Time) { return Periodic(Time, false); }

tTimerStep tTimer_i8254_Channel::Mode3(double Time) { return Periodic(Time, true); }

tTimerStep tTimer_i8254_Channel::Periodic(double Time, bool Square) {
  tTimerStep step;
  if (WhilePending(step, 1)) return step;
  if (Gate == 0) return GatedLow(true);
  int64_t periods = 0;
  if (StartPeriodic(Time, periods) && CountInEffect > 0) {
    const double n = CountInEffect;
    const bool odd = CountInEffect & 1;
    ExactHalves = Square;
    HighShare = SoundHighShare = !Square ? 1.0 - 1.0 / n : odd ? (n + 1) / (2 * n) : 0.5;
    LowShare = SoundLowShare = !Square ? 1.0 / n : odd ? (n - 1) / (2 * n) : 0.5;
  }
  if (Period <= 0) return Idle(true);
  step = PeriodicRunning(Time, Square);
  step.Periods += periods;
  return step;
}

tTimerStep tTimer_i8254_Channel::Mode4(double Time) {
  tTimerStep step;
  if (WhilePending(step, 1)) return step;
  if (Gate == 0) return GatedLow(false);
  if (Status & kNewCount) StartOneShot(Time, true);
  if (Period <= 0) return Idle(true);
  return OneShotRunning(Time, true);
}

tTimerStep tTimer_i8254_Channel::Mode5(double Time) {
  tTimerStep step;
  if (WhilePending(step, 1)) return step;
  if (PreviousGate == 0 && Gate == 1) {
    StartOneShot(Time, true);
    PreviousGate = 1;
  }
  if (Period <= 0) return Idle(true);
  return OneShotRunning(Time, true);
}

// ---------------------------------------------------------------------------------------------
// Channel state record

template <class Io>
void tTimer_i8254_Channel::Fields(Io& io) {
  io(Reload);
  io(Count);
  io(LatchedCount);
  io(Status);
  io(LatchedStatus);
  io(ControlWord);
  io(Latched);
  io(Gate);
  io(Enable);
  io(OUT);
  io(WriteSequence);
  io(ReadSequence);
  io(InputClock);
  io(CpuClock);
  F64(io, Origin);
  io(CountInEffect);
  F64(io, Period);
  F64(io, HighShare);
  F64(io, LowShare);
  F64(io, SoundHighShare);
  F64(io, SoundLowShare);
  io(WaveformChanged);
  io(StartLevel);
  io(KeepShares);
  io(PreviousGate);
  io(CountPending);
  io(EdgeCount);
  io(ExactHalves);
  io(IrqLine);
  io(WholePeriods);
}

bool tTimer_i8254_Channel::SaveState(platform::ByteWriter& Stream) {
  if (Deferred) Evaluate(DeferredTime, true);
  Fields(Stream);
  return Stream.ok();
}

bool tTimer_i8254_Channel::PlausibleTiming() const {
  const auto share = [](double v) { return std::isfinite(v) && v >= -1.0 && v <= 1.0; };
  // No period of a 16-bit count is longer than 65,537 input clocks.
  // The origin is a time stamp of the 64-bit cycle counter.
  return InputClock != 0 && CpuClock != 0 && std::isfinite(Origin) && std::abs(Origin) <= 0x1p63 &&
         std::isfinite(Period) && Period >= 0 && Period <= CyclesOf(65537) && share(HighShare) &&
         share(LowShare) && share(SoundHighShare) && share(SoundLowShare) && WholePeriods >= 0 &&
         WholePeriods <= static_cast<int64_t>(kMaxWholePeriods);
}

bool tTimer_i8254_Channel::LoadState(platform::ByteReader& Stream) {
  Reset();
  Fields(Stream);
  if (!Stream.ok() || !PlausibleTiming()) {
    Reset();
    return false;
  }
  SelectModeFunction();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Sound channel

tTimer_i8254_SoundChannel::tTimer_i8254_SoundChannel() {
  SpeakerAvailable = tSoundOutputDevice_Speaker().Available;
  WaveOutAvailable = tSoundOutputDevice_WaveOut().Available;
  Device_ = std::make_unique<tSoundOutputDevice>();
  DeviceSamples = Device_->UsesSampleBuffers();
  DeviceKind = kDeviceSilent;
  Reset();
  KeepShares = 1;
  Kind = kKindSound;
  Sound = this;
}

void tTimer_i8254_SoundChannel::Reset() {
  tTimer_i8254_Channel::Reset();
  if (Device_) Device_->Reset();
  RepeatsRecord = QuietRepeat = false;
  RepeatsAtBlock = RepeatsMade;  // a frame cut by a reset or a load is not one of copies
  SoundOn = 1;
  RecordsPresent = 0;
  FrameCounter = 0;
  CurrentLevel = 0;
  HighRun = LowRun = RunningCount = 0;
}

bool tTimer_i8254_SoundChannel::WriteControl(uint8_t Value, int64_t Time) {
  const bool newMode = tTimer_i8254_Channel::WriteControl(Value, Time);
  if (newMode) {
    if (ForwardsWrites()) Device_->SetMode(ControlWord);
    ModeChanged = 1;
    CountChanged = 0;
  }
  return newMode;
}

void tTimer_i8254_SoundChannel::WriteCounter(uint8_t Value, int64_t Time) {
  tTimer_i8254_Channel::WriteCounter(Value, Time);
  const bool complete = WriteSequence == 0 && AccessBits() != 0;
  if (!complete) return;
  if (ForwardsWrites()) PassCount();
  CountChanged = 1;
}

void tTimer_i8254_SoundChannel::SetGate(uint8_t Value, int64_t Time) {
  tTimer_i8254_Channel::SetGate(Value, Time);
  if (ForwardsWrites()) Device_->SetGate(Value);
}

void tTimer_i8254_SoundChannel::SetEnable(uint8_t Value, int64_t Time) {
  tTimer_i8254_Channel::SetEnable(Value, Time);
  if (ForwardsWrites()) Device_->SetSpeakerEnable(Value);
}

void tTimer_i8254_SoundChannel::SetSoundOn(bool On) {
  QuietRepeat = false;
  SoundOn = On;
  Device_->SetSpeakerEnable(On ? Enable : 0);
}

void tTimer_i8254_SoundChannel::SelectDevice(uint8_t NewKind) {
  QuietRepeat = false;
  Device_.reset();
  DeviceKind = NewKind;
  switch (NewKind) {
    case kDeviceSpeaker:
      Device_ = std::make_unique<tSoundOutputDevice_Speaker>();
      SpeakerAvailable = Device_->Available;
      break;
    case kDeviceWaveOut:
      Device_ = std::make_unique<tSoundOutputDevice_WaveOut>();
      WaveOutAvailable = Device_->Available;
      break;
    default:
      DeviceKind = kDeviceSilent;
      Device_ = std::make_unique<tSoundOutputDevice>();
      break;
  }
  DeviceSamples = Device_->UsesSampleBuffers();
  if (!Device_->Available) {
    SelectDevice(kDeviceSilent);
    return;
  }
  RefreshDevice();
  SetSoundOn(SoundOn);
}

void tTimer_i8254_SoundChannel::RefreshDevice() {
  Device_->SetMode(ControlWord);
  if (!CountPending) PassCount();
  Device_->SetSpeakerEnable(Enable);
  Device_->SetGate(!Gate);
  Device_->SetGate(Gate);
}

// The host speaker is given the guest's own tone, its timer's clock over the count, so the
// flag that once halved a 2 MHz count for the host's 1.19 MHz timer is only kept and stored.
void tTimer_i8254_SoundChannel::SetSpeakerHalveCount(bool Flag) { HalveFlag = Flag; }

void tTimer_i8254_SoundChannel::PassCount() {
  if (DeviceKind == kDeviceSpeaker) static_cast<tSoundOutputDevice_Speaker&>(*Device_).InputClock = InputClock;
  Device_->SetCount(Reload);
}

void tTimer_i8254_SoundChannel::AdvanceTo(int32_t Slice, int64_t Time) {
  const bool sampled = Slice >= 0 && DeviceSamples;
  const bool repeat = sampled && RepeatsRecord && Slice < static_cast<int32_t>(kSliceRecords);
  if (!repeat) tTimer_i8254_Channel::AdvanceTo(Slice, Time);
  RepeatsRecord = QuietRepeat = false;
  if (!sampled) return;
  BringDeviceUpToDate();
  if (Slice == FrameSlices - 1 && RecordsPresent) MakeBlock();
  if (repeat) {
    // The step left out would have marked the waveform changed again and the record would
    // have taken the runs as they were; the block made above counted the runs down.
    const tSliceRecord& last = SliceRecords[Slice] = RepeatedRecord;
    HighRun = last.HighRun;
    LowRun = last.LowRun;
    RunningCount = last.RunningCount;
    RepeatsRecord = QuietRepeat = true;
    return;
  }
  RecordSlice(Slice);
  if (StepRepeatsMark() && Slice < static_cast<int32_t>(kSliceRecords)) {
    SliceRecords[Slice].CopyOf = uint32_t(++RepeatedRecords);
    RepeatedRecord = SliceRecords[Slice];
    RepeatsRecord = QuietRepeat = true;
  }
}

void tTimer_i8254_SoundChannel::UpdateDevice() {
  if (!Enable && Device_->SpeakerEnable) Device_->SetSpeakerEnable(0);
  if (!Gate && Device_->Gate) Device_->SetGate(0);
  if (ModeChanged) Device_->SetMode(ControlWord);
  if (CountChanged) Device_->SetCount(Reload);
  ModeChanged = CountChanged = 0;
  if (Gate && !Device_->Gate) Device_->SetGate(Gate);
  if (Enable && !Device_->SpeakerEnable) Device_->SetSpeakerEnable(Enable);
}

void tTimer_i8254_SoundChannel::tWaveform::Write(uint8_t* Out, size_t Samples, bool Enabled) {
  for (size_t k = 0; k < Samples; ++k) {
    Out[k] = Level && Enabled;
    if (Running > 0 && --Running == 0) {
      Level ^= 1;
      Running = Level ? High : Low;
      if (Running == 0) Running = 1;
    }
  }
}

namespace {

// Runs are whole samples, rounded to the nearest with halves to even.
int64_t Samples(double Seconds) { return static_cast<int64_t>(std::nearbyint(Seconds * kSampleRate)); }

}  // namespace

void tTimer_i8254_SoundChannel::RecordSlice(int32_t Slice) {
  if (Slice >= static_cast<int32_t>(kSliceRecords)) return;
  tSliceRecord& record = SliceRecords[Slice];
  record.CopyOf = 0;
  record.WaveformChanged = WaveformChanged;
  if (WaveformChanged) {
    WaveformChanged = 0;
    const tRunInputs inputs{Period, HighShare, LowShare, SoundHighShare, SoundLowShare, CpuClock, ExactHalves, StartLevel};
    if (!(inputs == RunInputs)) {
      RunInputs = inputs;
      const double p = Period / CpuClock;
      if (ExactHalves) {
        const int64_t t = Samples(p);
        RunHigh = t - (t >> 1);
        RunLow = t >> 1;
      } else {
        RunHigh = Samples(p * HighShare);
        RunLow = Samples(p * LowShare);
      }
      if (RunHigh == 0 && RunLow == 0) RunHigh = RunLow = -1;
      RunStart = StartLevel ? RunHigh : RunLow;
      if (!ExactHalves) {
        RunHigh = static_cast<int64_t>(std::ceil(p * SoundHighShare * kSampleRate));
        RunLow = static_cast<int64_t>(std::ceil(p * SoundLowShare * kSampleRate));
        if (RunHigh == 0 && RunLow == 0) RunHigh = RunLow = -1;
      }
    }
    HighRun = RunHigh;
    LowRun = RunLow;
    RunningCount = RunStart;
    record.StartLevel = StartLevel;
  } else {
    record.StartLevel = CurrentLevel;
  }
  record.Enable = Enable;
  record.HighRun = HighRun;
  record.LowRun = LowRun;
  record.RunningCount = RunningCount;
  RecordsPresent = 1;
}

void tTimer_i8254_SoundChannel::MakeBlock() {
  const int32_t slices = std::min<int32_t>(FrameSlices, kSliceRecords);
  if (tSliceRecord& first = SliceRecords[slices - 1]; !first.WaveformChanged) first.WaveformChanged = 1, first.CopyOf = 0;
  if (SpreadSlices != slices) {
    // Each record takes an equal share of what is left of the block.
    size_t remaining = tSoundOutputDevice::kBlockSamples;
    MostSamples = 0;
    for (int32_t i = slices - 1; i >= 0; --i) {
      SamplesOfRecord[i] = static_cast<uint16_t>(remaining / (i + 1));
      remaining -= SamplesOfRecord[i];
      MostSamples = std::max(MostSamples, SamplesOfRecord[i]);
    }
    SpreadSlices = slices;
  }
  // Every copy of the repeated record starts the waveform afresh the same way, if it starts it
  // at all, so the copies are found by their count alone.
  const uint32_t copies = RepeatedRecord.WaveformChanged ? RepeatedRecord.CopyOf : 0;
  const bool ofCopies = copies != 0 && RepeatsMade - RepeatsAtBlock == uint64_t(slices - 1);
  RepeatsAtBlock = RepeatsMade;
  tWaveform leaves;
  if (ofCopies) {
    tBlockOfCopies& made = BlockOfCopies;
    const bool enabled = RepeatedRecord.Enable && SoundOn;
    if (made.Of != RepeatedRecords || made.Slices != slices || made.Enabled != enabled) {
      made.Leaves = FillBlock(made.Samples, slices, copies);
      made.Of = RepeatedRecords, made.Slices = slices, made.Enabled = enabled;
    }
    leaves = made.Leaves;
    Device_->WriteSamples(made.Samples);
  } else {
    uint8_t block[tSoundOutputDevice::kBlockSamples];
    leaves = FillBlock(block, slices, copies);
    Device_->WriteSamples(block);
  }
  CurrentLevel = leaves.Level;
  HighRun = leaves.High;
  LowRun = leaves.Low;
  RunningCount = leaves.Running;
  if (++FrameCounter > 50) FrameCounter = 1;
}

// The samples of the records of Slices slices, from the waveform the last block left; a copy of
// the repeated record counted Copies (none for 0) gives the first samples of the waveform the
// record starts, as many as it has. Gives the waveform the block leaves.
tTimer_i8254_SoundChannel::tWaveform tTimer_i8254_SoundChannel::FillBlock(uint8_t* Block, int32_t Slices,
                                                                          uint32_t Copies) {
  const bool soundOn = SoundOn;
  const tSliceRecord& repeated = RepeatedRecord;
  const bool copyEnabled = repeated.Enable && soundOn;
  uint8_t copied[tSoundOutputDevice::kBlockSamples];
  if (Copies != 0) tWaveform::Of(repeated).Write(copied, MostSamples, copyEnabled);
  // The waveform is counted in a local, which the bytes written cannot alias.
  tWaveform wave{CurrentLevel, HighRun, LowRun, RunningCount};
  // The samples of the record before, a copy, whose waveform is not taken yet; -1: none.
  int64_t afterCopy = -1;
  // The waveform a copy leaves, which writes its first samples again as they are.
  const auto takeCopy = [&] {
    wave = tWaveform::Of(repeated);
    wave.Write(copied, size_t(afterCopy), copyEnabled);
    afterCopy = -1;
  };
  size_t position = 0;
  for (int32_t i = Slices - 1; i >= 0; --i) {
    const tSliceRecord& record = SliceRecords[i];
    const size_t samples = SamplesOfRecord[i];
    if (Copies != 0 && record.CopyOf == Copies) {
      if (MostSamples == 1) {
        // Copies of one sample or none each: a run of them is one fill of the first sample.
        size_t run = 0;
        for (; i >= 0 && SliceRecords[i].CopyOf == Copies; --i) run += SamplesOfRecord[i];
        ++i;
        std::memset(Block + position, copied[0], run);
        position += run;
        afterCopy = int64_t(SamplesOfRecord[i]);
        continue;
      }
      std::copy_n(copied, samples, Block + position);
      position += samples;
      afterCopy = int64_t(samples);
      continue;
    }
    if (afterCopy >= 0) takeCopy();
    if (record.WaveformChanged) wave = tWaveform::Of(record);
    wave.Write(Block + position, samples, record.Enable && soundOn);
    position += samples;
  }
  if (afterCopy >= 0) takeCopy();
  return wave;
}

template <class Io>
void tTimer_i8254_SoundChannel::SoundFields(Io& io) {
  io(ModeChanged);
  io(CountChanged);
  io(HighRun);
  io(LowRun);
  io(RunningCount);
  io(RecordsPresent);
  io(CurrentLevel);
  io(FrameCounter);
  for (size_t i = 0; i < kStoredSliceRecords; ++i) {
    tSliceRecord& r = SliceRecords[i];
    io(r.WaveformChanged);
    io(r.StartLevel);
    io(r.Enable);
    io(r.HighRun);
    io(r.LowRun);
    io(r.RunningCount);
  }
  io(HalveFlag);
}

bool tTimer_i8254_SoundChannel::SaveState(platform::ByteWriter& Stream) {
  tTimer_i8254_Channel::SaveState(Stream);
  SoundFields(Stream);
  Stream(SoundOn);
  return Stream.ok();
}

bool tTimer_i8254_SoundChannel::LoadState(platform::ByteReader& Stream) {
  if (!tTimer_i8254_Channel::LoadState(Stream)) return false;
  RepeatedRecord.CopyOf = 0;  // the records read over the copies are none
  SoundFields(Stream);
  uint8_t soundOn = 1;
  Stream(soundOn);
  if (!Stream.ok()) {
    Reset();
    return false;
  }
  RefreshDevice();
  SetSoundOn(soundOn != 0);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Three-channel timer

tTimer_i8254::tTimer_i8254(bool WithChannels) {
  if (WithChannels)
    for (auto& channel : Channels) {
      channel = std::make_unique<tTimer_i8254_Channel>();
      channel->SetGate(1, 0);
      channel->SetEnable(1, 0);
    }
  Reset();
  FindLayout();
}

tTimer_i8254::~tTimer_i8254() { Reset(); }

void tTimer_i8254::Reset() {
  for (auto& channel : Channels)
    if (channel) channel->Reset();
}

void tTimer_i8254::WriteControl(uint8_t Value, int64_t Time) {
  const uint8_t select = Value >> 6;
  if (select < 3) {
    if (Channels[select]) Channels[select]->WriteControl(Value, Time);
    return;
  }
  // Read-back: bits 1, 2 and 3 pick the channels it latches.
  for (int n = 0; n < 3; ++n)
    if ((Value & (2 << n)) && Channels[n]) Channels[n]->WriteControl(Value, Time);
}

void tTimer_i8254::SetCpuClock(uint32_t Hz, int64_t Time) {
  for (auto& channel : Channels)
    if (channel) channel->SetCpuClock(Hz, Time);
}

tTimer_i8254_SoundChannel* tTimer_i8254::GetSoundChannel() {
  for (auto& channel : Channels)
    if (channel && channel->Kind == kKindSound) return static_cast<tTimer_i8254_SoundChannel*>(channel.get());
  return nullptr;
}

void tTimer_i8254::SetChannel(int N, std::unique_ptr<tTimer_i8254_Channel> Channel) {
  Channels[N] = std::move(Channel);
  if (Channels[N]) Channels[N]->Reset();
  FindLayout();
}

void tTimer_i8254::FindLayout() {
  int sounds = 0, at = -1;
  for (int n = 0; n < 3; ++n) {
    if (!Channels[n]) {
      soundAt_ = -1;
      return;
    }
    if (Channels[n]->Kind == kKindSound) ++sounds, at = n;
  }
  soundAt_ = int8_t(sounds == 1 ? at : -1);
}

size_t tTimer_i8254::StateSize() const {
  size_t size = 0;
  for (const auto& channel : Channels) {
    size += 1;
    if (channel)
      size += channel->Kind == kKindSound ? tTimer_i8254_SoundChannel::kStateSize : tTimer_i8254_Channel::kStateSize;
  }
  return size;
}

bool tTimer_i8254::SaveState(platform::ByteWriter& Stream) {
  for (auto& channel : Channels) {
    const uint8_t kind = channel ? channel->Kind : kKindNone;
    Stream(kind);
    if (channel && !channel->SaveState(Stream)) return false;
  }
  return Stream.ok();
}

bool tTimer_i8254::LoadState(platform::ByteReader& Stream) {
  const bool loaded = LoadChannels(Stream);
  FindLayout();  // a refused file may have replaced channels too
  return loaded;
}

bool tTimer_i8254::LoadChannels(platform::ByteReader& Stream) {
  Reset();
  for (auto& channel : Channels) {
    uint8_t kind = kKindNone;
    Stream(kind);
    if (!Stream.ok()) return false;
    if (kind == kKindNone) {
      channel.reset();
      continue;
    }
    if (kind != kKindPlain && kind != kKindSound) return false;
    if (!channel || channel->Kind != kind) {
      if (kind == kKindSound)
        channel = std::make_unique<tTimer_i8254_SoundChannel>();
      else
        channel = std::make_unique<tTimer_i8254_Channel>();
    }
    if (!channel->LoadState(Stream)) return false;
  }
  return true;
}
