/*
 * parse_func_test.cpp
 *	  Function-call analysis over functions of a test's own in the run's
 *	  cluster: the tie-breaking heuristics on candidate lists built by
 *	  hand, step by step; calls resolved end to end (winner, ambiguous or
 *	  missing, coercions written as calls, field selection before a
 *	  function of the same name, variadic folding, named and defaulted
 *	  arguments, the dropped void parameter, the aggregate and window
 *	  checks); and the lookups by exact argument types.
 */
#include "resolution_catalog.h"
#include "resolution_fixture.h"

#include <cstddef>
#include <functional>

#include "catalog/namespace.h"
#include "nodes/nodetags.h"
#include "parser/parse_func.h"
#include "utils/lsyscache_rels.h"

namespace
{

namespace ty = type_oid;
using namespace resolution;

// The second column shares its name with the function kFieldFn, whose single parameter is this
// table's row type. The call vq_fs(row) can therefore mean either one, and the cases below pin
// down which wins. As the second column, the field shows up as fieldnum 2.
constexpr Oid kFieldTable = 60491;	/* vq_fs_t(a int4, vq_fs int4) */

/* The test's own functions besides the shared ones. */
constexpr Oid kAgg0 = 60510, kAggSet = 60511, kFieldFn = 60512, kAggNamed = 60514, kWindowSet = 60515;

// A smallint matches no parameter of vq_one exactly, so passing one forces resolution to go
// through implicit coercion rather than an exact match.
Node *
int2_const(int16 v)
{
	// Length 2 and pass-by-value have to agree with how int2 is stored. The typmod is -1 and the
	// collation invalid because the type has neither.
	return reinterpret_cast<Node *>(makeConst(ty::int2, -1, InvalidOid, 2, Int16GetDatum(v), false, true));
}

NamedArgExpr *
named(const char *name, Node *arg, int location = -1)
{
	NamedArgExpr *na = makeNode(NamedArgExpr);

	na->arg = reinterpret_cast<Expr *>(arg);
	na->name = pstrdup(name);
	// The value -1 means not yet matched to a parameter. func_get_detail overwrites it in this
	// very node, which is how NamedAndDefaultedArguments reads back the position.
	na->argnumber = -1;
	na->location = location;
	return na;
}

/* The decorations of a call besides its name and arguments. */
struct CallShape
{
	// The defaults describe a plain f(args) call, so a case names only what differs. Designated
	// initializers must follow declaration order, so moving a member here can break cases that set
	// two, such as agg_order with over.
	bool		agg_star = false;
	bool		agg_distinct = false;
	bool		func_variadic = false;
	List	   *agg_order = NIL;
	WindowDef  *over = nullptr;
	bool		is_column = false;
};

class FunctionResolutionTest : public ResolutionTest
{
protected:
	void SetUp() override
	{
		ResolutionTest::SetUp();
		// A fatal failure in the base SetUp only returns from that function, so without this check
		// the setup would carry on with a fixture that is not ready.
		if (HasFatalFailure())
			return;
		add_resolution_domains();
		add_resolution_functions();
		// The table comes first because its row type OID is read back on the next line, and that
		// OID must be known before the rows below are built: vq_fs takes it as its argument type.
		vq_test_catalog_add_table({kFieldTable, "vq_fs_t", {{"a", ty::int4}, {"vq_fs", ty::int4}}});
		field_rowtype_ = get_rel_type_id(kFieldTable);

		// The odd flag combinations are deliberate. retset together with isagg or iswindow gives a
		// function that resolves normally and is then refused for returning a set. The parameter
		// name on vq_aggn lets a call with v := 1 match, so that it reaches the check on named
		// arguments in aggregates.
		const std::vector<VqTestFunctionRow> rows = {
			{.oid = kAgg0, .name = "vq_agg0", .lang = kInternal, .argtypes = {}, .rettype = ty::int8, .isagg = true},
			{.oid = kAggSet, .name = "vq_aggset", .lang = kInternal, .argtypes = {ty::int4}, .rettype = ty::int4,
			 .retset = true, .isagg = true},
			{.oid = kFieldFn, .name = "vq_fs", .lang = kInternal, .argtypes = {field_rowtype_}, .rettype = ty::int4},
			{.oid = kAggNamed, .name = "vq_aggn", .lang = kInternal, .argtypes = {ty::int4}, .rettype = ty::int4,
			 .names = {"v"}, .isagg = true},
			{.oid = kWindowSet, .name = "vq_winset", .lang = kInternal, .argtypes = {ty::int4}, .rettype = ty::int4,
			 .retset = true, .iswindow = true},
		};

		for (const VqTestFunctionRow &row : rows)
			vq_test_catalog_add_function(row);
	}

public:
	// Public, like field_rowtype_, because the case lambdas reach it through a
	// FunctionResolutionTest pointer. The classes TEST_F derives could not use a protected member
	// through a pointer to their base.
	Node *call(List *name, List *args, const CallShape &shape = {}, int location = 7)
	{
		// The location is a zero-based offset while errors report a one-based position, so the
		// default of 7 appears as "AT 8" in the expected strings.
		return ParseFuncOrColumn(pstate_, name, args, shape.agg_order, shape.agg_star, shape.agg_distinct,
								 shape.func_variadic, shape.over, shape.is_column, location);
	}

protected:
	/* What a call became: "function N", "field N", "relabel to T", "const T", "null", or its error. */
	std::string resolve(const std::function<Node *()> &fn)
	{
		std::string got;
		// fn runs inside outcome, which hands back the text of a raised error. When fn raises one,
		// got is never assigned and the error text is the result, so a case compares against a
		// single string either way.
		const std::string err = outcome([&] {
			Node	   *node = fn();

			// Null has to be tested first, since IsA reads the tag through the pointer. Node kinds
			// without a branch of their own fall through to their tag number, which is how the
			// Aggref and WindowFunc cases are recognised.
			if (node == nullptr)
				got = "null";
			else if (IsA(node, FuncExpr))
				got = "function " + std::to_string(reinterpret_cast<FuncExpr *>(node)->funcid);
			else if (IsA(node, FieldSelect))
				got = "field " + std::to_string(reinterpret_cast<FieldSelect *>(node)->fieldnum);
			else if (IsA(node, RelabelType))
				got = std::string("relabel to ") + format_type_be(reinterpret_cast<RelabelType *>(node)->resulttype);
			else if (IsA(node, Const))
				got = std::string("const ") + format_type_be(reinterpret_cast<Const *>(node)->consttype);
			else
				got = "node " + std::to_string(nodeTag(node));
		});

		return err.empty() ? got : err;
	}

public:
	Oid			field_rowtype_ = InvalidOid;
};

/* ---------------- func_select_candidate on lists built by hand ---------------- */

FuncCandidateList
candidate_list(const std::vector<std::vector<Oid>> &arg_types)
{
	FuncCandidateList head = nullptr;
	FuncCandidateList last = nullptr;
	// The OIDs count up from 1 only to tell the candidates apart; they refer to nothing in the
	// catalog.
	Oid			next_oid = 1;

	for (const std::vector<Oid> &types : arg_types)
	{
		// arg_types is a trailing array, so the allocation is its offset plus one Oid per
		// argument: two types add 2 * sizeof(Oid). Max keeps room for one entry even when the list
		// is empty. palloc0 leaves next null, which ends the list at whichever candidate is last.
		auto	   *c = static_cast<FuncCandidateList>(
			palloc0(offsetof(FunctionCandidate, arg_types) + sizeof(Oid) * Max(types.size(), static_cast<size_t>(1))));

		c->oid = next_oid++;
		c->arg_count = static_cast<int32>(types.size());
		for (size_t i = 0; i < types.size(); i++)
			c->arg_types[i] = types[i];
		// Appending at the tail keeps the order of the input, which SelectCase::winner relies on
		// when it indexes the candidates.
		if (last == nullptr)
			head = c;
		else
			last->next = c;
		last = c;
	}
	return head;
}

// One run of func_select_candidate. The function is told only the number of inputs, so each
// candidate must list exactly that many types. ty::unknown stands for an untyped literal.
struct SelectCase
{
	const char *what;
	std::vector<Oid> inputs;
	std::vector<std::vector<Oid>> candidates;
	int			winner;			/* index into candidates, -1 for none */
};

TEST_F(FunctionResolutionTest, SelectCandidateHeuristicsStepByStep)
{
	// Each case gets past the earlier rules to reach the one it names. For int2 against int4 or
	// float8 nothing is exact, but float8 is the preferred numeric type, so index 1 wins. For
	// (int2, unknown) against (int4, int4) and (int4, bool) the categories conflict without a
	// string among them. The last step then supposes the literal is int2 too, which coerces to
	// int4 but not to bool, leaving index 0. With known inputs int2 and int8 there is no single
	// type to suppose, so nothing wins.
	const std::vector<SelectCase> cases = {
		{"most exact matches", {ty::int4, ty::unknown}, {{ty::int4, ty::text}, {ty::int8, ty::text}}, 0},
		{"domain input counted by its base type", {kIntDomain, ty::unknown}, {{ty::int8, ty::text}, {ty::int4, ty::text}}, 1},
		{"preferred type of the input's category", {ty::int2, ty::unknown}, {{ty::int4, ty::text}, {ty::float8, ty::text}}, 1},
		{"no exact or preferred winner, untyped agree, last step finds none", {ty::int2, ty::unknown},
		 {{ty::int4, ty::text}, {ty::int8, ty::text}}, -1},
		{"all inputs known and still tied", {ty::int2}, {{ty::int8}, {ty::float4}}, -1},
		{"untyped input: a string category wins a conflict", {ty::unknown}, {{ty::int4}, {ty::text}}, 1},
		{"untyped input: the preferred type of the agreed category", {ty::unknown}, {{ty::int4}, {ty::float8}}, 1},
		{"untyped input: non-string conflict and nothing known", {ty::unknown}, {{ty::int4}, {ty::bool_}}, -1},
		{"untyped conflict left to the last step, which one passes", {ty::int2, ty::unknown},
		 {{ty::int4, ty::int4}, {ty::int4, ty::bool_}}, 0},
		{"last step: known inputs of different types", {ty::int2, ty::int8, ty::unknown},
		 {{ty::int4, ty::int8, ty::int4}, {ty::int8, ty::int8, ty::bool_}}, -1},
	};

	for (const SelectCase &c : cases)
	{
		FuncCandidateList list = candidate_list(c.candidates);
		std::vector<FuncCandidateList> original;

		// The pointers are saved before the call because selection relinks the next fields, after
		// which the winner could no longer be found by walking the list.
		for (FuncCandidateList l = list; l != nullptr; l = l->next)
			original.push_back(l);

		// A copy is taken because the case is const and the function is handed a plain pointer to
		// the types.
		std::vector<Oid> inputs = c.inputs;
		FuncCandidateList got = func_select_candidate(static_cast<int>(inputs.size()), inputs.data(), list);

		if (c.winner < 0)
		{
			EXPECT_EQ(got, nullptr) << c.what;
		}
		else
		{
			EXPECT_EQ(got, original[c.winner]) << c.what;
			// EXPECT_EQ does not stop the test, so got can still be null here after a mismatch.
			if (got != nullptr)
			{
				// The winner must come back as a list of one, cut off from the candidates that
				// followed it.
				EXPECT_EQ(got->next, nullptr) << c.what;
			}
		}
	}

	// One more than the limit of 100. The candidates have only one argument each, so this works
	// only because the count is checked before any candidate's types are compared.
	std::vector<Oid> too_many(101, ty::int4);

	// The message carries no "AT" part, as the function receives neither a parse state nor a
	// location.
	EXPECT_EQ(outcome([&] {
		(void) func_select_candidate(101, too_many.data(), candidate_list({{ty::int4}, {ty::int8}}));
	}), "ERROR 54023: cannot pass more than 100 arguments to a function");
}

TEST_F(FunctionResolutionTest, MatchKeepsImplicitlyCoercibleInReverseOrder)
{
	// From smallint, only int4 and int8 can be reached implicitly; text and bool are dropped. Each
	// match is pushed on the front of the result, so int8, the later one, comes out first.
	FuncCandidateList list = candidate_list({{ty::text}, {ty::int4}, {ty::bool_}, {ty::int8}});
	// Both survivors are located before the call, since matching reuses the same nodes and
	// rewrites their next pointers.
	FuncCandidateList int4_cand = list->next;
	FuncCandidateList int8_cand = list->next->next->next;
	Oid			input = ty::int2;
	FuncCandidateList kept = nullptr;

	EXPECT_EQ(func_match_argtypes(1, &input, list, &kept), 2);
	// This one is an ASSERT because the following lines dereference kept.
	ASSERT_EQ(kept, int8_cand);
	EXPECT_EQ(kept->next, int4_cand);
	EXPECT_EQ(kept->next->next, nullptr);
}

/* ---------------- calls resolved end to end ---------------- */

struct CallCase
{
	const char *what;
	// The fixture arrives as a parameter, so the lambdas need no captured this and can be written
	// in a plain table.
	std::function<Node *(FunctionResolutionTest *)> call;
	std::string expected;
};

TEST_F(FunctionResolutionTest, CallsResolveToWinnerOrError)
{
	// The leading space lets the hint be glued straight after the message, with " AT 8" added
	// behind it.
	const std::string hint_missing =
		" HINT: No function matches the given name and argument types. You might need to add explicit type casts.";
	// Both nodes are shared: the lambdas capture the pointers, so several cases pass the same
	// ORDER BY list and the same blank WindowDef, whose presence alone marks the call as having an
	// OVER clause.
	List	   *order2 = node_list({int4_const(1), int4_const(2)});
	WindowDef  *over = makeNode(WindowDef);

	// The expected text also shows which check comes first. count() with OVER still fails for
	// lacking the star, and DISTINCT on vq_one is reported only once the call has resolved to an
	// ordinary function. In the field notation a failed lookup gives null instead of an error,
	// leaving the report to the caller.
	const std::vector<CallCase> cases = {
		{"exact count picks int4", [](auto *t) { return t->call(name_list({"vq_pick"}), node_list({int4_const(1), unknown_const(t->pstate_, "x")})); },
		 "function " + std::to_string(kPickInt4)},
		{"tie between int4 and int8 for smallint",
		 [](auto *t) { return t->call(name_list({"vq_pick"}), node_list({int2_const(1), unknown_const(t->pstate_, "x")})); },
		 "ERROR 42725: function vq_pick(smallint, unknown) is not unique HINT: Could not choose a best candidate "
		 "function. You might need to add explicit type casts. AT 8"},
		{"untyped literal takes the string candidate",
		 [](auto *t) { return t->call(name_list({"vq_one"}), node_list({unknown_const(t->pstate_, "x")})); },
		 "function " + std::to_string(kOneText)},
		{"smallint only coerces to int4", [](auto *t) { return t->call(name_list({"vq_one"}), node_list({int2_const(3)})); },
		 "function " + std::to_string(kOneInt4)},
		{"qualified name", [](auto *t) { return t->call(name_list({"public", "vq_one"}), node_list({int2_const(3)})); },
		 "function " + std::to_string(kOneInt4)},
		{"wrong argument count", [](auto *t) { return t->call(name_list({"vq_one"}), node_list({int4_const(1), int4_const(2)})); },
		 "ERROR 42883: function vq_one(integer, integer) does not exist" + hint_missing + " AT 8"},
		{"no such function", [](auto *t) { return t->call(name_list({"nosuchfn"}), node_list({int4_const(1)})); },
		 "ERROR 42883: function nosuchfn(integer) does not exist" + hint_missing + " AT 8"},
		{"misplaced ORDER BY hint",
		 [order2](auto *t) { return t->call(name_list({"nosuchfn"}), node_list({int4_const(1)}), {.agg_order = order2}); },
		 "ERROR 42883: function nosuchfn(integer) does not exist HINT: No aggregate function matches the given name "
		 "and argument types. Perhaps you misplaced ORDER BY; ORDER BY must appear after all regular arguments of "
		 "the aggregate. AT 8"},
		{"nothing found in the field notation is null",
		 [](auto *t) { return t->call(name_list({"nosuchfn"}), node_list({int4_const(1)}), {.is_column = true}); }, "null"},
		{"a void parameter is no argument",
		 [](auto *t) {
			 // A parameter of type void is removed from the argument list before lookup, so this
			 // call with one written argument finds the function that takes none.
			 Param	   *p = makeNode(Param);

			 p->paramkind = PARAM_EXTERN;
			 p->paramid = 1;
			 p->paramtype = ty::void_;
			 p->location = -1;
			 return t->call(name_list({"vq_none"}), node_list({reinterpret_cast<Node *>(p)}));
		 },
		 "function " + std::to_string(kNone)},
		{"101 arguments",
		 [](auto *t) {
			 List	   *args = NIL;

			 // Here the arguments as written already exceed the limit, by one.
			 for (int i = 0; i < 101; i++)
				 args = lappend(args, int4_const(i));
			 return t->call(name_list({"vq_many"}), args);
		 },
		 "ERROR 54023: cannot pass more than 100 arguments to a function AT 8"},
		{"99 arguments and two defaults",
		 [](auto *t) {
			 List	   *args = NIL;

			 // The call writes only 99 arguments, but the two defaults bring the total to 101, so
			 // the limit is applied to the count after defaults are added.
			 for (int i = 0; i < 99; i++)
				 args = lappend(args, int4_const(i));
			 return t->call(name_list({"vq_many"}), args);
		 },
		 "ERROR 54023: cannot pass more than 100 arguments to a function AT 8"},
		{"coercion: varchar to text relabels",
		 [](auto *t) { return t->call(name_list({"text"}), node_list({text_const(ty::varchar, "v")})); },
		 "relabel to text"},
		{"coercion: untyped literal to int4 is read at once",
		 [](auto *t) { return t->call(name_list({"int4"}), node_list({unknown_const(t->pstate_, "12")})); },
		 "const integer"},
		{"no coercion of a row to text through its output",
		 [](auto *t) { return t->call(name_list({"text"}), node_list({null_const(t->field_rowtype_)})); },
		 "ERROR 42883: function text(vq_fs_t) does not exist" + hint_missing + " AT 8"},
		{"a field hides a function of the same name",
		 [](auto *t) { return t->call(name_list({"vq_fs"}), node_list({null_const(t->field_rowtype_)})); }, "field 2"},
		{"a qualified name calls the function",
		 [](auto *t) { return t->call(name_list({"public", "vq_fs"}), node_list({null_const(t->field_rowtype_)})); },
		 "function " + std::to_string(kFieldFn)},
		{"no such field in the field notation is null",
		 [](auto *t) { return t->call(name_list({"zz"}), node_list({null_const(t->field_rowtype_)}), {.is_column = true}); },
		 "null"},
		{"count() of an aggregate",
		 [](auto *t) { return t->call(name_list({"count"}), NIL); },
		 "ERROR 42809: count(*) must be used to call a parameterless aggregate function AT 8"},
		{"a parameterless aggregate of the test",
		 [](auto *t) { return t->call(name_list({"vq_agg0"}), NIL); },
		 "ERROR 42809: vq_agg0(*) must be used to call a parameterless aggregate function AT 8"},
		{"count(*) is an aggregate call",
		 [](auto *t) { return t->call(name_list({"count"}), NIL, {.agg_star = true}); },
		 "node " + std::to_string(T_Aggref)},
		{"set-returning aggregate",
		 [](auto *t) { return t->call(name_list({"vq_aggset"}), node_list({int4_const(1)})); },
		 "ERROR 42P13: aggregates cannot return sets AT 8"},
		{"aggregate in named notation",
		 [](auto *t) { return t->call(name_list({"vq_aggn"}), node_list({reinterpret_cast<Node *>(named("v", int4_const(1)))})); },
		 "ERROR 0A000: aggregates cannot use named arguments AT 8"},
		{"an aggregate with OVER is a window call",
		 [over](auto *t) { return t->call(name_list({"count"}), node_list({int4_const(1)}), {.over = over}); },
		 "node " + std::to_string(T_WindowFunc)},
		{"a parameterless aggregate with OVER",
		 [over](auto *t) { return t->call(name_list({"count"}), NIL, {.over = over}); },
		 "ERROR 42809: count(*) must be used to call a parameterless aggregate function AT 8"},
		{"aggregate ORDER BY in a window call",
		 [over, order2](auto *t) {
			 // The ORDER BY is refused although count with OVER alone is accepted by an earlier
			 // case.
			 return t->call(name_list({"count"}), node_list({int4_const(1)}), {.agg_order = order2, .over = over});
		 },
		 "ERROR 0A000: aggregate ORDER BY is not implemented for window functions AT 8"},
		{"set-returning window function",
		 [over](auto *t) { return t->call(name_list({"vq_winset"}), node_list({int4_const(1)}), {.over = over}); },
		 "ERROR 42P13: window functions cannot return sets AT 8"},
		{"window function without OVER",
		 [](auto *t) { return t->call(name_list({"vq_win"}), node_list({int4_const(1)})); },
		 "ERROR 42809: window function call requires an OVER clause AT 8"},
		{"window function with OVER is a window call",
		 [over](auto *t) { return t->call(name_list({"vq_win"}), node_list({int4_const(1)}), {.over = over}); },
		 "node " + std::to_string(T_WindowFunc)},
		{"DISTINCT in a window call",
		 [over](auto *t) {
			 return t->call(name_list({"vq_win"}), node_list({int4_const(1)}), {.agg_distinct = true, .over = over});
		 },
		 "ERROR 0A000: DISTINCT is not implemented for window functions AT 8"},
		{"(*) of an ordinary function", [](auto *t) { return t->call(name_list({"vq_none"}), NIL, {.agg_star = true}); },
		 "ERROR 42809: vq_none(*) specified, but vq_none is not an aggregate function AT 8"},
		{"DISTINCT of an ordinary function",
		 [](auto *t) { return t->call(name_list({"vq_one"}), node_list({int4_const(1)}), {.agg_distinct = true}); },
		 "ERROR 42809: DISTINCT specified, but vq_one is not an aggregate function AT 8"},
		{"ORDER BY of an ordinary function",
		 [order2](auto *t) { return t->call(name_list({"vq_one"}), node_list({int4_const(1)}), {.agg_order = order2}); },
		 "ERROR 42809: ORDER BY specified, but vq_one is not an aggregate function AT 8"},
		{"OVER of an ordinary function",
		 [over](auto *t) { return t->call(name_list({"vq_one"}), node_list({int4_const(1)}), {.over = over}); },
		 "ERROR 42809: OVER specified, but vq_one is not a window function nor an aggregate function AT 8"},
		{"a name used twice",
		 [](auto *t) {
			 // The two uses sit at offsets 10 and 20, and the error points at 21, so it is the
			 // repeated name that is reported and not the first.
			 return t->call(name_list({"vq_def"}), node_list({reinterpret_cast<Node *>(named("a", int4_const(1), 10)),
															  reinterpret_cast<Node *>(named("a", int4_const(2), 20))}));
		 },
		 "ERROR 42601: argument name \"a\" used more than once AT 21"},
		{"positional after named",
		 [](auto *t) {
			 // The error points at 31, the offset of the positional argument plus one, not at the
			 // named argument before it.
			 return t->call(name_list({"vq_def"}),
							node_list({reinterpret_cast<Node *>(named("a", int4_const(1), 10)), int4_const(2, 30)}));
		 },
		 "ERROR 42601: positional argument cannot follow named argument AT 31"},
		{"unknown parameter name",
		 [](auto *t) { return t->call(name_list({"vq_def"}), node_list({reinterpret_cast<Node *>(named("z", int4_const(1)))})); },
		 "ERROR 42883: function vq_def(z := integer) does not exist" + hint_missing + " AT 8"},
	};

	// Errors come back as text and the check is not fatal, so one wrong case does not hide the
	// ones after it.
	for (const CallCase &c : cases)
		EXPECT_EQ(resolve([&] { return c.call(this); }), c.expected) << c.what;
}

TEST_F(FunctionResolutionTest, ArgumentsAreCoercedToTheDeclaredTypes)
{
	auto	   *f = as_node<FuncExpr>(call(name_list({"vq_one"}), node_list({int2_const(3)})), T_FuncExpr);

	ASSERT_NE(f, nullptr);
	ASSERT_EQ(list_length(f->args), 1);
	// The argument went in as int2; it has been wrapped in a coercion to the int4 that vq_one
	// declares.
	EXPECT_EQ(exprType(static_cast<Node *>(lfirst(list_head(f->args)))), ty::int4);
	EXPECT_EQ(f->funcresulttype, ty::int4);
	EXPECT_FALSE(f->funcvariadic);
	EXPECT_EQ(f->funcformat, COERCE_EXPLICIT_CALL);
	// The node keeps the raw zero-based location; only error reports add one.
	EXPECT_EQ(f->location, 7);

	/* Inside a named argument the coercion goes below the name. */
	NamedArgExpr *na = named("c", int2_const(5));
	// Naming c while leaving out b makes b the defaulted parameter, yet the argument list still
	// has just the two supplied entries.
	auto	   *g = as_node<FuncExpr>(call(name_list({"vq_def"}), node_list({int4_const(1), reinterpret_cast<Node *>(na)})),
									  T_FuncExpr);

	ASSERT_NE(g, nullptr);
	ASSERT_EQ(list_length(g->args), 2);
	// The same NamedArgExpr node stays in the list and is changed in place: its arg now yields
	// int4, while the name remains outermost so later steps can still match it.
	EXPECT_EQ(list_nth(g->args, 1), na);
	EXPECT_EQ(exprType(reinterpret_cast<Node *>(na->arg)), ty::int4);
}

TEST_F(FunctionResolutionTest, VariadicArgumentsFoldIntoOneArray)
{
	auto	   *f = as_node<FuncExpr>(call(name_list({"vq_var"}), node_list({int4_const(1), int2_const(2), int4_const(3)})),
									  T_FuncExpr);

	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->funcid, kVariadic);
	// The flag is set although the call did not write VARIADIC, because after folding the last
	// argument really is an array.
	EXPECT_TRUE(f->funcvariadic);
	// The values 1, 2 and 3 have become one ArrayExpr, so one argument is left.
	ASSERT_EQ(list_length(f->args), 1);

