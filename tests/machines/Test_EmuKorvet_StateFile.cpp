// Machine-state files: their layout, a run that goes on exactly after a load, and files that
// must be refused without touching the running machine.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <bit>
#include <cstring>
#include <algorithm>
#include <functional>

#include "cpu/CPU_I8080.h"
#include "machines/EmuKorvet_Glue.h"
#include "platform/FileIO.h"
#include "tests/machines/KorvetRig.h"

namespace {

// Checks saved machine states three ways: by bytes at fixed offsets, by comparing a resumed run
// with an uninterrupted one, and by planting single changes in a good file. The little-endian
// helpers and offset constants serve the byte checks, and a fixture gives each test its own rig
// with machine kind 0 selected. Tests either save and load in memory or set a request inside a
// frame callback, which the running loop then carries out through a state file. A successful load
// replaces the machine object, so code that looks at it afterwards has to fetch it again from the
// computer.
uint32_t Le32(const std::vector<uint8_t>& B, size_t At) {
  return uint32_t(B[At]) | uint32_t(B[At + 1]) << 8 | uint32_t(B[At + 2]) << 16 | uint32_t(B[At + 3]) << 24;
}
// Overwrites four bytes in place, lowest first, so the vector must already reach At + 4. The value
// 65543 (0x10007) is stored as 07 00 01 00.
void PutLe32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) B[At + i] = uint8_t(V >> (8 * i));
}
void PutLe64(std::vector<uint8_t>& B, size_t At, uint64_t V) {
  for (int i = 0; i < 8; ++i) B[At + i] = uint8_t(V >> (8 * i));
}

// Offsets of the Korvet's file with the 8080 chunk, from the order of its fields.
constexpr size_t kMachineKindAt = 1 + 47;
// Each offset is the one before it plus the size of the fields between, so a changed field size
// moves everything after it. The machine kind is at 48, this length at 49, the page kinds at 49 +
// 4 + 65544 = 65597, and the sum ends at 374,922.
constexpr size_t kRamLengthAt = kMachineKindAt + 1;
constexpr size_t kPageKindsAt = kRamLengthAt + 4 + 65544;
constexpr size_t kMapsAt = kPageKindsAt + 8192;
constexpr size_t kRomLengthAt = kMapsAt + 448;
// The 24,578 here is the ROM length of machine kind 0, so this offset and the later ones don't fit
// a file of kind 1, whose ROM is two bytes shorter.
constexpr size_t kPaletteAt = kRomLengthAt + 4 + 24578;
constexpr size_t kBitmapsAt = kPaletteAt + 16 + 64 + 2048;
constexpr size_t kBitmapStream = 65633;
constexpr size_t kRegistersAt = kBitmapsAt + 4 * kBitmapStream + 4 + 16 + 64 + 8192;  // map number ...
constexpr size_t kTimerAt = kRegistersAt + 8;
constexpr size_t kPicAt = kTimerAt + 3013;
constexpr size_t kBasesAt = kPicAt + 64;
constexpr size_t kKindsAt = kBasesAt + 12 + 3 + 6;  // machine kind, frame line
constexpr size_t kVideoKindAt = kKindsAt + 2;
constexpr size_t kMarkerAt = kVideoKindAt + 2;
constexpr size_t kTrailerAt = kMarkerAt + 1;
// Positions inside the 56-byte trailer. Both fields are eight bytes wide, the first an integer and
// the second the bits of a double.
constexpr size_t kSliceTicksAt = kTrailerAt + 28, kCyclesPerTickAt = kTrailerAt + 44;
constexpr size_t kFileSize = kTrailerAt + 56;

class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override { rig.computer.SelectMachineKind(0); }
  std::vector<uint8_t> Save() { return rig.computer.SaveMachineState(); }
  KorvetRig rig;
};

