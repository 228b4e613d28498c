/*
 * libc_regex.h
 *	  The C library's POSIX matcher behind a small interface, so that the
 *	  regular-expression benchmark can compare with it without including the
 *	  C library's <regex.h>, whose names clash with the engine's.
 */
#ifndef VQ_BENCH_LIBC_REGEX_H
#define VQ_BENCH_LIBC_REGEX_H

#include <cstddef>

struct LibcRegex;

/* Compiles with REG_EXTENDED; null when the C library refuses the pattern. */
extern LibcRegex *libc_regex_compile(const char *pattern);
/* Counts the non-overlapping matches in text. */
extern size_t libc_regex_count(LibcRegex *re, const char *text);
extern void libc_regex_free(LibcRegex *re);

#endif
