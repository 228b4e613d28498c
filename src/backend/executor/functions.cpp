/*
 * functions.cpp
 *	  SQL-language functions.  The function manager puts fmgr_sql into the
 *	  lookup record of every function of language SQL: it parses, analyses
 *	  and plans the body once per transaction and lookup record, runs its
 *	  statements with the call's arguments as external parameters and
 *	  returns what the last statement that sets the command result gives
 *	  (a value, a whole row, or a set: row by row from a lazily run final
 *	  SELECT, or as a tuple store).  Also here: the receiver that collects
 *	  those rows, the parse hooks through which a body refers to its
 *	  arguments ($n, or by name), used by the validator and by the
 *	  planner's inlining too, and the check of the body's result against
 *	  the declared result type.
 */
#include "vortaq.h"

#include "executor/functions.h"

#include "access/xact.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_type_oids.h"
#include "executor/execGrouping.h"
#include "executor/execMain.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/setresult.h"
#include "executor/tupleslot.h"
#include "fmgr.h"
#include "funcapi.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/params.h"
#include "nodes/value.h"
#include "parser/parse_coerce.h"
#include "parser/parse_func.h"
#include "parser/parse_node.h"
#include "storage/proc.h"
#include "tcop/querydesc.h"
#include "tcop/tcopprot.h"
#include "tcop/utility.h"
#include "utils/builtins.h"
#include "utils/datum.h"
#include "utils/errcodes.h"
#include "utils/guc.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/tuplestore.h"

namespace
{

/* The external parameter that stands for argument paramno (1-based). */
Node *
sql_fn_make_param(const SqlBodyParseHooks *pinfo, int paramno, int location)
{
	Param	   *param = makeNode(Param);

	param->paramkind = PARAM_EXTERN;
	param->paramid = paramno;
	param->paramtype = pinfo->argtypes[paramno - 1];
	param->paramtypmod = -1;
	param->paramcollid = get_typcollation(param->paramtype);
	param->location = location;

	/* A collatable argument takes the collation the call gives it. */
	if (OidIsValid(param->paramcollid) && OidIsValid(pinfo->collation))
		param->paramcollid = pinfo->collation;
	return (Node *) param;
}

/* The argument whose name is name, or null; unnamed arguments never match. */
Node *
sql_fn_resolve_param_name(const SqlBodyParseHooks *pinfo, const char *name, int location)
{
	if (pinfo->argnames == nullptr)
		return nullptr;
	for (int i = 0; i < pinfo->nargs; i++)
	{
		if (pinfo->argnames[i] != nullptr && strcmp(pinfo->argnames[i], name) == 0)
			return sql_fn_make_param(pinfo, i + 1, location);
	}
	return nullptr;
}

/*
 * After the ordinary resolution of a column reference: a name that no
 * table column matched may name an argument (a, or f.a with the function's
 * name f), or a field of a composite argument (a.x, f.a.x).
 */
Node *
sql_fn_post_column_ref(ParseState *pstate, ColumnRef *cref, Node *var)
{
	const auto *pinfo = static_cast<const SqlBodyParseHooks *>(pstate->hook_state);

	/* a table column always wins */
	if (var != nullptr)
		return nullptr;

	int			nnames = list_length(cref->fields);

	if (nnames > 3)
		return nullptr;

	Node	   *fields[3] = {nullptr, nullptr, nullptr};
	int			i = 0;
	ListElement *lc;

	foreach(lc, cref->fields)
		fields[i++] = static_cast<Node *>(lfirst(lc));

	/* a trailing * does not count: the row it expands is resolved here */
	if (IsA(fields[nnames - 1], A_Star))
		nnames--;
	if (nnames == 0)
		return nullptr;

	const char *name1 = strVal(fields[0]);
	Node	   *param = nullptr;
	const char *subfield = nullptr;

	if (nnames == 1)
		param = sql_fn_resolve_param_name(pinfo, name1, cref->location);
	else if (nnames == 2 && strcmp(name1, pinfo->fname) == 0)
	{
		param = sql_fn_resolve_param_name(pinfo, strVal(fields[1]), cref->location);
		if (param == nullptr)
		{
			param = sql_fn_resolve_param_name(pinfo, name1, cref->location);
			subfield = strVal(fields[1]);
		}
	}
	else if (nnames == 2)
	{
		param = sql_fn_resolve_param_name(pinfo, name1, cref->location);
		subfield = strVal(fields[1]);
	}
	else if (strcmp(name1, pinfo->fname) == 0)
	{
		param = sql_fn_resolve_param_name(pinfo, strVal(fields[1]), cref->location);
		subfield = strVal(fields[2]);
	}

	if (param == nullptr || subfield == nullptr)
		return param;

	/* a field of a composite argument, selected like a column-style call */
	List	   *funcname = lappend(NIL, makeString(pstrdup(subfield)));

	return ParseFuncOrColumn(pstate, funcname, lappend(NIL, param), NIL, false, false, false, nullptr,
							 true, cref->location);
}

/* $n for an argument number; any other number is left to the default handling. */
Node *
sql_fn_param_ref(ParseState *pstate, ParamRef *pref)
{
	const auto *pinfo = static_cast<const SqlBodyParseHooks *>(pstate->hook_state);
	const int	paramno = pref->number;

	if (paramno <= 0 || paramno > pinfo->nargs)
		return nullptr;
	return sql_fn_make_param(pinfo, paramno, pref->location);
}

/* The body's result cannot be the declared type; the detail says why. */
#define return_type_mismatch(rettype, ...) \
	ereport(ERROR, \
			(errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), \
			 errmsg("return type mismatch in function declared to return %s", format_type_be(rettype)), \
			 errdetail(__VA_ARGS__)))

