# module_call_thunk(ThunkCall*): the one way the 32-bit host calls module
# code. Calls as Windows does: x87 control word 0x27F, direction flag clear,
# the arguments on a 16-byte aligned stack. Then records what the callee left:
# ESP against where a stdcall callee of that many argument bytes leaves it,
# and EBX, ESI, EDI, EBP against their values before the call. Whatever the
# callee did to them, the thunk returns with the host's own.
#
# Calls nest (module code calls a host service that calls module code), so
# each call's frame is found afterwards through thunk_frame, an address that
# no register the callee may have changed is needed to reach.

        .set CALL_FUNCTION, 0
        .set CALL_ARGUMENTS, 4
        .set CALL_ARGUMENT_BYTES, 8
        .set CALL_RETURNS_DOUBLE, 12
        .set CALL_EAX, 16
        .set CALL_ST0, 20
        .set CALL_ESP_OFFSET, 28
        .set CALL_CLOBBERED, 32

        # The frame below EBP.
        .set SAVED_EBX, -4
        .set SAVED_ESI, -8
        .set SAVED_EDI, -12
        .set HOST_CONTROL_WORD, -16
        .set EXPECTED_ESP, -20
        .set ESP_AFTER, -24
        .set EAX_AFTER, -28
        .set FRAME_SIZE, 32      # the enclosing frame's address sits at EBP - 32

        .section .rodata
windows_control_word:
        .short 0x27F

        .bss
        .balign 4
thunk_frame:
        .long 0

        .text
        .globl module_call_thunk
        .type module_call_thunk, @function
module_call_thunk:
        pushl %ebp
        movl %esp, %ebp
        pushl %ebx
        pushl %esi
        pushl %edi
        subl $(FRAME_SIZE - 16), %esp
        fnstcw HOST_CONTROL_WORD(%ebp)
        pushl thunk_frame
        movl %esp, thunk_frame

        movl 8(%ebp), %edx
        movl CALL_ARGUMENT_BYTES(%edx), %ecx
        movl %esp, %eax
        subl %ecx, %eax
        andl $-16, %eax
        leal (%eax,%ecx), %ebx
        movl %ebx, EXPECTED_ESP(%ebp)
        movl %eax, %esp
        movl CALL_ARGUMENTS(%edx), %esi
        movl %esp, %edi
        shrl $2, %ecx
        cld
        rep movsl
        fldcw windows_control_word
        movl CALL_FUNCTION(%edx), %eax
        movl SAVED_EBX(%ebp), %ebx
        movl SAVED_ESI(%ebp), %esi
        movl SAVED_EDI(%ebp), %edi
        call *%eax

        movl thunk_frame, %ecx
        movl %esp, (ESP_AFTER + FRAME_SIZE)(%ecx)
        movl %eax, (EAX_AFTER + FRAME_SIZE)(%ecx)
        movl %ecx, %esp
        xorl %eax, %eax
        leal FRAME_SIZE(%ecx), %edx
        cmpl %edx, %ebp
        je 1f
        orl $8, %eax
1:      movl %edx, %ebp
        cmpl SAVED_EBX(%ebp), %ebx
        je 2f
        orl $1, %eax
2:      cmpl SAVED_ESI(%ebp), %esi
        je 3f
        orl $2, %eax
3:      cmpl SAVED_EDI(%ebp), %edi
        je 4f
        orl $4, %eax
4:      movl 8(%ebp), %edx
        movl %eax, CALL_CLOBBERED(%edx)
        movl ESP_AFTER(%ebp), %eax
        subl EXPECTED_ESP(%ebp), %eax
        movl %eax, CALL_ESP_OFFSET(%edx)
        movl EAX_AFTER(%ebp), %eax
        movl %eax, CALL_EAX(%edx)
        cmpl $0, CALL_RETURNS_DOUBLE(%edx)
        je 5f
        fstpl CALL_ST0(%edx)
5:      fldcw HOST_CONTROL_WORD(%ebp)
        popl thunk_frame
        movl SAVED_EBX(%ebp), %ebx
        movl SAVED_ESI(%ebp), %esi
        movl SAVED_EDI(%ebp), %edi
        movl %ebp, %esp
        popl %ebp
        ret
        .size module_call_thunk, . - module_call_thunk

        .section .note.GNU-stack, "", @progbits
