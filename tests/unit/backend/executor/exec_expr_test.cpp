/*
 * exec_expr_test.cpp
 *	  Expression state trees and the scalar evaluators: expressions analysed
 *	  from SQL over a table row held in the scan slot (three-valued logic,
 *	  CASE, COALESCE, GREATEST and LEAST, boolean tests, casts through the
 *	  text form), hand-built trees for what SQL cannot reach unplanned
 *	  (parameters, inner and outer columns, column type checks, the errors
 *	  of building), and domain constraints read from domain and constraint
 *	  rows the test writes.
 */
#include "vq_analysis_harness.h"

#include <functional>
#include <string>
#include <vector>

#include "access/heapam.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "commands/typecmds.h"
#include "executor/execExpr.h"
#include "executor/execstate.h"
#include "executor/setresult.h"
#include "executor/tupleslot.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/params.h"
#include "optimizer/plan_references.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "storage/lock.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "vq_test_xact.h"

namespace
{

/* One row of t(a bool, b bool, c int4, d int4, e text): column texts, null for NULL. */
struct Row
{
	const char *a;
	const char *b;
	const char *c;
	const char *d;
	const char *e;
};

struct ExprCase
{
	const char *expr;			/* SQL over t's columns */
	Row			row;
	std::string expected;		/* output text, "NULL", or the error report */
};

// Has to agree with the columns made in SetUp and the texts listed in row_slot, because one loop
// index runs over both.
constexpr int kColumns = 5;

// Runs expressions over one row of table t. analysed() gives a tree from SQL, and other trees are
// built by hand; evaluate() builds the state, runs it and folds value, null or error into one
// string, so that a case is an expression, a row and a text.
class ExecExprTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		table_ = make_table("t", {{"a", type_oid::bool_}, {"b", type_oid::bool_}, {"c", type_oid::int4},
								   {"d", type_oid::int4}, {"e", type_oid::text}});
		// Makes the new table's catalog rows visible to later commands of this transaction;
		// without it the analyser would not find t.
		CommandCounterIncrement();
	}

	/* A virtual row of t's type in a new stand-alone slot. */
	TupleTableSlot *row_slot(const Row &row)
	{
		Relation	rel = relation_open(table_, AccessShareLock);
		// The slot gets its own copy of the row type, because the relation is closed before the
		// slot is used.
		TupleTableSlot *slot = MakeSingleTupleTableSlot(CreateTupleDescCopy(RelationGetDescr(rel)));
		const char *texts[kColumns] = {row.a, row.b, row.c, row.d, row.e};

		relation_close(rel, AccessShareLock);
		ExecClearTuple(slot);
		for (int i = 0; i < kColumns; i++)
		{
			Oid			input;
			Oid			ioparam;

			// The slot's arrays are filled directly and become a valid row only with
			// ExecStoreVirtualTuple below. Null columns get a zero value, so nothing stale is left
			// behind the flag.
			slot->nulls[i] = texts[i] == nullptr;
			slot->values[i] = (Datum) 0;
			if (texts[i] != nullptr)
			{
				getTypeInputInfo(slot->descriptor->attrs[i]->atttypid, &input, &ioparam);
				// The type's own input function reads the text, so "5" becomes the integer 5 in
				// column c, while " 42 " keeps its blanks in the text column e.
				slot->values[i] = OidInputFunctionCall(input, const_cast<char *>(texts[i]), ioparam, -1);
			}
		}
		return ExecStoreVirtualTuple(slot);
	}

	/* The analysed expression of "SELECT <expr> FROM t". */
	static Expr *analysed(const char *expr)
	{
		// t is the sole table of the query, so its columns come out with varno 1, the number the
		// hand-built trees use as well. The tree is analysed but not planned, so the evaluators
		// see the calls as written.
		std::string sql = std::string("SELECT ") + expr + " FROM t";
		List	   *stmts = raw_parser(sql.c_str());
		Query	   *query = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), sql.c_str(), nullptr, 0);
		TargetEntry *tle = static_cast<TargetEntry *>(lfirst(list_head(query->targetList)));

		return tle->expr;
	}

	static std::string value_text(Oid type, Datum value, bool is_null)
	{
		// Tested first because a null's Datum carries no value that an output function could read.
		if (is_null)
			return "NULL";

		Oid			output;
		bool		varlena;

		getTypeOutputInfo(type, &output, &varlena);
		return OidOutputFunctionCall(output, value);
	}

	/*
	 * Builds the state of make() (in the case's memory) and evaluates it with
	 * the scan slot holding row: the value's text or the error report.
	 */
	template <typename Make>
	std::string evaluate(Make make, const Row &row, ExprContext *given = nullptr)
	{
		MemoryContext caller = CurrentMemoryContext;
		// Each case has its own memory and its own subtransaction: the first is thrown away as a
		// whole, and the second lets a case that raised an error be undone so that the next one
		// can still use the catalogs.
		MemoryContext cxt = AllocSetContextCreate(caller, "expression case", ALLOCSET_DEFAULT_SIZES);
		// A std::string, so the text survives the deletion of the case's memory context.
		std::string result;

		SwitchToMemoryContext(cxt);
		vq_test_begin_subtransaction();

		CaughtError e = catch_error([&] {
			// make() runs inside the guarded block, so errors from analysing or building a tree
			// are reported just like errors from evaluating it.
			Expr	   *expr = make();
			ExpressionState *state = ExecInitExpr(expr, nullptr);
			ExprContext *econtext = given != nullptr ? given : CreateStandaloneExprContext();
			bool		is_null = false;
			// Starts at the value a scalar must not report. An evaluator that fails to set
			// SET_SINGLE gets a suffix on its text and so misses the expected string.
			SetProgress progress = SET_MORE;

			// The slot lives in the case's memory. A caller that passes its own context must set
			// scan_tuple again before using that context elsewhere, because the slot is gone after
			// this call.
			econtext->scan_tuple = row_slot(row);
			Datum		value = ExecEvalExprSwitchContext(state, econtext, &is_null, &progress);

			result = value_text(exprType(reinterpret_cast<Node *>(expr)), value, is_null);
			if (progress != SET_SINGLE)
				result += " (progress " + std::to_string(progress) + ")";
		});

		vq_test_end_subtransaction(!e.raised);
		// The caller's context has to be current again before the case's own is deleted.
		SwitchToMemoryContext(caller);
		MemoryContextDelete(cxt);
		return e.raised ? vq_analysis_report_text(e) : result;
	}

	void expect_expr_cases(const std::vector<ExprCase> &cases)
	{
		for (const ExprCase &c : cases)
			EXPECT_EQ(evaluate([&] { return analysed(c.expr); }, c.row), c.expected) << c.expr;
	}

	Oid			table_ = InvalidOid;
};

