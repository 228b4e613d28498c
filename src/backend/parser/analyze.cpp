/*
 * analyze.cpp
 *	  The door of semantic analysis: a raw statement from the grammar in, a
 *	  Query out.  The entry points make the top-level parse state (with the
 *	  caller's parameter types, fixed or deduced), turn SELECT ... INTO into
 *	  CREATE TABLE AS, dispatch each raw statement kind to its analysis and
 *	  wrap every other statement, untouched, in a utility Query that the
 *	  utility dispatcher analyses later.  This file also analyses SELECT,
 *	  stand-alone VALUES and UNION/INTERSECT/EXCEPT trees, and owns the
 *	  row-locking clauses (FOR UPDATE/SHARE) and the row marks they leave.
 */
#include "vortaq.h"

#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/var.h"
#include "parser/analyze.h"
#include "parser/parse_agg.h"
#include "parser/parse_clause.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_cte.h"
#include "parser/parse_oper.h"
#include "parser/parse_param.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "utils/acl.h"
#include "utils/errcodes.h"

post_parse_analyze_hook_type post_parse_analyze_hook = nullptr;

Query *
parse_analyze(Node *parseTree, const char *sourceText, Oid *paramTypes, int numParams)
{
	/* The top level's state lives only for this call: it is kept on the stack. */
	ParseState	top;
	ParseState *pstate = &top;

	init_parsestate(pstate, nullptr);

	Assert(sourceText != nullptr);
	pstate->source_text = sourceText;
	if (numParams > 0)
		parse_fixed_parameters(pstate, paramTypes, numParams);

	Query	   *query = transformTopLevelStmt(pstate, parseTree);

	if (post_parse_analyze_hook != nullptr)
		post_parse_analyze_hook(pstate, query);
	finish_parsestate(pstate);
	return query;
}

Query *
parse_analyze_varparams(Node *parseTree, const char *sourceText, Oid **paramTypes, int *numParams)
{
	ParseState *pstate = make_parsestate(nullptr);

	Assert(sourceText != nullptr);
	pstate->source_text = sourceText;
	parse_variable_parameters(pstate, paramTypes, numParams);

	Query	   *query = transformTopLevelStmt(pstate, parseTree);

	/* every parameter must have ended up with one type */
	check_variable_parameters(pstate, query);
	if (post_parse_analyze_hook != nullptr)
		post_parse_analyze_hook(pstate, query);
	free_parsestate(pstate);
	return query;
}

Query *
parse_sub_analyze(Node *parseTree, ParseState *parentParseState, CommonTableExpr *parentCTE,
				  bool locked_from_parent)
{
	ParseState *pstate = make_parsestate(parentParseState);

	pstate->owning_cte = parentCTE;
	pstate->locked_by_parent = locked_from_parent;

	Query	   *query = transformStmt(pstate, parseTree);

	free_parsestate(pstate);
	return query;
}

Query *
transformTopLevelStmt(ParseState *pstate, Node *parseTree)
{
	if (IsA(parseTree, SelectStmt))
	{
		/* only the leftmost simple SELECT of set operations may carry INTO */
		SelectStmt *stmt = (SelectStmt *) parseTree;

		while (stmt != nullptr && stmt->op != SETOP_NONE)
			stmt = stmt->larg;
		Assert(stmt != nullptr && IsA(stmt, SelectStmt) && stmt->larg == nullptr);

		if (stmt->intoClause != nullptr)
		{
			CreateTableAsStmt *ctas = makeNode(CreateTableAsStmt);

			ctas->query = parseTree;
			ctas->into = stmt->intoClause;
			ctas->object_type = OBJECT_TABLE;
			ctas->from_select_into = true;

			/* the INTO belongs to the new statement now, not to the query */
			stmt->intoClause = nullptr;
			parseTree = (Node *) ctas;
		}
	}
	return transformStmt(pstate, parseTree);
}

