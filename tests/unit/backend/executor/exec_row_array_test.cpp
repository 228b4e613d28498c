/*
 * exec_row_array_test.cpp
 *	  The row, array and XML evaluators: row IS [NOT] NULL and row
 *	  comparisons with nulls, ROW constructors, field selection and
 *	  assignment, row-type conversion, whole-row references and their row
 *	  type checks, ARRAY constructors (nested ones and their 2202E and
 *	  54000 errors), subscript fetch and assignment (22004 for a null
 *	  subscript), element-wise array coercion and the SQL/XML functions;
 *	  GetAttributeByNum and GetAttributeByName; cached row descriptors
 *	  released at rescan.
 *
 * Each case is one statement analysed and rewritten (never planned, so
 * nothing is folded); every target-list expression is built with
 * ExecInitExpr and evaluated over an expression context whose scan row is
 * made from SQL expressions of the case, cast to the columns of a table's
 * row type.
 * Results are shown as output text (NULL for a null; rows as "(a,b)"),
 * joined by " | ", or as the error report.
 */
#include "vq_analysis_harness.h"
#include "vq_test_acl.h"

#include <functional>
#include <string>
#include <vector>

#include "access/htup.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "executor/execExpr.h"
#include "executor/execRowArray.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodeFuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "parser/analyze.h"
#include "parser/parser.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/syscache.h"
#include "utils/typcache.h"

namespace
{

/* Changes the expression of each target entry before it is built. */
using ExprWrap = std::function<Expr *(Expr *)>;

// Pairs a statement with the scan row it runs over and the complete joined text expected back, so
// a statement with two target entries expects one string such as "f | t". An expected error is
// written in the same field as its report.
struct EvalCase
{
	const char *sql;
	const char *slot_table;		/* row type of the scan row, or null for none */
	// A list shorter than the table's columns is allowed: make_scan_row leaves the columns past
	// its end null.
	std::vector<const char *> row;	/* SQL expression per column; null: a null column */
	std::string expected;
};

// Declared ahead because row_text and value_text call each other: a field that is itself a row
// goes through value_text back into row_text.
std::string value_text(Datum value, bool isnull, Oid type);

/* A composite value as "(a,b)": empty for a null column, dropped columns left out. */
std::string
row_text(Datum value)
{
	// The header fields can be read only from a detoasted value, so this comes before the type
	// lookup.
	HeapTupleHeader tuple = reinterpret_cast<HeapTupleHeader>(VQ_DETOAST_DATUM(value));
	// The row type is taken from the value's own header and not from the expression, which lets an
	// anonymous ROW(1, 'a') be taken apart as well.
	TupleDesc	counted = lookup_rowtype_tupdesc(tuple->t_choice.t_datum.datum_typeid,
												 tuple->t_choice.t_datum.datum_typmod);
	// The private copy allows the counted reference to be given back before the fields are
	// printed, so an error raised by an output function cannot leave the count raised.
	TupleDesc	desc = CreateTupleDescCopy(counted);
	HeapTupleData handle;
	// Sized to at least one element, so that data() gives a real array even for a row type without
	// columns.
	std::vector<Datum> values(desc->natts > 0 ? desc->natts : 1);
	// Held as char because std::vector<bool> packs its bits and has no bool array to pass to
	// heap_deform_tuple.
	std::vector<char> nulls(desc->natts > 0 ? desc->natts : 1);

	// Deforming takes a HeapTuple, so the datum's header is wrapped in one on the stack; the row
	// data is shared, not copied.
	handle.t_len = static_cast<uint32>(HeapTupleHeaderGetDatumLength(tuple));
	ItemPointerSetInvalid(&handle.t_self);
	handle.t_tableOid = InvalidOid;
	handle.t_data = tuple;
	DecrTupleDescRefCount(counted);
	heap_deform_tuple(&handle, desc, values.data(), reinterpret_cast<bool *>(nulls.data()));

	std::string text = "(";
	// Tracks whether a column has been printed yet. Testing i > 0 instead would put a stray comma
	// in front when column 0 is dropped.
	bool		first = true;

	for (int i = 0; i < desc->natts; i++)
	{
		if (desc->attrs[i]->attisdropped)
			continue;
		if (!first)
			text += ",";
		first = false;
		// Field text is added without quoting, so an array inside a row reads "(4,{1,9,3},)"; the
		// last comma there is followed by a null field.
		if (!nulls[i])
			text += value_text(values[i], false, desc->attrs[i]->atttypid);
	}
	return text + ")";
}

std::string
value_text(Datum value, bool isnull, Oid type)
{
	// Tested before the type is looked at, so a null may be passed with a type that does not match
	// its column.
	if (isnull)
		return "NULL";
	// Only a value whose own type is a row type takes this branch. An array of rows goes to the
	// array's output function below, which is why some tests fetch a single element for display.
	if (type_is_rowtype(type))
		return row_text(value);

	Oid			output;
	bool		varlena;

	getTypeOutputInfo(type, &output, &varlena);
	return OidOutputFunctionCall(output, value);
}

// Builds the state without a parent plan node and evaluates it in the per-row memory of econtext.
// A by-reference result therefore lives there and must be turned into text before that context is
// reset or freed.
Datum
evaluate(Expr *expr, ExprContext *econtext, bool *isnull)
{
	ExpressionState *state = ExecInitExpr(expr, nullptr);

	return ExecEvalExprSwitchContext(state, econtext, isnull, nullptr);
}

/* The target-list expressions of the first rewritten query. */
List *
first_query_targets(List *queries)
{
	return static_cast<Query *>(lfirst(list_head(queries)))->targetList;
}

// Fixture that adds tables to the analysis harness and turns one statement into text. eval is the
// path most tests take: rewrite, build the scan row, evaluate each target entry, print. Tests that
// need the executor objects themselves call rewrite_statement directly.
class ExecRowArrayTest : public VqAnalysisTest
{
protected:
	void SetUp() override
	{
		VqAnalysisTest::SetUp();
		// A fatal assertion in the base SetUp only returns from that function, so this one has to
		// stop by itself before it makes tables.
		if (HasFatalFailure())
			return;
		/* t2 gets its array type, as in a running cluster, for tn's column */
		const bool	under_supervisor = IsUnderVqmaster;

		// Raised only around make_case_tables and then put back, so the make_table calls below run
		// under the original setting.
		IsUnderVqmaster = true;
		make_case_tables();
		IsUnderVqmaster = under_supervisor;
		// Made before tz, whose column z has ta's row type and needs this Oid.
		Oid			ta = make_table("ta", {{"id", type_oid::int4}, {"arr", type_oid::_int4}, {"names", type_oid::_text}});
		// The next three have row types close to those of t2 and td without matching them: t1
		// lacks a column, tx swaps the two, and tw has an int8 where td has its dropped column.
		make_table("t1", {{"a", type_oid::int4}});
		make_table("tx", {{"b", type_oid::text}, {"a", type_oid::int4}});
		make_table("tw", {{"a", type_oid::int4}, {"w", type_oid::int8}, {"c", type_oid::text}});
		make_table("tz", {{"id", type_oid::int4}, {"z", row_type(ta)}});
		// Needs t2's array type to exist already, so it must follow make_case_tables.
		make_table("tn", {{"id", type_oid::int4}, {"n", get_array_type(table_row_type("t2"))}});
	}

