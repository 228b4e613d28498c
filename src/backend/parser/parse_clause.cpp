/*
 * parse_clause.cpp
 *	  The clauses of a query level: FROM with its joins and name spaces, the
 *	  target table of a data change, the two table options the grammar
 *	  leaves open, WHERE and HAVING, LIMIT and OFFSET, ORDER BY, GROUP BY,
 *	  DISTINCT and DISTINCT ON, and window definitions.
 *
 * FROM items are analysed left to right so that a LATERAL item sees the
 * items before it: while an item is analysed, the items already done are
 * in the name space marked "only in lateral", and only a LATERAL sub-select
 * or a function in FROM looks at them.  A join makes its left side visible
 * to its right side the same way, but a reference out of the right side of
 * a RIGHT or FULL join is refused by the name lookup.
 *
 * ORDER BY, GROUP BY and DISTINCT ON items are matched to target entries by
 * output column name, by position, or by expression; an expression not in
 * the target list becomes a hidden entry at its end.  Each matched entry
 * gets a sort/group reference number, which the clauses carry.
 */
#include "vortaq.h"

#include "access/heapam.h"
#include "access/tupdesc.h"
#include "catalog/heap.h"
#include "catalog/vq_class.h"
#include "catalog/vq_type_oids.h"
#include "commands/defrem.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/tlist.h"
#include "optimizer/var.h"
#include "parser/analyze.h"
#include "parser/parse_clause.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_expr.h"
#include "parser/parse_oper.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "port/vq_strings.h"
#include "rewrite/rewriteManip.h"
#include "storage/lock.h"
#include "utils/guc.h"
#include "utils/lsyscache_ops.h"

#include <cstring>

// Turns the raw clauses of one query level into analysed trees that refer to range-table entries
// and target entries by number. FROM is worked through by mutual recursion:
// transformFromClauseItem handles one item and hands joins to transformJoinExpr, which calls it
// back for both sides, and each level returns its entry, its index and a list of visible names.
// These calls share the ParseState, whose name space, expression kind and lateral flag are changed
// around a nested analysis and put back afterwards. Sorting, grouping, DISTINCT and window clauses
// share one scheme: find or add a target entry, give it a reference number, and append a clause
// carrying that number and its operators. Because matching may append hidden entries, callers pass
// the target list by address and must use the updated list.
static Node *transformFromClauseItem(ParseState *pstate, Node *n, RangeTblEntry **top_rte,
									 int *top_rti, List **namespace_out);

/* ---------------- name-space items ---------------- */

static NameSpaceItem *
makeNamespaceItem(RangeTblEntry *rte, bool table_name_visible, bool columns_visible,
				  bool only_in_lateral, bool lateral_allowed)
{
	NameSpaceItem *nsitem = palloc_object<NameSpaceItem>();

	nsitem->rte = rte;
	nsitem->table_name_visible = table_name_visible;
	nsitem->columns_visible = columns_visible;
	nsitem->only_in_lateral = only_in_lateral;
	nsitem->lateral_allowed = lateral_allowed;
	return nsitem;
}

// Changes the items themselves, not the list, so a second list holding the same item pointers sees
// the new state too. transformJoinExpr relies on this when it puts a copy of the left side's list
// in the name space.
static void
setNamespaceLateralState(List *namespace_items, bool only_in_lateral, bool lateral_allowed)
{
	ListElement *lc;

	foreach(lc, namespace_items)
	{
		NameSpaceItem *nsitem = static_cast<NameSpaceItem *>(lfirst(lc));

		nsitem->only_in_lateral = only_in_lateral;
		nsitem->lateral_allowed = lateral_allowed;
	}
}

// Used for an unaliased join: the inner tables keep their names, so t.x still works, but a bare x
// is found through the join's own item. Without this, x would match both the inner table and the
// join.
static void
setNamespaceColumnVisibility(List *namespace_items, bool columns_visible)
{
	ListElement *lc;

	foreach(lc, namespace_items)
		static_cast<NameSpaceItem *>(lfirst(lc))->columns_visible = columns_visible;
}

/* ---------------- FROM ---------------- */

void
transformFromClause(ParseState *pstate, List *frmList)
{
	ListElement *fl;

	foreach(fl, frmList)
	{
		RangeTblEntry *rte;
		int			rtindex;
		List	   *item_namespace;
		Node	   *n = transformFromClauseItem(pstate, static_cast<Node *>(lfirst(fl)), &rte,
											   &rtindex, &item_namespace);

		// Conflicts are checked before the new items are linked in, so that an item is not
		// compared with itself.
		checkNameSpaceConflicts(pstate, pstate->name_space, item_namespace);
		/* later items see this one only from a LATERAL position */
		setNamespaceLateralState(item_namespace, true, true);
		pstate->join_list = lappend(pstate->join_list, n);
		// Appending only after the item has been analysed is what limits a LATERAL item to its
		// left neighbours: the third item sees the first and second, but neither itself nor the
		// fourth.
		pstate->name_space = list_concat(pstate->name_space, item_namespace);
	}
	/* the whole FROM list is plainly visible to the rest of the query */
	setNamespaceLateralState(pstate->name_space, false, true);
}

// An explicit choice in the statement wins; only INH_DEFAULT consults the SQL_inheritance setting,
// so the same text can give different results under different settings.
bool
interpretInhOption(InhOption inhOpt)
{
	switch (inhOpt)
	{
		case INH_NO:
			return false;
		case INH_YES:
			return true;
		case INH_DEFAULT:
			return SQL_inheritance;
	}
	elog(ERROR, "bogus InhOption value: %d", static_cast<int>(inhOpt));
	return false;
}

// The first unqualified "oids" entry, in any letter case, decides, and later ones are not looked
// at. Entries with a namespace are passed over. With allowOids false the result is false or an
// error, so default_with_oids has no effect there.
bool
interpretOidsOption(List *defList, bool allowOids)
{
	ListElement *cell;

	foreach(cell, defList)
	{
		DefElem    *def = static_cast<DefElem *>(lfirst(cell));

		if (def->defnamespace == nullptr && vq_strcasecmp(def->defname, "oids") == 0)
		{
			if (!allowOids)
				ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
								errmsg("unrecognized parameter \"%s\"", def->defname)));
			return defGetBoolean(def);
		}
	}
	return allowOids ? default_with_oids : false;
}

// Opens and locks the table to be changed, records it in the ParseState and returns its
// range-table index. The entry joins the query's visible names and join list only with alsoSource;
// otherwise the caller has to arrange that if the statement's expressions need it.
int
setTargetTable(ParseState *pstate, RangeVar *relation, bool inh, bool alsoSource,
			   uint32 requiredPerms)
{
	/* a second target replaces the first; its lock stays to the end of the transaction */
	if (pstate->target_relation != nullptr)
		relation_close(pstate->target_relation, NoLock);

	// The lock is taken here, while the statement is analysed, and at the strength a row change
	// needs. Reading the table first under a weaker lock would mean raising the lock later, which
	// invites deadlocks.
	pstate->target_relation = parserOpenTable(pstate, relation, RowExclusiveLock);

	RangeTblEntry *rte = addRangeTableEntryForRelation(pstate, pstate->target_relation,
													   relation->alias, inh, false);

	pstate->target_rte = rte;
	// The index is the length of the list because the new entry was just added at its end and
	// indexes count from 1. Nothing may add another entry between the two steps.
	int			rtindex = list_length(pstate->range_table);

	// Replaces whatever permissions the entry was created with, so the caller must pass the
	// complete set it needs.
	rte->requiredPerms = requiredPerms;
	if (alsoSource)
		addRTEtoQuery(pstate, rte, true, true, true);
	return rtindex;
}

