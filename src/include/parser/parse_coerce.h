/*
 * parse_coerce.h
 *	  Type coercion and the resolution of polymorphic argument and result
 *	  types.
 */
#ifndef VQ_PARSER_PARSE_COERCE_H
#define VQ_PARSER_PARSE_COERCE_H

#include "c.h"

/*
 * Polymorphic types (parse_polymorphic.cpp): whether actual argument types
 * bind the declared pseudo-types consistently, the concrete result type of
 * a call (rewriting the declared types of untyped arguments), and one
 * declared type resolved from one context argument.
 */
extern bool check_generic_type_consistency(const Oid *actual_arg_types, const Oid *declared_arg_types, int nargs);
extern Oid	enforce_generic_type_consistency(const Oid *actual_arg_types, Oid *declared_arg_types, int nargs,
											 Oid rettype, bool allow_poly);
extern Oid	resolve_generic_type(Oid declared_type, Oid context_actual_type, Oid context_declared_type);

#endif							/* VQ_PARSER_PARSE_COERCE_H */
