/*
 * preptlist.cpp
 *	  Completion of a query level's target list for the executor.
 *
 * INSERT and UPDATE get one entry per column of the result table in column
 * order; every top-level row mark adds the junk columns the executor reads
 * back to lock or refetch the row; RETURNING over several relations adds
 * the variables of the other relations it needs.
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/prep.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "parser/parse_coerce.h"
#include "storage/lock.h"
#include "utils/rel.h"

/* The value of a dropped column: its type is gone, any null will do. */
static Node *
dropped_column_null(void)
{
	return (Node *) makeConst(type_oid::int4, -1, InvalidOid, sizeof(int32), (Datum) 0, true, true);
}

List *
expand_targetlist(List *tlist, int command_type, uint32 result_relation, List *range_table)
{
	RangeTblEntry *rte = (RangeTblEntry *) list_nth(range_table, (int) result_relation - 1);
	Relation	rel = heap_open(rte->relid, NoLock);
	TupleDesc	desc = RelationGetDescr(rel);
	int			numattrs = desc->natts;
	List	   *new_tlist = NIL;
	ListElement *tlist_item = list_head(tlist);

	for (int attrno = 1; attrno <= numattrs; attrno++)
	{
		const AttributeRecord *att = desc->attrs[attrno - 1];
		TargetEntry *new_tle = nullptr;

		if (tlist_item != nullptr)
		{
			TargetEntry *old_tle = (TargetEntry *) lfirst(tlist_item);

			if (!old_tle->resjunk && old_tle->resno == attrno)
			{
				new_tle = old_tle;
				tlist_item = lnext(tlist_item);
			}
		}

		if (new_tle == nullptr)
		{
			Node	   *new_expr;

			switch (command_type)
			{
				case CMD_INSERT:
					if (att->attisdropped)
						new_expr = dropped_column_null();
					else
					{
						/* Through the domain's checks, so NOT NULL domains refuse it. */
						new_expr = (Node *) makeConst(att->atttypid, -1, att->attcollation,
													  att->attlen, (Datum) 0, true, att->attbyval);
						new_expr = coerce_to_domain(new_expr, InvalidOid, -1, att->atttypid,
													COERCE_IMPLICIT_CAST, -1, false, false);
					}
					break;
				case CMD_UPDATE:
					if (att->attisdropped)
						new_expr = dropped_column_null();
					else
						new_expr = (Node *) makeVar(result_relation, static_cast<int16>(attrno),
													att->atttypid, att->atttypmod,
													att->attcollation, 0);
					break;
				default:
					elog(ERROR, "unrecognized command_type: %d", command_type);
					new_expr = nullptr;
					break;
			}
			new_tle = makeTargetEntry((Expr *) new_expr, static_cast<int16>(attrno),
									  pstrdup(att->attname), false);
		}
		new_tlist = lappend(new_tlist, new_tle);
	}

	/* What is left is junk, renumbered to follow the columns. */
	int			attrno = numattrs + 1;

	for (; tlist_item != nullptr; tlist_item = lnext(tlist_item))
	{
		TargetEntry *old_tle = (TargetEntry *) lfirst(tlist_item);

		if (!old_tle->resjunk)
			elog(ERROR, "targetlist is not sorted correctly");
		if (old_tle->resno != attrno)
		{
			old_tle = flatCopyTargetEntry(old_tle);
			old_tle->resno = static_cast<int16>(attrno);
		}
		new_tlist = lappend(new_tlist, old_tle);
		attrno++;
	}

	relation_close(rel, NoLock);
	return new_tlist;
}

/* Appends a junk entry named after the row mark. */
static List *
append_junk(List *tlist, Expr *expr, const char *format, uint32 rowmarkId)
{
	char		resname[32];

	snprintf(resname, sizeof(resname), format, rowmarkId);
	return lappend(tlist, makeTargetEntry(expr, static_cast<int16>(list_length(tlist) + 1),
										  pstrdup(resname), true));
}

List *
preprocess_targetlist(PlannerInfo *root, List *tlist)
{
	Query	   *parse = root->parse;
	int			result_relation = parse->resultRelation;
	List	   *range_table = parse->rtable;
	ListElement *lc;

	if (result_relation != 0)
	{
		RangeTblEntry *rte = (RangeTblEntry *) list_nth(range_table, result_relation - 1);

		if (rte->subquery != nullptr || rte->relid == InvalidOid)
			elog(ERROR, "subquery cannot be result relation");
	}

	if (parse->commandType == CMD_INSERT || parse->commandType == CMD_UPDATE)
		tlist = expand_targetlist(tlist, parse->commandType, (uint32) result_relation, range_table);

	foreach(lc, root->rowMarks)
	{
		PlanRowMark *rc = (PlanRowMark *) lfirst(lc);

		/* Child marks share the junk columns of their parent. */
		if (rc->rti != rc->prti)
			continue;

		if (rc->markType == ROW_MARK_COPY)
		{
			RangeTblEntry *rte = (RangeTblEntry *) list_nth(range_table, (int) rc->rti - 1);
			Var		   *var = makeWholeRowVar(rte, rc->rti, 0, false);

			tlist = append_junk(tlist, (Expr *) var, "wholerow%u", rc->rowmarkId);
		}
		else
		{
			Var		   *var = makeVar(rc->rti, SelfItemPointerAttributeNumber, type_oid::tid, -1,
									  InvalidOid, 0);

			tlist = append_junk(tlist, (Expr *) var, "ctid%u", rc->rowmarkId);
			if (rc->isParent)
			{
				var = makeVar(rc->rti, TableOidAttributeNumber, type_oid::oid, -1, InvalidOid, 0);
				tlist = append_junk(tlist, (Expr *) var, "tableoid%u", rc->rowmarkId);
			}
		}
	}

	if (parse->returningList != NIL && list_length(range_table) > 1)
	{
		List	   *vars = pull_var_clause((Node *) parse->returningList,
										   VAR_CLAUSE_AGGREGATES_SEARCH,
										   VAR_CLAUSE_PLACEHOLDERS_LIST);

		foreach(lc, vars)
		{
			Node	   *var = (Node *) lfirst(lc);

			if (IsA(var, Var) && ((Var *) var)->varno == (uint32) result_relation)
				continue;		/* the result relation's columns come anyway */
			if (tlist_member(var, tlist) != nullptr)
				continue;
			tlist = lappend(tlist, makeTargetEntry((Expr *) var,
												   static_cast<int16>(list_length(tlist) + 1),
												   nullptr, true));
		}
	}
	return tlist;
}
