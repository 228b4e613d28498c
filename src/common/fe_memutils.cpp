/*
 * fe_memutils.cpp
 *	  palloc and friends for client programs: the heap, with exhaustion
 *	  reported once and fatally, so callers never test for null.
 *
 * Built only into the client build of src/common (vqcommon_fe).  A request of
 * zero bytes still returns a distinct pointer, as palloc does.
 */
#include "c.h"

#include <unistd.h>

#include "common/fe_memutils.h"

[[noreturn]] static void
out_of_memory()
{
	static const char msg[] = "out of memory\n";

	/* No formatting and no allocation: the heap is what just failed. */
	ssize_t ignored = write(STDERR_FILENO, msg, sizeof(msg) - 1);
	(void) ignored;
	exit(EXIT_FAILURE);
}

static void *
checked(void *p)
{
	if (p == nullptr)
		out_of_memory();
	return p;
}

void *
palloc(Size size)
{
	return checked(malloc(size ? size : 1));
}

void *
palloc0(Size size)
{
	return checked(calloc(1, size ? size : 1));
}

void *
repalloc(void *pointer, Size size)
{
	return checked(realloc(pointer, size ? size : 1));
}

void
pfree(void *pointer)
{
	free(pointer);
}

char *
pstrdup(const char *in)
{
	return pnstrdup(in, strlen(in));
}

char *
pnstrdup(const char *in, Size len)
{
	/* Stop at a terminating zero within len: in may be shorter. */
	len = strnlen(in, len);
	char	   *out = static_cast<char *>(palloc(len + 1));

	memcpy(out, in, len);
	out[len] = '\0';
	return out;
}