	Oid			table_row_type(const char *name)
	{
		return get_rel_type_id(get_relname_relid(name, namespace_oid::public_));
	}

	/*
	 * The scan row of a case: each SQL expression evaluated and stored in
	 * its column of the table's row type.
	 */
	TupleTableSlot *make_scan_row(ExecutorState *estate, ExprContext *econtext, const char *table,
								  const std::vector<const char *> &row)
	{
		// An uncounted copy, so there is no reference to release when the slot goes away.
		TupleDesc	desc = lookup_rowtype_tupdesc_copy(table_row_type(table), -1);
		TupleTableSlot *slot = ExecInitExtraTupleSlot(estate);

		// The descriptor comes first because the slot's values and nulls arrays are sized by it.
		ExecSetSlotDescriptor(slot, desc);
		ExecClearTuple(slot);
		for (int i = 0; i < desc->natts; i++)
		{
			const char *sql = i < static_cast<int>(row.size()) ? row[i] : nullptr;

			// Null is the starting state, so the continue below leaves a complete column behind.
			// The td cases depend on it for the dropped column, for which no cast is built.
			slot->nulls[i] = true;
			slot->values[i] = 0;
			if (sql == nullptr)
				continue;

			/* in the column's type: a bare literal would stay of type unknown */
			std::string select = std::string("SELECT CAST((") + sql + ") AS " +
				format_type_be(desc->attrs[i]->atttypid) + ")";
			// For ta's arr and the text '{1,2,3}'::int4[] the statement is SELECT
			// CAST(('{1,2,3}'::int4[]) AS integer[]). The inner parentheses keep a whole
			// expression under the cast.
			List	   *stmts = raw_parser(select.c_str());
			Query	   *query = parse_analyze(static_cast<Node *>(lfirst(list_head(stmts))), select.c_str(),
											  nullptr, 0);
			auto	   *te = static_cast<TargetEntry *>(lfirst(list_head(query->targetList)));

			/* in the query's memory: the row outlives per-row resets */
			slot->values[i] = ExecEvalExpr(ExecInitExpr(te->expr, nullptr), econtext, &slot->nulls[i], nullptr);
		}
		// Marks the slot as filled; until this call it still counts as empty from ExecClearTuple,
		// whatever its arrays hold.
		ExecStoreVirtualTuple(slot);
		return slot;
	}

