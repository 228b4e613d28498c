/*
 * query_entry.cpp
 *	  The query that a utility statement carries inside it.
 */
#include "vortaq.h"

#include "tcop/tcopprot.h"

Query *
UtilityContainsQuery(Node *parsetree)
{
	Node	   *inner;

	switch (nodeTag(parsetree))
	{
		case T_ExplainQueryStmt:
			inner = ((ExplainQueryStmt *) parsetree)->query;
			break;
		case T_CreateTableAsStmt:
			inner = ((CreateTableAsStmt *) parsetree)->query;
			break;
		default:
			return nullptr;
	}
	if (inner == nullptr || !IsA(inner, Query))
		return nullptr;

	Query	   *qry = (Query *) inner;

	/* EXPLAIN of CREATE TABLE AS, and the like: look through the wrapping */
	if (qry->commandType == CMD_UTILITY)
		return qry->utilityStmt != nullptr ? UtilityContainsQuery(qry->utilityStmt) : nullptr;
	return qry;
}
