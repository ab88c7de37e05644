; Asks the extended memory driver what the published XMS 2.0 interface documents: where DOS
; lies (INT 21h AX=3306h), whether INT 2Fh AX=4300h reaches DOS's handler chain or is answered
; before it, the entry from 4310h, then functions 00h, 08h-0Ah with first-fit allocation, 0Bh
; moves there and back and their errors, 0Ch, the high memory area and the A20 line with the
; wrap at FFFF:0010, and INT 15h AH=88h. The answers go to XMS.TXT (see dos_probe.inc).
        cpu     8086
        org     100h
        jmp     main

%include "dos_probe.inc"

old2f   dd      0
seen    dw      0                       ; AX=4300h calls that reached our handler
xms     dd      0
h1      dw      0
h2      dw      0
h3      dw      0
h4      dw      0
a1      dd      0
marker  db      0
move:                                   ; the structure of function 0Bh
mlength dd      0
msrch   dw      0
msrco   dd      0
mdsth   dw      0
mdsto   dd      0
buf1    times 512 db 0
buf2    times 512 db 0

int2f:  cmp     ax, 4300h
        jne     .chain
        inc     word [cs:seen]
.chain: jmp     far [cs:old2f]

; Function %1; BL is cleared first, as a driver leaves it on success.
%macro xcall 1
        mov     ah, %1
        mov     bl, 0
        call    far [xms]
%endmacro

; Lock handle %1: DX:BX minus the first block's address, into DX:AX.
%macro offset_of 1
        mov     dx, %1
        xcall   0Ch
        mov     ax, bx
        sub     ax, [a1]
        sbb     dx, [a1+2]
        push    ax
        push    dx
        mov     dx, %1
        xcall   0Dh
        pop     dx
        pop     ax
%endmacro

; A move of %1 bytes from handle %2 at %4:%3 to handle %5 at %7:%6 (offset words, low
; then high: a segment and an offset for handle 0); AX, and BX the error in BL.
%macro xmove 7
        mov     word [mlength], %1
        mov     word [mlength+2], 0
        mov     ax, %2
        mov     [msrch], ax
        mov     ax, %3
        mov     [msrco], ax
        mov     ax, %4
        mov     [msrco+2], ax
        mov     ax, %5
        mov     [mdsth], ax
        mov     ax, %6
        mov     [mdsto], ax
        mov     ax, %7
        mov     [mdsto+2], ax
        mov     si, move
        xcall   0Bh
        xor     bh, bh
%endmacro

; CX := 1 when the byte at ES:%1 is AL, else 0.
%macro same 1
        xor     cx, cx
        cmp     al, [es:%1]
        jne     %%no
        inc     cx
%%no:
%endmacro

; A20 function %1, then the state 07h reports; the two AX values.
%macro a20 2
        xcall   %1
        push    ax
        xcall   07h
        pop     bx
        report  %2, bx, ax
%endmacro

main:
        cld
        mov     ax, 3306h
        int     21h
        and     dx, 1000h
        report  "3306", dx

        ; INT 2Fh AX=4300h with a handler of our own in the chain.
        mov     ax, 352Fh
        int     21h
        mov     [old2f], bx
        mov     [old2f+2], es
        mov     ax, 252Fh
        mov     dx, int2f
        int     21h
        mov     ax, 4300h
        int     2Fh
        xor     ah, ah
        push    ds
        lds     dx, [old2f]
        mov     bx, ax
        mov     ax, 252Fh
        int     21h
        pop     ds
        report  "4300", bx, [seen]
        cmp     bl, 80h
        je      found
        finish  "XMS.TXT"

