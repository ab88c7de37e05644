; A stand-in for the Poisk-1's BIOS ROM, 8 KB ending at FFFFFh: the reset's far jump leads
; into code that sets up the interrupt controller, the timer and handlers of its own for
; INT 08h, 0Eh (timer channel 1 on line 6), 10h, 12h and 13h, then asks the machine what a
; BIOS asks and stores the answers from 0000:0500 on. The answers and the sector it read go to
; drive A (track 2, head 0, sectors 1 and 2), and the first sector once more, with the status
; of that write, to sector 3; the screen says where it got to.
        cpu     8086
        org     0E000h

%macro  vector 2
        mov     word [%1*4], %2
        mov     [%1*4+2], cs
%endmacro
%macro  keepflags 1
        pushf
        pop     word [%1]
%endmacro

; Where the answers lie (offsets in segment 0).
INT12_AX        equ     500h            ; INT 12h
INT12_ROM       equ     502h            ; times the ROM's own INT 12h ran
READ_AX         equ     504h            ; one sector from track 1, head 1, sector 3 to 0700h
READ_FLAGS      equ     506h
READ2_AX        equ     508h            ; two sectors from sector 9 of track 0, head 1
READ2_FLAGS     equ     50Ah
READ2_BX        equ     50Ch
TYPE_A          equ     510h            ; INT 13h 15h: AX and flags for DL 0, 1, 80h
TYPE_B          equ     514h
TYPE_HD         equ     518h
DISK_ROM        equ     51Ch            ; times the ROM's own INT 13h ran, and its last AH
PARAMS_AX       equ     51Eh            ; AX after 08h and after 00h (the ROM's handler's)
RESET_AX        equ     520h
SEEN_08         equ     522h            ; the AH the ROM's handler saw for 08h, then 00h
SEEN_00         equ     523h
EXT_WORD        equ     524h            ; C000:0000 before and after a write to it
EXT_AFTER       equ     526h
LAST_BYTE       equ     528h            ; F000:FFFF after a write to it
VIDEO_ROM       equ     52Ah            ; times the ROM's own INT 10h ran, and its last AH
PATCH_1         equ     52Ch            ; F000:F0CF after the first and the second AX=0008h
PATCH_2         equ     52Dh
TICKS           equ     530h            ; INT 08h count, INT 0Eh count
LINE6           equ     532h
LINE6_AT_2      equ     534h            ; the INT 0Eh count when INT 08h had counted 2, then 10
LINE6_AT_10     equ     536h
PORT_68         equ     538h            ; ports 68h, 28h, 60h (61h bit 7 set), 60h (clear)
PORT_28         equ     539h
PORT_60_SW      equ     53Ah
PORT_60         equ     53Bh
WRITE_AX        equ     53Ch            ; the two-sector write
WRITE_FLAGS     equ     53Eh
SCREEN_FIRST    equ     540h            ; B800:0000 and B800:0001
MODE_CELL       equ     542h            ; 0040:0049 after mode 03h
READ2_FIRST     equ     550h            ; the first 16 bytes of each of the two buffers
READ2_SECOND    equ     560h
END_MARK        equ     5FEh
BUFFER          equ     700h
BUFFER2         equ     900h

