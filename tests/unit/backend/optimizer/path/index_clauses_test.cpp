/*
 * index_clauses_test.cpp
 *	  Index clause matching on hand-made indexes: the operator families and
 *	  operators that matching knows by identifier checked against the
 *	  cluster; the range conditions of the subnet and character-type
 *	  pattern operators, which have no catalog rows yet and so are reached
 *	  here by hand-made clauses only; and the unique-index proof of
 *	  distinct rows.
 */
#include "vq_analysis_harness.h"

#include <string>
#include <vector>

#include "access/htup.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_opclass_oids.h"
#include "catalog/vq_operator.h"
#include "catalog/vq_operator_oids.h"
#include "catalog/vq_opfamily.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "optimizer/clauses.h"
#include "optimizer/paths.h"
#include "optimizer/restrictinfo.h"
#include "utils/builtins.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_types.h"
#include "utils/syscache.h"

namespace
{

namespace ty = type_oid;

constexpr Oid kHashAccessMethod = access_method_oid::hash;
constexpr Oid kInt4Eq = operator_oid::int4eq;
// Inequality belongs to no B-tree operator family, so it stands for an operator that the unique
// index cannot answer.
constexpr Oid kInt4NotEq = operator_oid::int4ne;

// Holds the relation that hand-made indexes belong to. index() copies the rel_ pointer at the time
// of the call, so a test must build rel_ before it asks for an index.
class IndexClausesTest : public VqAnalysisTest
{
protected:
	/* A one-column (or more) index of relation 1 over the given table columns and families. */
	IndexOptInfo *index(std::vector<int32> columns, std::vector<Oid> families, std::vector<Oid> collations = {})
	{
		// makeNode zeroes the node, so fields not filled below, such as the predicate list and its
		// proven flag, start out empty or false.
		IndexOptInfo *ind = makeNode(IndexOptInfo);
		const int	n = static_cast<int>(columns.size());

		ind->owner_rel = rel_;
		ind->ncolumns = n;
		ind->relam = access_method_oid::btree;
		ind->key_columns = palloc_array<int32>(n);
		ind->key_opfamilies = palloc_array<Oid>(n);
		ind->key_collations = palloc_array<Oid>(n);
		for (int i = 0; i < n; i++)
		{
			// families needs an entry for each column, as it is read without a bounds check;
			// collations may be shorter, and the columns it does not reach get InvalidOid.
			ind->key_columns[i] = columns[i];
			ind->key_opfamilies[i] = families[i];
			ind->key_collations[i] = i < static_cast<int>(collations.size()) ? collations[i] : InvalidOid;
		}
		// The defaults describe an index that can prove uniqueness at once;
		// UniqueIndexProvesDistinctRows overwrites both flags for each case.
		ind->unique = true;
		ind->immediate = true;
		ind->am_null_keys = true;
		return ind;
	}

