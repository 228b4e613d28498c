/*
 * resolution_sql_test.cpp
 *	  Function and operator resolution as SQL sees it, through the analysis
 *	  harness: case tables of statements and what they analyse to (the
 *	  telling part of the tree) or the error report, over the harness's
 *	  tables and functions and operators of the test's own; and the
 *	  operator lookup cache under a long search path and after an
 *	  invalidation.
 */
#include "resolution_catalog.h"
#include "vq_analysis_harness.h"

#include <string>
#include <vector>

#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "parser/parse_oper.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"

namespace
{

namespace ty = type_oid;
using namespace resolution;

/* The test's own objects besides the shared ones. */
constexpr Oid kColumnA = 60513;
// Kept apart from the shared operators because the last test adds it halfway through, to see what
// a new operator does to the cache.
constexpr Oid kLaterOperator = 60607;
// The first of fifteen consecutive OIDs: schema vq_long0 takes this one and vq_long14 takes 60884,
// so no other test object may use that range.
constexpr Oid kFirstSchema = 60870;

// Looks an operator up by its bare name and exact operand types, so that the expectations need not
// spell out the OID of a built-in operator. InvalidOid on one side would ask for a prefix or
// postfix operator.
Oid
operator_oid(const char *name, Oid left, Oid right)
{
	return OpernameGetOprid(lappend(NIL, makeString(const_cast<char *>(name))), left, right);
}

/* A statement and what its analysis must show: a part of the tree, or the whole error report. */
struct SqlCase
{
	// A string and not a char pointer, because some statements are built at run time by
	// call_with_ones.
	std::string sql;
	std::string expected;
};

// Sets up the tables, domains, functions and operators once for each test, then compares the text
// that analyze returns with what a case expects.
class ResolutionSqlTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		// A fatal failure in the base set-up returns from that function alone, so it has to be
		// tested here before anything is added to the catalog.
		if (HasFatalFailure())
			return;
		// The order matters: table dt has a column of the text domain, so the domains come before
		// it, and the function a takes the row type of t2, so the case tables must exist before
		// that is looked up.
		make_case_tables();
		add_resolution_domains();
		add_resolution_functions();
		add_resolution_operators();
		(void) make_table("dt", {{"d", kTextDomain}});
		/* a function named like t2's first column, taking t2's row */
		vq_test_catalog_add_function({.oid = kColumnA, .name = "a", .lang = kInternal,
									  .argtypes = {row_type(get_relname_relid("t2", kPublic))}, .rettype = ty::int4});
	}

	// The comparisons are not fatal, so one wrong case does not hide the ones after it.
	void check(const std::vector<SqlCase> &cases)
	{
		for (const SqlCase &c : cases)
		{
			const std::string got = analyze(c.sql.c_str());

			// Searching backwards from position 0 can match only at the start, so this asks
			// whether the expected text begins with "ERROR ". That prefix alone decides between
			// the two comparisons.
			if (c.expected.rfind("ERROR ", 0) == 0)
			{
				EXPECT_EQ(got, c.expected) << c.sql;
			}
			else
			{
				// A part of the tree is enough here, as the full text holds fields the case is not
				// about. An unexpected error fails too, because its report does not contain the
				// wanted node.
				EXPECT_NE(got.find(c.expected), std::string::npos)
					<< c.sql << "\n  got: " << got << "\n  wanted: " << c.expected;
			}
		}
	}

	// The space at the end closes the number, so that an OID cannot match as the leading digits of
	// a longer one.
	static std::string funcid(Oid oid) { return "{FUNCEXPR :funcid " + std::to_string(oid) + " "; }
};

// Builds a call with count integer arguments: a name f and a count of 3 give "SELECT f(1, 1, 1)",
// and a count of 0 gives "SELECT f()".
std::string
call_with_ones(const char *name, int count)
{
	std::string sql = std::string("SELECT ") + name + "(";

	for (int i = 0; i < count; i++)
		sql += i ? ", 1" : "1";
	return sql + ")";
}

// Starts with its own line break because the report puts the hint between the message and the
// position, and the cases append it to the message directly.
const char *const kNoFunctionHint =
	"\nHINT: No function matches the given name and argument types. You might need to add explicit type casts.";
const char *const kNoOperatorHint =
	"\nHINT: No operator matches the given name and argument type(s). You might need to add explicit type casts.";

