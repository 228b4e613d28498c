/*
 * json_functions_test.cpp
 *	  JSON output (escaping, to_json by type category, arrays, rows, the
 *	  aggregate) and the processing functions (fields, elements, paths,
 *	  keys, lengths, member and element rows) by registered name.
 */
#include "vq_test_cluster.h"
#include "builtin_call.h"
#include "datetime_test_util.h"
#include "json_test_support.h"
#include "vq_test_block_count.h"

#include <string>
#include <vector>

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "executor/setresult.h"
#include "executor/tupleslot.h"
#include "lib/stringinfo.h"
#include "mb/vq_wchar.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/json.h"
#include "utils/lsyscache_types.h"
#include "utils/tuplestore.h"
#include "vq_agg_call_context.h"

namespace
{

// Sets process-wide state that the JSON functions depend on. work_mem and the database encoding
// are put back after each test, because tests here change them.
class JsonFunctionsTest : public VqCatalogContextTest
{
protected:
	void SetUp() override
	{
		VqCatalogContextTest::SetUp();
		Array_nulls = true;		/* NULL in array texts is a null element */
		/* The process reads no settings: the row functions' stores get the default budget. */
		saved_work_mem_ = work_mem;
		work_mem = 1024;
	}

	void TearDown() override
	{
		work_mem = saved_work_mem_;
		// Extraction switches the database to UTF-8; resetting it here lets the next test start
		// from SQL_ASCII.
		SetDatabaseEncoding(VQ_SQL_ASCII);
		VqCatalogContextTest::TearDown();
	}

	int			saved_work_mem_ = 0;
};

std::string
json_text(Datum d)
{
	// A json value is read as text, since the two types share a layout, and copied into a string
	// that does not depend on a memory context.
	return text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(d)));
}

/* A call whose arguments have these declared types at the call site. */
std::string
call_typed(const char *fn, const std::vector<Oid> &types, const std::vector<Datum> &args,
		   const std::vector<bool> &nulls = {}, Node *context = nullptr)
{
	// Filled from inside the lambda. If the call raises, the error text is returned in its place.
	std::string out;
	CaughtError e = catch_error([&] {
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;
		// Functions such as to_json learn an argument's type from the call expression, not from
		// the Datum. The null constants here carry only the types; the values travel in the frame.
		FuncExpr   *call = makeNode(FuncExpr);

		for (Oid t : types)
			call->args = lappend(call->args, makeNullConst(t, -1, InvalidOid));
		fmgr_info(builtin_oid(fn), &flinfo);
		// Set after fmgr_info, which fills flinfo and would overwrite an expression stored
		// earlier.
		flinfo.fn_expr = reinterpret_cast<Node *>(call);
		InitFunctionCallFrame(&frame, &flinfo, static_cast<int>(args.size()), InvalidOid, context,
							  nullptr);
		for (size_t i = 0; i < args.size(); i++)
		{
			frame.arg[i] = args[i];
			// nulls may be shorter than args; arguments past its end count as not null.
			frame.argnull[i] = i < nulls.size() && nulls[i];
		}

		Datum		r = FunctionCallInvoke(&frame);

		// SQL null becomes "NULL" in capitals, which keeps it apart from the JSON value null.
		out = frame.isnull ? "NULL" : json_text(r);
	});

	return e.raised ? error_text(e) : out;
}

/* A value read by its type's input routine (an array's with its element type). */
Datum
in(const char *type, const char *text)
{
	Oid			typid = builtin_type_oid(type);
	Oid			input;
	Oid			ioparam;

	EXPECT_NE(typid, InvalidOid) << type;
	// For an array type ioparam carries the element type, which the array input routine needs to
	// read its elements.
	getTypeInputInfo(typid, &input, &ioparam);
	return OidInputFunctionCall(input, const_cast<char *>(text), ioparam, -1);
}

