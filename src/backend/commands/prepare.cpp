/*
 * prepare.cpp
 *	  The session's prepared statements and the PREPARE, EXECUTE and
 *	  DEALLOCATE commands, EXPLAIN EXECUTE, and the listing of the table
 *	  (vq_prepared_statement).
 */
#include "vortaq.h"

#include "commands/prepare.h"

#include "access/xact.h"
#include "catalog/vq_type_oids.h"
#include "commands/explain.h"
#include "executor/execExpr.h"
#include "executor/execstate.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "parser/analyze.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "parser/parse_type.h"
#include "rewrite/rewriteHandler.h"
#include "tcop/portal_run.h"
#include "fmgr.h"
#include "funcapi.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/guc.h"
#include "utils/tuplestore.h"
#include "utils/portal.h"
#include "utils/snapmgr.h"
#include "nodes/nodes.h"
#include "port/vq_strings.h"
#include "tcop/utility.h"
#include "utils/hsearch.h"
#include "utils/plancache.h"
#include "utils/elog.h"
#include "utils/errcodes.h"

/* The session's table, made on first use; it lives for the session. */
static DynaHashTable *prepared_queries = nullptr;

// Called by StorePreparedStatement when prepared_queries is still null. The other functions treat
// a null table as an empty one, so a session that never stores a statement never builds it.
static void
init_query_hash_table(void)
{
	DynaHashControl ctl = {};

	ctl.key_size = NAMEDATALEN;
	ctl.entry_size = sizeof(PreparedStatement);
	prepared_queries = hash_create("Prepared Queries", 32, &ctl, DHC_ENTRY_SIZES);
}

/* The 64-byte key of a name: longer names keep their first 63 bytes. */
static void
statement_key(const char *stmt_name, char key[NAMEDATALEN])
{
	// strlcpy stops at the terminator, so the rest of the buffer is cleared first and no stray
	// stack bytes end up in the fixed-size key. The name "ab" gives two letters followed by 62
	// zero bytes.
	memset(key, 0, NAMEDATALEN);
	strlcpy(key, stmt_name, NAMEDATALEN);
}

// Enters the plan source under the name and then has the plan cache keep it for the session.
// from_sql records whether the statement came from PREPARE, which passes true.
void
StorePreparedStatement(const char *stmt_name, CachedPlanSource *plansource, bool from_sql)
{
	const TimestampTz cur_ts = GetCurrentStatementStartTimestamp();

	if (prepared_queries == nullptr)
		init_query_hash_table();

	char		key[NAMEDATALEN];
	bool		found;

	statement_key(stmt_name, key);

	// Two names that agree in their first 63 bytes give the same key, so the second is reported as
	// a duplicate.
	auto	   *entry = static_cast<PreparedStatement *>(hash_search(prepared_queries, key, HASH_ACTION_ENTER, &found));

	// This test must come before the assignments: when found is true, entry is the existing
	// statement, and writing to it would replace its plan source.
	if (found)
		ereport(ERROR,
				(errcode(ERRCODE_DUPLICATE_PSTATEMENT),
				 errmsg("prepared statement \"%s\" already exists", stmt_name)));

	// A new entry has only its key filled in, so each remaining field has to be set here.
	entry->plansource = plansource;
	entry->from_sql = from_sql;
	entry->prepare_time = cur_ts;
	// Saving comes last, once the name is known to be free, so a duplicate leaves the plan source
	// unsaved.
	SaveCachedPlan(plansource);
}

// Returns the table's own entry, not a copy, so the pointer is good only until the statement is
// dropped. Null comes back only when throwError is false; a table not yet made counts as an
// unknown name.
PreparedStatement *
FetchPreparedStatement(const char *stmt_name, bool throwError)
{
	PreparedStatement *entry = nullptr;

	if (prepared_queries != nullptr)
	{
		char		key[NAMEDATALEN];

		statement_key(stmt_name, key);
		entry = static_cast<PreparedStatement *>(hash_search(prepared_queries, key, HASH_ACTION_FIND, nullptr));
	}
	if (entry == nullptr && throwError)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_SQL_STATEMENT_NAME),
				 errmsg("prepared statement \"%s\" does not exist", stmt_name)));
	return entry;
}

