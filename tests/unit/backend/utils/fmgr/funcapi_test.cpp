/*
 * Set-returning functions: the multi-call protocol with its early end
 * through the expression context, and the result types of calls with
 * polymorphic types resolved.
 */
#include "vq_test_cluster.h"
#include "fmgr_test_support.h"
#include "../cache/fixture_session.h"

#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_type_oids.h"
#include "catalog/vq_type_writer.h"
#include "executor/execstate.h"
#include "nodes/nodetags.h"
#include "utils/fmgroids.h"
#include "funcapi.h"
#include "nodes/makefuncs.h"
#include "nodes/primnodes.h"
#include "nodes/value.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_types.h"

namespace
{
/* Lookups of types the tests write into the catalogs of a copy of the run's cluster. */
class FuncapiCatalogTest : public VqFixtureSessionTest
{
protected:
	void SetUp() override
	{
		VqFixtureSessionTest::SetUp();
		if (!HasFatalFailure())
			begin();
	}
};

/*
 * A call frame of a set-returning routine over the fixture Base: a bare
 * process (FuncapiTest), or a session of the cluster whose function rows
 * the tests write (FuncapiRowTest).
 */
template <class Base>
class FuncapiFrameTest : public Base
{
protected:
	void SetUp() override
	{
		Base::SetUp();
		if (::testing::Test::HasFatalFailure())
			return;
		econtext_.type = T_ExprContext;
		econtext_.per_query_memory = CurrentMemoryContext;
		rsinfo_.type = T_SetResultInfo;
		rsinfo_.context = &econtext_;
		rsinfo_.allowed_modes = SETRET_VALUE_PER_CALL;
		flinfo_ = {};
		flinfo_.fn_addr = counting_srf;
		flinfo_.fn_oid = 91000;
		flinfo_.fn_mcxt = CurrentMemoryContext;
		InitFunctionCallFrame(&frame_, &flinfo_, 1, InvalidOid, nullptr,
							  reinterpret_cast<Node *>(&rsinfo_));
		frame_.argnull[0] = false;
	}

	/* One call of the series; returns the value, or -1 at the end. */
	int64 next()
	{
		Datum		d = FunctionCallInvoke(&frame_);

		return rsinfo_.done == SET_END ? -1 : static_cast<int64>(d);
	}

	/* Returns 1 .. arg[0], one per call. */
	static Datum counting_srf(VQ_FUNCTION_ARGS)
	{
		MultiFuncCallContext *funcctx;

		if (SRF_IS_FIRSTCALL())
		{
			funcctx = SRF_FIRSTCALL_INIT();
			funcctx->max_calls = static_cast<uint32>(VQ_GETARG_INT32(0));
			funcctx->user_fctx = MemoryContextAlloc(funcctx->multi_call_memory_ctx, 64);
		}
		funcctx = SRF_PERCALL_SETUP();
		if (funcctx->call_cntr < funcctx->max_calls)
		{
			Datum		value = funcctx->call_cntr + 1;

			SRF_RETURN_NEXT(funcctx, value);
		}
		SRF_RETURN_DONE(funcctx);
	}

	ExprContext econtext_ = {};
	SetResultInfo rsinfo_ = {};
	FunctionLookupInfo flinfo_;
	FunctionCallFrame frame_;
};

using FuncapiTest = FuncapiFrameTest<VqCatalogContextTest>;
using FuncapiRowTest = FuncapiFrameTest<FuncapiCatalogTest>;
}

TEST_F(FuncapiTest, OneRowPerCallThenDone)
{
	frame_.arg[0] = Int32GetDatum(3);
	EXPECT_EQ(next(), 1);
	EXPECT_EQ(rsinfo_.done, SET_MORE);
	EXPECT_EQ(next(), 2);
	EXPECT_EQ(next(), 3);
	EXPECT_EQ(next(), -1);
	EXPECT_TRUE(frame_.isnull);
	EXPECT_EQ(flinfo_.fn_extra, nullptr);
	EXPECT_EQ(econtext_.callbacks, nullptr);	/* unregistered at the end */

	/* The same lookup record starts a new series. */
	frame_.isnull = false;
	frame_.arg[0] = Int32GetDatum(1);
	EXPECT_EQ(next(), 1);
	EXPECT_EQ(next(), -1);
}

