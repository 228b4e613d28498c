/*
 * sql_function_checks_test.cpp
 *	  What SQL-language function bodies are analysed and checked with: the
 *	  parse hooks through which a body names its arguments ($n, by name,
 *	  qualified by the function's name, fields of a composite argument) and
 *	  takes polymorphic argument types from a call, and the check of the
 *	  body's last statement against the declared result type.
 */
#include "vq_analysis_harness.h"
#include "vq_test_sql_function.h"
#include "vq_test_xact.h"

#include <string>
#include <vector>

#include "catalog/vq_type_oids.h"
#include "executor/functions.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "tcop/tcopprot.h"
#include "utils/lsyscache_types.h"
#include "utils/syscache.h"

namespace
{

class SqlFunctionChecksTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		if (HasFatalFailure())
			return;
		make_case_tables();
		tc_ = make_table("tc", {{"a", type_oid::int4}, {"b", type_oid::text}});
	}

	template <typename F>
	CaughtError fails(F &&f)
	{
		vq_test_begin_subtransaction();
		CaughtError e = catch_error(f);

		vq_test_end_subtransaction(!e.raised);
		return e;
	}

	/* A function of the test (its body is not what the cases analyse). */
	Oid			function(const char *name, std::vector<Oid> args, Oid rettype, std::vector<std::string> names = {})
	{
		return vq_test_create_sql_function(
			{.name = name, .args = std::move(args), .rettype = rettype, .body = "SELECT 1", .names = std::move(names)});
	}

	/* The analysed queries of a body, with the function's parse hooks. */
	static List *analysed_body(Oid fn, const char *body, Node *call = nullptr, Oid collation = InvalidOid)
	{
		HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(fn));
		SqlBodyParseHooks *pinfo = prepare_sql_fn_parse_info(tup, call, collation);

		ReleaseSysCache(tup);

		List	   *queries = NIL;
		ListElement *lc;

		foreach(lc, vq_parse_query(body))
			queries = list_concat(queries, vq_analyze_and_rewrite_params(static_cast<Node *>(lfirst(lc)), body,
																		 sql_fn_parser_setup, pinfo));
		return queries;
	}

	static TargetEntry *first_entry(List *queries)
	{
		auto	   *q = static_cast<Query *>(list_nth(queries, list_length(queries) - 1));

		return static_cast<TargetEntry *>(lfirst(list_head(q->targetList)));
	}

	/* The first output expression of the body's last query as node text, or the error report. */
	std::string body_expr(Oid fn, const char *body, Node *call = nullptr, Oid collation = InvalidOid)
	{
		std::string text;
		CaughtError e = fails([&] {
			text = vq_node_text_without_locations(first_entry(analysed_body(fn, body, call, collation))->expr);
		});

		return e.raised ? vq_analysis_report_text(e) : text;
	}

	/* check_sql_fn_retval over the body: "row" or "value", " modified" when it said so; or the error. */
	std::string retval(Oid fn, Oid rettype, const char *body, List **queries_out = nullptr,
					   JunkFilter **junk_out = nullptr)
	{
		std::string text;
		CaughtError e = fails([&] {
			List	   *queries = analysed_body(fn, body);
			bool		modified = false;
			const bool	whole_row = check_sql_fn_retval(fn, rettype, queries, &modified, junk_out);

			text = std::string(whole_row ? "row" : "value") + (modified ? " modified" : "");
			if (queries_out != nullptr)
				*queries_out = queries;
		});

		return e.raised ? vq_analysis_report_text(e) : text;
	}

	Oid			tc_ = InvalidOid;
};

TEST_F(SqlFunctionChecksTest, ArgumentsResolveByNumberAndName)
{
	const Oid	i4 = type_oid::int4;
	const Oid	pair = function("pair", {i4, i4}, i4, {"a", "b"});
	const Oid	unnamed = function("unnamed", {i4}, i4);
	const Oid	fields = function("fields", {row_type(tc_)}, i4, {"r"});

	struct Case
	{
		Oid			fn;
		const char *body;
		const char *same_as;	/* a body that must analyse to the same expression, or the error */
	};
	const Case	cases[] = {
		{pair, "SELECT a + b", "SELECT $1 + $2"},
		{pair, "SELECT pair.a * pair.b", "SELECT $1 * $2"},
		/* a table column wins over an argument of the same name */
		{pair, "SELECT a FROM tc", "SELECT tc.a FROM tc"},
		{pair, "SELECT b FROM t2 WHERE a = 1", "SELECT t2.b FROM t2 WHERE t2.a = 1"},
		/* the field of a composite argument, also qualified by the function's name */
		{fields, "SELECT r.b", "SELECT ($1).b"},
		{fields, "SELECT fields.r.a", "SELECT ($1).a"},
		{fields, "SELECT fields.r", "SELECT $1"},
		/* a trailing * expands the argument's row */
		{fields, "SELECT r.*", "SELECT ($1).a"},
		{fields, "SELECT fields.r.*", "SELECT ($1).a"},
		{pair, "SELECT c", "ERROR 42703: column \"c\" does not exist\nPOSITION: 8"},
		{pair, "SELECT $3", "ERROR 42P02: there is no parameter $3\nPOSITION: 8"},
		{unnamed, "SELECT $1", "SELECT $1"},
		{unnamed, "SELECT unnamed", "ERROR 42703: column \"unnamed\" does not exist\nPOSITION: 8"},
	};

	for (const Case &c : cases)
	{
		const bool	error_expected = std::string(c.same_as).rfind("ERROR", 0) == 0;
		const std::string got = body_expr(c.fn, c.body);
		const std::string expected = error_expected ? std::string(c.same_as) : body_expr(c.fn, c.same_as);

		/* the reference body itself must analyse */
		EXPECT_TRUE(error_expected || expected.rfind("ERROR", 0) != 0) << c.same_as << ": " << expected;
		EXPECT_EQ(got, expected) << c.body;
	}
}

