/*
 * parse_func.h
 *	  Function-call analysis: overload resolution among candidates with
 *	  named, variadic and defaulted arguments; calls become function calls,
 *	  aggregates, window functions, coercions or field selections.
 */
#ifndef VQ_PARSER_PARSE_FUNC_H
#define VQ_PARSER_PARSE_FUNC_H

#include "catalog/namespace.h"
#include "parser/parse_node.h"

/* What func_get_detail found. */
enum FunctionDetailKind : int32
{
	FUNC_DETAIL_NOT_FOUND = 0,
	FUNC_DETAIL_AMBIGUOUS = 1,
	FUNC_DETAIL_ORDINARY = 2,
	FUNC_DETAIL_AGGREGATE = 3,
	FUNC_DETAIL_WINDOW = 4,
	FUNC_DETAIL_COERCION = 5,
};

/* The most arguments a call may pass (after defaults too). */
constexpr int VQ_FUNC_MAX_ARGS = 100;

extern Node *ParseFuncOrColumn(ParseState *pstate, List *funcname, List *fargs, List *agg_order,
							   bool agg_star, bool agg_distinct, bool func_variadic,
							   WindowDef *over, bool is_column, int location);
extern FunctionDetailKind func_get_detail(List *funcname, List *fargs, List *fargnames,
										  int nargs, Oid *argtypes, bool expand_variadic,
										  bool expand_defaults, Oid *funcid, Oid *rettype,
										  bool *retset, int *variadic_count, Oid **true_typeids,
										  List **argdefaults);
extern int	func_match_argtypes(int nargs, Oid *input_typeids,
								FuncCandidateList raw_candidates,
								FuncCandidateList *candidates);
extern FuncCandidateList func_select_candidate(int nargs, Oid *input_typeids,
											   FuncCandidateList candidates);
extern void make_fn_arguments(ParseState *pstate, List *fargs, Oid *actual_arg_types,
							  Oid *declared_arg_types);
extern const char *funcname_signature_string(const char *funcname, int nargs, List *argnames,
											 const Oid *argtypes);
extern const char *func_signature_string(List *funcname, int nargs, List *argnames,
										 const Oid *argtypes);
extern Oid	LookupFuncName(List *funcname, int nargs, const Oid *argtypes, bool noError);
extern Oid	LookupFuncNameTypeNames(List *funcname, List *argtypes, bool noError);
extern Oid	LookupAggNameTypeNames(List *aggname, List *argtypes, bool noError);
/* The OID of a parsed type name; a missing type is 42704. */
extern Oid	LookupTypeNameOid(const TypeName *typeName);

#endif							/* VQ_PARSER_PARSE_FUNC_H */
