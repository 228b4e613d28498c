/*
 * parse_target.cpp
 *	  Target lists: select lists, RETURNING lists, SET lists, VALUES rows and
 *	  ROW(...) arguments become target entries or plain expressions.
 *
 * The star forms ("*", "t.*", "(expr).*") expand into one item per live
 * column; unnamed result columns get names from the shape of the raw
 * expression; each plain column output records the table column it comes
 * from.  The assignments of INSERT and UPDATE are built here too, down
 * through array subscripts and fields of composite columns: the old value
 * of the column (or a placeholder for it) is wrapped in array assignments
 * and field stores until the new value sits where the indirection points.
 */
#include "vortaq.h"

#include "access/skey.h"
#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "commands/dbcommands.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "parser/parse_coerce.h"
#include "parser/parse_expr.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/parse_type.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/rel.h"

#include <cstring>

static List *ExpandColumnRefStar(ParseState *pstate, ColumnRef *cref, bool make_target_entry);
static List *ExpandAllTables(ParseState *pstate, int location, bool make_target_entry);
static List *ExpandIndirectionStar(ParseState *pstate, A_Indirection *ind, bool make_target_entry,
								   ParseExprKind exprKind);
static List *ExpandOneTableStar(ParseState *pstate, RangeTblEntry *rte, int sublevels_up,
								int location, bool make_target_entry);
static List *ExpandRowValueStar(ParseState *pstate, Node *expr, bool make_target_entry);
static Node *transformAssignmentIndirection(ParseState *pstate, Node *basenode,
											const char *targetName, bool targetIsArray,
											Oid targetTypeId, int32 targetTypMod,
											Oid targetCollation, ListElement *indirection,
											Node *rhs, int location);
static Node *transformAssignmentSubscripts(ParseState *pstate, Node *basenode,
										   const char *targetName, Oid targetTypeId,
										   int32 targetTypMod, Oid targetCollation,
										   List *subscripts, bool isSlice,
										   ListElement *next_indirection, Node *rhs,
										   int location);
static int	FigureColnameInternal(Node *node, char **name);

/* Column number 0: the whole row in a Var, no such column from a lookup by name. */
constexpr AttrNumber whole_row_column = 0;
constexpr AttrNumber no_such_column = 0;

static Node *
first_node(const List *list)
{
	return static_cast<Node *>(lfirst(list_head(list)));
}

static Node *
last_node(const List *list)
{
	return static_cast<Node *>(lfirst(list_tail(list)));
}

/* Whether a list of name parts or indirection items ends in "*". */
static bool
ends_in_star(const List *items)
{
	return items != NIL && IsA(last_node(items), A_Star);
}

/* The parse state of the query level sublevels_up above pstate. */
static ParseState *
level_state(ParseState *pstate, int sublevels_up)
{
	while (sublevels_up-- > 0)
		pstate = pstate->parent;
	return pstate;
}

/* ---------------- target lists and expression lists ---------------- */

/*
 * When val is one of the star forms, appends its expansion to *result and
 * returns true.
 */
static bool
expand_star_item(ParseState *pstate, Node *val, bool make_target_entry, ParseExprKind exprKind,
				 List **result)
{
	if (val == nullptr)
		return false;
	if (IsA(val, ColumnRef) && ends_in_star(reinterpret_cast<ColumnRef *>(val)->fields))
	{
		*result = list_concat(*result, ExpandColumnRefStar(pstate, reinterpret_cast<ColumnRef *>(val),
														   make_target_entry));
		return true;
	}
	if (IsA(val, A_Indirection) && ends_in_star(reinterpret_cast<A_Indirection *>(val)->indirection))
	{
		*result = list_concat(*result, ExpandIndirectionStar(pstate, reinterpret_cast<A_Indirection *>(val),
															 make_target_entry, exprKind));
		return true;
	}
	return false;
}

/*
 * Only a column reference or an indirection can end in a star: any other
 * item skips expand_star_item, which would only look and return false.
 */
static inline bool
may_end_in_star(const Node *val)
{
	return val != nullptr && (IsA(val, ColumnRef) || IsA(val, A_Indirection));
}

List *
transformTargetList(ParseState *pstate, List *targetlist, ParseExprKind exprKind)
{
	List	   *p_target = NIL;
	ListElement *l;

	foreach(l, targetlist)
	{
		ResTarget  *res = static_cast<ResTarget *>(lfirst(l));

		if (!may_end_in_star(res->val) ||
			!expand_star_item(pstate, res->val, true, exprKind, &p_target))
			p_target = lappend(p_target, transformTargetEntry(pstate, res->val, nullptr, exprKind,
															  res->name, false));
	}
	return p_target;
}

List *
transformExpressionList(ParseState *pstate, List *exprlist, ParseExprKind exprKind)
{
	List	   *result = NIL;
	ListElement *l;

	foreach(l, exprlist)
	{
		Node	   *e = static_cast<Node *>(lfirst(l));

		if (!may_end_in_star(e) || !expand_star_item(pstate, e, false, exprKind, &result))
			result = lappend(result, transformExpr(pstate, e, exprKind));
	}
	return result;
}

TargetEntry *
transformTargetEntry(ParseState *pstate, Node *node, Node *expr, ParseExprKind exprKind,
					 char *colname, bool resjunk)
{
	if (expr == nullptr)
		expr = transformExpr(pstate, node, exprKind);
	if (colname == nullptr && !resjunk)
		colname = FigureColname(node);
	return makeTargetEntry(reinterpret_cast<Expr *>(expr),
						   static_cast<int16>(pstate->next_result_number++), colname, resjunk);
}

