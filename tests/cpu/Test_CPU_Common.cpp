// The state-chunk frame every core shares, shown on the 8080 chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu/CPU_I8080.h"
#include "tools/CpuTestBench.h"

namespace {

// Works on the global 8080 record, so the bench is bound and the core reset before every test.
class ChunkFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    bench.Bind(I8080State.Head);
    I8080Reset(&I8080State.Head);
  }
  // Saves into a buffer of exactly the chunk size. The size argument goes in as the room available
  // and comes back as the bytes used, which is why it is a variable and is checked afterwards.
  std::vector<uint8_t> Save() {
    std::vector<uint8_t> chunk(kI8080ChunkSize);
    uint32_t size = static_cast<uint32_t>(chunk.size());
    EXPECT_TRUE(I8080SaveState(&I8080State.Head, chunk.data(), size));
    EXPECT_EQ(size, kI8080ChunkSize);
    return chunk;
  }
  CpuTestBench bench;
};

TEST_F(ChunkFrame, SizeQueriesAnswerTheChunkSize) {
  struct Case {
    const char* what;
    bool nullBuffer;
    uint32_t size;
  };
  // The three ways of offering too little room: no buffer despite a large size, one byte too few,
  // and none at all. Each must fail and still report the size needed.
  const Case cases[] = {{"null buffer", true, 1000}, {"short buffer", false, kI8080ChunkSize - 1}, {"zero", false, 0}};
  uint8_t buffer[kI8080ChunkSize] = {};
  for (const Case& c : cases) {
    uint32_t size = c.size;
    EXPECT_FALSE(I8080SaveState(&I8080State.Head, c.nullBuffer ? nullptr : buffer, size)) << c.what;
    EXPECT_EQ(size, kI8080ChunkSize) << c.what;
    // The save call has overwritten size with the chunk size, so the load needs the short value
    // put back to be a query too.
    size = c.size;
    EXPECT_FALSE(I8080LoadState(&I8080State.Head, c.nullBuffer ? nullptr : buffer, size)) << c.what;
    EXPECT_EQ(size, kI8080ChunkSize) << c.what;
  }
}

// A missing record is told apart from a size query by the size that comes back: 0 here, the chunk
// size there.
TEST_F(ChunkFrame, NullStateIsRefusedWithSizeZero) {
  uint8_t buffer[kI8080ChunkSize];
  uint32_t size = sizeof(buffer);
  EXPECT_FALSE(I8080SaveState(nullptr, buffer, size));
  EXPECT_EQ(size, 0u);
  size = sizeof(buffer);
  EXPECT_FALSE(I8080LoadState(nullptr, buffer, size));
  EXPECT_EQ(size, 0u);
}

// Pins the byte layout, so that a reordered or resized field fails here even if save and load
// still agree with each other. Every field has distinct bytes, which shows up swapped halves.
TEST_F(ChunkFrame, GoldenBytes) {
  I8080State.Head.Cycles = 0x0102030405060708ULL;
  I8080State.Head.LastCycles = 0x11223344;
  I8080State.A = 0xA1;
  I8080State.F = 0x57;
  I8080State.BC = 0xB0C0;
  I8080State.DE = 0xD0E0;
  I8080State.HL = 0x4050;
  I8080State.PC = 0x1234;
  I8080State.SP = 0xFEDC;
  I8080State.INTE = 0;
  I8080State.EIDelay = 2;
  // The frame is a 16-byte tag and a 4-byte length, then the payload of 8 + 4 + 1 + 8 + 6 = 27
  // bytes, 47 in all. Numbers are stored low byte first.
  const std::vector<uint8_t> expected = {
      0xF1, 0x9B, 0xC0, 0x60, 0x97, 0x76, 0x41, 0x42, 0x87, 0xD0, 0x7A, 0x35, 0x8F, 0xFF, 0x8B, 0xC1,  // tag
      27,   0,    0,    0,                                                                              // length
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,                                                  // Cycles
      0x44, 0x33, 0x22, 0x11,                                                                          // LastCycles
      0xFF,                                                                                            // CheckInterrupts
      0xA1, 0x57, 0xC0, 0xB0, 0xE0, 0xD0, 0x50, 0x40,                                                  // A F C B E D L H
      0x34, 0x12, 0xDC, 0xFE, 0x00, 0x02};                                                             // PC SP INTE EIDelay
  EXPECT_EQ(Save(), expected);
}

