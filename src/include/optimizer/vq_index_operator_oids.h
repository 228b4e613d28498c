/*
 * vq_index_operator_oids.h
 *	  The fixed operator families, operators and access method that index
 *	  clause matching knows by identifier: the boolean families whose
 *	  columns match bare boolean clauses, the families that may use the
 *	  fixed prefix of a pattern match or the bounds of a subnet, and the
 *	  pattern and subnet operators themselves.
 *
 * A unit test checks every constant whose catalog row exists against the
 * cluster (family method and name, operator name and operand types).  The
 * character-type pattern operators, the regular-expression operators and
 * the subnet operators have no operator rows yet; their identifiers are
 * fixed all the same, so the matching code reaches them once the rows are
 * added.
 */
#ifndef VQ_OPTIMIZER_VQ_INDEX_OPERATOR_OIDS_H
#define VQ_OPTIMIZER_VQ_INDEX_OPERATOR_OIDS_H

#include "c.h"

namespace index_opfamily_oid
{
constexpr Oid btree_bool = 424;
constexpr Oid hash_bool = 2222;
constexpr Oid btree_name = 1986;
constexpr Oid btree_text = 1994;
constexpr Oid btree_text_pattern = 2095;
constexpr Oid spgist_text = 4017;
constexpr Oid btree_bpchar = 426;
constexpr Oid btree_bpchar_pattern = 2097;
constexpr Oid btree_bytea = 428;
constexpr Oid btree_network = 1974;
}

namespace index_operator_oid
{
constexpr Oid bool_eq = 91;
/* LIKE (~~) */
constexpr Oid name_like = 1207;
constexpr Oid text_like = 1209;
constexpr Oid bpchar_like = 1211;
constexpr Oid bytea_like = 2016;
/* ILIKE (~~*) */
constexpr Oid name_ilike = 1625;
constexpr Oid text_ilike = 1627;
constexpr Oid bpchar_ilike = 1629;
/* regular-expression match (~) */
constexpr Oid name_regex = 639;
constexpr Oid text_regex = 641;
constexpr Oid bpchar_regex = 1055;
/* case-insensitive regular-expression match (~*) */
constexpr Oid name_regex_ic = 1226;
constexpr Oid text_regex_ic = 1228;
constexpr Oid bpchar_regex_ic = 1234;
/* inet << inet and inet <<= inet */
constexpr Oid network_sub = 931;
constexpr Oid network_subeq = 932;
}

/* The B-tree access method. */
constexpr Oid kVqBtreeAccessMethod = 403;

#endif							/* VQ_OPTIMIZER_VQ_INDEX_OPERATOR_OIDS_H */
