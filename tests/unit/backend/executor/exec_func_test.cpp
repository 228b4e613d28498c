/*
 * exec_func_test.cpp
 *	  Function and operator calls in expressions: the first use of a call
 *	  site (execute right, argument limit), the plain and set-capable
 *	  evaluators, set-valued arguments, value-per-call and materialised sets
 *	  read back one value at a time and ended at rescan, functions in FROM
 *	  collected into a tuple store (and the function scan that rereads it),
 *	  the row-type match, and IS DISTINCT FROM, NULLIF and ANY/ALL over
 *	  arrays.
 *
 * The states are built here as ExecInitExpr builds them: a call state per
 * call with the first-call evaluator, over leaf states of constants.  The
 * functions are built-in ones, or rows of the test naming the fixture
 * plug-in's routine, which hands each call to a handler of the test.
 */
#include "vq_test_cluster.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "access/tupdesc.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "executor/execExpr.h"
#include "executor/execFunc.h"
#include "executor/execProcnode.h"
#include "executor/nodeFunctionscan.h"
#include "executor/planstate_setup.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "funcapi.h"
#include "nodes/bitmapset.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "optimizer/plan_references.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_types.h"
#include "utils/syscache.h"
#include "utils/tuplestore.h"
#include "vqmaster/vqstat.h"
#include "vq_test_acl.h"
#include "vq_test_catalog.h"

namespace
{

using Handler = std::function<Datum(FunctionCallFrame *)>;

/* The handlers of the fixture functions, by function OID, while a test runs. */
std::map<Oid, Handler> *handlers = nullptr;

// next_fixture_ starts from this number in each test object, so OIDs are unique within one test
// and repeat between tests. A test that registers three functions gets 90401, 90402 and 90403.
constexpr Oid kFixtureFunctions = 90401;

}							/* namespace */

// C linkage keeps the symbol unmangled, so the fixture routine can refer to it by its plain name.
extern "C" Datum vq_test_exec_func_call(FunctionCallFrame *fcinfo);

extern "C" Datum
vq_test_exec_func_call(FunctionCallFrame *fcinfo)
{
	// The function OID in the lookup data is the only thing that tells the fixture functions
	// apart, since their rows share one routine. at() throws for an OID without a handler, where
	// operator[] would insert an empty one. The pointer is set only between SetUp and TearDown, so
	// no fixture call may happen outside that span.
	return (*handlers).at(fcinfo->flinfo->fn_oid)(fcinfo);
}

