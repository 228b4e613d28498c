/*
 * vq_index_operator_oids.h
 *	  The operators and operator family that index clause matching knows
 *	  by identifier although they have no catalog rows yet: the pattern
 *	  operators over character (bpchar) and the text family of the
 *	  space-partitioned method.  Their identifiers are fixed all the same,
 *	  so the matching code reaches them once the rows are added (the
 *	  generated constants of the rows then take their place).  Every other
 *	  family and operator the matching code knows is named by its generated
 *	  constant (catalog/vq_opclass_oids.h, catalog/vq_operator_oids.h).
 */
#ifndef VQ_OPTIMIZER_VQ_INDEX_OPERATOR_OIDS_H
#define VQ_OPTIMIZER_VQ_INDEX_OPERATOR_OIDS_H

#include "c.h"

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_operator_oids.h"

namespace index_opfamily_oid
{
constexpr Oid spgist_text = 4017;
}

namespace index_operator_oid
{
/* bpchar LIKE (~~), ILIKE (~~*), regular-expression match (~, ~*) */
constexpr Oid bpchar_like = 1211;
constexpr Oid bpchar_ilike = 1629;
constexpr Oid bpchar_regex = 1055;
constexpr Oid bpchar_regex_ic = 1234;
}

#endif							/* VQ_OPTIMIZER_VQ_INDEX_OPERATOR_OIDS_H */
