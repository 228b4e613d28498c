/*
 * analyze_modify.cpp
 *	  Analysis of the data-changing statements INSERT, UPDATE and DELETE,
 *	  and of the statements that wrap a query: DECLARE CURSOR, EXPLAIN and
 *	  CREATE TABLE AS.
 */
#include "vortaq.h"

#include "parser/analyze.h"
#include "utils/errcodes.h"

/*
 * The analysis of each statement kind that holds a query.  Until it is
 * written, each refuses its statement by name.
 */
[[noreturn]] static void
statement_not_implemented(const char *statement)
{
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("%s is not implemented yet", statement)));
	__builtin_unreachable();
}

/* stand-in [modify-statement-analysis] until statement analysis */
Query *
transformInsertStmt(ParseState *, InsertStmt *)
{
	statement_not_implemented("INSERT");
}

/* stand-in [modify-statement-analysis] until statement analysis */
Query *
transformDeleteCommand(ParseState *, DeleteFromStmt *)
{
	statement_not_implemented("DELETE");
}

/* stand-in [modify-statement-analysis] until statement analysis */
Query *
transformUpdateStmt(ParseState *, UpdateStmt *)
{
	statement_not_implemented("UPDATE");
}

/* stand-in [modify-statement-analysis] until statement analysis */
Query *
transformExplainCommand(ParseState *, ExplainQueryStmt *)
{
	statement_not_implemented("EXPLAIN");
}

/* stand-in [modify-statement-analysis] until statement analysis */
Query *
transformCreateTableAsStmt(ParseState *, CreateTableAsStmt *)
{
	statement_not_implemented("CREATE TABLE AS");
}

/* stand-in [modify-statement-analysis] until statement analysis */
Query *
transformDeclareCursorStmt(ParseState *, DeclareCursorStmt *)
{
	statement_not_implemented("DECLARE CURSOR");
}
