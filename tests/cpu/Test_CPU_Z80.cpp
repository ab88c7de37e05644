// The Z80 core: reset, state chunk, interrupts and the instruction edge cases where a fault
// would hide from the exercisers (undocumented forms, bus order, wrap-around, T-states).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/CPU_Z80.h"
#include "tools/CpuTestBench.h"

namespace {

using S = tCPU_Z80;

// Every bus access of a step, in order: 'f' fetch, 'r' read, 'w' write.
struct Access {
  char kind;
  uint16_t address;
  uint8_t value;
  // Compares kind, address and value together, so comparing two access lists checks the bus order
  // as well as the data.
  bool operator==(const Access&) const = default;
};
// The callbacks are plain function pointers and cannot capture a fixture, so the log and the two
// forwarding targets live at namespace scope. SetUp refills all three for each test.
std::vector<Access> gAccesses;
uint8_t (*gRead)(tCPU_StateHead*, uint32_t);
void (*gWrite)(tCPU_StateHead*, uint32_t, uint8_t);
// Forwards to the bench's read callback and logs the byte the core receives. Only the tag tells a
// fetch from a data read, which lets tests count or filter the two separately.
uint8_t RecordFetch(tCPU_StateHead* State, uint32_t Address) {
  const uint8_t v = gRead(State, Address);
  gAccesses.push_back({'f', static_cast<uint16_t>(Address), v});
  return v;
}
uint8_t RecordRead(tCPU_StateHead* State, uint32_t Address) {
  const uint8_t v = gRead(State, Address);
  gAccesses.push_back({'r', static_cast<uint16_t>(Address), v});
  return v;
}
// Logs the value the core put on the bus, not what memory holds afterwards.
void RecordWrite(tCPU_StateHead* State, uint32_t Address, uint8_t Value) {
  gWrite(State, Address, Value);
  gAccesses.push_back({'w', static_cast<uint16_t>(Address), Value});
}
// A machine whose page 80h is read-only.
void WriteOutsideRom(tCPU_StateHead* State, uint32_t Address, uint8_t Value) {
  // The mask drops the low byte, so 8000h-80FFh are discarded and every other address goes on to
  // the bench's own write callback.
  if ((Address & 0xFF00) != 0x8000) gWrite(State, Address, Value);
}

class Z80 : public ::testing::Test {
 protected:
  // Also called inside tests to start each table row afresh. Bind has to put the bench's own
  // callbacks back before they are copied into gRead and gWrite: after a Record call they would
  // otherwise point at the recorders, which would then call themselves without end.
  void SetUp() override {
    bench.Bind(s.Head);
    Z80Reset(&s.Head);
    gRead = bench.Callbacks.ReadByte;
    gWrite = bench.Callbacks.WriteByte;
    gAccesses.clear();
  }
  // Call this after the case is prepared. It empties the log, so the accesses compared later are
  // those of the steps that follow, and it stays in force until the next SetUp.
  void Record() {
    bench.Callbacks.FetchByte = RecordFetch;
    bench.Callbacks.ReadByte = RecordRead;
    bench.Callbacks.WriteByte = RecordWrite;
    gAccesses.clear();
  }
  // Loads Code at PC and runs Steps steps; returns the T-states of the last one.
  uint32_t Run(const std::vector<uint8_t>& Code, int Steps = 1) {
    // Loading at the current PC leaves PC alone, so Run({}) writes nothing and simply executes the
    // next step of code already in memory. Only the last step's T-states are returned, not the
    // sum.
    bench.Load(s.PC, Code);
    for (int i = 0; i < Steps; ++i) Z80Execute(&s.Head);
    return s.Head.LastCycles;
  }
  // The chunk is a 16-byte tag, a 4-byte little-endian payload length and 43 payload bytes, 63 in
  // all. The tests below index it directly, so a new field shifts their offsets.
  std::vector<uint8_t> Save() {
    std::vector<uint8_t> chunk(kZ80ChunkSize);
    uint32_t size = kZ80ChunkSize;
    EXPECT_TRUE(Z80SaveState(&s.Head, chunk.data(), size));
    EXPECT_EQ(size, kZ80ChunkSize);
    return chunk;
  }
  CpuTestBench bench;
  S& s = Z80State;
};

// Loads a chunk whose payload is A5h throughout, so a field that reset forgets keeps a visible
// non-zero value. The tag and the length of 43 must be valid or the load would refuse the chunk.
TEST_F(Z80, ResetClearsEveryRegister) {
  std::vector<uint8_t> chunk(kZ80ChunkSize, 0xA5);
  std::copy(std::begin(kZ80ChunkTag), std::end(kZ80ChunkTag), chunk.begin());
  chunk[16] = 43, chunk[17] = chunk[18] = chunk[19] = 0;
  uint32_t size = kZ80ChunkSize;
  ASSERT_TRUE(Z80LoadState(&s.Head, chunk.data(), size));
  Z80Reset(&s.Head);
  const std::vector<uint8_t> image = Save();
  // The payload starts at byte 20 with eight bytes of Cycles and four of LastCycles, so byte 32 is
  // CheckInterrupts. It is the one field that reset leaves at FFh instead of zero.
  for (uint32_t i = 20; i < kZ80ChunkSize; ++i) EXPECT_EQ(image[i], i == 32 ? 0xFF : 0x00) << "payload byte " << i;
  EXPECT_EQ(s.Head.Callbacks, &bench.Callbacks);
  Z80Reset(nullptr);  // ignored
}

// --- State chunk --------------------------------------------------------------------

TEST_F(Z80, ChunkGoldenBytesAndRoundTrip) {
  // Nearly every byte gets a different value, so a swapped field or a wrong byte order changes the
  // image. Words are stored low byte first: BC = B2C2h appears as C2h, B2h.
  s.Head.Cycles = 0x0102030405060708ULL;
  s.Head.LastCycles = 0x11223344;
  s.Head.CheckInterrupts = 0x55;
  s.A = 0xA1, s.F = 0xF1, s.BC = 0xB2C2, s.DE = 0xD3E3, s.HL = 0x4454;
  s.PC = 0x1234, s.SP = 0x5678, s.IX = 0x9ABC, s.IY = 0xDEF0, s.R = 0x7E, s.I = 0x3F;
  s.AltA = 0x0A, s.AltF = 0x0F, s.AltBC = 0x0B0C, s.AltDE = 0x0D0E, s.AltHL = 0x0408;
  s.IFF1 = 0xFF, s.IFF2 = 0x00, s.EIDelay = 2, s.IM = 1;
  const std::vector<uint8_t> chunk = Save();
  const std::vector<uint8_t> want = {
      0x4A, 0x3B, 0x28, 0x1B, 0xF9, 0x56, 0x43, 0x81, 0xB6, 0x8B, 0x2A, 0x81, 0xBE, 0x1B, 0x6F, 0x86,  // tag
      43,   0,    0,    0,                                                                          // length
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x44, 0x33, 0x22, 0x11, 0x55,                 // head
      0xA1, 0xF1, 0xC2, 0xB2, 0xE3, 0xD3, 0x54, 0x44,  // A F C B E D L H
      0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE,  // PC SP IX IY
      0x7E, 0x3F, 0x0A, 0x0F, 0x0C, 0x0B, 0x0E, 0x0D, 0x08, 0x04,  // R I A' F' BC' DE' HL'
      0xFF, 0x00, 0x02, 0x01};                                      // IFF1 IFF2 EIDelay IM
  EXPECT_EQ(chunk, want);

  // Reset wipes the live registers first, so the second Save can match only if the load itself
  // restored the fields.
  Z80Reset(&s.Head);
  uint32_t size = kZ80ChunkSize;
  ASSERT_TRUE(Z80LoadState(&s.Head, chunk.data(), size));
  EXPECT_EQ(size, kZ80ChunkSize);
  EXPECT_EQ(Save(), chunk);
  EXPECT_EQ(s.Head.Callbacks, &bench.Callbacks);  // never part of the chunk
}

// On a refusal the size tells the caller why: the full chunk size when the buffer is too small or
// null, and 0 when the state is null or the tag does not match.
TEST_F(Z80, ChunkSizeNegotiationAndRefusals) {
  uint8_t buffer[kZ80ChunkSize + 8] = {};
  // The zero-filled buffer has no valid tag either, yet the load reports the needed size and not
  // 0. The size is therefore judged before the tag.
  for (uint32_t offered : {0u, 1u, kZ80ChunkSize - 1}) {
    uint32_t size = offered;
    EXPECT_FALSE(Z80SaveState(&s.Head, buffer, size));
    EXPECT_EQ(size, kZ80ChunkSize);
    size = offered;
    EXPECT_FALSE(Z80LoadState(&s.Head, buffer, size));
    EXPECT_EQ(size, kZ80ChunkSize);
  }
  // A null buffer works as a size query: the call fails, but the needed size comes back even
  // though 1000 bytes were offered.
  uint32_t size = 1000;
  EXPECT_FALSE(Z80SaveState(&s.Head, nullptr, size));
  EXPECT_EQ(size, kZ80ChunkSize);
  size = kZ80ChunkSize;
  EXPECT_FALSE(Z80SaveState(nullptr, buffer, size));
  EXPECT_EQ(size, 0u);
  size = kZ80ChunkSize;
  EXPECT_FALSE(Z80LoadState(nullptr, buffer, size));
  EXPECT_EQ(size, 0u);

  // A foreign tag (the 8080's) is refused without touching the record.
  s.A = 0x12;
  // The chunk holds A = 12h while the live register is 34h, so a load that copied anything before
  // checking the tag would show in A.
  std::vector<uint8_t> chunk = Save();
  s.A = 0x34;
  chunk[0] = 0xF1;
  size = kZ80ChunkSize;
  EXPECT_FALSE(Z80LoadState(&s.Head, chunk.data(), size));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(s.A, 0x34);
}

// A stored length below 43 is accepted, and the fields past its end keep their live values. With
// 41 bytes EIDelay and IM fall off the end, so they stay 3 and 1 while A and IFF2 come from the
// chunk.
TEST_F(Z80, ShorterStoredPayloadKeepsTheFieldsItLacks) {
  s.A = 0x11, s.IFF2 = 0xFF, s.EIDelay = 1, s.IM = 2;
  std::vector<uint8_t> chunk = Save();
  chunk[16] = 41;  // stops after IFF2
  s.A = 0x22, s.IFF2 = 0x00, s.EIDelay = 3, s.IM = 1;
  uint32_t size = kZ80ChunkSize;
  ASSERT_TRUE(Z80LoadState(&s.Head, chunk.data(), size));
  // The size returned is what the stored chunk occupies: 16 + 4 + 41 = 61 bytes.
  EXPECT_EQ(size, 61u);
  EXPECT_EQ(s.A, 0x11);
  EXPECT_EQ(s.IFF2, 0xFF);
  EXPECT_EQ(s.EIDelay, 3);
  EXPECT_EQ(s.IM, 1);
}

// A longer payload loads the 43 known bytes and passes over the rest. The returned size covers the
// 20 extra bytes too, so a caller reading several chunks in a row finds the next one.
TEST_F(Z80, LongerStoredPayloadIsCutAndSkipped) {
  s.IM = 2;
  std::vector<uint8_t> chunk = Save();
  chunk[16] = 43 + 20;
  chunk.resize(kZ80ChunkSize + 20, 0xEE);
  s.IM = 0;
  uint32_t size = static_cast<uint32_t>(chunk.size());
  ASSERT_TRUE(Z80LoadState(&s.Head, chunk.data(), size));
  EXPECT_EQ(size, kZ80ChunkSize + 20);
  EXPECT_EQ(s.IM, 2);
}

// --- Interrupts and HALT ------------------------------------------------------------

TEST_F(Z80, EiDelaysAcceptanceByThreeInstructions) {
  // The request is pending from the start, so the zero acknowledge count after four steps shows
  // that the core does not even ask while the delay runs. The fifth step accepts instead of
  // running the NOP at 0004h, which is why 0004h is the address pushed.
  s.SP = 0x8000;
  s.IM = 1;
  bench.Interrupts.push_back({0, 0});
  Run({0xFB, 0x00, 0x00, 0x00, 0x00}, 4);  // EI and three NOPs
  EXPECT_EQ(s.PC, 4);
  EXPECT_EQ(bench.AcknowledgeCalls, 0);
  Z80Execute(&s.Head);
  EXPECT_EQ(s.PC, 0x0038);
  EXPECT_EQ(s.Head.LastCycles, 13u);
  EXPECT_EQ(s.IFF1, 0);
  EXPECT_EQ(s.IFF2, 0);
  EXPECT_EQ(Z80ReadWord(s, s.SP), 0x0004);
}

// If the delay ran on from the first EI, the fifth step would accept the pending request. Each EI
// sets it back to 3, so six in a row never reach the query.
TEST_F(Z80, EachEiRestartsTheDelay) {
  bench.Interrupts.push_back({0, 0});
  Run({0xFB, 0xFB, 0xFB, 0xFB, 0xFB, 0xFB}, 6);
  EXPECT_EQ(bench.AcknowledgeCalls, 0);
  EXPECT_EQ(s.EIDelay, 3);
}

TEST_F(Z80, NoQueryWhileDisabledAndHaltWaitsInPlace) {
  bench.Interrupts.push_back({0, 0});
  s.PC = 0x1234;
  // Only the DI runs here; the loop then repeats the HALT at 1235h, which takes 4 T-states per
  // step and leaves PC on itself.
  Run({0xF3, 0x76}, 1);  // DI
  for (int i = 0; i < 5; ++i) {
    Z80Execute(&s.Head);
    EXPECT_EQ(s.PC, 0x1235);
    EXPECT_EQ(s.Head.LastCycles, 4u);
  }
  EXPECT_EQ(bench.AcknowledgeCalls, 0);
  // One DI and five HALT steps at 4 T-states each.
  EXPECT_EQ(s.Head.Cycles, 24u);
}

TEST_F(Z80, AcceptanceAtAWaitingHaltReturnsBehindIt) {
  s.PC = 0x1234;
  s.SP = 0x0001;  // the push wraps: low byte at FFFFh, high byte at 0000h
  bench.Load(0x1234, {0x76});
  Z80Execute(&s.Head);
  // Setting the flip-flops directly avoids the delay an EI would start, so the very next step
  // accepts. PC still points at the HALT, and the pushed 1235h shows that acceptance steps over
  // it; otherwise the return would halt again.
  s.IFF1 = s.IFF2 = 0xFF;
  bench.Interrupts.push_back({0x00120020, 0});
  Z80Execute(&s.Head);
  EXPECT_EQ(s.SP, 0xFFFF);
  EXPECT_EQ(bench.Memory[0xFFFF], 0x35);
  EXPECT_EQ(bench.Memory[0x0000], 0x12);
  EXPECT_EQ(s.PC, 0x0020);  // mode 0: the call address, upper half ignored
  EXPECT_EQ(s.Head.LastCycles, 19u);
}

TEST_F(Z80, Mode2ReadsTheVectorTable) {
  struct Case {
    uint8_t i;
    uint32_t address;
    uint16_t table;
  };
  for (const Case& c : {Case{0x80, 0x0720, 0x8020}, Case{0xFF, 0x00FF, 0xFFFF}}) {
    SetUp();
    s.SP = 0x4000, s.IM = 2, s.I = c.i, s.IFF1 = 0xFF;
    bench.Memory[c.table] = 0x34;
    // For the entry at FFFFh the cast wraps the high byte to 0000h, as the core's second read
    // must.
    bench.Memory[static_cast<uint16_t>(c.table + 1)] = 0x12;
    bench.Interrupts.push_back({c.address, 0});
    Record();
    Z80Execute(&s.Head);
    EXPECT_EQ(s.PC, 0x1234) << std::hex << c.table;
    EXPECT_EQ(s.Head.LastCycles, 19u);
    // The high byte of the vector is the last access, so the return address has already been
    // pushed when the table is read.
    EXPECT_EQ(gAccesses.back(), (Access{'r', static_cast<uint16_t>(c.table + 1), 0x12}));
  }
}

TEST_F(Z80, RetnAndRetiCopyIff2IntoIff1) {
  // 45h is RETN and 4Dh is RETI. IFF1 starts at 0 and IFF2 at FFh, so a return that left IFF1
  // alone would fail.
  for (uint8_t op : {0x45, 0x4D}) {
    SetUp();
    s.SP = 0x4000, s.IFF1 = 0, s.IFF2 = 0xFF;
    bench.Load(0x4000, {0x00, 0x20});
    EXPECT_EQ(Run({0xED, op}), 14u);
    EXPECT_EQ(s.PC, 0x2000);
    EXPECT_EQ(s.IFF1, 0xFF);
  }
}

// --- Flags of single instructions ---------------------------------------------------

struct FlagCase {
  // One table row: setup prepares the registers after a reset, result picks the byte to compare
  // with want, and wantF is the whole flag byte. Both hooks are function pointers, so the lambdas
  // in the tables cannot capture. A row that does not set F starts with F = 00h.
  const char* what;
  std::vector<uint8_t> code;
  void (*setup)(S&);
  uint8_t (*result)(const S&);
  uint8_t want, wantF;
  int steps = 1;
};
uint8_t ResultA(const S& s) { return s.A; }
uint8_t ResultB(const S& s) { return s.B; }
uint8_t ResultH(const S& s) { return s.H; }
// For instructions whose result goes to memory. It reads through the global state, which is the
// same record the fixture refers to.
uint8_t ResultAt1005(const S&) { return Z80State.Head.RAM[0x1005]; }

TEST_F(Z80, FlagResults) {
  // wantF is the sum of S 80h, Z 40h, bit 5 20h, H 10h, bit 3 08h, P/V 04h, N 02h and C 01h. For
  // example 7Fh + 1 = 80h sets S, H and P/V, giving 94h. Bits 5 and 3 are part of the contract:
  // SBC to 7Fh expects 16h with both clear, although 7Fh has both set, while DAA copies them from
  // its result.
  const FlagCase cases[] = {
      {"SUB A", {0x97}, [](S& s) { s.A = 0x12; }, ResultA, 0x00, 0x42},
      {"XOR A", {0xAF}, [](S& s) { s.A = 0x12, s.F = 0xFF; }, ResultA, 0x00, 0x44},
      {"AND A of 00h", {0xA7}, [](S& s) { s.A = 0; }, ResultA, 0x00, 0x54},
      {"OR A of 80h", {0xB7}, [](S& s) { s.A = 0x80; }, ResultA, 0x80, 0x80},
      {"ADD A,n 7Fh+1", {0xC6, 0x01}, [](S& s) { s.A = 0x7F; }, ResultA, 0x80, 0x94},
      {"ADC A,B with carry", {0x88}, [](S& s) { s.A = 0xFF, s.B = 0x00, s.F = 0x01; }, ResultA, 0x00, 0x51},
      {"SBC A,B with borrow", {0x98}, [](S& s) { s.A = 0x80, s.B = 0x00, s.F = 0x01; }, ResultA, 0x7F, 0x16},
      {"CP n keeps A", {0xFE, 0x20}, [](S& s) { s.A = 0x10; }, ResultA, 0x10, 0x83},
      {"CP n: bits 5 and 3 not copied from n", {0xFE, 0x28}, [](S& s) { s.A = 0x28; }, ResultA, 0x28, 0x42},
      {"INC A of FFh keeps C", {0x3C}, [](S& s) { s.A = 0xFF, s.F = 0x01; }, ResultA, 0x00, 0x51},
      {"DEC A of 80h", {0x3D}, [](S& s) { s.A = 0x80; }, ResultA, 0x7F, 0x16},
      {"INC B of 7Fh", {0x04}, [](S& s) { s.B = 0x7F; }, ResultB, 0x80, 0x94},
      {"RLA of 80h keeps Z", {0x17}, [](S& s) { s.A = 0x80, s.F = 0x40; }, ResultA, 0x00, 0x41},
      {"RRCA clears bits 5 and 3", {0x0F}, [](S& s) { s.A = 0x01, s.F = 0xFF; }, ResultA, 0x80, 0xC5},
      {"CPL keeps bits 5 and 3", {0x2F}, [](S& s) { s.A = 0x0F, s.F = 0x28; }, ResultA, 0xF0, 0x3A},
      {"SCF keeps bits 5 and 3", {0x37}, [](S& s) { s.F = 0xFE; }, ResultA, 0x00, 0xED},
      {"CCF after SCF", {0x37, 0x3F}, [](S& s) { s.F = 0x28; }, ResultA, 0x00, 0x10, 2},
      {"DAA of 9Ah", {0x27}, [](S& s) { s.A = 0x9A; }, ResultA, 0x00, 0x55},
      {"DAA after a subtraction keeps N", {0x27}, [](S& s) { s.A = 0x0F, s.F = 0x02; }, ResultA, 0x09, 0x0E},
      {"DAA copies bits 5 and 3 of the result", {0x27}, [](S& s) { s.A = 0x28; }, ResultA, 0x28, 0x2C},
      {"NEG of 80h", {0xED, 0x44}, [](S& s) { s.A = 0x80; }, ResultA, 0x80, 0x87},
      {"NEG of 00h", {0xED, 0x44}, [](S& s) { s.A = 0x00; }, ResultA, 0x00, 0x42},
      {"NEG of 01h", {0xED, 0x44}, [](S& s) { s.A = 0x01; }, ResultA, 0xFF, 0x93},
      {"POP AF sets bits 5 and 3", {0xF1}, [](S& s) { s.SP = 0x4000, Z80WriteWord(s, 0x4000, 0x12FF); }, ResultA,
       0x12, 0xFF},
      {"LD A,I copies IFF2", {0xED, 0x57}, [](S& s) { s.I = 0, s.IFF2 = 0xFF, s.F = 0x01; }, ResultA, 0x00, 0x45},
      {"LD R,A then LD A,R", {0xED, 0x4F, 0xED, 0x5F}, [](S& s) { s.A = 0x80; }, ResultA, 0x80, 0x80, 2},
  };
  for (const FlagCase& c : cases) {
    SetUp();
    c.setup(s);
    Run(c.code, c.steps);
    EXPECT_EQ(c.result(s), c.want) << c.what;
    EXPECT_EQ(s.F, c.wantF) << c.what;
  }
}

TEST_F(Z80, SixteenBitAdditionHalfCarryComesFromBit3) {
  // x goes into HL, IX or IY, y into DE, and f is the flag byte beforehand. H must follow the
  // carry out of bit 3 of the low byte: 0008h + 0008h sets it, 0800h + 0800h does not. The
  // subtraction 0100h - 0001h borrows through bit 3 and gives 12h, H and N.
  struct Case {
    std::vector<uint8_t> code;
    uint16_t x, y;
    uint8_t f;
    uint16_t want;
    uint8_t wantF;
  };
  const Case cases[] = {
      {{0x19}, 0x0008, 0x0008, 0x00, 0x0010, 0x10},        // ADD HL,DE
      {{0x19}, 0x0800, 0x0800, 0x00, 0x1000, 0x00},
      {{0xDD, 0x19}, 0x0F00, 0x0100, 0x00, 0x1000, 0x00},  // ADD IX,DE
      {{0xDD, 0x19}, 0x000F, 0x0001, 0x00, 0x0010, 0x10},
      {{0xFD, 0x19}, 0xFFFF, 0x0001, 0xFF, 0x0000, 0xFD},  // ADD IY,DE keeps S, Z, P/V, 5, 3
      {{0xED, 0x52}, 0x1000, 0x0100, 0x00, 0x0F00, 0x02},  // SBC HL,DE
      {{0xED, 0x52}, 0x0100, 0x0001, 0x00, 0x00FF, 0x12},
      {{0xED, 0x5A}, 0x7FFF, 0x0000, 0x01, 0x8000, 0x94},  // ADC HL,DE
      {{0xED, 0x5A}, 0xFFFF, 0x0000, 0x01, 0x0000, 0x51},
  };
  for (const Case& c : cases) {
    SetUp();
    // The first code byte selects the register. Binding it by reference lets the same name load
    // the operand and check the result.
    uint16_t& target = c.code[0] == 0xDD ? s.IX : c.code[0] == 0xFD ? s.IY : s.HL;
    target = c.x, s.DE = c.y, s.F = c.f;
    Run(c.code);
    EXPECT_EQ(target, c.want) << std::hex << int(c.code.back()) << " " << c.x << "+" << c.y;
    EXPECT_EQ(s.F, c.wantF) << std::hex << int(c.code.back()) << " " << c.x << "+" << c.y;
  }
  // This case stands outside the table because both operands are HL. Whatever HL holds, the result
  // is 0 - 1 = FFFFh, with S, H, N and C set.
  SetUp();
  s.HL = 0x1234, s.F = 0x01;
  Run({0xED, 0x62});  // SBC HL,HL with carry
  EXPECT_EQ(s.HL, 0xFFFF);
  EXPECT_EQ(s.F, 0x93);
}

// --- Jumps, calls and their bus traffic ---------------------------------------------

TEST_F(Z80, ConditionalTimingsAndSkippedOperands) {
  // wantFetches counts opcode and operand bytes. An untaken JP or CALL fetches only its opcode and
  // still moves PC past the operand, whereas an untaken JR fetches its displacement.
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint8_t f, b;
    uint16_t wantPC;
    uint32_t wantT;
    size_t wantFetches;
  };
  const Case cases[] = {
      {"JP NZ not taken", {0xC2, 0x00, 0x30}, 0x40, 0, 0x0003, 10, 1},
      {"JP NZ taken", {0xC2, 0x00, 0x30}, 0x00, 0, 0x3000, 10, 3},
      {"CALL NZ not taken", {0xC4, 0x00, 0x30}, 0x40, 0, 0x0003, 10, 1},
      {"CALL NZ taken", {0xC4, 0x00, 0x30}, 0x00, 0, 0x3000, 17, 3},
      {"RET Z not taken", {0xC8}, 0x00, 0, 0x0001, 5, 1},
      {"RET Z taken", {0xC8}, 0x40, 0, 0x0000, 11, 1},
      {"JR NC not taken fetches e", {0x30, 0x10}, 0x01, 0, 0x0002, 7, 2},
      {"JR NC taken", {0x30, 0x10}, 0x00, 0, 0x0012, 12, 2},
      {"JR to its own opcode", {0x18, 0xFE}, 0x00, 0, 0x0000, 12, 2},
      {"DJNZ from 01h falls through", {0x10, 0xFE}, 0x00, 1, 0x0002, 8, 2},
      {"DJNZ from 00h jumps", {0x10, 0xFE}, 0x00, 0, 0x0000, 13, 2},
      {"RST 28h", {0xEF}, 0x00, 0, 0x0028, 11, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    // SP points at two zero bytes, so a taken RET lands at 0000h, distinct from the 0001h of the
    // untaken one.
    s.F = c.f, s.B = c.b, s.SP = 0xFFFE;
    bench.Load(0xFFFE, {0x00, 0x00});
    Record();
    EXPECT_EQ(Run(c.code), c.wantT) << c.what;
    EXPECT_EQ(s.PC, c.wantPC) << c.what;
    size_t fetches = 0;
    for (const Access& a : gAccesses) fetches += a.kind == 'f';
    EXPECT_EQ(fetches, c.wantFetches) << c.what;
  }
}

// B is decremented before it is tested, so 00h becomes FFh and jumps. Of 256 executions, 255 jump
// back to 0000h and the last one, reaching zero, falls through.
TEST_F(Z80, DjnzFromZeroLoops256Times) {
  s.B = 0;
  bench.Load(0, {0x10, 0xFE});
  int jumps = 0;
  while (true) {
    Z80Execute(&s.Head);
    if (s.PC != 0) break;
    ++jumps;
  }
  EXPECT_EQ(jumps, 255);
  EXPECT_EQ(s.B, 0);
}

// The return address 0103h is worked out from the opcode's position and pushed, low byte first,
// before the target is fetched. With a stack that overlaps the operand, this order decides which
// target is read. SP = 0000h makes the push wrap to FFFEh.
TEST_F(Z80, CallPushesBeforeFetchingTheTargetAndWrapsTheStack) {
  s.PC = 0x0100, s.SP = 0x0000;
  Record();
  Run({0xCD, 0x34, 0x12});
  const std::vector<Access> want = {{'f', 0x0100, 0xCD}, {'w', 0xFFFE, 0x03}, {'w', 0xFFFF, 0x01},
                                    {'f', 0x0101, 0x34}, {'f', 0x0102, 0x12}};
  EXPECT_EQ(gAccesses, want);
  EXPECT_EQ(s.PC, 0x1234);
}

TEST_F(Z80, ExchangeWithTheStackReadsBothBytesFirst) {
  // A prefix of 00h stands for the plain EX (SP),HL and is not put into the code. SP = FFFFh
  // places the second stack byte at 0000h, so the wrap is covered for both forms.
  for (uint8_t prefix : {0x00, 0xDD}) {
    SetUp();
    s.SP = 0xFFFF, s.HL = 0x1234, s.IX = 0x1234;
    bench.Memory[0xFFFF] = 0x78, bench.Memory[0x0000] = 0x56;
    s.PC = 0x0100;
    std::vector<uint8_t> code = {0xE3};
    if (prefix) code.insert(code.begin(), prefix);
    Record();
    EXPECT_EQ(Run(code), prefix ? 23u : 19u);
    // Each code byte makes one fetch at the front of the log; skipping that many leaves only the
    // stack traffic.
    const std::vector<Access> data(gAccesses.begin() + static_cast<long>(code.size()), gAccesses.end());
    const std::vector<Access> want = {{'r', 0xFFFF, 0x78}, {'r', 0x0000, 0x56}, {'w', 0xFFFF, 0x34}, {'w', 0x0000, 0x12}};
    EXPECT_EQ(data, want);
    EXPECT_EQ(prefix ? s.IX : s.HL, 0x5678);
  }
}

// For the immediate port forms A supplies the upper address byte: 7Fh with FEh reads port 7FFEh.
// The read replaces A with 5Ah, so the following OUT must address 5A10h.
TEST_F(Z80, PortNumbersCarryTheHighByte) {
  s.A = 0x7F;
  bench.PortInputs.push_back(0x5A);
  EXPECT_EQ(Run({0xDB, 0xFE}), 11u);  // IN A,(FEh)
  EXPECT_EQ(bench.PortReads, std::vector<uint32_t>{0x7FFE});
  EXPECT_EQ(s.A, 0x5A);
  Run({0xD3, 0x10});  // OUT (10h),A
  ASSERT_EQ(bench.PortWrites.size(), 1u);
  EXPECT_EQ(bench.PortWrites[0].Port, 0x5A10u);
}

TEST_F(Z80, ExchangesSwapTheSets) {
  s.A = 1, s.F = 2, s.AltA = 3, s.AltF = 4;
  s.BC = 0x1111, s.DE = 0x2222, s.HL = 0x3333, s.AltBC = 0x4444, s.AltDE = 0x5555, s.AltHL = 0x6666;
  // EX AF,AF', then EXX, then EX DE,HL. EXX brings in DE = 5555h and HL = 6666h and the last step
  // swaps those two, so the alternate HL keeps the old 3333h.
  Run({0x08, 0xD9, 0xEB}, 3);
  EXPECT_EQ(s.A, 3);
  EXPECT_EQ(s.F, 4);
  EXPECT_EQ(s.AltA, 1);
  EXPECT_EQ(s.AltF, 2);
  EXPECT_EQ(s.BC, 0x4444);
  EXPECT_EQ(s.DE, 0x6666);
  EXPECT_EQ(s.HL, 0x5555);
  EXPECT_EQ(s.AltHL, 0x3333);
}

// --- CB and DD/FD CB ----------------------------------------------------------------

TEST_F(Z80, BitInstructionFlags) {
  // Shifts and rotates rebuild F completely, with H, N and bits 5 and 3 clear. BIT changes only Z,
  // H and N: F = FFh and a clear bit give FDh. The indexed forms also copy their result into the
  // register named by the low three opcode bits, so RLC (IX+5),B is checked through B.
  const FlagCase cases[] = {
      {"RLC B of 80h clears H, N, 5, 3", {0xCB, 0x00}, [](S& s) { s.B = 0x80, s.F = 0xFF; }, ResultB, 0x01, 0x01},
      {"RLC B of 00h", {0xCB, 0x00}, [](S& s) { s.B = 0x00, s.F = 0xFF; }, ResultB, 0x00, 0x44},
      {"RRC B of 01h", {0xCB, 0x08}, [](S& s) { s.B = 0x01; }, ResultB, 0x80, 0x81},
      {"RL B of 00h with C", {0xCB, 0x10}, [](S& s) { s.B = 0x00, s.F = 0x01; }, ResultB, 0x01, 0x00},
      {"RR B of 01h without C", {0xCB, 0x18}, [](S& s) { s.B = 0x01; }, ResultB, 0x00, 0x45},
      {"SLA B of 80h", {0xCB, 0x20}, [](S& s) { s.B = 0x80; }, ResultB, 0x00, 0x45},
      {"SLA B of 14h clears 5 and 3", {0xCB, 0x20}, [](S& s) { s.B = 0x14, s.F = 0xFF; }, ResultB, 0x28, 0x04},
      {"SRA B of 81h", {0xCB, 0x28}, [](S& s) { s.B = 0x81; }, ResultB, 0xC0, 0x85},
      {"SLL B of 00h", {0xCB, 0x30}, [](S& s) { s.B = 0x00; }, ResultB, 0x01, 0x00},
      {"SLL B of 80h", {0xCB, 0x30}, [](S& s) { s.B = 0x80; }, ResultB, 0x01, 0x01},
      {"SRL B of 01h", {0xCB, 0x38}, [](S& s) { s.B = 0x01; }, ResultB, 0x00, 0x45},
      {"RLC A sets Z unlike RLCA", {0xCB, 0x07}, [](S& s) { s.A = 0x00; }, ResultA, 0x00, 0x44},
      {"BIT 7,A of 80h", {0xCB, 0x7F}, [](S& s) { s.A = 0x80, s.F = 0xFF; }, ResultA, 0x80, 0xBD},
      {"BIT 0,B of 00h", {0xCB, 0x40}, [](S& s) { s.B = 0x00; }, ResultB, 0x00, 0x50},
      {"BIT 0,B of 00h keeps S, 5, 3, P/V, C", {0xCB, 0x40}, [](S& s) { s.B = 0x00, s.F = 0xFF; }, ResultB, 0x00,
       0xFD},
      {"BIT 7,B of 00h keeps C", {0xCB, 0x78}, [](S& s) { s.B = 0x00, s.F = 0x01; }, ResultB, 0x00, 0x51},
      {"RES and SET keep F", {0xCB, 0x80, 0xCB, 0xF8}, [](S& s) { s.B = 0x01, s.F = 0xA5; }, ResultB, 0x80, 0xA5, 2},
      {"RLC (IX+5),B", {0xDD, 0xCB, 0x05, 0x00}, [](S& s) { s.IX = 0x1000, s.Head.RAM[0x1005] = 0x80; }, ResultB,
       0x01, 0x01},
      {"RLC (IX+5) of 00h", {0xDD, 0xCB, 0x05, 0x06}, [](S& s) { s.IX = 0x1000, s.F = 0xFF; }, ResultAt1005, 0x00,
       0x44},
      {"RES 0,(IX+5),H", {0xDD, 0xCB, 0x05, 0x84}, [](S& s) { s.IX = 0x1000, s.Head.RAM[0x1005] = 0xFF; }, ResultH,
       0xFE, 0x00},
      {"RL (IY+5),B from IY", {0xFD, 0xCB, 0x05, 0x10}, [](S& s) { s.IY = 0x1000, s.IX = 0x5000, s.F = 0x01; },
       ResultB, 0x01, 0x00},
      {"INC IXH of 7Fh", {0xDD, 0x24}, [](S& s) { s.IX = 0x7FFF, s.F = 0x01; },
       [](const S& s) { return static_cast<uint8_t>(s.IX >> 8); }, 0x80, 0x95},
      {"DEC IYL of 00h", {0xFD, 0x2D}, [](S& s) { s.IY = 0x1200, s.F = 0x01; },
       [](const S& s) { return static_cast<uint8_t>(s.IY); }, 0xFF, 0x93},
      {"SUB IXL", {0xDD, 0x95}, [](S& s) { s.A = 0x10, s.IX = 0x0020; }, ResultA, 0xF0, 0x83},
  };
  for (const FlagCase& c : cases) {
    SetUp();
    // Several rows use the byte at 1005h and some expect it to be zero. It is cleared before setup
    // runs, so a row that needs another value can still store it.
    bench.Memory[0x1005] = 0;
    c.setup(s);
    Run(c.code, c.steps);
    EXPECT_EQ(c.result(s), c.want) << c.what;
    EXPECT_EQ(s.F, c.wantF) << c.what;
  }
}

TEST_F(Z80, BitOperandsInMemory) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint32_t wantT;
    bool writes;
  };
  const Case cases[] = {
      {"RLC (HL)", {0xCB, 0x06}, 15, true},     {"BIT 0,(HL)", {0xCB, 0x46}, 12, false},
      {"RES 0,(HL)", {0xCB, 0x86}, 15, true},   {"SET 7,(HL)", {0xCB, 0xFE}, 15, true},
      {"BIT 0,(IX+d)", {0xDD, 0xCB, 0x01, 0x46}, 20, false}, {"BIT 0,(IX+d) z=0", {0xDD, 0xCB, 0x01, 0x40}, 20, false},
      {"BIT 0,(IX+d) z=7", {0xDD, 0xCB, 0x01, 0x47}, 20, false},
      {"SET 0,(IX+d)", {0xDD, 0xCB, 0x01, 0xC6}, 23, true},
  };
  for (const Case& c : cases) {
    SetUp();
    // HL and IX+1 both address FFFFh, so the plain and the indexed rows share one expected
    // address.
    s.PC = 0x0100, s.HL = 0xFFFF, s.IX = 0xFFFE;
    // The snapshot shows that none of these forms touches a register. That matters for the indexed
    // BIT rows with z = 0 and z = 7, whose low bits name B and A but must not write to them.
    const uint8_t before[] = {s.A, s.B, s.C, s.D, s.E, s.H, s.L};
    Record();
    EXPECT_EQ(Run(c.code), c.wantT) << c.what;
    EXPECT_EQ(s.PC, 0x0100 + c.code.size()) << c.what;
    std::vector<Access> data;
    for (const Access& a : gAccesses)
      if (a.kind != 'f') data.push_back(a);
    // BIT reads its operand and writes nothing; RES, SET and the rotates write back to the address
    // they read.
    ASSERT_EQ(data.size(), c.writes ? 2u : 1u) << c.what;
    EXPECT_EQ(data[0].kind, 'r') << c.what;
    EXPECT_EQ(data[0].address, 0xFFFF) << c.what;
    if (c.writes) {
      EXPECT_EQ(data[1].address, 0xFFFF) << c.what;
    }
    const uint8_t after[] = {s.A, s.B, s.C, s.D, s.E, s.H, s.L};
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(after))) << c.what;
  }
}