// The names give the values of a and b, in that order. c and d differ here, so a result of 1 or 2
// tells which column was read.
constexpr Row kTrueNull = {"t", nullptr, "1", "2", "7"};
constexpr Row kFalseNull = {"f", nullptr, "1", "2", "7"};
constexpr Row kNullTrue = {nullptr, "t", "1", "2", "7"};
constexpr Row kNullFalse = {nullptr, "f", "1", "2", "7"};
// c and d are equal here, and e has blanks that the integer input skips but a copy of the text
// must keep.
constexpr Row kTrueFalse = {"t", "f", "5", "5", " 42 "};
constexpr Row kAllNull = {nullptr, nullptr, nullptr, nullptr, nullptr};

TEST_F(ExecExprTest, ThreeValuedLogic)
{
	// An operand that decides the result must win on either side of a null: true OR null and null
	// OR true are both true, and false does the same for AND. Where nothing decides, the null
	// remains, as in false OR null.
	expect_expr_cases({
		{"NOT a", kTrueNull, "f"},
		{"NOT b", kTrueNull, "NULL"},
		{"a OR b", kTrueNull, "t"},
		{"b OR a", kTrueNull, "t"},
		{"a OR b", kFalseNull, "NULL"},
		{"a OR b", kTrueFalse, "t"},
		{"NOT a OR b", kTrueFalse, "f"},
		{"a AND b", kFalseNull, "f"},
		{"b AND a", kFalseNull, "f"},
		{"a AND b", kNullTrue, "NULL"},
		{"a AND b", kTrueFalse, "f"},
		{"a AND NOT b", kTrueFalse, "t"},
		{"a AND b AND a", kAllNull, "NULL"},
	});
}