namespace
{

/* Leaf states: constants, evaluated as ExecInitExpr's constant evaluator does. */
Datum
eval_const(ExpressionState *state, ExprContext *, bool *is_null, SetProgress *progress)
{
	// The tag is not checked, so this evaluator belongs only on states whose expr is a Const;
	// leaf() keeps that rule.
	const Const *c = reinterpret_cast<const Const *>(state->expr);

	// A null pointer means the caller takes no sets. Otherwise the mark has to be written: set()
	// starts each round with SET_MORE, and a leaf that left it alone would look like a set without
	// end.
	if (progress != nullptr)
		*progress = SET_SINGLE;
	*is_null = c->constisnull;
	return c->constvalue;
}

// The left operand goes first. The same helper builds the expression list and the state list of an
// operator, which keeps the two in the same order.
List *
pair_list(void *a, void *b)
{
	return lappend(lappend(NIL, a), b);
}

// Neither null nor the node tag is checked. The handlers that use it belong to functions
// registered with retset true and run by callers that accept a set.
SetResultInfo *
result_info(FunctionCallFrame *fcinfo)
{
	return reinterpret_cast<SetResultInfo *>(fcinfo->resultinfo);
}

// Each test gets a fresh executor state and expression context. The builders (leaf, call, op_kind,
// array_op) make states, and the drivers (single, set, table) evaluate them and turn the outcome
// into text, so values, nulls, ends of sets and errors can all be compared as strings.
class ExecFuncTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		// A fatal assertion in the base class returns only from the base method, so it has to be
		// asked for here. estate_ then stays null, which TearDown allows for.
		if (HasFatalFailure())
			return;
		// Published before any state exists, so the first fixture call of a test already finds its
		// map.
		handlers = &handlers_;
		begin();
		estate_ = CreateExecutorState();
		econtext_ = CreateExprContext(estate_);
	}
	void TearDown() override
	{
		if (estate_ != nullptr)
			FreeExecutorState(estate_);
		// The map is a member of this object, so the global pointer must not outlive it. It is
		// cleared after the executor state is freed and before the base class ends the session.
		handlers = nullptr;
		VqClusterSessionTest::TearDown();
	}

	/* A function row of the test over the fixture routine, and its handler. */
	Oid fixture(std::vector<Oid> args, Oid rettype, bool retset, bool strict, Handler handler)
	{
		// The OID is taken first because the name of the row and the key of the handler both come
		// from it: OID 90401 is called "f90401", the name that shows up in the permission error
		// tested below.
		Oid			oid = next_fixture_++;
		VqTestFunctionRow row = {.oid = oid, .name = "f" + std::to_string(oid), .lang = language_oid::c,
								 .argtypes = std::move(args), .rettype = rettype,
								 .src = "exec_func_fixture", .bin = library_.c_str(),
								 .strict = strict, .retset = retset};

		vq_test_catalog_add_function(row);
		// Makes the new row visible to later lookups in the same transaction. Without it call()
		// could not find the result type of the function it has just been given.
		CommandCounterIncrement();
		// Handlers often capture locals of the test by reference, so they may run only while the
		// test body is active.
		handlers_[oid] = std::move(handler);
		return oid;
	}

	// Builds a constant that is not null. Length and passing by value come from the type, so the
	// Datum must really be of that type; for a type passed by reference nothing is copied here,
	// and the pointer has to stay valid as long as the state.
	ExpressionState *value(Oid type, Datum v)
	{
		int16		len;
		bool		byval;

		get_typlenbyval(type, &len, &byval);
		return leaf(makeConst(type, -1, InvalidOid, len, v, false, byval));
	}
	ExpressionState *int4(int32 v) { return value(type_oid::int4, Int32GetDatum(v)); }
	ExpressionState *null(Oid type = type_oid::int4) { return leaf(makeNullConst(type, -1, InvalidOid)); }
	/* A constant of any type from its text. */
	ExpressionState *typed(Oid type, const char *text)
	{
		// The text goes through the input function of the type, with -1 for no type modifier.
		// "{1,NULL}" read as an int4 array thus becomes an array of two elements, the second of
		// them null.
		Oid			input;
		Oid			ioparam;

		getTypeInputInfo(type, &input, &ioparam);
		return value(type, OidInputFunctionCall(input, const_cast<char *>(text), ioparam, -1));
	}
	// The one place that pairs eval_const with an expression. The allocation is zeroed, so fields
	// not set here start as zero or null.
	ExpressionState *leaf(Const *c)
	{
		ExpressionState *state = palloc0_object<ExpressionState>();

		state->type = T_ExpressionState;
		state->expr = reinterpret_cast<Expr *>(c);
		state->evaluate = eval_const;
		return state;
	}

	/* A call state of a FuncExpr, as ExecInitExpr leaves it: not yet looked up. */
	FunctionCallState *call(Oid funcid, const std::vector<ExpressionState *> &args)
	{
		// Two parallel lists in argument order: the expressions go into the FuncExpr and the
		// states into the call state. Both must describe the same argument at the same position.
		List	   *exprs = NIL;
		List	   *states = NIL;

		for (ExpressionState *a : args)
		{
			exprs = lappend(exprs, a->expr);
			states = lappend(states, a);
		}

		// The result type is read from the catalog, so a fixture function has to be registered
		// before a call of it is built.
		FuncExpr   *f = makeFuncExpr(funcid, get_func_rettype(funcid), exprs, InvalidOid, InvalidOid,
									 COERCE_EXPLICIT_CALL);

		// makeFuncExpr is not told whether the function returns a set, so the flag is filled in
		// from the catalog row.
		f->funcretset = get_func_retset(funcid);

		FunctionCallState *state = palloc0_object<FunctionCallState>();

		state->type = T_FunctionCallState;
		state->expr = reinterpret_cast<Expr *>(f);
		// Only the first-call evaluator is installed. The lookup, the argument limit and the
		// execute right are left to the first evaluation, so a call that will be refused can still
		// be built without an error.
		state->evaluate = ExecEvalFunc;
		state->args = states;
		return state;
	}

	/* An operator-kind state (DistinctExpr, NullIfExpr) over two operands. */
	FunctionCallState *op_kind(NodeTag tag, Oid opfuncid, ExpressionState *l, ExpressionState *r)
	{
		// Both node kinds are handled through an OpExpr pointer, while makeNode gives each its own
		// tag. A tag other than T_DistinctExpr ends up as NullIfExpr.
		OpExpr	   *op = tag == T_DistinctExpr ? static_cast<OpExpr *>(makeNode(DistinctExpr))
											   : static_cast<OpExpr *>(makeNode(NullIfExpr));

		op->opfuncid = opfuncid;
		// IS DISTINCT FROM yields a boolean, but NULLIF hands back its left operand and so has
		// that operand's type. single() picks the output function from this type: NULLIF(1, 2)
		// prints "1", while 1 IS DISTINCT FROM 2 prints "t".
		op->opresulttype = tag == T_DistinctExpr ? type_oid::bool_ : exprType(reinterpret_cast<Node *>(l->expr));
		op->args = pair_list(l->expr, r->expr);

		FunctionCallState *state = palloc0_object<FunctionCallState>();

		state->type = T_FunctionCallState;
		state->expr = reinterpret_cast<Expr *>(op);
		state->evaluate = tag == T_DistinctExpr ? ExecEvalDistinct : ExecEvalNullIf;
		state->args = pair_list(l, r);
		return state;
	}

	// use_or true builds ANY and false builds ALL. The function compares the left operand with one
	// element at a time, so r must be an array whose element type fits the second argument of the
	// function, as int4[] does for int4eq.
	ExpressionState *array_op(Oid opfuncid, bool use_or, ExpressionState *l, ExpressionState *r)
	{
		ScalarArrayOpExpr *op = makeNode(ScalarArrayOpExpr);

		op->opfuncid = opfuncid;
		op->useOr = use_or;
		op->args = pair_list(l->expr, r->expr);

		ScalarArrayOpExprState *state = palloc0_object<ScalarArrayOpExprState>();

		state->type = T_ScalarArrayOpExprState;
		state->expr = reinterpret_cast<Expr *>(op);
		state->evaluate = ExecEvalScalarArrayOp;
		state->args = pair_list(l, r);
		return state;
	}

	/* A value as text: "null" or its output text. */
	static std::string text_of(Oid type, Datum v, bool is_null)
	{
		// Null is settled before the output function is looked up, so v is not read when it has no
		// meaning.
		if (is_null)
			return "null";

		Oid			output;
		bool		varlena;

		getTypeOutputInfo(type, &output, &varlena);
		return OidOutputFunctionCall(output, v);
	}

	/* One evaluation without a progress pointer. */
	std::string single(ExpressionState *state)
	{
		bool		is_null = false;
		// The null progress pointer tells the evaluator that the caller cannot take a set. A set
		// function reached this way raises 0A000, which several tests rely on.
		Datum		v = state->evaluate(state, econtext_, &is_null, nullptr);

		return text_of(exprType(reinterpret_cast<Node *>(state->expr)), v, is_null);
	}

	/*
	 * Evaluations with a progress pointer until the set ends (at most
	 * limit values): the values separated by blanks, then "." at the end
	 * of a set, or "single" for a value that is no set.
	 */
	std::string set(ExpressionState *state, int limit = 20)
	{
		Oid			type = exprType(reinterpret_cast<Node *>(state->expr));
		std::string out;

		for (int i = 0; i < limit; i++)
		{
			bool		is_null = false;
			// Reset for each value, so an evaluator has to report the end itself. One that never
			// wrote the mark would run to the limit and show "...". For generate_series(1, 3) the
			// fourth evaluation reports the end and the text is "1 2 3 .".
			SetProgress progress = SET_MORE;
			Datum		v = state->evaluate(state, econtext_, &is_null, &progress);

			// Tested before the value is appended, because the evaluation that reports the end
			// carries no row.
			if (progress == SET_END)
				return out + ".";
			out += text_of(type, v, is_null) + " ";
			if (progress == SET_SINGLE)
				return out + "single";
		}
		// The limit was reached with the set still open. The state keeps its position, which is
		// what the rescan tests need.
		return out + "...";
	}

	/* The rows of a store, each "(a,b)", read through a slot of desc. */
	static std::string rows_of(TupleStoreHandle *store, TupleDesc desc)
	{
		TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
		std::string out;

		// Reads forward without asking for copies, so the slot may point into memory of the store.
		// Each row is turned into text before the next fetch, and the caller may end the store
		// only after this method has returned.
		while (tuplestore_gettupleslot(store, true, false, slot))
		{
			out += "(";
			for (int i = 0; i < desc->natts; i++)
			{
				bool		is_null;
				// Attribute numbers start at 1 while the attrs array starts at 0.
				Datum		v = slot_getattr(slot, i + 1, &is_null);

				out += (i > 0 ? "," : "") + text_of(desc->attrs[i]->atttypid, v, is_null);
			}
			out += ")";
		}
		ExecDropSingleTupleTableSlot(slot);
		return out;
	}

	// Columns are named c1, c2 and so on, with no type modifier and no array dimensions. An entry
	// must be initialised for each column before the descriptor is used.
	static TupleDesc desc_of(const std::vector<Oid> &types)
	{
		TupleDesc	desc = CreateTemplateTupleDesc(static_cast<int>(types.size()), false);

		for (size_t i = 0; i < types.size(); i++)
			TupleDescInitEntry(desc, static_cast<int>(i + 1), ("c" + std::to_string(i + 1)).c_str(), types[i], -1,
							   0);
		return desc;
	}

	/* The rows of the state run as a function in FROM, or the error. */
	std::string table(ExpressionState *state, TupleDesc expected)
	{
		std::string out;
		// The whole run sits inside the catch, so an error of the function, of the row-type match
		// or of reading the store comes back as text in place of the rows.
		CaughtError err = catch_error([&] {
			// The arguments get a context of their own, deleted only after the store has been read
			// and ended.
			MemoryContext args = AllocSetContextCreate(CurrentMemoryContext, "arguments", 0, 1024, 8192);
			// The last argument asks for no random access, which is enough because rows_of reads
			// the store once and forward.
			TupleStoreHandle *store = ExecMakeTableFunctionResult(state, econtext_, args, expected, false);

			out = rows_of(store, expected);
			tuplestore_end(store);
			MemoryContextDelete(args);
		});

		return err.raised ? error_text(err) : out;
	}

	static std::string error_text(const CaughtError &err)
	{
		std::string out = "ERROR " + std::string(unpack_sql_state(err.sqlerrcode)) + ": " + err.message;

		// The detail is added only when there is one, so an expected text without DETAIL also
		// asserts that the error carried none.
		if (!err.detail.empty())
			out += " DETAIL: " + err.detail;
		return out;
	}

	// A missing error comes back as "no error", so the comparison in the caller fails with a
	// readable difference.
	std::string error_of(const std::function<void()> &f)
	{
		CaughtError err = catch_error(f);

		return err.raised ? error_text(err) : "no error";
	}

	/* A materialising handler: a store of the values (of one int4 column), its descriptor given when desc. */
	static Handler materialise(std::vector<int32> values, bool give_desc, int *calls)
	{
		// The handler runs after this method has returned, so the values are captured by copy.
		// calls stays a pointer, and its target must live as long as the handler can be called.
		return [values, give_desc, calls](FunctionCallFrame *fcinfo) -> Datum {
			SetResultInfo *rsinfo = result_info(fcinfo);
			// The store and its descriptor are read after the function has returned, over several
			// evaluations, so they go into per-query memory. Memory that is reset between rows
			// would be gone by the second value.
			MemoryContext old = SwitchToMemoryContext(rsinfo->context->per_query_memory);
			// The store holds int4 whatever result type the function row declares; the wrong_type
			// case below depends on that.
			TupleDesc	desc = desc_of({type_oid::int4});
			TupleStoreHandle *store = tuplestore_begin_heap(false, false, work_mem);

			for (int32 v : values)
			{
				Datum		d = Int32GetDatum(v);
				bool		n = false;

				tuplestore_putvalues(store, desc, &d, &n);
			}
			SwitchToMemoryContext(old);
			(*calls)++;
			// Tells the caller to take the rows from result_store. The returned Datum has no
			// meaning then and is marked null.
			rsinfo->return_mode = SETRET_MATERIALIZE;
			rsinfo->result_store = store;
			// Without a descriptor the caller has to read the store by the row type it expects, or
			// fail if it knows none.
			rsinfo->result_desc = give_desc ? desc : nullptr;
			fcinfo->isnull = true;
			return static_cast<Datum>(0);
		};
	}

	ExecutorState *estate_ = nullptr;
	ExprContext *econtext_ = nullptr;
	std::map<Oid, Handler> handlers_;
	Oid			next_fixture_ = kFixtureFunctions;
	// Held as a member because fixture() passes its c_str() into each function row, and the
	// pointer has to stay valid meanwhile.
	const std::string library_ = std::string(VQ_EXEC_FUNC_FIXTURE_DIR) + "/exec_func_fixture.so";
};

