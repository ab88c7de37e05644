/*
 * Round-trips plain fields through the byte reader, writer and counter and checks the exact bytes,
 * the running position and the ok() flag. One field list, Fields, serves all three stream kinds,
 * so writing, reading and measuring follow the same order. The failure tests run a stream past its
 * end, and the last tests cover a writer that grows its vector and fields of zero length.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/ByteStream.h"

namespace {

struct Record {
  uint8_t a = 0;
  uint16_t b = 0;
  uint32_t c = 0;
  int16_t d = 0;
  uint8_t e[3] = {};
};

// The order of these calls is the stored layout: 1 + 2 + 4 + 2 + 3 = 12 bytes with no padding
// between fields. Each call takes a reference, so a reader can fill the same record that a writer
// only looks at.
template <class Io>
void Fields(Io& io, Record& r) {
  io(r.a);
  io(r.b);
  io(r.c);
  io(r.d);
  io(r.e);
}

TEST(ByteStream, FieldListWritesLittleEndianAndReadsBack) {
  Record r{0x01, 0x0302, 0x07060504, -2, {9, 8, 7}};
  std::vector<uint8_t> bytes(12);
  platform::ByteWriter w(bytes);
  Fields(w, r);
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 0xFE, 0xFF, 9, 8, 7}));
  Record back;
  platform::ByteReader rd(bytes);
  Fields(rd, back);
  ASSERT_TRUE(rd.ok());
  EXPECT_EQ(back.c, r.c);
  EXPECT_EQ(back.d, -2);
  platform::ByteCounter count;
  Fields(count, r);
  EXPECT_EQ(count.size(), 12u);
}

TEST(ByteStream, OverrunFailsAndLeavesTheFieldAlone) {
  const std::vector<uint8_t> bytes = {1, 2, 3};
  platform::ByteReader rd(bytes);
  uint16_t x = 0;
  uint32_t y = 0xDEADBEEF;
  // x takes bytes 1 and 2, giving 0x0201; one byte is left where y needs four, so y must keep its
  // marker value.
  rd(x);
  rd(y);
  EXPECT_FALSE(rd.ok());
  EXPECT_EQ(x, 0x0201);
  EXPECT_EQ(y, 0xDEADBEEFu);
  std::vector<uint8_t> out(1);
  platform::ByteWriter w(out);
  w(uint16_t{5});
  EXPECT_FALSE(w.ok());
}

TEST(ByteStream, AnAppendingWriterGrowsWithItsFields) {
  std::vector<uint8_t> out = {0xAA};
  // Appending starts after what the vector already holds, so position() counts the leading 0xAA
  // too: 1 + 12 + 100000.
  platform::ByteWriter w = platform::ByteWriter::Appending(out);
  Record r{0x01, 0x0302, 0x07060504, -2, {9, 8, 7}};
  Fields(w, r);
  const std::vector<uint8_t> big(100000, 0x5A);
  w.bytes(big.data(), big.size());
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(w.position(), 1 + 12 + big.size());
  ASSERT_EQ(out.size(), w.position());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 13),
            (std::vector<uint8_t>{0xAA, 1, 2, 3, 4, 5, 6, 7, 0xFE, 0xFF, 9, 8, 7}));
  EXPECT_EQ(out.back(), 0x5A);
}

// An empty field, such as a machine's ROM before any is loaded, has no buffer behind it.
TEST(ByteStream, AnEmptyFieldNeedsNoBuffer) {
  std::vector<uint8_t> out;
  platform::ByteWriter w = platform::ByteWriter::Appending(out);
  w.bytes(nullptr, 0);
  EXPECT_TRUE(w.ok());
  EXPECT_TRUE(out.empty());
  platform::ByteReader r(out);
  r.bytes(nullptr, 0);
  EXPECT_TRUE(r.ok());
}

}  // namespace
