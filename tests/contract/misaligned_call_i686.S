/* intptr_t callThiscallMisaligned(const void* entry, void* self, int argc, const intptr_t* args)
   Calls a __thiscall entry with `self` in ecx and argc arguments on the stack, with the stack pointer at the
   call 4 bytes past a 16-byte boundary: all a host built with the platform's compiler promises is 4-byte
   alignment. The entry pops its own arguments. */
    .text
    .globl _callThiscallMisaligned
_callThiscallMisaligned:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    movl 16(%ebp), %esi        /* argc */
    movl 20(%ebp), %edi        /* args */
    andl $-16, %esp
    /* After pushing argc words the stack must sit at 4 mod 16: start from 4 + 4 * argc. */
    leal 4(,%esi,4), %eax
    andl $15, %eax
    subl %eax, %esp
1:  testl %esi, %esi
    jz 2f
    decl %esi
    pushl (%edi,%esi,4)
    jmp 1b
2:  movl 12(%ebp), %ecx        /* self */
    call *8(%ebp)              /* entry */
    leal -8(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebp
    ret
