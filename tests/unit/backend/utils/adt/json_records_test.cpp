/*
 * json_records_test.cpp
 *	  JSON objects turned into rows of a composite type: one object with
 *	  and without a base row, nested values as text, long and duplicate
 *	  names, and arrays of objects into a materialised set.
 */
#include "builtin_call.h"
#include "datetime_test_util.h"
#include "json_test_support.h"

#include <cstring>
#include <string>
#include <vector>

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "executor/setresult.h"
#include "executor/tupleslot.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "utils/builtins.h"
#include "utils/syscache.h"
#include "utils/tuplestore.h"

namespace
{

// Calls json_populate_record and json_populate_recordset directly, through hand-built call frames.
// SetUp opens a transaction and registers a three-column row type, whose descriptor desc_ is
// shared by the helpers that build base rows, collect sets and print results. Both populate
// helpers fill their frame through prepare and turn the resulting rows or a raised error into
// strings, so one table of cases can hold successes and failures side by side. A Datum of 0 stands
// for a null base row.
constexpr Oid kRowType = 91810;

/* Rows of (a int4, b text, c date), a composite type of the catalogs, in GMT. */
class JsonRecordsTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		// A failed ASSERT in the base SetUp returns only from that function, so without this check
		// the set-up would go on with a half-made session.
		ASSERT_FALSE(HasFatalFailure());
		SetConfigOption("timezone_abbreviations", "Default", VQC_USERSET, VQC_S_SESSION);
		// Dates are compared as text, so their output format is pinned: 2001-01-01 would print
		// differently under another DateStyle.
		SetConfigOption("DateStyle", "ISO, MDY", VQC_USERSET, VQC_S_SESSION);
		SetConfigOption("TimeZone", "GMT", VQC_USERSET, VQC_S_SESSION);
		begin();
		desc_ = CreateTemplateTupleDesc(3, false);
		TupleDescInitEntry(desc_, 1, "a", type_oid::int4, -1, 0);
		TupleDescInitEntry(desc_, 2, "b", type_oid::text, -1, 0);
		TupleDescInitEntry(desc_, 3, "c", type_oid::date, -1, 0);
		// The call expressions name the row type only by its Oid, so the descriptor must be
		// registered under kRowType before a call can resolve it.
		register_row_type(kRowType, "vq_json_record", desc_);
	}

	/* A row's columns as "a|b|c", NULL for a null column. */
	std::string row_text(HeapTupleHeader header)
	{
		// heap_deform_tuple wants a HeapTupleData, so the bare header is wrapped in one, with its
		// length read back from the header. The three columns and the type names below must stay
		// in step with desc_.
		HeapTupleData tuple{};
		Datum		values[3];
		bool		nulls[3];
		const char *const types[] = {"int4", "text", "date"};
		std::string out;

		tuple.t_len = static_cast<uint32>(HeapTupleHeaderGetDatumLength(header));
		tuple.t_data = header;
		heap_deform_tuple(&tuple, desc_, values, nulls);
		for (int i = 0; i < 3; i++)
			out += std::string(i ? "|" : "") + (nulls[i] ? "NULL" : type_output(types[i], values[i]));
		return out;
	}

	Datum base_row(const char *a, const char *b, const char *c)
	{
		Datum		values[3] = {type_input("int4", a), PointerGetDatum(cstring_to_text(b)),
			type_input("date", c)};
		bool		nulls[3] = {false, false, false};

		return heap_copy_tuple_as_datum(heap_form_tuple(desc_, values, nulls), desc_);
	}

	/* Sets up the frame of a call whose first argument has type first_type at the call site. */
	void prepare(FunctionLookupInfo *flinfo, FunctionCallFrame *frame, const char *fn, Oid first_type,
				 Datum base, const char *doc, const char *as_text, Node *resultinfo)
	{
		// The argument nodes are null constants that only carry types; the values travel in the
		// frame. This is how a call with a null base row can still tell the function which row
		// type to build.
		FuncExpr   *call = makeNode(FuncExpr);

		call->funcresulttype = first_type;
		call->args = lappend(lappend(lappend(nullptr, makeNullConst(first_type, -1, InvalidOid)),
									 makeNullConst(type_oid::json, -1, InvalidOid)),
							 makeNullConst(type_oid::bool_, -1, InvalidOid));
		// fmgr_info fills the caller's uninitialised flinfo, so the expression is attached after
		// it, and the frame is initialised from the finished struct.
		fmgr_info(builtin_oid(fn), flinfo);
		flinfo->fn_expr = reinterpret_cast<Node *>(call);
		InitFunctionCallFrame(frame, flinfo, 3, InvalidOid, nullptr, resultinfo);
		frame->arg[0] = base;
		// A zero Datum serves as null, which fits because a real base row is a pointer.
		frame->argnull[0] = base == 0;
		frame->arg[1] = doc ? type_input("json", doc) : 0;
		frame->argnull[1] = doc == nullptr;
		frame->arg[2] = as_text ? type_input("bool", as_text) : 0;
		frame->argnull[2] = as_text == nullptr;
	}

	std::string populate(Datum base, const char *doc, const char *as_text = nullptr,
						 Oid first_type = kRowType)
	{
		std::string out;
		// The row is also printed inside the lambda, so an error raised while deforming it or
		// running an output function ends up in the returned text too.
		CaughtError e = catch_error([&] {
			FunctionLookupInfo flinfo;
			FunctionCallFrame frame;

			prepare(&flinfo, &frame, "json_populate_record", first_type, base, doc, as_text, nullptr);

			Datum		r = FunctionCallInvoke(&frame);

			out = frame.isnull ? "NULL"
				: row_text(reinterpret_cast<HeapTupleHeader>(DatumGetPointer(r)));
		});

		return e.raised ? error_text(e) : out;
	}

	std::vector<std::string> populate_set(Datum base, const char *doc, const char *as_text = nullptr)
	{
		std::vector<std::string> rows;
		CaughtError e = catch_error([&] {
			FunctionLookupInfo flinfo;
			FunctionCallFrame frame;
			MaterialisingCaller caller(desc_, SETRET_VALUE_PER_CALL | SETRET_MATERIALIZE);
			SetResultInfo &rsinfo = caller.rsinfo;

			prepare(&flinfo, &frame, "json_populate_recordset", kRowType, base, doc, as_text,
					caller.resultinfo());
			(void) FunctionCallInvoke(&frame);
			// Without a store the row list stays empty, so a missing store and an empty one look
			// the same to the tests.
			if (rsinfo.result_store == nullptr)
				return;

			TupleTableSlot *slot = MakeSingleTupleTableSlot(rsinfo.result_desc);

			// The third argument asks for no copy, so the slot may point into the store; row_text
			// makes a string of each row before the next fetch.
			while (tuplestore_gettupleslot(rsinfo.result_store, true, false, slot))
				rows.push_back(row_text(slot->tuple->t_data));
			// The slot goes before the store, whose memory its last tuple may still refer to.
			ExecDropSingleTupleTableSlot(slot);
			tuplestore_end(rsinfo.result_store);
		});

		// Rows are read only after the call has returned, so an error in the call itself leaves
		// its text as the single entry.
		if (e.raised)
			rows.push_back(error_text(e));
		return rows;
	}

	void TearDown() override
	{
		// Ends the transaction begun in SetUp before the settings and the session are put back.
		vq_test_leave_transaction();
		SetConfigOption("DateStyle", "ISO, MDY", VQC_USERSET, VQC_S_SESSION);
		VqFixtureSessionTest::TearDown();
	}

	TupleDesc	desc_ = nullptr;
};

