/*
 * tid.cpp
 *	  The row-locator type tid: text "(block,offset)" and binary input and
 *	  output, the ordering of block number then offset, the locator of
 *	  the row this process stored last, and the latest version of a row
 *	  along its update chain (through a view whose ctid column is a
 *	  table's).
 *
 * The numbers read through the 32-bit strtoul and strtol forms, so that
 * the block number wraps and the range errors are the same whatever the
 * width of long.
 */
#include "vortaq.h"

#include <errno.h>

#include "access/heapam.h"
#include "catalog/namespace.h"
#include "catalog/vq_class.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "optimizer/plan_references.h"
#include "parser/parse_relation.h"
#include "rewrite/rewriteSupport.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "libwq/message_format.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/tid.h"
#include "utils/vq_strtol32.h"

/* Zeros until the first row is stored. */
static ItemPointerData last_tid;

void
setLastTid(const ItemPointerData *tid)
{
	last_tid = *tid;
}

const ItemPointerData *
lastTid(void)
{
	return &last_tid;
}

static void
invalid_tid_syntax(const char *s)
{
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
			 errmsg("invalid input syntax for type tid: \"%s\"", s)));
}

Datum
tidin(VQ_FUNCTION_ARGS)
{
	const char *str = VQ_GETARG_CSTRING(0);
	const char *coord[2];
	int			n = 0;

	/*
	 * Each comma starts a coordinate, and so does the opening parenthesis
	 * before any; nothing before it or after the closing one is examined.
	 */
	for (const char *p = str; *p && n < 2 && *p != ')'; p++)
		if (*p == ',' || (*p == '(' && n == 0))
			coord[n++] = p + 1;
	if (n < 2)
		invalid_tid_syntax(str);

	char	   *stop;
	BlockNumber block = vq_strtoul32(coord[0], &stop, 10);

	if (errno != 0 || *stop != ',')
		invalid_tid_syntax(str);

	int32		offset = vq_strtol32(coord[1], &stop, 10);

	if (errno != 0 || *stop != ')' || offset < 0 || offset > UINT16_MAX)
		invalid_tid_syntax(str);

	ItemPointer result = static_cast<ItemPointer>(palloc(sizeof(ItemPointerData)));

	ItemPointerSet(result, block, static_cast<OffsetNumber>(offset));
	VQ_RETURN_POINTER(result);
}

Datum
tidout(VQ_FUNCTION_ARGS)
{
	const ItemPointerData *tid = reinterpret_cast<const ItemPointerData *>(VQ_GETARG_POINTER(0));
	char	   *result = static_cast<char *>(palloc(sizeof("(4294967295,65535)")));
	char	   *p = result;

	*p++ = '(';
	p += vq_write_decimal_u64(ItemPointerGetBlockNumber(tid), p);
	*p++ = ',';
	p += vq_write_decimal_u64(ItemPointerGetOffsetNumber(tid), p);
	*p++ = ')';
	*p = '\0';
	VQ_RETURN_CSTRING(result);
}

Datum
tidrecv(VQ_FUNCTION_ARGS)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	BlockNumber block = wq_getmsgint(buf, sizeof(BlockNumber));
	OffsetNumber offset = static_cast<OffsetNumber>(wq_getmsgint(buf, sizeof(OffsetNumber)));
	ItemPointer result = static_cast<ItemPointer>(palloc(sizeof(ItemPointerData)));

	ItemPointerSet(result, block, offset);
	VQ_RETURN_POINTER(result);
}

Datum
tidsend(VQ_FUNCTION_ARGS)
{
	const ItemPointerData *tid = reinterpret_cast<const ItemPointerData *>(VQ_GETARG_POINTER(0));
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint(&buf, static_cast<int>(ItemPointerGetBlockNumber(tid)), sizeof(BlockNumber));
	wq_sendint(&buf, ItemPointerGetOffsetNumber(tid), sizeof(OffsetNumber));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

static int32
tid_compare(FunctionCallFrame *fcinfo)
{
	return ItemPointerCompare(reinterpret_cast<const ItemPointerData *>(VQ_GETARG_POINTER(0)),
							  reinterpret_cast<const ItemPointerData *>(VQ_GETARG_POINTER(1)));
}

#define TID_CMP(name, op) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	VQ_RETURN_BOOL(tid_compare(fcinfo) op 0); \
}

TID_CMP(tideq, ==)
TID_CMP(tidne, !=)
TID_CMP(tidlt, <)
TID_CMP(tidle, <=)
TID_CMP(tidgt, >)
TID_CMP(tidge, >=)

