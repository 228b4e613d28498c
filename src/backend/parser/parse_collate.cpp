/*
 * parse_collate.cpp
 *	  Collation assignment over analysed expressions and queries.
 *
 * The walk goes bottom-up.  Every node gets a fresh context into which its
 * children report (collation, strength, location); from it the node decides
 * its own result collation and, for calls, the collation its inputs are
 * compared under, stores them, and reports its own triple to its parent.
 * A COLLATE clause is explicit and strongest; a column's or a collatable
 * type's collation is implicit; two different non-default implicit
 * collations meeting are a conflict, an error only where a collation is
 * actually needed (a sort or group key, a common collation asked for).
 */
#include "vortaq.h"

#include "parser/parse_collate.h"

#include "catalog/vq_builtin_oids.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"

namespace
{

/* Ordered: a stronger collation wins a merge. */
enum CollationStrength : int32
{
	VQ_COLLATION_NONE = 0,		/* no collatable input */
	VQ_COLLATION_IMPLICIT = 1,	/* from a column or a collatable type */
	VQ_COLLATION_CONFLICT = 2,	/* two different non-default implicit collations */
	VQ_COLLATION_EXPLICIT = 3,	/* from a COLLATE clause */
};

struct CollationContext
{
	ParseState *pstate;			/* for error positions */
	Oid			collation;		/* chosen so far (0 none) */
	CollationStrength strength;
	int			location;		/* of the node that set it (-1 unknown) */
	Oid			collation2;		/* with a conflict: the other collation */
	int			location2;		/* with a conflict: where it came from */
};

CollationContext
fresh_context(ParseState *pstate)
{
	return CollationContext{pstate, InvalidOid, VQ_COLLATION_NONE, -1, InvalidOid, -1};
}

[[noreturn]] void
implicit_mismatch(ParseState *pstate, Oid collation, Oid collation2, int location)
{
	ereport(ERROR,
			(errcode(ERRCODE_COLLATION_MISMATCH),
			 errmsg("collation mismatch between implicit collations \"%s\" and \"%s\"",
					get_collation_name(collation), get_collation_name(collation2)),
			 errhint("You can choose the collation by applying the COLLATE clause to one or both expressions."),
			 parser_errposition(pstate, location)));
	__builtin_unreachable();
}

/* Folds a child's result (held in child, only its triple and second pair used) into parent. */
void
merge_child(CollationContext *parent, const CollationContext &child)
{
	if (child.strength > parent->strength)
	{
		parent->collation = child.collation;
		parent->strength = child.strength;
		parent->location = child.location;
		if (child.strength == VQ_COLLATION_CONFLICT)
		{
			parent->collation2 = child.collation2;
			parent->location2 = child.location2;
		}
		return;
	}
	if (child.strength < parent->strength || child.collation == parent->collation)
		return;

	switch (child.strength)
	{
		case VQ_COLLATION_NONE:
		case VQ_COLLATION_CONFLICT:
			break;
		case VQ_COLLATION_IMPLICIT:
			if (parent->collation == collation_oid::default_)
			{
				/* The default collation gives way to any other implicit one. */
				parent->collation = child.collation;
				parent->location = child.location;
			}
			else if (child.collation != collation_oid::default_)
			{
				/* Not an error yet: an explicit clause or a caller may settle it. */
				parent->strength = VQ_COLLATION_CONFLICT;
				parent->collation2 = child.collation;
				parent->location2 = child.location;
			}
			break;
		case VQ_COLLATION_EXPLICIT:
			ereport(ERROR,
					(errcode(ERRCODE_COLLATION_MISMATCH),
					 errmsg("collation mismatch between explicit collations \"%s\" and \"%s\"",
							get_collation_name(parent->collation),
							get_collation_name(child.collation)),
					 parser_errposition(parent->pstate, child.location)));
			break;
	}
}

/* A result of its own: collation c, implicit when set, none otherwise. */
CollationContext
stored_result(ParseState *pstate, Oid collation, int location)
{
	CollationContext result = fresh_context(pstate);

	if (OidIsValid(collation))
	{
		result.collation = collation;
		result.strength = VQ_COLLATION_IMPLICIT;
		result.location = location;
	}
	return result;
}

/*
 * A column, a constant or a parameter keeps the collation it was made with
 * and takes none from inputs (assign_walker's first case).
 */
bool
is_leaf_expr(const Node *expr)
{
	return expr != nullptr && (IsA(expr, Var) || IsA(expr, Const) || IsA(expr, Param));
}

bool
all_leaf_exprs(const List *exprs)
{
	for (const ListElement *cell = list_head(exprs); cell != nullptr; cell = lnext(cell))
		if (!is_leaf_expr(static_cast<const Node *>(lfirst(cell))))
			return false;
	return true;
}

bool		assign_walker(Node *node, void *context);

void
walk_children(Node *node, CollationContext *local)
{
	(void) expression_tree_walker(node, assign_walker, local);
}

/*
 * What a node derives from its children's context: the children's
 * collation when they have one and the result is collatable, else the
 * type's own (implicit).  Stores the result and input collations.
 */
CollationContext
general_case(Node *node, const CollationContext &local)
{
	CollationContext result = fresh_context(local.pstate);
	const Oid	typcollation = get_typcollation(exprType(node));

	if (OidIsValid(typcollation))
	{
		if (local.strength > VQ_COLLATION_NONE)
			result = local;
		else
		{
			result.collation = typcollation;
			result.strength = VQ_COLLATION_IMPLICIT;
			result.location = exprLocation(node);
		}
	}
	exprSetCollation(node, result.strength == VQ_COLLATION_CONFLICT ? InvalidOid
					 : result.collation);
	exprSetInputCollation(node, local.strength == VQ_COLLATION_CONFLICT ? InvalidOid
						  : local.collation);
	return result;
}

bool
assign_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;

