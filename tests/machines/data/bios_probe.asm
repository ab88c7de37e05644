; A boot sector that asks the PC BIOS what PC software asks it and stores the answers at
; 0000:0500 for the test to read, then reads eight keys through INT 16h into 0000:0600.
; It is laid over the code area of a FAT boot sector, after the BIOS parameter block.
        cpu     8086
        org     7C3Eh
start:
        call    here                    ; where it was started
here:   pop     word [cs:504h]
        mov     [cs:500h], dl           ; boot drive, before anything changes it
        mov     [cs:50Ah], ax
        pushf
        pop     word [cs:50Ch]
        mov     [cs:502h], cs
        mov     [cs:506h], ss
        mov     [cs:508h], sp
        xor     ax, ax
        mov     ds, ax
        mov     es, ax
        cld

        int     11h
        mov     [510h], ax
        int     12h
        mov     [512h], ax

        mov     ah, 0C0h
        int     15h
        pushf
        pop     word [518h]
        mov     [51Bh], ah
        mov     [514h], es
        mov     [516h], bx
        push    ds
        push    es
        pop     ds
        mov     si, bx
        xor     ax, ax
        mov     es, ax
        mov     di, 520h
        mov     cx, 10
        rep     movsb
        pop     ds

        mov     ax, [1Eh*4]             ; the diskette table through vector 1Eh
        mov     [52Ah], ax
        mov     ax, [1Eh*4+2]
        mov     [52Ch], ax
        push    ds
        lds     si, [1Eh*4]
        mov     di, 530h
        mov     cx, 11
        rep     movsb
        mov     ax, 0F000h
        mov     ds, ax
        mov     al, [0FFFEh]
        mov     [es:53Fh], al
        mov     si, 0FA6Eh + 'A'*8
        mov     di, 540h
        mov     cx, 8
        rep     movsb
        pop     ds

        xor     cx, cx                  ; CMOS registers 00h-3Fh
cmos:   mov     al, cl
        out     70h, al
        in      al, 71h
        mov     bx, cx
        mov     [bx+550h], al
        inc     cx
        cmp     cx, 40h
        jb      cmos

        push    ds                      ; A20: FFFF:0010 against 0000:0000
        mov     ax, 0FFFFh
        mov     ds, ax
        mov     ax, [10h]
        pop     ds
        mov     [590h], ax
        mov     ax, [0]
        mov     [592h], ax

        mov     si, 594h                ; port 61h written, then 61h and 62h read
        mov     bl, 00h
        call    system
        mov     bl, 03h
        call    system
        mov     bl, 04h
        call    system
        mov     bl, 0Ch
        call    system

        push    es
        mov     ah, 08h
        mov     dl, 00h
        int     13h
        pushf
        pop     word [5AEh]
        mov     [5A0h], ax
        mov     [5A2h], bx
        mov     [5A4h], cx
        mov     [5A6h], dx
        mov     [5A8h], es
        mov     [5AAh], di
        pop     es

        mov     ah, 15h
        mov     dl, 80h
        int     13h
        pushf
        pop     word [5B6h]
        mov     [5B0h], ax
        mov     [5B2h], cx
        mov     [5B4h], dx

        mov     ax, 2403h               ; not served
        stc
        cmc
        int     15h
        pushf
        pop     word [5BAh]
        mov     [5B8h], ax
        mov     ah, 02h
        clc
        int     1Ah
        pushf
        pop     word [5BEh]

        mov     word [5C0h], 'OK'
        sti
        mov     di, 600h
keys:   mov     ah, 00h
        int     16h
        stosw
        cmp     di, 610h
        jb      keys
        mov     word [5C2h], 'KY'
idle:   jmp     idle

system: mov     al, bl
        out     61h, al
        in      al, 61h
        mov     [si], al
        in      al, 62h
        mov     [si+1], al
        add     si, 2
        ret
