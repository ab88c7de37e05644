; A CPU-bound mix of 8086 instructions for the x86 rows of bench/peers.sh: register and
; memory arithmetic, multiplications and a division, string moves, loads and stores, the
; stack and short jumps, OUTER x 1000 times round the inner loop. It prints a checksum of its
; registers and memory (the same on every correct processor) and the BIOS timer ticks the
; loops took (the emulated time they took), and ends with INT 20h.
;
; Instructions, each repetition of a REP string instruction counted as one: 56 in every
; pass of the inner loop (REP MOVSW moves 8 words), 3 in every outer pass, 4 at the start
; and a few hundred after the loops, in the printing.
;   nasm -f bin -D OUTER=n -o MIX.COM x86_mix.asm
        cpu 8086
        org 100h
%ifndef OUTER
%define OUTER 1000
%endif
INNER   equ 1000

start:  call ticks               ; 4 instructions before the loops, after the tick count
        mov [begun], ax
        cld
        xor bx, bx
        xor dx, dx
        mov bp, OUTER
outer:  mov cx, INNER           ; 3 instructions an outer pass with the DEC and JNZ
inner:  mov ax, cx              ; ALU on registers
        add ax, bx
        xor dx, ax
        rol dx, 1
        sub bx, dx
        and ax, 00FEh
        mov si, ax              ; a word of the table, read, changed and written back
        add [table + si], dx
        mov ax, [table + si]
        adc bx, ax
        not ax
        or ax, 1
        mul cx                  ; DX:AX = AX x CX
        add bx, ax
        sbb bx, dx
        mov ax, bx
        imul word [table + 2]
        xor bx, dx
        mov ax, bx              ; a division by a divisor that never lets the quotient overflow
        xor dx, dx
        mov di, cx
        or di, 8000h
        div di
        add bx, dx
        inc word [count]        ; memory counters
        dec byte [flag]
        push cx                 ; eight words moved from the table, then loaded and stored
        push si
        and si, 00F0h
        lea si, [table + si]
        mov di, copy
        mov cx, 8
        rep movsw
        mov si, copy
        lodsw
        xor bx, ax
        lodsw
        add bx, ax
        mov di, copy + 4
        mov ax, bx
        stosw
        pop si
        pop cx
        test bl, 1              ; a jump taken or not by the data, both ways three instructions
        jz even
        inc bx
        jmp short next
even:   dec bx
        nop
next:   cmp byte [flag], 80h
        loop inner
        dec bp
        jnz outer

        call ticks              ; the ticks the loops took
        sub ax, [begun]
        push ax
        mov ax, bx              ; the checksum: BX, then the sum of the table's words
        mov di, line + 9
        call hexword
        mov si, table
        mov cx, 128
        xor ax, ax
sum:    add ax, [si]
        inc si
        inc si
        loop sum
        mov di, line + 14
        call hexword
        pop ax
        mov di, line + 25
        call hexword
        mov dx, line
        mov ah, 09h
        int 21h
        int 20h

; AX := the low word of the BIOS tick count at 0040:006Ch.
ticks:  push ds
        mov ax, 40h
        mov ds, ax
        mov ax, [6Ch]
        pop ds
        ret

; AX as four hexadecimal digits at DI.
hexword:
        mov cl, 4
        mov dx, ax
.digit: mov ax, dx
        mov ch, 12
.shift: shr ax, 1               ; the top nibble down to bits 0-3, one bit at a time (8086)
        dec ch
        jnz .shift
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .put
        add al, 'A' - '9' - 1
.put:   mov [di], al
        inc di
        shl dx, 1
        shl dx, 1
        shl dx, 1
        shl dx, 1
        dec cl
        jnz .digit
        ret

line    db 'checksum ', '---- ---- ticks ----', 13, 10, '$'
begun   dw 0
count   dw 0
flag    db 0
        align 2
table:
%assign n 0
%rep 128
        dw (n * 40503 + 12345) & 0FFFFh
%assign n n + 1
%endrep
copy    times 8 dw 0