start:  cli
        xor     ax, ax
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     sp, 7000h
        cld
        vector  08h, tick
        vector  0Eh, line6
        vector  10h, rom_video
        vector  12h, rom_memory
        vector  13h, rom_disk

        mov     al, 13h                 ; ICW1: edge, single, ICW4
        out     20h, al
        mov     al, 08h                 ; lines 0-7 at vectors 08h-0Fh
        out     21h, al
        mov     al, 09h
        out     21h, al
        mov     al, 0BEh                ; lines 0 and 6 only
        out     21h, al
        mov     al, 36h                 ; channel 0: square wave, count 65536
        out     43h, al
        xor     al, al
        out     40h, al
        out     40h, al
        mov     al, 74h                 ; channel 1: rate generator, count 12500
        out     43h, al
        mov     al, 12500 & 0FFh
        out     41h, al
        mov     al, 12500 >> 8
        out     41h, al

        int     12h
        mov     [INT12_AX], ax

        in      al, 68h
        mov     [PORT_68], al
        in      al, 28h
        mov     [PORT_28], al
        mov     al, 80h
        out     61h, al
        in      al, 60h
        mov     [PORT_60_SW], al
        xor     al, al
        out     61h, al
        in      al, 60h
        mov     [PORT_60], al

        mov     ax, 0C000h              ; the ROM area keeps what it holds
        mov     es, ax
        mov     ax, [es:0]
        mov     [EXT_WORD], ax
        mov     word [es:0], 0
        mov     ax, [es:0]
        mov     [EXT_AFTER], ax
        mov     ax, 0F000h
        mov     es, ax
        mov     byte [es:0FFFFh], 0
        mov     al, [es:0FFFFh]
        mov     [LAST_BYTE], al

        xor     ax, ax
        mov     es, ax
        mov     ax, 0201h
        mov     bx, BUFFER
        mov     cx, 0103h
        mov     dx, 0100h
        int     13h
        mov     [READ_AX], ax
        keepflags READ_FLAGS

        mov     di, BUFFER2             ; two sectors from the track's last: only one comes
        mov     cx, 1024
        mov     al, 0EEh
        rep     stosb
        mov     ax, 0202h
        mov     bx, BUFFER2
        mov     cx, 0009h
        mov     dx, 0100h
        int     13h
        mov     [READ2_AX], ax
        keepflags READ2_FLAGS
        mov     [READ2_BX], bx
        mov     si, BUFFER2
        mov     di, READ2_FIRST
        mov     cx, 16
        rep     movsb
        mov     si, BUFFER2 + 512
        mov     cx, 16
        rep     movsb

        mov     ah, 15h
        mov     dl, 0
        int     13h
        mov     [TYPE_A], ax
        keepflags TYPE_A + 2
        mov     ah, 15h
        mov     dl, 1
        int     13h
        mov     [TYPE_B], ax
        keepflags TYPE_B + 2
        mov     ah, 15h
        mov     dl, 80h
        int     13h
        mov     [TYPE_HD], ax
        keepflags TYPE_HD + 2

        mov     ah, 08h                 ; these two are the ROM's own
        mov     dl, 0
        int     13h
        mov     [PARAMS_AX], ax
        mov     al, [DISK_ROM + 1]
        mov     [SEEN_08], al
        mov     ah, 00h
        int     13h
        mov     [RESET_AX], ax
        mov     al, [DISK_ROM + 1]
        mov     [SEEN_00], al

        mov     ah, 0FEh                ; no video service of that number
        int     10h
        mov     ax, 0F000h
        mov     es, ax
        mov     ax, 0008h
        int     10h
        mov     al, [es:0F0CFh]
        mov     [PATCH_1], al
        mov     ax, 0008h
        int     10h
        mov     al, [es:0F0CFh]
        mov     [PATCH_2], al

        mov     ax, 0003h
        int     10h
        mov     si, banner
.print: mov     al, [cs:si]
        inc     si
        or      al, al
        jz      .shown
        mov     ah, 0Eh
        mov     bx, 0007h
        int     10h
        jmp     .print
.shown: mov     ax, 0B800h
        mov     es, ax
        mov     ax, [es:0]
        mov     [SCREEN_FIRST], ax
        mov     al, [449h]
        mov     [MODE_CELL], al

        sti                             ; eight whole periods of channel 0
.wait2: cmp     word [TICKS], 2
        jb      .wait2
        mov     ax, [LINE6]
        mov     [LINE6_AT_2], ax
.wait:  cmp     word [TICKS], 10
        jb      .wait
        cli
        mov     ax, [LINE6]
        mov     [LINE6_AT_10], ax
        mov     word [END_MARK], 'OK'

        xor     ax, ax
        mov     es, ax
        mov     ax, 0302h               ; the answers and the sector read
        mov     bx, 500h
        mov     cx, 0201h
        mov     dx, 0000h
        int     13h
        mov     [WRITE_AX], ax
        keepflags WRITE_FLAGS
        mov     ax, 0301h
        mov     cx, 0203h
        int     13h
        sti
.idle:  hlt
        jmp     .idle

tick:   push    ax
        push    ds
        xor     ax, ax
        mov     ds, ax
        inc     word [TICKS]
        mov     al, 20h
        out     20h, al
        pop     ds
        pop     ax
        iret

line6:  push    ax
        push    ds
        xor     ax, ax
        mov     ds, ax
        inc     word [LINE6]
        mov     al, 20h
        out     20h, al
        pop     ds
        pop     ax
        iret

; The ROM's own services count their calls and note the function.
rom_memory:
        push    ds
        push    ax
        xor     ax, ax
        mov     ds, ax
        inc     byte [INT12_ROM]
        pop     ax
        pop     ds
        iret

rom_disk:
        push    ds
        push    ax
        xor     ax, ax
        mov     ds, ax
        pop     ax
        inc     byte [DISK_ROM]
        mov     [DISK_ROM + 1], ah
        mov     ax, 0A55Ah
        pop     ds
        iret

rom_video:
        push    ds
        push    ax
        xor     ax, ax
        mov     ds, ax
        pop     ax
        inc     byte [VIDEO_ROM]
        mov     [VIDEO_ROM + 1], ah
        pop     ds
        iret

banner: db      "Poisk-1 synthetic ROM", 13, 10, "INT 13h read and written", 0

        times   0F0CEh - 0E000h - ($ - $$) db 0FFh
        jz      $ + 2 + 0Dh             ; the branch that INT 10h AX=0008h mends

        times   0FFF0h - 0E000h - ($ - $$) db 0FFh
        jmp     0F000h:start
        times   0FFFFh - 0E000h - ($ - $$) db 0FFh
        db      0A5h                    ; the last ROM byte