/* ---------------- star expansion ---------------- */

/* Why a qualified star names no entry before the entry is looked up. */
enum class StarNameFault
{
	none,
	wrong_database,
	too_many_names,
};

static List *
ExpandColumnRefStar(ParseState *pstate, ColumnRef *cref, bool make_target_entry)
{
	List	   *fields = cref->fields;
	int			numnames = list_length(fields);

	if (numnames == 1)
		return ExpandAllTables(pstate, cref->location, make_target_entry);

	if (pstate->before_column_hook != nullptr)
	{
		Node	   *node = pstate->before_column_hook(pstate, cref);

		if (node != nullptr)
			return ExpandRowValueStar(pstate, node, make_target_entry);
	}

	const char *nspname = nullptr;
	const char *relname = nullptr;
	StarNameFault fault = StarNameFault::none;

	switch (numnames)
	{
		case 2:
			relname = strVal(list_nth(fields, 0));
			break;
		case 3:
			nspname = strVal(list_nth(fields, 0));
			relname = strVal(list_nth(fields, 1));
			break;
		case 4:
		{
			const char *catname = strVal(list_nth(fields, 0));
			const char *dbname = get_database_name(MyDatabaseId);

			nspname = strVal(list_nth(fields, 1));
			relname = strVal(list_nth(fields, 2));
			if (dbname == nullptr || strcmp(catname, dbname) != 0)
				fault = StarNameFault::wrong_database;
			break;
		}
		default:
			fault = StarNameFault::too_many_names;
			break;
	}

	RangeTblEntry *rte = nullptr;
	int			levels_up = 0;

	if (fault == StarNameFault::none)
		rte = refnameRangeTblEntry(pstate, nspname, relname, cref->location, &levels_up);

	if (pstate->after_column_hook != nullptr)
	{
		Node	   *node = pstate->after_column_hook(pstate, cref, reinterpret_cast<Node *>(rte));

		if (node != nullptr)
		{
			if (rte != nullptr)
				ereport(ERROR,
						(errcode(ERRCODE_AMBIGUOUS_COLUMN),
						 errmsg("column reference \"%s\" is ambiguous", NameListToString(fields)),
						 parser_errposition(pstate, cref->location)));
			return ExpandRowValueStar(pstate, node, make_target_entry);
		}
	}

	if (rte == nullptr)
	{
		switch (fault)
		{
			case StarNameFault::none:
				errorMissingRTE(pstate, makeRangeVar(const_cast<char *>(nspname),
													 const_cast<char *>(relname), cref->location));
			case StarNameFault::wrong_database:
				ereport(ERROR,
						(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						 errmsg("cross-database references are not implemented: %s",
								NameListToString(fields)),
						 parser_errposition(pstate, cref->location)));
				break;
			case StarNameFault::too_many_names:
				ereport(ERROR,
						(errcode(ERRCODE_SYNTAX_ERROR),
						 errmsg("improper qualified name (too many dotted names): %s",
								NameListToString(fields)),
						 parser_errposition(pstate, cref->location)));
				break;
		}
		__builtin_unreachable();
	}
	return ExpandOneTableStar(pstate, rte, levels_up, cref->location, make_target_entry);
}

/* A bare "*": every entry whose columns the current level can name. */
static List *
ExpandAllTables(ParseState *pstate, int location, bool make_target_entry)
{
	List	   *target = NIL;
	bool		found = false;
	ListElement *l;

	foreach(l, pstate->name_space)
	{
		NameSpaceItem *nsitem = static_cast<NameSpaceItem *>(lfirst(l));

		if (!nsitem->columns_visible || (nsitem->only_in_lateral && !pstate->in_lateral_item))
			continue;
		/* A table without columns still counts as present. */
		found = true;
		target = list_concat(target, ExpandOneTableStar(pstate, nsitem->rte, 0, location,
														make_target_entry));
	}
	if (!found)
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("SELECT * with no tables specified is not valid"),
				 parser_errposition(pstate, location)));
	return target;
}

/* "(expr).*": the expression without the star, expanded by fields. */
static List *
ExpandIndirectionStar(ParseState *pstate, A_Indirection *ind, bool make_target_entry,
					  ParseExprKind exprKind)
{
	A_Indirection *copy = copyObject(ind);

	copy->indirection = list_truncate(copy->indirection, list_length(copy->indirection) - 1);

	Node	   *source = copy->indirection == NIL ? copy->arg : reinterpret_cast<Node *>(copy);
	Node	   *expr = transformExpr(pstate, source, exprKind);

	return ExpandRowValueStar(pstate, expr, make_target_entry);
}

/*
 * The columns of one entry: target entries, or in expression form its
 * column Vars, each marked as read.
 */
static List *
ExpandOneTableStar(ParseState *pstate, RangeTblEntry *rte, int sublevels_up, int location,
				   bool make_target_entry)
{
	int			rtindex = RTERangeTablePosn(pstate, rte, &sublevels_up);

	if (make_target_entry)
		return expandRelAttrs(pstate, rte, rtindex, sublevels_up, location);

	List	   *vars = NIL;
	ListElement *l;

	expandRTE(rte, rtindex, sublevels_up, location, false, nullptr, &vars);
	rte->requiredPerms |= ACL_SELECT;
	foreach(l, vars)
		markVarForSelectPriv(pstate, static_cast<Var *>(lfirst(l)), rte);
	return vars;
}

