/*
 * reg_types_test.cpp
 *	  The OID alias types over the test cluster's catalogs: the invalid
 *	  markers, plain numbers taken unchecked, names resolved along the
 *	  search path (qualified and quoted on output only when needed),
 *	  signatures of functions and operators with their errors, and the
 *	  bootstrap-mode lookups through the catalogs' name indexes.
 */
#include "builtin_call.h"
#include "vq_test_catalog.h"
#include "public_path_fixture.h"

#include <string>
#include <vector>

#include "access/xact.h"
#include "catalog/namespace.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "utils/builtins.h"
#include "utils/guc.h"

namespace
{

constexpr Oid kOtherSchema = 40400;
constexpr Oid kTable = 40410;
constexpr Oid kHidden = 40411;
constexpr Oid kQuoted = 40412;
constexpr Oid kFuncTwoArgs = 40420;
constexpr Oid kFuncOneArg = 40421;
constexpr Oid kHiddenFunc = 40422;
constexpr Oid kMissing = 40499;

/*
 * A session of the cluster with, in public, table t, table "My Table" and
 * two functions f(integer, text) and f(integer); in schema s, which is not
 * on the search path, table h and function g(integer).
 */
class RegTypesTest : public PublicPathTest
{
protected:
	void SetUp() override
	{
		PublicPathTest::SetUp();
		if (HasFatalFailure())
			return;
		vq_test_catalog_add_namespace(kOtherSchema, "s");
		vq_test_catalog_add_table({.relid = kTable, .name = "t", .columns = {{"a", type_oid::int4}}});
		vq_test_catalog_add_table({.relid = kHidden, .name = "h", .columns = {{"c", type_oid::int4}},
								   .relnamespace = kOtherSchema});
		vq_test_catalog_add_table({.relid = kQuoted, .name = "My Table", .columns = {{"c", type_oid::int4}}});
		vq_test_catalog_add_function({.oid = kFuncTwoArgs, .name = "f", .lang = 12,
									  .argtypes = {type_oid::int4, type_oid::text}, .rettype = type_oid::int4,
									  .src = "int4in"});
		vq_test_catalog_add_function({.oid = kFuncOneArg, .name = "f", .lang = 12, .argtypes = {type_oid::int4},
									  .rettype = type_oid::int4, .src = "int4in"});
		vq_test_catalog_add_function({.oid = kHiddenFunc, .name = "g", .lang = 12, .argtypes = {type_oid::int4},
									  .rettype = type_oid::int4, .src = "int4in", .nsp = kOtherSchema});
		CommandCounterIncrement();
	}
};

struct RegCase
{
	const char *type;
	const char *text;
	const char *expect;			/* the value printed back, or the error */
};

void
check_round_trips(const std::vector<RegCase> &cases)
{
	for (const RegCase &c : cases)
	{
		std::string in = std::string(c.type) + "in";
		std::string out = std::string(c.type) + "out";

		EXPECT_EQ(in_out_text(in.c_str(), out.c_str(), c.text), c.expect) << c.type << " " << c.text;
	}
}

/* The OID a type's input routine reads, or the error. */
std::string
input_oid(const char *type, const char *text)
{
	std::string result;
	std::string in = std::string(type) + "in";
	CaughtError e = catch_error([&] {
		result = std::to_string(DatumGetObjectId(call_builtin(in.c_str(), CStringGetDatum(text))));
	});

	return e.raised ? error_text(e) : result;
}

std::string
output_of(const char *type, Oid oid)
{
	std::string out = std::string(type) + "out";

	return out_text(out.c_str(), ObjectIdGetDatum(oid));
}

TEST_F(RegTypesTest, MarkersAndNumbers)
{
	check_round_trips({
		{"regproc", "-", "-"},
		{"regprocedure", "-", "-"},
		{"regclass", "-", "-"},
		{"regtype", "-", "-"},
		{"regconfig", "-", "-"},
		{"regdictionary", "-", "-"},
		{"regoper", "0", "0"},
		{"regoperator", "0", "0"},
		/* the marker of one type is not the other's: "0" is a number, "-" a name */
		{"regproc", "0", "-"},
		{"regoper", "-", "ERROR 42725: more than one operator named -"},
		/* numbers are taken without a lookup and print back as numbers when nothing has them */
		{"regclass", "40499", "40499"},
		{"regproc", "40499", "40499"},
		{"regprocedure", "40499", "40499"},
		{"regoper", "40499", "40499"},
		{"regoperator", "40499", "40499"},
		{"regtype", "40499", "40499"},
		{"regconfig", "40499", "40499"},
		{"regdictionary", "40499", "40499"},
		{"regtype", "4294967296", "ERROR 22003: value \"4294967296\" is out of range for type oid"},
		/* digits that do not make the whole text are a name */
		{"regclass", "12ab", "ERROR 42P01: relation \"12ab\" does not exist"},
	});
	EXPECT_EQ(input_oid("regclass", "1259"), "1259");
	EXPECT_EQ(input_oid("regclass", "40499"), "40499");
}

TEST_F(RegTypesTest, RelationsPrintQualifiedOnlyWhenHidden)
{
	check_round_trips({
		{"regclass", "t", "t"},
		{"regclass", "public.t", "t"},
		{"regclass", "T", "t"},
		{"regclass", "s.h", "s.h"},
		{"regclass", "h", "ERROR 42P01: relation \"h\" does not exist"},
		{"regclass", "\"My Table\"", "\"My Table\""},
		{"regclass", "vq_class", "vq_class"},
		{"regclass", "a.b.c.d", "ERROR 42601: improper relation name (too many dotted names): a.b.c.d"},
		{"regclass", "t.", "ERROR 42602: invalid name syntax"},
	});
	EXPECT_EQ(input_oid("regclass", "t"), std::to_string(kTable));
	EXPECT_EQ(output_of("regclass", relation_oid::vq_class), "vq_class");

	std::string result;
	CaughtError e = catch_error([&] {
		result = std::to_string(DatumGetObjectId(
			call_builtin("text_regclass", PointerGetDatum(cstring_to_text("s.h")))));
	});

	EXPECT_FALSE(e.raised) << e.message;
	EXPECT_EQ(result, std::to_string(kHidden));
}

TEST_F(RegTypesTest, FunctionsByNameAndSignature)
{
	check_round_trips({
		{"regproc", "int4in", "int4in"},
		{"regproc", "f", "ERROR 42725: more than one function named \"f\""},
		{"regproc", "to_hex", "ERROR 42725: more than one function named \"to_hex\""},
		{"regproc", "nosuch", "ERROR 42883: function \"nosuch\" does not exist"},
		{"regproc", "s.g", "s.g"},
		{"regprocedure", "f(integer, text)", "f(integer,text)"},
		{"regprocedure", "F( int4 )", "f(integer)"},
		{"regprocedure", "f(text)", "ERROR 42883: function \"f(text)\" does not exist"},
		{"regprocedure", "s.g(integer)", "s.g(integer)"},
		{"regprocedure", "repeat(text,integer)", "repeat(text,integer)"},
		{"regprocedure", "f(integer,", "ERROR 22P02: expected a right parenthesis"},
		{"regprocedure", "f(integer,)", "ERROR 22P02: expected a type name"},
		{"regprocedure", "f integer", "ERROR 22P02: expected a left parenthesis"},
		{"regprocedure", "f(\"int)", "ERROR 22P02: improper type name"},
		{"regprocedure", "f(numeric(10)", "ERROR 22P02: improper type name"},
		{"regprocedure", "f(int4]", "ERROR 22P02: expected a right parenthesis"},
		/* the comma inside the modifier does not end the type name: one argument */
		{"regprocedure", "trunc(numeric(10,2))", "ERROR 42883: function \"trunc(numeric(10,2))\" does not exist"},
		{"regprocedure", "trunc(numeric(10,2), int4)", "trunc(numeric,integer)"},
		/* NONE is only an operand word; elsewhere the type parser sees the keyword */
		{"regprocedure", "f(none)", "ERROR 42601: syntax error at or near \"none\""},
	});

	/* an overloaded name does not find one function: it prints qualified */
	EXPECT_EQ(output_of("regproc", kFuncOneArg), "public.f");
	EXPECT_EQ(output_of("regprocedure", kFuncOneArg), "f(integer)");

	std::string many = "f(";

	for (int i = 0; i < 101; i++)
		many += i == 0 ? "int4" : ",int4";
	many += ")";
	EXPECT_EQ(input_oid("regprocedure", many.c_str()), "ERROR 54023: too many arguments");
	/* 100 types parse; no function has them */
	many = "f(int4";
	for (int i = 1; i < 100; i++)
		many += ",int4";
	many += ")";
	EXPECT_EQ(input_oid("regprocedure", many.c_str()), "ERROR 42883: function \"" + many + "\" does not exist");
}

TEST_F(RegTypesTest, OperatorsByNameAndSignature)
{
	check_round_trips({
		{"regoper", "|/", "|/"},
		{"regoper", "+", "ERROR 42725: more than one operator named +"},
		{"regoper", "vq_catalog.|/", "|/"},
		{"regoper", "#%#", "ERROR 42883: operator does not exist: #%#"},
		{"regoperator", "+(integer,integer)", "+(integer,integer)"},
		{"regoperator", "+( NONE , int4 )", "+(NONE,integer)"},
		{"regoperator", "=(text, text)", "=(text,text)"},
		{"regoperator", "+(integer)", "ERROR 42P02: missing argument"},
		{"regoperator", "+()", "ERROR 54023: too many arguments"},
		{"regoperator", "+(int4,int4,int4)", "ERROR 54023: too many arguments"},
		{"regoperator", "+(text,text)", "ERROR 42883: operator does not exist: +(text,text)"},
	});

	CaughtError missing = catch_error([] { call_builtin("regoperatorin", CStringGetDatum("+(integer)")); });

	EXPECT_EQ(missing.hint, "Use NONE to denote the missing argument of a unary operator.");

	CaughtError none = catch_error([] { call_builtin("regoperatorin", CStringGetDatum("+()")); });

	EXPECT_EQ(none.hint, "Provide two argument types for operator.");
}

TEST_F(RegTypesTest, TypesPrintTheirDisplayNames)
{
	check_round_trips({
		{"regtype", "23", "integer"},
		{"regtype", "int4", "integer"},
		{"regtype", "int4[]", "integer[]"},
		{"regtype", "character varying(10)", "character varying"},
		{"regtype", "vq_catalog.text", "text"},
		{"regtype", "nosuch", "ERROR 42704: type \"nosuch\" does not exist"},
		/* the text-search lookups report their own misses */
		{"regconfig", "s.nosuch", "ERROR 42704: text search configuration \"s.nosuch\" does not exist"},
		{"regdictionary", "nosuch", "ERROR 42704: text search dictionary \"nosuch\" does not exist"},
	});
	EXPECT_EQ(input_oid("regtype", "int4"), std::to_string(type_oid::int4));
}

TEST_F(RegTypesTest, BinaryFormIsTheOid)
{
	Datum		sent = call_builtin("regclasssend", ObjectIdGetDatum(1259));
	bytea	   *b = reinterpret_cast<bytea *>(DatumGetPointer(sent));
	const unsigned char *p = reinterpret_cast<const unsigned char *>(VARDATA(b));

	ASSERT_EQ(VARSIZE(b) - VARHDRSZ, 4u);
	EXPECT_EQ((p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3], 1259);

	StringInfoData buf;

	initStringInfo(&buf);
	appendBinaryStringInfo(&buf, VARDATA(b), 4);
	EXPECT_EQ(DatumGetObjectId(call_builtin("regtyperecv", PointerGetDatum(&buf))), 1259u);
}

TEST_F(RegTypesTest, SignaturesOfMissingObjectsAreNumbers)
{
	EXPECT_EQ(std::string(format_procedure(kMissing)), "40499");
	EXPECT_EQ(std::string(format_operator(kMissing)), "40499");
	EXPECT_EQ(std::string(format_procedure(kHiddenFunc)), "s.g(integer)");
	/* special type names are never qualified */
	EXPECT_EQ(std::string(format_procedure_qualified(kFuncTwoArgs)), "public.f(integer,vq_catalog.text)");
}

/* Bootstrap mode: bare names through the name indexes, bare names on output. */
TEST_F(RegTypesTest, BootstrapModeLookups)
{
	Mode = PROCESSING_BOOTSTRAP;
	const std::vector<RegCase> cases = {
		{"regproc", "int4in", "int4in"},
		{"regproc", "to_hex", "ERROR 42725: more than one function named \"to_hex\""},
		{"regproc", "nosuch", "ERROR 42883: function \"nosuch\" does not exist"},
		{"regoper", "|/", "|/"},
		{"regoper", "+", "ERROR 42725: more than one operator named +"},
		{"regoper", "#%#", "ERROR 42883: operator does not exist: #%#"},
		{"regclass", "vq_class", "vq_class"},
		{"regclass", "h", "h"},
		{"regclass", "nosuch", "ERROR 42P01: relation \"nosuch\" does not exist"},
		/* objects outside the search path print bare too */
		{"regclass", "40411", "h"},
		{"regproc", "40422", "g"},
		{"regoper", "40499", "40499"},
		{"regtype", "int4", "int4"},
		{"regtype", "_int4", "_int4"},
		{"regtype", "nosuch", "ERROR 42704: type \"nosuch\" does not exist"},
	};
	std::vector<std::string> got;

	for (const RegCase &c : cases)
	{
		std::string in = std::string(c.type) + "in";
		std::string out = std::string(c.type) + "out";

		got.push_back(in_out_text(in.c_str(), out.c_str(), c.text));
	}
	const std::string int4in_oid = input_oid("regproc", "int4in");

	Mode = PROCESSING_NORMAL;
	for (size_t i = 0; i < cases.size(); i++)
		EXPECT_EQ(got[i], cases[i].expect) << cases[i].type << " " << cases[i].text;
	EXPECT_EQ(int4in_oid, "42");
}

}								/* namespace */
