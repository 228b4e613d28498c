/*
 * string_concat_test.cpp
 *	  Concatenation of any arguments (with a separator, and variadic),
 *	  splitting text into arrays, joining arrays of any element type into
 *	  text, and the string aggregate driven row by row as the aggregation
 *	  node drives it.
 */
#include "array_test_support.h"

#include "lib/stringinfo.h"
#include "catalog/vq_type_oids.h"
#include "mb/vq_wchar.h"
#include "nodes/nodetags.h"
#include "nodes/primnodes.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "vq_agg_call_context.h"

namespace
{

// Fixture for tests that may change the database encoding. The encoding is process-wide state that
// TextToArray leaves at UTF-8, so without the reset in TearDown a later test would start with
// different character boundaries from the ones it expects.
class StringConcatTest : public ArrayTestBase
{
protected:
	void TearDown() override
	{
		SetDatabaseEncoding(VQ_SQL_ASCII);
		ArrayTestBase::TearDown();
	}
};

// One call made by function oid. An argument pairs a type oid with the input text of its value,
// and a null pointer there stands for SQL null. The expected field holds the result's output text,
// with a null result written as NULL.
struct TypedCase
{
	Oid			fn;
	std::vector<TArg> args;
	Oid			rettype;
	const char *expected;
};

void
run_typed(const std::vector<TypedCase> &cases)
{
	for (const TypedCase &c : cases)
	{
		// The label carries the function oid and the arguments because a whole table shares one
		// EXPECT_EQ, whose own location would not tell which row failed.
		std::string where = std::to_string(c.fn);

		for (const TArg &a : c.args)
			where += std::string(" ") + (a.text ? a.text : "NULL");
		EXPECT_EQ(call_typed(c.fn, c.args, c.rettype), c.expected) << where;
	}
}

TEST_F(StringConcatTest, TextToArray)
{
	// The separator has three distinct meanings: a null one splits into single characters, an
	// empty one keeps the input whole, and one that is not found does the same. Separators at
	// either end produce empty fields, so ",a," gives "", a, "". Empty input yields an empty
	// array, not an array with one empty string. In the three-argument form the last argument is
	// compared with whole fields, and a null there turns off the replacement.
	const Oid	t = type_oid::text;
	const Oid	split = fn_oid::text_to_array;
	const Oid	split_null = fn_oid::text_to_array_null;

	run_typed({
		{split, {{t, "a,b,c"}, {t, ","}}, type_oid::_text, "{a,b,c}"},
		{split, {{t, ""}, {t, ","}}, type_oid::_text, "{}"},
		{split, {{t, "abc"}, {t, ""}}, type_oid::_text, "{abc}"},
		{split, {{t, "a,b"}, {t, nullptr}}, type_oid::_text, "{a,\",\",b}"},
		{split, {{t, ""}, {t, nullptr}}, type_oid::_text, "{}"},
		{split, {{t, nullptr}, {t, ","}}, type_oid::_text, "NULL"},
		{split, {{t, ",a,"}, {t, ","}}, type_oid::_text, "{\"\",a,\"\"}"},
		{split, {{t, "a<>b<>"}, {t, "<>"}}, type_oid::_text, "{a,b,\"\"}"},
		{split, {{t, "abc"}, {t, "abcd"}}, type_oid::_text, "{abc}"},
		{split_null, {{t, "a,,b"}, {t, ","}, {t, ""}}, type_oid::_text, "{a,NULL,b}"},
		{split_null, {{t, "a,x,b"}, {t, ","}, {t, "x"}}, type_oid::_text, "{a,NULL,b}"},
		{split_null, {{t, "a,,b"}, {t, ","}, {t, nullptr}}, type_oid::_text, "{a,\"\",b}"},
		{split_null, {{t, "abc"}, {t, ""}, {t, "abc"}}, type_oid::_text, "{NULL}"},
		{split_null, {{t, "axb"}, {t, nullptr}, {t, "x"}}, type_oid::_text, "{a,NULL,b}"},
	});

	// Splitting must follow characters here: the five bytes of the last null-separator case make
	// two elements. The final case has two characters with the same lead byte, and only the second
	// may match the separator. Literals such as "a\xc3\xa9" "b" are written in two pieces because
	// a hex escape would otherwise take the b as another digit.
	SetDatabaseEncoding(VQ_UTF8);
	run_typed({
		{split, {{t, "\xc3\xa9,\xe2\x82\xac,"}, {t, ","}}, type_oid::_text,
		 "{\xc3\xa9,\xe2\x82\xac,\"\"}"},
		{split, {{t, "a\xc3\xa9" "b\xc3\xa9"}, {t, "\xc3\xa9"}}, type_oid::_text, "{a,b,\"\"}"},
		{split, {{t, "\xc3\xa9\xe2\x82\xac"}, {t, nullptr}}, type_oid::_text,
		 "{\xc3\xa9,\xe2\x82\xac}"},
		{split, {{t, "\xc3\xa8\xc3\xa9"}, {t, "\xc3\xa9"}}, type_oid::_text, "{\xc3\xa8,\"\"}"},
	});
}

TEST_F(StringConcatTest, ArrayToText)
{
	// A null element is dropped together with its separator, so {a,NULL,b} gives a,b. An empty
	// replacement string still counts as a value, hence ",a" for {NULL,a}, while a null
	// replacement falls back to skipping. Nested arrays are flattened in element order.
	const Oid	t = type_oid::text;
	const Oid	join = fn_oid::array_to_text;
	const Oid	join_null = fn_oid::array_to_text_null;

	run_typed({
		{join, {{type_oid::_int4, "{1,2,3}"}, {t, ","}}, t, "1,2,3"},
		{join, {{type_oid::_int4, "{}"}, {t, ","}}, t, ""},
		{join, {{type_oid::_text, "{a,NULL,b}"}, {t, ","}}, t, "a,b"},
		{join, {{type_oid::_text, "{NULL,NULL}"}, {t, ","}}, t, ""},
		{join, {{type_oid::_text, "{ab,c,\"d e f\"}"}, {t, " | "}}, t, "ab | c | d e f"},
		{join, {{type_oid::_int4, "{{1,2},{3,4}}"}, {t, "-"}}, t, "1-2-3-4"},
		/* by-reference elements of 8 bytes and 2-byte elements after a null */
		{join, {{type_oid::_int8, "{1,NULL,-9000000000}"}, {t, ","}}, t, "1,-9000000000"},
		{join, {{type_oid::_int2, "{7,NULL,8,9}"}, {t, ""}}, t, "789"},
		{join, {{type_oid::_int4, nullptr}, {t, ","}}, t, "NULL"},
		{join_null, {{type_oid::_text, "{a,NULL,b}"}, {t, ","}, {t, "*"}}, t, "a,*,b"},
		{join_null, {{type_oid::_text, "{NULL,a}"}, {t, ","}, {t, ""}}, t, ",a"},
		{join_null, {{type_oid::_text, "{a,NULL,b}"}, {t, ","}, {t, nullptr}}, t, "a,b"},
		{join_null, {{type_oid::_text, "{a}"}, {t, nullptr}, {t, "*"}}, t, "NULL"},
		{join_null, {{type_oid::_text, nullptr}, {t, ","}, {t, "*"}}, t, "NULL"},
	});

	/* one lookup record over arrays of changing element types reloads its output function */
	FunctionLookupInfo flinfo;

	// Filled once, outside the lambda, so that whatever the function caches in the record survives
	// from one call to the next. Initialising it for each call would leave the reload untested.
	fmgr_info(join, &flinfo);
	// The element type builds the array; the array type oid is merely appended to the result as a
	// label.
	auto call = [&](Oid array_type, Oid element_type, const char *a) {
		return std::string(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(
			FunctionCall2(&flinfo, PointerGetDatum(array_from(a, element_type)),
						  PointerGetDatum(cstring_to_text("/"))))))) + " " +
			std::to_string(array_type);
	};

	EXPECT_EQ(call(type_oid::_int4, type_oid::int4, "{1,2}"), "1/2 1007");
	EXPECT_EQ(call(type_oid::_bool, type_oid::bool_, "{t,f}"), "t/f 1000");
	// Going back to int4 checks that the reload happens on a later change of type too, not just on
	// the first one.
	EXPECT_EQ(call(type_oid::_int4, type_oid::int4, "{3}"), "3 1007");
}