/* One field selection per live field of a row-valued expression. */
static List *
ExpandRowValueStar(ParseState *pstate, Node *expr, bool make_target_entry)
{
	if (IsA(expr, Var) && reinterpret_cast<Var *>(expr)->varattno == whole_row_column)
	{
		Var		   *var = reinterpret_cast<Var *>(expr);
		RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, static_cast<int>(var->varno),
													static_cast<int>(var->varlevelsup));

		return ExpandOneTableStar(pstate, rte, static_cast<int>(var->varlevelsup), var->location,
								  make_target_entry);
	}

	TupleDesc	tupleDesc = nullptr;

	resolve_row_literals(pstate, expr);
	if (IsA(expr, Var) && reinterpret_cast<Var *>(expr)->vartype == type_oid::record)
		tupleDesc = expandRecordVariable(pstate, reinterpret_cast<Var *>(expr), 0);
	else if (exprType(expr) == type_oid::record)
		tupleDesc = describe_record_expr(pstate, expr);
	else if (get_expr_result_type(expr, nullptr, &tupleDesc) != TYPEFUNC_COMPOSITE)
		tupleDesc = nullptr;
	if (tupleDesc == nullptr)
		tupleDesc = lookup_rowtype_tupdesc_copy(exprType(expr), exprTypmod(expr));

	List	   *result = NIL;

	for (int i = 0; i < tupleDesc->natts; i++)
	{
		const AttributeRecord *att = tupleDesc->attrs[i];

		if (att->attisdropped)
			continue;

		FieldSelect *fselect = makeNode(FieldSelect);

		fselect->arg = static_cast<Expr *>(copyObject(static_cast<void *>(expr)));
		fselect->fieldnum = static_cast<int16>(i + 1);
		fselect->resulttype = att->atttypid;
		fselect->resulttypmod = att->atttypmod;
		fselect->resultcollid = att->attcollation;
		if (make_target_entry)
			result = lappend(result,
							 makeTargetEntry(reinterpret_cast<Expr *>(fselect),
											 static_cast<int16>(pstate->next_result_number++),
											 pstrdup(att->attname), false));
		else
			result = lappend(result, fselect);
	}
	return result;
}

/* ---------------- record variables ---------------- */

/* The target list a query yields: its SELECT list or its RETURNING list. */
static List *
query_result_list(Query *query)
{
	return query->commandType == CMD_SELECT ? query->targetList : query->returningList;
}

/* The target list a WITH item yields. */
static List *
cte_result_list(CommonTableExpr *cte)
{
	return query_result_list(reinterpret_cast<Query *>(cte->ctequery));
}

/* The non-junk entry of a sub-select's or WITH item's list with that number. */
static TargetEntry *
result_entry(List *tlist, RangeTblEntry *rte, int attnum)
{
	TargetEntry *ste = get_tle_by_resno(tlist, static_cast<int16>(attnum));

	if (ste == nullptr || ste->resjunk)
	{
		elog(ERROR, "subquery %s does not have attribute %d", rte != nullptr ? rte->eref->aliasname : "", attnum);
		__builtin_unreachable();
	}
	return ste;
}

/* A descriptor of the columns of a whole-row reference. */
static TupleDesc
whole_row_descriptor(RangeTblEntry *rte, Var *var)
{
	List	   *names = NIL;
	List	   *vars = NIL;

	expandRTE(rte, static_cast<int>(var->varno), 0, var->location, false, &names, &vars);

	TupleDesc	tupleDesc = CreateTemplateTupleDesc(list_length(vars), false);
	ListElement *ln = list_head(names);
	ListElement *lv;
	int			i = 1;

	foreach(lv, vars)
	{
		Node	   *varnode = static_cast<Node *>(lfirst(lv));

		TupleDescInitEntry(tupleDesc, static_cast<AttrNumber>(i), strVal(lfirst(ln)),
						   exprType(varnode), exprTypmod(varnode), 0);
		TupleDescInitEntryCollation(tupleDesc, static_cast<AttrNumber>(i), exprCollation(varnode));
		ln = lnext(ln);
		i++;
	}
	return tupleDesc;
}

/*
 * A parse state for looking inside a query, below parent: its range table
 * and its WITH items, which its WITH references name.
 */
static ParseState
inner_state(ParseState *parent, Query *query)
{
	ParseState	state;

	memset(&state, 0, sizeof state);
	state.parent = parent;
	state.range_table = query->rtable;
	state.visible_ctes = query->cteList;
	return state;
}

/*
 * One step from a row-valued expression into a part of it: the field with
 * that number, or (0) an element of an array of rows.
 */
struct RecordStep
{
	int			field;
	const RecordStep *next;
};

static TupleDesc record_shape(ParseState *pstate, Node *expr, int levelsup, const RecordStep *steps);

/*
 * The one shape all the expressions give after the steps, or null when one
 * of them gives none or two differ.  Null constants carry no shape and are
 * passed over.
 */
static TupleDesc
common_record_shape(ParseState *pstate, List *exprs, int levelsup, const RecordStep *steps)
{
	TupleDesc	shape = nullptr;
	const ListElement *lc;

	foreach(lc, exprs)
	{
		Node	   *expr = static_cast<Node *>(lfirst(lc));

		if (IsA(expr, Const) && reinterpret_cast<Const *>(expr)->constisnull)
			continue;

		TupleDesc	one = record_shape(pstate, expr, levelsup, steps);

		if (one == nullptr || (shape != nullptr && !equalTupleDescs(shape, one)))
			return nullptr;
		if (shape == nullptr)
			shape = one;
	}
	return shape;
}