// The copy lets the caller keep or change the list without touching the cached plan.
List *
FetchPreparedStatementTargetList(PreparedStatement *stmt)
{
	return copyObject(CachedPlanGetTargetList(stmt->plansource));
}

// Null means the statement returns no rows. Otherwise the caller gets its own copy, which does not
// depend on the plan source staying around.
TupleDesc
FetchPreparedStatementResultDesc(PreparedStatement *stmt)
{
	if (stmt->plansource->resultDesc == nullptr)
		return nullptr;
	return CreateTupleDescCopy(stmt->plansource->resultDesc);
}

// With showError false, an unknown name is silently ignored.
void
DropPreparedStatement(const char *stmt_name, bool showError)
{
	PreparedStatement *entry = FetchPreparedStatement(stmt_name, showError);

	if (entry == nullptr)
		return;
	// The plan source is reachable only through the entry, so it is dropped before the entry is
	// removed.
	DropCachedPlan(entry->plansource);
	(void) hash_search(prepared_queries, entry->stmt_name, HASH_ACTION_REMOVE, nullptr);
}

void
DropAllPreparedStatements(void)
{
	if (prepared_queries == nullptr)
		return;

	DynaHashScan scan;
	PreparedStatement *entry;

	hash_seq_init(&scan, prepared_queries);
	// Removing the entry just returned by the scan is allowed in a dynahash table, so the loop can
	// empty the table as it goes. The table itself stays for later statements.
	while ((entry = static_cast<PreparedStatement *>(hash_seq_search(&scan))) != nullptr)
	{
		DropCachedPlan(entry->plansource);
		(void) hash_search(prepared_queries, entry->stmt_name, HASH_ACTION_REMOVE, nullptr);
	}
}

// Turns the raw statement into a complete plan source and stores it only as the last step. An
// error in any earlier step, such as a parameter of unknown type, leaves the session's table as it
// was; a name already in use is noticed only at that last step.
void
PrepareQuery(PrepareQueryStmt *stmt, const char *queryString)
{
	if (stmt->name == nullptr || stmt->name[0] == '\0')
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PSTATEMENT_DEFINITION),
				 errmsg("invalid statement name: must not be empty")));

	// The plan source is made from the raw tree before analysis, as it needs that tree to analyze
	// the statement again if it is invalidated later.
	CachedPlanSource *plansource = CreateCachedPlan(stmt->query, queryString,
													CreateCommandTag(stmt->query));

	int			nargs = list_length(stmt->argument_types);
	Oid		   *argtypes = nullptr;

	if (nargs > 0)
	{
		ParseState *pstate = make_parsestate(nullptr);

		// Lets an error in a type name point to its position in the query text.
		pstate->source_text = queryString;
		argtypes = palloc_array<Oid>(static_cast<size_t>(nargs));

		int			i = 0;
		ListElement *l;

		foreach(l, stmt->argument_types)
			argtypes[i++] = typenameTypeId(pstate, static_cast<TypeName *>(lfirst(l)));
		free_parsestate(pstate);
	}

	// Analysis may modify its input, hence the copy. argtypes and nargs go by address because it
	// can add parameters that were not declared: with one declared type and a use of $2, nargs
	// comes back as 2 and argtypes may have been reallocated.
	Query	   *query = parse_analyze_varparams(static_cast<Node *>(copyObject(stmt->query)), queryString, &argtypes,
												&nargs);

	// Covers declared and inferred parameters alike. If the text uses $1 and $3 but not $2, nargs
	// is 3 and argtypes[1] is still InvalidOid, so the error names $2.
	for (int i = 0; i < nargs; i++)
		if (argtypes[i] == InvalidOid || argtypes[i] == type_oid::unknown)
			ereport(ERROR,
					(errcode(ERRCODE_INDETERMINATE_DATATYPE),
					 errmsg("could not determine data type of parameter $%d", i + 1)));

	switch (query->commandType)
	{
		case CMD_SELECT:
		case CMD_UPDATE:
		case CMD_INSERT:
		case CMD_DELETE:
			break;
		default:
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PSTATEMENT_DEFINITION),
					 errmsg("utility statements cannot be prepared")));
	}

	// Rewrite rules can turn one query into several or none, so what is stored is a list, and
	// ExecuteQuery must check its length where it needs a single plan.
	List	   *query_list = QueryRewrite(query);

	CompleteCachedPlan(plansource, query_list, nullptr, argtypes, nargs, nullptr, nullptr, 0, true);
	StorePreparedStatement(stmt->name, plansource, true);
}

