/*
 * tuplesort_datum_test.cpp
 *	  Sorts of single values in a session of the test cluster: by-value and
 *	  by-reference types, ascending and descending operators, nulls first
 *	  or last, forward reads to the end and backward reads of a
 *	  random-access sort, and values the caller owns after a read.
 */
#include "vq_test_cluster.h"

#include <optional>
#include <string>
#include <vector>

#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "utils/builtins.h"
#include "utils/tuplesort.h"

namespace
{

class TuplesortDatumTest : public VqClusterSessionTest
{
protected:
	TuplesortDatumTest() : VqClusterSessionTest(kVqClusterDb) {}
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		begin();
	}
	void TearDown() override
	{
		abort();
		VqClusterSessionTest::TearDown();
	}

	static Oid op(const char *name, Oid type)
	{
		return OpernameGetOprid(lappend(NIL, makeString(pstrdup(name))), type, type);
	}
};

/* A value as text, "null" for a null; texts stand for text values, numbers for int4 ones. */
using Item = std::optional<std::string>;

std::vector<std::string>
read_all(TupleSorter *sort, Oid type, bool forward)
{
	std::vector<std::string> out;
	Datum		v;
	bool		isnull;

	while (tuplesort_getdatum(sort, forward, &v, &isnull))
	{
		if (isnull)
			out.push_back("null");
		else if (type == type_oid::int4)
			out.push_back(std::to_string(DatumGetInt32(v)));
		else
		{
			out.push_back(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(v))));
			/* The caller's own copy: freeing it leaves the sort's intact. */
			pfree(DatumGetPointer(v));
		}
	}
	return out;
}

TEST_F(TuplesortDatumTest, ValuesComeOutInTheOperatorsOrderWithNullsWhereAsked)
{
	struct Case
	{
		const char *what;
		Oid			type;
		const char *op;
		bool		nulls_first;
		std::vector<Item> in;
		std::vector<std::string> out;
	};
	const Case	cases[] = {
		{"int4 ascending, nulls last", type_oid::int4, "<", false, {"3", std::nullopt, "-7", "3", "12", "0"},
		 {"-7", "0", "3", "3", "12", "null"}},
		{"int4 descending, nulls first", type_oid::int4, ">", true, {"3", std::nullopt, "-7", "12", std::nullopt},
		 {"null", "null", "12", "3", "-7"}},
		{"text ascending", type_oid::text, "<", false, {"pear", "apple", std::nullopt, "fig", "apple pie"},
		 {"apple", "apple pie", "fig", "pear", "null"}},
		{"text descending, nulls first", type_oid::text, ">", true, {"b", "a", std::nullopt, "c"},
		 {"null", "c", "b", "a"}},
		{"nothing put", type_oid::int4, "<", false, {}, {}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);

		TupleSorter *sort = tuplesort_begin_datum(c.type, op(c.op, c.type), 100, c.nulls_first, 1024, true);

		for (const Item &item : c.in)
		{
			if (!item.has_value())
				tuplesort_putdatum(sort, 0, true);
			else if (c.type == type_oid::int4)
				tuplesort_putdatum(sort, Int32GetDatum(std::stoi(*item)), false);
			else
			{
				text	   *t = cstring_to_text(item->c_str());

				tuplesort_putdatum(sort, PointerGetDatum(t), false);
				/* The sort copied it in. */
				pfree(t);
			}
		}
		tuplesort_performsort(sort);
		EXPECT_EQ(read_all(sort, c.type, true), c.out);

		/* Backwards from past the end: the same values reversed. */
		std::vector<std::string> reversed(c.out.rbegin(), c.out.rend());

		EXPECT_EQ(read_all(sort, c.type, false), reversed);
		tuplesort_end(sort);
	}
}

TEST_F(TuplesortDatumTest, AnOperatorThatDoesNotOrderIsRefused)
{
	const Oid	notEqual = op("<>", type_oid::int4);

	ASSERT_NE(notEqual, InvalidOid);
	CaughtError e = catch_error([&] { (void) tuplesort_begin_datum(type_oid::int4, notEqual, 0, false, 1024, false); });

	EXPECT_EQ(e.message, "operator " + std::to_string(notEqual) + " is not a valid ordering operator");
}

}								/* namespace */
