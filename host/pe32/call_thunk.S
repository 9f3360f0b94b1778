# module_call_thunk(ThunkCall*): the one way the 32-bit host calls module
# code. Calls as Windows does: x87 control word 0x27F, direction flag clear,
# the arguments on a 16-byte aligned stack. Then records what the callee left:
# ESP against where a stdcall callee of that many argument bytes leaves it,
# EBX, ESI, EDI, EBP, MXCSR's control bits and the segment registers against their values
# before the call, and the direction flag, which must come back clear.
# Whatever the callee did to them, the thunk returns with the host's own.
#
# Calls nest (module code calls a host service that calls module code), so
# each call's frame is found afterwards through thunk_frame, an address that
# no register the callee may have changed is needed to reach.
#
# module_call_escape is where the host's signal handler sends a call that
# faulted or overran its time (call_guard.cpp): it unwinds the innermost call
# through thunk_frame and returns from it with CALL_STOPPED_BY set to EAX.

        .set CALL_FUNCTION, 0
        .set CALL_ARGUMENTS, 4
        .set CALL_ARGUMENT_BYTES, 8
        .set CALL_RETURNS_DOUBLE, 12
        .set CALL_EAX, 16
        .set CALL_ST0, 20
        .set CALL_ESP_OFFSET, 28
        .set CALL_CLOBBERED, 32
        .set CALL_STOPPED_BY, 36

        # CALL_CLOBBERED bits beyond EBX 1, ESI 2, EDI 4, EBP 8 (module_call.h).
        .set CHANGED_MXCSR, 0x10
        .set LEFT_DIRECTION_FLAG, 0x20
        .set CHANGED_ds, 0x40
        .set CHANGED_es, 0x80
        .set CHANGED_fs, 0x100
        .set CHANGED_gs, 0x200
        .set CHANGED_ss, 0x400

        # The frame below EBP.
        .set SAVED_EBX, -4
        .set SAVED_ESI, -8
        .set SAVED_EDI, -12
        .set HOST_CONTROL_WORD, -16
        .set EXPECTED_ESP, -20
        .set ESP_AFTER, -24
        .set EAX_AFTER, -28
        .set HOST_MXCSR, -32
        .set MXCSR_AFTER, -36
        .set FLAGS_AFTER, -40
        .set SEGMENTS_AFTER, -44
        .set FRAME_SIZE, 48      # the enclosing frame's address sits at EBP - 48

        .section .rodata
windows_control_word:
        .short 0x27F

        .bss
        .balign 4
        .globl thunk_frame
thunk_frame:
        .long 0
        # Calls begun so far; the deadline watches it move (call_guard.cpp).
        .globl module_calls_begun
module_calls_begun:
        .long 0
        # The host's segment selectors, taken at the outermost call.
        .globl host_segments
host_segments:
host_ds: .long 0
host_es: .long 0
host_fs: .long 0
host_gs: .long 0
host_ss: .long 0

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
        stmxcsr HOST_MXCSR(%ebp)
        cmpl $0, thunk_frame
        jne 0f
        xorl %eax, %eax
        movw %ds, %ax
        movl %eax, host_ds
        movw %es, %ax
        movl %eax, host_es
        movw %fs, %ax
        movl %eax, host_fs
        movw %gs, %ax
        movl %eax, host_gs
        movw %ss, %ax
        movl %eax, host_ss
0:      incl module_calls_begun
        pushl thunk_frame
        movl %esp, thunk_frame

        movl 8(%ebp), %edx
        movl $0, CALL_STOPPED_BY(%edx)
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

        # Only CS and EIP are known good here: the segment registers first,
        # compared and restored through CS before any other memory access.
        movl %eax, %ecx
        xorl %edx, %edx
        .irp reg, ds, es, ss, fs, gs
        movw %\reg, %ax
        cmpw %cs:host_\reg, %ax
        je 1f
        orl $CHANGED_\reg, %edx
        movw %cs:host_\reg, %ax
        movw %ax, %\reg
1:
        .endr
        movl %esp, %eax
        movl thunk_frame, %esp
        pushfl
        cld
        popl (FLAGS_AFTER + FRAME_SIZE)(%esp)
        movl %eax, (ESP_AFTER + FRAME_SIZE)(%esp)
        movl %ecx, (EAX_AFTER + FRAME_SIZE)(%esp)
        movl %edx, (SEGMENTS_AFTER + FRAME_SIZE)(%esp)
        movl %esp, %ecx
        movl SEGMENTS_AFTER + FRAME_SIZE(%ecx), %eax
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
        # MXCSR's control bits are the caller's; its exception flags (the
        # low six bits) are the callee's to set.
4:      stmxcsr MXCSR_AFTER(%ebp)
        movl MXCSR_AFTER(%ebp), %edx
        xorl HOST_MXCSR(%ebp), %edx
        testl $0xFFC0, %edx
        jz 5f
        orl $CHANGED_MXCSR, %eax
5:      testl $0x400, FLAGS_AFTER(%ebp)
        jz 6f
        orl $LEFT_DIRECTION_FLAG, %eax
6:      movl 8(%ebp), %edx
        movl %eax, CALL_CLOBBERED(%edx)
        movl ESP_AFTER(%ebp), %eax
        subl EXPECTED_ESP(%ebp), %eax
        movl %eax, CALL_ESP_OFFSET(%edx)
        movl EAX_AFTER(%ebp), %eax
        movl %eax, CALL_EAX(%edx)
        cmpl $0, CALL_RETURNS_DOUBLE(%edx)
        je leave_thunk
        fstpl CALL_ST0(%edx)
leave_thunk:
        fldcw HOST_CONTROL_WORD(%ebp)
        ldmxcsr HOST_MXCSR(%ebp)
        popl thunk_frame
        movl SAVED_EBX(%ebp), %ebx
        movl SAVED_ESI(%ebp), %esi
        movl SAVED_EDI(%ebp), %edi
        movl %ebp, %esp
        popl %ebp
        ret
        .size module_call_thunk, . - module_call_thunk

# Entered from a signal handler's return with EAX the reason and the host's
# segment registers back; the innermost call's frame is reached as above.
        .globl module_call_escape
        .type module_call_escape, @function
module_call_escape:
        cld
        movl thunk_frame, %esp
        leal FRAME_SIZE(%esp), %ebp
        movl 8(%ebp), %edx
        movl %eax, CALL_STOPPED_BY(%edx)
        xorl %eax, %eax
        movl %eax, CALL_CLOBBERED(%edx)
        movl %eax, CALL_ESP_OFFSET(%edx)
        movl %eax, CALL_EAX(%edx)
        # Whatever the callee left on the x87 stack goes.
        fninit
        jmp leave_thunk
        .size module_call_escape, . - module_call_escape

# Every signal the call guard takes comes here first: while module code runs,
# it may have left FS and GS as it liked, and the host's code needs its own
# (GS holds the thread's data) before it runs.
        .globl call_guard_signal_entry
        .type call_guard_signal_entry, @function
call_guard_signal_entry:
        cld
        cmpl $0, %cs:thunk_frame
        je 1f
        movw %cs:host_fs, %ax
        movw %ax, %fs
        movw %cs:host_gs, %ax
        movw %ax, %gs
1:      jmp call_guard_signal
        .size call_guard_signal_entry, . - call_guard_signal_entry

        .section .note.GNU-stack, "", @progbits
