/*
 * Decompresses one gzipped JSON file of Z80 cases and checks each against the core, adding to the
 * caller's counts of passed, failed and excused cases. For each case RunCase loads the registers,
 * RAM and expected port traffic, chooses from the four bytes at PC what may be compared, executes
 * one step and collects every differing field into a line of text. The core record is a global and
 * one bench serves the whole file, so ClearCase has to follow every case, an excused one included,
 * before the next is loaded.
 */
#include "tests/cpu/SstZ80.h"

#include <zlib.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "cpu/CPU_Z80.h"
#include "tools/CpuTestBench.h"

namespace {

using nlohmann::json;

constexpr int kFailuresDescribed = 5;
constexpr uint8_t kBits53 = kZ80_Bit5 | kZ80_Bit3;

bool ReadGzip(const std::string& Path, std::string& Text, std::string& Error) {
  gzFile f = gzopen(Path.c_str(), "rb");
  if (f == nullptr) {
    Error = "cannot open " + Path;
    return false;
  }
  char buffer[1 << 16];
  int n = 0;
  while ((n = gzread(f, buffer, sizeof buffer)) > 0) Text.append(buffer, static_cast<size_t>(n));
  // gzread returns 0 at the end of the data and a negative number on an error, so the value that
  // ended the loop tells the two apart.
  const bool ok = n == 0;
  gzclose(f);
  if (!ok) Error = "cannot decompress " + Path;
  return ok;
}

// What of a case is compared; see SstZ80.h for the reasons.
struct Comparison {
  bool Excused = false;
  // By default every flag but bits 5 and 3 counts; ComparisonFor narrows or widens this by opcode.
  uint8_t FlagMask = static_cast<uint8_t>(~kBits53);
  bool CompareA = true;
  bool CompareR = false;
  bool CompareCycles = true;
  bool ComparePC = true;
  uint32_t PortMask = 0xFFFF;
};

// The bytes after DDh/FDh that have an index form; every other byte leaves the prefix alone.
bool HasIndexForm(uint8_t op) {
  // y and z are the two register fields, bits 5-3 and 2-0. Codes 4, 5 and 6 are H, L and (HL), the
  // operands a prefix turns into IXH, IXL and (IX+d); 66h has y=4 and z=6, for example.
  const int y = (op >> 3) & 7, z = op & 7;
  const auto indexed = [](int code) { return code == 4 || code == 5 || code == 6; };
  switch (op) {
    case 0x09: case 0x19: case 0x29: case 0x39: case 0x21: case 0x22: case 0x2A: case 0x23:
    case 0x2B: case 0xE1: case 0xE5: case 0xE3: case 0xE9: case 0xF9: case 0x24: case 0x25:
    case 0x26: case 0x2C: case 0x2D: case 0x2E: case 0x34: case 0x35: case 0x36: case 0xCB:
      return true;
    default:
      break;
  }
  // 76h is HALT, sitting where LD (HL),(HL) would be. Both its fields are 6, so without the
  // exclusion it would pass for an index form.
  if (op >= 0x40 && op <= 0x7F) return op != 0x76 && (indexed(y) || indexed(z));
  // In this range y selects the operation, so only z names a register: A0h (AND B) has y=4 but z=0
  // and no index form.
  if (op >= 0x80 && op <= 0xBF) return indexed(z);
  return false;
}

// The index forms on a half register with no (IX+d) operand.
bool IsHalfForm(uint8_t op) {
  const int y = (op >> 3) & 7, z = op & 7;
  const auto half = [](int code) { return code == 4 || code == 5; };
  if (op == 0x24 || op == 0x25 || op == 0x26 || op == 0x2C || op == 0x2D || op == 0x2E) return true;
  // A field of 6 means the instruction has an (IX+d) operand, and then H or L in the other field
  // stays the plain register, as in DD 66 d, LD H,(IX+d).
  if (op >= 0x40 && op <= 0x7F) return y != 6 && z != 6 && (half(y) || half(z));
  if (op >= 0x80 && op <= 0xBF) return half(z);
  return false;
}

bool IsEdStepOfItsOwn(uint8_t op) {
  static constexpr uint8_t kHoles[] = {0x4C, 0x4E, 0x54, 0x55, 0x5C, 0x5D, 0x64, 0x65, 0x66, 0x6C,
                                       0x6D, 0x6E, 0x74, 0x75, 0x76, 0x77, 0x7C, 0x7D, 0x7E, 0x7F};
  for (uint8_t h : kHoles)
    if (op == h) return true;
  return false;
}

bool IsBit(uint8_t op) { return (op & 0xC0) == 0x40; }
// The mask drops bits 5-4, which select the register pair, so 09h, 19h, 29h and 39h all match.
bool IsAdd16(uint8_t op) { return (op & 0xCF) == 0x09; }

// Looks at the first prefix only and relaxes the defaults for the instruction behind it. The masks
// are combined with &=, so several rules can apply to one opcode, except where a rule assigns the
// whole mask.
Comparison ComparisonFor(const uint8_t code[4]) {
  Comparison c;
  const uint8_t op = code[0], second = code[1];
  if (op == 0xDD || op == 0xFD) {
    if (!HasIndexForm(second)) c.Excused = true;
    // In the DD CB d op form the displacement comes before the opcode, which is why the BIT test
    // looks at the fourth byte.
    if (second == 0xCB && IsBit(code[3])) c.FlagMask &= ~(kZ80_S | kZ80_PV);
    if (IsAdd16(second)) c.FlagMask &= ~kZ80_H;
    if (IsHalfForm(second)) c.CompareCycles = false;
  } else if (op == 0xED) {
    if (IsEdStepOfItsOwn(second)) c.Excused = true;
    if ((second & 0xC7) == 0x42) c.FlagMask &= ~kZ80_H;  // ADC HL,rr and SBC HL,rr
    if (second == 0x4F) c.CompareR = true;
    if (second == 0x5F) {
      c.CompareA = false;
      c.FlagMask &= ~(kZ80_S | kZ80_Z);
    }
    // The mask ignores bits 4, 3 and 0, so A2h, A3h, AAh, ABh and their B-row counterparts match.
    // Bit 4 marks a repeating form and bit 0 an output form: B3h (OTIR) gets an empty flag mask
    // and the low-byte port mask.
    if ((second & 0xE6) == 0xA2) {  // INI, OUTI, IND, OUTD and their repeating forms
      c.FlagMask = (second & 0x10) ? 0 : kZ80_Z;
      if (second & 1) c.PortMask = 0x00FF;
    }
  } else if (op == 0xCB) {
    if (IsBit(second)) c.FlagMask &= ~(kZ80_S | kZ80_PV);
  } else {
    // DAA, POP AF and EX AF,AF' are compared on all eight bits, which brings bits 5 and 3 back in.
    if (op == 0x27 || op == 0xF1 || op == 0x08) c.FlagMask = 0xFF;
    if (IsAdd16(op)) c.FlagMask &= ~kZ80_H;
    if (op == 0x76) c.ComparePC = false;
  }
  return c;
}

// A missing or wrongly typed key makes the JSON library throw, which RunZ80SstFile catches and
// reports as a malformed case.
void LoadRegisters(tCPU_Z80& s, const json& j) {
  s.A = j.at("a");
  s.F = j.at("f");
  s.B = j.at("b");
  s.C = j.at("c");
  s.D = j.at("d");
  s.E = j.at("e");
  s.H = j.at("h");
  s.L = j.at("l");
  s.I = j.at("i");
  s.R = j.at("r");
  s.PC = j.at("pc");
  s.SP = j.at("sp");
  s.IX = j.at("ix");
  s.IY = j.at("iy");
  // The alternate AF comes as one word with A in the high byte: 12D7h gives AltA 12h and AltF D7h.
  const uint16_t af = j.at("af_");
  s.AltA = static_cast<uint8_t>(af >> 8);
  s.AltF = static_cast<uint8_t>(af);
  s.AltBC = j.at("bc_");
  s.AltDE = j.at("de_");
  s.AltHL = j.at("hl_");
  s.IM = j.at("im");
  // The file holds 0 or 1 where the record is given 0 or FFh, so RunCase compares both sides only
  // as zero or nonzero.
  s.IFF1 = j.at("iff1").get<int>() ? 0xFF : 0;
  s.IFF2 = j.at("iff2").get<int>() ? 0xFF : 0;
  s.EIDelay = 0;
}

// Gathers mismatches without stopping at the first, so that one line shows all the fields of a
// case that differ. It writes into the caller's string, which must outlive it.
class CaseCheck {
 public:
  explicit CaseCheck(std::string& Out) : out_(Out) {}
  void Field(const char* name, unsigned got, unsigned want, unsigned mask = 0xFFFF) {
    // Bits outside the mask cannot fail a field: F=D7h against a wanted FFh passes under D7h,
    // since only bits 5 and 3 differ.
    if ((got & mask) == (want & mask)) return;
    char text[96];
    std::snprintf(text, sizeof text, " %s=%X (want %X, compared %X)", name, got, want, mask);
    out_ += text;
    failed_ = true;
  }
  bool Failed() const { return failed_; }