	/* The evaluated target list of one statement, or its error report. */
	std::string eval(const char *sql, const char *slot_table = nullptr,
					 const std::vector<const char *> &row = {}, const ExprWrap &wrap = nullptr)
	{
		// An error raised while the callback evaluates comes back as report text through the same
		// return value, which lets cases compare errors and results alike.
		return rewrite_statement(sql, [&](List *queries) {
			ExecutorState *estate = CreateExecutorState();
			// The slot, the scan row and the expression states are allocated in the query memory
			// and go with FreeExecutorState. The text is a std::string and outlives it.
			MemoryContext old = SwitchToMemoryContext(estate->query_memory);
			ExprContext *econtext = CreateExprContext(estate);

			// Whole-row references to a record find the alias column names through the range
			// table.
			estate->range_table = static_cast<Query *>(lfirst(list_head(queries)))->rtable;
			// The table need not be the one in the FROM clause; the whole-row tests pass a
			// different one on purpose to provoke a mismatch.
			if (slot_table != nullptr)
				econtext->scan_tuple = make_scan_row(estate, econtext, slot_table, row);

			std::string text;
			ListElement *l;

			foreach(l, first_query_targets(queries))
			{
				auto	   *te = static_cast<TargetEntry *>(lfirst(l));

				// Junk entries carry helper values and not results. As the query is not planned,
				// unassigned columns are not added to an UPDATE either: UPDATE ta SET arr[2] = 9
				// prints just the new arr.
				if (te->resjunk)
					continue;

				// The wrapped expression also supplies the type for printing below, so a wrapper
				// may change the result type, as the row conversion does.
				Expr	   *expr = wrap ? wrap(te->expr) : te->expr;
				bool		isnull;
				Datum		value = evaluate(expr, econtext, &isnull);

				text += (text.empty() ? "" : " | ") + value_text(value, isnull, exprType(reinterpret_cast<Node *>(expr)));
			}
			// Must precede FreeExecutorState, which deletes the query memory that is current up to
			// here.
			SwitchToMemoryContext(old);
			FreeExecutorState(estate);
			return text;
		});
	}

