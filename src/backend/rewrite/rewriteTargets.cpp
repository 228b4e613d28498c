/*
 * rewriteTargets.cpp
 *	  Completion of INSERT and UPDATE targets: the target list in column
 *	  order with defaults filled in and part-assignments to one column
 *	  merged, the DEFAULT items of a multi-row VALUES list replaced, and the
 *	  junk column that tells UPDATE and DELETE which row to change.
 */
#include "vortaq.h"

#include "rewrite/rewriteHandler.h"

#include "access/htup.h"
#include "catalog/vq_class.h"
#include "catalog/vq_type_oids.h"
#include "foreign/fdwapi.h"
#include "foreign/foreign.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "parser/parse_coerce.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_types.h"

namespace
{

/* The source a part-assignment changes: the FieldStore's row, the assigning ArrayRef's array. */
Node *
get_assignment_input(Node *node)
{
	if (node == nullptr)
		return nullptr;
	if (IsA(node, FieldStore))
		return (Node *) ((FieldStore *) node)->arg;
	if (IsA(node, ArrayRef))
	{
		ArrayRef   *aref = (ArrayRef *) node;

		if (aref->refassgnexpr == nullptr)
			return nullptr;
		return (Node *) aref->refexpr;
	}
	return nullptr;
}

/* A typed null for a column without a default, under its domain's checks. */
Node *
column_null(const AttributeRecord *att)
{
	Node	   *expr = (Node *) makeConst(att->atttypid, -1, att->attcollation, att->attlen, (Datum) 0,
										  true, att->attbyval);

	return coerce_to_domain(expr, InvalidOid, -1, att->atttypid, COERCE_IMPLICIT_CAST, -1, false,
							false);
}

/* Merges the new assignment to a column with an earlier one to the same column. */
TargetEntry *
process_matched_tle(TargetEntry *src_tle, TargetEntry *prior_tle, const char *attrName)
{
	if (prior_tle == nullptr)
		return src_tle;

	Node	   *src_expr = (Node *) src_tle->expr;
	Node	   *prior_expr = (Node *) prior_tle->expr;
	Node	   *src_input = get_assignment_input(src_expr);
	Node	   *prior_input = get_assignment_input(prior_expr);

	if (src_input == nullptr || prior_input == nullptr || exprType(src_expr) != exprType(prior_expr))
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
						errmsg("multiple assignments to same column \"%s\"", attrName)));

	/* both must change the same source: the bottom of the earlier chain */
	Node	   *priorbottom = prior_input;

	for (;;)
	{
		Node	   *newbottom = get_assignment_input(priorbottom);

		if (newbottom == nullptr)
			break;
		priorbottom = newbottom;
	}
	if (!equal(priorbottom, src_input))
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
						errmsg("multiple assignments to same column \"%s\"", attrName)));

	Node	   *newexpr;

	if (IsA(src_expr, FieldStore))
	{
		FieldStore *fstore = makeNode(FieldStore);

		if (IsA(prior_expr, FieldStore))
		{
			/* one FieldStore for all the fields, in assignment order */
			*fstore = *(FieldStore *) prior_expr;
			fstore->newvals = list_concat(list_copy(((FieldStore *) prior_expr)->newvals),
										  list_copy(((FieldStore *) src_expr)->newvals));
			fstore->fieldnums = list_concat(list_copy(((FieldStore *) prior_expr)->fieldnums),
											list_copy(((FieldStore *) src_expr)->fieldnums));
		}
		else
		{
			*fstore = *(FieldStore *) src_expr;
			fstore->arg = (Expr *) prior_expr;
		}
		newexpr = (Node *) fstore;
	}
	else if (IsA(src_expr, ArrayRef))
	{
		ArrayRef   *aref = makeNode(ArrayRef);

		*aref = *(ArrayRef *) src_expr;
		aref->refexpr = (Expr *) prior_expr;
		newexpr = (Node *) aref;
	}
	else
	{
		elog(ERROR, "cannot happen");
		__builtin_unreachable();
	}

	TargetEntry *result = flatCopyTargetEntry(src_tle);

	result->expr = (Expr *) newexpr;
	return result;
}

bool
values_hold_default(const RangeTblEntry *rte)
{
	const ListElement *row;

	foreach(row, rte->values_lists)
	{
		const ListElement *item;

		foreach(item, static_cast<List *>(lfirst(row)))
		{
			Node	   *col = static_cast<Node *>(lfirst(item));

			if (col != nullptr && IsA(col, SetToDefault))
				return true;
		}
	}
	return false;
}

}								/* namespace */

Node *
build_column_default(Relation rel, int attrno)
{
	TupleDesc	rd_att = rel->tupleDesc;
	const AttributeRecord *att_tup = rd_att->attrs[attrno - 1];
	const Oid	atttype = att_tup->atttypid;
	const int32 atttypmod = att_tup->atttypmod;
	Node	   *expr = nullptr;

	/* the last stored default of the column wins */
	if (rd_att->constr != nullptr && rd_att->constr->num_defval > 0)
	{
		const ColumnDefaultEntry *defval = rd_att->constr->defval;

		for (int ndef = rd_att->constr->num_defval - 1; ndef >= 0; ndef--)
		{
			if (defval[ndef].adnum == attrno)
			{
				expr = static_cast<Node *>(stringToNode(defval[ndef].adbin));
				break;
			}
		}
	}
	if (expr == nullptr)
		expr = get_typdefault(atttype);
	if (expr == nullptr)
		return nullptr;

	const Oid	exprtype = exprType(expr);
	Node	   *coerced = coerce_to_target_type(nullptr, expr, exprtype, atttype, atttypmod,
											   COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST, -1);

	if (coerced == nullptr)
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("column \"%s\" is of type %s but default expression is of type %s",
							   att_tup->attname, format_type_be(atttype), format_type_be(exprtype)),
						errhint("You will need to rewrite or cast the expression.")));
	return coerced;
}

void
rewriteTargetListIU(Query *parsetree, Relation target_relation, List **attrno_list)
{
	const CmdType commandType = parsetree->commandType;
	const int	numattrs = RelationGetNumberOfAttributes(target_relation);
	TupleDesc	desc = target_relation->tupleDesc;
	TargetEntry **new_tles = palloc0_array<TargetEntry *>(numattrs > 0 ? numattrs : 1);
	List	   *junk_tlist = NIL;
	List	   *new_tlist = NIL;
	int			next_junk_attrno = numattrs + 1;
	ListElement *cell;

	if (attrno_list != nullptr)
		*attrno_list = NIL;

	foreach(cell, parsetree->targetList)
	{
		auto	   *old_tle = static_cast<TargetEntry *>(lfirst(cell));

		if (old_tle->resjunk)
		{
			/* junk entries keep their order, numbered after the real columns */
			if (old_tle->resno != next_junk_attrno)
			{
				old_tle = flatCopyTargetEntry(old_tle);
				old_tle->resno = static_cast<int16>(next_junk_attrno);
			}
			junk_tlist = lappend(junk_tlist, old_tle);
			next_junk_attrno++;
			continue;
		}

		const int	attrno = old_tle->resno;

		if (attrno < 1 || attrno > numattrs)
			elog(ERROR, "bogus resno %d in targetlist", attrno);

		const AttributeRecord *att_tup = desc->attrs[attrno - 1];

		if (attrno_list != nullptr)
			*attrno_list = lappend_int(*attrno_list, attrno);
		if (att_tup->attisdropped)
			continue;
		new_tles[attrno - 1] = process_matched_tle(old_tle, new_tles[attrno - 1], att_tup->attname);
	}

	for (int attrno = 1; attrno <= numattrs; attrno++)
	{
		TargetEntry *new_tle = new_tles[attrno - 1];
		const AttributeRecord *att_tup = desc->attrs[attrno - 1];

		if (att_tup->attisdropped)
			continue;

		const bool	apply_default = (new_tle == nullptr && commandType == CMD_INSERT) ||
			(new_tle != nullptr && new_tle->expr != nullptr && IsA(new_tle->expr, SetToDefault));

		if (apply_default)
		{
			Node	   *new_expr = build_column_default(target_relation, attrno);

			if (new_expr == nullptr)
			{
				/* INSERT leaves the column out (the planner supplies the null); UPDATE sets null */
				if (commandType == CMD_INSERT)
					new_tle = nullptr;
				else
					new_expr = column_null(att_tup);
			}
			if (new_expr != nullptr)
				new_tle = makeTargetEntry((Expr *) new_expr, static_cast<int16>(attrno),
										  pstrdup(att_tup->attname), false);
		}

		/* an UPDATE through a view's triggers assigns every column of the view */
		if (new_tle == nullptr && commandType == CMD_UPDATE &&
			target_relation->classRow->relkind == RELKIND_VIEW)
		{
			Node	   *new_expr = (Node *) makeVar(parsetree->resultRelation, static_cast<int16>(attrno),
													att_tup->atttypid, att_tup->atttypmod,
													att_tup->attcollation, 0);

			new_tle = makeTargetEntry((Expr *) new_expr, static_cast<int16>(attrno),
									  pstrdup(att_tup->attname), false);
		}
		if (new_tle != nullptr)
			new_tlist = lappend(new_tlist, new_tle);
	}
	pfree(new_tles);
	parsetree->targetList = list_concat(new_tlist, junk_tlist);
}

