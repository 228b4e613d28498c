/*
 * join_removal_test.cpp
 *	  Left joins whose inner table is unused and matched at most once are
 *	  removed before the join search; the others stay.
 */
#include "../prep/jointree_shape_support.h"

namespace
{

class JoinRemovalTest : public VqJointreeShapeTest
{
protected:
	void SetUp() override
	{
		VqJointreeShapeTest::SetUp();
		if (HasFatalFailure())
			return;
		const Oid	a = make_table("a", {{"id", type_oid::int4}, {"bid", type_oid::int4}});
		const Oid	b = make_table("b", {{"id", type_oid::int4}, {"cid", type_oid::int4}, {"x", type_oid::int4}});
		const Oid	c = make_table("c", {{"id", type_oid::int4}});
		const Oid	n = make_table("n", {{"id", type_oid::int4}});

		(void) a;
		index_on(b, "b_pkey", {1}, true);
		index_on(c, "c_pkey", {1}, true);
		index_on(n, "n_id", {1}, false);
	}

	void		index_on(Oid table, const char *name, std::vector<int16> keys, bool unique)
	{
		VqTestIndex index;

		index.relid = next_index_++;
		index.name = name;
		index.table = table;
		index.keys = std::move(keys);
		index.unique = unique;
		vq_test_catalog_add_index(index);
	}

private:
	Oid			next_index_ = 45500;
};

TEST_F(JoinRemovalTest, UnusedUniquelyMatchedInnerTablesGo)
{
	expect_shapes({
		{"SELECT a.* FROM a LEFT JOIN b ON a.bid = b.id", "scans a"},
		/* removing c leaves b unused too */
		{"SELECT a.* FROM a LEFT JOIN (b LEFT JOIN c ON b.cid = c.id) ON a.bid = b.id", "scans a"},
		{"SELECT a.id FROM a LEFT JOIN b ON b.id = a.bid AND b.x > 0", "scans a"},
		/* b's column is used above the join */
		{"SELECT a.*, b.x FROM a LEFT JOIN b ON a.bid = b.id",
		 "{LEFT(a b)} LEFT[a|b] joining 2: a b"},
		/* the index on n.id is not unique */
		{"SELECT a.* FROM a LEFT JOIN n ON a.bid = n.id",
		 "{LEFT(a n)} LEFT[a|n] joining 2: a n"},
		/* b.x is not the key: several b rows may match */
		{"SELECT a.* FROM a LEFT JOIN b ON a.bid = b.x",
		 "{LEFT(a b)} LEFT[a|b] joining 2: a b"},
		/* a WHERE clause on b keeps b; c still goes */
		{"SELECT a.* FROM a LEFT JOIN (b LEFT JOIN c ON b.cid = c.id) ON a.bid = b.id WHERE b.x IS NULL",
		 "{LEFT(a LEFT(b c))} LEFT[a|b] joining 2: a b"},
		/* an inner join is never removed */
		{"SELECT a.* FROM a JOIN b ON a.bid = b.id", "{INNER(a b)} joining 2: a b"},
	});
}

}								/* namespace */
