/*
 * plan_references.cpp
 *	  The fix-up of finished plans: the flat range table of all levels,
 *	  variable references renumbered into references to node inputs,
 *	  SubqueryScans that do nothing removed, and the relations and
 *	  functions the plan depends on; also the filling of operator function
 *	  identifiers, which the text form of a tree leaves 0.
 */
#include "vortaq.h"

#include "access/transam.h"
#include "catalog/vq_type_oids.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/pathnode.h"
#include "optimizer/plan_references.h"
#include "optimizer/planner.h"
#include "optimizer/tlist.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/elog.h"
#include "utils/lsyscache_ops.h"
#include "utils/syscache.h"

namespace
{

// Fills opfuncid in place over an expression tree. The result is false at every node so that the
// walk runs to the end, and children are visited after the node itself because an operator's
// arguments may hold further operators.
bool
fix_opfuncids_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	switch (nodeTag(node))
	{
		case T_OpExpr:
		case T_DistinctExpr:
		case T_NullIfExpr:
			// The cast treats DistinctExpr and NullIfExpr as OpExpr, so the three node types must
			// keep the same layout.
			set_opfuncid((OpExpr *) node);
			break;
		case T_ScalarArrayOpExpr:
			set_sa_opfuncid((ScalarArrayOpExpr *) node);
			break;
		default:
			break;
	}
	return expression_tree_walker(node, fix_opfuncids_walker, context);
}


/* One plain-Var entry of an indexed target list. */
struct IndexedVar
{
	// varno and varattno are the key that is compared; resno is the child's output column that a
	// match is turned into.
	uint32		varno;
	int16		varattno;
	int16		resno;
};

/* A child's target list prepared for matching: its plain Vars by number. */
struct IndexedTargetList
{
	List	   *tlist;
	int32		num_vars;
	// The two flags record that the list holds a PlaceHolderVar or some other non-Var entry. The
	// mutators search tlist by whole expression only when the matching flag is set, so clearing a
	// flag switches that kind of match off.
	bool		has_ph_vars;
	bool		has_non_vars;
	IndexedVar	vars[1];		/* num_vars entries */
};

// Allocates one slot per target entry, which is an upper bound: five entries of which three are
// Vars give five slots and a final num_vars of 3. An empty list still gets one slot, so the
// declared struct is covered. The zeroing matters, because the callers rely on num_vars starting
// at 0 and the flags at false.
IndexedTargetList *
new_indexed_tlist(List *tlist)
{
	size_t		n = static_cast<size_t>(list_length(tlist));
	IndexedTargetList *itl = static_cast<IndexedTargetList *>(
		palloc0(offsetof(IndexedTargetList, vars) + (n > 0 ? n : 1) * sizeof(IndexedVar)));

	itl->tlist = tlist;
	return itl;
}

void
index_var_entry(IndexedTargetList *itl, Var *var, TargetEntry *tle)
{
	// There is no bounds check here, so a caller may add at most one entry per target entry of the
	// list the index was allocated for.
	IndexedVar *iv = &itl->vars[itl->num_vars++];

	iv->varno = var->varno;
	iv->varattno = var->varattno;
	iv->resno = tle->resno;
}

IndexedTargetList *
index_target_list(List *tlist)
{
	IndexedTargetList *itl = new_indexed_tlist(tlist);
	ListElement *lc;

	foreach(lc, tlist)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));
		Node	   *expr = reinterpret_cast<Node *>(tle->expr);

		// An entry with a null expression falls through to the last branch and counts as a
		// non-Var.
		if (expr != nullptr && IsA(expr, Var))
			index_var_entry(itl, reinterpret_cast<Var *>(expr), tle);
		else if (expr != nullptr && IsA(expr, PlaceHolderVar))
			itl->has_ph_vars = true;
		else
			itl->has_non_vars = true;
	}
	return itl;
}

/* Indexes only the Vars of other relations than ignore_rel; never matches non-Vars. */
IndexedTargetList *
index_target_list_except(List *tlist, uint32 ignore_rel)
{
	IndexedTargetList *itl = new_indexed_tlist(tlist);
	ListElement *lc;

	foreach(lc, tlist)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));
		Node	   *expr = reinterpret_cast<Node *>(tle->expr);

		if (expr != nullptr && IsA(expr, Var))
		{
			// A Var of ignore_rel is left out on purpose: its lookup then fails, and
			// fix_join_expr_mutator keeps it as a reference to the table through acceptable_rel.
			if (reinterpret_cast<Var *>(expr)->varno != ignore_rel)
				index_var_entry(itl, reinterpret_cast<Var *>(expr), tle);
		}
		else if (expr != nullptr && IsA(expr, PlaceHolderVar))
			itl->has_ph_vars = true;
	}
	return itl;
}

// Turns a Var into a reference to the child column that outputs it, or returns null if there is
// none. With rtoffset 4, a Var with varno 2, varattno 3 and varnoold 2 that the child emits as
// column 1 becomes newvarno, attribute 1, varnoold 6. If the child emits the same Var twice, the
// first entry wins.
Var *
find_var_in_indexed(Var *var, IndexedTargetList *itl, uint32 newvarno, uint32 rtoffset)
{
	for (int32 i = 0; i < itl->num_vars; i++)
	{
		if (itl->vars[i].varno == var->varno && itl->vars[i].varattno == var->varattno)
		{
			Var		   *copy = copyObject(var);

			copy->varno = newvarno;
			copy->varattno = itl->vars[i].resno;
			// A varnoold of 0 means that no original relation is known, so it must stay 0 and not
			// become a valid-looking index.
			if (copy->varnoold != 0)
				copy->varnoold += rtoffset;
			return copy;
		}
	}
	return nullptr;
}

Var *
var_for_entry(TargetEntry *tle, uint32 newvarno)
{
	Var		   *var = makeVarFromTargetEntry(newvarno, tle);

	// The entry was matched as a whole expression, so the new Var must not claim a table column as
	// its origin.
	var->varnoold = 0;
	var->varoattno = 0;
	return var;
}

Var *
find_expr_in_indexed(Node *node, IndexedTargetList *itl, uint32 newvarno)
{
	TargetEntry *tle = tlist_member(node, itl->tlist);

	return tle != nullptr ? var_for_entry(tle, newvarno) : nullptr;
}

