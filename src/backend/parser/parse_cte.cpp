/*
 * parse_cte.cpp
 *	  WITH clause analysis: the names of the WITH queries, the order in which
 *	  they are analysed, the one shape a recursive query may have, and the
 *	  output columns of each query.
 *
 * Without RECURSIVE a query sees only the queries written before it.  With
 * RECURSIVE all of them see each other; they are analysed in an order where
 * each one's dependencies come first, and a query that refers to itself
 * must be "non-recursive term UNION [ALL] recursive term" with exactly one
 * self-reference, in a place where iterative evaluation is sound.  Those
 * checks run on the raw trees before any query is analysed.
 */
#include "vortaq.h"

#include "parser/parse_cte.h"

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "parser/analyze.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/lsyscache_rels.h"

namespace
{

/* Where a recursive query's self-reference stands; each but the first refuses it. */
enum RecursionContext
{
	RECURSION_OK = 0,
	RECURSION_NONRECURSIVETERM = 1,
	RECURSION_SUBLINK = 2,
	RECURSION_OUTERJOIN = 3,
	RECURSION_INTERSECT = 4,
	RECURSION_EXCEPT = 5,
};

/* The messages of the refusing contexts, in the order of the values. */
const char *const kRecursionErrors[] = {
	nullptr,
	"recursive reference to query \"%s\" must not appear within its non-recursive term",
	"recursive reference to query \"%s\" must not appear within a subquery",
	"recursive reference to query \"%s\" must not appear within an outer join",
	"recursive reference to query \"%s\" must not appear within INTERSECT",
	"recursive reference to query \"%s\" must not appear within EXCEPT",
};

struct CteItem
{
	CommonTableExpr *cte;
	int			id;				/* written position, from 0 */
	Bitmapset  *depends_on;		/* ids of the other items it refers to */
};

struct CteState
{
	ParseState *pstate;
	CteItem    *items;
	int			numitems;
	int			curitem;
	List	   *innerwiths;		/* WITH lists of nested statements in scope, innermost first */
	int			selfrefcount;
	RecursionContext context;
};

/* Whether the name is that of a query of a nested WITH in scope. */
bool
name_hidden_by_inner_with(const CteState *cstate, const char *name)
{
	const ListElement *lc;

	foreach(lc, cstate->innerwiths)
	{
		const ListElement *lc2;

		foreach(lc2, (List *) lfirst(lc))
		{
			if (strcmp(((CommonTableExpr *) lfirst(lc2))->ctename, name) == 0)
				return true;
		}
	}
	return false;
}

/*
 * Walks a nested statement's own WITH clause with walker: with RECURSIVE
 * all its names hide the outer ones in all its queries; otherwise each
 * name hides them only from the queries after it.  The pushed list stays
 * on the stack for the rest of the statement; the caller pops it.
 */
bool
walk_inner_with(WithClause *with, tree_walker_fn walker, CteState *cstate)
{
	const ListElement *lc;

	if (with->recursive)
	{
		cstate->innerwiths = lcons(with->ctes, cstate->innerwiths);
		foreach(lc, with->ctes)
		{
			if (walker(((CommonTableExpr *) lfirst(lc))->ctequery, cstate))
				return true;
		}
		return false;
	}
	cstate->innerwiths = lcons(NIL, cstate->innerwiths);
	foreach(lc, with->ctes)
	{
		CommonTableExpr *cte = (CommonTableExpr *) lfirst(lc);

		if (walker(cte->ctequery, cstate))
			return true;
		ListElement *top = list_head(cstate->innerwiths);

		lfirst(top) = lappend((List *) lfirst(top), cte);
	}
	return false;
}

/*
 * A SELECT met by a walker: while body walks it, its own WITH clause (walked
 * first) is in scope.
 */
bool
walk_select_in_scope(SelectStmt *stmt, tree_walker_fn walker,
					 void (*body) (SelectStmt *stmt, CteState *cstate), CteState *cstate)
{
	if (stmt->withClause == nullptr)
	{
		body(stmt, cstate);
		return false;
	}
	if (walk_inner_with(stmt->withClause, walker, cstate))
		return true;
	body(stmt, cstate);
	cstate->innerwiths = list_delete_first(cstate->innerwiths);
	return false;
}

/* Whether a raw table reference can name an item of the WITH list being checked. */
bool
may_name_item(const CteState *cstate, const RangeVar *rv)
{
	/* A qualified name is a table; a nested WITH query hides an item of its name. */
	return rv->schemaname == nullptr && !name_hidden_by_inner_with(cstate, rv->relname);
}

bool		make_dependency_graph_walker(Node *node, void *context);

void
walk_dependencies_of_select(SelectStmt *stmt, CteState *cstate)
{
	(void) raw_expression_tree_walker((Node *) stmt, make_dependency_graph_walker, cstate);
}

/* Records which items the current item refers to, and whether it refers to itself. */
bool
make_dependency_graph_walker(Node *node, void *context)
{
	auto	   *cstate = static_cast<CteState *>(context);

	if (node == nullptr)
		return false;
	if (IsA(node, RangeVar))
	{
		RangeVar   *rv = (RangeVar *) node;

		if (!may_name_item(cstate, rv))
			return false;
		for (int i = 0; i < cstate->numitems; i++)
		{
			CommonTableExpr *cte = cstate->items[i].cte;

			if (strcmp(rv->relname, cte->ctename) == 0)
			{
				const int	myindex = cstate->curitem;

				if (i == myindex)
					cte->cterecursive = true;
				else
					cstate->items[myindex].depends_on =
						bms_add_member(cstate->items[myindex].depends_on, cstate->items[i].id);
				break;
			}
		}
		return false;
	}
	if (IsA(node, SelectStmt))
		return walk_select_in_scope((SelectStmt *) node, make_dependency_graph_walker,
									walk_dependencies_of_select, cstate);
	if (IsA(node, WithClause))
	{
		/* Handled with its statement. */
		return false;
	}
	return raw_expression_tree_walker(node, make_dependency_graph_walker, cstate);
}

/*
 * Orders the items so that each one's dependencies come before it: at each
 * position the first ready item of the rest is swapped in.
 */
void
topological_sort(ParseState *pstate, CteItem *items, int numitems)
{
	for (int i = 0; i < numitems; i++)
	{
		int			j;

		for (j = i; j < numitems; j++)
		{
			if (bms_is_empty(items[j].depends_on))
				break;
		}
		if (j >= numitems)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("mutual recursion between WITH items is not implemented"),
					 parser_errposition(pstate, items[i].cte->location)));
		if (i != j)
		{
			const CteItem tmp = items[i];

			items[i] = items[j];
			items[j] = tmp;
		}
		for (j = i + 1; j < numitems; j++)
			items[j].depends_on = bms_del_member(items[j].depends_on, items[i].id);
	}
}