// The displacement is signed and the sum is cut to 16 bits: 0010h with 80h is 16 - 128, or FF90h,
// and FFF0h + 7Fh is 006Fh.
TEST_F(Z80, IndexedAddressesWrap) {
  struct Case {
    uint16_t ix;
    uint8_t d;
    uint16_t address;
  };
  for (const Case& c : {Case{0x0010, 0x80, 0xFF90}, Case{0xFFF0, 0x7F, 0x006F}, Case{0x0000, 0xFF, 0xFFFF},
                        Case{0xFFFF, 0x01, 0x0000}}) {
    // The DD CB form and the plain LD B,(IX+d) have their displacement at different places in the
    // code, so each address is tried with both.
    for (const std::vector<uint8_t>& code : {std::vector<uint8_t>{0xDD, 0xCB, c.d, 0x46}, {0xDD, 0x46, c.d}}) {
      SetUp();
      s.PC = 0x4000, s.IX = c.ix;
      Record();
      Run(code);
      ASSERT_EQ(gAccesses.size(), code.size() + 1);
      EXPECT_EQ(gAccesses.back(), (Access{'r', c.address, bench.Memory[c.address]})) << std::hex << c.ix << "+" << int(c.d);
    }
  }
}

// In this form the displacement comes before the operation byte. The code starts at 3FFEh so that
// its four fetches also cross a page boundary. RRC turns 01h into 80h.
TEST_F(Z80, IndexedBitFetchesDisplacementThenOperation) {
  s.PC = 0x3FFE, s.IX = 0x2000;
  bench.Memory[0x2003] = 0x01;
  Record();
  Run({0xDD, 0xCB, 0x03, 0x0E});  // RRC (IX+3)
  const std::vector<Access> want = {{'f', 0x3FFE, 0xDD}, {'f', 0x3FFF, 0xCB}, {'f', 0x4000, 0x03},
                                    {'f', 0x4001, 0x0E}, {'r', 0x2003, 0x01}, {'w', 0x2003, 0x80}};
  EXPECT_EQ(gAccesses, want);
  EXPECT_EQ(s.PC, 0x4002);
}

