/*
 * Lookup and calls through the function manager: built-in rows, catalog
 * rows of each language, the call front ends, type input, the security
 * wrapper and old-style plug-in routines.
 */
#include "fmgr_test_support.h"
#include "guc_test_support.h"
#include "vq_test_acl.h"
#include "vq_test_cluster.h"

#include <cstring>
#include <string>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_type_oids.h"
#include "executor/functions.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "miscadmin.h"
#include "utils/guc.h"
#include "utils/superuser.h"

namespace
{
/* What a test of the function manager leaves behind: loaded functions, hooks. */
void
reset_fmgr_state()
{
	clear_external_function_hash(nullptr);
	needs_fmgr_hook = nullptr;
	fmgr_hook = nullptr;
}

/*
 * A session over a copy of the test cluster: the function and language
 * rows a test writes are catalog rows read through the catalog caches.
 * FmgrTest runs each test inside a transaction; FmgrRoleTest leaves
 * starting one to the test, which asks the role catalog whether the
 * owners and callers are superusers.
 */
class FmgrRoleTest : public VqClusterSessionTest
{
protected:
	static void SetUpTestSuite() { ensure_guc_registry(); }
	void TearDown() override
	{
		reset_fmgr_state();
		VqClusterSessionTest::TearDown();
	}
};

class FmgrTest : public FmgrRoleTest
{
protected:
	void SetUp() override
	{
		FmgrRoleTest::SetUp();
		if (!HasFatalFailure())
			begin();
	}
};

/* Routines for the direct front ends: the sum of the arguments, or a null. */
Datum
sum_args(VQ_FUNCTION_ARGS)
{
	Datum		sum = 0;

	for (int i = 0; i < VQ_NARGS(); i++)
	{
		EXPECT_FALSE(VQ_ARGISNULL(i));
		sum += VQ_GETARG_DATUM(i) * (i + 1);
	}
	sum += VQ_GET_COLLATION() * 1000;
	return sum;
}

Datum
returns_null(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_NULL();
}

/* A type input routine that records how it was called. */
struct InputCall
{
	int			calls = 0;
	bool		argnull = false;
	Oid			typioparam = 0;
	int32		typmod = 0;
	bool		return_null = false;
};
InputCall input_call;

Datum
fake_input(VQ_FUNCTION_ARGS)
{
	input_call.calls++;
	input_call.argnull = VQ_ARGISNULL(0);
	input_call.typioparam = VQ_GETARG_OID(1);
	input_call.typmod = VQ_GETARG_INT32(2);
	if (input_call.return_null)
		VQ_RETURN_NULL();
	return 42;
}
}

TEST_F(FmgrTest, BuiltinLookupCopiesTheRow)
{
	FunctionLookupInfo flinfo;

	fmgr_info(fn_oid::vq_stat_get_activity, &flinfo);
	EXPECT_EQ(flinfo.fn_oid, fn_oid::vq_stat_get_activity);
	EXPECT_EQ(flinfo.fn_nargs, 1);
	EXPECT_FALSE(flinfo.fn_strict);
	EXPECT_TRUE(flinfo.fn_retset);
	EXPECT_EQ(flinfo.fn_stats, 2);
	EXPECT_EQ(flinfo.fn_extra, nullptr);
	EXPECT_EQ(flinfo.fn_expr, nullptr);
	EXPECT_EQ(flinfo.fn_mcxt, CurrentMemoryContext);
}

TEST_F(FmgrTest, BuiltinRowsWinOverTheCatalog)
{
	/* A catalog row for a built-in identifier, marked security definer. */
	ProcRow row(fn_oid::aggregate_dummy, language_oid::sql, "whatever", {type_oid::int4});

	row.row.prosecdef = true;
	row.write();

	FunctionLookupInfo flinfo;

	fmgr_info(fn_oid::aggregate_dummy, &flinfo);
	EXPECT_EQ(flinfo.fn_addr, aggregate_dummy);
}