	CollationContext *parent = static_cast<CollationContext *>(context);
	ParseState *pstate = parent->pstate;
	CollationContext local = fresh_context(pstate);
	CollationContext result = fresh_context(pstate);

	switch (nodeTag(node))
	{
		case T_Var:
		case T_Const:
		case T_Param:
		case T_CaseTestExpr:
		case T_CoerceToDomainValue:
		case T_SetToDefault:
		case T_CurrentOfExpr:
			result = stored_result(pstate, exprCollation(node), exprLocation(node));
			break;

		case T_CollateClauseExpr:
			{
				const CollateClauseExpr *clause = (const CollateClauseExpr *) node;

				walk_children(node, &local);
				result.collation = clause->collOid;
				result.strength = VQ_COLLATION_EXPLICIT;
				result.location = clause->location;
				break;
			}

		case T_FieldSelect:
			walk_children(node, &local);
			result = stored_result(pstate, ((const FieldSelect *) node)->resultcollid,
								   exprLocation(node));
			break;

		case T_RowConstructorExpr:
			/* The fields do not interact, and a row has no collation. */
			assign_list_collations(pstate, ((RowConstructorExpr *) node)->args);
			return false;

		case T_RowCompareExpr:
			{
				RowCompareExpr *rcexpr = (RowCompareExpr *) node;
				List	   *inputcollids = NIL;
				ListElement *lcell = list_head(rcexpr->largs);
				ListElement *rcell = list_head(rcexpr->rargs);

				for (; lcell != nullptr && rcell != nullptr; lcell = lnext(lcell), rcell = lnext(rcell))
				{
					CollationContext pair = fresh_context(pstate);

					(void) assign_walker(static_cast<Node *>(lfirst(lcell)), &pair);
					(void) assign_walker(static_cast<Node *>(lfirst(rcell)), &pair);
					inputcollids = lappend_oid(inputcollids,
											   pair.strength == VQ_COLLATION_CONFLICT
											   ? InvalidOid : pair.collation);
				}
				rcexpr->inputcollids = inputcollids;
				return false;
			}

		case T_CoerceToDomain:
			{
				walk_children(node, &local);

				const Oid	typcollation = get_typcollation(((CoerceToDomain *) node)->resulttype);

				if (typcollation == collation_oid::default_)
					result = local;
				else if (OidIsValid(typcollation))
					result = stored_result(pstate, typcollation, exprLocation(node));
				exprSetCollation(node, result.strength == VQ_COLLATION_CONFLICT ? InvalidOid
								 : result.collation);
				break;
			}

		case T_TargetEntry:
			walk_children(node, &local);
			result = local;
			if (result.strength == VQ_COLLATION_CONFLICT &&
				((const TargetEntry *) node)->ressortgroupref != 0)
				implicit_mismatch(pstate, result.collation, result.collation2, result.location2);
			break;

		case T_RangeTblRef:
		case T_SortGroupClause:
			return false;

		case T_JoinExpr:
		case T_FromExpr:
			/* The ON and WHERE conditions are processed; a join has no collation. */
			walk_children(node, &local);
			return false;

		case T_List:
			walk_children(node, &local);
			result = local;
			break;

		case T_Query:
			{
				/* A sub-link's sub-select, processed when it was analysed. */
				const Query *query = (const Query *) node;

				if (query->targetList == NIL)
					return false;

				const TargetEntry *first = static_cast<const TargetEntry *>(lfirst(list_head(query->targetList)));

				if (first->resjunk)
					return false;
				result = stored_result(pstate, exprCollation((Node *) first->expr),
									   exprLocation((Node *) first->expr));
				break;
			}

		case T_Aggref:
			{
				ListElement *cell;

				/* ORDER BY-only arguments neither conflict nor change the call. */
				foreach(cell, ((Aggref *) node)->args)
				{
					Node	   *entry = static_cast<Node *>(lfirst(cell));

					if (IsA(entry, TargetEntry) && ((TargetEntry *) entry)->resjunk)
						assign_expr_collations(pstate, entry);
					else
						(void) assign_walker(entry, &local);
				}
				result = general_case(node, local);
				break;
			}

		case T_CaseExpression:
			{
				CaseExpression *cexpr = (CaseExpression *) node;
				ListElement *cell;

				/* The operand was settled by CASE analysis and does not shape the result. */
				foreach(cell, cexpr->args)
				{
					CaseWhenArm *arm = static_cast<CaseWhenArm *>(lfirst(cell));

					(void) assign_walker((Node *) arm->expr, &local);
					(void) assign_walker((Node *) arm->result, &local);
				}
				(void) assign_walker((Node *) cexpr->defresult, &local);
				result = general_case(node, local);
				break;
			}

		default:
			walk_children(node, &local);
			result = general_case(node, local);
			break;
	}