// The expected sizes differ only by the parts that vary: the core's chunk grows by 16 or 257
// bytes, and kind 1 saves a ROM of 24,576 bytes instead of 24,578, hence 374,920.
TEST_F(StateFileTest, SizesFollowTheLayoutForEachCore) {
  struct Case {
    uint8_t cpu, kind;
    size_t size;
  };
  // 374,922 bytes: the Korvet 2.0 ROM of 24,578 bytes and the 47-byte 8080 chunk.
  const Case cases[] = {{0, 0, 374922}, {1, 0, 374922 + 16}, {2, 0, 374922 + 257}, {0, 1, 374920}};
  // Kind 1 needs its own ROM file in the rig's folder before the last case selects that kind.
  rig.WriteRom("korvet11.rom", TextCounterRom(24576));
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.cpu));
    rig.computer.SelectCpuType(c.cpu);
    rig.computer.SelectMachineKind(c.kind);
    const std::vector<uint8_t> file = Save();
    EXPECT_EQ(file.size(), c.size);
    // The offset constants hold only for the 8080 with kind 0, so the single bytes are checked in
    // this case alone.
    if (c.cpu == 0 && c.kind == 0) {
      EXPECT_EQ(kFileSize, file.size());
      EXPECT_EQ(file[0], 0);
      EXPECT_EQ(file[kMachineKindAt], 0);
      EXPECT_EQ(Le32(file, kRamLengthAt), 65544u);
      EXPECT_EQ(Le32(file, kRomLengthAt), 24578u);
      EXPECT_EQ(std::memcmp(&file[kBitmapsAt], "LUBITMAP", 8), 0);
      EXPECT_EQ(file[kVideoKindAt], 0);
      EXPECT_EQ(file[kMarkerAt], 0x55);
    }
  }
}

// Runs to frame Frame, keeping the frame's picture and the cycle count.
struct Capture {
  std::vector<uint8_t> picture;
  uint64_t cycles = 0;
};
// Reads the machine through the computer at the moment of the call, because a load may have
// replaced it. The pixels are copied, so later frames can't alter the capture; without a frame
// bitmap the picture stays empty.
Capture Take(tComputer_I8080_Korvet& C) {
  tLumoGDI32Bitmap* f = C.Machine->FrameBitmap.get();
  Capture c;
  c.cycles = C.CPUState->Cycles;
  if (f) c.picture.assign(f->Pixels, f->Pixels + size_t(f->Stride) * f->Height);
  return c;
}

TEST_F(StateFileTest, ARunGoesOnExactlyAfterALoad) {
  for (uint8_t speed : {uint8_t(100), uint8_t(0)}) {
    SCOPED_TRACE(int(speed));
    rig.flags.Overclocking = speed;
    if (speed == 0) {  // the automatic loop runs by the clock, which here runs with the cycles
      rig.counter.Cycles = &rig.computer.CPUState->Cycles;
      rig.counter.TicksPerCycle = 0.5;
    }
    Capture expected;
    // The save is requested at frame 10 and the reference is taken ten frames later, so the first
    // run carries on past its own save.
    rig.OnFrame = [&](int frame) {
      if (frame == 10) rig.computer.SetRequest(tComputer_I8080_Korvet::kSaveRequest, true);
      if (frame == 20) expected = Take(rig.computer);
    };
    rig.Run(20);
    ASSERT_TRUE(std::filesystem::exists(rig.computer.StateFileName(0)));
    // The streamed text is evaluated only when the assertion fails, that is, when there is a first
    // message to show.
    ASSERT_TRUE(rig.host.Messages.empty()) << rig.host.Messages[0];

    KorvetRig second;
    second.flags.Overclocking = speed;
    // The second rig must look in the first rig's folder, or its load request would not find the
    // file just written.
    second.computer.StateFolder = rig.roms.path();
    if (speed == 0) {
      second.counter.Cycles = &second.computer.CPUState->Cycles;
      second.counter.TicksPerCycle = 0.5;
    }
    Capture actual;
    int loadedAt = -1;
    // Lines up the two runs. The load asked for at frame 1 takes the state of the first run's
    // frame 10, so frame 2 here matches frame 11 there, and frame 2 + 9 = 11 matches frame 20.
    second.OnFrame = [&](int frame) {
      if (frame == 1) second.computer.SetRequest(tComputer_I8080_Korvet::kLoadRequest, true);
      if (frame == 2) loadedAt = frame;
      if (loadedAt > 0 && frame == loadedAt + 9) actual = Take(second.computer);
    };
    second.Run(11);
    ASSERT_TRUE(second.host.Messages.empty()) << second.host.Messages[0];
    if (speed == 100) {  // the automatic loop's instruction counts follow the host clock
      EXPECT_EQ(actual.cycles, expected.cycles);
      EXPECT_EQ(actual.picture, expected.picture);
    }
    // For the automatic loop this is the only check on the result: the cycle count stays 0 if the
    // capture frame is never reached.
    EXPECT_GT(actual.cycles, 0u);
  }
}

