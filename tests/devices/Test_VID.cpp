// The adapter base levels: the register file, the attribute flip-flop, the DAC, the blink timer,
// the frame bitmap and the state chunks (through the CGA, whose chunks end the sequence).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "devices/VID_CGA.h"
#include "tests/devices/VidAdapter.h"

namespace {

using vidtest::ExpectRefused;
using vidtest::Load;
using vidtest::PutU32;
using vidtest::Save;

// One port does two jobs: with the flip-flop at 0 a write sets the index, with it at 1 the write
// goes to the selected register, flips back and moves the index on.
TEST(VID, AttributePortAlternatesIndexAndDataAndAStatusReadResetsIt) {
  tVID_PC_STD v;
  v.WriteAttributePort(0x03);
  v.WriteAttributePort(0x3F);
  EXPECT_EQ(v.Attribute[3], 0x3F);
  // Index 3 and data 3Fh leave the index at 4, so the register just written is no longer the
  // selected one.
  EXPECT_EQ(v.GetAttributeIndex(), 0x04);
  EXPECT_EQ(v.AttributeFlipFlop, 0);

  v.WriteAttributePort(0x14);
  v.WriteAttributePort(0x22);
  EXPECT_EQ(v.Attribute[0x14], 0x22);
  v.WriteAttributePort(0x15);  // past the last register: dropped, the index still moves on
  EXPECT_EQ(v.AttributeFlipFlop, 1);
  v.WriteAttributePort(0x23);
  EXPECT_EQ(v.GetAttributeIndex(), 0x16);

  // A status read between makes the next write an index again.
  v.WriteAttributePort(0x02);
  v.ReadStatus(0);
  v.WriteAttributePort(0x07);
  EXPECT_EQ(v.GetAttributeIndex(), 0x07);
  EXPECT_EQ(v.AttributeFlipFlop, 1);
  // Register 2 still holding 00h shows that 07h was taken as an index and not as the data that
  // index 2 was waiting for.
  EXPECT_EQ(v.Attribute[2], 0x00);
}

// Three writes fill one entry in the order red, green, blue, and the third moves the index on. The
// palette holds the components times 4, so 10h, 20h, 3Fh become 40h, 80h, FCh.
TEST(VID, DacTakesRedGreenBlueAndAdvancesItsIndexes) {
  tVID_PC_STD v;
  v.SetDacWriteIndex(5);
  v.WriteDacData(0x10);
  v.WriteDacData(0x20);
  v.WriteDacData(0x3F);
  EXPECT_EQ(v.Palette[5], RGBToQuad(0x40, 0x80, 0xFC));
  EXPECT_EQ(v.GetDacWriteIndex(), 6);
  EXPECT_EQ(v.Dac[5][2], 0x10);  // stored blue, green, red
  EXPECT_EQ(v.Dac[5][0], 0x3F);

  // 4 x 40h keeps its low 8 bits; the DAC keeps the byte as written.
  v.SetDacWriteIndex(7);
  v.WriteDacData(0x40);
  // The palette is compared after red alone, so the entry has to be rebuilt at a single component
  // and not just at the third.
  EXPECT_EQ(v.Palette[7], RGBToQuad(0x00, 0, 0));
  EXPECT_EQ(v.Dac[7][2], 0x40);

  // Entry 7 was left with two components to come. Setting the index starts again at red, which is
  // why the first read gives 10h.
  v.SetDacReadIndex(5);
  EXPECT_EQ(v.ReadDacData(), 0x10);
  EXPECT_EQ(v.ReadDacData(), 0x20);
  EXPECT_EQ(v.ReadDacData(), 0x3F);
  EXPECT_EQ(v.GetDacReadIndex(), 6);

  // Both indexes wrap at 256; a new index restarts the component counter at red.
  v.SetDacWriteIndex(0xFF);
  for (uint8_t c : {1, 2, 3}) v.WriteDacData(c);
  EXPECT_EQ(v.GetDacWriteIndex(), 0);
  v.SetDacReadIndex(0xFF);
  // This read moves the counter on to green. Without the restart by the next SetDacReadIndex, the
  // read after it would give 2 and not 1.
  v.ReadDacData();
  v.SetDacReadIndex(0xFF);
  EXPECT_EQ(v.ReadDacData(), 1);
  v.ReadDacData();
  v.ReadDacData();
  EXPECT_EQ(v.GetDacReadIndex(), 0);
  EXPECT_EQ(v.ColorMap[5], 1);  // the colour map is untouched
}

// One check runs over three register files through member pointers: the last register keeps what
// is written, while the number after it drops the write and reads FFh.
TEST(VID, RegisterBanksEndWhereTheFileDoes) {
  struct Case {
    const char* name;
    void (tVID_PC_STD::*setIndex)(uint8_t);
    void (tVID_PC_STD::*setData)(uint8_t);
    uint8_t (tVID_PC_STD::*getData)();
    // Highest register number that exists, so the file holds last + 1 registers.
    uint8_t last;
  };
  const Case cases[] = {
      {"CRTC", &tVID_PC_STD::SetCrtcIndex, &tVID_PC_STD::SetCrtcData, &tVID_PC_STD::GetCrtcData, 24},
      {"sequencer", &tVID_PC_STD::SetSequencerIndex, &tVID_PC_STD::SetSequencerData, &tVID_PC_STD::GetSequencerData, 4},
      {"graphics", &tVID_PC_STD::SetGraphicsIndex, &tVID_PC_STD::SetGraphicsData, &tVID_PC_STD::GetGraphicsData, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A tVID_CGA would not do here for the CRTC, since its GetCrtcData reads FFh for register 18
    // although that register exists.
    tVID_PC_STD v;
    (v.*c.setIndex)(c.last);
    (v.*c.setData)(0x5A);
    EXPECT_EQ((v.*c.getData)(), 0x5A);
    // Cleared after the good write, so the 1 expected below can only come from the calls that
    // follow.
    v.Dirty = 0;
    (v.*c.setIndex)(c.last + 1);
    (v.*c.setData)(0x77);
    EXPECT_EQ(v.Dirty, 1) << "a dropped write still marks the picture";
    EXPECT_EQ((v.*c.getData)(), 0xFF);
    (v.*c.setIndex)(0xFF);
    EXPECT_EQ((v.*c.getData)(), 0xFF);
  }
  tVID_PC_STD v;
  v.WriteAttributePort(20);
  v.WriteAttributePort(0x11);
  v.WriteAttributePort(21);
  v.WriteAttributePort(0x12);
  EXPECT_EQ(v.Attribute[20], 0x11);
  // The dropped data write still moved the index on to 22, so 21 is selected again before the
  // read.
  v.WriteAttributePort(21);
  EXPECT_EQ(v.GetAttributeData(), 0xFF);
}

// At this clock the on and off halves last 250,000 cycles each. Tick compares the cycle count with
// NextToggle, which moves on in graphics modes too, while BlinkPhase stays 0 there.
TEST(VID, BlinkTimerTogglesEveryQuarterSecondInTextAndStaysOffInGraphics) {
  constexpr uint32_t kClock = 1'000'000;
  tVID_CGA v;
  v.SetModeControl(0x09);
  v.SetCrtcIndex(10);
  v.SetCrtcData(6);
  v.SetCrtcIndex(11);
  v.SetCrtcData(7);
  ASSERT_EQ(v.Mode.CursorVisible, 1);
  v.SetClock(kClock, 0, 0);
  // The periods count from cycle 0; a tick after a period's end starts the next half on time.
  v.Tick(0, 100);  // the first tick after SetClock re-evaluates
  EXPECT_EQ(v.BlinkPhase, 1);
  EXPECT_EQ(v.NextToggle, 250'000);
  v.Tick(0, 249'999);
  EXPECT_EQ(v.BlinkPhase, 1);
  v.Dirty = 0;
  // The tick comes 100 cycles late, yet NextToggle becomes 500,000 and not 500,100, so late ticks
  // do not add up to a drift.
  v.Tick(0, 250'100);
  EXPECT_EQ(v.BlinkPhase, 0);
  EXPECT_EQ(v.Dirty, 1);
  EXPECT_EQ(v.NextToggle, 500'000);
  // After SetClock the next tick works the phase out anew: 300,000 / 250,000 gives 1, the second
  // half, which is off. Flipping the 0 from before would give 1.
  v.SetClock(kClock, 0, 300'000);
  v.Tick(0, 300'000);
  EXPECT_EQ(v.BlinkPhase, 0) << "the cycle count's phase, not the one before flipped";
  EXPECT_EQ(v.NextToggle, 500'000);

  // 0Ah is a graphics mode. Cycle 1,000 lies in the first half, where text would have phase 1.
  v.SetModeControl(0x0A);
  v.SetClock(kClock, 0, 1000);
  v.Tick(0, 1000);
  EXPECT_EQ(v.BlinkPhase, 0);
  EXPECT_EQ(v.NextToggle, 250'000);
  v.Tick(0, 251'000);
  EXPECT_EQ(v.BlinkPhase, 0);
  EXPECT_EQ(v.NextToggle, 500'000);

  // Shares too small for a whole cycle toggle at every tick.
  v.SetModeControl(0x09);
  // A share of 0 is a half of 0 cycles: the toggle due at 500,000 sets NextToggle to 500,000
  // again, and the next tick finds it due once more.
  v.BlinkOnShare = v.BlinkOffShare = 0.0f;
  v.Tick(0, 500'000);
  EXPECT_EQ(v.NextToggle, 500'000);
  const uint8_t phase = v.BlinkPhase;
  v.Tick(0, 500'001);
  EXPECT_NE(v.BlinkPhase, phase);
  // Usable shares come back first, so the case below depends on the negative on share alone.
  v.BlinkOnShare = v.BlinkOffShare = 0.25f;

  // Shares no clock turns into a time never toggle.
  v.SetModeControl(0x09);
  // A negative share would put the toggle into the past, where each tick would find it due;
  // NextToggle has to become kNever instead.
  v.BlinkOnShare = -1.0f;
  v.UpdateBlink(1, 0);
  EXPECT_EQ(v.NextToggle, tVID_PC::kNever);
}

// Each side grows to the next power of two, 320 to 512 and 200 to 256. Rows count from the bottom,
// so guest line y of a 200-line picture lies in row 199 - y.
TEST(VID, FrameBitmapIsAPowerOfTwoWithThePictureInItsLowerLeft) {
  tVID_CGA v;
  std::unique_ptr<tLumoBitmap> bitmap;
  EXPECT_FALSE(v.Render(bitmap, nullptr, nullptr)) << "no mode decoded yet";

  v.SetModeControl(0x0A);  // 320 x 200
  v.VideoMemory[0] = 0xC0;  // guest line 0, pixel 0: colour 3
  ASSERT_TRUE(v.Render(bitmap, nullptr, nullptr));
  auto* frame = dynamic_cast<tLumoGDI32Bitmap*>(bitmap.get());
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->Width, 512);
  EXPECT_EQ(frame->Height, 256);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(frame->Rows[199])[0], v.EffectivePalette[3]);
  EXPECT_EQ(reinterpret_cast<uint32_t*>(frame->Rows[200])[0], 0u) << "rows above the picture stay as they are";
  // Drawing the picture is what clears the mark.
  EXPECT_EQ(v.Dirty, 0);

  const uint8_t* pixels = frame->Pixels;
  v.SetModeControl(0x0A);
  ASSERT_TRUE(v.Render(bitmap, nullptr, nullptr));
  EXPECT_EQ(bitmap.get(), frame);
  EXPECT_EQ(frame->Pixels, pixels) << "the same mode again keeps the bitmap";

  // Any other kind of bitmap is replaced by a 32-bit one.
  bitmap = std::make_unique<tLumoGDI8Bitmap>();
  // The assignment above destroyed the bitmap that frame and pixels point into, so neither may be
  // used from here on; the type is read from the new bitmap.
  ASSERT_TRUE(v.Render(bitmap, nullptr, nullptr));
  EXPECT_NE(dynamic_cast<tLumoGDI32Bitmap*>(bitmap.get()), nullptr);

  // Grey rendering goes through the luminance of every colour.
  v.SetGrayscale(true);
  ASSERT_TRUE(v.Render(bitmap, nullptr, nullptr));
  // Index 3 goes through the colour map to a palette entry, and the luminance of that entry fills
  // all three components.
  const uint8_t l = Luminance(v.Palette[v.ColorMap[3]]);
  EXPECT_EQ(v.EffectivePalette[3], RGBToQuad(l, l, l));
}

// Each mask has words 0 to 16. Words 0 to 15 are the rows of the graphics pointer; word 16 serves
// the text pointer, where 7700h turns attribute 1Eh into 69h by exclusive or.
TEST(VID, PointerMasksAndPositionMarkThePictureOnlyWhenTheyChange) {
  tVID_PC_STD v;
  EXPECT_EQ(v.GetScreenMaskWord(0), 0x3FFF);
  EXPECT_EQ(v.GetCursorMaskWord(16), 0x7700);
  // Past the end the reads are neutral: an AND with FFFFh and an exclusive or with 0 would leave a
  // picture as it is.
  EXPECT_EQ(v.GetScreenMaskWord(17), 0xFFFF);
  EXPECT_EQ(v.GetCursorMaskWord(17), 0);
  v.Dirty = 0;
  // Four calls that change nothing: word 17 does not exist, and the other three repeat the value
  // already held.
  v.SetScreenMaskWord(17, 0x1234);
  v.SetCursorMaskWord(0, 0x0000);
  v.SetMousePosition({0, 0});
  v.ShowMousePointer(false);
  EXPECT_EQ(v.Dirty, 0);
  v.SetCursorMaskWord(0, 0x8000);
  EXPECT_EQ(v.Dirty, 1);
  v.Dirty = 0;
  v.SetMouseHotSpot({3, 4});
  EXPECT_EQ(v.Dirty, 1);
  v.ResetMousePointer();
  EXPECT_EQ(v.GetCursorMaskWord(0), 0);
  EXPECT_EQ(v.HotSpot, (TPoint{0, 0}));
}

// ---- State chunks ---------------------------------------------------------------------------

// Where the fields lie in a saved CGA of 16 KB (the chunks follow each other in level order).
constexpr size_t kMemoryLength = 29, kMemory = 33;
// 16,417 for 16 KB of memory. The offsets below build on it, so they fit only states saved with
// that memory size.
constexpr size_t kAfterMemory = kMemory + 16384;
// The byte just before this length is the grayscale flag, which the refusal cases reach as
// kModeLength - 1.
constexpr size_t kModeLength = kAfterMemory + 256 + 1024 + 1024 + 1;
constexpr size_t kModeRecord = kModeLength + 4;
constexpr size_t kPcChunk = kModeRecord + 28;
constexpr size_t kStdChunk = kPcChunk + 26;
// Comes to 19,730; the CGA chunk's 20 bytes end the state at 19,750.
constexpr size_t kCgaChunk = kStdChunk + 950;

// Gives an adapter many values that a fresh one does not have, so that a field lost or swapped on
// its way through a state shows up.
tVID_CGA Busy() {
  tVID_CGA v;
  v.SetClock(4'772'727, 44'100, 0);
  v.SetModeControl(0x09);
  for (uint8_t r = 0; r < 18; ++r) {
    v.SetCrtcIndex(r);
    v.SetCrtcData(uint8_t(0x10 + r));
  }
  // 7 is odd, so the bytes run through all 256 values before they repeat, and a block moved by a
  // few bytes would not match.
  for (size_t i = 0; i < v.VideoMemory.size(); ++i) v.VideoMemory[i] = uint8_t(i * 7);
  v.SetDacWriteIndex(40);  // past the 32 entries a load sets again
  // One component of three, and on the next line an attribute index without its data: the state is
  // taken in the middle of both sequences.
  v.WriteDacData(0x21);
  v.WriteAttributePort(4);
  v.SetMousePosition({-3, 77});
  v.ShowMousePointer(true);
  v.Composite = 1;
  v.BlinkPhase = 1;
  return v;
}

// The run loop gives a loaded adapter the clock again, which makes the next tick re-evaluate.
TEST(VID, AnAdapterLoadedFromItsStateBlinksOnAsTheOneThatSavedIt) {
  tVID_CGA v;
  v.SetClock(4'772'727, 44'100, 0);
  v.SetModeControl(0x09);
  v.SetCrtcIndex(10);  // cursor lines 6-7 at the top left
  v.SetCrtcData(6);
  v.SetCrtcIndex(11);
  v.SetCrtcData(7);
  ASSERT_EQ(v.Mode.CursorVisible, 1);
  v.Tick(0, 0);
  v.Tick(0, 1'300'000);
  tVID_CGA loaded;
  ASSERT_TRUE(Load(loaded, Save(v)));
  loaded.SetClock(v.CpuClock, 44'100, 1'300'000);
  // A quarter second is about 1,193,182 cycles, so steps of 310,000 skip no half, and the loop
  // passes nine toggles.
  for (int64_t t = 1'400'000; t < 12'000'000; t += 310'000) {
    v.Tick(0, t);
    loaded.Tick(0, t);
    ASSERT_EQ(loaded.BlinkPhase, v.BlinkPhase) << "cycle " << t;
  }
}

TEST(VID, ChunksAreTheirLevelsInOrderAndReadBackTheSame) {
  tVID_CGA v = Busy();
  const std::vector<uint8_t> saved = Save(v);
  EXPECT_EQ(saved.size(), 19'750u);
  EXPECT_EQ(saved[kPcChunk], 0xFD);
  EXPECT_EQ(saved[kStdChunk], 0xA7);
  EXPECT_EQ(saved[kCgaChunk], 0x83);
  EXPECT_EQ(saved[kCgaChunk + 17], 1) << "Composite";

  tVID_CGA loaded;
  ASSERT_TRUE(Load(loaded, saved));
  // Saving the loaded adapter again compares the whole state at once, without a check for each
  // field.
  const std::vector<uint8_t> again = Save(loaded);
  ASSERT_EQ(again.size(), saved.size());
  for (size_t i = 0; i < saved.size(); ++i) ASSERT_EQ(again[i], saved[i]) << "byte " << i;
  // A load leaves no toggle time behind; the phase is worked out again once the adapter has its
  // clock and a tick.
  EXPECT_EQ(loaded.NextToggle, -1);
  EXPECT_EQ(loaded.Mode.ModeId, tVID_CGA::kText80);
  EXPECT_EQ(loaded.PointerPosition, (TPoint{-3, 77}));

  tVID_CGA tandy;
  tandy.Tandy = 1;
  // The flag alone does not enlarge the memory; the reset does, and byte 7FFFh exists only after
  // it.
  tandy.Reset();
  tandy.VideoMemory[0x7FFF] = 0x99;
  const std::vector<uint8_t> big = Save(tandy);
  EXPECT_EQ(big.size(), 36'134u);
  tVID_CGA plain;
  // The target starts with 16 KB and no Tandy flag, so the load has to bring both the larger
  // memory and the flag.
  ASSERT_TRUE(Load(plain, big));
  EXPECT_EQ(plain.Tandy, 1);
  ASSERT_EQ(plain.VideoMemory.size(), 32768u);
  EXPECT_EQ(plain.VideoMemory[0x7FFF], 0x99);
}

TEST(VID, ChunksThatDoNotFitTheAdapterAreRefusedAndChangeNothing) {
  tVID_CGA v = Busy();
  const std::vector<uint8_t> good = Save(v);
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
  };
  // Each entry spoils one thing in a good state and leaves the rest in place, so a refusal points
  // at that field. A chunk opens with 16 bytes of tag, and its version follows at +16.
  const Case cases[] = {
      {"tVID tag", [](auto& b) { b[3] ^= 1; }},
      {"tVID version", [](auto& b) { b[16] = 1; }},
      {"card kind of the EGA", [](auto& b) { b[17] = 2; }},
      {"interrupt line 8", [](auto& b) { b[18] = 8; }},
      {"interrupt line -2", [](auto& b) { b[18] = 0xFE; }},
      {"interrupt request flag 2", [](auto& b) { b[19] = 2; }},
      {"dirty flag 2", [](auto& b) { b[28] = 2; }},
      {"memory of 100 bytes",
       [](auto& b) {
         // The length is changed and the bytes are cut to match, so the later chunks still line up
         // and only the size itself is wrong.
         PutU32(b, kMemoryLength, 100);
         b.erase(b.begin() + kMemory + 100, b.begin() + kAfterMemory);
       }},
      {"memory of 32 KB without the Tandy flag",
       [](auto& b) {
         // The memory comes in the first chunk and the Tandy flag in the last, so this conflict
         // shows only near the end of the state, and the target must still be unchanged then.
         PutU32(b, kMemoryLength, 32768);
         b.insert(b.begin() + kAfterMemory, 16384, uint8_t{0});
       }},
      {"memory longer than the stream", [](auto& b) { PutU32(b, kMemoryLength, 10'000'000); }},
      {"memory over 10,000,000 bytes", [](auto& b) { PutU32(b, kMemoryLength, 10'000'001); }},
      {"grayscale flag 3", [](auto& b) { b[kModeLength - 1] = 3; }},
      {"mode record of 29 bytes", [](auto& b) { PutU32(b, kModeLength, 29); }},
      {"mode 65,535 pixels wide", [](auto& b) { b[kModeRecord + 6] = b[kModeRecord + 7] = 0xFF; }},
      {"mode 201 lines high", [](auto& b) { b[kModeRecord + 8] = 201; }},
      {"mode text flag 2", [](auto& b) { b[kModeRecord + 25] = 2; }},
      {"tVID_PC tag", [](auto& b) { b[kPcChunk + 15] ^= 0x80; }},
      {"blink phase 2", [](auto& b) { b[kStdChunk - 1] = 2; }},
      {"tVID_PC_STD tag", [](auto& b) { b[kStdChunk] = 0; }},
      {"tVID_PC_STD version", [](auto& b) { b[kStdChunk + 16] = 1; }},
      {"attribute flip-flop 2", [](auto& b) { b[kStdChunk + 17 + 8 + 25 + 1 + 5 + 1] = 2; }},
      {"pointer shown 2", [](auto& b) { b[kCgaChunk - 85] = 2; }},
      {"CGA tag", [](auto& b) { b[kCgaChunk + 1] = 0; }},
      {"CGA version", [](auto& b) { b[kCgaChunk + 16] = 1; }},
      {"Composite flag 2", [](auto& b) { b[kCgaChunk + 17] = 2; }},
      {"Tandy flag with 16 KB of memory", [](auto& b) { b[kCgaChunk + 18] = 1; }},
      {"truncated", [](auto& b) { b.pop_back(); }},
      {"empty", [](auto& b) { b.clear(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    c.spoil(bad);
    tVID_CGA target;
    // The target differs from the saved adapter in mode, memory and mark, so a load that was
    // applied in part could be seen.
    target.SetModeControl(0x0A);
    target.VideoMemory[5] = 0x42;
    target.Dirty = 0;
    ExpectRefused(target, bad);
  }
}

TEST(VID, ShortModeRecordReplacesOnlyItsStart) {
  tVID_CGA v = Busy();
  std::vector<uint8_t> b = Save(v);
  PutU32(b, kModeLength, 1);
  b[kModeRecord] = tVID_CGA::kText40;
  // Cuts the other 27 bytes of the record, so that the next chunk follows the single byte that the
  // new length announces.
  b.erase(b.begin() + kModeRecord + 1, b.begin() + kModeRecord + 28);
  tVID_CGA target;
  target.SetModeControl(0x0A);
  ASSERT_TRUE(Load(target, b));
  EXPECT_EQ(target.Mode.ModeId, tVID_CGA::kText40);
  // 320 cannot come from the state: the saved adapter was in an 80-column mode, 640 pixels wide,
  // and those bytes were cut out.
  EXPECT_EQ(target.Mode.Width, 320) << "the rest of the record stays as the reset left it";
}

}  // namespace