bool check_well_formed_recursion_walker(Node *node, void *context);

/* A SELECT inside the recursive term: set operations narrow where the self-reference may stand. */
void
check_well_formed_select_stmt(SelectStmt *stmt, CteState *cstate)
{
	const RecursionContext save_context = cstate->context;

	if (save_context != RECURSION_OK)
	{
		(void) raw_expression_tree_walker((Node *) stmt, check_well_formed_recursion_walker, cstate);
		return;
	}
	switch (stmt->op)
	{
		case SETOP_NONE:
		case SETOP_UNION:
			(void) raw_expression_tree_walker((Node *) stmt, check_well_formed_recursion_walker,
											  cstate);
			break;
		case SETOP_INTERSECT:
		case SETOP_EXCEPT:
			/* Both sides of INTERSECT ALL and EXCEPT ALL; the right side of any EXCEPT. */
			if (stmt->all)
				cstate->context = stmt->op == SETOP_INTERSECT ? RECURSION_INTERSECT : RECURSION_EXCEPT;
			(void) check_well_formed_recursion_walker((Node *) stmt->larg, cstate);
			if (stmt->op == SETOP_EXCEPT)
				cstate->context = RECURSION_EXCEPT;
			(void) check_well_formed_recursion_walker((Node *) stmt->rarg, cstate);
			cstate->context = save_context;
			(void) check_well_formed_recursion_walker((Node *) stmt->sortClause, cstate);
			(void) check_well_formed_recursion_walker(stmt->limitOffset, cstate);
			(void) check_well_formed_recursion_walker(stmt->limitCount, cstate);
			(void) check_well_formed_recursion_walker((Node *) stmt->lockingClause, cstate);
			break;
		default:
			elog(ERROR, "unrecognized set op: %d", (int) stmt->op);
	}
}

