/*
 * parse_oper_test.cpp
 *	  Operator resolution over the run's cluster and operators of a test's
 *	  own: infix, prefix and postfix lookups (exact, through an untyped
 *	  operand, through a domain's base type, through candidates), the
 *	  shell and the ambiguity errors, op ANY/ALL (array) with its errors,
 *	  the lookup cache (hits, an uncacheable long search path, and the
 *	  emptying by operator and cast invalidations), the exact lookups of
 *	  the schema commands and the sort and equality operators of a type.
 */
#include "resolution_catalog.h"
#include "resolution_fixture.h"

#include <functional>

#include "catalog/namespace.h"
#include "nodes/nodetags.h"
#include "parser/parse_oper.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/syscache.h"

namespace
{

namespace ty = type_oid;
using namespace resolution;

constexpr Oid kFirstSchema = 60700;	/* fifteen schemas for a long search path */

/* The test's own operators besides the shared ones. */
constexpr Oid kAtInt8 = 60603, kAtNumeric = 60604, kTildeInt8Prefix = 60605, kLaterOperator = 60606;
// This cast and kLaterOperator are not added in SetUp. The invalidation test adds them while the
// cache is filled.
constexpr Oid kLaterCast = 60610;

// Each test runs with the shared domains and operators and with three more that force particular
// paths. A search path changed by set_path is put back in TearDown.
class OperatorResolutionTest : public ResolutionTest
{
protected:
	void SetUp() override
	{
		ResolutionTest::SetUp();
		// A failed ASSERT in the base SetUp only returns from that function, so without this check
		// rows would be added to a catalog that was not set up.
		if (HasFatalFailure())
			return;
		add_resolution_domains();
		add_resolution_operators();

		// No @@@ takes int4, so integer operands must choose between int8 and numeric. The prefix
		// ~~~ exists for int8 alone and has InvalidOid as its left type, which marks a prefix
		// operator.
		const std::vector<VqTestOperatorRow> rows = {
			{kAtInt8, "@@@", 'b', ty::int8, ty::int8, ty::int8, fn_oid::int8pl},
			{kAtNumeric, "@@@", 'b', ty::numeric, ty::numeric, ty::numeric, fn_oid::numeric_add},
			{kTildeInt8Prefix, "~~~", 'l', InvalidOid, ty::int8, ty::int8, fn_oid::int8um},
		};

		for (const VqTestOperatorRow &row : rows)
			vq_test_catalog_add_operator(row);
	}

	void TearDown() override
	{
		// An empty string means set_path was not called. The path is restored before the base
		// class takes its own state down.
		if (!saved_path_.empty())
			SetConfigOption("search_path", saved_path_.c_str(), VQC_USERSET, VQC_S_SESSION);
		ResolutionTest::TearDown();
	}

	void set_path(const std::string &path)
	{
		// Only the first call saves the path, so a test may call set_path several times and still
		// get back the path it started with.
		if (saved_path_.empty())
			saved_path_ = GetConfigOption("search_path", false, false);
		SetConfigOption("search_path", path.c_str(), VQC_USERSET, VQC_S_SESSION);
	}

	/* The OID of an infix or prefix operator by exact types, for the expectations. */
	static Oid exact(const char *name, Oid left, Oid right) { return OpernameGetOprid(name_list({name}), left, right); }