Query *
transformStmt(ParseState *pstate, Node *parseTree)
{
	/* sub-selects nest the analysis of statements as deep as the user writes them */
	check_stack_depth();

	Query	   *result;

	switch (nodeTag(parseTree))
	{
		case T_InsertStmt:
			result = transformInsertStmt(pstate, (InsertStmt *) parseTree);
			break;
		case T_DeleteFromStmt:
			result = transformDeleteCommand(pstate, (DeleteFromStmt *) parseTree);
			break;
		case T_UpdateStmt:
			result = transformUpdateStmt(pstate, (UpdateStmt *) parseTree);
			break;
		case T_SelectStmt:
			{
				SelectStmt *n = (SelectStmt *) parseTree;

				/* VALUES is tested first: a VALUES list is never a set operation */
				if (n->valuesLists != NIL)
					result = transformValuesClause(pstate, n);
				else if (n->op == SETOP_NONE)
					result = transformSelectStmt(pstate, n);
				else
					result = transformSetOperationStmt(pstate, n);
			}
			break;
		case T_ExplainQueryStmt:
			result = transformExplainCommand(pstate, (ExplainQueryStmt *) parseTree);
			break;
		case T_CreateTableAsStmt:
			result = transformCreateTableAsStmt(pstate, (CreateTableAsStmt *) parseTree);
			break;
		case T_DeclareCursorStmt:
			result = transformDeclareCursorStmt(pstate, (DeclareCursorStmt *) parseTree);
			break;
		default:
			/* analysed later by the utility dispatcher, from the raw statement */
			result = makeNode(Query);
			result->commandType = CMD_UTILITY;
			result->utilityStmt = parseTree;
			break;
	}

	if (result->commandType != CMD_UTILITY)
		resolve_query_row_literals(pstate, result);
	result->querySource = QSRC_ORIGINAL;
	result->canSetTag = true;
	return result;
}

bool
analyze_requires_snapshot(Node *parseTree)
{
	switch (nodeTag(parseTree))
	{
		case T_InsertStmt:
		case T_DeleteFromStmt:
		case T_UpdateStmt:
		case T_SelectStmt:
		case T_ExplainQueryStmt:
		case T_CreateTableAsStmt:
		case T_DeclareCursorStmt:
			return true;
		default:
			return false;
	}
}

/* The first element of a non-empty list. */
static void *
first_of(const List *list)
{
	Assert(list != NIL);
	return lfirst(list_head(list));
}

/* The range-table entry at a position counted from 1. */
static RangeTblEntry *
rte_at(List *rtable, int rtindex)
{
	return static_cast<RangeTblEntry *>(list_nth(rtable, rtindex - 1));
}

/*
 * The WITH step that opens the analysis of every statement with a WITH
 * clause: the analysed item list and the two flags it decides.
 */
void
transformWithStep(ParseState *pstate, Query *qry, WithClause *withClause)
{
	if (withClause == nullptr)
		return;
	qry->hasRecursive = withClause->recursive;
	qry->cteList = transformWithClause(pstate, withClause);
	qry->hasModifyingCTE = pstate->has_modifying_cte;
}

/* The refusal of an INTO that is not at the top of the statement. */
[[noreturn]] static void
refuse_into_here(ParseState *pstate, IntoClause *into)
{
	ereport(ERROR,
			(errcode(ERRCODE_SYNTAX_ERROR),
			 errmsg("SELECT ... INTO is not allowed here"),
			 parser_errposition(pstate, into->rel != nullptr ? into->rel->location : -1)));
	__builtin_unreachable();
}

Query *
transformSelectStmt(ParseState *pstate, SelectStmt *stmt)
{
	Query	   *qry = makeNode(Query);

	qry->commandType = CMD_SELECT;
	transformWithStep(pstate, qry, stmt->withClause);

	if (stmt->intoClause != nullptr)
		refuse_into_here(pstate, stmt->intoClause);

	/* FROM analysis asks whether a relation it opens is locked */
	pstate->raw_locking_clauses = stmt->lockingClause;
	/* the window functions of the target list look their windows up here */
	pstate->raw_windows = stmt->windowClause;

	transformFromClause(pstate, stmt->fromClause);

	qry->targetList = transformTargetList(pstate, stmt->targetList, PARSE_EXPR_SELECT_TARGET);
	markTargetListOrigins(pstate, qry->targetList);

	/*
	 * Each clause's transform below gives NIL or null for an absent clause
	 * and does nothing else, so a bare SELECT skips the calls (the Query
	 * came zeroed).
	 */
	Node	   *qual = nullptr;

	if (stmt->whereClause != nullptr)
		qual = transformWhereClause(pstate, stmt->whereClause, PARSE_EXPR_WHERE, "WHERE");
	if (stmt->havingClause != nullptr)
		qry->havingQual = transformWhereClause(pstate, stmt->havingClause, PARSE_EXPR_HAVING,
											   "HAVING");

	/* ORDER BY first: it may add junk entries that GROUP BY and DISTINCT then find */
	if (stmt->sortClause != NIL)
		qry->sortClause = transformSortClause(pstate, stmt->sortClause, &qry->targetList,
											  PARSE_EXPR_ORDER_BY, true, false);
	if (stmt->groupClause != NIL)
		qry->groupClause = transformGroupClause(pstate, stmt->groupClause, &qry->targetList,
												qry->sortClause, PARSE_EXPR_GROUP_BY, false);

	if (stmt->distinctClause == NIL)
	{
		qry->distinctClause = NIL;
		qry->hasDistinctOn = false;
	}
	else if (first_of(stmt->distinctClause) == nullptr)
	{
		/* plain DISTINCT: the grammar leaves a list holding one null */
		qry->distinctClause = transformDistinctClause(pstate, &qry->targetList, qry->sortClause,
													  false);
		qry->hasDistinctOn = false;
	}
	else
	{
		qry->distinctClause = transformDistinctOnClause(pstate, stmt->distinctClause,
														&qry->targetList, qry->sortClause);
		qry->hasDistinctOn = true;
	}

	if (stmt->limitOffset != nullptr)
		qry->limitOffset = transformLimitClause(pstate, stmt->limitOffset, PARSE_EXPR_OFFSET,
												"OFFSET");
	if (stmt->limitCount != nullptr)
		qry->limitCount = transformLimitClause(pstate, stmt->limitCount, PARSE_EXPR_LIMIT,
											   "LIMIT");

	/* every window function has been seen: the definitions are complete now */
	if (pstate->raw_windows != NIL)
		qry->windowClause = transformWindowDefinitions(pstate, pstate->raw_windows,
													   &qry->targetList);

	qry->rtable = pstate->range_table;
	qry->jointree = makeFromExpr(pstate->join_list, qual);
	qry->hasSubLinks = pstate->has_sublinks;
	qry->hasWindowFuncs = pstate->has_window_funcs;
	qry->hasAggs = pstate->has_aggs;
	if (pstate->has_aggs || qry->groupClause != NIL || qry->havingQual != nullptr)
		parseCheckAggregates(pstate, qry);

	ListElement *l;

	foreach(l, stmt->lockingClause)
		transformLockingClause(pstate, qry, static_cast<LockingClause *>(lfirst(l)), false);

	assign_query_collations(pstate, qry);
	return qry;
}

