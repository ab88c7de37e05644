; Pictures and register dumps of the EGA and VGA, drawn through INT 10h where the video BIOS
; serves and through the ports and video memory otherwise. One scene a build:
;   nasm -f bin -i DIR/ -DSCENE=n [-DBOOT] vga_probe.asm   (DIR: this file's folder)
; SCENE 1 mode 04h by BIOS pixels and palettes; 2 mode 0Dh by write mode 2; 3 mode 10h by
; set/reset and a palette register; 4 mode 13h by BIOS pixels, DAC blocks and memory; 5 the
; unchained 320 x 200 mode with two pages, the second shown, and a line-compare split; 6 the
; CRTC, graphics and attribute registers after each mode set of a list.
; Without BOOT it is a .COM program for DOS: a picture scene then creates DRAWN.TXT and halts
; until it is captured, the dump scene writes PROBE.OUT and exits. With BOOT it is a boot sector: a
; picture scene waits to be captured, the dump scene writes its bytes to the sectors after
; the boot sector (INT 13h) and waits.
        cpu 8086
%include "dos_file.inc"
%ifdef BOOT
        org 7C00h
        cli
        xor ax, ax
        mov ss, ax
        mov sp, 7C00h
        sti
%else
        org 100h
%endif
        push cs
        pop ds
        cld

%macro  outw 2                  ; out to an index/data pair: port, index + value x 256
        mov dx, %1
        mov ax, %2
        out dx, ax
%endmacro
%macro  shifts 3                ; shl or shr, register, count: the 8086's one bit at a time
%rep %3
        %1 %2, 1
%endrep
%endmacro

%if SCENE == 1
; ---- Mode 04h: bars written into both banks, then BIOS pixels, background and palette ----
        mov ax, 0004h
        int 10h
        mov ax, 0B800h
        mov es, ax
        xor di, di              ; rows 0-99: four bars of 80 pixels in both banks
        mov bx, 50
.rows:  mov al, 00h
        call .bar
        mov al, 55h
        call .bar
        mov al, 0AAh
        call .bar
        mov al, 0FFh
        call .bar
        dec bx
        jnz .rows
        mov di, 2000h
        mov bx, 50
.odd:   mov al, 0FFh
        call .bar
        mov al, 0AAh
        call .bar
        mov al, 55h
        call .bar
        mov al, 00h
        call .bar
        dec bx
        jnz .odd
        mov dx, 104             ; rows 104-167: (x xor y) mod 4 by INT 10h AH=0Ch
.py:    mov cx, 96
.px:    mov ax, cx
        xor ax, dx
        and al, 3
        mov ah, 0Ch
        xor bh, bh
        int 10h
        inc cx
        cmp cx, 160
        jb .px
        inc dx
        cmp dx, 168
        jb .py
        mov dx, 120             ; colour bit 7: an exclusive or over part of it
.xy:    mov cx, 112
.xx:    mov ax, 0C83h
        int 10h
        inc cx
        cmp cx, 144
        jb .xx
        inc dx
        cmp dx, 152
        jb .xy
        mov ax, 0B00h           ; background blue with the palette's intensity, then palette 1
        mov bx, 0011h
        int 10h
        mov ax, 0B00h
        mov bx, 0101h
        int 10h
        jmp done
.bar:   mov cx, 20
        rep stosb
        ret
%endif

%if SCENE == 2 || SCENE == 3
; ---- Planar modes: pixels by write mode 2 (0Dh) or bytes by set/reset (10h) ----
%if SCENE == 2
        mov ax, 000Dh
%define LINES 200
%define BYTES 40
%else
        mov ax, 0010h
%define LINES 350
%define BYTES 80
%endif
        int 10h
        mov ax, 0A000h
        mov es, ax
        xor di, di
        xor si, si              ; the line
.line:  xor bp, bp              ; the byte of the line
.byte:
%if SCENE == 2
        outw 3CEh, 0205h        ; write mode 2
        mov cx, 8
        mov bl, 80h
.pixel: outw 3CEh, 0008h        ; bit mask: this pixel
        mov dx, 3CFh
        mov al, bl
        out dx, al
        mov al, [es:di]         ; the latches keep the other pixels
        mov ax, bp              ; colour: (8 x byte + pixel + line) / 8 mod 16
        shifts shl, ax, 3
        add ax, 8
        sub ax, cx
        add ax, si
        shifts shr, ax, 3
        and al, 15
        mov [es:di], al
        shr bl, 1
        loop .pixel
%else
        outw 3CEh, 0F01h        ; set/reset in every plane
        mov ax, bp              ; colour: byte / 4 + line / 16, mod 16
        shifts shr, ax, 2
        mov bx, si
        shifts shr, bx, 4
        add ax, bx
        and al, 15
        mov ah, al
        mov al, 0
        mov dx, 3CEh
        out dx, ax
        mov [es:di], al
%endif
        inc di
        inc bp
        cmp bp, BYTES
        jb .byte
        inc si
        cmp si, LINES
        jb .line
        outw 3CEh, 0005h        ; write mode 0, set/reset off, bit mask whole
        outw 3CEh, 0001h
        outw 3CEh, 0FF08h
%if SCENE == 3
        mov ax, 1000h           ; palette register 1 := bright red by INT 10h
        mov bx, 3C01h
        int 10h
%endif
        jmp done
%endif

%if SCENE == 4
; ---- Mode 13h: a DAC block of 64 ramps, memory bytes, BIOS pixels and one DAC register ----
        mov ax, 0013h
        int 10h
        push ds
        pop es
        mov di, ramp            ; red rising, green falling, blue twice as fast
        xor cx, cx
.ramp:  mov al, cl
        stosb
        mov al, 63
        sub al, cl
        stosb
        mov al, cl
        shl al, 1
        and al, 63
        stosb
        inc cx
        cmp cx, 64
        jb .ramp
        mov ax, 1012h
        mov bx, 64
        mov cx, 64
        mov dx, ramp
        int 10h
        mov ax, 0A000h
        mov es, ax
        xor di, di              ; lines of colours 64-127 by x, the low 16 at every eighth
        xor si, si
.l13:   xor cx, cx
.x13:   mov ax, cx
        shifts shr, ax, 2
        add ax, si
        and al, 63
        or al, 64
        test si, 7
        jnz .put
        mov ax, cx
        shifts shr, ax, 4
        and al, 15
.put:   stosb
        inc cx
        cmp cx, 320
        jb .x13
        inc si
        cmp si, 200
        jb .l13
        mov dx, 60              ; a square of colour 15 and one of colour 1 by INT 10h AH=0Ch
.sy:    mov cx, 100
.sx:    mov ax, 0C0Fh
        cmp cx, 130
        jb .s1
        mov al, 01h
.s1:    xor bh, bh
        int 10h
        inc cx
        cmp cx, 160
        jb .sx
        inc dx
        cmp dx, 90
        jb .sy
        mov ax, 1010h           ; DAC register 1 := 63, 32, 0 (orange)
        mov bx, 0001h
        mov dh, 63
        mov cx, 2000h
        int 10h
        jmp done
%endif

%if SCENE == 5
; ---- Unchained 320 x 200: two pages by the plane mask, page 1 shown, split at line 100 ----
        mov ax, 0013h
        int 10h
        outw 3C4h, 0604h        ; chain-4 off
        outw 3D4h, 0014h        ; no double words
        outw 3D4h, 0E317h       ; bytes
        outw 3C4h, 0F02h        ; clear all four planes
        mov ax, 0A000h
        mov es, ax
        xor di, di
        xor ax, ax
        mov cx, 8000h
        rep stosw
        xor bp, bp              ; page 0 at 0, page 1 at 16,000
        call .page
        mov bp, 16000
        call .page
        outw 3D4h, 3E0Ch        ; start address 16,000: page 1
        outw 3D4h, 800Dh
        mov dx, 3D4h            ; line compare 199 (double scanned: picture line 100)
        mov ax, 0C718h
        out dx, ax
        mov al, 7
        out dx, al
        inc dx
        in al, dx
        and al, 0EFh
        out dx, al
        dec dx
        mov al, 9
        out dx, al
        inc dx
        in al, dx
        and al, 0BFh
        out dx, al
        jmp done
; Page BP: pixel (x, y) in plane x mod 4 of byte y x 80 + x / 4; page 0 diagonal bands of
; the first colours, page 1 bands of x / 5 + 32 with y / 25.
.page:  xor si, si
.py:    xor cx, cx
.px:    mov ax, 0102h           ; plane mask of plane x mod 4
        mov bx, cx
        and bl, 3
        xchg cl, bl
        shl ah, cl
        xchg cl, bl
        mov dx, 3C4h
        out dx, ax
        mov ax, si              ; the byte
        mov bx, 80
        mul bx
        mov di, cx
        shifts shr, di, 2
        add di, ax
        add di, bp
        mov ax, cx
        test bp, bp
        jnz .p1
        add ax, si
        shifts shr, ax, 3
        and al, 15
        jmp .pp
.p1:    mov bl, 5
        div bl
        add al, 32
        mov bx, si
        shifts shr, bx, 3
        and bl, 0F8h
        add al, bl
.pp:    mov [es:di], al
        inc cx
        cmp cx, 320
        jb .px
        inc si
        cmp si, 200
        jb .py
        ret
%endif

%if SCENE == 6
; ---- After each mode set: CRTC 0-24, graphics 0-8, attribute 0-19 (54 bytes a mode) ----
        push ds
        pop es
        mov di, dump
        mov si, modes
.mode:  lodsb
        cmp al, 0FFh
        je .end
        xor ah, ah
        push si
        push di
        int 10h
        pop di
        pop si
        mov dx, 3D4h
        mov cx, 25
        call .regs
        mov dx, 3CEh
        mov cx, 9
        call .regs
        xor bl, bl              ; attribute registers: a status read, the index, the data
.attr:  mov dx, 3DAh
        in al, dx
        mov dx, 3C0h
        mov al, bl
        out dx, al
        inc dx
        in al, dx
        stosb
        inc bl
        cmp bl, 20
        jb .attr
        mov dx, 3DAh            ; the index with the screen on again
        in al, dx
        mov dx, 3C0h
        mov al, 20h
        out dx, al
        jmp .mode
.regs:  xor bl, bl              ; CX registers of the index port DX
.reg:   mov al, bl
        out dx, al
        inc dx
        in al, dx
        dec dx
        stosb
        inc bl
        loop .reg
        ret
.end:   mov ax, 0003h
        int 10h
%ifdef BOOT
        mov ax, 0302h           ; the dump to sectors 2 and 3 of drive A
        mov bx, dump
        mov cx, 0002h
        xor dx, dx
        int 13h
        jmp hold
%else
        mov cx, MODES * 54
        mov dx, dump
        write_file_and_exit outname
outname: db "PROBE.OUT", 0
%endif
modes:  db 00h, 01h, 02h, 03h, 04h, 05h, 06h, 07h, 0Dh, 0Eh, 0Fh, 10h, 11h, 12h, 13h, 0FFh
MODES   equ 15
%endif

done:
%ifndef BOOT
        mov ah, 3Ch             ; the picture is drawn
        xor cx, cx
        mov dx, drawn
        int 21h
        mov bx, ax
        mov ah, 3Eh
        int 21h
hold:   sti                     ; waits for the screenshot, leaving the host idle
        hlt
        jmp hold
%else
hold:   jmp hold
%endif
%ifndef BOOT
drawn:  db "DRAWN.TXT", 0
%endif

%ifdef BOOT
        times 510 - ($ - $$) db 0
        dw 0AA55h
%endif
ramp:
dump:
