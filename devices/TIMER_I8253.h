#pragma once
// The i8253/i8254 timer: one counter as a function of the processor's cycle counter, the
// sound channel that turns a counter's output into sound, and the three-channel timer.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "devices/EmuDevice.h"
#include "platform/ByteStream.h"

class tTimer_i8254_SoundChannel;

// What a mode function finds at a moment: the output level, the count and the whole
// periods elapsed since the previous step.
struct tTimerStep {
  uint8_t Out;
  uint16_t Count;
  int64_t Periods;
};

class tTimer_i8254_Channel {
 public:
  static constexpr size_t kStateSize = 92;
  static constexpr uint8_t kNoIrqLine = 0xFF;
  static constexpr uint8_t kKindPlain = 0, kKindSound = 1;  // Kind, as stored

  tTimer_i8254_Channel();
  virtual ~tTimer_i8254_Channel() = default;

  void SetOutput(uint8_t Level);
  virtual void Reset();
  virtual bool SaveState(platform::ByteWriter& Stream);
  virtual bool LoadState(platform::ByteReader& Stream);
  virtual void AdvanceTo(int32_t Slice, int64_t Time);
  // AdvanceTo at a slice end, where a plain channel's step left out and a sound channel's
  // record repeated cost no call; false for those, which follow no access and add no edges.
  // A slice end's Slice is one of a frame's: 0 <= Slice < kSliceRecords.
  bool SliceEnd(int32_t Slice, int64_t Time);
  // SliceEnd of a channel the caller knows to be the sound channel, or a plain one.
  template <bool IsSound>
  bool SliceEndOf(int32_t Slice, int64_t Time);
  // Of a plain channel, asked before any channel is stepped: the cycle before which every
  // slice end's step is left out, until the next access; and the leaving out of the one at
  // Time, which SliceEnd would record.
  int64_t LeavesOutSliceEndsUntil() const { return QuietUntil; }
  void LeaveOutSliceEnd(int64_t Time) {
    DeferredTime = Time;
    Deferred = 1;
  }
  // The leaving out of a later slice end at Time, recorded after the fact: where the step left
  // out is still to be made (no access came since), it is that slice end's.
  void LeaveOutLaterSliceEnd(int64_t Time) {
    if (Deferred) DeferredTime = Time;
  }
  virtual bool WriteControl(uint8_t Value, int64_t Time);
  virtual void WriteCounter(uint8_t Value, int64_t Time);
  virtual void SetGate(uint8_t Value, int64_t Time);
  virtual void SetEnable(uint8_t Value, int64_t Time);
  uint8_t ReadCounter(int64_t Time);
  void SetCpuClock(uint32_t Hz, int64_t Time);
  void UpdateStatus();
  static uint16_t EncodeCount(uint16_t Value);

  uint8_t Kind = 0;
  uint16_t Reload = 0, Count = 0, LatchedCount = 0;
  uint8_t Status = 0, LatchedStatus = 0, ControlWord = 0, Latched = 0;
  uint8_t Gate = 0, Enable = 0, OUT = 0;
  uint8_t WriteSequence = 0, ReadSequence = 0;
  uint32_t InputClock = 0, CpuClock = 0;
  double Origin = 0;
  uint16_t CountInEffect = 0;
  double Period = 0;
  double HighShare = -1.0, LowShare = -1.0, SoundHighShare = -1.0, SoundLowShare = -1.0;
  uint8_t WaveformChanged = 0, StartLevel = 0, ExactHalves = 0, KeepShares = 0;
  uint8_t PreviousGate = 0, CountPending = 0;
  uint32_t EdgeCount = 0;
  uint8_t IrqLine = kNoIrqLine;
  int64_t WholePeriods = 0;

 protected:
  tTimer_i8254_SoundChannel* Sound = nullptr;  // this channel, if it is a sound channel
  static constexpr uint8_t kNewCount = 0x40;  // status bit 6
  uint8_t ModeNumber() const { return (ControlWord >> 1) & 7; }
  uint8_t AccessBits() const { return (ControlWord >> 4) & 3; }
  void SelectModeFunction();
  // The last step was a steady one that marks the waveform changed (a count still being
  // written, a low gate, a count run out): until the next access every later step gives the
  // same state and the same mark.
  bool StepRepeatsMark() const { return RepeatsMark; }

