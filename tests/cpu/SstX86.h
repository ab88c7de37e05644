#pragma once
// Runner of the x86 single-step test files, one file per opcode or group member, with
// metadata.json beside them giving the undefined-flag masks: gzipped JSON for the 8086,
// gzipped MOO (chunked binary) for the 80286 in real mode. Each 80286 case ends in HLT,
// which the chip executes and the core stops before; the 80286 holds FLAGS bits 12-15 at 0
// in real mode, so they are cleared as the case is loaded.
//
// Each case loads its registers and RAM into a 1 MiB bench (linear addresses wrap at
// 1 MiB, port reads give FFh, the interrupt hook declines), resets the 8086 model, executes
// the instruction and compares every register and RAM byte of the final state. FLAGS, and
// the FLAGS word an interrupt entry pushed, are compared under the file's flag mask. A
// REP- or LOCK-prefixed instruction is stepped until it is complete, since the core runs
// one iteration (or the LOCK byte alone) per call.
//
// A failing case is excused, never by its number, when one of these rules covers it:
//  - segment wrap: the instruction touched a word or dword at the end of a segment (or an
//    operand past it); the core reads the next linear bytes where the chip wraps to offset 0;
//  - divide overflow: the core entered interrupt 0 from a division and differs only in AX
//    and DX, which it writes with the truncated quotient and remainder before the entry;
//  - unassigned opcodes of the 8086 model: 0F, 60h-6Fh, C0h, C1h, C8h, C9h, D6h, F1h and
//    FE /2-7, FF /7 do nothing (the chip runs aliases of other instructions there), and WAIT
//    and the ESC opcodes D8h-DFh enter interrupt 7;
//  - invalid forms the chip leaves undefined: LEA, LES, LDS and the indirect far transfers
//    with a register operand, MOV to or from segment register 4-7, 8F, C6 and C7 with a reg
//    field other than 0;
//  - shift counts: D2h, D3h with CL above 31 (the core counts modulo 32, the 8086 does not);
//  - PUSH SP (54h, FF /6 on SP): the core pushes SP as it was before the push;
//  - IDIV with a quotient of the most negative value, which the core accepts and the 8086
//    refuses, and REP in front of MUL/IMUL/DIV/IDIV, which the 8086 takes as a sign change;
//  - AAA, AAS differing only in AX: the core adjusts AX as a whole, the 8086 AL and AH apart;
//  - HLT: the core keeps IP on the HLT byte until an interrupt steps over it;
//  - WAIT and ESC: the 8086 model enters interrupt 7, the later models run the coprocessor
//    the test machines lacked.
// For the 80286 the rules are segment wrap, divide overflow, WAIT and ESC, the invalid
// forms (BOUND with a register operand among them), the 0Fh page (real mode refuses most
// of it), and the self-raised interrupts (0, 5, 6, 13), whose pushed IP is the faulting
// instruction's on the chip and the next instruction's in the core.

#include <string>
#include <vector>

#include "tools/SstRunner.h"

bool RunX86SstFile8086(const std::string& Path, SstCounts& Counts, std::string& Error);
bool RunX86SstFile286(const std::string& Path, SstCounts& Counts, std::string& Error);
// The same, listing the first failing cases (name and differing fields) into Failures.
bool RunX86SstFileWithLog(const std::string& Path, SstCounts& Counts, std::string& Error,
                          std::vector<std::string>* Failures);
bool RunX86SstFile286WithLog(const std::string& Path, SstCounts& Counts, std::string& Error,
                             std::vector<std::string>* Failures);