 private:
  std::string& out_;
  bool failed_ = false;
};

enum class Outcome { Passed, Failed, Excused };

Outcome RunCase(CpuTestBench& bench, tCPU_Z80& s, const json& test, std::string& why) {
  const json& initial = test.at("initial");
  const json& final = test.at("final");
  // The reset comes before the loading so that the case's register values are the ones that stand.
  Z80Reset(&s.Head);
  LoadRegisters(s, initial);
  for (const json& cell : initial.at("ram")) bench.Memory[cell.at(0).get<uint16_t>()] = cell.at(1);
  struct PortEvent {
    uint32_t Port;
    uint8_t Value;
  };
  std::vector<PortEvent> wantWrites, wantReads;
  if (test.contains("ports"))
    for (const json& p : test.at("ports")) {
      const PortEvent e{p.at(0).get<uint32_t>(), p.at(1).get<uint8_t>()};
      if (p.at(2).get<std::string>() == "r") {
        wantReads.push_back(e);
        // Read values are queued in file order for the bench to hand to the core; the port
        // addresses are checked after the step.
        bench.PortInputs.push_back(e.Value);
      } else {
        wantWrites.push_back(e);
      }
    }

  uint8_t code[4];
  // The cast wraps the address, so an instruction starting at FFFFh goes on at 0000h. The bytes
  // are taken before execution, as the instruction may overwrite itself.
  for (int i = 0; i < 4; ++i) code[i] = bench.Memory[static_cast<uint16_t>(s.PC + i)];
  const Comparison cmp = ComparisonFor(code);
  // Leaves before the core runs, but with RAM and port inputs already filled in.
  if (cmp.Excused) return Outcome::Excused;

  Z80Execute(&s.Head);

  CaseCheck check(why);
  if (cmp.CompareA) check.Field("A", s.A, final.at("a"));
  check.Field("F", s.F, final.at("f"), cmp.FlagMask);
  check.Field("B", s.B, final.at("b"));
  check.Field("C", s.C, final.at("c"));
  check.Field("D", s.D, final.at("d"));
  check.Field("E", s.E, final.at("e"));
  check.Field("H", s.H, final.at("h"));
  check.Field("L", s.L, final.at("l"));
  check.Field("I", s.I, final.at("i"));
  if (cmp.CompareR) check.Field("R", s.R, final.at("r"));
  if (cmp.ComparePC) check.Field("PC", s.PC, final.at("pc"));
  check.Field("SP", s.SP, final.at("sp"));
  check.Field("IX", s.IX, final.at("ix"));
  check.Field("IY", s.IY, final.at("iy"));
  check.Field("AF'", static_cast<unsigned>(s.AltA << 8 | s.AltF), final.at("af_"));
  check.Field("BC'", s.AltBC, final.at("bc_"));
  check.Field("DE'", s.AltDE, final.at("de_"));
  check.Field("HL'", s.AltHL, final.at("hl_"));
  check.Field("IM", s.IM, final.at("im"));
  check.Field("IFF1", s.IFF1 != 0, final.at("iff1").get<int>() != 0);
  check.Field("IFF2", s.IFF2 != 0, final.at("iff2").get<int>() != 0);
  // The file lists one bus entry per T-state, so the length of the list is the expected count.
  if (cmp.CompareCycles) check.Field("T-states", s.Head.LastCycles, static_cast<unsigned>(test.at("cycles").size()));
  for (const json& cell : final.at("ram")) {
    const uint16_t a = cell.at(0);
    check.Field(("RAM[" + std::to_string(a) + "]").c_str(), bench.Memory[a], cell.at(1));
  }
  // The counts are compared first; the loop then stops at the shorter list, so a missing or
  // surplus access is reported without reading past either end.
  check.Field("port reads", static_cast<unsigned>(bench.PortReads.size()), static_cast<unsigned>(wantReads.size()));
  for (size_t i = 0; i < wantReads.size() && i < bench.PortReads.size(); ++i)
    check.Field("read port", bench.PortReads[i], wantReads[i].Port, cmp.PortMask);
  check.Field("port writes", static_cast<unsigned>(bench.PortWrites.size()), static_cast<unsigned>(wantWrites.size()));
  for (size_t i = 0; i < wantWrites.size() && i < bench.PortWrites.size(); ++i) {
    check.Field("written port", bench.PortWrites[i].Port, wantWrites[i].Port, cmp.PortMask);
    check.Field("written value", bench.PortWrites[i].Value, wantWrites[i].Value);
  }
  return check.Failed() ? Outcome::Failed : Outcome::Passed;
}

// Puts the bench back to zeroed memory and empty port records for the next case.
void ClearCase(CpuTestBench& bench, const json& test) {
  // Both lists are needed, because an instruction can write to addresses that only the final state
  // names.
  for (const char* side : {"initial", "final"})
    for (const json& cell : test.at(side).at("ram")) bench.Memory[cell.at(0).get<uint16_t>()] = 0;
  bench.PortInputs.clear();
  bench.PortReads.clear();
  bench.PortWrites.clear();
}

}  // namespace