/* The members of a set operation tree, left to right. */
static void
set_operation_members(Node *node, List **members)
{
	if (IsA(node, RangeTblRef))
		*members = lappend(*members, node);
	else
	{
		auto	   *op = reinterpret_cast<SetOperationStmt *>(node);

		set_operation_members(op->larg, members);
		set_operation_members(op->rarg, members);
	}
}

/* Whether the expression is a column of the WITH query that is being defined (a recursive reference). */
static bool
reads_recursive_reference(Query *query, Node *expr)
{
	if (!IsA(expr, Var) || reinterpret_cast<Var *>(expr)->varlevelsup != 0)
		return false;

	const int	varno = static_cast<int>(reinterpret_cast<Var *>(expr)->varno);

	if (varno < 1 || varno > list_length(query->rtable))
		return false;

	const auto *rte = static_cast<const RangeTblEntry *>(list_nth(query->rtable, varno - 1));

	return rte->rtekind == RTE_CTE && rte->self_reference;
}

/*
 * The shape of column attnum of a query analysed just below parent (rte
 * names it in errors).  The column of a set operation is each member's
 * column: they must all give it the same shape, or it has none that can
 * be told (the rows it yields have the shapes of the members they come
 * from).  Null constants and a recursive WITH query's reference to itself
 * bring no shape of their own and are passed over.
 */
static TupleDesc
query_column_shape(ParseState *parent, Query *query, RangeTblEntry *rte, int attnum, const RecordStep *steps)
{
	ParseState	mypstate = inner_state(parent, query);

	if (query->setOperations == nullptr)
	{
		TargetEntry *ste = result_entry(query_result_list(query), rte, attnum);

		return record_shape(&mypstate, reinterpret_cast<Node *>(ste->expr), 0, steps);
	}

	List	   *members = NIL;
	TupleDesc	shape = nullptr;
	const ListElement *lc;

	set_operation_members(query->setOperations, &members);
	foreach(lc, members)
	{
		const int	rtindex = reinterpret_cast<RangeTblRef *>(lfirst(lc))->rtindex;
		auto	   *member = static_cast<RangeTblEntry *>(list_nth(query->rtable, rtindex - 1));
		Node	   *expr = reinterpret_cast<Node *>(result_entry(member->subquery->targetList, member, attnum)->expr);

		if ((IsA(expr, Const) && reinterpret_cast<Const *>(expr)->constisnull) ||
			reads_recursive_reference(member->subquery, expr))
			continue;

		TupleDesc	one = query_column_shape(&mypstate, member->subquery, member, attnum, steps);

		if (one == nullptr || (shape != nullptr && !equalTupleDescs(shape, one)))
			return nullptr;
		if (shape == nullptr)
			shape = one;
	}
	return shape;
}

/* The shape of column attnum of a range-table entry that a Var of level netlevelsup names. */
static TupleDesc
column_record_shape(ParseState *pstate, RangeTblEntry *rte, int attnum, int netlevelsup, const RecordStep *steps)
{
	switch (rte->rtekind)
	{
		case RTE_SUBQUERY:
			return query_column_shape(level_state(pstate, netlevelsup), rte->subquery, rte, attnum, steps);
		case RTE_JOIN:
		{
			Node	   *expr = static_cast<Node *>(list_nth(rte->joinaliasvars, attnum - 1));

			if (expr == nullptr)
			{
				elog(ERROR, "invalid varattno %d", attnum);
				__builtin_unreachable();
			}
			return record_shape(pstate, expr, netlevelsup, steps);
		}
		case RTE_CTE:
			if (!rte->self_reference)
			{
				CommonTableExpr *cte = GetCTEForRTE(pstate, rte, netlevelsup);
				int			defining = netlevelsup + static_cast<int>(rte->ctelevelsup);

				return query_column_shape(level_state(pstate, defining), reinterpret_cast<Query *>(cte->ctequery),
										  rte, attnum, steps);
			}
			return nullptr;
		case RTE_VALUES:
		{
			/* Every row of the list must give the column the same shape. */
			List	   *column = NIL;
			const ListElement *lc;

			foreach(lc, rte->values_lists)
				column = lappend(column, list_nth(static_cast<List *>(lfirst(lc)), attnum - 1));
			return common_record_shape(pstate, column, netlevelsup, steps);
		}
		default:
			return nullptr;
	}
}

/* The number of the first result column of a sub-select, 0 when it has none. */
static int
first_result_column(Query *query)
{
	const ListElement *lc;

	foreach(lc, query->targetList)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));

		if (!tle->resjunk)
			return tle->resno;
	}
	return 0;
}

/*
 * The row descriptor of what the steps reach from expr, an expression
 * analysed at levelsup levels above pstate, or null when it cannot be told.
 * A value of anonymous row type is followed to the expressions that make it:
 * row constructors (whose fields are f1, f2, ... or the names given),
 * columns of sub-selects, WITH queries, joins and VALUES lists, scalar and
 * ARRAY sub-selects, fields of rows, elements of arrays, and the branches of
 * CASE and COALESCE when they agree.  A registered row type or a function's
 * declared result gives the rest.
 */