	// Uses EXPECT_EQ, so one failing case does not hide the ones after it; the statement is
	// printed to tell them apart.
	void		expect_eval_cases(const std::vector<EvalCase> &cases)
	{
		for (const EvalCase &c : cases)
			EXPECT_EQ(eval(c.sql, c.slot_table, c.row), c.expected) << c.sql;
	}
};

// For a row the two tests are not opposites: IS NULL needs each field null and IS NOT NULL needs
// each field non-null, so ROW(1, null) answers false to both. A null value of a row type still
// gives "t | f".
TEST_F(ExecRowArrayTest, RowNullTestsAndRowConstructors)
{
	expect_eval_cases({
		{"SELECT ROW(1, 2) IS NULL, ROW(1, 2) IS NOT NULL", nullptr, {}, "f | t"},
		{"SELECT ROW(null, null) IS NULL, ROW(null, null) IS NOT NULL", nullptr, {}, "t | f"},
		{"SELECT ROW(1, null) IS NULL, ROW(1, null) IS NOT NULL", nullptr, {}, "f | f"},
		{"SELECT null::t2 IS NULL, null::t2 IS NOT NULL", nullptr, {}, "t | f"},
		{"SELECT null::int4 IS NULL, 1 IS NULL, 1 IS NOT NULL", nullptr, {}, "t | f | t"},
		{"SELECT ROW(1, 'a')", nullptr, {}, "(1,a)"},
		{"SELECT ROW(1, null)", nullptr, {}, "(1,)"},
		{"SELECT ROW(2, 'b')::t2", nullptr, {}, "(2,b)"},
		/* the dropped column of td counts for neither test */
		{"SELECT td IS NULL, td IS NOT NULL FROM td", "td", {"1", nullptr, "'x'"}, "f | t"},
		{"SELECT td IS NULL, td IS NOT NULL FROM td", "td", {nullptr, nullptr, nullptr}, "t | f"},
		{"SELECT td IS NULL, td IS NOT NULL FROM td", "td", {nullptr, nullptr, "'x'"}, "f | f"},
	});
}

// Columns are compared from the left until a pair differs or is null. In (1, null) < (2, 0) the
// pair 1, 2 decides and the null is not reached; in (1, null) < (1, 0) the tie leads to the null
// and the result is null. With no differing pair, <= and >= are true and < and > false.
TEST_F(ExecRowArrayTest, RowComparisonsStopAtTheFirstDifference)
{
	expect_eval_cases({
		{"SELECT (1, null) < (2, 0)", nullptr, {}, "t"},
		{"SELECT (1, null) < (1, 0)", nullptr, {}, "NULL"},
		{"SELECT (null, 1) > (1, 0)", nullptr, {}, "NULL"},
		{"SELECT (1, 2) <= (1, 2), (1, 2) >= (1, 3), (2, 0) > (1, 9), (1, 2) < (1, 2)", nullptr, {},
		 "t | f | t | f"},
		{"SELECT ('a', 1) < ('b', 0), ('b', 1) <= ('a', 5)", nullptr, {}, "t | f"},
		{"SELECT (a, b) > (1, 'm') FROM t2", "t2", {"1", "'n'"}, "t"},
	});
}

// Sub-arrays must agree in number of dimensions, lengths and lower bounds: '[0:1]={1,2}' beside
// '{3,4}' fails though both have two elements. The new outer dimension starts at 1 and the inner
// bounds are kept, giving [1:2][0:1]. A six-dimensional element plus the outer dimension makes
// seven, one over the limit.
TEST_F(ExecRowArrayTest, ArrayConstructors)
{
	expect_eval_cases({
		{"SELECT ARRAY[1, 2, 3], ARRAY[1, null], ARRAY[]::int4[]", nullptr, {}, "{1,2,3} | {1,NULL} | {}"},
		{"SELECT ARRAY[ARRAY[1, 2], ARRAY[3, 4]]", nullptr, {}, "{{1,2},{3,4}}"},
		{"SELECT ARRAY[ARRAY[1, null], ARRAY[null, 4]], ARRAY[ARRAY[1, 2], ARRAY[null, 4]]", nullptr, {},
		 "{{1,NULL},{NULL,4}} | {{1,2},{NULL,4}}"},
		{"SELECT ARRAY[ARRAY['a', 'bcd'], ARRAY['ef', 'g']]", nullptr, {}, "{{a,bcd},{ef,g}}"},
		{"SELECT ARRAY['[0:1]={1,2}'::int4[], '[0:1]={3,4}'::int4[]]", nullptr, {},
		 "[1:2][0:1]={{1,2},{3,4}}"},
		{"SELECT ARRAY[arr, arr] FROM ta", "ta", {"1", "'{5,6}'::int4[]"}, "{{5,6},{5,6}}"},
		/* null and empty sub-arrays: an empty result when nothing is left, else an error */
		{"SELECT ARRAY[null::int4[]], ARRAY['{}'::int4[], '{}'::int4[]]", nullptr, {}, "{} | {}"},
		{"SELECT ARRAY[ARRAY[1, 2], ARRAY[3]]", nullptr, {},
		 "ERROR 2202E: multidimensional arrays must have array expressions with matching dimensions"},
		{"SELECT ARRAY[ARRAY[1, 2], null]", nullptr, {},
		 "ERROR 2202E: multidimensional arrays must have array expressions with matching dimensions"},
		{"SELECT ARRAY['{1,2}'::int4[], '{}'::int4[]]", nullptr, {},
		 "ERROR 2202E: multidimensional arrays must have array expressions with matching dimensions"},
		{"SELECT ARRAY['[0:1]={1,2}'::int4[], '{3,4}'::int4[]]", nullptr, {},
		 "ERROR 2202E: multidimensional arrays must have array expressions with matching dimensions"},
		{"SELECT ARRAY['{1,2}'::int4[], '{{3,4}}'::int4[]]", nullptr, {},
		 "ERROR 2202E: multidimensional arrays must have array expressions with matching dimensions"},
		{"SELECT ARRAY['{{{{{{1}}}}}}'::int4[]]", nullptr, {},
		 "ERROR 54000: number of array dimensions (7) exceeds the maximum allowed (6)"},
	});
}

// A null subscript gives null in a fetch but an error in an assignment, even when the array itself
// is null. A subscript outside the bounds, (ARRAY[1])[5], fetches null.
TEST_F(ExecRowArrayTest, SubscriptFetchAndAssignment)
{
	const std::vector<const char *> row = {"1", "'{1,2,3}'::int4[]"};
	// Assigning into a null array starts from an empty one, and the subscripts set its bounds:
	// arr[2:3] = '{7,8}' yields [2:3]={7,8}.
	const std::vector<const char *> null_array = {"1", nullptr};

	expect_eval_cases({
		{"SELECT (ARRAY[1, 2, 3])[2], (ARRAY[1, 2, 3])[null], (ARRAY[1, 2, 3])[2:3], (null::int4[])[1]",
		 nullptr, {}, "2 | NULL | {2,3} | NULL"},
		{"SELECT ('{{1,2},{3,4}}'::int4[])[2][1], ('{{1,2},{3,4}}'::int4[])[1:2][2:2], (ARRAY[1])[5]",
		 nullptr, {}, "3 | {{2},{4}} | NULL"},
		{"SELECT arr[1:null] FROM ta", "ta", row, "NULL"},
		{"SELECT ('{1}'::int4[])[1][1][1][1][1][1][1]", nullptr, {},
		 "ERROR 54000: number of array dimensions (7) exceeds the maximum allowed (6)"},
		{"UPDATE ta SET arr[2] = 9", "ta", row, "{1,9,3}"},
		{"UPDATE ta SET arr[2] = null", "ta", row, "{1,NULL,3}"},
		{"UPDATE ta SET arr[1:2] = '{7,8}'", "ta", row, "{7,8,3}"},
		{"UPDATE ta SET arr[1] = 5", "ta", null_array, "{5}"},
		{"UPDATE ta SET arr[2:3] = '{7,8}'", "ta", null_array, "[2:3]={7,8}"},
		{"UPDATE ta SET arr[null] = 5", "ta", row,
		 "ERROR 22004: array subscript in assignment must not be null"},
		{"UPDATE ta SET arr[1:null] = '{7}'", "ta", row,
		 "ERROR 22004: array subscript in assignment must not be null"},
		{"UPDATE ta SET arr[null] = 5", "ta", null_array,
		 "ERROR 22004: array subscript in assignment must not be null"},
		{"UPDATE ta SET arr[1][1][1][1][1][1][1] = 5", "ta", row,
		 "ERROR 54000: number of array dimensions (7) exceeds the maximum allowed (6)"},
	});
}

// Assigning a field rebuilds the row around it: r.a = 7 on (5,x) gives (7,x). Two fields of the
// same column in one UPDATE end in a single target entry, hence one text "(7,y)" and not two
// joined ones.
TEST_F(ExecRowArrayTest, FieldSelectionAndAssignment)
{
	const std::vector<const char *> row = {"1", "ROW(5, 'x')::t2"};

	expect_eval_cases({
		{"SELECT (ROW(5, 'x')::t2).b, (ROW(5, 'x')::t2).a, (null::t2).a", nullptr, {}, "x | 5 | NULL"},
		{"SELECT (r).b FROM tr", "tr", row, "x"},
		{"UPDATE tr SET r.a = 7", "tr", row, "(7,x)"},
		{"UPDATE tr SET r.a = 7, r.b = 'y'", "tr", row, "(7,y)"},
		{"UPDATE tr SET r.b = null", "tr", row, "(5,)"},
		/* a null row is filled from all-null fields */
		{"UPDATE tr SET r.a = 7", "tr", {"1", nullptr}, "(7,)"},
	});
}

TEST_F(ExecRowArrayTest, NestedAssignmentsReadTheOldValue)
{
	/* element 1 or 2 of an array of t2 rows, for display */
	auto		element = [&](int subscript) {
		// Captures by value because the returned wrapper outlives this call and its subscript
		// parameter; this is needed for table_row_type.
		return [=, this](Expr *array) -> Expr * {
			ArrayRef   *fetch = makeNode(ArrayRef);

			fetch->refarraytype = exprType(reinterpret_cast<Node *>(array));
			fetch->refelemtype = table_row_type("t2");
			fetch->reftypmod = -1;
			// One upper subscript and no lower one make this an element fetch rather than a slice,
			// so the result is a t2 row that row_text can print.
			fetch->refupperindexpr = lappend(NIL, makeConst(type_oid::int4, -1, InvalidOid, 4,
															Int32GetDatum(subscript), false, true));
			fetch->refexpr = array;
			return reinterpret_cast<Expr *>(fetch);
		};
	};
	// For n[2].b = 'q' the old element (2,b) is read, its b replaced, and (2,q) stored back at 2.
	// Fetching element 1 as well shows that (1,a) was left alone.
	const std::vector<const char *> rows = {"1", "ARRAY[ROW(1, 'a')::t2, ROW(2, 'b')::t2]"};

	/* a field of an array element keeps the element's other fields */
	EXPECT_EQ(eval("UPDATE tn SET n[2].b = 'q'", "tn", rows, element(2)), "(2,q)");
	EXPECT_EQ(eval("UPDATE tn SET n[2].b = 'q'", "tn", rows, element(1)), "(1,a)");
	EXPECT_EQ(eval("UPDATE tn SET n[1].a = 5", "tn", {"1", nullptr}, element(1)), "(5,)");
	/* an element of a row's array field keeps the other elements and fields */
	EXPECT_EQ(eval("UPDATE tz SET z.arr[2] = 9", "tz", {"1", "ROW(4, '{1,2,3}', null)::ta"}), "(4,{1,9,3},)");
	// Both levels start from null: the row is filled with null fields, and the array made by the
	// assignment holds subscript 2 alone, so id and names print empty around [2:2]={9}.
	EXPECT_EQ(eval("UPDATE tz SET z.arr[2] = 9", "tz", {"1", nullptr}), "(,[2:2]={9},)");
}

// The number must lie within 1 to the column count, 2 for t2, and the type recorded in the node
// must equal the column's. Without the type check the text pointer of field 2 would be read as an
// int4.
TEST_F(ExecRowArrayTest, FieldSelectionChecksTheRowType)
{
	/* FieldSelect nodes the analyser never makes: field 2 of t2 read as int4, fields 0 and 3 */
	auto field = [](int16 fieldnum, Oid type) {
		return [=](Expr *row) -> Expr * {
			FieldSelect *f = makeNode(FieldSelect);

			f->arg = row;
			f->fieldnum = fieldnum;
			f->resulttype = type;
			f->resulttypmod = -1;
			return reinterpret_cast<Expr *>(f);
		};
	};
	const char *sql = "SELECT ROW(5, 'x')::t2";

	EXPECT_EQ(eval(sql, nullptr, {}, field(1, type_oid::int4)), "5");
	EXPECT_EQ(eval(sql, nullptr, {}, field(2, type_oid::int4)),
			  "ERROR XX000: attribute 2 has wrong type\nDETAIL: Table has type text, but query expects integer.");
	EXPECT_EQ(eval(sql, nullptr, {}, field(0, type_oid::int4)),
			  "ERROR XX000: unsupported reference to system column 0 in FieldSelect");
	EXPECT_EQ(eval(sql, nullptr, {}, field(3, type_oid::int4)),
			  "ERROR XX000: attribute number 3 exceeds number of columns 2");
	/* the dropped column of td reads as null */
	EXPECT_EQ(eval("SELECT td FROM td", "td", {"1", nullptr, "'x'"}, field(2, type_oid::int4)), "NULL");
}

// Columns are matched by name and not by position, so (5,x) of t2 becomes (x,5) in tx. A target
// column with no namesake in the source, such as b for t1, is an error, while a null row stays
// null.
TEST_F(ExecRowArrayTest, RowTypeConversionByName)
{
	const Oid	tx = table_row_type("tx");
	const Oid	t2 = table_row_type("t2");
	auto		convert = [](Oid type) {
		return [=](Expr *row) -> Expr * {
			ConvertRowtypeExpr *c = makeNode(ConvertRowtypeExpr);

			c->arg = row;
			c->resulttype = type;
			c->convertformat = COERCE_IMPLICIT_CAST;
			return reinterpret_cast<Expr *>(c);
		};
	};

	/* tx has t2's columns in the other order */
	EXPECT_EQ(eval("SELECT ROW(5, 'x')::t2", nullptr, {}, convert(tx)), "(x,5)");
	EXPECT_EQ(eval("SELECT null::t2", nullptr, {}, convert(tx)), "NULL");
	/* same row type: the value itself */
	EXPECT_EQ(eval("SELECT ROW(5, 'x')::t2", nullptr, {}, convert(t2)), "(5,x)");
	EXPECT_EQ(eval("SELECT ROW(5)::t1", nullptr, {}, convert(tx)),
			  "ERROR 42804: could not convert row type\nDETAIL: Attribute \"b\" of type tx does not exist in type t1.");
}

// The slot's row type is compared with the one the query was analysed with: first the number of
// columns, then the type at each position. A dropped column has no type to compare, so there the
// storage matters, and only when the slot holds a non-null value.
TEST_F(ExecRowArrayTest, WholeRowReferencesCheckTheSlotRowType)
{
	const char *mismatch = "ERROR 42804: table row type and query-specified row type do not match\nDETAIL: ";

	expect_eval_cases({
		{"SELECT t2 FROM t2", "t2", {"1", "'x'"}, "(1,x)"},
		{"SELECT td FROM td", "td", {"1", nullptr, "'x'"}, "(1,x)"},
		{"SELECT t2 IS NULL FROM t2", "t2", {nullptr, nullptr}, "t"},
		{"SELECT t2 FROM t2", "td", {"1", nullptr, "'x'"},
		 std::string(mismatch) + "Table row contains 3 attributes, but query expects 2."},
		{"SELECT t2 FROM t2", "t1", {"1"}, std::string(mismatch) + "Table row contains 1 attribute, but query expects 2."},
		{"SELECT t2 FROM t2", "tx", {"'x'", "1"},
		 std::string(mismatch) + "Table has type text at ordinal position 1, but query expects integer."},
		/* td's dropped int4 against an int8 column: only a value stored there is refused */
		{"SELECT td FROM td", "tw", {"1", nullptr, "'x'"}, "(1,x)"},
		{"SELECT td FROM td", "tw", {"1", "'8'", "'x'"},
		 std::string(mismatch) + "Physical storage mismatch on dropped attribute at ordinal position 2."},
	});
}

// Builds the slot by hand instead of calling eval, because a VALUES alias has no table whose row
// type make_scan_row could use.
TEST_F(ExecRowArrayTest, WholeRowOfARecordTakesTheAliasNames)
{
	std::string shown = rewrite_statement("SELECT v FROM (VALUES (1, 'a')) v(x, y)", [&](List *queries) {
		ExecutorState *estate = CreateExecutorState();
		MemoryContext old = SwitchToMemoryContext(estate->query_memory);
		ExprContext *econtext = CreateExprContext(estate);
		TupleDesc	desc = CreateTemplateTupleDesc(2, false);

		/* unnamed columns, which take the alias names */
		TupleDescInitEntry(desc, 1, "", type_oid::int4, -1, 0);
		TupleDescInitEntry(desc, 2, "", type_oid::text, -1, 0);

		TupleTableSlot *slot = ExecInitExtraTupleSlot(estate);

		ExecSetSlotDescriptor(slot, desc);
		ExecClearTuple(slot);
		slot->values[0] = Int32GetDatum(1);
		slot->values[1] = PointerGetDatum(cstring_to_text("a"));
		slot->nulls[0] = slot->nulls[1] = false;
		ExecStoreVirtualTuple(slot);
		econtext->scan_tuple = slot;
		estate->range_table = static_cast<Query *>(lfirst(list_head(queries)))->rtable;

		auto	   *te = static_cast<TargetEntry *>(lfirst(list_head(first_query_targets(queries))));
		bool		isnull;
		Datum		value = evaluate(te->expr, econtext, &isnull);
		HeapTupleHeader row = reinterpret_cast<HeapTupleHeader>(DatumGetPointer(value));
		bool		field_null;
		// The slot's columns have blank names, so finding "y" shows that the result's row type
		// carries the alias names.
		Datum		y = GetAttributeByName(row, "y", &field_null);
		std::string result = row_text(value) + " y=" + text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(y)));

		SwitchToMemoryContext(old);
		FreeExecutorState(estate);
		return result;
	});

	EXPECT_EQ(shown, "(1,a) y=a");
}