// Asks for the same sort/group reference as well as an equal expression. If the child emits one
// expression as columns 2 and 3 with references 1 and 2, a search for reference 2 yields column 3,
// where a search by expression alone could not tell them apart.
Var *
find_sortgroup_in_indexed(Node *node, uint32 ref, IndexedTargetList *itl, uint32 newvarno)
{
	ListElement *lc;

	foreach(lc, itl->tlist)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));

		if (tle->ressortgroupref == ref && equal(node, tle->expr))
			return var_for_entry(tle, newvarno);
	}
	return nullptr;
}

/* A Var renumbered into the flat range table (special numbers stay). */
Var *
offset_var(Var *var, uint32 rtoffset)
{
	Var		   *copy = copyObject(var);

	// Numbers from INNER_SIDE_VARNO upward stand for node inputs and not for range table entries.
	// The length check in add_rte_to_flat_rtable keeps real indexes below that limit, so the two
	// kinds cannot be confused.
	if (copy->varno < INNER_SIDE_VARNO)
		copy->varno += rtoffset;
	if (copy->varnoold != 0)
		copy->varnoold += rtoffset;
	return copy;
}

/* Records what one expression node makes the plan depend on; fills opfuncid. */
void
record_expr_dependencies(PlannerInfo *root, Node *node)
{
	// Looks at this one node only; the mutators and walkers that call it do the descent.
	switch (nodeTag(node))
	{
		case T_Aggref:
			record_plan_function_dependency(root, reinterpret_cast<Aggref *>(node)->aggfnoid);
			break;
		case T_WindowFunc:
			record_plan_function_dependency(root, reinterpret_cast<WindowFunc *>(node)->winfnoid);
			break;
		case T_FuncExpr:
			record_plan_function_dependency(root, reinterpret_cast<FuncExpr *>(node)->funcid);
			break;
		case T_OpExpr:
		case T_DistinctExpr:
		case T_NullIfExpr:
			// The function must be filled in before it is recorded. An opfuncid still 0 would
			// count as a built-in function in record_plan_function_dependency, and the dependency
			// would be dropped silently.
			set_opfuncid(reinterpret_cast<OpExpr *>(node));
			record_plan_function_dependency(root, reinterpret_cast<OpExpr *>(node)->opfuncid);
			break;
		case T_ScalarArrayOpExpr:
			set_sa_opfuncid(reinterpret_cast<ScalarArrayOpExpr *>(node));
			record_plan_function_dependency(root,
											reinterpret_cast<ScalarArrayOpExpr *>(node)->opfuncid);
			break;
		case T_ArrayCoerceExpr:
			if (reinterpret_cast<ArrayCoerceExpr *>(node)->elemfuncid != InvalidOid)
				record_plan_function_dependency(root,
												reinterpret_cast<ArrayCoerceExpr *>(node)->elemfuncid);
			break;
		case T_Const:
			{
				Const	   *con = reinterpret_cast<Const *>(node);

				// A constant of either type is taken as a relation's identifier without checking
				// that it names one. A null constant holds no identifier and is skipped.
				if ((con->consttype == type_oid::regclass || con->consttype == type_oid::oid) &&
					!con->constisnull)
					root->glob->relationOids = lappend_oid(root->glob->relationOids,
														   DatumGetObjectId(con->constvalue));
			}
			break;
		default:
			break;
	}
}

struct ScanContext
{
	PlannerInfo *root;
	uint32		rtoffset;
};

// Builds a changed copy of the tree. Node types that need their own treatment return early; the
// others record their dependencies and are then copied with their children passing through this
// function again.
Node *
fix_scan_expr_mutator(Node *node, void *context)
{
	ScanContext *ctx = static_cast<ScanContext *>(context);

	if (node == nullptr)
		return nullptr;
	if (IsA(node, Var))
		return reinterpret_cast<Node *>(offset_var(reinterpret_cast<Var *>(node), ctx->rtoffset));
	if (IsA(node, CurrentOfExpr))
	{
		CurrentOfExpr *cexpr = copyObject(reinterpret_cast<CurrentOfExpr *>(node));

		if (cexpr->cvarno < INNER_SIDE_VARNO)
			cexpr->cvarno += ctx->rtoffset;
		return reinterpret_cast<Node *>(cexpr);
	}
	// Nothing below a scan can have computed the placeholder, so it is replaced by the expression
	// inside it, which may itself be or contain another placeholder.
	if (IsA(node, PlaceHolderVar))
		return fix_scan_expr_mutator(
			reinterpret_cast<Node *>(reinterpret_cast<PlaceHolderVar *>(node)->phexpr), context);
	record_expr_dependencies(ctx->root, node);
	return expression_tree_mutator(node, fix_scan_expr_mutator, context);
}

bool
fix_scan_expr_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;

	/*
	 * The lists, target entries, column references and constants that make
	 * up most scan expressions are taken here, their members and expressions
	 * in the generic walker's order: of these only a constant can record a
	 * dependency.
	 */
	switch (nodeTag(node))
	{
		// A Var needs no change, because fix_scan_clauses takes this path only when rtoffset is 0.
		case T_Var:
			return false;
		case T_Const:
			record_expr_dependencies(static_cast<ScanContext *>(context)->root, node);
			return false;
		case T_TargetEntry:
			return fix_scan_expr_walker(reinterpret_cast<Node *>(reinterpret_cast<TargetEntry *>(node)->expr),
										context);
		case T_List:
			{
				const ListElement *lc;

				// The members' results can be ignored because this walker does not stop early.
				foreach(lc, reinterpret_cast<List *>(node))
					(void) fix_scan_expr_walker(static_cast<Node *>(lfirst(lc)), context);
				return false;
			}
		default:
			break;
	}
	record_expr_dependencies(static_cast<ScanContext *>(context)->root, node);
	return expression_tree_walker(node, fix_scan_expr_walker, context);
}

/*
 * Scan expressions into flat range-table form.  Without an offset and
 * without placeholders nothing but opfuncid changes, so the tree is walked
 * in place instead of copied.
 */
template <typename T>
T *
fix_scan_clauses(PlannerInfo *root, T *node, uint32 rtoffset)
{
	// Callers must store the result, which may be a new tree or the one passed in. On the in-place
	// path the filled opfuncids are also seen by whoever else holds the tree.
	ScanContext ctx {root, rtoffset};

	if (rtoffset != 0 || root->glob->lastPHId != 0)
		return reinterpret_cast<T *>(fix_scan_expr_mutator(reinterpret_cast<Node *>(node), &ctx));
	(void) fix_scan_expr_walker(reinterpret_cast<Node *>(node), &ctx);
	return node;
}