static RangeTblEntry *
transformTableEntry(ParseState *pstate, RangeVar *r)
{
	return addRangeTableEntry(pstate, r, r->alias, interpretInhOption(r->inhOpt), true);
}

static RangeTblEntry *
transformCTEReference(ParseState *pstate, RangeVar *r, CommonTableExpr *cte, uint32 levelsup)
{
	return addRangeTableEntryForCTE(pstate, cte, levelsup, r, true);
}

// Analyses the sub-select as a query of its own with this ParseState as parent, then wraps the
// result in a range-table entry. An alias is required, and its name is also used to ask whether a
// locking clause covers the sub-select.
static RangeTblEntry *
transformRangeSubselect(ParseState *pstate, RangeSubselect *r)
{
	if (r->alias == nullptr)
		elog(ERROR, "subquery in FROM must have an alias");

	// While the sub-select is analysed, this kind is what check_placement sees for an aggregate
	// inside it whose arguments belong to this outer level, and it refuses such an aggregate. An
	// aggregate of the sub-select's own level is judged by the sub-select's state instead.
	pstate->expression_kind = PARSE_EXPR_FROM_SUBSELECT;
	pstate->in_lateral_item = r->lateral;

	Query	   *query = parse_sub_analyze(r->subquery, pstate, nullptr,
										  isLockedRefname(pstate, r->alias->aliasname));

	// Both settings must be undone before the next FROM item; a lateral flag left on would let a
	// later plain sub-select see its neighbours.
	pstate->in_lateral_item = false;
	pstate->expression_kind = PARSE_EXPR_NONE;

	// Guards against a statement that returns no rows as a SELECT does. A utility statement can be
	// carried inside a Query marked as SELECT, hence the separate test of utilityStmt.
	if (!IsA(query, Query) || query->commandType != CMD_SELECT || query->utilityStmt != nullptr)
		elog(ERROR, "unexpected non-SELECT command in subquery in FROM");

	return addRangeTableEntryForSubquery(pstate, query, r->alias, r->lateral, true);
}

// Analyses the call with the lateral flag on, then derives from the result whether the entry
// really is lateral. In FROM t, f(t.x) the argument is a column of level 0, so the entry is marked
// lateral although the word was not written; f(1) is not.
static RangeTblEntry *
transformRangeFunction(ParseState *pstate, RangeFunction *r)
{
	char	   *funcname = FigureColname(r->funccallnode);

	/* a function in FROM sees the earlier FROM items, LATERAL written or not */
	pstate->in_lateral_item = true;

	Node	   *funcexpr = transformExpr(pstate, r->funccallnode, PARSE_EXPR_FROM_FUNCTION);

	pstate->in_lateral_item = false;
	// Collations are settled before the entry is built, because the entry describes the function's
	// result columns from the finished expression.
	assign_expr_collations(pstate, funcexpr);

	bool		is_lateral = r->lateral || contain_vars_of_level(funcexpr, 0);
	RangeTblEntry *rte = addRangeTableEntryForFunction(pstate, funcname, funcexpr, r, is_lateral,
													   true);

	if (r->coldeflist != NIL)
	{
		// A column definition list comes from the user, so its names and types are checked as
		// those of a composite type would be. The descriptor is built only for that check.
		TupleDesc	tupdesc = BuildDescFromLists(rte->eref->colnames, rte->funccoltypes,
												 rte->funccoltypmods, rte->funccolcollations);

		CheckAttributeNamesTypes(tupdesc, RELKIND_COMPOSITE_TYPE, false);
	}
	return rte;
}

/*
 * The merged column of a USING pair: the common type of both sides, each
 * side coerced or relabelled to it, then chosen by the join type.
 */
static Node *
buildMergedJoinVar(ParseState *pstate, JoinType jointype, Var *l_colvar, Var *r_colvar)
{
	// The output type and type modifier are fixed first, since both sides must agree on them
	// before one is chosen or the two are combined.
	Oid			outcoltype;
	int32		outcoltypmod;

	if (l_colvar->vartype == r_colvar->vartype)
	{
		outcoltype = l_colvar->vartype;
		// A modifier survives only when both sides have the same one: varchar(10) with varchar(10)
		// keeps it, varchar(10) with varchar(20) gives -1, meaning no stated limit.
		outcoltypmod = l_colvar->vartypmod == r_colvar->vartypmod ? l_colvar->vartypmod : -1;
	}
	else
	{
		outcoltype = select_common_type(pstate, lappend(lappend(NIL, l_colvar), r_colvar), "JOIN/USING",
										nullptr);
		outcoltypmod = -1;
	}

	// Brings one side to the common type. A different type needs a real coercion; the same type
	// with another modifier needs only a relabelling, which leaves the value alone. A side that
	// already agrees is returned as the bare Var, which the inner-join case below looks for.
	auto		side = [&](Var *colvar) -> Node *
	{
		if (colvar->vartype != outcoltype)
			return coerce_type(pstate, reinterpret_cast<Node *>(colvar), colvar->vartype,
							   outcoltype, outcoltypmod, COERCION_IMPLICIT, COERCE_IMPLICIT_CAST,
							   -1);
		if (colvar->vartypmod != outcoltypmod)
			return reinterpret_cast<Node *>(makeRelabelType(reinterpret_cast<Expr *>(colvar),
															outcoltype, outcoltypmod, InvalidOid,
															COERCE_IMPLICIT_CAST));
		return reinterpret_cast<Node *>(colvar);
	};
	Node	   *l_node = side(l_colvar);
	Node	   *r_node = side(r_colvar);
	Node	   *res_node;

	switch (jointype)
	{
		// Either side would do, since matching rows have equal values, so a bare Var is preferred
		// to a converted one. With int4 on the left, int8 on the right and int8 as the common
		// type, the left is wrapped in a coercion and the right Var is chosen.
		case JOIN_INNER:
			if (IsA(l_node, Var))
				res_node = l_node;
			else if (IsA(r_node, Var))
				res_node = r_node;
			else
				res_node = l_node;
			break;
		// An outer join takes the side whose rows are all kept; the other side's column is null in
		// rows without a match.
		case JOIN_LEFT:
			res_node = l_node;
			break;
		case JOIN_RIGHT:
			res_node = r_node;
			break;
		// Either side may be the null-extended one, so the value is the left column or, when that
		// is null, the right one.
		case JOIN_FULL:
		{
			CoalesceExpression *c = makeNode(CoalesceExpression);

			c->coalescetype = outcoltype;
			c->coalescecollid = InvalidOid;
			c->args = lappend(lappend(NIL, l_node), r_node);
			c->location = -1;
			res_node = reinterpret_cast<Node *>(c);
			break;
		}
		default:
			elog(ERROR, "unrecognized join type: %d", static_cast<int>(jointype));
			return nullptr;
	}

	/* the join's alias columns carry the collation of the merged value */
	assign_expr_collations(pstate, res_node);
	return res_node;
}

