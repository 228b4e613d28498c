/*
 * indxpath.cpp
 *	  The index conditions of matched clauses (boolean columns as
 *	  comparisons with true or false, pattern matches and subnet tests as
 *	  the ranges they imply, row comparisons cut to the columns the index
 *	  has), proof of partial-index predicates, and the unique-index test
 *	  that proves a relation's rows distinct.
 */
#include "vortaq.h"

#include <utility>

#include "access/nbtree.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_operator_oids.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/paths.h"
#include "optimizer/predtest.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/var.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/inet.h"
#include "utils/lsyscache_ops.h"
#include "utils/selfuncs.h"

namespace ty = type_oid;

namespace
{

// Wraps a derived clause as a RestrictInfo, so that it can stand in a qual list beside the
// original ones. The relid sets are passed as null.
RestrictInfo *
new_index_condition(Expr *clause)
{
	return make_restrictinfo(clause, true, false, false, nullptr, nullptr, nullptr);
}

/* column = true for a bare column or IS TRUE, column = false for NOT column or IS FALSE. */
RestrictInfo *
expand_boolean_column_clause(Node *clause, int indexcol, IndexOptInfo *index)
{
	Node	   *column;
	bool		value;

	// The whole clause is tried before it is taken apart: an index may have NOT x itself as its
	// key, and then NOT x must be compared with true, not x with false.
	if (match_index_to_operand(clause, indexcol, index))
	{
		column = clause;
		value = true;
	}
	else if (not_clause(clause))
	{
		column = reinterpret_cast<Node *>(get_notclausearg(reinterpret_cast<Expr *>(clause)));
		value = false;
	}
	else if (IsA(clause, BooleanTest))
	{
		const BooleanTest *btest = reinterpret_cast<const BooleanTest *>(clause);

		column = reinterpret_cast<Node *>(btest->arg);
		value = btest->booltesttype == IS_TRUE;
	}
	else
		return nullptr;
	// NOT flag becomes flag = false, and flag IS TRUE becomes flag = true. The operand found under
	// NOT or IS is not matched to the index again, so the clause must already belong to indexcol.
	return new_index_condition(make_opclause(operator_oid::booleq, ty::bool_, false, reinterpret_cast<Expr *>(column),
											 reinterpret_cast<Expr *>(makeBoolConst(value, false)),
											 InvalidOid, InvalidOid));
}

// Builds "operand op value" with the family's operator for the strategy, looked up with datatype
// on both sides; the constant must therefore already have that type. The text in missing is the
// format of the error and is given the family, so it needs exactly one %u.
Expr *
family_operator_clause(Oid opfamily, Oid datatype, int16 strategy, const char *missing, Node *operand,
					   Const *value, Oid collation)
{
	const Oid	opno = get_opfamily_member(opfamily, datatype, datatype, strategy);

	if (opno == InvalidOid)
	{
		elog(ERROR, missing, opfamily);
		__builtin_unreachable();
	}
	return make_opclause(opno, ty::bool_, false, reinterpret_cast<Expr *>(operand),
						 reinterpret_cast<Expr *>(value), InvalidOid, collation);
}

// Gives the type a prefix constant must have to be compared within the family: a text prefix used
// on a name index has to become a name first. A family not listed here raises an error, so one
// that is to support prefix ranges needs a case.
Oid
prefix_condition_type(Oid opfamily)
{
	switch (opfamily)
	{
		case opfamily_oid::btree_text_ops:
		case opfamily_oid::btree_text_pattern_ops:
		case opfamily_oid::spgist_text_ops:
			return ty::text;
		case opfamily_oid::btree_name_ops:
			return ty::name;
		case opfamily_oid::btree_bytea_ops:
			return ty::bytea;
		default:
			elog(ERROR, "unexpected opfamily: %u", opfamily);
			__builtin_unreachable();
	}
}

/* The prefix as a constant of the condition's type, through its text form. */
Const *
prefix_as_type(Const *prefix, Oid datatype)
{
	if (prefix->consttype == datatype)
		return prefix;

	char	   *str;

	// Only text and bytea constants can be converted; the C string made here is read back by
	// string_to_const as a value of the wanted type.
	switch (prefix->consttype)
	{
		case ty::text:
			str = text_to_cstring(reinterpret_cast<const text *>(DatumGetPointer(prefix->constvalue)));
			break;
		case ty::bytea:
			str = DatumGetCString(DirectFunctionCall1(byteaout, prefix->constvalue));
			break;
		default:
			elog(ERROR, "unexpected const type: %u", prefix->consttype);
			__builtin_unreachable();
	}
	return string_to_const(str, datatype);
}

/* operand = prefix when exact, else operand >= prefix and (when there is one) operand < the next string. */
List *
prefix_quals(Node *leftop, Oid opfamily, Oid collation, Const *prefix, PrefixStatus status)
{
	const Oid	datatype = prefix_condition_type(opfamily);

	prefix = prefix_as_type(prefix, datatype);
	// An exact pattern matches a single string, so one equality replaces both bounds.
	if (status == PREFIX_EXACT)
		return lappend(NIL, family_operator_clause(opfamily, datatype, BTREE_EQUAL,
												   "no = operator for opfamily %u", leftop, prefix, collation));

	List	   *result = lappend(NIL, family_operator_clause(opfamily, datatype, BTREE_GREATER_EQUAL,
															  "no >= operator for opfamily %u", leftop, prefix,
															  collation));
	const Oid	ltop = get_opfamily_member(opfamily, datatype, datatype, BTREE_LESS);

	if (ltop == InvalidOid)
	{
		elog(ERROR, "no < operator for opfamily %u", opfamily);
		__builtin_unreachable();
	}

	// The upper bound is sought with the family's own < function and the index collation, because
	// the bound has to be greater in the order the index is sorted by.
	FunctionLookupInfo ltproc;

	fmgr_info(get_opcode(ltop), &ltproc);
	// There may be no greater string, for instance when a bytea prefix consists of 0xFF bytes
	// only. The lower bound then stands alone: the scan reads more entries but misses none.
	if (Const *greaterstr = make_greater_string(prefix, &ltproc, collation))
		result = lappend(result, make_opclause(ltop, ty::bool_, false, reinterpret_cast<Expr *>(leftop),
											   reinterpret_cast<Expr *>(greaterstr), InvalidOid, collation));
	return result;
}

/* <<: operand > first address; <<=: operand >= first address; both: operand <= last address. */
List *
network_prefix_quals(Node *leftop, Oid expr_op, Oid opfamily, Datum rightop)
{
	int16		strategy;
	const char *missing;

	// A subnet is not strictly contained in itself, yet it is the first value of its own range, so
	// network_sub needs the strict bound and network_subeq the inclusive one.
	switch (expr_op)
	{
		case operator_oid::network_sub:
			strategy = BTREE_GREATER;
			missing = "no > operator for opfamily %u";
			break;
		case operator_oid::network_subeq:
			strategy = BTREE_GREATER_EQUAL;
			missing = "no >= operator for opfamily %u";
			break;
		default:
			elog(ERROR, "unexpected operator: %u", expr_op);
			__builtin_unreachable();
	}

	// The length -1 marks inet as variable-length; the two false flags say that the constant is
	// not null and not passed by value.
	const auto	inet_const = [](Datum d) { return makeConst(ty::inet, -1, InvalidOid, -1, d, false, false); };
	Const	   *first = inet_const(network_scan_first(rightop));
	Const	   *last = inet_const(network_scan_last(rightop));
	List	   *result = lappend(NIL, family_operator_clause(opfamily, ty::inet, strategy, missing, leftop, first,
															  InvalidOid));

	return lappend(result, family_operator_clause(opfamily, ty::inet, BTREE_LESS_EQUAL,
												  "no <= operator for opfamily %u", leftop, last, InvalidOid));
}

/* The clause itself, or the range conditions of a pattern or subnet operator its family lacks. */
List *
expand_operator_qual(RestrictInfo *rinfo, Oid opfamily, Oid idxcollation)
{
	Expr	   *clause = rinfo->clause;
	const OpExpr *op = reinterpret_cast<const OpExpr *>(clause);
	const VqPatternOperator *pattern = vq_pattern_operator(op->opno);

	// The family decides, not the operator alone: a pattern operator that is a member of the
	// family is passed through unchanged. The expansion reads the right operand as a Const, so the
	// clause must have the key on the left and a constant on the right.
	if ((pattern != nullptr || is_subnet_operator(op->opno)) && !op_in_opfamily(op->opno, opfamily))
	{
		Node	   *leftop = get_leftop(clause);
		Const	   *patt = reinterpret_cast<Const *>(get_rightop(clause));
		List	   *quals;

		if (pattern != nullptr)
		{
			// The pattern is read under the clause's collation, but the range is built under the
			// index's. In byte order LIKE 'ab%c' has the prefix 'ab' and gives key >= 'ab' and key
			// < 'ac'. That range also admits 'abd', so it is implied by the pattern but does not
			// replace it.
			Const	   *prefix = nullptr;
			const PrefixStatus status = pattern_fixed_prefix(patt, static_cast<PatternKind>(pattern->kind),
															 op->inputcollid, &prefix, nullptr);

			quals = prefix_quals(leftop, opfamily, idxcollation, prefix, status);
		}
		else
			quals = network_prefix_quals(leftop, op->opno, opfamily, patt->constvalue);

		List	   *result = NIL;
		const ListElement *lc;

		foreach(lc, quals)
			result = lappend(result, new_index_condition(static_cast<Expr *>(lfirst(lc))));
		return result;
	}
	return lappend(NIL, rinfo);
}

// Keeps the original RestrictInfo when nothing had to be cut, which shows in the pointer:
// adjust_rowcompare_for_index then returns the very clause it was given. The column numbers and
// the key's side are not used here.
RestrictInfo *
expand_row_comparison_qual(RestrictInfo *rinfo, IndexOptInfo *index, int indexcol)
{
	RowCompareExpr *clause = reinterpret_cast<RowCompareExpr *>(rinfo->clause);
	List	   *indexcolnos;
	bool		var_on_left;
	Expr	   *newclause = adjust_rowcompare_for_index(clause, index, indexcol, &indexcolnos, &var_on_left);

	if (newclause == reinterpret_cast<Expr *>(clause))
		return rinfo;
	return new_index_condition(newclause);
}

/* The operator of a family under another strategy for the same types, commuted when the key is on the right. */
Oid
row_member_for_strategy(Oid opfamily, Oid lefttype, Oid righttype, int strategy, bool var_on_left)
{
	// The strategy and types describe the comparison with the key on the left. If the key is
	// written on the right, the operator found is commuted: key <= 5 has to appear as 5 >= key.
	Oid			opno = get_opfamily_member(opfamily, lefttype, righttype, static_cast<int16>(strategy));

	if (opno == InvalidOid)
	{
		elog(ERROR, "could not find member %d(%u,%u) of opfamily %u", strategy, lefttype, righttype, opfamily);
		__builtin_unreachable();
	}
	if (!var_on_left)
	{
		opno = get_commutator(opno);
		if (opno == InvalidOid)
		{
			elog(ERROR, "could not find commutator of member %d(%u,%u) of opfamily %u", strategy, lefttype,
				 righttype, opfamily);
			__builtin_unreachable();
		}
	}
	return opno;
}

// Turns a strategy seen from the key into the comparison type as written. With the key on the
// right it expects <= or >=, which the caller ensures by loosening strict strategies first. The
// casts rely on RowCompareType using the btree strategy numbers.
RowCompareType
mirrored_rowcompare(int strategy, bool var_on_left)
{
	if (var_on_left)
		return static_cast<RowCompareType>(strategy);
	if (strategy == BTREE_LESS_EQUAL)
		return static_cast<RowCompareType>(BTREE_GREATER_EQUAL);
	if (strategy == BTREE_GREATER_EQUAL)
		return static_cast<RowCompareType>(BTREE_LESS_EQUAL);
	return static_cast<RowCompareType>(strategy);
}

}							/* namespace */

