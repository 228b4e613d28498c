/*
 * vq_snprintf.h
 *	  Our own formatting engine: every formatted print of the server, the
 *	  client programs and the plug-ins goes through these entry points rather
 *	  than the C library's printf family, so that the output is the same on
 *	  every platform.
 *
 * The engine supports positional arguments ("%2$s"), which translated message
 * catalogs use to reorder arguments, at most 16 of them.  It knows the `l`
 * and `ll` length modifiers (`l` is the real `long` of the build, 64 bits
 * here) but not `z`, `j` or `t`: a specification ends at an unknown character
 * and prints nothing, so "%zu" prints "u".  Print Size with "%lu" and int64
 * with INT64_FORMAT (c.h).
 *
 * Differences from the C library that callers rely on:
 *	- the bounded forms return the number of bytes stored (at most size - 1),
 *	  not the length the full output would have had;
 *	- the `0` flag still pads when an integer conversion has a precision
 *	  ("%05.3d" of 7 is "00007");
 *	- a space, '#', 'z', 'j', 'n', 'I', 'L' and other unknown characters end a
 *	  specification without printing anything;
 *	- "%s" of a null pointer prints "(null)".
 * A bad format (see vq_snprintf.cpp) makes every entry point set errno to
 * EINVAL and return -1 before anything is printed.
 *
 * The engine allocates nothing and keeps all its state on the caller's
 * stack, so it may be called from any thread and from code that runs
 * without memory contexts.
 */
#ifndef VQ_PORT_VQ_SNPRINTF_H
#define VQ_PORT_VQ_SNPRINTF_H

#include "c.h"

/*
 * Bounded printing: stores at most count - 1 bytes and always a terminator;
 * returns the bytes stored (not counting the terminator), or -1 on a bad
 * format.  Returns 0 and touches nothing when str is null or count is 0.
 */
extern int	vq_snprintf(char *str, size_t count, const char *fmt, ...) vq_attribute_printf(3, 4);
extern int	vq_vsnprintf(char *str, size_t count, const char *fmt, va_list args) vq_attribute_printf(3, 0);

/* Unbounded printing into a buffer the caller made large enough. */
extern int	vq_sprintf(char *str, const char *fmt, ...) vq_attribute_printf(2, 3);
extern int	vq_vsprintf(char *str, const char *fmt, va_list args) vq_attribute_printf(2, 0);

/*
 * Printing to a stream, staged in 1023-byte pieces; returns the bytes
 * written, or -1 on a bad format or a short write (after which nothing more
 * is written).  A null stream sets errno to EINVAL and returns -1.
 */
extern int	vq_fprintf(FILE *stream, const char *fmt, ...) vq_attribute_printf(2, 3);
extern int	vq_vfprintf(FILE *stream, const char *fmt, va_list args) vq_attribute_printf(2, 0);
extern int	vq_printf(const char *fmt, ...) vq_attribute_printf(1, 2);

#endif /* VQ_PORT_VQ_SNPRINTF_H */
