#pragma once
// Runner of the x86 single-step test files, one file per opcode or group member, with
// metadata.json beside them giving the undefined-flag masks: gzipped JSON for the 8086,
// gzipped MOO (chunked binary) for the 80286 in real mode. Each 80286 case ends in HLT,
// which the chip executes and the core stops before; the 80286 holds FLAGS bits 12-15 at 0
// in real mode, so they are cleared as the case is loaded.
//
// Each case loads its registers and RAM into a bench (linear addresses wrap at 1 MiB for
// the 8086; the 80286 test machine drove A20, so its bench holds 2 MiB; port reads give
// FFh, the interrupt hook declines), resets the model, executes the instruction and
// compares every register and RAM byte of the final state. FLAGS, and the FLAGS word an
// interrupt entry pushed, are compared under the file's flag mask (metadata.json, by opcode
// and, for a group member such as "F6.4.MOO.gz", by reg). A REP- or LOCK-prefixed
// instruction is stepped until it is complete, since the core runs one iteration (or the
// LOCK byte alone) per call.
//
// A failing case is excused, never by its number, when a rule of the excuse table in
// SstX86.cpp covers it. Each rule names one deliberate difference of the core from the chip
// and matches only the cases that difference explains: by the instruction's form, the
// registers the case starts from, which fields differ and how, and, for the rules about
// interrupts, whether the chip's final state is the entry of the vector the rule names.
// The first rule that covers a case counts it; sst_run --verbose lists the counts by rule.

#include <string>
#include <vector>

#include "tools/SstRunner.h"

// False (with Error set) when the file cannot be read or parsed; otherwise Error describes
// the failing cases (the first few by the fields that differ, or every one with values).
bool RunX86SstFile8086(const std::string& Path, SstCounts& Counts, std::string& Error,
                       SstDetail Detail = SstDetail::Summary);
bool RunX86SstFile286(const std::string& Path, SstCounts& Counts, std::string& Error,
                      SstDetail Detail = SstDetail::Summary);
// The same, listing the first failing cases (name and differing fields) into Failures.
bool RunX86SstFileWithLog(const std::string& Path, SstCounts& Counts, std::string& Error,
                          std::vector<std::string>* Failures);
bool RunX86SstFile286WithLog(const std::string& Path, SstCounts& Counts, std::string& Error,
                             std::vector<std::string>* Failures);
