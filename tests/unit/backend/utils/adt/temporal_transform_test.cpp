/*
 * temporal_transform_test.cpp
 *	  Planner support of the time, timestamp and interval length coercions: a
 *	  coercion is replaced by a relabelling only where it cannot change a
 *	  value.  Every pair of modifiers is checked against the coercion
 *	  itself: where the call is relabelled, coercing a value of the source
 *	  modifier again must leave it as it is.
 */
#include "builtin_call.h"

#include <vector>

#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "utils/datetime.h"
#include "utils/fmgroids.h"
#include "utils/timestamp.h"

namespace
{

class TemporalTransformTest : public ContextTest
{
};

/*
 * The transform's answer for a coercion of a source with modifier
 * old_typmod to new_typmod: the relabelling's modifier, or none (-2).
 */
int32
transformed(const char *transform, Oid type, int16 typlen, int32 old_typmod, int32 new_typmod)
{
	Const	   *source = makeConst(type, old_typmod, InvalidOid, typlen, (Datum) 0, true, false);
	Const	   *mod = makeConst(23, -1, InvalidOid, 4, Int32GetDatum(new_typmod), false, true);
	FuncExpr   *call = makeFuncExpr(InvalidOid, type, lappend(lappend(nullptr, source), mod),
									InvalidOid, InvalidOid, COERCE_EXPLICIT_CAST);
	Node	   *r = reinterpret_cast<Node *>(DatumGetPointer(call_builtin(transform, PointerGetDatum(call))));

	if (r == nullptr)
		return -2;
	EXPECT_TRUE(IsA(r, RelabelType));
	EXPECT_EQ(reinterpret_cast<Node *>(reinterpret_cast<RelabelType *>(r)->arg), reinterpret_cast<Node *>(source));
	return reinterpret_cast<RelabelType *>(r)->resulttypmod;
}

/* A coercion whose new modifier is not a constant is never replaced. */
void
expect_no_replacement_for_parameter(const char *transform, Oid type, int16 typlen)
{
	Const	   *source = makeConst(type, -1, InvalidOid, typlen, (Datum) 0, true, false);
	Param	   *mod = makeNode(Param);

	mod->paramtype = 23;
	mod->paramtypmod = -1;
	FuncExpr   *call = makeFuncExpr(InvalidOid, type, lappend(lappend(nullptr, source), mod),
									InvalidOid, InvalidOid, COERCE_EXPLICIT_CAST);

	EXPECT_EQ(DatumGetPointer(call_builtin(transform, PointerGetDatum(call))), nullptr) << transform;
}

constexpr int32 kNoPrecision = 0xFFFF;

int32
interval_typmod(FieldMask range, int32 precision)
{
	return static_cast<int32>((range << 16) | static_cast<FieldMask>(precision));
}

/* The fourteen ranges of the interval modifier. */
const std::vector<FieldMask> &
interval_ranges()
{
	static const FieldMask Y = DTK_M(TK_YEAR), Mo = DTK_M(TK_MONTH), D = DTK_M(TK_DAY),
		H = DTK_M(TK_HOUR), Mi = DTK_M(TK_MINUTE), S = DTK_M(TK_SECOND);
	static const std::vector<FieldMask> ranges = {
		Y, Mo, D, H, Mi, S, Y | Mo, D | H, D | H | Mi, D | H | Mi | S, H | Mi, H | Mi | S,
		Mi | S, FULL_RANGE};

	return ranges;
}

Interval
coerce_interval(const Interval &v, int32 typmod)
{
	return *reinterpret_cast<Interval *>(DatumGetPointer(
		OidFunctionCall2(fn_oid::interval_scale, PointerGetDatum(&v), Int32GetDatum(typmod))));
}

bool
same_interval(const Interval &a, const Interval &b)
{
	return a.micros == b.micros && a.day_count == b.day_count && a.month_count == b.month_count;
}

Timestamp
coerce_timestamp(Timestamp v, int32 typmod)
{
	return DatumGetInt64(OidFunctionCall2(fn_oid::timestamp_scale, Int64GetDatum(v), Int32GetDatum(typmod)));
}

/* A time of day rounded by the length coercion of time. */
int64
coerce_time(int64 v, int32 typmod)
{
	return DatumGetInt64(OidFunctionCall2(fn_oid::time_scale, Int64GetDatum(v), Int32GetDatum(typmod)));
}

struct TemporalType
{
	const char *transform;
	Oid			type;
	int16		typlen;
};

const TemporalType kInterval = {"interval_transform", 1186, 16};
const TemporalType kTimestamp = {"timestamp_transform", 1114, 8};
const TemporalType kTime = {"time_transform", 1083, 8};

/*
 * For every pair of modifiers that the transform relabels, a value coerced
 * to the old modifier is left as it is by the coercion to the new one.
 */
template <typename V, typename Coerce, typename Same>
void
expect_relabelled_coercions_keep_values(const TemporalType &t, const std::vector<int32> &typmods,
										const std::vector<V> &values, Coerce coerce, Same same)
{
	for (int32 old_typmod : typmods)
		for (int32 new_typmod : typmods)
		{
			int32		r = transformed(t.transform, t.type, t.typlen, old_typmod, new_typmod);

			if (r == -2)
				continue;
			EXPECT_EQ(r, new_typmod);
			for (const V &v : values)
			{
				V			source = coerce(v, old_typmod);

				EXPECT_TRUE(same(coerce(source, new_typmod), source))
					<< t.transform << std::hex << " relabels 0x" << old_typmod << " to 0x" << new_typmod;
			}
		}
}

struct RelabelCase
{
	int32		old_typmod;
	int32		new_typmod;
	bool		relabel;
};

void
expect_relabels(const TemporalType &t, const std::vector<RelabelCase> &cases)
{
	for (const RelabelCase &c : cases)
		EXPECT_EQ(transformed(t.transform, t.type, t.typlen, c.old_typmod, c.new_typmod) != -2, c.relabel)
			<< t.transform << std::hex << " 0x" << c.old_typmod << " to 0x" << c.new_typmod;
	expect_no_replacement_for_parameter(t.transform, t.type, t.typlen);
}

}							/* namespace */