/*
 * The common collation of a VALUES column, conflicts allowed.  Columns,
 * constants and parameters keep the collation they were made with, so the
 * collation walk over items of those kinds alone changes none of them, and
 * when they all have one collation (or none) it is the column's: such a
 * column is answered without the walk.
 */
static Oid
values_column_collation(ParseState *pstate, List *column)
{
	const Oid	first = exprCollation(static_cast<const Node *>(first_of(column)));
	const ListElement *cell;

	foreach(cell, column)
	{
		const Node *item = static_cast<const Node *>(lfirst(cell));

		if (!(IsA(item, Const) || IsA(item, Var) || IsA(item, Param)) || exprCollation(item) != first)
			return select_common_collation(pstate, column, true);
	}
	return first;
}

Query *
transformValuesClause(ParseState *pstate, SelectStmt *stmt)
{
	Query	   *qry = makeNode(Query);

	qry->commandType = CMD_SELECT;
	transformWithStep(pstate, qry, stmt->withClause);

	/* analyse each row */
	int			ncolumns = -1;
	List	   *rows = NIL;
	ListElement *lc;

	foreach(lc, stmt->valuesLists)
	{
		List	   *rawrow = static_cast<List *>(lfirst(lc));
		List	   *row = transformExpressionList(pstate, rawrow, PARSE_EXPR_VALUES);

		if (ncolumns < 0)
			ncolumns = list_length(row);
		else if (ncolumns != list_length(row))
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("VALUES lists must all be the same length"),
					 parser_errposition(pstate, exprLocation((Node *) rawrow))));

		ListElement *lc2;

		foreach(lc2, row)
		{
			Node	   *col = static_cast<Node *>(lfirst(lc2));

			if (IsA(col, SetToDefault))
				ereport(ERROR,
						(errcode(ERRCODE_SYNTAX_ERROR),
						 errmsg("DEFAULT can only appear in a VALUES list within INSERT"),
						 parser_errposition(pstate, exprLocation(col))));
		}
		rows = lappend(rows, row);
	}

	/*
	 * Each column: the common type of its items, each coerced to it in its
	 * row, then the column's collation.  The rows are walked side by side,
	 * a cursor per row on the cell of the current column (on the stack for
	 * a few rows).  One list holds the items of the current column, its
	 * cells refilled for each column: the type and collation choices only
	 * read it.  A single row of a single column is that list already.
	 */
	constexpr int kCursorsOnStack = 8;
	ListElement *stack_cursors[kCursorsOnStack];
	const int	nrows = list_length(rows);
	ListElement **cursors = nrows <= kCursorsOnStack
		? stack_cursors : palloc_array<ListElement *>(static_cast<Size>(nrows));
	int			r = 0;
	List	   *collations = NIL;
	List	   *column = nrows == 1 && ncolumns == 1 ? static_cast<List *>(first_of(rows)) : NIL;

	foreach(lc, rows)
		cursors[r++] = list_head(static_cast<List *>(lfirst(lc)));
	for (int i = 0; i < ncolumns; i++)
	{
		if (column == NIL)
		{
			for (r = 0; r < nrows; r++)
				column = lappend(column, lfirst(cursors[r]));
		}
		else
		{
			ListElement *cell = list_head(column);

			for (r = 0; r < nrows; r++, cell = lnext(cell))
				lfirst(cell) = lfirst(cursors[r]);
		}

		Oid			coltype = select_common_type(pstate, column, "VALUES", nullptr);
		ListElement *item = list_head(column);

		for (r = 0; r < nrows; r++)
		{
			Node	   *coerced = coerce_to_common_type(pstate, static_cast<Node *>(lfirst(item)),
														coltype, "VALUES");

			lfirst(item) = coerced;
			lfirst(cursors[r]) = coerced;
			cursors[r] = lnext(cursors[r]);
			item = lnext(item);
		}
		/* an implicit-collation conflict leaves the column without a collation */
		collations = lappend_oid(collations, values_column_collation(pstate, column));
	}

	List	   *exprsLists = rows;

	/* rows that read columns of this level's earlier entries make the entry lateral */
	bool		lateral = pstate->range_table != NIL &&
		contain_vars_of_level((Node *) exprsLists, 0);

	RangeTblEntry *rte = addRangeTableEntryForValues(pstate, exprsLists, collations, nullptr,
													 lateral, true);

	/*
	 * The entry's name-space item is read only by the clauses analysed
	 * after it here (ORDER BY, OFFSET, LIMIT), whose expressions may name
	 * its columns; the rows and the WITH items are analysed already, and
	 * the name space goes with this state.  Without those clauses nothing
	 * would ever read the item, so none is made.
	 */
	const bool	names_read_later = stmt->sortClause != NIL || stmt->limitOffset != nullptr ||
		stmt->limitCount != nullptr;

	addRTEtoQuery(pstate, rte, true, names_read_later, names_read_later);

	int			rtindex = list_length(pstate->range_table);

	Assert(rte == rte_at(pstate->range_table, rtindex));
	qry->targetList = expandRelAttrs(pstate, rte, rtindex, 0, -1);

	qry->sortClause = transformSortClause(pstate, stmt->sortClause, &qry->targetList,
										  PARSE_EXPR_ORDER_BY, true, false);
	qry->limitOffset = transformLimitClause(pstate, stmt->limitOffset, PARSE_EXPR_OFFSET,
											"OFFSET");
	qry->limitCount = transformLimitClause(pstate, stmt->limitCount, PARSE_EXPR_LIMIT, "LIMIT");

	if (stmt->lockingClause != NIL)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("%s cannot be applied to VALUES",
						LCS_asString(static_cast<LockingClause *>(first_of(stmt->lockingClause))
									 ->strength))));

	qry->rtable = pstate->range_table;
	qry->jointree = makeFromExpr(pstate->join_list, nullptr);
	qry->hasSubLinks = pstate->has_sublinks;

	assign_query_collations(pstate, qry);
	return qry;
}