	auto	   *arr = as_node<ArrayExpr>(static_cast<Node *>(lfirst(list_head(f->args))), T_ArrayExpr);

	ASSERT_NE(arr, nullptr);
	EXPECT_EQ(arr->element_typeid, ty::int4);
	EXPECT_EQ(arr->array_typeid, ty::_int4);
	EXPECT_FALSE(arr->multidims);
	ASSERT_EQ(list_length(arr->elements), 3);
	// Element 1 was given as a smallint; every element has to share the array's element type, so
	// it was coerced to int4.
	EXPECT_EQ(exprType(static_cast<Node *>(list_nth(arr->elements, 1))), ty::int4);

	/* An array passed with VARIADIC is the argument itself. */
	ArrayExpr  *given = makeNode(ArrayExpr);

	// Both type fields are filled by hand, since the argument's type is taken from array_typeid
	// and must already be the int4 array that vq_var declares.
	given->array_typeid = ty::_int4;
	given->element_typeid = ty::int4;
	given->elements = node_list({int4_const(1)});
	given->location = -1;

	auto	   *g = as_node<FuncExpr>(call(name_list({"vq_var"}), node_list({reinterpret_cast<Node *>(given)}),
										   {.func_variadic = true}),
									  T_FuncExpr);

	ASSERT_NE(g, nullptr);
	EXPECT_EQ(g->funcid, kVariadic);
	EXPECT_TRUE(g->funcvariadic);
	ASSERT_EQ(list_length(g->args), 1);
	// Comparing pointers shows the array was neither wrapped in a second array nor coerced.
	EXPECT_EQ(lfirst(list_head(g->args)), given);