TEST_F(ExecFuncTest, PlainCallsSkipStrictNullsAndNeverEnterTheSetMachinery)
{
	int			calls = 0;
	// Multiplying by ten makes the result differ from the argument, so 4 giving 40 proves that the
	// handler ran.
	Oid			counted = fixture({type_oid::int4}, type_oid::int4, false, true, [&](FunctionCallFrame *f) {
		calls++;
		return Int32GetDatum(DatumGetInt32(f->arg[0]) * 10);
	});
	FunctionCallState *plus = call(fn_oid::int4pl, {int4(2), int4(40)});

	EXPECT_EQ(single(plus), "42");
	EXPECT_NE(plus->evaluate, ExecMakeFunctionResult) << "no set can occur";
	EXPECT_EQ(set(plus), "42 single") << "a caller that accepts a set gets a single value";
	EXPECT_EQ(single(call(fn_oid::int4pl, {int4(2), null()})), "null");

	FunctionCallState *strict = call(counted, {null()});

	EXPECT_EQ(single(strict), "null");
	EXPECT_EQ(calls, 0) << "a strict function is not called with a null argument";
	EXPECT_EQ(single(call(counted, {int4(4)})), "40");
	EXPECT_EQ(calls, 1);
	// The OID is there although the null argument kept the function from being called: the lookup
	// comes before the test for nulls.
	EXPECT_EQ(strict->function.fn_oid, counted) << "looked up at the first call";

	/* An operator call: its function, through the operator's first-call evaluator. */
	OpExpr	   *op = makeNode(OpExpr);

	op->opfuncid = fn_oid::int4pl;
	// Needed by the test itself, as single() takes the output type from the expression.
	op->opresulttype = type_oid::int4;
	op->args = pair_list(int4(5)->expr, int4(6)->expr);

	FunctionCallState *oper = palloc0_object<FunctionCallState>();

	oper->type = T_FunctionCallState;
	oper->expr = reinterpret_cast<Expr *>(op);
	oper->evaluate = ExecEvalOper;
	oper->args = pair_list(int4(5), int4(6));
	EXPECT_EQ(single(oper), "11");
	// The second evaluation runs on whatever the first one left in the state, not on the lookup
	// path again.
	EXPECT_EQ(single(oper), "11");
}

/*
 * A strict call of a column and a constant runs through its own evaluator
 * and is still counted as a call of a tracked function; a null column gives
 * null without a call, and so without a count.
 */
