; Leaves known data in expanded and extended memory, waits for a key, then reads it back:
; two EMS pages shown in windows 0 and 2 of the page frame and filled there, and an XMS block
; given a pattern by a move. After the key the windows are read as they are, without mapping
; them again, and the block is moved back and compared. The answers go to STATE.TXT and to the
; screen (see dos_probe.inc).
        cpu     8086
        org     100h
        jmp     main

%include "dos_probe.inc"

frame   dw      0
hA      dw      0
xms     dd      0
hX      dw      0
move:
mlength dd      1024
msrch   dw      0
msrco   dd      0
mdsth   dw      0
mdsto   dd      1000h
buf     times 1024 db 0

; Fills the window at ES:%1 (8,192 words) with %2 + i x %3, or compares it: CX := 1 when it
; holds that.
%macro fill 3
        mov     di, %1
        mov     ax, %2
        mov     cx, 2000h
%%put:  stosw
        add     ax, %3
        loop    %%put
%endmacro
%macro holds 3
        mov     si, %1
        mov     bx, %2
        mov     dx, 2000h
        xor     cx, cx
%%get:  es lodsw
        cmp     ax, bx
        jne     %%no
        add     bx, %3
        dec     dx
        jnz     %%get
        inc     cx
%%no:
%endmacro

main:
        cld
        mov     ax, 4100h
        int     67h
        mov     [frame], bx
        mov     ax, 4300h
        mov     bx, 2
        int     67h
        mov     [hA], dx
        report  "43", ax
        mov     ax, 4400h
        mov     bx, 0
        int     67h
        mov     ax, 4402h
        mov     bx, 1
        mov     dx, [hA]
        int     67h
        mov     es, [frame]
        fill    0000h, 1357h, 7
        fill    8000h, 2468h, 5

        mov     ax, 4300h
        int     2Fh
        mov     ax, 4310h
        int     2Fh
        mov     [xms], bx
        mov     [xms+2], es
        mov     ah, 09h
        mov     dx, 16
        call    far [xms]
        mov     [hX], dx
        report  "09", ax
        push    ds
        pop     es
        mov     di, buf
        mov     cx, 512
        mov     ax, 0ACE1h
.pattern:
        stosw
        rol     ax, 1
        xor     ax, 3C5Ah
        loop    .pattern
        mov     [msrco], word buf
        mov     [msrco+2], ds
        mov     [mdsth], dx
        mov     ah, 0Bh
        mov     si, move
        call    far [xms]
        report  "in", ax

        xor     ax, ax
        int     16h

        mov     es, [frame]
        holds   0000h, 1357h, 7
        mov     bp, cx
        holds   8000h, 2468h, 5
        report  "ems", bp, cx
        ; The block back over the pattern's second half, compared with its first.
        mov     ax, [hX]
        mov     [msrch], ax
        mov     word [mdsth], 0
        mov     word [msrco], 1000h
        mov     word [msrco+2], 0
        mov     word [mdsto], buf + 512
        mov     [mdsto+2], ds
        mov     word [mlength], 512
        mov     ah, 0Bh
        mov     si, move
        call    far [xms]
        push    ds
        pop     es
        mov     si, buf
        mov     di, buf + 512
        mov     cx, 256
        call    same_words
        report  "xms", ax, cx
        mov     ax, 4500h
        mov     dx, [hA]
        int     67h
        mov     ah, 0Ah
        mov     dx, [hX]
        call    far [xms]
        finish  "STATE.TXT"