TEST_F(ExecExprTest, CaseCoalesceGreatestLeast)
{
	// GREATEST and LEAST skip nulls and give NULL only when no argument is left: GREATEST(1, NULL,
	// 3) is 3. With e among the arguments the comparison is one of text, where '7' sorts before
	// '8' and 'z' comes last.
	expect_expr_cases({
		/* a null condition falls through to the next arm */
		{"CASE WHEN b THEN c WHEN a THEN d END", kTrueNull, "2"},
		{"CASE WHEN a THEN c WHEN b THEN d ELSE 9 END", kNullFalse, "9"},
		/* no ELSE and no match */
		{"CASE WHEN a THEN c WHEN b THEN d END", kNullFalse, "NULL"},
		{"CASE WHEN a THEN c ELSE d END", kTrueFalse, "5"},
		{"COALESCE(c, d)", {nullptr, nullptr, nullptr, "2", nullptr}, "2"},
		{"COALESCE(c, d)", kTrueNull, "1"},
		{"COALESCE(c, d)", kAllNull, "NULL"},
		{"GREATEST(c, NULL, 3)", kTrueNull, "3"},
		{"GREATEST(c, d)", kTrueNull, "2"},
		{"LEAST(d, c, 3)", kTrueNull, "1"},
		{"LEAST(c, d)", kAllNull, "NULL"},
		{"GREATEST(e, 'a', 'z')", kTrueNull, "z"},
		{"LEAST(e, '8')", kTrueNull, "7"},
	});
}

TEST_F(ExecExprTest, BooleanTestsAndCasts)
{
	// These tests never give NULL: for a null a, IS TRUE is false and IS NOT TRUE is true. The
	// casts pass the text on unchanged, which is why the boolean error quotes " 42 " with its
	// blanks.
	expect_expr_cases({
		{"a IS TRUE", kNullTrue, "f"},
		{"a IS TRUE", kTrueNull, "t"},
		{"a IS NOT TRUE", kNullTrue, "t"},
		{"a IS NOT TRUE", kFalseNull, "t"},
		{"a IS FALSE", kNullTrue, "f"},
		{"a IS FALSE", kFalseNull, "t"},
		{"a IS NOT FALSE", kNullTrue, "t"},
		{"a IS NOT FALSE", kFalseNull, "f"},
		{"a IS UNKNOWN", kNullTrue, "t"},
		{"a IS UNKNOWN", kFalseNull, "f"},
		{"a IS NOT UNKNOWN", kNullTrue, "f"},
		{"b IS NOT UNKNOWN", kTrueFalse, "t"},
		/* through the text form: the output of one type, the input of the other */
		{"e::int4", kTrueFalse, "42"},
		{"c::text", kTrueFalse, "5"},
		{"e::int4", kAllNull, "NULL"},
		{"e::bool", kTrueFalse,
		 "ERROR 22P02: invalid input syntax for type boolean: \" 42 \""},
	});
}

/* A column reference of a hand-built tree. */
Var *
make_var(uint32 varno, int16 attno, Oid type)
{
	return makeVar(varno, attno, type, -1, InvalidOid, 0);
}

TEST_F(ExecExprTest, ColumnReferencesCheckTheSlotOnce)
{
	struct VarCase
	{
		uint32		varno;
		int16		attno;
		Oid			type;
		std::string expected;
	};
	// Over a row whose c is 5, the reference is checked against the slot's row type before the
	// value is used: column 3 must have the declared type, and column 6 lies past the five that
	// exist.
	const std::vector<VarCase> cases = {
		{1, 3, type_oid::int4, "5"},
		{1, 5, type_oid::text, " 42 "},
		{1, 3, type_oid::text,
		 "ERROR XX000: attribute 3 has wrong type\nDETAIL: Table has type integer, but query expects text."},
		{1, 6, type_oid::int4, "ERROR XX000: attribute number 6 exceeds number of columns 5"},
	};

	for (const VarCase &c : cases)
		EXPECT_EQ(evaluate([&] { return reinterpret_cast<Expr *>(make_var(c.varno, c.attno, c.type)); },
						   kTrueFalse),
				  c.expected)
			<< c.attno;

	/* the inner and outer numbers select those slots; others the scan slot */
	ExprContext *econtext = CreateStandaloneExprContext();

	// The three slots hold different values in column 3, namely 100, 200 and 5, so the result
	// tells which slot was read. Number 2 is an ordinary table number and goes to the scan slot.
	econtext->inner_tuple = row_slot({"t", "t", "100", "0", "inner"});
	econtext->outer_tuple = row_slot({"t", "t", "200", "0", "outer"});
	const struct
	{
		uint32		varno;
		const char *expected;
	}			slots[] = {{INNER_SIDE_VARNO, "100"}, {OUTER_SIDE_VARNO, "200"}, {2, "5"}};

	for (const auto &s : slots)
		EXPECT_EQ(evaluate([&] { return reinterpret_cast<Expr *>(make_var(s.varno, 3, type_oid::int4)); },
						   kTrueFalse, econtext),
				  s.expected)
			<< s.varno;

	/* after the first call the evaluator only reads the column */
	ExpressionState *state = ExecInitExpr(reinterpret_cast<Expr *>(make_var(1, 3, type_oid::int4)), nullptr);
	bool		is_null;

	// The slot left by evaluate() was freed with its case, so a new one is set before the context
	// is used directly.
	econtext->scan_tuple = row_slot(kTrueFalse);
	// The first call checks the column and then replaces the state's evaluator with one that
	// merely reads. The row of -3 goes through the replacement, so later rows given to a state
	// must have the same row type.
	ASSERT_EQ(state->evaluate, &ExecEvalScalarVar);
	EXPECT_EQ(DatumGetInt32(ExecEvalExpr(state, econtext, &is_null, nullptr)), 5);
	EXPECT_NE(state->evaluate, &ExecEvalScalarVar);
	econtext->scan_tuple = row_slot({"t", "t", "-3", "0", ""});
	EXPECT_EQ(DatumGetInt32(ExecEvalExpr(state, econtext, &is_null, nullptr)), -3);
	EXPECT_FALSE(is_null);
}