TEST_F(SqlFunctionChecksTest, ParametersTakeTheCallsTypesAndCollation)
{
	const Oid	poly = function("poly", {type_oid::anyelement, type_oid::anyarray}, type_oid::int4);
	const Oid	texts = function("texts", {type_oid::text}, type_oid::text);

	std::vector<Param *> params;
	CaughtError e = fails([&] {
		Node	   *call = reinterpret_cast<Node *>(
			makeFuncExpr(poly, type_oid::int4,
						 lappend(lappend(NIL, makeNullConst(type_oid::int8, -1, InvalidOid)),
								 makeNullConst(type_oid::_int8, -1, InvalidOid)),
						 InvalidOid, InvalidOid, COERCE_EXPLICIT_CALL));

		for (const char *body : {"SELECT $1", "SELECT $2"})
			params.push_back(reinterpret_cast<Param *>(first_entry(analysed_body(poly, body, call))->expr));

		Node	   *textcall = reinterpret_cast<Node *>(
			makeFuncExpr(texts, type_oid::text, lappend(NIL, makeNullConst(type_oid::text, -1, InvalidOid)),
						 InvalidOid, collation_oid::C, COERCE_EXPLICIT_CALL));

		params.push_back(reinterpret_cast<Param *>(
			first_entry(analysed_body(texts, "SELECT $1", textcall, collation_oid::C))->expr));
		params.push_back(reinterpret_cast<Param *>(first_entry(analysed_body(texts, "SELECT $1"))->expr));
	});

	ASSERT_FALSE(e.raised) << vq_analysis_report_text(e);
	ASSERT_EQ(params.size(), 4u);
	for (Param *p : params)
		ASSERT_TRUE(IsA(p, Param)) << vq_node_text_without_locations(p);
	EXPECT_EQ(params[0]->paramtype, type_oid::int8);
	EXPECT_EQ(params[1]->paramtype, type_oid::_int8);
	EXPECT_EQ(params[2]->paramcollid, collation_oid::C);
	EXPECT_EQ(params[3]->paramcollid, collation_oid::default_);

	/* without a call the polymorphic type cannot be resolved */
	EXPECT_EQ(body_expr(poly, "SELECT 1"),
			  "ERROR 42804: could not determine actual type of argument declared anyelement");
}

