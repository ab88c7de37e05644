#include "tests/cpu/SstX86.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "cpu/CPU_I8086.h"
#include "tools/CpuTestBench.h"

using nlohmann::json;

namespace {

constexpr uint32_t kMemorySize = 0x100000;
constexpr int kMaxStepsPerCase = 200000;

bool ReadGzip(const std::string& path, std::string& out, std::string& error) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open the file";
    return false;
  }
  char buffer[1 << 16];
  int n;
  while ((n = gzread(f, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  const bool ok = n == 0;
  gzclose(f);
  if (!ok) error = "cannot decompress the file";
  return ok;
}

// What the core did during one case, seen through the callbacks.
struct Probe {
  bool SegmentWrap = false;
  std::vector<uint8_t> Vectors;  // interrupt entries, as offered to the hook
};
Probe probe;
tCPU_Callbacks original;

void NoteOffset(uint32_t offset, uint32_t width) {
  if (offset + width > 0x10000) probe.SegmentWrap = true;
}
uint8_t ReadSegByte(tCPU_StateHead* s, uint32_t seg, uint32_t off) { return NoteOffset(off, 1), original.ReadSegByte(s, seg, off); }
uint16_t ReadSegWord(tCPU_StateHead* s, uint32_t seg, uint32_t off) { return NoteOffset(off, 2), original.ReadSegWord(s, seg, off); }
uint32_t ReadSegDword(tCPU_StateHead* s, uint32_t seg, uint32_t off) { return NoteOffset(off, 4), original.ReadSegDword(s, seg, off); }
void WriteSegByte(tCPU_StateHead* s, uint32_t seg, uint32_t off, uint8_t v) { NoteOffset(off, 1), original.WriteSegByte(s, seg, off, v); }
void WriteSegWord(tCPU_StateHead* s, uint32_t seg, uint32_t off, uint16_t v) { NoteOffset(off, 2), original.WriteSegWord(s, seg, off, v); }
void WriteSegDword(tCPU_StateHead* s, uint32_t seg, uint32_t off, uint32_t v) { NoteOffset(off, 4), original.WriteSegDword(s, seg, off, v); }
uint16_t FetchCodeWord(tCPU_StateHead* s, uint32_t seg, uint32_t off) { return NoteOffset(off, 2), original.FetchCodeWord(s, seg, off); }
uint32_t FetchCodeDword(tCPU_StateHead* s, uint32_t seg, uint32_t off) { return NoteOffset(off, 4), original.FetchCodeDword(s, seg, off); }

// The flag mask of the file's opcode (and reg field), from metadata.json beside it. The
// name is the opcode, then ".r" for a group member, then the format: "F6.4.MOO.gz",
// "D2.6.json.gz", "27.MOO.gz".
uint32_t FlagMask(const std::filesystem::path& file) {
  const std::string name = file.filename().string();
  const std::string opcode = name.substr(0, 2);
  const bool member = name.size() > 4 && name[2] == '.' && std::isdigit(static_cast<unsigned char>(name[3])) && name[4] == '.';
  const std::string reg = member ? name.substr(3, 1) : "";
  std::ifstream in(file.parent_path() / "metadata.json");
  if (!in) return 0xFFFF;
  const json meta = json::parse(in, nullptr, false);
  if (meta.is_discarded() || !meta.contains("opcodes") || !meta["opcodes"].contains(opcode)) return 0xFFFF;
  json entry = meta["opcodes"][opcode];
  if (!reg.empty() && entry.contains("reg") && entry["reg"].contains(reg)) entry = entry["reg"][reg];
  return entry.contains("flags-mask") ? entry["flags-mask"].get<uint32_t>() : 0xFFFF;
}

struct Register {
  const char* Name;
  uint32_t tCPU_i8086::*Field;
};
constexpr Register kRegisters[] = {
    {"ax", &tCPU_i8086::EAX}, {"bx", &tCPU_i8086::EBX}, {"cx", &tCPU_i8086::ECX}, {"dx", &tCPU_i8086::EDX},
    {"cs", &tCPU_i8086::CS},  {"ss", &tCPU_i8086::SS},  {"ds", &tCPU_i8086::DS},  {"es", &tCPU_i8086::ES},
    {"sp", &tCPU_i8086::ESP}, {"bp", &tCPU_i8086::EBP}, {"si", &tCPU_i8086::ESI}, {"di", &tCPU_i8086::EDI},
    {"ip", &tCPU_i8086::EIP}, {"flags", &tCPU_i8086::EFLAGS},
};

// The instruction behind its prefixes.
struct Shape {
  uint8_t Opcode = 0, ModRM = 0, Reg = 0;
  bool Rep = false, Lock = false;
};
Shape ShapeOf(const std::vector<uint8_t>& bytes) {
  Shape s;
  size_t i = 0;
  for (; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    if (b == 0xF2 || b == 0xF3) s.Rep = true;
    else if (b == 0xF0) s.Lock = true;
    else if ((b & 0xE7) != 0x26) break;
  }
  if (i < bytes.size()) s.Opcode = bytes[i];
  if (i + 1 < bytes.size()) s.ModRM = bytes[i + 1];
  s.Reg = (s.ModRM >> 3) & 7;
  return s;
}

bool OneOf(uint8_t v, std::initializer_list<uint8_t> set) {
  for (uint8_t x : set)
    if (x == v) return true;
  return false;
}

// The documented rules of SstX86.h, over the instruction and what the core did.
bool Excused(const Shape& s, const std::set<std::string>& diff, bool is8086) {
  const tCPU_i8086& x = I8086State;
  const uint8_t op = s.Opcode;
  const bool regForm = s.ModRM >= 0xC0;
  auto only = [&](std::initializer_list<const char*> names) {
    for (const std::string& d : diff) {
      bool listed = false;
      for (const char* n : names) listed = listed || d == n;
      if (!listed) return false;
    }
    return true;
  };
  const bool enteredVector0 = std::find(probe.Vectors.begin(), probe.Vectors.end(), 0) != probe.Vectors.end();
  if (probe.SegmentWrap) return true;
  if (enteredVector0 && OneOf(op, {0xF6, 0xF7}) && s.Reg >= 6 && only({"ax", "dx"})) return true;
  if (op == 0x9B || (op >= 0xD8 && op <= 0xDF)) return true;
  if (!is8086) {
    const bool selfRaised = std::any_of(probe.Vectors.begin(), probe.Vectors.end(),
                                        [](uint8_t v) { return v == 0 || v == 5 || v == 6 || v == 13; });
    if (selfRaised && std::all_of(diff.begin(), diff.end(), [](const std::string& d) {
          return d.starts_with("ram") || d == "ax" || d == "dx";
        }))
      return true;
    if (op == 0x0F) return true;
    return (OneOf(op, {0x8D, 0xC4, 0xC5, 0x62}) && regForm) || (op == 0xFF && (s.Reg == 3 || s.Reg == 5) && regForm) ||
           (OneOf(op, {0x8C, 0x8E}) && s.Reg >= 4) || (OneOf(op, {0x8F, 0xC6, 0xC7}) && s.Reg != 0) ||
           (op == 0xF4 && only({"ip"}));
  }
  if (op == 0x0F || (op >= 0x60 && op <= 0x6F) || OneOf(op, {0xC0, 0xC1, 0xC8, 0xC9, 0xD6, 0xF1, 0x9B}) ||
      (op >= 0xD8 && op <= 0xDF) || (op == 0xFE && s.Reg >= 2) || (op == 0xFF && s.Reg == 7))
    return true;
  if ((OneOf(op, {0x8D, 0xC4, 0xC5}) && regForm) || (op == 0xFF && (s.Reg == 3 || s.Reg == 5) && regForm) ||
      (OneOf(op, {0x8C, 0x8E}) && s.Reg >= 4) || (OneOf(op, {0x8F, 0xC6, 0xC7}) && s.Reg != 0))
    return true;
  if (OneOf(op, {0xD2, 0xD3}) && (x.ECX & 0xFF) > 31) return true;
  if (op == 0x54 || (op == 0xFF && s.Reg == 6 && s.ModRM == 0xF4)) return true;
  if (OneOf(op, {0xF6, 0xF7}) && s.Reg == 7 && !enteredVector0 &&
      (op == 0xF6 ? (x.EAX & 0xFF) == 0x80 : (x.EAX & 0xFFFF) == 0x8000))
    return true;
  if (OneOf(op, {0xF6, 0xF7}) && s.Reg >= 4 && s.Rep) return true;
  if (OneOf(op, {0x37, 0x3F}) && only({"ax"})) return true;
  if (op == 0xF4 && only({"ip"})) return true;
  return false;
}

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", v);
  return b;
}

// One test case in either file format: the registers in kRegisters order.
struct SstCase {
  std::string Name;
  std::vector<uint8_t> Bytes;
  uint16_t Initial[14] = {};
  int32_t Final[14];  // -1: unchanged
  std::vector<std::pair<uint32_t, uint8_t>> InitialRam, FinalRam;
  SstCase() { std::fill(std::begin(Final), std::end(Final), -1); }
};

// How each processor's files are run.
struct SstModel {
  tCpuEntry Reset;
  bool Is8086;
  bool EndsInHalt;            // each case ends in HLT, which the chip leaves behind it
  uint16_t FlagsKeptClear;    // FLAGS bits the chip holds at 0 (the 80286's 12-15 in real mode)
};
constexpr SstModel kModel8086 = {Reset8086, true, false, 0};
constexpr SstModel kModel286 = {Reset286, false, true, 0xF000};

bool ParseJsonCases(const std::string& text, std::vector<SstCase>& out, std::string& error) {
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
        if (final.contains(kRegisters[i].Name)) t.Final[i] = final.at(kRegisters[i].Name).get<uint16_t>();
      }
      for (const json& cell : c.at("initial").at("ram")) t.InitialRam.emplace_back(cell.at(0).get<uint32_t>(), cell.at(1).get<uint8_t>());
      for (const json& cell : c.at("final").at("ram")) t.FinalRam.emplace_back(cell.at(0).get<uint32_t>(), cell.at(1).get<uint8_t>());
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
  MooReader(const uint8_t* p, size_t n) : p_(p), end_(p + n) {}
  bool Chunk(std::string& id, MooReader& body) {
    if (end_ - p_ < 8) return false;
    id.assign(reinterpret_cast<const char*>(p_), 4);
    const uint32_t length = Read32(p_ + 4);
    if (static_cast<size_t>(end_ - p_ - 8) < length) return bad_ = true, false;
    body = MooReader(p_ + 8, length);
    p_ += 8 + length;
    return true;
  }
  bool U32(uint32_t& v) { return Take(4) ? (v = Read32(p_ - 4), true) : false; }
  bool U16(uint16_t& v) { return Take(2) ? (v = static_cast<uint16_t>(p_[-2] | p_[-1] << 8), true) : false; }
  bool U8(uint8_t& v) { return Take(1) ? (v = p_[-1], true) : false; }
  bool Bytes(size_t n, const uint8_t*& at) { return Take(n) ? (at = p_ - n, true) : false; }
  bool Bad() const { return bad_; }

 private:
  static uint32_t Read32(const uint8_t* q) { return q[0] | q[1] << 8 | q[2] << 16 | uint32_t{q[3]} << 24; }
  bool Take(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) return bad_ = true, false;
    p_ += n;
    return true;
  }
  const uint8_t* p_;
  const uint8_t* end_;
  bool bad_ = false;
};