TEST_F(StringConcatTest, Concatenation)
{
	const Oid	t = type_oid::text;
	const Oid	cat = fn_oid::text_concat;
	const Oid	cat_ws = fn_oid::text_concat_ws;

	// Each argument is rendered by the output function of its own type, which is why the boolean
	// appears as t.
	EXPECT_EQ(call_text_variadic(cat, {{t, "a"}, {t, nullptr}, {type_oid::int4, "12"}, {type_oid::bool_, "t"}},
						  false), "a12t");
	EXPECT_EQ(call_text_variadic(cat, {{t, nullptr}}, false), "");
	EXPECT_EQ(call_text_variadic(cat_ws, {{t, ","}, {t, "a"}, {t, nullptr}, {t, "b"}}, false), "a,b");
	EXPECT_EQ(call_text_variadic(cat_ws, {{t, ","}, {t, nullptr}, {t, "a"}}, false), "a");
	EXPECT_EQ(call_text_variadic(cat_ws, {{t, nullptr}, {t, "a"}, {t, "b"}}, false), "NULL");
	// Without the variadic flag an array is one ordinary value and prints with its braces; with
	// the flag, as in the calls below, its elements become the arguments.
	EXPECT_EQ(call_text_variadic(cat_ws, {{t, " - "}, {type_oid::int4, "1"}, {type_oid::_int4, "{2,3}"}},
						  false), "1 - {2,3}");

	/* variadic: the array's elements, nulls skipped */
	EXPECT_EQ(call_text_variadic(cat, {{type_oid::_text, "{a,NULL,b}"}}, true), "ab");
	EXPECT_EQ(call_text_variadic(cat_ws, {{t, "-"}, {type_oid::_int4, "{1,NULL,2}"}}, true), "1-2");
	EXPECT_EQ(call_text_variadic(cat, {{type_oid::_text, nullptr}}, true), "NULL");
	EXPECT_EQ(call_text_variadic(cat_ws, {{t, nullptr}, {type_oid::_text, "{a}"}}, true), "NULL");
	EXPECT_EQ(call_text_variadic(cat, {{type_oid::_text, "{}"}}, true), "");
	EXPECT_EQ(call_text_variadic(cat, {{type_oid::int4, "1"}}, true),
			  "ERROR 42804: VARIADIC argument must be an array");

	/* a call site that names no types */
	CaughtError e = catch_error([&] {
		// The function accepts values of any type, so it must learn the types from the call site.
		// The datum being a text does not help, since a datum does not carry its type.
		DirectFunctionCall1(text_concat, PointerGetDatum(cstring_to_text("a")));
	});

	EXPECT_EQ(error_text(e), "ERROR XX000: could not determine data type of concat() input");
}

