@ Start-up of the main processor (ARM946E-S), entered by the loader in ARM
@ state with the image already in main RAM at its link address.
@
@ Memory set up here:
@   data TCM 16 KiB at 0x0B000000: the IRQ and supervisor stacks and, in its
@     last 64 bytes, the BIOS interrupt words (flags at +3FF8h, handler at
@     +3FFCh); the BIOS IRQ entry finds the handler through the TCM base it
@     reads from CP15.
@   instruction TCM at 0x00000000 (mirrored up to 32 MiB): the code that the
@     linker script places there, copied in from its load image below.
@   protection unit: regions that cover only what the program reaches (the
@     table protection_regions below); an access anywhere else aborts. Only
@     main RAM 0x02000000-0x023FFFFF is cached (write-back). The shared
@     transfer region is reached through the 0x027FF000 mirror, which lies
@     in the uncached 16 MiB region and so is never cached: the sound
@     processor's stores are seen at once. No region spans 4 GiB (size code
@     31): some emulators compute that size as 2 << 31 in 32 bits, which is
@     0, and then abort every access.

	.section .crt0, "ax"
	.arm
	.global _start
	.type _start, %function

	.equ MODE_IRQ, 0x12
	.equ MODE_SVC, 0x13
	.equ MODE_SYS, 0x1F
	.equ NO_INTERRUPTS, 0xC0

	.equ DTCM_BASE, 0x0B000000
	@ Top 0x40 bytes of the data TCM belong to the BIOS.
	.equ SVC_STACK_TOP, DTCM_BASE + 0x3FC0
	.equ IRQ_STACK_TOP, DTCM_BASE + 0x3EC0

	.equ REG_IME, 0x04000208
	.equ REG_POWCNT1, 0x04000304
	@ Both LCDs, both 2D engines, bit 15: main engine on the upper screen.
	.equ POWCNT1_START, 0x8203

	@ CP15 control register: protection unit (0), data cache (2), fixed
	@ ones (3-6), instruction cache (12), exception vectors at 0xFFFF0000
	@ where the BIOS is (13), data TCM (16), instruction TCM (18).
	.equ CP15_CONTROL_OFF, 0x00002078
	.equ CP15_CONTROL_ON, 0x0005307D

_start:
	msr cpsr_c, #(MODE_SVC | NO_INTERRUPTS)
	ldr r0, =REG_IME
	mov r1, #0
	str r1, [r0]

	@ Caches and protection off while the regions change.
	ldr r0, =CP15_CONTROL_OFF
	mcr p15, 0, r0, c1, c0, 0
	mov r0, #0
	mcr p15, 0, r0, c7, c5, 0       @ invalidate instruction cache
	mcr p15, 0, r0, c7, c6, 0       @ invalidate data cache
	mcr p15, 0, r0, c7, c10, 4      @ drain write buffer

	ldr r0, =protection_regions
	ldmia r0!, {r1-r8}
	mcr p15, 0, r1, c6, c0, 0
	mcr p15, 0, r2, c6, c1, 0
	mcr p15, 0, r3, c6, c2, 0
	mcr p15, 0, r4, c6, c3, 0
	mcr p15, 0, r5, c6, c4, 0
	mcr p15, 0, r6, c6, c5, 0
	mcr p15, 0, r7, c6, c6, 0
	mcr p15, 0, r8, c6, c7, 0
	ldmia r0, {r1-r5}
	mcr p15, 0, r1, c2, c0, 0       @ cacheable for data
	mcr p15, 0, r2, c2, c0, 1       @ cacheable for instructions
	mcr p15, 0, r3, c3, c0, 0       @ bufferable: write-back where cached
	mcr p15, 0, r4, c5, c0, 2       @ data access permissions
	mcr p15, 0, r5, c5, c0, 3       @ instruction access permissions

	@ TCM region registers: base | size code << 1, size = 512 << code.
	ldr r0, =(DTCM_BASE | (5 << 1)) @ 16 KiB
	mcr p15, 0, r0, c9, c1, 0
	mov r0, #(16 << 1)              @ 32 MiB window for the 32 KiB ITCM
	mcr p15, 0, r0, c9, c1, 1

	ldr r0, =CP15_CONTROL_ON
	mcr p15, 0, r0, c1, c0, 0

	@ Stacks: supervisor (BIOS calls), IRQ (dispatcher and handlers), then
	@ the program's own in system mode, below the sound processor's image.
	ldr sp, =SVC_STACK_TOP
	msr cpsr_c, #(MODE_IRQ | NO_INTERRUPTS)
	ldr sp, =IRQ_STACK_TOP
	msr cpsr_c, #(MODE_SYS | NO_INTERRUPTS)
	ldr sp, =__system_stack_top

	@ Code linked into the instruction TCM, from its load image in main RAM.
	ldr r0, =__itcm_load
	ldr r1, =__itcm_start
	ldr r2, =__itcm_end
5:	cmp r1, r2
	ldrlo r3, [r0], #4
	strlo r3, [r1], #4
	blo 5b

	@ The loader puts the image at its link address, so .data is in place;
	@ only .bss needs clearing.
	ldr r0, =__bss_start
	ldr r1, =__bss_end
	mov r2, #0
1:	cmp r0, r1
	strlo r2, [r0], #4
	blo 1b

	@ The BIOS interrupt words start cleared: no stale flags, no handler.
	ldr r0, =(DTCM_BASE + 0x3FF8)
	str r2, [r0]
	str r2, [r0, #4]

	ldr r0, =REG_POWCNT1
	ldr r1, =POWCNT1_START
	strh r1, [r0]

	@ Static constructors, if any.
	ldr r4, =__init_array_start
	ldr r5, =__init_array_end
2:	cmp r4, r5
	bhs 3f
	ldr r0, [r4], #4
	blx r0
	b 2b

3:	msr cpsr_c, #MODE_SYS           @ interrupts unmasked; IME still 0
	mov r0, #0
	mov r1, #0
	bl main
	@ main does not return; should it, stop here for good.
4:	mov r0, #0
	mcr p15, 0, r0, c7, c0, 4       @ wait for interrupt
	b 4b

	.pool
	.size _start, . - _start

	@ The protection unit's settings, in the order start-up writes them
	@ (the emulator checks read them back from here). Region register:
	@ base | (log2(size) - 1) << 1 | enable, the base a multiple of the size.
	@ Where regions overlap the higher-numbered one applies.
	.align 2
	.global protection_regions
	.type protection_regions, %object
protection_regions:
	.word 0x04000000 | (25 << 1) | 1 @ 0: 64 MiB, I/O, palettes, video memory, OAM
	.word 0x02000000 | (23 << 1) | 1 @ 1: 16 MiB, main RAM with its mirrors (0x027FF000)
	.word 0x02000000 | (21 << 1) | 1 @ 2: 4 MiB, main RAM itself, cached
	.word 0x00000000 | (24 << 1) | 1 @ 3: 32 MiB, the instruction TCM window
	.word 0x0B000000 | (13 << 1) | 1 @ 4: 16 KiB, the data TCM
	.word 0xFFFF0000 | (14 << 1) | 1 @ 5: 32 KiB, the BIOS: exception vectors, calls
	.word 0                          @ 6: off
	.word 0                          @ 7: off
	.word 0x04                       @ cacheable for data: region 2
	.word 0x04                       @ cacheable for instructions: region 2
	.word 0x04                       @ bufferable: region 2
	.word 0x00333333                 @ data: full access in regions 0-5
	.word 0x00333333                 @ instructions: full access in regions 0-5
	.size protection_regions, . - protection_regions
