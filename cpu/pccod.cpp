#include "cpu/pccod.h"

// Operand patterns: r8/r16 reg field, r/m8/r/m16 ModRM operand, im8/im16 immediates, xim8
// sign-extended byte, [im16] direct address, rel8/rel16 displacements, seg segment register,
// cs:ip far pointer, 1/CL/im8 shift count.

const char* const OpcodeTexts[256] = {
    "ADD r/m8,r8", "ADD r/m16,r16", "ADD r8,r/m8", "ADD r16,r/m16",  // 00h
    "ADD AL,im8", "ADD AX,im16", "PUSH ES", "POP ES",  // 04h
    "OR r/m8,r8", "OR r/m16,r16", "OR r8,r/m8", "OR r16,r/m16",  // 08h
    "OR AL,im8", "OR AX,im16", "PUSH CS", "",  // 0Ch
    "ADC r/m8,r8", "ADC r/m16,r16", "ADC r8,r/m8", "ADC r16,r/m16",  // 10h
    "ADC AL,im8", "ADC AX,im16", "PUSH SS", "POP SS",  // 14h
    "SBB r/m8,r8", "SBB r/m16,r16", "SBB r8,r/m8", "SBB r16,r/m16",  // 18h
    "SBB AL,im8", "SBB AX,im16", "PUSH DS", "POP DS",  // 1Ch
    "AND r/m8,r8", "AND r/m16,r16", "AND r8,r/m8", "AND r16,r/m16",  // 20h
    "AND AL,im8", "AND AX,im16", "SEG ES", "DAA",  // 24h
    "SUB r/m8,r8", "SUB r/m16,r16", "SUB r8,r/m8", "SUB r16,r/m16",  // 28h
    "SUB AL,im8", "SUB AX,im16", "SEG CS", "DAS",  // 2Ch
    "XOR r/m8,r8", "XOR r/m16,r16", "XOR r8,r/m8", "XOR r16,r/m16",  // 30h
    "XOR AL,im8", "XOR AX,im16", "SEG SS", "AAA",  // 34h
    "CMP r/m8,r8", "CMP r/m16,r16", "CMP r8,r/m8", "CMP r16,r/m16",  // 38h
    "CMP AL,im8", "CMP AX,im16", "SEG DS", "AAS",  // 3Ch
    "INC AX", "INC CX", "INC DX", "INC BX",  // 40h
    "INC SP", "INC BP", "INC SI", "INC DI",  // 44h
    "DEC AX", "DEC CX", "DEC DX", "DEC BX",  // 48h
    "DEC SP", "DEC BP", "DEC SI", "DEC DI",  // 4Ch
    "PUSH AX", "PUSH CX", "PUSH DX", "PUSH BX",  // 50h
    "PUSH SP", "PUSH BP", "PUSH SI", "PUSH DI",  // 54h
    "POP AX", "POP CX", "POP DX", "POP BX",  // 58h
    "POP SP", "POP BP", "POP SI", "POP DI",  // 5Ch
    "", "", "", "",  // 60h
    "", "", "", "",  // 64h
    "", "", "", "",  // 68h
    "", "", "", "",  // 6Ch
    "JO rel8", "JNO rel8", "JB rel8", "JNB rel8",  // 70h
    "JZ rel8", "JNZ rel8", "JBE rel8", "JA rel8",  // 74h
    "JS rel8", "JNS rel8", "JP rel8", "JNP rel8",  // 78h
    "JL rel8", "JGE rel8", "JLE rel8", "JG rel8",  // 7Ch
    "@A1 r/m8,im8", "@A1 r/m16,im16", "@A2 r/m8,im8", "@A2 r/m16,xim8",  // 80h
    "TEST r/m8,r8", "TEST r/m16,r16", "XCHG r/m8,r8", "XCHG r/m16,r16",  // 84h
    "MOV r/m8,r8", "MOV r/m16,r16", "MOV r8,r/m8", "MOV r16,r/m16",  // 88h
    "MOV r/m16,seg", "LEA r16,r/m16", "MOV seg,r/m16", "POP r/m16",  // 8Ch
    "NOP", "XCHG AX,CX", "XCHG AX,DX", "XCHG AX,BX",  // 90h
    "XCHG AX,SP", "XCHG AX,BP", "XCHG AX,SI", "XCHG AX,DI",  // 94h
    "CBW", "CWD", "CALL cs:ip", "WAIT",  // 98h
    "PUSHF", "POPF", "SAHF", "LAHF",  // 9Ch
    "MOV AL,[im16]", "MOV AX,[im16]", "MOV [im16],AL", "MOV [im16],AX",  // A0h
    "MOVSB", "MOVSW", "CMPSB", "CMPSW",  // A4h
    "TEST AL,im8", "TEST AX,im16", "STOSB", "STOSW",  // A8h
    "LODSB", "LODSW", "SCASB", "SCASW",  // ACh
    "MOV AL,im8", "MOV CL,im8", "MOV DL,im8", "MOV BL,im8",  // B0h
    "MOV AH,im8", "MOV CH,im8", "MOV DH,im8", "MOV BH,im8",  // B4h
    "MOV AX,im16", "MOV CX,im16", "MOV DX,im16", "MOV BX,im16",  // B8h
    "MOV SP,im16", "MOV BP,im16", "MOV SI,im16", "MOV DI,im16",  // BCh
    "", "", "RET im16", "RET",  // C0h
    "LES r16,[im16]", "LDS r16,[im16]", "MOV r/m8,im8", "MOV r/m16,im16",  // C4h
    "", "", "RETF im16", "RETF",  // C8h
    "INT 3", "INT im8", "INTO", "IRET",  // CCh
    "@S r/m8,1", "@S r/m16,1", "@S r/m8,CL", "@S r/m16,CL",  // D0h
    "AAM im8", "AAD im8", "", "XLAT",  // D4h
    "", "", "", "",  // D8h
    "", "", "", "",  // DCh
    "LOOPNZ rel8", "LOOPZ rel8", "LOOP rel8", "JCXZ rel8",  // E0h
    "IN AL,im8", "IN AX,im8", "OUT im8,AL", "OUT im8,AX",  // E4h
    "CALL rel16", "JMP rel16", "JMP cs:ip", "JMP rel8",  // E8h
    "IN AL,DX", "IN AX,DX", "OUT DX,AL", "OUT DX,AX",  // ECh
    "LOCK", "", "REP(NZ)", "REPZ",  // F0h
    "HLT", "CMC", "@G1 r/m8", "@G2 r/m16",  // F4h
    "CLC", "STC", "CLI", "STI",  // F8h
    "CLD", "STD", "@G3 r/m8", "@G2 r/m16",  // FCh
};