/* A call by registered name over typed texts: its result text, "NULL" or the error. */
std::string
call_json(const char *fn, const std::vector<TypedArg> &args, const char *restype)
{
	// Unlike call_typed, this attaches no call expression. It suits functions whose argument types
	// are fixed by their declaration or, as with array_to_json, can be found in the array value
	// itself.
	std::string result;
	CaughtError e = catch_error([&] {
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;

		fmgr_info(builtin_oid(fn), &flinfo);
		InitFunctionCallFrame(&frame, &flinfo, static_cast<int>(args.size()), InvalidOid, nullptr,
							  nullptr);
		for (size_t i = 0; i < args.size(); i++)
		{
			frame.argnull[i] = false;
			// The text is parsed inside the lambda, so an error from the input routine is returned
			// as text just like one from the function.
			frame.arg[i] = in(args[i].type, args[i].text);
		}

		Datum		value = FunctionCallInvoke(&frame);

		result = frame.isnull ? "NULL" : type_output(restype, value);
	});

	return e.raised ? error_text(e) : result;
}

TEST_F(JsonFunctionsTest, EscapeJson)
{
	StringInfoData buf;

	initStringInfo(&buf);
	escape_json(&buf, "q\"b\\t\t\x01/\x7f\b\f\n\r\xc3\xa9");
	EXPECT_STREQ(buf.data, "\"q\\\"b\\\\t\\t\\u0001/\x7f\\b\\f\\n\\r\xc3\xa9\"");
}

TEST_F(JsonFunctionsTest, ToJsonByCategory)
{
	struct Case
	{
		const char *type;
		const char *value;
		const char *expected;
	};
	// The type decides the form. Numbers are written bare, except NaN and Infinity, which JSON
	// cannot express as numbers and which are quoted. numeric keeps its trailing zero, json is
	// copied with its spacing, and a two-dimensional array becomes nested lists.
	const Case	cases[] = {
		{"text", "q\"b\\\t\x01/", "\"q\\\"b\\\\\\t\\u0001/\""},
		{"float8", "NaN", "\"NaN\""},
		{"float8", "Infinity", "\"Infinity\""},
		{"float8", "-1.5", "-1.5"},
		{"numeric", "1.50", "1.50"},
		{"int8", "-5", "-5"},
		{"int2", "7", "7"},
		{"bool", "t", "true"},
		{"bool", "f", "false"},
		{"json", " {\"a\" : [1, 2]} ", " {\"a\" : [1, 2]} "},
		{"_int4", "{{1,2},{3,NULL}}", "[[1,2],[3,null]]"},
		{"_text", "{}", "[]"},
		{"_text", "{\"a\\\"\",b}", "[\"a\\\"\",\"b\"]"},
	};

	for (const Case &c : cases)
	{
		// One OID serves both as the call-site type and as the type that reads the value. If the
		// two differed, to_json would misread the Datum.
		Oid			type = builtin_type_oid(c.type);

		EXPECT_EQ(call_typed("to_json", {type}, {in(c.type, c.value)}), c.expected) << c.type << " " << c.value;
	}
	/* no call-site type: the input type cannot be determined */
	EXPECT_EQ(call_text("to_json", {{"int4", "1"}}, "json"),
			  "ERROR 22023: could not determine input data type");
}

// Kept apart from JsonFunctionsTest because date output depends on the date settings, which come
// from DateTimeSettingsTest, here with GMT as the zone.
class JsonDateTest : public DateTimeSettingsTest
{
protected:
	JsonDateTest() : DateTimeSettingsTest("GMT") {}
};

/* Dates are written by their output function, in the session's date style. */
TEST_F(JsonDateTest, DatesFollowTheDateStyle)
{
	struct Case
	{
		const char *style;
		const char *expected;
	};
	const Case	cases[] = {
		{"ISO, MDY", "\"2001-02-03\""},
		{"German", "\"03.02.2001\""},
		{"SQL, DMY", "\"03/02/2001\""},
	};

	for (const Case &c : cases)
	{
		// The year-first input reads as the same date under the three styles, so only the output
		// differs.
		SetConfigOption("DateStyle", c.style, VQC_USERSET, VQC_S_SESSION);
		EXPECT_EQ(call_typed("to_json", {type_oid::date}, {in("date", "2001-02-03")}), c.expected) << c.style;
	}
}

