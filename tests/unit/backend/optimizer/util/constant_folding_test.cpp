/*
 * constant_folding_test.cpp
 *	  Constant folding and function-call simplification over expressions
 *	  that statement analysis made from SQL: each folded input is compared
 *	  with the analysed tree of the expression it must become.
 */
#include "clause_support.h"
#include "vq_test_acl.h"

#include <string>
#include <vector>

#include "catalog/objectaccess.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "utils/fmgroids.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "nodes/params.h"
#include "optimizer/clauses.h"
#include "optimizer/plan_references.h"
#include "parser/analyze.h"
#include "parser/parser.h"

namespace
{

// Runs eval_const_expressions, and in the last test also estimate_expression_value, on expressions
// written as SQL over the table tf. The fixture's expr_of turns such text into an analysed tree
// and text_of turns a tree into comparable text, so a test needs no hand-built nodes apart from
// parameters. Calls that may raise an error run inside fails, which hands the error back as a
// CaughtError. Tests that change process-wide state, the interrupt flags or the access hook, put
// it back before their first assertion, because a failed ASSERT leaves the test at once.
constexpr Oid kNamedFn = 45900;		/* vq_fold_named(p int4, q int4 = 10, r int4 = 20) */

class ConstantFoldingTest : public ClauseTest
{
protected:
	void SetUp() override
	{
		ClauseTest::SetUp();
		// A fatal failure in the base SetUp returns only from that function, so it has to be
		// tested here before the catalog is used.
		if (HasFatalFailure())
			return;
		make_table("tf", {{"x", type_oid::bool_}, {"y", type_oid::bool_}, {"a", type_oid::int4},
						  {"b", type_oid::int4}});

		List	   *defaults = list_of({int4const(10), int4const(20)});

		defaults_text_ = nodeToString(defaults);
		VqTestFunctionRow row{.oid = kNamedFn, .name = "vq_fold_named", .lang = 12,
							  .argtypes = {type_oid::int4, type_oid::int4, type_oid::int4},
							  .rettype = type_oid::int4, .src = "int4pl"};

		row.names = {"p", "q", "r"};
		// The two defaults belong to the last two arguments: q takes 10 and r takes 20, while p
		// must be given in each call.
		row.ndefaults = 2;
		row.defaults = defaults_text_.c_str();
		vq_test_catalog_add_function(row);
	}

	/* The first select-list expression of SELECT <expr> FROM tf. */
	Node	   *expr_of(const std::string &expr)
	{
		// Only the first target entry is returned, so a comma at the top level of expr would
		// silently drop what follows it.
		std::string sql = "SELECT " + expr + " FROM tf";
		List	   *stmts = raw_parser(sql.c_str());
		Query	   *q = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql.c_str(),
									  nullptr, 0);

		return reinterpret_cast<Node *>(static_cast<TargetEntry *>(lfirst(list_head(q->targetList)))->expr);
	}

	/* The node text with operator functions filled in, locations removed. */
	static std::string text_of(Node *node)
	{
		// This changes the given tree itself. A test that checks that its input was left alone
		// must therefore take the plain node text instead.
		fix_opfuncids(node);
		return vq_node_text_without_locations(node);
	}

	// A member rather than a local of SetUp, so that the pointer put in row.defaults stays valid
	// for the whole test.
	std::string defaults_text_;
};

