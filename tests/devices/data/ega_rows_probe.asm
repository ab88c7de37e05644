; The rows cell of the EGA's data area, run on the video BIOS bench and under DOSBox as a .COM
; program. For each mode of the list it writes to ROWS.OUT the mode, byte 0040:0084 after the
; mode set, and BH and BL of the configuration query (AH=12h, BL=10h), four bytes a mode; then
; it sets mode 03h again.
        cpu 8086
%include "dos_file.inc"
        org 100h
        cld
        mov si, modes
        mov di, out
.mode:  lodsb
        cmp al, 0FFh
        je .write
        stosb
        xor ah, ah
        int 10h
        push ds
        mov ax, 40h
        mov ds, ax
        mov al, [84h]
        pop ds
        stosb
        mov ah, 12h
        mov bx, 0FF10h
        int 10h
        mov al, bh
        stosb
        mov al, bl
        stosb
        jmp .mode
.write: mov ax, 0003h
        int 10h
        mov cx, di
        sub cx, out
        mov dx, out
        write_file_and_exit outname

modes:   db 00h, 01h, 03h, 04h, 06h, 0Dh, 0FFh
outname: db "ROWS.OUT", 0
out:     times 32 db 0