/* The leftmost leaf's range-table index under a set-operation node. */
static int
leftmost_leaf_rtindex(Node *node)
{
	while (node != nullptr && IsA(node, SetOperationStmt))
		node = ((SetOperationStmt *) node)->larg;
	Assert(node != nullptr && IsA(node, RangeTblRef));
	return ((RangeTblRef *) node)->rtindex;
}

/* The name of a result column, copied (a leaf's columns are always named). */
static char *
copy_column_name(const TargetEntry *tle)
{
	return pstrdup(tle->resname != nullptr ? tle->resname : "?column?");
}

Query *
transformSetOperationStmt(ParseState *pstate, SelectStmt *stmt)
{
	Query	   *qry = makeNode(Query);

	qry->commandType = CMD_SELECT;

	/* only the leftmost simple SELECT may carry INTO, and only at the top */
	SelectStmt *leftmostSelect = stmt->larg;

	while (leftmostSelect != nullptr && leftmostSelect->op != SETOP_NONE)
		leftmostSelect = leftmostSelect->larg;
	Assert(leftmostSelect != nullptr && IsA(leftmostSelect, SelectStmt) &&
		   leftmostSelect->larg == nullptr);
	if (leftmostSelect->intoClause != nullptr)
		refuse_into_here(pstate, leftmostSelect->intoClause);

	/* the top's own clauses belong to the whole; without them the top is an inner node */
	List	   *sortClause = stmt->sortClause;
	Node	   *limitOffset = stmt->limitOffset;
	Node	   *limitCount = stmt->limitCount;
	List	   *lockingClause = stmt->lockingClause;
	WithClause *withClause = stmt->withClause;

	stmt->sortClause = NIL;
	stmt->limitOffset = nullptr;
	stmt->limitCount = nullptr;
	stmt->lockingClause = NIL;
	stmt->withClause = nullptr;

	if (lockingClause != NIL)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("%s is not allowed with UNION/INTERSECT/EXCEPT",
						LCS_asString(static_cast<LockingClause *>(first_of(lockingClause))
									 ->strength))));

	transformWithStep(pstate, qry, withClause);

	qry->setOperations = transformSetOperationTree(pstate, stmt, true, nullptr);

	/* the result columns: Vars of the leftmost leaf's entry, typed as the top node says */
	SetOperationStmt *sostmt = (SetOperationStmt *) qry->setOperations;

	Assert(sostmt != nullptr && IsA(sostmt, SetOperationStmt));

	int			leftmostRTI = leftmost_leaf_rtindex(qry->setOperations);
	Query	   *leftmostQuery = rte_at(pstate->range_table, leftmostRTI)->subquery;

	Assert(leftmostQuery != nullptr);

	List	   *targetvars = NIL;
	List	   *targetnames = NIL;
	ListElement *left_tlist = list_head(leftmostQuery->targetList);
	ListElement *lct = list_head(sostmt->colTypes);
	ListElement *lcm = list_head(sostmt->colTypmods);
	ListElement *lcc = list_head(sostmt->colCollations);

	for (; lct != nullptr; lct = lnext(lct), lcm = lnext(lcm), lcc = lnext(lcc))
	{
		/* junk columns of a parenthesised leaf's ORDER BY come last and are no results */
		while (left_tlist != nullptr && static_cast<TargetEntry *>(lfirst(left_tlist))->resjunk)
			left_tlist = lnext(left_tlist);
		Assert(left_tlist != nullptr);

		TargetEntry *lefttle = static_cast<TargetEntry *>(lfirst(left_tlist));
		char	   *colName = copy_column_name(lefttle);
		Var		   *var = makeVar(static_cast<uint32>(leftmostRTI), lefttle->resno,
								  lfirst_oid(lct), lfirst_int(lcm), lfirst_oid(lcc), 0);

		var->location = exprLocation((Node *) lefttle->expr);

		TargetEntry *tle = makeTargetEntry((Expr *) var,
										   static_cast<int16>(pstate->next_result_number++),
										   colName, false);

		qry->targetList = lappend(qry->targetList, tle);
		targetvars = lappend(targetvars, var);
		targetnames = lappend(targetnames, makeString(colName));
		left_tlist = lnext(left_tlist);
	}

	/*
	 * ORDER BY sees the result columns only: through a join entry over them
	 * alone in an empty name space, dropped again afterwards.
	 */
	int			sv_rtable_length = list_length(pstate->range_table);
	RangeTblEntry *jrte = addRangeTableEntryForJoin(pstate, targetnames, JOIN_INNER, targetvars,
													nullptr, false);
	List	   *sv_name_space = pstate->name_space;

	pstate->name_space = NIL;
	addRTEtoQuery(pstate, jrte, false, false, true);

	int			tllen = list_length(qry->targetList);

	qry->sortClause = transformSortClause(pstate, sortClause, &qry->targetList,
										  PARSE_EXPR_ORDER_BY, false, false);

	pstate->name_space = sv_name_space;
	pstate->range_table = list_truncate(pstate->range_table, sv_rtable_length);

	if (tllen != list_length(qry->targetList))
	{
		TargetEntry *added = static_cast<TargetEntry *>(list_nth(qry->targetList, tllen));

		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("invalid UNION/INTERSECT/EXCEPT ORDER BY clause"),
				 errdetail("Only result column names can be used, not expressions or functions."),
				 errhint("Add the expression/function to every SELECT, or move the UNION into a FROM clause."),
				 parser_errposition(pstate, exprLocation((Node *) added->expr))));
	}

	qry->limitOffset = transformLimitClause(pstate, limitOffset, PARSE_EXPR_OFFSET, "OFFSET");
	qry->limitCount = transformLimitClause(pstate, limitCount, PARSE_EXPR_LIMIT, "LIMIT");

	qry->rtable = pstate->range_table;
	qry->jointree = makeFromExpr(pstate->join_list, nullptr);
	qry->hasSubLinks = pstate->has_sublinks;
	qry->hasWindowFuncs = pstate->has_window_funcs;
	qry->hasAggs = pstate->has_aggs;
	if (pstate->has_aggs)
		parseCheckAggregates(pstate, qry);

	assign_query_collations(pstate, qry);
	return qry;
}