/* The first output column that is not junk. */
TargetEntry *
first_clean_entry(List *tlist)
{
	ListElement *lc;

	foreach(lc, tlist)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(lc));

		if (!tle->resjunk)
			return tle;
	}
	return nullptr;
}

/*
 * When modifying: relabels the column to type (a binary coercion) and
 * raises *modified when the change can matter to a sort, a grouping or a
 * set operation.
 */
void
relabel_output_column(TargetEntry *tle, Oid type, const Query *parse, bool *modified)
{
	tle->expr = (Expr *) makeRelabelType(tle->expr, type, -1, get_typcollation(type), COERCE_IMPLICIT_CAST);
	if (tle->ressortgroupref != 0 || parse->setOperations != nullptr)
		*modified = true;
}

/* A single output column that must be usable as rettype as it is. */
void
check_scalar_result(Oid rettype, List *tlist, const Query *parse, bool *modifyTargetList,
					JunkFilter **junkFilter)
{
	TargetEntry *tle = first_clean_entry(tlist);
	const Oid	restype = exprType((Node *) tle->expr);

	if (!IsBinaryCoercible(restype, rettype))
		return_type_mismatch(rettype, "Actual return type is %s.", format_type_be(restype));
	if (modifyTargetList != nullptr && restype != rettype)
		relabel_output_column(tle, rettype, parse, modifyTargetList);
	if (junkFilter != nullptr)
		*junkFilter = ExecInitJunkFilter(tlist, false, nullptr);
}

/* A null integer column standing for a dropped attribute. */
TargetEntry *
dropped_column_entry(int resno, const Query *parse, bool *modified)
{
	if (parse->setOperations != nullptr)
		*modified = true;
	return makeTargetEntry((Expr *) makeNullConst(type_oid::int4, -1, InvalidOid), static_cast<int16>(resno),
						   nullptr, false);
}

/*
 * The output columns matched, in order, to the attributes of the row type
 * (dropped attributes skipped); with modifyTargetList given, *tlist becomes
 * one column per attribute followed by the junk columns.
 */
void
check_row_result(Oid rettype, List **tlist, TupleDesc tupdesc, const Query *parse, bool *modifyTargetList,
				 JunkFilter **junkFilter)
{
	const bool	modify = modifyTargetList != nullptr;
	List	   *original = *tlist;
	const int	tupnatts = tupdesc->natts;
	int			tuplogcols = 0;
	int			colindex = 0;
	List	   *newtlist = NIL;
	List	   *junkattrs = NIL;
	ListElement *lc;

	foreach(lc, *tlist)
	{
		auto	   *tle = static_cast<TargetEntry *>(lfirst(lc));

		if (tle->resjunk)
		{
			if (modify)
				junkattrs = lappend(junkattrs, tle);
			continue;
		}

		const AttributeRecord *attr;

		for (;;)
		{
			colindex++;
			if (colindex > tupnatts)
				return_type_mismatch(rettype, "Final statement returns too many columns.");
			attr = tupdesc->attrs[colindex - 1];
			if (!attr->attisdropped)
				break;
			if (modify)
				newtlist = lappend(newtlist, dropped_column_entry(colindex, parse, modifyTargetList));
		}
		tuplogcols++;

		const Oid	tletype = exprType((Node *) tle->expr);
		const Oid	atttype = attr->atttypid;

		if (!IsBinaryCoercible(tletype, atttype))
			return_type_mismatch(rettype, "Final statement returns %s instead of %s at column %d.",
								 format_type_be(tletype), format_type_be(atttype), tuplogcols);
		if (modify)
		{
			if (tletype != atttype)
				relabel_output_column(tle, atttype, parse, modifyTargetList);
			tle->resno = static_cast<int16>(colindex);
			newtlist = lappend(newtlist, tle);
		}
	}

	for (colindex++; colindex <= tupnatts; colindex++)
	{
		if (!tupdesc->attrs[colindex - 1]->attisdropped)
			return_type_mismatch(rettype, "Final statement returns too few columns.");
		if (modify)
			newtlist = lappend(newtlist, dropped_column_entry(colindex, parse, modifyTargetList));
	}

	if (modify)
	{
		foreach(lc, junkattrs)
		{
			auto	   *tle = static_cast<TargetEntry *>(lfirst(lc));

			tle->resno = static_cast<int16>(colindex++);
			newtlist = lappend(newtlist, tle);
		}
		*tlist = newtlist;
	}
	/*
	 * The conversion takes one output column per attribute that is not
	 * dropped, so it is built over the statement's own columns: in a list
	 * filled with a null column per dropped attribute it would take those
	 * nulls for the attributes after them.  The matched columns carry their
	 * attribute's position as result number, which is where they stand in
	 * the filled list too.
	 */
	if (junkFilter != nullptr)
		*junkFilter = ExecInitJunkFilterConversion(original, CreateTupleDescCopy(tupdesc), nullptr);
}

}								/* namespace */