TEST_F(FmgrTest, CallsOfBuiltinRowsByIdentifier)
{
	/* The aggregate placeholder names its identifier. */
	CaughtError e = catch_error([] { OidFunctionCall1(fn_oid::aggregate_dummy_2803, Int32GetDatum(1)); });

	EXPECT_EQ(e.message, "aggregate function 2803 called as normal function");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INTERNAL_ERROR);

	e = catch_error([] { OidFunctionCall0(999999); });
	EXPECT_EQ(e.message, "cache lookup failed for function 999999");
}

TEST_F(FmgrTest, CatalogRowsOfEachLanguage)
{
	ProcRow(90001, language_oid::internal, "aggregate_dummy", {type_oid::int4}).write();
	ProcRow(90002, language_oid::internal, "no_such_routine", {type_oid::int4}).write();
	ProcRow(90003, language_oid::internal, nullptr, {type_oid::int4}).write();
	ProcRow(90004, language_oid::sql, "select 1", {}).write();
	ProcRow(90005, 777, "body", {}).write();
	vq_test_catalog_add_language(777, "lang777", fn_oid::aggregate_dummy, InvalidOid);
	ProcRow(90006, 778, "body", {}).write();

	FunctionLookupInfo flinfo;

	/* Internal: the built-in routine named by prosrc. */
	fmgr_info(90001, &flinfo);
	EXPECT_EQ(flinfo.fn_addr, aggregate_dummy);
	EXPECT_EQ(flinfo.fn_stats, 2);
	EXPECT_EQ(catch_error([&] { FunctionCall1(&flinfo, 0); }).message,
			  "aggregate function 90001 called as normal function");

	CaughtError e = catch_error([&] { fmgr_info(90002, &flinfo); });

	EXPECT_EQ(e.message, "internal function \"no_such_routine\" is not in internal lookup table");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_UNDEFINED_FUNCTION);
	EXPECT_EQ(flinfo.fn_oid, 0u);	/* a failed lookup leaves the identifier 0 */
	EXPECT_EQ(catch_error([&] { fmgr_info(90003, &flinfo); }).message, "null prosrc");

	/* SQL: the SQL-function executor. */
	fmgr_info(90004, &flinfo);
	EXPECT_EQ(flinfo.fn_addr, fmgr_sql);
	EXPECT_EQ(flinfo.fn_stats, 1);

	/* Any other language: its call handler. */
	fmgr_info(90005, &flinfo);
	EXPECT_EQ(flinfo.fn_addr, aggregate_dummy);
	EXPECT_EQ(flinfo.fn_stats, 0);
	EXPECT_EQ(catch_error([&] { fmgr_info(90006, &flinfo); }).message,
			  "cache lookup failed for language 778");

	/* A handler that would be called the old way is refused. */
	ProcRow(90007, language_oid::c, "old_one", {type_oid::int4}).library(fixture_path("good_magic.so")).write();
	vq_test_catalog_add_language(779, "lang779", 90007, InvalidOid);
	ProcRow(90008, 779, "body", {}).write();
	EXPECT_EQ(catch_error([&] { fmgr_info(90008, &flinfo); }).message,
			  "language 779 has old-style handler");

	/* Plug-in rows need both the symbol and the library. */
	ProcRow(90009, language_oid::c, nullptr, {}).library(fixture_path("good_magic.so")).write();
	EXPECT_EQ(catch_error([&] { fmgr_info(90009, &flinfo); }).message,
			  "null prosrc for C function 90009");
	ProcRow(90011, language_oid::c, "plug_add", {}).write();
	EXPECT_EQ(catch_error([&] { fmgr_info(90011, &flinfo); }).message,
			  "null probin for C function 90011");
}

TEST_F(FmgrTest, DirectFrontEndsPassEveryArgument)
{
	EXPECT_EQ(DirectFunctionCall1Coll(sum_args, 0, 1), 1u);
	EXPECT_EQ(DirectFunctionCall2Coll(sum_args, 0, 1, 1), 3u);
	EXPECT_EQ(DirectFunctionCall3Coll(sum_args, 7, 1, 1, 1), 7006u);
	EXPECT_EQ(DirectFunctionCall9Coll(sum_args, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1), 45u);

	CaughtError e = catch_error([] { DirectFunctionCall1Coll(returns_null, 0, 0); });

	EXPECT_EQ(e.message.rfind("function 0x", 0), 0u) << e.message;
	EXPECT_NE(e.message.find(" returned NULL"), std::string::npos);
}