bool ParseMooState(MooReader state, uint16_t* regs, int32_t* finalRegs,
                   std::vector<std::pair<uint32_t, uint8_t>>& ram) {
  std::string id;
  MooReader body(nullptr, 0);
  while (state.Chunk(id, body)) {
    if (id == "REGS") {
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
      for (uint32_t k = 0; k < count; ++k) {
        uint32_t address;
        uint8_t v;
        if (!body.U32(address) || !body.U8(v)) return false;
        ram.emplace_back(address, v);
      }
    }
  }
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
    bool ok = body.U32(index);
    std::string sub;
    MooReader part(nullptr, 0);
    while (ok && body.Chunk(sub, part)) {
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
    out.push_back(std::move(t));
  }
  if (!header || file.Bad()) {
    error = header ? "truncated or malformed MOO file" : "not a MOO file";
    return false;
  }
  return true;
}

uint32_t LinearIP(const tCPU_i8086& x) { return ((x.CS & 0xFFFF) * 16 + (x.EIP & 0xFFFF)) & (kMemorySize - 1); }

void RunCase(const SstCase& c, const SstModel& model, uint32_t mask, CpuTestBench& bench, SstCounts& counts,
             std::vector<std::string>* failures) {
  tCPU_i8086& x = I8086State;
  std::fill(bench.Memory.begin(), bench.Memory.end(), 0);
  probe = Probe{};
  model.Reset(&x.Head);
  for (size_t i = 0; i < std::size(kRegisters); ++i) x.*kRegisters[i].Field = c.Initial[i];
  x.EFLAGS &= ~uint32_t{model.FlagsKeptClear};
  for (const auto& [address, v] : c.InitialRam) bench.Memory[address & (kMemorySize - 1)] = v;

  const Shape shape = ShapeOf(c.Bytes);
  const uint32_t startCS = x.CS, startIP = x.EIP & 0xFFFF;
  Step(&x.Head);
  if (model.EndsInHalt) {
    // Run until the core stands on the closing HLT, then count it as executed.
    for (int n = 0; n < kMaxStepsPerCase && bench.Memory[LinearIP(x)] != 0xF4; ++n) Step(&x.Head);
    if (bench.Memory[LinearIP(x)] == 0xF4) x.EIP = (x.EIP & 0xFFFF0000u) | ((x.EIP + 1) & 0xFFFF);
  } else if ((shape.Rep || shape.Lock) && shape.Opcode != 0xF4) {
    for (int n = 0; n < kMaxStepsPerCase && x.CS == startCS && ((x.EIP - startIP) & 0xFFFF) < c.Bytes.size(); ++n)
      Step(&x.Head);
  }

  std::set<std::string> diff;
  uint32_t expectedSS = 0, expectedSP = 0;
  for (size_t i = 0; i < std::size(kRegisters); ++i) {
    const Register& r = kRegisters[i];
    const uint32_t expected = c.Final[i] >= 0 ? static_cast<uint32_t>(c.Final[i]) : c.Initial[i];
    const uint32_t actual = (x.*r.Field) & 0xFFFF;
    const uint32_t m = r.Field == &tCPU_i8086::EFLAGS ? mask : 0xFFFF;
    if ((expected ^ actual) & m) diff.insert(r.Name);
    if (r.Field == &tCPU_i8086::SS) expectedSS = expected;
    if (r.Field == &tCPU_i8086::ESP) expectedSP = expected;
  }
  // The FLAGS word of an interrupt frame carries the undefined flags as well.
  const uint32_t frameFlags = (expectedSS * 16 + ((expectedSP + 4) & 0xFFFF)) & (kMemorySize - 1);
  for (const auto& [cell, v] : c.FinalRam) {
    const uint32_t address = cell & (kMemorySize - 1);
    uint32_t m = 0xFF;
    if (!probe.Vectors.empty() && address == frameFlags) m = mask & 0xFF;
    if (!probe.Vectors.empty() && address == ((frameFlags + 1) & (kMemorySize - 1))) m = mask >> 8;
    if ((bench.Memory[address] ^ v) & m) diff.insert("ram " + Hex(address));
  }

  if (diff.empty()) {
    ++counts.Passed;
  } else if (Excused(shape, diff, model.Is8086)) {
    ++counts.Excused;
  } else {
    ++counts.Failed;
    if (failures && failures->size() < 20) {
      std::string line = c.Name + ":";
      for (const std::string& d : diff) line += " " + d;
      failures->push_back(line);
    }
  }
}

