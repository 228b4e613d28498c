/*
 * indxpath_match.cpp
 *	  Which clauses an index can use, column by column: plain operators of
 *	  the column's operator family (with the key on either side), ANY over
 *	  an array, IS NULL tests, row comparisons, bare boolean columns, and
 *	  the pattern and subnet operators that no B-tree family holds but
 *	  whose fixed prefix or network bounds make a range; the ordering
 *	  operators an index can sort by; the clause sources of one index.
 */
#include "vortaq.h"

#include <utility>

#include "access/nbtree.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_operator_oids.h"
#include "catalog/vq_type_oids.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/paths.h"
#include "optimizer/restrictinfo.h"
#include "optimizer/var.h"
#include "utils/lsyscache_ops.h"
#include "utils/selfuncs.h"
#include "utils/vq_locale.h"

// Tells whether operand is what index column indexcol stores, leaving operator and collation to
// the caller. A table column is compared by relation and column number, an expression column by
// its whole tree. Clauses, class members and sort keys are all matched through this test. indexcol
// counts from 0 and must be below ncolumns.
bool
match_index_to_operand(Node *operand, int indexcol, IndexOptInfo *index)
{
	// A relabel changes only the type label, not the value, so it is looked through here and on
	// the index's own expression below. Just one layer is removed, so nested relabels would not
	// match.
	if (operand && IsA(operand, RelabelType))
		operand = reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(operand)->arg);
	if (operand == nullptr)
		return false;

	int			key = index->key_columns[indexcol];

	// A nonzero key is the table's column number; zero marks an expression column, whose tree is
	// kept in key_expressions.
	if (key != 0)
	{
		if (!IsA(operand, Var))
			return false;
		const Var  *var = reinterpret_cast<const Var *>(operand);

		// varlevelsup must be 0, because a Var of an outer query can carry the same varno and
		// varattno and still mean another table's column.
		return var->varno == index->owner_rel->relid && var->varattno == key && var->varlevelsup == 0;
	}

	/* An expression column: its tree is the next of the list after the earlier expression columns. */
	ListElement *expr_cell = list_head(index->key_expressions);

	// With key_columns {3, 0, 5, 0} and indexcol 3, the loop steps once, past the expression of
	// column 1, and leaves expr_cell at the second expression.
	for (int i = 0; i < indexcol; i++)
	{
		if (index->key_columns[i] == 0)
		{
			if (expr_cell == nullptr)
			{
				elog(ERROR, "wrong number of index expressions");
				__builtin_unreachable();
			}
			expr_cell = lnext(expr_cell);
		}
	}
	if (expr_cell == nullptr)
	{
		elog(ERROR, "wrong number of index expressions");
		__builtin_unreachable();
	}
	Node	   *indexkey = static_cast<Node *>(lfirst(expr_cell));

	if (indexkey && IsA(indexkey, RelabelType))
		indexkey = reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(indexkey)->arg);
	return equal(indexkey, operand);
}

// In these families the column is itself a condition, so a clause may use it with no operator to
// look up.
bool
is_boolean_opfamily(Oid opfamily)
{
	return opfamily == opfamily_oid::btree_bool_ops || opfamily == opfamily_oid::hash_bool_ops;
}

const VqPatternOperator *
vq_pattern_operator(Oid opno)
{
	// The array is static because the function returns the address of an entry, which must outlive
	// the call.
	static constexpr VqPatternOperator kPatternOperators[] = {
		{operator_oid::namelike, PATTERN_LIKE},
		{operator_oid::textlike, PATTERN_LIKE},
		{operator_oid::bytealike, PATTERN_LIKE},
		{operator_oid::nameiclike, PATTERN_LIKE_IC},
		{operator_oid::texticlike, PATTERN_LIKE_IC},
		{operator_oid::nameregexeq, PATTERN_REGEX},
		{operator_oid::textregexeq, PATTERN_REGEX},
		{operator_oid::nameicregexeq, PATTERN_REGEX_IC},
		{operator_oid::texticregexeq, PATTERN_REGEX_IC},
	};

	for (const VqPatternOperator &p : kPatternOperators)
		if (p.opno == opno)
			return &p;
	return nullptr;
}