/*
 * The values of EXECUTE's parameter expressions, coerced to the declared
 * types and evaluated in estate; none when the statement takes none.
 */
static ParamList *
EvaluateParams(PreparedStatement *pstmt, List *params, const char *queryString, ExecutorState *estate)
{
	Oid		   *param_types = pstmt->plansource->param_types;
	const int	num_params = pstmt->plansource->num_params;
	const int	nparams = list_length(params);

	// This runs before the early return for zero parameters, so arguments given to a statement
	// that takes none are still refused.
	if (nparams != num_params)
		ereport(ERROR,
				(errcode(ERRCODE_SYNTAX_ERROR),
				 errmsg("wrong number of parameters for prepared statement \"%s\"", pstmt->stmt_name),
				 errdetail("Expected %d parameters but got %d.", num_params, nparams)));
	if (num_params == 0)
		return nullptr;

	// The loop below replaces each list cell with its transformed expression, so it works on a
	// copy and leaves the EXECUTE statement's own tree unchanged for another run.
	List	   *exprs = static_cast<List *>(copyObject(params));
	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = queryString;

	int			i = 0;
	ListElement *l;

	foreach(l, exprs)
	{
		Node	   *expr = transformExpr(pstate, static_cast<Node *>(lfirst(l)), PARSE_EXPR_EXECUTE_PARAMETER);
		const Oid	given_type_id = exprType(expr);
		const Oid	expected_type_id = param_types[i];

		// Assignment-level coercion is as lenient as storing into a column: an int8 argument is
		// accepted for an int4 parameter, although no implicit cast exists. Null means there is no
		// such cast.
		expr = coerce_to_target_type(pstate, expr, given_type_id, expected_type_id, -1, COERCION_ASSIGNMENT,
									 COERCE_IMPLICIT_CAST, -1);
		if (expr == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("parameter $%d of type %s cannot be coerced to the expected type %s", i + 1,
							format_type_be(given_type_id), format_type_be(expected_type_id)),
					 errhint("You will need to rewrite or cast the expression.")));
		// Collations are assigned after the coercion so that nodes it added get theirs too.
		assign_expr_collations(pstate, expr);
		lfirst(l) = expr;
		i++;
	}
	free_parsestate(pstate);

	// The entries follow the header in one block, so the size is the offset of params plus one
	// entry per parameter.
	ParamList  *paramLI = static_cast<ParamList *>(
		palloc0(offsetof(ParamList, params) + static_cast<size_t>(num_params) * sizeof(ParamListEntry)));

	paramLI->param_count = num_params;

	// Results are evaluated in this context's memory, which is not reset between parameters.
	// Values passed by reference therefore live only as long as estate, and callers must free it
	// after the last use of the list.
	ExprContext *econtext = MakePerTupleExprContext(estate);

	i = 0;
	foreach(l, exprs)
	{
		ExpressionState *state = ExecPrepareExpr(static_cast<Expr *>(lfirst(l)), estate);
		ParamListEntry *prm = &paramLI->params[i];

		prm->type = param_types[i];
		// Marks the value as fixed for this execution, so the planner may fold it into a custom
		// plan as a constant.
		prm->flags = PARAM_FLAG_CONST;
		prm->value = ExecEvalExprSwitchContext(state, econtext, &prm->is_null, nullptr);
		i++;
	}
	return paramLI;
}