TEST_F(JsonFunctionsTest, ArrayToJson)
{
	// A null pretty selects the one-argument call; otherwise it is the text of the bool argument.
	struct Case
	{
		const char *fn;
		const char *array;
		const char *pretty;
		const char *expected;
	};
	// Pretty output breaks lines between the outermost elements only, so inner arrays stay on one
	// line. Bounds such as [0:1] leave no trace, because a JSON array has no lower bound to
	// record.
	const Case	cases[] = {
		{"array_to_json", "{}", nullptr, "[]"},
		{"array_to_json", "{1,NULL,3}", nullptr, "[1,null,3]"},
		{"array_to_json", "[0:1]={5,6}", nullptr, "[5,6]"},
		{"array_to_json_pretty", "{1,2,3}", "t", "[1,\n 2,\n 3]"},
		{"array_to_json_pretty", "{1,2,3}", "f", "[1,2,3]"},
		{"array_to_json_pretty", "{{1,2},{3,4}}", "t", "[[1,2],\n [3,4]]"},
	};

	for (const Case &c : cases)
	{
		std::vector<TypedArg> args = {{"_int4", c.array}};

		if (c.pretty)
			args.push_back({"bool", c.pretty});
		EXPECT_EQ(call_json(c.fn, args, "json"), c.expected) << c.array;
	}
}

/* A composite type of the catalogs (a int4, dropped, b text, c _int4) and its rows. */
class JsonRowTest : public VqFixtureSessionTest
{
protected:
	// The OID under which the row type is registered, and the call-site type that call_typed is
	// given for its rows.
	static constexpr Oid kRowType = 91800;

	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		// A fatal failure in the base SetUp returns only from that function, so it is checked here
		// before the session is used.
		ASSERT_FALSE(HasFatalFailure());
		Array_nulls = true;
		begin();
		desc_ = CreateTemplateTupleDesc(4, false);
		TupleDescInitEntry(desc_, 1, "a", type_oid::int4, -1, 0);
		TupleDescInitEntry(desc_, 2, "gone", type_oid::int4, -1, 0);
		// The quote in the name shows that keys are escaped as well as values.
		TupleDescInitEntry(desc_, 3, "b\"", type_oid::text, -1, 0);
		TupleDescInitEntry(desc_, 4, "c", type_oid::_int4, -1, 1);
		// A dropped column keeps its place in the descriptor, so the text column is still the
		// third value in make_row, but it must not show up in the JSON.
		desc_->attrs[1]->attisdropped = true;
		register_row_type(kRowType, "vq_json_row", desc_);
	}

	void TearDown() override
	{
		SetDatabaseEncoding(VQ_SQL_ASCII);
		VqFixtureSessionTest::TearDown();
	}

	// A null pointer makes that field null. The dropped column gets the non-null value 9, so code
	// that failed to skip it would print a member the expected text does not have.
	Datum make_row(const char *a, const char *b, const char *c)
	{
		Datum		values[4] = {a ? in("int4", a) : 0, Int32GetDatum(9),
			b ? PointerGetDatum(cstring_to_text(b)) : 0, c ? in("_int4", c) : 0};
		bool		nulls[4] = {a == nullptr, false, b == nullptr, c == nullptr};

		// A row passed as a Datum must carry its type identity in its own header; the copy takes
		// it from desc_.
		return heap_copy_tuple_as_datum(heap_form_tuple(desc_, values, nulls), desc_);
	}

	TupleDesc	desc_ = nullptr;
};