/* The equality conditions of the USING pairs, ANDed to the left, analysed and checked. */
static Node *
transformJoinUsingClause(ParseState *pstate, RangeTblEntry *leftRTE, RangeTblEntry *rightRTE,
						 List *leftVars, List *rightVars)
{
	// Builds a raw condition first and analyses it in one go: USING (a, b) becomes (l.a = r.a AND
	// l.b = r.b), and the "=" operators are then resolved for the column types as if the user had
	// written them. The lists must not be empty, as they are not in transformJoinExpr.
	Node	   *result = nullptr;
	ListElement *lvars;
	ListElement *rvars;

	for (lvars = list_head(leftVars), rvars = list_head(rightVars);
		 lvars != nullptr && rvars != nullptr; lvars = lnext(lvars), rvars = lnext(rvars))
	{
		Var		   *lvar = static_cast<Var *>(lfirst(lvars));
		Var		   *rvar = static_cast<Var *>(lfirst(rvars));

		// Both columns are read by the comparison, so both need SELECT permission, even where the
		// merged output column refers to only one of them.
		markVarForSelectPriv(pstate, lvar, leftRTE);
		markVarForSelectPriv(pstate, rvar, rightRTE);

		// The Vars are copied because the originals also stand in the join's column lists; the
		// condition then has nodes of its own that analysis may wrap or change.
		A_Expr	   *e = makeSimpleA_Expr(AEXPR_OP, const_cast<char *>("="),
										 reinterpret_cast<Node *>(copyObject(lvar)),
										 reinterpret_cast<Node *>(copyObject(rvar)), -1);

		if (result == nullptr)
			result = reinterpret_cast<Node *>(e);
		else
			result = reinterpret_cast<Node *>(makeA_Expr(AEXPR_AND, NIL, result,
														   reinterpret_cast<Node *>(e), -1));
	}

	result = transformExpr(pstate, result, PARSE_EXPR_JOIN_USING);
	return coerce_to_boolean(pstate, result, "JOIN/USING");
}

/* The ON condition sees only the two inputs of its join (and outer levels). */
static Node *
transformJoinOnClause(ParseState *pstate, JoinExpr *j, List *join_namespace)
{
	// The whole name space is swapped, not extended, so an earlier item of the same FROM list
	// cannot be named in ON. In FROM a, b JOIN c ON a.x = c.x the name a is therefore not found.
	List	   *save_namespace = pstate->name_space;

	// The left items were marked as lateral-only while the right side was analysed; they must be
	// plainly visible again before the condition is looked at.
	setNamespaceLateralState(join_namespace, false, true);
	pstate->name_space = join_namespace;

	Node	   *result = transformExpr(pstate, j->quals, PARSE_EXPR_JOIN_ON);

	result = coerce_to_boolean(pstate, result, "JOIN/ON");
	pstate->name_space = save_namespace;
	return result;
}

/*
 * The columns of one join side whose names are not among the merged names,
 * in order: with no merged names, the side's own lists.
 */
static void
extractRemainingColumns(List *common_colnames, List *src_colnames, List *src_colvars,
						List **res_colnames, List **res_colvars)
{
	// The source lists are handed on without copying, so the caller may link them into its result
	// but must not go on using them as separate lists.
	if (common_colnames == NIL)
	{
		*res_colnames = src_colnames;
		*res_colvars = src_colvars;
		return;
	}

	List	   *new_colnames = NIL;
	List	   *new_colvars = NIL;
	ListElement *lnames;
	ListElement *lvars;

	// Names and Vars are parallel lists and are walked in step; a column is kept or left out of
	// both together, so that positions still correspond.
	for (lnames = list_head(src_colnames), lvars = list_head(src_colvars);
		 lnames != nullptr && lvars != nullptr; lnames = lnext(lnames), lvars = lnext(lvars))
	{
		const char *colname = strVal(lfirst(lnames));
		bool		match = false;
		ListElement *cnames;

		foreach(cnames, common_colnames)
		{
			if (strcmp(colname, strVal(lfirst(cnames))) == 0)
			{
				match = true;
				break;
			}
		}
		if (!match)
		{
			new_colnames = lappend(new_colnames, lfirst(lnames));
			new_colvars = lappend(new_colvars, lfirst(lvars));
		}
	}
	*res_colnames = new_colnames;
	*res_colvars = new_colvars;
}

/* The one column of a join side named colname: its Var; none or two is an error. */
static Var *
findUsingColumn(List *colnames, List *colvars, const char *u_colname, const char *side)
{
	Var		   *found = nullptr;
	ListElement *lnames;
	ListElement *lvars;

	for (lnames = list_head(colnames), lvars = list_head(colvars);
		 lnames != nullptr && lvars != nullptr; lnames = lnext(lnames), lvars = lnext(lvars))
	{
		if (strcmp(strVal(lfirst(lnames)), u_colname) != 0)
			continue;
		// The search goes on after a match just to detect this case. A join side can have two
		// columns of one name, for instance when it is itself a join ON of two tables that both
		// have an id.
		if (found != nullptr)
			ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_COLUMN),
							errmsg("common column name \"%s\" appears more than once in %s table",
								   u_colname, side)));
		found = static_cast<Var *>(lfirst(lvars));
	}
	if (found == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
						errmsg("column \"%s\" specified in USING clause does not exist in %s table",
							   u_colname, side)));
	return found;
}

/*
 * The names and Vars of the columns of one side of a join.  A join of this
 * statement on that side has a name for each of its columns, none dropped:
 * its name nodes are shared, in a list of the caller's own.  (A chain of n
 * joins would otherwise copy the name of every column to the left of each
 * join: n * n / 2 names.)
 */
static void
join_side_columns(RangeTblEntry *rte, int rtindex, List **colnames, List **colvars)
{
	if (rte->rtekind != RTE_JOIN)
	{
		expandRTE(rte, rtindex, 0, -1, false, colnames, colvars);
		return;
	}
	expandRTE(rte, rtindex, 0, -1, false, nullptr, colvars);
	// Equal lengths mean that no column was left out, so names and Vars correspond by position.
	// The list cells are copied because transformJoinExpr links further lists onto this one, which
	// would otherwise lengthen the inner join's own eref->colnames.
	if (list_length(*colvars) == list_length(rte->eref->colnames))
		*colnames = list_copy(rte->eref->colnames);
	else
		expandRTE(rte, rtindex, 0, -1, false, colnames, nullptr);
}

