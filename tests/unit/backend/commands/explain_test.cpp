/*
 * explain_test.cpp
 *	  EXPLAIN's plan description over plan-state trees made here: the text
 *	  layout of nested nodes (arrows and property columns), the names and
 *	  head words of every node kind (join types, strategies, set-operation
 *	  commands), and the structured formats of a nested tree, which the
 *	  server's own JSON and XML input routines must accept.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"

#include "commands/explain.h"

#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "tcop/querydesc.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"

#include <string>

namespace
{

// Describes plan trees that were never planned or executed and compares the output with expected
// text. Tests build plan nodes, wrap them bottom-up in zeroed state records with state(), and pass
// the top one to describe(), which runs the whole begin, print and end sequence of EXPLAIN in one
// format. The last test skips plans and calls the property writers directly. Each describe() call
// also checks that indentation and the group stack return to their starting point.
class ExplainTest : public VqCatalogContextTest
{
protected:
	/* A state over the plan node, its children already made. */
	static PlanState *state(Plan *plan, PlanState *outer = nullptr, PlanState *inner = nullptr)
	{
		/* room for the fields of any kind's own state record, all zero: no members, no hash table */
		PlanState  *ps = static_cast<PlanState *>(palloc0(1024));

		// Both trees are linked here, the states through their child pointers and the plans
		// through lefttree and righttree, so the two always have the same shape. A child's plan is
		// read at this point, which is why children have to be made before their parent.
		ps->plan = plan;
		ps->outer_child = outer;
		ps->inner_child = inner;
		plan->lefttree = outer != nullptr ? outer->plan : nullptr;
		plan->righttree = inner != nullptr ? inner->plan : nullptr;
		return ps;
	}

	/* A Result whose one-time filter is the constant false. */
	static Plan *filtered_result()
	{
		Result	   *r = makeNode(Result);

		// The filter is a list with one constant: the first false is its value, the second says it
		// is not null. It gives a node a property line that needs no table or column, printed as
		// "One-Time Filter: false".
		r->resconstantqual = reinterpret_cast<Node *>(lappend(NIL, makeBoolConst(false, false)));
		return reinterpret_cast<Plan *>(r);
	}

	/* The description of the tree, as EXPLAIN (COSTS OFF, FORMAT format) writes it. */
	static std::string describe(PlanState *top, ExplainFormat format, bool costs = false)
	{
		PlannedStmt *stmt = makeNode(PlannedStmt);

		stmt->commandType = CMD_SELECT;
		stmt->planTree = top->plan;

		// Zeroed apart from the two fields set below: the description needs the statement and the
		// state tree, and no query is started.
		QueryDesc	desc = {};

		desc.planned_statement = stmt;
		desc.plan_state_tree = top;

		ExplainContext es;

		// This has to come before the assignments that follow, since it sets the defaults which
		// format and costs then replace.
		ExplainInitState(&es);
		es.format = format;
		es.costs = costs;
		ExplainBeginOutput(&es);
		// The group needs a matching finish with the same name and flag after the plan is printed.
		// It is the entry of the outermost list that holds the plan, which is why the nested JSON
		// below starts several levels deep.
		ExplainBeginGroup("Query", nullptr, true, &es);
		ExplainPrintPlan(&es, &desc);
		ExplainFinishGroup("Query", true, &es);
		ExplainEndOutput(&es);
		// A group opened without being closed, or closed twice, would leave one of these two off
		// balance even where the text happens to look right.
		EXPECT_EQ(es.indent, 0);
		EXPECT_EQ(es.grouping_stack, NIL);
		return es.str->data;
	}

	// A chain through outer children only, built from the bottom up: each Result becomes the outer
	// child of the next.
	static PlanState *three_levels()
	{
		PlanState  *bottom = state(filtered_result());
		PlanState  *middle = state(filtered_result(), bottom);

		return state(filtered_result(), middle);
	}
};

// Each level moves six columns to the right. The top node's property starts at column 2, as does
// the first arrow; that child's name starts at column 6 and its property at 8, where the next
// arrow stands, and the last property is at 14.
TEST_F(ExplainTest, NestedNodesPutTheirArrowsAtColumnsTwoAndEight)
{
	EXPECT_EQ(describe(three_levels(), ExplainFormat::text),
			  "Result\n"
			  "  One-Time Filter: false\n"
			  "  ->  Result\n"
			  "        One-Time Filter: false\n"
			  "        ->  Result\n"
			  "              One-Time Filter: false\n");
}

TEST_F(ExplainTest, CostsFollowTheHeadOnItsLine)
{
	Plan	   *plan = reinterpret_cast<Plan *>(makeNode(Result));

	plan->startup_cost = 0;
	// The double nearest to 0.015 lies just below it, so two decimals give 0.01 and not 0.02.
	plan->total_cost = 0.015;
	plan->plan_rows = 1;
	plan->plan_width = 4;
	EXPECT_EQ(describe(state(plan), ExplainFormat::text, true), "Result  (cost=0.00..0.01 rows=1 width=4)\n");
	// A second state over the same plan is fine here: state() only writes the plan's child links,
	// and both times they are null.
	EXPECT_NE(describe(state(plan), ExplainFormat::json, true).find("\"Plan Width\": 4\n"), std::string::npos);
}