// Memory at 8010h keeps 01h because the write is dropped, yet A receives 81h. The register copy
// must therefore come from the computed result and not from reading memory back.
TEST_F(Z80, IndexedBitCopiesTheResultEvenWhereTheWriteIsIgnored) {
  bench.Callbacks.WriteByte = WriteOutsideRom;
  s.IX = 0x8000;
  bench.Memory[0x8010] = 0x01;
  Run({0xDD, 0xCB, 0x10, 0xFF});  // SET 7,(IX+10h),A
  EXPECT_EQ(s.A, 0x81);
  EXPECT_EQ(bench.Memory[0x8010], 0x01);
}

TEST_F(Z80, CbAtTheTopOfMemoryWraps) {
  // The CB byte sits at FFFFh and its operation at 0000h, so the second fetch has to wrap and PC
  // ends at 0001h.
  s.PC = 0xFFFF, s.B = 0x01;
  bench.Memory[0xFFFF] = 0xCB;
  bench.Memory[0x0000] = 0x00;  // RLC B
  Z80Execute(&s.Head);
  EXPECT_EQ(s.PC, 0x0001);
  EXPECT_EQ(s.B, 0x02);
}

// --- DD and FD ----------------------------------------------------------------------

TEST_F(Z80, IndexLoadsAndTheirTStates) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint32_t wantT;
  };
  const Case cases[] = {
      {"LD IX,nn", {0xDD, 0x21, 0x34, 0x12}, 14}, {"LD IY,nn", {0xFD, 0x21, 0x34, 0x12}, 14},
      {"LD IXH,IXH", {0xDD, 0x64}, 9},           {"LD IXL,n", {0xDD, 0x2E, 0x55}, 9},
      {"LD H,(IX+d)", {0xDD, 0x66, 0x02}, 19},  {"LD (IX+d),H", {0xDD, 0x74, 0x03}, 19},
      {"INC (IX+d)", {0xDD, 0x34, 0x02}, 23},   {"JP (IX)", {0xDD, 0xE9}, 8},
      {"PUSH IX", {0xDD, 0xE5}, 15},            {"LD SP,IX", {0xDD, 0xF9}, 10},
  };
  // This loop checks T-states only; what the instructions do to registers and memory is covered by
  // the tests after it.
  for (const Case& c : cases) {
    SetUp();
    s.IX = 0x2000, s.IY = 0x3000, s.SP = 0x4000, s.H = 0x77, s.PC = 0x0100;
    bench.Memory[0x2002] = 0x99;
    EXPECT_EQ(Run(c.code), c.wantT) << c.what;
  }
  // The FD form must load IY and leave IX alone, which the timing rows cannot show.
  SetUp();
  s.IX = 0x1111, s.IY = 0x2222;
  Run({0xFD, 0x21, 0x34, 0x12});
  EXPECT_EQ(s.IY, 0x1234);
  EXPECT_EQ(s.IX, 0x1111);
  EXPECT_EQ(s.PC, 4);
}