class StringAggTest : public StringConcatTest
{
protected:
	/* One transition as the aggregation node calls it; a null text is SQL null. */
	Datum transition(Datum state, bool state_null, const char *value, const char *delimiter,
					 Node *context, bool *result_null)
	{
		// A fresh record and frame for each row mean that nothing but the state and its null flag
		// passes between transitions.
		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;

		fmgr_info(fn_oid::string_agg_transfn, &flinfo);
		InitFunctionCallFrame(&frame, &flinfo, 3, InvalidOid, context, nullptr);
		frame.arg[0] = state;
		frame.argnull[0] = state_null;
		// A null argument gets a zero datum as well as its flag.
		frame.arg[1] = value ? PointerGetDatum(cstring_to_text(value)) : 0;
		frame.argnull[1] = value == nullptr;
		frame.arg[2] = delimiter ? PointerGetDatum(cstring_to_text(delimiter)) : 0;
		frame.argnull[2] = delimiter == nullptr;

		Datum		r = FunctionCallInvoke(&frame);

		*result_null = frame.isnull;
		return r;
	}

	/* The aggregate over the rows (value, delimiter): its result text or "NULL". */
	std::string aggregate(const std::vector<std::pair<const char *, const char *>> &rows)
	{
		// The state begins as null rather than as an empty string, which lets the final function
		// tell "no non-null value" from an empty result.
		Datum		state = 0;
		bool		state_null = true;

		// The null flag is both input and output. It is passed by value first, so the write at the
		// end of the transition cannot disturb the call that is reading it.
		for (const auto &row : rows)
			state = transition(state, state_null, row.first, row.second, agg_node_.node(), &state_null);

		FunctionLookupInfo flinfo;
		FunctionCallFrame frame;

		fmgr_info(fn_oid::string_agg_finalfn, &flinfo);
		InitFunctionCallFrame(&frame, &flinfo, 1, InvalidOid, agg_node_.node(), nullptr);
		frame.arg[0] = state;
		frame.argnull[0] = state_null;

		Datum		r = FunctionCallInvoke(&frame);

		return frame.isnull ? "NULL" : text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(r)));
	}

	VqAggCallContext agg_node_;
};

TEST_F(StringAggTest, OverRows)
{
	// The first value's delimiter is dropped and each later value is preceded by its own. The null
	// row is skipped along with its "-", so b brings ";" and the result is a;b.
	EXPECT_EQ(aggregate({{"a", ","}, {nullptr, "-"}, {"b", ";"}}), "a;b");
	EXPECT_EQ(aggregate({{nullptr, ","}, {nullptr, "-"}}), "NULL");
	EXPECT_EQ(aggregate({}), "NULL");
	EXPECT_EQ(aggregate({{nullptr, ","}, {"a", "-"}, {"b", nullptr}, {"c", ""}, {"d", "::"}}),
			  "abc::d");
	// Two empty strings still get a delimiter between them, so the existence of the state, not its
	// length, must decide whether a value is the first.
	EXPECT_EQ(aggregate({{"", ","}, {"", ","}}), ",");

	/* a transition outside an aggregate cannot create the state */
	bool		isnull;
	CaughtError e = catch_error([&] { transition(0, true, "a", ",", nullptr, &isnull); });

	EXPECT_EQ(error_text(e), "ERROR XX000: string_agg_transfn called in non-aggregate context");
}

}							/* namespace */