static TupleDesc
record_shape(ParseState *pstate, Node *expr, int levelsup, const RecordStep *steps)
{
	check_stack_depth();
	if (expr == nullptr)
		return nullptr;

	switch (nodeTag(expr))
	{
		case T_Var:
		{
			Var		   *var = reinterpret_cast<Var *>(expr);
			int			netlevelsup = static_cast<int>(var->varlevelsup) + levelsup;
			RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, static_cast<int>(var->varno), netlevelsup);
			int			attnum = var->varattno;

			if (attnum == whole_row_column)
			{
				if (steps == nullptr)
					return whole_row_descriptor(rte, var);
				if (steps->field <= 0)
					return nullptr;
				attnum = steps->field;
				steps = steps->next;
			}
			if (rte->rtekind == RTE_RELATION || rte->rtekind == RTE_FUNCTION)
				break;
			return column_record_shape(pstate, rte, attnum, netlevelsup, steps);
		}
		case T_RowConstructorExpr:
		{
			auto	   *row = reinterpret_cast<RowConstructorExpr *>(expr);

			if (steps == nullptr)
				break;
			if (steps->field <= 0 || steps->field > list_length(row->args))
				return nullptr;
			return record_shape(pstate, static_cast<Node *>(list_nth(row->args, steps->field - 1)), levelsup,
								steps->next);
		}
		case T_FieldSelect:
		{
			auto	   *fselect = reinterpret_cast<FieldSelect *>(expr);
			const RecordStep step = {fselect->fieldnum, steps};

			return record_shape(pstate, reinterpret_cast<Node *>(fselect->arg), levelsup, &step);
		}
		case T_ArrayRef:
		{
			auto	   *aref = reinterpret_cast<ArrayRef *>(expr);

			/* Only the fetch of one element gives a row; a slice gives an array. */
			if (aref->refassgnexpr != nullptr || aref->reflowerindexpr != NIL)
				return nullptr;

			const RecordStep step = {0, steps};

			return record_shape(pstate, reinterpret_cast<Node *>(aref->refexpr), levelsup, &step);
		}
		case T_ArrayExpr:
		{
			auto	   *array = reinterpret_cast<ArrayExpr *>(expr);

			if (steps == nullptr || steps->field != 0)
				return nullptr;
			/* The elements of a multidimensional array are arrays in their turn. */
			return common_record_shape(pstate, array->elements, levelsup, array->multidims ? steps : steps->next);
		}
		case T_SubLink:
		{
			auto	   *sublink = reinterpret_cast<SubLink *>(expr);

			if (!IsA(sublink->subselect, Query))
				return nullptr;

			const RecordStep *rest;

			if (sublink->subLinkType == EXPR_SUBLINK)
				rest = steps;
			else if (sublink->subLinkType == ARRAY_SUBLINK && steps != nullptr && steps->field == 0)
				rest = steps->next;
			else
				return nullptr;

			Query	   *query = reinterpret_cast<Query *>(sublink->subselect);
			const int	column = first_result_column(query);

			if (column == 0)
				return nullptr;
			return query_column_shape(level_state(pstate, levelsup), query, nullptr, column, rest);
		}
		case T_CaseExpression:
			return common_record_shape(pstate, case_results(reinterpret_cast<CaseExpression *>(expr)), levelsup,
									   steps);
		case T_CoalesceExpression:
			return common_record_shape(pstate, reinterpret_cast<CoalesceExpression *>(expr)->args, levelsup, steps);
		default:
			break;
	}

	if (steps != nullptr)
		return nullptr;

	TupleDesc	tupleDesc = nullptr;

	if (get_expr_result_type(expr, nullptr, &tupleDesc) == TYPEFUNC_COMPOSITE)
		return tupleDesc;

	const Oid	type = exprType(expr);
	const int32 typmod = exprTypmod(expr);

	if ((type != type_oid::record || typmod >= 0) && type_is_rowtype(type))
		return lookup_rowtype_tupdesc_copy(type, typmod);
	return nullptr;
}

TupleDesc
describe_record_expr(ParseState *pstate, Node *expr)
{
	return record_shape(pstate, expr, 0, nullptr);
}

TupleDesc
expandRecordVariable(ParseState *pstate, Var *var, int levelsup)
{
	TupleDesc	tupleDesc = record_shape(pstate, reinterpret_cast<Node *>(var), levelsup, nullptr);

	/* A row whose shape nothing tells: the lookup raises the error of an unregistered record type. */
	if (tupleDesc == nullptr)
		tupleDesc = lookup_rowtype_tupdesc_copy(exprType(reinterpret_cast<Node *>(var)),
												exprTypmod(reinterpret_cast<Node *>(var)));
	return tupleDesc;
}

/* ---------------- origins of result columns ---------------- */

static void
markTargetListOrigin(ParseState *pstate, TargetEntry *tle, Var *var, int levelsup)
{
	/* A join's column leads through every join below it. */
	check_stack_depth();
	if (var == nullptr || !IsA(var, Var))
		return;

	int			netlevelsup = static_cast<int>(var->varlevelsup) + levelsup;
	RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, static_cast<int>(var->varno), netlevelsup);
	int			attnum = var->varattno;

	switch (rte->rtekind)
	{
		case RTE_RELATION:
			/* a whole-row reference has no column of origin */
			if (attnum != whole_row_column)
			{
				tle->resorigtbl = rte->relid;
				tle->resorigcol = static_cast<int16>(attnum);
			}
			break;
		case RTE_SUBQUERY:
			if (attnum != whole_row_column)
			{
				TargetEntry *ste = result_entry(rte->subquery->targetList, rte, attnum);

				tle->resorigtbl = ste->resorigtbl;
				tle->resorigcol = ste->resorigcol;
			}
			break;
		case RTE_JOIN:
			if (attnum != whole_row_column)
				markTargetListOrigin(pstate, tle,
									 static_cast<Var *>(list_nth(rte->joinaliasvars, attnum - 1)),
									 netlevelsup);
			break;
		case RTE_FUNCTION:
		case RTE_VALUES:
			break;
		case RTE_CTE:
			if (attnum != whole_row_column && !rte->self_reference)
			{
				CommonTableExpr *cte = GetCTEForRTE(pstate, rte, netlevelsup);
				TargetEntry *ste = result_entry(cte_result_list(cte), rte, attnum);

				tle->resorigtbl = ste->resorigtbl;
				tle->resorigcol = ste->resorigcol;
			}
			break;
	}
}