// State for expressions that see the rows of two inputs. Either index may be null, as inner_itl is
// for RETURNING lists.
struct JoinContext
{
	PlannerInfo *root;
	IndexedTargetList *outer_itl;
	IndexedTargetList *inner_itl;
	// The one relation whose Vars may stay table references. Joins pass 0, which matches no range
	// table entry because those are numbered from 1.
	uint32		acceptable_rel;
	uint32		rtoffset;
};

// Rewrites an expression to read its values from the outer or inner child. Vars and placeholders
// are looked up by their own rules; anything else is first sought as a whole in the children's
// outputs and taken apart only if no child has computed it.
Node *
fix_join_expr_mutator(Node *node, void *context)
{
	JoinContext *ctx = static_cast<JoinContext *>(context);
	Var		   *found;

	if (node == nullptr)
		return nullptr;
	if (IsA(node, Var))
	{
		Var		   *var = reinterpret_cast<Var *>(node);

		// The outer child is tried first, so a Var that both children emit is read from the outer
		// one.
		if (ctx->outer_itl != nullptr &&
			(found = find_var_in_indexed(var, ctx->outer_itl, OUTER_SIDE_VARNO, ctx->rtoffset)) != nullptr)
			return reinterpret_cast<Node *>(found);
		if (ctx->inner_itl != nullptr &&
			(found = find_var_in_indexed(var, ctx->inner_itl, INNER_SIDE_VARNO, ctx->rtoffset)) != nullptr)
			return reinterpret_cast<Node *>(found);
		// Compared before any offset is added, so acceptable_rel must be the level's own number
		// for the relation.
		if (var->varno == ctx->acceptable_rel)
			return reinterpret_cast<Node *>(offset_var(var, ctx->rtoffset));
		elog(ERROR, "variable not found in subplan target lists");
	}
	if (IsA(node, PlaceHolderVar))
	{
		// If neither child has computed the placeholder, its inner expression is worked out at
		// this node instead.
		if (ctx->outer_itl != nullptr && ctx->outer_itl->has_ph_vars &&
			(found = find_expr_in_indexed(node, ctx->outer_itl, OUTER_SIDE_VARNO)) != nullptr)
			return reinterpret_cast<Node *>(found);
		if (ctx->inner_itl != nullptr && ctx->inner_itl->has_ph_vars &&
			(found = find_expr_in_indexed(node, ctx->inner_itl, INNER_SIDE_VARNO)) != nullptr)
			return reinterpret_cast<Node *>(found);
		return fix_join_expr_mutator(
			reinterpret_cast<Node *>(reinterpret_cast<PlaceHolderVar *>(node)->phexpr), context);
	}
	// The whole expression must be tried before its parts: once the parts are renumbered, it no
	// longer equals the child's entry. If the outer child emits a+b as column 3, (a+b)*2 becomes
	// outer column 3 times 2 and the addition is not repeated.
	if (ctx->outer_itl != nullptr && ctx->outer_itl->has_non_vars &&
		(found = find_expr_in_indexed(node, ctx->outer_itl, OUTER_SIDE_VARNO)) != nullptr)
		return reinterpret_cast<Node *>(found);
	if (ctx->inner_itl != nullptr && ctx->inner_itl->has_non_vars &&
		(found = find_expr_in_indexed(node, ctx->inner_itl, INNER_SIDE_VARNO)) != nullptr)
		return reinterpret_cast<Node *>(found);
	record_expr_dependencies(ctx->root, node);
	return expression_tree_mutator(node, fix_join_expr_mutator, context);
}

template <typename T>
T *
fix_join_clauses(PlannerInfo *root, T *node, IndexedTargetList *outer_itl,
				 IndexedTargetList *inner_itl, uint32 acceptable_rel, uint32 rtoffset)
{
	JoinContext ctx {root, outer_itl, inner_itl, acceptable_rel, rtoffset};

	return reinterpret_cast<T *>(fix_join_expr_mutator(reinterpret_cast<Node *>(node), &ctx));
}

// State for expressions over a single input. newvarno is the special number that input goes by:
// OUTER_SIDE_VARNO for a child plan or INDEX_COLUMN_VARNO for an index's columns.
struct UpperContext
{
	PlannerInfo *root;
	IndexedTargetList *itl;
	uint32		newvarno;
	uint32		rtoffset;
};

// The one-input counterpart of fix_join_expr_mutator. It has no relation to fall back on, so a Var
// that the input does not emit is an error.
Node *
fix_upper_expr_mutator(Node *node, void *context)
{
	UpperContext *ctx = static_cast<UpperContext *>(context);
	Var		   *found;

	if (node == nullptr)
		return nullptr;
	if (IsA(node, Var))
	{
		found = find_var_in_indexed(reinterpret_cast<Var *>(node), ctx->itl, ctx->newvarno, ctx->rtoffset);
		if (found == nullptr)
			elog(ERROR, "variable not found in subplan target list");
		return reinterpret_cast<Node *>(found);
	}
	if (IsA(node, PlaceHolderVar))
	{
		if (ctx->itl->has_ph_vars &&
			(found = find_expr_in_indexed(node, ctx->itl, ctx->newvarno)) != nullptr)
			return reinterpret_cast<Node *>(found);
		return fix_upper_expr_mutator(
			reinterpret_cast<Node *>(reinterpret_cast<PlaceHolderVar *>(node)->phexpr), context);
	}
	if (ctx->itl->has_non_vars && (found = find_expr_in_indexed(node, ctx->itl, ctx->newvarno)) != nullptr)
		return reinterpret_cast<Node *>(found);
	record_expr_dependencies(ctx->root, node);
	return expression_tree_mutator(node, fix_upper_expr_mutator, context);
}

template <typename T>
T *
fix_upper_clauses(PlannerInfo *root, T *node, IndexedTargetList *itl, uint32 newvarno, uint32 rtoffset)
{
	UpperContext ctx {root, itl, newvarno, rtoffset};

	return reinterpret_cast<T *>(fix_upper_expr_mutator(reinterpret_cast<Node *>(node), &ctx));
}