// Works in a fixed order: left side, right side, merged columns, condition, then the join's own
// range-table entry. Both sides thus have lower indexes than the join: for a JOIN b as the whole
// FROM list, a is 1, b is 2 and the join is 3. The JoinExpr is completed in place and returned.
static Node *
transformJoinExpr(ParseState *pstate, JoinExpr *j, RangeTblEntry **top_rte, int *top_rti,
				  List **namespace_out)
{
	RangeTblEntry *l_rte;
	RangeTblEntry *r_rte;
	int			l_rtindex;
	int			r_rtindex;
	List	   *l_namespace;
	List	   *r_namespace;

	j->larg = transformFromClauseItem(pstate, j->larg, &l_rte, &l_rtindex, &l_namespace);

	/*
	 * The right side may see the left one from a LATERAL position; a
	 * reference out of the right side of a RIGHT or FULL join is refused.
	 */
	bool		lateral_ok = j->jointype == JOIN_INNER || j->jointype == JOIN_LEFT;

	// With lateral_ok false the left items stay in the name space but may not be used. The lookup
	// can then report a forbidden reference instead of treating the name as unknown.
	setNamespaceLateralState(l_namespace, true, lateral_ok);

	int			sv_namespace_length = list_length(pstate->name_space);
	// The copy has its own cells but shares the items. Appending l_namespace itself would tie its
	// cells to the ParseState's list, while it is still needed below to build this join's result.
	List	   *l_namespace_copy = list_copy(l_namespace);

	pstate->name_space = list_concat(pstate->name_space, l_namespace_copy);
	j->rarg = transformFromClauseItem(pstate, j->rarg, &r_rte, &r_rtindex, &r_namespace);
	// Cuts the name space back to its length before the join. What becomes visible to later items
	// is decided by the caller, from namespace_out.
	pstate->name_space = list_truncate(pstate->name_space, sv_namespace_length);

	/*
	 * The copy's cells are off the list again; freed, as the left side of a
	 * chain of n joins would otherwise leave n * n / 2 of them.
	 */
	if (l_namespace_copy != NIL)
	{
		l_namespace_copy->tail->next = nullptr;
		list_free(l_namespace_copy);
	}

	// Checked once both sides are complete, and before the lists are joined into one.
	checkNameSpaceConflicts(pstate, l_namespace, r_namespace);
	List	   *my_namespace = list_concat(l_namespace, r_namespace);

	List	   *l_colnames;
	List	   *r_colnames;
	List	   *l_colvars;
	List	   *r_colvars;

	join_side_columns(l_rte, l_rtindex, &l_colnames, &l_colvars);
	join_side_columns(r_rte, r_rtindex, &r_colnames, &r_colvars);

	// NATURAL is rewritten as USING over the names common to both sides, in the order of the left
	// one. Left (id, a, b) and right (b, id) give USING (id, b). With no common name the list
	// stays empty and the join has no condition.
	if (j->isNatural)
	{
		List	   *rlist = NIL;
		ListElement *lx;

		Assert(j->usingClause == NIL);
		foreach(lx, l_colnames)
		{
			const char *l_colname = strVal(lfirst(lx));
			ListElement *rx;

			foreach(rx, r_colnames)
			{
				if (strcmp(l_colname, strVal(lfirst(rx))) == 0)
				{
					rlist = lappend(rlist, makeString(const_cast<char *>(l_colname)));
					// One match per left column is enough here; a second right column of the same
					// name is reported by findUsingColumn.
					break;
				}
			}
		}
		j->usingClause = rlist;
	}

	List	   *res_colnames = NIL;
	List	   *res_colvars = NIL;

	if (j->usingClause != NIL)
	{
		List	   *ucols = j->usingClause;
		List	   *l_usingvars = NIL;
		List	   *r_usingvars = NIL;
		ListElement *ucol;

		Assert(j->quals == nullptr);
		foreach(ucol, ucols)
		{
			const char *u_colname = strVal(lfirst(ucol));
			ListElement *col;

			// At this point res_colnames holds just the merged names so far, so it doubles as the
			// list of USING names already handled.
			foreach(col, res_colnames)
			{
				if (strcmp(strVal(lfirst(col)), u_colname) == 0)
					ereport(ERROR,
							(errcode(ERRCODE_DUPLICATE_COLUMN),
							 errmsg("column name \"%s\" appears more than once in USING clause",
									u_colname)));
			}

			Var		   *l_colvar = findUsingColumn(l_colnames, l_colvars, u_colname, "left");
			Var		   *r_colvar = findUsingColumn(r_colnames, r_colvars, u_colname, "right");

			l_usingvars = lappend(l_usingvars, l_colvar);
			r_usingvars = lappend(r_usingvars, r_colvar);
			res_colnames = lappend(res_colnames, lfirst(ucol));
			res_colvars = lappend(res_colvars,
								  buildMergedJoinVar(pstate, j->jointype, l_colvar, r_colvar));
		}
		// The condition uses the original columns of each side, not the merged ones, since a
		// merged column is an output of the join.
		j->quals = transformJoinUsingClause(pstate, l_rte, r_rte, l_usingvars, r_usingvars);
	}
	else if (j->quals != nullptr)
	{
		j->quals = transformJoinOnClause(pstate, j, my_namespace);
	}

	List	   *l_colnames_rest;
	List	   *l_colvars_rest;
	List	   *r_colnames_rest;
	List	   *r_colvars_rest;

	// Called while res_colnames still holds only the merged columns; once the left remainder is
	// added, a right column with the same name as a left one would be dropped by mistake.
	extractRemainingColumns(res_colnames, l_colnames, l_colvars, &l_colnames_rest,
							&l_colvars_rest);
	extractRemainingColumns(res_colnames, r_colnames, r_colvars, &r_colnames_rest,
							&r_colvars_rest);
	// The output order is merged columns, the rest of the left, the rest of the right. Left (a,
	// id) and right (id, b) with USING (id) give id, a, b. Names and Vars are extended in the same
	// order.
	res_colnames = list_concat(res_colnames, l_colnames_rest);
	res_colvars = list_concat(res_colvars, l_colvars_rest);
	res_colnames = list_concat(res_colnames, r_colnames_rest);
	res_colvars = list_concat(res_colvars, r_colvars_rest);

	// Fewer aliases than columns are accepted; only a surplus is refused. The test has to wait
	// until the merged columns are known, as they reduce the column count.
	if (j->alias != nullptr && list_length(j->alias->colnames) > list_length(res_colnames))
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
						errmsg("column alias list for \"%s\" has too many entries",
							   j->alias->aliasname)));

	RangeTblEntry *rte = addRangeTableEntryForJoin(pstate, res_colnames, j->jointype, res_colvars,
												   j->alias, true);

	j->rtindex = list_length(pstate->range_table);
	/* the n-th element of join_nodes is the join whose entry has index n */
	while (list_length(pstate->join_nodes) < j->rtindex - 1)
		pstate->join_nodes = lappend(pstate->join_nodes, nullptr);
	// Entries that are not joins get a null placeholder, so the list can be indexed by range-table
	// number. For a single join with index 3 and an empty list, two nulls go in first and the join
	// becomes the third element.
	pstate->join_nodes = lappend(pstate->join_nodes, j);

	*top_rte = rte;
	*top_rti = j->rtindex;

	/*
	 * An aliased join hides the tables inside it; an unaliased one leaves
	 * their names usable for qualification only.
	 */
	if (j->alias != nullptr)
		my_namespace = NIL;
	else
		setNamespaceColumnVisibility(my_namespace, false);
	*namespace_out = lappend(my_namespace,
							 makeNamespaceItem(rte, j->alias != nullptr, true, false, true));
	return reinterpret_cast<Node *>(j);
}