TEST_F(FuncapiTest, AbandonedSetIsFreedThroughTheExpressionContext)
{
	frame_.arg[0] = Int32GetDatum(10);
	EXPECT_EQ(next(), 1);
	EXPECT_EQ(next(), 2);

	auto	   *funcctx = static_cast<MultiFuncCallContext *>(flinfo_.fn_extra);

	ASSERT_NE(funcctx, nullptr);
	MemoryContext srf_context = funcctx->multi_call_memory_ctx;

	EXPECT_EQ(MemoryContextGetParent(srf_context), CurrentMemoryContext);
	ASSERT_NE(econtext_.callbacks, nullptr);

	/* The executor gives up on the set: the callback frees the state. */
	ShutdownExprContext(&econtext_, true);
	EXPECT_EQ(flinfo_.fn_extra, nullptr);
	EXPECT_EQ(econtext_.callbacks, nullptr);

	/* The next call starts over. */
	EXPECT_EQ(next(), 1);
	ShutdownExprContext(&econtext_, true);
}

TEST_F(FuncapiTest, MultiCallNeedsASetContext)
{
	frame_.resultinfo = nullptr;
	CaughtError e = catch_error([&] { init_MultiFuncCall(&frame_); });

	EXPECT_EQ(e.message, "set-valued function called in context that cannot accept a set");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);

	frame_.resultinfo = reinterpret_cast<Node *>(&rsinfo_);
	(void) init_MultiFuncCall(&frame_);
	e = catch_error([&] { init_MultiFuncCall(&frame_); });
	EXPECT_EQ(e.message, "init_MultiFuncCall cannot be called more than once");
	ShutdownExprContext(&econtext_, true);
}

namespace
{
constexpr Oid INT4 = type_oid::int4, TEXT = type_oid::text, INT4ARRAY = type_oid::_int4,
	TEXTARRAY = type_oid::_text, INT4RANGE = type_oid::int4range, NUMRANGE = type_oid::numrange,
	RECORD = type_oid::record, ANYEL = type_oid::anyelement, ANYARR = type_oid::anyarray,
	ANYNONARR = type_oid::anynonarray, ANYENUM_ = type_oid::anyenum, ANYRANGE_ = type_oid::anyrange,
	MOOD = 92000;

struct Actual
{
	std::vector<Oid> types;
	Oid			inputcollid = 0;
};

Oid
actual_argtype(const void *site, int argnum)
{
	const Actual *a = static_cast<const Actual *>(site);

	return argnum < static_cast<int>(a->types.size()) ? a->types[argnum] : InvalidOid;
}

ActualArgTypes
source(const Actual &a)
{
	return ActualArgTypes{actual_argtype, &a, a.inputcollid};
}

TupleDesc
columns(const std::vector<Oid> &types)
{
	TupleDesc	desc = CreateTemplateTupleDesc(static_cast<int>(types.size()), false);

	for (size_t i = 0; i < types.size(); i++)
		TupleDescInitEntry(desc, static_cast<int>(i) + 1, ("c" + std::to_string(i)).c_str(),
						   types[i], -1, 0);
	return desc;
}
}