TEST_F(ConstantFoldingTest, FoldsToTheExpectedTree)
{
	struct Case
	{
		const char *input;
		const char *expected;
	};
	// The expected side is analysed but never folded, so it must be written in its final form. In
	// COALESCE(NULL, a, 5, b) the null is dropped, a stays because its value is unknown, and 5
	// ends the list since b can no longer be reached. x AND NULL stays, being false or null
	// depending on x. vq_fold_named(1, 2) gets its default 20 and yet remains a call with three
	// constants, because the function is volatile.
	const Case	cases[] = {
		{"1 + 2 * 3", "7"},
		{"a + NULL", "NULL::int4"},
		{"a < NULL", "NULL::bool"},
		{"x OR true", "true"},
		{"x OR false", "x"},
		{"x AND true AND y", "x AND y"},
		{"x AND NULL", "x AND NULL::bool"},
		{"x AND false", "false"},
		{"NOT (a = 1)", "a <> 1"},
		{"NOT true", "false"},
		{"NOT (NOT x)", "x"},
		{"CASE 2 WHEN 2 THEN 1 ELSE 0 END", "1"},
		{"CASE WHEN false THEN 1 ELSE a END", "a"},
		{"CASE WHEN x THEN 1 WHEN true THEN 2 ELSE 3 END", "CASE WHEN x THEN 1 ELSE 2 END"},
		{"CASE WHEN NULL THEN a WHEN y THEN b END", "CASE WHEN y THEN b END"},
		{"COALESCE(NULL, a, 5, b)", "COALESCE(a, 5)"},
		{"COALESCE(NULL, 5, a)", "5"},
		{"COALESCE(NULL::int4, NULL)", "NULL::int4"},
		{"ROW(1, a) IS NULL", "false"},
		{"ROW(NULL, a) IS NULL", "a IS NULL"},
		{"ROW(1, 2) IS NOT NULL", "true"},
		{"1 IS DISTINCT FROM NULL", "true"},
		{"NULL::int4 IS DISTINCT FROM NULL", "false"},
		{"1 IS DISTINCT FROM 2", "true"},
		{"3 IS DISTINCT FROM 3", "false"},
		{"x = true", "x"},
		{"false <> x", "x"},
		{"false = x", "NOT x"},
		{"true <> x", "NOT x"},
		{"(1 < 2) IS TRUE", "true"},
		{"NULL::bool IS NOT TRUE", "true"},
		{"NULL::bool IS FALSE", "false"},
		{"NULL::bool IS UNKNOWN", "true"},
		{"(1 > 2) IS NOT FALSE", "false"},
		{"5 IS NULL", "false"},
		{"NULL::int4 IS NOT NULL", "false"},
		{"ARRAY[1, 1 + 1]", "'{1,2}'::int4[]"},
		{"ARRAY[1, a]", "ARRAY[1, a]"},
		/* evaluated by the executor: nested arrays and array coercions too */
		{"ARRAY[[1, 2], [3, 1 + 3]]", "'{{1,2},{3,4}}'::int4[]"},
		{"ARRAY[1, 2]::int8[]", "'{1,2}'::int8[]"},
		{"a = 1 + 1 OR b IS NULL", "a = 2 OR b IS NULL"},
		{"vq_fold_named(r := a, p := 2)", "vq_fold_named(2, 10, a)"},
		{"vq_fold_named(a)", "vq_fold_named(a, 10, 20)"},
		{"vq_fold_named(1, 2)", "vq_fold_named(1, 2, 20)"},
	};

	for (const Case &c : cases)
	{
		std::string got;
		std::string expected;
		// Both sides are built inside fails because analysis can raise an error as well as
		// folding.
		CaughtError e = fails([&] {
			got = text_of(eval_const_expressions(nullptr, expr_of(c.input)));
			expected = text_of(expr_of(c.expected));
		});

		ASSERT_FALSE(e.raised) << c.input << ": " << vq_analysis_report_text(e);
		EXPECT_EQ(got, expected) << c.input;
	}
}

TEST_F(ConstantFoldingTest, NestedOrIsFlattenedAndInputKept)
{
	Node	   *input = expr_of("x OR (y OR (a = 1 OR b = 2))");
	// Taken before folding, to show afterwards that the caller's tree was not modified.
	std::string before = vq_node_text_without_locations(input);
	Node	   *folded = eval_const_expressions(nullptr, input);

	ASSERT_TRUE(or_clause(folded));
	// Three nested ORs become one with the arguments x, y, a = 1 and b = 2.
	EXPECT_EQ(list_length(reinterpret_cast<BoolExpr *>(folded)->args), 4);
	EXPECT_EQ(vq_node_text_without_locations(input), before);
}

