/*
 * analyze_modify.cpp
 *	  Analysis of the data-changing statements INSERT, UPDATE and DELETE,
 *	  and of the statements that wrap a query: DECLARE CURSOR, EXPLAIN and
 *	  CREATE TABLE AS (with CREATE MATERIALIZED VIEW).
 *
 * INSERT and UPDATE leave one target entry per assigned column, numbered by
 * the column's attribute number; completing the list with defaults and
 * putting it in column order is the rewriter's work.  The wrapping
 * statements analyse their query and come back as a utility Query (or, for
 * DECLARE CURSOR, as the SELECT Query carrying the statement).
 */
#include "vortaq.h"

#include "access/htup.h"
#include "catalog/vq_type_oids.h"
#include "nodes/bitmapset.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/var.h"
#include "parser/analyze.h"
#include "parser/parse_agg.h"
#include "parser/parse_clause.h"
#include "parser/parse_collate.h"
#include "parser/parse_cte.h"
#include "parser/parse_param.h"
#include "parser/parse_relation.h"
#include "parser/parse_target.h"
#include "parser/gramstmts.h"
#include "utils/acl.h"
#include "utils/errcodes.h"
#include "utils/rel.h"

/* Column number 0 from a lookup by name: the column does not exist. */
constexpr int no_such_column = 0;

/* Bit of column attrno in selectedCols / modifiedCols (offset so system columns fit). */
static inline int
column_bit(int attrno)
{
	return attrno - FirstLowInvalidHeapAttributeNumber;
}

/* A join-list entry for the range-table entry just added at the end. */
static RangeTblRef *
append_last_entry_to_join_list(ParseState *pstate)
{
	RangeTblRef *rtr = makeNode(RangeTblRef);

	rtr->rtindex = list_length(pstate->range_table);
	pstate->join_list = lappend(pstate->join_list, rtr);
	return rtr;
}

/* Whether an INSERT source needs the whole SELECT analysis rather than the VALUES shortcut. */
static bool
insert_source_is_general_select(const SelectStmt *select)
{
	return select->valuesLists == NIL || select->sortClause != NIL ||
		select->limitOffset != nullptr || select->limitCount != nullptr ||
		select->lockingClause != NIL || select->withClause != nullptr;
}

/*
 * The source expressions of INSERT ... SELECT: the sub-select becomes the
 * entry "*SELECT*" of the INSERT's range table (in the join list, not in
 * the name space), analysed in a child state that receives the range table
 * and name space the caller took aside.  Untyped constants and parameters
 * are taken over as they are, so that they convert straight to the column
 * types; every other column is read through a Var of the entry.
 */
static List *
insert_select_expressions(ParseState *pstate, Node *source, List *sub_rtable,
						  List *sub_namespace)
{
	ParseState *sub_pstate = make_parsestate(pstate);

	sub_pstate->range_table = sub_rtable;
	sub_pstate->join_nodes = NIL;
	sub_pstate->name_space = sub_namespace;

	Query	   *selectQuery = transformStmt(sub_pstate, source);

	free_parsestate(sub_pstate);

	if (selectQuery == nullptr || !IsA(selectQuery, Query) ||
		selectQuery->commandType != CMD_SELECT || selectQuery->utilityStmt != nullptr)
		elog(ERROR, "unexpected non-SELECT command in INSERT ... SELECT");

	(void) addRangeTableEntryForSubquery(pstate, selectQuery, makeAlias("*SELECT*", NIL), false,
										 false);

	RangeTblRef *rtr = append_last_entry_to_join_list(pstate);
	List	   *exprList = NIL;
	ListElement *lc;

	foreach(lc, selectQuery->targetList)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(lc));
		Expr	   *expr;

		if (tle->resjunk)
			continue;
		if (tle->expr != nullptr &&
			(IsA(tle->expr, Const) || IsA(tle->expr, Param)) &&
			exprType(reinterpret_cast<Node *>(tle->expr)) == type_oid::unknown)
			expr = tle->expr;
		else
		{
			Var		   *var = makeVarFromTargetEntry(static_cast<uint32>(rtr->rtindex), tle);

			var->location = exprLocation(reinterpret_cast<Node *>(tle->expr));
			expr = reinterpret_cast<Expr *>(var);
		}
		exprList = lappend(exprList, expr);
	}
	return exprList;
}