TEST_F(ExecFuncTest, ACallOfAColumnAndAConstantIsCountedLikeAnyOther)
{
	int			calls = 0;
	Oid			sum = fixture({type_oid::int4, type_oid::int4}, type_oid::int4, false, true, [&](FunctionCallFrame *f) {
		calls++;
		return Int32GetDatum(DatumGetInt32(f->arg[0]) + DatumGetInt32(f->arg[1]));
	});
	TupleTableSlot *slot = MakeSingleTupleTableSlot(desc_of({type_oid::int4}));
	// ExecInitExpr builds both operands here, not leaf(), so they carry the evaluators of the
	// executor itself. column_state is checked below to see that the special evaluator was taken.
	ExpressionState *column = ExecInitExpr(reinterpret_cast<Expr *>(makeVar(1, 1, type_oid::int4, -1, InvalidOid, 0)),
										   nullptr);
	ExpressionState *constant = ExecInitExpr(
		reinterpret_cast<Expr *>(makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(100), false, true)), nullptr);
	FunctionCallState *site = call(sum, {column, constant});
	// There may be no entry before the first counted call, which stands for zero. The number is
	// copied now because later calls change the live entry.
	const PendingFunctionCounts *before = find_funcstat_entry(sum);
	const int64 counted_before = before != nullptr ? before->f_numcalls : 0;
	std::vector<std::string> got;

	// The fixture is a C function, and only the setting "all" counts those. It is switched on
	// before the first evaluation of the call site.
	SetConfigOption("track_functions", "all", VQC_SUSET, VQC_S_SESSION);
	econtext_->scan_tuple = slot;
	for (int32 value : {1, -1, 5})
	{
		// The slot is emptied, its arrays are filled and only then is it marked as holding a row.
		// A negative value stands for a null column, so 1, -1 and 5 give 101, null and 105.
		ExecClearTuple(slot);
		slot->values[0] = Int32GetDatum(value);
		slot->nulls[0] = value < 0;
		ExecStoreVirtualTuple(slot);
		got.push_back(single(site));
	}
	SetConfigOption("track_functions", "none", VQC_SUSET, VQC_S_SESSION);

	EXPECT_EQ(got, (std::vector<std::string>{"101", "null", "105"}));
	EXPECT_EQ(site->column_state, column) << "the evaluator of a column and a constant";
	EXPECT_EQ(calls, 2);

	const PendingFunctionCounts *after = find_funcstat_entry(sum);

	// Fatal, because the next check reads through the pointer.
	ASSERT_NE(after, nullptr);
	EXPECT_EQ(after->f_numcalls - counted_before, 2);
	ExecDropSingleTupleTableSlot(slot);
}

/*
 * After its first call a column-and-constant call reads a column of the
 * scan row straight from the slot; a column of a join's inner or outer row
 * goes on through the column's evaluator.  Each reads the row of its own
 * slot at every call, and a column whose type does not match the row is
 * reported at every call, not only at the first.
 */
TEST_F(ExecFuncTest, ACallOfAColumnAndAConstantReadsTheRowOfItsOwnSlotEveryTime)
{
	TupleDesc	desc = desc_of({type_oid::int4});
	TupleTableSlot *scan = MakeSingleTupleTableSlot(desc);
	TupleTableSlot *outer = MakeSingleTupleTableSlot(desc);
	TupleTableSlot *inner = MakeSingleTupleTableSlot(desc);
	// Overwrites the single row of a slot. The call sites keep no row of their own, so the next
	// evaluation has to see the new value.
	auto		store = [](TupleTableSlot *slot, int32 value) {
		ExecClearTuple(slot);
		slot->values[0] = Int32GetDatum(value);
		slot->nulls[0] = false;
		ExecStoreVirtualTuple(slot);
	};
	/* column - 1000, or 1000 - column with the constant first: the order of the arguments shows. */
	auto		difference = [&](uint32 varno, Oid type, bool constant_first) {
		ExpressionState *column =
			ExecInitExpr(reinterpret_cast<Expr *>(makeVar(varno, 1, type, -1, InvalidOid, 0)), nullptr);
		ExpressionState *constant = ExecInitExpr(
			reinterpret_cast<Expr *>(makeConst(type_oid::int4, -1, InvalidOid, 4, Int32GetDatum(1000), false, true)),
			nullptr);

		return constant_first ? call(fn_oid::int4mi, {constant, column}) : call(fn_oid::int4mi, {column, constant});
	};
	struct Case
	{
		const char *name;
		uint32		varno;
		bool		constant_first;
	};
	const Case	cases[] = {
		{"scan row", 1, false},
		{"scan row, the constant first", 1, true},
		{"outer row", OUTER_SIDE_VARNO, false},
		{"inner row, the constant first", INNER_SIDE_VARNO, true},
	};

	econtext_->scan_tuple = scan;
	econtext_->outer_tuple = outer;
	econtext_->inner_tuple = inner;
	for (const Case &c : cases)
	{
		// A new call site for each case, so the evaluator is chosen afresh for that kind of column
		// and argument order.
		FunctionCallState *site = difference(c.varno, type_oid::int4, c.constant_first);
		std::vector<std::string> got;

		for (int32 row = 1; row <= 3; row++)
		{
			// The three slots change together but on different scales, so reading the wrong one
			// gives a wrong number. In round 2 they hold 2, 20 and 200: the outer case expects 20
			// - 1000 = -980, and the inner case with the constant first expects 1000 - 200 = 800.
			store(scan, row);
			store(outer, 10 * row);
			store(inner, 100 * row);
			got.push_back(single(site));
		}

		const int32 scale = c.varno == OUTER_SIDE_VARNO ? 10 : c.varno == INNER_SIDE_VARNO ? 100 : 1;
		std::vector<std::string> expected;

		for (int32 row = 1; row <= 3; row++)
			expected.push_back(std::to_string(c.constant_first ? 1000 - scale * row : scale * row - 1000));
		EXPECT_EQ(got, expected) << c.name;
		EXPECT_NE(site->column_state, nullptr) << c.name << ": the evaluator of a column and a constant";
	}

	/* The column's type check fails at the first call and at every later one. */
	store(scan, 1);

	// The column is declared int8 over a row of int4.
	FunctionCallState *mistyped = difference(1, type_oid::int8, false);

	// The second attempt shows that a failed check leaves nothing behind that would let the next
	// call skip it. Only part of the message is compared.
	for (int attempt = 0; attempt < 2; attempt++)
		EXPECT_NE(error_of([&] { single(mistyped); }).find("attribute 1 has wrong type"), std::string::npos) << attempt;

	ExecDropSingleTupleTableSlot(scan);
	ExecDropSingleTupleTableSlot(outer);
	ExecDropSingleTupleTableSlot(inner);
}

/* The object-access events of the hook below: the function OIDs of execute events. */
std::vector<Oid> *executed = nullptr;

void
record_execute(ObjectAccessEvent access, Oid, Oid object, int32, void *)
{
	// Other kinds of object access can reach the same hook while catalogs are read, so they are
	// filtered out. executed must point to a vector as long as the hook is installed.
	if (access == OAT_FUNCTION_EXECUTE)
		executed->push_back(object);
}

TEST_F(ExecFuncTest, TheExecuteHookRunsOncePerCallSite)
{
	std::vector<Oid> events;
	object_access_hook_type saved = object_access_hook;

	// Set before the hook goes in and cleared after the hook is taken out, so the hook never sees
	// a null pointer.
	executed = &events;
	object_access_hook = record_execute;

	FunctionCallState *plus = call(fn_oid::int4pl, {int4(1), int4(1)});
	// Each call site is run twice. The series alone takes six evaluations, two values and an end
	// in each run, yet one event per site is expected, in order of first use.
	FunctionCallState *series = call(fn_oid::generate_series_int4, {int4(1), int4(2)});

	(void) single(plus);
	(void) single(plus);
	(void) set(series);
	(void) set(series);
	object_access_hook = saved;
	executed = nullptr;
	EXPECT_EQ(events, (std::vector<Oid>{fn_oid::int4pl, fn_oid::generate_series_int4}));
}