TEST_F(TemporalTransformTest, IntervalRelabelsOnlyCoercionsThatKeepEveryValue)
{
	std::vector<int32> typmods = {-1};

	for (FieldMask range : interval_ranges())
		for (int32 precision : {kNoPrecision, 0, 3, 6})
			typmods.push_back(interval_typmod(range, precision));
	expect_relabelled_coercions_keep_values<Interval>(
		kInterval, typmods,
		{
			{3723456789, 17, 29},		/* 1:02:03.456789, 17 days, 2 years 5 months */
			{-86399999999, -3, -13},
			{59999999, 0, 12},
		},
		coerce_interval, same_interval);

	const FieldMask H = DTK_M(TK_HOUR), Mi = DTK_M(TK_MINUTE), S = DTK_M(TK_SECOND),
		Y = DTK_M(TK_YEAR), Mo = DTK_M(TK_MONTH), D = DTK_M(TK_DAY);

	expect_relabels(kInterval, {
		/* nothing the source keeps is truncated or rounded */
		{interval_typmod(H, kNoPrecision), -1, true},
		{-1, interval_typmod(D | H | Mi | S, kNoPrecision), true},
		{-1, interval_typmod(FULL_RANGE, 6), true},
		{interval_typmod(H, kNoPrecision), interval_typmod(Mi, kNoPrecision), true},
		{interval_typmod(Y, kNoPrecision), interval_typmod(Mo, kNoPrecision), true},
		{interval_typmod(Y | Mo, kNoPrecision), interval_typmod(D, kNoPrecision), true},
		{interval_typmod(Mi, kNoPrecision), interval_typmod(S, 2), true},
		{interval_typmod(S, 2), interval_typmod(S, 3), true},
		/* truncations or roundings of what the source keeps */
		{-1, interval_typmod(Mi, kNoPrecision), false},
		{-1, interval_typmod(H | Mi, kNoPrecision), false},
		{interval_typmod(Mo, kNoPrecision), interval_typmod(Y, kNoPrecision), false},
		{interval_typmod(Mi, kNoPrecision), interval_typmod(H, kNoPrecision), false},
		{interval_typmod(S, 3), interval_typmod(S, 2), false},
		{-1, interval_typmod(S, 3), false},
	});
}

TEST_F(TemporalTransformTest, TimestampRelabelsOnlyCoercionsThatKeepEveryValue)
{
	expect_relabelled_coercions_keep_values<Timestamp>(
		kTimestamp, {-1, 0, 1, 2, 3, 4, 5, 6}, {INT64_C(123456789012), INT64_C(-987654321987), 0},
		coerce_timestamp, [](Timestamp a, Timestamp b) { return a == b; });
	expect_relabels(kTimestamp, {
		{-1, -1, true}, {2, -1, true}, {-1, 6, true}, {3, 5, true}, {4, 4, true},
		{-1, 3, false}, {5, 3, false}, {6, 0, false},
	});
}

/* A widening coercion of a time, or one to full precision, is a relabelling. */
TEST_F(TemporalTransformTest, TimeRelabelsOnlyCoercionsThatKeepEveryValue)
{
	expect_relabelled_coercions_keep_values<int64>(
		kTime, {-1, 0, 1, 2, 3, 4, 5, 6}, {INT64_C(45296789012), INT64_C(86399999999), INT64_C(1)},
		coerce_time, [](int64 a, int64 b) { return a == b; });
	expect_relabels(kTime, {
		{-1, -1, true}, {2, -1, true}, {-1, 6, true}, {3, 5, true}, {0, 0, true},
		{-1, 3, false}, {5, 3, false}, {6, 0, false},
	});
}