TEST_F(ConstantFoldingTest, ErrorsOfFoldedCallsPropagate)
{
	// The column a keeps the sum from being constant, but 1 / 0 is constant by itself and is
	// evaluated during folding.
	CaughtError e = fails([&] { eval_const_expressions(nullptr, expr_of("a + 1 / 0")); });

	ASSERT_TRUE(e.raised);
	EXPECT_EQ(vq_analysis_report_text(e).substr(0, 12), "ERROR 22012:");
}

/* Folding a long list answers a cancel pending meanwhile with the cancel's error. */
TEST_F(ConstantFoldingTest, FoldingAnswersACancel)
{
	std::string list = "a IN (0";

	for (int i = 1; i < 5000; i++)
		list += ", " + std::to_string(i);
	// Analysed before the flags are set, so that the cancel can only be answered by the folding.
	Node	   *input = expr_of(list + ")");

	// Both flags are needed: the interrupt check looks at InterruptPending first, and
	// QueryCancelPending then tells it the reason.
	InterruptPending = true;
	QueryCancelPending = true;

	CaughtError e = fails([&] { eval_const_expressions(nullptr, input); });

	InterruptPending = false;
	QueryCancelPending = false;
	ASSERT_TRUE(e.raised);
	EXPECT_EQ(vq_analysis_report_text(e), "ERROR 57014: canceling statement due to user request");
}

/* The functions of the execute events the hook below saw. */
std::vector<Oid> *executed_functions = nullptr;

void
record_execute(ObjectAccessEvent access, Oid, Oid object, int32, void *)
{
	// executed_functions is used without a null test, so it must be set before the hook is
	// installed and cleared only after the hook is removed.
	if (access == OAT_FUNCTION_EXECUTE)
		executed_functions->push_back(object);
}

TEST_F(ConstantFoldingTest, FoldedCallsCheckTheExecuteRightAndRunTheAccessHook)
{
	constexpr Oid kAlice = 45901;
	constexpr Oid kSuper = role_oid::bootstrap_superuser;

	vq_test_catalog_add_role({.oid = kAlice, .name = "alice"});
	CommandCounterIncrement();
	// The only entry grants execute to the superuser, which leaves alice without the right to call
	// int4mul.
	vq_test_set_acl(FunctionByOid, relation_oid::vq_proc, Anum_vq_proc_proacl,
					vq_test_acl({{kSuper, kSuper, ACL_EXECUTE}}), ObjectIdGetDatum(fn_oid::int4mul));

	std::vector<Oid> events;
	object_access_hook_type saved = object_access_hook;
	std::string folded;

	executed_functions = &events;
	object_access_hook = record_execute;
	CaughtError e = fails([&] { folded = text_of(eval_const_expressions(nullptr, expr_of("2 * 3 + 1"))); });
	object_access_hook = saved;
	executed_functions = nullptr;
	ASSERT_FALSE(e.raised) << vq_analysis_report_text(e);
	EXPECT_EQ(folded, text_of(expr_of("7")));
	// Inner calls are folded first: 2 * 3 gives 6 through int4mul, then 6 + 1 gives 7 through
	// int4pl.
	EXPECT_EQ(events, (std::vector<Oid>{fn_oid::int4mul, fn_oid::int4pl}));

	// Analysed before the switch to alice, so that the refusal comes from folding.
	Node	   *product = expr_of("2 * 3");
	VqTestAsRole alice(kAlice);

	e = fails([&] { eval_const_expressions(nullptr, product); });
	ASSERT_TRUE(e.raised);
	EXPECT_EQ(vq_analysis_report_text(e), "ERROR 42501: permission denied for function int4mul");
}

/*
 * The facts of a folded function are kept for the session: a change of
 * its row must reach the next folding.  Here a strict function's call with
 * a null argument is null; once the function is no longer strict (and, as
 * every test function, volatile) the call stays.
 */