TEST_F(JsonRowTest, RowToJsonAndAggregate)
{
	Datum		r = make_row("1", "x", "{1,2}");
	Datum		n = make_row(nullptr, nullptr, nullptr);

	EXPECT_EQ(call_typed("row_to_json", {kRowType}, {r}), "{\"a\":1,\"b\\\"\":\"x\",\"c\":[1,2]}");
	EXPECT_EQ(call_typed("row_to_json", {kRowType}, {n}), "{\"a\":null,\"b\\\"\":null,\"c\":null}");
	// Breaks come between the members of the row, while the nested array stays on one line.
	EXPECT_EQ(call_typed("row_to_json_pretty", {kRowType, type_oid::bool_}, {r, BoolGetDatum(true)}),
			  "{\"a\":1,\n \"b\\\"\":\"x\",\n \"c\":[1,2]}");
	/* a row inside an array is written on one line */
	EXPECT_EQ(call_typed("to_json", {kRowType}, {r}), "{\"a\":1,\"b\\\"\":\"x\",\"c\":[1,2]}");

	/* the aggregate: ", " between values, "\n " before a later row or array */
	VqAggCallContext agg;
	// Runs the transition function once per value and then the final function, handing both the
	// same aggregate context node.
	auto aggregate = [&](Oid type, const std::vector<Datum> &values, const std::vector<bool> &nulls) {
		std::string out;
		CaughtError e = catch_error([&] {
			Datum		state = 0;
			// The state starts as null, so the first transition call has to create it. With no
			// values the null goes straight to the final function, and the result is null.
			bool		state_null = true;

			for (size_t i = 0; i < values.size(); i++)
			{
				// Built afresh for each value, so nothing kept in flinfo survives to the next
				// call; the state alone links them.
				FunctionLookupInfo flinfo;
				FunctionCallFrame frame;
				FuncExpr   *call = makeNode(FuncExpr);

				// The transition function takes the state first and the value second, so the
				// value's type must stand in second place. internal fills the first.
				call->args = lappend(lappend(nullptr, makeNullConst(type_oid::internal, -1, InvalidOid)),
									 makeNullConst(type, -1, InvalidOid));
				fmgr_info(builtin_oid("json_agg_transfn"), &flinfo);
				flinfo.fn_expr = reinterpret_cast<Node *>(call);
				InitFunctionCallFrame(&frame, &flinfo, 2, InvalidOid, agg.node(), nullptr);
				frame.arg[0] = state;
				frame.argnull[0] = state_null;
				frame.arg[1] = values[i];
				frame.argnull[1] = nulls[i];
				state = FunctionCallInvoke(&frame);
				// The null flag must travel with the state, because the next call receives both as
				// its first argument.
				state_null = frame.isnull;
			}
			out = call_typed("json_agg_finalfn", {type_oid::internal}, {state}, {state_null}, agg.node());
		});

		return e.raised ? error_text(e) : out;
	};

	EXPECT_EQ(aggregate(type_oid::int4, {Int32GetDatum(1), Int32GetDatum(2), Int32GetDatum(3)},
						{false, false, false}), "[1, 2, 3]");
	// No rows give SQL null, while a single null row gives an array that holds null.
	EXPECT_EQ(aggregate(type_oid::int4, {}, {}), "NULL");
	EXPECT_EQ(aggregate(type_oid::int4, {0}, {true}), "[null]");
	EXPECT_EQ(aggregate(kRowType, {r, n}, {false, false}),
			  "[{\"a\":1,\"b\\\"\":\"x\",\"c\":[1,2]}, \n {\"a\":null,\"b\\\"\":null,\"c\":null}]");
	/* outside an aggregate */
	EXPECT_EQ(call_typed("json_agg_transfn", {type_oid::internal, type_oid::int4}, {0, Int32GetDatum(1)},
						 {true, false}),
			  "ERROR XX000: json_agg_transfn called in non-aggregate context");
}

/*
 * Types of the catalogs with text's input and output: one whose cast to
 * json calls a function (quote_literal), one whose cast goes through input and
 * output, one with no cast.
 */
class JsonCastTest : public VqFixtureSessionTest
{
protected:
	static constexpr Oid kFunctionCastType = 91820;
	static constexpr Oid kIoCastType = 91821;
	static constexpr Oid kPlainType = 91822;

	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		ASSERT_FALSE(HasFatalFailure());
		begin();
		// The three types are created alike apart from OID and name, so a difference in their JSON
		// can come only from their casts.
		for (auto [oid, name] : {std::pair{kFunctionCastType, "vq_json_fn"}, std::pair{kIoCastType, "vq_json_io"},
								 std::pair{kPlainType, "vq_json_plain"}})
			(void) TypeCreate(oid, name, namespace_oid::public_, InvalidOid, 0, role_oid::bootstrap_superuser, -1,
							  'b', 'U', false, ',', fn_oid::textin, fn_oid::textout, 0, 0, 0, 0, 0, InvalidOid,
							  false, InvalidOid, InvalidOid, nullptr, nullptr, false, 'i', 'x', -1, 0, false,
							  InvalidOid);
		// Method 'f' casts through a function, here quote_literal. Method 'i' on the next line
		// goes through input and output and has no function, hence InvalidOid.
		vq_test_catalog_add_cast(91823, kFunctionCastType, type_oid::json, fn_oid::quote_literal, 'e', 'f');
		vq_test_catalog_add_cast(91824, kIoCastType, type_oid::json, InvalidOid, 'e', 'i');
		// Makes the new type and cast rows visible to lookups later in the same transaction.
		CommandCounterIncrement();
	}
};