void
fill_values_defaults(RangeTblEntry *rte, Relation target_relation, List *attrnos)
{
	if (!values_hold_default(rte))
		return;

	List	   *newValues = NIL;
	ListElement *row;

	foreach(row, rte->values_lists)
	{
		List	   *newList = NIL;
		ListElement *item = list_head(static_cast<List *>(lfirst(row)));
		ListElement *attcell = list_head(attrnos);

		/* items and target columns pair up; the shorter list ends the row */
		for (; item != nullptr && attcell != nullptr; item = lnext(item), attcell = lnext(attcell))
		{
			Node	   *col = static_cast<Node *>(lfirst(item));
			const int	attrno = lfirst_int(attcell);

			if (col != nullptr && IsA(col, SetToDefault))
			{
				const AttributeRecord *att_tup = target_relation->tupleDesc->attrs[attrno - 1];
				Node	   *new_expr = nullptr;

				if (!att_tup->attisdropped)
					new_expr = build_column_default(target_relation, attrno);
				if (new_expr == nullptr)
					new_expr = column_null(att_tup);
				newList = lappend(newList, new_expr);
			}
			else
				newList = lappend(newList, col);
		}
		newValues = lappend(newValues, newList);
	}
	rte->values_lists = newValues;
}

void
add_row_identity_column(Query *parsetree, RangeTblEntry *target_rte, Relation target_relation)
{
	const char	relkind = target_relation->classRow->relkind;
	Var		   *var;
	const char *attrname;

	if (relkind == RELKIND_FOREIGN_TABLE)
	{
		/* The wrapper alone knows how it finds its rows again. */
		const FdwRoutine *fdwroutine = GetFdwRoutineForRelation(target_relation, false);

		if (fdwroutine->add_update_targets != nullptr)
			fdwroutine->add_update_targets(parsetree, target_rte, target_relation);
		return;
	}
	if (relkind == RELKIND_RELATION || relkind == RELKIND_MATVIEW)
	{
		var = makeVar(parsetree->resultRelation, SelfItemPointerAttributeNumber, type_oid::tid, -1,
					  InvalidOid, 0);
		attrname = "ctid";
	}
	else
	{
		/* a view changed through INSTEAD OF triggers hands its whole old row to them */
		var = makeWholeRowVar(target_rte, parsetree->resultRelation, 0, false);
		attrname = "wholerow";
	}

	TargetEntry *tle = makeTargetEntry((Expr *) var,
									   static_cast<int16>(list_length(parsetree->targetList) + 1),
									   pstrdup(attrname), true);

	parsetree->targetList = lappend(parsetree->targetList, tle);
}