// Returns the join-tree node of the item and, through the three pointers, its entry, index and
// visible names. A join fills these in itself; the other kinds share the code at the end, which
// makes a RangeTblRef and a one-item list.
static Node *
transformFromClauseItem(ParseState *pstate, Node *n, RangeTblEntry **top_rte, int *top_rti,
						List **namespace_out)
{
	RangeTblEntry *rte;

	/* A chain of JOINs nests as deep as it is long. */
	check_stack_depth();

	if (IsA(n, RangeVar))
	{
		RangeVar   *rv = reinterpret_cast<RangeVar *>(n);
		CommonTableExpr *cte = nullptr;
		uint32		levelsup = 0;

		// Only an unqualified name can mean a WITH query, and if one is found it hides a table of
		// the same name. Writing the schema reaches the table.
		if (rv->schemaname == nullptr)
			cte = scanNameSpaceForCTE(pstate, rv->relname, &levelsup);
		if (cte != nullptr)
			rte = transformCTEReference(pstate, rv, cte, levelsup);
		else
			rte = transformTableEntry(pstate, rv);
	}
	else if (IsA(n, RangeSubselect))
		rte = transformRangeSubselect(pstate, reinterpret_cast<RangeSubselect *>(n));
	else if (IsA(n, RangeFunction))
		rte = transformRangeFunction(pstate, reinterpret_cast<RangeFunction *>(n));
	else if (IsA(n, JoinExpr))
		return transformJoinExpr(pstate, reinterpret_cast<JoinExpr *>(n), top_rte, top_rti,
								 namespace_out);
	else
	{
		elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(n)));
		return nullptr;
	}

	// Relies on the item's entry being the last one added to this level's range table. The tables
	// inside a sub-select do not disturb that, as they belong to the sub-select's own state.
	int			rtindex = list_length(pstate->range_table);
	RangeTblRef *rtr = makeNode(RangeTblRef);

	rtr->rtindex = rtindex;
	*top_rte = rte;
	*top_rti = rtindex;
	*namespace_out = lappend(NIL, makeNamespaceItem(rte, true, true, false, true));
	return reinterpret_cast<Node *>(rtr);
}

/* ---------------- WHERE and LIMIT ---------------- */

Node *
transformWhereClause(ParseState *pstate, Node *clause, ParseExprKind exprKind,
					 const char *constructName)
{
	// An absent clause stays null, which later stages read as no condition.
	if (clause == nullptr)
		return nullptr;

	Node	   *qual = transformExpr(pstate, clause, exprKind);

	return coerce_to_boolean(pstate, qual, constructName);
}

/* Refuses columns of this query level in a clause that must not depend on the row. */
static void
checkExprIsVarFree(ParseState *pstate, Node *n, const char *constructName)
{
	// Only level 0 is tested, so a sub-query's LIMIT may use a column of an outer query: that
	// value is fixed for one run of the sub-query.
	if (contain_vars_of_level(n, 0))
		ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
						errmsg("argument of %s must not contain variables", constructName),
						parser_errposition(pstate, locate_var_of_level(n, 0))));
}

// Converts the count to int8 and refuses columns of this level. The variable check comes after the
// coercion and so covers the expression that is finally stored.
Node *
transformLimitClause(ParseState *pstate, Node *clause, ParseExprKind exprKind,
					 const char *constructName)
{
	if (clause == nullptr)
		return nullptr;

	Node	   *qual = transformExpr(pstate, clause, exprKind);

	qual = coerce_to_specific_type(pstate, qual, type_oid::int8, constructName);
	checkExprIsVarFree(pstate, qual, constructName);
	return qual;
}

/* ---------------- matching items to target entries ---------------- */

static void
checkTargetlistEntrySQL92(ParseState *pstate, TargetEntry *tle, ParseExprKind exprKind)
{
	switch (exprKind)
	{
		// GROUP BY 1 or a GROUP BY output name can pick an entry that was analysed as a select
		// item, where aggregates and window functions are legal. SELECT count(*) ... GROUP BY 1 is
		// caught here, because the placement check ran for the select list and not for GROUP BY.
		case PARSE_EXPR_GROUP_BY:
			if (pstate->has_aggs && contain_aggs_of_level(reinterpret_cast<Node *>(tle->expr), 0))
				ereport(ERROR,
						(errcode(ERRCODE_GROUPING_ERROR),
						 errmsg("aggregate functions are not allowed in %s",
								ParseExprKindName(exprKind)),
						 parser_errposition(pstate, locate_agg_of_level(
														reinterpret_cast<Node *>(tle->expr), 0))));
			if (pstate->has_window_funcs &&
				contain_windowfuncs(reinterpret_cast<Node *>(tle->expr)))
				ereport(ERROR,
						(errcode(ERRCODE_WINDOWING_ERROR),
						 errmsg("window functions are not allowed in %s",
								ParseExprKindName(exprKind)),
						 parser_errposition(pstate, locate_windowfunc(
														reinterpret_cast<Node *>(tle->expr)))));
			break;
		// These clauses are evaluated after aggregation and window functions, so an entry that
		// contains either is fine.
		case PARSE_EXPR_ORDER_BY:
		case PARSE_EXPR_DISTINCT_ON:
			break;
		default:
			elog(ERROR, "unexpected exprKind in checkTargetlistEntrySQL92");
			break;
	}
}

// Analyses the expression and looks for an equal one in the target list, adding a hidden entry if
// there is none. Hidden entries are searched too, so an expression used by both GROUP BY and ORDER
// BY is stored once.
static TargetEntry *
findTargetlistEntryByExpr(ParseState *pstate, Node *node, List **tlist, ParseExprKind exprKind)
{
	Node	   *expr = transformExpr(pstate, node, exprKind);
	ListElement *tl;

	foreach(tl, *tlist)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(tl));
		// The entry may have been given an implicit cast after its own analysis, for example to
		// match a target column. The fresh expression has none, so the cast is ignored for the
		// comparison.
		Node	   *texpr = strip_implicit_coercions(reinterpret_cast<Node *>(tle->expr));

		if (equal(expr, texpr))
			return tle;
	}

	// Both the raw node and the analysed expression are passed on, so the expression is not
	// analysed a second time.
	TargetEntry *target_result = transformTargetEntry(pstate, node, expr, exprKind, nullptr, true);

	*tlist = lappend(*tlist, target_result);
	return target_result;
}

// Tries an output name, then a position, then the general expression search. Only a bare one-part
// name or a bare constant gets special treatment: ORDER BY a may mean an output column, but ORDER
// BY a + 1 is an ordinary expression over input columns.
static TargetEntry *
findTargetlistEntrySQL92(ParseState *pstate, Node *node, List **tlist, ParseExprKind exprKind)
{
	if (IsA(node, ColumnRef) &&
		list_length(reinterpret_cast<ColumnRef *>(node)->fields) == 1 &&
		IsA(lfirst(list_head(reinterpret_cast<ColumnRef *>(node)->fields)), String))
	{
		ColumnRef  *cref = reinterpret_cast<ColumnRef *>(node);
		char	   *name = strVal(lfirst(list_head(cref->fields)));
		int			location = cref->location;

		/* in GROUP BY an input column wins over an output column of the same name */
		if (exprKind == PARSE_EXPR_GROUP_BY &&
			colNameToVar(pstate, name, true, location) != nullptr)
			name = nullptr;

		if (name != nullptr)
		{
			TargetEntry *target_result = nullptr;
			ListElement *tl;

			foreach(tl, *tlist)
			{
				TargetEntry *tle = static_cast<TargetEntry *>(lfirst(tl));

				if (tle->resjunk || tle->resname == nullptr || strcmp(tle->resname, name) != 0)
					continue;
				if (target_result != nullptr)
				{
					// Two output columns of one name are ambiguous only if they differ: SELECT x,
					// x ... ORDER BY x is accepted and uses the first.
					if (!equal(target_result->expr, tle->expr))
						ereport(ERROR, (errcode(ERRCODE_AMBIGUOUS_COLUMN),
										errmsg("%s \"%s\" is ambiguous",
											   ParseExprKindName(exprKind), name),
										parser_errposition(pstate, location)));
				}
				else
					target_result = tle;
			}
			if (target_result != nullptr)
			{
				checkTargetlistEntrySQL92(pstate, target_result, exprKind);
				return target_result;
			}
		}
	}

	if (IsA(node, A_Const))
	{
		A_Const    *con = reinterpret_cast<A_Const *>(node);
		int			location = con->location;

		if (!IsA(&con->val, Integer))
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
							errmsg("non-integer constant in %s", ParseExprKindName(exprKind)),
							parser_errposition(pstate, location)));

		// Positions count from 1 over visible entries, skipping hidden ones. With two visible
		// columns, 2 picks the second, while 0 and 3 match nothing and reach the error after the
		// loop.
		int			target_pos = intVal(&con->val);
		int			targetlist_pos = 0;
		ListElement *tl;

		foreach(tl, *tlist)
		{
			TargetEntry *tle = static_cast<TargetEntry *>(lfirst(tl));

			if (tle->resjunk)
				continue;
			if (++targetlist_pos == target_pos)
			{
				checkTargetlistEntrySQL92(pstate, tle, exprKind);
				return tle;
			}
		}
		ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
						errmsg("%s position %d is not in select list",
							   ParseExprKindName(exprKind), target_pos),
						parser_errposition(pstate, location)));
	}

	return findTargetlistEntryByExpr(pstate, node, tlist, exprKind);
}