/* The entry's parameter values, evaluated in an executor state of the caller's parameters. */
static ParamList *
evaluate_execute_params(PreparedStatement *entry, List *params, const char *queryString, ParamList *outer,
						ExecutorState **estate)
{
	*estate = nullptr;
	// No executor state is needed here: EvaluateParams checks the argument count and returns
	// before it uses estate. The callers' null tests before FreeExecutorState depend on this case.
	if (entry->plansource->num_params == 0)
		return EvaluateParams(entry, params, queryString, nullptr);
	*estate = CreateExecutorState();
	(*estate)->external_params = outer;
	return EvaluateParams(entry, params, queryString, *estate);
}

// Evaluates the arguments, fetches a plan for them and runs it through an unnamed portal that
// lives only for this call. The result goes to dest; intoClause, when given, demands a single
// plain SELECT.
void
ExecuteQuery(ExecutePreparedStmt *stmt, IntoClause *intoClause, const char *queryString, ParamList *params,
			 DestReceiver *dest, char *completionTag)
{
	PreparedStatement *entry = FetchPreparedStatement(stmt->name, true);

	if (!entry->plansource->fixed_result)
		elog(ERROR, "EXECUTE does not support variable-result cached plans");

	ExecutorState *estate = nullptr;
	ParamList  *paramLI = evaluate_execute_params(entry, stmt->parameters, queryString, params, &estate);

	Portal		portal = CreateNewPortal();

	// An internal portal should not show up among the session's cursors.
	portal->visible = false;

	// The text is copied into the portal's memory so that it does not depend on the plan source
	// while the portal runs.
	const char *query_string = MemoryContextStrdup(portal->heap_context, entry->plansource->query_string);
	CachedPlan *cplan = GetCachedPlan(entry->plansource, paramLI, false);
	List	   *plan_list = cplan->stmt_list;
	int32		count = FETCH_ALL;
	int			eflags = 0;

	if (intoClause != nullptr)
	{
		// Rewriting may have left no plan or several, and list_nth below needs exactly one.
		if (list_length(plan_list) != 1)
			ereport(ERROR,
					(errcode(ERRCODE_WRONG_OBJECT_TYPE),
					 errmsg("prepared statement is not a SELECT")));

		auto	   *pstmt = static_cast<PlannedStmt *>(list_nth(plan_list, 0));

		if (!IsA(pstmt, PlannedStmt) || pstmt->commandType != CMD_SELECT || pstmt->utilityStmt != nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_WRONG_OBJECT_TYPE),
					 errmsg("prepared statement is not a SELECT")));
		count = intoClause->skipData ? 0 : FETCH_ALL;
	}

	// The plan goes to the portal together with its statement list, and this function does not
	// release it itself, unlike ExplainExecuteQuery, which uses no portal.
	PortalDefineQuery(portal, nullptr, query_string, entry->plansource->commandTag, plan_list, cplan);
	PortalStart(portal, paramLI, eflags, GetActiveSnapshot());
	(void) PortalRun(portal, count, false, dest, dest, completionTag);
	PortalDrop(portal, false);
	// Freed only after the portal is gone, because the portal's parameter values may point into
	// this state's memory.
	if (estate != nullptr)
		FreeExecutorState(estate);
}

// Follows ExecuteQuery up to the plan, so EXPLAIN shows the plan chosen for these argument values,
// but hands each statement to the explain code instead of a portal.
void
ExplainExecuteQuery(ExecutePreparedStmt *execstmt, IntoClause *into, ExplainContext *es, const char *queryString,
					ParamList *params)
{
	PreparedStatement *entry = FetchPreparedStatement(execstmt->name, true);

	if (!entry->plansource->fixed_result)
		elog(ERROR, "EXPLAIN EXECUTE does not support variable-result cached plans");

	const char *query_string = entry->plansource->query_string;
	ExecutorState *estate = nullptr;
	ParamList  *paramLI = evaluate_execute_params(entry, execstmt->parameters, queryString, params, &estate);
	CachedPlan *cplan = GetCachedPlan(entry->plansource, paramLI, true);
	ListElement *l;

	// The list can mix plans and utility statements after rewriting. The separator is written only
	// between two entries, never after the last.
	foreach(l, cplan->stmt_list)
	{
		auto	   *pstmt = static_cast<Node *>(lfirst(l));

		if (IsA(pstmt, PlannedStmt))
			ExplainOnePlan(reinterpret_cast<PlannedStmt *>(pstmt), into, es, query_string, paramLI);
		else
			ExplainOneUtility(pstmt, into, es, query_string, paramLI);
		if (lnext(l) != nullptr)
			ExplainSeparatePlans(es);
	}
	if (estate != nullptr)
		FreeExecutorState(estate);
	// Must pass the same true as GetCachedPlan above, so that the reference is given up by the
	// resource owner that holds it. The plan's statements are not used after this.
	ReleaseCachedPlan(cplan, true);
}

