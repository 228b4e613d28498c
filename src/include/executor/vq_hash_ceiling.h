/*
 * vq_hash_ceiling.h
 *	  The hard ceiling on the hash tables of SetOp, RecursiveUnion, Agg
 *	  and hashed subplans.  Those tables are sized from the planner's estimate
 *	  and cannot spill; on a low estimate they grow past work_mem.  They
 *	  keep growing up to the ceiling, a quarter of the machine's physical
 *	  memory, and then fail with "out of memory" rather than letting the
 *	  operating system kill a process and restart every session.
 */
#ifndef VQ_EXECUTOR_VQ_HASH_CEILING_H
#define VQ_EXECUTOR_VQ_HASH_CEILING_H

#include "c.h"

/* Replaces the ceiling when non-zero (tests set it low). */
extern Size vq_hash_table_ceiling_bytes;

/* The ceiling in force, in bytes. */
extern Size vq_hash_table_ceiling(void);

/*
 * Adds the bytes of the chunk at pointer and, when extra (the size of the
 * table's own entry) is not 0, what that entry takes in the table, to
 * *used; past the ceiling raises 53200 "out of memory" naming the node
 * kind.
 */
extern void vq_hash_table_charge(Size *used, const void *pointer, Size extra, const char *node_name);

#endif							/* VQ_EXECUTOR_VQ_HASH_CEILING_H */