/* A value is written through its cast to json only when the cast calls a function; its result is taken as it is. */
TEST_F(JsonCastTest, UserTypesThroughTheirCast)
{
	// The quote inside the text shows which path was taken: a value written as a string has it
	// escaped within double quotes, while quote_literal leaves it alone and adds single quotes.
	const Datum value = PointerGetDatum(cstring_to_text("a\"b"));
	const struct
	{
		Oid			type;
		const char *expected;
	}			cases[] = {
		{kFunctionCastType, "'a\"b'"},
		{kIoCastType, "\"a\\\"b\""},
		{kPlainType, "\"a\\\"b\""},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.type);
		EXPECT_EQ(call_typed("to_json", {c.type}, {value}), c.expected);
	}
	EXPECT_EQ(call_typed("to_json", {type_oid::text}, {value}), "\"a\\\"b\"") << "a built-in type is never cast";
}

TEST_F(JsonFunctionsTest, Extraction)
{
	// A scalar document has a message of its own, apart from those for the wrong kind of
	// container.
	const char *const non_object = "ERROR 22023: cannot extract field from a non-object";
	const char *const non_array = "ERROR 22023: cannot extract array element from a non-array";
	const char *const scalar = "ERROR 22023: cannot extract element from a scalar";
	// A missing field gives SQL null. A field holding null gives null from the json form but SQL
	// null from the text form. The last of duplicate keys wins, and a key is matched only at the
	// level asked for. A path element is a key in an object and a subscript in an array, where 01
	// and +1 both read as 1, while -1 and 1x find nothing.
	const std::vector<CallCase> cases = {
		{"json_object_field_text", {{"json", "{\"a\":\"x\\ny\"}"}, {"text", "a"}}, "text", "x\ny"},
		{"json_object_field", {{"json", "{\"a\":\"x\\ny\"}"}, {"text", "a"}}, "json", "\"x\\ny\""},
		{"json_object_field_text", {{"json", "{\"a\":null}"}, {"text", "a"}}, "text", "NULL"},
		{"json_object_field", {{"json", "{\"a\":null}"}, {"text", "a"}}, "json", "null"},
		{"json_object_field", {{"json", "{\"a\":null}"}, {"text", "b"}}, "json", "NULL"},
		{"json_object_field_text", {{"json", "{\"a\":null}"}, {"text", "b"}}, "text", "NULL"},
		{"json_object_field", {{"json", "{\"a\":1,\"a\":2}"}, {"text", "a"}}, "json", "2"},
		{"json_object_field_text", {{"json", "{\"a\":\"s\",\"a\":2}"}, {"text", "a"}}, "text", "2"},
		{"json_object_field", {{"json", "{\"a\":{\"b\":[1, 2]}}"}, {"text", "a"}}, "json", "{\"b\":[1, 2]}"},
		{"json_object_field", {{"json", "{\"x\":{\"a\":1}}"}, {"text", "a"}}, "json", "NULL"},
		{"json_object_field_text", {{"json", "{\"a\":[true]}"}, {"text", "a"}}, "text", "[true]"},
		{"json_object_field", {{"json", "[1]"}, {"text", "a"}}, "json", non_object},
		{"json_object_field", {{"json", "5"}, {"text", "a"}}, "json", scalar},
		{"json_array_element", {{"json", "[10,20]"}, {"int4", "1"}}, "json", "20"},
		{"json_array_element", {{"json", "[10,20]"}, {"int4", "2"}}, "json", "NULL"},
		{"json_array_element", {{"json", "[10,20]"}, {"int4", "-1"}}, "json", "NULL"},
		{"json_array_element", {{"json", "[[1], \"a\"]"}, {"int4", "0"}}, "json", "[1]"},
		{"json_array_element_text", {{"json", "[[1], \"a\\\"\"]"}, {"int4", "1"}}, "text", "a\""},
		{"json_array_element_text", {{"json", "[null]"}, {"int4", "0"}}, "text", "NULL"},
		{"json_array_element", {{"json", "{\"a\":1}"}, {"int4", "0"}}, "json", non_array},
		{"json_array_element", {{"json", "5"}, {"int4", "0"}}, "json", scalar},
		/* the whole document is parsed: a later syntax error or bad surrogate is raised */
		{"json_object_field", {{"json", "{\"a\":1,\"b\":\"\\ude00\"}"}, {"text", "a"}}, "json",
		 "ERROR 22P02: invalid input syntax for type json"},
		{"json_extract_path", {{"json", "{\"a\":[{\"b\":7}]}"}, {"_text", "{a,0,b}"}}, "json", "7"},
		{"json_extract_path", {{"json", "{\"a\":[{\"b\":7}]}"}, {"_text", "{a,x}"}}, "json", "NULL"},
		{"json_extract_path", {{"json", "{\"a\":[5,6]}"}, {"_text", "{a,01}"}}, "json", "6"},
		{"json_extract_path", {{"json", "{\"a\":[5,6]}"}, {"_text", "{a,+1}"}}, "json", "6"},
		{"json_extract_path", {{"json", "{\"a\":[5,6]}"}, {"_text", "{a,-1}"}}, "json", "NULL"},
		{"json_extract_path", {{"json", "{\"a\":[5,6]}"}, {"_text", "{a,1x}"}}, "json", "NULL"},
		{"json_extract_path", {{"json", "3"}, {"_text", "{a}"}}, "json", "NULL"},
		{"json_extract_path", {{"json", "{\"a\":1}"}, {"_text", "{}"}}, "json", "NULL"},
		{"json_extract_path", {{"json", "{\"1\":{\"x\":2}}"}, {"_text", "{1,x}"}}, "json", "2"},
		/* a later duplicate of an intermediate key wins */
		{"json_extract_path", {{"json", "{\"a\":{\"b\":1},\"a\":{\"c\":2}}"}, {"_text", "{a,b}"}}, "json", "NULL"},
		{"json_extract_path", {{"json", "{\"a\":{\"c\":1},\"a\":{\"b\":2}}"}, {"_text", "{a,b}"}}, "json", "2"},
		{"json_extract_path", {{"json", "{\"a\":{\"b\":1},\"x\":{\"b\":3}}"}, {"_text", "{a,b}"}}, "json", "1"},
		{"json_extract_path_text", {{"json", "{\"a\":[\"p\\tq\"]}"}, {"_text", "{a,0}"}}, "text", "p\tq"},
		{"json_extract_path_text", {{"json", "{\"a\":{\"b\":null}}"}, {"_text", "{a,b}"}}, "text", "NULL"},
		{"json_extract_path", {{"json", "{\"a\":1}"}, {"_text", "{a,NULL}"}}, "json",
		 "ERROR 22023: cannot call function with null path elements"},
		{"json_extract_path", {{"json", "{\"a\":1}"}, {"_text", "{a,\"\"}"}}, "json",
		 "ERROR 22023: cannot call function with empty path elements"},
		{"json_array_length", {{"json", "[]"}}, "int4", "0"},
		{"json_array_length", {{"json", "[1,[2,3]]"}}, "int4", "2"},
		{"json_array_length", {{"json", "{}"}}, "int4", "ERROR 22023: cannot get array length of a non-array"},
		{"json_array_length", {{"json", "\"s\""}}, "int4", "ERROR 22023: cannot get array length of a scalar"},
	};

	SetDatabaseEncoding(VQ_UTF8);
	for (const CallCase &c : cases)
		EXPECT_EQ(call_json(c.fn, c.args, c.restype), c.expected) << c.fn << " " << c.args[0].text;
}

