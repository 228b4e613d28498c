/*
 * enum_test.cpp
 *	  The enum routines over enum types and label rows the test writes into
 *	  its copy of the cluster: input and output by label, ordering by OID
 *	  and through the type cache for a label added later with an odd OID,
 *	  and the first, last and range functions, which take the enum type from
 *	  the call expression.
 */
#include "builtin_call.h"
#include "vq_test_catalog.h"
#include "vq_test_cluster.h"

#include <optional>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/indexing.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_enum.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "libwq/message_format.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_funcs.h"
#include "utils/rel.h"

namespace
{

constexpr Oid kPublic = namespace_oid::public_;

/* vq_mood: sad < ok < meh < happy < (63 x's); meh was added later with an odd OID. */
constexpr Oid kMood = 61000, kSad = 61002, kOk = 61004, kHappy = 61006, kLong = 61008, kMeh = 61001;
/* vq_many: 70 labels l0 .. l69 with even OIDs from 61102 in sort order. */
constexpr Oid kMany = 61100, kManyFirstLabel = 61102;
constexpr int kManyCount = 70;
/* vq_empty: no labels at all. */
constexpr Oid kEmpty = 61400;

const std::string kLongLabel(63, 'x');

void
add_enum_type(Oid oid, const char *name)
{
	(void) TypeCreate(oid, name, kPublic, InvalidOid, 0, 10, 4, 'e', 'E', false, ',', fn_oid::enum_in,
					  fn_oid::enum_out, fn_oid::enum_recv, fn_oid::enum_send, InvalidOid, InvalidOid, InvalidOid,
					  InvalidOid, false, InvalidOid, InvalidOid, nullptr, nullptr, true, 'i', 'p', -1, 0, false,
					  InvalidOid);
}

void
add_label(Oid type, Oid oid, float order, const std::string &label)
{
	NameData	name;

	namestrcpy(&name, label.c_str());

	Relation	rel = heap_open(relation_oid::vq_enum, RowExclusiveLock);
	Datum		values[Natts_vq_enum] = {};
	bool		nulls[Natts_vq_enum] = {};

	values[Anum_vq_enum_enumtypid - 1] = ObjectIdGetDatum(type);
	values[Anum_vq_enum_enumsortorder - 1] = Float4GetDatum(order);
	values[Anum_vq_enum_enumlabel - 1] = PointerGetDatum(&name);

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);

	HeapTupleHeaderSetOid(tup->t_data, oid);
	simple_heap_insert(rel, tup);
	CatalogUpdateIndexes(rel, tup);
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
}

class EnumTest : public VqClusterTransactionTest
{
protected:
	void SetUp() override
	{
		VqClusterTransactionTest::SetUp();
		if (HasFatalFailure())
			return;
		add_enum_type(kMood, "vq_mood");
		add_label(kMood, kSad, 1, "sad");
		add_label(kMood, kOk, 2, "ok");
		add_label(kMood, kHappy, 3, "happy");
		add_label(kMood, kLong, 4, kLongLabel);
		add_label(kMood, kMeh, 2.5, "meh");
		add_enum_type(kMany, "vq_many");
		/* Inserted in reverse so that the range's order is the index's, not the heap's. */
		for (int i = kManyCount - 1; i >= 0; i--)
			add_label(kMany, kManyFirstLabel + 2 * i, static_cast<float>(i), "l" + std::to_string(i));
		add_enum_type(kEmpty, "vq_empty");
		CommandCounterIncrement();
	}

	/* The label of a value, through enum_out. */
	static std::string label(Datum value) { return DatumGetCString(call_builtin("enum_out", value)); }