// A copy of a good file with one change; the machine must refuse it and stay as it was.
struct Corruption {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> change;
};

TEST_F(StateFileTest, CorruptAndTruncatedFilesAreRefusedAndChangeNothing) {
  I8080State.A = 0x42;
  rig.computer.Machine->RAM[0x9000] = 0x99;
  const std::vector<uint8_t> good = Save();
  // The changes below index by the fixed offsets, so a file of another size has to end the test
  // here.
  ASSERT_EQ(good.size(), kFileSize);
  // These helpers return a change to be applied later. The offset and value are captured by copy,
  // since the helper's own arguments are gone by then.
  auto set8 = [](size_t at, uint8_t v) { return [=](std::vector<uint8_t>& f) { f[at] = v; }; };
  auto set32 = [](size_t at, uint32_t v) { return [=](std::vector<uint8_t>& f) { PutLe32(f, at, v); }; };
  auto set64 = [](size_t at, uint64_t v) { return [=](std::vector<uint8_t>& f) { PutLe64(f, at, v); }; };
  // Stores the exact bits of the double as an integer; -0.25 becomes 0xBFD0000000000000.
  auto setDouble = [&set64](size_t at, double v) { return set64(at, std::bit_cast<uint64_t>(v)); };
  // Nearly all cases alter one field and leave the rest readable, so each aims at one check. A
  // chunk length of 0xFFFFFFF0 would wrap if added to an offset in 32 bits: with 21 it gives 5.
  // The not-a-number case matters because comparisons such as "below the minimum" or "above the
  // maximum" are both false for it.
  std::vector<Corruption> cases = {
      {"CPU kind 5", set8(0, 5)},
      {"chunk of another core", set8(1, uint8_t(good[1] ^ 0x20))},
      {"chunk length near 2^32", set32(17, 0xFFFFFFF0u)},
      {"chunk longer than the file", set32(17, uint32_t(kFileSize))},
      {"machine kind 9", set8(kMachineKindAt, 9)},
      {"RAM length negative", set32(kRamLengthAt, 0xFFFFFFFFu)},
      {"RAM length one short", set32(kRamLengthAt, 65543)},
      {"RAM length huge", set32(kRamLengthAt, 0x7FFFFFFF)},
      {"page kind 7", set8(kPageKindsAt + 5, 7)},
      {"text page moved", set8(kPageKindsAt + 0x3C, 0)},
      {"map descriptor changed", set8(kMapsAt + 10, 0x12)},
      {"ROM length past the file", set32(kRomLengthAt, 0x7FFFFFF0)},
      // A ROM row of another length, its bytes all there: no ROM of this kind has that size.
      {"ROM longer than the kind's",
       [](std::vector<uint8_t>& f) {
         // The length becomes 64,578 and as many bytes are really inserted at the ROM's end, so
         // all later fields still line up and only a check of the ROM's size can refuse the file.
         PutLe32(f, kRomLengthAt, 24578 + 40000);
         f.insert(f.begin() + kPaletteAt, 40000, 0xC9);
       }},
      {"ROM shorter than the kind's",
       [](std::vector<uint8_t>& f) {
         // 24,576 is a valid ROM size for kind 1 but not for the kind 0 named in this file. The
         // last two ROM bytes are removed to keep the following fields in step.
         PutLe32(f, kRomLengthAt, 24576);
         f.erase(f.begin() + kPaletteAt - 2, f.begin() + kPaletteAt);
       }},
      {"palette register 16", set8(kPaletteAt + 3, 16)},
      {"bitmap tag", set8(kBitmapsAt + 2, 'X')},
      {"bitmap width", set32(kBitmapsAt + 20, 513)},
      {"map number 40", set8(kRegistersAt, 40)},
      {"display control above a byte", set8(kRegistersAt + 3, 1)},
      {"timer channel kind 7", set8(kTimerAt, 7)},
      {"interrupt controller tag", set8(kPicAt, uint8_t(good[kPicAt] ^ 1))},
      {"area base moved", set8(kBasesAt + 2, 0x12)},
      {"machine kind inside the data", set8(kKindsAt, 1)},
      {"frame interrupt line 9", set8(kKindsAt + 1, 9)},
      {"video kind 1", set8(kVideoKindAt, 1)},
      {"marker", set8(kMarkerAt, 0x54)},
      // The automatic loop would run no frame (and take no Stop) for 3e10 ticks, and the
      // deadline near 2^63 would overflow; the PC BIOS charges host time by the cycles a tick.
      {"slice ticks 0", set64(kSliceTicksAt, 0)},
      {"slice ticks beyond a frame", set64(kSliceTicksAt, 30000000000)},
      {"slice ticks near 2^63", set64(kSliceTicksAt, 0x7FFFFFFFFFFFFFF0)},
      {"cycles per tick far above the clock's", setDouble(kCyclesPerTickAt, 1e12)},
      {"cycles per tick negative", setDouble(kCyclesPerTickAt, -0.25)},
      {"cycles per tick not a number", set64(kCyclesPerTickAt, 0x7FF8000000000000)},
      {"extra byte", [](std::vector<uint8_t>& f) { f.push_back(0); }},
      {"empty file", [](std::vector<uint8_t>& f) { f.clear(); }},
      {"a Z80's chunk under the 8080's", set8(0, 1)},
  };
  // Kept to show that a refused file naming another core doesn't leave that core's run function
  // selected.
  const tCpuRun run = rig.computer.CoreRun;
  // The cuts fall on and inside fields: 20 leaves three of the four bytes of the chunk length at
  // 17, 47 lacks the chunk's last byte, 48 ends just before the machine kind, and the last cut
  // drops only the final trailer byte.
  for (size_t cut : {size_t(1), size_t(20), size_t(47), size_t(48), kRamLengthAt + 3, kPageKindsAt, kBitmapsAt + 100,
                     kTimerAt + 1, kPicAt + 10, kMarkerAt, kFileSize - 1})
    cases.push_back({"truncated", [cut](std::vector<uint8_t>& f) { f.resize(cut); }});
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = good;
    c.change(file);
    // The pointer is compared after the load, since a refusal must keep the same machine object
    // and not an equal new one.
    tMemory_Korvet64Kb* machine = rig.computer.Machine.get();
    EXPECT_FALSE(rig.computer.LoadMachineState(file));
    EXPECT_EQ(rig.computer.Machine.get(), machine);
    EXPECT_EQ(rig.computer.CPUKind, 0);
    EXPECT_EQ(rig.computer.CoreRun, run) << "the 8080's run of steps";
    // Saving again compares the whole saved state at once, so even a partly applied load shows up.
    EXPECT_EQ(Save(), good) << "the running machine changed";
  }
  // The unchanged file still loads after all the refusals, which shows that the planted changes
  // caused them.
  EXPECT_TRUE(rig.computer.LoadMachineState(good));
  EXPECT_EQ(I8080State.A, 0x42);
  EXPECT_EQ(rig.computer.Machine->RAM[0x9000], 0x99);
}