SqlBodyParseHooks *
prepare_sql_fn_parse_info(HeapTuple procedureTuple, Node *call_expr, Oid inputCollation)
{
	const auto *proc = vq_row_fixed_part<FormData_vq_proc>(procedureTuple);
	SqlBodyParseHooks *pinfo = palloc0_object<SqlBodyParseHooks>();

	pinfo->fname = pstrdup(NameStr(proc->proname));
	pinfo->nargs = proc->pronargs;
	pinfo->collation = inputCollation;

	if (pinfo->nargs > 0)
	{
		Oid		   *argOidVect = palloc_array<Oid>(pinfo->nargs);

		for (int i = 0; i < pinfo->nargs; i++)
		{
			Oid			argtype = proc->proargtypes.values[i];

			if (IsPolymorphicType(argtype))
			{
				argtype = call_expr != nullptr ? get_call_expr_argtype(call_expr, i) : InvalidOid;
				if (!OidIsValid(argtype))
					ereport(ERROR,
							(errcode(ERRCODE_DATATYPE_MISMATCH),
							 errmsg("could not determine actual type of argument declared %s",
									format_type_be(proc->proargtypes.values[i]))));
			}
			argOidVect[i] = argtype;
		}
		pinfo->argtypes = argOidVect;

		/* names only when every argument can have one */
		Oid		   *alltypes;
		char	  **allnames;
		char	   *modes;
		const int	nall = get_func_arg_info(procedureTuple, &alltypes, &allnames, &modes);
		char	  **argnames = nullptr;

		if (get_func_input_arg_names(allnames, modes, nall, &argnames) >= pinfo->nargs)
			pinfo->argnames = argnames;
	}
	return pinfo;
}

void
sql_fn_parser_setup(ParseState *pstate, void *arg)
{
	pstate->before_column_hook = nullptr;
	pstate->after_column_hook = sql_fn_post_column_ref;
	pstate->param_reference_hook = sql_fn_param_ref;
	/* coercion of parameters is the ordinary one */
	pstate->hook_state = arg;
}

bool
check_sql_fn_retval(Oid func_id, Oid rettype, List *queryTreeList, bool *modifyTargetList,
					JunkFilter **junkFilter)
{
	if (modifyTargetList != nullptr)
		*modifyTargetList = false;
	if (junkFilter != nullptr)
		*junkFilter = nullptr;

	/* the deciding query: the last one that sets the command result */
	Query	   *parse = nullptr;
	ListElement *lc;

	foreach(lc, queryTreeList)
	{
		auto	   *q = static_cast<Query *>(lfirst(lc));

		if (q->canSetTag)
			parse = q;
	}

	List	  **tlist = nullptr;

	if (parse != nullptr && parse->commandType == CMD_SELECT && parse->utilityStmt == nullptr)
		tlist = &parse->targetList;
	else if (parse != nullptr &&
			 (parse->commandType == CMD_INSERT || parse->commandType == CMD_UPDATE ||
			  parse->commandType == CMD_DELETE) &&
			 parse->returningList != NIL)
		tlist = &parse->returningList;
	else
	{
		if (rettype != type_oid::void_)
			return_type_mismatch(rettype,
								 "Function's final statement must be SELECT or INSERT/UPDATE/DELETE RETURNING.");
		return false;
	}

	const int	tlistlen = ExecCleanTargetListLength(*tlist);
	const char	fn_typtype = get_typtype(rettype);

	if (fn_typtype == TYPTYPE_BASE || fn_typtype == TYPTYPE_DOMAIN || fn_typtype == TYPTYPE_ENUM ||
		fn_typtype == TYPTYPE_RANGE || rettype == type_oid::void_)
	{
		if (tlistlen != 1)
			return_type_mismatch(rettype, "Final statement must return exactly one column.");
		check_scalar_result(rettype, *tlist, parse, modifyTargetList, junkFilter);
		return false;
	}

	if (fn_typtype != TYPTYPE_COMPOSITE && rettype != type_oid::record)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
				 errmsg("return type %s is not supported for SQL functions", format_type_be(rettype))));

	/* one column of the row type itself: the function returns that value */
	if (tlistlen == 1 &&
		IsBinaryCoercible(exprType((Node *) first_clean_entry(*tlist)->expr), rettype))
	{
		check_scalar_result(rettype, *tlist, parse, modifyTargetList, junkFilter);
		return false;
	}

	TupleDesc	tupdesc = nullptr;

	if (get_func_result_type(func_id, nullptr, &tupdesc) != TYPEFUNC_COMPOSITE)
	{
		/* a row type the declaration leaves open: whatever the statement returns */
		if (junkFilter != nullptr)
			*junkFilter = ExecInitJunkFilter(*tlist, false, nullptr);
		return true;
	}

	check_row_result(rettype, tlist, tupdesc, parse, modifyTargetList, junkFilter);
	return true;
}