// The cast runs on each non-null element, while nulls, dimensions and lower bounds carry over, as
// [0:1]={4,5} shows. Numeric 1.5 and 2.4 both round to 2, and 2147483648 is one more than an int4
// can hold.
TEST_F(ExecRowArrayTest, ArrayCoercionElementByElement)
{
	expect_eval_cases({
		{"SELECT '{1,NULL,3}'::int4[]::int8[], '{1.5,2.4}'::numeric[]::int4[]", nullptr, {}, "{1,NULL,3} | {2,2}"},
		{"SELECT '{ab,c}'::text[]::varchar(1)[]", nullptr, {}, "{a,c}"},
		{"SELECT null::int4[]::int8[]", nullptr, {}, "NULL"},
		{"SELECT arr::int8[] FROM ta", "ta", {"1", "'[0:1]={4,5}'::int4[]"}, "[0:1]={4,5}"},
		{"SELECT '{1,2147483648}'::int8[]::int4[]", nullptr, {}, "ERROR 22003: integer out of range"},
	});
}

// The conversion function's execute right is checked against the current role even though the
// statement names only a cast. The error says int8 because that is the SQL name of the function
// int48.
TEST_F(ExecRowArrayTest, ArrayCoercionNeedsTheExecuteRight)
{
	constexpr Oid kAlice = 47101;
	const char *sql = "SELECT '{1,2}'::int4[]::int8[]";

	vq_test_catalog_add_role({.oid = kAlice, .name = "alice"});
	// Makes the new role's catalog row visible to the lookups that follow.
	CommandCounterIncrement();
	// Replaces the function's rights with a single grant to the bootstrap superuser, so other
	// roles lose the execute right that functions give to public by default.
	vq_test_set_acl(FunctionByOid, relation_oid::vq_proc, Anum_vq_proc_proacl,
					vq_test_acl({{role_oid::bootstrap_superuser, role_oid::bootstrap_superuser, ACL_EXECUTE}}),
					ObjectIdGetDatum(fn_oid::int48));

	EXPECT_EQ(eval(sql), "{1,2}");

	// The evaluation above must come before this object, since the role applies from here to the
	// end of the test.
	VqTestAsRole alice(kAlice);

	EXPECT_EQ(eval(sql), "ERROR 42501: permission denied for function int8");
}

