/*
 * lsyscache_funcs.h
 *	  Single facts about functions, by identifier (lsyscache.cpp): name,
 *	  schema, signature, strictness, volatility and the planner's cost and
 *	  row estimates.
 */
#ifndef VQ_LSYSCACHE_FUNCS_H
#define VQ_LSYSCACHE_FUNCS_H

#include "c.h"

extern char *get_func_name(Oid funcid);
extern Oid	get_func_namespace(Oid funcid);
extern Oid	get_func_rettype(Oid funcid);
extern int	get_func_nargs(Oid funcid);
/* The result type; *argtypes a fresh array of the *nargs argument types. */
extern Oid	get_func_signature(Oid funcid, Oid **argtypes, int *nargs);
extern bool get_func_retset(Oid funcid);
extern bool func_strict(Oid funcid);
extern bool get_func_leakproof(Oid funcid);
extern char func_volatile(Oid funcid);
extern float get_func_cost(Oid funcid);
extern float get_func_rows(Oid funcid);

#endif /* VQ_LSYSCACHE_FUNCS_H */