/* ---- running a function's body ---- */

namespace
{

enum SqlFnExecStatus
{
	SQLFN_START,				/* not started in this call sequence */
	SQLFN_RUN,					/* started; a lazy final SELECT may wait here between calls */
	SQLFN_DONE,					/* ended */
};

/* One statement of the body, as rewriting and planning made it. */
struct SqlFnStatementState
{
	SqlFnStatementState *next;	/* the next one made of the same source statement */
	SqlFnExecStatus status;
	bool		sets_result;	/* its rows are the function's result */
	bool		lazy_eval;		/* run one row per call */
	Node	   *stmt;			/* the planned statement, or the utility statement */
	QueryDesc  *qd;				/* while running */
};

/* What one lookup record of an SQL function keeps for one transaction (fn_extra). */
struct SqlBodyCache
{
	char	   *fname;
	char	   *src;			/* the body text */
	SqlBodyParseHooks *pinfo;
	Oid			rettype;		/* actual result type */
	int16		typlen;
	bool		typbyval;
	bool		returns_set;
	bool		returns_tuple;	/* the whole row of the final statement */
	bool		shutdown_reg;	/* the shut-down callback is registered */
	bool		readonly_func;	/* not volatile: no command counter steps, no snapshots of its own */
	bool		lazy_eval;		/* the final SELECT runs one row per call */
	bool		in_call;		/* set while a call runs: still set at the next call after an error */
	ParamList  *params;			/* the call's arguments, or null without arguments */
	TupleStoreHandle *tstore;	/* rows of the statement that sets the result */
	JunkFilter *junk_filter;	/* null when the function returns void */
	List	   *func_state;		/* the first SqlFnStatementState of each source statement */
	MemoryContext fcontext;		/* "SQL function data", holding all of this */
	LocalTransactionId lxid;	/* made in this local transaction */
	SubTransactionId subxid;	/* ... and this subtransaction */
};

/* The receiver of kind DestSQLFunction: rows through the junk filter into the tuple store. */
struct SqlFnReceiver
{
	DestReceiver pub;
	TupleStoreHandle *tstore;
	MemoryContext cxt;			/* current when the statement started */
	JunkFilter *filter;
};

void
sqlfunction_startup(DestReceiver *self, int operation, TupleDescData *typeinfo)
{
	(void) self;
	(void) operation;
	(void) typeinfo;
}

void
sqlfunction_receive(TupleTableSlot *slot, DestReceiver *self)
{
	auto	   *receiver = reinterpret_cast<SqlFnReceiver *>(self);

	slot = ExecFilterJunk(receiver->filter, slot);
	tuplestore_puttupleslot(receiver->tstore, slot);
}

void
sqlfunction_shutdown(DestReceiver *self)
{
	(void) self;
}

void
sqlfunction_destroy(DestReceiver *self)
{
	pfree(self);
}

LocalTransactionId
current_local_transaction(void)
{
	return MyProc != nullptr ? MyProc->lxid : 0;
}

/*
 * The statement states of a body: one chain per source statement, each
 * query planned (a utility query keeps its statement).  Statements the
 * function may not run are refused here, before anything runs.
 */
List *
init_execution_state(List *queryTree_list, SqlBodyCache *fcache, bool lazyEvalOK)
{
	List	   *eslist = NIL;
	SqlFnStatementState *lasttages = nullptr;
	ListElement *lc1;

	foreach(lc1, queryTree_list)
	{
		auto	   *qtlist = static_cast<List *>(lfirst(lc1));
		SqlFnStatementState *firstes = nullptr;
		SqlFnStatementState *preves = nullptr;
		ListElement *lc2;

		foreach(lc2, qtlist)
		{
			auto	   *queryTree = static_cast<Query *>(lfirst(lc2));
			Node	   *stmt;

			if (queryTree->commandType == CMD_UTILITY)
				stmt = queryTree->utilityStmt;
			else
				stmt = reinterpret_cast<Node *>(vq_plan_query(queryTree, 0, nullptr));

			if (IsA(stmt, TransactionControlStmt))
				ereport(ERROR,
						(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						 errmsg("%s is not allowed in a SQL function", CreateCommandTag(stmt))));
			if (fcache->readonly_func && !CommandIsReadOnly(stmt))
				ereport(ERROR,
						(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						 errmsg("%s is not allowed in a non-volatile function", CreateCommandTag(stmt))));

			SqlFnStatementState *newes = palloc0_object<SqlFnStatementState>();

			if (preves != nullptr)
				preves->next = newes;
			else
				firstes = newes;
			newes->status = SQLFN_START;
			newes->stmt = stmt;
			if (queryTree->canSetTag)
				lasttages = newes;
			preves = newes;
		}
		eslist = lappend(eslist, firstes);
	}

	/*
	 * The statement that sets the command result gives the function's
	 * rows; a plain final SELECT may run one row at a time.
	 */
	if (lasttages != nullptr && fcache->junk_filter != nullptr)
	{
		lasttages->sets_result = true;
		if (lazyEvalOK && IsA(lasttages->stmt, PlannedStmt))
		{
			const auto *ps = reinterpret_cast<const PlannedStmt *>(lasttages->stmt);

			if (ps->commandType == CMD_SELECT && ps->utilityStmt == nullptr && !ps->hasModifyingCTE)
				fcache->lazy_eval = lasttages->lazy_eval = true;
		}
	}
	return eslist;
}

/* Builds the cache of the lookup record: the body parsed, analysed and planned. */
void
init_sql_fcache(FunctionLookupInfo *finfo, Oid collation, bool lazyEvalOK)
{
	const Oid	foid = finfo->fn_oid;
	MemoryContext fcontext = AllocSetContextCreate(finfo->fn_mcxt, "SQL function data", ALLOCSET_DEFAULT_SIZES);
	MemoryContext oldcontext = SwitchToMemoryContext(fcontext);
	SqlBodyCache *fcache = palloc0_object<SqlBodyCache>();

	fcache->fcontext = fcontext;
	finfo->fn_extra = fcache;

	HeapTuple	procedureTuple = SearchSysCache(FunctionByOid, ObjectIdGetDatum(foid));

	if (procedureTuple == nullptr)
		elog(ERROR, "cache lookup failed for function %u", foid);

	const auto *procedureStruct = vq_row_fixed_part<FormData_vq_proc>(procedureTuple);

	fcache->fname = pstrdup(NameStr(procedureStruct->proname));

	Oid			rettype = procedureStruct->prorettype;

	if (IsPolymorphicType(rettype))
	{
		rettype = get_fn_expr_rettype(finfo);
		if (!OidIsValid(rettype))
			ereport(ERROR,
					(errcode(ERRCODE_DATATYPE_MISMATCH),
					 errmsg("could not determine actual result type for function declared to return type %s",
							format_type_be(procedureStruct->prorettype))));
	}
	fcache->rettype = rettype;
	get_typlenbyval(rettype, &fcache->typlen, &fcache->typbyval);
	fcache->returns_set = procedureStruct->proretset;
	fcache->readonly_func = procedureStruct->provolatile != 'v';

	fcache->pinfo = prepare_sql_fn_parse_info(procedureTuple, finfo->fn_expr, collation);
	fcache->src = SysCacheGetText(FunctionByOid, procedureTuple, Anum_vq_proc_prosrc);
	if (fcache->src == nullptr)
		elog(ERROR, "null prosrc for function %u", foid);

	/* one list of queries per source statement, and all of them in one list for the result check */
	List	   *queryTree_list = NIL;
	List	   *flat_query_list = NIL;
	ListElement *lc;

	foreach(lc, vq_parse_query(fcache->src))
	{
		List	   *queryTree_sublist = vq_analyze_and_rewrite_params(static_cast<Node *>(lfirst(lc)), fcache->src,
																	  sql_fn_parser_setup, fcache->pinfo);

		queryTree_list = lappend(queryTree_list, queryTree_sublist);
		flat_query_list = list_concat(flat_query_list, list_copy(queryTree_sublist));
	}

	fcache->returns_tuple = check_sql_fn_retval(foid, rettype, flat_query_list, nullptr, &fcache->junk_filter);
	if (fcache->returns_tuple)
		(void) BlessTupleDesc(fcache->junk_filter->result_slot->descriptor);
	else if (fcache->returns_set && type_is_rowtype(rettype))
	{
		/* a row returned as a scalar value cannot go into a store of rows: row by row */
		lazyEvalOK = true;
	}

	fcache->func_state = init_execution_state(queryTree_list, fcache, lazyEvalOK);

	fcache->lxid = current_local_transaction();
	fcache->subxid = GetCurrentSubTransactionId();

	ReleaseSysCache(procedureTuple);
	SwitchToMemoryContext(oldcontext);
}

/* Starts one statement: its receiver, its query descriptor and, when planned, the executor. */
void
postquel_start(SqlFnStatementState *es, SqlBodyCache *fcache)
{
	DestReceiver *dest;

	if (es->sets_result)
	{
		dest = CreateDestReceiver(DestSQLFunction);

		auto	   *receiver = reinterpret_cast<SqlFnReceiver *>(dest);

		receiver->tstore = fcache->tstore;
		receiver->cxt = CurrentMemoryContext;
		receiver->filter = fcache->junk_filter;
	}
	else
		dest = None_Receiver;

	if (IsA(es->stmt, PlannedStmt))
		es->qd = CreateQueryDesc(reinterpret_cast<PlannedStmt *>(es->stmt), fcache->src, GetActiveSnapshot(),
								 nullptr, dest, fcache->params, 0);
	else
		es->qd = CreateUtilityQueryDesc(es->stmt, fcache->src, GetActiveSnapshot(), dest, fcache->params);

	/* a lazily run SELECT has no after-trigger work of its own to wait for */
	if (es->qd->utility_statement == nullptr)
		ExecutorStart(es->qd, es->lazy_eval ? XFLAG_SKIP_TRIGGERS : 0);

	es->status = SQLFN_RUN;
}

/* Runs one statement on; true when it is complete. */
bool
postquel_getnext(SqlFnStatementState *es, SqlBodyCache *fcache)
{
	if (es->qd->utility_statement != nullptr)
	{
		Node	   *stmt = es->qd->planned_statement != nullptr ? reinterpret_cast<Node *>(es->qd->planned_statement)
			: es->qd->utility_statement;

		ProcessUtility(stmt, fcache->src, UTILITY_CONTEXT_QUERY, es->qd->parameters, es->qd->dest_receiver,
					   nullptr);
		return true;
	}

	const int32 count = es->lazy_eval ? 1 : 0;

	ExecutorRun(es->qd, ForwardScanDirection, count);
	return count == 0 || es->qd->executor_state->processed_count == 0;
}

/* Ends one statement and frees its descriptor. */
void
postquel_end(SqlFnStatementState *es)
{
	es->status = SQLFN_DONE;
	if (es->qd->utility_statement == nullptr)
	{
		ExecutorFinish(es->qd);
		ExecutorEnd(es->qd);
	}
	es->qd->dest_receiver->destroy(es->qd->dest_receiver);
	FreeQueryDesc(es->qd);
	es->qd = nullptr;
}

/* The call's arguments as the external parameters 1..n of the body's statements. */
void
postquel_sub_params(SqlBodyCache *fcache, FunctionCallFrame *fcinfo)
{
	const int	nargs = fcinfo->nargs;

	if (nargs <= 0)
	{
		fcache->params = nullptr;
		return;
	}
	if (fcache->params == nullptr)
	{
		fcache->params = static_cast<ParamList *>(
			palloc0(offsetof(ParamList, params) + static_cast<size_t>(nargs) * sizeof(ParamListEntry)));
		fcache->params->param_count = nargs;
	}
	Assert(fcache->params->param_count == nargs);

	for (int i = 0; i < nargs; i++)
	{
		ParamListEntry *prm = &fcache->params->params[i];

		prm->value = fcinfo->arg[i];
		prm->is_null = fcinfo->argnull[i];
		prm->flags = 0;
		prm->type = fcache->pinfo->argtypes[i];
	}
}

/* The function's value from a result row, made in the caller's memory context. */
Datum
postquel_get_single_result(TupleTableSlot *slot, FunctionCallFrame *fcinfo, const SqlBodyCache *fcache,
						   MemoryContext resultcontext)
{
	MemoryContext oldcontext = SwitchToMemoryContext(resultcontext);
	Datum		value;

	if (fcache->returns_tuple)
	{
		value = ExecFetchSlotTupleDatum(slot);
		fcinfo->isnull = false;
	}
	else
	{
		value = slot_getattr(slot, 1, &fcinfo->isnull);
		if (!fcinfo->isnull)
			value = datumCopy(value, fcache->typbyval, fcache->typlen);
	}
	SwitchToMemoryContext(oldcontext);
	return value;
}

/* Every statement state back to the start of the body. */
void
reset_statement_states(SqlBodyCache *fcache)
{
	ListElement *lc;

	foreach(lc, fcache->func_state)
	{
		for (auto *es = static_cast<SqlFnStatementState *>(lfirst(lc)); es != nullptr; es = es->next)
			es->status = SQLFN_START;
	}
}

/*
 * The caller's expression context is shut down before a lazily returned
 * set was read to its end: the waiting statement is ended.
 */
void
ShutdownSQLFunction(Datum arg)
{
	auto	   *fcache = reinterpret_cast<SqlBodyCache *>(DatumGetPointer(arg));
	ListElement *lc;

	foreach(lc, fcache->func_state)
	{
		for (auto *es = static_cast<SqlFnStatementState *>(lfirst(lc)); es != nullptr; es = es->next)
		{
			if (es->status == SQLFN_RUN)
			{
				if (!fcache->readonly_func)
					PushActiveSnapshot(es->qd->query_snapshot);
				postquel_end(es);
				if (!fcache->readonly_func)
					PopActiveSnapshot();
			}
			es->status = SQLFN_START;
		}
	}
	if (fcache->tstore != nullptr)
		tuplestore_end(fcache->tstore);
	fcache->tstore = nullptr;
	fcache->shutdown_reg = false;
}

/* The set is complete: nothing is left for the shut-down callback to end. */
void
unregister_shutdown(SqlBodyCache *fcache, SetResultInfo *rsi)
{
	if (fcache->shutdown_reg)
	{
		UnregisterExprContextCallback(rsi->context, ShutdownSQLFunction, PointerGetDatum(fcache));
		fcache->shutdown_reg = false;
	}
}

/* The context line of an error raised while the function runs. */
void
sql_exec_error_callback(void *arg)
{
	const auto *flinfo = static_cast<const FunctionLookupInfo *>(arg);
	const auto *fcache = static_cast<const SqlBodyCache *>(flinfo->fn_extra);

	if (fcache == nullptr || fcache->fname == nullptr)
		return;

	/* a syntax error's position is a position in the body */
	const int	syntaxerrposition = geterrposition();

	if (syntaxerrposition > 0 && fcache->src != nullptr)
	{
		(void) errposition(0);
		(void) internalerrposition(syntaxerrposition);
		(void) internalerrquery(fcache->src);
	}

	if (fcache->func_state == NIL)
	{
		errcontext("SQL function \"%s\" during startup", fcache->fname);
		return;
	}

	int			query_num = 1;
	ListElement *lc;

	foreach(lc, fcache->func_state)
	{
		for (auto *es = static_cast<const SqlFnStatementState *>(lfirst(lc)); es != nullptr; es = es->next)
		{
			if (es->qd != nullptr)
			{
				errcontext("SQL function \"%s\" statement %d", fcache->fname, query_num);
				return;
			}
		}
		query_num++;
	}
	errcontext("SQL function \"%s\"", fcache->fname);
}

/* The cache of the lookup record, dropped when it belongs to an ended (sub)transaction. */
SqlBodyCache *
current_sql_fcache(FunctionCallFrame *fcinfo, bool lazyEvalOK)
{
	auto	   *fcache = static_cast<SqlBodyCache *>(fcinfo->flinfo->fn_extra);

	/*
	 * A call that left with an error also leaves its statements' states
	 * behind, whose executor resources went with the error: such a cache
	 * is rebuilt as a stale one is.
	 */
	if (fcache != nullptr &&
		(fcache->in_call || fcache->lxid != current_local_transaction() || !SubTransactionIsActive(fcache->subxid)))
	{
		fcinfo->flinfo->fn_extra = nullptr;
		MemoryContextDelete(fcache->fcontext);
		fcache = nullptr;
	}
	if (fcache == nullptr)
	{
		init_sql_fcache(fcinfo->flinfo, fcinfo->fncollation, lazyEvalOK);
		fcache = static_cast<SqlBodyCache *>(fcinfo->flinfo->fn_extra);
	}
	return fcache;
}

}								/* namespace */

