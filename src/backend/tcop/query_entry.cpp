/*
 * query_entry.cpp
 *	  From a query string to the queries that are planned: raw parsing,
 *	  analysis with the caller's parameter hooks, and rewriting.
 */
#include "vortaq.h"

#include "parser/analyze.h"
#include "parser/parser.h"
#include "rewrite/rewriteHandler.h"
#include "tcop/tcopprot.h"

List *
vq_parse_query(const char *query_string)
{
	return raw_parser(query_string);
}

/* A utility statement is not rewritten: it stays the one query of its list. */
static List *
vq_rewrite_query(Query *query)
{
	if (query->commandType == CMD_UTILITY)
		return lappend(NIL, query);
	return QueryRewrite(query);
}

List *
vq_analyze_and_rewrite_params(Node *parsetree, const char *query_string,
							  ParserSetupHook parserSetup, void *parserSetupArg)
{
	Assert(query_string != nullptr);

	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = query_string;
	/* the hooks resolve the parameters as their owner (a function body, a plan) defines them */
	parserSetup(pstate, parserSetupArg);

	Query	   *query = transformTopLevelStmt(pstate, parsetree);

	if (post_parse_analyze_hook != nullptr)
		post_parse_analyze_hook(pstate, query);
	free_parsestate(pstate);

	return vq_rewrite_query(query);
}
