/*
 * be_fsstubs.h
 *	  The plain entry points of the large-object SQL functions that read
 *	  and write through a descriptor of the transaction (its privileges
 *	  checked at the first use), for callers other than loread and lowrite.
 */
#ifndef VQ_LIBWQ_BE_FSSTUBS_H
#define VQ_LIBWQ_BE_FSSTUBS_H

#include "c.h"

/* Bytes read through the descriptor into buf. */
extern int	lo_read(int fd, char *buf, int len);
/* Bytes written from buf through a descriptor opened for writing. */
extern int	lo_write(int fd, const char *buf, int len);

#endif							/* VQ_LIBWQ_BE_FSSTUBS_H */
