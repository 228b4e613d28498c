/*
 * functions.cpp
 *	  SQL-language functions.  The function manager puts fmgr_sql into the
 *	  lookup record of every function of language SQL; running their bodies
 *	  needs the parser, planner and executor, which are not built yet.
 */
#include "vortaq.h"

#include "executor/executor.h"
#include "executor/functions.h"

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
