#pragma once
// One i8259A programmable interrupt controller: eight request lines that count their pending
// requests, rotating priority, automatic EOI, special mask and poll mode. It answers the
// processor's interrupt acknowledge with an 8080 CALL address or an 8086 vector.

#include <cstddef>
#include <cstdint>

#include "platform/ByteStream.h"

class tPIC_i8259A {
 public:
  static constexpr size_t kStateSize = 64;

  // Modes bits.
  static constexpr uint8_t kRotateInAutoEOI = 0x01;
  static constexpr uint8_t kAutoEOI = 0x02;
  static constexpr uint8_t kSpecialMask = 0x04;
  static constexpr uint8_t kPoll = 0x08;

  // Initialisation sequence bits: the command words still expected.
  static constexpr uint8_t kExpectICW2 = 0x01;
  static constexpr uint8_t kExpectICW3 = 0x02;
  static constexpr uint8_t kExpectICW4 = 0x04;

  tPIC_i8259A() { Reset(); }

  void Reset();
  void SetLine(uint8_t Line, uint32_t Count);
  uint32_t GetLine(uint8_t Line);
  void WriteCommand(uint8_t Value);  // A0 = 0
  void WriteData(uint8_t Value);     // A0 = 1
  uint8_t ReadPoll() const;          // A0 = 0
  uint8_t ReadStatus() const;        // A0 = 1
  bool HasPendingInterrupt(uint8_t& Line) const;
  // Whether a line is requested, unmasked and not in service: without one an acknowledge
  // answers no and changes nothing.
  bool MayDeliver() const { return (IRR & ~IMR & ~ISR) != 0; }
  // Most acknowledges (one after every slice end) find no line to serve: those cost no call.
  bool Acknowledge(uint32_t& Address, uint8_t& Vector) { return MayDeliver() && AcknowledgeRequest(Address, Vector); }
  bool SaveState(platform::ByteWriter& Stream);
  bool LoadState(platform::ByteReader& Stream);

  uint8_t IRR, ISR, IMR, Modes, PriorityBase, VectorCopy;
  uint8_t ICW1, ICW2, ICW3, ICW4, OCW1, OCW2, OCW3;
  uint8_t InitSequence, ReadSelect;
  uint32_t RequestCount[8] = {};

 private:
  void WriteICW1(uint8_t Value);
  void WriteOCW2(uint8_t Value);
  void WriteOCW3(uint8_t Value);
  int HighestInService() const;  // -1 when no line is in service
  bool FindRequest(uint8_t& Line) const;
  bool AcknowledgeRequest(uint32_t& Address, uint8_t& Vector);
  uint8_t Distance(uint8_t Line) const { return (Line - PriorityBase) & 7; }
  void RotateAfter(uint8_t Line) { PriorityBase = (Line + 1) & 7; }
  template <class Io>
  void Fields(Io& io);
};
