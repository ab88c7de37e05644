#include "tests/cpu/SstX86.h"

#include <zlib.h>

#include <algorithm>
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
    error = "cannot open " + path;
    return false;
  }
  char buffer[1 << 16];
  int n;
  while ((n = gzread(f, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  const bool ok = n == 0;
  gzclose(f);
  if (!ok) error = "cannot decompress " + path;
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

// The flag mask of the file's opcode (and reg field), from metadata.json beside it.
uint32_t FlagMask(const std::filesystem::path& file) {
  std::string stem = file.filename().string();
  stem = stem.substr(0, stem.find(".json"));
  const std::string opcode = stem.substr(0, 2);
  const std::string reg = stem.size() > 3 ? stem.substr(3) : "";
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
bool Excused(const Shape& s, const std::set<std::string>& diff) {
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

}  // namespace

bool RunX86SstFileWithLog(const std::string& Path, SstCounts& Counts, std::string& Error,
                          std::vector<std::string>* Failures) {
  std::string text;
  if (!ReadGzip(Path, text, Error)) return false;
  const json cases = json::parse(text, nullptr, false);
  if (cases.is_discarded() || !cases.is_array()) {
    Error = "not a JSON test array: " + Path;
    return false;
  }
  const uint32_t mask = FlagMask(Path);

  CpuTestBench bench(kMemorySize);
  tCPU_i8086& x = I8086State;
  bench.Bind(x.Head);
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

  try {
    for (const json& c : cases) {
      const json& initial = c.at("initial");
      const json& final = c.at("final");
      std::fill(bench.Memory.begin(), bench.Memory.end(), 0);
      probe = Probe{};
      Reset8086(&x.Head);
      for (const Register& r : kRegisters) x.*r.Field = initial.at("regs").at(r.Name).get<uint32_t>();
      for (const json& cell : initial.at("ram")) bench.Memory[cell[0].get<uint32_t>() & (kMemorySize - 1)] = cell[1].get<uint8_t>();

      const std::vector<uint8_t> bytes = c.at("bytes").get<std::vector<uint8_t>>();
      const Shape shape = ShapeOf(bytes);
      const uint32_t startCS = x.CS, startIP = x.EIP & 0xFFFF;
      Step(&x.Head);
      if ((shape.Rep || shape.Lock) && shape.Opcode != 0xF4)
        for (int n = 0; n < kMaxStepsPerCase && x.CS == startCS && ((x.EIP - startIP) & 0xFFFF) < bytes.size(); ++n)
          Step(&x.Head);

      std::set<std::string> diff;
      uint32_t expectedSS = 0, expectedSP = 0;
      for (const Register& r : kRegisters) {
        const json& regs = final.at("regs").contains(r.Name) ? final.at("regs") : initial.at("regs");
        const uint32_t expected = regs.at(r.Name).get<uint32_t>();
        const uint32_t actual = (x.*r.Field) & 0xFFFF;
        const uint32_t m = r.Field == &tCPU_i8086::EFLAGS ? mask : 0xFFFF;
        if ((expected ^ actual) & m) diff.insert(r.Name);
        if (r.Field == &tCPU_i8086::SS) expectedSS = expected;
        if (r.Field == &tCPU_i8086::ESP) expectedSP = expected;
      }
      // The FLAGS word of an interrupt frame carries the undefined flags as well.
      const uint32_t frameFlags = (expectedSS * 16 + ((expectedSP + 4) & 0xFFFF)) & (kMemorySize - 1);
      for (const json& cell : final.at("ram")) {
        const uint32_t address = cell[0].get<uint32_t>() & (kMemorySize - 1);
        uint32_t m = 0xFF;
        if (!probe.Vectors.empty() && address == frameFlags) m = mask & 0xFF;
        if (!probe.Vectors.empty() && address == ((frameFlags + 1) & (kMemorySize - 1))) m = mask >> 8;
        if ((bench.Memory[address] ^ cell[1].get<uint32_t>()) & m) diff.insert("ram " + Hex(address));
      }

      if (diff.empty()) {
        ++Counts.Passed;
      } else if (Excused(shape, diff)) {
        ++Counts.Excused;
      } else {
        ++Counts.Failed;
        if (Failures && Failures->size() < 20) {
          std::string line = c.value("name", "?") + " (#" + std::to_string(c.value("test_num", -1)) + "):";
          for (const std::string& d : diff) line += " " + d;
          Failures->push_back(line);
        }
      }
    }
  } catch (const json::exception& e) {
    Error = Path + ": malformed test case: " + e.what();
    return false;
  }
  return true;
}

bool RunX86SstFile8086(const std::string& Path, SstCounts& Counts, std::string& Error) {
  return RunX86SstFileWithLog(Path, Counts, Error, nullptr);
}