/* Whether the entry has none of the expression-carrying fields the flat range table leaves out. */
bool
entry_is_flat(const RangeTblEntry *rte)
{
	// These fields must be the same ones that add_rte_to_flat_rtable clears. A field missing here
	// would let an entry that carries it go into the flat table uncopied and uncleared.
	return rte->subquery == nullptr && rte->joinaliasvars == NIL && rte->funcexpr == nullptr &&
		rte->funccoltypes == NIL && rte->funccoltypmods == NIL && rte->funccolcollations == NIL &&
		rte->values_lists == NIL && rte->values_collations == NIL && rte->ctecoltypes == NIL &&
		rte->ctecoltypmods == NIL && rte->ctecolcollations == NIL;
}

/*
 * Appends the entry to the flat range table, its expression-carrying fields
 * cleared.  An entry that has none (a table's) is appended itself: a copy
 * would be equal to it, and nothing writes to the entries of a finished
 * plan's range table.  A VALUES entry gives its rows up to the scan that
 * carries them (the plan was made from them; nothing reads them from the
 * entry after this) and is appended itself too.  Any other entry is copied,
 * so that its query keeps what the flat one leaves out.
 */
void
add_rte_to_flat_rtable(PlannerGlobal *glob, RangeTblEntry *rte)
{
	RangeTblEntry *flat = rte;

	// This changes the query's own entry, and it must come before the flatness test, which would
	// otherwise see the rows and force a copy.
	if (rte->rtekind == RTE_VALUES)
	{
		rte->values_lists = NIL;
		rte->values_collations = NIL;
	}
	if (!entry_is_flat(rte))
	{
		/* every field is copied, so the entry is not zeroed first */
		flat = static_cast<RangeTblEntry *>(palloc(sizeof(RangeTblEntry)));
		memcpy(flat, rte, sizeof(RangeTblEntry));
		flat->subquery = nullptr;
		flat->joinaliasvars = NIL;
		flat->funcexpr = nullptr;
		flat->funccoltypes = NIL;
		flat->funccoltypmods = NIL;
		flat->funccolcollations = NIL;
		flat->values_lists = NIL;
		flat->values_collations = NIL;
		flat->ctecoltypes = NIL;
		flat->ctecoltypmods = NIL;
		flat->ctecolcollations = NIL;
	}

	glob->finalrtable = lappend(glob->finalrtable, flat);
	// The entry just added has the list's new length as its index, and that index must stay below
	// the special numbers for offset_var and the others to tell them apart.
	if (list_length(glob->finalrtable) >= static_cast<int>(INNER_SIDE_VARNO))
		ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED), errmsg("too many range table entries")));
	// The same table is recorded again for each entry that names it; duplicates are not removed.
	if (flat->rtekind == RTE_RELATION)
		glob->relationOids = lappend_oid(glob->relationOids, flat->relid);
}

// Here the context is the PlannerGlobal, not a PlannerInfo or a context struct as in the other
// walkers. Entries that are not tables add nothing themselves; the tables of sub-queries are found
// when the walk reaches their Query nodes.
bool
gather_unplanned_rtes_walker(Node *node, void *context)
{
	if (node == nullptr)
		return false;
	if (IsA(node, RangeTblEntry))
	{
		RangeTblEntry *rte = reinterpret_cast<RangeTblEntry *>(node);

		if (rte->rtekind == RTE_RELATION)
			add_rte_to_flat_rtable(static_cast<PlannerGlobal *>(context), rte);
		return false;
	}
	if (IsA(node, Query))
		return query_tree_walker(reinterpret_cast<Query *>(node), gather_unplanned_rtes_walker, context,
								 WALK_VISIT_RTES);
	/* sub-selects inside expressions have relations of their own */
	return expression_tree_walker(node, gather_unplanned_rtes_walker, context);
}

/* The relation entries of a sub-query that was never planned, nested ones included. */
void
gather_unplanned_rtes(PlannerGlobal *glob, Query *query)
{
	(void) query_tree_walker(query, gather_unplanned_rtes_walker, glob, WALK_VISIT_RTES);
}

// Declared ahead because it and add_dead_subquery_rtes call each other, one sub-query level deeper
// at each turn.
void flatten_level_rtable(PlannerInfo *root, bool recursing);

/*
 * Sub-queries of the level that have no SubqueryScan in the plan still add
 * their relations, so that the plan depends on them.
 */
void
add_dead_subquery_rtes(PlannerInfo *root, bool recursing)
{
	// Range table indexes start at 1 and also index base_rel_array, so the counter has to advance
	// for skipped entries too.
	int			rti = 1;
	ListElement *lc;

	foreach(lc, root->parse->rtable)
	{
		RangeTblEntry *rte = static_cast<RangeTblEntry *>(lfirst(lc));

		// The bounds and null tests are needed because an entry may have no base relation built
		// for it.
		if (rte->rtekind == RTE_SUBQUERY && !rte->inh && rti < root->base_rel_array_size &&
			root->base_rel_array[rti] != nullptr)
		{
			RelOptInfo *rel = root->base_rel_array[rti];

			// A sub-query without a plan is searched as a raw query tree. One with a plan is
			// flattened here if that plan is a dummy or if the level above was itself dropped. A
			// live one is left alone, because fix_subqueryscan adds its entries through
			// set_plan_references and they would otherwise appear twice.
			if (rel->subplan == nullptr)
				gather_unplanned_rtes(root->glob, rte->subquery);
			else if (recursing || is_dummy_plan(rel->subplan))
				flatten_level_rtable(rel->subroot, true);
		}
		rti++;
	}
}

void
flatten_level_rtable(PlannerInfo *root, bool recursing)
{
	ListElement *lc;

	foreach(lc, root->parse->rtable)
	{
		RangeTblEntry *rte = static_cast<RangeTblEntry *>(lfirst(lc));

		// When recursing, the level has no nodes in the final plan, so nothing refers to its
		// entries by number and only the tables matter, as dependencies.
		if (!recursing || rte->rtekind == RTE_RELATION)
			add_rte_to_flat_rtable(root->glob, rte);
	}
	add_dead_subquery_rtes(root, recursing);
}