found:
        mov     ax, 4310h
        int     2Fh
        mov     [xms], bx
        mov     [xms+2], es
        xcall   00h
        report  "00", ax, dx
        xcall   08h
        xor     bh, bh
        report  "08", ax, dx, bx

        ; First fit: 12 KB and 12 KB; the first freed; 20 KB goes behind the second, 12 KB
        ; into the first's place.
        mov     dx, 12
        xcall   09h
        mov     [h1], dx
        xor     bh, bh
        report  "09", ax, bx
        mov     dx, 12
        xcall   09h
        mov     [h2], dx
        mov     dx, [h1]
        xcall   0Ch
        xor     cx, cx
        mov     [a1], bx
        mov     [a1+2], dx
        report  "0C", ax, cx
        mov     dx, [h1]
        xcall   0Dh
        offset_of [h2]
        report  "second", dx, ax
        mov     dx, [h1]
        xcall   0Ah
        xor     bh, bh
        report  "0A", ax, bx
        mov     dx, 20
        xcall   09h
        mov     [h3], dx
        offset_of [h3]
        report  "third", dx, ax
        mov     dx, 12
        xcall   09h
        mov     [h4], dx
        offset_of [h4]
        report  "fourth", dx, ax
        xcall   08h
        push    ax
        mov     ax, dx
        pop     dx
        sub     ax, dx
        report  "08used", ax            ; free in all minus the longest free run

        mov     dx, [h4]
        xcall   0Eh
        xor     bh, bh
        report  "0E", ax, bx

        ; Moves: here to h3, h3 to h4, h4 back here; then bad handles, offsets and lengths.
        push    ds
        pop     es
        mov     cx, 256
        mov     di, buf1
        mov     ax, 1234h
.fill:  stosw
        add     ax, 0F00Dh
        loop    .fill
        xmove   512, 0, buf1, ds, [h3], 0, 0
        report  "in", ax, bx
        xmove   512, [h3], 0, 0, [h4], 100h, 0
        report  "across", ax, bx
        xmove   512, [h4], 100h, 0, 0, buf2, ds
        mov     si, buf1
        mov     di, buf2
        mov     cx, 256
        call    same_words
        report  "out", ax, bx, cx
        xmove   3, [h3], 0, 0, [h4], 0, 0
        report  "odd", ax, bx
        xmove   2, 99h, 0, 0, [h4], 0, 0
        report  "srchandle", ax, bx
        xmove   2, [h3], 5000h, 0, [h4], 0, 0
        report  "srcoffset", ax, bx
        xmove   2, [h3], 0, 0, 99h, 0, 0
        report  "dsthandle", ax, bx
        xmove   2, [h3], 0, 0, [h4], 3000h, 0
        report  "dstoffset", ax, bx
        xmove   512, [h3], 4F00h, 0, [h4], 0, 0
        report  "srclength", ax, bx
        xmove   512, [h3], 0, 0, [h4], 2F00h, 0
        report  "dstlength", ax, bx
        xmove   512, 0, 0FF00h, 0FFFFh, [h4], 0, 0
        report  "convlength", ax, bx

        mov     dx, [h2]
        xcall   0Ah
        mov     dx, [h3]
        xcall   0Ah
        mov     dx, [h4]
        xcall   0Ah
        mov     dx, [h2]
        xcall   0Ah
        xor     bh, bh
        report  "0Aagain", ax, bx
        mov     dx, [h2]
        xcall   0Ch
        xor     bh, bh
        report  "0Cfreed", ax, bx

        ; The high memory area; A20 is left alone while another holds it (DOS loaded high).
        mov     dx, 0FFFFh
        xcall   01h
        xor     bh, bh
        report  "01", ax, bx
        cmp     bl, 91h
        je      held
        or      ax, ax
        jz      a20_tests
        mov     dx, 0FFFFh
        xcall   01h
        xor     bh, bh
        report  "01again", ax, bx
        xcall   02h
        xor     bh, bh
        report  "02", ax, bx
        xcall   02h
        xor     bh, bh
        report  "02again", ax, bx

a20_tests:
        ; A20: with it disabled FFFF:0010 is 0000:0000; enabled, the high memory area, where
        ; a byte unlike the one at 0000:0000 is left.
        xcall   07h
        report  "07", ax
        a20     03h, "03"
        xor     ax, ax
        mov     es, ax
        mov     al, [es:0]
        not     al
        mov     [marker], al
        mov     bx, 0FFFFh
        mov     es, bx
        mov     [es:10h], al
        a20     04h, "04"
        mov     ax, 0FFFFh
        mov     es, ax
        mov     al, [es:10h]
        xor     bx, bx
        mov     es, bx
        same    0
        report  "wrap", cx
        a20     05h, "05"
        mov     ax, 0FFFFh
        mov     es, ax
        mov     al, [marker]
        same    10h
        report  "hma", cx
        a20     06h, "06"
held:
        mov     dx, 0FFFFh
        xcall   10h
        xor     bh, bh
        report  "10", ax, bx
        xcall   20h
        xor     bh, bh
        report  "20", ax, bx
        mov     ah, 88h
        int     15h
        report  "int15", ax
        finish  "XMS.TXT"