bool
is_subnet_operator(Oid opno)
{
	return opno == operator_oid::network_sub || opno == operator_oid::network_subeq;
}

namespace
{

/* The families of the text, name and bytea types that may use a pattern's prefix. */
enum class PrefixFamilies
{
	name,
	text,
	bytea,
};

// The default takes the text operators. An operator of another type added to kPatternOperators
// needs its own case here, or it is judged by the text families.
PrefixFamilies
prefix_families_of(Oid opno)
{
	switch (opno)
	{
		case operator_oid::namelike:
		case operator_oid::nameiclike:
		case operator_oid::nameregexeq:
		case operator_oid::nameicregexeq:
			return PrefixFamilies::name;
		case operator_oid::bytealike:
			return PrefixFamilies::bytea;
		default:
			return PrefixFamilies::text;
	}
}

/*
 * The collation-sensitive families of text and character order bytes by
 * the collation, so a prefix range is only right for a byte-order
 * collation or when the prefix is the whole pattern.
 */
bool
prefix_family_allowed(PrefixFamilies kind, Oid opfamily, Oid idxcollation, PrefixStatus status)
{
	const bool	exact_or_bytes = status == PREFIX_EXACT || lc_collate_is_c(idxcollation);

	switch (kind)
	{
		case PrefixFamilies::name:
			return opfamily == opfamily_oid::btree_name_ops;
		case PrefixFamilies::bytea:
			return opfamily == opfamily_oid::btree_bytea_ops;
		// Only btree_text_ops depends on exact_or_bytes; btree_text_pattern_ops compares bytes
		// whatever the collation. Under a linguistic collation, LIKE 'abc' passes with
		// btree_text_ops because it amounts to an equality, while LIKE 'abc%' does not.
		case PrefixFamilies::text:
			return opfamily == opfamily_oid::btree_text_pattern_ops || opfamily == opfamily_oid::spgist_text_ops ||
				(opfamily == opfamily_oid::btree_text_ops && exact_or_bytes);
	}
	return false;
}

/* The bare expression of the column, NOT of it, or IS TRUE / IS FALSE of it. */
bool
match_boolean_column_clause(Node *clause, int indexcol, IndexOptInfo *index)
{
	if (match_index_to_operand(clause, indexcol, index))
		return true;
	if (not_clause(clause))
		return match_index_to_operand(reinterpret_cast<Node *>(get_notclausearg(reinterpret_cast<Expr *>(clause))),
									  indexcol, index);
	if (clause != nullptr && IsA(clause, BooleanTest))
	{
		const BooleanTest *btest = reinterpret_cast<const BooleanTest *>(clause);

		// These two tests each pick a single key value. IS NOT TRUE, IS NOT FALSE and the UNKNOWN
		// tests are not equalities with one key, so they are refused.
		if (btest->booltesttype == IS_TRUE || btest->booltesttype == IS_FALSE)
			return match_index_to_operand(reinterpret_cast<Node *>(btest->arg), indexcol, index);
	}
	return false;
}

// An index column without a collation takes any clause. Otherwise the two must be the same, since
// entries sorted under one collation cannot be searched by the rules of another.
bool
collations_agree(Oid idxcollation, Oid exprcollation)
{
	return idxcollation == InvalidOid || idxcollation == exprcollation;
}

/*
 * The side opposite the key: it must not mention the index's relation
 * and must be free of volatile functions.
 */
bool
other_side_usable(const Relids other_relids, Node *other, IndexOptInfo *index)
{
	// The compared value must stay fixed for a whole scan. In t.a = t.b it changes with each row
	// of t, and a volatile function must not be reduced to one evaluation per scan.
	return !bms_is_member(static_cast<int>(index->owner_rel->relid), other_relids) &&
		!contain_volatile_functions(other);
}

// The second chance for an operator outside the column's family. The caller has already matched
// the left operand to the column, so only the right one is examined. The clause's collation is not
// compared with the index's; prefix_family_allowed judges the index's collation itself.
bool
match_pattern_or_subnet_operator(Expr *clause, Oid opfamily, Oid idxcollation)
{
	const OpExpr *op = reinterpret_cast<const OpExpr *>(clause);
	Node	   *rightop = get_rightop(clause);

	// A prefix or network range is derived from a value known at planning time, so a parameter or
	// a null constant gives nothing to work with.
	if (rightop == nullptr || !IsA(rightop, Const) || reinterpret_cast<Const *>(rightop)->constisnull)
		return false;
	Const	   *patt = reinterpret_cast<Const *>(rightop);

	if (const VqPatternOperator *pattern = vq_pattern_operator(op->opno))
	{
		Const	   *prefix = nullptr;
		const PrefixStatus status = pattern_fixed_prefix(patt, static_cast<PatternKind>(pattern->kind),
														 op->inputcollid, &prefix, nullptr);

		// A pattern such as '%abc' has no fixed start, so it gives no range to search.
		if (status == PREFIX_NONE)
			return false;
		return prefix_family_allowed(prefix_families_of(op->opno), opfamily, idxcollation, status);
	}
	if (is_subnet_operator(op->opno))
		return opfamily == opfamily_oid::btree_network_ops;
	return false;
}

// Only the first pair of the row comparison is judged, because it alone bounds the scan: (a, b) <
// (5, 7) implies a <= 5, so an index on a helps even if b is not in it. The strategies tested at
// the end are B-tree ones, hence the access method check.
bool
match_row_comparison_to_column(IndexOptInfo *index, int indexcol, Oid opfamily, Oid idxcollation,
							   RowCompareExpr *clause)
{
	if (index->relam != access_method_oid::btree)
		return false;

	Node	   *leftop = static_cast<Node *>(list_nth(clause->largs, 0));
	Node	   *rightop = static_cast<Node *>(list_nth(clause->rargs, 0));
	Oid			expr_op = list_nth_oid(clause->opnos, 0);
	const Oid	expr_coll = list_nth_oid(clause->inputcollids, 0);

	if (!collations_agree(idxcollation, expr_coll))
		return false;
	if (match_index_to_operand(leftop, indexcol, index) &&
		other_side_usable(pull_varnos(rightop), rightop, index))
	{
		/* the key on the left: the operator as it is */
	}
	else if (match_index_to_operand(rightop, indexcol, index) &&
			 other_side_usable(pull_varnos(leftop), leftop, index))
	{
		// With the key on the right, the operator is turned round: 5 < a is judged as a > 5.
		// Without a commutator the clause cannot be used.
		expr_op = get_commutator(expr_op);
		if (expr_op == InvalidOid)
			return false;
	}
	else
		return false;

	switch (get_op_opfamily_strategy(expr_op, opfamily))
	{
		case BTREE_LESS:
		case BTREE_LESS_EQUAL:
		case BTREE_GREATER_EQUAL:
		case BTREE_GREATER:
			return true;
		default:
			return false;
	}
}

/* The clause as (key side, other side) of one index column; see add_clause_to_index_clause_set. */
bool
match_clause_to_column(IndexOptInfo *index, int indexcol, RestrictInfo *rinfo)
{
	Expr	   *clause = rinfo->clause;
	const Oid	opfamily = index->key_opfamilies[indexcol];
	const Oid	idxcollation = index->key_collations[indexcol];

	// Such a clause mentions no column of this query level, so there is no key to compare.
	if (rinfo->pseudoconstant)
		return false;
	// A failed match here is not final: flag = true goes on to the operator tests below.
	if (is_boolean_opfamily(opfamily) &&
		match_boolean_column_clause(reinterpret_cast<Node *>(clause), indexcol, index))
		return true;

	Node	   *leftop;
	Node	   *rightop;
	Relids		left_relids;
	Relids		right_relids;
	Oid			expr_op;
	Oid			expr_coll;
	bool		plain_op;

	if (IsA(clause, OpExpr) && length(reinterpret_cast<OpExpr *>(clause)->args) == 2)
	{
		const OpExpr *op = reinterpret_cast<const OpExpr *>(clause);

		leftop = get_leftop(clause);
		rightop = get_rightop(clause);
		left_relids = rinfo->left_relids;
		right_relids = rinfo->right_relids;
		expr_op = op->opno;
		expr_coll = op->inputcollid;
		plain_op = true;
	}
	else if (IsA(clause, ScalarArrayOpExpr))
	{
		const ScalarArrayOpExpr *saop = reinterpret_cast<const ScalarArrayOpExpr *>(clause);

		// ANY holds as soon as one element matches, so the index can be searched element by
		// element; ALL needs every element to hold for the same row.
		if (!saop->useOr)
			return false;
		leftop = static_cast<Node *>(list_nth(saop->args, 0));
		rightop = static_cast<Node *>(list_nth(saop->args, 1));
		// Only the commuted branch reads left_relids, and plain_op closes that branch to arrays,
		// so null is enough.
		left_relids = nullptr;
		right_relids = pull_varnos(rightop);
		expr_op = saop->opno;
		expr_coll = saop->inputcollid;
		plain_op = false;
	}
	else if (IsA(clause, RowCompareExpr))
		return match_row_comparison_to_column(index, indexcol, opfamily, idxcollation,
											  reinterpret_cast<RowCompareExpr *>(clause));
	else if (index->am_null_keys && IsA(clause, NullTest))
	{
		const NullTest *nt = reinterpret_cast<const NullTest *>(clause);

		// For a row-valued argument the test looks at the fields: ROW(NULL, NULL) IS NULL is true
		// though the row value itself is not null, so null index entries cannot answer it.
		return !nt->argisrow && match_index_to_operand(reinterpret_cast<Node *>(nt->arg), indexcol, index);
	}
	else
		return false;

	if (match_index_to_operand(leftop, indexcol, index) && other_side_usable(right_relids, rightop, index))
	{
		if (collations_agree(idxcollation, expr_coll) && op_in_opfamily(expr_op, opfamily))
			return true;
		// Reached also when the collations differ. Array clauses must stop here, because the
		// callee reads the clause as an OpExpr.
		return plain_op && match_pattern_or_subnet_operator(clause, opfamily, idxcollation);
	}
	if (plain_op && match_index_to_operand(rightop, indexcol, index) &&
		other_side_usable(left_relids, leftop, index))
	{
		if (!collations_agree(idxcollation, expr_coll))
			return false;
		const Oid	comm_op = get_commutator(expr_op);

		// Pattern and subnet operators are not tried on this side: with the column as the pattern,
		// no constant supplies a prefix.
		return comm_op != InvalidOid && op_in_opfamily(comm_op, opfamily);
	}
	return false;
}

/*
 * A two-argument operator with the column on one side and nothing of any
 * relation nor volatile on the other, whose (commuted) operator sorts by
 * the pathkey's family; the result has the column on the left.
 */
Expr *
match_ordering_operator_clause(IndexOptInfo *index, int indexcol, Expr *clause, Oid pk_opfamily)
{
	if (!IsA(clause, OpExpr) || length(reinterpret_cast<OpExpr *>(clause)->args) != 2)
		return nullptr;
	OpExpr	   *op = reinterpret_cast<OpExpr *>(clause);

	if (!collations_agree(index->key_collations[indexcol], op->inputcollid))
		return nullptr;

	Node	   *leftop = get_leftop(clause);
	Node	   *rightop = get_rightop(clause);
	Oid			expr_op = op->opno;
	bool		commuted = false;
	const auto	no_vars_stable = [](Node *n) { return !contain_var_clause(n) && !contain_volatile_functions(n); };

	if (match_index_to_operand(leftop, indexcol, index) && no_vars_stable(rightop))
	{
		/* the column on the left */
	}
	else if (match_index_to_operand(rightop, indexcol, index) && no_vars_stable(leftop))
	{
		expr_op = get_commutator(expr_op);
		if (expr_op == InvalidOid)
			return nullptr;
		commuted = true;
	}
	else
		return nullptr;

	// The operator must order by the family the pathkey asks for, not merely belong to the
	// column's family; a search operator gives no match.
	if (get_op_opfamily_sortfamily(expr_op, index->key_opfamilies[indexcol]) != pk_opfamily)
		return nullptr;
	if (!commuted)
		return clause;

	// The original expression belongs to the equivalence class, so the operands are swapped in a
	// copy.
	OpExpr	   *newclause = makeNode(OpExpr);

	*newclause = *op;
	newclause->opno = expr_op;
	// The copied function belongs to the old operator; clearing it makes the new operator's
	// function be looked up.
	newclause->opfuncid = InvalidOid;
	newclause->args = lappend(lappend(NIL, rightop), leftop);
	return reinterpret_cast<Expr *>(newclause);
}

// Callback of generate_implied_equalities_for_column; arg is the index and column pair that
// collect_eclass_clauses_for_index sets up.
bool
ec_member_fits_index_column(PlannerInfo *root, RelOptInfo *rel, EquivalenceClass *ec, EquivalenceMember *em,
							void *arg)
{
	(void) root;
	(void) rel;
	const auto *target = static_cast<const std::pair<IndexOptInfo *, int> *>(arg);
	IndexOptInfo *index = target->first;
	const int	indexcol = target->second;

	// Only for B-tree do the class's families settle whether its equality fits. For other methods
	// the member passes, and match_clause_to_column later checks the operator of the generated
	// clause.
	if (index->relam == access_method_oid::btree &&
		!list_member_oid(ec->ec_opfamilies, index->key_opfamilies[indexcol]))
		return false;
	if (!collations_agree(index->key_collations[indexcol], ec->ec_collation))
		return false;
	return match_index_to_operand(reinterpret_cast<Node *>(em->em_expr), indexcol, index);
}

}							/* namespace */