TEST_F(ExecFuncTest, FirstUseChecksTheArgumentLimitAndTheExecuteRight)
{
	/* A call of 101 arguments builds, and is refused when it is first evaluated. */
	List	   *args = NIL;

	// One more than the limit. int4pl takes two arguments, but the number passed is checked before
	// that could matter.
	for (int i = 0; i < FUNC_MAX_ARGS + 1; i++)
		args = lappend(args, int4(i)->expr);

	ExpressionState *wide = nullptr;

	EXPECT_EQ(error_of([&] {
				  wide = ExecInitExpr(reinterpret_cast<Expr *>(makeFuncExpr(fn_oid::int4pl, type_oid::int4, args,
																			  InvalidOid, InvalidOid,
																			  COERCE_EXPLICIT_CALL)),
									  nullptr);
			  }),
			  "no error");
	// Fatal, because the next step evaluates the state.
	ASSERT_NE(wide, nullptr);
	EXPECT_EQ(error_of([&] { (void) single(wide); }),
			  "ERROR 54023: cannot pass more than 100 arguments to a function");

	/* A role without the execute right is refused at the first call. */
	constexpr Oid kAlice = 90450;
	constexpr Oid kSuper = role_oid::bootstrap_superuser;
	Oid			guarded = fixture({type_oid::int4}, type_oid::int4, false, true,
								  [](FunctionCallFrame *f) { return f->arg[0]; });

	vq_test_catalog_add_role({kAlice, "alice"});
	// A function without an access list may be executed by everyone. The list written here has one
	// entry, for the superuser, so alice is left without the right.
	vq_test_set_acl(FunctionByOid, relation_oid::vq_proc, Anum_vq_proc_proacl, vq_test_acl({{kSuper, kSuper,
																							 ACL_EXECUTE}}),
					ObjectIdGetDatum(guarded));

	// Built before the role changes: building a call state asks for no right, so the refusal can
	// only come from the evaluation.
	FunctionCallState *refused = call(guarded, {int4(1)});

	{
		// The role is in force until the end of this block. The call after it runs as the user of
		// the session again, through a new call state.
		VqTestAsRole alice(kAlice);

		EXPECT_EQ(error_of([&] { (void) single(refused); }),
				  "ERROR 42501: permission denied for function f" + std::to_string(guarded));
	}
	EXPECT_EQ(single(call(guarded, {int4(7)})), "7") << "the owner may call it";
}

TEST_F(ExecFuncTest, SetsAndSetValuedArgumentsInTargetListCalls)
{
	auto gs = [&](ExpressionState *from, ExpressionState *to) {
		return call(fn_oid::generate_series_int4, {from, to});
	};
	// Each case holds a builder, not a state, so its state is made only when its turn comes.
	struct Case
	{
		const char *what;
		std::function<ExpressionState *()> build;
		std::string expected;
	};
	// For a set over a set argument the outer function runs once per inner value: ends 1, 2, 3
	// give "1", "1 2" and "1 2 3". With starts 1 to 4 and end 2 the runs are "1 2", "2" and two
	// empty ones. A strict plain function with a null still gives one null per argument row, while
	// a strict set function with a null gives no rows.
	const std::vector<Case> cases = {
		{"value per call", [&] { return gs(int4(1), int4(3)); }, "1 2 3 ."},
		{"empty set", [&] { return gs(int4(3), int4(1)); }, "."},
		{"strict set function with a null argument", [&] { return gs(null(), int4(3)); }, "."},
		{"plain function over a set argument", [&] { return call(fn_oid::int4pl, {gs(int4(1), int4(3)), int4(10)}); },
		 "11 12 13 ."},
		{"plain function over an empty set argument",
		 [&] { return call(fn_oid::int4pl, {gs(int4(3), int4(1)), int4(10)}); }, "."},
		{"strict plain function over a set argument and a null",
		 [&] { return call(fn_oid::int4pl, {gs(int4(1), int4(2)), null()}); }, "null null ."},
		{"set function over a set argument", [&] { return gs(int4(1), gs(int4(1), int4(3))); }, "1 1 2 1 2 3 ."},
		{"inner sets that are empty are skipped", [&] { return gs(gs(int4(1), int4(4)), int4(2)); }, "1 2 2 ."},
	};

	for (const Case &c : cases)
	{
		ExpressionState *state = c.build();

		EXPECT_EQ(set(state), c.expected) << c.what;
		// No rescan comes between the two runs, so reaching the end must by itself make the state
		// ready to start over.
		EXPECT_EQ(set(state), c.expected) << c.what << ": evaluated again, the set starts anew";
	}

	EXPECT_EQ(error_of([&] { (void) single(gs(int4(1), int4(2))); }),
			  "ERROR 0A000: set-valued function called in context that cannot accept a set");
	EXPECT_EQ(error_of([&] { (void) set(call(fn_oid::int4pl, {gs(int4(1), int4(2)), gs(int4(1), int4(2))})); }),
			  "ERROR 0A000: functions and operators can take at most one set argument");
}