TEST_F(FuncapiCatalogTest, PolymorphicOutputColumns)
{
	/* An enum type mood. */
	(void) TypeCreate(MOOD, "mood", namespace_oid::public_, InvalidOid, 0, 10, 4, TYPTYPE_ENUM, 'E', false, ',',
					  fn_oid::enum_in, fn_oid::enum_out, InvalidOid, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
					  InvalidOid, false, InvalidOid, InvalidOid, nullptr, nullptr, true, 'i', 'p', -1, 0, false,
					  InvalidOid);
	CommandCounterIncrement();

	struct
	{
		std::vector<Oid> outputs;
		std::vector<Oid> declared;
		std::vector<Oid> actual;
		bool		ok;
		std::vector<Oid> resolved;
	}			cases[] = {
		{{ANYEL, ANYARR}, {ANYEL}, {INT4}, true, {INT4, INT4ARRAY}},
		{{ANYEL, ANYARR}, {ANYARR}, {TEXTARRAY}, true, {TEXT, TEXTARRAY}},
		/* only a range input: element from its subtype, array from that */
		{{ANYEL, ANYARR}, {ANYRANGE_}, {INT4RANGE}, true, {INT4, INT4ARRAY}},
		/* a range output cannot be derived */
		{{ANYRANGE_, INT4}, {ANYARR}, {INT4ARRAY}, false, {}},
		{{ANYRANGE_, INT4}, {ANYRANGE_}, {INT4RANGE}, true, {INT4RANGE, INT4}},
		/* array and range disagree on the element */
		{{ANYEL, INT4}, {ANYARR, ANYRANGE_}, {TEXTARRAY, INT4RANGE}, false, {}},
		{{ANYEL, INT4}, {ANYARR, ANYRANGE_}, {INT4ARRAY, INT4RANGE}, true, {INT4, INT4}},
		/* the non-array and enum rules */
		{{ANYNONARR, INT4}, {ANYEL}, {INT4ARRAY}, false, {}},
		{{ANYNONARR, INT4}, {ANYEL}, {INT4}, true, {INT4, INT4}},
		{{ANYENUM_, INT4}, {ANYEL}, {INT4}, false, {}},
		{{ANYENUM_, INT4}, {ANYENUM_}, {MOOD}, true, {MOOD, INT4}},
		/* no polymorphic input to go by */
		{{ANYEL, INT4}, {INT4}, {INT4}, false, {}},
		/* nothing polymorphic: nothing to do */
		{{INT4, TEXT}, {}, {}, true, {INT4, TEXT}},
	};

	for (size_t i = 0; i < lengthof(cases); i++)
	{
		const auto &c = cases[i];
		TupleDesc	desc = columns(c.outputs);
		Actual		a{c.actual};
		ActualArgTypes src = source(a);

		ASSERT_EQ(resolve_polymorphic_columns(desc, c.declared.data(),
												   static_cast<int>(c.declared.size()), &src),
				  c.ok) << "case " << i;
		for (size_t k = 0; c.ok && k < c.resolved.size(); k++)
		{
			EXPECT_EQ(desc->attrs[k]->atttypid, c.resolved[k]) << "case " << i << " col " << k;
			EXPECT_EQ(desc->attrs[k]->atttypmod, -1);
			EXPECT_STREQ(desc->attrs[k]->attname, ("c" + std::to_string(k)).c_str());
		}
	}

	/* Without any call site nothing polymorphic can be resolved. */
	TupleDesc	desc = columns({ANYEL, INT4});
	Oid			declared[] = {ANYEL};

	EXPECT_FALSE(resolve_polymorphic_columns(desc, declared, 1, nullptr));
}

