/*
 * vq_aggregate_writer_test.cpp
 *	  Aggregates on the test cluster: the function row (aggregate_dummy in
 *	  language internal) and the vq_aggregate row with their dependencies,
 *	  the checks of the transition and final functions, the initial value,
 *	  polymorphic and "internal" types and the sort operator, and removal of
 *	  the aggregate's function with its row.
 */
#include "vq_writer_fixture.h"

#include "catalog/vq_aggregate.h"
#include "catalog/vq_aggregate_writer.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_ops.h"
#include "utils/syscache.h"

namespace
{

// Builds the two-part name list that AggregateCreate receives, schema first and then name, so
// "int4pl" becomes vq_catalog.int4pl and its lookup does not lean on a search path. pstrdup gives
// each list element its own copy of the const literal.
List *
qualified(const char *name, const char *schema = "vq_catalog")
{
	return lappend(lappend(NIL, makeString(pstrdup(schema))), makeString(pstrdup(name)));
}

// The defaults form an aggregate that is accepted as it stands: one int4 argument, an int4 state
// and int4pl as the step. A test changes just the parts it is about. A null finalfn, sortop or
// initval means that the part is left out.
struct AggregateSpec
{
	std::vector<Oid> args = {type_oid::int4};
	const char *transfn = "int4pl";
	const char *transschema = "vq_catalog";
	const char *finalfn = nullptr;
	const char *sortop = nullptr;
	Oid			transtype = type_oid::int4;
	const char *initval = nullptr;
};

// Creates the aggregate in public and returns the OID that keys both its function row and its
// aggregate row. transschema applies to the transition function alone; the final function and the
// sort operator are looked up in vq_catalog.
Oid
create_aggregate(const char *name, const AggregateSpec &a)
{
	return AggregateCreate(name, namespace_oid::public_, a.args.data(), static_cast<int>(a.args.size()),
						   qualified(a.transfn, a.transschema), a.finalfn ? qualified(a.finalfn) : NIL,
						   a.sortop ? qualified(a.sortop) : NIL, a.transtype, a.initval);
}

class AggregateWriterTest : public VqWriterTest
{
};

TEST_F(AggregateWriterTest, TheFunctionRowIsAPlaceholderAndTheAggregateRowNamesItsParts)
{
	AggregateSpec a;

	// The state is int8 while the argument stays int4, so the two types can be told apart in the
	// rows below. The step is strict, and with these types it is refused unless an initial value
	// is given.
	a.transfn = "int84pl";
	a.transtype = type_oid::int8;
	a.initval = "0";
	a.finalfn = "int8inc";
	a.sortop = "<";

	const Oid	agg = create_aggregate("my_sum", a);

	// Rows written by the current command become visible to the lookups below once the command
	// counter has moved on.
	CommandCounterIncrement();

	HeapTuple	proctup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(agg));

	ASSERT_NE(proctup, nullptr);

	const auto *proc = vq_row_fixed_part<FormData_vq_proc>(proctup);

	EXPECT_STREQ(SysCacheGetText(FunctionByOid, proctup, Anum_vq_proc_prosrc), "aggregate_dummy");
	EXPECT_EQ(proc->prolang, language_oid::internal);
	// The declared result is what the final function returns, int8, and not the int4 of the
	// argument.
	EXPECT_EQ(proc->prorettype, type_oid::int8);
	EXPECT_FALSE(proc->proisstrict);
	EXPECT_TRUE(proc->proisagg);
	ASSERT_EQ(proc->pronargs, 1);
	EXPECT_EQ(proc->proargtypes.values[0], type_oid::int4);
	// proc points into the cached tuple, so its fields are read before the tuple is released.
	ReleaseSysCache(proctup);

	HeapTuple	tup = SearchSysCache(AggregateByFunction, ObjectIdGetDatum(agg));

	ASSERT_NE(tup, nullptr);

	const auto *row = vq_row_fixed_part<FormData_vq_aggregate>(tup);
	const Oid	sortop = row->aggsortop;

	EXPECT_EQ(row->aggtransfn, fn_oid::int84pl);
	EXPECT_EQ(row->aggfinalfn, fn_oid::int8inc);
	EXPECT_EQ(row->aggtranstype, type_oid::int8);
	// "<" was resolved for the argument type, int4, and not for the int8 state, hence int4lt.
	EXPECT_EQ(get_opcode(sortop), fn_oid::int4lt);

	bool		isnull;
	// The initial value can be null and has variable length, so it is fetched as an attribute and
	// not through the fixed-part record. It is stored as text, here "0".
	Datum		init = SysCacheGetAttr(AggregateByFunction, tup, Anum_vq_aggregate_agginitval, &isnull);

	ASSERT_FALSE(isnull);
	EXPECT_STREQ(text_to_cstring(reinterpret_cast<varlena *>(DatumGetPointer(init))), "0");
	ReleaseSysCache(tup);

	/* Removing the function removes the aggregate row. */
	RemoveFunctionById(agg);
	CommandCounterIncrement();
	EXPECT_FALSE(SearchSysCacheExists(FunctionByOid, ObjectIdGetDatum(agg)));
	EXPECT_FALSE(SearchSysCacheExists(AggregateByFunction, ObjectIdGetDatum(agg)));
	EXPECT_EQ(vq_test_check_catalog_indexes(), std::vector<std::string>{});
}