TEST_F(ExplainTest, NodeKindsAndTheirHeadWords)
{
	struct KindCase
	{
		const char *what;
		// A maker and not a finished node, because the table is static and would otherwise keep
		// nodes beyond the test that allocated them. The lambdas capture nothing, so they convert
		// to plain function pointers.
		Plan	   *(*make)();
		const char *text;		/* the head line */
		const char *json;		/* a line the JSON must hold */
	};

	// Cases that set no field show what a freshly made node means: an inner join, a plain
	// aggregate, an Intersect. The others change one field each, so a wrong word points to that
	// field.
	static const KindCase cases[] = {
		{"inner nested loop", [] { return reinterpret_cast<Plan *>(makeNode(NestLoop)); }, "Nested Loop",
		 "\"Join Type\": \"Inner\""},
		{"anti nested loop", [] {
			 NestLoop   *j = makeNode(NestLoop);

			 j->jointype = JOIN_ANTI;
			 return reinterpret_cast<Plan *>(j);
		 }, "Nested Loop Anti Join", "\"Join Type\": \"Anti\""},
		{"inner hash join", [] { return reinterpret_cast<Plan *>(makeNode(HashJoin)); }, "Hash Join",
		 "\"Node Type\": \"Hash Join\""},
		{"left merge join", [] {
			 MergeJoin  *j = makeNode(MergeJoin);

			 j->jointype = JOIN_LEFT;
			 return reinterpret_cast<Plan *>(j);
		 }, "Merge Left Join", "\"Node Type\": \"Merge Join\""},
		{"unknown join type", [] {
			 HashJoin   *j = makeNode(HashJoin);

			 j->jointype = JOIN_UNIQUE_INNER;
			 return reinterpret_cast<Plan *>(j);
		 }, "Hash ??? Join", "\"Join Type\": \"???\""},
		{"plain aggregate", [] { return reinterpret_cast<Plan *>(makeNode(Agg)); }, "Aggregate",
		 "\"Strategy\": \"Plain\""},
		{"hashed aggregate", [] {
			 Agg		   *a = makeNode(Agg);

			 a->aggstrategy = AGG_HASHED;
			 return reinterpret_cast<Plan *>(a);
		 }, "HashAggregate", "\"Strategy\": \"Hashed\""},
		{"sorted set operation", [] {
			 SetOp	   *s = makeNode(SetOp);

			 s->cmd = SETOPCMD_EXCEPT_ALL;
			 return reinterpret_cast<Plan *>(s);
		 }, "SetOp Except All", "\"Command\": \"Except All\""},
		{"hashed set operation", [] {
			 SetOp	   *s = makeNode(SetOp);

			 s->strategy = SETOP_HASHED;
			 return reinterpret_cast<Plan *>(s);
		 }, "HashSetOp Intersect", "\"Strategy\": \"Hashed\""},
		{"material", [] { return reinterpret_cast<Plan *>(makeNode(Material)); }, "Materialize",
		 "\"Node Type\": \"Materialize\""},
		{"sort", [] { return reinterpret_cast<Plan *>(makeNode(Sort)); }, "Sort", "\"Node Type\": \"Sort\""},
		{"group", [] { return reinterpret_cast<Plan *>(makeNode(Group)); }, "Group", "\"Node Type\": \"Group\""},
		{"window", [] { return reinterpret_cast<Plan *>(makeNode(WindowAgg)); }, "WindowAgg",
		 "\"Node Type\": \"WindowAgg\""},
		{"unique", [] { return reinterpret_cast<Plan *>(makeNode(Unique)); }, "Unique", "\"Node Type\": \"Unique\""},
		{"hash", [] { return reinterpret_cast<Plan *>(makeNode(Hash)); }, "Hash", "\"Node Type\": \"Hash\""},
		{"row locks", [] { return reinterpret_cast<Plan *>(makeNode(LockRows)); }, "LockRows",
		 "\"Node Type\": \"LockRows\""},
		{"limit", [] { return reinterpret_cast<Plan *>(makeNode(Limit)); }, "Limit", "\"Node Type\": \"Limit\""},
		{"recursive union", [] { return reinterpret_cast<Plan *>(makeNode(RecursiveUnion)); }, "Recursive Union",
		 "\"Node Type\": \"Recursive Union\""},
	};

	for (const KindCase &c : cases)
	{
		PlanState  *ps = state(c.make());

		// The text is compared whole, so a node kind that starts to print an extra line for an
		// empty node fails here. The JSON is only searched for the one line that matters to the
		// case.
		EXPECT_EQ(describe(ps, ExplainFormat::text), std::string(c.text) + "\n") << c.what;
		EXPECT_NE(describe(ps, ExplainFormat::json).find(c.json), std::string::npos) << c.what;
	}
}