bool
check_well_formed_recursion_walker(Node *node, void *context)
{
	auto	   *cstate = static_cast<CteState *>(context);
	const RecursionContext save_context = cstate->context;

	if (node == nullptr)
		return false;
	if (IsA(node, RangeVar))
	{
		RangeVar   *rv = (RangeVar *) node;
		CommonTableExpr *mycte = cstate->items[cstate->curitem].cte;

		if (!may_name_item(cstate, rv))
			return false;
		if (strcmp(rv->relname, mycte->ctename) == 0)
		{
			if (cstate->context != RECURSION_OK)
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_RECURSION),
						 errmsg(kRecursionErrors[cstate->context], mycte->ctename),
						 parser_errposition(cstate->pstate, rv->location)));
			if (++(cstate->selfrefcount) > 1)
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_RECURSION),
						 errmsg("recursive reference to query \"%s\" must not appear more than once",
								mycte->ctename),
						 parser_errposition(cstate->pstate, rv->location)));
		}
		return false;
	}
	if (IsA(node, SelectStmt))
		return walk_select_in_scope((SelectStmt *) node, check_well_formed_recursion_walker,
									check_well_formed_select_stmt, cstate);
	if (IsA(node, WithClause))
	{
		/* Handled with its statement. */
		return false;
	}
	if (IsA(node, JoinExpr))
	{
		JoinExpr   *j = (JoinExpr *) node;

		switch (j->jointype)
		{
			case JOIN_INNER:
				(void) check_well_formed_recursion_walker(j->larg, cstate);
				(void) check_well_formed_recursion_walker(j->rarg, cstate);
				(void) check_well_formed_recursion_walker(j->quals, cstate);
				break;
			case JOIN_LEFT:
				(void) check_well_formed_recursion_walker(j->larg, cstate);
				if (save_context == RECURSION_OK)
					cstate->context = RECURSION_OUTERJOIN;
				(void) check_well_formed_recursion_walker(j->rarg, cstate);
				cstate->context = save_context;
				(void) check_well_formed_recursion_walker(j->quals, cstate);
				break;
			case JOIN_FULL:
				if (save_context == RECURSION_OK)
					cstate->context = RECURSION_OUTERJOIN;
				(void) check_well_formed_recursion_walker(j->larg, cstate);
				(void) check_well_formed_recursion_walker(j->rarg, cstate);
				cstate->context = save_context;
				(void) check_well_formed_recursion_walker(j->quals, cstate);
				break;
			case JOIN_RIGHT:
				if (save_context == RECURSION_OK)
					cstate->context = RECURSION_OUTERJOIN;
				(void) check_well_formed_recursion_walker(j->larg, cstate);
				cstate->context = save_context;
				(void) check_well_formed_recursion_walker(j->rarg, cstate);
				(void) check_well_formed_recursion_walker(j->quals, cstate);
				break;
			default:
				elog(ERROR, "unrecognized join type: %d", (int) j->jointype);
		}
		return false;
	}
	if (IsA(node, SubLink))
	{
		SubLink    *sl = (SubLink *) node;

		cstate->context = RECURSION_SUBLINK;
		(void) check_well_formed_recursion_walker(sl->subselect, cstate);
		cstate->context = save_context;
		(void) check_well_formed_recursion_walker(sl->testexpr, cstate);
		return false;
	}
	return raw_expression_tree_walker(node, check_well_formed_recursion_walker, cstate);
}

/* Every recursive item must be "non-recursive term UNION [ALL] recursive term". */
void
check_well_formed_recursion(CteState *cstate)
{
	for (int i = 0; i < cstate->numitems; i++)
	{
		CommonTableExpr *cte = cstate->items[i].cte;

		if (!cte->cterecursive)
			continue;

		if (!IsA(cte->ctequery, SelectStmt))
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_RECURSION),
					 errmsg("recursive query \"%s\" must not contain data-modifying statements",
							cte->ctename),
					 parser_errposition(cstate->pstate, cte->location)));

		SelectStmt *stmt = (SelectStmt *) cte->ctequery;

		if (stmt->op != SETOP_UNION)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_RECURSION),
					 errmsg("recursive query \"%s\" does not have the form non-recursive-term UNION [ALL] recursive-term",
							cte->ctename),
					 parser_errposition(cstate->pstate, cte->location)));

		cstate->curitem = i;
		cstate->innerwiths = NIL;
		cstate->selfrefcount = 0;
		cstate->context = RECURSION_NONRECURSIVETERM;
		(void) check_well_formed_recursion_walker((Node *) stmt->larg, cstate);

		cstate->selfrefcount = 0;
		cstate->context = RECURSION_OK;
		(void) check_well_formed_recursion_walker((Node *) stmt->rarg, cstate);
		if (cstate->selfrefcount != 1)
			elog(ERROR, "missing recursive reference");

		if (stmt->withClause != nullptr)
		{
			cstate->curitem = i;
			cstate->innerwiths = NIL;
			cstate->selfrefcount = 0;
			cstate->context = RECURSION_SUBLINK;
			(void) check_well_formed_recursion_walker((Node *) stmt->withClause->ctes, cstate);
			cstate->context = RECURSION_OK;
		}

		/* Clauses on the UNION as a whole cannot be evaluated iteratively. */
		if (stmt->sortClause != NIL)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("ORDER BY in a recursive query is not implemented"),
					 parser_errposition(cstate->pstate,
										exprLocation((Node *) lfirst(list_head(stmt->sortClause))))));
		if (stmt->limitOffset != nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("OFFSET in a recursive query is not implemented"),
					 parser_errposition(cstate->pstate, exprLocation(stmt->limitOffset))));
		if (stmt->limitCount != nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("LIMIT in a recursive query is not implemented"),
					 parser_errposition(cstate->pstate, exprLocation(stmt->limitCount))));
		if (stmt->lockingClause != NIL)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("FOR UPDATE/SHARE in a recursive query is not implemented"),
					 parser_errposition(cstate->pstate,
										exprLocation((Node *) lfirst(list_head(stmt->lockingClause))))));
	}
}