TEST_F(FuncapiTest, PolymorphicColumnCollation)
{
	/* The element type's collation, replaced by the call's input collation. */
	TupleDesc	desc = columns({ANYEL, ANYARR});
	Oid			declared[] = {ANYEL};
	Actual		a{{TEXT}, 0};
	ActualArgTypes src = source(a);

	ASSERT_TRUE(resolve_polymorphic_columns(desc, declared, 1, &src));
	EXPECT_EQ(desc->attrs[0]->attcollation, collation_oid::default_);
	EXPECT_EQ(desc->attrs[1]->attcollation, collation_oid::default_);

	desc = columns({ANYEL, ANYRANGE_});
	Oid			declared2[] = {ANYEL, ANYRANGE_};
	Actual		b{{TEXT, NUMRANGE}, 950};
	ActualArgTypes src2 = source(b);

	ASSERT_TRUE(resolve_polymorphic_columns(desc, declared2, 2, &src2));
	EXPECT_EQ(desc->attrs[0]->attcollation, collation_oid::C);
	EXPECT_EQ(desc->attrs[1]->attcollation, 0u);	/* range columns get none */

	/* A type without collation keeps none, whatever the call's collation. */
	desc = columns({ANYEL, INT4});
	Actual		c{{INT4}, 950};
	ActualArgTypes src3 = source(c);

	ASSERT_TRUE(resolve_polymorphic_columns(desc, declared, 1, &src3));
	EXPECT_EQ(desc->attrs[0]->attcollation, 0u);
}

TEST_F(FuncapiTest, PolymorphicArgumentArrays)
{
	struct
	{
		std::vector<Oid> types;
		const char *modes;
		std::vector<Oid> actual;	/* by input position */
		bool		ok;
		std::vector<Oid> resolved;
	}			cases[] = {
		{{ANYEL, ANYEL}, nullptr, {INT4, INT4}, true, {INT4, INT4}},
		/* the first occurrence of a group decides for all its members */
		{{ANYEL, ANYNONARR}, nullptr, {TEXT, INT4}, true, {TEXT, TEXT}},
		/* outputs take their group's type, derived where needed */
		{{ANYEL, ANYARR}, "io", {INT4}, true, {INT4, INT4ARRAY}},
		{{ANYARR, ANYEL}, "it", {TEXTARRAY}, true, {TEXTARRAY, TEXT}},
		/* an output after an output: input positions count inputs only */
		{{INT4, ANYARR, ANYEL}, "oib", {INT4ARRAY, INT4}, true, {INT4, INT4ARRAY, INT4}},
		{{ANYEL, ANYRANGE_}, "io", {INT4}, false, {}},
		{{INT4, ANYEL}, "io", {INT4}, false, {}},
		{{ANYEL}, nullptr, {}, false, {}},
		{{INT4, TEXT}, nullptr, {}, true, {INT4, TEXT}},
	};

	for (size_t i = 0; i < lengthof(cases); i++)
	{
		const auto &c = cases[i];
		std::vector<Oid> types = c.types;
		Actual		a{c.actual};
		ActualArgTypes src = source(a);

		ASSERT_EQ(resolve_polymorphic_argtypes_from(static_cast<int>(types.size()),
													types.data(), c.modes, &src),
				  c.ok) << "case " << i;
		if (c.ok)
		{
			EXPECT_EQ(types, c.resolved) << "case " << i;
		}
	}
}

