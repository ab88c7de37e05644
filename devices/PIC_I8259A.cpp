/*
 * Keeps the controller as register bytes plus a count of pending requests for each line. SetLine
 * raises or drops requests, and processor writes are decoded by their bits and by the words
 * InitSequence still expects. An acknowledge picks a line through FindRequest, takes one request
 * off its count and marks it in service unless automatic EOI is on. PriorityBase names the line of
 * highest priority, where the searches start. After an ICW1 no line is offered until the words it
 * calls for have arrived.
 */
#include "devices/PIC_I8259A.h"

#include <algorithm>

namespace {

constexpr uint8_t kChunkId[16] = {0xBD, 0xBB, 0xE5, 0x4C, 0x9C, 0x61, 0x45, 0x61,
                                  0xBE, 0x2D, 0x21, 0xD7, 0xF7, 0xFF, 0xBA, 0x2A};
constexpr uint8_t kChunkVersion = 0;

}  // namespace

// RequestCount is left alone; LoadState relies on this to keep the counts when it refuses a chunk.
void tPIC_i8259A::Reset() {
  IRR = ISR = IMR = Modes = PriorityBase = VectorCopy = 0;
  ICW1 = ICW2 = ICW3 = ICW4 = OCW1 = OCW2 = OCW3 = 0;
  InitSequence = ReadSelect = 0;
}

// Sets the count and the IRR bit together, since a line is requested exactly while its count is
// not zero.
void tPIC_i8259A::SetLine(uint8_t Line, uint32_t Count) {
  Line &= 7;
  RequestCount[Line] = Count;
  if (Count != 0)
    IRR |= 1u << Line;
  else
    IRR &= ~(1u << Line);
}

uint32_t tPIC_i8259A::GetLine(uint8_t Line) {
  Line &= 7;
  if (!(IRR & (1u << Line))) RequestCount[Line] = 0;
  return RequestCount[Line];
}

void tPIC_i8259A::WriteCommand(uint8_t Value) {
  // Bit 4 alone marks an ICW1, so both 0x10 and 0x18 reach the default case.
  switch (Value & 0x18) {
    case 0x00: WriteOCW2(Value); break;
    case 0x08: WriteOCW3(Value); break;
    default: WriteICW1(Value); break;
  }
}

void tPIC_i8259A::WriteData(uint8_t Value) {
  // The order of these tests is the order in which the words arrive; once none is expected, a
  // write sets the interrupt mask.
  if (InitSequence & kExpectICW2) {
    InitSequence &= ~kExpectICW2;
    ICW2 = VectorCopy = Value;
  } else if (InitSequence & kExpectICW3) {
    InitSequence &= ~kExpectICW3;
    ICW3 = Value;
  } else if (InitSequence & kExpectICW4) {
    InitSequence &= ~kExpectICW4;
    ICW4 = Value;
    Modes = (Modes & ~kAutoEOI) | (Value & kAutoEOI);
  } else {
    OCW1 = IMR = Value;
  }
}

// Restarts initialisation but keeps IRR, IMR and PriorityBase, so requests already raised survive
// it.
void tPIC_i8259A::WriteICW1(uint8_t Value) {
  ICW1 = Value;
  ICW2 = ICW3 = ICW4 = 0;
  ISR = 0;
  Modes = 0;
  InitSequence = kExpectICW2;
  if (!(Value & 0x02)) InitSequence |= kExpectICW3;  // cascade mode: ICW3 follows
  if (Value & 0x01) InitSequence |= kExpectICW4;
}

void tPIC_i8259A::WriteOCW2(uint8_t Value) {
  OCW2 = Value;
  const uint8_t line = Value & 7;
  switch (Value & 0xF8) {
    case 0x00: Modes &= ~kRotateInAutoEOI; break;
    case 0x80: Modes |= kRotateInAutoEOI; break;
    case 0x20: {  // non-specific EOI
      Modes &= ~kPoll;
      const int served = HighestInService();
      if (served >= 0) {
        ISR &= ~(1u << served);
        if (Modes & kRotateInAutoEOI) RotateAfter(static_cast<uint8_t>(served));
      }
      break;
    }
    case 0x60:  // specific EOI
      ISR &= ~(1u << line);
      if (Modes & kRotateInAutoEOI) RotateAfter(line);
      break;
    case 0xA0: {  // rotate on non-specific EOI
      Modes &= ~kPoll;
      const int served = HighestInService();
      if (served >= 0) ISR &= ~(1u << served);
      RotateAfter(PriorityBase);
      break;
    }
    case 0xE0:  // rotate on specific EOI
      ISR &= ~(1u << line);
      RotateAfter(line);
      break;
    case 0xC0:  // set priority: the named line becomes the lowest
      RotateAfter(line);
      break;
    default: break;
  }
}