/*
 * A strict call of a column and a non-null constant, in either order, reads
 * the column alone and keeps the constant in the frame; its value over
 * rows one after another (the same state) is that of the general call.
 * The other forms (a null constant, two columns, a function that is not
 * strict and so is called with a null column) keep the general evaluator.
 */
TEST_F(ExecExprTest, StrictCallsOfAColumnAndAConstantReadOnlyTheColumn)
{
	constexpr Row kMinusThree = {"t", "t", "-3", "4", ""};
	struct CallCase
	{
		const char *expr;
		bool		column_constant_form;
		std::vector<std::string> expected;	/* over kTrueFalse, kAllNull, kMinusThree */
	};
	// Subtraction shows whether the operands keep their places: with c at 5, c - 2 is 3 but 2 - c
	// is -3. array_append is not strict, so the null column must reach it and give {1,NULL}
	// instead of a null result.
	const std::vector<CallCase> cases = {
		{"c - 2", true, {"3", "NULL", "-5"}},
		{"2 - c", true, {"-3", "NULL", "5"}},
		{"c = 5", true, {"t", "NULL", "f"}},
		{"-3 = c", true, {"f", "NULL", "t"}},
		{"c - NULL::int4", false, {"NULL", "NULL", "NULL"}},
		{"c - d", false, {"0", "NULL", "-7"}},
		{"array_append('{1}'::int4[], c)", false, {"{1,5}", "{1,NULL}", "{1,-3}"}},
	};

	for (const CallCase &c : cases)
	{
		Expr	   *expr = analysed(c.expr);
		ExpressionState *state = ExecInitExpr(expr, nullptr);
		ExprContext *econtext = CreateStandaloneExprContext();
		std::vector<std::string> got;

		// One state serves all three rows, with the null row in the middle, so a null flag or
		// value left in the call frame would show in the third result.
		for (const Row &row : {kTrueFalse, kAllNull, kMinusThree})
		{
			// Set to true beforehand, so the evaluator has to clear it itself for a non-null
			// result.
			bool		is_null = true;

			econtext->scan_tuple = row_slot(row);
			Datum		value = ExecEvalExprSwitchContext(state, econtext, &is_null, nullptr);

			got.push_back(value_text(exprType(reinterpret_cast<Node *>(expr)), value, is_null));
		}
		EXPECT_EQ(got, c.expected) << c.expr;
		// The tag is asserted first because the cast below is unchecked; a non-null column_state
		// is the sign that the column and constant form was chosen.
		ASSERT_EQ(state->type, T_FunctionCallState) << c.expr;
		EXPECT_EQ(static_cast<FunctionCallState *>(state)->column_state != nullptr, c.column_constant_form)
			<< c.expr;
	}

	/* The function's own errors and the column's row-type check stay. */
	EXPECT_EQ(evaluate([] { return analysed("c / 0"); }, kTrueFalse), "ERROR 22012: division by zero");
	EXPECT_EQ(evaluate([] {
		OpExpr	   *op = makeNode(OpExpr);

		// Built by hand because the analyser would not declare column 5, a text, as an integer.
		// The short path must still compare the declared type with the row before it calls the
		// function.
		op->opfuncid = fn_oid::int4eq;
		op->opresulttype = type_oid::bool_;
		op->args = lappend(lappend(NIL, make_var(1, 5, type_oid::int4)),
						   makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(1), false, true));
		return reinterpret_cast<Expr *>(op);
	}, kTrueFalse), "ERROR XX000: attribute 5 has wrong type\nDETAIL: Table has type text, but query expects integer.");
}