 private:
  using tModeFunction = tTimerStep (tTimer_i8254_Channel::*)(double Time);
  // One step of the mode function at Time; FromSlice: a slice end's, after which the next
  // slice ends before QuietUntil may be left out.
  void Evaluate(int64_t Time, bool FromSlice);
  int64_t QuietUntilOfStep() const;
  tTimerStep ModeIdle(double Time);
  tTimerStep Mode0(double Time);
  tTimerStep Mode1(double Time);
  tTimerStep Mode2(double Time);
  tTimerStep Mode3(double Time);
  tTimerStep Mode4(double Time);
  tTimerStep Mode5(double Time);
  bool WhilePending(tTimerStep& Step, uint8_t Out);
  tTimerStep GatedLow(bool Periodic);
  tTimerStep Idle(bool MarkChange);
  tTimerStep OneShotRunning(double Time, bool Strobe);
  tTimerStep Periodic(double Time, bool Square);
  tTimerStep PeriodicRunning(double Time, bool Square);
  bool StartPeriodic(double Time, int64_t& Periods);
  void StartOneShot(double Time, bool Strobe);
  double CyclesOf(double InputClocks) const;
  bool PlausibleTiming() const;  // a loaded record the mode functions can count with
  template <class Io>
  void Fields(Io& io);

  tModeFunction ModeFunction = &tTimer_i8254_Channel::ModeIdle;
  // A slice end before QuietUntil ends no period anything looks at, so it changes only what
  // nothing sees before the next step, which finds the same from the time alone: it is left
  // out, and a state saved meanwhile takes the step of the last slice end left out first.
  int64_t QuietUntil = INT64_MIN;
  // Set by the mode function of a count that runs on unchanged: the time before which a later
  // step would find no period ended; INT64_MAX for a steady step, which a later one repeats
  // (kept outside the step, which stays small enough to be returned in registers).
  int64_t StepQuietUntil = INT64_MIN;
  int64_t DeferredTime = 0;
  uint8_t Deferred = 0;
  // Whether the step at a slice end may be left out until the next access; if so it is kept
  // to be made then.
  bool LeftOut(int32_t Slice, int64_t Time) { return Slice >= 0 && LeftOutAtSliceEnd(Time); }
  bool LeftOutAtSliceEnd(int64_t Time) {
    if (Time >= QuietUntil) return false;
    LeaveOutSliceEnd(Time);
    return true;
  }
  bool RepeatsMark = false;
};

class tTimer_i8254_SoundChannel : public tTimer_i8254_Channel {
 public:
  static constexpr size_t kSliceRecords = 1000;
  static constexpr size_t kStoredSliceRecords = 100;
  static constexpr size_t kStateSize = tTimer_i8254_Channel::kStateSize + 2734;
  static constexpr uint8_t kDeviceSilent = 0, kDeviceSpeaker = 1, kDeviceWaveOut = 2;

  struct tSliceRecord {
    uint8_t WaveformChanged = 0, StartLevel = 0, Enable = 0;
    // Not stored: the low bits of the count of the repeated record this is a copy of, if any,
    // beside the bytes above, so that a copy moves 32 bytes. No record read outlives the four
    // thousand million records repeated after it that the bits would take to come round.
    uint32_t CopyOf = 0;
    int64_t HighRun = 0, LowRun = 0, RunningCount = 0;
  };

  tTimer_i8254_SoundChannel();
  ~tTimer_i8254_SoundChannel() override = default;

