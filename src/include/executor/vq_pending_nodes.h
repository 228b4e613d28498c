/*
 * vq_pending_nodes.h
 *	  The entry points of the plan kinds whose modules are not written yet,
 *	  with their final signatures, so that plan-node dispatch names every
 *	  kind.  Each kind's module takes its lines out of these lists and
 *	  declares its entry points in its own header.
 */
#ifndef VQ_EXECUTOR_VQ_PENDING_NODES_H
#define VQ_EXECUTOR_VQ_PENDING_NODES_H

#include "c.h"

#include "nodes/plannodes.h"

struct ExecutorState;
struct TupleTableSlot;

/* Kinds that return rows one at a time. */
#define VQ_PENDING_ROW_KINDS(X) \
	X(Agg) \
	/* one kind per line */

/* Kinds that hand over their whole output at once (none is pending now). */
#define VQ_PENDING_MULTI_KINDS(X)

/* Kinds with mark and restore: the kind and the infix of its two routines (none is pending now). */
#define VQ_PENDING_MARK_KINDS(X)

#define VQ_DECLARE_PENDING_KIND(Kind) \
	struct Kind##Exec; \
	extern Kind##Exec *ExecInit##Kind(Kind *node, ExecutorState *estate, int32 eflags); \
	extern void ExecEnd##Kind(Kind##Exec *node); \
	extern void ExecReScan##Kind(Kind##Exec *node);
#define VQ_DECLARE_PENDING_ROW_KIND(Kind) \
	VQ_DECLARE_PENDING_KIND(Kind) \
	extern TupleTableSlot *Exec##Kind(Kind##Exec *node);
#define VQ_DECLARE_PENDING_MULTI_KIND(Kind) \
	VQ_DECLARE_PENDING_KIND(Kind) \
	extern Node *MultiExec##Kind(Kind##Exec *node);
#define VQ_DECLARE_PENDING_MARK(Kind, Infix) \
	extern void Exec##Infix##MarkPos(Kind##Exec *node); \
	extern void Exec##Infix##RestrPos(Kind##Exec *node);

VQ_PENDING_ROW_KINDS(VQ_DECLARE_PENDING_ROW_KIND)
VQ_PENDING_MULTI_KINDS(VQ_DECLARE_PENDING_MULTI_KIND)
VQ_PENDING_MARK_KINDS(VQ_DECLARE_PENDING_MARK)

#endif							/* VQ_EXECUTOR_VQ_PENDING_NODES_H */
