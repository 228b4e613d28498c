/*
 * functions.cpp
 *	  SQL-language functions.  The function manager puts fmgr_sql into the
 *	  lookup record of every function of language SQL; running their bodies
 *	  needs the parser, planner and executor, which are not built yet.
 */
#include "vortaq.h"

#include "executor/functions.h"

#include "catalog/vq_proc_columns.h"
#include "catalog/vq_syscache_table.h"
#include "parser/parse_param.h"
#include "utils/array.h"
#include "utils/palloc.h"
#include "utils/syscache.h"

/* stand-in [fmgr-sql] until SQL functions */
Datum
fmgr_sql(FunctionCallFrame *fcinfo)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("SQL-language functions are not implemented yet")));
	return 0;
}

/* stand-in [sql-function-receiver] until SQL functions */
DestReceiver *
CreateSQLFunctionDestReceiver(void)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("results of SQL-language functions are not available yet")));
	__builtin_unreachable();
}

/* stand-in [sql-fn-parse-info] until SQL functions */
SQLFunctionParseInfo *
prepare_sql_fn_parse_info(HeapTuple procedureTuple, Node *call_expr, Oid inputCollation)
{
	(void) call_expr;
	(void) inputCollation;

	SQLFunctionParseInfo *pinfo = palloc_object<SQLFunctionParseInfo>();
	bool		isnull;

	pinfo->fname = pstrdup(NameStr(*reinterpret_cast<NameData *>(
		DatumGetPointer(SysCacheGetAttr(FunctionByOid, procedureTuple, Anum_vq_proc_proname, &isnull)))));

	ArrayHeader *argtypes = reinterpret_cast<ArrayHeader *>(vq_detoast_datum(reinterpret_cast<varlena *>(
		DatumGetPointer(SysCacheGetAttr(FunctionByOid, procedureTuple, Anum_vq_proc_proargtypes, &isnull)))));

	pinfo->nargs = argtypes->dim_count == 0 ? 0 : ARR_DIMS(argtypes)[0];
	pinfo->argtypes = palloc_array<Oid>(Max(pinfo->nargs, 1));
	memcpy(pinfo->argtypes, ARR_DATA_PTR(argtypes), sizeof(Oid) * static_cast<size_t>(pinfo->nargs));
	return pinfo;
}

/* stand-in [sql-fn-parse-info] until SQL functions */
void
sql_fn_parser_setup(ParseState *pstate, void *arg)
{
	const auto *pinfo = static_cast<const SQLFunctionParseInfo *>(arg);

	parse_fixed_parameters(pstate, pinfo->argtypes, pinfo->nargs);
}

/* stand-in [sql-fn-retval] until SQL functions */
bool
check_sql_fn_retval(Oid func_id, Oid rettype, List *queryTreeList, bool *modifyTargetList,
					JunkFilter **junkFilter)
{
	(void) func_id;
	(void) rettype;
	(void) queryTreeList;
	if (modifyTargetList != nullptr)
		*modifyTargetList = false;
	if (junkFilter != nullptr)
		*junkFilter = nullptr;
	return false;
}
