/*
 * vq_writer_drops_test.cpp
 *	  Types, functions, operators and aggregates dropped through the
 *	  dependency walk on the test cluster: the rows their writers record
 *	  (none for pinned built-in objects) decide what a drop refuses and what
 *	  it cascades to, and each class's removal routine deletes its rows.
 */
#include "vq_writer_fixture.h"

#include "catalog/dependency.h"
#include "catalog/objectaddress.h"
#include "catalog/vq_aggregate_writer.h"
#include "catalog/vq_operator_writer.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_writer.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/syscache.h"

namespace
{

// Builds the two-part name public.name, so that the lookup does not depend on the search path.
// Both strings are copied into the current memory context.
List *
public_name(const char *name)
{
	return lappend(lappend(NIL, makeString(pstrdup("public"))), makeString(pstrdup(name)));
}

bool
function_exists(Oid funcOid)
{
	return SearchSysCacheExists(FunctionByOid, ObjectIdGetDatum(funcOid));
}

class WriterDropsTest : public VqWriterTest
{
};

// The function takes and returns int4 in the internal language, and the operator calls int4lt, so
// both refer to several built-in objects that could have produced rows.
TEST_F(WriterDropsTest, BuiltInObjectsAreReferencedWithoutRows)
{
	FunctionSpec s;

	s.args = {type_oid::int4, type_oid::int4};

	const Oid	fn = vq_test_create_function(s);
	const Oid	op = OperatorCreate("<!>", namespace_oid::public_, type_oid::int4, type_oid::int4, fn_oid::int4lt,
									NIL, NIL, InvalidOid, InvalidOid, false, false);

	CommandCounterIncrement();

	/* Types, language and built-in function are pinned: nothing but the schema may be named. */
	for (const DependRow &r : vq_test_dependencies_of(relation_oid::vq_proc, fn))
		EXPECT_EQ(std::get<3>(r), relation_oid::vq_namespace) << std::get<4>(r);
	// An object with no rows at all passes as well; the loop only rules out references to anything
	// but a schema.
	for (const DependRow &r : vq_test_dependencies_of(relation_oid::vq_operator, op))
		EXPECT_EQ(std::get<3>(r), relation_oid::vq_namespace) << std::get<4>(r);
}

TEST_F(WriterDropsTest, ATypeIsDroppedOnlyWithTheFunctionsThatUseIt)
{
	// A shell type is enough here, because the function only has to name it as an argument type.
	const Oid	typ = TypeShellMake("argtype", namespace_oid::public_, role_oid::bootstrap_superuser);

	CommandCounterIncrement();

	FunctionSpec s;

	s.args = {typ};

	const Oid	fn = vq_test_create_function(s);

	// Makes the function and its dependency rows visible to the walk that performDeletion starts.
	CommandCounterIncrement();

	const ObjectAddress typeAddr = {relation_oid::vq_type, typ, 0};
	CaughtError refused = catch_error([&] { performDeletion(&typeAddr, DROP_RESTRICT, 0); });

	EXPECT_EQ(refused.sqlerrcode, ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST);
	// The expected texts are built while the type and the function still exist. After the cascade
	// below, their OIDs could no longer be turned into names.
	EXPECT_EQ(refused.message, "cannot drop type " + std::string(format_type_be(typ)) +
								   " because other objects depend on it");
	EXPECT_EQ(refused.detail, "function " + std::string(format_procedure(fn)) + " depends on type " +
								  format_type_be(typ));
	EXPECT_TRUE(function_exists(fn));

	performDeletion(&typeAddr, DROP_CASCADE, 0);
	CommandCounterIncrement();
	EXPECT_FALSE(SearchSysCacheExists(TypeByOid, ObjectIdGetDatum(typ)));
	EXPECT_FALSE(function_exists(fn));
	// The function's own dependency rows must go with it, or they would describe an object that no
	// longer exists.
	EXPECT_EQ(vq_test_dependencies_of(relation_oid::vq_proc, fn), std::vector<DependRow>{});
	EXPECT_EQ(vq_test_check_catalog_indexes(), std::vector<std::string>{});
}

TEST_F(WriterDropsTest, DroppingAFunctionCascadesToItsOperatorsAndAggregates)
{
	// The function behind the operator: it returns bool and its source names the built-in int4lt.
	// my_step keeps the default source int4pl, which fits an int4 state and an int4 input.
	FunctionSpec lt;

	lt.name = "my_lt";
	lt.rettype = type_oid::bool_;
	lt.args = {type_oid::int4, type_oid::int4};
	lt.src = "int4lt";

	const Oid	ltFn = vq_test_create_function(lt);

	FunctionSpec step;

	step.name = "my_step";
	step.args = {type_oid::int4, type_oid::int4};

	const Oid	stepFn = vq_test_create_function(step);

	CommandCounterIncrement();

	const Oid	op = OperatorCreate("<!", namespace_oid::public_, type_oid::int4, type_oid::int4, ltFn, NIL, NIL,
									InvalidOid, InvalidOid, false, false);

	CommandCounterIncrement();

	// The aggregate has no final function and no initial value. Since my_step is strict, the first
	// input becomes the state, which works because state and input are both int4.
	const Oid	argtypes[] = {type_oid::int4};
	const Oid	agg = AggregateCreate("my_agg", namespace_oid::public_, argtypes, 1, public_name("my_step"), NIL,
									  public_name("<!"), type_oid::int4, nullptr);

	CommandCounterIncrement();

	/* The aggregate depends on its sort operator, which depends on my_lt. */
	const ObjectAddress ltAddr = {relation_oid::vq_proc, ltFn, 0};
	// The refusal must come although the aggregate never calls my_lt: it is reached only through
	// the operator.
	CaughtError refused = catch_error([&] { performDeletion(&ltAddr, DROP_RESTRICT, 0); });

	EXPECT_EQ(refused.sqlerrcode, ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST);
	EXPECT_EQ(refused.message, "cannot drop function " + std::string(format_procedure(ltFn)) +
								   " because other objects depend on it");

	performDeletion(&ltAddr, DROP_CASCADE, 0);
	CommandCounterIncrement();
	EXPECT_FALSE(function_exists(ltFn));
	EXPECT_FALSE(SearchSysCacheExists(OperatorByOid, ObjectIdGetDatum(op)));
	// An aggregate has two rows, one in vq_proc and one in the aggregate catalog, and the cascade
	// must delete both.
	EXPECT_FALSE(function_exists(agg));
	EXPECT_FALSE(SearchSysCacheExists(AggregateByFunction, ObjectIdGetDatum(agg)));
	// Dependencies are followed in one direction only: the aggregate depends on my_step, so
	// dropping the aggregate leaves my_step alone.
	EXPECT_TRUE(function_exists(stepFn));
	EXPECT_EQ(vq_test_check_catalog_indexes(), std::vector<std::string>{});
}

}								/* namespace */