const char* const GroupTexts[256] = {
    "ADD r/m8,im8", "OR r/m8,im8", "ADC r/m8,im8", "SBB r/m8,im8",  // 00h
    "AND r/m8,im8", "SUB r/m8,im8", "XOR r/m8,im8", "CMP r/m8,im8",  // 04h
    "ADD r/m16,im16", "OR r/m16,im16", "ADC r/m16,im16", "SBB r/m16,im16",  // 08h
    "AND r/m16,im16", "SUB r/m16,im16", "XOR r/m16,im16", "CMP r/m16,im16",  // 0Ch
    "ADD r/m8,im8", "OR r/m8,im8", "ADC r/m8,im8", "SBB r/m8,im8",  // 10h
    "AND r/m8,im8", "SUB r/m8,im8", "XOR r/m8,im8", "CMP r/m8,im8",  // 14h
    "ADD r/m16,xim8", "OR r/m16,xim8", "ADC r/m16,xim8", "SBB r/m16,xim8",  // 18h
    "AND r/m16,xim8", "SUB r/m16,xim8", "XOR r/m16,xim8", "CMP r/m16,xim8",  // 1Ch
    "ROL r/m8,1/CL/im8", "ROR r/m8,1/CL/im8", "RCL r/m8,1/CL/im8", "RCR r/m8,1/CL/im8",  // 20h
    "SHL r/m8,1/CL/im8", "SHR r/m8,1/CL/im8", "SAL r/m8,1/CL/im8", "SAR r/m8,1/CL/im8",  // 24h
    "ROL r/m16,1/CL/im8", "ROR r/m16,1/CL/im8", "RCL r/m16,1/CL/im8", "RCR r/m16,1/CL/im8",  // 28h
    "SHL r/m16,1/CL/im8", "SHR r/m16,1/CL/im8", "SAL r/m16,1/CL/im8", "SAR r/m16,1/CL/im8",  // 2Ch
    "TEST r/m8,im8", "TEST r/m8,im8", "NOT r/m8", "NEG r/m8",  // 30h
    "MUL r/m8", "IMUL r/m8", "DIV r/m8", "IDIV r/m8",  // 34h
    "TEST r/m16,im16", "TEST r/m16,im16", "NOT r/m16", "NEG r/m16",  // 38h
    "MUL r/m16", "IMUL r/m16", "DIV r/m16", "IDIV r/m16",  // 3Ch
    "INC r/m8", "DEC r/m8", "", "",  // 40h
    "", "", "", "",  // 44h
    "INC r/m16", "DEC r/m16", "CALL r/m16", "CALL m16:16",  // 48h
    "JMP r/m16", "JMP m16:16", "PUSH r/m16", "",  // 4Ch
    "INC r/m8", "DEC r/m8", "", "",  // 50h
    "", "", "", "",  // 54h
    "INC r/m16", "DEC r/m16", "CALL r/m16", "CALL m16:16",  // 58h
    "JMP r/m16", "JMP m16:16", "PUSH r/m16", "",  // 5Ch
    "", "", "", "",  // 60h
    "", "", "", "",  // 64h
    "", "", "", "",  // 68h
    "", "", "", "",  // 6Ch
    "", "", "", "",  // 70h
    "", "", "", "",  // 74h
    "", "", "", "",  // 78h
    "", "", "", "",  // 7Ch
    "", "", "", "",  // 80h
    "", "", "", "",  // 84h
    "", "", "", "",  // 88h
    "", "", "", "",  // 8Ch
    "", "", "", "",  // 90h
    "", "", "", "",  // 94h
    "", "", "", "",  // 98h
    "", "", "", "",  // 9Ch
    "", "", "", "",  // A0h
    "", "", "", "",  // A4h
    "", "", "", "",  // A8h
    "", "", "", "",  // ACh
    "", "", "", "",  // B0h
    "", "", "", "",  // B4h
    "", "", "", "",  // B8h
    "", "", "", "",  // BCh
    "", "", "", "",  // C0h
    "", "", "", "",  // C4h
    "", "", "", "",  // C8h
    "", "", "", "",  // CCh
    "", "", "", "",  // D0h
    "", "", "", "",  // D4h
    "", "", "", "",  // D8h
    "", "", "", "",  // DCh
    "", "", "", "",  // E0h
    "", "", "", "",  // E4h
    "", "", "", "",  // E8h
    "", "", "", "",  // ECh
    "", "", "", "",  // F0h
    "", "", "", "",  // F4h
    "", "", "", "",  // F8h
    "", "", "", "",  // FCh
};
