/*
 * Structure of the generated built-in function table, and the lookups by
 * identifier and by name.
 */
#include "vq_test.h"

#include <cstring>
#include <set>
#include <string>

#include "utils/fmgroids.h"
#include "utils/fmgrtab.h"

TEST(BuiltinTable, RowsAscendUniqueAndEndWithAZeroRow)
{
	ASSERT_EQ(fmgr_nbuiltins, 2381);
	EXPECT_EQ(fmgr_builtins[0].foid, 31u);
	EXPECT_EQ(fmgr_builtins[fmgr_nbuiltins - 1].foid, fn_oid::abstimesmaller);
	for (int i = 1; i < fmgr_nbuiltins; i++)
		ASSERT_LT(fmgr_builtins[i - 1].foid, fmgr_builtins[i].foid) << "row " << i;

	const BuiltinFunctionRow &end = fmgr_builtins[fmgr_nbuiltins];

	EXPECT_EQ(end.foid, 0u);
	EXPECT_EQ(end.funcName, nullptr);
	EXPECT_EQ(end.nargs, 0);
	EXPECT_FALSE(end.strict);
	EXPECT_FALSE(end.retset);
	EXPECT_EQ(end.func, nullptr);
}

TEST(BuiltinTable, ColumnCounts)
{
	int			nonstrict = 0;
	int			sets = 0;
	int			aggregates = 0;
	int			maxargs = 0;
	std::set<std::string> names;
	std::set<std::string> shared;

	for (int i = 0; i < fmgr_nbuiltins; i++)
	{
		const BuiltinFunctionRow &row = fmgr_builtins[i];

		ASSERT_NE(row.func, nullptr);
		nonstrict += !row.strict;
		sets += row.retset;
		maxargs = std::max<int>(maxargs, row.nargs);
		EXPECT_GE(row.nargs, 0);
		if (!names.insert(row.funcName).second)
			shared.insert(row.funcName);
		if (strcmp(row.funcName, "aggregate_dummy") == 0)
		{
			aggregates++;
			EXPECT_FALSE(row.strict);
			/*
			 * count(*) takes no argument; the regression, covariance and
			 * correlation aggregates two (Y, X), string_agg two (value,
			 * delimiter); every other aggregate one
			 */
			int			want = row.foid == fn_oid::aggregate_dummy_2803 ? 0
				: (row.foid >= fn_oid::aggregate_dummy_2818 && row.foid <= fn_oid::aggregate_dummy_2829) || row.foid == fn_oid::aggregate_dummy_3538
				|| row.foid == fn_oid::aggregate_dummy_3545 ? 2 : 1;

			EXPECT_EQ(row.nargs, want) << row.foid;
		}
	}
	EXPECT_EQ(nonstrict, 201);
	EXPECT_EQ(sets, 46);
	EXPECT_EQ(maxargs, 8);
	EXPECT_EQ(names.size(), 2144u);
	EXPECT_EQ(shared.size(), 101u);
	EXPECT_EQ(aggregates, 121);
}

TEST(BuiltinTable, TellingRows)
{
	struct
	{
		Oid			oid;
		const char *name;
		int			nargs;
		bool		strict;
		bool		retset;
	}			cases[] = {
		{31, "byteaout", 1, true, false},
		{1065, "vq_prepared_xact", 0, true, true},
		{1242, "boolin", 1, true, false},
		{2022, "vq_stat_get_activity", 1, false, true},
		{2050, "aggregate_dummy", 1, false, false},
		{2078, "set_config_by_name", 3, false, false},
		{2744, "ginarrayconsistent", 8, true, false},
		{3961, "json_populate_recordset", 3, false, true},
		{4032, "spgcanreturn", 1, true, false},
		{438, "hashcostestimate", 7, true, false},
		{772, "gistcostestimate", 7, true, false},
		{1268, "btcostestimate", 7, true, false},
		{2741, "gincostestimate", 7, true, false},
		{2774, "ginqueryarrayextract", 7, true, false},
		{3657, "gin_extract_tsquery", 7, true, false},
		{3658, "gin_tsquery_consistent", 8, true, false},
		{4013, "spgcostestimate", 7, true, false},
	};

	for (const auto &c : cases)
	{
		const BuiltinFunctionRow *row = fmgr_isbuiltin(c.oid);

		ASSERT_NE(row, nullptr) << c.oid;
		EXPECT_STREQ(row->funcName, c.name);
		EXPECT_EQ(row->nargs, c.nargs) << c.name;
		EXPECT_EQ(row->strict, c.strict) << c.name;
		EXPECT_EQ(row->retset, c.retset) << c.name;
	}

	/* Only the rows listed above take more than six arguments. */
	int			wide = 0;

	for (int i = 0; i < fmgr_nbuiltins; i++)
		wide += fmgr_builtins[i].nargs > 6;
	EXPECT_EQ(wide, 9);
}

TEST(BuiltinTable, LookupByIdentifierAtTheEdges)
{
	EXPECT_EQ(fmgr_isbuiltin(31), &fmgr_builtins[0]);
	EXPECT_EQ(fmgr_isbuiltin(6506), &fmgr_builtins[fmgr_nbuiltins - 1]);
	for (Oid missing : {0u, 30u, 32u, 4033u, 6507u, 100000u})
		EXPECT_EQ(fmgr_isbuiltin(missing), nullptr) << missing;
	/* Every row is found by its own identifier. */
	for (int i = 0; i < fmgr_nbuiltins; i++)
		ASSERT_EQ(fmgr_isbuiltin(fmgr_builtins[i].foid), &fmgr_builtins[i]);
}

TEST(BuiltinTable, LookupByNameTakesTheLowestIdentifier)
{
	EXPECT_EQ(fmgr_internal_function("xideq"), 68u);	/* shared with a later row */
	EXPECT_EQ(fmgr_internal_function("aggregate_dummy"), 2050u);
	EXPECT_EQ(fmgr_internal_function("byteaout"), 31u);
	EXPECT_EQ(fmgr_internal_function("spgcanreturn"), 4032u);
	EXPECT_EQ(fmgr_internal_function("no_such_routine"), 0u);
	EXPECT_EQ(fmgr_internal_function("XIDEQ"), 0u);	/* case-sensitive */
	EXPECT_EQ(fmgr_internal_function("xide"), 0u);		/* whole names only */

	/* The generated constants name the same rows. */
	EXPECT_EQ(fn_oid::xideq, 68u);
	EXPECT_EQ(fn_oid::current_user_745, 745u);
	EXPECT_EQ(fn_oid::current_user, 710u);
}