/*
 * The output columns of the recursive WITH item this set operation
 * defines, fixed from its non-recursive left operand before the right one
 * (which refers to the item) is analysed: the left result expressions
 * under the leftmost leaf's column names.
 */
static void
setRecursiveTermColumns(ParseState *pstate, Node *larg, List *nrtargetlist)
{
	int			leftmostRTI = leftmost_leaf_rtindex(larg);
	Query	   *leftmostQuery = rte_at(pstate->range_table, leftmostRTI)->subquery;
	List	   *targetList = NIL;
	ListElement *left_tlist = list_head(leftmostQuery->targetList);
	int16		next_resno = 1;
	ListElement *l;

	foreach(l, nrtargetlist)
	{
		TargetEntry *nrtle = static_cast<TargetEntry *>(lfirst(l));

		Assert(left_tlist != nullptr);

		TargetEntry *lefttle = static_cast<TargetEntry *>(lfirst(left_tlist));

		targetList = lappend(targetList, makeTargetEntry(nrtle->expr, next_resno++,
														 copy_column_name(lefttle), false));
		left_tlist = lnext(left_tlist);
	}
	analyzeCTETargetList(pstate, pstate->owning_cte, targetList);
}

Node *
transformSetOperationTree(ParseState *pstate, SelectStmt *stmt, bool isTopLevel,
						  List **targetlist)
{
	Assert(stmt != nullptr && IsA(stmt, SelectStmt));

	/* the tree comes from the user and may be deep */
	check_stack_depth();

	if (stmt->intoClause != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("INTO is only allowed on first SELECT of UNION/INTERSECT/EXCEPT"),
				 parser_errposition(pstate, stmt->intoClause->rel != nullptr
									? stmt->intoClause->rel->location : -1)));
	if (stmt->lockingClause != NIL)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("%s is not allowed with UNION/INTERSECT/EXCEPT",
						LCS_asString(static_cast<LockingClause *>(first_of(stmt->lockingClause))
									 ->strength))));

	/* a parenthesised set operation with clauses of its own is analysed whole, as a leaf */
	bool		isLeaf;

	if (stmt->op == SETOP_NONE)
	{
		Assert(stmt->larg == nullptr && stmt->rarg == nullptr);
		isLeaf = true;
	}
	else
	{
		Assert(stmt->larg != nullptr && stmt->rarg != nullptr);
		isLeaf = stmt->sortClause != NIL || stmt->limitOffset != nullptr ||
			stmt->limitCount != nullptr || stmt->lockingClause != NIL ||
			stmt->withClause != nullptr;
	}

	if (isLeaf)
	{
		Query	   *selectQuery = parse_sub_analyze((Node *) stmt, pstate, nullptr, false);

		/* a member is not a sub-select: it may not see the other entries of this level */
		if (pstate->name_space != NIL && contain_vars_of_level((Node *) selectQuery, 1))
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
					 errmsg("UNION/INTERSECT/EXCEPT member statement cannot refer to other relations of same query level"),
					 parser_errposition(pstate, locate_var_of_level((Node *) selectQuery, 1))));

		if (targetlist != nullptr)
		{
			ListElement *l;

			*targetlist = NIL;
			foreach(l, selectQuery->targetList)
			{
				TargetEntry *tle = static_cast<TargetEntry *>(lfirst(l));

				if (!tle->resjunk)
					*targetlist = lappend(*targetlist, tle);
			}
		}

		char		selectName[32];

		snprintf(selectName, sizeof(selectName), "*SELECT* %d",
				 list_length(pstate->range_table) + 1);
		addRangeTableEntryForSubquery(pstate, selectQuery, makeAlias(selectName, NIL), false,
									  false);

		RangeTblRef *rtr = makeNode(RangeTblRef);

		rtr->rtindex = list_length(pstate->range_table);
		return (Node *) rtr;
	}

	const char *context = stmt->op == SETOP_UNION ? "UNION"
		: stmt->op == SETOP_INTERSECT ? "INTERSECT" : "EXCEPT";
	SetOperationStmt *op = makeNode(SetOperationStmt);

	op->op = stmt->op;
	op->all = stmt->all;

	List	   *ltargetlist = NIL;
	List	   *rtargetlist = NIL;

	op->larg = transformSetOperationTree(pstate, stmt->larg, false, &ltargetlist);

	/* the right side of a recursive item reads the item: its columns are fixed first */
	if (isTopLevel && pstate->owning_cte != nullptr && pstate->owning_cte->cterecursive)
		setRecursiveTermColumns(pstate, op->larg, ltargetlist);

	op->rarg = transformSetOperationTree(pstate, stmt->rarg, false, &rtargetlist);

	if (list_length(ltargetlist) != list_length(rtargetlist))
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("each %s query must have the same number of columns", context),
				 parser_errposition(pstate, exprLocation((Node *) rtargetlist))));

	if (targetlist != nullptr)
		*targetlist = NIL;

	bool		union_all = op->op == SETOP_UNION && op->all;
	ListElement *ltl = list_head(ltargetlist);
	ListElement *rtl = list_head(rtargetlist);

	for (; ltl != nullptr; ltl = lnext(ltl), rtl = lnext(rtl))
	{
		TargetEntry *ltle = static_cast<TargetEntry *>(lfirst(ltl));
		TargetEntry *rtle = static_cast<TargetEntry *>(lfirst(rtl));
		Node	   *lcolnode = (Node *) ltle->expr;
		Node	   *rcolnode = (Node *) rtle->expr;
		Oid			lcoltype = exprType(lcolnode);
		Oid			rcoltype = exprType(rcolnode);
		int32		lcoltypmod = exprTypmod(lcolnode);
		int32		rcoltypmod = exprTypmod(rcolnode);
		Node	   *bestexpr = nullptr;
		Oid			rescoltype = select_common_type(pstate,
												   lappend(lappend(NIL, lcolnode), rcolnode),
												   context, &bestexpr);
		int			bestlocation = exprLocation(bestexpr);
		int32		rescoltypmod = (lcoltype == rcoltype && lcoltypmod == rcoltypmod)
			? lcoltypmod : -1;

		/*
		 * A typed side is coerced only to prove that it can be; the coercion
		 * of an untyped constant or parameter replaces it in its member, so
		 * that the member yields the common type.  Other untyped expressions
		 * are left as they are.
		 */
		if (lcoltype != type_oid::unknown)
			lcolnode = coerce_to_common_type(pstate, lcolnode, rescoltype, context);
		else if (IsA(lcolnode, Const) || IsA(lcolnode, Param))
		{
			lcolnode = coerce_to_common_type(pstate, lcolnode, rescoltype, context);
			ltle->expr = (Expr *) lcolnode;
		}
		if (rcoltype != type_oid::unknown)
			rcolnode = coerce_to_common_type(pstate, rcolnode, rescoltype, context);
		else if (IsA(rcolnode, Const) || IsA(rcolnode, Param))
		{
			rcolnode = coerce_to_common_type(pstate, rcolnode, rescoltype, context);
			rtle->expr = (Expr *) rcolnode;
		}

		/* only UNION ALL can do without a collation where the sides conflict */
		Oid			rescolcoll = select_common_collation(pstate,
														 lappend(lappend(NIL, lcolnode), rcolnode),
														 union_all);

		op->colTypes = lappend_oid(op->colTypes, rescoltype);
		op->colTypmods = lappend_int(op->colTypmods, rescoltypmod);
		op->colCollations = lappend_oid(op->colCollations, rescolcoll);

		/* every operation but UNION ALL compares rows: each column needs its equality */
		if (!union_all)
		{
			SortGroupClause *grpcl = makeNode(SortGroupClause);
			Oid			sortop = InvalidOid;
			Oid			eqop = InvalidOid;
			bool		hashable = false;
			ErrorPositionCallbackState pcbstate;

			setup_parser_errposition_callback(&pcbstate, pstate, bestlocation);
			get_sort_group_operators(rescoltype, false, true, false, &sortop, &eqop, nullptr,
									 &hashable);
			cancel_parser_errposition_callback(&pcbstate);

			grpcl->tleSortGroupRef = 0;
			grpcl->eqop = eqop;
			grpcl->sortop = sortop;
			grpcl->nulls_first = false;
			grpcl->hashable = hashable;
			op->groupClauses = lappend(op->groupClauses, grpcl);
		}

		/* the node's own result column: a placeholder of its type for the level above */
		if (targetlist != nullptr)
		{
			SetToDefault *rescolnode = makeNode(SetToDefault);

			rescolnode->typeId = rescoltype;
			rescolnode->typeMod = rescoltypmod;
			rescolnode->collation = rescolcoll;
			rescolnode->location = bestlocation;
			*targetlist = lappend(*targetlist,
								  makeTargetEntry((Expr *) rescolnode, 0, nullptr, false));
		}
	}

	return (Node *) op;
}