// With an (IX+d) operand the register field means the real H. Had the load gone to the upper half
// of IX, IX would read 9900h, H would still be 77h and the store would miss 2005h.
TEST_F(Z80, IndexFormsUseHAndLProperWithAMemoryOperand) {
  s.IX = 0x2000, s.H = 0x77;
  bench.Memory[0x2002] = 0x99;
  Run({0xDD, 0x66, 0x02, 0xDD, 0x74, 0x05}, 2);  // LD H,(IX+2); LD (IX+5),H
  EXPECT_EQ(s.H, 0x99);
  EXPECT_EQ(s.IX, 0x2000);
  EXPECT_EQ(bench.Memory[0x2005], 0x99);
}

// FEh is -2, so the target is 1FFEh. Displacement and immediate are both fetched before the write.
TEST_F(Z80, IndexedImmediateStoreFetchesBothBytesFirst) {
  s.PC = 0x0100, s.IY = 0x2000;
  Record();
  Run({0xFD, 0x36, 0xFE, 0x5A});  // LD (IY-2),5Ah
  const std::vector<Access> want = {{'f', 0x0100, 0xFD}, {'f', 0x0101, 0x36}, {'f', 0x0102, 0xFE},
                                    {'f', 0x0103, 0x5A}, {'w', 0x1FFE, 0x5A}};
  EXPECT_EQ(gAccesses, want);
}