// Turns matched clauses into index conditions, in two output lists kept in step: each entry of
// indexqualcols is the index column of the condition at the same position. A clause can yield two
// conditions, so the outputs may be longer than the inputs. The input lists are parallel too, so
// indexclausecols needs an entry for each clause.
void
expand_indexqual_conditions(IndexOptInfo *index, List *indexclauses, List *indexclausecols,
							List **indexquals_p, List **indexqualcols_p)
{
	List	   *indexquals = NIL;
	List	   *indexqualcols = NIL;
	const ListElement *lcc = list_head(indexclausecols);
	const ListElement *lc;

	foreach(lc, indexclauses)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));
		const int	indexcol = lfirst_int(lcc);
		Expr	   *clause = rinfo->clause;
		const Oid	opfamily = index->key_opfamilies[indexcol];

		// Advanced before the continue below, which would otherwise leave the columns one behind
		// the clauses.
		lcc = lnext(lcc);
		if (is_boolean_opfamily(opfamily))
		{
			// A null result is no error: flag = true on a boolean key is an ordinary OpExpr and is
			// handled further down.
			if (RestrictInfo *boolqual = expand_boolean_column_clause(reinterpret_cast<Node *>(clause),
																	   indexcol, index))
			{
				indexquals = lappend(indexquals, boolqual);
				indexqualcols = lappend_int(indexqualcols, indexcol);
				continue;
			}
		}

		if (IsA(clause, OpExpr))
		{
			List	   *quals = expand_operator_qual(rinfo, opfamily, index->key_collations[indexcol]);

			indexquals = list_concat(indexquals, quals);
			// Repeats the column for each condition added: a LIKE on column 1 that became a range
			// adds two conditions and so two entries of 1.
			while (length(indexqualcols) < length(indexquals))
				indexqualcols = lappend_int(indexqualcols, indexcol);
		}
		else if (IsA(clause, ScalarArrayOpExpr) || IsA(clause, NullTest))
		{
			indexquals = lappend(indexquals, rinfo);
			indexqualcols = lappend_int(indexqualcols, indexcol);
		}
		else if (IsA(clause, RowCompareExpr))
		{
			indexquals = lappend(indexquals, expand_row_comparison_qual(rinfo, index, indexcol));
			indexqualcols = lappend_int(indexqualcols, indexcol);
		}
		else
		{
			elog(ERROR, "unsupported indexqual type: %d", static_cast<int>(nodeTag(clause)));
			__builtin_unreachable();
		}
	}
	*indexquals_p = indexquals;
	*indexqualcols_p = indexqualcols;
}

