/*
 * record_types_test.cpp
 *	  Composite values on the test cluster: the text form (quoting,
 *	  escapes, nulls and the malformed-literal details), the binary form
 *	  and its checks, dropped columns, the column-wise comparisons, and
 *	  call sites whose cached column routines must follow a change of row
 *	  type.  Rows are of registered anonymous record types and of a
 *	  table's row type.
 */
#include "builtin_call.h"
#include "vq_test_catalog.h"
#include "vq_test_child.h"
#include "vq_test_cluster.h"

#include <string>
#include <vector>

#include "access/tupdesc.h"
#include "access/xact.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "lib/stringinfo.h"
#include "libwq/message_format.h"
#include "utils/builtins.h"
#include "utils/lsyscache_rels.h"
#include "utils/typcache.h"

namespace
{

constexpr Oid kCollationC = collation_oid::C;
constexpr Oid kTable = 40510;

struct Column
{
	Oid			type;
	bool		dropped = false;
};

/* The type modifier of the registered record type of these columns (text columns in collation "C"). */
int32
record_typmod(const std::vector<Column> &columns)
{
	TupleDesc	desc = CreateTemplateTupleDesc(static_cast<int>(columns.size()), false);

	for (size_t i = 0; i < columns.size(); i++)
	{
		const std::string name = "c" + std::to_string(i + 1);

		TupleDescInitEntry(desc, static_cast<int>(i) + 1, name.c_str(), columns[i].type, -1, 0);
		if (columns[i].type == type_oid::text)
			desc->attrs[i]->attcollation = kCollationC;
		desc->attrs[i]->attisdropped = columns[i].dropped;
	}
	desc->tdtypeid = type_oid::record;
	assign_record_type_typmod(desc);
	return desc->tdtypmod;
}

class RecordTypesTest : public VqClusterTransactionTest
{
protected:
	void SetUp() override
	{
		VqClusterTransactionTest::SetUp();
		if (HasFatalFailure())
			return;
		int_text_ = record_typmod({{type_oid::int4}, {type_oid::text}});
		int_int_ = record_typmod({{type_oid::int4}, {type_oid::int4}});
		int_int_int_ = record_typmod({{type_oid::int4}, {type_oid::int4}, {type_oid::int4}});
		one_int_ = record_typmod({{type_oid::int4}});
		text_int_ = record_typmod({{type_oid::text}, {type_oid::int4}});
		with_dropped_ = record_typmod({{type_oid::int4}, {type_oid::int4, true}, {type_oid::text}});
	}

public:
	/* The registered record types (their type modifiers). */
	int32		int_text_ = -1;
	int32		int_int_ = -1;
	int32		int_int_int_ = -1;
	int32		one_int_ = -1;
	int32		text_int_ = -1;
	int32		with_dropped_ = -1;
};

Datum
record_value(const char *text, int32 typmod, Oid type = type_oid::record)
{
	return call_builtin("record_in", CStringGetDatum(text), ObjectIdGetDatum(type), Int32GetDatum(typmod));
}

/* The text read as a record of the type and written back, or the error with its detail. */
std::string
round_trip(const char *text, int32 typmod, Oid type = type_oid::record)
{
	std::string result;
	CaughtError e = catch_error([&] { result = out_text("record_out", record_value(text, typmod, type)); });

	if (!e.raised)
		return result;
	return error_text(e) + (e.detail.empty() ? "" : " / " + e.detail);
}

TEST_F(RecordTypesTest, TextForm)
{
	struct Case
	{
		const char *text;
		const char *expect;
	};
	const Case cases[] = {
		/* blanks inside a column are kept, so the text is written back quoted */
		{"(1,a b)", "(1,\"a b\")"},
		{"(,)", "(,)"},
		{"(1,\"\")", "(1,\"\")"},
		{"( 1 ,x)", "(1,x)"},
		{"  (1,x)  ", "(1,x)"},
		{"(1,\"a\"\"b\")", "(1,\"a\"\"b\")"},
		{"(1,a\\\"b)", "(1,\"a\"\"b\")"},
		{"(1,a\\\\b)", "(1,\"a\\\\b\")"},
		{"(1,\"(x,y)\")", "(1,\"(x,y)\")"},
		{"(1,ab\"c,d\"e)", "(1,\"abc,de\")"},
		{"(1,\" \")", "(1,\" \")"},
		{"()", "ERROR 22P02: malformed record literal: \"()\" / Too few columns."},
		{"(1)", "ERROR 22P02: malformed record literal: \"(1)\" / Too few columns."},
		{"(1,x)junk", "ERROR 22P02: malformed record literal: \"(1,x)junk\" / Junk after right parenthesis."},
		{"1,x)", "ERROR 22P02: malformed record literal: \"1,x)\" / Missing left parenthesis."},
		{"(1,x,y)", "ERROR 22P02: malformed record literal: \"(1,x,y)\" / Too many columns."},
		{"(1,x", "ERROR 22P02: malformed record literal: \"(1,x\" / Unexpected end of input."},
		{"(1,\"x)", "ERROR 22P02: malformed record literal: \"(1,\"x)\" / Unexpected end of input."},
		{"(1,x\\", "ERROR 22P02: malformed record literal: \"(1,x\\\" / Unexpected end of input."},
		/* the column's own input routine reports its errors */
		{"(abc,x)", "ERROR 22P02: invalid input syntax for integer: \"abc\""},
	};

	for (const Case &c : cases)
		EXPECT_EQ(round_trip(c.text, int_text_), c.expect) << c.text;

	/* two nulls print as nothing; two empty texts as two quoted empty stretches */
	const int32 two_texts = record_typmod({{type_oid::text}, {type_oid::text}});

	EXPECT_EQ(round_trip("(,)", two_texts), "(,)");
	EXPECT_EQ(round_trip("(\"\",\"\")", two_texts), "(\"\",\"\")");
	EXPECT_EQ(round_trip("(1)", -1), "ERROR 0A000: input of anonymous composite types is not implemented");
}

TEST_F(RecordTypesTest, DroppedColumnsTakeNoPlace)
{
	EXPECT_EQ(round_trip("(1,x)", with_dropped_), "(1,x)");
	EXPECT_EQ(round_trip("(1,2,x)", with_dropped_),
			  "ERROR 22P02: malformed record literal: \"(1,2,x)\" / Too many columns.");

	bytea	   *sent = reinterpret_cast<bytea *>(DatumGetPointer(call_builtin("record_send", record_value("(1,x)", with_dropped_))));
	StringInfoData buf;

	initStringInfo(&buf);
	appendBinaryStringInfo(&buf, VARDATA(sent), static_cast<int>(VARSIZE(sent) - VARHDRSZ));
	EXPECT_EQ(wq_getmsgint(&buf, 4), 2u);

	buf.cursor = 0;
	EXPECT_EQ(out_text("record_out", call_builtin("record_recv", PointerGetDatum(&buf),
												   ObjectIdGetDatum(type_oid::record), Int32GetDatum(with_dropped_))),
			  "(1,x)");

	/* the dropped column counted */
	StringInfoData three;

	initStringInfo(&three);
	wq_sendint(&three, 3, 4);
	CaughtError e = catch_error([&] {
		call_builtin("record_recv", PointerGetDatum(&three), ObjectIdGetDatum(type_oid::record),
					 Int32GetDatum(with_dropped_));
	});

	EXPECT_EQ(error_text(e), "ERROR 42804: wrong number of columns: 3, expected 2");
}

/* A binary message: the column count, then per column its type, length and bytes (a null: length -1). */
struct BinaryColumn
{
	Oid			type;
	int			length;
	std::string bytes;
};

std::string
receive(const std::vector<BinaryColumn> &columns, int32 typmod, int count = -1)
{
	StringInfoData buf;

	initStringInfo(&buf);
	wq_sendint(&buf, count >= 0 ? count : static_cast<int>(columns.size()), 4);
	for (const BinaryColumn &c : columns)
	{
		wq_sendint(&buf, static_cast<int>(c.type), 4);
		wq_sendint(&buf, c.length, 4);
		appendBinaryStringInfo(&buf, c.bytes.data(), static_cast<int>(c.bytes.size()));
	}

	std::string result;
	CaughtError e = catch_error([&] {
		Datum		value = call_builtin("record_recv", PointerGetDatum(&buf), ObjectIdGetDatum(type_oid::record),
										 Int32GetDatum(typmod));

		result = out_text("record_out", value);
		if (buf.cursor != buf.content_length)
			result += " (message not consumed)";
	});

	return e.raised ? error_text(e) : result;
}

TEST_F(RecordTypesTest, BinaryForm)
{
	const std::string seven("\0\0\0\7", 4);

	EXPECT_EQ(receive({{type_oid::int4, 4, seven}, {type_oid::text, 2, "ab"}}, int_text_), "(7,ab)");
	EXPECT_EQ(receive({{type_oid::int4, -1, ""}, {type_oid::text, 0, ""}}, int_text_), "(,\"\")");
	EXPECT_EQ(receive({{type_oid::int4, 4, seven}, {type_oid::int4, 4, seven}}, int_text_),
			  "ERROR 42804: wrong data type: 23, expected 25");
	EXPECT_EQ(receive({{type_oid::int4, 4, seven}}, int_text_), "ERROR 42804: wrong number of columns: 1, expected 2");
	EXPECT_EQ(receive({{type_oid::int4, 4, seven}, {type_oid::text, 9, "ab"}}, int_text_),
			  "ERROR 22P03: insufficient data left in message");
	EXPECT_EQ(receive({{type_oid::int4, -2, ""}, {type_oid::text, 0, ""}}, int_text_),
			  "ERROR 22P03: insufficient data left in message");
	/* five bytes for an int4: the receive routine leaves one */
	EXPECT_EQ(receive({{type_oid::int4, 5, seven + "x"}, {type_oid::text, 0, ""}}, int_text_),
			  "ERROR 22P03: improper binary format in record column 1");

	/* send and receive agree, nulls and quoting included */
	for (const char *text : {"(1,\"a b\")", "(,)", "(-5,\"\")"})
	{
		bytea	   *sent = reinterpret_cast<bytea *>(DatumGetPointer(call_builtin("record_send", record_value(text, int_text_))));
		StringInfoData buf;

		initStringInfo(&buf);
		appendBinaryStringInfo(&buf, VARDATA(sent), static_cast<int>(VARSIZE(sent) - VARHDRSZ));
		EXPECT_EQ(out_text("record_out", call_builtin("record_recv", PointerGetDatum(&buf),
													   ObjectIdGetDatum(type_oid::record), Int32GetDatum(int_text_))),
				  text);
		EXPECT_EQ(buf.cursor, buf.content_length) << text;
	}
}

/* btrecordcmp, record_eq and record_lt of two rows, or the error. */
std::string
comparison(const char *a, int32 typmod_a, const char *b, int32 typmod_b)
{
	std::string result;
	CaughtError e = catch_error([&] {
		Datum		x = record_value(a, typmod_a);
		Datum		y = record_value(b, typmod_b);

		result = std::to_string(DatumGetInt32(call_builtin("btrecordcmp", x, y)));
		result += DatumGetBool(call_builtin("record_eq", x, y)) ? " eq" : " ne";
		result += DatumGetBool(call_builtin("record_lt", x, y)) ? " lt" : "";
	});

	return e.raised ? error_text(e) : result;
}

TEST_F(RecordTypesTest, Comparison)
{
	struct Case
	{
		const char *a;
		int32		RecordTypesTest::*typmod_a;
		const char *b;
		int32		RecordTypesTest::*typmod_b;
		const char *expect;
	};
	const Case cases[] = {
		{"(1,)", &RecordTypesTest::int_int_, "(1,2)", &RecordTypesTest::int_int_, "1 ne"},
		{"(1,2)", &RecordTypesTest::int_int_, "(1,)", &RecordTypesTest::int_int_, "-1 ne lt"},
		{"(,)", &RecordTypesTest::int_int_, "(,)", &RecordTypesTest::int_int_, "0 eq"},
		{"()", &RecordTypesTest::one_int_, "()", &RecordTypesTest::one_int_, "0 eq"},
		{"(1,2)", &RecordTypesTest::int_int_, "(1,3)", &RecordTypesTest::int_int_, "-1 ne lt"},
		{"(2,0)", &RecordTypesTest::int_int_, "(1,9)", &RecordTypesTest::int_int_, "1 ne"},
		{"(1,b)", &RecordTypesTest::int_text_, "(1,a)", &RecordTypesTest::int_text_, "1 ne"},
		{"(1,a)", &RecordTypesTest::int_text_, "(1,a)", &RecordTypesTest::int_text_, "0 eq"},
		/* an equal prefix of rows of 2 and 3 columns */
		{"(1,2)", &RecordTypesTest::int_int_, "(1,2,3)", &RecordTypesTest::int_int_int_,
		 "ERROR 42804: cannot compare record types with different numbers of columns"},
		/* a decision before the shorter row ends needs no check */
		{"(1,2)", &RecordTypesTest::int_int_, "(2,2,3)", &RecordTypesTest::int_int_int_, "-1 ne lt"},
		{"(1,a)", &RecordTypesTest::int_text_, "(1,2)", &RecordTypesTest::int_int_,
		 "ERROR 42804: cannot compare dissimilar column types text and integer at record column 2"},
		/* the dropped column is skipped: these rows are (1,x) and (1,x) */
		{"(1,x)", &RecordTypesTest::with_dropped_, "(1,x)", &RecordTypesTest::int_text_, "0 eq"},
		{"(1,y)", &RecordTypesTest::with_dropped_, "(1,x)", &RecordTypesTest::int_text_, "1 ne"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(comparison(c.a, this->*c.typmod_a, c.b, this->*c.typmod_b), c.expect) << c.a << " " << c.b;

	/* the other operators agree with the three-way comparison */
	Datum		x = record_value("(1,)", int_int_);
	Datum		y = record_value("(1,2)", int_int_);

	EXPECT_TRUE(DatumGetBool(call_builtin("record_ne", x, y)));
	EXPECT_TRUE(DatumGetBool(call_builtin("record_gt", x, y)));
	EXPECT_TRUE(DatumGetBool(call_builtin("record_ge", x, y)));
	EXPECT_FALSE(DatumGetBool(call_builtin("record_le", x, y)));
	EXPECT_TRUE(DatumGetBool(call_builtin("record_le", x, x)));
}

/*
 * A table's row type reads, prints and compares like a registered record of
 * the same columns.  The row type's OID is handed out again by later tests
 * of the program, and its type-cache entry lasts for the process's life, so
 * the test runs in a fresh instance of the program.
 */
TEST_F(RecordTypesTest, TableRowType)
{
	if (!vq_test_in_fresh_process())
		return;
	vq_test_catalog_add_table({.relid = kTable, .name = "pair", .columns = {{"a", type_oid::int4}, {"b", type_oid::int4}}});
	CommandCounterIncrement();

	const Oid	rowtype = get_rel_type_id(kTable);

	ASSERT_NE(rowtype, InvalidOid);
	EXPECT_EQ(round_trip("(4,5)", -1, rowtype), "(4,5)");
	EXPECT_EQ(round_trip("(4)", -1, rowtype), "ERROR 22P02: malformed record literal: \"(4)\" / Too few columns.");
	EXPECT_EQ(DatumGetInt32(call_builtin("btrecordcmp", record_value("(4,5)", -1, rowtype),
										 record_value("(4,6)", int_int_))),
			  -1);

	/* a row inside a row: written quoted, read back, compared through the inner row's own columns */
	const int32 nested = record_typmod({{rowtype}, {type_oid::int4}});

	EXPECT_EQ(round_trip("(\"(4,5)\",6)", nested), "(\"(4,5)\",6)");
	EXPECT_EQ(round_trip("(,6)", nested), "(,6)");
	EXPECT_EQ(comparison("(\"(4,5)\",9)", nested, "(\"(4,6)\",1)", nested), "-1 ne lt");
	EXPECT_EQ(comparison("(\"(4,5)\",9)", nested, "(\"(4,5)\",9)", nested), "0 eq");
}

/* A column type without equality or ordering support stops the comparison, nulls or not. */
TEST_F(RecordTypesTest, ColumnsWithoutComparisonSupport)
{
	const int32 xml_row = record_typmod({{type_oid::xml}});
	Datum		a = record_value("()", xml_row);

	CaughtError cmp = catch_error([&] { call_builtin("btrecordcmp", a, a); });
	CaughtError eq = catch_error([&] { call_builtin("record_eq", a, a); });

	EXPECT_EQ(error_text(cmp), "ERROR 42883: could not identify a comparison function for type xml");
	EXPECT_EQ(error_text(eq), "ERROR 42883: could not identify an equality operator for type xml");
}

/*
 * One call site (one lookup record) reused for rows of other types: the
 * cached column routines are those of the row at hand.
 */
TEST_F(RecordTypesTest, CallSiteFollowsTheRowType)
{
	FunctionLookupInfo out;
	FunctionLookupInfo in;
	FunctionLookupInfo cmp;

	fmgr_info(builtin_oid("record_out"), &out);
	fmgr_info(builtin_oid("record_in"), &in);
	fmgr_info(builtin_oid("btrecordcmp"), &cmp);

	auto		read = [&](const char *text, int32 typmod) {
		return FunctionCall3(&in, CStringGetDatum(text), ObjectIdGetDatum(type_oid::record), Int32GetDatum(typmod));
	};
	auto		write = [&](Datum value) { return std::string(DatumGetCString(FunctionCall1(&out, value))); };

	const Datum a = read("(1,x y)", int_text_);
	const Datum b = read("(x y,1)", text_int_);
	const Datum c = read("(7,x)", with_dropped_);

	EXPECT_EQ(write(a), "(1,\"x y\")");
	EXPECT_EQ(write(b), "(\"x y\",1)");
	EXPECT_EQ(write(c), "(7,x)");
	EXPECT_EQ(write(a), "(1,\"x y\")");

	EXPECT_EQ(DatumGetInt32(FunctionCall2(&cmp, read("(1,2)", int_int_), read("(1,3)", int_int_))), -1);
	EXPECT_EQ(DatumGetInt32(FunctionCall2(&cmp, read("(1,b)", int_text_), read("(1,a)", int_text_))), 1);
	EXPECT_EQ(DatumGetInt32(FunctionCall2(&cmp, read("(1,2)", int_int_), read("(1,2)", int_int_))), 0);
}

}								/* namespace */