	/* A variadic "any" keeps its arguments apart. */
	auto	   *h = as_node<FuncExpr>(
		call(name_list({"vq_anyv"}), node_list({int4_const(1), text_const(ty::text, "a"), int4_const(3)})), T_FuncExpr);

	ASSERT_NE(h, nullptr);
	EXPECT_EQ(h->funcid, kVariadicAny);
	// With no common element type there is nothing to fold into, so the integer, text and integer
	// arguments stay three and the flag stays off.
	EXPECT_FALSE(h->funcvariadic);
	EXPECT_EQ(list_length(h->args), 3);
}

/* The defaults a call gets, as their int4 values, and the parameter each named argument feeds. */
struct DefaultsCase
{
	const char *what;
	std::vector<const char *> names;	/* per argument: null for a positional one */
	// The parameters of vq_def are a, b and c, where b defaults to 10 and c to 20.
	std::vector<int32> expected_defaults;
	// Positions are zero-based parameter numbers, listed in the order the names were written.
	std::vector<int> expected_positions;	/* per named argument */
};

TEST_F(FunctionResolutionTest, NamedAndDefaultedArguments)
{
	// In the case {nullptr, "c"} the positional argument fills a and the name fills position 2, so
	// only b is open and the defaults are just {10}. Writing c, a, b gives positions {2, 0, 1}, as
	// each entry says where that argument belongs.
	const std::vector<DefaultsCase> cases = {
		{"positional, two defaults", {nullptr}, {10, 20}, {}},
		{"positional, one default", {nullptr, nullptr}, {20}, {}},
		{"all named in declared order", {"a", "b", "c"}, {}, {0, 1, 2}},
		{"named out of order", {"c", "a", "b"}, {}, {2, 0, 1}},
		{"a later parameter named, an earlier one defaulted", {nullptr, "c"}, {10}, {2}},
		{"only the first named", {"a"}, {10, 20}, {0}},
	};

	for (const DefaultsCase &c : cases)
	{
		List	   *args = NIL;
		// argnames holds the named arguments only, while types has one entry per argument. The
		// names are therefore taken to belong to the last arguments, and a case must put its
		// positional ones first.
		List	   *argnames = NIL;
		std::vector<NamedArgExpr *> nameds;
		std::vector<Oid> types;

		for (size_t i = 0; i < c.names.size(); i++)
		{
			if (c.names[i] == nullptr)
				args = lappend(args, int4_const(static_cast<int32>(i)));
			else
			{
				nameds.push_back(named(c.names[i], int4_const(static_cast<int32>(i))));
				args = lappend(args, nameds.back());
				argnames = lappend(argnames, pstrdup(c.names[i]));
			}
			types.push_back(ty::int4);
		}

		// These outputs may stay uninitialised because func_get_detail assigns them before
		// anything here reads them.
		Oid			funcid;
		Oid			rettype;
		bool		retset;
		int			nvargs;
		Oid		   *declared;
		List	   *defaults;

		// The two true flags allow variadic and default expansion; the second is what lets a call
		// with one argument match the three parameters of vq_def. A failure ends the whole test,
		// as the outputs would be meaningless.
		ASSERT_EQ(func_get_detail(name_list({"vq_def"}), args, argnames, static_cast<int>(types.size()), types.data(),
								  true, true, &funcid, &rettype, &retset, &nvargs, &declared, &defaults),
				  FUNC_DETAIL_ORDINARY)
			<< c.what;
		EXPECT_EQ(funcid, kDefaults) << c.what;
		EXPECT_EQ(rettype, ty::int4) << c.what;

		std::vector<int32> got;
		ListElement *lc;

		// The direct cast to Const holds only while the defaults of vq_def are plain int4
		// constants; a default that is an expression would need evaluating first.
		foreach(lc, defaults)
			got.push_back(DatumGetInt32(static_cast<Const *>(lfirst(lc))->constvalue));
		EXPECT_EQ(got, c.expected_defaults) << c.what;

		std::vector<int> positions;

		// The positions were written into the argument nodes themselves during matching, replacing
		// the initial -1.
		for (NamedArgExpr *na : nameds)
			positions.push_back(na->argnumber);
		EXPECT_EQ(positions, c.expected_positions) << c.what;
	}

	/* The call itself keeps only the supplied arguments. */
	auto	   *f = as_node<FuncExpr>(call(name_list({"vq_def"}), node_list({int4_const(1)})), T_FuncExpr);

	ASSERT_NE(f, nullptr);
	EXPECT_EQ(f->funcid, kDefaults);
	// The defaults 10 and 20 that func_get_detail reports for this call are not appended to the
	// argument list.
	EXPECT_EQ(list_length(f->args), 1);
}