  void Reset() override;
  bool SaveState(platform::ByteWriter& Stream) override;
  bool LoadState(platform::ByteReader& Stream) override;
  void AdvanceTo(int32_t Slice, int64_t Time) override;
  bool WriteControl(uint8_t Value, int64_t Time) override;
  void WriteCounter(uint8_t Value, int64_t Time) override;
  void SetGate(uint8_t Value, int64_t Time) override;
  void SetEnable(uint8_t Value, int64_t Time) override;
  void SetSoundOn(bool On);
  void SelectDevice(uint8_t DeviceKind);
  void SetSpeakerHalveCount(bool Flag);

  tSoundOutputDevice& Device() { return *Device_; }
  // The slice end of a repeated record that has nothing else to do (no block to make, the
  // device up to date): records it again; false, and nothing done, for any other. Slice is a
  // slice end's, inside the records.
  bool RepeatSlice(int32_t Slice) {
    if (!RepeatsSlice(Slice)) return false;
    RecordRepeat(Slice);
    return true;
  }
  // Its two halves: whether the slice end would repeat the record, and the repeat.
  bool RepeatsSlice(int32_t Slice) const { return QuietRepeat && Slice != FrameSlices - 1; }
  // A copy of the bytes: the compiler makes a string move of some assignments of the record.
  void RecordRepeat(int32_t Slice) {
    std::memcpy(&SliceRecords[Slice], &RepeatedRecord, sizeof RepeatedRecord);
    ++RepeatsMade;
  }
  // The repeats of Count slice ends in a row from Slice + Count - 1 down to Slice, recorded at
  // once where nothing reads the records between them.
  void RecordRepeats(int32_t Slice, int32_t Count) {
    const tSliceRecord repeated = RepeatedRecord;  // read once: no copy can be it
    for (tSliceRecord *r = &SliceRecords[Slice], *end = r + Count; r != end; ++r) std::memcpy(r, &repeated, sizeof repeated);
    RepeatsMade += uint64_t(Count);
  }

  uint8_t SpeakerAvailable = 0, WaveOutAvailable = 0;
  uint8_t SoundOn = 1;
  uint8_t DeviceKind = kDeviceSilent;
  uint8_t ModeChanged = 0, CountChanged = 0;
  int64_t HighRun = 0, LowRun = 0, RunningCount = 0;
  tSliceRecord SliceRecords[kSliceRecords];
  uint8_t RecordsPresent = 0, CurrentLevel = 0;
  uint32_t FrameCounter = 0;
  uint8_t HalveFlag = 0;
  // Slices in one emulated frame (147, 441 or 882 by the sound quality), which the run loop
  // gives when a run starts; the samples of a frame are spread over them.
  uint16_t FrameSlices = 882;

 private:
  bool ForwardsWrites() const { return !DeviceSamples; }
  // The device takes what changed while its writes were not forwarded.
  void BringDeviceUpToDate() {
    const tSoundOutputDevice& d = *Device_;
    if (ModeChanged || CountChanged || !Enable != !d.SpeakerEnable || !Gate != !d.Gate) UpdateDevice();
  }
  void UpdateDevice();
  // The waveform a block is counted in: the level, the length of each level's run and what is
  // left of the current run, which a negative run (and one of 0) never uses up.
  struct tWaveform {
    uint8_t Level;
    int64_t High, Low, Running;
    // The waveform a record that marks it changed starts.
    static tWaveform Of(const tSliceRecord& Record) {
      return {Record.StartLevel, Record.HighRun, Record.LowRun, Record.RunningCount};
    }
    // Samples samples at Out, silent unless Enabled.
    void Write(uint8_t* Out, size_t Samples, bool Enabled);
  };
  void RecordSlice(int32_t Slice);
  void MakeBlock();
  tWaveform FillBlock(uint8_t* Block, int32_t Slices, uint32_t Copies);
  void RefreshDevice();
  // SetCount (reload) on the device; the host speaker also gets the clock it counts.
  void PassCount();
  template <class Io>
  void SoundFields(Io& io);