/* ---------------- sort and group references ---------------- */

uint32
assignSortGroupRef(TargetEntry *tle, List *tlist)
{
	// A number once given is kept, because clauses built earlier may already carry it.
	if (tle->ressortgroupref != 0)
		return tle->ressortgroupref;

	// Zero means unreferenced, so new numbers start at 1. With entries numbered 0, 2 and 1, the
	// next one gets 3. The caller must pass the full current list, hidden entries included, or a
	// number could be given twice.
	uint32		maxRef = 0;
	ListElement *l;

	foreach(l, tlist)
	{
		uint32		ref = static_cast<TargetEntry *>(lfirst(l))->ressortgroupref;

		if (ref > maxRef)
			maxRef = ref;
	}
	tle->ressortgroupref = maxRef + 1;
	return tle->ressortgroupref;
}

// Tells whether the entry is already sorted or grouped on. An InvalidOid operator asks about the
// column alone. Otherwise the same operator or its commutator counts: in ORDER BY x, x DESC the
// second item is redundant, since rows that tie on x also tie in reverse.
bool
targetIsInSortList(TargetEntry *tle, Oid sortop, List *sortList)
{
	uint32		ref = tle->ressortgroupref;

	if (ref == 0)
		return false;

	ListElement *l;

	foreach(l, sortList)
	{
		SortGroupClause *scl = static_cast<SortGroupClause *>(lfirst(l));

		if (scl->tleSortGroupRef == ref &&
			(sortop == InvalidOid || sortop == scl->sortop || sortop == get_commutator(scl->sortop)))
			return true;
	}
	return false;
}

/* An untyped output column that is sorted or grouped becomes text. */
static Oid
resolveUnknownSortColumn(ParseState *pstate, TargetEntry *tle, bool resolveUnknown)
{
	Oid			restype = exprType(reinterpret_cast<Node *>(tle->expr));

	if (restype == type_oid::unknown && resolveUnknown)
	{
		// The target entry itself is changed, so the output column becomes text as well and the
		// sort operators below are looked up for the type the column will really have.
		tle->expr = reinterpret_cast<Expr *>(
			coerce_type(pstate, reinterpret_cast<Node *>(tle->expr), restype, type_oid::text, -1,
						COERCION_IMPLICIT, COERCE_IMPLICIT_CAST, -1));
		restype = type_oid::text;
	}
	return restype;
}

// Adds one ORDER BY item, or returns the list unchanged if the entry is already sorted on by the
// same or the opposite operator. Type resolution comes first, as the operator choice depends on
// the type.
static List *
addTargetToSortList(ParseState *pstate, TargetEntry *tle, List *sortlist, List *targetlist,
					SortBy *sortby, bool resolveUnknown)
{
	Oid			restype = resolveUnknownSortColumn(pstate, tle, resolveUnknown);
	Oid			sortop;
	Oid			eqop;
	bool		hashable;
	bool		reverse;
	int			location = sortby->location;

	if (location < 0)
		location = exprLocation(reinterpret_cast<Node *>(tle->expr));

	ErrorPositionCallbackState pcbstate;

	// While this is set, an error raised by the operator lookup is reported with the position of
	// the sort item. The callback state is a local variable, so it must be cancelled before the
	// function returns.
	setup_parser_errposition_callback(&pcbstate, pstate, location);
	switch (sortby->sortby_dir)
	{
		case SORTBY_DEFAULT:
		case SORTBY_ASC:
			get_sort_group_operators(restype, true, true, false, &sortop, &eqop, nullptr,
									 &hashable);
			reverse = false;
			break;
		case SORTBY_DESC:
			get_sort_group_operators(restype, false, true, true, nullptr, &eqop, &sortop,
									 &hashable);
			reverse = true;
			break;
		case SORTBY_USING:
			Assert(sortby->useOp != NIL);
			// The operator named in USING may be any that accepts the type, so it must also be
			// shown to order values: one without a matching equality operator is refused. The same
			// lookup sets reverse for a ">" kind of operator.
			sortop = compatible_oper_opid(sortby->useOp, restype, restype, false);
			eqop = get_equality_op_for_ordering_op(sortop, &reverse);
			if (!OidIsValid(eqop))
				ereport(ERROR,
						(errcode(ERRCODE_WRONG_OBJECT_TYPE),
						 errmsg("operator %s is not a valid ordering operator",
								strVal(lfirst(list_tail(sortby->useOp)))),
						 errhint("Ordering operators must be \"<\" or \">\" members of btree operator families.")));
			hashable = op_hashjoinable(eqop, restype);
			break;
		default:
			elog(ERROR, "unrecognized sortby_dir: %d", static_cast<int>(sortby->sortby_dir));
			sortop = eqop = InvalidOid;
			hashable = reverse = false;
			break;
	}
	cancel_parser_errposition_callback(&pcbstate);

	if (targetIsInSortList(tle, sortop, sortlist))
		return sortlist;

	SortGroupClause *sortcl = makeNode(SortGroupClause);

	sortcl->tleSortGroupRef = assignSortGroupRef(tle, targetlist);
	sortcl->eqop = eqop;
	sortcl->sortop = sortop;
	sortcl->hashable = hashable;
	switch (sortby->sortby_nulls)
	{
		case SORTBY_NULLS_DEFAULT:
			// By default nulls sort as if larger than any value: last in an ascending sort, first
			// in a descending one. An explicit NULLS FIRST or LAST overrides this.
			sortcl->nulls_first = reverse;
			break;
		case SORTBY_NULLS_FIRST:
			sortcl->nulls_first = true;
			break;
		case SORTBY_NULLS_LAST:
			sortcl->nulls_first = false;
			break;
		default:
			elog(ERROR, "unrecognized sortby_nulls: %d", static_cast<int>(sortby->sortby_nulls));
			break;
	}
	return lappend(sortlist, sortcl);
}