/* The target list of a node that does not project, as references to its child's outputs. */
void
child_reference_tlist(Plan *plan, uint32 rtoffset)
{
	// The child's list is not read: output column n is taken to be the child's column n, so the
	// node's target list must match its child's in order and numbering. Types and collation come
	// from the old expression.
	List	   *result = NIL;
	ListElement *lc;

	foreach(lc, plan->targetlist)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));
		Node	   *old = reinterpret_cast<Node *>(tle->expr);
		Var		   *var = makeVar(OUTER_SIDE_VARNO, tle->resno, exprType(old), exprTypmod(old),
								  exprCollation(old), 0);
		// The entry is copied before its expression is replaced, so a list that shares the entry
		// with this one stays as it was.
		TargetEntry *newtle = flatCopyTargetEntry(tle);

		if (old != nullptr && IsA(old, Var))
		{
			// The original table column is kept beside the new reference, already in flat
			// numbering: with rtoffset 4, a Var of relation 2 gets varnoold 6.
			var->varnoold = reinterpret_cast<Var *>(old)->varno + rtoffset;
			var->varoattno = reinterpret_cast<Var *>(old)->varattno;
		}
		else
		{
			var->varnoold = 0;
			var->varoattno = 0;
		}
		newtle->expr = reinterpret_cast<Expr *>(var);
		result = lappend(result, newtle);
	}
	plan->targetlist = result;
}

void
offset_rowmarks(List *rowMarks, uint32 rtoffset)
{
	ListElement *lc;

	foreach(lc, rowMarks)
	{
		// The marks are changed in place, so this must run once only for a given list.
		PlanRowMark *rc = static_cast<PlanRowMark *>(lfirst(lc));

		rc->rti += rtoffset;
		rc->prti += rtoffset;
	}
}

/* Result with a child, Group, Agg, WindowAgg: expressions as references to the child's outputs. */
void
fix_single_input_node(PlannerInfo *root, Plan *plan, uint32 rtoffset)
{
	// The child's list must still have its original numbers here, which holds because
	// set_plan_refs handles a node before its children.
	IndexedTargetList *itl = index_target_list(plan->lefttree->targetlist);
	List	   *tlist = NIL;
	ListElement *lc;

	foreach(lc, plan->targetlist)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));
		Node	   *expr = nullptr;

		// A computed grouping or sorting column is matched by its reference first, so that the
		// right one of several equal expressions is read. A plain Var does not need this, since
		// its number identifies it.
		if (tle->ressortgroupref != 0 && !IsA(tle->expr, Var))
			expr = reinterpret_cast<Node *>(find_sortgroup_in_indexed(
				reinterpret_cast<Node *>(tle->expr), tle->ressortgroupref, itl, OUTER_SIDE_VARNO));
		// Reached for Vars, for entries without a reference, and when the child has no entry with
		// the same reference and expression.
		if (expr == nullptr)
			expr = fix_upper_clauses(root, reinterpret_cast<Node *>(tle->expr), itl, OUTER_SIDE_VARNO,
									 rtoffset);

		TargetEntry *newtle = flatCopyTargetEntry(tle);

		newtle->expr = reinterpret_cast<Expr *>(expr);
		tlist = lappend(tlist, newtle);
	}
	plan->targetlist = tlist;
	plan->qual = fix_upper_clauses(root, plan->qual, itl, OUTER_SIDE_VARNO, rtoffset);
	// Only the index is freed; the target list it points to belongs to the child.
	pfree(itl);
}

void
set_join_references(PlannerInfo *root, Join *join, uint32 rtoffset)
{
	IndexedTargetList *outer_itl = index_target_list(join->lefttree->targetlist);
	IndexedTargetList *inner_itl = index_target_list(join->righttree->targetlist);

	// The join conditions are tested on the input rows before any nulls are filled in, so they may
	// use the values the children computed. They must therefore be fixed before the switch below
	// clears has_non_vars.
	join->joinqual = fix_join_clauses(root, join->joinqual, outer_itl, inner_itl, 0, rtoffset);

	if (IsA(join, NestLoop))
	{
		ListElement *lc;

		foreach(lc, reinterpret_cast<NestLoop *>(join)->nestParams)
		{
			NestLoopParam *nlp = static_cast<NestLoopParam *>(lfirst(lc));
			// The parameter hands a value of the current outer row to the inner side, so it is
			// looked up among the outer child's outputs alone.
			Node	   *val = fix_upper_clauses(root, reinterpret_cast<Node *>(nlp->paramval), outer_itl,
											   OUTER_SIDE_VARNO, rtoffset);

			// An expression that the outer child does not emit as one column comes back as
			// something other than a Var and is refused here, since only a finished outer column
			// can be passed.
			if (!IsA(val, Var) || reinterpret_cast<Var *>(val)->varno != OUTER_SIDE_VARNO)
				elog(ERROR, "NestLoopParam was not reduced to a simple Var");
			nlp->paramval = reinterpret_cast<Var *>(val);
		}
	}
	else if (IsA(join, MergeJoin))
	{
		MergeJoin  *mj = reinterpret_cast<MergeJoin *>(join);

		mj->mergeclauses = fix_join_clauses(root, mj->mergeclauses, outer_itl, inner_itl, 0, rtoffset);
	}
	else if (IsA(join, HashJoin))
	{
		HashJoin   *hj = reinterpret_cast<HashJoin *>(join);

		hj->hashclauses = fix_join_clauses(root, hj->hashclauses, outer_itl, inner_itl, 0, rtoffset);
	}

	/*
	 * Above the nullable side of an outer join an expression must be
	 * recomputed from its Vars: the input's computed value of it is not
	 * nulled the way the join output is.
	 */
	switch (join->jointype)
	{
		// Say the inner child emits coalesce(b, 0) as column 2. For an outer row without a match,
		// column 2 would read as null, while the expression worked out from the nulled b gives 0.
		// Placeholders are still matched, because has_ph_vars is not touched.
		case JOIN_LEFT:
		case JOIN_SEMI:
		case JOIN_ANTI:
			inner_itl->has_non_vars = false;
			break;
		case JOIN_RIGHT:
			outer_itl->has_non_vars = false;
			break;
		case JOIN_FULL:
			inner_itl->has_non_vars = false;
			outer_itl->has_non_vars = false;
			break;
		default:
			break;
	}

	// The target list and qual work on the join's output, so they come after the flags were
	// adjusted.
	join->targetlist = fix_join_clauses(root, join->targetlist, outer_itl, inner_itl, 0, rtoffset);
	join->qual = fix_join_clauses(root, join->qual, outer_itl, inner_itl, 0, rtoffset);
	pfree(outer_itl);
	pfree(inner_itl);
}

