/*
 * fe_memutils.h
 *	  The allocation front ends of client programs.
 *
 * Code under src/common is built for the server and for the clients.  In the
 * server it allocates with palloc from memory contexts; a client program has
 * no memory contexts, so there the same names are plain heap routines that
 * never return null: when the heap is exhausted they write "out of memory"
 * to standard error and end the program with status 1, the way every client
 * program reports that failure.  Shared code includes this header under
 * FRONTEND and utils/palloc.h otherwise.
 */
#ifndef VQ_FE_MEMUTILS_H
#define VQ_FE_MEMUTILS_H

#ifndef FRONTEND
#error "common/fe_memutils.h is for client programs; server code uses utils/palloc.h"
#endif

#include "c.h"

/*
 * The client programs' allocation routines: a request of 0 bytes gets 1
 * byte, null is never returned, tool_free ignores null, and tool_strdup of
 * null ends the program with "cannot duplicate null pointer (internal
 * error)".  The palloc family below has the same behaviour.
 */
extern void *tool_malloc(size_t size);
extern void *tool_malloc0(size_t size);
extern void *tool_realloc(void *pointer, size_t size);
extern char *tool_strdup(const char *in);
extern void tool_free(void *pointer);

extern void *palloc(Size size);
extern void *palloc0(Size size);
extern void *repalloc(void *pointer, Size size);
extern void pfree(void *pointer);
extern char *pstrdup(const char *in);
extern char *pnstrdup(const char *in, Size len);

#endif /* VQ_FE_MEMUTILS_H */
