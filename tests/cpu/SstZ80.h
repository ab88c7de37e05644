#pragma once
// Runs the Z80 single-step vectors (gzipped JSON, one case per instruction: initial and final
// registers and RAM, the bus cycles, the port traffic) against the Z80 core.
//
// The core follows the chip except where the system deliberately fixes or simplifies a
// behaviour. Those differences are masked by rule, by instruction kind, never by case:
//  - R is compared only after LD R,A: the core keeps R fixed where the chip counts every
//    opcode fetch. After LD A,R, A and the S and Z flags that follow from it are not compared.
//  - F bits 5 and 3 are compared only after DAA, POP AF and EX AF,AF': elsewhere the core
//    clears or keeps them where the chip copies bits of a result, operand or address.
//  - H is not compared after ADD HL/IX/IY,rr, ADC HL,rr and SBC HL,rr: the core takes the
//    carry out of bit 3 of the 16-bit sum, the chip that out of bit 11.
//  - S and P/V are not compared after BIT (CB and DD/FD CB): the core keeps them.
//  - Block input and output (INI ... OTDR): only Z is compared, and only in the single forms;
//    the core sets Z from B (always 1 in the repeating forms) and N to 1. The output forms
//    address the port with B before its decrement, so only the low byte of the port is
//    compared there.
//  - The T-states of the forms on the index-register halves (IXH, IXL, IYH, IYL) are not
//    compared: the core charges 9 for every one of them.
//  - PC is not compared after HALT: the core rests on the HALT byte until an interrupt,
//    where the chip moves past it and idles.
//  - Excused whole: a DD or FD prefix followed by a byte without an index form, and an ED
//    byte 40h-7Fh without an instruction: the core runs the prefix as a 4-T-state step of
//    its own and the byte as the next instruction, where the chip runs both as one.
// Registers the core does not have (WZ, Q, P, the EI latch) are not compared.

#include <string>

#include "tools/SstRunner.h"

// False when the file cannot be read or parsed; otherwise Error describes the failing cases
// (the first few, or every one with SstDetail::Values), one line each, with their values.
bool RunZ80SstFile(const std::string& Path, SstCounts& Counts, std::string& Error,
                   SstDetail Detail = SstDetail::Summary);