TEST_F(JsonRecordsTest, OneObject)
{
	// One byte longer than the 63 a name can hold by default. The long key comes first with 1 and
	// "a" second with 2, so the expected 2|NULL|NULL shows that the long key neither fails nor
	// disturbs column a.
	std::string long_name(64, 'a');
	std::string long_doc = "{\"" + long_name + "\":1,\"a\":2}";
	Datum		base = base_row("1", "p", "2001-01-01");
	struct Case
	{
		Datum		base;
		const char *doc;
		const char *as_text;
		const char *expected;
	};
	// A key missing from the object keeps the base row's value, while an explicit null overwrites
	// it: {"a":null} turns 1|p|2001-01-01 into NULL|p|2001-01-01. A null document returns the base
	// unchanged, or NULL without one. Of duplicate keys the last wins, and keys with no column are
	// ignored. Nested values need as_text "t"; "f" and a null flag both give the error.
	const Case	cases[] = {
		{0, "{\"a\":\"12\",\"b\":\"x\\\"y\",\"c\":null,\"d\":5}", nullptr, "12|x\"y|NULL"},
		{base, "{\"b\":\"q\"}", nullptr, "1|q|2001-01-01"},
		{base, "{}", nullptr, "1|p|2001-01-01"},
		{base, "{\"a\":null}", nullptr, "NULL|p|2001-01-01"},
		{base, nullptr, nullptr, "1|p|2001-01-01"},
		{0, "{}", nullptr, "NULL|NULL|NULL"},
		{0, nullptr, nullptr, "NULL"},
		{0, "{\"b\":{\"x\":1}}", nullptr, "ERROR 22023: cannot call json_populate_record on a nested object"},
		{0, "{\"b\":{\"x\":1}}", "f", "ERROR 22023: cannot call json_populate_record on a nested object"},
		{0, "{\"b\":{\"x\":1},\"x\":3}", "t", "NULL|{\"x\":1}|NULL"},
		{0, "{\"b\":[1, \"s\"]}", "t", "NULL|[1, \"s\"]|NULL"},
		{0, long_doc.c_str(), nullptr, "2|NULL|NULL"},
		{0, "{\"a\":1,\"a\":2}", nullptr, "2|NULL|NULL"},
		{0, "{\"b\":true,\"c\":\"2002-03-04\"}", nullptr, "NULL|true|2002-03-04"},
		{0, "{\"a\":\"x\"}", nullptr, "ERROR 22P02: invalid input syntax for integer: \"x\""},
		{0, "[1]", nullptr, "ERROR 22023: cannot call json_populate_record on an array"},
		{0, "3", nullptr, "ERROR 22023: cannot call json_populate_record on a scalar"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(populate(c.base, c.doc, c.as_text), c.expected) << (c.doc ? c.doc : "NULL");
	// The base is null, so the int4 in the call expression is all that can trigger this error.
	EXPECT_EQ(populate(0, "{}", nullptr, type_oid::int4),
			  "ERROR 42804: first argument of json_populate_record must be a row type");
}

TEST_F(JsonRecordsTest, ArrayOfObjects)
{
	Datum		base = base_row("1", "p", "2001-01-01");
	struct Case
	{
		Datum		base;
		const char *doc;
		const char *as_text;
		std::vector<std::string> rows;
	};
	// Each object starts again from the base row, not from the row before it: with base
	// 1|p|2001-01-01, [{"a":5},{}] gives 5 and then 1 in column a.
	const std::vector<Case> cases = {
		{0, "[{\"a\":1},{\"a\":2,\"b\":\"z\"}]", nullptr, {"1|NULL|NULL", "2|z|NULL"}},
		{base, "[{\"a\":5},{}]", nullptr, {"5|p|2001-01-01", "1|p|2001-01-01"}},
		{0, "[]", nullptr, {}},
		{0, nullptr, nullptr, {}},
		{0, "[{\"b\":{\"x\":[1]}}]", "t", {"NULL|{\"x\":[1]}|NULL"}},
		{0, "[{\"b\":{\"x\":[1]}}]", nullptr, {"ERROR 22023: cannot call json_populate_recordset on a nested object"}},
		{0, "[1]", nullptr, {"ERROR 22023: must call json_populate_recordset on an array of objects"}},
		{0, "{\"a\":1}", nullptr, {"ERROR 22023: cannot call json_populate_recordset on an object"}},
		{0, "2", nullptr, {"ERROR 22023: cannot call json_populate_recordset on a scalar"}},
	};

	for (const Case &c : cases)
		EXPECT_EQ(populate_set(c.base, c.doc, c.as_text), c.rows) << (c.doc ? c.doc : "NULL");
}

}							/* namespace */
