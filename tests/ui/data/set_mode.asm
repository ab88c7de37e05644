; A boot sector that sets video mode MODE (given with -DMODE=...) through the video BIOS and
; then waits, interrupts on, so the machine goes on showing that mode.
        org 7C00h
        mov ax, MODE
        int 10h
        sti
hold:   jmp hold
        times 510 - ($ - $$) db 0
        dw 0AA55h