/*
 * A materialising row function over a document, read back from its store;
 * a null expected descriptor or no materialise mode is a caller that cannot
 * take a set.
 */
std::vector<std::string>
materialised_rows(const char *fn, const char *doc, int allowed_modes = SETRET_VALUE_PER_CALL | SETRET_MATERIALIZE)
{
	// One string per stored row, with columns joined by "|". A raised error adds its text as an
	// entry, so callers compare errors and rows in the same way.
	std::vector<std::string> rows;
	CaughtError e = catch_error([&] {
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;
		// The caller expects one json column, yet rows are read by the descriptor in result_desc,
		// so both columns of json_each come through.
		TupleDesc	expected = CreateTemplateTupleDesc(1, false);

		TupleDescInitEntry(expected, 1, "value", type_oid::json, -1, 0);

		MaterialisingCaller caller(expected, allowed_modes);
		SetResultInfo &rsinfo = caller.rsinfo;

		fmgr_info(builtin_oid(fn), &flinfo);
		InitFunctionCallFrame(&frame, &flinfo, 1, InvalidOid, nullptr, caller.resultinfo());
		frame.arg[0] = in("json", doc);
		frame.argnull[0] = false;
		(void) FunctionCallInvoke(&frame);
		// In materialise mode the function itself returns null; its rows are in the store.
		EXPECT_TRUE(frame.isnull);
		EXPECT_EQ(rsinfo.return_mode, SETRET_MATERIALIZE);

		TupleTableSlot *slot = MakeSingleTupleTableSlot(rsinfo.result_desc);

		// Reads forward without copying, so a row is turned into a string before the next fetch
		// replaces it in the slot.
		while (tuplestore_gettupleslot(rsinfo.result_store, true, false, slot))
		{
			std::string row;

			for (int i = 1; i <= rsinfo.result_desc->natts; i++)
			{
				bool		isnull;
				Datum		v = slot_getattr(slot, i, &isnull);

				// json_text reads json and text columns alike. A null column shows as NULL and a
				// JSON null as null, which is how the results of json_each_text and json_each
				// differ for the key k.
				row += std::string(i > 1 ? "|" : "") + (isnull ? "NULL" : json_text(v));
			}
			rows.push_back(row);
		}
		// The slot may still refer to a tuple of the store, so it is dropped before the store is
		// ended.
		ExecDropSingleTupleTableSlot(slot);
		tuplestore_end(rsinfo.result_store);
	});

	if (e.raised)
		rows.push_back(error_text(e));
	return rows;
}