void
markTargetListOrigins(ParseState *pstate, List *targetlist)
{
	ListElement *l;

	foreach(l, targetlist)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(l));

		/* only a column has an origin: the call would return at once */
		if (tle->expr != nullptr && IsA(tle->expr, Var))
			markTargetListOrigin(pstate, tle, reinterpret_cast<Var *>(tle->expr), 0);
	}
}

/* ---------------- assignments of INSERT and UPDATE ---------------- */

Expr *
transformAssignedExpr(ParseState *pstate, Expr *expr, ParseExprKind exprKind, char *colname,
					  int attrno, List *indirection, int location)
{
	ParseExprKind sv_expr_kind = pstate->expression_kind;
	Relation	rd = pstate->target_relation;

	pstate->expression_kind = exprKind;
	if (attrno <= 0)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("cannot assign to system column \"%s\"", colname),
				 parser_errposition(pstate, location)));

	const AttributeRecord *att = RelationGetDescr(rd)->attrs[attrno - 1];
	Oid			attrtype = att->atttypid;
	int32		attrtypmod = att->atttypmod;
	Oid			attrcollation = att->attcollation;

	if (expr != nullptr && IsA(expr, SetToDefault))
	{
		SetToDefault *def = reinterpret_cast<SetToDefault *>(expr);

		def->typeId = attrtype;
		def->typeMod = attrtypmod;
		def->collation = attrcollation;
		if (indirection != NIL)
		{
			if (IsA(first_node(indirection), A_Indices))
				ereport(ERROR,
						(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						 errmsg("cannot set an array element to DEFAULT"),
						 parser_errposition(pstate, location)));
			else
				ereport(ERROR,
						(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						 errmsg("cannot set a subfield to DEFAULT"),
						 parser_errposition(pstate, location)));
		}
	}

	Oid			type_id = exprType(reinterpret_cast<Node *>(expr));
	Node	   *result;

	if (indirection != NIL)
	{
		/* The old value: nothing yet in INSERT, the column's value in UPDATE. */
		Node	   *colVar;

		if (pstate->analysing_insert)
			colVar = reinterpret_cast<Node *>(makeNullConst(attrtype, attrtypmod, attrcollation));
		else
			colVar = reinterpret_cast<Node *>(make_var(pstate, pstate->target_rte, attrno, location));
		result = transformAssignmentIndirection(pstate, colVar, colname, false, attrtype, attrtypmod,
												attrcollation, list_head(indirection),
												reinterpret_cast<Node *>(expr), location);
	}
	else
	{
		result = coerce_to_target_type(pstate, reinterpret_cast<Node *>(expr), type_id, attrtype,
									   attrtypmod, COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST, -1);
		if (result == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("column \"%s\" is of type %s but expression is of type %s", colname,
							format_type_be(attrtype), format_type_be(type_id)),
					 errhint("You will need to rewrite or cast the expression."),
					 parser_errposition(pstate, exprLocation(reinterpret_cast<Node *>(expr)))));
	}
	pstate->expression_kind = sv_expr_kind;
	return reinterpret_cast<Expr *>(result);
}

void
updateTargetListEntry(ParseState *pstate, TargetEntry *tle, char *colname, int attrno,
					  List *indirection, int location)
{
	tle->expr = transformAssignedExpr(pstate, tle->expr, PARSE_EXPR_UPDATE_TARGET, colname, attrno,
									  indirection, location);
	tle->resno = static_cast<int16>(attrno);
	tle->resname = colname;
}

/*
 * The value that assigns rhs at the place the indirection (from the given
 * cell on) points to inside a value of the target type; basenode is the
 * old value, or null for a placeholder of it.
 */