TEST_F(ExecFuncTest, MaterialisedSetsAreReadRowByRowAndEndedAtRescan)
{
	int			calls = 0;
	Oid			three = fixture({}, type_oid::int4, true, false, materialise({5, 6, 7}, true, &calls));
	Oid			undescribed = fixture({}, type_oid::int4, true, false, materialise({8}, false, &calls));
	// Announces a materialised result but leaves result_store null.
	Oid			no_store = fixture({}, type_oid::int4, true, false, [](FunctionCallFrame *f) {
		result_info(f)->return_mode = SETRET_MATERIALIZE;
		return static_cast<Datum>(0);
	});
	// Contradicts itself: a materialised set arrives complete in one call, so reporting more to
	// come breaks the protocol.
	Oid			more = fixture({}, type_oid::int4, true, false, [](FunctionCallFrame *f) {
		result_info(f)->return_mode = SETRET_MATERIALIZE;
		result_info(f)->done = SET_MORE;
		return static_cast<Datum>(0);
	});
	Oid			odd_mode = fixture({}, type_oid::int4, true, false, [](FunctionCallFrame *f) {
		// A target-list call offers both modes without a preference. A call in FROM also sets the
		// preferred bit, as the late_store handler checks further down.
		EXPECT_EQ(result_info(f)->allowed_modes, SETRET_VALUE_PER_CALL | SETRET_MATERIALIZE);
		result_info(f)->return_mode = 7;
		return static_cast<Datum>(0);
	});
	Oid			wrong_type = fixture({}, type_oid::text, true, false, materialise({1}, true, &calls));
	// Declared as a set of record with no descriptor, so the row type is known on neither side.
	Oid			records = fixture({}, type_oid::record, true, false, materialise({1}, false, &calls));

	/* Rows 1 .. n, materialised, for each value of a set-valued argument. */
	Oid			upto = fixture({type_oid::int4}, type_oid::int4, true, true, [](FunctionCallFrame *f) -> Datum {
		std::vector<int32> values;
		int			ignored = 0;

		for (int32 i = 1; i <= DatumGetInt32(f->arg[0]); i++)
			values.push_back(i);
		// Builds a materialising handler and calls it at once, so its counter may be a local of
		// this call.
		return materialise(values, true, &ignored)(f);
	});

	// The function is called once per argument value, and each store is read to its end before the
	// next value is fetched: 1, 2 and 3 rows. In the check after this one, the argument 0 gives an
	// empty store, which must not end the whole set.
	EXPECT_EQ(set(call(upto, {call(fn_oid::generate_series_int4, {int4(1), int4(3)})})), "1 1 2 1 2 3 .");
	EXPECT_EQ(set(call(upto, {call(fn_oid::generate_series_int4, {int4(0), int4(2)})})), "1 1 2 .")
		<< "an empty store goes on with the next argument value";

	FunctionCallState *site = call(three, {});

	EXPECT_EQ(set(site), "5 6 7 .");
	// Three rows came from a single call; the later values were read from the store.
	EXPECT_EQ(calls, 1);
	EXPECT_EQ(set(call(undescribed, {})), "8 .") << "the expected descriptor reads the store";
	EXPECT_EQ(set(call(no_store, {})), ".") << "no store is an empty set";
	EXPECT_EQ(set(call(three, {}), 2), "5 6 ...");

	/* A set stopped early is ended by the rescan; the next evaluation calls again. */
	calls = 0;
	FunctionCallState *stopped = call(three, {});

	EXPECT_EQ(set(stopped, 1), "5 ...");
	// Ends the open set: the store is dropped and its pointer cleared, so the next evaluation
	// calls the function again. That makes two calls in all, one before the rescan and one after
	// it.
	ReScanExprContext(econtext_);
	EXPECT_EQ(stopped->result_store, nullptr);
	EXPECT_EQ(set(stopped), "5 6 7 .");
	EXPECT_EQ(calls, 2);

	EXPECT_EQ(error_of([&] { (void) set(call(more, {})); }),
			  "ERROR 39P02: table-function protocol for materialize mode was not followed");
	EXPECT_EQ(error_of([&] { (void) set(call(odd_mode, {})); }),
			  "ERROR 39P02: unrecognized table-function returnMode: 7");
	EXPECT_EQ(error_of([&] { (void) set(call(wrong_type, {})); }),
			  "ERROR 42804: function return row and query-specified return row do not match DETAIL: "
			  "Returned type integer at ordinal position 1, but query expects text.");
	EXPECT_EQ(error_of([&] { (void) set(call(records, {})); }),
			  "ERROR 0A000: function returning setof record called in context that cannot accept type record")
		<< "neither the call site nor the function knows the row type";
}

TEST_F(ExecFuncTest, ValuePerCallSetStoppedEarlyStartsAnewAfterRescan)
{
	/* generate_series(1, generate_series(2, 3)) is 1 2 1 2 3; stopped after one value. */
	FunctionCallState *inner = call(fn_oid::generate_series_int4, {int4(2), int4(3)});
	FunctionCallState *outer = call(fn_oid::generate_series_int4, {int4(1), inner});

	EXPECT_EQ(set(outer, 1), "1 ...");
	// The set is open, so the argument values are kept in the state for its next value. The rescan
	// has to drop them along with the mark of the registered callback.
	EXPECT_TRUE(outer->args_valid);
	ReScanExprContext(econtext_);
	EXPECT_FALSE(outer->args_valid);
	EXPECT_FALSE(outer->shutdown_registered);
	// The inner set must start over as well. Had it kept its position, its next value would be 3
	// and the result would be "1 2 3 .".
	EXPECT_EQ(set(outer), "1 2 1 2 3 .");
}

TEST_F(ExecFuncTest, RowTypeMatch)
{
	TupleDesc	dropped = desc_of({type_oid::int4, type_oid::int4});

	// A dropped column of the expected row has no type to compare, so only its storage counts. It
	// was an int4: a float4 also takes four bytes with the same alignment and passes, while an
	// int8 takes eight and is refused.
	dropped->attrs[1]->attisdropped = true;

	struct Case
	{
		TupleDesc	expected;
		TupleDesc	returned;
		// Null means that the two rows match. Otherwise it is the detail text, as the main message
		// is the same for each mismatch.
		const char *error;
	};
	const std::vector<Case> cases = {
		{desc_of({type_oid::int4}), desc_of({type_oid::int4}), nullptr},
		{desc_of({type_oid::text}), desc_of({type_oid::varchar}), nullptr},
		{desc_of({type_oid::int4}), desc_of({type_oid::int4, type_oid::int4}),
		 "Returned row contains 2 attributes, but query expects 1."},
		{desc_of({type_oid::int4, type_oid::int4}), desc_of({type_oid::int4}),
		 "Returned row contains 1 attribute, but query expects 2."},
		{desc_of({type_oid::int4, type_oid::text}), desc_of({type_oid::int4, type_oid::int8}),
		 "Returned type bigint at ordinal position 2, but query expects text."},
		{dropped, desc_of({type_oid::int4, type_oid::float4}), nullptr},
		{dropped, desc_of({type_oid::int4, type_oid::int8}),
		 "Physical storage mismatch on dropped attribute at ordinal position 2."},
	};

	for (size_t i = 0; i < cases.size(); i++)
	{
		CaughtError err = catch_error([&] { tupledesc_match(cases[i].expected, cases[i].returned); });

		if (cases[i].error == nullptr)
			EXPECT_FALSE(err.raised) << "case " << i << ": " << err.detail;
		else
		{
			EXPECT_EQ(err.sqlerrcode, ERRCODE_DATATYPE_MISMATCH) << "case " << i;
			EXPECT_EQ(err.message, "function return row and query-specified return row do not match");
			EXPECT_EQ(err.detail, cases[i].error) << "case " << i;
		}
	}
}