TEST_F(JsonFunctionsTest, RowFunctions)
{
	struct Case
	{
		const char *fn;
		const char *doc;
		std::vector<std::string> rows;
	};
	// json_each keeps duplicate keys as separate rows in document order, unlike json_object_field,
	// where the last one wins. Nested values come out as their source text, inner spacing
	// included.
	const std::vector<Case> cases = {
		{"json_each_text", "{\"k\":null,\"s\":\"q\",\"n\":1.0}", {"k|NULL", "s|q", "n|1.0"}},
		{"json_each", "{\"k\":null,\"s\":\"q\",\"n\":1.0}", {"k|null", "s|\"q\"", "n|1.0"}},
		{"json_each", "{\"o\":{\"p\": [1]},\"o\":2}", {"o|{\"p\": [1]}", "o|2"}},
		{"json_each_text", "{\"o\":{\"p\": \"x\"},\"t\":\"a\\\"b\"}", {"o|{\"p\": \"x\"}", "t|a\"b"}},
		{"json_each", "{}", {}},
		{"json_each", "[1]", {"ERROR 22023: cannot deconstruct an array as an object"}},
		{"json_each_text", "1", {"ERROR 22023: cannot deconstruct a scalar"}},
		{"json_array_elements", "[1, null, \"a\", {\"b\": [2]}]", {"1", "null", "\"a\"", "{\"b\": [2]}"}},
		{"json_array_elements", "[]", {}},
		{"json_array_elements", "{}", {"ERROR 22023: cannot call json_array_elements on a non-array"}},
		{"json_array_elements", "true", {"ERROR 22023: cannot call json_array_elements on a scalar"}},
	};

	for (const Case &c : cases)
		EXPECT_EQ(materialised_rows(c.fn, c.doc), c.rows) << c.fn << " " << c.doc;
	// For json_each "[]" is also the wrong kind of document, yet the same message is expected from
	// the three functions: the refusal to return a set takes precedence over errors about the
	// document.
	for (const char *fn : {"json_each", "json_each_text", "json_array_elements"})
		EXPECT_EQ(materialised_rows(fn, "[]", SETRET_VALUE_PER_CALL),
				  std::vector<std::string>{"ERROR 0A000: set-valued function called in context that cannot accept a set"})
			<< fn;
}

/*
 * The row functions form each row in a temporary context that they reset:
 * after a document of many members or elements, the caller's memory holds
 * only the function's fixed state, however many rows it stored.  (The store
 * is in the per-query memory, a context of its own here.)
 */