// Nulls are treated differently by each function: xmlforest, xmlconcat and xmlelement leave out
// null parts, and the first two give null when nothing remains; a null argument makes xmlpi,
// xmlparse, xmlroot and xmlserialize null. 'x<a/>' is valid content but not a document, so IS
// DOCUMENT is false.
TEST_F(ExecRowArrayTest, XmlExpressions)
{
	expect_eval_cases({
		{"SELECT xmlforest(null AS a, null AS b)", nullptr, {}, "NULL"},
		{"SELECT xmlforest(1 AS a, null AS b, 'x<' AS c)", nullptr, {}, "<a>1</a><c>x&lt;</c>"},
		{"SELECT xmlconcat(null, null), xmlconcat('<a/>', null, '<b/>')", nullptr, {}, "NULL | <a/><b/>"},
		{"SELECT xmlelement(name e, xmlattributes(1 AS x, null AS y), 'c', null)", nullptr, {},
		 "<e x=\"1\">c</e>"},
		{"SELECT xmlparse(document '<a/>'), xmlparse(content null)", nullptr, {}, "<a/> | NULL"},
		{"SELECT xmlpi(name p), xmlpi(name p, 'v'), xmlpi(name p, null)", nullptr, {},
		 "<?p?> | <?p v?> | NULL"},
		{"SELECT xmlroot('<a/>', version '1.0', standalone yes), xmlroot(null, version '1.0')", nullptr, {},
		 "<?xml version=\"1.0\" standalone=\"yes\"?><a/> | NULL"},
		{"SELECT xmlserialize(content '<a/>'::xml AS text), xmlserialize(content null::xml AS text)", nullptr,
		 {}, "<a/> | NULL"},
		{"SELECT '<a/>'::xml IS DOCUMENT, 'x<a/>'::xml IS DOCUMENT, null::xml IS DOCUMENT", nullptr, {},
		 "t | f | NULL"},
	});
}