const char *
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

void
CheckSelectLocking(Query *qry, LockClauseStrength strength)
{
	if (qry->setOperations != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("%s is not allowed with UNION/INTERSECT/EXCEPT", LCS_asString(strength))));
	if (qry->distinctClause != NIL)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("%s is not allowed with DISTINCT clause", LCS_asString(strength))));
	if (qry->groupClause != NIL)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("%s is not allowed with GROUP BY clause", LCS_asString(strength))));
	if (qry->havingQual != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("%s is not allowed with HAVING clause", LCS_asString(strength))));
	if (qry->hasAggs)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("%s is not allowed with aggregate functions", LCS_asString(strength))));
	if (qry->hasWindowFuncs)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("%s is not allowed with window functions", LCS_asString(strength))));
	if (expression_returns_set((Node *) qry->targetList))
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("%s is not allowed with set-returning functions in the target list",
						LCS_asString(strength))));
}

/*
 * Marks one relation or sub-select entry for a locking clause: a relation
 * also needs the UPDATE right, a sub-select passes the lock on to every
 * relation inside it.  Other entry kinds are refused when named
 * (refname non-null) and skipped otherwise.
 */
static void
lock_range_table_entry(ParseState *pstate, Query *qry, RangeTblEntry *rte, int rtindex,
					   LockingClause *lc, LockingClause *allrels, bool pushedDown,
					   const char *refname, int location)
{
	switch (rte->rtekind)
	{
		case RTE_RELATION:
			applyLockingClause(qry, static_cast<uint32>(rtindex), lc->strength, lc->noWait,
							   pushedDown);
			rte->requiredPerms |= ACL_UPDATE;
			return;
		case RTE_SUBQUERY:
			applyLockingClause(qry, static_cast<uint32>(rtindex), lc->strength, lc->noWait,
							   pushedDown);
			transformLockingClause(pstate, rte->subquery, allrels, true);
			return;
		default:
			break;
	}
	if (refname == nullptr)
		return;

	const char *strength = LCS_asString(lc->strength);

	switch (rte->rtekind)
	{
		case RTE_JOIN:
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("%s cannot be applied to a join", strength),
					 parser_errposition(pstate, location)));
			break;
		case RTE_FUNCTION:
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("%s cannot be applied to a function", strength),
					 parser_errposition(pstate, location)));
			break;
		case RTE_VALUES:
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("%s cannot be applied to VALUES", strength),
					 parser_errposition(pstate, location)));
			break;
		case RTE_CTE:
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("%s cannot be applied to a WITH query", strength),
					 parser_errposition(pstate, location)));
			break;
		default:
			elog(ERROR, "unrecognized RTE type: %d", static_cast<int>(rte->rtekind));
	}
}

