; Asks the expanded memory driver what the published LIM EMS 4.0 interface documents: the
; detection by vector 67h and by opening the device, functions 40h-53h with their error codes,
; and data written through the page frame and read back after remapping across two handles.
; The answers go to EMS.TXT (see dos_probe.inc).
        cpu     8086
        org     100h
        jmp     main

%include "dos_probe.inc"

name:   db      "EMMXXXX0", 0
lower:  db      "emmxxxx0", 0
drive:  db      "A:EMMXXXX0", 0
tag:    db      "PROBE-A", 0
frame   dw      0
total   dw      0
used    dw      0                       ; pages the driver had given out before
hA      dw      0
hB      dw      0
mapbuf  times 256 db 0
namebuf times 8 db 0
pairs   dw      0, 0, 1, 1, 2, 2        ; logical page, window
bad     dw      3, 3, 9, 0
badwin  dw      0, 7

; Maps logical page %2 of handle %1 into window %3.
%macro map 3
        mov     dx, %1
        mov     bx, %2
        mov     ax, 4400h + %3
        int     67h
%endmacro

; The word at the start of window %1 of the frame.
%macro peek 1
        push    es
        mov     es, [frame]
        mov     ax, [es:%1 * 4000h]
        pop     es
%endmacro

; The first words of the four windows in BX, CX, DX and AX.
%macro peek_all 0
        peek    0
        mov     bx, ax
        peek    1
        mov     cx, ax
        peek    2
        mov     dx, ax
        peek    3
%endmacro

%macro poke 2
        push    es
        mov     es, [frame]
        mov     word [es:%1 * 4000h], %2
        pop     es
%endmacro

; Opens the device by the name at %1; CF, and closes it again when it opened.
%macro open 2
        mov     dx, %1
        mov     ax, 3D00h
        int     21h
        report  %2, carry
        jc      %%done
        mov     bx, ax
        mov     ah, 3Eh
        int     21h
%%done:
%endmacro

; AX: the pages given out since the start, from BX, the free pages 42h reported.
taken:  mov     ax, [total]
        sub     ax, bx
        sub     ax, [used]
        ret

main:
        cld
        ; The device name at offset 000Ah of vector 67h's segment.
        mov     ax, 3567h
        int     21h
        mov     di, 0Ah
        mov     si, name
        mov     cx, 8
        repe    cmpsb
        mov     ax, 0
        jne     .vector
        inc     ax
.vector:
        report  "vector", ax

        ; The device through DOS: open, IOCTL, close.
        mov     dx, name
        mov     ax, 3D00h
        int     21h
        report  "open", carry
        jc      .opened
        mov     bx, ax
        mov     ax, 4400h
        int     21h
        pushf
        and     dx, 0080h
        popf
        report  "ioctl0", carry, dx
        mov     ax, 4407h
        int     21h
        pushf
        xor     ah, ah
        popf
        report  "ioctl7", carry, ax
        mov     ah, 3Eh
        int     21h
        report  "close", carry
