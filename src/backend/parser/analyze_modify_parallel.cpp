/*
 * analyze_modify_parallel.cpp
 *	  Least bodies of the clause, WITH, aggregate and row-locking routines
 *	  that the data-changing statements call and that are being written
 *	  beside them; the real definitions replace these.
 */
#include "vortaq.h"

#include "parser/analyze.h"
#include "parser/parse_agg.h"
#include "parser/parse_clause.h"
#include "parser/parse_coerce.h"
#include "parser/parse_cte.h"
#include "parser/parse_expr.h"
#include "parser/parse_relation.h"
#include "access/heapam.h"
#include "storage/lock.h"
#include "utils/errcodes.h"
#include "utils/rel.h"

/* weak: written in parallel (WITH analysis), deleted at merge */
__attribute__((weak)) List *
transformWithClause(ParseState *, WithClause *)
{
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("WITH is not implemented yet")));
	__builtin_unreachable();
}

/* weak: written in parallel (aggregate checks), deleted at merge */
__attribute__((weak)) void
parseCheckAggregates(ParseState *, Query *)
{
}

/* weak: written in parallel (row-locking texts), deleted at merge */
__attribute__((weak)) const char *
LCS_asString(LockClauseStrength strength)
{
	switch (strength)
	{
		case LCS_FORKEYSHARE:
			return "FOR KEY SHARE";
		case LCS_FORSHARE:
			return "FOR SHARE";
		case LCS_FORNOKEYUPDATE:
			return "FOR NO KEY UPDATE";
		case LCS_FORUPDATE:
			return "FOR UPDATE";
	}
	return "FOR some";
}

/* weak: written in parallel (FROM clause), deleted at merge */
__attribute__((weak)) void
transformFromClause(ParseState *, List *frmList)
{
	if (frmList != NIL)
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("FROM is not implemented yet")));
}

/* weak: written in parallel (target set-up), deleted at merge */
__attribute__((weak)) int
setTargetTable(ParseState *pstate, RangeVar *relation, bool inh, bool alsoSource,
			   uint32 requiredPerms)
{
	if (pstate->target_relation != nullptr)
		relation_close(pstate->target_relation, NoLock);
	pstate->target_relation = parserOpenTable(pstate, relation, RowExclusiveLock);

	RangeTblEntry *rte = addRangeTableEntryForRelation(pstate, pstate->target_relation,
													   relation->alias, inh, false);

	pstate->target_rte = rte;
	rte->requiredPerms = requiredPerms;
	if (alsoSource)
		addRTEtoQuery(pstate, rte, true, true, true);
	return list_length(pstate->range_table);
}

/* weak: written in parallel (inheritance option), deleted at merge */
__attribute__((weak)) bool
interpretInhOption(InhOption inhOpt)
{
	return inhOpt != INH_NO;
}

/* weak: written in parallel (WHERE clause), deleted at merge */
__attribute__((weak)) Node *
transformWhereClause(ParseState *pstate, Node *clause, ParseExprKind exprKind,
					 const char *constructName)
{
	if (clause == nullptr)
		return nullptr;
	return coerce_to_boolean(pstate, transformExpr(pstate, clause, exprKind), constructName);
}
