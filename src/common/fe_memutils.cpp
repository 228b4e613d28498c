/*
 * fe_memutils.cpp
 *	  palloc and friends for client programs: the heap, with exhaustion
 *	  reported once and fatally, so callers never test for null.
 *
 * Built only into the client build of src/common (vqcommon_fe).  A request of
 * zero bytes still returns a distinct pointer, as palloc does.
 */
#include "c.h"

#include <string.h>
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

[[noreturn]] static void
null_duplicate()
{
	static const char msg[] = "cannot duplicate null pointer (internal error)\n";

	ssize_t ignored = write(STDERR_FILENO, msg, sizeof(msg) - 1);
	(void) ignored;
	exit(EXIT_FAILURE);
}

void *
tool_malloc(size_t size)
{
	return checked(malloc(size ? size : 1));
}

void *
tool_malloc0(size_t size)
{
	void	   *p = tool_malloc(size);

	memset(p, 0, size);
	return p;
}

void *
tool_realloc(void *pointer, size_t size)
{
	/* Only a new block of size 0 is made 1 byte; realloc keeps its own rules otherwise. */
	if (pointer == nullptr && size == 0)
		size = 1;
	void	   *p = realloc(pointer, size);

	/* realloc(p, 0) may free p and answer null: that is no failure. */
	if (p == nullptr && size != 0)
		out_of_memory();
	return p;
}

char *
tool_strdup(const char *in)
{
	if (in == nullptr)
		null_duplicate();
	return static_cast<char *>(checked(strdup(in)));
}

void
tool_free(void *pointer)
{
	free(pointer);
}

void *
palloc(Size size)
{
	return tool_malloc(size);
}

void *
palloc0(Size size)
{
	return tool_malloc0(size);
}

void *
repalloc(void *pointer, Size size)
{
	return tool_realloc(pointer, size);
}

void
pfree(void *pointer)
{
	tool_free(pointer);
}

char *
pstrdup(const char *in)
{
	return tool_strdup(in);
}

char *
pnstrdup(const char *in, Size len)
{
	if (in == nullptr)
		null_duplicate();
	/* Stop at a terminating zero within len: in may be shorter. */
	len = strnlen(in, len);
	char	   *out = static_cast<char *>(palloc(len + 1));

	memcpy(out, in, len);
	out[len] = '\0';
	return out;
}