// Cuts a row comparison to the leading pairs the index can use. If all pairs fit, the clause
// itself comes back; otherwise a new, shorter row comparison or, for one pair, a plain operator
// clause. The first pair must already match indexcol, since the test here only tells which side
// the key is on.
Expr *
adjust_rowcompare_for_index(RowCompareExpr *clause, IndexOptInfo *index, int indexcol, List **indexcolnos,
							bool *var_on_left_p)
{
	const bool	var_on_left = match_index_to_operand(static_cast<Node *>(list_nth(clause->largs, 0)),
													 indexcol, index);

	*var_on_left_p = var_on_left;

	Oid			expr_op = list_nth_oid(clause->opnos, 0);

	// Operators are brought to the form "key op value" before their strategies are looked up, so
	// that pairs written either way compare alike.
	if (!var_on_left)
		expr_op = get_commutator(expr_op);

	int			op_strategy;
	Oid			op_lefttype;
	Oid			op_righttype;

	// The first pair sets the strategy that all later pairs must share.
	get_op_opfamily_properties(expr_op, index->key_opfamilies[indexcol], false, &op_strategy, &op_lefttype,
							   &op_righttype);

	List	   *opfamilies = lappend_oid(NIL, index->key_opfamilies[indexcol]);
	List	   *lefttypes = lappend_oid(NIL, op_lefttype);
	List	   *righttypes = lappend_oid(NIL, op_righttype);
	const int	npairs = length(clause->opnos);
	int			matching_cols = 1;

	*indexcolnos = lappend_int(NIL, indexcol);
	for (; matching_cols < npairs; matching_cols++)
	{
		Node	   *varop = static_cast<Node *>(list_nth(clause->largs, matching_cols));
		Node	   *constop = static_cast<Node *>(list_nth(clause->rargs, matching_cols));
		const Oid	input_coll = list_nth_oid(clause->inputcollids, matching_cols);

		expr_op = list_nth_oid(clause->opnos, matching_cols);
		if (!var_on_left)
		{
			// Only the local variables are swapped; the clause keeps its written order.
			std::swap(varop, constop);
			expr_op = get_commutator(expr_op);
			if (expr_op == InvalidOid)
				break;
		}
		// The compared value must be known before this relation is scanned and stay the same
		// during the scan, so it may neither use the relation's own columns nor be volatile.
		if (bms_is_member(static_cast<int>(index->owner_rel->relid), pull_varnos(constop)) ||
			contain_volatile_functions(constop))
			break;

		int			i = 0;

		// The pair may match any column of the index, not just the next one, but needs the common
		// strategy and, where the column has a collation, the same one. The first pair without a
		// match ends the outer loop, since a row comparison can only be shortened from its end.
		for (; i < index->ncolumns; i++)
		{
			if (match_index_to_operand(varop, i, index) &&
				get_op_opfamily_strategy(expr_op, index->key_opfamilies[i]) == op_strategy &&
				(index->key_collations[i] == InvalidOid || index->key_collations[i] == input_coll))
				break;
		}
		if (i >= index->ncolumns)
			break;

		int			strategy;
		Oid			lefttype;
		Oid			righttype;

		get_op_opfamily_properties(expr_op, index->key_opfamilies[i], false, &strategy, &lefttype, &righttype);
		*indexcolnos = lappend_int(*indexcolnos, i);
		opfamilies = lappend_oid(opfamilies, index->key_opfamilies[i]);
		lefttypes = lappend_oid(lefttypes, lefttype);
		righttypes = lappend_oid(righttypes, righttype);
	}

	if (matching_cols == npairs)
		return reinterpret_cast<Expr *>(clause);

	/* A shorter prefix of a strict comparison only bounds the rows loosely. */
	List	   *new_ops = NIL;

	// With an index on (a, b), (a, b, c) < (1, 2, 3) becomes (a, b) <= (1, 2). The row (1, 2, 0)
	// satisfies the original but would be lost under (a, b) < (1, 2), so < is loosened to <= and >
	// to >=. Comparisons that are already inclusive keep their operators.
	if (op_strategy == BTREE_LESS_EQUAL || op_strategy == BTREE_GREATER_EQUAL)
		new_ops = list_truncate(list_copy(clause->opnos), matching_cols);
	else
	{
		if (op_strategy == BTREE_LESS)
			op_strategy = BTREE_LESS_EQUAL;
		else if (op_strategy == BTREE_GREATER)
			op_strategy = BTREE_GREATER_EQUAL;
		else
		{
			elog(ERROR, "unexpected strategy number %d", op_strategy);
			__builtin_unreachable();
		}
		for (int k = 0; k < matching_cols; k++)
			new_ops = lappend_oid(new_ops, row_member_for_strategy(list_nth_oid(opfamilies, k),
																   list_nth_oid(lefttypes, k),
																   list_nth_oid(righttypes, k), op_strategy,
																   var_on_left));
	}

	// The lists are cut as copies, since list_truncate changes its argument and the original
	// clause remains in use. For (1, 2, 3) > (a, b, c) the key's strategy is <, loosened to <=,
	// and the type is mirrored to give (1, 2) >= (a, b).
	if (matching_cols > 1)
	{
		RowCompareExpr *rc = makeNode(RowCompareExpr);

		rc->rctype = mirrored_rowcompare(op_strategy, var_on_left);
		rc->opnos = new_ops;
		rc->opfamilies = list_truncate(list_copy(clause->opfamilies), matching_cols);
		rc->inputcollids = list_truncate(list_copy(clause->inputcollids), matching_cols);
		rc->largs = list_truncate(static_cast<List *>(copyObject(clause->largs)), matching_cols);
		rc->rargs = list_truncate(static_cast<List *>(copyObject(clause->rargs)), matching_cols);
		return reinterpret_cast<Expr *>(rc);
	}
	return make_opclause(list_nth_oid(new_ops, 0), ty::bool_, false,
						 static_cast<Expr *>(copyObject(list_nth(clause->largs, 0))),
						 static_cast<Expr *>(copyObject(list_nth(clause->rargs, 0))), InvalidOid,
						 list_nth_oid(clause->inputcollids, 0));
}