TEST_F(AggregateWriterTest, ATransitionFunctionOfTheAggregateItselfIsRecorded)
{
	FunctionSpec fs;

	fs.name = "my_step";
	fs.args = {type_oid::int4, type_oid::int4};

	const Oid	step = vq_test_create_function(fs);

	// AggregateCreate looks the step up by name, so the new function row has to be visible first.
	CommandCounterIncrement();

	AggregateSpec a;

	a.transfn = "my_step";

	a.transschema = "public";

	const Oid	agg = create_aggregate("my_agg", a);

	CommandCounterIncrement();
	// The dependency is filed under the aggregate's function row in vq_proc, not under
	// vq_aggregate, and its type 'n' is a normal dependency.
	EXPECT_EQ(vq_test_dependencies_on(relation_oid::vq_proc, agg, relation_oid::vq_proc, step),
			  (std::vector<DependRow>{{relation_oid::vq_proc, agg, 0, relation_oid::vq_proc, step, 0, 'n'}}));
}

TEST_F(AggregateWriterTest, DefinitionsThatCannotWorkAreRefused)
{
	using Edit = void (*)(AggregateSpec &);
	// Each edit spoils or varies one aspect of the default spec. Accepted cases carry null texts,
	// while an empty detail means that the error is expected to have none.
	const struct
	{
		const char *what;
		Edit		edit;
		int			sqlerrcode; /* 0: accepted */
		const char *message;
		const char *detail;
	}			cases[] = {
		{"plain", [](AggregateSpec &) {}, 0, nullptr, nullptr},
		{"polymorphic state, plain arguments", [](AggregateSpec &a) { a.transtype = type_oid::anyelement; },
		 ERRCODE_INVALID_FUNCTION_DEFINITION, "cannot determine transition data type",
		 "An aggregate using a polymorphic transition type must have at least one polymorphic argument."},
		{"no such transition function", [](AggregateSpec &a) { a.transfn = "no_such_step"; },
		 ERRCODE_UNDEFINED_FUNCTION, "function vq_catalog.no_such_step(integer, integer) does not exist", ""},
		{"transition function of another result",
		 [](AggregateSpec &a) {
			 // int4lt takes the two integers, so the lookup succeeds, but it returns boolean where
			 // the state is integer.
			 a.transfn = "int4lt";
		 },
		 ERRCODE_DATATYPE_MISMATCH, "return type of transition function vq_catalog.int4lt is not integer", ""},
		{"arguments that need a run-time coercion",
		 [](AggregateSpec &a) {
			 // The lookup with (int8, int4) finds int8pl, whose second argument would need a
			 // conversion at each call. The initial value keeps the strictness rule from being the
			 // reason for the refusal.
			 a.transfn = "int8pl";
			 a.transtype = type_oid::int8;
			 a.initval = "0";
		 },
		 ERRCODE_DATATYPE_MISMATCH, "function vq_catalog.int8pl(bigint, bigint) requires run-time type coercion", ""},
		{"strict step, no initial value, input not the state type",
		 [](AggregateSpec &a) {
			 // Without an initial value a strict step has to start from the first input, and an
			 // int4 input cannot serve as an int8 state.
			 a.transfn = "int84pl";
			 a.transtype = type_oid::int8;
		 },
		 ERRCODE_INVALID_FUNCTION_DEFINITION,
		 "must not omit initial value when transition function is strict and transition type is not compatible "
		 "with input type",
		 ""},
		{"non-strict step without an initial value",
		 [](AggregateSpec &a) {
			 a.transfn = "int4_sum";
			 a.transtype = type_oid::int8;
		 },
		 0, nullptr, nullptr},
		{"sort operator of a two-argument aggregate",
		 [](AggregateSpec &a) {
			 // The step takes the state and both arguments, three int4 values in all, so the
			 // argument count is the one thing the sort operator can be refused for.
			 FunctionSpec step;

			 step.name = "step3";
			 step.args = {type_oid::int4, type_oid::int4, type_oid::int4};
			 (void) vq_test_create_function(step);
			 CommandCounterIncrement();
			 a.args = {type_oid::int4, type_oid::int4};
			 a.transfn = "step3";
			 a.transschema = "public";
			 a.sortop = "<";
		 },
		 ERRCODE_INVALID_FUNCTION_DEFINITION, "sort operator can only be specified for single-argument aggregates",
		 ""},
	};
	int			n = 0;

	for (const auto &c : cases)
	{
		AggregateSpec a;

		c.edit(a);

		// Names run from agg0 to agg7, so an accepted aggregate does not clash with a later case.
		const std::string name = "agg" + std::to_string(n++);
		CaughtError e = catch_error([&] { (void) create_aggregate(name.c_str(), a); });

		if (c.sqlerrcode == 0)
		{
			EXPECT_FALSE(e.raised) << c.what << ": " << e.message;
			// The null message and detail of an accepted case must not reach the comparisons
			// below.
			continue;
		}
		EXPECT_EQ(e.sqlerrcode, c.sqlerrcode) << c.what;
		EXPECT_EQ(e.message, c.message) << c.what;
		EXPECT_EQ(e.detail, c.detail) << c.what;
	}
}

}								/* namespace */