Plan *
fix_indexonlyscan(PlannerInfo *root, IndexOnlyScan *plan, uint32 rtoffset)
{
	// The index is built before indextlist is offset, because the target list and qual still carry
	// the unshifted numbers it has to match. A table column that the index does not supply raises
	// an error in the mutator.
	IndexedTargetList *itl = index_target_list(plan->indextlist);

	plan->scanrelid += rtoffset;
	plan->targetlist = fix_upper_clauses(root, plan->targetlist, itl, INDEX_COLUMN_VARNO, rtoffset);
	plan->qual = fix_upper_clauses(root, plan->qual, itl, INDEX_COLUMN_VARNO, rtoffset);
	// The index conditions are not matched against indextlist; they only get the offset, which
	// leaves special numbers such as INDEX_COLUMN_VARNO alone.
	plan->indexqual = fix_scan_clauses(root, plan->indexqual, rtoffset);
	plan->indexorderby = fix_scan_clauses(root, plan->indexorderby, rtoffset);
	plan->indextlist = fix_scan_clauses(root, plan->indextlist, rtoffset);
	pfree(itl);
	return plan;
}

/* A SubqueryScan that passes its sub-plan's columns through unchanged does nothing. */
bool
subqueryscan_removable(SubqueryScan *plan)
{
	// A filter would be lost with the node, so any qual keeps the scan.
	if (plan->qual != NIL)
		return false;
	if (list_length(plan->targetlist) != list_length(plan->subplan->targetlist))
		return false;

	// The position each column must have: a scan that returns the sub-plan's columns 2, 1 fails at
	// the first entry, since 2 is not 1.
	int16		attrno = 1;
	ListElement *lp = list_head(plan->targetlist);
	ListElement *lc = list_head(plan->subplan->targetlist);

	for (; lp != nullptr; lp = lnext(lp), lc = lnext(lc), attrno++)
	{
		TargetEntry *ptle = static_cast<TargetEntry *>(lfirst(lp));
		TargetEntry *ctle = static_cast<TargetEntry *>(lfirst(lc));
		Node	   *pexpr = reinterpret_cast<Node *>(ptle->expr);

		// A column hidden in one list but visible in the other would change the shape of the
		// result.
		if (ptle->resjunk != ctle->resjunk)
			return false;
		if (pexpr != nullptr && IsA(pexpr, Var) && reinterpret_cast<Var *>(pexpr)->varattno == attrno)
			continue;
		// A constant may stand in for the column if the sub-plan emits an equal constant in the
		// same place.
		if (pexpr != nullptr && IsA(pexpr, Const) && equal(pexpr, ctle->expr))
			continue;
		return false;
	}
	return true;
}

Plan *set_plan_refs(PlannerInfo *root, Plan *plan, uint32 rtoffset);

Plan *
fix_subqueryscan(PlannerInfo *root, SubqueryScan *plan, uint32 rtoffset)
{
	// The lookup uses the level's own number, so it must come before scanrelid is offset.
	RelOptInfo *rel = find_base_rel(root, static_cast<int>(plan->scanrelid));

	// The sub-plan belongs to another planning level, so it starts over with its own root, and its
	// entries go after those already in the flat table. With three entries there, the sub-query's
	// first one becomes number 4. The result is stored because the sub-plan's top node may itself
	// be replaced.
	plan->subplan = set_plan_references(rel->subroot, plan->subplan);

	if (subqueryscan_removable(plan))
	{
		Plan	   *result = plan->subplan;
		ListElement *lp = list_head(plan->targetlist);
		ListElement *lc = list_head(result->targetlist);

		// The init plans of the dropped scan move to the node that takes its place, ahead of that
		// node's own. The copy keeps list_concat from changing the dropped scan's list.
		result->initPlan = list_concat(list_copy(plan->initPlan), result->initPlan);
		for (; lp != nullptr && lc != nullptr; lp = lnext(lp), lc = lnext(lc))
		{
			TargetEntry *ptle = static_cast<TargetEntry *>(lfirst(lp));
			TargetEntry *ctle = static_cast<TargetEntry *>(lfirst(lc));

			// The nodes above expect the names and origins that the scan gave its columns, so
			// these are carried over to the sub-plan's entries.
			ctle->resname = ptle->resname;
			ctle->resorigtbl = ptle->resorigtbl;
			ctle->resorigcol = ptle->resorigcol;
		}
		return result;
	}

	plan->scanrelid += rtoffset;
	plan->targetlist = fix_scan_clauses(root, plan->targetlist, rtoffset);
	plan->qual = fix_scan_clauses(root, plan->qual, rtoffset);
	return plan;
}

List *
fix_returning_lists(PlannerInfo *root, List *rlist, Plan *subplan, uint32 resultRelation,
					uint32 rtoffset)
{
	IndexedTargetList *itl = index_target_list_except(subplan->targetlist, resultRelation);
	// Columns of the target table stay table references, while those of other relations are read
	// from the sub-plan's output. With target relation 1, rtoffset 0 and relation 2's first column
	// emitted as column 3, that column becomes outer column 3 and a Var of relation 1 keeps its
	// number.
	List	   *fixed = fix_join_clauses(root, rlist, itl, nullptr, resultRelation, rtoffset);

	pfree(itl);
	return fixed;
}

void
fix_modifytable(PlannerInfo *root, ModifyTable *mt, uint32 rtoffset)
{
	PlannerGlobal *glob = root->glob;

	if (mt->returningLists != NIL)
	{
		List	   *fixed_lists = NIL;
		ListElement *lr = list_head(mt->returningLists);
		// The three lists run in step, one RETURNING list for each target relation and its plan.
		// The relation numbers must still be unshifted here, so this loop comes before the offset
		// is added below.
		ListElement *lrel = list_head(mt->resultRelations);
		ListElement *lp = list_head(mt->plans);

		for (; lr != nullptr && lrel != nullptr && lp != nullptr;
			 lr = lnext(lr), lrel = lnext(lrel), lp = lnext(lp))
			fixed_lists = lappend(fixed_lists,
								  fix_returning_lists(root, static_cast<List *>(lfirst(lr)),
													  static_cast<Plan *>(lfirst(lp)),
													  static_cast<uint32>(lfirst_int(lrel)), rtoffset));
		mt->returningLists = fixed_lists;
		// The node's own target list is a copy, so it shares no nodes with the first RETURNING
		// list.
		mt->targetlist = copyObject(static_cast<List *>(lfirst(list_head(fixed_lists))));
	}

	ListElement *lc;

	foreach(lc, mt->resultRelations)
		lfirst_int(lc) += static_cast<int>(rtoffset);
	offset_rowmarks(mt->rowMarks, rtoffset);
	// The plans come after the RETURNING lists, which had to be matched against the plans'
	// original target lists.
	foreach(lc, mt->plans)
		lfirst(lc) = set_plan_refs(root, static_cast<Plan *>(lfirst(lc)), rtoffset);

	// Taken before the lists are joined, so it is the zero-based start of this node's relations.
	// With two already recorded and three here, the index is 2 and the global list grows to five.
	// The copy in the next step keeps the node's own list separate from the global one.
	mt->resultRelIndex = list_length(glob->resultRelations);
	glob->resultRelations = list_concat(glob->resultRelations, list_copy(mt->resultRelations));
}