TEST_F(ExecRowArrayTest, CompositeArgumentsOfFunctions)
{
	const Oid	t2 = table_row_type("t2");
	TupleDesc	desc = lookup_rowtype_tupdesc_copy(t2, -1);
	// The text in the second place is ignored because its null flag is set; the row is (42, null).
	Datum		values[2] = {Int32GetDatum(42), PointerGetDatum(cstring_to_text("x"))};
	bool		nulls[2] = {false, true};
	// Forming the tuple also writes t2's type into its header, which the field functions read to
	// find the row descriptor.
	HeapTupleHeader row = heap_form_tuple(desc, values, nulls)->t_data;

	struct FieldCase
	{
		int16		attrno;			/* 0 with a name: by name */
		const char *name;
		bool		null_result_pointer;
		std::string expected;
	};
	// The tableoid case expects 0 because a row passed as a value belongs to no table.
	const std::vector<FieldCase> cases = {
		{1, nullptr, false, "42"},
		{2, nullptr, false, "NULL"},
		{TableOidAttributeNumber, nullptr, false, "0"},
		{0, "a", false, "42"},
		{0, "b", false, "NULL"},
		{0, "zz", false, "ERROR XX000: attribute \"zz\" does not exist"},
		{0, nullptr, false, "ERROR XX000: invalid attribute number 0"},
		{1, nullptr, true, "ERROR XX000: a NULL isNull pointer was passed"},
		{0, "a", true, "ERROR XX000: a NULL isNull pointer was passed"},
	};

	for (const FieldCase &c : cases)
	{
		bool		isnull = false;
		Datum		value = 0;
		CaughtError e = catch_error([&] {
			bool	   *flag = c.null_result_pointer ? nullptr : &isnull;

			value = c.name != nullptr ? GetAttributeByName(row, c.name, flag) : GetAttributeByNum(row, c.attrno, flag);
		});
		// b is a text column yet is labelled int4 here; this works because its value is null and
		// value_text returns before using the type.
		std::string got = e.raised ? vq_analysis_report_text(e)
			: value_text(value, isnull, c.attrno == TableOidAttributeNumber ? type_oid::oid : type_oid::int4);

		EXPECT_EQ(got, c.expected) << c.attrno << " " << (c.name ? c.name : "-");
	}

	// Kept apart from the table above, where a null name means a lookup by number.
	CaughtError no_name = catch_error([&] {
		bool		isnull;

		(void) GetAttributeByName(row, nullptr, &isnull);
	});

	EXPECT_EQ(vq_analysis_report_text(no_name), "ERROR XX000: invalid attribute name");

	bool		isnull = false;

	EXPECT_EQ(GetAttributeByNum(nullptr, 1, &isnull), Datum(0));
	EXPECT_TRUE(isnull) << "a null row gives a null";
	// Reset so that the next check proves the second call set the flag, not the first.
	isnull = false;
	(void) GetAttributeByName(nullptr, "a", &isnull);
	EXPECT_TRUE(isnull);
}

