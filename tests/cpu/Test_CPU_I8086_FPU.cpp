// x87 instructions of the 80286/80386 models against the 80387 definitions: FINIT state,
// constants, rounding, BCD, FXAM, comparisons, partial remainders, stack faults, the tag
// word, every memory width, an unmasked exception, and the chunk with a loaded stack.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cpu/CPU_I8086.h"
#include "tests/cpu/X86Fixture.h"

namespace {

// Condition-code and exception bits of the status word.
constexpr uint16_t C0 = 0x0100, C1 = 0x0200, C2 = 0x0400, C3 = 0x4000, IE = 0x0001, SF = 0x0040;
constexpr uint16_t kCodes = C0 | C1 | C2 | C3;

class X87 : public X86Fixture {
 protected:
  static constexpr uint32_t kData = 0x40000;  // DS:0000

  void SetUp() override {
    X86Fixture::SetUp();
    Reset286(&s.Head);
    Prepare();
    s.DS = 0x4000;
    code_.clear();
    Exec({0xDB, 0xE3});  // FINIT
  }
  // Appends and executes instructions, one Step each.
  void Exec(const std::vector<uint8_t>& bytes, int steps = 1) {
    const uint32_t at = kCode + static_cast<uint32_t>(code_.size());
    code_.insert(code_.end(), bytes.begin(), bytes.end());
    bench.Load(at, bytes);
    for (int i = 0; i < steps; ++i) {
      Step(&s.Head);
      EXPECT_EQ(s.Head.LastCycles, 5u);
    }
  }
  uint16_t ImageWord(size_t at) const { return static_cast<uint16_t>(s.FPUImage[at] | s.FPUImage[at + 1] << 8); }
  uint16_t Control() const { return ImageWord(0); }
  uint16_t Status() const { return ImageWord(4); }
  uint16_t Tags() const { return ImageWord(8); }
  void PutDouble(uint32_t offset, double v) {
    uint8_t b[8];
    std::memcpy(b, &v, 8);
    bench.Load(kData + offset, {b, b + 8});
  }
  double GetDouble(uint32_t offset) const {
    double v;
    std::memcpy(&v, &bench.Memory[kData + offset], 8);
    return v;
  }
  // FSTP qword [offset] and the value it stored.
  double PopDouble(uint16_t offset = 0x100) {
    Exec({0xDD, 0x1E, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8)});
    return GetDouble(offset);
  }
  void PushDouble(double v, uint16_t offset = 0x200) {
    PutDouble(offset, v);
    Exec({0xDD, 0x06, static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8)});  // FLD qword
  }

 private:
  std::vector<uint8_t> code_;
};