TEST_F(ResolutionSqlTest, FunctionCalls)
{
	// A smallint converts to either int4 or int8, so vq_pick finds no best candidate, while vq_one
	// has just one that fits. Positions count from one: a call straight after "SELECT " is at 8.
	// The argument limit is checked after defaults are added, so vq_many fails with 99 arguments
	// as well: 99 plus its 2 defaults make 101, over the limit of 100.
	check({
		/* winner, ambiguous or missing */
		{"SELECT vq_pick(1, 'x')", funcid(kPickInt4)},
		{"SELECT vq_pick(1::int2, 'x')",
		 "ERROR 42725: function vq_pick(smallint, unknown) is not unique\nHINT: Could not choose a best candidate "
		 "function. You might need to add explicit type casts.\nPOSITION: 8"},
		{"SELECT vq_one('x')", funcid(kOneText)},
		{"SELECT vq_one(1::int2)", funcid(kOneInt4)},
		{"SELECT vq_one(1, 2)", std::string("ERROR 42883: function vq_one(integer, integer) does not exist") +
			 kNoFunctionHint + "\nPOSITION: 8"},
		{"SELECT nosuchfn(1)", std::string("ERROR 42883: function nosuchfn(integer) does not exist") + kNoFunctionHint +
			 "\nPOSITION: 8"},
		{"SELECT 1, nosuchfn(1)", std::string("ERROR 42883: function nosuchfn(integer) does not exist") +
			 kNoFunctionHint + "\nPOSITION: 11"},
		/* field selection before a function of the same name */
		{"SELECT a(t2) FROM t2", "{VAR :varno 1 :varattno 1 :vartype 23 "},
		{"SELECT a(r) FROM tr", "{FIELDSELECT :arg {VAR :varno 1 :varattno 2 "},
		{"SELECT public.a(t2) FROM t2", funcid(kColumnA)},
		{"SELECT b(t2) FROM t2", "{VAR :varno 1 :varattno 2 :vartype 25 "},
		{"SELECT a(t2, 1) FROM t2", std::string("ERROR 42883: function a(t2, integer) does not exist") +
			 kNoFunctionHint + "\nPOSITION: 8"},
		/* coercions written as calls */
		{"SELECT text('a'::varchar)", "{RELABELTYPE :arg {CONST :consttype 1043 "},
		{"SELECT int4('12')", "{CONST :consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true "
							  ":constisnull false :constvalue 4 [ 12 0 0 0 0 0 0 0 ]}"},
		{"SELECT text(t2) FROM t2", std::string("ERROR 42883: function text(t2) does not exist") + kNoFunctionHint +
			 "\nPOSITION: 8"},
		/* variadic folding */
		{"SELECT vq_var(1, 2, 3)", ":funcvariadic true :funcformat 0 :funccollid 0 :inputcollid 0 :args ({ARRAY "
								   ":array_typeid 1007 :array_collid 0 :element_typeid 23 :elements ({CONST"},
		{"SELECT vq_var(VARIADIC ARRAY[1, 2])", ":funcvariadic true :funcformat 0 :funccollid 0 :inputcollid 0 "
												":args ({ARRAY :array_typeid 1007"},
		{"SELECT vq_anyv(1, 2)", funcid(kVariadicAny) + ":funcresulttype 23 :funcretset false :funcvariadic false "
							   ":funcformat 0 :funccollid 0 :inputcollid 0 :args ({CONST :consttype 23 "},
		/* named and defaulted arguments */
		{"SELECT vq_def(1)", funcid(kDefaults)},
		{"SELECT vq_def(1, c := 5)", "{NAMEDARGEXPR :arg {CONST :consttype 23 :consttypmod -1 :constcollid 0 "
									 ":constlen 4 :constbyval true :constisnull false :constvalue 4 [ 5 0 0 0 0 0 0 0 "
									 "]} :name c :argnumber 2}"},
		{"SELECT vq_def(a := 1, a := 2)", "ERROR 42601: argument name \"a\" used more than once\nPOSITION: 23"},
		{"SELECT vq_def(a := 1, 2)", "ERROR 42601: positional argument cannot follow named argument\nPOSITION: 23"},
		{"SELECT vq_def(z := 1)", std::string("ERROR 42883: function vq_def(z := integer) does not exist") +
			 kNoFunctionHint + "\nPOSITION: 8"},
		/* argument limits */
		{call_with_ones("vq_many", 101), "ERROR 54023: cannot pass more than 100 arguments to a function\nPOSITION: 8"},
		{call_with_ones("vq_many", 99), "ERROR 54023: cannot pass more than 100 arguments to a function\nPOSITION: 8"},
		/* aggregates and window functions */
		{"SELECT count()", "ERROR 42809: count(*) must be used to call a parameterless aggregate function\nPOSITION: 8"},
		{"SELECT vq_none(*)", "ERROR 42809: vq_none(*) specified, but vq_none is not an aggregate function\nPOSITION: 8"},
		{"SELECT vq_one(DISTINCT 1)",
		 "ERROR 42809: DISTINCT specified, but vq_one is not an aggregate function\nPOSITION: 8"},
		{"SELECT vq_win(1)", "ERROR 42809: window function call requires an OVER clause\nPOSITION: 8"},
		/* an aggregate with OVER is a window function over the level's first window */
		{"SELECT count(1) OVER ()",
		 "({TARGETENTRY :expr {WINDOWFUNC :winfnoid 2147 :wintype 20 :wincollid 0 :inputcollid 0 :args ({CONST "
		 ":consttype 23 :consttypmod -1 :constcollid 0 :constlen 4 :constbyval true :constisnull false :constvalue 4 "
		 "[ 1 0 0 0 0 0 0 0 ]}) :winref 1 :winstar false :winagg true} :resno 1 :resname count :ressortgroupref 0 "
		 ":resorigtbl 0 :resorigcol 0 :resjunk false})"},
		{"SELECT count() OVER ()",
		 "ERROR 42809: count(*) must be used to call a parameterless aggregate function\nPOSITION: 8"},
	});
}