TEST_F(FuncapiRowTest, ResultTypesFromTheCatalogRow)
{
	/* Output arguments (a, b) of a function returning record: a composite row. */
	ProcRow named(91001, language_oid::internal, "f", {INT4}, RECORD);

	named.outputs({INT4, TEXT, INT4}, "ioo", {"x", "a", "b"}).write();

	Oid			type;
	TupleDesc	desc;

	EXPECT_EQ(get_func_result_type(91001, &type, &desc), TYPEFUNC_COMPOSITE);
	EXPECT_EQ(type, RECORD);
	ASSERT_NE(desc, nullptr);
	ASSERT_EQ(desc->natts, 2);
	EXPECT_STREQ(desc->attrs[0]->attname, "a");
	EXPECT_EQ(desc->attrs[0]->atttypid, TEXT);
	EXPECT_STREQ(desc->attrs[1]->attname, "b");
	EXPECT_EQ(desc->tdtypeid, RECORD);
	EXPECT_GE(desc->tdtypmod, 0);	/* registered as a transient record type */

	/* Unnamed outputs get column1, column2. */
	ProcRow unnamed(91002, language_oid::internal, "f", {}, RECORD);

	unnamed.outputs({INT4, TEXT}, "ot", {"", ""}).write();
	ASSERT_EQ(get_func_result_type(91002, nullptr, &desc), TYPEFUNC_COMPOSITE);
	EXPECT_STREQ(desc->attrs[0]->attname, "column1");
	EXPECT_STREQ(desc->attrs[1]->attname, "column2");
	EXPECT_EQ(get_func_result_name(91002), nullptr);

	/* A single output builds no descriptor: the result is that output's type. */
	ProcRow single(91003, language_oid::internal, "f", {INT4}, INT4);

	single.outputs({INT4, INT4}, "io", {"x", "y"}).write();
	EXPECT_EQ(get_func_result_type(91003, &type, &desc), TYPEFUNC_SCALAR);
	EXPECT_EQ(type, INT4);
	EXPECT_EQ(desc, nullptr);
	char	   *name = get_func_result_name(91003);

	EXPECT_STREQ(name, "y");

	/* A polymorphic result with no call to go by. */
	ProcRow poly(91004, language_oid::internal, "f", {ANYEL}, ANYEL);

	poly.write();
	CaughtError e = catch_error([] { get_func_result_type(91004, nullptr, nullptr); });

	EXPECT_EQ(e.message, "could not determine actual result type for function \"f91004\" "
			  "declared to return type anyelement");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_DATATYPE_MISMATCH);

	/* record without outputs: record, unless the caller expects a row shape. */
	ProcRow rec(91005, language_oid::internal, "f", {}, RECORD);

	rec.write();
	EXPECT_EQ(get_func_result_type(91005, &type, &desc), TYPEFUNC_RECORD);
	EXPECT_EQ(desc, nullptr);

	TupleDesc	expected = columns({INT4, TEXT});

	rsinfo_.expected_desc = expected;
	flinfo_.fn_oid = 91005;
	EXPECT_EQ(get_call_result_type(&frame_, &type, &desc), TYPEFUNC_COMPOSITE);
	EXPECT_EQ(desc, expected);

	/* Classes by type kind. */
	EXPECT_EQ(type_result_class(INT4), TYPEFUNC_SCALAR);
	EXPECT_EQ(type_result_class(INT4RANGE), TYPEFUNC_SCALAR);
	EXPECT_EQ(type_result_class(type_oid::void_), TYPEFUNC_SCALAR);
	EXPECT_EQ(type_result_class(type_oid::cstring), TYPEFUNC_SCALAR);
	EXPECT_EQ(type_result_class(RECORD), TYPEFUNC_RECORD);
	EXPECT_EQ(type_result_class(ANYEL), TYPEFUNC_OTHER);
}

/* A function row of the cache; the test gives it back. */
HeapTuple
function_tuple(Oid funcid)
{
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(funcid));

	EXPECT_NE(tup, nullptr) << funcid;
	return tup;
}

TEST_F(FuncapiRowTest, ArgumentArraysOfTheRow)
{
	ProcRow row(91010, language_oid::internal, "f", {INT4, TEXT}, RECORD);

	row.outputs({INT4, TEXT, INT4}, "ivo", {"n", "", "out"}).write();

	Oid		   *types;
	char	  **names;
	char	   *modes;
	HeapTuple	tup = function_tuple(91010);

	ASSERT_EQ(get_func_arg_info(tup, &types, &names, &modes), 3);
	EXPECT_EQ(types[2], INT4);
	EXPECT_STREQ(names[0], "n");
	EXPECT_EQ(modes[1], 'v');
	ReleaseSysCache(tup);

	char	  **innames;

	ASSERT_EQ(get_func_input_arg_names(names, modes, 3, &innames), 2);
	EXPECT_STREQ(innames[0], "n");
	EXPECT_EQ(innames[1], nullptr);		/* an empty name is none */
	EXPECT_EQ(get_func_input_arg_names(nullptr, nullptr, 3, &innames), 0);
	EXPECT_EQ(innames, nullptr);

	/* Only input arguments: the types are proargtypes. */
	ProcRow plain(91011, language_oid::internal, "f", {TEXT}, TEXT);

	plain.write();
	tup = function_tuple(91011);
	ASSERT_EQ(get_func_arg_info(tup, &types, &names, &modes), 1);
	EXPECT_EQ(types[0], TEXT);
	EXPECT_EQ(names, nullptr);
	EXPECT_EQ(modes, nullptr);
	ReleaseSysCache(tup);
}