TEST_F(JsonFunctionsTest, RowFunctionsDoNotGrowTheCallersMemoryWithTheRows)
{
	// Large enough that memory kept for each row would go far past the 64 kB limit checked below.
	constexpr int kRows = 20000;
	std::string object = "{";
	std::string array = "[";

	for (int i = 0; i < kRows; i++)
	{
		// Empty for the first item, so no comma leads the document.
		const std::string sep = i > 0 ? "," : "";

		object += sep + "\"k\\u0041" + std::to_string(i) + "\": " +
			(i % 3 == 0 ? "\"v\\n\"" : i % 3 == 1 ? "12.5" : "{\"in\": [true, \"s\"]}");
		// Even places hold a string with an escape and odd ones a nested array.
		array += sep + (i % 2 == 0 ? "\"e\\t\"" : "[1, {\"x\": null}]");
	}
	object += "}";
	array += "]";

	// Pointers keep the large documents from being copied into the table; both strings outlive the
	// loop.
	struct Case
	{
		const char *fn;
		const std::string *doc;
	} cases[] = {
		{"json_each", &object},
		{"json_each_text", &object},
		{"json_array_elements", &array},
	};
	// The larger budget is for this test alone. If an ASSERT below returns early, the restore at
	// the end is not reached and TearDown puts the setting back.
	const int	saved_work_mem = work_mem;

	/* The store keeps every row in memory, so no row goes to a file. */
	work_mem = 256 * 1024;
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.fn);

		VqBlockCounter counter;
		// per_query and caller are siblings, so the memory of the store in one is not counted with
		// what the function leaves in the other.
		MemoryContext per_query = AllocSetContextCreate(CurrentMemoryContext, "per-query", 0, 8192, 8388608);
		MemoryContext caller = AllocSetContextCreate(CurrentMemoryContext, "caller", 0, 8192, 8388608);
		TupleDesc	expected = CreateTemplateTupleDesc(1, false);

		TupleDescInitEntry(expected, 1, "value", type_oid::json, -1, 0);

		MaterialisingCaller site(expected, SETRET_VALUE_PER_CALL | SETRET_MATERIALIZE);
		// Parsed in the outer context before the switch, so the document itself does not count as
		// the caller's memory.
		Datum		doc = in("json", c.doc->c_str());
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;

		// Has to be set before the call, because the function creates its store while it runs.
		site.econtext.per_query_memory = per_query;
		fmgr_info(builtin_oid(c.fn), &flinfo);
		InitFunctionCallFrame(&frame, &flinfo, 1, InvalidOid, nullptr, site.resultinfo());
		frame.arg[0] = doc;
		frame.argnull[0] = false;

		// Current only during the call, so what the function allocates in its caller's memory
		// lands here and can be measured.
		MemoryContext old = SwitchToMemoryContext(caller);
		CaughtError e = catch_error([&] { (void) FunctionCallInvoke(&frame); });

		// Reached after an error too, because catch_error hands the error back as a value. The
		// assertions below then run in the original context.
		SwitchToMemoryContext(old);
		ASSERT_FALSE(e.raised) << error_text(e);
		ASSERT_NE(site.rsinfo.result_store, nullptr);
		int			stored = 0;

		// Only the number of rows matters, so they are stepped over and not fetched into a slot.
		while (tuplestore_advance(site.rsinfo.result_store, true))
			stored++;
		// Without this check a function that stored nothing would pass the memory limit below.
		EXPECT_EQ(stored, kRows);
		/* A row costs at least 40 bytes where it is formed: 20,000 of them would be 800 kB. */
		EXPECT_LT(counter.owned_by(caller), 64u * 1024u);
		// The store is in per_query, so it must be ended while that context still exists.
		tuplestore_end(site.rsinfo.result_store);
		MemoryContextDelete(caller);
		MemoryContextDelete(per_query);
	}
	work_mem = saved_work_mem;
}

TEST_F(JsonFunctionsTest, ObjectKeys)
{
	// Only the keys of the outermost object are listed, in document order and with duplicates; c
	// lies one level down.
	EXPECT_EQ(series_rows("json_object_keys", {{"json", "{\"a\":1,\"b\":{\"c\":2},\"a\":3}"}}, "text"),
			  (std::vector<std::string>{"a", "b", "a"}));
	EXPECT_EQ(series_rows("json_object_keys", {{"json", "{\"k\\u0041\":1}"}}, "text"),
			  (std::vector<std::string>{"kA"}));
	// An array and a scalar are refused with separate messages, and the error text arrives as the
	// only row.
	EXPECT_EQ(series_rows("json_object_keys", {{"json", "[1]"}}, "text"),
			  (std::vector<std::string>{"ERROR 22023: cannot call json_object_keys on an array"}));
	EXPECT_EQ(series_rows("json_object_keys", {{"json", "\"x\""}}, "text"),
			  (std::vector<std::string>{"ERROR 22023: cannot call json_object_keys on a scalar"}));
}

}							/* namespace */