	merge_child(parent, result);
	return false;
}

/* Each part of a query: a list element by element, the set-operation tree skipped. */
bool
query_part_walker(Node *node, void *context)
{
	ParseState *pstate = static_cast<ParseState *>(context);

	if (node == nullptr || IsA(node, SetOperationStmt))
		return false;
	if (IsA(node, List))
		assign_list_collations(pstate, (List *) node);
	else
		assign_expr_collations(pstate, node);
	return false;
}

}								/* namespace */

void
assign_expr_collations(ParseState *pstate, Node *expr)
{
	CollationContext context = fresh_context(pstate);

	(void) assign_walker(expr, &context);
}

void
assign_list_collations(ParseState *pstate, List *exprs)
{
	ListElement *cell;

	foreach(cell, exprs)
		assign_expr_collations(pstate, static_cast<Node *>(lfirst(cell)));
}

namespace
{

/* One leaf alone cannot conflict: a target entry of one needs no walk. */
bool
is_leaf_entry(const Node *node)
{
	return IsA(node, TargetEntry) && is_leaf_expr((const Node *) ((const TargetEntry *) node)->expr);
}

/*
 * Whether the walk below would store nothing and raise nothing: each part
 * it visits is empty, or a list of leaf target entries, or a FROM list of
 * plain relation references without a condition (a query of literals, a
 * plain column list).  It must name every part query_tree_walker visits
 * under the flags below.
 */
bool
walk_changes_nothing(const Query *query)
{
	if (query->returningList != NIL || query->setOperations != nullptr ||
		query->havingQual != nullptr || query->limitOffset != nullptr ||
		query->limitCount != nullptr)
		return false;

	const FromExpr *from = query->jointree;

	if (from != nullptr)
	{
		if (from->quals != nullptr)
			return false;
		for (const ListElement *cell = list_head(from->fromlist); cell != nullptr; cell = lnext(cell))
			if (!IsA(lfirst(cell), RangeTblRef))
				return false;
	}
	for (const ListElement *cell = list_head(query->targetList); cell != nullptr; cell = lnext(cell))
		if (!is_leaf_entry(static_cast<const Node *>(lfirst(cell))))
			return false;
	return true;
}

}								/* namespace */

void
assign_query_collations(ParseState *pstate, Query *query)
{
	if (walk_changes_nothing(query))
		return;
	(void) query_tree_walker(query, query_part_walker, pstate,
							 WALK_SKIP_RANGE_TABLE | WALK_SKIP_CTE_SUBQUERIES);
}

Oid
select_common_collation(ParseState *pstate, List *exprs, bool none_ok)
{
	CollationContext context = fresh_context(pstate);

	/*
	 * The walk of a list of leaves would give each leaf the result
	 * assign_walker gives it and store nothing: such a list (a VALUES
	 * column of constants, a list of columns) is merged in place.
	 */
	if (all_leaf_exprs(exprs))
	{
		for (const ListElement *cell = list_head(exprs); cell != nullptr; cell = lnext(cell))
		{
			const Node *expr = static_cast<const Node *>(lfirst(cell));

			merge_child(&context, stored_result(pstate, exprCollation(expr), exprLocation(expr)));
		}
	}
	else
		(void) assign_walker((Node *) exprs, &context);
	if (context.strength == VQ_COLLATION_CONFLICT)
	{
		if (none_ok)
			return InvalidOid;
		implicit_mismatch(pstate, context.collation, context.collation2, context.location2);
	}
	return context.collation;
}