/* Argument arrays that disagree with each other are refused, not read past their ends. */
TEST_F(FuncapiRowTest, DisagreeingArgumentArraysAreRefused)
{
	struct Case
	{
		Oid			oid;
		std::vector<Oid> all;
		const char *modes;
		std::vector<std::string> names;
		const char *message;		/* of get_func_arg_info */
		const char *result_message; /* of get_func_result_name */
	}			cases[] = {
		{91012, {INT4, TEXT, INT4}, "iio", {"a", "b"},
		 "proargnames must have the same number of elements as the function has arguments",
		 "proargnames is not a 1-D text array"},
		{91013, {INT4, TEXT, INT4}, "io", {}, "proargmodes is not a 1-D char array",
		 "proargmodes is not a 1-D char array"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.oid);
		ProcRow row(c.oid, language_oid::internal, "f", {INT4, TEXT}, RECORD);

		row.outputs(c.all, c.modes, c.names).write();

		HeapTuple	tup = function_tuple(c.oid);
		Oid		   *types;
		char	  **names;
		char	   *modes;
		CaughtError e = catch_error([&] { (void) get_func_arg_info(tup, &types, &names, &modes); });

		ReleaseSysCache(tup);
		ASSERT_TRUE(e.raised);
		EXPECT_EQ(e.message, c.message);
		EXPECT_EQ(catch_error([&] { (void) get_func_result_name(c.oid); }).message, c.result_message);
		EXPECT_EQ(catch_error([&] { (void) get_func_result_type(c.oid, nullptr, nullptr); }).message,
				  c.result_message);
	}
}

/*
 * The generated row record reads the stored row in place: each fixed
 * column and the argument-type vector agree with the row read column by
 * column, for functions with no, one and several arguments.
 */
