/*
 * parse_coerce.h
 *	  Type coercion during analysis: whether a value of one type can become
 *	  another in a given context, the nodes that convert it at run time, the
 *	  common type of merged expressions, and the type categories.
 */
#ifndef VQ_PARSER_PARSE_COERCE_H
#define VQ_PARSER_PARSE_COERCE_H

#include "nodes/primnodes.h"
#include "parser/parse_node.h"

/* How a value of one type becomes another (find_coercion_pathway). */
enum VqCoercionPath : int32
{
	VQ_PATH_NONE = 0,			/* no conversion possible */
	VQ_PATH_FUNCTION = 1,		/* call the cast function */
	VQ_PATH_RELABEL = 2,		/* binary-compatible: relabel only */
	VQ_PATH_ARRAY_ELEMENTS = 3, /* apply an element cast to each element */
	VQ_PATH_VIA_IO = 4,			/* output of the source, input of the target */
};

/* A type category letter (typcategory); 0 stands for any category. */
typedef char VqTypeCategory;

extern bool IsBinaryCoercible(Oid srctype, Oid targettype);
extern bool IsPreferredType(VqTypeCategory category, Oid type);
extern VqTypeCategory TypeCategory(Oid type);

/*
 * The expression converted to the target type and modifier, or null when no
 * conversion is allowed in that context (the caller words the error).
 */
extern Node *coerce_to_target_type(ParseState *pstate, Node *expr, Oid exprtype, Oid targettype,
								   int32 targettypmod, CoercionContext ccontext,
								   CoercionForm cformat, int location);
/* Whether every input type can become its target type in that context. */
extern bool can_coerce_type(int nargs, Oid *input_typeids, Oid *target_typeids,
							CoercionContext ccontext);
/* The type step of a conversion that can_coerce_type allowed (no length step). */
extern Node *coerce_type(ParseState *pstate, Node *node, Oid inputTypeId, Oid targetTypeId,
						 int32 targetTypeMod, CoercionContext ccontext, CoercionForm cformat,
						 int location);
/*
 * The domain check above the expression (base type 0: looked up); the
 * expression itself when typeId is no domain.
 */
extern Node *coerce_to_domain(Node *arg, Oid baseTypeId, int32 baseTypeMod, Oid typeId,
							  CoercionForm cformat, int location, bool hideInputCoercion,
							  bool lengthCoercionDone);

/* Clause expressions: converted in assignment context or an error naming the construct. */
extern Node *coerce_to_boolean(ParseState *pstate, Node *node, const char *constructName);
extern Node *coerce_to_specific_type(ParseState *pstate, Node *node, Oid targetTypeId,
									 const char *constructName);

/*
 * The error position of a conversion: the location when it is not negative,
 * else the expression's own.
 */
extern int	parser_coercion_errposition(ParseState *pstate, int coerce_location, Node *input_expr);

/*
 * The common type of a non-empty list of expressions; without a construct
 * name 0 when there is none, with one an error.  *which_expr, when asked
 * for, is the expression that decided it.
 */
extern Oid	select_common_type(ParseState *pstate, List *exprs, const char *context,
							   Node **which_expr);
extern Node *coerce_to_common_type(ParseState *pstate, Node *node, Oid targetTypeId,
								   const char *context);

/*
 * The untyped literals (and other values of type unknown) that are fields
 * of anonymous rows become text, in place, wherever those rows are in the
 * expression or in the query's own expressions (not in its sub-selects,
 * which did this when they were analysed), as an untyped literal compared
 * or concatenated becomes text: a field of type unknown could be neither
 * compared nor converted where the row is taken apart.  A row coerced to
 * a named row type had its fields converted to that type's before.
 */
extern void resolve_row_literals(ParseState *pstate, Node *expr);
extern void resolve_query_row_literals(ParseState *pstate, Query *query);

extern VqCoercionPath find_coercion_pathway(Oid targetTypeId, Oid sourceTypeId,
											  CoercionContext ccontext, Oid *funcid);
extern VqCoercionPath find_typmod_coercion_function(Oid typeId, Oid *funcid);

/* The lookups find_coercion_pathway has answered from the answers it keeps. */
extern uint64 vq_coercion_path_cache_hits(void);

/* Polymorphic type resolution (parse_polymorphic.cpp). */
extern bool check_generic_type_consistency(Oid *actual_arg_types, Oid *declared_arg_types,
										   int nargs);
/* The concrete result type of a call; the declared types of untyped arguments are rewritten in place. */
extern Oid	enforce_generic_type_consistency(Oid *actual_arg_types, Oid *declared_arg_types, int nargs,
											 Oid rettype, bool allow_poly);
/* One declared type resolved from one context argument's actual and declared types. */
extern Oid	resolve_generic_type(Oid declared_type, Oid context_actual_type, Oid context_declared_type);

#endif							/* VQ_PARSER_PARSE_COERCE_H */