/*
 * The source expressions of INSERT ... VALUES with several rows: each row
 * is analysed and assigned to the target columns on its own, and the rows
 * become a VALUES entry (in FROM, in the join list) whose column Vars are
 * the INSERT's expressions.
 */
static List *
insert_values_expressions(ParseState *pstate, List *valuesLists, List *stmtcols,
						  List *icolumns, List *attrnos)
{
	List	   *exprsLists = NIL;
	int			sublist_length = -1;
	ListElement *lc;

	foreach(lc, valuesLists)
	{
		List	   *sublist = static_cast<List *>(lfirst(lc));
		int			row_location = exprLocation(reinterpret_cast<Node *>(sublist));

		sublist = transformExpressionList(pstate, sublist, PARSE_EXPR_VALUES);
		if (sublist_length < 0)
			sublist_length = list_length(sublist);
		else if (sublist_length != list_length(sublist))
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR),
					 errmsg("VALUES lists must all be the same length"),
					 parser_errposition(pstate, row_location)));

		sublist = transformInsertRow(pstate, sublist, stmtcols, icolumns, attrnos);
		/* collations are settled row by row: the columns need no common one */
		assign_list_collations(pstate, sublist);
		exprsLists = lappend(exprsLists, sublist);
	}

	List	   *collations = NIL;

	for (int i = 0; i < sublist_length; i++)
		collations = lappend_oid(collations, InvalidOid);

	/* beside the target, only a rule's entries can be referred to: then it is lateral */
	bool		lateral = list_length(pstate->range_table) != 1 &&
		contain_vars_of_level(reinterpret_cast<Node *>(exprsLists), 0);
	RangeTblEntry *rte = addRangeTableEntryForValues(pstate, exprsLists, collations, nullptr,
													 lateral, true);
	RangeTblRef *rtr = append_last_entry_to_join_list(pstate);
	List	   *exprList = NIL;

	expandRTE(rte, rtr->rtindex, 0, -1, false, nullptr, &exprList);
	return exprList;
}

Query *
transformInsertStmt(ParseState *pstate, InsertStmt *stmt)
{
	Query	   *qry = makeNode(Query);
	SelectStmt *selectStmt = reinterpret_cast<SelectStmt *>(stmt->source_query);

	Assert(selectStmt == nullptr || IsA(selectStmt, SelectStmt));
	qry->commandType = CMD_INSERT;
	pstate->analysing_insert = true;
	transformWithStep(pstate, qry, stmt->with_clause);

	/*
	 * Entries that exist already (a rule's NEW and OLD) belong to the
	 * sub-select of INSERT ... SELECT, not to the INSERT.
	 */
	bool		isGeneralSelect = selectStmt != nullptr &&
		insert_source_is_general_select(selectStmt);
	List	   *sub_rtable = NIL;
	List	   *sub_namespace = NIL;

	if (isGeneralSelect)
	{
		sub_rtable = pstate->range_table;
		pstate->range_table = NIL;
		sub_namespace = pstate->name_space;
		pstate->name_space = NIL;
	}

	qry->resultRelation = setTargetTable(pstate, stmt->relation, false, false, ACL_INSERT);

	List	   *attrnos = NIL;
	List	   *icolumns = checkInsertTargets(pstate, stmt->column_names, &attrnos);
	List	   *exprList = NIL;

	if (selectStmt == nullptr)
	{
		/* DEFAULT VALUES: every column takes its default later */
	}
	else if (isGeneralSelect)
	{
		exprList = insert_select_expressions(pstate, stmt->source_query, sub_rtable,
											 sub_namespace);
		exprList = transformInsertRow(pstate, exprList, stmt->column_names, icolumns, attrnos);
	}
	else if (list_length(selectStmt->valuesLists) > 1)
		exprList = insert_values_expressions(pstate, selectStmt->valuesLists,
											 stmt->column_names, icolumns, attrnos);
	else
	{
		/* one row: its expressions go straight into the target list */
		Assert(selectStmt->intoClause == nullptr);
		List	   *row = static_cast<List *>(lfirst(list_head(selectStmt->valuesLists)));

		exprList = transformExpressionList(pstate, row, PARSE_EXPR_VALUES);
		exprList = transformInsertRow(pstate, exprList, stmt->column_names, icolumns, attrnos);
	}

	/* the i-th expression assigns the i-th target column */
	RangeTblEntry *target = pstate->target_rte;
	ListElement *icols = list_head(icolumns);
	ListElement *attnos = list_head(attrnos);
	ListElement *lc;

	foreach(lc, exprList)
	{
		ResTarget  *col = static_cast<ResTarget *>(lfirst(icols));
		int			attr_num = lfirst_int(attnos);

		qry->targetList = lappend(qry->targetList,
								  makeTargetEntry(static_cast<Expr *>(lfirst(lc)),
												  static_cast<int16>(attr_num), col->name, false));
		target->modifiedCols = bms_add_member(target->modifiedCols, column_bit(attr_num));
		icols = lnext(icols);
		attnos = lnext(attnos);
	}

	/* RETURNING sees the target alone */
	if (stmt->returning_list != NIL)
	{
		pstate->name_space = NIL;
		addRTEtoQuery(pstate, target, false, true, true);
		qry->returningList = analyzeReturningList(pstate, stmt->returning_list);
	}

	qry->rtable = pstate->range_table;
	qry->jointree = makeFromExpr(pstate->join_list, nullptr);
	qry->hasSubLinks = pstate->has_sublinks;
	assign_query_collations(pstate, qry);
	return qry;
}