	RelOptInfo *rel_ = nullptr;
};

/* A constant of a type from its text form. */
Const *
text_const(Oid type, const char *text)
{
	Oid			in;
	Oid			ioparam;

	// The type's own input function parses the text, so the constant has the same stored form as a
	// literal in a query.
	getTypeInputInfo(type, &in, &ioparam);

	int16		len;
	bool		byval;

	get_typlenbyval(type, &len, &byval);
	// inet is not collatable and must carry InvalidOid; the other type passed here, text, takes
	// the default collation.
	return makeConst(type, -1, type == ty::inet ? InvalidOid : collation_oid::default_, len,
					 OidInputFunctionCall(in, const_cast<char *>(text), ioparam, -1), false, byval);
}

/* Operand, operator and constant of an index condition as text. */
std::string
condition_text(const Expr *clause)
{
	// Any other node gives a text that matches no expectation, so the case fails with a readable
	// difference instead of reading a node of the wrong type.
	if (!IsA(clause, OpExpr))
		return "?";
	const OpExpr *op = reinterpret_cast<const OpExpr *>(clause);
	// The casts rely on the column standing first and the constant second, the form of the
	// expected conditions.
	const Var  *var = static_cast<const Var *>(list_nth(op->args, 0));
	const Const *c = static_cast<const Const *>(list_nth(op->args, 1));
	Oid			out;
	bool		varlena;

	getTypeOutputInfo(c->consttype, &out, &varlena);
	// The type identifier is part of the text because the same characters may belong to different
	// types: a bound 12 of type text must not pass for one of type name.
	return "col" + std::to_string(var->varattno) + " " + get_opname(op->opno) + " " +
		OidOutputFunctionCall(out, c->constvalue) + "::" + std::to_string(c->consttype);
}

// Looks each constant up in the system cache by its identifier and compares the row found, so a
// constant that points at another object fails here and not as a silently missed index match.
TEST_F(IndexClausesTest, OperatorIdentifiersMatchTheCluster)
{
	struct Family
	{
		Oid			oid;
		Oid			method;
		// The name alone is not enough: bool_ops exists for both B-tree and hash, which is why the
		// method is compared too.
		const char *name;
	};
	const Family families[] = {
		{opfamily_oid::btree_bool_ops, access_method_oid::btree, "bool_ops"},
		{opfamily_oid::hash_bool_ops, kHashAccessMethod, "bool_ops"},
		{opfamily_oid::btree_name_ops, access_method_oid::btree, "name_ops"},
		{opfamily_oid::btree_text_ops, access_method_oid::btree, "text_ops"},
		{opfamily_oid::btree_text_pattern_ops, access_method_oid::btree, "text_pattern_ops"},
		{opfamily_oid::btree_bpchar_ops, access_method_oid::btree, "bpchar_ops"},
		{opfamily_oid::btree_bpchar_pattern_ops, access_method_oid::btree, "bpchar_pattern_ops"},
		{opfamily_oid::btree_bytea_ops, access_method_oid::btree, "bytea_ops"},
		{opfamily_oid::btree_network_ops, access_method_oid::btree, "network_ops"},
	};

	for (const Family &f : families)
	{
		HeapTuple	tup = SearchSysCache(OperatorFamilyByOid, ObjectIdGetDatum(f.oid));

		// Must be a fatal check, since the row is read through this pointer next.
		ASSERT_NE(tup, nullptr) << f.oid;
		const FormData_vq_opfamily *row = vq_row_fixed_part<FormData_vq_opfamily>(tup);

		EXPECT_EQ(row->opfmethod, f.method) << f.oid;
		EXPECT_STREQ(NameStr(row->opfname), f.name) << f.oid;
		// row and the name inside it point into the cached tuple, so the release comes after the
		// last comparison.
		ReleaseSysCache(tup);
	}

	struct Operator
	{
		Oid			oid;
		const char *name;
		// Operand types tell apart operators that share a name: ~~ occurs here for name, text and
		// bytea on the left.
		Oid			left;
		Oid			right;
	};
	const Operator operators[] = {
		{operator_oid::booleq, "=", ty::bool_, ty::bool_},
		{operator_oid::namelike, "~~", ty::name, ty::text},
		{operator_oid::textlike, "~~", ty::text, ty::text},
		{operator_oid::bytealike, "~~", ty::bytea, ty::bytea},
		{operator_oid::nameiclike, "~~*", ty::name, ty::text},
		{operator_oid::texticlike, "~~*", ty::text, ty::text},
		{operator_oid::nameregexeq, "~", ty::name, ty::text},
		{operator_oid::textregexeq, "~", ty::text, ty::text},
		{operator_oid::nameicregexeq, "~*", ty::name, ty::text},
		{operator_oid::texticregexeq, "~*", ty::text, ty::text},
		{operator_oid::network_sub, "<<", ty::inet, ty::inet},
		{operator_oid::network_subeq, "<<=", ty::inet, ty::inet},
	};

	for (const Operator &o : operators)
	{
		HeapTuple	tup = SearchSysCache(OperatorByOid, ObjectIdGetDatum(o.oid));

		ASSERT_NE(tup, nullptr) << o.oid;
		const FormData_vq_operator *row = vq_row_fixed_part<FormData_vq_operator>(tup);

		EXPECT_STREQ(NameStr(row->oprname), o.name) << o.oid;
		EXPECT_EQ(row->oprleft, o.left) << o.oid;
		EXPECT_EQ(row->oprright, o.right) << o.oid;
		ReleaseSysCache(tup);
	}

}

// Each case runs one clause through matching and then expansion, and compares the resulting
// conditions, joined by AND, with the expected text; "none" means that the index column did not
// accept the clause.
TEST_F(IndexClausesTest, SubnetAndTextPatternConditions)
{
	rel_ = makeNode(RelOptInfo);
	// Relation number 1 agrees with the Var built for each clause and with the clause's relid set.
	rel_->relid = 1;
	rel_->relids = bms_make_singleton(1);

	struct Case
	{
		const char *what;
		Oid			opno;
		Oid			type;
		Oid			family;
		const char *pattern;
		std::string expected;
	};
	const std::string in = "::" + std::to_string(ty::inet);
	const std::string tx = "::" + std::to_string(ty::text);
	const std::string nm = "::" + std::to_string(ty::name);
	const std::vector<Case> cases = {
		{"<< gives > first and <= last", operator_oid::network_sub, ty::inet, opfamily_oid::btree_network_ops, "10.1.0.0/16",
		 "col1 > 10.1.0.0/16" + in + " AND col1 <= 10.1.255.255" + in},
		{"<<= gives >= first", operator_oid::network_subeq, ty::inet, opfamily_oid::btree_network_ops, "10.1.2.0/24",
		 "col1 >= 10.1.2.0/24" + in + " AND col1 <= 10.1.2.255" + in},
		{"<< needs the network family", operator_oid::network_sub, ty::inet, opfamily_oid::btree_text_ops, "10.1.0.0/16", "none"},
		{"a LIKE prefix in the space-partitioned text family", operator_oid::textlike, ty::text,
		 opfamily_oid::spgist_text_ops, "ab%", "col1 ~>=~ ab" + tx + " AND col1 ~<~ ac" + tx},
		{"an exact LIKE in the space-partitioned text family", operator_oid::textlike, ty::text,
		 opfamily_oid::spgist_text_ops, "ab", "col1 = ab" + tx},
		{"a leading wildcard has no prefix", operator_oid::textlike, ty::text, opfamily_oid::spgist_text_ops, "%ab",
		 "none"},
		{"an anchored regular expression gives its prefix", operator_oid::textregexeq, ty::text,
		 opfamily_oid::btree_text_pattern_ops, "^ab", "col1 ~>=~ ab" + tx + " AND col1 ~<~ ac" + tx},
		{"an anchored case-free expression on name", operator_oid::nameicregexeq, ty::name, opfamily_oid::btree_name_ops,
		 "^12", "col1 >= 12" + nm + " AND col1 < 13" + nm},
	};

	for (const Case &c : cases)
	{
		// The index column has the same collation as the clause, so a case is decided by its
		// family, operator and pattern and not by a collation mismatch.
		IndexOptInfo *ind = index({1}, {c.family}, {c.type == ty::inet ? InvalidOid : collation_oid::default_});
		// The pattern is text even for a name column, as the name operators take text on the
		// right; the expected bounds for that case are of type name, so expansion has to convert
		// them.
		Expr	   *clause = make_opclause(c.opno, ty::bool_, false,
										   reinterpret_cast<Expr *>(makeVar(1, 1, c.type, -1,
																			c.type == ty::inet ? InvalidOid
																			: collation_oid::default_, 0)),
										   reinterpret_cast<Expr *>(text_const(c.type == ty::inet ? ty::inet : ty::text,
																				c.pattern)),
										   InvalidOid, c.type == ty::inet ? InvalidOid : collation_oid::default_);
		RestrictInfo *rinfo = make_restrictinfo(clause, true, false, false, bms_make_singleton(1), nullptr, nullptr);
		// A fresh, zeroed set for each case: clauses_found starts false and no clause carries over
		// from the case before.
		IndexColumnClauses set{};

		add_clause_to_index_clause_set(ind, rinfo, &set);

		std::string got = "none";

		if (set.clauses_found)
		{
			List	   *quals;
			List	   *cols;

			// The clause list of index column 0 goes in with a parallel list of column numbers,
			// here the single entry 0; the results are parallel lists too.
			expand_indexqual_conditions(ind, set.column_clauses[0], lappend_int(NIL, 0), &quals, &cols);
			// Drops "none", so that the first condition is added without a leading AND.
			got.clear();

			const ListElement *lc;

			foreach(lc, quals)
				got += (got.empty() ? "" : " AND ") +
					condition_text(static_cast<RestrictInfo *>(lfirst(lc))->clause);
			// One clause may expand to two conditions, and each needs its own column number.
			EXPECT_EQ(length(cols), length(quals)) << c.what;
		}
		EXPECT_EQ(got, c.expected) << c.what;
	}
}

// Asks whether comparing k with the given operator can match at most one row of the relation,
// varying one property of the index, operator or restrictions at a time.
TEST_F(IndexClausesTest, UniqueIndexProvesDistinctRows)
{
	rel_ = makeNode(RelOptInfo);
	rel_->relid = 1;
	rel_->relids = bms_make_singleton(1);

	List	   *int4_families = get_mergejoin_opfamilies(kInt4Eq);

	ASSERT_NE(int4_families, NIL);

	// Taking the family from the operator itself guarantees that int4 equality belongs to the
	// index's family.
	const Oid	integer_ops = list_nth_oid(int4_families, 0);
	Var		   *k = makeVar(1, 1, ty::int4, -1, InvalidOid, 0);
	Var		   *v = makeVar(1, 2, ty::int4, -1, InvalidOid, 0);

	/* v = 3 among the relation's restrictions, with the constant on the right. */
	RestrictInfo *v_fixed = make_restrictinfo(
		make_opclause(kInt4Eq, ty::bool_, false, reinterpret_cast<Expr *>(v),
					  reinterpret_cast<Expr *>(makeConst(ty::int4, -1, InvalidOid, 4, Int32GetDatum(3), false, true)),
					  InvalidOid, InvalidOid),
		true, false, false, bms_make_singleton(1), nullptr, nullptr);

	// Filled in by hand because no qualifier distribution runs here; these families tie the
	// restriction on v to the index column's family.
	v_fixed->mergeopfamilies = int4_families;

	struct Case
	{
		const char *what;
		std::vector<int32> columns;
		bool		unique;
		bool		immediate;
		bool		unproven_predicate;
		bool		v_restricted;
		Oid			op;
		bool		expected;
	};
	// With a unique index on (k, v), rows (5, 1) and (5, 2) may both exist, so k alone is not
	// distinct; once v = 3 is required, only (5, 3) can remain. An index on v alone says nothing
	// about k. A constraint checked at commit may have duplicates in the meantime, and a partial
	// index vouches only for the rows that its predicate covers.
	const Case cases[] = {
		{"unique on k, k compared with =", {1}, true, true, false, false, kInt4Eq, true},
		{"an operator outside the family", {1}, true, true, false, false, kInt4NotEq, false},
		{"not unique", {1}, false, true, false, false, kInt4Eq, false},
		{"checked only at commit", {1}, true, false, false, false, kInt4Eq, false},
		{"a predicate not proven", {1}, true, true, true, false, kInt4Eq, false},
		{"unique on (k, v), v not fixed", {1, 2}, true, true, false, false, kInt4Eq, false},
		{"unique on (k, v), v fixed by a restriction", {1, 2}, true, true, false, true, kInt4Eq, true},
		{"unique on v alone", {2}, true, true, false, false, kInt4Eq, false},
	};

	for (const Case &c : cases)
	{
		// The parentheses matter: they ask for one copy of integer_ops per column, where braces
		// would make a list of two values.
		IndexOptInfo *ind = index(c.columns, std::vector<Oid>(c.columns.size(), integer_ops));

		ind->unique = c.unique;
		ind->immediate = c.immediate;
		// The predicate is the constant true, yet it counts as unproven, because nothing here sets
		// the index's proven flag.
		if (c.unproven_predicate)
			ind->indpred = lappend(NIL, makeBoolConst(true, false));
		// Replaces the list instead of extending it, so an index from an earlier case cannot
		// supply the proof.
		rel_->indexlist = lappend(NIL, ind);
		rel_->baserestrictinfo = c.v_restricted ? lappend(NIL, v_fixed) : NIL;
		// The expression and operator lists are parallel: k is compared with c.op. The restriction
		// on v reaches the proof through the relation and not through the clause list, which is
		// NIL.
		EXPECT_EQ(relation_has_unique_index_for(nullptr, rel_, NIL, lappend(NIL, k), lappend_oid(NIL, c.op)),
				  c.expected)
			<< c.what;
	}

	// Without indexes there is nothing to prove distinctness with, even for a suitable comparison.
	rel_->indexlist = NIL;
	EXPECT_FALSE(relation_has_unique_index_for(nullptr, rel_, NIL, lappend(NIL, k), lappend_oid(NIL, kInt4Eq)));
	// This index proves the first case above, so the false result comes from the lack of any
	// clause, expression or restriction to match its column.
	rel_->indexlist = lappend(NIL, index({1}, {integer_ops}));
	rel_->baserestrictinfo = NIL;
	EXPECT_FALSE(relation_has_unique_index_for(nullptr, rel_, NIL, NIL, NIL));
}

}							/* namespace */