TEST_F(ExecFuncTest, FunctionsInFrom)
{
	int			calls = 0;
	// Blessing registers the anonymous row type, so a composite value built from the descriptor
	// carries a type number by which the reader can find the columns again.
	TupleDesc	pair = BlessTupleDesc(desc_of({type_oid::int4, type_oid::text}));
	TupleDesc	other = BlessTupleDesc(desc_of({type_oid::int4, type_oid::int4}));
	auto row = [](TupleDesc desc, int32 a, Datum b) {
		Datum		values[2] = {Int32GetDatum(a), b};
		bool		nulls[2] = {false, false};

		return HeapTupleHeaderGetDatum(heap_form_tuple(desc, values, nulls)->t_data);
	};
	/* Rows (n, 'x') for n = 1..arg, value per call; null composite values where asked. */
	auto rows = [&](bool null_row, TupleDesc second) {
		// null_row and second are parameters of rows() and are gone when the handler runs, so they
		// are copied. pair and row are locals of the test and can be captured by reference.
		return [&, null_row, second](FunctionCallFrame *f) -> Datum {
			SetResultInfo *rsinfo = result_info(f);
			// The row counter lives in the lookup data of the call site. It is allocated in
			// fn_mcxt because it has to survive from one call to the next, and it starts at zero.
			int		   *n = static_cast<int *>(f->flinfo->fn_extra);

			if (n == nullptr)
				f->flinfo->fn_extra = n = static_cast<int *>(MemoryContextAllocZero(f->flinfo->fn_mcxt, sizeof(int)));
			// Counted up before the test: with an argument of 2 the calls see 1 and 2, which give
			// rows, and then 3, which ends the set. The reset to zero lets a later set begin with
			// row 1.
			if (++*n > DatumGetInt32(f->arg[0]))
			{
				*n = 0;
				rsinfo->done = SET_END;
				f->isnull = true;
				return static_cast<Datum>(0);
			}
			rsinfo->done = SET_MORE;
			if (null_row)
			{
				f->isnull = true;
				return static_cast<Datum>(0);
			}
			// Only the second row can take the other descriptor. In the mixed case the first row
			// fixes the row type and the second one breaks it.
			return row(*n == 2 && second != nullptr ? second : pair, *n, PointerGetDatum(cstring_to_text("x")));
		};
	};
	Oid			pairs = fixture({type_oid::int4}, type_oid::record, true, true, rows(false, nullptr));
	Oid			mixed = fixture({type_oid::int4}, type_oid::record, true, true, rows(false, other));
	Oid			null_rows = fixture({type_oid::int4}, type_oid::record, true, true, rows(true, nullptr));
	Oid			null_single = fixture({}, type_oid::record, false, false, [](FunctionCallFrame *f) {
		f->isnull = true;
		return static_cast<Datum>(0);
	});
	Oid			stored = fixture({}, type_oid::int4, true, false, materialise({4, 5}, true, &calls));
	Oid			late_store = fixture({}, type_oid::int4, true, false, [&](FunctionCallFrame *f) -> Datum {
		SetResultInfo *rsinfo = result_info(f);

		EXPECT_EQ(rsinfo->allowed_modes,
				  SETRET_VALUE_PER_CALL | SETRET_MATERIALIZE | SETRET_MATERIALIZE_PREFERRED);
		// The first call returns a value and the second switches to a store, which is not allowed
		// once value per call has begun. The test depends on calls being zero at the start of the
		// case.
		if (calls++ == 0)
		{
			rsinfo->done = SET_MORE;
			return Int32GetDatum(1);
		}
		rsinfo->return_mode = SETRET_MATERIALIZE;
		return static_cast<Datum>(0);
	});
	TupleDesc	ints = desc_of({type_oid::int4});
	TupleDesc	int_text = desc_of({type_oid::int4, type_oid::text});

	struct Case
	{
		const char *what;
		std::function<ExpressionState *()> build;
		TupleDesc	expected;
		std::string result;
	};
	// A null from a plain function becomes one row with a null in each expected column, so int4pl
	// gives "(null,null)" against two columns. A null row from a set function is an error instead.
	// An expression that is no function call is stored as a set of one row.
	const std::vector<Case> cases = {
		{"value per call", [&] { return call(fn_oid::generate_series_int4, {int4(1), int4(3)}); }, ints,
		 "(1)(2)(3)"},
		{"empty set", [&] { return call(fn_oid::generate_series_int4, {int4(3), int4(1)}); }, ints, ""},
		{"strict set function with a null argument",
		 [&] { return call(fn_oid::generate_series_int4, {null(), int4(1)}); }, ints, ""},
		{"plain function", [&] { return call(fn_oid::int4pl, {int4(1), int4(2)}); }, ints, "(3)"},
		{"plain strict function with a null argument: one row of nulls",
		 [&] { return call(fn_oid::int4pl, {int4(1), null()}); }, int_text, "(null,null)"},
		{"composite rows", [&] { return call(pairs, {int4(2)}); }, int_text, "(1,x)(2,x)"},
		{"composite rows against another row type", [&] { return call(pairs, {int4(1)}); },
		 desc_of({type_oid::int4, type_oid::int4}),
		 "ERROR 42804: function return row and query-specified return row do not match DETAIL: "
		 "Returned type text at ordinal position 2, but query expects integer."},
		{"rows of two row types", [&] { return call(mixed, {int4(2)}); }, int_text,
		 "ERROR 42804: rows returned by function are not all of the same row type"},
		{"null composite of a set function", [&] { return call(null_rows, {int4(1)}); }, int_text,
		 "ERROR 22004: function returning set of rows cannot return null value"},
		{"null composite of a plain function", [&] { return call(null_single, {}); }, int_text, "(null,null)"},
		{"materialised", [&] { return call(stored, {}); }, ints, "(4)(5)"},
		{"materialised after a value", [&] { return call(late_store, {}); }, ints,
		 "ERROR 39P02: table-function protocol for materialize mode was not followed"},
		{"set-valued argument",
		 [&] { return call(fn_oid::int4pl, {call(fn_oid::generate_series_int4, {int4(1), int4(2)}), int4(1)}); },
		 ints, "ERROR 0A000: set-valued function called in context that cannot accept a set"},
		{"another expression", [&] { return int4(9); }, ints, "(9)"},
	};

	for (const Case &c : cases)
	{
		// stored and late_store share this counter, and late_store chooses its behaviour by it, so
		// it has to be zero before each case.
		calls = 0;
		EXPECT_EQ(table(c.build(), c.expected), c.result) << c.what;
	}
}

TEST_F(ExecFuncTest, AFunctionScanCallsTheFunctionAgainOnlyWhenItsArgumentsChanged)
{
	int			calls = 0;
	Oid			stored = fixture({type_oid::int4}, type_oid::int4, true, false, materialise({4, 5}, false, &calls));
	Param	   *param = makeNode(Param);

	param->paramkind = PARAM_EXEC;
	param->paramid = 0;
	param->paramtype = type_oid::int4;
	param->paramtypmod = -1;
	// One slot, for parameter 0. Zeroed, it holds the value 0 and is not null, so the first run
	// has a usable argument.
	estate_->internal_params = palloc0_array<ParamExecValue>(1);

	FuncExpr   *f = makeFuncExpr(stored, type_oid::int4, lappend(NIL, param), InvalidOid, InvalidOid,
								 COERCE_EXPLICIT_CALL);

	f->funcretset = true;

	FunctionScan *plan = makeNode(FunctionScan);

	// Must agree with the relation number 1 in the column of the target list, which is read from
	// the scan row.
	plan->scanrelid = 1;
	plan->funcexpr = reinterpret_cast<Node *>(f);
	plan->funccolnames = lappend(NIL, makeString(pstrdup("v")));
	plan->targetlist = lappend(NIL, makeTargetEntry(reinterpret_cast<Expr *>(makeVar(1, 1, type_oid::int4, -1,
																					 InvalidOid, 0)),
												   1, pstrdup("v"), false));
	// Declares that the node depends on parameter 0. A change reported for a parameter outside
	// this set would be ignored, and the old rows would be read again.
	plan->allParam = bms_make_singleton(0);

	PlanState  *scan = ExecInitNode(plan, estate_, 0);
	auto		rows = [&] {
		std::string out;

		// The end may show as a null pointer or as an empty slot, so both stop the loop.
		for (TupleTableSlot *slot = ExecProcNode(scan); slot != nullptr && !slot->is_empty; slot = ExecProcNode(scan))
		{
			bool		is_null;

			out += std::to_string(DatumGetInt32(slot_getattr(slot, 1, &is_null))) + " ";
		}
		return out;
	};

	ASSERT_EQ(nodeTag(scan), T_FunctionScanState);
	EXPECT_STREQ(ExecGetResultType(scan)->attrs[0]->attname, "v");
	EXPECT_EQ(calls, 0) << "nothing runs before the first fetch";
	EXPECT_EQ(rows(), "4 5 ");
	EXPECT_EQ(calls, 1);

	/* The same arguments: the rows are read again from the store. */
	ExecReScan(scan);
	EXPECT_EQ(rows(), "4 5 ");
	ExecReScan(scan);
	EXPECT_EQ(rows(), "4 5 ");
	EXPECT_EQ(calls, 1);

	/* A changed argument: the function runs again on the next fetch. */
	estate_->internal_params[0].value = Int32GetDatum(1);
	// Storing a new value is not noticed by itself; the node has to be told which parameter
	// changed. No ExecReScan follows, as the next fetch sees the mark and rescans on its own. The
	// handler returns the same rows for any argument, so only the call count shows the second run.
	UpdateChangedParamSet(scan, bms_make_singleton(0));
	EXPECT_EQ(rows(), "4 5 ");
	EXPECT_EQ(calls, 2);
	// The node is shut down before TearDown frees the executor state it was built in.
	ExecEndNode(scan);
}