static Node *
transformAssignmentIndirection(ParseState *pstate, Node *basenode, const char *targetName,
							   bool targetIsArray, Oid targetTypeId, int32 targetTypMod,
							   Oid targetCollation, ListElement *indirection, Node *rhs,
							   int location)
{
	if (indirection != nullptr && basenode == nullptr)
	{
		CaseTestExpr *ctest = makeNode(CaseTestExpr);

		ctest->typeId = targetTypeId;
		ctest->typeMod = targetTypMod;
		ctest->collation = targetCollation;
		basenode = reinterpret_cast<Node *>(ctest);
	}

	List	   *subscripts = NIL;
	bool		isSlice = false;

	for (ListElement *i = indirection; i != nullptr; i = lnext(i))
	{
		Node	   *n = static_cast<Node *>(lfirst(i));

		if (IsA(n, A_Indices))
		{
			subscripts = lappend(subscripts, n);
			if (reinterpret_cast<A_Indices *>(n)->lidx != nullptr)
				isSlice = true;
			continue;
		}
		if (IsA(n, A_Star))
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("row expansion via \"*\" is not supported here"),
					 parser_errposition(pstate, location)));

		/* A field name: subscripts before it apply first. */
		if (subscripts != NIL)
			return transformAssignmentSubscripts(pstate, basenode, targetName, targetTypeId,
												 targetTypMod, targetCollation, subscripts, isSlice,
												 i, rhs, location);

		const char *field = strVal(n);
		Oid			typrelid = typeidTypeRelid(targetTypeId);

		if (!OidIsValid(typrelid))
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("cannot assign to field \"%s\" of column \"%s\" because its type %s is not a composite type",
							field, targetName, format_type_be(targetTypeId)),
					 parser_errposition(pstate, location)));

		AttrNumber	attnum = get_attnum(typrelid, field);

		if (attnum == no_such_column)
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_COLUMN),
					 errmsg("cannot assign to field \"%s\" of column \"%s\" because there is no such column in data type %s",
							field, targetName, format_type_be(targetTypeId)),
					 parser_errposition(pstate, location)));
		if (attnum < 0)
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_COLUMN),
					 errmsg("cannot assign to system column \"%s\"", field),
					 parser_errposition(pstate, location)));

		Oid			fieldTypeId;
		int32		fieldTypMod;
		Oid			fieldCollation;

		get_atttypetypmodcoll(typrelid, attnum, &fieldTypeId, &fieldTypMod, &fieldCollation);

		Node	   *newval = transformAssignmentIndirection(pstate, nullptr, field, false, fieldTypeId,
															fieldTypMod, fieldCollation, lnext(i), rhs,
															location);
		FieldStore *fstore = makeNode(FieldStore);

		fstore->arg = reinterpret_cast<Expr *>(basenode);
		fstore->newvals = lappend(NIL, newval);
		fstore->fieldnums = lappend_int(NIL, attnum);
		fstore->resulttype = targetTypeId;
		return reinterpret_cast<Node *>(fstore);
	}

	if (subscripts != NIL)
		return transformAssignmentSubscripts(pstate, basenode, targetName, targetTypeId, targetTypMod,
											 targetCollation, subscripts, isSlice, nullptr, rhs,
											 location);

	/* The place itself: the new value in the place's type. */
	Oid			rhs_type = exprType(rhs);
	Node	   *result = coerce_to_target_type(pstate, rhs, rhs_type, targetTypeId, targetTypMod,
											   COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST, -1);

	if (result == nullptr)
	{
		if (targetIsArray)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("array assignment to \"%s\" requires type %s but expression is of type %s",
							targetName, format_type_be(targetTypeId), format_type_be(rhs_type)),
					 errhint("You will need to rewrite or cast the expression."),
					 parser_errposition(pstate, location)));
		else
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("subfield \"%s\" is of type %s but expression is of type %s",
							targetName, format_type_be(targetTypeId), format_type_be(rhs_type)),
					 errhint("You will need to rewrite or cast the expression."),
					 parser_errposition(pstate, location)));
	}
	return result;
}

/* An assignment through array subscripts, then the rest of the indirection inside the element. */
static Node *
transformAssignmentSubscripts(ParseState *pstate, Node *basenode, const char *targetName,
							  Oid targetTypeId, int32 targetTypMod, Oid targetCollation,
							  List *subscripts, bool isSlice, ListElement *next_indirection,
							  Node *rhs, int location)
{
	Oid			arrayType = targetTypeId;
	int32		arrayTypMod = targetTypMod;
	Oid			elementTypeId = transformArrayType(&arrayType, &arrayTypMod);
	Oid			typeNeeded = isSlice ? arrayType : elementTypeId;
	/* A domain's collation is not its base array's; take the array type's then. */
	Oid			collationNeeded = arrayType == targetTypeId ? targetCollation : get_typcollation(arrayType);

	rhs = transformAssignmentIndirection(pstate, nullptr, targetName, true, typeNeeded, arrayTypMod,
										 collationNeeded, next_indirection, rhs, location);

	Node	   *result = reinterpret_cast<Node *>(transformArraySubscripts(pstate, basenode, arrayType,
																		  elementTypeId, arrayTypMod,
																		  subscripts, rhs));

	if (arrayType != targetTypeId)
	{
		Oid			resulttype = exprType(result);

		result = coerce_to_target_type(pstate, result, resulttype, targetTypeId, targetTypMod,
									   COERCION_ASSIGNMENT, COERCE_IMPLICIT_CAST, -1);
		if (result == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_CANNOT_COERCE),
					 errmsg("cannot cast type %s to %s", format_type_be(resulttype),
							format_type_be(targetTypeId)),
					 parser_errposition(pstate, location)));
	}
	return result;
}

List *
checkInsertTargets(ParseState *pstate, List *cols, List **attrnos)
{
	Relation	rd = pstate->target_relation;

	*attrnos = NIL;
	if (cols == NIL)
	{
		TupleDesc	desc = RelationGetDescr(rd);

		for (int i = 0; i < desc->natts; i++)
		{
			const AttributeRecord *att = desc->attrs[i];

			if (att->attisdropped)
				continue;

			ResTarget  *col = makeNode(ResTarget);

			col->name = pstrdup(att->attname);
			col->indirection = NIL;
			col->val = nullptr;
			col->location = -1;
			cols = lappend(cols, col);
			*attrnos = lappend_int(*attrnos, i + 1);
		}
		return cols;
	}

	/* Columns assigned whole, and columns assigned in part (fields, elements). */
	List	   *wholecols = NIL;
	List	   *partialcols = NIL;
	ListElement *l;

	foreach(l, cols)
	{
		ResTarget  *col = static_cast<ResTarget *>(lfirst(l));
		int			attrno = attnameAttNum(rd, col->name, false);

		if (attrno == no_such_column)
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_COLUMN),
					 errmsg("column \"%s\" of relation \"%s\" does not exist", col->name,
							RelationGetRelationName(rd)),
					 parser_errposition(pstate, col->location)));

		bool		repeated = list_member_int(wholecols, attrno) ||
			(col->indirection == NIL && list_member_int(partialcols, attrno));

		if (repeated)
			ereport(ERROR,
					(errcode(ERRCODE_DUPLICATE_COLUMN),
					 errmsg("column \"%s\" specified more than once", col->name),
					 parser_errposition(pstate, col->location)));
		if (col->indirection == NIL)
			wholecols = lappend_int(wholecols, attrno);
		else
			partialcols = list_append_unique_int(partialcols, attrno);
		*attrnos = lappend_int(*attrnos, attrno);
	}
	return cols;
}

