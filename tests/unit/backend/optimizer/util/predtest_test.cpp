/*
 * predtest_test.cpp
 *	  Implication and refutation between conditions that statement
 *	  analysis made from SQL, as one table of cases; the same node never
 *	  refuting itself; and the operator-pair cache answering anew once an
 *	  operator-family member row changes.
 */
#include "clause_support.h"

#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/xact.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "optimizer/clauses.h"
#include "optimizer/predtest.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "utils/lsyscache_ops.h"
#include "utils/syscache.h"

namespace
{

enum class Proof
{
	implied,
	refuted,
	unknown
};

class PredicateProofTest : public ClauseTest
{
protected:
	void SetUp() override
	{
		ClauseTest::SetUp();
		if (HasFatalFailure())
			return;
		make_table("pt", {{"x", type_oid::int4}, {"f", type_oid::bool_}, {"s", type_oid::text}});
	}

	/* The WHERE condition of a SELECT over pt, as analysis leaves it. */
	Node	   *condition(const std::string &where)
	{
		const std::string sql = "SELECT 1 FROM pt WHERE " + where;
		List	   *stmts = raw_parser(sql.c_str());
		Query	   *q = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql.c_str(), nullptr, 0);

		return q->jointree->quals;
	}

	List	   *implicit_and(const std::string &where, bool folded = false)
	{
		Node	   *cond = condition(where);

		if (folded)
			cond = eval_const_expressions(nullptr, cond);
		return make_ands_implicit(reinterpret_cast<Expr *>(cond));
	}
};

std::string
in_list(int count)
{
	std::string text = "x IN (";

	for (int i = 1; i <= count; i++)
		text += (i > 1 ? ", " : "") + std::to_string(i);
	return text + ")";
}

TEST_F(PredicateProofTest, ClausesImplyOrRefutePredicates)
{
	struct Case
	{
		std::string clause;
		std::string predicate;
		Proof		expected;
		bool		folded = false;	/* through constant folding, as the planner sees it */
	};
	const std::vector<Case> cases = {
		{"x > 10", "x > 5", Proof::implied},
		{"x > 5", "x > 10", Proof::unknown},
		{"x = 42", "x >= 40 AND x < 50", Proof::implied},
		{"x = 42", "x >= 40 AND x < 42", Proof::refuted},
		{"x < 5", "x > 10", Proof::refuted},
		{"10 > x", "x > 10", Proof::refuted},
		{"x = 3", "x <> 5", Proof::implied},
		{"x = 5", "x <> 5", Proof::refuted},
		{"x IN (1, 2, 3)", "x < 10", Proof::implied},
		{"x = ANY ('{1,2,3}')", "x < 10", Proof::implied},
		{"x = ANY ('{1,2,30}')", "x < 10", Proof::unknown},
		{in_list(100), "x < 200", Proof::implied},
		{in_list(101), "x < 200", Proof::unknown},
		{in_list(101), in_list(101), Proof::implied},
		{"x > 10 OR x = 7", "x > 5", Proof::implied},
		{"x > 10", "x > 20 OR x > 5", Proof::implied},
		{"x > 0", "x IS NOT NULL", Proof::implied},
		{"x IS NULL", "x IS NOT NULL", Proof::refuted},
		{"x IS NOT NULL", "x IS NULL", Proof::refuted},
		{"x = 1", "x IS NULL", Proof::refuted},
		{"NOT (x > 5)", "x > 5", Proof::refuted},
		{"x > 10", "NOT (x > 5)", Proof::refuted},
		{"x > 10", "NOT (x < 5)", Proof::unknown},
		{"f IS FALSE", "f", Proof::refuted},
		{"f IS NOT TRUE", "f", Proof::unknown},
		{"s COLLATE \"C\" > 'b'", "s COLLATE \"C\" > 'a'", Proof::implied},
		{"s > 'b' COLLATE \"C\"", "s > 'a' COLLATE \"C\"", Proof::implied, true},
		{"s > 'b' COLLATE \"C\"", "s > 'a' COLLATE \"POSIX\"", Proof::unknown, true},
		{"s > 'b' COLLATE \"C\"", "s > 'a'", Proof::unknown, true},
		{"x < NULL", "x < 5", Proof::unknown},
		{"x < 1", "x < NULL", Proof::unknown},
	};

	for (const Case &c : cases)
	{
		List	   *clauses = implicit_and(c.clause, c.folded);
		List	   *predicate = implicit_and(c.predicate, c.folded);

		EXPECT_EQ(predicate_implied_by(predicate, clauses), c.expected == Proof::implied)
			<< c.clause << " implies " << c.predicate;
		EXPECT_EQ(predicate_refuted_by(predicate, clauses), c.expected == Proof::refuted)
			<< c.clause << " refutes " << c.predicate;
	}
}

TEST_F(PredicateProofTest, EmptyListsAndTheSameNode)
{
	List	   *some = implicit_and("x > 1");

	EXPECT_TRUE(predicate_implied_by(NIL, some)) << "nothing to prove";
	EXPECT_FALSE(predicate_implied_by(some, NIL)) << "no clauses prove nothing";
	EXPECT_FALSE(predicate_refuted_by(NIL, some));
	EXPECT_FALSE(predicate_refuted_by(some, NIL));

	/* A list holding the predicate's own node never refutes it. */
	for (const char *where : {"x > 5", "x IS NULL", "NOT f", "f IS NOT TRUE", "x = 5"})
	{
		Node	   *node = condition(where);

		EXPECT_FALSE(predicate_refuted_by(lappend(NIL, node), lappend(NIL, node))) << where;
		EXPECT_TRUE(predicate_implied_by(lappend(NIL, node), lappend(NIL, node))) << where;
	}

	/* Restrictions that contradict each other refute their own list. */
	List	   *contradiction = implicit_and("x < 5 AND x > 10");

	EXPECT_TRUE(predicate_refuted_by(contradiction, contradiction));
}

/*
 * The cache keeps the test operator of an operator pair; a change of the
 * operator-family members is seen at the next proof.
 */
TEST_F(PredicateProofTest, CachedAnswerIsRecomputedWhenAFamilyMemberChanges)
{
	List	   *clauses = implicit_and("x > 10");
	List	   *predicate = implicit_and("x > 5");

	ASSERT_TRUE(predicate_implied_by(predicate, clauses));
	ASSERT_TRUE(predicate_implied_by(predicate, clauses)) << "answered from the cache";

	/* Remove int4 <= from its B-tree family: the proof's test operator (5 <= 10). */
	List	   *roles = get_op_btree_interpretation(kInt4Le);

	ASSERT_GE(list_length(roles), 1);
	const Oid	family = static_cast<OperatorBtreeRole *>(lfirst(list_head(roles)))->family;
	HeapTuple	member = SearchSysCache(OperatorFamilyMemberByOperator, ObjectIdGetDatum(kInt4Le), CharGetDatum('s'),
										ObjectIdGetDatum(family));

	ASSERT_NE(member, nullptr);
	ItemPointerData tid = member->t_self;

	ReleaseSysCache(member);

	Relation	amop = heap_open(relation_oid::vq_amop, RowExclusiveLock);

	simple_heap_delete(amop, &tid);
	relation_close(amop, RowExclusiveLock);
	CommandCounterIncrement();

	EXPECT_FALSE(predicate_implied_by(predicate, clauses)) << "the cached test operator is gone";
	/* The refutation of another pair still works through the members left. */
	EXPECT_TRUE(predicate_refuted_by(implicit_and("x > 10"), implicit_and("x < 5")));
}

}							/* namespace */