/*
 * How many columns the single source expression of an INSERT would give if
 * it were spread out: the arguments of a row constructor, directly or as the
 * output of a sub-select that a record Var reads; -1 otherwise.
 */
static int
row_source_column_count(ParseState *pstate, Node *expr)
{
	if (expr == nullptr)
		return -1;
	if (IsA(expr, RowConstructorExpr))
		return list_length(reinterpret_cast<RowConstructorExpr *>(expr)->args);
	if (IsA(expr, Var))
	{
		Var		   *var = reinterpret_cast<Var *>(expr);

		if (var->vartype == type_oid::record && var->varattno > 0)
		{
			RangeTblEntry *rte = GetRTEByRangeTablePosn(pstate, static_cast<int>(var->varno),
														static_cast<int>(var->varlevelsup));

			if (rte->rtekind == RTE_SUBQUERY)
			{
				TargetEntry *ste = get_tle_by_resno(rte->subquery->targetList, var->varattno);

				if (ste == nullptr || ste->resjunk)
					return -1;
				if (ste->expr != nullptr && IsA(ste->expr, RowConstructorExpr))
					return list_length(reinterpret_cast<RowConstructorExpr *>(ste->expr)->args);
			}
		}
	}
	return -1;
}

List *
transformInsertRow(ParseState *pstate, List *exprlist, List *stmtcols, List *icolumns,
				   List *attrnos)
{
	int			nexprs = list_length(exprlist);
	int			ncolumns = list_length(icolumns);

	if (nexprs > ncolumns)
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("INSERT has more expressions than target columns"),
				 parser_errposition(pstate,
									exprLocation(static_cast<Node *>(list_nth(exprlist, ncolumns))))));

	/* without a column list the columns left over take their defaults */
	if (stmtcols != NIL && nexprs < ncolumns)
	{
		bool		extra_parentheses = nexprs == 1 &&
			row_source_column_count(pstate,
									static_cast<Node *>(lfirst(list_head(exprlist)))) == ncolumns;
		ResTarget  *missing = static_cast<ResTarget *>(list_nth(icolumns, nexprs));

		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("INSERT has more target columns than expressions"),
				 extra_parentheses ?
				 errhint("The insertion source is a row expression containing the same number of columns expected by the INSERT. Did you accidentally use extra parentheses?") : 0,
				 parser_errposition(pstate, missing->location)));
	}

	List	   *result = NIL;
	ListElement *icols = list_head(icolumns);
	ListElement *attnos = list_head(attrnos);
	ListElement *lc;

	foreach(lc, exprlist)
	{
		ResTarget  *col = static_cast<ResTarget *>(lfirst(icols));

		result = lappend(result,
						 transformAssignedExpr(pstate, static_cast<Expr *>(lfirst(lc)),
											   PARSE_EXPR_INSERT_TARGET, col->name,
											   lfirst_int(attnos), col->indirection,
											   col->location));
		icols = lnext(icols);
		attnos = lnext(attnos);
	}
	return result;
}

/*
 * FROM of UPDATE and USING of DELETE: while they are analysed, the target
 * (the last name-space item) can be seen only from a lateral position and
 * is refused there, so that these items cannot refer to it; WHERE, SET and
 * RETURNING can.
 */