// A load makes a new machine, whose sound channel must spread a frame's samples over the
// slices the run has: otherwise the slice that makes a frame's block never comes.
TEST_F(StateFileTest, SoundGoesOnAfterALoadAtEverySoundQuality) {
  for (uint16_t slices : {uint16_t(147), uint16_t(441), uint16_t(882)}) {
    SCOPED_TRACE(slices);
    SlicesPerFrame = slices;
    uint32_t before = 0, after = 0;
    rig.OnFrame = [&](int frame) {
      // Fetched anew in each frame: the load asked for at frame 5 replaces the machine, and a
      // reference kept from before would dangle.
      const tTimer_i8254_SoundChannel& sound = *rig.computer.Machine->Timer->GetSoundChannel();
      if (frame == 3) rig.computer.SetRequest(tComputer_I8080_Korvet::kSaveRequest, true);
      if (frame == 5) rig.computer.SetRequest(tComputer_I8080_Korvet::kLoadRequest, true);
      if (frame == 8) before = sound.FrameCounter;
      if (frame == 18) after = sound.FrameCounter;
    };
    rig.Run(18);
    ASSERT_TRUE(rig.host.Messages.empty()) << rig.host.Messages[0];
    // Ten frames pass between the readings. Adding 50 first keeps the unsigned difference from
    // wrapping below zero: from 45 to 5 it is (5 + 50 - 45) % 50 = 10, while a stalled counter
    // gives 0.
    EXPECT_EQ((after + 50 - before) % 50, 10u) << "a block every frame, counted 1 to 50";
  }
  SlicesPerFrame = 882;
}