TEST_F(FmgrTest, RecordFrontEndsReportNullByIdentifier)
{
	FunctionLookupInfo flinfo = {};

	flinfo.fn_addr = sum_args;
	flinfo.fn_oid = 4242;
	EXPECT_EQ(FunctionCall5Coll(&flinfo, 0, 1, 1, 1, 1, 1), 15u);
	flinfo.fn_addr = returns_null;
	EXPECT_EQ(catch_error([&] { FunctionCall2Coll(&flinfo, 0, 1, 2); }).message,
			  "function 4242 returned NULL");
}

TEST_F(FmgrTest, InputFunctionCallAndStrictness)
{
	FunctionLookupInfo flinfo = {};

	flinfo.fn_addr = fake_input;
	flinfo.fn_oid = 4243;

	/* Strict: no string gives a null value without a call. */
	input_call = InputCall();
	flinfo.fn_strict = true;
	EXPECT_EQ(InputFunctionCall(&flinfo, nullptr, 23, -1), 0u);
	EXPECT_EQ(input_call.calls, 0);

	/* A real string: three arguments, a non-null result required. */
	char		text[] = "17";

	EXPECT_EQ(InputFunctionCall(&flinfo, text, 23, 7), 42u);
	EXPECT_EQ(input_call.calls, 1);
	EXPECT_FALSE(input_call.argnull);
	EXPECT_EQ(input_call.typioparam, type_oid::int4);
	EXPECT_EQ(input_call.typmod, 7);
	input_call.return_null = true;
	EXPECT_EQ(catch_error([&] { InputFunctionCall(&flinfo, text, 23, -1); }).message,
			  "input function 4243 returned NULL");

	/* Not strict: called with the null flag set, and must answer null. */
	flinfo.fn_strict = false;
	input_call = InputCall();
	input_call.return_null = true;
	EXPECT_EQ(InputFunctionCall(&flinfo, nullptr, 23, -1), 0u);
	EXPECT_EQ(input_call.calls, 1);
	EXPECT_TRUE(input_call.argnull);
	input_call.return_null = false;
	EXPECT_EQ(catch_error([&] { InputFunctionCall(&flinfo, nullptr, 23, -1); }).message,
			  "input function 4243 returned non-NULL");

	/* The receive side has its own texts. */
	EXPECT_EQ(catch_error([&] { ReceiveFunctionCall(&flinfo, nullptr, 23, -1); }).message,
			  "receive function 4243 returned non-NULL");
}

TEST_F(FmgrTest, VariableArgumentEntryTakesTheDeclaredCount)
{
	ProcRow(90010, language_oid::c, "old_three", {type_oid::int4, type_oid::int4, type_oid::int4})
		.library(fixture_path("good_magic.so")).write();
	char	   *result = fmgr(90010, reinterpret_cast<char *>(1), reinterpret_cast<char *>(2),
							  reinterpret_cast<char *>(3));

	EXPECT_EQ(reinterpret_cast<Datum>(result), 123u);
}

