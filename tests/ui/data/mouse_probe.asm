; A DOS program (.COM) that shows what the mouse driver answers until a key is pressed: INT 33h
; function 0 (reset) once and function 1 (show the pointer), then over and over function 3
; (position and buttons) and function 5 (presses of the left and of the right button since
; the last call, added up here). Each round writes the screen's last row, in hexadecimal:
;   MOUSE=ffff X=0140 Y=0064 B=0001 L=0002 R=0001
; MOUSE is what the reset answered (FFFFh: a driver is there).
        org 100h
        xor ax, ax
        int 33h
        mov [reset], ax
        mov ax, 1
        int 33h
again:  mov ax, 3
        int 33h
        mov [x], cx
        mov [y], dx
        mov [buttons], bx
        mov ax, 5
        xor bx, bx
        int 33h
        add [left], bx
        mov ax, 5
        mov bx, 1
        int 33h
        add [right], bx
        call show
        mov ah, 1
        int 16h
        jz again
        xor ah, ah
        int 16h
        mov ax, 2
        int 33h
        int 20h

; The row: each label, then its word as four hexadecimal digits.
show:   push es
        mov ax, 0B800h
        mov es, ax
        mov di, 24 * 160
        mov si, fields
.field: lodsw                   ; the label's address, 0 at the end
        or ax, ax
        jz .done
        mov bx, ax
.label: mov al, [bx]
        inc bx
        or al, al
        jz .value
        call put
        jmp .label
.value: lodsw                   ; the word's address
        mov bx, ax
        mov dx, [bx]
        mov cx, 4
.digit: rol dx, 1
        rol dx, 1
        rol dx, 1
        rol dx, 1
        mov al, dl
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .put
        add al, 'A' - '9' - 1
.put:   call put
        loop .digit
        jmp .field
.done:  pop es
        ret

put:    mov ah, 07h
        stosw
        ret

fields: dw tReset, reset, tX, x, tY, y, tB, buttons, tL, left, tR, right, 0
tReset: db "MOUSE=", 0
tX:     db " X=", 0
tY:     db " Y=", 0
tB:     db " B=", 0
tL:     db " L=", 0
tR:     db " R=", 0
reset:  dw 0
x:      dw 0
y:      dw 0
buttons: dw 0
left:   dw 0
right:  dw 0
