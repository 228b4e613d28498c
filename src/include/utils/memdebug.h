/*
 * memdebug.h
 *	  Memory checking of the allocation sets.
 *
 * MEMORY_CONTEXT_CHECKING is defined in builds with assertion checks and in
 * the sanitizer build.  The allocation sets then record each chunk's
 * requested size, put a sentinel byte after the request (when the chunk has
 * room for it), fill freed chunks with a clobber pattern, and
 * MemoryContextCheck can walk a context tree looking for damage.
 *
 * Under AddressSanitizer the sets also poison what no caller may touch: free
 * chunks, the unused tail of every block and the bytes between a request and
 * the end of its chunk.  A use after pfree or a write past a request is then
 * reported by the sanitizer at the faulting instruction.  Chunk headers stay
 * addressable, since pfree and repalloc read them inline.
 */
#ifndef VQ_MEMDEBUG_H
#define VQ_MEMDEBUG_H

#if defined(VQ_SANITIZE)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VQ_ASAN_POISONING 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VQ_ASAN_POISONING)
#define VQ_ASAN_POISONING 1
#endif
#endif

#if defined(USE_ASSERT_CHECKING) || defined(VQ_ASAN_POISONING)
#define MEMORY_CONTEXT_CHECKING
#endif

#ifdef VQ_ASAN_POISONING
#include <sanitizer/asan_interface.h>
#define VQ_MEMORY_NOACCESS(addr, size) ASAN_POISON_MEMORY_REGION((addr), (size))
#define VQ_MEMORY_ACCESSIBLE(addr, size) ASAN_UNPOISON_MEMORY_REGION((addr), (size))
/* For the checking code itself, which reads bytes it has poisoned. */
#define VQ_NO_SANITIZE_ADDRESS __attribute__((no_sanitize_address, noinline))
#else
#define VQ_MEMORY_NOACCESS(addr, size) ((void) (addr), (void) (size))
#define VQ_MEMORY_ACCESSIBLE(addr, size) ((void) (addr), (void) (size))
#define VQ_NO_SANITIZE_ADDRESS
#endif

#endif							/* VQ_MEMDEBUG_H */
