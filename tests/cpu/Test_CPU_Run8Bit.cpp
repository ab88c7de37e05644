// The run loop of the 8080 and Z80 cores against their single step: the same states and
// cycles, the stops it promises, and the interrupt query only when the machine may have
// changed its answer.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/CPU_I8080.h"
#include "cpu/CPU_Z80.h"
#include "tools/CpuTestBench.h"

namespace {

struct Core {
  const char* name;
  tCPU_StateHead& head;
  void (*reset)(tCPU_StateHead*);
  void (*execute)(tCPU_StateHead*);
  uint64_t (*run)(tCPU_StateHead*, uint64_t, uint64_t);
  bool (*save)(tCPU_StateHead*, uint8_t*, uint32_t&);
  uint16_t& pc;
  friend void PrintTo(const Core& c, std::ostream* os) { *os << c.name; }
};

const Core kCores[] = {
    {"8080", I8080State.Head, I8080Reset, I8080Execute, I8080Run, I8080SaveState, I8080State.PC},
    {"Z80", Z80State.Head, Z80Reset, Z80Execute, Z80Run, Z80SaveState, Z80State.PC},
};

// Opcodes both cores run alike. A loop at 1000h that stores, loads, pushes, calls and
// counts down B, then jumps to 2000h; its word at 30FFh straddles two pages.
const std::vector<uint8_t> kLoop = {
    0x31, 0x00, 0x40,  // 1000 LXI SP,4000h
    0x21, 0xFE, 0x30,  // 1003 LXI H,30FEh
    0x06, 0x40,        // 1006 MVI B,40h
    0x78,              // 1008 loop: MOV A,B
    0x86,              // 1009 ADD M
    0x77,              // 100A MOV M,A
    0x23,              // 100B INX H
    0x22, 0xFF, 0x30,  // 100C SHLD 30FFh
    0x2A, 0xFF, 0x30,  // 100F LHLD 30FFh
    0x2B,              // 1012 DCX H
    0xC5,              // 1013 PUSH B
    0xCD, 0x20, 0x10,  // 1014 CALL 1020h
    0xC1,              // 1017 POP B
    0x05,              // 1018 DCR B
    0xC2, 0x08, 0x10,  // 1019 JNZ loop
    0xC3, 0x00, 0x20,  // 101C JMP 2000h
    0x00,              // 101F
    0x27,              // 1020 DAA
    0x17,              // 1021 RAL
    0xC9,              // 1022 RET
};
constexpr uint64_t kLoopSteps = 3 + 0x40 * 15 + 1;  // to the JMP 2000h inclusive

class Run8Bit : public ::testing::TestWithParam<Core> {
 protected:
  void SetUp() override {
    bench.Bind(core().head);
    core().reset(&core().head);
    bench.Load(0x1000, kLoop);
    core().pc = 0x1000;
  }
  const Core& core() { return GetParam(); }
  std::vector<uint8_t> Chunk() {
    std::vector<uint8_t> chunk(100);
    uint32_t size = static_cast<uint32_t>(chunk.size());
    EXPECT_TRUE(core().save(&core().head, chunk.data(), size));
    chunk.resize(size);
    return chunk;
  }
  CpuTestBench bench;
};

TEST_P(Run8Bit, EndsInTheStateAndMemoryOfAsManySingleSteps) {
  CpuTestBench stepped;
  stepped.Bind(core().head);
  core().reset(&core().head);
  stepped.Load(0x1000, kLoop);
  core().pc = 0x1000;
  for (uint64_t i = 0; i < kLoopSteps; ++i) core().execute(&core().head);
  const std::vector<uint8_t> want = Chunk();

  SetUp();
  bench.MapDirect(0x00, 0x1F);
  bench.MapDirect(0x30, 0xFF);
  EXPECT_EQ(core().run(&core().head, UINT64_MAX, UINT64_MAX), kLoopSteps) << "stops before the opcode at 2000h";
  EXPECT_EQ(core().pc, 0x2000);
  EXPECT_EQ(Chunk(), want);
  EXPECT_EQ(bench.Memory, stepped.Memory);
}

TEST_P(Run8Bit, StopsAtTheStepLimitAndOnceTheCycleLimitIsReached) {
  bench.MapDirect(0x00, 0xFF);
  EXPECT_EQ(core().run(&core().head, UINT64_MAX, 5), 5u);
  EXPECT_EQ(core().pc, 0x100A);
  const uint64_t cycles = core().head.Cycles;
  EXPECT_EQ(core().run(&core().head, cycles + 1, UINT64_MAX), 1u) << "the step that reaches the limit runs whole";
  EXPECT_EQ(core().run(&core().head, core().head.Cycles, UINT64_MAX), 0u);
}

TEST_P(Run8Bit, WritesToAPageWithoutDirectWritesReachTheMachine) {
  bench.MapDirect(0x00, 0x1F);
  bench.MapDirect(0x2F, 0xFF);
  bench.Pages.Write[0x30] = nullptr;  // ROM at 3000h-30FFh
  static int writes;
  writes = 0;
  bench.Callbacks.WriteByte = [](tCPU_StateHead*, uint32_t Address, uint8_t) { writes += Address >> 8 == 0x30; };
  EXPECT_EQ(core().run(&core().head, UINT64_MAX, UINT64_MAX), kLoopSteps);
  EXPECT_EQ(bench.Memory[0x30FE], 0) << "the ROM bytes stay";
  EXPECT_EQ(bench.Memory[0x30FF], 0);
  EXPECT_GE(writes, 0x40 + 1);
  EXPECT_EQ(bench.Memory[0x3100], 0x30) << "the page behind it is RAM";
}

// EI, then four NOPs and an OUT at 1000h; the program is replaced for these cases.
const std::vector<uint8_t> kEnableThenOut = {0xFB, 0x00, 0x00, 0x00, 0x00, 0xD3, 0x10, 0x00, 0x00, 0x00};

TEST_P(Run8Bit, AsksTheControllerOnEntryAndAgainOnlyAfterACallback) {
  bench.Load(0x1000, kEnableThenOut);
  bench.MapDirect(0x00, 0xFF);
  core().run(&core().head, UINT64_MAX, 1);  // EI
  const int before = bench.AcknowledgeCalls;
  core().run(&core().head, UINT64_MAX, 4);  // three NOPs in its delay and one more
  EXPECT_EQ(bench.AcknowledgeCalls, before + 1) << "asked once the delay is over";
  core().run(&core().head, UINT64_MAX, 4);  // the OUT and three NOPs
  EXPECT_EQ(bench.AcknowledgeCalls, before + 3) << "asked at the run's first step and once after the port write";
}

TEST_P(Run8Bit, TakesAnInterruptRaisedByACallbackAtTheNextStep) {
  bench.Load(0x1000, kEnableThenOut);
  bench.Load(0x0038, {0x00});
  bench.MapDirect(0x00, 0xFF);
  bench.Callbacks.PortOut = [](tCPU_StateHead* State, uint32_t, uint8_t) {
    static_cast<CpuTestBench*>(State->Owner)->Interrupts.push_back({0x0038, 0xFF});
  };
  EXPECT_EQ(core().run(&core().head, UINT64_MAX, 7), 7u);  // EI, four NOPs, OUT, acceptance
  EXPECT_EQ(core().pc, 0x0038);
  EXPECT_EQ(bench.Memory[0xFFFE] | bench.Memory[0xFFFF] << 8, 0x1007) << "pushed below SP 0000h";
}

INSTANTIATE_TEST_SUITE_P(Cores, Run8Bit, ::testing::ValuesIn(kCores),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