TEST_F(FmgrTest, PluginFunctionsOfBothConventions)
{
	std::string lib = fixture_path("good_magic.so");

	ProcRow(90020, language_oid::c, "plug_add", {type_oid::int4, type_oid::int4}).library(lib).write();
	ProcRow(90021, language_oid::c, "old_one", {type_oid::int4}).library(lib).write();
	ProcRow(90022, language_oid::c, "old_sixteen", std::vector<Oid>(16, type_oid::int4)).library(lib).write();
	ProcRow(90023, language_oid::c, "old_sixteen", std::vector<Oid>(17, type_oid::int4)).library(lib).write();
	ProcRow(90024, language_oid::c, "bad_api", {}).library(lib).write();
	ProcRow(90025, language_oid::c, "missing_symbol", {}).library(lib).write();

	FunctionLookupInfo flinfo;

	fmgr_info(90020, &flinfo);
	EXPECT_EQ(flinfo.fn_extra, nullptr);
	EXPECT_EQ(flinfo.fn_stats, 1);
	EXPECT_EQ(DatumGetInt32(FunctionCall2(&flinfo, Int32GetDatum(40), Int32GetDatum(2))), 42);

	/* Old style, one argument: the routine may set the null flag itself. */
	fmgr_info(90021, &flinfo);
	EXPECT_NE(flinfo.fn_extra, nullptr);
	EXPECT_EQ(DatumGetInt32(FunctionCall1(&flinfo, Int32GetDatum(4))), 40);

	FunctionCallFrame frame;

	InitFunctionCallFrame(&frame, &flinfo, 1, InvalidOid, nullptr, nullptr);
	frame.arg[0] = Int32GetDatum(-1);
	frame.argnull[0] = false;
	(void) FunctionCallInvoke(&frame);
	EXPECT_TRUE(frame.isnull);

	/* A null argument is refused: an old-style routine would take its zero word for a value. */
	frame.argnull[0] = true;
	CaughtError e = catch_error([&] { (void) FunctionCallInvoke(&frame); });

	EXPECT_EQ(e.message, "old-style function 90021 cannot be called with a null argument");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_NULL_VALUE_NOT_ALLOWED);

	/* Sixteen separate arguments at most. */
	fmgr_info(90022, &flinfo);
	InitFunctionCallFrame(&frame, &flinfo, 16, InvalidOid, nullptr, nullptr);
	for (int i = 0; i < 16; i++)
	{
		frame.arg[i] = static_cast<Datum>(i + 1);
		frame.argnull[i] = false;
	}
	EXPECT_EQ(FunctionCallInvoke(&frame), 136u);

	fmgr_info(90023, &flinfo);
	InitFunctionCallFrame(&frame, &flinfo, 17, InvalidOid, nullptr, nullptr);
	for (int i = 0; i < 17; i++)
		frame.argnull[i] = false;
	e = catch_error([&] { (void) FunctionCallInvoke(&frame); });
	EXPECT_EQ(e.message, "function 90023 has too many arguments (17, maximum is 16)");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_TOO_MANY_ARGUMENTS);

	e = catch_error([&] { fmgr_info(90024, &flinfo); });
	EXPECT_EQ(e.message, "unrecognized API version 7 reported by info function \"vq_finfo_bad_api\"");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);

	e = catch_error([&] { fmgr_info(90025, &flinfo); });
	EXPECT_EQ(e.message, "could not find function \"missing_symbol\" in file \"" + lib + "\"");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_UNDEFINED_FUNCTION);
}

TEST_F(FmgrTest, PluginFunctionsAreResolvedOncePerRowVersion)
{
	ProcRow row(90030, language_oid::c, "plug_add", {type_oid::int4, type_oid::int4});

	row.library(fixture_path("good_magic.so")).write();

	FunctionLookupInfo flinfo;

	fmgr_info(90030, &flinfo);
	fmgr_info(90030, &flinfo);
	EXPECT_EQ(DatumGetInt32(FunctionCall2(&flinfo, 1, 2)), 3);

	/* An updated row (a new version in the catalog) is resolved again, not served from the last one. */
	row.library("/nonexistent/lib.so").write();
	EXPECT_EQ(catch_error([&] { fmgr_info(90030, &flinfo); }).message,
			  "could not access file \"/nonexistent/lib.so\": No such file or directory");
}