/* Analyses one WITH query as a child level; a recursive one must keep its non-recursive columns. */
void
analyzeCTE(ParseState *pstate, CommonTableExpr *cte)
{
	Query	   *query = parse_sub_analyze(cte->ctequery, pstate, cte, false);

	cte->ctequery = (Node *) query;

	if (query == nullptr || !IsA(query, Query))
		elog(ERROR, "unexpected non-Query statement in WITH");
	if (query->utilityStmt != nullptr)
		elog(ERROR, "unexpected utility statement in WITH");

	/* A data change below the top level would run at an unclear time. */
	if (query->commandType != CMD_SELECT && pstate->parent != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("WITH clause containing a data-modifying statement must be at the top level"),
				 parser_errposition(pstate, cte->location)));

	/* A WITH query never sets the statement's command tag. */
	query->canSetTag = false;

	if (!cte->cterecursive)
	{
		analyzeCTETargetList(pstate, cte,
							 query->commandType == CMD_SELECT ? query->targetList
							 : query->returningList);
		return;
	}

	/*
	 * The column lists were filled from the non-recursive term; the union's
	 * final columns must agree with them.
	 */
	const ListElement *lctlist = list_head(query->targetList);
	const ListElement *lctyp = list_head(cte->ctecoltypes);
	const ListElement *lctypmod = list_head(cte->ctecoltypmods);
	const ListElement *lccoll = list_head(cte->ctecolcollations);
	int			varattno = 0;

	for (; lctlist != nullptr; lctlist = lnext(lctlist))
	{
		TargetEntry *te = (TargetEntry *) lfirst(lctlist);

		if (te->resjunk)
			continue;
		varattno++;
		if (lctyp == nullptr || lctypmod == nullptr || lccoll == nullptr)
			elog(ERROR, "wrong number of output columns in WITH");

		Node	   *texpr = (Node *) te->expr;
		const Oid	listed_type = lfirst_oid(lctyp);
		const int32 listed_typmod = lfirst_int(lctypmod);
		const Oid	listed_coll = lfirst_oid(lccoll);

		if (exprType(texpr) != listed_type || exprTypmod(texpr) != listed_typmod)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("recursive query \"%s\" column %d has type %s in non-recursive term but type %s overall",
							cte->ctename, varattno,
							format_type_with_typemod(listed_type, listed_typmod),
							format_type_with_typemod(exprType(texpr), exprTypmod(texpr))),
					 errhint("Cast the output of the non-recursive term to the correct type."),
					 parser_errposition(pstate, exprLocation(texpr))));
		if (exprCollation(texpr) != listed_coll)
			ereport(ERROR,
					(errcode(ERRCODE_COLLATION_MISMATCH),
					 errmsg("recursive query \"%s\" column %d has collation \"%s\" in non-recursive term but collation \"%s\" overall",
							cte->ctename, varattno, get_collation_name(listed_coll),
							get_collation_name(exprCollation(texpr))),
					 errhint("Use the COLLATE clause to set the collation of the non-recursive term."),
					 parser_errposition(pstate, exprLocation(texpr))));
		lctyp = lnext(lctyp);
		lctypmod = lnext(lctypmod);
		lccoll = lnext(lccoll);
	}
	if (lctyp != nullptr || lctypmod != nullptr || lccoll != nullptr)
		elog(ERROR, "wrong number of output columns in WITH");
}

}								/* namespace */

