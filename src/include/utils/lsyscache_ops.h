/*
 * lsyscache_ops.h
 *	  Single facts about operators, operator families and operator classes,
 *	  by identifier (lsyscache.cpp): their roles in B-tree and hash
 *	  families, sort and join properties, commutators and negators, the
 *	  routines behind them.
 */
#ifndef VQ_LSYSCACHE_OPS_H
#define VQ_LSYSCACHE_OPS_H

#include "access/skey.h"
#include "nodes/vq_list.h"

/* One B-tree role of an operator (get_op_btree_interpretation); strategy 6 is "not equal". */
struct OperatorBtreeRole
{
	Oid			family;
	int			strategy;
	Oid			lefttype;
	Oid			righttype;
};

/* Operators and operator families. */
extern bool op_in_opfamily(Oid opno, Oid opfamily);
extern int	get_op_opfamily_strategy(Oid opno, Oid opfamily);
extern Oid	get_op_opfamily_sortfamily(Oid opno, Oid opfamily);
extern void get_op_opfamily_properties(Oid opno, Oid opfamily, bool ordering, int *strategy, Oid *lefttype,
									   Oid *righttype);
/* The operator of a family for (left, right, strategy), or 0; its support procedure, or 0. */
extern Oid	get_opfamily_member(Oid opfamily, Oid lefttype, Oid righttype, int16 strategy);
extern Oid	get_opfamily_proc(Oid opfamily, Oid lefttype, Oid righttype, int16 procnum);
extern bool get_ordering_op_properties(Oid opno, Oid *opfamily, Oid *input_type, int16 *strategy);
extern Oid	get_equality_op_for_ordering_op(Oid opno, bool *reverse);
extern Oid	get_ordering_op_for_equality_op(Oid opno, bool by_left_type);
extern List *get_mergejoin_opfamilies(Oid opno);
extern bool get_compatible_hash_operators(Oid opno, Oid *left_op, Oid *right_op);
extern bool get_op_hash_functions(Oid opno, RegProcedure *left_fn, RegProcedure *right_fn);
extern bool equality_ops_are_compatible(Oid first, Oid second);
extern bool get_sort_function_for_ordering_op(Oid opno, Oid *sort_fn, bool *is_sort_support, bool *reverse);
extern List *get_op_btree_interpretation(Oid opno);
extern bool op_mergejoinable(Oid opno, Oid inputtype);
extern bool op_hashjoinable(Oid opno, Oid inputtype);
extern Oid	get_opcode(Oid opno);
/* A new copy of an operator's name; null when it is unknown. */
extern char *get_opname(Oid opno);
extern void op_input_types(Oid opno, Oid *lefttype, Oid *righttype);
extern Oid	get_commutator(Oid opno);
extern Oid	get_negator(Oid opno);
extern RegProcedure get_oprrest(Oid opno);
extern RegProcedure get_oprjoin(Oid opno);
extern bool op_strict(Oid opno);
extern char op_volatile(Oid opno);
extern Oid	get_opclass_family(Oid opclass);
extern Oid	get_opclass_input_type(Oid opclass);

#endif /* VQ_LSYSCACHE_OPS_H */