bool RunZ80SstFile(const std::string& Path, SstCounts& Counts, std::string& Error, SstDetail Detail) {
  std::string text;
  if (!ReadGzip(Path, text, Error)) return false;
  // With exceptions turned off, a syntax error yields a discarded value instead of a throw.
  const json cases = json::parse(text, nullptr, false);
  if (cases.is_discarded() || !cases.is_array()) {
    Error = Path + ": not a JSON array of cases";
    return false;
  }
  CpuTestBench bench(0x10000);
  tCPU_Z80& s = Z80State;
  bench.Bind(s.Head);
  int described = 0;
  try {
    for (const json& test : cases) {
      std::string why;
      const Outcome outcome = RunCase(bench, s, test, why);
      ClearCase(bench, test);
      if (outcome == Outcome::Passed) {
        ++Counts.Passed;
      } else if (outcome == Outcome::Excused) {
        ++Counts.Excused;
      } else {
        ++Counts.Failed;
        // The counter moves only when Values was not asked for, and lets 0 to 4 through: five
        // failures described, the rest only counted.
        if (Detail == SstDetail::Values || described++ < kFailuresDescribed) Error += test.at("name").get<std::string>() + ":" + why + "\n";
      }
    }
  } catch (const json::exception& e) {
    // This replaces any failures described so far, while Counts keeps the cases finished before
    // the malformed one.
    Error = Path + ": malformed case: " + e.what();
    return false;
  }
  return true;
}