// Sets predOK on the partial indexes whose predicate follows from clauses that hold for the
// relation. It never clears the flag, and an index already proven is not tried again.
void
check_partial_indexes(PlannerInfo *root, RelOptInfo *rel)
{
	bool		have_partial = false;
	const ListElement *lc;

	foreach(lc, rel->indexlist)
	{
		const IndexOptInfo *index = static_cast<const IndexOptInfo *>(lfirst(lc));

		if (index->indpred != NIL && !index->predOK)
			have_partial = true;
	}
	if (!have_partial)
		return;

	// A copy, so that the join clauses added below do not end up in the relation's own restriction
	// list.
	List	   *clauselist = list_copy(rel->baserestrictinfo);

	foreach(lc, rel->joininfo)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (join_clause_is_movable_to(rinfo, rel))
			clauselist = lappend(clauselist, rinfo);
	}

	/* The other base relations of the level (for a child relation, not its parents either). */
	Relids		otherrels = bms_difference(root->all_baserels, rel->relids);

	if (rel->reloptkind == RELOPT_OTHER_MEMBER_REL)
	{
		foreach(lc, root->append_rel_list)
		{
			const AppendRelInfo *appinfo = static_cast<const AppendRelInfo *>(lfirst(lc));

			if (bms_is_member(static_cast<int>(appinfo->child_relid), rel->relids))
				otherrels = bms_del_member(otherrels, static_cast<int>(appinfo->parent_relid));
		}
	}
	// Equalities with other relations that follow from equivalence classes need not be written out
	// in joininfo, so they are generated here; without another relation there are none to derive.
	if (!bms_is_empty(otherrels))
		clauselist = list_concat(clauselist,
								 generate_join_implied_equalities(root, bms_union(rel->relids, otherrels),
																  otherrels, rel));

	foreach(lc, rel->indexlist)
	{
		IndexOptInfo *index = static_cast<IndexOptInfo *>(lfirst(lc));

		if (index->indpred == NIL || index->predOK)
			continue;
		// For example, x > 20 in the list proves the predicate x > 10, while x > 5 does not.
		index->predOK = predicate_implied_by(index->indpred, clauselist);
	}
}