TEST_F(ExecFuncTest, DistinctNullIfAndArrayComparisons)
{
	const Oid	int4_array = type_oid::_int4;
	struct Case
	{
		const char *what;
		std::function<ExpressionState *()> build;
		std::string expected;
	};
	auto distinct = [&](ExpressionState *l, ExpressionState *r) {
		return op_kind(T_DistinctExpr, fn_oid::int4eq, l, r);
	};
	auto nullif = [&](ExpressionState *l, ExpressionState *r) {
		return op_kind(T_NullIfExpr, fn_oid::int4eq, l, r);
	};
	// A null pointer stands for a null array, which is different from the empty array "{}": 1 =
	// ANY(null) is null, while 1 = ANY of an empty array is false.
	auto any = [&](ExpressionState *l, const char *array) {
		return array_op(fn_oid::int4eq, true, l, array ? typed(int4_array, array) : null(int4_array));
	};
	auto all = [&](ExpressionState *l, const char *array) {
		return array_op(fn_oid::int4eq, false, l, array ? typed(int4_array, array) : null(int4_array));
	};
	// A null comparison counts only if no other element decides. ANY is true at the first match,
	// so {1,null} gives true and {2,null} gives null; ALL is false at the first mismatch, so 2
	// against {null,1} gives false. An empty array compares nothing, so even a null left operand
	// gives false for ANY. The case with nine leading nulls puts elements 9 to 11 into the second
	// byte of the null bitmap, and nulls take no room among the stored values.
	const std::vector<Case> cases = {
		{"null IS DISTINCT FROM null", [&] { return distinct(null(), null()); }, "f"},
		{"1 IS DISTINCT FROM null", [&] { return distinct(int4(1), null()); }, "t"},
		{"null IS DISTINCT FROM 1", [&] { return distinct(null(), int4(1)); }, "t"},
		{"1 IS DISTINCT FROM 1", [&] { return distinct(int4(1), int4(1)); }, "f"},
		{"1 IS DISTINCT FROM 2", [&] { return distinct(int4(1), int4(2)); }, "t"},
		{"NULLIF(1, 1)", [&] { return nullif(int4(1), int4(1)); }, "null"},
		{"NULLIF(null, 1)", [&] { return nullif(null(), int4(1)); }, "null"},
		{"NULLIF(1, null)", [&] { return nullif(int4(1), null()); }, "1"},
		{"NULLIF(1, 2)", [&] { return nullif(int4(1), int4(2)); }, "1"},
		{"1 = ANY(empty)", [&] { return any(int4(1), "{}"); }, "f"},
		{"1 = ALL(empty)", [&] { return all(int4(1), "{}"); }, "t"},
		{"null = ANY(empty)", [&] { return any(null(), "{}"); }, "f"},
		{"1 = ANY({2,null})", [&] { return any(int4(1), "{2,NULL}"); }, "null"},
		{"1 = ANY({1,null})", [&] { return any(int4(1), "{1,NULL}"); }, "t"},
		{"1 = ANY({null,1})", [&] { return any(int4(1), "{NULL,1}"); }, "t"},
		{"null = ANY({1})", [&] { return any(null(), "{1}"); }, "null"},
		{"1 = ANY(null)", [&] { return any(int4(1), nullptr); }, "null"},
		{"1 = ALL(null)", [&] { return all(int4(1), nullptr); }, "null"},
		{"1 = ALL({1,1})", [&] { return all(int4(1), "{1,1}"); }, "t"},
		{"1 = ALL({1,2})", [&] { return all(int4(1), "{1,2}"); }, "f"},
		{"1 = ALL({1,null})", [&] { return all(int4(1), "{1,NULL}"); }, "null"},
		{"2 = ALL({null,1})", [&] { return all(int4(2), "{NULL,1}"); }, "f"},
		{"past the first byte of the null bitmap",
		 [&] { return any(int4(5), "{NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,4,5}"); }, "t"},
		{"two dimensions", [&] { return any(int4(4), "{{1,2},{3,4}}"); }, "t"},
		{"text elements", [&] {
			 // Text elements vary in length, so each step through the array depends on the size of
			 // the element before it. The null between them must not move the position.
			 return array_op(fn_oid::texteq, true, typed(type_oid::text, "bb"), typed(type_oid::_text, "{a,NULL,bb}"));
		 }, "t"},
		{"int8 elements", [&] {
			 return array_op(fn_oid::int8eq, true, typed(type_oid::int8, "3"), typed(type_oid::_int8, "{1,2,3}"));
		 }, "t"},
	};

	for (const Case &c : cases)
	{
		ExpressionState *state = c.build();

		EXPECT_EQ(single(state), c.expected) << c.what;
		// The first run includes the lookup of the comparison function; this one uses what the
		// state has kept and must give the same answer.
		EXPECT_EQ(single(state), c.expected) << c.what << ", evaluated again";
	}

	// One set-valued state serves the three refusals below, on the left, on the right and on the
	// left of ANY. Each wraps it in a new operator state.
	ExpressionState *gs = call(fn_oid::generate_series_int4, {int4(1), int4(2)});

	EXPECT_EQ(error_of([&] { (void) single(distinct(gs, int4(1))); }),
			  "ERROR 42804: IS DISTINCT FROM does not support set arguments");
	EXPECT_EQ(error_of([&] { (void) single(nullif(int4(1), gs)); }),
			  "ERROR 42804: NULLIF does not support set arguments");
	EXPECT_EQ(error_of([&] { (void) single(array_op(fn_oid::int4eq, true, gs, typed(int4_array, "{1}"))); }),
			  "ERROR 42804: op ANY/ALL (array) does not support set arguments");
}

}							/* namespace */