DestReceiver *
CreateSQLFunctionDestReceiver(void)
{
	SqlFnReceiver *self = palloc0_object<SqlFnReceiver>();

	self->pub.accept_row = sqlfunction_receive;
	self->pub.begin_rows = sqlfunction_startup;
	self->pub.end_rows = sqlfunction_shutdown;
	self->pub.destroy = sqlfunction_destroy;
	self->pub.dest_kind = DestSQLFunction;
	/* the tuple store, context and junk filter are set by the statement that uses it */
	return &self->pub;
}

Datum
fmgr_sql(FunctionCallFrame *fcinfo)
{
	ErrorContextEntry sqlerrcontext{error_context_stack, sql_exec_error_callback, fcinfo->flinfo};

	error_context_stack = &sqlerrcontext;

	bool		randomAccess = false;
	bool		lazyEvalOK = true;
	SetResultInfo *rsi = nullptr;

	if (fcinfo->flinfo->fn_retset)
	{
		if (fcinfo->resultinfo != nullptr && IsSetResultInfo(fcinfo->resultinfo))
			rsi = reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo);
		if (rsi == nullptr || (rsi->allowed_modes & SETRET_VALUE_PER_CALL) == 0 ||
			(rsi->allowed_modes & SETRET_MATERIALIZE) == 0)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("set-valued function called in context that cannot accept a set")));
		randomAccess = (rsi->allowed_modes & SETRET_MATERIALIZE_RANDOM) != 0;
		lazyEvalOK = (rsi->allowed_modes & SETRET_MATERIALIZE_PREFERRED) == 0;
	}

	SqlBodyCache *fcache = current_sql_fcache(fcinfo, lazyEvalOK);
	MemoryContext oldcontext = SwitchToMemoryContext(fcache->fcontext);

	fcache->in_call = true;

	/* the first statement not done: where a lazily returned set goes on */
	ListElement *eslc = nullptr;
	SqlFnStatementState *es = nullptr;
	bool		is_first = true;

	foreach(eslc, fcache->func_state)
	{
		es = static_cast<SqlFnStatementState *>(lfirst(eslc));
		while (es != nullptr && es->status == SQLFN_DONE)
		{
			is_first = false;
			es = es->next;
		}
		if (es != nullptr)
			break;
	}

	if (is_first && es != nullptr && es->status == SQLFN_START)
		postquel_sub_params(fcache, fcinfo);

	if (fcache->tstore == nullptr)
		fcache->tstore = tuplestore_begin_heap(randomAccess, false, work_mem);

	bool		pushed_snapshot = false;

	while (es != nullptr)
	{
		if (es->status == SQLFN_START)
		{
			/* each statement of a volatile function sees what the ones before it did */
			if (!fcache->readonly_func)
			{
				CommandCounterIncrement();
				if (!pushed_snapshot)
				{
					PushActiveSnapshot(GetTransactionSnapshot());
					pushed_snapshot = true;
				}
				else
					UpdateActiveSnapshotCommandId();
			}
			postquel_start(es, fcache);
		}
		else if (!fcache->readonly_func && !pushed_snapshot)
		{
			/* a statement resumed after a lazy row reads with the snapshot it started with */
			PushActiveSnapshot(es->qd->query_snapshot);
			pushed_snapshot = true;
		}

		const bool	completed = postquel_getnext(es, fcache);

		/* a function that returns one value needs no more than the first row */
		if (completed || !fcache->returns_set)
			postquel_end(es);

		if (es->status != SQLFN_DONE)
			break;

		/* the next statement; each source statement gets a fresh snapshot */
		es = es->next;
		while (es == nullptr)
		{
			if (pushed_snapshot)
			{
				PopActiveSnapshot();
				pushed_snapshot = false;
			}
			eslc = lnext(eslc);
			if (eslc == nullptr)
				break;
			es = static_cast<SqlFnStatementState *>(lfirst(eslc));
		}
	}

	Datum		result = static_cast<Datum>(0);

	if (fcache->returns_set)
	{
		if (es != nullptr)
		{
			/* stopped at a lazy row */
			Assert(es->lazy_eval && fcache->junk_filter != nullptr);
			TupleTableSlot *slot = fcache->junk_filter->result_slot;

			if (!tuplestore_gettupleslot(fcache->tstore, true, false, slot))
				elog(ERROR, "failed to fetch lazy-eval tuple");
			result = postquel_get_single_result(slot, fcinfo, fcache, oldcontext);
			tuplestore_clear(fcache->tstore);
			rsi->done = SET_MORE;
			if (!fcache->shutdown_reg)
			{
				RegisterExprContextCallback(rsi->context, ShutdownSQLFunction, PointerGetDatum(fcache));
				fcache->shutdown_reg = true;
			}
		}
		else if (fcache->lazy_eval)
		{
			tuplestore_clear(fcache->tstore);
			rsi->done = SET_END;
			fcinfo->isnull = true;
			unregister_shutdown(fcache, rsi);
		}
		else
		{
			/* every row at once: the store becomes the caller's */
			rsi->return_mode = SETRET_MATERIALIZE;
			rsi->result_store = fcache->tstore;
			fcache->tstore = nullptr;
			if (fcache->junk_filter != nullptr)
				rsi->result_desc = CreateTupleDescCopy(fcache->junk_filter->clean_desc);
			fcinfo->isnull = true;
			unregister_shutdown(fcache, rsi);
		}
	}
	else
	{
		if (fcache->junk_filter != nullptr)
		{
			TupleTableSlot *slot = fcache->junk_filter->result_slot;

			if (tuplestore_gettupleslot(fcache->tstore, true, false, slot))
				result = postquel_get_single_result(slot, fcinfo, fcache, oldcontext);
			else
				fcinfo->isnull = true;
		}
		else
		{
			/* void */
			Assert(fcache->rettype == type_oid::void_);
			fcinfo->isnull = true;
		}
		tuplestore_clear(fcache->tstore);
	}

	if (pushed_snapshot)
		PopActiveSnapshot();

	/* the whole body ran: the next call starts again from its first statement */
	if (es == nullptr)
		reset_statement_states(fcache);

	fcache->in_call = false;
	error_context_stack = sqlerrcontext.previous;
	SwitchToMemoryContext(oldcontext);
	return result;
}
