; A table of INT 10h calls, run on the video BIOS bench and under DOSBox as a .COM program.
; It writes PROBE.OUT: for each phase the 16 KB at B800:0000 and the 30 bytes at 0040:0049,
; then the registers after every query service (AX, BX, CX, DX each), 512 bytes in all.
        cpu 8086
        org 100h
        cld
        mov di, regs
        mov ah, 3Ch
        xor cx, cx
        mov dx, outname
        int 21h
        mov [handle], ax

; Phase 0: 40 x 25 text. Teletype with wrap, characters with and without attributes.
        mov ax, 0001h
        int 10h
        mov si, text40
        call teletype
        mov ah, 02h             ; row 5, column 38
        xor bh, bh
        mov dx, 0526h
        int 10h
        mov ax, 0941h           ; 'A' x 4 in 1Eh, running on into row 6
        mov bx, 001Eh
        mov cx, 4
        int 10h
        mov ax, 0A62h           ; 'b' x 2 keeping the attributes
        mov cx, 2
        int 10h
        mov ah, 03h
        xor bh, bh
        int 10h
        call record
        mov ah, 08h
        xor bh, bh
        int 10h
        call record
        mov ah, 0Fh
        int 10h
        call record
        call dump

; Phase 1: 80 x 25 text. Scroll up and down in windows, page 1, the cursor shape.
        mov ax, 0003h
        int 10h
        mov cx, 25
.rows:  mov ah, 02h
        xor bh, bh
        mov dh, 25
        sub dh, cl
        mov dl, 10
        int 10h
        mov ax, 095Ah
        sub al, cl
        mov bl, cl
        push cx
        mov cx, 3
        int 10h
        pop cx
        loop .rows
        mov ax, 0601h           ; up by one, whole screen, fill attribute 4Eh
        mov bh, 4Eh
        xor cx, cx
        mov dx, 184Fh
        int 10h
        mov ax, 0702h           ; down by two in rows 5-9, columns 9-11, fill 17h
        mov bh, 17h
        mov cx, 0509h
        mov dx, 090Bh
        int 10h
        mov ax, 0601h           ; a window with no lines to move: rows 20-20
        mov bh, 2Fh
        mov cx, 140Ah
        mov dx, 140Bh
        int 10h
        mov ah, 01h
        mov cx, 0405h
        int 10h
        mov ax, 0501h           ; page 1 at 4096, written there
        int 10h
        mov ah, 02h
        mov bh, 1
        mov dx, 0203h
        int 10h
        mov ax, 0950h
        mov bx, 0171h
        mov cx, 2
        int 10h
        mov ah, 03h
        mov bh, 1
        int 10h
        call record
        mov ah, 0Fh
        int 10h
        call record
        mov ax, 0500h
        int 10h
        mov ah, 03h
        xor bh, bh
        int 10h
        call record
        call dump

; Phase 2: 320 x 200. Pixels with exclusive or, characters in a colour, a palette.
        mov ax, 0004h
        int 10h
        mov ax, 0C02h
        mov cx, 5
        mov dx, 3
        int 10h
        mov ax, 0C01h
        mov cx, 319
        mov dx, 199
        int 10h
        mov ax, 0C81h           ; flips pixel (5, 3) from 2 to 3
        mov cx, 5
        mov dx, 3
        int 10h
        mov ax, 0D00h
        int 10h
        call record
        mov ax, 0D00h
        mov cx, 319
        mov dx, 199
        int 10h
        call record
        mov ah, 02h
        xor bh, bh
        mov dx, 0102h
        int 10h
        mov ax, 0948h           ; 'H' x 3 in colour 2
        mov bx, 0002h
        mov cx, 3
        int 10h
        mov ah, 02h
        mov dx, 1800h           ; teletype on the last row, then scroll
        int 10h
        mov si, text4
        mov bl, 3
        call teletype
        mov ah, 0Bh             ; palette 0, background 1
        mov bx, 0100h
        int 10h
        mov ah, 0Bh
        mov bx, 0001h
        int 10h
        mov ah, 0Fh
        int 10h
        call record
        call dump

; Phase 3: 640 x 200. Pixels and characters.
        mov ax, 0006h
        int 10h
        mov ax, 0C01h
        mov cx, 9
        mov dx, 2
        int 10h
        mov ax, 0C01h
        mov cx, 639
        mov dx, 198
        int 10h
        mov ax, 0D00h
        mov cx, 9
        mov dx, 2
        int 10h
        call record
        mov ah, 02h
        xor bh, bh
        mov dx, 004Eh
        int 10h
        mov ax, 09DBh           ; three blocks from column 78: the third opens row 1
        mov bx, 0001h
        mov cx, 3
        int 10h
        call dump

; Phase 4: 320 x 200 without colour burst, and 40 x 25 text without it: cleared memory.
        mov ax, 0005h
        int 10h
        mov ah, 0Fh
        int 10h
        call record
        mov ax, 0000h
        int 10h
        mov ah, 0Fh
        int 10h
        call record
        call dump

; Phase 5: mode 07h.
        mov ax, 0007h
        int 10h
        mov ah, 0Fh
        int 10h
        call record
        call dump

        mov ax, 0003h
        int 10h
        mov ah, 40h
        mov bx, [handle]
        mov cx, 512
        mov dx, regs
        int 21h
        mov ah, 3Eh
        int 21h
        mov ax, 4C00h
        int 21h

; Teletype of the zero-ended text at SI in colour BL.
teletype:
        lodsb
        or al, al
        jz .done
        mov ah, 0Eh
        int 10h
        jmp teletype
.done:  ret

record:
        mov [di], ax
        mov [di+2], bx
        mov [di+4], cx
        mov [di+6], dx
        add di, 8
        ret

; The video memory and the data-area cells of this phase to the file.
dump:
        push ds
        mov bx, [handle]
        mov ax, 0B800h
        mov ds, ax
        mov ah, 40h
        mov cx, 4000h
        xor dx, dx
        int 21h
        mov ax, 40h
        mov ds, ax
        mov ah, 40h
        mov cx, 30
        mov dx, 49h
        int 21h
        pop ds
        ret

outname db 'PROBE.OUT', 0
text40  db 'Probe', 13, 10, 'forty columns wrap at the end of the row...', 13, 10, 7, 8, 8, 'x', 0
text4   db 'Hi', 13, 10, 0
handle  dw 0
regs    times 512 db 0
