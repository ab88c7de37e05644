// x87 instructions of the 80286 and 80386 models, carried out on the host's own x87 unit.
// Between instructions the whole coprocessor state lives in FPUImage (the 108-byte FSAVE
// layout). Each instruction saves the host state, loads the image with every exception
// masked, executes the same instruction (memory operands through a host buffer), saves
// the result and restores the host state, so the host never traps and never sees guest
// state. An exception the guest's control word leaves unmasked stops the instruction: the
// image keeps its old state and no memory operand is written.

#include <cstring>
#include <utility>

#include "cpu/CPU_I8086_Internal.h"

namespace x86 {

namespace {

constexpr size_t kImageBytes = 108;
constexpr uint16_t kExceptionFlags = 0x3F;

struct alignas(16) HostImage {
  uint8_t Bytes[kImageBytes];
};

using HostOp = void (*)(void* operand);

#if defined(__x86_64__) || defined(__i386__)
// The instruction itself: a register form as its two bytes, a memory form with its ModRM
// rewritten to address the host buffer through [rax].
template <int Op, int ModRM>
void RegisterForm(void*) {
  asm volatile(".byte %c0, %c1" ::"i"(Op), "i"(ModRM) : "memory");
}
template <int Op, int Reg>
void MemoryForm(void* operand) {
  asm volatile(".byte %c1, %c2" ::"a"(operand), "i"(Op), "i"(Reg << 3) : "memory");
}

template <int Op, size_t... M>
constexpr std::array<HostOp, 64> RegisterRow(std::index_sequence<M...>) {
  return {RegisterForm<Op, 0xC0 + static_cast<int>(M)>...};
}
template <int Op, size_t... R>
constexpr std::array<HostOp, 8> MemoryRow(std::index_sequence<R...>) {
  return {MemoryForm<Op, static_cast<int>(R)>...};
}
template <size_t... O>
constexpr std::array<std::array<HostOp, 64>, 8> RegisterTable(std::index_sequence<O...>) {
  return {RegisterRow<0xD8 + static_cast<int>(O)>(std::make_index_sequence<64>())...};
}
template <size_t... O>
constexpr std::array<std::array<HostOp, 8>, 8> MemoryTable(std::index_sequence<O...>) {
  return {MemoryRow<0xD8 + static_cast<int>(O)>(std::make_index_sequence<8>())...};
}
constexpr auto kRegisterForms = RegisterTable(std::make_index_sequence<8>());
constexpr auto kMemoryForms = MemoryTable(std::make_index_sequence<8>());

inline void HostSave(HostImage& image) { asm volatile("fnsave %0" : "=m"(image)::"memory"); }
inline void HostRestore(const HostImage& image) { asm volatile("frstor %0" ::"m"(image) : "memory"); }
#else
#error "the x87 instructions run on the host's x87 unit"
#endif

inline uint16_t ImageWord(const uint8_t* image, size_t at) { return static_cast<uint16_t>(image[at] | image[at + 1] << 8); }
inline void SetImageWord(uint8_t* image, size_t at, uint16_t v) {
  image[at] = static_cast<uint8_t>(v);
  image[at + 1] = static_cast<uint8_t>(v >> 8);
}
constexpr size_t kControlWord = 0, kStatusWord = 4, kTagWord = 8;

// Runs one instruction on the image; false when an unmasked exception stopped it.
bool RunOnHost(HostOp op, void* operand, bool checkExceptions) {
  uint8_t* image = St().FPUImage;
  HostImage host, work;
  HostSave(host);
  std::memcpy(work.Bytes, image, kImageBytes);
  const uint16_t control = ImageWord(image, kControlWord);
  SetImageWord(work.Bytes, kControlWord, control | kExceptionFlags);
  // A pending-exception summary (ES, B) from a stored image would make the host trap.
  SetImageWord(work.Bytes, kStatusWord, ImageWord(image, kStatusWord) & 0x7F7F);
  HostRestore(work);
  op(operand);
  HostSave(work);
  HostRestore(host);
  const uint16_t status = ImageWord(work.Bytes, kStatusWord);
  if (checkExceptions && (status & ~control & kExceptionFlags)) return false;
  // The guest's control word and pointer fields stay; the host's pointers mean nothing here.
  SetImageWord(work.Bytes, kControlWord, control);
  std::memcpy(work.Bytes + 12, image + 12, 16);
  std::memcpy(image, work.Bytes, kImageBytes);
  return true;
}

// Memory forms by opcode and reg field.
enum Form : uint8_t { kLoad, kStore, kOperandOnly, kIgnored, kLoadControl, kStoreControl, kStoreStatus };
struct MemoryForm_ {
  Form Kind;
  uint8_t Width;
};
constexpr MemoryForm_ L4{kLoad, 4}, L8{kLoad, 8}, L2{kLoad, 2}, L10{kLoad, 10}, S4{kStore, 4}, S8{kStore, 8},
    S2{kStore, 2}, S10{kStore, 10}, OO{kOperandOnly, 0}, IG{kIgnored, 0}, LCW{kLoadControl, 2},
    SCW{kStoreControl, 2}, SSW{kStoreStatus, 2};
constexpr MemoryForm_ kMemory[8][8] = {
    {L4, L4, L4, L4, L4, L4, L4, L4},         // D8 m32 real
    {L4, OO, S4, S4, OO, LCW, OO, SCW},       // D9
    {L4, L4, L4, L4, L4, L4, L4, L4},         // DA m32 integer
    {L4, IG, S4, S4, IG, L10, IG, S10},       // DB
    {L8, L8, L8, L8, L8, L8, L8, L8},         // DC m64 real
    {L8, IG, S8, S8, OO, IG, OO, SSW},        // DD
    {L2, L2, L2, L2, L2, L2, L2, L2},         // DE m16 integer
    {L2, IG, S2, S2, L10, L8, S10, S8},       // DF
};

// The operand moves in dword pieces and a final word, lowest part first.
void ReadOperandBytes(uint8_t* buffer, unsigned width) {
  S& s = St();
  const uint32_t offset = s.OperandOffset;
  for (unsigned at = 0; at < width;) {
    s.OperandOffset = offset + at;
    const unsigned piece = width - at >= 4 ? 4 : 2;
    const uint32_t v = piece == 4 ? ReadOperand<4>() : ReadOperand<2>();
    for (unsigned k = 0; k < piece; ++k) buffer[at + k] = static_cast<uint8_t>(v >> (8 * k));
    at += piece;
  }
  s.OperandOffset = offset;
}
void WriteOperandBytes(const uint8_t* buffer, unsigned width) {
  S& s = St();
  const uint32_t offset = s.OperandOffset;
  for (unsigned at = 0; at < width;) {
    s.OperandOffset = offset + at;
    const unsigned piece = width - at >= 4 ? 4 : 2;
    uint32_t v = 0;
    for (unsigned k = 0; k < piece; ++k) v |= uint32_t{buffer[at + k]} << (8 * k);
    if (piece == 4) WriteOperand<4>(v);
    else WriteOperand<2>(v);
    at += piece;
  }
  s.OperandOffset = offset;
}

void MemoryInstruction(unsigned row, uint8_t modrm) {
  uint8_t* image = St().FPUImage;
  const unsigned reg = RegField(modrm);
  const MemoryForm_ form = kMemory[row][reg];
  // The operand's bytes are consumed before anything can stop the instruction, also for
  // the reserved forms, so that no displacement byte runs as code.
  uint32_t ea;
  DecodeRM<2>(modrm, ea);
  if (form.Kind == kIgnored) return;
  alignas(16) uint8_t buffer[16] = {};
  switch (form.Kind) {
    case kLoad:
      ReadOperandBytes(buffer, form.Width);
      RunOnHost(kMemoryForms[row][reg], buffer, true);
      break;
    case kStore:
      if (RunOnHost(kMemoryForms[row][reg], buffer, true)) WriteOperandBytes(buffer, form.Width);
      break;
    case kLoadControl: SetImageWord(image, kControlWord, static_cast<uint16_t>(ReadOperand<2>())); break;
    case kStoreControl: WriteOperand<2>(ImageWord(image, kControlWord)); break;
    case kStoreStatus: WriteOperand<2>(ImageWord(image, kStatusWord)); break;
    default: break;  // operand only
  }
}

// Reserved encodings that act as other instructions are run as those instructions.
uint16_t Canonical(unsigned row, uint8_t modrm) {
  const unsigned op = 0xD8 + row, i = modrm & 7, group = modrm & 0xF8;
  if (op == 0xD9 && group == 0xD8) return 0xDDD8 + i;
  if (op == 0xDC && group == 0xD0) return 0xD8D0 + i;
  if (op == 0xDC && group == 0xD8) return 0xD8D8 + i;
  if (op == 0xDD && group == 0xC8) return 0xD9C8 + i;
  if (op == 0xDE && group == 0xD0) return 0xD8D8 + i;
  return static_cast<uint16_t>(op << 8 | modrm);
}

bool IgnoredRegisterForm(unsigned op, uint8_t modrm) {
  switch (op) {
    case 0xD9:
      return (modrm >= 0xD1 && modrm <= 0xD7) || modrm == 0xE2 || modrm == 0xE3 || modrm == 0xE6 || modrm == 0xE7 ||
             modrm == 0xEF;
    case 0xDA: return modrm != 0xE9;
    case 0xDB: return modrm != 0xE2 && modrm != 0xE3;
    case 0xDD: return modrm >= 0xF0;
    case 0xDE: return (modrm & 0xF8) == 0xD8 && modrm != 0xD9;
    case 0xDF: return modrm != 0xE0;
    default: return false;
  }
}

void RegisterInstruction(unsigned row, uint8_t modrm) {
  S& s = St();
  uint8_t* image = s.FPUImage;
  const unsigned op = 0xD8 + row;
  if (IgnoredRegisterForm(op, modrm)) return;
  if (op == 0xDF) {  // FSTSW AX
    s.EAX = (s.EAX & 0xFFFF0000u) | ImageWord(image, kStatusWord);
    return;
  }
  if (op == 0xDB && modrm == 0xE2) {  // FCLEX
    SetImageWord(image, kStatusWord, ImageWord(image, kStatusWord) & 0x7F00);
    return;
  }
  if (op == 0xDB && modrm == 0xE3) {  // FINIT
    SetImageWord(image, kControlWord, 0x037F);
    SetImageWord(image, kStatusWord, 0);
    SetImageWord(image, kTagWord, 0xFFFF);
    return;
  }
  const uint16_t canonical = Canonical(row, modrm);
  RunOnHost(kRegisterForms[(canonical >> 8) - 0xD8][(canonical & 0xFF) - 0xC0], nullptr, true);
}

}  // namespace

}  // namespace x86

using namespace x86;

void EscCoprocessor(tCPU_StateHead* State, uint8_t Opcode) {
  S& s = St();
  const unsigned key = Opcode | s.OperandSize;
  try {
    if (key >= 0xD8 && key <= 0xDF) {
      const uint8_t modrm = FetchByte();
      if (modrm >= 0xC0) RegisterInstruction(key - 0xD8, modrm);
      else MemoryInstruction(key - 0xD8, modrm);
    } else if (key != 0x9B) {
      ExtensionSlot(Cb(), kSlotUnknownOpcode)(State, Opcode);
    }
  } catch (...) {
  }
  s.Head.LastCycles = 5;
}
