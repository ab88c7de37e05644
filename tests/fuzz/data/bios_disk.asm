; What a DOS does with a floppy through the BIOS disk services: ask the drive's geometry, then
; read whole tracks of the first cylinders on every head and write them back, and try sectors
; the geometry lacks. Loaded at 0000:7C00; ends at its HLT.
        org 7C00h
        cpu 8086
        xor ax, ax
        mov ds, ax
        mov ah, 08h             ; drive parameters
        xor dl, dl
        int 13h
        jc done
        mov al, cl
        and al, 3Fh
        mov [spt], al
        mov [heads], dh
        mov [lastcyl], ch
        mov ax, 1000h
        mov es, ax
        xor ch, ch              ; cylinder
cylinder:
        xor dh, dh              ; head
head:
        mov ax, 0200h
        mov al, [spt]
        mov cl, 1
        xor bx, bx
        xor dl, dl
        push ax
        int 13h                 ; read the track
        pop ax
        jc next
        mov ah, 03h
        int 13h                 ; write it back
next:
        cmp dh, [heads]
        je heads_done
        inc dh
        jmp head
heads_done:
        cmp ch, [lastcyl]
        je sectors
        cmp ch, 3               ; the first cylinders and no more
        je sectors
        inc ch
        jmp cylinder
sectors:
        mov ax, 0201h           ; one sector past the track's last
        mov cl, [spt]
        inc cl
        xor ch, ch
        xor dx, dx
        int 13h
        mov ax, 0401h           ; verify, seek and reset
        int 13h
        mov ah, 0Ch
        int 13h
        xor ah, ah
        int 13h
        mov ah, 01h
        int 13h
done:
        hlt
spt     db 0
heads   db 0
lastcyl db 0
