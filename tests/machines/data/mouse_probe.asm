; Asks the mouse driver what the documented INT 33h interface says: reset, status, limits,
; position, press and release data, motion counters, the handler functions 000Ch and 0014h,
; the software reset. Started as "MOUSE W" it then shows the pointer and installs a handler
; for every event in mode 04h and again in mode 03h, each time waiting for a key while the
; host mouse moves and clicks, and reports what the handler got and what the driver says
; afterwards. The answers go to MOUSE.TXT (see dos_probe.inc); a last key ends the program,
; the pointer shown until then.
        cpu     8086
        org     100h
        jmp     main

%include "dos_probe.inc"

events  equ     16
log     times events * 4 dw 0           ; AX, BX, CX, DX of each call
logged  dw      0

handler:
        push    di
        mov     di, [cs:logged]
        cmp     di, events
        jae     .full
        inc     word [cs:logged]
        shl     di, 1
        shl     di, 1
        shl     di, 1
        mov     [cs:log+di], ax
        mov     [cs:log+di+2], bx
        mov     [cs:log+di+4], cx
        mov     [cs:log+di+6], dx
.full:  pop     di
        retf

%macro mouse 1
        mov     ax, %1
        int     33h
%endmacro

; Status, press data of the left button, release data of the right one, motion counters.
%macro after 1
        mouse   0003h
        report  {%1, "status"}, bx, cx, dx
        mov     bx, 0
        mouse   0005h
        report  {%1, "press"}, ax, bx, cx, dx
        mov     bx, 1
        mouse   0006h
        report  {%1, "release"}, ax, bx, cx, dx
        mouse   000Bh
        report  {%1, "motion"}, cx, dx
%endmacro

; The pointer shown over a fresh picture of mode %1, a handler for every event, and a key
; awaited while the host mouse does its part.
%macro watch 1
        mov     ax, %1
        int     10h
        mouse   0000h
        mouse   0001h
        mov     cx, 001Fh
        push    cs
        pop     es
        mov     dx, handler
        mouse   000Ch
        mov     word [logged], 0
        xor     ax, ax
        int     16h
%endmacro

%macro events_of 1
        xor     si, si
%%next: cmp     si, [logged]
        jae     %%done
        mov     di, si
        shl     di, 1
        shl     di, 1
        shl     di, 1
        report  %1, [log+di], [log+di+2], [log+di+4], [log+di+6]
        inc     si
        jmp     %%next
%%done: xor     cx, cx
        mouse   000Ch
%endmacro

main:
        cld
        mov     bx, 1234h
        mouse   0000h
        report  "0000", ax, bx
        mouse   0003h
        report  "0003", bx, cx, dx
        mov     cx, 8
        mov     dx, 400
        mouse   0007h
        mov     cx, 16
        mov     dx, 160
        mouse   0008h
        mouse   0003h
        report  "limits", bx, cx, dx
        mov     cx, 100
        mov     dx, 50
        mouse   0004h
        mouse   0003h
        report  "0004", bx, cx, dx
        mov     bx, 0
        mouse   0005h
        report  "0005", ax, bx, cx, dx
        mov     bx, 3
        mov     cx, 1111h
        mov     dx, 2222h
        mouse   0005h
        report  "0005bad", ax, bx, cx, dx
        mov     bx, 1
        mouse   0006h
        report  "0006", ax, bx, cx, dx
        mouse   000Bh
        report  "000B", cx, dx

        ; 000Ch, then 0014h twice: each hands back what it replaces.
        mov     cx, 001Fh
        push    cs
        pop     es
        mov     dx, handler
        mouse   000Ch
        xor     cx, cx
        mov     ax, 1234h
        mov     es, ax
        mov     dx, 5678h
        mouse   0014h
        mov     ax, es
        mov     bx, cs
        sub     ax, bx
        sub     dx, handler
        report  "0014", cx, ax, dx      ; the mask, and the handler relative to ours
        mov     cx, 0
        mov     es, cx
        mov     dx, cx
        mouse   0014h
        mov     ax, es
        report  "0014back", cx, ax, dx
        mov     bx, 1234h
        mouse   0021h
        report  "0021", ax, bx
        mouse   0000h

        mov     si, 81h                 ; "W" in the command tail: the host mouse takes part
.tail:  lodsb
        cmp     al, 13
        je      .alone
        cmp     al, 'W'
        jne     .tail

        watch   0004h
        after   "m4"
        events_of "m4event"
        watch   0003h
        after   "m3"
        events_of "m3event"
        mov     dx, file
        call    write_file
        xor     ax, ax
        int     16h
        mouse   0000h
        mov     ax, 4C00h
        int     21h
.alone:
        finish  "MOUSE.TXT"

file:   db      "MOUSE.TXT", 0