TEST_F(FunctionResolutionTest, CoercionDetailAndClearedOutputs)
{
	Node	   *arg = text_const(ty::varchar, "v");
	Oid			types[1] = {ty::varchar};
	// The outputs start with wrong values on purpose, so that an output left untouched would fail
	// the checks below.
	Oid			funcid = 1;
	Oid			rettype = 1;
	bool		retset = true;
	int			nvargs = 5;
	Oid		   *declared = nullptr;
	List	   *defaults = node_list({int4_const(1)});

	EXPECT_EQ(func_get_detail(name_list({"text"}), node_list({arg}), NIL, 1, types, true, true, &funcid, &rettype,
							  &retset, &nvargs, &declared, &defaults),
			  FUNC_DETAIL_COERCION);
	// No function stands behind a coercion written as a call: funcid is invalid and rettype
	// carries the target type instead.
	EXPECT_EQ(funcid, InvalidOid);
	EXPECT_EQ(rettype, ty::text);
	EXPECT_FALSE(retset);
	EXPECT_EQ(nvargs, 0);
	// The declared types are the caller's own array, not a copy, so they live only as long as that
	// array does.
	EXPECT_EQ(declared, types);
	EXPECT_EQ(defaults, NIL);

	EXPECT_EQ(func_get_detail(name_list({"nosuchfn"}), node_list({arg}), NIL, 1, types, true, true, &funcid, &rettype,
							  &retset, &nvargs, &declared, &defaults),
			  FUNC_DETAIL_NOT_FOUND);
	// rettype still held text and declared still pointed to types from the first call, so this
	// shows that the outputs are reset when nothing is found.
	EXPECT_EQ(rettype, InvalidOid);
	EXPECT_EQ(declared, nullptr);
}