// SP drops by two first, then the bytes go out in ascending order: CDh to 3FFEh and ABh to 3FFFh.
TEST_F(Z80, PushIndexWritesLowByteFirst) {
  s.SP = 0x4000, s.IX = 0xABCD;
  Record();
  Run({0xDD, 0xE5});
  const std::vector<Access> want = {{'f', 0x0000, 0xDD}, {'f', 0x0001, 0xE5}, {'w', 0x3FFE, 0xCD}, {'w', 0x3FFF, 0xAB}};
  EXPECT_EQ(gAccesses, want);
}

// When the byte after a prefix has no indexed form, the prefix ends as a 4-T-state step with PC on
// the next byte. That byte then starts a new instruction, so in DD FD 21 the last prefix wins and
// IY is loaded.
TEST_F(Z80, APrefixWithoutIndexFormIsAStepOfItsOwn) {
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    uint32_t secondT;
  };
  const Case cases[] = {
      {"DD 00 then NOP", {0xDD, 0x00}, 4},
      {"DD DD 21: the second prefix loads IX", {0xDD, 0xDD, 0x21, 0x34, 0x12}, 14},
      {"DD FD 21 loads IY", {0xDD, 0xFD, 0x21, 0x34, 0x12}, 14},
      {"DD ED 44 runs NEG", {0xDD, 0xED, 0x44}, 8},
      {"DD 76 halts", {0xDD, 0x76}, 4},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(Run(c.code), 4u) << c.what;
    EXPECT_EQ(s.PC, 1) << c.what;
    EXPECT_EQ(Run({}), c.secondT) << c.what;
  }
  // This looks at the state left by the final row, so the HALT row has to stay last in the table.
  EXPECT_EQ(s.PC, 1);  // the HALT waits on itself
  SetUp();
  Run({0xDD, 0x21, 0x00, 0x00});
  EXPECT_EQ(s.IY, 0);
  // An interrupt right after a lone prefix returns to the byte after it.
  SetUp();
  // The request is queued only after the prefix has run, so acceptance falls exactly between the
  // two bytes.
  s.IFF1 = s.IFF2 = 0xFF, s.IM = 1, s.SP = 0x4000;
  bench.Load(0, {0xDD, 0x00});
  Z80Execute(&s.Head);
  bench.Interrupts.push_back({0, 0});
  Z80Execute(&s.Head);
  EXPECT_EQ(s.PC, 0x0038);
  EXPECT_EQ(Z80ReadWord(s, s.SP), 0x0001);
}