// A null test on a row keeps a counted descriptor in its state between evaluations, and
// ReScanExprContext has to give it back. The test watches both the state's pointer and the
// reference count.
TEST_F(ExecRowArrayTest, CachedRowDescriptorIsReleasedAtRescan)
{
	std::string shown = rewrite_statement("SELECT r IS NULL FROM tr", [&](List *queries) {
		ExecutorState *estate = CreateExecutorState();
		MemoryContext old = SwitchToMemoryContext(estate->query_memory);
		ExprContext *econtext = CreateExprContext(estate);
		std::string result;

		econtext->scan_tuple = make_scan_row(estate, econtext, "tr", {"1", "ROW(5, null)::t2"});

		auto	   *te = static_cast<TargetEntry *>(lfirst(list_head(first_query_targets(queries))));
		ExpressionState *state = ExecInitExpr(te->expr, nullptr);
		// The cast holds because the statement's single target is the null test itself, so the top
		// state is a NullTestState.
		auto	   *ntest = reinterpret_cast<NullTestState *>(state);
		// This reference of the test's own keeps the descriptor alive for the comparisons, and
		// base already includes it.
		TupleDesc	cached = lookup_rowtype_tupdesc(table_row_type("t2"), -1);
		const int	base = cached->tdrefcount;
		bool		isnull;

		// The second round shows that a released descriptor is looked up again and released again.
		// The value is f because ROW(5, null) has a non-null field.
		for (int round = 0; round < 2; round++)
		{
			Datum		value = ExecEvalExprSwitchContext(state, econtext, &isnull, nullptr);

			result += value_text(value, isnull, type_oid::bool_);
			result += ntest->arg_desc == cached && cached->tdrefcount == base + 1 ? " held" : " not held";
			ReScanExprContext(econtext);
			result += ntest->arg_desc == nullptr && cached->tdrefcount == base ? " released;" : " kept;";
		}
		// Gives back the test's own reference; the state's was already released by the last
		// rescan.
		DecrTupleDescRefCount(cached);
		SwitchToMemoryContext(old);
		FreeExecutorState(estate);
		return result;
	});

	EXPECT_EQ(shown, "f held released;f held released;");
}

}								/* namespace */