// Adds an entry to a grouping or DISTINCT list unless it is there already with any operator.
// Callers can therefore offer every candidate and leave duplicates to this function.
static List *
appendGroupingClause(ParseState *pstate, TargetEntry *tle, List *grouplist, List *targetlist,
					 int location, bool resolveUnknown)
{
	Oid			restype = resolveUnknownSortColumn(pstate, tle, resolveUnknown);

	if (targetIsInSortList(tle, InvalidOid, grouplist))
		return grouplist;

	Oid			sortop;
	Oid			eqop;
	bool		hashable;
	ErrorPositionCallbackState pcbstate;

	setup_parser_errposition_callback(&pcbstate, pstate, location);
	// Only equality is required, so a type that can be hashed but not sorted may still be grouped.
	// Its sortop is then InvalidOid, which transformAggregateCall tests for because it needs
	// sorted input for DISTINCT.
	get_sort_group_operators(restype, false, true, false, &sortop, &eqop, nullptr, &hashable);
	cancel_parser_errposition_callback(&pcbstate);

	SortGroupClause *grpcl = makeNode(SortGroupClause);

	grpcl->tleSortGroupRef = assignSortGroupRef(tle, targetlist);
	grpcl->eqop = eqop;
	grpcl->sortop = sortop;
	grpcl->nulls_first = false;
	grpcl->hashable = hashable;
	return lappend(grouplist, grpcl);
}

/* ---------------- ORDER BY, GROUP BY, DISTINCT ---------------- */

List *
transformSortClause(ParseState *pstate, List *orderlist, List **targetlist,
					ParseExprKind exprKind, bool resolveUnknown, bool useSQL99)
{
	List	   *sortlist = NIL;
	ListElement *olitem;

	foreach(olitem, orderlist)
	{
		SortBy	   *sortby = static_cast<SortBy *>(lfirst(olitem));
		// The two modes differ in what a bare name or number means: by expression only, ORDER BY 1
		// is the constant 1; otherwise it is the first output column.
		TargetEntry *tle = useSQL99
			? findTargetlistEntryByExpr(pstate, sortby->node, targetlist, exprKind)
			: findTargetlistEntrySQL92(pstate, sortby->node, targetlist, exprKind);

		// The list is read through the pointer again because the search may just have added the
		// entry, and its reference number must be chosen against the extended list.
		sortlist = addTargetToSortList(pstate, tle, sortlist, *targetlist, sortby,
									   resolveUnknown);
	}
	return sortlist;
}

// Builds the grouping list in the order written, without duplicates. An entry that ORDER BY also
// uses takes over that clause, including direction and null placement, so that one sort can serve
// both. The sort clause must therefore be analysed first.
List *
transformGroupClause(ParseState *pstate, List *grouplist, List **targetlist, List *sortClause,
					 ParseExprKind exprKind, bool useSQL99)
{
	List	   *result = NIL;
	ListElement *gl;

	foreach(gl, grouplist)
	{
		Node	   *gexpr = static_cast<Node *>(lfirst(gl));
		TargetEntry *tle = useSQL99
			? findTargetlistEntryByExpr(pstate, gexpr, targetlist, exprKind)
			: findTargetlistEntrySQL92(pstate, gexpr, targetlist, exprKind);

		/* GROUP BY x, x groups once */
		if (targetIsInSortList(tle, InvalidOid, result))
			continue;

		/* a matching ORDER BY item lends its operators to the grouping */
		bool		found = false;

		if (tle->ressortgroupref > 0)
		{
			ListElement *sl;

			foreach(sl, sortClause)
			{
				SortGroupClause *sc = static_cast<SortGroupClause *>(lfirst(sl));

				if (sc->tleSortGroupRef == tle->ressortgroupref)
				{
					// A copy is added so that the two clause lists share no nodes and one can be
					// changed without affecting the other.
					result = lappend(result, copyObject(sc));
					found = true;
					break;
				}
			}
		}
		if (!found)
			result = appendGroupingClause(pstate, tle, result, *targetlist, exprLocation(gexpr),
										  true);
	}
	return result;
}

// Puts the ORDER BY items first and then the remaining visible columns. SELECT DISTINCT a, b, c
// ... ORDER BY b gives b, a, c, so one sort can both remove duplicates and deliver the requested
// order.
List *
transformDistinctClause(ParseState *pstate, List **targetlist, List *sortClause, bool is_agg)
{
	List	   *result = NIL;
	ListElement *slitem;

	/* the sort clause is a prefix of the DISTINCT clause */
	foreach(slitem, sortClause)
	{
		SortGroupClause *scl = static_cast<SortGroupClause *>(lfirst(slitem));
		TargetEntry *tle = get_sortgroupclause_tle(scl, *targetlist);

		// A hidden entry here is an ORDER BY expression that is not selected. Rows merged as
		// duplicates could differ in it, which would leave no single value to sort by.
		if (tle->resjunk)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
					 is_agg
					 ? errmsg("in an aggregate with DISTINCT, ORDER BY expressions must appear in argument list")
					 : errmsg("for SELECT DISTINCT, ORDER BY expressions must appear in select list"),
					 parser_errposition(pstate, exprLocation(reinterpret_cast<Node *>(tle->expr)))));
		result = lappend(result, copyObject(scl));
	}

	ListElement *tlitem;

	foreach(tlitem, *targetlist)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(tlitem));

		if (tle->resjunk)
			continue;
		result = appendGroupingClause(pstate, tle, result, *targetlist,
									  exprLocation(reinterpret_cast<Node *>(tle->expr)), true);
	}
	return result;
}

/* The location of the DISTINCT ON item that produced sortgroupref. */
static int
get_matching_location(uint32 sortgroupref, List *sortgrouprefs, List *exprs)
{
	ListElement *lcs;
	ListElement *lce;

	// The two lists are parallel: the number at each position was assigned to the DISTINCT ON item
	// at the same position.
	for (lcs = list_head(sortgrouprefs), lce = list_head(exprs); lcs != nullptr && lce != nullptr;
		 lcs = lnext(lcs), lce = lnext(lce))
	{
		if (static_cast<uint32>(lfirst_int(lcs)) == sortgroupref)
			return exprLocation(static_cast<Node *>(lfirst(lce)));
	}
	elog(ERROR, "get_matching_location: no matching sortgroupref");
	return -1;
}