List *
transformWithClause(ParseState *pstate, WithClause *withClause)
{
	const ListElement *lc;

	/* Names are unique within one WITH; the later duplicate is reported. */
	foreach(lc, withClause->ctes)
	{
		CommonTableExpr *cte = (CommonTableExpr *) lfirst(lc);

		for (const ListElement *rest = lnext(lc); rest != nullptr; rest = lnext(rest))
		{
			CommonTableExpr *cte2 = (CommonTableExpr *) lfirst(rest);

			if (strcmp(cte->ctename, cte2->ctename) == 0)
				ereport(ERROR,
						(errcode(ERRCODE_DUPLICATE_ALIAS),
						 errmsg("WITH query name \"%s\" specified more than once", cte2->ctename),
						 parser_errposition(pstate, cte2->location)));
		}
		cte->cterecursive = false;
		cte->cterefcount = 0;
		if (!IsA(cte->ctequery, SelectStmt))
			pstate->has_modifying_cte = true;
	}

	if (withClause->recursive)
	{
		CteState	cstate{};

		cstate.pstate = pstate;
		cstate.numitems = list_length(withClause->ctes);
		cstate.items = static_cast<CteItem *>(palloc0(sizeof(CteItem) * cstate.numitems));
		int			i = 0;

		foreach(lc, withClause->ctes)
		{
			cstate.items[i].cte = (CommonTableExpr *) lfirst(lc);
			cstate.items[i].id = i;
			i++;
		}

		for (i = 0; i < cstate.numitems; i++)
		{
			cstate.curitem = i;
			cstate.innerwiths = NIL;
			(void) make_dependency_graph_walker(cstate.items[i].cte->ctequery, &cstate);
		}

		topological_sort(pstate, cstate.items, cstate.numitems);
		check_well_formed_recursion(&cstate);

		/* All of them are visible to each other and to the statement. */
		for (i = 0; i < cstate.numitems; i++)
			pstate->visible_ctes = lappend(pstate->visible_ctes, cstate.items[i].cte);
		for (i = 0; i < cstate.numitems; i++)
			analyzeCTE(pstate, cstate.items[i].cte);
	}
	else
	{
		/* Each query sees the ones before it, neither itself nor later ones. */
		pstate->pending_ctes = list_copy(withClause->ctes);
		foreach(lc, withClause->ctes)
		{
			CommonTableExpr *cte = (CommonTableExpr *) lfirst(lc);

			analyzeCTE(pstate, cte);
			pstate->visible_ctes = lappend(pstate->visible_ctes, cte);
			pstate->pending_ctes = list_delete_first(pstate->pending_ctes);
		}
	}
	return pstate->visible_ctes;
}

void
analyzeCTETargetList(ParseState *pstate, CommonTableExpr *cte, List *tlist)
{
	const int	numaliases = list_length(cte->aliascolnames);
	int			varattno = 0;
	const ListElement *lc;

	cte->ctecolnames = list_copy(cte->aliascolnames);
	cte->ctecoltypes = NIL;
	cte->ctecoltypmods = NIL;
	cte->ctecolcollations = NIL;
	foreach(lc, tlist)
	{
		TargetEntry *te = (TargetEntry *) lfirst(lc);

		if (te->resjunk)
			continue;
		varattno++;
		if (varattno > numaliases)
			cte->ctecolnames = lappend(cte->ctecolnames,
									   makeString(te->resname ? pstrdup(te->resname) : nullptr));

		Oid			coltype = exprType((Node *) te->expr);
		int32		coltypmod = exprTypmod((Node *) te->expr);
		Oid			colcoll = exprCollation((Node *) te->expr);

		/* An untyped column of a recursive query is text: its type must be fixed before the loop. */
		if (cte->cterecursive && coltype == type_oid::unknown)
		{
			coltype = type_oid::text;
			coltypmod = -1;
			if (!OidIsValid(colcoll))
				colcoll = collation_oid::default_;
		}
		cte->ctecoltypes = lappend_oid(cte->ctecoltypes, coltype);
		cte->ctecoltypmods = lappend_int(cte->ctecoltypmods, coltypmod);
		cte->ctecolcollations = lappend_oid(cte->ctecolcollations, colcoll);
	}
	if (varattno < numaliases)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
				 errmsg("WITH query \"%s\" has %d columns available but %d columns specified",
						cte->ctename, varattno, numaliases),
				 parser_errposition(pstate, cte->location)));
}