  std::unique_ptr<tSoundOutputDevice> Device_;
  bool DeviceSamples = true;  // the device's UsesSampleBuffers, looked at every slice
  // The runs RecordSlice last computed and what it computed them from: an unchanged waveform
  // recorded again in every slice (a silent speaker) takes them as they are.
  struct tRunInputs {
    double Period, HighShare, LowShare, SoundHighShare, SoundLowShare;
    uint32_t CpuClock;
    uint8_t ExactHalves, StartLevel;
    bool operator==(const tRunInputs&) const = default;
  };
  tRunInputs RunInputs{-1, 0, 0, 0, 0, 0, 0, 0};
  int64_t RunHigh = 0, RunLow = 0, RunStart = 0;
  tSliceRecord RepeatedRecord;
  // Counts the records taken to be repeated; RepeatedRecord and its copies carry the count of
  // theirs, so MakeBlock finds a run of copies without comparing records.
  uint64_t RepeatedRecords = 0;
  // The copies RecordRepeat made, and those made by the last block or reset. From a block on,
  // the slice ends count down to the next, so a frame whose slices after its first each took a
  // copy is a frame of copies of one record: copies follow only a slice end that takes the
  // record to repeat or repeats it (here the frame's first), and any other slice end between
  // would have had a slice of its own.
  uint64_t RepeatsMade = 0, RepeatsAtBlock = 0;
  // The block a frame of copies of one record gives and the waveform it leaves, made once: every
  // frame of copies of that record, its samples spread alike and sounding alike, gives the same.
  struct tBlockOfCopies {
    uint64_t Of = 0;  // the count of the repeated record; 0: none made
    int32_t Slices = 0;
    bool Enabled = false;
    tWaveform Leaves{};
    uint8_t Samples[tSoundOutputDevice::kBlockSamples];
  } BlockOfCopies;
  // The samples of the block each slice record makes, for SpreadSlices slices a frame.
  uint16_t SamplesOfRecord[kSliceRecords] = {};
  uint16_t MostSamples = 0;  // the most of them
  int32_t SpreadSlices = 0;

 protected:
  // Set after a slice end whose step repeats its mark (StepRepeatsMark): the slice ends that
  // follow until the next access record the same again, without stepping.
  bool RepeatsRecord = false;

 private:
  // Set with RepeatsRecord by a slice end that left the device up to date and the runs the
  // repeated record's; whatever may change either (an access, the sound switched, another
  // device, a reset) clears it.
  bool QuietRepeat = false;
};

template <bool IsSound>
inline bool tTimer_i8254_Channel::SliceEndOf(int32_t Slice, int64_t Time) {
  if (IsSound ? static_cast<tTimer_i8254_SoundChannel*>(this)->RepeatSlice(Slice) : LeftOutAtSliceEnd(Time))
    return false;
  AdvanceTo(Slice, Time);
  return true;
}

// Through Sound, which is this channel, so that the compiler never reads a plain channel as a
// sound channel on the branch it cannot rule out.
inline bool tTimer_i8254_Channel::SliceEnd(int32_t Slice, int64_t Time) {
  return Sound ? Sound->SliceEndOf<true>(Slice, Time) : SliceEndOf<false>(Slice, Time);
}

class tTimer_i8254 {
 public:
  explicit tTimer_i8254(bool WithChannels);
  ~tTimer_i8254();

  void Reset();
  void WriteControl(uint8_t Value, int64_t Time);
  void SetCpuClock(uint32_t Hz, int64_t Time);
  tTimer_i8254_SoundChannel* GetSoundChannel();
  void SetChannel(int N, std::unique_ptr<tTimer_i8254_Channel> Channel);
  tTimer_i8254_Channel* Channel(int N) { return Channels[N].get(); }
  bool SaveState(platform::ByteWriter& Stream);
  bool LoadState(platform::ByteReader& Stream);
  size_t StateSize() const;  // the bytes SaveState writes for the channels present
  // Where all three channels are present and one of them is the sound channel, its number,
  // so that a slice end can step each channel as what it is; -1 for any other layout.
  int8_t SoundAt() const { return soundAt_; }

 private:
  void FindLayout();
  bool LoadChannels(platform::ByteReader& Stream);
  std::unique_ptr<tTimer_i8254_Channel> Channels[3];
  int8_t soundAt_ = -1;
};