	/*
	 * Calls fn through a lookup record whose call expression has arguments of
	 * type argtype (none: no call expression); a missing value is a null
	 * argument.  An array result is written as its labels joined by ",".
	 */
	static std::string call(const char *fn, Oid argtype, const std::vector<std::optional<Oid>> &args)
	{
		std::string out;
		CaughtError e = catch_error([&] {
			FunctionLookupInfo flinfo;
			FunctionCallFrame frame;

			fmgr_info(builtin_oid(fn), &flinfo);
			if (OidIsValid(argtype))
			{
				FuncExpr   *expr = makeNode(FuncExpr);

				for (size_t i = 0; i < args.size(); i++)
					expr->args = lappend(expr->args, makeNullConst(argtype, -1, InvalidOid));
				flinfo.fn_expr = reinterpret_cast<Node *>(expr);
			}
			InitFunctionCallFrame(&frame, &flinfo, static_cast<int16>(args.size()), InvalidOid, nullptr, nullptr);
			for (size_t i = 0; i < args.size(); i++)
			{
				frame.arg[i] = args[i] ? ObjectIdGetDatum(*args[i]) : 0;
				frame.argnull[i] = !args[i];
			}

			Datum		r = FunctionCallInvoke(&frame);

			if (get_func_rettype(flinfo.fn_oid) != type_oid::anyarray)
			{
				out = label(r);
				return;
			}

			auto	   *arr = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(r));
			Datum	   *elems;
			bool	   *nulls;
			int			n;

			EXPECT_EQ(arr->element_oid, argtype);
			deconstruct_array(arr, arr->element_oid, sizeof(Oid), true, 'i', &elems, &nulls, &n);
			out = "{";
			for (int i = 0; i < n; i++)
				out += (i ? "," : "") + label(elems[i]);
			out += "}";
		});

		return e.raised ? error_text(e) : out;
	}
};

TEST_F(EnumTest, InputAndOutputByLabel)
{
	struct Case
	{
		std::string text;
		std::string expect;
	};
	const std::vector<Case> cases = {
		{"sad", "sad"},
		{"meh", "meh"},
		{kLongLabel, kLongLabel},
		/* matching is exact */
		{"Sad", "ERROR 22P02: invalid input value for enum vq_mood: \"Sad\""},
		{"sad ", "ERROR 22P02: invalid input value for enum vq_mood: \"sad \""},
		{"", "ERROR 22P02: invalid input value for enum vq_mood: \"\""},
		/* 64 bytes is refused before a name key would cut it to the 63-byte label */
		{kLongLabel + "x", "ERROR 22P02: invalid input value for enum vq_mood: \"" + kLongLabel + "x\""},
	};

	for (const Case &c : cases)
	{
		std::string got;
		CaughtError e = catch_error([&] {
			got = label(call_builtin("enum_in", CStringGetDatum(c.text.c_str()), ObjectIdGetDatum(kMood)));
		});

		EXPECT_EQ(e.raised ? error_text(e) : got, c.expect) << c.text;
	}

	/* A label of another enum is not a label of this one. */
	CaughtError other = catch_error([&] { (void) call_builtin("enum_in", CStringGetDatum("l3"), ObjectIdGetDatum(kMood)); });
	EXPECT_EQ(error_text(other), "ERROR 22P02: invalid input value for enum vq_mood: \"l3\"");

	for (const char *fn : {"enum_out", "enum_send"})
	{
		CaughtError e = catch_error([&] { (void) call_builtin(fn, ObjectIdGetDatum(kMood + 3)); });

		EXPECT_EQ(error_text(e), "ERROR 22P03: invalid internal value for enum: 61003") << fn;
	}
}

TEST_F(EnumTest, BinaryRoundTrip)
{
	for (Oid value : {kSad, kMeh, kLong})
	{
		auto	   *sent = reinterpret_cast<bytea *>(VQ_DETOAST_DATUM(call_builtin("enum_send", ObjectIdGetDatum(value))));
		StringInfoData buf;

		initStringInfo(&buf);
		appendBinaryStringInfo(&buf, VARDATA(sent), static_cast<int>(VARSIZE(sent) - VARHDRSZ));
		EXPECT_EQ(std::string(buf.data, buf.content_length), label(value));
		EXPECT_EQ(DatumGetObjectId(call_builtin("enum_recv", PointerGetDatum(&buf), ObjectIdGetDatum(kMood))), value);
		EXPECT_EQ(buf.cursor, buf.content_length);
	}

	StringInfoData bad;

	initStringInfo(&bad);
	appendStringInfoString(&bad, "glad");
	CaughtError e = catch_error([&] { (void) call_builtin("enum_recv", PointerGetDatum(&bad), ObjectIdGetDatum(kMood)); });
	EXPECT_EQ(error_text(e), "ERROR 22P02: invalid input value for enum vq_mood: \"glad\"");
}