// A machine with a video adapter, as the PC machines have one: kind 2 and a chunk of four bytes.
class AdapterMachine : public tMemory_Korvet64Kb {
 public:
  using tMemory_Korvet64Kb::tMemory_Korvet64Kb;
  // Instantiates the glue with this class, not the base, so the callback table is filled for the
  // type that is really running.
  const std::type_info& FillMachineCallbacks(tCPU_Callbacks& Table) override {
    return glue::FillGlue<AdapterMachine>(Table);
  }
  uint8_t GetVideoKind() override { return Kind; }
  // Notes every request but takes only kinds 0 to 3. A kind of 7 leaves the old one in place, and
  // the machine's load must then report failure.
  void SetVideoKind(uint8_t K) override {
    Selected.push_back(K);
    if (K <= 3) Kind = K;
  }
  bool SaveVideoState(platform::ByteWriter& Stream) override {
    Stream.bytes(Chunk, sizeof(Chunk));
    return true;
  }
  // Accepts the chunk only if all four bytes were there and the first is 'V'. The member is
  // overwritten even when the answer is a refusal.
  bool LoadVideoState(platform::ByteReader& Stream) override {
    Stream.bytes(Chunk, sizeof(Chunk));
    return Stream.ok() && Chunk[0] == 'V';
  }
  uint8_t Kind = 2;
  uint8_t Chunk[4] = {'V', 'I', 'D', '2'};
  std::vector<uint8_t> Selected;
};

TEST_F(StateFileTest, TheMachineRowsCarryAVideoAdaptersKindAndChunks) {
  AdapterMachine saved(&rig.computer);
  std::vector<uint8_t> data;
  platform::ByteWriter out = platform::ByteWriter::Appending(data);
  ASSERT_TRUE(saved.SaveState(out));
  const std::vector<uint8_t> chunk = {'V', 'I', 'D', '2'};
  // The adapter's chunk is found by its content, as the offsets above describe the whole file and
  // not the machine's rows alone.
  const auto at = std::search(data.begin(), data.end(), chunk.begin(), chunk.end());
  ASSERT_NE(at, data.end());
  const size_t chunkAt = size_t(at - data.begin());
  EXPECT_EQ(data[chunkAt - 1], 2) << "the kind comes first";
  EXPECT_EQ(data.size(), chunkAt + 4 + 2) << "then the mouse flag and the marker";

  AdapterMachine loaded(&rig.computer);
  // Starts from a different kind and an empty chunk, so the values compared below can come only
  // from the load.
  loaded.Kind = 1;
  std::fill(std::begin(loaded.Chunk), std::end(loaded.Chunk), 0);
  platform::ByteReader in(data);
  ASSERT_TRUE(loaded.LoadState(in));
  EXPECT_EQ(in.remaining(), 0u);
  // Also proves that the kind was selected exactly once during the load.
  EXPECT_EQ(loaded.Selected, std::vector<uint8_t>{2});
  EXPECT_EQ(std::vector<uint8_t>(std::begin(loaded.Chunk), std::end(loaded.Chunk)), chunk);

  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
  };
  const Case refused[] = {{"chunks the adapter refuses", chunkAt, 'X'}, {"a kind the machine cannot take", chunkAt - 1, 7}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = data;
    bad[c.at] = c.value;
    // A new machine for each case, so nothing left by an earlier refused load can affect the next.
    AdapterMachine m(&rig.computer);
    platform::ByteReader r(bad);
    EXPECT_FALSE(m.LoadState(r));
  }
  tMemory_Korvet64Kb korvet(&rig.computer);
  platform::ByteReader r(data);
  EXPECT_FALSE(korvet.LoadState(r)) << "the Korvet has no adapter";
}