// The first matching column takes the clause and the search ends, so a clause never serves two
// columns. The set is only added to, which lets several sources fill one set, but it must start
// zeroed.
void
add_clause_to_index_clause_set(IndexOptInfo *index, RestrictInfo *rinfo, IndexColumnClauses *clauseset)
{
	for (int indexcol = 0; indexcol < index->ncolumns; indexcol++)
	{
		if (match_clause_to_column(index, indexcol, rinfo))
		{
			// Compared by pointer: the same RestrictInfo is kept once, while an equal clause in
			// another object is added.
			if (!list_member_ptr(clauseset->column_clauses[indexcol], rinfo))
				clauseset->column_clauses[indexcol] = lappend(clauseset->column_clauses[indexcol], rinfo);
			clauseset->clauses_found = true;
			return;
		}
	}
}

void
collect_clauses_for_index(IndexOptInfo *index, List *clauses, IndexColumnClauses *clauseset)
{
	const ListElement *lc;

	foreach(lc, clauses)
		add_clause_to_index_clause_set(index, static_cast<RestrictInfo *>(lfirst(lc)), clauseset);
}

void
collect_restriction_clauses_for_index(RelOptInfo *rel, IndexOptInfo *index, IndexColumnClauses *clauseset)
{
	collect_clauses_for_index(index, rel->baserestrictinfo, clauseset);
}

