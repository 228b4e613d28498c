/*
 * parse_coerce.h
 *	  Type coercion during analysis and the resolution of polymorphic
 *	  argument and result types.
 */
#ifndef VQ_PARSER_PARSE_COERCE_H
#define VQ_PARSER_PARSE_COERCE_H

#include "c.h"

/* Polymorphic type resolution (parse_polymorphic.cpp). */
extern bool check_generic_type_consistency(Oid *actual_arg_types, Oid *declared_arg_types,
										   int nargs);
/* The concrete result type of a call; the declared types of untyped arguments are rewritten in place. */
extern Oid	enforce_generic_type_consistency(Oid *actual_arg_types, Oid *declared_arg_types, int nargs,
											 Oid rettype, bool allow_poly);
/* One declared type resolved from one context argument's actual and declared types. */
extern Oid	resolve_generic_type(Oid declared_type, Oid context_actual_type, Oid context_declared_type);

#endif							/* VQ_PARSER_PARSE_COERCE_H */