TEST_F(SqlFunctionChecksTest, ResultIsCheckedAgainstTheDeclaredType)
{
	const Oid	i4 = type_oid::int4;
	const Oid	tcrow = row_type(tc_);
	const Oid	f_int = function("f_int", {i4}, i4);
	const Oid	f_void = function("f_void", {}, type_oid::void_);
	const Oid	f_text = function("f_text", {}, type_oid::text);
	const Oid	f_row = function("f_row", {}, tcrow);
	const Oid	f_record = function("f_record", {}, type_oid::record);
	const Oid	f_cstring = function("f_cstring", {}, type_oid::cstring);
	const std::string mismatch_int = "ERROR 42P13: return type mismatch in function declared to return integer\nDETAIL: ";
	const std::string mismatch_row = "ERROR 42P13: return type mismatch in function declared to return tc\nDETAIL: ";

	struct Case
	{
		Oid			fn;
		Oid			rettype;
		const char *body;
		std::string expected;
	};
	const std::vector<Case> cases = {
		{f_int, i4, "SELECT $1", "value"},
		{f_int, i4, "", mismatch_int + "Function's final statement must be SELECT or INSERT/UPDATE/DELETE RETURNING."},
		{f_int, i4, "DELETE FROM tc", mismatch_int + "Function's final statement must be SELECT or INSERT/UPDATE/DELETE RETURNING."},
		{f_void, type_oid::void_, "", "value"},
		{f_void, type_oid::void_, "DELETE FROM tc", "value"},
		{f_int, i4, "SELECT 1, 2", mismatch_int + "Final statement must return exactly one column."},
		{f_int, i4, "SELECT 'x'::text", mismatch_int + "Actual return type is text."},
		/* the last statement decides */
		{f_int, i4, "SELECT 'x'::text; SELECT 2", "value"},
		{f_int, i4, "INSERT INTO tc VALUES (1, 'x') RETURNING a", "value"},
		/* a binary coercion is relabelled; where it is sorted on, the change is reported */
		{f_text, type_oid::text, "SELECT 'x'::varchar", "value"},
		{f_text, type_oid::text, "SELECT 'x'::varchar ORDER BY 1", "value modified"},
		{f_row, tcrow, "SELECT 1, 'x'::text", "row"},
		{f_row, tcrow, "SELECT tc FROM tc", "value"},
		{f_row, tcrow, "SELECT 1", mismatch_row + "Final statement returns too few columns."},
		{f_row, tcrow, "SELECT 1, 'x'::text, 3", mismatch_row + "Final statement returns too many columns."},
		{f_row, tcrow, "SELECT 1, 2", mismatch_row + "Final statement returns integer instead of text at column 2."},
		{f_record, type_oid::record, "SELECT 1, 2, 3", "row"},
		{f_cstring, type_oid::cstring, "SELECT 1",
		 "ERROR 42P13: return type cstring is not supported for SQL functions"},
	};

	for (const Case &c : cases)
		EXPECT_EQ(retval(c.fn, c.rettype, c.body), c.expected) << c.body;
}

TEST_F(SqlFunctionChecksTest, DroppedColumnsOfTheResultRowGetNulls)
{
	const Oid	tdrow = row_type(make_table("tdx", {{"a", type_oid::int4}, {"gone", type_oid::int4},
												   {"c", type_oid::text}}));
	const Oid	f_td = function("f_td", {}, tdrow);

	/* drop the middle column of the function's result type */
	drop_column(get_typ_typrelid(tdrow), 2);

	List	   *queries = NIL;
	JunkFilter *junk = nullptr;

	ASSERT_EQ(retval(f_td, tdrow, "SELECT 1, 'x'::varchar", &queries, &junk), "row");

	/* result rows are made in the row type, the dropped column left null */
	ASSERT_NE(junk, nullptr);
	ASSERT_EQ(junk->clean_desc->natts, 3);
	EXPECT_TRUE(junk->clean_desc->attrs[1]->attisdropped);
	EXPECT_EQ(junk->clean_map[0], 1);
	EXPECT_EQ(junk->clean_map[1], 0);
	EXPECT_EQ(junk->clean_map[2], 3);

	List	   *tlist = static_cast<Query *>(lfirst(list_head(queries)))->targetList;

	ASSERT_EQ(list_length(tlist), 3);

	const auto *first = static_cast<const TargetEntry *>(list_nth(tlist, 0));
	const auto *gone = static_cast<const TargetEntry *>(list_nth(tlist, 1));
	const auto *last = static_cast<const TargetEntry *>(list_nth(tlist, 2));

	EXPECT_EQ(first->resno, 1);
	ASSERT_TRUE(IsA(gone->expr, Const));
	EXPECT_TRUE(reinterpret_cast<const Const *>(gone->expr)->constisnull);
	EXPECT_EQ(gone->resno, 2);
	EXPECT_EQ(last->resno, 3);
	/* varchar relabelled to the column's text */
	ASSERT_TRUE(IsA(last->expr, RelabelType)) << vq_node_text_without_locations(last->expr);
	EXPECT_EQ(reinterpret_cast<const RelabelType *>(last->expr)->resulttype, type_oid::text);

	/* unmodified, the statement's two columns fill the first and last attributes */
	CaughtError e = fails([&] {
		junk = nullptr;
		EXPECT_TRUE(check_sql_fn_retval(f_td, tdrow, analysed_body(f_td, "SELECT 1, 'x'::text"), nullptr, &junk));
	});

	ASSERT_FALSE(e.raised) << vq_analysis_report_text(e);
	ASSERT_NE(junk, nullptr);
	ASSERT_EQ(junk->clean_desc->natts, 3);
	EXPECT_EQ(junk->clean_map[0], 1);
	EXPECT_EQ(junk->clean_map[1], 0);
	EXPECT_EQ(junk->clean_map[2], 2);

	/* columns are counted without the dropped one */
	EXPECT_EQ(retval(f_td, tdrow, "SELECT 1, 2"),
			  "ERROR 42P13: return type mismatch in function declared to return tdx\n"
			  "DETAIL: Final statement returns integer instead of text at column 2.");
}

}							/* namespace */