// --- ED -----------------------------------------------------------------------------

TEST_F(Z80, PortInputThroughC) {
  struct Case {
    uint8_t op, value, f, wantF;
  };
  for (const Case& c : {Case{0x40, 0x00, 0x01, 0x45}, Case{0x40, 0x80, 0x00, 0x80}, Case{0x70, 0x00, 0x00, 0x44}}) {
    SetUp();
    s.BC = 0x12FE, s.F = c.f;
    bench.PortInputs.push_back(c.value);
    EXPECT_EQ(Run({0xED, c.op}), 12u);
    EXPECT_EQ(bench.PortReads.back(), 0x12FEu);
    EXPECT_EQ(s.F, c.wantF);
    EXPECT_EQ(s.B, c.op == 0x40 ? c.value : 0x12);  // IN (C) keeps every register
    EXPECT_EQ(s.C, 0xFE);
  }
  SetUp();
  // A holds 55h so that the zero written cannot be mistaken for the accumulator.
  s.BC = 0x34FE, s.A = 0x55;
  Run({0xED, 0x71});  // OUT (C),0
  ASSERT_EQ(bench.PortWrites.size(), 1u);
  EXPECT_EQ(bench.PortWrites[0].Port, 0x34FEu);
  EXPECT_EQ(bench.PortWrites[0].Value, 0x00);
}