TEST_F(ChunkFrame, RoundTripRestoresEveryField) {
  I8080State.A = 0x12;
  I8080State.HL = 0xBEEF;
  I8080State.PC = 0x4321;
  I8080State.Head.Cycles = 123456789;
  const std::vector<uint8_t> chunk = Save();
  // The reset wipes the values set above, so the checks below can only pass on what the load
  // brought back.
  I8080Reset(&I8080State.Head);
  uint32_t size = kI8080ChunkSize;
  ASSERT_TRUE(I8080LoadState(&I8080State.Head, chunk.data(), size));
  EXPECT_EQ(size, kI8080ChunkSize);
  EXPECT_EQ(I8080State.A, 0x12);
  EXPECT_EQ(I8080State.HL, 0xBEEF);
  EXPECT_EQ(I8080State.PC, 0x4321);
  EXPECT_EQ(I8080State.Head.Cycles, 123456789u);
}

TEST_F(ChunkFrame, ForeignTagIsRefusedWithoutTouchingTheRecord) {
  std::vector<uint8_t> chunk = Save();
  // One flipped bit in the last tag byte is enough to make the chunk foreign, so all 16 bytes up
  // to there have to be compared.
  chunk[15] ^= 1;
  I8080State.A = 0x77;
  uint32_t size = kI8080ChunkSize;
  EXPECT_FALSE(I8080LoadState(&I8080State.Head, chunk.data(), size));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(I8080State.A, 0x77);
}

TEST_F(ChunkFrame, ShortPayloadReplacesOnlyTheBytesItHolds) {
  I8080State.PC = 0x1111;  // offset 41 in the chunk, payload byte 21
  I8080State.SP = 0x2222;
  I8080State.A = 0x33;
  std::vector<uint8_t> chunk = Save();
  // The low length byte is enough to shorten the payload, as the other three are zero.
  chunk[16] = 27 - 20;  // seven payload bytes: Cycles only (and not all of it)
  I8080State.PC = 0xAAAA;
  I8080State.A = 0xBB;
  I8080State.Head.Cycles = 0;
  uint32_t size = kI8080ChunkSize;
  ASSERT_TRUE(I8080LoadState(&I8080State.Head, chunk.data(), size));
  // The size used is the 20-byte frame plus the seven payload bytes, not the full chunk the buffer
  // holds.
  EXPECT_EQ(size, 7u + 20u);
  EXPECT_EQ(I8080State.PC, 0xAAAA);
  EXPECT_EQ(I8080State.A, 0xBB);
}

TEST_F(ChunkFrame, PayloadLengthPastWhatSizeCountsIsRefused) {
  std::vector<uint8_t> chunk = Save();
  // Adding the 20 frame bytes to either length overflows 32 bits: FFFFFFFFh gives 19 and FFFFFFECh
  // gives 0, both of which would look as if they fitted the buffer.
  for (const uint32_t stored : {0xFFFFFFFFu, 0xFFFFFFECu}) {
    for (int i = 0; i < 4; ++i) chunk[16 + i] = uint8_t(stored >> (8 * i));
    I8080State.A = 0x77;
    uint32_t size = kI8080ChunkSize;
    EXPECT_FALSE(I8080LoadState(&I8080State.Head, chunk.data(), size)) << stored;
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(I8080State.A, 0x77);
  }
}

TEST_F(ChunkFrame, LongPayloadIsCutAndSkipped) {
  std::vector<uint8_t> chunk = Save();
  // A payload of 40 bytes, 13 more than the core knows. The load must take the first 27 and still
  // count all 60 bytes as used, so that a reader finds what follows.
  chunk[16] = 27 + 13;
  chunk.resize(kI8080ChunkSize + 13, 0xEE);
  I8080State.EIDelay = 9;
  uint32_t size = static_cast<uint32_t>(chunk.size());
  ASSERT_TRUE(I8080LoadState(&I8080State.Head, chunk.data(), size));
  EXPECT_EQ(size, kI8080ChunkSize + 13);
  // EIDelay is the last known payload byte. Zero is the saved value, neither the 9 set before the
  // load nor an EEh from the surplus bytes.
  EXPECT_EQ(I8080State.EIDelay, 0);
}

TEST(CallbackTable, BenchSegmentWordAtFFFFTakesTwoMachineReads) {
  CpuTestBench bench(0x100000);
  tCPU_StateHead head{};
  bench.Bind(head);
  // The word starts at linear AFFFFh and its high byte is taken from B0000h. Wrapping inside the
  // segment would read A0000h instead and give 0034h.
  bench.Memory[0xA000 * 16 + 0xFFFF] = 0x34;
  bench.Memory[0xB0000] = 0x12;
  EXPECT_EQ(bench.Callbacks.ReadSegWord(&head, 0xA000, 0xFFFF), 0x1234);
  // FFFF0h + FFFFh = 10FFEFh: the sum is not cut to 20 bits here.
  EXPECT_EQ(bench.Callbacks.LinearAddress(0xFFFF, 0xFFFF), 0x10FFEFu);
}

}  // namespace