void
transformLockingClause(ParseState *pstate, Query *qry, LockingClause *lc, bool pushedDown)
{
	CheckSelectLocking(qry, lc->strength);

	/* the same clause over all relations, for what a sub-select inherits */
	LockingClause *allrels = makeNode(LockingClause);

	allrels->lockedRels = NIL;
	allrels->strength = lc->strength;
	allrels->noWait = lc->noWait;

	ListElement *rt;
	int			i;

	if (lc->lockedRels == NIL)
	{
		i = 0;
		foreach(rt, qry->rtable)
		{
			++i;
			lock_range_table_entry(pstate, qry, static_cast<RangeTblEntry *>(lfirst(rt)), i, lc,
								   allrels, pushedDown, nullptr, -1);
		}
		return;
	}

	ListElement *l;

	foreach(l, lc->lockedRels)
	{
		RangeVar   *thisrel = static_cast<RangeVar *>(lfirst(l));

		if (thisrel->dbname != nullptr || thisrel->schemaname != nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("%s must specify unqualified relation names",
							LCS_asString(lc->strength)),
					 parser_errposition(pstate, thisrel->location)));

		bool		found = false;

		i = 0;
		foreach(rt, qry->rtable)
		{
			RangeTblEntry *rte = static_cast<RangeTblEntry *>(lfirst(rt));

			++i;
			if (strcmp(rte->eref->aliasname, thisrel->relname) == 0)
			{
				lock_range_table_entry(pstate, qry, rte, i, lc, allrels, pushedDown,
									   thisrel->relname, thisrel->location);
				found = true;
				break;
			}
		}
		if (!found)
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_TABLE),
					 errmsg("relation \"%s\" in %s clause not found in FROM clause",
							thisrel->relname, LCS_asString(lc->strength)),
					 parser_errposition(pstate, thisrel->location)));
	}
}

void
applyLockingClause(Query *qry, uint32 rtindex, LockClauseStrength strength, bool noWait,
				   bool pushedDown)
{
	/* a lock inherited from above is the enclosing query's, not this one's */
	if (!pushedDown)
		qry->hasForUpdate = true;

	RowMarkClause *rc = get_parse_rowmark(qry, rtindex);

	if (rc != nullptr)
	{
		/* one mark per entry: the strongest lock, NOWAIT if any asked for it */
		rc->strength = Max(rc->strength, strength);
		rc->noWait |= noWait;
		rc->pushedDown &= pushedDown;
		return;
	}

	rc = makeNode(RowMarkClause);
	rc->rti = rtindex;
	rc->strength = strength;
	rc->noWait = noWait;
	rc->pushedDown = pushedDown;
	qry->rowMarks = lappend(qry->rowMarks, rc);
}