/* Fills entry 2 of a list whose entries start unsupplied. */
void
supply_second(ParamList *params, int paramid)
{
	// Other ids are left alone, so a request outside the list changes nothing and must end in the
	// error for a missing value.
	if (paramid == 2)
	{
		params->params[1].type = type_oid::int4;
		params->params[1].value = Int32GetDatum(77);
		params->params[1].is_null = false;
	}
}

TEST_F(ExecExprTest, ExternalParameters)
{
	// The entries start zeroed, so the second, which is not filled in below, counts as not
	// supplied. The third is supplied as a null, which is a valid value and gives NULL where the
	// second gives an error.
	ParamList  *params = static_cast<ParamList *>(palloc0(sizeof(ParamList) + 3 * sizeof(ParamListEntry)));

	params->param_count = 3;
	params->params[0] = {Int32GetDatum(11), false, 0, type_oid::int4};
	params->params[2] = {(Datum) 0, true, 0, type_oid::int4};

	ExprContext *econtext = CreateStandaloneExprContext();

	econtext->external_params = params;

	struct ParamCase
	{
		int			paramid;
		Oid			type;
		bool		hook;
		std::string expected;
	};
	// The order matters: the hook writes 77 into the shared list and it stays there, so parameter
	// 2 must be tried without the hook before it is tried with it. Ids 4 and 0 lie on either side
	// of the list's range of 1 to 3.
	const std::vector<ParamCase> cases = {
		{1, type_oid::int4, false, "11"},
		{3, type_oid::int4, false, "NULL"},
		{1, type_oid::text, false,
		 "ERROR 42804: type of parameter 1 (integer) does not match that when preparing the plan (text)"},
		{2, type_oid::int4, false, "ERROR 42704: no value found for parameter 2"},
		{2, type_oid::int4, true, "77"},
		{4, type_oid::int4, true, "ERROR 42704: no value found for parameter 4"},
		{0, type_oid::int4, true, "ERROR 42704: no value found for parameter 0"},
	};

	for (const ParamCase &c : cases)
	{
		params->fetch_hook = c.hook ? supply_second : nullptr;
		EXPECT_EQ(evaluate([&] {
					  Param	   *p = makeNode(Param);

					  p->paramkind = PARAM_EXTERN;
					  p->paramid = c.paramid;
					  p->paramtype = c.type;
					  p->paramtypmod = -1;
					  return reinterpret_cast<Expr *>(p);
				  }, kTrueFalse, econtext),
				  c.expected)
			<< c.paramid;
	}

	/* an internal parameter whose value is current */
	ParamExecValue internal[2] = {{nullptr, Int32GetDatum(5), false}, {nullptr, Int32GetDatum(6), false}};

	econtext->internal_params = internal;
	EXPECT_EQ(evaluate([&] {
				  Param	   *p = makeNode(Param);

				  p->paramkind = PARAM_EXEC;
				  // Internal ids index the array from zero, unlike external ones, so id 1 reads
				  // the second entry, 6. The entry's first field is null, which means there is
				  // nothing left to run before the value is read.
				  p->paramid = 1;
				  p->paramtype = type_oid::int4;
				  return reinterpret_cast<Expr *>(p);
			  }, kTrueFalse, econtext),
			  "6");
}

