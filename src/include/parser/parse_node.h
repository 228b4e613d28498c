/*
 * parse_node.h
 *	  The state of parse analysis for one query level, the name-space items
 *	  it holds, the error position of a location in the statement text, and
 *	  the small node builders of analysis (constants, column Vars, array
 *	  subscripts).
 */
#ifndef VQ_PARSER_PARSE_NODE_H
#define VQ_PARSER_PARSE_NODE_H

#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "utils/elog.h"
#include "utils/relcache.h"

struct ParseState;

/*
 * Where the expression being analysed stands.  The value is recorded in the
 * parse state so that called routines can refuse what the clause does not
 * allow and name the clause in their messages (ParseExprKindName).
 */
enum ParseExprKind : int32
{
	PARSE_EXPR_NONE = 0,			/* not inside any expression */
	PARSE_EXPR_EXTENSION = 1,		/* callers outside the core clauses */
	PARSE_EXPR_JOIN_ON = 2,
	PARSE_EXPR_JOIN_USING = 3,
	PARSE_EXPR_FROM_SUBSELECT = 4,
	PARSE_EXPR_FROM_FUNCTION = 5,
	PARSE_EXPR_WHERE = 6,
	PARSE_EXPR_HAVING = 7,
	PARSE_EXPR_WINDOW_PARTITION = 8,
	PARSE_EXPR_WINDOW_ORDER = 9,
	PARSE_EXPR_WINDOW_RANGE = 10,
	PARSE_EXPR_WINDOW_ROWS = 11,
	PARSE_EXPR_SELECT_TARGET = 12,
	PARSE_EXPR_INSERT_TARGET = 13,
	PARSE_EXPR_UPDATE_SOURCE = 14,
	PARSE_EXPR_UPDATE_TARGET = 15,
	PARSE_EXPR_GROUP_BY = 16,
	PARSE_EXPR_ORDER_BY = 17,
	PARSE_EXPR_DISTINCT_ON = 18,
	PARSE_EXPR_LIMIT = 19,
	PARSE_EXPR_OFFSET = 20,
	PARSE_EXPR_RETURNING = 21,
	PARSE_EXPR_VALUES = 22,
	PARSE_EXPR_TABLE_CHECK = 23,
	PARSE_EXPR_DOMAIN_CHECK = 24,
	PARSE_EXPR_COLUMN_DEFAULT = 25,
	PARSE_EXPR_FUNCTION_DEFAULT = 26,
	PARSE_EXPR_INDEX_EXPRESSION = 27,
	PARSE_EXPR_INDEX_PREDICATE = 28,
	PARSE_EXPR_ALTER_COLUMN_TRANSFORM = 29,
	PARSE_EXPR_EXECUTE_PARAMETER = 30,
	PARSE_EXPR_TRIGGER_WHEN = 31,
};

/* Called before a column reference is resolved; a non-null result replaces the resolution. */
typedef Node *(*BeforeColumnHook) (ParseState *pstate, ColumnRef *cref);
/* Called after resolution with what was found (or null). */
typedef Node *(*AfterColumnHook) (ParseState *pstate, ColumnRef *cref, Node *var);
/* Turns $n into an expression. */
typedef Node *(*ParamReferenceHook) (ParseState *pstate, ParamRef *pref);
/* Called by type coercion for a Param; a non-null result replaces the coercion. */
typedef Node *(*ParamCoercionHook) (ParseState *pstate, Param *param, Oid targetTypeId,
									int32 targetTypeMod, int location);

/*
 * The state of the analysis of one statement or sub-statement.  Every
 * sub-select, WITH item and set-operation member gets its own, linked to
 * its parent.  A child copies the parent's source text and the hooks with
 * their state; every other field starts empty, next_result_number at 1.
 */
struct ParseState
{
	ParseState *parent;				/* the enclosing query's state; null at the top */
	const char *source_text;		/* the whole statement's text, for error positions */
	List	   *range_table;		/* RangeTblEntry list: becomes the Query's rtable */
	List	   *join_nodes;			/* JoinExpr per join entry of range_table, same position */
	List	   *join_list;			/* top-level RangeTblRef / JoinExpr items */
	List	   *name_space;			/* NameSpaceItem list: entries whose names are visible */
	bool		in_lateral_item;	/* a LATERAL item is being analysed */
	List	   *visible_ctes;		/* WITH items visible at this level */
	List	   *pending_ctes;		/* WITH items of the current list not yet visible */
	CommonTableExpr *owning_cte;	/* the WITH item whose query this state analyses */
	List	   *raw_windows;		/* raw WINDOW clause of the current SELECT */
	ParseExprKind expression_kind;	/* where the expression being analysed stands */
	int32		next_result_number; /* next result-column number */
	List	   *raw_locking_clauses;	/* raw FOR UPDATE/SHARE clauses of the current SELECT */
	Node	   *value_replacement;	/* what VALUE stands for in a domain constraint */
	bool		has_aggs;
	bool		has_window_funcs;
	bool		has_sublinks;
	bool		has_modifying_cte;
	bool		analysing_insert;
	bool		analysing_update;
	bool		locked_by_parent;	/* an enclosing FOR UPDATE/SHARE covers this query */
	Relation	target_relation;	/* opened, locked target of INSERT/UPDATE/DELETE */
	RangeTblEntry *target_rte;		/* the target's range-table entry */
	BeforeColumnHook before_column_hook;
	AfterColumnHook after_column_hook;
	ParamReferenceHook param_reference_hook;
	ParamCoercionHook param_coercion_hook;
	void	   *hook_state;			/* passed to the hooks through the parse state */
};

/* One visible range-table entry of a query level. */
struct NameSpaceItem
{
	RangeTblEntry *rte;
	bool		table_name_visible; /* its alias can qualify a column or be locked */
	bool		columns_visible;	/* its columns can be named unqualified */
	bool		only_in_lateral;	/* visible only while in_lateral_item is set */
	bool		lateral_allowed;	/* a reference from a lateral position is legal */
};

/* A zero-filled state for a new query level under parent (or the top when null). */
extern ParseState *make_parsestate(ParseState *parent);

/*
 * The same state in a record of the caller's (the top level of an
 * analysis keeps it on its stack: no allocation in the message's memory);
 * the record is cleared first.
 */
extern void init_parsestate(ParseState *pstate, ParseState *parent);

/*
 * Refuses more than 1664 result columns (54000), closes the target
 * relation keeping its lock, and frees the record.
 */
extern void free_parsestate(ParseState *pstate);

/* The same end for a record of init_parsestate, which is not freed. */
extern void finish_parsestate(ParseState *pstate);

/*
 * The error cursor for a byte location in the state's text: the characters
 * before it plus one; nothing for a negative location or no text.  Returns
 * 0 so that it can stand as an argument of an error report.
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

/* A Var for column attrno of rte, numbered from rte's position seen from pstate. */
extern Var *make_var(ParseState *pstate, RangeTblEntry *rte, int attrno, int location);

/*
 * Resolves an array type (a domain reduced to its base, the vector types to
 * their arrays) in place and returns its element type; a type that is not
 * an array is 42804.
 */
extern Oid	transformArrayType(Oid *arrayType, int32 *arrayTypmod);

/*
 * The ArrayRef of subscripts (A_Indices) applied to arrayBase; with
 * assignFrom an assignment of that value.  elementType 0 resolves it.
 */
extern ArrayRef *transformArraySubscripts(ParseState *pstate, Node *arrayBase, Oid arrayType,
										  Oid elementType, int32 arrayTypMod, List *indirection,
										  Node *assignFrom);

#endif /* VQ_PARSER_PARSE_NODE_H */