template <typename T>
void
fix_scan_head(PlannerInfo *root, T *scan, uint32 rtoffset)
{
	// Works on any scan type that has scanrelid, targetlist and qual members; the offset must be
	// added exactly once.
	scan->scanrelid += rtoffset;
	scan->targetlist = fix_scan_clauses(root, scan->targetlist, rtoffset);
	scan->qual = fix_scan_clauses(root, scan->qual, rtoffset);
}

/* A scan with one more expression field than the head. */
template <typename T, typename F>
void
fix_scan_and_field(PlannerInfo *root, T *scan, F *T::*field, uint32 rtoffset)
{
	fix_scan_head(root, scan, rtoffset);
	// The member pointer picks the extra field, for example tidquals of a TidScan, so one body
	// serves fields of different types.
	scan->*field = fix_scan_clauses(root, scan->*field, rtoffset);
}

void
fix_plan_list(PlannerInfo *root, List *plans, uint32 rtoffset)
{
	ListElement *lc;

	// The result is written back into the list because a SubqueryScan may be replaced by its
	// sub-plan.
	foreach(lc, plans)
		lfirst(lc) = set_plan_refs(root, static_cast<Plan *>(lfirst(lc)), rtoffset);
}

// Fixes one node's expressions according to its type and then its children. The caller must put
// the returned plan in place of the one it passed, since the two can differ. A null plan ends the
// recursion.
Plan *
set_plan_refs(PlannerInfo *root, Plan *plan, uint32 rtoffset)
{
	if (plan == nullptr)
		return nullptr;

	switch (nodeTag(plan))
	{
		case T_Result:
			{
				Result	   *res = reinterpret_cast<Result *>(plan);

				if (res->lefttree != nullptr)
					fix_single_input_node(root, plan, rtoffset);
				else
				{
					res->targetlist = fix_scan_clauses(root, res->targetlist, rtoffset);
					res->qual = fix_scan_clauses(root, res->qual, rtoffset);
				}
				// This goes through the scan path even when there is a child, so it must not refer
				// to the child's output.
				res->resconstantqual = fix_scan_clauses(root, res->resconstantqual, rtoffset);
			}
			break;
		case T_ModifyTable:
			fix_modifytable(root, reinterpret_cast<ModifyTable *>(plan), rtoffset);
			break;
		case T_Append:
			child_reference_tlist(plan, rtoffset);
			// The inputs of these nodes hang in a list of their own, which the descent through
			// lefttree and righttree does not reach.
			fix_plan_list(root, reinterpret_cast<Append *>(plan)->appendplans, rtoffset);
			break;
		case T_MergeAppend:
			child_reference_tlist(plan, rtoffset);
			fix_plan_list(root, reinterpret_cast<MergeAppend *>(plan)->mergeplans, rtoffset);
			break;
		case T_BitmapAnd:
			// Only the inputs are handled; the node's own target list and qual are left as they
			// are.
			fix_plan_list(root, reinterpret_cast<BitmapAnd *>(plan)->bitmapplans, rtoffset);
			break;
		case T_BitmapOr:
			fix_plan_list(root, reinterpret_cast<BitmapOr *>(plan)->bitmapplans, rtoffset);
			break;
		case T_SeqScan:
		case T_CteScan:
		case T_WorkTableScan:
			fix_scan_head(root, reinterpret_cast<Scan *>(plan), rtoffset);
			break;
		case T_IndexScan:
			{
				IndexScan  *scan = reinterpret_cast<IndexScan *>(plan);

				fix_scan_head(root, scan, rtoffset);
				scan->indexqual = fix_scan_clauses(root, scan->indexqual, rtoffset);
				scan->indexqualorig = fix_scan_clauses(root, scan->indexqualorig, rtoffset);
				scan->indexorderby = fix_scan_clauses(root, scan->indexorderby, rtoffset);
				scan->indexorderbyorig = fix_scan_clauses(root, scan->indexorderbyorig, rtoffset);
			}
			break;
		case T_IndexOnlyScan:
			return fix_indexonlyscan(root, reinterpret_cast<IndexOnlyScan *>(plan), rtoffset);
		case T_BitmapIndexScan:
			{
				BitmapIndexScan *scan = reinterpret_cast<BitmapIndexScan *>(plan);

				scan->scanrelid += rtoffset;
				scan->indexqual = fix_scan_clauses(root, scan->indexqual, rtoffset);
				scan->indexqualorig = fix_scan_clauses(root, scan->indexqualorig, rtoffset);
			}
			break;
		case T_BitmapHeapScan:
			fix_scan_and_field(root, reinterpret_cast<BitmapHeapScan *>(plan), &BitmapHeapScan::bitmapqualorig, rtoffset);
			break;
		case T_TidScan:
			fix_scan_and_field(root, reinterpret_cast<TidScan *>(plan), &TidScan::tidquals, rtoffset);
			break;
		case T_FunctionScan:
			fix_scan_and_field(root, reinterpret_cast<FunctionScan *>(plan), &FunctionScan::funcexpr, rtoffset);
			break;
		case T_ValuesScan:
			fix_scan_and_field(root, reinterpret_cast<ValuesScan *>(plan), &ValuesScan::values_lists, rtoffset);
			break;
		case T_ForeignScan:
			fix_scan_and_field(root, reinterpret_cast<ForeignScan *>(plan), &ForeignScan::fdw_exprs, rtoffset);
			break;
		case T_SubqueryScan:
			// Returns at once because the sub-plan was already fixed with its own root and offset.
			// Going on to the child step would offset its children a second time when the sub-plan
			// takes the scan's place.
			return fix_subqueryscan(root, reinterpret_cast<SubqueryScan *>(plan), rtoffset);
		case T_NestLoop:
		case T_MergeJoin:
		case T_HashJoin:
			set_join_references(root, reinterpret_cast<Join *>(plan), rtoffset);
			break;
		case T_Group:
		case T_Agg:
			fix_single_input_node(root, plan, rtoffset);
			break;
		case T_WindowAgg:
			{
				WindowAgg  *wa = reinterpret_cast<WindowAgg *>(plan);

				fix_single_input_node(root, plan, rtoffset);
				// The frame offsets are not looked up in the child's output, unlike the target
				// list and qual.
				wa->startOffset = fix_scan_clauses(root, wa->startOffset, rtoffset);
				wa->endOffset = fix_scan_clauses(root, wa->endOffset, rtoffset);
			}
			break;
		case T_LockRows:
			child_reference_tlist(plan, rtoffset);
			offset_rowmarks(reinterpret_cast<LockRows *>(plan)->rowMarks, rtoffset);
			break;
		case T_Limit:
			{
				Limit	   *limit = reinterpret_cast<Limit *>(plan);

				child_reference_tlist(plan, rtoffset);
				// Both limits are treated as free of input columns, so they are not matched
				// against the child.
				limit->limitOffset = fix_scan_clauses(root, limit->limitOffset, rtoffset);
				limit->limitCount = fix_scan_clauses(root, limit->limitCount, rtoffset);
			}
			break;
		case T_RecursiveUnion:
		case T_Material:
		case T_Sort:
		case T_Unique:
		case T_Hash:
		case T_SetOp:
			child_reference_tlist(plan, rtoffset);
			break;
		default:
			elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(plan)));
	}

	// The children come last: the parent's expressions were matched against their target lists,
	// which had to keep the original numbers until then.
	plan->lefttree = set_plan_refs(root, plan->lefttree, rtoffset);
	plan->righttree = set_plan_refs(root, plan->righttree, rtoffset);
	return plan;
}