// OR clauses go to joinorclauses, which the caller shares between its indexes; the rest are
// matched to this index's columns.
void
collect_join_clauses_for_index(PlannerInfo *root, RelOptInfo *rel, IndexOptInfo *index,
							   IndexColumnClauses *clauseset, List **joinorclauses)
{
	(void) root;
	const ListElement *lc;

	foreach(lc, rel->joininfo)
	{
		RestrictInfo *rinfo = static_cast<RestrictInfo *>(lfirst(lc));

		// Only a clause that can be checked at this relation's scan, given the outer rows' values,
		// may become an index condition.
		if (!join_clause_is_movable_to(rinfo, rel))
			continue;
		/* Gathered for all indexes alike: each OR clause once. */
		if (restriction_is_or_clause(rinfo))
			*joinorclauses = list_append_unique_ptr(*joinorclauses, rinfo);
		else
			add_clause_to_index_clause_set(index, rinfo, clauseset);
	}
}

void
collect_eclass_clauses_for_index(PlannerInfo *root, IndexOptInfo *index, IndexColumnClauses *clauseset)
{
	RelOptInfo *rel = index->owner_rel;

	if (!rel->has_eclass_joins)
		return;
	for (int indexcol = 0; indexcol < index->ncolumns; indexcol++)
	{
		std::pair<IndexOptInfo *, int> target(index, indexcol);
		List	   *clauses = generate_implied_equalities_for_column(root, rel, ec_member_fits_index_column,
																	 &target, rel->lateral_referencers);

		// The clauses are matched against all columns again, so one generated for a later column
		// may land in an earlier one that also fits.
		collect_clauses_for_index(index, clauses, clauseset);
	}
}

