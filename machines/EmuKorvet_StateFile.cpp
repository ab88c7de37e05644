// The machine-state file: CPU kind, the core's chunk, machine kind, the machine's data and a
// trailer of the run loop's timing values. Loading checks the whole file against the machine
// before it takes anything, so a refused file leaves the running machine exactly as it was.

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>
#include <vector>

#include "cpu/CPU_I8080.h"
#include "cpu/CPU_I8086.h"
#include "cpu/CPU_Z80.h"
#include "devices/Keyboard.h"
#include "machines/EmuKorvet_Computer.h"
#include "platform/FileIO.h"
#include "settings/Common.h"

namespace {

// What a refused load must put back: the three core records, the table, the core's run and
// the binding.
class CoreSnapshot {
 public:
  explicit CoreSnapshot(tComputer_I8080_Korvet& C)
      : c_(C), i8080_(I8080State), z80_(Z80State), x86_(I8086State), table_(C.Callbacks), run_(C.CoreRun),
        kind_(C.CPUKind), state_(C.CPUState), keyboardLine_(C.Host.KeyboardModel().IrqLine) {}
  void Restore() {
    I8080State = i8080_;
    Z80State = z80_;
    I8086State = x86_;
    c_.Callbacks = table_;
    c_.CoreRun = run_;
    c_.CPUKind = kind_;
    c_.CPUState = state_;
    c_.Host.KeyboardModel().IrqLine = keyboardLine_;
  }

 private:
  static_assert(std::is_trivially_copyable_v<tCPU_i8080> && std::is_trivially_copyable_v<tCPU_Z80> &&
                std::is_trivially_copyable_v<tCPU_i8086>);
  tComputer_I8080_Korvet& c_;
  tCPU_i8080 i8080_;
  tCPU_Z80 z80_;
  tCPU_i8086 x86_;
  tCPU_Callbacks table_;
  tCpuRun run_;
  uint8_t kind_;
  tCPU_StateHead* state_;
  uint8_t keyboardLine_;
};

double FiniteOr(uint64_t Bits, double Fallback) {
  const double v = std::bit_cast<double>(Bits);
  return std::isfinite(v) ? v : Fallback;
}

// The clock a load runs the automatic loop at: the stored one, 1 MHz when that is unusable.
int32_t StoredClock(const tComputer_I8080_Korvet::tStateTrailer& T) {
  return T.Clock > 0 ? T.Clock : tComputer_I8080_Korvet::kFallbackClock;
}

}  // namespace

std::filesystem::path tComputer_I8080_Korvet::StateFileName(uint8_t Kind) const {
  const std::filesystem::path beside = BesideProgram(".sav" + std::to_string(Kind));
  return StateFolder.empty() ? beside : StateFolder / beside.filename();
}

std::vector<uint8_t> tComputer_I8080_Korvet::SaveMachineState() {
  uint32_t chunkSize = 0;
  Callbacks.SaveState(CPUState, nullptr, chunkSize);  // asks for the chunk's length
  std::vector<uint8_t> chunk(chunkSize);
  if (chunk.empty() || !Callbacks.SaveState(CPUState, chunk.data(), chunkSize)) return {};

  const tRunTiming& t = Timing;
  tStateTrailer trailer;
  trailer.Budget = t.Budget;
  trailer.SlicesLeft = t.SlicesLeft;
  trailer.FrameCount = t.FrameCount;
  trailer.FramesPerSecond = FramesPerSecond;
  trailer.PerSlice = t.Auto ? t.PerSliceCount : t.SliceCycles;
  trailer.SliceTicks = t.SliceTicks;
  trailer.PacingFactor = std::bit_cast<uint64_t>(t.PacingFactor);
  trailer.CyclesPerTick = std::bit_cast<uint64_t>(CyclesPerTick);
  trailer.Clock = Clock;

  std::vector<uint8_t> file;
  platform::ByteWriter out = platform::ByteWriter::Appending(file);
  out(CPUKind);
  out.bytes(chunk.data(), chunk.size());
  out(Machine->MachineKind);
  if (!Machine->SaveState(out)) return {};
  trailer.Fields(out);
  if (!out.ok()) return {};
  return file;
}

bool tComputer_I8080_Korvet::LoadMachineState(std::span<const uint8_t> File, tStateTrailer* Stored) {
  platform::ByteReader in(File);
  uint8_t cpuKind = 0xFF;
  in(cpuKind);
  if (!in.ok() || cpuKind > kCpuKindLast) return false;

  CoreSnapshot snapshot(*this);
  auto refuse = [&snapshot] {
    snapshot.Restore();
    return false;
  };
  SelectCpuType(cpuKind);
  // The stored payload length decides how far the chunk reaches; it is bounded by the bytes
  // present before the core's answer is trusted.
  const size_t chunkAt = in.position();
  if (File.size() - chunkAt < kChunkHeaderSize) return refuse();
  const uint32_t stored = uint32_t(File[chunkAt + 16]) | uint32_t(File[chunkAt + 17]) << 8 |
                          uint32_t(File[chunkAt + 18]) << 16 | uint32_t(File[chunkAt + 19]) << 24;
  if (stored > File.size() - chunkAt - kChunkHeaderSize) return refuse();
  uint32_t own = 0;
  Callbacks.LoadState(CPUState, nullptr, own);  // asks for the length it reads
  std::vector<uint8_t> chunk(own, 0);
  std::copy_n(File.begin() + chunkAt, std::min<size_t>(own, File.size() - chunkAt), chunk.begin());
  uint32_t size = own;
  if (!Callbacks.LoadState(CPUState, chunk.data(), size) || size != stored + kChunkHeaderSize) return refuse();
  platform::ByteReader rest(File.subspan(chunkAt + size));

  uint8_t kind = 0xFF;
  rest(kind);
  if (!rest.ok() || kind > kMachineKindLast) return refuse();
  std::unique_ptr<tMemory_Korvet64Kb> fresh = NewMachine(kind);
  fresh->SetKind(kind);
  tStateTrailer trailer;
  if (!fresh->LoadState(rest)) return refuse();
  trailer.Fields(rest);
  if (!rest.ok() || rest.remaining() != 0 || !TrailerFits(trailer)) return refuse();

  // Everything read: the fresh machine takes over what the file does not hold.
  ReplaceMachine(std::move(fresh));
  if (Stored) *Stored = trailer;
  return true;
}