TEST_F(Z80, DigitRotations) {
  struct Case {
    uint8_t op, wantMemory, wantA;
    bool wantPV;
  };
  // 67h is RRD: with A = 12h and memory 34h, the 4 moves to A, the 2 to the upper digit and the 3
  // to the lower, leaving 14h and 23h. 6Fh is RLD and rotates the other way, to 13h and 42h. P/V
  // is the parity of A: 14h has two bits set, 13h has three.
  for (const Case& c : {Case{0x67, 0x23, 0x14, true}, Case{0x6F, 0x42, 0x13, false}}) {
    SetUp();
    s.A = 0x12, s.HL = 0x2000;
    bench.Memory[0x2000] = 0x34;
    Record();
    EXPECT_EQ(Run({0xED, c.op}), 18u);
    EXPECT_EQ(bench.Memory[0x2000], c.wantMemory);
    EXPECT_EQ(s.A, c.wantA);
    EXPECT_EQ((s.F & kZ80_PV) != 0, c.wantPV);
    EXPECT_EQ(gAccesses.size(), 4u);  // two fetches, one read, one write
  }
}

// Each step of LDIR moves one byte. While BC is not zero PC goes back to the instruction and the
// step costs 21 T-states; the last one costs 16 and moves on, which gives interrupts a chance
// between bytes.
TEST_F(Z80, BlockTransferPasses) {
  s.PC = 0x0100, s.HL = 0x2000, s.DE = 0x3000, s.BC = 3;
  bench.Load(0x2000, {1, 2, 3});
  bench.Load(0x0100, {0xED, 0xB0});
  const uint32_t wantT[] = {21, 21, 16};
  for (uint32_t t : wantT) {
    Z80Execute(&s.Head);
    EXPECT_EQ(s.Head.LastCycles, t);
    EXPECT_EQ(s.PC, t == 21 ? 0x0100 : 0x0102);
  }
  EXPECT_EQ(bench.Memory[0x3002], 3);
  EXPECT_EQ(s.F & kZ80_PV, 0);

  SetUp();
  // BC runs out, so P/V is cleared along with H and N. The other bits of F are kept: FFh becomes
  // E9h.
  s.BC = 1, s.F = 0xFF;
  Run({0xED, 0xA0});  // LDI
  EXPECT_EQ(s.BC, 0);
  EXPECT_EQ(s.F, 0xE9);

  SetUp();
  s.BC = 0, s.HL = 0x8000, s.DE = 0x8000;  // every byte onto itself, so the code survives
  bench.Load(0, {0xED, 0xB0});
  int passes = 0;
  do {
    Z80Execute(&s.Head);
    ++passes;
  } while (s.PC == 0);
  // BC is decremented before the test, so a count of 0 means the full 65536 passes.
  EXPECT_EQ(passes, 65536);
}