static void
transform_from_hiding_target(ParseState *pstate, List *fromList)
{
	NameSpaceItem *nsitem = static_cast<NameSpaceItem *>(lfirst(list_tail(pstate->name_space)));

	Assert(nsitem->rte == pstate->target_rte);
	nsitem->only_in_lateral = true;
	nsitem->lateral_allowed = false;
	transformFromClause(pstate, fromList);
	nsitem->only_in_lateral = false;
	nsitem->lateral_allowed = true;
}

/*
 * The target entries of the SET list, from the source expressions to the
 * assignments of the named columns.  Junk entries (added by clauses) are
 * numbered past every real column and take no SET item.
 */
static void
transform_update_assignments(ParseState *pstate, List *targetList, List *setList)
{
	Relation	rel = pstate->target_relation;
	RangeTblEntry *target = pstate->target_rte;

	if (pstate->next_result_number <= RelationGetNumberOfAttributes(rel))
		pstate->next_result_number = RelationGetNumberOfAttributes(rel) + 1;

	ListElement *item = list_head(setList);
	ListElement *tl;

	foreach(tl, targetList)
	{
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(tl));

		if (tle->resjunk)
		{
			tle->resno = static_cast<int16>(pstate->next_result_number++);
			tle->resname = nullptr;
			continue;
		}
		if (item == nullptr)
			elog(ERROR, "UPDATE target count mismatch --- internal error");

		ResTarget  *origTarget = static_cast<ResTarget *>(lfirst(item));
		int			attrno = attnameAttNum(rel, origTarget->name, true);

		if (attrno == no_such_column)
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_COLUMN),
					 errmsg("column \"%s\" of relation \"%s\" does not exist", origTarget->name,
							RelationGetRelationName(rel)),
					 parser_errposition(pstate, origTarget->location)));

		updateTargetListEntry(pstate, tle, origTarget->name, attrno, origTarget->indirection,
							  origTarget->location);
		target->modifiedCols = bms_add_member(target->modifiedCols, column_bit(attrno));
		item = lnext(item);
	}
	if (item != nullptr)
		elog(ERROR, "UPDATE target count mismatch --- internal error");
}

Query *
transformUpdateStmt(ParseState *pstate, UpdateStmt *stmt)
{
	Query	   *qry = makeNode(Query);

	qry->commandType = CMD_UPDATE;
	pstate->analysing_update = true;
	transformWithStep(pstate, qry, stmt->with_clause);

	qry->resultRelation = setTargetTable(pstate, stmt->relation,
										 interpretInhOption(stmt->relation->inhOpt), true,
										 ACL_UPDATE);
	transform_from_hiding_target(pstate, stmt->from_list);

	qry->targetList = transformTargetList(pstate, stmt->target_list, PARSE_EXPR_UPDATE_SOURCE);

	Node	   *qual = transformWhereClause(pstate, stmt->where_clause, PARSE_EXPR_WHERE, "WHERE");

	qry->returningList = analyzeReturningList(pstate, stmt->returning_list);
	qry->rtable = pstate->range_table;
	qry->jointree = makeFromExpr(pstate->join_list, qual);
	qry->hasSubLinks = pstate->has_sublinks;

	transform_update_assignments(pstate, qry->targetList, stmt->target_list);
	assign_query_collations(pstate, qry);
	return qry;
}

Query *
transformDeleteCommand(ParseState *pstate, DeleteFromStmt *stmt)
{
	Query	   *qry = makeNode(Query);

	qry->commandType = CMD_DELETE;
	transformWithStep(pstate, qry, stmt->with_clause);

	qry->resultRelation = setTargetTable(pstate, stmt->relation,
										 interpretInhOption(stmt->relation->inhOpt), true,
										 ACL_DELETE);
	qry->distinctClause = NIL;
	transform_from_hiding_target(pstate, stmt->using_list);

	Node	   *qual = transformWhereClause(pstate, stmt->where_clause, PARSE_EXPR_WHERE, "WHERE");

	qry->returningList = analyzeReturningList(pstate, stmt->returning_list);
	qry->rtable = pstate->range_table;
	qry->jointree = makeFromExpr(pstate->join_list, qual);
	qry->hasSubLinks = pstate->has_sublinks;
	qry->hasWindowFuncs = pstate->has_window_funcs;
	qry->hasAggs = pstate->has_aggs;
	if (pstate->has_aggs)
		parseCheckAggregates(pstate, qry);
	assign_query_collations(pstate, qry);
	return qry;
}