// All or nothing: the lists are set only when every pathkey is matched, since
// make_index_paths_for_clauses then claims the whole query order. They run in parallel, each
// clause with its index column.
void
match_sort_keys_to_ordering_ops(IndexOptInfo *index, List *pathkeys, List **orderby_clauses_p,
								List **clause_columns_p)
{
	List	   *orderby_clauses = NIL;
	List	   *clause_columns = NIL;
	const ListElement *lc1;

	*orderby_clauses_p = NIL;
	*clause_columns_p = NIL;
	if (!index->am_orders_by_operator)
		return;

	foreach(lc1, pathkeys)
	{
		const PathKey *pathkey = static_cast<const PathKey *>(lfirst(lc1));
		bool		found = false;
		const ListElement *lc2;

		// An ordering scan returns the smallest values first and nulls last, so a descending or
		// nulls-first key cannot be met.
		if (pathkey->pk_strategy != BTREE_LESS || pathkey->pk_nulls_first)
			return;
		if (pathkey->pk_eclass->ec_has_volatile)
			return;

		foreach(lc2, pathkey->pk_eclass->ec_members)
		{
			EquivalenceMember *member = static_cast<EquivalenceMember *>(lfirst(lc2));

			// The member must use exactly this relation; a constant or an expression over a join
			// cannot be an ordering of this index.
			if (!bms_equal(member->em_relids, index->owner_rel->relids))
				continue;
			// Any column may serve any pathkey, so the first sort key may use column 2 and the
			// second column 0.
			for (int indexcol = 0; indexcol < index->ncolumns; indexcol++)
			{
				Expr	   *expr = match_ordering_operator_clause(index, indexcol, member->em_expr,
																  pathkey->pk_opfamily);

				if (expr != nullptr)
				{
					orderby_clauses = lappend(orderby_clauses, expr);
					clause_columns = lappend_int(clause_columns, indexcol);
					found = true;
					break;
				}
			}
			if (found)
				break;
		}
		// The outputs are still NIL here, so matches found for earlier pathkeys are dropped.
		if (!found)
			return;
	}
	*orderby_clauses_p = orderby_clauses;
	*clause_columns_p = clause_columns;
}