// Only what the run loops themselves store: a slice is never given more than a frame's ticks
// (the deadlines are built on it), and the cycles per counter tick are the stored clock's over
// the counter's frequency (the PC BIOS services charge host time by them), or 0 from a state
// taken before any run.
bool tComputer_I8080_Korvet::TrailerFits(const tStateTrailer& T) const {
  const int64_t frequency = std::max<int64_t>(1, Counter->Frequency());
  if (T.SliceTicks < 1 || T.SliceTicks > std::max<int64_t>(1, frequency / 50)) return false;
  const double perTick = std::bit_cast<double>(T.CyclesPerTick), expected = double(StoredClock(T)) / double(frequency);
  return perTick == 0 || (perTick >= expected / 2 && perTick <= expected * 2);
}

void tComputer_I8080_Korvet::RebaseAfterLoad(TLumoCanvas2D* Canvas, const tStateTrailer& Stored) {
  tRunTiming& t = Timing;
  tFlags& settings = Host.Settings();
  Machine->SetHalftone(settings.HalftoneScreen);
  Machine->WriteBackRunSettings(settings);
  Clock = t.Auto ? StoredClock(Stored) : SpeedClock();
  MeasureFrequency();
  const int64_t now = Counter->Query();
  t.RateMark = now + t.Frequency;
  t.FrameDeadline = now + t.FrameTicks;
  t.FrameStart = now;
  if (t.Auto) {
    // The stored values as far as they are usable; the slice position never past the sound
    // channel's records of a frame.
    t.Budget = std::clamp(Stored.Budget, 0, 1000000);
    t.SlicesLeft = std::clamp(Stored.SlicesLeft, 1, t.Slices);
    t.FrameCount = std::clamp(Stored.FrameCount, 0, 49);
    t.PerSliceCount = std::clamp(Stored.PerSlice, 1, 100000000);
    t.PacingFactor = std::clamp(FiniteOr(Stored.PacingFactor, 0.9), 0.01, 0.9);
    t.SliceTicks = Stored.SliceTicks;
    FramesPerSecond = Stored.FramesPerSecond;
    CyclesPerTick = std::bit_cast<double>(Stored.CyclesPerTick);
    if (CyclesPerTick == 0) CyclesPerTick = double(Clock) / double(t.Frequency);
    t.SliceDeadline = now + t.SliceTicks;
    t.SliceStart = 0;
    t.CycleMark = CPUState->Cycles;
  } else {
    // A state saved at this speed goes on from the slice position it was saved at, so the
    // run continues cycle for cycle; the timing restart keeps it.
    const int32_t sliceCycles = SliceCyclesAt(Clock, t.Slices);
    t.ResumeAtSavedPosition = Stored.PerSlice == sliceCycles && Stored.SlicesLeft >= 1 &&
                              Stored.SlicesLeft <= t.Slices && Stored.Budget <= sliceCycles &&
                              Stored.Budget > -sliceCycles;
    t.Budget = t.ResumeAtSavedPosition ? Stored.Budget : sliceCycles;
    t.SlicesLeft = t.ResumeAtSavedPosition ? Stored.SlicesLeft : t.Slices;
    t.SliceCycles = sliceCycles;
    CyclesPerTick = double(Clock) / double(t.Frequency);
  }
  Host.KeyboardModel().ClearKeyEvents();
  Machine->SetVideoClock(Clock, 0, CPUState->Cycles);
  Machine->Timer->SetCpuClock(uint32_t(Clock), int64_t(CPUState->Cycles));
  DrawScreen(Canvas);
  RequestPending = true;
  CPUState->CheckInterrupts = 0xFF;
  t.RestartMark = true;
}

void tComputer_I8080_Korvet::ServeSaveRequest() {
  const std::vector<uint8_t> content = SaveMachineState();
  if (content.empty()) return Host.ShowMessage(txtSaveStateError + "!");
  const std::filesystem::path name = StateFileName(GetMachineKind());
  // The old file is replaced only when it may be; a failed write leaves it whole.
  if (platform::IsReadOnlyFile(name)) return Host.ShowMessage(txtCannotDeleteOldFile + "!");
  if (!platform::WriteFileAtomically(name, content)) Host.ShowMessage(txtSaveStateError + "!");
}

void tComputer_I8080_Korvet::ServeLoadRequest(TLumoCanvas2D* Canvas) {
  const std::filesystem::path name = StateFileName(GetMachineKind());
  std::error_code ec;
  if (!std::filesystem::exists(name, ec)) return Host.ShowMessage(txtNoSavedState + "!");
  std::vector<uint8_t> file;
  tStateTrailer stored;
  // A refused file changed nothing, so the run goes on as it was.
  if (!platform::ReadWholeFile(name, file) || !LoadMachineState(file, &stored))
    return Host.ShowMessage(txtLoadStateError + "!");
  RebaseAfterLoad(Canvas, stored);
}