TEST_F(Z80, BlockComparePasses) {
  struct Case {
    const char* what;
    uint8_t a, m;
    uint16_t bc;
    uint8_t f, wantF;
  };
  // P/V tells whether BC is still non-zero after the step. The match brings BC to 0 and leaves Z
  // and N, 42h; the other row ends with BC = 1, so P/V joins S, H, N and C for 97h.
  const Case cases[] = {{"match on the last byte", 0x05, 0x05, 1, 0x00, 0x42},
                        {"no match, borrow", 0x05, 0x06, 2, 0x01, 0x97}};
  for (const Case& c : cases) {
    SetUp();
    s.A = c.a, s.BC = c.bc, s.F = c.f, s.HL = 0x2000;
    bench.Memory[0x2000] = c.m;
    Run({0xED, 0xA1});
    EXPECT_EQ(s.F, c.wantF) << c.what;
    EXPECT_EQ(s.HL, 0x2001) << c.what;
  }
  // CPIR stops at the first match while BC is still non-zero.
  SetUp();
  // The first pass compares 1 and repeats, the second finds the 7 at 2001h and stops. HL is then
  // already one past the match, and Z together with P/V distinguishes a match from an exhausted
  // count.
  s.A = 0x07, s.BC = 5, s.HL = 0x2000;
  bench.Load(0x2000, {1, 7, 7});
  bench.Load(0, {0xED, 0xB1});
  EXPECT_EQ(Run({}, 1), 21u);
  EXPECT_EQ(Run({}, 1), 16u);
  EXPECT_EQ(s.HL, 0x2002);
  EXPECT_EQ(s.BC, 3);
  EXPECT_EQ(s.F & (kZ80_Z | kZ80_PV), kZ80_Z | kZ80_PV);
  EXPECT_EQ(s.PC, 2);
}

TEST_F(Z80, BlockInputAndOutput) {
  SetUp();
  // The port is addressed with B before the decrement, 01FEh, while Z reflects B afterwards.
  s.BC = 0x01FE, s.HL = 0x2000;
  bench.PortInputs.push_back(0x5A);
  Run({0xED, 0xA2});  // INI
  EXPECT_EQ(bench.PortReads.back(), 0x01FEu);
  EXPECT_EQ(s.B, 0);
  EXPECT_EQ(bench.Memory[0x2000], 0x5A);
  EXPECT_EQ(s.F & (kZ80_Z | kZ80_N), kZ80_Z | kZ80_N);

  SetUp();
  // B goes from 2 to 1, so only Z is cleared and FFh becomes BFh.
  s.B = 2, s.F = 0xFF;
  Run({0xED, 0xA2});
  EXPECT_EQ(s.F, 0xBF);

  SetUp();
  // Unlike INI, INIR is expected to set Z on a pass that repeats, here with B = 1. PC back at 0
  // shows that the loop goes on.
  s.B = 2, s.F = 0x00;
  EXPECT_EQ(Run({0xED, 0xB2}), 21u);  // INIR
  EXPECT_EQ(s.B, 1);
  EXPECT_EQ(s.F, kZ80_Z | kZ80_N);
  EXPECT_EQ(s.PC, 0);

  SetUp();
  // B = 0 counts as 256. The input goes to 2000h-20FFh, away from the code at 0000h that is
  // fetched again on each pass.
  s.B = 0, s.HL = 0x2000;
  bench.Load(0, {0xED, 0xB2});
  int passes = 0;
  do {
    Z80Execute(&s.Head);
    ++passes;
  } while (s.PC == 0);
  EXPECT_EQ(passes, 256);

  SetUp();
  s.BC = 0x10FE, s.HL = 0x2000;
  bench.Memory[0x2000] = 0x77;
  Run({0xED, 0xA3});  // OUTI addresses the port with B before its decrement
  ASSERT_EQ(bench.PortWrites.size(), 1u);
  EXPECT_EQ(bench.PortWrites[0].Port, 0x10FEu);
  EXPECT_EQ(bench.PortWrites[0].Value, 0x77);
  EXPECT_EQ(s.B, 0x0F);
  EXPECT_EQ(s.HL, 0x2001);
}

TEST_F(Z80, EdHoles) {
  // 40h-7Fh without an entry: the ED byte is a 4-T-state step, the byte runs next.
  s.H = 0x42, s.PC = 0x0100;
  // 4Ch on its own is LD C,H, so C = 42h after the second step proves that the byte was run as a
  // separate instruction.
  EXPECT_EQ(Run({0xED, 0x4C}), 4u);
  EXPECT_EQ(s.PC, 0x0101);
  EXPECT_EQ(Run({}), 4u);  // LD C,H
  EXPECT_EQ(s.C, 0x42);
  SetUp();
  s.HL = 0x2000, s.A = 0x99;
  Run({0xED, 0x77}, 2);  // then LD (HL),A
  EXPECT_EQ(bench.Memory[0x2000], 0x99);
  SetUp();
  Run({0xED, 0x76}, 2);  // then HALT
  EXPECT_EQ(s.PC, 1);
  // Elsewhere both bytes are consumed and nothing else changes.
  for (uint8_t op : {0x00, 0x3F, 0x80, 0xA4, 0xBC, 0xFF}) {
    SetUp();
    s.A = 0x11, s.F = 0x22, s.BC = 0x3344, s.HL = 0x5566;
    // Taken after the registers are set and before the step, as the reference for the comparison
    // at the end.
    const std::vector<uint8_t> before = Save();
    Record();
    EXPECT_EQ(Run({0xED, op}), 8u);
    EXPECT_EQ(s.PC, 2);
    EXPECT_EQ(gAccesses.size(), 2u);
    // PC and the two cycle counters are the only fields allowed to change. Putting them back to
    // zero lets the whole chunk be compared, which covers the remaining registers and flags at
    // once.
    s.PC = 0;
    s.Head.Cycles = 0, s.Head.LastCycles = 0;
    EXPECT_EQ(Save(), before) << std::hex << int(op);
  }
}

}  // namespace