TEST_F(FmgrTest, CopiesKeepTheOldStyleStateOnly)
{
	ProcRow(90040, language_oid::c, "old_one", {type_oid::int4}).library(fixture_path("good_magic.so")).write();

	FunctionLookupInfo src;
	FunctionLookupInfo dst;

	fmgr_info(90040, &src);
	fmgr_info_copy(&dst, &src, TopMemoryContext);
	EXPECT_EQ(dst.fn_mcxt, TopMemoryContext);
	ASSERT_NE(dst.fn_extra, nullptr);
	EXPECT_NE(dst.fn_extra, src.fn_extra);
	EXPECT_EQ(DatumGetInt32(FunctionCall1(&dst, Int32GetDatum(3))), 30);
	pfree(dst.fn_extra);

	fmgr_info(fn_oid::aggregate_dummy, &src);
	src.fn_extra = &src;		/* per-call state of some routine */
	fmgr_info_copy(&dst, &src, CurrentMemoryContext);
	EXPECT_EQ(dst.fn_extra, nullptr);
}

namespace
{
struct HookLog
{
	std::vector<int> events;
	Oid			user_at_start = 0;
	int			context_at_start = 0;
	std::string setting_at_start;
};
HookLog hook_log;

void
recording_hook(FmgrHookEventType event, FunctionLookupInfo *flinfo, Datum *arg)
{
	hook_log.events.push_back(event);
	if (event == FHET_START)
	{
		GetUserIdAndSecContext(&hook_log.user_at_start, &hook_log.context_at_start);
		hook_log.setting_at_start = guc_value("work_mem");
	}
}

bool
wrap_everything(Oid fn_oid)
{
	return true;
}
}

TEST_F(FmgrRoleTest, SecurityWrapperSwitchesIdentityAndSettings)
{
	ProcRow row(90050, language_oid::c, "plug_add", {type_oid::int4, type_oid::int4});

	row.library(fixture_path("good_magic.so")).settings({"work_mem=2048"});
	row.row.prosecdef = true;
	row.row.proowner = 500;
	hook_log = HookLog();
	fmgr_hook = recording_hook;

	XactDriver xact;
	std::string work_mem = guc_value("work_mem");
	Oid			caller;
	int			caller_context;

	xact.begin();
	row.write();
	GetUserIdAndSecContext(&caller, &caller_context);

	FunctionLookupInfo flinfo;

	fmgr_info(90050, &flinfo);
	EXPECT_EQ(flinfo.fn_stats, 2);
	EXPECT_EQ(DatumGetInt32(FunctionCall2(&flinfo, 2, 3)), 5);
	EXPECT_EQ(hook_log.events, (std::vector<int>{FHET_START, FHET_END}));
	EXPECT_EQ(hook_log.user_at_start, 500u);
	EXPECT_EQ(hook_log.context_at_start, caller_context | SEC_LOCAL_USERID_CHANGE);
	EXPECT_EQ(hook_log.setting_at_start, "2048");
	EXPECT_EQ(GetUserId(), caller);
	EXPECT_EQ(guc_value("work_mem"), work_mem);
	xact.commit();
}

TEST_F(FmgrRoleTest, SecurityWrapperRestoresBeforeAnErrorTravelsOn)
{
	/* Runs the placeholder routine, which raises. */
	ProcRow row(90060, language_oid::internal, "aggregate_dummy", {type_oid::int4});

	row.settings({"work_mem=4096"});
	row.row.prosecdef = true;
	row.row.proowner = 500;
	row.row.proisstrict = false;
	hook_log = HookLog();
	fmgr_hook = recording_hook;

	XactDriver xact;
	std::string work_mem = guc_value("work_mem");

	xact.begin();
	row.write();

	Oid			caller;
	int			caller_context;

	GetUserIdAndSecContext(&caller, &caller_context);
	int			level_before = NewGUCNestLevel();

	AtEOXact_GUC(true, level_before);

	FunctionLookupInfo flinfo;

	fmgr_info(90060, &flinfo);
	CaughtError e = catch_error([&] { FunctionCall1(&flinfo, 0); });

	EXPECT_EQ(e.message, "aggregate function 90060 called as normal function");
	EXPECT_EQ(hook_log.events, (std::vector<int>{FHET_START, FHET_ABORT}));
	EXPECT_EQ(hook_log.user_at_start, 500u);
	EXPECT_EQ(hook_log.setting_at_start, "4096");

	/* A caller that caught the error without a subtransaction is itself again. */
	Oid			user;
	int			context;

	GetUserIdAndSecContext(&user, &context);
	EXPECT_EQ(user, caller);
	EXPECT_EQ(context, caller_context);
	EXPECT_EQ(guc_value("work_mem"), work_mem);
	EXPECT_EQ(NewGUCNestLevel(), level_before);	/* the function's level is gone */
	AtEOXact_GUC(true, level_before);
	xact.commit();
}