TEST_F(ExecExprTest, BuildingRejectsWhatNoValidPlanHolds)
{
	struct BuildCase
	{
		const char *what;
		std::function<Node *()> make;
		std::string expected;
	};
	// evaluate() passes no parent to ExecInitExpr, and the first four cases fail for want of one.
	// Its report does not tell whether building or evaluating raised the error, so the exact
	// message is what identifies the check.
	const std::vector<BuildCase> cases = {
		{"aggregate without an Agg node",
		 [] {
			 Aggref	   *a = makeNode(Aggref);

			 a->aggtype = type_oid::int8;
			 return reinterpret_cast<Node *>(a);
		 },
		 "ERROR XX000: Aggref found in non-Agg plan node"},
		{"window function without a WindowAgg node",
		 [] {
			 WindowFunc *w = makeNode(WindowFunc);

			 w->wintype = type_oid::int8;
			 return reinterpret_cast<Node *>(w);
		 },
		 "ERROR XX000: WindowFunc found in non-WindowAgg plan node"},
		{"subplan without a parent", [] { return reinterpret_cast<Node *>(makeNode(SubPlan)); },
		 "ERROR XX000: SubPlan found with no parent plan"},
		{"alternative subplan without a parent",
		 [] { return reinterpret_cast<Node *>(makeNode(AlternativeSubPlan)); },
		 "ERROR XX000: AlternativeSubPlan found with no parent plan"},
		{"unknown parameter kind",
		 [] {
			 Param	   *p = makeNode(Param);

			 // Planning replaces parameters of this kind, so the executor has no evaluator for
			 // them; the message shows the kind's number.
			 p->paramkind = PARAM_SUBLINK;
			 p->paramtype = type_oid::int4;
			 return reinterpret_cast<Node *>(p);
		 },
		 "ERROR XX000: unrecognized paramkind: 2"},
		{"unknown boolean operator",
		 [] {
			 BoolExpr   *b = makeNode(BoolExpr);

			 // Lies outside the AND, OR and NOT that the type defines.
			 b->boolop = static_cast<BoolExprType>(7);
			 return reinterpret_cast<Node *>(b);
		 },
		 "ERROR XX000: unrecognized boolop: 7"},
		{"array coercion to a scalar type",
		 [] {
			 ArrayCoerceExpr *a = makeNode(ArrayCoerceExpr);

			 // The argument is a valid null constant, so the fault lies in the result type alone:
			 // int4 has no element type to convert to.
			 a->arg = reinterpret_cast<Expr *>(makeNullConst(type_oid::int4, -1, InvalidOid));
			 a->resulttype = type_oid::int4;
			 return reinterpret_cast<Node *>(a);
		 },
		 "ERROR 22023: target type is not an array"},
		{"GREATEST over a type without ordering",
		 [] {
			 GreatestLeastExpr *g = makeNode(GreatestLeastExpr);

			 // Points have no default ordering, so no comparison function can be looked up for
			 // them.
			 g->minmaxtype = type_oid::point;
			 g->args = lappend(NIL, makeNullConst(type_oid::point, -1, InvalidOid));
			 return reinterpret_cast<Node *>(g);
		 },
		 "ERROR 42883: could not identify a comparison function for type point"},
		{"ROW() argument of another type than its column",
		 [] {
			 RowConstructorExpr *r = makeNode(RowConstructorExpr);

			 // Uses t's own row type, whose first column is boolean; the integer argument in that
			 // place gives the mismatch.
			 r->row_typeid = get_rel_type_id(get_relname_relid("t", namespace_oid::public_));
			 r->args = lappend(NIL, makeNullConst(type_oid::int4, -1, InvalidOid));
			 return reinterpret_cast<Node *>(r);
		 },
		 "ERROR 42804: ROW() column has type integer instead of type boolean"},
		{"a node that is no expression", [] { return reinterpret_cast<Node *>(makeNode(RangeTblRef)); },
		 "ERROR XX000: unrecognized node type: " + std::to_string(static_cast<int>(T_RangeTblRef))},
		{"CURRENT OF",
		 [] {
			 CurrentOfExpr *c = makeNode(CurrentOfExpr);

			 c->cursor_name = pstrdup("c");
			 return reinterpret_cast<Node *>(c);
		 },
		 "ERROR 0A000: WHERE CURRENT OF is not supported for this table type"},
	};

	for (const BuildCase &c : cases)
		EXPECT_EQ(evaluate([&] { return reinterpret_cast<Expr *>(c.make()); }, kTrueFalse), c.expected) << c.what;
}

TEST_F(ExecExprTest, ListsGiveListsAndTargetEntriesHoldTheirExpression)
{
	Expr	   *first = reinterpret_cast<Expr *>(make_var(1, 3, type_oid::int4));
	Expr	   *second = reinterpret_cast<Expr *>(makeBoolConst(true, false));
	// A list of expressions goes in through the same argument and a list of states comes back,
	// which explains the casts both ways. Order is kept, and each state points to the expression
	// it was built from.
	List	   *states = reinterpret_cast<List *>(ExecInitExpr(reinterpret_cast<Expr *>(lappend(lappend(NIL, first), second)),
															  nullptr));

	ASSERT_EQ(list_length(states), 2);
	EXPECT_EQ(static_cast<ExpressionState *>(list_nth(states, 0))->expr, first);
	EXPECT_EQ(static_cast<ExpressionState *>(list_nth(states, 1))->expr, second);
	EXPECT_EQ(ExecInitExpr(nullptr, nullptr), nullptr);

	TargetEntry *tle = makeTargetEntry(first, 1, pstrdup("c"), false);
	auto	   *tstate = static_cast<GenericExprState *>(ExecInitExpr(reinterpret_cast<Expr *>(tle), nullptr));

	EXPECT_EQ(tstate->type, T_GenericExprState);
	// The state of a target entry has no evaluator of its own, so a caller must go through arg and
	// must not evaluate the entry's state directly.
	EXPECT_EQ(tstate->evaluate, nullptr);
	ASSERT_NE(tstate->arg, nullptr);
	EXPECT_EQ(tstate->arg->expr, first);
}