/* ---------------- names of result columns ---------------- */

char *
FigureColname(Node *node)
{
	char	   *name = nullptr;

	(void) FigureColnameInternal(node, &name);
	return name != nullptr ? name : const_cast<char *>("?column?");
}

char *
FigureIndexColname(Node *node)
{
	char	   *name = nullptr;

	(void) FigureColnameInternal(node, &name);
	return name;
}

/* The last name part of a list that holds one. */
static char *
last_name_part(List *names)
{
	char	   *fname = nullptr;
	ListElement *l;

	foreach(l, names)
	{
		Node	   *item = static_cast<Node *>(lfirst(l));

		if (IsA(item, String))
			fname = strVal(item);
	}
	return fname;
}

/* Sets *name and gives its strength: 2 a strong name, 1 a weak one, 0 none. */
static int
name_as(char **name, const char *text, int strength)
{
	*name = const_cast<char *>(text);
	return strength;
}

static int
xml_expr_name(const XmlExpr *x, char **name)
{
	switch (x->op)
	{
		case IS_XMLCONCAT:
			return name_as(name, "xmlconcat", 2);
		case IS_XMLELEMENT:
			return name_as(name, "xmlelement", 2);
		case IS_XMLFOREST:
			return name_as(name, "xmlforest", 2);
		case IS_XMLPARSE:
			return name_as(name, "xmlparse", 2);
		case IS_XMLPI:
			return name_as(name, "xmlpi", 2);
		case IS_XMLROOT:
			return name_as(name, "xmlroot", 2);
		case IS_XMLSERIALIZE:
			return name_as(name, "xmlserialize", 2);
		case IS_DOCUMENT:
			break;
	}
	return 0;
}

static int
sublink_name(const SubLink *sublink, char **name)
{
	switch (sublink->subLinkType)
	{
		case EXISTS_SUBLINK:
			return name_as(name, "exists", 2);
		case ARRAY_SUBLINK:
			return name_as(name, "array", 2);
		case EXPR_SUBLINK:
			/* The sub-select's first column, once the sub-select is analysed. */
			if (sublink->subselect != nullptr && IsA(sublink->subselect, Query))
			{
				const Query *query = reinterpret_cast<const Query *>(sublink->subselect);

				if (query->targetList != NIL)
				{
					const TargetEntry *te = reinterpret_cast<const TargetEntry *>(first_node(query->targetList));

					if (te->resname != nullptr)
						return name_as(name, te->resname, 2);
				}
			}
			break;
		default:
			break;
	}
	return 0;
}

static int
FigureColnameInternal(Node *node, char **name)
{
	/* Casts and CASE defaults nest as deep as the query text makes them. */
	check_stack_depth();
	if (node == nullptr)
		return 0;

	switch (nodeTag(node))
	{
		case T_ColumnRef:
		{
			char	   *fname = last_name_part(reinterpret_cast<ColumnRef *>(node)->fields);

			return fname != nullptr ? name_as(name, fname, 2) : 0;
		}
		case T_A_Indirection:
		{
			A_Indirection *ind = reinterpret_cast<A_Indirection *>(node);
			char	   *fname = last_name_part(ind->indirection);

			if (fname != nullptr)
				return name_as(name, fname, 2);
			return FigureColnameInternal(ind->arg, name);
		}
		case T_FuncCall:
			return name_as(name, strVal(last_node(reinterpret_cast<FuncCall *>(node)->funcname)), 2);
		case T_A_Expr:
			if (reinterpret_cast<A_Expr *>(node)->kind == AEXPR_NULLIF)
				return name_as(name, "nullif", 2);
			break;
		case T_TypeCast:
		{
			TypeCast   *tc = reinterpret_cast<TypeCast *>(node);
			int			strength = FigureColnameInternal(tc->arg, name);

			if (strength <= 1 && tc->typeName != nullptr && tc->typeName->names != NIL)
				return name_as(name, strVal(last_node(tc->typeName->names)), 1);
			return strength;
		}
		case T_CollateClause:
			return FigureColnameInternal(reinterpret_cast<CollateClause *>(node)->arg, name);
		case T_SubLink:
			return sublink_name(reinterpret_cast<SubLink *>(node), name);
		case T_CaseExpression:
		{
			int			strength = FigureColnameInternal(
				reinterpret_cast<Node *>(reinterpret_cast<CaseExpression *>(node)->defresult), name);

			if (strength <= 1)
				return name_as(name, "case", 1);
			return strength;
		}
		case T_A_ArrayExpr:
			return name_as(name, "array", 2);
		case T_RowConstructorExpr:
			return name_as(name, "row", 2);
		case T_CoalesceExpression:
			return name_as(name, "coalesce", 2);
		case T_GreatestLeastExpr:
			return name_as(name, reinterpret_cast<GreatestLeastExpr *>(node)->op == IS_GREATEST
						   ? "greatest" : "least", 2);
		case T_XmlExpr:
			return xml_expr_name(reinterpret_cast<XmlExpr *>(node), name);
		case T_XmlSerialize:
			return name_as(name, "xmlserialize", 2);
		default:
			break;
	}
	return 0;
}