uint16_t HostControlWord() {
  uint16_t cw;
  asm volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

TEST_F(X87, FinitState) {
  EXPECT_EQ(Control(), 0x037F);
  EXPECT_EQ(Status(), 0);
  EXPECT_EQ(Tags(), 0xFFFF);
  s.EAX = 0xABCD1234;
  Exec({0xD9, 0x3E, 0x00, 0x00, 0xDF, 0xE0}, 2);  // FSTCW [0]; FSTSW AX
  EXPECT_EQ(bench.Memory[kData] | bench.Memory[kData + 1] << 8, 0x037F);
  EXPECT_EQ(s.EAX, 0xABCD0000u);
}

TEST_F(X87, Constants) {
  struct Case {
    uint8_t modrm;
    double value;
  };
  const Case cases[] = {{0xE8, 1.0},         {0xE9, std::log2(10.0)}, {0xEA, std::log2(std::exp(1.0))},
                        {0xEB, M_PI},        {0xEC, std::log10(2.0)}, {0xED, std::log(2.0)},
                        {0xEE, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modrm);
    Exec({0xD9, c.modrm});
    EXPECT_DOUBLE_EQ(PopDouble(), c.value);
  }
}

TEST_F(X87, TagWordFollowsTheStack) {
  Exec({0xD9, 0xE8});  // FLD1: physical register 7, valid
  EXPECT_EQ(Tags(), 0x3FFF);
  Exec({0xD9, 0xEE});  // FLDZ: register 6, zero
  EXPECT_EQ(Tags(), 0x1FFF);
  EXPECT_EQ((Status() >> 11) & 7, 6);
  Exec({0xDD, 0xC0});  // FFREE ST(0)
  EXPECT_EQ(Tags(), 0x3FFF);
}

TEST_F(X87, LoadAndAddSinglePrecision) {
  bench.Load(kData, {0x00, 0x00, 0x80, 0x3F});  // 1.0f
  Exec({0xD9, 0x06, 0x00, 0x00, 0xD8, 0x06, 0x00, 0x00}, 2);
  EXPECT_EQ(PopDouble(), 2.0);
}

TEST_F(X87, ReversedOperandFormsOfDcAndDe) {
  struct Case {
    uint8_t op, modrm;
    double result;
  };
  for (const Case& c : {Case{0xDC, 0xE9, 2.0}, Case{0xDC, 0xE1, -2.0}, Case{0xDE, 0xE9, 2.0}, Case{0xDE, 0xE1, -2.0}}) {
    SCOPED_TRACE(c.modrm);
    SetUp();
    PushDouble(3.0);
    PushDouble(1.0);
    Exec({c.op, c.modrm});
    if (c.op == 0xDC) PopDouble();
    EXPECT_EQ(PopDouble(), c.result);
  }
}

TEST_F(X87, IntegerStoreRoundsByTheControlWord) {
  struct Case {
    uint16_t rounding;
    double value;
    int16_t result;
  };
  const Case cases[] = {{0x000, 2.5, 2},  {0x400, 2.5, 2},  {0x800, 2.5, 3},  {0xC00, 2.5, 2},
                        {0x000, -2.5, -2}, {0x400, -2.5, -3}, {0x800, -2.5, -2}, {0xC00, -2.5, -2},
                        {0x000, 3.5, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    SetUp();
    const uint16_t cw = 0x037F | c.rounding;
    bench.Load(kData + 0x10, {static_cast<uint8_t>(cw), static_cast<uint8_t>(cw >> 8)});
    Exec({0xD9, 0x2E, 0x10, 0x00});  // FLDCW
    PushDouble(c.value);
    Exec({0xDF, 0x1E, 0x20, 0x00});  // FISTP word [20h]
    EXPECT_EQ(static_cast<int16_t>(bench.Memory[kData + 0x20] | bench.Memory[kData + 0x21] << 8), c.result);
  }
}

TEST_F(X87, EveryMemoryWidth) {
  // FILD m16, m32, m64 and FISTP back at the same width.
  bench.Load(kData, {0xFE, 0xFF});                                      // -2
  bench.Load(kData + 0x10, {0x40, 0x42, 0x0F, 0x00});                   // 1000000
  bench.Load(kData + 0x20, {0x00, 0x10, 0xA5, 0xD4, 0xE8, 0x00, 0x00, 0x00});  // 10^12
  Exec({0xDF, 0x06, 0x00, 0x00, 0xDB, 0x06, 0x10, 0x00, 0xDF, 0x2E, 0x20, 0x00}, 3);
  EXPECT_EQ(PopDouble(), 1e12);
  EXPECT_EQ(PopDouble(), 1e6);
  EXPECT_EQ(PopDouble(), -2.0);
  PushDouble(-2.0);
  Exec({0xDF, 0x1E, 0x30, 0x00});  // FISTP m16
  EXPECT_EQ(bench.Memory[kData + 0x30], 0xFE);
  PushDouble(1e6);
  Exec({0xDB, 0x1E, 0x40, 0x00});  // FISTP m32
  EXPECT_EQ(bench.Memory[kData + 0x42], 0x0F);
  PushDouble(1e12);
  Exec({0xDF, 0x3E, 0x50, 0x00});  // FISTP m64
  EXPECT_EQ(bench.Memory[kData + 0x54], 0xE8);
  // m32 real, m80 real.
  PushDouble(0.5);
  Exec({0xD9, 0x1E, 0x60, 0x00});  // FSTP m32
  EXPECT_EQ(bench.Memory[kData + 0x63], 0x3F);
  EXPECT_EQ(bench.Memory[kData + 0x62], 0x00);
  PushDouble(1.0);
  bench.Memory[kData + 0x7A] = 0xEE;
  Exec({0xDB, 0x3E, 0x70, 0x00});  // FSTP m80
  const uint8_t one80[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bench.Memory[kData + 0x70 + i], one80[i]) << i;
  EXPECT_EQ(bench.Memory[kData + 0x7A], 0xEE) << "exactly ten bytes";
  EXPECT_EQ(Tags(), 0xFFFF);
  Exec({0xDB, 0x2E, 0x70, 0x00});  // FLD m80
  EXPECT_EQ(PopDouble(), 1.0);
}

TEST_F(X87, PackedBcdRoundTrip) {
  const uint8_t bcd[10] = {0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0, 0, 0x80};  // -123456789
  bench.Load(kData, {bcd, bcd + 10});
  Exec({0xDF, 0x26, 0x00, 0x00});  // FBLD
  Exec({0xD9, 0xC0});              // FLD ST(0)
  Exec({0xDF, 0x36, 0x10, 0x00});  // FBSTP
  for (int i = 0; i < 10; ++i) EXPECT_EQ(bench.Memory[kData + 0x10 + i], bcd[i]) << i;
  EXPECT_EQ(PopDouble(), -123456789.0);
}

TEST_F(X87, ExamineClassifiesTheTop) {
  Exec({0xD9, 0xE5});  // FXAM of an empty register (C1 is the sign of its old contents)
  EXPECT_EQ(Status() & (C3 | C2 | C0), C3 | C0);
  PushDouble(-1.0);
  Exec({0xD9, 0xE5});
  EXPECT_EQ(Status() & kCodes, C2 | C1);
  PushDouble(0.0);
  Exec({0xD9, 0xE5});
  EXPECT_EQ(Status() & kCodes, C3);
}

TEST_F(X87, ComparisonsSetTheConditionCodes) {
  struct Case {
    double top, other;
    uint16_t codes;
  };
  for (const Case& c : {Case{1.0, 2.0, C0}, Case{2.0, 2.0, C3}, Case{3.0, 2.0, 0}, Case{NAN, 2.0, C3 | C2 | C0}}) {
    SCOPED_TRACE(c.top);
    SetUp();
    PushDouble(c.other);
    PushDouble(c.top);
    Exec({0xDD, 0xE1});  // FUCOM ST(1)
    EXPECT_EQ(Status() & (C3 | C2 | C0), c.codes);
    EXPECT_FALSE(Status() & IE) << "FUCOM raises nothing for a quiet NaN";
    Exec({0xD8, 0xD1});  // FCOM ST(1)
    EXPECT_EQ(Status() & (C3 | C2 | C0), c.codes);
    EXPECT_EQ((Status() & IE) != 0, std::isnan(c.top));
  }
}

TEST_F(X87, PartialRemainders) {
  struct Case {
    uint8_t modrm;
    double dividend, divisor, result;
  };
  for (const Case& c : {Case{0xF8, 7, 3, 1}, Case{0xF5, 7, 3, 1}, Case{0xF8, 8, 3, 2}, Case{0xF5, 8, 3, -1}}) {
    SCOPED_TRACE(c.dividend);
    SetUp();
    PushDouble(c.divisor);
    PushDouble(c.dividend);
    Exec({0xD9, c.modrm});
    EXPECT_FALSE(Status() & C2) << "complete";
    EXPECT_EQ(PopDouble(), c.result);
  }
}

TEST_F(X87, MaskedStackFaultGivesTheIndefinite) {
  Exec({0xD8, 0xC1});  // FADD ST,ST(1) on an empty stack
  EXPECT_EQ(Status() & (IE | SF), IE | SF);
  EXPECT_FALSE(Status() & C1) << "underflow";
  Exec({0xD9, 0xE8});
  Exec({0xD9, 0xC9});  // FXCH with an empty ST(1)
  EXPECT_TRUE(Status() & IE);
}

// An unmasked flag that is already set stops the next instruction; the host never traps
// and its own x87 state is as before.
TEST_F(X87, UnmaskedExceptionStopsTheInstructionWithoutATrap) {
  const uint16_t hostBefore = HostControlWord();
  PushDouble(-1.0);
  Exec({0xD9, 0xFA});  // FSQRT of -1: invalid operation, masked
  ASSERT_TRUE(Status() & IE);
  bench.Load(kData + 0x10, {0x7E, 0x03});  // IM clear
  Exec({0xD9, 0x2E, 0x10, 0x00});          // FLDCW
  EXPECT_EQ(Control(), 0x037E);
  uint8_t before[108];
  std::memcpy(before, s.FPUImage, 108);
  Exec({0xD8, 0xC0});  // FADD ST,ST(0)
  EXPECT_EQ(std::memcmp(before, s.FPUImage, 108), 0) << "the image keeps its state";
  Exec({0xDD, 0x1E, 0x30, 0x00});  // FSTP: stopped too, nothing written
  EXPECT_EQ(bench.Memory[kData + 0x30], 0);
  EXPECT_EQ(s.EIP, 0x100u + 2 + 4 + 2 + 4 + 2 + 4) << "operand bytes consumed";
  Exec({0xDB, 0xE2});  // FCLEX lets it go on
  Exec({0xD9, 0xE8});
  EXPECT_EQ(PopDouble(), 1.0);
  EXPECT_EQ(HostControlWord(), hostBefore);
  volatile long double probe = 1.0L;
  EXPECT_EQ(static_cast<double>(probe / 4.0L), 0.25);
}

TEST_F(X87, ChunkCarriesTheStack) {
  Exec({0xD9, 0xEB});  // FLDPI
  uint32_t size = 304;
  std::vector<uint8_t> chunk(size);
  ASSERT_TRUE(SaveCpuState(nullptr, chunk.data(), size));
  std::memset(s.FPUImage, 0xFF, sizeof s.FPUImage);
  ASSERT_TRUE(LoadCpuState(nullptr, chunk.data(), size));
  EXPECT_EQ(Tags(), 0x3FFF);
  EXPECT_EQ(PopDouble(), M_PI);
}

// A loaded state can hold any image: unmasked flags, the exception summary, garbage tags.
TEST_F(X87, AnyStoredImageRunsWithoutAHostTrap) {
  const uint16_t hostBefore = HostControlWord();
  std::memset(s.FPUImage, 0xFF, sizeof s.FPUImage);
  s.FPUImage[0] = 0x40;  // control word 0040h: every exception unmasked
  s.FPUImage[1] = 0x00;
  uint8_t before[108];
  std::memcpy(before, s.FPUImage, 108);
  Exec({0xD8, 0xC1, 0xD9, 0xFA, 0xDE, 0xF9}, 3);  // FADD, FSQRT, FDIVP
  EXPECT_EQ(std::memcmp(before, s.FPUImage, 108), 0) << "each stopped by a pending unmasked flag";
  Exec({0xDB, 0xE3, 0xD9, 0xE8, 0xD8, 0xC0}, 3);  // FINIT; FLD1; FADD ST,ST(0)
  EXPECT_EQ(PopDouble(), 2.0);
  EXPECT_EQ(HostControlWord(), hostBefore);
}

TEST_F(X87, OperandOnlyAndWaitChangeNothing) {
  Exec({0xD9, 0xE8});
  uint8_t before[134];
  std::memcpy(before, s.FPUImage, 134);
  // FSAVE, FLDENV, WAIT, DB /1 (reserved: its displacement is consumed all the same)
  Exec({0xDD, 0x36, 0x00, 0x10, 0xD9, 0x26, 0x00, 0x10, 0x9B, 0xDB, 0x0E, 0x00, 0x10}, 4);
  EXPECT_EQ(std::memcmp(before, s.FPUImage, 134), 0);
  EXPECT_EQ(s.EIP, 0x100u + 2 + 2 + 4 + 4 + 1 + 4);
  EXPECT_EQ(bench.Memory[kData + 0x1000], 0);
}

}  // namespace
