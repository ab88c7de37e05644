// Effective-address decoding: the eight 16-bit address forms of the ModRM byte.

#include "cpu/CPU_I8086_Internal.h"

namespace x86 {

namespace {

// Base cycles of the 8086 by rm; a displacement adds 4, the direct address costs 6.
constexpr uint8_t kBaseCycles8086[8] = {7, 8, 8, 7, 5, 5, 5, 5};

// Fetches the displacement and stores the operand address; returns whether one was fetched.
inline void DecodeAddress(unsigned key) {
  S& s = I8086State;
  const unsigned mod = key >> 4, rm = key & 7;
  uint16_t disp = 0;
  if (mod == 1) disp = static_cast<uint16_t>(static_cast<int8_t>(FetchByte()));
  else if (mod == 2) disp = FetchWord();
  uint16_t base;
  uint32_t* seg = s.DataSegRef;
  switch (rm) {
    case 0: base = static_cast<uint16_t>(s.EBX + s.ESI); break;
    case 1: base = static_cast<uint16_t>(s.EBX + s.EDI); break;
    case 2: base = static_cast<uint16_t>(s.EBP + s.ESI); seg = s.StackSegRef; break;
    case 3: base = static_cast<uint16_t>(s.EBP + s.EDI); seg = s.StackSegRef; break;
    case 4: base = static_cast<uint16_t>(s.ESI); break;
    case 5: base = static_cast<uint16_t>(s.EDI); break;
    case 6:
      if (mod == 0) {
        base = FetchWord();
      } else {
        base = static_cast<uint16_t>(s.EBP);
        seg = s.StackSegRef;
      }
      break;
    default: base = static_cast<uint16_t>(s.EBX); break;
  }
  s.OperandSegment = Seg(*seg);
  s.OperandOffset = static_cast<uint16_t>(base + disp);
}

}  // namespace

uint8_t DecodeEA16(unsigned Key) {
  DecodeAddress(Key);
  const unsigned mod = Key >> 4, rm = Key & 7;
  if (mod == 0 && rm == 6) return 6;
  return static_cast<uint8_t>(kBaseCycles8086[rm] + (mod ? 4 : 0));
}

uint8_t DecodeEA286(unsigned Key) {
  DecodeAddress(Key);
  return 1;
}

}  // namespace x86