List *
analyzeReturningList(ParseState *pstate, List *returningList)
{
	if (returningList == NIL)
		return NIL;

	/* RETURNING columns are numbered from 1 whatever the statement's own list used */
	int32		save_next_resno = pstate->next_result_number;

	pstate->next_result_number = 1;

	List	   *rlist = transformTargetList(pstate, returningList, PARSE_EXPR_RETURNING);

	markTargetListOrigins(pstate, rlist);
	pstate->next_result_number = save_next_resno;
	return rlist;
}

/* The strength text of the first row mark of a query that has some. */
static const char *
first_row_mark_strength(const Query *query)
{
	const RowMarkClause *rc = static_cast<const RowMarkClause *>(lfirst(list_head(query->rowMarks)));

	return LCS_asString(rc->strength);
}

Query *
transformDeclareCursorStmt(ParseState *pstate, DeclareCursorStmt *stmt)
{
	if ((stmt->options & CURSOR_OPT_SCROLL) != 0 && (stmt->options & CURSOR_OPT_NO_SCROLL) != 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_CURSOR_DEFINITION),
				 errmsg("cannot specify both SCROLL and NO SCROLL")));

	Query	   *result = transformStmt(pstate, stmt->query);

	if (result == nullptr || !IsA(result, Query) || result->commandType != CMD_SELECT ||
		result->utilityStmt != nullptr)
		elog(ERROR, "unexpected non-SELECT command in DECLARE CURSOR");

	if (result->hasModifyingCTE)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("DECLARE CURSOR must not contain data-modifying statements in WITH")));

	/* a cursor that locks rows can only move forward over rows of this transaction */
	if (result->rowMarks != NIL)
	{
		if ((stmt->options & CURSOR_OPT_HOLD) != 0)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("DECLARE CURSOR WITH HOLD ... %s is not supported",
							first_row_mark_strength(result)),
					 errdetail("Holdable cursors must be READ ONLY.")));
		if ((stmt->options & CURSOR_OPT_SCROLL) != 0)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("DECLARE SCROLL CURSOR ... %s is not supported",
							first_row_mark_strength(result)),
					 errdetail("Scrollable cursors must be READ ONLY.")));
		if ((stmt->options & CURSOR_OPT_INSENSITIVE) != 0)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("DECLARE INSENSITIVE CURSOR ... %s is not supported",
							first_row_mark_strength(result)),
					 errdetail("Insensitive cursors must be READ ONLY.")));
	}

	/* the SELECT carries the statement; the statement no longer carries it */
	stmt->query = nullptr;
	result->utilityStmt = reinterpret_cast<Node *>(stmt);
	return result;
}

/* A utility Query around a statement whose contained query is analysed already. */
static Query *
wrap_utility_statement(Node *stmt)
{
	Query	   *result = makeNode(Query);

	result->commandType = CMD_UTILITY;
	result->utilityStmt = stmt;
	return result;
}

Query *
transformExplainCommand(ParseState *pstate, ExplainQueryStmt *stmt)
{
	/* top-level analysis, so that EXPLAIN SELECT ... INTO explains a CREATE TABLE AS */
	stmt->query = reinterpret_cast<Node *>(transformTopLevelStmt(pstate, stmt->query));
	return wrap_utility_statement(reinterpret_cast<Node *>(stmt));
}

/*
 * A materialised view keeps its query to run again later, in any session:
 * nothing in it may depend on this statement's session or parameters, or
 * change data.
 */
static void
check_materialized_view_query(Query *query, IntoClause *into)
{
	if (query->hasModifyingCTE)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("materialized views must not use data-modifying statements in WITH")));
	if (isQueryUsingTempRelation(query))
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("materialized views must not use temporary tables or views")));
	if (query_contains_extern_params(query))
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("materialized views may not be defined using bound parameters")));
	if (into->rel->relpersistence == RELPERSISTENCE_UNLOGGED)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("materialized views cannot be UNLOGGED")));
}

Query *
transformCreateTableAsStmt(ParseState *pstate, CreateTableAsStmt *stmt)
{
	Query	   *query = transformStmt(pstate, stmt->query);

	stmt->query = reinterpret_cast<Node *>(query);
	if (stmt->object_type == OBJECT_MATVIEW)
	{
		check_materialized_view_query(query, stmt->into);
		stmt->into->viewQuery = reinterpret_cast<Node *>(copyObject(query));
	}
	return wrap_utility_statement(reinterpret_cast<Node *>(stmt));
}