TEST_F(FmgrTest, NeedsFmgrHookSendsAFunctionThroughTheWrapper)
{
	ProcRow(90070, language_oid::c, "plug_add", {type_oid::int4, type_oid::int4}).library(fixture_path("good_magic.so")).write();
	hook_log = HookLog();
	fmgr_hook = recording_hook;
	needs_fmgr_hook = wrap_everything;

	FunctionLookupInfo flinfo;

	fmgr_info(90070, &flinfo);
	EXPECT_EQ(DatumGetInt32(FunctionCall2(&flinfo, 2, 2)), 4);
	EXPECT_EQ(hook_log.events, (std::vector<int>{FHET_START, FHET_END}));
	EXPECT_EQ(hook_log.user_at_start, GetUserId());	/* no owner switch without security definer */
}

TEST_F(FmgrTest, ValidatorAccess)
{
	/* The usage and execute checks: the bootstrap superuser passes them without a catalog. */
	VqTestAsRole superuser(role_oid::bootstrap_superuser);
	ProcRow(90080, 780, "body", {}).write();
	vq_test_catalog_add_language(780, "lang780", fn_oid::aggregate_dummy, 90081);
	EXPECT_TRUE(CheckFunctionValidatorAccess(90081, 90080));

	CaughtError e = catch_error([] { CheckFunctionValidatorAccess(90082, 90080); });

	EXPECT_EQ(e.message, "language validation function 90082 called for language 780 instead of 90081");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
	EXPECT_EQ(catch_error([] { CheckFunctionValidatorAccess(90081, 90083); }).message,
			  "cache lookup failed for function 90083");
	ProcRow(90084, 781, "body", {}).write();
	EXPECT_EQ(catch_error([] { CheckFunctionValidatorAccess(90081, 90084); }).message,
			  "cache lookup failed for language 781");
}

TEST_F(FmgrTest, DetoastingVariableLengthValues)
{
	/* A short-header value comes back as a plain copy with a 4-byte header. */
	unsigned char shortval[4] = {0, 'a', 'b', 'c'};

	SET_VARSIZE_1B(shortval, 4);
	auto	   *v = reinterpret_cast<struct varlena *>(shortval);
	struct varlena *plain = vq_detoast_datum(v);

	ASSERT_NE(plain, v);
	EXPECT_EQ(VARSIZE(plain), 7u);
	EXPECT_EQ(std::string(VARDATA(plain), 3), "abc");
	EXPECT_EQ(vq_detoast_datum_packed(v), v);	/* short headers stay as they are */

	/* A plain value is returned itself, or copied on request. */
	EXPECT_EQ(vq_detoast_datum(plain), plain);
	struct varlena *copy = vq_detoast_datum_copy(plain);

	EXPECT_NE(copy, plain);
	EXPECT_EQ(memcmp(copy, plain, 7), 0);

	struct varlena *slice = vq_detoast_datum_slice(plain, 1, 5);

	EXPECT_EQ(VARSIZE(slice), 6u);
	EXPECT_EQ(std::string(VARDATA(slice), 2), "bc");

	/* Compressed values expand to their plain form: "a" and a copy of 31 at offset 1. */
	const unsigned char compressed[] = {0x36, 0, 0, 0, 0x20, 0, 0, 0, 0x02, 0x61, 0x0F, 0x01, 0x0D};
	struct varlena *expanded = vq_detoast_datum(
		reinterpret_cast<struct varlena *>(const_cast<unsigned char *>(compressed)));

	EXPECT_EQ(VARSIZE(expanded), 36u);
	EXPECT_EQ(std::string(VARDATA(expanded), 32), std::string(32, 'a'));

	/* Values stored out of line are fetched from their TOAST table (tests of access/heap). */
}
