/*
 * vq_pending_nodes.cpp
 *	  Entry points of the plan kinds whose modules are not written yet.
 *	  Building such a node refuses the query with 0A000; the other entry
 *	  points cannot be reached without a built node and refuse the same way.
 */
#include "vortaq.h"

#include "executor/vq_pending_nodes.h"
#include "utils/elog.h"

[[noreturn]] static void
plan_kind_not_available(const char *kind)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("%s is not available yet", kind)));
	__builtin_unreachable();
}

/* stand-in [pending-plan-nodes] until the plan-node modules of their kinds */
#define VQ_DEFINE_PENDING_KIND(Kind) \
	Kind##Exec * \
	ExecInit##Kind(Kind *node, ExecutorState *estate, int32 eflags) \
	{ \
		(void) node; (void) estate; (void) eflags; \
		plan_kind_not_available("plan node " #Kind); \
	} \
	void \
	ExecEnd##Kind(Kind##Exec *node) \
	{ \
		(void) node; \
		plan_kind_not_available("plan node " #Kind); \
	} \
	void \
	ExecReScan##Kind(Kind##Exec *node) \
	{ \
		(void) node; \
		plan_kind_not_available("plan node " #Kind); \
	}
#define VQ_DEFINE_PENDING_ROW_KIND(Kind) \
	VQ_DEFINE_PENDING_KIND(Kind) \
	TupleTableSlot * \
	Exec##Kind(Kind##Exec *node) \
	{ \
		(void) node; \
		plan_kind_not_available("plan node " #Kind); \
	}
#define VQ_DEFINE_PENDING_MULTI_KIND(Kind) \
	VQ_DEFINE_PENDING_KIND(Kind) \
	Node * \
	MultiExec##Kind(Kind##Exec *node) \
	{ \
		(void) node; \
		plan_kind_not_available("plan node " #Kind); \
	}
#define VQ_DEFINE_PENDING_MARK(Kind, Infix) \
	void \
	Exec##Infix##MarkPos(Kind##Exec *node) \
	{ \
		(void) node; \
		plan_kind_not_available("plan node " #Kind); \
	} \
	void \
	Exec##Infix##RestrPos(Kind##Exec *node) \
	{ \
		(void) node; \
		plan_kind_not_available("plan node " #Kind); \
	}

VQ_PENDING_ROW_KINDS(VQ_DEFINE_PENDING_ROW_KIND)
VQ_PENDING_MULTI_KINDS(VQ_DEFINE_PENDING_MULTI_KIND)
VQ_PENDING_MARK_KINDS(VQ_DEFINE_PENDING_MARK)