Datum
bttidcmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(tid_compare(fcinfo));
}

/* Both return one of the arguments itself; on a tie the first. */
Datum
tidlarger(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(tid_compare(fcinfo) >= 0 ? VQ_GETARG_POINTER(0) : VQ_GETARG_POINTER(1));
}

Datum
tidsmaller(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_POINTER(tid_compare(fcinfo) <= 0 ? VQ_GETARG_POINTER(0) : VQ_GETARG_POINTER(1));
}

/* ---- the latest version of a row ---- */

static ItemPointer latest_tid_of(Relation rel, const ItemPointerData *tid);

/*
 * A view whose ctid column is a plain reference to the ctid of a table in
 * its select rule: the latest version of the row in that table.
 */
static ItemPointer
currtid_for_view(Relation viewrel, const ItemPointerData *tid)
{
	TupleDesc	desc = RelationGetDescr(viewrel);
	int			ctid_column = -1;

	for (int i = 0; i < desc->natts; i++)
	{
		if (strcmp(desc->attrs[i]->attname, "ctid") == 0)
		{
			if (desc->attrs[i]->atttypid != type_oid::tid)
				elog(ERROR, "ctid isn't of type TID");
			ctid_column = i;
			break;
		}
	}
	if (ctid_column < 0)
		elog(ERROR, "currtid cannot handle views with no CTID");

	const RelationRules *rules = viewrel->rules;

	if (rules == nullptr)
		elog(ERROR, "the view has no rules");
	for (int i = 0; i < rules->numLocks; i++)
	{
		const RelationRule *rule = rules->rules[i];

		if (rule->event != CMD_SELECT)
			continue;
		if (list_length(rule->actions) != 1)
			elog(ERROR, "only one select rule is allowed in views");

		const Query *query = static_cast<const Query *>(lfirst(list_head(rule->actions)));
		const TargetEntry *tle = get_tle_by_resno(query->targetList, static_cast<int16>(ctid_column + 1));

		if (tle != nullptr && tle->expr != nullptr && IsA(tle->expr, Var))
		{
			const Var  *var = reinterpret_cast<const Var *>(tle->expr);

			if (var->varno > 0 && var->varno < INNER_SIDE_VARNO && var->varattno == SelfItemPointerAttributeNumber)
			{
				const RangeTblEntry *rte = rewrite_rt_fetch(static_cast<int>(var->varno), query->rtable);

				if (rte != nullptr)
				{
					const Oid	table = rte->relid;

					relation_close(viewrel, AccessShareLock);
					return latest_tid_of(heap_open(table, AccessShareLock), tid);
				}
			}
		}
		break;
	}
	elog(ERROR, "currtid cannot handle this view");
	__builtin_unreachable();
}

/*
 * The latest version of the row at tid in the opened relation, which this
 * closes: the reader needs the select privilege on it.
 */
static ItemPointer
latest_tid_of(Relation rel, const ItemPointerData *tid)
{
	const AclResult aclresult = vq_class_aclcheck(RelationGetRelid(rel), GetUserId(), ACL_SELECT);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_RELATION, RelationGetRelationName(rel));
	if (RelationGetForm(rel)->relkind == RELKIND_VIEW)
		return currtid_for_view(rel, tid);

	auto	   *result = static_cast<ItemPointer>(palloc(sizeof(ItemPointerData)));

	*result = *tid;
	heap_get_latest_tid(rel, SnapshotNow, result);
	relation_close(rel, AccessShareLock);
	return result;
}

Datum
currtid_byreloid(VQ_FUNCTION_ARGS)
{
	const Oid	reloid = VQ_GETARG_OID(0);
	const auto *tid = reinterpret_cast<const ItemPointerData *>(VQ_GETARG_POINTER(1));

	if (reloid == InvalidOid)
	{
		auto	   *result = static_cast<ItemPointer>(palloc(sizeof(ItemPointerData)));

		*result = *lastTid();
		VQ_RETURN_POINTER(result);
	}
	VQ_RETURN_POINTER(latest_tid_of(heap_open(reloid, AccessShareLock), tid));
}

Datum
currtid_byrelname(VQ_FUNCTION_ARGS)
{
	List	   *names = textToQualifiedNameList(VQ_GETARG_TEXT_PP(0));
	const auto *tid = reinterpret_cast<const ItemPointerData *>(VQ_GETARG_POINTER(1));

	VQ_RETURN_POINTER(latest_tid_of(heap_openrv(makeRangeVarFromNameList(names), AccessShareLock), tid));
}