TEST_F(ExecExprTest, PreparedExpressionsLiveInTheQueryMemory)
{
	ExecutorState *estate = CreateExecutorState();
	Expr	   *expr = analysed("COALESCE(c, 4)");
	ExpressionState *state = ExecPrepareExpr(expr, estate);
	ExprContext *econtext = MakePerTupleExprContext(estate);
	bool		is_null;

	// Query memory outlasts the memory used per row, so the state can be kept from row to row. It
	// goes away with the executor state and must not be used after FreeExecutorState.
	EXPECT_EQ(GetMemoryChunkContext(state), estate->query_memory);
	econtext->scan_tuple = row_slot(kAllNull);
	// Both branches are taken with the same state: a null c falls through to the constant 4, and
	// the next row gives its own c, 1.
	EXPECT_EQ(DatumGetInt32(ExecEvalExprSwitchContext(state, econtext, &is_null, nullptr)), 4);
	econtext->scan_tuple = row_slot(kTrueNull);
	EXPECT_EQ(DatumGetInt32(ExecEvalExprSwitchContext(state, econtext, &is_null, nullptr)), 1);
	FreeExecutorState(estate);
}

/*
 * Domains written as CREATE DOMAIN leaves them: a vq_type row of kind 'd'
 * and a vq_constraint row per CHECK, whose expression reads VALUE.
 */
class DomainConstraintTest : public ExecExprTest
{
protected:
	Oid			make_domain(const char *name, Oid base, bool not_null)
	{
		// Size, alignment, passing by value and the output function are those of a boolean, so
		// base must be bool or a domain that rests on it. NOT NULL is a flag of the type row here
		// and not a constraint row.
		Oid			oid = TypeCreate(InvalidOid, name, namespace_oid::public_, InvalidOid, 0, GetUserId(), 1, 'd',
									 'B', false, ',', fn_oid::domain_in, fn_oid::boolout, fn_oid::domain_recv,
									 fn_oid::boolsend, InvalidOid, InvalidOid, InvalidOid, InvalidOid, false,
									 InvalidOid, base, nullptr, nullptr, true, 'c', 'p', -1, 0, not_null,
									 InvalidOid);

		// The next domain of the chain and the checks refer to this row, so it has to be visible
		// to them.
		CommandCounterIncrement();
		return oid;
	}

	/* A CHECK over VALUE: test(VALUE) is the expression; null: no stored expression. */
	void		add_check(Oid domain, const char *name, Node *expression)
	{
		// Without an expression the row is written with a null text, which is how the test of a
		// broken constraint gets its row.
		char	   *bin = expression != nullptr ? nodeToString(expression) : nullptr;

		CreateConstraintEntry(name, namespace_oid::public_, 'c', false, false, true, InvalidOid, nullptr, 0,
							  domain, InvalidOid, InvalidOid, nullptr, nullptr, nullptr, nullptr, 0, ' ', ' ',
							  ' ', nullptr, expression, bin, "VALUE", true, 0, false, false);
		CommandCounterIncrement();
	}

	static Node *value_of(Oid base)
	{
		// Stands for the word VALUE in a CHECK: it takes the value under test when the constraint
		// is evaluated.
		CoerceToDomainValue *v = makeNode(CoerceToDomainValue);

		v->typeId = base;
		v->typeMod = -1;
		return reinterpret_cast<Node *>(v);
	}

	// Wraps a condition so that a null counts as true; such a check rejects nothing but false.
	static Node *is_not_false(Node *arg)
	{
		BooleanTest *t = makeNode(BooleanTest);

		t->arg = reinterpret_cast<Expr *>(arg);
		t->booltesttype = IS_NOT_FALSE;
		return reinterpret_cast<Node *>(t);
	}

	static std::string names(List *constraints)
	{
		std::string out;
		ListElement *lc;

		foreach(lc, constraints)
		{
			auto	   *con = static_cast<DomainConstraintEntry *>(lfirst(lc));

			out += out.empty() ? "" : ",";
			out += std::string(con->name) + (con->kind == VQ_DOMAIN_NOT_NULL ? "/nn" : "/check");
			// A CHECK must carry an expression state and a NOT NULL must not; an entry that breaks
			// this gets a mark in the text, which makes the comparison fail.
			out += (con->kind == VQ_DOMAIN_CHECK) == (con->check_expr != nullptr) ? "" : "(bad state)";
		}
		return out;
	}