// Proves that at most one row of rel can match the given equalities, by finding a unique index
// with every key column fixed by one of them. exprlist and oprlist are parallel. Clauses in
// restrictlist must arrive with outer_is_left set, as it tells which operand belongs to rel. False
// means that no proof was found, not that duplicates exist.
bool
relation_has_unique_index_for(PlannerInfo *root, RelOptInfo *rel, List *restrictlist, List *exprlist,
							  List *oprlist)
{
	(void) root;
	const ListElement *lc;

	if (rel->indexlist == NIL)
		return false;

	/* Restrictions that compare a column with a constant fix that column too. */
	foreach(lc, rel->baserestrictinfo)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		if (rinfo->mergeopfamilies == NIL)
			continue;
		// A side without relids has no columns and plays the outer part. For col = 5 the right
		// side is empty, outer_is_left becomes false, and the search below takes the left operand,
		// col. A clause with columns on both sides fixes nothing and is passed over.
		if (bms_is_empty(rinfo->left_relids))
			rinfo->outer_is_left = true;
		else if (bms_is_empty(rinfo->right_relids))
			rinfo->outer_is_left = false;
		else
			continue;
		// The list is copied before each append, so the caller's list does not grow.
		restrictlist = lappend(list_copy(restrictlist), rinfo);
	}
	if (restrictlist == NIL && exprlist == NIL)
		return false;

	foreach(lc, rel->indexlist)
	{
		IndexOptInfo *ind = static_cast<IndexOptInfo *>(lfirst(lc));

		// A uniqueness check that is not immediate can be violated for a while within a
		// transaction, and a partial index without a proven predicate says nothing about the rows
		// outside it.
		if (!ind->unique || !ind->immediate || (ind->indpred != NIL && !ind->predOK))
			continue;

		int			c = 0;

		// All columns are needed: with a unique index on (a, b) and only a = 5 given, many rows
		// may differ in b. The loop then stops at c = 1, short of ncolumns = 2, and the next index
		// is tried.
		for (; c < ind->ncolumns; c++)
		{
			const Oid	curFamily = ind->key_opfamilies[c];
			bool		matched = false;
			const ListElement *lc1;

			foreach(lc1, restrictlist)
			{
				RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc1));

				// The equality must belong to the column's operator family, because another notion
				// of equality could treat values as equal that the index keeps apart.
				if (!list_member_oid(rinfo->mergeopfamilies, curFamily))
					continue;

				Node	   *inner = rinfo->outer_is_left ? get_rightop(rinfo->clause) : get_leftop(rinfo->clause);

				if (match_index_to_operand(inner, c, ind))
				{
					matched = true;
					break;
				}
			}
			if (matched)
				continue;

			const ListElement *lo = list_head(oprlist);

			foreach(lc1, exprlist)
			{
				Node	   *expr = static_cast<Node *>(lfirst(lc1));
				const Oid	opr_oid = lfirst_oid(lo);

				// Advanced before the test, so that operators and expressions stay paired when an
				// expression does not match.
				lo = lnext(lo);
				if (match_index_to_operand(expr, c, ind) && op_in_opfamily(opr_oid, curFamily))
				{
					matched = true;
					break;
				}
			}
			if (!matched)
				break;
		}
		if (c == ind->ncolumns)
			return true;
	}
	return false;
}
