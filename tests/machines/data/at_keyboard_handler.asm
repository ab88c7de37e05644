; A boot sector with a keyboard handler of its own, as AT software has it: it reads the code
; at port 60h and ends the interrupt, with no pulse on port 61h. The codes it got are stored
; from 0000:0600 on, the next free place at 0000:05FE.
        cpu     8086
        org     7C3Eh
start:  xor     ax, ax
        mov     ds, ax
        cli
        mov     word [9*4], handler
        mov     [9*4+2], cs
        mov     word [5FEh], 600h
        sti
idle:   jmp     idle

handler:
        push    ax
        push    di
        in      al, 60h
        mov     di, [5FEh]
        cmp     di, 700h
        jae     full
        mov     [di], al
        inc     di
        mov     [5FEh], di
full:   mov     al, 20h
        out     20h, al
        pop     di
        pop     ax
        iret
