/*
 * ruleutils_columns_test.cpp
 *	  The names the deparser gives an entry's columns when many of them
 *	  repeat a few names (a join entry of a long join in a plan): each
 *	  repeat gets the next free suffix, and the names tried (the count the
 *	  deparser keeps) grow about linearly with the columns.
 */
#include "vq_test.h"

#include <string>

#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "utils/ruleutils.h"

namespace
{

class ColumnNamesTest : public ContextTest
{
};

/*
 * An entry of 3n columns named id, name, val over and over, named as a
 * subquery's: the names and the candidates tried for them.
 */
uint64
name_repeated_columns(int n, ColumnAliasSet *set)
{
	static const char *const names[] = {"id", "name", "val"};
	List	   *colnames = NIL;

	for (int i = 0; i < 3 * n; i++)
		colnames = lappend(colnames, makeString(pstrdup(names[i % 3])));

	RangeTblEntry *rte = makeNode(RangeTblEntry);

	rte->rtekind = RTE_SUBQUERY;
	rte->eref = makeAlias("chain", colnames);

	DeparseLevel level = {};
	const uint64 before = column_names_tried;

	assign_relation_column_aliases(&level, rte, set);
	return column_names_tried - before;
}

TEST_F(ColumnNamesTest, RepeatedNamesTakeTheNextSuffixInLinearWork)
{
	constexpr int n = 300;
	uint64		tried[2];
	ColumnAliasSet sets[2] = {};

	for (int k = 0; k < 2; k++)
		tried[k] = name_repeated_columns(k == 0 ? n : 4 * n, &sets[k]);

	const ColumnAliasSet &big = sets[1];

	ASSERT_EQ(big.current_count, 12 * n);
	EXPECT_STREQ(big.current_names[0], "id");
	EXPECT_STREQ(big.current_names[3], "id_1");
	EXPECT_STREQ(big.current_names[4], "name_1");
	EXPECT_STREQ(big.current_names[12 * n - 1], ("val_" + std::to_string(4 * n - 1)).c_str());
	EXPECT_TRUE(big.print_aliases);

	/* Trying id_1, id_2, ... afresh for every repeat would try about 16 times as many at 4n. */
	EXPECT_GE(tried[0], static_cast<uint64>(3 * n));
	EXPECT_LE(static_cast<double>(tried[1]), 5.0 * static_cast<double>(tried[0]))
		<< tried[0] << " names tried for " << 3 * n << " columns, " << tried[1] << " for " << 12 * n;
	RecordProperty("tried", std::to_string(tried[0]) + " names for " + std::to_string(3 * n) + " columns, " +
				   std::to_string(tried[1]) + " for " + std::to_string(12 * n));
}
}								/* namespace */
