/*
 * Checks the colour, rectangle, text, scaling and cursor helpers against values worked out by
 * hand. The cases are independent of one another except through the cursor query, a hook shared by
 * the whole process: its test clears the hook before starting and again at the end, so that no
 * later code meets the scripted answer.
 */
#include <gtest/gtest.h>

#include "lumo/LumoCommon.h"
#include "lumo/LumoMath.h"
#include "platform/CursorInfo.h"

namespace {

TEST(LumoCommon, ColourPackingAndConversion) {
  EXPECT_EQ(RGBToQuad(255, 128, 1), 0x00FF8001u);
  EXPECT_EQ(SwapRedBlue(0x000000FFu), 0x00FF0000u);
  // The top byte is dropped, not carried over: 0x12 vanishes while 0x34 and 0x78 change places.
  EXPECT_EQ(SwapRedBlue(0x12345678u), 0x00785634u);
  EXPECT_EQ(Luminance(0x00FFFFFFu), 255);
  EXPECT_EQ(Luminance(0x00FF0000u), 76);
  EXPECT_EQ(Luminance(0x000000FFu), 28);
  uint8_t bytes[3] = {};
  ColorToBytes(0xAA332211u, bytes);
  EXPECT_EQ(bytes[0], 0x11);
  EXPECT_EQ(bytes[1], 0x22);
  EXPECT_EQ(bytes[2], 0x33);
}

TEST(LumoCommon, NormalizeRectOrdersCorners) {
  TRect r;
  NormalizeRect({10, 20, 0, 5}, r);
  EXPECT_EQ(r, (TRect{0, 5, 10, 20}));
  NormalizeRect({1, 2, 3, 4}, r);
  EXPECT_EQ(r, (TRect{1, 2, 3, 4}));
}

TEST(LumoCommon, CommaToDot) {
  EXPECT_EQ(CommaToDot("3,58"), "3.58");
  EXPECT_EQ(CommaToDot("1,2,3"), "1.2.3");
  EXPECT_EQ(CommaToDot("no commas"), "no commas");
}

TEST(LumoMath, LinearMapping) {
  struct Case {
    double srcLo, srcHi, dstLo, dstHi, scale;
  };
  // An empty source range must give scale 0 instead of a division by zero, and a reversed one a
  // negative scale: (20 - 0) / (0 - 10) = -2.
  const Case cases[] = {{0, 0, 5, 9, 0}, {0, 10, 0, 5, 0.5}, {10, 0, 0, 20, -2}, {2, 4, 7, 7, 0}};
  for (const Case& c : cases) {
    double origin = -1, scale = -1, dstOrigin = -1;
    LinearMapping(c.srcLo, c.srcHi, c.dstLo, c.dstHi, origin, scale, dstOrigin);
    EXPECT_EQ(origin, c.srcLo);
    EXPECT_EQ(dstOrigin, c.dstLo);
    EXPECT_DOUBLE_EQ(scale, c.scale) << c.srcLo << ".." << c.srcHi;
  }
}

TEST(LumoCommon, MouseCursorInfoComesFromTheWindowLayer) {
  int32_t x = -1, y = -1;
  bool visible = false;
  platform::SetCursorInfoQuery(nullptr);
  EXPECT_FALSE(GetMouseCursorInfo(x, y, visible));
  platform::SetCursorInfoQuery([](int32_t& X, int32_t& Y, bool& Visible) {
    X = 12;
    Y = 34;
    Visible = true;
    return true;
  });
  EXPECT_TRUE(GetMouseCursorInfo(x, y, visible));
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 34);
  EXPECT_TRUE(visible);
  platform::SetCursorInfoQuery(nullptr);
}

}  // namespace
