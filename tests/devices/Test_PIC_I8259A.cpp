/*
 * Drives a tPIC_i8259A through its command port, data port and request lines, and checks the
 * registers, vectors and priorities that result. Init programs the controller, Raise adds a
 * request, and Acknowledge takes the request that wins; where a line stays in service, an
 * end-of-interrupt command has to follow before lower ones get through. Some tests set ISR, IMR or
 * PriorityBase directly to start from a state that would take many port writes to reach. The last
 * tests save the state as bytes and load it back, or load a damaged copy.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/PIC_I8259A.h"

namespace {

// Writes an initialisation sequence: ICW1 on the command port, the rest on the data port.
void Init(tPIC_i8259A& pic, std::initializer_list<uint8_t> words) {
  // The list must not be empty, and must hold exactly the words that ICW1 announces. With too few
  // the controller stays in its sequence and delivers nothing; one too many is taken as the
  // interrupt mask.
  auto it = words.begin();
  pic.WriteCommand(*it++);
  for (; it != words.end(); ++it) pic.WriteData(*it);
}

struct Ack {
  bool ok;
  uint32_t address;
  uint8_t vector;
};

Ack Acknowledge(tPIC_i8259A& pic) {
  // Starts from zeros, so the fields have known values when there is nothing to acknowledge.
  Ack a{false, 0, 0};
  a.ok = pic.Acknowledge(a.address, a.vector);
  return a;
}

// Requests are counted, and this adds one to the line's count. GetLine drops a count whose IRR bit
// is clear, so a stale count does not add to the new request.
void Raise(tPIC_i8259A& pic, uint8_t line) { pic.SetLine(line, pic.GetLine(line) + 1); }

TEST(PIC_I8259A, PcXtAndPcAtInitialisationGiveVectorsFromIcw2) {
  struct Case {
    const char* name;
    std::initializer_list<uint8_t> words;
    uint8_t line, vector;
  };
  const Case cases[] = {
      {"PC/XT single, ICW4 8086 buffered", {0x13, 0x08, 0x09}, 0, 0x08},
      {"PC/XT keyboard line", {0x13, 0x08, 0x09}, 1, 0x09},
      {"PC/AT master, cascade", {0x11, 0x08, 0x04, 0x01}, 6, 0x0E},
      {"PC/AT slave, cascade", {0x11, 0x70, 0x02, 0x01}, 0, 0x70},
      {"PC/AT slave line 7", {0x11, 0x70, 0x02, 0x01}, 7, 0x77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tPIC_i8259A pic;
    Init(pic, c.words);
    // Shows that the sequence is complete; otherwise the next data write would be another
    // initialisation word and not the mask.
    EXPECT_EQ(pic.InitSequence, 0);
    pic.WriteData(0x00);  // OCW1: everything unmasked
    Raise(pic, c.line);
    const Ack a = Acknowledge(pic);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.vector, c.vector);
    // The address is that of the real-mode interrupt table entry, four bytes for each vector: 77h
    // gives 1DCh.
    EXPECT_EQ(a.address, c.vector * 4u);
    EXPECT_EQ(pic.ISR, 1u << c.line);
  }
}

TEST(PIC_I8259A, InitialisationWithoutIcw4IsIn8080ModeAndNextDataWriteIsTheMask) {
  tPIC_i8259A pic;
  pic.IMR = 0x5A;
  // Bit 4 marks the byte as ICW1. Bit 1 clear asks for ICW3 and bit 0 clear leaves ICW4 out, so
  // two data writes are due.
  pic.WriteCommand(0x14);  // cascade, no ICW4: ICW2 and ICW3 follow
  EXPECT_EQ(pic.InitSequence, tPIC_i8259A::kExpectICW2 | tPIC_i8259A::kExpectICW3);
  EXPECT_EQ(pic.IMR, 0x5A) << "ICW1 leaves the mask";
  pic.WriteData(0x38);
  pic.WriteData(0x00);
  EXPECT_EQ(pic.InitSequence, 0);
  // The third data write falls outside the sequence and goes to the mask, which shows that ICW4
  // was not waited for.
  pic.WriteData(0xF0);
  EXPECT_EQ(pic.IMR, 0xF0);
  EXPECT_EQ(pic.OCW1, 0xF0);
}

TEST(PIC_I8259A, Mode8080CallAddress) {
  struct Case {
    uint8_t icw1, icw2, line;
    uint32_t address;
  };
  const Case cases[] = {
      {0x16, 0x38, 5, 0x3814},  // interval 4: A7-A5 from ICW1, line x 4
      {0x16, 0x38, 0, 0x3800},
      {0xF6, 0x12, 7, 0x12FC},  // A7-A5 = 111
      {0x12, 0x38, 5, 0x3828},  // interval 8: line x 8
      {0xD2, 0x00, 7, 0x00F8},  // A7-A6 from ICW1
      {0xF2, 0x00, 7, 0x00F8},  // interval 8 leaves A5 to the line: ICW1 bit 5 is not used
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    tPIC_i8259A pic;
    Init(pic, {c.icw1, c.icw2});
    Raise(pic, c.line);
    const Ack a = Acknowledge(pic);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.address, c.address);
    // In this mode the vector is just the line number, without a base from ICW2.
    EXPECT_EQ(a.vector, c.line);
  }
}

TEST(PIC_I8259A, CountedRequestsGiveOneAcknowledgeEach) {
  tPIC_i8259A pic;
  // Bit 1 of ICW4 turns automatic EOI on, so three acknowledges can follow one another without an
  // end-of-interrupt command.
  Init(pic, {0x13, 0x08, 0x0B});  // automatic EOI
  for (int i = 0; i < 3; ++i) Raise(pic, 0);
  EXPECT_EQ(pic.GetLine(0), 3u);
  for (int i = 0; i < 3; ++i) {
    // The request bit stays set while the count is above zero and goes out with the last of the
    // three.
    EXPECT_EQ(pic.IRR & 1, 1) << "before acknowledge " << i;
    ASSERT_TRUE(Acknowledge(pic).ok);
  }
  EXPECT_EQ(pic.IRR, 0);
  EXPECT_FALSE(Acknowledge(pic).ok);
  EXPECT_EQ(pic.ISR, 0) << "automatic EOI sets no in-service bit";
}

TEST(PIC_I8259A, GetLineClearsAStaleCountAndResetKeepsCounts) {
  tPIC_i8259A pic;
  pic.SetLine(2, 4);
  pic.Reset();
  EXPECT_EQ(pic.IRR, 0);
  // The field has to be read before GetLine is called, because GetLine itself changes the count.
  EXPECT_EQ(pic.RequestCount[2], 4u) << "reset keeps the counts";
  EXPECT_EQ(pic.GetLine(2), 0u) << "with the IRR bit clear the count is dropped";
}

TEST(PIC_I8259A, LowerPriorityWaitsForEoiUnlessSpecialMask) {
  tPIC_i8259A pic;
  Init(pic, {0x13, 0x08, 0x09});
  Raise(pic, 3);
  ASSERT_EQ(Acknowledge(pic).vector, 0x0B);
  Raise(pic, 5);
  uint8_t line = 0;
  EXPECT_FALSE(pic.HasPendingInterrupt(line)) << "line 5 waits while line 3 is served";
  Raise(pic, 1);
  ASSERT_TRUE(pic.HasPendingInterrupt(line));
  EXPECT_EQ(line, 1) << "a higher priority nests";

  pic.WriteCommand(0x68);  // OCW3: set special mask mode
  pic.WriteData(0x08);     // mask the line in service
  pic.SetLine(1, 0);
  ASSERT_TRUE(pic.HasPendingInterrupt(line));
  EXPECT_EQ(line, 5) << "special mask lets lower priorities in";
  pic.WriteCommand(0x48);  // reset special mask mode
  EXPECT_FALSE(pic.HasPendingInterrupt(line));

  pic.WriteCommand(0x20);  // non-specific EOI ends line 3
  EXPECT_EQ(pic.ISR, 0);
  pic.WriteData(0x00);
  ASSERT_TRUE(pic.HasPendingInterrupt(line));
  EXPECT_EQ(line, 5);
}

TEST(PIC_I8259A, EoiForms) {
  struct Case {
    const char* name;
    uint8_t isr, base, ocw2;
    uint8_t isrAfter, baseAfter;
  };
  const Case cases[] = {
      {"non-specific clears the highest", 0x28, 0, 0x20, 0x20, 0},
      {"non-specific from a rotated base", 0x28, 4, 0x20, 0x08, 4},
      {"specific", 0x28, 0, 0x65, 0x08, 0},
      {"specific of a line not in service", 0x28, 0, 0x62, 0x28, 0},
      {"rotate on non-specific", 0x28, 0, 0xA0, 0x20, 1},
      {"rotate on non-specific wraps modulo 8", 0x80, 7, 0xA0, 0x00, 0},
      {"rotate on non-specific with nothing in service", 0x00, 3, 0xA0, 0x00, 4},
      {"rotate on specific", 0x28, 0, 0xE5, 0x08, 6},
      {"rotate on specific of line 7 wraps", 0x80, 2, 0xE7, 0x00, 0},
      {"set priority", 0x28, 0, 0xC2, 0x28, 3},
      {"set priority line 7 makes line 0 highest", 0x00, 5, 0xC7, 0x00, 0},
      {"no operation", 0x28, 2, 0x40, 0x28, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tPIC_i8259A pic;
    // Sets the registers directly, with no initialisation, so each case starts from exactly the
    // state in the table.
    pic.ISR = c.isr;
    pic.PriorityBase = c.base;
    pic.WriteCommand(c.ocw2);
    EXPECT_EQ(pic.ISR, c.isrAfter);
    EXPECT_EQ(pic.PriorityBase, c.baseAfter);
    EXPECT_EQ(pic.OCW2, c.ocw2);
  }
}

TEST(PIC_I8259A, RotationInAutomaticEoiMakesEveryLineTakeItsTurn) {
  tPIC_i8259A pic;
  Init(pic, {0x13, 0x08, 0x0B});
  pic.WriteCommand(0x80);  // rotate in automatic EOI on
  // All eight lines request at once, so the order of the vectors is decided by priority alone.
  for (uint8_t l = 0; l < 8; ++l) Raise(pic, l);
  std::vector<int> order;
  for (int i = 0; i < 8; ++i) order.push_back(Acknowledge(pic).vector - 0x08);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(pic.PriorityBase, 0) << "after line 7 the base wraps to 0";

  // With rotation, a line just served goes to the bottom: 2 then 1 (not 1 then 2) after 1.
  Raise(pic, 1);
  ASSERT_EQ(Acknowledge(pic).vector, 0x09);
  Raise(pic, 1);
  Raise(pic, 2);
  EXPECT_EQ(Acknowledge(pic).vector, 0x0A);
  EXPECT_EQ(Acknowledge(pic).vector, 0x09);
}

TEST(PIC_I8259A, RotatedPriorityScansFromTheBase) {
  tPIC_i8259A pic;
  Init(pic, {0x13, 0x08, 0x09});
  pic.WriteCommand(0xC4);  // line 4 lowest: base 5
  Raise(pic, 4);
  Raise(pic, 6);
  Raise(pic, 0);
  EXPECT_EQ(Acknowledge(pic).vector, 0x0E);
  pic.WriteCommand(0x20);
  EXPECT_EQ(Acknowledge(pic).vector, 0x08);
  pic.WriteCommand(0x20);
  EXPECT_EQ(Acknowledge(pic).vector, 0x0C);
}

TEST(PIC_I8259A, PollModeAnswersOnReadsAndHoldsInterruptsUntilEoi) {
  tPIC_i8259A pic;
  Init(pic, {0x13, 0x08, 0x09});
  EXPECT_EQ(pic.ReadPoll(), 0) << "outside poll mode";
  pic.WriteCommand(0x0C);  // OCW3 poll
  EXPECT_EQ(pic.ReadPoll(), 0) << "nothing pending";
  Raise(pic, 6);
  Raise(pic, 2);
  EXPECT_EQ(pic.ReadPoll(), 0x82);
  EXPECT_EQ(pic.ReadPoll(), 0x82) << "the read changes nothing";
  uint8_t line = 0;
  EXPECT_FALSE(pic.HasPendingInterrupt(line));
  EXPECT_FALSE(Acknowledge(pic).ok);
  pic.WriteCommand(0x20);
  ASSERT_TRUE(pic.HasPendingInterrupt(line));
  EXPECT_EQ(line, 2);

  pic.WriteCommand(0x0C);
  pic.WriteCommand(0x11);  // ICW1 also ends poll mode
  EXPECT_EQ(pic.Modes & tPIC_i8259A::kPoll, 0);
}

TEST(PIC_I8259A, StatusReadsIrrOrIsrAsSelected) {
  tPIC_i8259A pic;
  Init(pic, {0x13, 0x08, 0x09});
  Raise(pic, 3);
  Raise(pic, 4);
  Acknowledge(pic);
  EXPECT_EQ(pic.ReadStatus(), 0) << "nothing selected";
  pic.WriteCommand(0x0A);
  EXPECT_EQ(pic.ReadStatus(), 0x10);
  pic.WriteCommand(0x0B);
  EXPECT_EQ(pic.ReadStatus(), 0x08);
  pic.WriteCommand(0x0C);  // poll keeps the selection
  EXPECT_EQ(pic.ReadStatus(), 0x08);
}

TEST(PIC_I8259A, MaskedAndInitialisingControllersDeliverNothing) {
  tPIC_i8259A pic;
  Init(pic, {0x13, 0x08, 0x09});
  pic.WriteData(0x01);
  Raise(pic, 0);
  uint8_t line = 0;
  EXPECT_FALSE(pic.HasPendingInterrupt(line));
  pic.WriteCommand(0x13);
  pic.IMR = 0;
  EXPECT_FALSE(pic.HasPendingInterrupt(line)) << "during the initialisation sequence";
}

std::vector<uint8_t> Save(tPIC_i8259A& pic) {
  // Eight spare bytes let a chunk that is too long show up in the writer's position instead of
  // failing for lack of room. The vector is then cut to what was written.
  std::vector<uint8_t> bytes(tPIC_i8259A::kStateSize + 8, 0xEE);
  platform::ByteWriter w(bytes);
  EXPECT_TRUE(pic.SaveState(w));
  EXPECT_EQ(w.position(), tPIC_i8259A::kStateSize);
  bytes.resize(w.position());
  return bytes;
}

TEST(PIC_I8259A, StateChunkIs64BytesInItsLayout) {
  tPIC_i8259A pic;
  Init(pic, {0x11, 0x70, 0x02, 0x03});
  pic.WriteData(0xA5);
  // Four different bytes, so the byte order of the saved count can be seen.
  pic.SetLine(1, 0x01020304);
  pic.SetLine(7, 2);
  pic.WriteCommand(0x0B);
  const std::vector<uint8_t> bytes = Save(pic);
  // Sixteen identifier bytes and then the version byte; LoadState refuses a chunk in which either
  // is changed.
  const uint8_t head[17] = {0xBD, 0xBB, 0xE5, 0x4C, 0x9C, 0x61, 0x45, 0x61, 0xBE,
                            0x2D, 0x21, 0xD7, 0xF7, 0xFF, 0xBA, 0x2A, 0x00};
  EXPECT_TRUE(std::equal(head, head + 17, bytes.begin()));
  // IRR ISR IMR modes base vector ICW1-4 OCW1-3 sequence select
  const uint8_t regs[15] = {0x82, 0, 0xA5, 0x02, 0, 0x70, 0x11, 0x70, 0x02, 0x03, 0xA5, 0, 0x0B, 0, 3};
  EXPECT_TRUE(std::equal(regs, regs + 15, bytes.begin() + 17));
  EXPECT_EQ(bytes[32 + 4], 0x04);
  EXPECT_EQ(bytes[32 + 7], 0x01);
  EXPECT_EQ(bytes[32 + 28], 0x02);

  tPIC_i8259A loaded;
  platform::ByteReader r(bytes);
  ASSERT_TRUE(loaded.LoadState(r));
  // Saving the loaded controller again compares the whole state at once, the counts included.
  EXPECT_EQ(Save(loaded), bytes);
}

TEST(PIC_I8259A, LoadRefusesAForeignOrShortChunk) {
  tPIC_i8259A pic;
  Init(pic, {0x13, 0x08, 0x09});
  pic.SetLine(0, 5);
  std::vector<uint8_t> good = Save(pic);

  struct Case {
    const char* name;
    size_t index;  // byte changed, or the length kept
    bool truncate;
  };
  // A cut at 40 bytes keeps the header and registers whole but only two of the eight counts, so
  // the failure comes late in the chunk.
  const Case cases[] = {{"identifier", 3, false}, {"version", 16, false}, {"truncated", 40, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    if (c.truncate)
      bad.resize(c.index);
    else
      bad[c.index] ^= 1;
    tPIC_i8259A target;
    // Values unlike those in the chunk and unlike a reset controller, so the checks can tell a
    // reset from a partial load or from nothing having happened.
    target.SetLine(3, 9);
    target.IMR = 0x77;
    platform::ByteReader r(bad);
    EXPECT_FALSE(target.LoadState(r));
    EXPECT_EQ(target.IMR, 0) << "the controller is reset";
    EXPECT_EQ(target.RequestCount[3], 9u) << "its counts stay";
  }
}

}  // namespace
