; A boot sector that sets video mode MODE (given with -DMODE=...) through the video BIOS and
; then waits, interrupts on, so the machine goes on showing that mode.
;
; The video BIOS sets no mode 12h; a program gets 640 x 480 x 16 as many did: mode 10h from the
; BIOS, then the misc register and the CRTC's vertical timing of the 480-line mode.
        org 7C00h
%if MODE = 12h
        mov ax, 10h
        int 10h
        mov dx, 3C2h
        mov al, 0E3h
        out dx, al
        mov dx, 3D4h
        mov ax, 0011h           ; unprotect CRTC 0-7 first
        out dx, ax
        mov si, vertical
        mov cx, (vertical.end - vertical) / 2
.crtc:  lodsw
        out dx, ax
        loop .crtc
%else
        mov ax, MODE
        int 10h
%endif
        sti
hold:   jmp hold

; CRTC index, value: vertical total, overflow, max scan line, retrace start and end, display
; end, blanking start and end.
vertical:
        db 06h, 0Bh, 07h, 3Eh, 09h, 40h, 10h, 0EAh, 11h, 8Ch, 12h, 0DFh, 15h, 0E7h, 16h, 04h
.end:
        times 510 - ($ - $$) db 0
        dw 0AA55h