	// A copy is kept because the string GetConfigOption returns belongs to the setting and may be
	// gone once the path is changed.
	std::string saved_path_;
};

/* What an operator expression became: "op N (T)" with its result type, "any N", or the error. */
struct ExprCase
{
	const char *what;
	std::function<Expr *(ParseState *)> build;
	// The expected text is computed by a function because it contains operator OIDs, which have to
	// be looked up in the catalog during the test.
	std::function<std::string()> expected;
};

// The argument types are read from the finished expression, after coercion. For 1 + '2' the text
// ends in "integer integer", which shows that the untyped literal was converted.
std::string
describe(Expr *e)
{
	if (IsA(e, OpExpr))
	{
		OpExpr	   *op = reinterpret_cast<OpExpr *>(e);
		std::string out = "op " + std::to_string(op->opno) + " (" + format_type_be(op->opresulttype) + ")";

		ListElement *lc;

		foreach(lc, op->args)
			out += std::string(" ") + format_type_be(exprType(static_cast<Node *>(lfirst(lc))));
		return out;
	}
	if (IsA(e, ScalarArrayOpExpr))
	{
		// No result type is printed for this node, since ANY and ALL yield boolean; op_text gets
		// an empty result for these cases.
		ScalarArrayOpExpr *op = reinterpret_cast<ScalarArrayOpExpr *>(e);
		std::string out = std::string(op->useOr ? "any " : "all ") + std::to_string(op->opno);

		ListElement *lc;

		foreach(lc, op->args)
			out += std::string(" ") + format_type_be(exprType(static_cast<Node *>(lfirst(lc))));
		return out;
	}
	// Another kind of node gives its tag, so a wrong node shows up as a readable mismatch instead
	// of a bad cast.
	return "node " + std::to_string(nodeTag(e));
}

Node *
int4_array(std::initializer_list<int32> values)
{
	ArrayExpr  *a = makeNode(ArrayExpr);

	// The node is built by hand, so the array type and the element type must agree; the operator
	// lookup reads the array's type from here.
	a->array_typeid = ty::_int4;
	a->element_typeid = ty::int4;
	for (int32 v : values)
		a->elements = lappend(a->elements, int4_const(v));
	// -1 marks an unknown location.
	a->location = -1;
	return reinterpret_cast<Node *>(a);
}

// This must produce exactly the format of describe. An empty result leaves out the parentheses,
// and args starts with its own blank: "any N integer integer[]".
std::string
op_text(const char *kind, Oid opno, const char *result, const char *args)
{
	return std::string(kind) + " " + std::to_string(opno) + (*result ? std::string(" (") + result + ")" : "") + args;
}

TEST_F(OperatorResolutionTest, OperatorExpressions)
{
	// The hint stands between the message and the position in the text from outcome. The cases
	// pass location 7, which is reported as the 1-based position 8.
	const std::string no_match_hint =
		" HINT: No operator matches the given name and argument type(s). You might need to add explicit type casts.";

	const std::vector<ExprCase> cases = {
		{"untyped right operand takes the integer type",
		 [](ParseState *p) { return make_op(p, name_list({"+"}), int4_const(1), unknown_const(p, "2"), 7); },
		 [] { return op_text("op", exact("+", ty::int4, ty::int4), "integer", " integer integer"); }},
		{"text + integer", [](ParseState *p) { return make_op(p, name_list({"+"}), text_const(ty::text, "a"), int4_const(1), 7); },
		 [&] { return "ERROR 42883: operator does not exist: text + integer" + no_match_hint + " AT 8"; }},
		{"domain over text against an untyped literal uses the base type",
		 [](ParseState *p) {
			 // An untyped operand is taken to have the type of the other side. That type is a
			 // domain here, so it is first reduced to its base type, and text = text is found.
			 return make_op(p, name_list({"="}), text_const(kTextDomain, "b"), unknown_const(p, "a"), 7);
		 },
		 [] { return op_text("op", exact("=", ty::text, ty::text), "boolean", " text text"); }},
		{"domain against text through the candidates",
		 [](ParseState *p) { return make_op(p, name_list({"="}), text_const(kTextDomain, "b"), text_const(ty::text, "a"), 7); },
		 [] { return op_text("op", exact("=", ty::text, ty::text), "boolean", " text text"); }},
		{"prefix sees the prefix operator",
		 [](ParseState *p) { return make_op(p, name_list({"!!"}), nullptr, int4_const(1), 7); },
		 [] { return op_text("op", kBangPrefix, "integer", " integer"); }},
		{"postfix sees the postfix operator",
		 [](ParseState *p) { return make_op(p, name_list({"!!"}), int4_const(1), nullptr, 7); },
		 [] { return op_text("op", kBangPostfix, "integer", " integer"); }},
		{"prefix candidate compared by its right operand",
		 [](ParseState *p) { return make_op(p, name_list({"~~~"}), nullptr, int4_const(1), 7); },
		 [] { return op_text("op", kTildeInt8Prefix, "bigint", " bigint"); }},
		{"no postfix of a prefix-only name",
		 [](ParseState *p) { return make_op(p, name_list({"~~~"}), int4_const(1), nullptr, 7); },
		 [&] { return "ERROR 42883: operator does not exist: integer ~~~" + no_match_hint + " AT 8"; }},
		{"no prefix of that type",
		 [](ParseState *p) { return make_op(p, name_list({"!!"}), nullptr, text_const(ty::text, "a"), 7); },
		 [&] { return "ERROR 42883: operator does not exist: !! text" + no_match_hint + " AT 8"; }},
		{"shell operator",
		 [](ParseState *p) { return make_op(p, name_list({"###"}), int4_const(1), int4_const(2), 7); },
		 [] { return std::string("ERROR 42883: operator is only a shell: integer ### integer AT 8"); }},
		{"two equally good candidates",
		 [](ParseState *p) { return make_op(p, name_list({"@@@"}), int4_const(1), int4_const(2), 7); },
		 [] {
			 // int4 converts implicitly to both int8 and numeric, and neither @@@ is closer to the
			 // operands than the other, so the candidates stay tied.
			 return std::string("ERROR 42725: operator is not unique: integer @@@ integer HINT: Could not choose a "
								"best candidate operator. You might need to add explicit type casts. AT 8");
		 }},
		{"qualified by the catalog schema",
		 [](ParseState *p) { return make_op(p, name_list({"vq_catalog", "+"}), int4_const(1), int4_const(2), 7); },
		 [] { return op_text("op", exact("+", ty::int4, ty::int4), "integer", " integer integer"); }},
		{"qualified by a schema without it",
		 [](ParseState *p) { return make_op(p, name_list({"public", "+"}), int4_const(1), int4_const(2), 7); },
		 [&] { return "ERROR 42883: operator does not exist: integer public.+ integer" + no_match_hint + " AT 8"; }},
		{"= ANY of an array",
		 [](ParseState *p) { return make_scalar_array_op(p, name_list({"="}), true, int4_const(1), int4_array({1, 2}), 7); },
		 [] { return op_text("any", exact("=", ty::int4, ty::int4), "", " integer integer[]"); }},
		{"= ALL of an untyped literal",
		 [](ParseState *p) {
			 // The literal is untyped, so the operator is found first, as integer = integer, and
			 // the right side then becomes an array of that operand type: integer[].
			 return make_scalar_array_op(p, name_list({"="}), false, int4_const(1), unknown_const(p, "{1,2}"), 7);
		 },
		 [] { return op_text("all", exact("=", ty::int4, ty::int4), "", " integer integer[]"); }},
		{"ANY of a scalar",
		 [](ParseState *p) { return make_scalar_array_op(p, name_list({"="}), true, int4_const(1), int4_const(1), 7); },
		 [] { return std::string("ERROR 42809: op ANY/ALL (array) requires array on right side AT 8"); }},
		{"ANY with a non-boolean operator",
		 [](ParseState *p) { return make_scalar_array_op(p, name_list({"+"}), true, int4_const(1), int4_array({1}), 7); },
		 [] { return std::string("ERROR 42809: op ANY/ALL (array) requires operator to yield boolean AT 8"); }},
		{"ANY with a shell",
		 [](ParseState *p) { return make_scalar_array_op(p, name_list({"###"}), true, int4_const(1), int4_array({1}), 7); },
		 [] { return std::string("ERROR 42883: operator is only a shell: integer ### integer AT 8"); }},
	};

	for (const ExprCase &c : cases)
	{
		std::string got;
		// outcome returns an empty string when nothing was raised. On an error got stays empty and
		// the error text is compared instead.
		const std::string err = outcome([&] { got = describe(c.build(pstate_)); });

		EXPECT_EQ(err.empty() ? got : err, c.expected()) << c.what;
	}
}

TEST_F(OperatorResolutionTest, RepeatedLookupsHitTheCache)
{
	const Oid	plus = exact("+", ty::int4, ty::int4);

	// This lookup makes sure the entry exists, whatever earlier tests left in the cache. The
	// counters are read after it, so they measure the second lookup alone. The tuple returned is a
	// reference into the system cache and must be released.
	ReleaseSysCache(oper(pstate_, name_list({"+"}), ty::int4, ty::int4, false, -1));

	const int32 entries = vq_operator_cache_entries();
	const uint64 hits = vq_operator_cache_hits();
	HeapTuple	tup = oper(pstate_, name_list({"+"}), ty::int4, ty::int4, false, -1);

	ASSERT_NE(tup, nullptr);
	EXPECT_EQ(oprid(tup), plus);
	// A hit has to give the same complete operator row as a full search, so the function is
	// checked along with the OID.
	EXPECT_EQ(oprfuncid(tup), fn_oid::int4pl);
	ReleaseSysCache(tup);
	EXPECT_EQ(vq_operator_cache_hits(), hits + 1);
	EXPECT_EQ(vq_operator_cache_entries(), entries);

	/* A failed lookup leaves the cache as it was. */
	EXPECT_EQ(oper(pstate_, name_list({"+"}), ty::text, ty::int4, true, -1), nullptr);
	// With the no-error argument true, the missing text + integer returns null. No negative entry
	// is stored, so an operator created later is not hidden by an old failure.
	EXPECT_EQ(vq_operator_cache_entries(), entries);

	/* Another search path is another key. */
	set_path("vq_catalog");
	// The same operator is found, but the schemas of the path are part of the key. The lookup
	// therefore misses, adds one entry and leaves the hit count alone.
	ReleaseSysCache(oper(pstate_, name_list({"+"}), ty::int4, ty::int4, false, -1));
	EXPECT_EQ(vq_operator_cache_entries(), entries + 1);
	EXPECT_EQ(vq_operator_cache_hits(), hits + 1);
}

TEST_F(OperatorResolutionTest, SeventeenSchemasResolveButCacheNothing)
{
	/* The catalog schema named first, so that it is not added in front again; public holds !!. */
	std::string path = "vq_catalog, public";

	// Fifteen schemas after the two already named make 17, one more than a cache key can hold.
	for (int i = 0; i < 15; i++)
	{
		const std::string name = "vq_path" + std::to_string(i);

		// The schemas have to exist, because names without a schema would drop out of the resolved
		// path and shorten it.
		vq_test_catalog_add_namespace(kFirstSchema + i, name);
		path += ", " + name;
	}
	set_path(path);
	Oid			slots[32];

	// The array has room for 32, so the count is not cut off. If it were not 17, the checks below
	// would prove nothing.
	ASSERT_EQ(fetch_search_path_array(slots, 32), 17);

	const int32 entries = vq_operator_cache_entries();
	const uint64 hits = vq_operator_cache_hits();

	// Two rounds are needed: if the first had stored an entry, the second would count a hit.
	for (int round = 0; round < 2; round++)
	{
		HeapTuple	tup = oper(pstate_, name_list({"-"}), ty::int4, ty::int4, false, -1);

		ASSERT_NE(tup, nullptr);
		EXPECT_EQ(oprid(tup), exact("-", ty::int4, ty::int4));
		ReleaseSysCache(tup);
		// Prefix lookups have a function of their own but share the cache, so the limit on the
		// path has to hold for them as well.
		tup = left_oper(pstate_, name_list({"!!"}), ty::int4, false, -1);
		ASSERT_NE(tup, nullptr);
		EXPECT_EQ(oprid(tup), kBangPrefix);
		ReleaseSysCache(tup);
	}
	// The operators are resolved correctly in both rounds, yet neither counter moves: without a
	// key the cache is neither read nor written.
	EXPECT_EQ(vq_operator_cache_entries(), entries);
	EXPECT_EQ(vq_operator_cache_hits(), hits);

	/* Sixteen schemas still make a key. */
	path = "vq_catalog, public";
	// Fourteen added schemas and the first two make 16, the longest path that still fits the key.
	for (int i = 0; i < 14; i++)
		path += ", vq_path" + std::to_string(i);
	set_path(path);
	ASSERT_EQ(fetch_search_path_array(slots, 32), 16);
	ReleaseSysCache(oper(pstate_, name_list({"-"}), ty::int4, ty::int4, false, -1));
	// The count is still compared with the one taken before the rounds, so the single new entry
	// comes from the 16-schema lookup.
	EXPECT_EQ(vq_operator_cache_entries(), entries + 1);
}

struct InvalidationCase
{
	const char *what;
	std::function<void()> invalidate;
};

TEST_F(OperatorResolutionTest, OperatorAndCastInvalidationsEmptyTheCache)
{
	const std::vector<InvalidationCase> cases = {
		{"a new operator",
		 [] { vq_test_catalog_add_operator({kLaterOperator, "%%%", 'b', ty::int4, ty::int4, ty::int4, fn_oid::int4pl}); }},
		{"a new cast", [] { vq_test_catalog_add_cast(kLaterCast, kTextDomain, ty::int4, InvalidOid, 'e', 'i'); }},
	};

	for (const InvalidationCase &c : cases)
	{
		// One infix and one prefix lookup give two different entries. In the second case the *
		// entry is left from the first, so this call hits and only !! is added.
		ReleaseSysCache(oper(pstate_, name_list({"*"}), ty::int4, ty::int4, false, -1));
		ReleaseSysCache(left_oper(pstate_, name_list({"!!"}), ty::int4, false, -1));
		// At least two, not exactly two, because lookups of earlier tests may still be in the
		// cache.
		ASSERT_GE(vq_operator_cache_entries(), 2) << c.what;

		c.invalidate();
		// The whole cache is emptied, although neither the new operator nor the new cast concerns
		// * or !!. A new operator or cast can change which candidate wins, so entries are not
		// examined one by one.
		EXPECT_EQ(vq_operator_cache_entries(), 0) << c.what;

		const uint64 hits = vq_operator_cache_hits();
		HeapTuple	tup = oper(pstate_, name_list({"*"}), ty::int4, ty::int4, false, -1);

		ASSERT_NE(tup, nullptr) << c.what;
		EXPECT_EQ(oprid(tup), exact("*", ty::int4, ty::int4)) << c.what;
		ReleaseSysCache(tup);
		// An unchanged hit count shows that the operator was searched again, and the one entry now
		// present is the one this search stored.
		EXPECT_EQ(vq_operator_cache_hits(), hits) << c.what;
		EXPECT_EQ(vq_operator_cache_entries(), 1) << c.what;
	}
}

TEST_F(OperatorResolutionTest, ExactLookupsAndCompatibleOperators)
{
	const TypeName *int4_name = makeTypeName(pstrdup("int4"));

	// InvalidOid on the left asks for the prefix operator and on the right for the postfix one;
	// both !! operators take int4, so only the side tells them apart.
	EXPECT_EQ(LookupOperName(pstate_, name_list({"!!"}), InvalidOid, ty::int4, false, 7), kBangPrefix);
	EXPECT_EQ(LookupOperName(pstate_, name_list({"!!"}), ty::int4, InvalidOid, false, 7), kBangPostfix);
	// The exact lookup does no coercion: ~~~ exists for int8 only, so int4 finds nothing, whereas
	// make_op converts the operand and uses it.
	EXPECT_EQ(LookupOperName(pstate_, name_list({"~~~"}), InvalidOid, ty::int4, true, 7), InvalidOid);
	// A null TypeName plays the same part as InvalidOid in the call by OIDs.
	EXPECT_EQ(LookupOperNameTypeNames(pstate_, name_list({"!!"}), nullptr, const_cast<TypeName *>(int4_name), false, 7),
			  kBangPrefix);

	// These messages carry no hint about casts, unlike those of make_op. In the last case an
	// operator is found for integer = unknown, but the literal would need a real conversion, which
	// compatible_oper does not accept.
	const std::vector<std::pair<std::function<void()>, std::string>> errors = {
		{[&] { (void) LookupOperName(pstate_, name_list({"!!"}), InvalidOid, ty::bool_, false, 7); },
		 "ERROR 42883: operator does not exist: !! boolean AT 8"},
		{[&] { (void) LookupOperName(pstate_, name_list({"!!"}), ty::int8, InvalidOid, false, 7); },
		 "ERROR 42883: operator does not exist: bigint !!"
		 " AT 8"},
		{[&] { (void) LookupOperName(pstate_, name_list({"="}), ty::int4, ty::bool_, false, 7); },
		 "ERROR 42883: operator does not exist: integer = boolean AT 8"},
		{[&] { (void) compatible_oper(pstate_, name_list({"="}), ty::int4, ty::unknown, false, 7); },
		 "ERROR 42883: operator requires run-time type coercion: integer = unknown AT 8"},
	};

	for (const auto &[fn, expected] : errors)
		EXPECT_EQ(outcome(fn), expected);

	EXPECT_EQ(compatible_oper_opid(name_list({"="}), ty::int4, ty::int4, false), exact("=", ty::int4, ty::int4));
	// With the no-error argument true, the operator that needs a run-time conversion is reported
	// as InvalidOid instead of an error.
	EXPECT_EQ(compatible_oper_opid(name_list({"="}), ty::int4, ty::unknown, true), InvalidOid);
	/* A domain is binary-coercible to its base type. */
	EXPECT_EQ(compatible_oper_opid(name_list({"="}), kTextDomain, ty::text, false), exact("=", ty::text, ty::text));
}

TEST_F(OperatorResolutionTest, SortAndGroupOperators)
{
	// The results start at 1 so that an output the function did not write cannot pass for
	// InvalidOid.
	Oid			lt = 1;
	Oid			eq = 1;
	Oid			gt = 1;
	bool		hashable = false;

	// The three flags say which of less-than, equality and greater-than must exist. A missing one
	// that is flagged raises an error.
	get_sort_group_operators(ty::int4, true, true, true, &lt, &eq, &gt, &hashable);
	EXPECT_EQ(lt, exact("<", ty::int4, ty::int4));
	EXPECT_EQ(eq, exact("=", ty::int4, ty::int4));
	EXPECT_EQ(gt, exact(">", ty::int4, ty::int4));
	EXPECT_TRUE(hashable);

	/* An operator the type lacks but the caller does not need comes back as 0. */
	get_sort_group_operators(ty::xml, false, false, false, &lt, nullptr, nullptr, nullptr);
	// Outputs the caller does not want may be null, and with all flags false the missing operator
	// is no error.
	EXPECT_EQ(lt, InvalidOid);

	// The ordering operator is asked for first here, and its error comes with a hint; the equality
	// error below has none.
	EXPECT_EQ(outcome([&] { get_sort_group_operators(ty::xml, true, false, false, &lt, &eq, &gt, nullptr); }),
			  "ERROR 42883: could not identify an ordering operator for type xml HINT: Use an explicit ordering "
			  "operator or modify the query.");
	EXPECT_EQ(outcome([&] { get_sort_group_operators(ty::xml, false, true, false, &lt, &eq, &gt, nullptr); }),
			  "ERROR 42883: could not identify an equality operator for type xml");
}

}								/* namespace */