TEST_F(EnumTest, OrderBySortPositionEvenAndOdd)
{
	/* Sort positions: sad 1, ok 2, meh 2.5 (odd OID, below happy's), happy 3, long 4. */
	struct Case
	{
		Oid			a;
		Oid			b;
		int			cmp;
	};
	const Case cases[] = {
		{kSad, kOk, -1}, {kHappy, kOk, 1}, {kOk, kOk, 0}, {kLong, kSad, 1},
		{kMeh, kOk, 1}, {kOk, kMeh, -1}, {kMeh, kHappy, -1}, {kHappy, kMeh, 1},
		{kMeh, kMeh, 0}, {kSad, kMeh, -1}, {kMeh, kLong, -1},
	};
	const struct
	{
		const char *fn;
		bool		(*holds)(int);
	}			ops[] = {
		{"enum_lt", [](int c) { return c < 0; }}, {"enum_le", [](int c) { return c <= 0; }},
		{"enum_gt", [](int c) { return c > 0; }}, {"enum_ge", [](int c) { return c >= 0; }},
		{"enum_eq", [](int c) { return c == 0; }}, {"enum_ne", [](int c) { return c != 0; }},
	};

	for (const Case &c : cases)
	{
		/* A fresh lookup record for each call, and one kept across all of them (its cached type entry). */
		EXPECT_EQ(DatumGetInt32(call_builtin("enum_cmp", c.a, c.b)), c.cmp) << c.a << " " << c.b;
		for (const auto &op : ops)
			EXPECT_EQ(DatumGetBool(call_builtin(op.fn, c.a, c.b)), op.holds(c.cmp)) << op.fn << " " << c.a << " " << c.b;
		EXPECT_EQ(DatumGetObjectId(call_builtin("enum_smaller", c.a, c.b)), c.cmp < 0 ? c.a : c.b);
		EXPECT_EQ(DatumGetObjectId(call_builtin("enum_larger", c.a, c.b)), c.cmp > 0 ? c.a : c.b);
	}

	FunctionLookupInfo flinfo;

	fmgr_info(builtin_oid("enum_cmp"), &flinfo);
	for (const Case &c : cases)
		EXPECT_EQ(DatumGetInt32(FunctionCall2Coll(&flinfo, InvalidOid, c.a, c.b)), c.cmp) << c.a << " " << c.b;
	EXPECT_NE(flinfo.fn_extra, nullptr);
}

TEST_F(EnumTest, FirstLastAndRanges)
{
	auto l = [](int i) { return kManyFirstLabel + 2 * static_cast<Oid>(i); };
	std::string all = "{";

	for (int i = 0; i < kManyCount; i++)
		all += (i ? ",l" : "l") + std::to_string(i);
	all += "}";

	struct Case
	{
		const char *fn;
		Oid			type;
		std::vector<std::optional<Oid>> args;
		std::string expect;
	};
	const std::vector<Case> cases = {
		/* only the argument's type matters, a null value included */
		{"enum_first", kMood, {std::nullopt}, "sad"},
		{"enum_first", kMood, {kHappy}, "sad"},
		{"enum_last", kMood, {std::nullopt}, kLongLabel},
		{"enum_first", kMany, {std::nullopt}, "l0"},
		{"enum_last", kMany, {l(5)}, "l69"},
		{"enum_range_bounds", kMood, {kOk, kHappy}, "{ok,meh,happy}"},
		{"enum_range_bounds", kMood, {std::nullopt, kOk}, "{sad,ok}"},
		{"enum_range_bounds", kMood, {kMeh, std::nullopt}, "{meh,happy," + kLongLabel + "}"},
		{"enum_range_bounds", kMood, {kMeh, kMeh}, "{meh}"},
		{"enum_range_bounds", kMood, {kHappy, kOk}, "{}"},
		{"enum_range_bounds", kMany, {l(60), l(66)}, "{l60,l61,l62,l63,l64,l65,l66}"},
		{"enum_range_all", kMood, {std::nullopt}, "{sad,ok,meh,happy," + kLongLabel + "}"},
		/* more labels than the first collection holds */
		{"enum_range_all", kMany, {std::nullopt}, all},
		{"enum_range_bounds", kMany, {std::nullopt, std::nullopt}, all},
		{"enum_first", kEmpty, {std::nullopt}, "ERROR 55000: enum vq_empty contains no values"},
		{"enum_last", kEmpty, {std::nullopt}, "ERROR 55000: enum vq_empty contains no values"},
		{"enum_range_all", kEmpty, {std::nullopt}, "{}"},
		/* without a call expression the type is unknown */
		{"enum_first", InvalidOid, {kSad}, "ERROR 0A000: could not determine actual enum type"},
		{"enum_range_all", InvalidOid, {kSad}, "ERROR 0A000: could not determine actual enum type"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(call(c.fn, c.type, c.args), c.expect) << c.fn << " over " << c.type;
}

}								/* namespace */