TEST_F(ConstantFoldingTest, KeptFunctionFactsFollowChangesOfTheRow)
{
	constexpr Oid kPlusFn = 45902;
	VqTestFunctionRow row{.oid = kPlusFn, .name = "vq_fold_plus", .lang = 12,
						  .argtypes = {type_oid::int4, type_oid::int4}, .rettype = type_oid::int4,
						  .src = "int4pl"};

	vq_test_catalog_add_function(row);
	CommandCounterIncrement();

	Node	   *call = expr_of("vq_fold_plus(1, NULL)");
	Node	   *folded = nullptr;

	// The first round looks the function up, and the second folds the same call with the facts
	// already kept.
	for (int round = 0; round < 2; round++)
	{
		CaughtError e = fails([&] { folded = eval_const_expressions(nullptr, call); });

		ASSERT_FALSE(e.raised) << vq_analysis_report_text(e);
		EXPECT_EQ(text_of(folded), text_of(expr_of("NULL::int4"))) << "round " << round;
	}

	row.strict = false;
	vq_test_catalog_update_function(row);
	// Makes the changed row visible and processes its invalidation, without which the kept facts
	// would still say strict.
	CommandCounterIncrement();

	CaughtError e = fails([&] { folded = eval_const_expressions(nullptr, call); });

	ASSERT_FALSE(e.raised) << vq_analysis_report_text(e);
	EXPECT_TRUE(IsA(folded, FuncExpr)) << text_of(folded);
}

TEST_F(ConstantFoldingTest, EstimateModeFoldsStableCallsAndEveryBoundParameter)
{
	PlannerGlobal *glob = makeNode(PlannerGlobal);
	PlannerInfo *root = makeNode(PlannerInfo);
	// ParamList ends in an array of variable length, so room for the two entries is added to the
	// offset of that array.
	ParamList  *params = static_cast<ParamList *>(palloc0(offsetof(ParamList, params) +
														   2 * sizeof(ParamListEntry)));

	params->param_count = 2;
	// Parameter ids count from 1, so this entry is parameter 1. Its constant flag lets plain
	// folding use the value 41, whereas parameter 2 below has no flag and is folded only for
	// estimates.
	params->params[0] = {Int32GetDatum(41), false, PARAM_FLAG_CONST, type_oid::int4};
	params->params[1] = {Int32GetDatum(7), false, 0, type_oid::int4};
	glob->bound_parameters = params;
	root->glob = glob;

	// Built by hand because expr_of passes no parameter types to the analysis.
	auto param = [](int id) {
		Param	   *p = makeNode(Param);

		p->paramkind = PARAM_EXTERN;
		p->paramid = id;
		p->paramtype = type_oid::int4;
		p->paramtypmod = -1;
		p->location = -1;
		return reinterpret_cast<Node *>(p);
	};

	struct Case
	{
		const char *what;
		Node	   *input;
		bool		folded_plain;		/* a Const after eval_const_expressions */
		bool		folded_estimate;	/* a Const after estimate_expression_value */
	};
	// Id 3 exceeds param_count, so there is no value to put in and the Param stays in both modes.
	const Case	cases[] = {
		{"fixed parameter", param(1), true, true},
		{"unfixed parameter", param(2), false, true},
		{"parameter beyond the list", param(3), false, false},
		{"stable call", expr_of("now()"), false, true},
		{"volatile call", expr_of("random()"), false, false},
	};

	for (const Case &c : cases)
	{
		Node	   *plain = nullptr;
		Node	   *estimate = nullptr;
		CaughtError e = fails([&] {
			// Both calls get the same input tree, which relies on the first one leaving it
			// unchanged.
			plain = eval_const_expressions(root, c.input);
			estimate = estimate_expression_value(root, c.input);
		});

		ASSERT_FALSE(e.raised) << c.what << ": " << vq_analysis_report_text(e);
		EXPECT_EQ(IsA(plain, Const), c.folded_plain) << c.what;
		EXPECT_EQ(IsA(estimate, Const), c.folded_estimate) << c.what;
	}
}

}							/* namespace */
