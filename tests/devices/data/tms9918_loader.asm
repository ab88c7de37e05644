; An MSX cartridge that sets the video chip up and then holds still: display off, then each
; block of VRAM bytes, then the eight registers. The blocks follow the code: address (a word,
; FFFFh ends the list), length (a word), the bytes; then the register values R0-R7.
        org 4000h
        defb 41h, 42h           ; "AB": a cartridge with an init routine
        defw init
        defw 0, 0, 0, 0, 0, 0
init:   di
        ld a, 80h               ; R1 := 80h: display off while the VRAM is written
        out (99h), a
        ld a, 81h
        out (99h), a
        ld hl, blocks
block:  ld e, (hl)
        inc hl
        ld d, (hl)
        inc hl
        ld a, d
        cp 0FFh
        jr z, registers
        ld c, (hl)
        inc hl
        ld b, (hl)
        inc hl
        ld a, e
        out (99h), a
        ld a, d
        or 40h                  ; write set-up
        out (99h), a
copy:   ld a, (hl)
        out (98h), a
        inc hl
        dec bc
        ld a, b
        or c
        jr nz, copy
        jr block
registers:
        ld c, 80h
register:
        ld a, (hl)
        out (99h), a
        ld a, c
        out (99h), a
        inc hl
        inc c
        ld a, c
        cp 88h
        jr nz, register
hold:   jr hold
blocks:
        incbin "blocks.bin"