// First numbers the DISTINCT ON items, then takes the matching ORDER BY items in ORDER BY order,
// then adds those that ORDER BY did not mention. DISTINCT ON (a, b) with ORDER BY b, a, c gives b,
// a.
List *
transformDistinctOnClause(ParseState *pstate, List *distinctlist, List **targetlist,
						  List *sortClause)
{
	List	   *result = NIL;
	List	   *sortgrouprefs = NIL;
	ListElement *lc;

	foreach(lc, distinctlist)
	{
		Node	   *dexpr = static_cast<Node *>(lfirst(lc));
		TargetEntry *tle = findTargetlistEntrySQL92(pstate, dexpr, targetlist,
													PARSE_EXPR_DISTINCT_ON);
		uint32		sortgroupref = assignSortGroupRef(tle, *targetlist);

		sortgrouprefs = lappend_int(sortgrouprefs, static_cast<int>(sortgroupref));
	}

	/* the DISTINCT ON items must be the leading ORDER BY items, in any order */
	bool		skipped_sortitem = false;

	foreach(lc, sortClause)
	{
		SortGroupClause *scl = static_cast<SortGroupClause *>(lfirst(lc));

		if (list_member_int(sortgrouprefs, static_cast<int>(scl->tleSortGroupRef)))
		{
			// A match after a non-match means that the items are not a leading group: DISTINCT ON
			// (a, b) with ORDER BY a, c, b takes a, skips c and fails at b.
			if (skipped_sortitem)
				ereport(ERROR,
						(errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
						 errmsg("SELECT DISTINCT ON expressions must match initial ORDER BY expressions"),
						 parser_errposition(pstate,
											get_matching_location(scl->tleSortGroupRef,
																  sortgrouprefs, distinctlist))));
			result = lappend(result, copyObject(scl));
		}
		else
			skipped_sortitem = true;
	}

	ListElement *lc2;

	for (lc = list_head(distinctlist), lc2 = list_head(sortgrouprefs);
		 lc != nullptr && lc2 != nullptr; lc = lnext(lc), lc2 = lnext(lc2))
	{
		Node	   *dexpr = static_cast<Node *>(lfirst(lc));
		TargetEntry *tle = get_sortgroupref_tle(static_cast<uint32>(lfirst_int(lc2)),
												*targetlist);

		if (targetIsInSortList(tle, InvalidOid, result))
			continue;
		// An item missing from ORDER BY can be added only if ORDER BY is used up. DISTINCT ON (a,
		// b) with ORDER BY a gives a, b, but with ORDER BY a, c the c would stand before b, so it
		// is refused.
		if (skipped_sortitem)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
					 errmsg("SELECT DISTINCT ON expressions must match initial ORDER BY expressions"),
					 parser_errposition(pstate, exprLocation(dexpr))));
		result = appendGroupingClause(pstate, tle, result, *targetlist, exprLocation(dexpr),
									  true);
	}
	return result;
}

/* ---------------- windows ---------------- */

static WindowClause *
findWindowClause(List *wclist, const char *name)
{
	ListElement *l;

	foreach(l, wclist)
	{
		WindowClause *wc = static_cast<WindowClause *>(lfirst(l));

		// Unnamed definitions, such as those from inline OVER clauses, cannot be found by name.
		if (wc->name != nullptr && strcmp(wc->name, name) == 0)
			return wc;
	}
	return nullptr;
}

// Analyses one bound of a frame; null means that the bound has no offset expression. Only a ROWS
// offset gets through, as a row count in int8 that may not depend on the current row.
static Node *
transformFrameOffset(ParseState *pstate, int frameOptions, Node *clause)
{
	if (clause == nullptr)
		return nullptr;

	const char *constructName = nullptr;
	Node	   *node;

	if ((frameOptions & FRAMEOPTION_ROWS) != 0)
	{
		node = transformExpr(pstate, clause, PARSE_EXPR_WINDOW_ROWS);
		constructName = "ROWS";
		node = coerce_to_specific_type(pstate, node, type_oid::int8, constructName);
	}
	else if ((frameOptions & FRAMEOPTION_RANGE) != 0)
	{
		node = transformExpr(pstate, clause, PARSE_EXPR_WINDOW_RANGE);
		constructName = "RANGE";
		elog(ERROR, "window frame with value offset is not implemented");
	}
	else
	{
		Assert(false);
		node = nullptr;
	}
	checkExprIsVarFree(pstate, node, constructName);
	return node;
}

// Turns raw window definitions into WindowClauses in the same order. A definition that names
// another takes over its partitioning, may add an ordering only if the other has none, and cannot
// build on one with a non-default frame. New sort and partition expressions may add hidden target
// entries.
List *
transformWindowDefinitions(ParseState *pstate, List *windowdefs, List **targetlist)
{
	List	   *result = NIL;
	uint32		winref = 0;
	ListElement *lc;

	foreach(lc, windowdefs)
	{
		WindowDef  *windef = static_cast<WindowDef *>(lfirst(lc));
		WindowClause *refwc = nullptr;

		// Numbers follow list position from 1, the same numbering transformWindowFuncCall uses for
		// winref from raw_windows. Reordering or dropping definitions here would attach functions
		// to the wrong window.
		winref++;

		if (windef->name != nullptr && findWindowClause(result, windef->name) != nullptr)
			ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
							errmsg("window \"%s\" is already defined", windef->name),
							parser_errposition(pstate, windef->location)));

		/* only definitions earlier in the list can be referenced */
		if (windef->refname != nullptr)
		{
			refwc = findWindowClause(result, windef->refname);
			if (refwc == nullptr)
				ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
								errmsg("window \"%s\" does not exist", windef->refname),
								parser_errposition(pstate, windef->location)));
		}

		// The ordering is analysed before the partitioning so that transformGroupClause can reuse
		// its operators for columns common to both. Both match by expression only, so PARTITION BY
		// 1 is a constant and not the first output column.
		List	   *orderClause = transformSortClause(pstate, windef->orderClause, targetlist,
													  PARSE_EXPR_WINDOW_ORDER, true, true);
		List	   *partitionClause = transformGroupClause(pstate, windef->partitionClause,
														   targetlist, orderClause,
														   PARSE_EXPR_WINDOW_PARTITION, true);
		WindowClause *wc = makeNode(WindowClause);

		wc->name = windef->name;
		wc->refname = windef->refname;

		if (refwc != nullptr)
		{
			if (partitionClause != NIL)
				ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
								errmsg("cannot override PARTITION BY clause of window \"%s\"",
									   windef->refname),
								parser_errposition(pstate, windef->location)));
			// Copied so that the two window clauses do not share a list.
			wc->partitionClause = copyObject(refwc->partitionClause);
		}
		else
			wc->partitionClause = partitionClause;

		if (refwc != nullptr)
		{
			if (orderClause != NIL && refwc->orderClause != NIL)
				ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
								errmsg("cannot override ORDER BY clause of window \"%s\"",
									   windef->refname),
								parser_errposition(pstate, windef->location)));
			if (orderClause != NIL)
			{
				wc->orderClause = orderClause;
				wc->copiedOrder = false;
			}
			else
			{
				wc->orderClause = copyObject(refwc->orderClause);
				// Records that the ordering was inherited and not written in this definition.
				wc->copiedOrder = true;
			}
		}
		else
		{
			wc->orderClause = orderClause;
			wc->copiedOrder = false;
		}

		// This is tested after the partition and order checks, so a definition that breaks several
		// rules gets the message about those first. Both branches refuse; the second only adds the
		// hint for a plain OVER (w).
		if (refwc != nullptr && refwc->frameOptions != FRAMEOPTION_DEFAULTS)
		{
			/*
			 * A definition of its own over a framed window would lose one of
			 * the frames; a bare OVER (w) only needs its parentheses dropped.
			 */
			if (windef->name != nullptr || orderClause != NIL ||
				windef->frameOptions != FRAMEOPTION_DEFAULTS)
				ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
								errmsg("cannot copy window \"%s\" because it has a frame clause",
									   windef->refname),
								parser_errposition(pstate, windef->location)));
			ereport(ERROR, (errcode(ERRCODE_WINDOWING_ERROR),
							errmsg("cannot copy window \"%s\" because it has a frame clause",
								   windef->refname),
							errhint("Omit the parentheses in this OVER clause."),
							parser_errposition(pstate, windef->location)));
		}

		// The frame is taken from this definition and not from the referenced one, which at this
		// point is known to have the default frame.
		wc->frameOptions = windef->frameOptions;
		wc->startOffset = transformFrameOffset(pstate, wc->frameOptions, windef->startOffset);
		wc->endOffset = transformFrameOffset(pstate, wc->frameOptions, windef->endOffset);
		wc->winref = winref;
		result = lappend(result, wc);
	}
	return result;
}
