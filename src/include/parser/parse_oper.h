/*
 * parse_oper.h
 *	  Operator resolution by name and operand types through a per-process
 *	  lookup cache, the analysed operator calls (OpExpr, ScalarArrayOpExpr),
 *	  and the sort and equality operators of a type.
 *
 * Operator rows are the operator catalog cache's tuples; the caller
 * releases them with ReleaseSysCache.
 */
#ifndef VQ_PARSER_PARSE_OPER_H
#define VQ_PARSER_PARSE_OPER_H

#include "access/htup.h"
#include "parser/parse_node.h"

/* Infix, postfix (operand on the left) and prefix (operand on the right) lookups. */
extern HeapTuple oper(ParseState *pstate, List *op, Oid arg1, Oid arg2, bool noError,
					  int location);
extern HeapTuple right_oper(ParseState *pstate, List *op, Oid arg, bool noError, int location);
extern HeapTuple left_oper(ParseState *pstate, List *op, Oid arg, bool noError, int location);
extern HeapTuple compatible_oper(ParseState *pstate, List *op, Oid arg1, Oid arg2,
								 bool noError, int location);
extern Oid	compatible_oper_opid(List *op, Oid arg1, Oid arg2, bool noError);
extern Oid	oprid(HeapTuple op);
extern Oid	oprfuncid(HeapTuple op);

extern Oid	LookupOperName(ParseState *pstate, List *opername, Oid oprleft, Oid oprright,
						   bool noError, int location);
extern Oid	LookupOperNameTypeNames(ParseState *pstate, List *opername, TypeName *oprleft,
									TypeName *oprright, bool noError, int location);

/* A null ltree is a prefix operator, a null rtree a postfix one. */
extern Expr *make_op(ParseState *pstate, List *opname, Node *ltree, Node *rtree, int location);
extern Expr *make_scalar_array_op(ParseState *pstate, List *opname, bool useOr, Node *ltree,
								  Node *rtree, int location);

extern void get_sort_group_operators(Oid argtype, bool needLT, bool needEQ, bool needGT,
									 Oid *ltOpr, Oid *eqOpr, Oid *gtOpr, bool *isHashable);

/*
 * What the operator lookup cache holds: its number of entries (0 before the
 * first lookup creates it) and the lookups it has answered so far.
 */
extern int32 vq_operator_cache_entries(void);
extern uint64 vq_operator_cache_hits(void);

#endif							/* VQ_PARSER_PARSE_OPER_H */
