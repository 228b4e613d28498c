/*
 * outer_join_reduction_test.cpp
 *	  Outer joins weakened by the qualifiers above them, seen in the join
 *	  tree and the special joins that reach the join search.
 */
#include "jointree_shape_support.h"

namespace
{

class OuterJoinReductionTest : public VqJointreeShapeTest
{
protected:
	void SetUp() override
	{
		VqJointreeShapeTest::SetUp();
		if (!HasFatalFailure())
			make_kv_tables();
	}
};

TEST_F(OuterJoinReductionTest, StrictConditionsAboveWeakenTheJoin)
{
	expect_shapes({
		/* nothing filters the nullable side */
		{"SELECT * FROM a LEFT JOIN b ON a.k = b.k",
		 "{LEFT(a b)} LEFT[a|b] joining 2: a b"},
		{"SELECT * FROM a LEFT JOIN b ON a.k = b.k WHERE b.v > 0",
		 "{INNER(a b)} joining 2: a b"},
		{"SELECT * FROM a LEFT JOIN b ON a.k = b.k WHERE b.k IS NULL",
		 "{ANTI(a b)} ANTI[a|b] joining 2: a b"},
		/* IS NULL on a column the join condition does not force non-null */
		{"SELECT * FROM a LEFT JOIN b ON a.k = b.k WHERE b.v IS NULL",
		 "{LEFT(a b)} LEFT[a|b] joining 2: a b"},
		{"SELECT * FROM a FULL JOIN b ON a.k = b.k WHERE a.v > 0",
		 "{LEFT(a b)} LEFT[a|b] joining 2: a b"},
		{"SELECT * FROM a FULL JOIN b ON a.k = b.k WHERE b.v > 0",
		 "{LEFT(b a)} LEFT[b|a] joining 2: b a"},
		{"SELECT * FROM a FULL JOIN b ON a.k = b.k WHERE a.v > 0 AND b.v > 0",
		 "{INNER(a b)} joining 2: a b"},
		{"SELECT * FROM a RIGHT JOIN b ON a.k = b.k",
		 "{LEFT(b a)} LEFT[b|a] joining 2: b a"},
		/* not strict for b */
		{"SELECT * FROM a LEFT JOIN b ON a.k = b.k WHERE coalesce(b.v, 0) > 0",
		 "{LEFT(a b)} LEFT[a|b] joining 2: a b"},
	});
}

TEST_F(OuterJoinReductionTest, ConstraintsTravelOnlyWhereRowsCannotBeAdded)
{
	expect_shapes({
		/* the WHERE clause reaches the lower join through the inner upper one */
		{"SELECT * FROM (a LEFT JOIN b ON a.k = b.k) JOIN c ON b.v = c.v",
		 "{INNER(INNER(a b) c)} joining 3: a b c"},
		/* the upper join's ON clause reduces the join on its nullable side */
		{"SELECT * FROM a LEFT JOIN (b LEFT JOIN c ON b.k = c.k) ON a.v = c.v",
		 "{LEFT(a INNER(b c))} LEFT[a|b,c] joining 3: a b c"},
		/* ... but never one on its non-nullable side */
		{"SELECT * FROM (a LEFT JOIN b ON a.k = b.k) LEFT JOIN c ON b.v = c.v",
		 "{LEFT(LEFT(a b) c)} LEFT[a|b] LEFT[b|c] joining 3: a b c"},
		/* a condition from above passes into the non-nullable side of a left join */
		{"SELECT * FROM (a LEFT JOIN b ON a.k = b.k) LEFT JOIN c ON a.v = c.v WHERE b.v > 0",
		 "{LEFT(INNER(a b) c)} LEFT[a|c] joining 3: a b c"},
		/* a full join's own condition reduces nothing below it (its inputs are joined first) */
		{"SELECT * FROM (a LEFT JOIN b ON a.k = b.k) FULL JOIN c ON b.v = c.v",
		 "{FULL(LEFT(a b) c)} LEFT[a|b] FULL[a,b|c] joining 2: a b"},
	});
}

}								/* namespace */