// The tree is a hash join with a Result as its outer child and a Hash over another Result as its
// inner child, which gives sibling nodes as well as nesting.
TEST_F(ExplainTest, StructuredFormatsOfANestedTreeReadBack)
{
	PlanState  *top = state(reinterpret_cast<Plan *>(makeNode(HashJoin)), state(filtered_result()),
							state(reinterpret_cast<Plan *>(makeNode(Hash)), state(filtered_result())));
	const std::string json = describe(top, ExplainFormat::json);
	const std::string xml = describe(top, ExplainFormat::xml);
	const std::string yaml = describe(top, ExplainFormat::yaml);

	/* the server's own input routines are the parsers */
	EXPECT_NO_THROW(DirectFunctionCall1(json_in, CStringGetDatum(json.c_str()))) << json;
	// Only acceptance is tested, the parsed value is dropped. YAML gets no such check and is
	// compared as text further down.
	EXPECT_NO_THROW(DirectFunctionCall1(xml_in, CStringGetDatum(xml.c_str()))) << xml;

	// The outer child is listed before the inner one, and each child names its side right after
	// its node type.
	EXPECT_NE(json.find("      \"Plans\": [\n"
						"        {\n"
						"          \"Node Type\": \"Result\",\n"
						"          \"Parent Relationship\": \"Outer\",\n"
						"          \"One-Time Filter\": \"false\"\n"
						"        },\n"
						"        {\n"
						"          \"Node Type\": \"Hash\",\n"
						"          \"Parent Relationship\": \"Inner\",\n"),
			  std::string::npos)
		<< json;
	EXPECT_NE(xml.find("      <Plans>\n"
					   "        <Plan>\n"
					   "          <Node-Type>Result</Node-Type>\n"
					   "          <Parent-Relationship>Outer</Parent-Relationship>\n"),
			  std::string::npos)
		<< xml;
	// Takes everything before the list of children, so an unexpected property of the join would
	// show. If the list were missing, substr would return the whole text, and the next check would
	// fail.
	EXPECT_EQ(yaml.substr(0, yaml.find("    Plans:")),
			  "- Plan: \n"
			  "    Node Type: \"Hash Join\"\n"
			  "    Join Type: \"Inner\"\n");
	// In YAML the first property of a list entry shares the line with the dash, and the following
	// ones line up under its name, two columns further in than the dash.
	EXPECT_NE(yaml.find("    Plans: \n"
						"      - Node Type: \"Result\"\n"
						"        Parent Relationship: \"Outer\"\n"
						"        One-Time Filter: \"false\"\n"
						"      - Node Type: \"Hash\"\n"),
			  std::string::npos)
		<< yaml;
}

// Sends the same three items through each format. Text leaves the value as it is, XML replaces the
// angle brackets but keeps the quotes, and JSON and YAML put a backslash before the quotes.
TEST_F(ExplainTest, WritersQuoteAndEscapeValues)
{
	ExplainContext es;

	for (ExplainFormat format : {ExplainFormat::text, ExplainFormat::xml, ExplainFormat::json, ExplainFormat::yaml})
	{
		// Setting up the state again on each pass gives an empty output buffer; without it the
		// whole-text comparison would see the previous format's output too.
		ExplainInitState(&es);
		es.format = format;
		ExplainBeginOutput(&es);
		ExplainPropertyText("Some Label", "a<\"b\">", &es);
		ExplainPropertyList("Keys", lappend(lappend(NIL, pstrdup("x")), pstrdup("y<")), &es);
		// A group with no content and no label shows as an empty element in XML and as a bare
		// string in JSON and YAML. The text format prints nothing for it.
		ExplainEmptyGroup("Notify", nullptr, &es);
		ExplainEndOutput(&es);

		// Indexed by the numeric value of the format, so the entries must stay in the order of the
		// ExplainFormat enumerators: text, xml, json, yaml.
		const char *expected[] = {
			"Some Label: a<\"b\">\nKeys: x, y<\n",
			("<explain xmlns=\"urn:vortaq:explain:1\">\n  <Some-Label>a&lt;\"b\"&gt;</Some-Label>\n"
			 "  <Keys>\n    <Item>x</Item>\n    <Item>y&lt;</Item>\n  </Keys>\n  <Notify />\n</explain>"),
			"[\n  \"Some Label\": \"a<\\\"b\\\">\",\n  \"Keys\": [\"x\", \"y<\"],\n  \"Notify\"\n]",
			"Some Label: \"a<\\\"b\\\">\"\nKeys: \n  - \"x\"\n  - \"y<\"\n- \"Notify\"",
		};

		EXPECT_EQ(es.str->data, std::string(expected[static_cast<int>(format)])) << static_cast<int>(format);
	}
}

}								/* namespace */
