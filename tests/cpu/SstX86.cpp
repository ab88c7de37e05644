/*
 * Replays files of recorded single-instruction cases on the emulated x86 core and sorts each case
 * into passed, excused or failed. RunFile unpacks a file, parses it as MOO or JSON into SstCase
 * records, looks up which FLAGS bits count, and puts noting wrappers around the bench's memory
 * callbacks. RunCase then loads a case into I8086State, steps the core, gathers the differing
 * fields, and asks the ordered excuse table whether they are a known departure from the chip. The
 * core state, the probe and the saved callbacks are globals shared by the wrappers and the rules,
 * so cases must run one after another, and a case must be judged before the next one starts.
 */
#include "tests/cpu/SstX86.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <nlohmann/json.hpp>
#include <vector>

#include "cpu/CPU_I8086.h"
#include "tools/CpuTestBench.h"

using nlohmann::json;

namespace {

// Bounds the stepping loops, so a case whose end is not reached still comes back and is compared
// as it stands. It lies well above the 65535 repeats a 16-bit CX can ask for.
constexpr int kMaxStepsPerCase = 200000;

// Appends the unpacked data to out, so the caller passes an empty string; zlib hands a file
// without a gzip header through as it is.
bool ReadGzip(const std::string& path, std::string& out, std::string& error) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open the file";
    return false;
  }
  char buffer[1 << 16];
  int n;
  while ((n = gzread(f, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  // The loop ends on 0 at the end of the data and on a negative value after an error, so the last
  // n tells the two apart.
  const bool ok = n == 0;
  gzclose(f);
  if (!ok) error = "cannot decompress the file";
  return ok;
}

// What the core did during one case, seen through the callbacks.
struct Probe {
  // Set by NoteOffset and kept for the rest of the case, whichever access caused it.
  bool SegmentWrap = false;
  std::vector<uint8_t> Vectors;  // interrupt entries, as offered to the hook
};
// Global because the callbacks are plain function pointers and can carry no state. RunCase clears
// it before each case, and the excuse rules read it afterwards.
Probe probe;
// The bench's own callbacks, which the wrappers below forward to; RunFile must fill this before
// the core takes its first step.
tCPU_Callbacks original;

// A word at FFFEh ends exactly at 10000h and fits; a word at FFFFh ends at 10001h and is noted.
void NoteOffset(uint32_t offset, uint32_t width) {
  if (offset + width > 0x10000) probe.SegmentWrap = true;
}
// In each wrapper the comma operator notes the offset first and then returns the bench's own
// result, so the access itself is unchanged.
uint8_t ReadSegByte(tCPU_StateHead* s, uint32_t seg, uint32_t off) { return NoteOffset(off, 1), original.ReadSegByte(s, seg, off); }
uint16_t ReadSegWord(tCPU_StateHead* s, uint32_t seg, uint32_t off) { return NoteOffset(off, 2), original.ReadSegWord(s, seg, off); }
uint32_t ReadSegDword(tCPU_StateHead* s, uint32_t seg, uint32_t off) { return NoteOffset(off, 4), original.ReadSegDword(s, seg, off); }
void WriteSegByte(tCPU_StateHead* s, uint32_t seg, uint32_t off, uint8_t v) { NoteOffset(off, 1), original.WriteSegByte(s, seg, off, v); }
void WriteSegWord(tCPU_StateHead* s, uint32_t seg, uint32_t off, uint16_t v) { NoteOffset(off, 2), original.WriteSegWord(s, seg, off, v); }
void WriteSegDword(tCPU_StateHead* s, uint32_t seg, uint32_t off, uint32_t v) { NoteOffset(off, 4), original.WriteSegDword(s, seg, off, v); }
// Code fetches are noted too, so an instruction that runs across the segment end counts as a wrap
// like a data operand.
uint16_t FetchCodeWord(tCPU_StateHead* s, uint32_t seg, uint32_t off) { return NoteOffset(off, 2), original.FetchCodeWord(s, seg, off); }
uint32_t FetchCodeDword(tCPU_StateHead* s, uint32_t seg, uint32_t off) { return NoteOffset(off, 4), original.FetchCodeDword(s, seg, off); }

// The flag mask of the file's opcode (and reg field), from metadata.json beside it. The
// name is the opcode, then ".r" for a group member, then the format: "F6.4.MOO.gz",
// "D2.6.json.gz", "27.MOO.gz".
uint32_t FlagMask(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const std::string opcode = name.substr(0, 2);
  // For "F6.4.MOO.gz" the character at 3 is the digit 4, so reg becomes "4"; for "27.MOO.gz" it is
  // "M" and the file is taken as a whole opcode.
  const bool member = name.size() > 4 && name[2] == '.' && std::isdigit(static_cast<unsigned char>(name[3])) && name[4] == '.';
  const std::string reg = member ? name.substr(3, 1) : "";
  std::ifstream in(file.parent_path() / "metadata.json");
  // Without usable metadata all 16 bits are compared, which is the strictest choice.
  if (!in) return 0xFFFF;
  // With exceptions switched off, broken JSON comes back as a discarded value, which the next line
  // tests.
  const json meta = json::parse(in, nullptr, false);
  if (meta.is_discarded() || !meta.contains("opcodes") || !meta["opcodes"].contains(opcode)) return 0xFFFF;
  json entry = meta["opcodes"][opcode];
  // The group member's entry replaces the opcode's entirely, so a flags-mask given beside "reg" is
  // not inherited by a member that has none.
  if (!reg.empty() && entry.contains("reg") && entry["reg"].contains(reg)) entry = entry["reg"][reg];
  return entry.contains("flags-mask") ? entry["flags-mask"].get<uint32_t>() : 0xFFFF;
}

// Ties a register's name in the test files to its field in the core state; the fields are 32 bits
// wide, and the comparison uses their low 16.
struct Register {
  const char* Name;
  uint32_t tCPU_i8086::*Field;
};
// The order is part of the MOO format: bit i of a REGS mask means entry i. It also indexes
// SstCase::Initial and Final, whose size of 14 must match, and Failure::Slot relies on "flags"
// being last.
constexpr Register kRegisters[] = {
    {"ax", &tCPU_i8086::EAX}, {"bx", &tCPU_i8086::EBX}, {"cx", &tCPU_i8086::ECX}, {"dx", &tCPU_i8086::EDX},
    {"cs", &tCPU_i8086::CS},  {"ss", &tCPU_i8086::SS},  {"ds", &tCPU_i8086::DS},  {"es", &tCPU_i8086::ES},
    {"sp", &tCPU_i8086::ESP}, {"bp", &tCPU_i8086::EBP}, {"si", &tCPU_i8086::ESI}, {"di", &tCPU_i8086::EDI},
    {"ip", &tCPU_i8086::EIP}, {"flags", &tCPU_i8086::EFLAGS},
};

// The instruction behind its prefixes.
struct Shape {
  // Opcode and ModRM stay 0 when the bytes end before them.
  uint8_t Opcode = 0;
  uint8_t ModRM = 0;  // the byte after the opcode (also the base of AAM and AAD)
  uint8_t Reg = 0;
  bool Rep = false, Lock = false;
  bool PrefixBeforeLock = false;  // a segment or REP prefix in front of the LOCK byte
  bool OtherSegment = false;      // a segment prefix other than ES
};
// Walks over the prefixes, then takes the next two bytes as opcode and ModRM without checking that
// the opcode has a ModRM byte; the rules look at Reg and ModRM together with the opcode.
Shape ShapeOf(const std::vector<uint8_t>& bytes) {
  Shape s;
  bool prefixed = false;
  size_t i = 0;
  for (; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    if (b == 0xF0) {
      s.Lock = true;
      // LOCK itself does not set prefixed, so 2E F0 marks a prefix before LOCK while F0 2E does
      // not.
      s.PrefixBeforeLock = s.PrefixBeforeLock || prefixed;
      continue;
    }
    // Clearing bits 3 and 4 makes 26h, 2Eh, 36h and 3Eh all equal 26h, so one test finds the four
    // segment prefixes.
    if (b == 0xF2 || b == 0xF3) s.Rep = true;
    else if ((b & 0xE7) == 0x26) s.OtherSegment = s.OtherSegment || b != 0x26;
    else break;
    prefixed = true;
  }
  if (i < bytes.size()) s.Opcode = bytes[i];
  if (i + 1 < bytes.size()) s.ModRM = bytes[i + 1];
  // For FF F4 the ModRM byte gives F4h >> 3 = 1Eh, and its low three bits are 6.
  s.Reg = (s.ModRM >> 3) & 7;
  return s;
}

bool OneOf(uint8_t v, std::initializer_list<uint8_t> set) {
  for (uint8_t x : set)
    if (x == v) return true;
  return false;
}

// What differs after a case, by field ("ax", "flags", "ram 1F000"): the expected and the
// actual value and the bits compared.
struct Mismatch {
  // Expected and Actual are kept unmasked, so whoever looks for the differing bits must apply
  // Compared as well.
  uint32_t Expected, Actual, Compared;
};
using Differences = std::map<std::string, Mismatch>;

// Pads to at least the given digits and does not cut longer values. RunCase and FrameByte both
// build RAM field names with five digits; the two must agree or the rules would not find the
// field.
std::string Hex(uint32_t v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*X", digits, v);
  return b;
}

// One test case in either file format: the registers in kRegisters order.
struct SstCase {
  size_t Index = 0;  // position in the file
  std::string Name;
  std::vector<uint8_t> Bytes;
  // Registers missing from a MOO file's initial state stay 0; the JSON parser insists on all 14.
  uint16_t Initial[14] = {};
  // Wider than a register because FFFFh is a valid value and could not be told from a 16-bit -1.
  int32_t Final[14];  // -1: unchanged
  // Pairs of linear address and byte; RunCase masks the addresses when it uses them.
  std::vector<std::pair<uint32_t, uint8_t>> InitialRam, FinalRam;
  SstCase() { std::fill(std::begin(Final), std::end(Final), -1); }
};

constexpr const char* kFlagNames[16] = {"CF", "bit 1", "PF", "bit 3", "AF", "bit 5", "ZF", "SF",
                                         "TF", "IF", "DF", "OF", "bit 12", "bit 13", "bit 14", "bit 15"};

// One failing case: its name and the fields that differ; with values, the instruction bytes
// and each differing register, flag and RAM byte with its expected and actual value.
std::string Describe(const SstCase& c, const Differences& diff, SstDetail detail) {
  std::string text = c.Name + ":";
  if (detail == SstDetail::Summary) {
    for (const auto& [field, m] : diff) text += " " + field;
    return text;
  }
  text = "#" + std::to_string(c.Index) + " " + text + " [";
  for (size_t i = 0; i < c.Bytes.size(); ++i) text += (i ? " " : "") + Hex(c.Bytes[i], 2);
  text += "]";
  auto line = [&](const std::string& field, uint32_t expected, uint32_t actual, int digits) {
    text += "\n    " + field + ": expected " + Hex(expected, digits) + ", actual " + Hex(actual, digits);
  };
  for (const auto& [field, m] : diff) {
    if (field != "flags") {
      // The map key decides the width: a RAM cell is a byte, any other field a 16-bit register.
      line(field, m.Expected, m.Actual, field.starts_with("ram") ? 2 : 4);
      continue;
    }
    // FLAGS is split into its bits, and a bit outside the compared mask is left out even where the
    // two values differ.
    for (int bit = 0; bit < 16; ++bit)
      if (((m.Expected ^ m.Actual) & m.Compared) >> bit & 1) line(kFlagNames[bit], m.Expected >> bit & 1, m.Actual >> bit & 1, 1);
  }
  return text;
}

// How each processor's files are run.
struct SstModel {
  tCpuEntry Reset;
  bool Is8086;
  bool EndsInHalt;            // each case ends in HLT, which the chip leaves behind it
  // Removed from the initial FLAGS in RunCase, since a recorded value may have them set.
  uint16_t FlagsKeptClear;    // FLAGS bits the chip holds at 0 (the 80286's 12-15 in real mode)
  uint32_t MemorySize;        // linear addresses wrap here: 1 MiB on the 8086; the 80286 test
                              // machine drove A20, so its cases reach up to 10FFEFh
};
constexpr SstModel kModel8086 = {Reset8086, true, false, 0, 0x100000};
// FFFF:FFFF is FFFF0h + FFFFh = 10FFEFh, so 2 MiB is the next power of two that holds every
// address a segment and offset can form.
constexpr SstModel kModel286 = {Reset286, false, true, 0xF000, 0x200000};

bool ParseJsonCases(const std::string& text, std::vector<SstCase>& out, std::string& error) {
  // Syntax errors give a discarded value here, while a missing key or wrong type in a case throws
  // and is caught below; both end as an error text and false.
  const json cases = json::parse(text, nullptr, false);
  if (cases.is_discarded() || !cases.is_array()) {
    error = "not a JSON test array";
    return false;
  }
  try {
    for (const json& c : cases) {
      SstCase t;
      t.Name = c.value("name", "?");
      t.Bytes = c.at("bytes").get<std::vector<uint8_t>>();
      for (size_t i = 0; i < std::size(kRegisters); ++i) {
        t.Initial[i] = c.at("initial").at("regs").at(kRegisters[i].Name).get<uint16_t>();
        const json& final = c.at("final").at("regs");
        // The final state lists just the registers that changed; the others keep -1 and are later
        // expected to hold their initial value.
        if (final.contains(kRegisters[i].Name)) t.Final[i] = final.at(kRegisters[i].Name).get<uint16_t>();
      }
      for (const json& cell : c.at("initial").at("ram")) t.InitialRam.emplace_back(cell.at(0).get<uint32_t>(), cell.at(1).get<uint8_t>());
      for (const json& cell : c.at("final").at("ram")) t.FinalRam.emplace_back(cell.at(0).get<uint32_t>(), cell.at(1).get<uint8_t>());
      // Taken before the push, so the first case gets 0.
      t.Index = out.size();
      out.push_back(std::move(t));
    }
  } catch (const json::exception& e) {
    error = std::string("malformed test case: ") + e.what();
    return false;
  }
  return true;
}

// The chunked MOO format: a 4-byte id and a u32 length before every chunk; unknown chunks
// are skipped by their length.
class MooReader {
 public:
  // A cursor over bytes it does not own; the text being parsed must outlive it and every chunk
  // body taken from it.
  MooReader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
  // False means either the end of the data or a length that overruns it, so the caller has to ask
  // Bad() after its loop. Fewer than 8 remaining bytes count as the end.
  bool Chunk(std::string& id, MooReader& body) {
    if (end_ - p_ < 8) return false;
    id.assign(reinterpret_cast<const char*>(p_), 4);
    const uint32_t length = Read32(p_ + 4);
    // Compared with what is left behind the 8-byte chunk head, before anything moves, so neither
    // reader can point past the buffer.
    if (static_cast<size_t>(end_ - p_ - 8) < length) return bad_ = true, false;
    body = MooReader(p_ + 8, length);
    // This reader moves past the whole chunk at once, so it does not matter how much of body the
    // caller reads.
    p_ += 8 + length;
    return true;
  }
  // Take has already moved p_, so the value lies behind it, at p_ - 4; the other readers do the
  // same. On failure the output is left untouched.
  bool U32(uint32_t& v) { return Take(4) ? (v = Read32(p_ - 4), true) : false; }
  // Low byte first: 34h 12h reads as 1234h.
  bool U16(uint16_t& v) { return Take(2) ? (v = static_cast<uint16_t>(p_[-2] | p_[-1] << 8), true) : false; }
  bool U8(uint8_t& v) { return Take(1) ? (v = p_[-1], true) : false; }
  bool Bytes(size_t n, const uint8_t*& at) { return Take(n) ? (at = p_ - n, true) : false; }
  bool Bad() const { return bad_; }

 private:
  // The top byte is widened to unsigned first, because as an int a value of 80h or more shifted by
  // 24 would reach the sign bit.
  static uint32_t Read32(const uint8_t* q) { return q[0] | q[1] << 8 | q[2] << 16 | uint32_t{q[3]} << 24; }
  // Compares n with the bytes left instead of forming p_ + n, so a huge length from the file
  // cannot run the pointer out of range. The bad mark stays set once made.
  bool Take(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) return bad_ = true, false;
    p_ += n;
    return true;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  bool bad_ = false;
};

// Takes the cursor by value, so the caller's is not moved. Exactly one of regs and finalRegs is
// given: the initial state goes to one, the changed final registers to the other.
bool ParseMooState(MooReader state, uint16_t* regs, int32_t* finalRegs,
                   std::vector<std::pair<uint32_t, uint8_t>>& ram) {
  std::string id;
  MooReader body(nullptr, 0);
  while (state.Chunk(id, body)) {
    if (id == "REGS") {
      // Values follow for the set bits alone, lowest bit first: a mask of 2001h is followed by two
      // words, ax (bit 0) and flags (bit 13).
      uint16_t mask;
      if (!body.U16(mask)) return false;
      for (int i = 0; i < 14; ++i)
        if (mask & (1 << i)) {
          uint16_t v;
          if (!body.U16(v)) return false;
          if (regs) regs[i] = v;
          if (finalRegs) finalRegs[i] = v;
        }
    } else if (id == "RAM ") {
      uint32_t count;
      if (!body.U32(count)) return false;
      // The count is not used to reserve memory; a count too large for the chunk ends at the first
      // read that fails.
      for (uint32_t k = 0; k < count; ++k) {
        uint32_t address;
        uint8_t v;
        if (!body.U32(address) || !body.U8(v)) return false;
        ram.emplace_back(address, v);
      }
    }
  }
  // The loop also stops at a chunk that overruns the state, which just this test tells from a
  // normal end.
  return !state.Bad();
}

bool ParseMooCases(const std::string& text, std::vector<SstCase>& out, std::string& error) {
  MooReader file(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::string id;
  MooReader body(nullptr, 0);
  bool header = false;
  while (file.Chunk(id, body)) {
    if (id == "MOO ") header = true;
    if (id != "TEST") continue;
    SstCase t;
    uint32_t index;
    // The chunk's own number is read to get past it; Index is set from the position in the list
    // instead.
    bool ok = body.U32(index);
    std::string sub;
    MooReader part(nullptr, 0);
    while (ok && body.Chunk(sub, part)) {
      // NAME and BYTS both hold a u32 length and then that many bytes. The trailing ", true" turns
      // the assignment into a success value for ok.
      uint32_t n;
      const uint8_t* at;
      if (sub == "NAME") ok = part.U32(n) && part.Bytes(n, at) && (t.Name.assign(reinterpret_cast<const char*>(at), n), true);
      else if (sub == "BYTS") ok = part.U32(n) && part.Bytes(n, at) && (t.Bytes.assign(at, at + n), true);
      else if (sub == "INIT") ok = ParseMooState(part, t.Initial, nullptr, t.InitialRam);
      else if (sub == "FINA") ok = ParseMooState(part, nullptr, t.Final, t.FinalRam);
    }
    if (!ok || body.Bad()) {
      error = "malformed TEST chunk " + std::to_string(out.size());
      return false;
    }
    t.Index = out.size();
    out.push_back(std::move(t));
  }
  // Checked after the loop, since an overrunning chunk ends it just like the end of the file does.
  if (!header || file.Bad()) {
    error = header ? "truncated or malformed MOO file" : "not a MOO file";
    return false;
  }
  return true;
}

// A failing case as the excuse rules see it: the case, its instruction, what differs, and
// what the core did (the probe and the final state of I8086State).
struct Failure {
  // The references point at RunCase's locals, so a Failure is valid during the ExcuseFor call it
  // is built for and must not be kept.
  const SstCase& Case;
  const Shape& Form;
  const Differences& Diff;
  const SstModel& Model;
  uint32_t MemoryMask;
  uint32_t Decoded;  // the bytes the core's first step took, when it stayed in line (else 0)

  // The search stops at the last slot without comparing it: "flags" is found that way, and a
  // misspelt name would land there too.
  static size_t Slot(std::string_view reg) {
    size_t i = 0;
    while (i + 1 < std::size(kRegisters) && reg != kRegisters[i].Name) ++i;
    return i;
  }
  uint16_t Initial(std::string_view reg) const { return Case.Initial[Slot(reg)]; }
  // The chip's final value, falling back to the initial one where the file lists no change.
  uint16_t Expected(std::string_view reg) const {
    const int32_t v = Case.Final[Slot(reg)];
    return v >= 0 ? static_cast<uint16_t>(v) : Initial(reg);
  }
  // Clears known when the case does not list the address and leaves it alone otherwise, so a
  // caller can start it at true and check once after several reads.
  uint8_t InitialByte(uint32_t address, bool& known) const {
    for (const auto& [a, v] : Case.InitialRam)
      if (a == address) return v;
    known = false;
    return 0;
  }
  // The name of the RAM byte k bytes into the interrupt frame the chip left at SS:SP.
  std::string FrameByte(uint32_t k) const {
    // The offset wraps within the segment before the base is added: with SS = 1000h, SP = FFFEh
    // and k = 4 it becomes 0002h, which gives "ram 10002". Bytes 0-1 hold IP, 2-3 CS and 4-5
    // FLAGS.
    return "ram " + Hex((Expected("ss") * 16u + ((Expected("sp") + k) & 0xFFFF)) & MemoryMask, 5);
  }
  // Every differing field is one of these.
  bool Only(std::initializer_list<std::string> fields) const {
    // The listed fields need not all differ, but one differing field outside the list makes this
    // false.
    return std::all_of(Diff.begin(), Diff.end(), [&](const auto& d) {
      return std::find(fields.begin(), fields.end(), d.first) != fields.end();
    });
  }
  // The FLAGS bits that differ (under the file's mask).
  uint32_t FlagBits() const {
    const auto f = Diff.find("flags");
    return f == Diff.end() ? 0 : (f->second.Expected ^ f->second.Actual) & f->second.Compared;
  }
  bool CoreEntered(uint8_t vector) const {
    return std::find(probe.Vectors.begin(), probe.Vectors.end(), vector) != probe.Vectors.end();
  }
  // The chip pushed a frame and went to the vector's handler (which holds the closing HLT).
  bool ChipEntered(uint8_t vector) const {
    bool known = true;
    uint8_t entry[4];
    // A vector's entry is four bytes at vector * 4, for 13 at 34h to 37h, with IP in the low word
    // and CS in the high one.
    for (uint32_t k = 0; k < 4; ++k) entry[k] = InitialByte(vector * 4u + k, known);
    const uint16_t ip = static_cast<uint16_t>(entry[0] | entry[1] << 8), cs = static_cast<uint16_t>(entry[2] | entry[3] << 8);
    const uint16_t halt = Model.EndsInHalt ? 1 : 0;
    // A frame is three words, so SP must have dropped by 6; the 16-bit mask keeps this true across
    // a wrap, as from 0002h to FFFCh. Where a case ends in HLT, the recorded IP is one past the
    // handler's first byte.
    return known && ((Initial("sp") - Expected("sp")) & 0xFFFF) == 6 && Expected("cs") == cs &&
           static_cast<uint16_t>(Expected("ip") - halt) == ip;
  }
  // The bytes of the instruction: those of the case without the closing HLT, or more where
  // the instruction runs on past them.
  size_t Length() const { return std::max<size_t>(Case.Bytes.size() - (Model.EndsInHalt ? 1 : 0), Decoded); }
};

// Bits, so that ExcuseFor can test a rule's Models with a single AND.
enum : uint8_t { kOn8086 = 1, kOn286 = 2, kOnBoth = 3 };

// LEA, LES, LDS (and BOUND, on the 80286) and the indirect far transfers with a register
// operand, MOV to or from segment register 4-7, 8F, C6 and C7 with a reg field other than 0.
bool InvalidForm(const Shape& s, bool is286) {
  // From C0h up the two mod bits are both set, which means a register operand and so no memory
  // address.
  const bool regForm = s.ModRM >= 0xC0;
  return (OneOf(s.Opcode, {0x8D, 0xC4, 0xC5}) && regForm) || (s.Opcode == 0x62 && regForm && is286) ||
         (s.Opcode == 0xFF && (s.Reg == 3 || s.Reg == 5) && regForm) || (OneOf(s.Opcode, {0x8C, 0x8E}) && s.Reg >= 4) ||
         (OneOf(s.Opcode, {0x8F, 0xC6, 0xC7}) && s.Reg != 0);
}

// A failing case the rule covers is a known, deliberate difference of the core from the
// chip, not a fault. The rules are tried in order; the first that covers a case counts it.
struct ExcuseRule {
  // Also the key under which RunCase counts the excused cases, so two rules with the same name
  // would share one count.
  const char* Name;
  uint8_t Models;
  // A plain function pointer: a rule cannot capture, and what it needs beyond the Failure it reads
  // from the globals probe and I8086State.
  bool (*Covers)(const Failure&);
};

constexpr uint32_t kReservedFlags = 0x002A;  // FLAGS bits 1, 3, 5
constexpr uint32_t kAamFlags = kX86_SF | kX86_ZF | kX86_PF;

// Where several rules fit, the earlier one gets the count, so moving an entry can shift numbers
// between names. The field checks keep a rule to what its difference can touch; with another field
// wrong as well, the case stays a failure unless a later rule fits.
const ExcuseRule kExcuseRules[] = {
    {"an operand across offset FFFFh: the core takes the next linear bytes, the 8086 wraps to offset 0", kOn8086,
     [](const Failure&) { return probe.SegmentWrap; }},
    {"an operand across offset FFFFh: the core takes the next linear bytes, the 80286 enters interrupt 13", kOn286,
     [](const Failure& f) { return probe.SegmentWrap && f.ChipEntered(13); }},
    {"an instruction longer than 10 bytes: the 80286 enters interrupt 13", kOn286,
     [](const Failure& f) { return f.Length() > 10 && f.ChipEntered(13); }},
    {"divide error: the core writes the truncated quotient and remainder first", kOnBoth,
     [](const Failure& f) {
       // Reg 6 and 7 are DIV and IDIV. On the 80286 the pushed return address may differ too,
       // hence the two lowest frame bytes.
       return OneOf(f.Form.Opcode, {0xF6, 0xF7}) && f.Form.Reg >= 6 && f.CoreEntered(0) &&
              (f.Model.Is8086 ? f.Only({"ax", "dx"}) : f.Only({"ax", "dx", f.FrameByte(0), f.FrameByte(1)}));
     }},
    {"WAIT and ESC: the 8086 model enters interrupt 7, the later models run the coprocessor the test machines lacked",
     kOnBoth, [](const Failure& f) { return f.Form.Opcode == 0x9B || (f.Form.Opcode >= 0xD8 && f.Form.Opcode <= 0xDF); }},
    {"opcodes the 8086 model leaves unassigned, where the chip runs aliases", kOn8086,
     [](const Failure& f) {
       const uint8_t op = f.Form.Opcode;
       return op == 0x0F || (op >= 0x60 && op <= 0x6F) || OneOf(op, {0xC0, 0xC1, 0xC8, 0xC9, 0xD6, 0xF1}) ||
              (op == 0xFE && f.Form.Reg >= 2) || (op == 0xFF && f.Form.Reg == 7);
     }},
    {"invalid forms the 8086 leaves undefined", kOn8086, [](const Failure& f) { return InvalidForm(f.Form, false); }},
    {"invalid forms: the core runs them, the 80286 enters interrupt 6", kOn286,
     [](const Failure& f) { return InvalidForm(f.Form, true) && f.ChipEntered(6); }},
    {"the 0Fh page, which real mode refuses in most of its forms", kOn286,
     [](const Failure& f) { return f.Form.Opcode == 0x0F; }},
    {"an interrupt the core raises itself returns behind the instruction, the 80286's to it", kOn286,
     [](const Failure& f) {
       // Both sides must have entered the same vector; then just the pushed IP, bytes 0 and 1 of
       // the frame, may differ.
       for (uint8_t v : {0, 5, 6, 13})
         if (f.CoreEntered(v) && f.ChipEntered(v)) return f.Only({f.FrameByte(0), f.FrameByte(1)});
       return false;
     }},
    {"AAM 0: the 80286 returns to the AAM and sets SF, ZF and PF", kOn286,
     [](const Failure& f) {
       // The base byte sits where ShapeOf stores ModRM. The three flags may also differ in the
       // pushed FLAGS word, bytes 4 and 5 of the frame.
       return f.Form.Opcode == 0xD4 && f.Form.ModRM == 0 && f.ChipEntered(0) && (f.FlagBits() & ~kAamFlags) == 0 &&
              f.Only({"flags", f.FrameByte(0), f.FrameByte(1), f.FrameByte(4), f.FrameByte(5)});
     }},
    {"MOV to CS: the core loads CS, the 80286 enters interrupt 6", kOn286,
     [](const Failure& f) { return f.Form.Opcode == 0x8E && f.Form.Reg == 1 && f.ChipEntered(6); }},
    {"D6h: the 80286 model enters interrupt 6, the chip sets AL from CF", kOn286,
     [](const Failure& f) { return f.Form.Opcode == 0xD6 && f.CoreEntered(6); }},
    {"a shift count above 31: the core counts modulo 32, the 8086 does not", kOn8086,
     [](const Failure& f) { return OneOf(f.Form.Opcode, {0xD2, 0xD3}) && (f.Initial("cx") & 0xFF) > 31; }},
    {"D0h-D3h /6: the core shifts as SHL, the 8086 sets the operand to all ones", kOn8086,
     [](const Failure& f) {
       return f.Form.Opcode >= 0xD0 && f.Form.Opcode <= 0xD3 && f.Form.Reg == 6 &&
              std::all_of(f.Diff.begin(), f.Diff.end(), [](const auto& d) {
                // Passes when each differing bit is 1 in the chip's value: SHL turns 81h into 02h,
                // the chip has FFh, the difference FDh lies inside FFh. An expected 0Fh against
                // F0h would fail.
                return d.first != "flags" && ((d.second.Expected ^ d.second.Actual) & ~d.second.Expected) == 0;
              });
     }},
    {"PUSH SP: the core pushes SP as it was before the push", kOn8086,
     [](const Failure& f) { return f.Form.Opcode == 0x54 || (f.Form.Opcode == 0xFF && f.Form.ModRM == 0xF4); }},
    {"IDIV: the core accepts a quotient of the most negative value, the 8086 refuses it", kOn8086,
     [](const Failure& f) {
       // The core's own result, still in place because the rules run before the next case is
       // loaded. The quotient is in AL or AX, where 80h is -128 and 8000h is -32768.
       const uint32_t ax = I8086State.EAX;
       return OneOf(f.Form.Opcode, {0xF6, 0xF7}) && f.Form.Reg == 7 && !f.CoreEntered(0) &&
              (f.Form.Opcode == 0xF6 ? (ax & 0xFF) == 0x80 : (ax & 0xFFFF) == 0x8000);
     }},
    {"REP before MUL, IMUL, DIV, IDIV: the 8086 takes it as a sign change", kOn8086,
     [](const Failure& f) { return OneOf(f.Form.Opcode, {0xF6, 0xF7}) && f.Form.Reg >= 4 && f.Form.Rep; }},
    {"AAA, AAS: the core adjusts AX as a whole, the 8086 AL and AH apart", kOn8086,
     [](const Failure& f) { return OneOf(f.Form.Opcode, {0x37, 0x3F}) && f.Only({"ax"}); }},
    {"DAS by the 80386 rule: with AF set the 8086 compares AL with 9Fh, not 99h, and takes no CF from the low digit", kOn8086,
     [](const Failure& f) {
       // AL = 9Ch lies above 99h but not above 9Fh, so subtracting 66h gives 36h on one side and
       // subtracting 06h gives 96h on the other. An AL below 06h borrows when 06h is taken off,
       // which is where CF differs.
       const uint16_t al = f.Initial("ax") & 0xFF, flags = f.Initial("flags");
       return f.Form.Opcode == 0x2F && (flags & kX86_AF) && !(flags & kX86_CF) && (al < 0x06 || (al >= 0x9A && al <= 0x9F)) &&
              f.Only({"ax", "flags"});
     }},
    {"AAD multiplies by 10 whatever its base byte", kOnBoth,
     [](const Failure& f) { return f.Form.Opcode == 0xD5 && f.Form.ModRM != 10 && f.Only({"ax", "flags"}); }},
    {"POPF, IRET: FLAGS bits 1, 3 and 5 follow the popped word, where the chip holds them at 1, 0, 0", kOnBoth,
     [](const Failure& f) {
       // A failing case has at least one differing field, so once Only has passed, "flags" is in
       // the map and at() below cannot throw.
       return OneOf(f.Form.Opcode, {0x9D, 0xCF}) && f.Only({"flags"}) && (f.FlagBits() & ~kReservedFlags) == 0 &&
              (f.Diff.at("flags").Expected & kReservedFlags) == 0x0002;
     }},
    {"INS through a segment override: the core writes where the override says, the chip always at ES:DI", kOn286,
     [](const Failure& f) {
       // A prefix of 26h names ES, the destination INS uses anyway, so it does not set
       // OtherSegment.
       return OneOf(f.Form.Opcode, {0x6C, 0x6D}) && f.Form.OtherSegment &&
              std::all_of(f.Diff.begin(), f.Diff.end(), [](const auto& d) { return d.first.starts_with("ram"); });
     }},
    {"a prefix before LOCK: the core runs LOCK as an instruction of its own, so the prefix applies to it alone",
     kOnBoth, [](const Failure& f) { return f.Form.PrefixBeforeLock; }},
    {"HLT: the core keeps IP on the HLT byte until an interrupt steps over it", kOnBoth,
     [](const Failure& f) { return f.Form.Opcode == 0xF4 && f.Only({"ip"}); }},
};

// The rule that covers a failing case, or null.
const ExcuseRule* ExcuseFor(const Failure& f) {
  const uint8_t model = f.Model.Is8086 ? kOn8086 : kOn286;
  for (const ExcuseRule& rule : kExcuseRules)
    if ((rule.Models & model) && rule.Covers(f)) return &rule;
  return nullptr;
}

// Segment and offset are cut to 16 bits, then the sum wraps at the memory size: FFFF:0010 is
// 100000h, which a mask of FFFFFh turns into 0.
uint32_t LinearIP(const tCPU_i8086& x, uint32_t mask) { return ((x.CS & 0xFFFF) * 16 + (x.EIP & 0xFFFF)) & mask; }

// Where the failing cases are described, and how much.
struct FailureLog {
  // Not owned; null means that failing cases are counted but not described.
  std::vector<std::string>* Failures;
  SstDetail Detail;
};
constexpr size_t kCasesListed = 20;  // without values, the first ones only

void RunCase(const SstCase& c, const SstModel& model, uint32_t mask, CpuTestBench& bench, SstCounts& counts,
             const FailureLog& log) {
  tCPU_i8086& x = I8086State;
  // All cases of a file share one bench, so bytes left by the previous case would otherwise show
  // up in this one.
  std::fill(bench.Memory.begin(), bench.Memory.end(), 0);
  probe = Probe{};
  // The reset comes before the register loads, which would be lost the other way round.
  model.Reset(&x.Head);
  for (size_t i = 0; i < std::size(kRegisters); ++i) x.*kRegisters[i].Field = c.Initial[i];
  x.EFLAGS &= ~uint32_t{model.FlagsKeptClear};
  for (const auto& [address, v] : c.InitialRam) bench.Memory[address & bench.Mask] = v;

  const Shape shape = ShapeOf(c.Bytes);
  const uint32_t startCS = x.CS, startIP = x.EIP & 0xFFFF;
  Step(&x.Head);
  // The distance IP moved is an instruction length just when execution stayed in its segment and
  // raised no interrupt; otherwise 0 lets Length() fall back to the case's bytes.
  const uint32_t decoded = x.CS == startCS && probe.Vectors.empty() ? (x.EIP - startIP) & 0xFFFF : 0;
  if (model.EndsInHalt) {
    // Run until the core stands on the closing HLT, then count it as executed.
    for (int n = 0; n < kMaxStepsPerCase && bench.Memory[LinearIP(x, bench.Mask)] != 0xF4; ++n) Step(&x.Head);
    // The recorded IP lies behind the HLT, while the core is stopped on it, so IP moves on by one
    // within its 16 bits. If the step limit was reached first, IP stays and shows up as a
    // difference.
    if (bench.Memory[LinearIP(x, bench.Mask)] == 0xF4) x.EIP = (x.EIP & 0xFFFF0000u) | ((x.EIP + 1) & 0xFFFF);
  } else if ((shape.Rep || shape.Lock) && shape.Opcode != 0xF4) {
    // LOCK runs as a step of its own and a repeated instruction may need several, so stepping goes
    // on until IP has passed the case's bytes or CS changes. HLT is excluded because IP stays on
    // it and the loop would run to its limit.
    for (int n = 0; n < kMaxStepsPerCase && x.CS == startCS && ((x.EIP - startIP) & 0xFFFF) < c.Bytes.size(); ++n)
      Step(&x.Head);
  }

  Differences diff;
  uint32_t expectedSS = 0, expectedSP = 0;
  for (size_t i = 0; i < std::size(kRegisters); ++i) {
    const Register& r = kRegisters[i];
    const uint32_t expected = c.Final[i] >= 0 ? static_cast<uint32_t>(c.Final[i]) : c.Initial[i];
    const uint32_t actual = (x.*r.Field) & 0xFFFF;
    // FLAGS is compared under the file's mask, every other register in all 16 bits.
    const uint32_t m = r.Field == &tCPU_i8086::EFLAGS ? mask : 0xFFFF;
    if ((expected ^ actual) & m) diff[r.Name] = {expected, actual, m};
    if (r.Field == &tCPU_i8086::SS) expectedSS = expected;
    if (r.Field == &tCPU_i8086::ESP) expectedSP = expected;
  }
  // The FLAGS word of an interrupt frame carries the undefined flags as well.
  const uint32_t frameFlags = (expectedSS * 16 + ((expectedSP + 4) & 0xFFFF)) & bench.Mask;
  for (const auto& [cell, v] : c.FinalRam) {
    const uint32_t address = cell & bench.Mask;
    uint32_t m = 0xFF;
    // With a mask of FFEFh the low byte of the pushed FLAGS is compared under EFh and the high
    // byte, one address further, under FFh. Without an interrupt in the core the cell is ordinary
    // memory and compared in full.
    if (!probe.Vectors.empty() && address == frameFlags) m = mask & 0xFF;
    if (!probe.Vectors.empty() && address == ((frameFlags + 1) & bench.Mask)) m = mask >> 8;
    if ((bench.Memory[address] ^ v) & m) diff["ram " + Hex(address, 5)] = {v, bench.Memory[address], m};
  }

  if (diff.empty()) {
    ++counts.Passed;
  } else if (const ExcuseRule* excuse = ExcuseFor({c, shape, diff, model, bench.Mask, decoded})) {
    ++counts.Excused;
    ++counts.ExcusedBy[excuse->Name];
  } else {
    ++counts.Failed;
    // The limit applies to the list's size on entry, so a caller that passes one list for several
    // files gets 20 entries in all; the Failed count goes on regardless.
    if (log.Failures && (log.Detail == SstDetail::Values || log.Failures->size() < kCasesListed))
      log.Failures->push_back(Describe(c, diff, log.Detail));
  }
}

// Adds to Counts without clearing it, so totals can build up over several files. False means the
// file could not be read or parsed, and then none of its cases has run.
bool RunFile(const std::string& Path, const SstModel& model, SstCounts& Counts, std::string& Error,
             const FailureLog& log) {
  std::string text;
  if (!ReadGzip(Path, text, Error)) return false;
  std::vector<SstCase> cases;
  // The format is told by the content, since a MOO file opens with its "MOO " chunk; the file name
  // plays no part.
  const bool moo = text.starts_with("MOO ");
  if (!(moo ? ParseMooCases(text, cases, Error) : ParseJsonCases(text, cases, Error))) return false;
  const uint32_t mask = FlagMask(Path);

  CpuTestBench bench(model.MemorySize);
  bench.Bind(I8086State.Head);
  tCPU_Callbacks& cb = bench.Callbacks;
  // Copied before the replacements below: a wrapper that forwarded to itself would recurse without
  // end.
  original = cb;
  cb.ReadSegByte = ReadSegByte;
  cb.ReadSegWord = ReadSegWord;
  cb.ReadSegDword = ReadSegDword;
  cb.WriteSegByte = WriteSegByte;
  cb.WriteSegWord = WriteSegWord;
  cb.WriteSegDword = WriteSegDword;
  cb.FetchCodeWord = FetchCodeWord;
  cb.FetchCodeDword = FetchCodeDword;
  bench.Hook = [](tCPU_StateHead*, uint8_t vector, uint32_t&, uint8_t*, bool) {
    // Kept for CoreEntered, and for RunCase to know that the core pushed an interrupt frame.
    probe.Vectors.push_back(vector);
    return false;
  };
  for (const SstCase& c : cases) RunCase(c, model, mask, bench, Counts, log);
  return true;
}

// For sst_run: the failing cases, one entry each, in Error.
bool RunDescribed(const std::string& Path, const SstModel& model, SstCounts& Counts, std::string& Error,
                  SstDetail Detail) {
  std::vector<std::string> failures;
  if (!RunFile(Path, model, Counts, Error, {&failures, Detail})) return false;
  // On success Error carries the descriptions of failing cases, so the return value, not an empty
  // Error, tells whether the file ran.
  for (const std::string& f : failures) Error += "  " + f + "\n";
  return true;
}

}  // namespace

// Fills Failures with short entries, naming the case and its differing fields, up to the listing
// limit; null is allowed and leaves just the counts.
bool RunX86SstFileWithLog(const std::string& Path, SstCounts& Counts, std::string& Error,
                          std::vector<std::string>* Failures) {
  return RunFile(Path, kModel8086, Counts, Error, {Failures, SstDetail::Summary});
}
bool RunX86SstFile286WithLog(const std::string& Path, SstCounts& Counts, std::string& Error,
                             std::vector<std::string>* Failures) {
  return RunFile(Path, kModel286, Counts, Error, {Failures, SstDetail::Summary});
}
// Detail chooses between the short, limited list and every failing case with its bytes and values.
bool RunX86SstFile8086(const std::string& Path, SstCounts& Counts, std::string& Error, SstDetail Detail) {
  return RunDescribed(Path, kModel8086, Counts, Error, Detail);
}
bool RunX86SstFile286(const std::string& Path, SstCounts& Counts, std::string& Error, SstDetail Detail) {
  return RunDescribed(Path, kModel286, Counts, Error, Detail);
}
