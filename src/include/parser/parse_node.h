/*
 * parse_node.h
 *	  The state of parse analysis for one query level, and the error
 *	  position of a location in the statement text.
 */
#ifndef VQ_PARSER_PARSE_NODE_H
#define VQ_PARSER_PARSE_NODE_H

#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "utils/elog.h"

struct ParseState;

/* Called by type coercion for a Param; a non-null result replaces the coercion. */
typedef Node *(*CoerceParamHook) (ParseState *pstate, Param *param, Oid targetTypeId,
								  int32 targetTypeMod, int location);

/* stand-in [parse-state-target] until the relation cache */
struct ParseState
{
	ParseState *parentParseState;	/* the enclosing query level, or null */
	const char *p_sourcetext;		/* the statement text, for error positions */
	List	   *p_rtable;			/* range table */
	List	   *p_joinexprs;		/* join expressions, by range-table index */
	List	   *p_joinlist;			/* the join tree's top-level list */
	List	   *p_namespace;		/* name-space items */
	bool		p_lateral_active;	/* lateral-only items are visible */
	List	   *p_ctenamespace;		/* WITH queries of this level */
	List	   *p_future_ctes;		/* WITH queries not yet visible */
	CommonTableExpr *p_parent_cte;	/* the WITH query being analysed */
	List	   *p_windowdefs;		/* window definitions */
	int			p_expr_kind;		/* the kind of expression being analysed */
	int			p_next_resno;		/* next result column number; starts at 1 */
	List	   *p_locking_clause;	/* FOR UPDATE/SHARE clauses of this level */
	bool		p_locked_from_parent;	/* the parent level locks this one */
	void	   *p_target_relation;	/* the open target relation of a data change */
	RangeTblEntry *p_target_rangetblentry;
	bool		p_hasAggs;
	bool		p_hasWindowFuncs;
	bool		p_hasSubLinks;
	bool		p_hasModifyingCTE;
	CoerceParamHook p_coerce_param_hook;
	void	   *p_ref_hook_state;	/* state of the hooks */
};

/* A zero-filled state for a new query level under parentParseState. */
extern ParseState *make_parsestate(ParseState *parentParseState);

extern void free_parsestate(ParseState *pstate);

/*
 * The error cursor for a byte location in the state's text: the characters
 * before it plus one; nothing for a negative location or no text.
 */
extern int	parser_errposition(ParseState *pstate, int location);

/*
 * While pushed, errors raised by called code (type input functions, lookups)
 * get the cursor position of the saved location; a query-cancel report gets
 * none.  The entry lives in the caller's frame and must be popped on the
 * normal path.
 */
struct ErrorPositionCallbackState
{
	ParseState *pstate;
	int			location;
	ErrorContextEntry errcallback;
};

extern void setup_parser_errposition_callback(ErrorPositionCallbackState *pcbstate,
											  ParseState *pstate, int location);
extern void cancel_parser_errposition_callback(ErrorPositionCallbackState *pcbstate);

/*
 * The constant of a raw literal: an Integer is int4; a Float text is int4 or
 * int8 when it is an integer that fits, else numeric (by its input routine);
 * a String is of type unknown; a BitString is bit (by its input routine);
 * Null is an unknown-typed null.  The constant carries the location.
 */
extern Const *make_const(ParseState *pstate, Value *value, int location);

#endif /* VQ_PARSER_PARSE_NODE_H */
