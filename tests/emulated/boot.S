# The entry of the kernel that checks the vector kernels (kernel_check.cpp): from the 32-bit
# protected mode GRUB starts a multiboot kernel in, into long mode with the state of SSE, AVX and
# AVX-512 enabled (XCR0), then kernel_check.cpp's kmain.
        .set MB_MAGIC, 0x1BADB002
        .set MB_FLAGS, 0x0
        .section .multiboot, "a"
        .align 4
        .long MB_MAGIC
        .long MB_FLAGS
        .long -(MB_MAGIC + MB_FLAGS)

        .section .bss
        .align 4096
pml4:   .skip 4096
pdpt:   .skip 4096
pd:     .skip 4096
        .align 16
stack:  .skip 65536
stack_top:

        .section .data
        .align 8
gdt:    .quad 0
        .quad 0x00AF9A000000FFFF    # 64-bit code
        .quad 0x00CF92000000FFFF    # data
gdt_end:
gdt_ptr:
        .word gdt_end - gdt - 1
        .long gdt

        .section .text
        .code32
        .global _start
_start:
        mov $stack_top, %esp
        # pml4[0] -> pdpt, pdpt[0] -> pd, pd[i] = i * 2 MiB, present, writable, large
        mov $pdpt, %eax
        or $3, %eax
        mov %eax, pml4
        mov $pd, %eax
        or $3, %eax
        mov %eax, pdpt
        xor %ecx, %ecx
1:      mov %ecx, %eax
        shl $21, %eax
        or $0x83, %eax
        mov %eax, pd(,%ecx,8)
        inc %ecx
        cmp $512, %ecx
        jne 1b
        mov $pml4, %eax
        mov %eax, %cr3
        mov %cr4, %eax
        or $(1 << 5), %eax          # PAE
        mov %eax, %cr4
        mov $0xC0000080, %ecx        # EFER.LME
        rdmsr
        or $(1 << 8), %eax
        wrmsr
        mov %cr0, %eax
        or $(1 << 31 | 1), %eax      # PG, PE
        mov %eax, %cr0
        lgdt gdt_ptr
        ljmp $0x08, $long_mode

        .code64
long_mode:
        mov $0x10, %ax
        mov %ax, %ds
        mov %ax, %es
        mov %ax, %ss
        mov %ax, %fs
        mov %ax, %gs
        mov $stack_top, %rsp
        mov %cr0, %rax
        and $~(1 << 2), %rax         # no EM
        or $(1 << 1), %rax           # MP
        mov %rax, %cr0
        mov %cr4, %rax
        or $(1 << 9 | 1 << 10 | 1 << 18), %rax   # OSFXSR, OSXMMEXCPT, OSXSAVE
        mov %rax, %cr4
        xor %ecx, %ecx
        xor %edx, %edx
        mov $0xE7, %eax              # x87, SSE, AVX, opmask, ZMM_Hi256, Hi16_ZMM
        xsetbv
        call kmain
2:      hlt
        jmp 2b