	/* CAST(a AS domain) as the analyser leaves it, for the bool column a. */
	static Expr *coerced(Oid domain)
	{
		CoerceToDomain *c = makeNode(CoerceToDomain);

		// Column 1 of t is a, so the first text of a Row is the value being cast.
		c->arg = reinterpret_cast<Expr *>(make_var(1, 1, type_oid::bool_));
		c->resulttype = domain;
		c->resulttypmod = -1;
		return reinterpret_cast<Expr *>(c);
	}
};

TEST_F(DomainConstraintTest, ChecksOfTheChainInnermostFirstWithOneNotNullAhead)
{
	Oid			holds = make_domain("holds", type_oid::bool_, false);

	add_check(holds, "must_hold", value_of(type_oid::bool_));

	Oid			strict_holds = make_domain("strict_holds", holds, true);

	add_check(strict_holds, "known_true", is_not_false(value_of(holds)));

	// The chain now runs from bool through holds and strict_holds to outer_nn. The last adds no
	// CHECK, only a second NOT NULL.
	Oid			outer = make_domain("outer_nn", strict_holds, true);

	// A type that is no domain has no constraints, and that is an empty list and not an error.
	EXPECT_EQ(names(GetDomainConstraints(type_oid::bool_)), "");
	EXPECT_EQ(names(GetDomainConstraints(holds)), "must_hold/check");
	EXPECT_EQ(names(GetDomainConstraints(strict_holds)), "NOT NULL/nn,must_hold/check,known_true/check");
	/* two NOT NULL domains on the chain still give one entry */
	EXPECT_EQ(names(GetDomainConstraints(outer)), "NOT NULL/nn,must_hold/check,known_true/check");

	/* two checks of one domain: both, in one place of the chain */
	add_check(holds, "also", is_not_false(value_of(type_oid::bool_)));
	// The order of two checks within one domain is not fixed, so either is accepted; both must
	// still come before the check of the domain built on top.
	std::string two = names(GetDomainConstraints(strict_holds));

	EXPECT_TRUE(two == "NOT NULL/nn,must_hold/check,also/check,known_true/check" ||
				two == "NOT NULL/nn,also/check,must_hold/check,known_true/check")
		<< two;

	struct DomainCase
	{
		Oid			domain;
		Row			row;
		std::string expected;
	};
	// A null passes holds, because a CHECK fails on false alone, but NOT NULL stops it in the
	// other two. The message names the domain of the cast: outer_nn is reported although
	// strict_holds forbids nulls as well.
	const std::vector<DomainCase> cases = {
		{holds, kTrueNull, "t"},
		/* a check whose result is null passes */
		{holds, kNullTrue, "NULL"},
		{holds, kFalseNull,
		 "ERROR 23514: value for domain holds violates check constraint \"must_hold\""},
		{strict_holds, kTrueNull, "t"},
		{strict_holds, kNullTrue, "ERROR 23502: domain strict_holds does not allow null values"},
		{outer, kNullTrue, "ERROR 23502: domain outer_nn does not allow null values"},
	};

	for (const DomainCase &c : cases)
		EXPECT_EQ(evaluate([&] { return coerced(c.domain); }, c.row), c.expected)
			<< format_type_be(c.domain) << " " << (c.row.a ? c.row.a : "null");
}

TEST_F(DomainConstraintTest, MissingRowsAndExpressions)
{
	Oid			broken = make_domain("broken", type_oid::bool_, false);

	add_check(broken, "no_expression", nullptr);

	struct FailCase
	{
		Oid			type;
		std::string expected;
	};
	// The first type exists, but its constraint has no stored expression; the second has no type
	// row at all.
	const std::vector<FailCase> cases = {
		{broken, "ERROR XX000: domain \"broken\" constraint \"no_expression\" has NULL conbin"},
		{987654, "ERROR XX000: cache lookup failed for type 987654"},
	};

	for (const FailCase &c : cases)
	{
		// The lookup fails inside its own subtransaction, so undoing it leaves the outer
		// transaction usable for the next case.
		vq_test_begin_subtransaction();

		CaughtError e = catch_error([&] { (void) GetDomainConstraints(c.type); });

		vq_test_end_subtransaction(!e.raised);
		// A lookup that raises nothing becomes "no error", which matches none of the expected
		// texts.
		EXPECT_EQ(e.raised ? vq_analysis_report_text(e) : "no error", c.expected) << c.type;
	}
}

}								/* namespace */
