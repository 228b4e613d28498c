/*
 * indexcmds_test.cpp
 *	  Whether an existing index would be stored the same way under a new
 *	  definition (what a column type change asks before keeping an index):
 *	  the same columns, operator classes, collations and exclusion
 *	  operators keep it; an expression, a predicate, an invalid index or a
 *	  different class or collation do not.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"
#include "vq_test_utility.h"
#include "vq_test_xact.h"

#include <vector>

#include "access/xact.h"
#include "catalog/index.h"
#include "catalog/namespace.h"
#include "commands/defrem.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"

namespace
{

class IndexCommandsTest : public VqCommandSessionTest
{
};

/* One column of a definition: its name, and its collation and operator class when named. */
struct Column
{
	const char *name;
	const char *collation = nullptr;
	const char *opclass = nullptr;
};

List *
elements(const std::vector<Column> &columns)
{
	List	   *out = NIL;

	for (const Column &c : columns)
	{
		IndexElem  *e = makeNode(IndexElem);

		e->name = pstrdup(c.name);
		if (c.collation != nullptr)
			e->collation = lappend(NIL, makeString(pstrdup(c.collation)));
		if (c.opclass != nullptr)
			e->opclass = lappend(NIL, makeString(pstrdup(c.opclass)));
		e->ordering = SORTBY_DEFAULT;
		e->nulls_ordering = SORTBY_NULLS_DEFAULT;
		out = lappend(out, e);
	}
	return out;
}

/* "=" once per column, as an exclusion constraint lists its operators. */
List *
equal_operators(int n)
{
	List	   *out = NIL;

	for (int i = 0; i < n; i++)
		out = lappend(out, lappend(NIL, makeString(pstrdup("="))));
	return out;
}

TEST_F(IndexCommandsTest, AnIndexIsKeptOnlyWhenItWouldBeStoredTheSameWay)
{
	struct Case
	{
		const char *what;
		const char *create;		/* an index on table "ct"; null: cx's exclusion constraint */
		const char *index;		/* the index's name */
		std::vector<Column> columns;
		int			exclusions;	/* "=" operators of the new definition */
		bool		invalidate;	/* the index is left invalid first */
		bool		compatible;
	};
	const Case	cases[] = {
		{"the same columns", "CREATE INDEX ci ON ct (a, b)", "ci", {{"a"}, {"b"}}, 0, false, true},
		{"the same class named", "CREATE INDEX ci ON ct (a)", "ci", {{"a", nullptr, "int4_ops"}}, 0, false, true},
		{"another class", "CREATE INDEX ci ON ct (t)", "ci", {{"t", nullptr, "text_pattern_ops"}}, 0, false, false},
		{"another collation", "CREATE INDEX ci ON ct (t)", "ci", {{"t", "C"}}, 0, false, false},
		{"the collation of the index", "CREATE INDEX ci ON ct (t COLLATE \"C\")", "ci", {{"t", "C"}}, 0, false,
		 true},
		{"columns in another order", "CREATE INDEX ci ON ct (a, b)", "ci", {{"b"}, {"a"}}, 0, false, true},
		{"a partial index", "CREATE INDEX ci ON ct (a) WHERE b > 0", "ci", {{"a"}}, 0, false, false},
		{"an expression index", "CREATE INDEX ci ON ct ((a + 1))", "ci", {{"a"}}, 0, false, false},
		{"an invalid index", "CREATE INDEX ci ON ct (a)", "ci", {{"a"}}, 0, true, false},
		{"the same exclusion operators", nullptr, "cx_a_excl", {{"a"}}, 1, false, true},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		vq_test_run_utility("CREATE TABLE ct (a int4, b int4, t text)");
		vq_test_run_utility("CREATE TABLE cx (a int4, EXCLUDE (a WITH =))");
		if (c.create != nullptr)
			vq_test_run_utility(c.create);

		const Oid	index = RelnameGetRelid(c.index);

		ASSERT_NE(index, InvalidOid);
		if (c.invalidate)
		{
			index_set_state_flags(index, VQ_INDEX_CLEAR_VALID);
			CommandCounterIncrement();
		}
		EXPECT_EQ(CheckIndexCompatible(index, "btree", elements(c.columns),
									   c.exclusions > 0 ? equal_operators(c.exclusions) : NIL),
				  c.compatible);
		vq_test_run_utility("DROP TABLE ct");
		vq_test_run_utility("DROP TABLE cx");
	}

	vq_test_run_utility("CREATE TABLE ct (a int4)");
	vq_test_run_utility("CREATE INDEX ci ON ct (a)");
	EXPECT_EQ(catch_error([] { (void) CheckIndexCompatible(RelnameGetRelid("ci"), "no_such_method",
														   elements({{"a"}}), NIL); }).message,
			  "access method \"no_such_method\" does not exist");
}

}								/* namespace */