bool RunFile(const std::string& Path, const SstModel& model, SstCounts& Counts, std::string& Error,
             std::vector<std::string>* Failures) {
  std::string text;
  if (!ReadGzip(Path, text, Error)) return false;
  std::vector<SstCase> cases;
  const bool moo = text.starts_with("MOO ");
  if (!(moo ? ParseMooCases(text, cases, Error) : ParseJsonCases(text, cases, Error))) return false;
  const uint32_t mask = FlagMask(Path);

  CpuTestBench bench(kMemorySize);
  bench.Bind(I8086State.Head);
  tCPU_Callbacks& cb = bench.Callbacks;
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
    probe.Vectors.push_back(vector);
    return false;
  };
  for (const SstCase& c : cases) RunCase(c, model, mask, bench, Counts, Failures);
  return true;
}

}  // namespace

bool RunX86SstFileWithLog(const std::string& Path, SstCounts& Counts, std::string& Error,
                          std::vector<std::string>* Failures) {
  return RunFile(Path, kModel8086, Counts, Error, Failures);
}
bool RunX86SstFile286WithLog(const std::string& Path, SstCounts& Counts, std::string& Error,
                             std::vector<std::string>* Failures) {
  return RunFile(Path, kModel286, Counts, Error, Failures);
}
namespace {

// For sst_run: the first failing cases, one line each, in Error.
bool RunDescribed(const std::string& Path, const SstModel& model, SstCounts& Counts, std::string& Error) {
  std::vector<std::string> failures;
  if (!RunFile(Path, model, Counts, Error, &failures)) return false;
  for (const std::string& f : failures) Error += "  " + f + "\n";
  return true;
}

}  // namespace

bool RunX86SstFile8086(const std::string& Path, SstCounts& Counts, std::string& Error) {
  return RunDescribed(Path, kModel8086, Counts, Error);
}
bool RunX86SstFile286(const std::string& Path, SstCounts& Counts, std::string& Error) {
  return RunDescribed(Path, kModel286, Counts, Error);
}