TEST_F(FuncapiRowTest, RowRecordReadsTheStoredRow)
{
	ProcRow made(91020, language_oid::internal, "f", {INT4, TEXT, type_oid::int8}, RECORD);

	made.outputs({INT4, TEXT, type_oid::int8, INT4}, "iiio", {"n", "t", "b", "out"}).settings({"work_mem=64"}).write();

	for (Oid funcid : {fn_oid::int4pl, fn_oid::drandom, fn_oid::textlen, static_cast<Oid>(91020)})
	{
		SCOPED_TRACE(funcid);
		HeapTuple	tup = function_tuple(funcid);

		ASSERT_NE(tup, nullptr);

		const auto *r = vq_row_fixed_part<FormData_vq_proc>(tup);
		auto		col = [tup](AttrNumber attno) {
			bool		isnull;
			Datum		d = SysCacheGetAttr(FunctionByOid, tup, attno, &isnull);

			EXPECT_FALSE(isnull) << attno;
			return d;
		};

		EXPECT_STREQ(NameStr(r->proname), NameStr(*reinterpret_cast<NameData *>(DatumGetPointer(col(Anum_vq_proc_proname)))));
		EXPECT_EQ(r->pronamespace, DatumGetObjectId(col(Anum_vq_proc_pronamespace)));
		EXPECT_EQ(r->prolang, DatumGetObjectId(col(Anum_vq_proc_prolang)));
		EXPECT_EQ(r->procost, DatumGetFloat4(col(Anum_vq_proc_procost)));
		EXPECT_EQ(r->protransform, DatumGetObjectId(col(Anum_vq_proc_protransform)));
		EXPECT_EQ(r->proisstrict, DatumGetBool(col(Anum_vq_proc_proisstrict)));
		EXPECT_EQ(r->provolatile, DatumGetChar(col(Anum_vq_proc_provolatile)));
		EXPECT_EQ(r->pronargs, DatumGetInt16(col(Anum_vq_proc_pronargs)));
		EXPECT_EQ(r->pronargdefaults, DatumGetInt16(col(Anum_vq_proc_pronargdefaults)));
		EXPECT_EQ(r->prorettype, DatumGetObjectId(col(Anum_vq_proc_prorettype)));

		const auto *v = reinterpret_cast<const oidvector *>(DatumGetPointer(col(Anum_vq_proc_proargtypes)));

		ASSERT_EQ(r->proargtypes.dim1, r->pronargs);
		ASSERT_EQ(v->dim1, r->pronargs);
		EXPECT_EQ(r->proargtypes.elemtype, type_oid::oid);
		EXPECT_EQ(std::vector<Oid>(r->proargtypes.values, r->proargtypes.values + r->pronargs),
				  std::vector<Oid>(v->values, v->values + v->dim1));
		EXPECT_EQ(r->proisstrict, func_strict(funcid));
		ReleaseSysCache(tup);
	}

	HeapTuple	tup = function_tuple(91020);
	const auto *r = vq_row_fixed_part<FormData_vq_proc>(tup);

	EXPECT_EQ(std::vector<Oid>(r->proargtypes.values, r->proargtypes.values + 3), (std::vector<Oid> {INT4, TEXT, type_oid::int8}));
	EXPECT_FALSE(heap_attisnull(tup, Anum_vq_proc_proconfig));
	ReleaseSysCache(tup);
	tup = function_tuple(fn_oid::drandom);
	EXPECT_EQ(vq_row_fixed_part<FormData_vq_proc>(tup)->provolatile, 'v');
	EXPECT_TRUE(heap_attisnull(tup, Anum_vq_proc_proconfig));
	ReleaseSysCache(tup);
}

namespace
{
List *
list_of(std::initializer_list<void *> items)
{
	List	   *list = nullptr;

	for (void *item : items)
		list = lappend(list, item);
	return list;
}

Const *
int_const(int32 v)
{
	return makeConst(INT4, -1, InvalidOid, 4, Int32GetDatum(v), false, true);
}
}