TEST_F(StateFileTest, LoadKeepsTheDrivesAndTheSoundDevice) {
  std::vector<uint8_t> disk(737280, 0xE5);
  tFDC_Drive& a = *rig.computer.Machine->FDC->GetDrive(0);
  ASSERT_TRUE(a.LoadImage(disk.data(), uint32_t(disk.size()), "disk.kdi"));
  // Set by hand to stand for a disk the guest has written to, without running any guest code.
  a.Modified = true;
  rig.computer.Machine->Timer->GetSoundChannel()->SelectDevice(tTimer_i8254_SoundChannel::kDeviceSilent);
  const std::vector<uint8_t> file = Save();
  ASSERT_TRUE(rig.computer.LoadMachineState(file));
  // Has to be looked up again, because the earlier reference belongs to the machine the load
  // replaced.
  tFDC_Drive& after = *rig.computer.Machine->FDC->GetDrive(0);
  EXPECT_EQ(after.FileName, "disk.kdi");
  EXPECT_TRUE(after.Modified) << "unsaved changes survive a load";
  // Passes with no questions at all; if the host was asked about a disk, the question must not
  // have been about unsaved changes.
  for (const FakeHost::DiskQuestion& q : rig.host.DiskQuestions) EXPECT_FALSE(q.Modified);
}

TEST_F(StateFileTest, RequestsTellWhatWentWrongAndTheRunGoesOn) {
  const std::filesystem::path file = rig.computer.StateFileName(0);
  EXPECT_EQ(file.filename().string().substr(file.filename().string().size() - 5), ".sav0");
  struct Case {
    const char* name;
    std::function<void()> prepare;
    uint8_t request;
    const char* message;  // empty: none
  };
  // The order matters, as each case starts from the file the one before left. The refused 100-byte
  // file is the one made read-only, the first good save creates a new file, the second writes over
  // it, and the final load reads that one. The mode is set back after each case so the next can
  // write.
  const Case cases[] = {
      {"load without a file", [&] { std::filesystem::remove(file); }, tComputer_I8080_Korvet::kLoadRequest,
       "Saved state not exists for this machine!"},
      {"load of a refused file", [&] { platform::WriteFileAtomically(file, std::vector<uint8_t>(100, 1)); },
       tComputer_I8080_Korvet::kLoadRequest, "Error while loading!"},
      {"save over a read-only file", [&] { ::chmod(file.c_str(), 0444); }, tComputer_I8080_Korvet::kSaveRequest,
       "Cann't delete old file!"},
      {"save", [&] { std::filesystem::remove(file); }, tComputer_I8080_Korvet::kSaveRequest, ""},
      {"save again", [] {}, tComputer_I8080_Korvet::kSaveRequest, ""},
      {"load", [] {}, tComputer_I8080_Korvet::kLoadRequest, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // Read after the preparation and before the run, so it holds exactly what a failed request
    // must leave on disk.
    const std::vector<uint8_t> before = [&] {
      std::vector<uint8_t> b;
      platform::ReadWholeFile(file, b);
      return b;
    }();
    // The same rig serves all the cases, so old messages would spoil the count of one.
    rig.host.Messages.clear();
    // Asking at frame 2 of 6 leaves frames after the request in which the run has to prove that it
    // goes on.
    rig.OnFrame = [&](int frame) {
      if (frame == 2) rig.computer.SetRequest(c.request, true);
    };
    rig.Run(6);
    EXPECT_EQ(rig.frames, 6) << "the run goes on";
    if (*c.message) {
      ASSERT_EQ(rig.host.Messages.size(), 1u);
      EXPECT_EQ(rig.host.Messages[0], c.message);
      std::vector<uint8_t> after;
      platform::ReadWholeFile(file, after);
      EXPECT_EQ(after, before) << "the old file stays";
    } else {
      EXPECT_TRUE(rig.host.Messages.empty());
    }
    ::chmod(file.c_str(), 0644);
  }
}

}  // namespace
