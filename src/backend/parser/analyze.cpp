/*
 * analyze.cpp
 *	  The door of semantic analysis: a raw statement from the grammar in, a
 *	  Query out.  The entry points make the top-level parse state (with the
 *	  caller's parameter types, fixed or deduced), turn SELECT ... INTO into
 *	  CREATE TABLE AS, dispatch each raw statement kind to its analysis and
 *	  wrap every other statement, untouched, in a utility Query that the
 *	  utility dispatcher analyses later.
 */
#include "vortaq.h"

#include "nodes/makefuncs.h"
#include "parser/analyze.h"
#include "parser/parse_param.h"
#include "utils/errcodes.h"

post_parse_analyze_hook_type post_parse_analyze_hook = nullptr;

Query *
parse_analyze(Node *parseTree, const char *sourceText, Oid *paramTypes, int numParams)
{
	ParseState *pstate = make_parsestate(nullptr);

	Assert(sourceText != nullptr);
	pstate->source_text = sourceText;
	if (numParams > 0)
		parse_fixed_parameters(pstate, paramTypes, numParams);

	Query	   *query = transformTopLevelStmt(pstate, parseTree);

	if (post_parse_analyze_hook != nullptr)
		post_parse_analyze_hook(pstate, query);
	free_parsestate(pstate);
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

/* stand-in [statement-analysis] until statement analysis */
Query *
transformValuesClause(ParseState *, SelectStmt *)
{
	statement_not_implemented("VALUES");
}

/* stand-in [statement-analysis] until statement analysis */
Query *
transformSetOperationStmt(ParseState *, SelectStmt *)
{
	statement_not_implemented("UNION/INTERSECT/EXCEPT");
}

/* stand-in [statement-analysis] until statement analysis */
Query *
transformSelectStmt(ParseState *, SelectStmt *)
{
	statement_not_implemented("SELECT");
}