// Collects dependencies from a query tree that has not been planned. As a side effect it fills
// opfuncid in the operators it meets.
bool
extract_query_dependencies_walker(Node *node, void *context)
{
	PlannerInfo *root = static_cast<PlannerInfo *>(context);

	if (node == nullptr)
		return false;
	record_expr_dependencies(root, node);
	if (IsA(node, Query))
	{
		Query	   *query = reinterpret_cast<Query *>(node);
		ListElement *lc;

		// A utility statement has no tables of its own here. The walk goes on with the query
		// inside it, or stops if there is none.
		if (query->commandType == CMD_UTILITY)
		{
			query = UtilityContainsQuery(query->utilityStmt);
			if (query == nullptr)
				return false;
		}
		// The tables are gathered directly from the range table, as the walk below is not asked to
		// visit the entries.
		foreach(lc, query->rtable)
		{
			RangeTblEntry *rte = static_cast<RangeTblEntry *>(lfirst(lc));

			if (rte->rtekind == RTE_RELATION)
				root->glob->relationOids = lappend_oid(root->glob->relationOids, rte->relid);
		}
		return query_tree_walker(query, extract_query_dependencies_walker, context, 0);
	}
	return expression_tree_walker(node, extract_query_dependencies_walker, context);
}

}								/* namespace */

// Looks the function up only while the field is InvalidOid, so it can be called again on a node
// that is already filled.
void
set_opfuncid(OpExpr *opexpr)
{
	if (opexpr->opfuncid == InvalidOid)
		opexpr->opfuncid = get_opcode(opexpr->opno);
}

void
set_sa_opfuncid(ScalarArrayOpExpr *opexpr)
{
	if (opexpr->opfuncid == InvalidOid)
		opexpr->opfuncid = get_opcode(opexpr->opno);
}

void
fix_opfuncids(Node *node)
{
	(void) fix_opfuncids_walker(node, nullptr);
}

Plan *
set_plan_references(PlannerInfo *root, Plan *plan)
{
	PlannerGlobal *glob = root->glob;
	// Must be read before this level's entries are added, as it is the number of entries already
	// in the flat table. If it is 3, the level's entry 2 ends up as entry 5.
	uint32		rtoffset = static_cast<uint32>(list_length(glob->finalrtable));
	ListElement *lc;

	// The level's entries are added without gaps, even those no plan node uses, because entry i
	// must land at i + rtoffset.
	foreach(lc, root->parse->rtable)
		add_rte_to_flat_rtable(glob, static_cast<RangeTblEntry *>(lfirst(lc)));
	// The extra entries go after the level's own, so they do not disturb that numbering.
	add_dead_subquery_rtes(root, false);

	foreach(lc, root->rowMarks)
	{
		PlanRowMark *rc = static_cast<PlanRowMark *>(lfirst(lc));
		// The global list gets its own copies, made before set_plan_refs runs. offset_rowmarks
		// changes marks in place, so a mark shared with a plan node and copied later would be
		// offset twice.
		PlanRowMark *newrc = makeNode(PlanRowMark);

		*newrc = *rc;
		newrc->rti += rtoffset;
		newrc->prti += rtoffset;
		glob->finalrowmarks = lappend(glob->finalrowmarks, newrc);
	}

	return set_plan_refs(root, plan, rtoffset);
}

void
record_plan_function_dependency(PlannerInfo *root, Oid funcid)
{
	/* built-in functions never change, so no plan depends on them */
	if (funcid < FirstBootstrapObjectId)
		return;

	PlanInvalItem *inval = makeNode(PlanInvalItem);

	inval->cacheId = FunctionByOid;
	// The item stores the cache's hash value for the function and not its identifier. A function
	// used twice is recorded twice.
	inval->hashValue = GetSysCacheHashValue(FunctionByOid, ObjectIdGetDatum(funcid));
	root->glob->invalItems = lappend(root->glob->invalItems, inval);
}

void
extract_query_dependencies(Node *query, List **relationOids, List **invalItems)
{
	// Temporary planner state holding just what the walker touches: the root's link to glob and
	// the two lists. It is not made with makeNode, so the node tags are set by hand.
	PlannerGlobal glob {};
	PlannerInfo root {};

	glob.type = T_PlannerGlobal;
	root.type = T_PlannerInfo;
	root.glob = &glob;
	(void) extract_query_dependencies_walker(query, &root);
	*relationOids = glob.relationOids;
	*invalItems = glob.invalItems;
}