TEST_F(ResolutionSqlTest, AVoidParameterIsDropped)
{
	// The void parameter leaves the argument list before the lookup, so the call matches vq_none,
	// which takes no arguments, and the tree shows an empty list as "<>".
	EXPECT_NE(analyze_fixed("SELECT vq_none($1)", {ty::void_}).find(funcid(kNone) + ":funcresulttype 23 :funcretset "
																	   "false :funcvariadic false :funcformat 0 "
																	   ":funccollid 0 :inputcollid 0 :args <>"),
			  std::string::npos);
	// The same removal shows in the error: the message names vq_one() with no argument types, and
	// neither one-argument candidate matches.
	EXPECT_EQ(analyze_fixed("SELECT vq_one($1)", {ty::void_}),
			  std::string("ERROR 42883: function vq_one() does not exist") + kNoFunctionHint + "\nPOSITION: 8");
}

TEST_F(ResolutionSqlTest, OperatorExpressions)
{
	// Ties the operator, its function and its result type together, so the case fails if the
	// quoted '2' is taken as anything but an integer.
	const std::string plus = ":opno " + std::to_string(operator_oid("+", ty::int4, ty::int4)) + " :opfuncid " +
		std::to_string(fn_oid::int4pl) + " :opresulttype 23 ";
	// The left operand of this case is a column of the text domain. Resolution has to look through
	// the domain to its base type and pick the equality of two texts.
	const std::string text_eq = ":opno " + std::to_string(operator_oid("=", ty::text, ty::text)) + " ";

	// Both !! operators share a name and are told apart by the side that has no operand. The ###
	// operator is found but has no function, so its error differs from that of a missing operator.
	// Positions point at the operator, not at the expression: + in "'a'::text + 1" is at 18.
	check({
		{"SELECT 1 + '2'", plus},
		{"SELECT 'a'::text + 1", std::string("ERROR 42883: operator does not exist: text + integer") + kNoOperatorHint +
			 "\nPOSITION: 18"},
		{"SELECT d = 'a' FROM dt", text_eq},
		{"SELECT !! 1", "{OPEXPR :opno " + std::to_string(kBangPrefix) + " "},
		{"SELECT 1 !!", "{OPEXPR :opno " + std::to_string(kBangPostfix) + " "},
		{"SELECT !! 'a'::text", std::string("ERROR 42883: operator does not exist: !! text") + kNoOperatorHint +
			 "\nPOSITION: 8"},
		{"SELECT 1 ### 2", "ERROR 42883: operator is only a shell: integer ### integer\nPOSITION: 10"},
		{"SELECT 1 = ANY(ARRAY[1, 2])", "{SCALARARRAYOPEXPR :opno " + std::to_string(operator_oid("=", ty::int4, ty::int4)) +
			 " :opfuncid " + std::to_string(fn_oid::int4eq) + " :useOr true "},
		{"SELECT 1 = ALL('{1,2}')", ":useOr false "},
		{"SELECT 1 = ANY(1)", "ERROR 42809: op ANY/ALL (array) requires array on right side\nPOSITION: 10"},
		{"SELECT 1 + ANY(ARRAY[1])", "ERROR 42809: op ANY/ALL (array) requires operator to yield boolean\nPOSITION: 10"},
	});
}