// A null name stands for DEALLOCATE ALL; a given name must exist, or an error is raised.
void
DeallocateQuery(DeallocatePreparedStmt *stmt)
{
	if (stmt->name != nullptr)
		DropPreparedStatement(stmt->name, true);
	else
		DropAllPreparedStatements();
}

/* The declared parameter types of the plan source as a regtype array. */
static Datum
PreparedParamTypeArray(const CachedPlanSource *plansource)
{
	const int	n = plansource->num_params;
	// At least one element is allocated, so a statement without parameters does not ask for zero
	// bytes; n is still 0 then, and the result is an empty array, not null.
	Datum	   *elems = palloc_array<Datum>(static_cast<size_t>(n > 0 ? n : 1));

	for (int i = 0; i < n; i++)
		elems[i] = ObjectIdGetDatum(plansource->param_types[i]);
	// The length, by-value flag and alignment must match regtype, which is stored like an oid:
	// four bytes, by value, int-aligned.
	return PointerGetDatum(construct_array(elems, n, type_oid::regtype, 4, true, 'i'));
}

/* The rows of the session's table, materialised into a store the caller reads. */
Datum
vq_prepared_statement(VQ_FUNCTION_ARGS)
{
	SetResultInfo *rsinfo = vq_materialize_result_info(fcinfo);

	// The descriptor and store are read after this call returns, so they are built in memory that
	// lasts for the whole query.
	MemoryContext oldcontext = SwitchToMemoryContext(rsinfo->context->per_query_memory);
	TupleDesc	tupdesc = CreateTemplateTupleDesc(5, false);

	TupleDescInitEntry(tupdesc, 1, "name", type_oid::text, -1, 0);
	TupleDescInitEntry(tupdesc, 2, "statement", type_oid::text, -1, 0);
	TupleDescInitEntry(tupdesc, 3, "prepare_time", type_oid::timestamptz, -1, 0);
	TupleDescInitEntry(tupdesc, 4, "parameter_types", type_oid::_regtype, -1, 0);
	TupleDescInitEntry(tupdesc, 5, "from_sql", type_oid::bool_, -1, 0);

	TupleStoreHandle *tupstore =
		tuplestore_begin_heap((rsinfo->allowed_modes & SETRET_MATERIALIZE_RANDOM) != 0, false, work_mem);

	// With no table yet, the store stays empty and the caller sees zero rows.
	if (prepared_queries != nullptr)
	{
		DynaHashScan scan;
		PreparedStatement *entry;

		hash_seq_init(&scan, prepared_queries);
		while ((entry = static_cast<PreparedStatement *>(hash_seq_search(&scan))) != nullptr)
		{
			Datum		values[5];
			const bool	nulls[5] = {false, false, false, false, false};

			// The order must match the descriptor above: values[0] is column 1 and values[4] is
			// column 5. The store keeps its own copy of each row, so the array can be reused.
			values[0] = PointerGetDatum(cstring_to_text(entry->stmt_name));
			values[1] = PointerGetDatum(cstring_to_text(entry->plansource->query_string));
			values[2] = Int64GetDatum(entry->prepare_time);
			values[3] = PreparedParamTypeArray(entry->plansource);
			values[4] = BoolGetDatum(entry->from_sql);
			tuplestore_putvalues(tupstore, tupdesc, values, nulls);
		}
	}
	SwitchToMemoryContext(oldcontext);

	// The rows travel through rsinfo, so the null returned below is not a result row.
	rsinfo->return_mode = SETRET_MATERIALIZE;
	rsinfo->result_store = tupstore;
	rsinfo->result_desc = tupdesc;
	VQ_RETURN_NULL();
}