TEST_F(FuncapiRowTest, CallExpressionsDecidePolymorphicResults)
{
	/* anyelement f(anyelement) called with an integer: integer, scalar. */
	ProcRow poly(91020, language_oid::internal, "f", {ANYEL}, ANYEL);

	poly.write();

	FuncExpr   *call = makeFuncExpr(91020, INT4, list_of({int_const(1)}), InvalidOid,
									InvalidOid, COERCE_EXPLICIT_CALL);
	Oid			type;
	TupleDesc	desc;

	EXPECT_EQ(get_expr_result_type(reinterpret_cast<Node *>(call), &type, &desc),
			  TYPEFUNC_SCALAR);
	EXPECT_EQ(type, INT4);
	EXPECT_EQ(desc, nullptr);

	/* Through the lookup record of a call. */
	flinfo_.fn_oid = 91020;
	flinfo_.fn_expr = reinterpret_cast<Node *>(call);
	EXPECT_EQ(get_call_result_type(&frame_, &type, nullptr), TYPEFUNC_SCALAR);
	EXPECT_EQ(type, INT4);
	EXPECT_EQ(get_fn_expr_argtype(&flinfo_, 0), INT4);
	EXPECT_EQ(get_fn_expr_argtype(&flinfo_, 1), 0u);
	EXPECT_EQ(get_fn_expr_rettype(&flinfo_), INT4);
	EXPECT_TRUE(get_fn_expr_arg_stable(&flinfo_, 0));
	EXPECT_FALSE(get_fn_expr_variadic(&flinfo_));

	/* Output columns (anyelement, anyarray) resolved from the call's argument. */
	ProcRow outs(91021, language_oid::internal, "f", {ANYEL}, RECORD);

	outs.outputs({ANYEL, ANYEL, ANYARR}, "ioo", {"x", "e", "a"}).write();
	call->funcid = 91021;
	call->funcresulttype = RECORD;
	ASSERT_EQ(get_expr_result_type(reinterpret_cast<Node *>(call), &type, &desc),
			  TYPEFUNC_COMPOSITE);
	EXPECT_EQ(desc->attrs[0]->atttypid, INT4);
	EXPECT_EQ(desc->attrs[1]->atttypid, INT4ARRAY);

	/* The same outputs with nothing to resolve them from: record, no descriptor. */
	EXPECT_EQ(get_func_result_type(91021, &type, &desc), TYPEFUNC_RECORD);
	EXPECT_EQ(desc, nullptr);

	/* Argument arrays resolved in place against the call. */
	Oid			argtypes[] = {ANYEL, ANYARR};

	EXPECT_TRUE(resolve_polymorphic_argtypes(2, argtypes, "io", reinterpret_cast<Node *>(call)));
	EXPECT_EQ(argtypes[0], INT4);
	EXPECT_EQ(argtypes[1], INT4ARRAY);

	/* Any other expression is classified by its type alone. */
	EXPECT_EQ(get_expr_result_type(reinterpret_cast<Node *>(int_const(3)), &type, nullptr),
			  TYPEFUNC_SCALAR);
	EXPECT_EQ(type, INT4);
}

TEST_F(FuncapiCatalogTest, RowDescriptorOfAFunctionInFrom)
{
	char		a[] = "a";
	char		b[] = "b";

	TupleDesc	desc = TypeGetTupleDesc(INT4, list_of({makeString(a)}));

	ASSERT_EQ(desc->natts, 1);
	EXPECT_STREQ(desc->attrs[0]->attname, "a");
	EXPECT_EQ(desc->attrs[0]->atttypid, INT4);

	struct
	{
		Oid			type;
		List	   *aliases;
		const char *message;
	}			errors[] = {
		{INT4, nullptr, "no column alias was provided"},
		{INT4, list_of({makeString(a), makeString(b)}),
		 "number of aliases does not match number of columns"},
		{RECORD, nullptr, "could not determine row description for function returning record"},
	};

	for (const auto &c : errors)
	{
		CaughtError e = catch_error([&] { TypeGetTupleDesc(c.type, c.aliases); });

		EXPECT_EQ(e.message, c.message);
		EXPECT_EQ(e.sqlerrcode, ERRCODE_DATATYPE_MISMATCH);
	}
	EXPECT_EQ(catch_error([] { TypeGetTupleDesc(ANYEL, nullptr); }).message,
			  "function in FROM has unsupported return type");

	/* A composite type: its columns, renamed by the aliases into an anonymous row. */
	(void) vq_fixture_create_row_type(92010, "pair", columns({INT4, TEXT}));
	desc = TypeGetTupleDesc(92010, nullptr);
	EXPECT_STREQ(desc->attrs[1]->attname, "c1");
	desc = TypeGetTupleDesc(92010, list_of({nullptr, makeString(b)}));
	EXPECT_STREQ(desc->attrs[0]->attname, "c0");
	EXPECT_STREQ(desc->attrs[1]->attname, "b");
	EXPECT_EQ(desc->tdtypeid, RECORD);
	EXPECT_EQ(catch_error([&] { TypeGetTupleDesc(92010, list_of({makeString(a)})); }).message,
			  "number of aliases does not match number of columns");
}