TEST_F(ResolutionSqlTest, LongSearchPathResolvesButCachesNothing)
{
	/* The catalog schema named first so that it is not added again: seventeen schemas in all. */
	std::string path = "vq_catalog, public";

	for (int i = 0; i < 15; i++)
	{
		const std::string name = "vq_long" + std::to_string(i);

		vq_test_catalog_add_namespace(kFirstSchema + i, name);
		path += ", " + name;
	}
	SetConfigOption("search_path", path.c_str(), VQC_USERSET, VQC_S_SESSION);

	// Baselines, so that entries and hits left by earlier lookups do not disturb the comparisons
	// below.
	const int32 entries = vq_operator_cache_entries();
	const uint64 hits = vq_operator_cache_hits();
	const std::string minus = "{OPEXPR :opno " + std::to_string(operator_oid("-", ty::int4, ty::int4)) + " ";

	// The second round repeats the same two statements. Had the first stored anything, the entry
	// count would have grown and this round would have added hits.
	for (int round = 0; round < 2; round++)
	{
		EXPECT_NE(analyze("SELECT 2 - 1").find(minus), std::string::npos);
		EXPECT_NE(analyze("SELECT !! 1").find("{OPEXPR :opno " + std::to_string(kBangPrefix) + " "), std::string::npos);
	}
	EXPECT_EQ(vq_operator_cache_entries(), entries);
	EXPECT_EQ(vq_operator_cache_hits(), hits);

	/* One schema fewer and the same statement is cached, then found there. */
	path = "vq_catalog, public";
	// Two named schemas and fourteen more make sixteen, the longest path this test expects to be
	// cached; the seventeen above were one too many.
	for (int i = 0; i < 14; i++)
		path += ", vq_long" + std::to_string(i);
	SetConfigOption("search_path", path.c_str(), VQC_USERSET, VQC_S_SESSION);
	EXPECT_NE(analyze("SELECT 2 - 1").find(minus), std::string::npos);
	// One entry more than the baseline after the first analysis, then one more hit after the
	// second: the entry was stored once and then used.
	EXPECT_EQ(vq_operator_cache_entries(), entries + 1);
	EXPECT_NE(analyze("SELECT 2 - 1").find(minus), std::string::npos);
	EXPECT_EQ(vq_operator_cache_hits(), hits + 1);
}

TEST_F(ResolutionSqlTest, ANewOperatorEmptiesTheCacheAndTheNextLookupMisses)
{
	EXPECT_NE(analyze("SELECT 2 * 3").find("{OPEXPR"), std::string::npos);
	EXPECT_NE(analyze("SELECT 2 * 3").find("{OPEXPR"), std::string::npos);
	// Without an entry to lose, the check for an empty cache below would pass without proving
	// anything.
	ASSERT_GE(vq_operator_cache_entries(), 1);

	// The new operator has nothing to do with the cached multiplication, yet the count must drop
	// to zero: adding an operator clears the whole cache and not just entries of the same name.
	vq_test_catalog_add_operator({kLaterOperator, "%%%", 'b', ty::int4, ty::int4, ty::int4, fn_oid::int4pl});
	EXPECT_EQ(vq_operator_cache_entries(), 0);

	// Read after the cache was emptied, so that an unchanged count shows the next lookup missed,
	// and the single entry afterwards shows that it was stored again.
	const uint64 hits = vq_operator_cache_hits();

	EXPECT_NE(analyze("SELECT 2 * 3").find("{OPEXPR"), std::string::npos);
	EXPECT_EQ(vq_operator_cache_hits(), hits);
	EXPECT_EQ(vq_operator_cache_entries(), 1);
	/* and the new operator is found */
	EXPECT_NE(analyze("SELECT 2 %%% 3").find("{OPEXPR :opno " + std::to_string(kLaterOperator) + " "),
			  std::string::npos);
}

}								/* namespace */
