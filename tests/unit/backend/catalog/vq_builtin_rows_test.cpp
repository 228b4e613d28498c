/*
 * vq_builtin_rows_test.cpp
 *	  The built-in operators, casts and aggregates: every row reaches a
 *	  built routine, and operators, casts and aggregates compute what SQL
 *	  users expect when called through the function manager.
 */
#include "vq_test.h"

#include "catalog/vq_builtin_rows.h"
#include "catalog/vq_type_oids.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "utils/fmgrtab.h"

namespace
{

// The tests read the built-in tables directly and call routines by the OIDs found there, so a
// wrong OID in a row shows up as a wrong result.
class BuiltinRowsTest : public ContextTest
{
};

// A function can be listed without having a routine behind it, so finding its row is not enough
// and the pointer is checked too.
bool
is_built(Oid fn)
{
	const BuiltinFunctionRow *row = fmgr_isbuiltin(fn);

	return row != nullptr && row->func != nullptr;
}

TEST_F(BuiltinRowsTest, EveryRowReachesABuiltRoutine)
{
	for (int i = 0; i < vq_builtin_noperators; i++)
		EXPECT_TRUE(is_built(vq_builtin_operators[i].oprcode)) << vq_builtin_operators[i].oprname;
	for (int i = 0; i < vq_builtin_ncasts; i++)
	{
		const Oid	func = vq_builtin_casts[i].castfunc;

		// A cast without a function is legitimate: the value is taken over as it is, as for int4
		// to oid below.
		EXPECT_TRUE(func == InvalidOid || is_built(func)) << func;
	}
	for (int i = 0; i < vq_builtin_naggregates; i++)
	{
		EXPECT_TRUE(is_built(vq_builtin_aggregates[i].aggtransfn));
		// The aggregate's own function is the shared placeholder; the work is done by aggtransfn.
		EXPECT_EQ(fmgr_isbuiltin(vq_builtin_aggregates[i].aggfnoid)->func, aggregate_dummy);
	}
}

TEST_F(BuiltinRowsTest, OperatorsAndNames)
{
	const BuiltinOperatorRow *plus = builtin_operator("+", type_oid::int4, type_oid::int4);

	ASSERT_NE(plus, nullptr);
	EXPECT_EQ(plus->oprcode, fn_oid::int4pl);
	EXPECT_EQ(DatumGetInt32(OidFunctionCall2(plus->oprcode, Int32GetDatum(40),
											 Int32GetDatum(2))), 42);
	CaughtError e = catch_error([&] {
		OidFunctionCall2(plus->oprcode, Int32GetDatum(INT32_MAX), Int32GetDatum(1));
	});

	EXPECT_EQ(e.message, "integer out of range");

	// This operator takes the mixed widths directly, so -1 is compared with the largest int8
	// without casting either side first.
	const BuiltinOperatorRow *lt = builtin_operator("<", type_oid::int2, type_oid::int8);

	ASSERT_NE(lt, nullptr);
	EXPECT_TRUE(DatumGetBool(OidFunctionCall2(lt->oprcode, Int16GetDatum(-1),
											  Int64GetDatum(INT64_MAX))));
	EXPECT_STREQ(lt->commutator, ">");
	EXPECT_STREQ(lt->negator, ">=");
	// An invalid left type selects the prefix operator, here int8 negation.
	ASSERT_NE(builtin_operator("-", InvalidOid, type_oid::int8), nullptr);
	EXPECT_EQ(builtin_operator("||", type_oid::text, type_oid::text)->oprcode, fn_oid::textcat);
	EXPECT_EQ(builtin_operator("+", type_oid::text, type_oid::text), nullptr);

	EXPECT_STREQ(builtin_proc_name(fn_oid::int4pl), "int4pl");
	// The lookup yields the SQL name, which can differ from the identifier in fn_oid.
	EXPECT_STREQ(builtin_proc_name(fn_oid::textlen_1317), "length");
	EXPECT_STREQ(builtin_proc_name(fn_oid::aggregate_dummy_2116), "max");
}

TEST_F(BuiltinRowsTest, CastsAndAggregates)
{
	const BuiltinCastRow *down = builtin_cast(type_oid::int8, type_oid::int4);

	ASSERT_NE(down, nullptr);
	EXPECT_EQ(down->castcontext, 'a');
	EXPECT_EQ(catch_error([&] {
		// 2^40 does not fit in an int4, so the narrowing cast must raise an error and not
		// truncate.
		OidFunctionCall1(down->castfunc, Int64GetDatum(INT64_C(1) << 40));
	}).message, "integer out of range");
	EXPECT_EQ(builtin_cast(type_oid::int2, type_oid::int4)->castcontext, 'i');
	EXPECT_EQ(builtin_cast(type_oid::int4, type_oid::oid)->castfunc, InvalidOid);

	/* max(int4) over a few rows, as the aggregation would run it */
	const BuiltinAggregateRow *max4 = builtin_aggregate(2116);

	ASSERT_NE(max4, nullptr);
	// With no initial value the first input becomes the state, which is why the run below starts
	// at -5 and goes 3, 3, 12, 12.
	EXPECT_EQ(max4->initval, nullptr);
	EXPECT_STREQ(max4->sortop, ">");
	Datum		state = Int32GetDatum(-5);

	for (int v : {3, -7, 12, 0})
		state = OidFunctionCall2(max4->aggtransfn, state, Int32GetDatum(v));
	EXPECT_EQ(DatumGetInt32(state), 12);

	/* count(*) starts from its initial value, read by the state type's input */
	const BuiltinAggregateRow *count = builtin_aggregate(2803);

	ASSERT_NE(count, nullptr);
	Datum		n = OidInputFunctionCall(fn_oid::int8in, const_cast<char *>(count->initval),
										 InvalidOid, -1);

	// count(*) has no input argument, so its step takes the state alone and adds one per row:
	// three calls give 3.
	for (int i = 0; i < 3; i++)
		n = OidFunctionCall1(count->aggtransfn, n);
	EXPECT_EQ(DatumGetInt64(n), 3);
	EXPECT_EQ(builtin_aggregate(fn_oid::int4pl), nullptr);
}

}							/* namespace */