.opened:
        open    lower, "lower"
        open    drive, "drive"

        mov     ax, 4000h
        int     67h
        report  "40", ax
        mov     ax, 4100h
        int     67h
        mov     [frame], bx
        report  "41", ax, bx
        mov     ax, 4200h
        int     67h
        mov     [total], dx
        report  "42total", dx
        sub     dx, bx
        mov     [used], dx
        report  "42", ax
        mov     ax, 4600h
        int     67h
        report  "46", ax

        ; Allocation: 4 pages, 2 pages, none, more than are free, more than there are.
        mov     ax, 4300h
        mov     bx, 4
        int     67h
        mov     [hA], dx
        report  "43a", ax
        mov     ax, 4300h
        mov     bx, 2
        int     67h
        mov     [hB], dx
        report  "43b", ax
        mov     ax, 4300h
        xor     bx, bx
        int     67h
        report  "43zero", ax
        mov     ax, 4200h
        int     67h
        mov     ax, 4300h
        inc     bx
        int     67h
        report  "43free", ax
        mov     ax, 4300h
        mov     bx, [total]
        inc     bx
        int     67h
        report  "43total", ax
        mov     ax, 4200h
        int     67h
        call    taken
        report  "42used", ax

        ; A's four pages in the four windows, B's two over the first two.
        map     [hA], 0, 0
        report  "44", ax
        map     [hA], 1, 1
        map     [hA], 2, 2
        map     [hA], 3, 3
        poke    0, 0A000h
        poke    1, 0A001h
        poke    2, 0A002h
        poke    3, 0A003h
        map     [hB], 0, 0
        map     [hB], 1, 1
        poke    0, 0B000h
        poke    1, 0B001h
        peek    0
        mov     bx, ax
        peek    2
        report  "frameB", bx, ax
        map     [hA], 3, 0
        map     [hA], 0, 1
        map     [hB], 1, 2
        map     [hB], 0, 3
        peek_all
        report  "remap", bx, cx, dx, ax

        ; Errors of 44h: a handle never allocated, a page past the handle's, a fifth window,
        ; logical page FFFFh.
        map     0F0h, 0, 0
        report  "44handle", ax
        map     [hA], 4, 0
        report  "44page", ax
        map     [hA], 0, 4
        report  "44window", ax
        map     [hA], 0FFFFh, 0
        report  "44unmap", ax

        mov     ax, 4B00h
        int     67h
        report  "4B", ax, bx
        mov     ax, 4C00h
        mov     dx, [hA]
        int     67h
        report  "4C", ax, bx
        mov     ax, 4C00h
        mov     dx, 0F0h
        int     67h
        report  "4Chandle", ax
        mov     ax, 4D00h
        push    ds
        pop     es
        mov     di, mapbuf
        int     67h
        report  "4D", ax, bx, [mapbuf], [mapbuf+2], [mapbuf+4], [mapbuf+6], [mapbuf+8], [mapbuf+10]

        ; 47h and 48h: a save for A, one for B, a restore for A.
        map     [hA], 0, 0
        mov     ax, 4700h
        mov     dx, [hA]
        int     67h
        report  "47a", ax
        map     [hB], 0, 0
        mov     ax, 4700h
        mov     dx, [hB]
        int     67h
        report  "47b", ax
        map     [hA], 1, 0
        mov     ax, 4800h
        mov     dx, [hA]
        int     67h
        mov     bx, ax
        peek    0
        report  "48a", bx, ax
        mov     ax, 4800h
        mov     dx, [hA]
        int     67h
        report  "48again", ax
        mov     ax, 4700h
        mov     dx, [hB]
        int     67h
        report  "47again", ax
        mov     ax, 4800h
        mov     dx, [hB]
        int     67h
        report  "48b", ax

        ; 4Eh: the map taken, the windows changed, the map given back.
        map     [hA], 0, 0
        map     [hA], 1, 1
        map     [hA], 2, 2
        map     [hA], 3, 3
        mov     ax, 4E00h
        push    ds
        pop     es
        mov     di, mapbuf
        int     67h
        report  "4E00", ax
        map     [hB], 1, 0
        map     [hB], 0, 1
        map     [hB], 1, 2
        map     [hB], 0, 3
        mov     ax, 4E01h
        mov     si, mapbuf
        int     67h
        mov     si, ax
        peek_all
        report  "4E01", si, bx, cx, dx, ax
        mov     ax, 4E03h
        int     67h
        report  "4E03", ax

        ; 50h: three pairs; a bad logical page after a good pair; a bad window.
        map     [hB], 0, 0
        map     [hB], 0, 1
        map     [hB], 0, 2
        map     [hB], 0, 3
        mov     ax, 5000h
        mov     dx, [hA]
        mov     cx, 3
        mov     si, pairs
        int     67h
        mov     si, ax
        peek    0
        mov     bx, ax
        peek    1
        mov     cx, ax
        peek    2
        report  "50", si, bx, cx, ax
        mov     ax, 5000h
        mov     dx, [hA]
        mov     cx, 2
        mov     si, bad
        int     67h
        mov     bx, ax
        peek    3
        report  "50page", bx, ax
        mov     ax, 5000h
        mov     dx, [hA]
        mov     cx, 1
        mov     si, badwin
        int     67h
        report  "50window", ax

        ; 53h: a name set and read back.
        mov     ax, 5301h
        mov     dx, [hA]
        mov     si, tag
        int     67h
        report  "5301", ax
        mov     ax, 5300h
        mov     dx, [hA]
        push    ds
        pop     es
        mov     di, namebuf
        int     67h
        report  "5300", ax, [namebuf], [namebuf+2], [namebuf+4], [namebuf+6]
        mov     ax, 5300h
        mov     dx, 0F0h
        int     67h
        report  "5300handle", ax

        ; Functions this driver does not serve.
        mov     ax, 5800h
        int     67h
        report  "58", ax
        mov     ax, 6000h
        int     67h
        report  "60", ax

        ; Freeing B while window 1 shows it; freeing it twice; then A.
        map     [hB], 1, 1
        mov     ax, 4500h
        mov     dx, [hB]
        int     67h
        mov     bx, ax
        peek    1
        report  "45b", bx, ax
        mov     ax, 4C00h
        mov     dx, [hB]
        int     67h
        report  "4Cfreed", ax
        mov     ax, 4500h
        mov     dx, [hB]
        int     67h
        report  "45again", ax
        mov     ax, 4500h
        mov     dx, [hA]
        int     67h
        report  "45a", ax
        mov     ax, 4200h
        int     67h
        call    taken
        report  "42end", ax
        finish  "EMS.TXT"