TEST_F(FunctionResolutionTest, LookupsByExactTypes)
{
	const Oid	int4_arg[1] = {ty::int4};
	const Oid	int2_arg[1] = {ty::int2};

	EXPECT_EQ(LookupFuncName(name_list({"vq_one"}), 1, int4_arg, false), kOneInt4);
	// The call vq_one(smallint) resolves to the int4 version, but this lookup never coerces, so
	// the same types find nothing. The last argument, when true, turns the error into InvalidOid.
	EXPECT_EQ(LookupFuncName(name_list({"vq_one"}), 1, int2_arg, true), InvalidOid);
	// With a count of zero the type array is not read, so a null pointer is accepted.
	EXPECT_EQ(LookupFuncName(name_list({"vq_none"}), 0, nullptr, false), kNone);
	/* No default expansion: vq_def takes three. */
	EXPECT_EQ(LookupFuncName(name_list({"vq_def"}), 1, int4_arg, true), InvalidOid);
	// No parse state is passed, so the message has no position, and it carries no hint either.
	EXPECT_EQ(outcome([&] { (void) LookupFuncName(name_list({"vq_one"}), 1, int2_arg, false); }),
			  "ERROR 42883: function vq_one(smallint) does not exist");

	List	   *int4_name = lappend(NIL, makeTypeName(pstrdup("int4")));
	List	   *too_many = NIL;

	for (int i = 0; i < 101; i++)
		too_many = lappend(too_many, makeTypeName(pstrdup("int4")));

	EXPECT_EQ(LookupFuncNameTypeNames(name_list({"vq_one"}), int4_name, false), kOneInt4);
	// The list of 101 type names is refused for its length, just as a call with 101 arguments is,
	// but with a different message.
	EXPECT_EQ(outcome([&] { (void) LookupFuncNameTypeNames(name_list({"vq_many"}), too_many, false); }),
			  "ERROR 54023: functions cannot have more than 100 arguments");
	// vq_one exists, so the failure comes from turning the type name into an OID, which has to
	// happen before the function can be looked up by type.
	EXPECT_EQ(outcome([&] {
		(void) LookupFuncNameTypeNames(name_list({"vq_one"}), lappend(NIL, makeTypeName(pstrdup("nosuchtype"))), false);
	}), "ERROR 42704: type \"nosuchtype\" does not exist");

	EXPECT_EQ(LookupAggNameTypeNames(name_list({"vq_agg0"}), NIL, false), kAgg0);
	// vq_none does exist with no arguments; the tolerant flag also covers a function that is found
	// but is not an aggregate.
	EXPECT_EQ(LookupAggNameTypeNames(name_list({"vq_none"}), NIL, true), InvalidOid);
	EXPECT_EQ(LookupAggNameTypeNames(name_list({"nosuchagg"}), NIL, true), InvalidOid);
	EXPECT_EQ(outcome([&] { (void) LookupAggNameTypeNames(name_list({"vq_none"}), NIL, false); }),
			  "ERROR 42809: function vq_none() is not an aggregate");
	// An empty argument list is printed as (*) when no aggregate is found, whereas the wrong-kind
	// message above prints () for the function it did find.
	EXPECT_EQ(outcome([&] { (void) LookupAggNameTypeNames(name_list({"nosuchagg"}), NIL, false); }),
			  "ERROR 42883: aggregate nosuchagg(*) does not exist");
	EXPECT_EQ(outcome([&] { (void) LookupAggNameTypeNames(name_list({"nosuchagg"}), int4_name, false); }),
			  "ERROR 42883: aggregate nosuchagg(integer) does not exist");
	EXPECT_EQ(outcome([&] { (void) LookupAggNameTypeNames(name_list({"vq_many"}), too_many, false); }),
			  "ERROR 54023: functions cannot have more than 100 arguments");
}

TEST_F(FunctionResolutionTest, SignatureStrings)
{
	const Oid	types[3] = {ty::int4, ty::text, ty::_int4};

	// A null type array is fine here because no argument is printed.
	EXPECT_STREQ(funcname_signature_string("f", 0, NIL, nullptr), "f()");
	EXPECT_STREQ(funcname_signature_string("f", 3, NIL, types), "f(integer, text, integer[])");
	// Two names for three arguments apply to the last two: the first prints as a bare type, the
	// others as name := type.
	EXPECT_STREQ(funcname_signature_string("f", 3, lappend(lappend(NIL, pstrdup("b")), pstrdup("c")), types),
				 "f(integer, b := text, c := integer[])");
	// Only the first type is printed, since the count of 1 and not the array's size decides. The
	// two parts of the name are joined with a dot.
	EXPECT_STREQ(func_signature_string(name_list({"s", "f"}), 1, NIL, types), "s.f(integer)");
}

}								/* namespace */
