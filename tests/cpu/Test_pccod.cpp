/*
 * Spot-checks two tables of x86 instruction text, one indexed by the opcode byte and one by group
 * member. Entries without text must hold an empty string, because EXPECT_STREQ tells a null
 * pointer from "".
 */
#include <gtest/gtest.h>

#include <string>

#include "cpu/pccod.h"

TEST(Pccod, NamesOpcodesAndGroupMembers) {
  EXPECT_STREQ(OpcodeTexts[0x00], "ADD r/m8,r8");
  EXPECT_STREQ(OpcodeTexts[0x06], "PUSH ES");
  EXPECT_STREQ(OpcodeTexts[0xB8], "MOV AX,im16");
  EXPECT_STREQ(OpcodeTexts[0xE3], "JCXZ rel8");
  EXPECT_STREQ(OpcodeTexts[0x9A], "CALL cs:ip");
  EXPECT_STREQ(OpcodeTexts[0xC4], "LES r16,[im16]");
  EXPECT_STREQ(OpcodeTexts[0x26], "SEG ES");
  EXPECT_STREQ(OpcodeTexts[0xF2], "REP(NZ)");
  EXPECT_STREQ(OpcodeTexts[0xF3], "REPZ");
  for (int op : {0x0F, 0x60, 0x6F, 0xC0, 0xC1, 0xC8, 0xC9, 0xD6, 0xD8, 0xDF, 0xF1}) EXPECT_STREQ(OpcodeTexts[op], "") << op;
  // These opcodes hold an @ marker in place of an instruction name; only the prefix is pinned.
  EXPECT_EQ(std::string(OpcodeTexts[0x83]).substr(0, 3), "@A2");
  EXPECT_EQ(std::string(OpcodeTexts[0xFF]).substr(0, 3), "@G2");
  EXPECT_EQ(std::string(GroupTexts[0x36]).substr(0, 3), "DIV");
  EXPECT_EQ(std::string(GroupTexts[0x4B]).substr(0, 4), "CALL");
  EXPECT_STREQ(GroupTexts[0x4F], "");
  for (int i = 0x60; i < 256; ++i) EXPECT_STREQ(GroupTexts[i], "") << i;
}
