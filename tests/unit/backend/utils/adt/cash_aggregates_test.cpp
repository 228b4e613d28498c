/*
 * cash_aggregates_test.cpp
 *	  sum, min and max over money: their aggregate rows, and their
 *	  transition functions run over rows as the aggregation would, with a
 *	  sum beyond the range of money an error.
 */
#include "vq_test_cluster.h"
#include "adt_test_support.h"
#include "guc_test_support.h"

#include <map>
#include <string>
#include <vector>

#include "catalog/vq_builtin_rows.h"
#include "catalog/vq_type_oids.h"
#include "utils/guc.h"

namespace
{

class CashAggregatesTest : public VqCatalogContextTest
{
protected:
	static void SetUpTestSuite() { ensure_guc_registry(); }

	void SetUp() override
	{
		VqCatalogContextTest::SetUp();
		SetConfigOption("lc_monetary", "C", VQC_USERSET, VQC_S_SESSION);
	}
};

/* The aggregates over money by SQL name. */
std::map<std::string, const BuiltinAggregateRow *>
money_aggregates()
{
	std::map<std::string, const BuiltinAggregateRow *> found;

	for (int i = 0; i < vq_builtin_naggregates; i++)
		if (vq_builtin_aggregates[i].aggtranstype == type_oid::money)
			found[builtin_proc_name(vq_builtin_aggregates[i].aggfnoid)] = &vq_builtin_aggregates[i];
	return found;
}

/* The aggregate over the rows' texts: null start, the first row becomes the state. */
std::string
aggregate(const BuiltinAggregateRow *agg, const std::vector<const char *> &rows)
{
	std::string result;
	CaughtError e = catch_error([&] {
		Datum		state = type_input("money", rows[0]);

		for (size_t i = 1; i < rows.size(); i++)
			state = OidFunctionCall2(agg->aggtransfn, state, type_input("money", rows[i]));
		result = type_output("money", state);
	});

	return e.raised ? error_text(e) : result;
}

}							/* namespace */

TEST_F(CashAggregatesTest, SumMinMax)
{
	auto		aggs = money_aggregates();

	ASSERT_EQ(aggs.size(), 3u);
	for (const char *name : {"sum", "min", "max"})
	{
		ASSERT_EQ(aggs.count(name), 1u) << name;
		EXPECT_EQ(aggs[name]->initval, nullptr) << name;
		EXPECT_EQ(aggs[name]->aggfinalfn, InvalidOid) << name;
	}
	EXPECT_EQ(aggs["sum"]->sortop, nullptr);
	EXPECT_STREQ(aggs["min"]->sortop, "<");
	EXPECT_STREQ(aggs["max"]->sortop, ">");

	std::vector<const char *> rows = {"1.25", "-3.00", "10.10", "0.01"};

	EXPECT_EQ(aggregate(aggs["sum"], rows), "$8.36");
	EXPECT_EQ(aggregate(aggs["min"], rows), "-$3.00");
	EXPECT_EQ(aggregate(aggs["max"], rows), "$10.10");
	EXPECT_EQ(aggregate(aggs["sum"], {"92233720368547758.07", "0.01"}),
			  "ERROR 22003: money out of range");
	EXPECT_EQ(aggregate(aggs["sum"], {"92233720368547758.07", "-0.07", "0.07"}),
			  "$92,233,720,368,547,758.07");
}