void tPIC_i8259A::WriteOCW3(uint8_t Value) {
  OCW3 = Value;
  const uint8_t op = Value & 7;
  if (op == 2 || op == 3)
    ReadSelect = op;
  else if (op >= 4)
    Modes |= kPoll;
  // Bit 6 permits the change and bit 5 gives the new value: 0x68 turns special mask on, 0x48 turns
  // it off, and 0x28 leaves it alone.
  if (Value & 0x40) Modes = (Modes & ~kSpecialMask) | ((Value & 0x20) ? kSpecialMask : 0);
}

int tPIC_i8259A::HighestInService() const {
  for (uint8_t i = 0; i < 8; ++i) {
    const uint8_t line = (PriorityBase + i) & 7;
    if (ISR & (1u << line)) return line;
  }
  return -1;
}

bool tPIC_i8259A::FindRequest(uint8_t& Line) const {
  const uint8_t candidates = IRR & ~IMR & ~ISR;
  if (candidates == 0) return false;
  uint8_t found = 0;
  for (uint8_t i = 0; i < 8; ++i) {
    found = (PriorityBase + i) & 7;
    if (candidates & (1u << found)) break;
  }
  if (!(Modes & kSpecialMask)) {
    const int served = HighestInService();
    if (served >= 0 && Distance(static_cast<uint8_t>(served)) < Distance(found)) return false;
  }
  Line = found;
  return true;
}

bool tPIC_i8259A::HasPendingInterrupt(uint8_t& Line) const {
  if (InitSequence != 0 || (Modes & kPoll)) return false;
  return FindRequest(Line);
}

uint8_t tPIC_i8259A::ReadPoll() const {
  uint8_t line = 0;
  if (!(Modes & kPoll) || !FindRequest(line)) return 0;
  return 0x80 | line;
}

uint8_t tPIC_i8259A::ReadStatus() const {
  if (ReadSelect == 2) return IRR;
  if (ReadSelect == 3) return ISR;
  return 0;
}

bool tPIC_i8259A::AcknowledgeRequest(uint32_t& Address, uint8_t& Vector) {
  uint8_t line = 0;
  if (!HasPendingInterrupt(line)) return false;
  if (RequestCount[line] > 0) --RequestCount[line];
  // The request stays up until its count runs out, so SetLine(3, 2) leads to two acknowledges.
  if (RequestCount[line] == 0) IRR &= ~(1u << line);
  if (ICW4 & 0x01) {  // 8086 mode: a vector number
    Vector = static_cast<uint8_t>(ICW2 + line);
    Address = static_cast<uint32_t>(Vector) * 4;
  } else {  // 8080 mode: the address of the CALL the controller puts on the bus
    Vector = line;
    // Interval 4 takes A7-A5 from ICW1; interval 8 needs A5 for the line and takes A7-A6 only.
    const bool interval4 = ICW1 & 0x04;
    Address = (ICW1 & (interval4 ? 0xE0u : 0xC0u)) | (static_cast<uint32_t>(ICW2) << 8);
    Address += interval4 ? line * 4u : line * 8u;
  }
  if (!(Modes & kAutoEOI))
    ISR |= 1u << line;
  else if (Modes & kRotateInAutoEOI)
    RotateAfter(line);
  return true;
}

// Serves both saving and loading, so the order of these calls is the stored layout.
template <class Io>
void tPIC_i8259A::Fields(Io& io) {
  io(IRR);
  io(ISR);
  io(IMR);
  io(Modes);
  io(PriorityBase);
  io(VectorCopy);
  io(ICW1);
  io(ICW2);
  io(ICW3);
  io(ICW4);
  io(OCW1);
  io(OCW2);
  io(OCW3);
  io(InitSequence);
  io(ReadSelect);
  io(RequestCount);
}

bool tPIC_i8259A::SaveState(platform::ByteWriter& Stream) {
  Stream.bytes(kChunkId, sizeof(kChunkId));
  Stream(kChunkVersion);
  Fields(Stream);
  return Stream.ok();
}

bool tPIC_i8259A::LoadState(platform::ByteReader& Stream) {
  Reset();
  uint8_t id[sizeof(kChunkId)] = {};
  Stream.bytes(id, sizeof(id));
  // The identifier is checked before any field is read, so a foreign chunk leaves the controller
  // reset.
  if (!Stream.ok() || !std::equal(id, id + sizeof(id), kChunkId)) return false;
  uint8_t version = 0xFF;
  Stream(version);
  if (!Stream.ok() || version != kChunkVersion) return false;
  // Read into a copy so a truncated chunk leaves the controller reset, its counts as they were.
  tPIC_i8259A loaded = *this;
  loaded.Fields(Stream);
  if (!Stream.ok()) return false;
  *this = loaded;
  return true;
}
