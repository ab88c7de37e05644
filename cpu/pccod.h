#pragma once
// Texts naming the 8086 instructions: one per one-byte opcode, and one per ModRM reg value
// of the group opcodes (rows of eight). A group opcode's text starts with a marker naming
// its row set ("@A1", "@A2", "@S", "@G1", "@G2", "@G3") instead of a mnemonic.

extern const char* const OpcodeTexts[256];
extern const char* const GroupTexts[256];
