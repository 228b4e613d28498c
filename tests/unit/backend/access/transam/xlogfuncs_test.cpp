/*
 * Tests of the WAL control functions in a process that starts while
 * recovery runs (no session can connect to a server in recovery yet): the
 * functions that need a server in production refuse with their hints, the
 * others answer.
 */
#include "multiproc.h"
#include "vq_test.h"
#include "vq_test_wal.h"

#include <string>

#include "access/xlog.h"
#include "access/xlog_shared.h"
#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"

namespace
{

/* A call without arguments, as the executor makes one. */
Datum
call0(VqFunction func)
{
	FunctionCallFrame frame = {};

	return func(&frame);
}

Datum
text_datum(const char *s)
{
	return PointerGetDatum(cstring_to_text(s));
}

}								/* namespace */

VQ_MULTIPROC_ROLE(wal_functions_in_recovery)
{
	CHILD_CHECK(RecoveryInProgress());

	const char *const control = "WAL control functions cannot be executed during recovery.";
	const struct
	{
		const char *name;
		std::function<void()> call;
		const char *hint;
	} refused[] = {
		{"vq_current_xlog_location", [] { (void) call0(vq_current_xlog_location); }, control},
		{"vq_current_xlog_insert_location", [] { (void) call0(vq_current_xlog_insert_location); },
		 control},
		{"vq_xlogfile_name_offset",
		 [] { (void) DirectFunctionCall1(vq_xlogfile_name_offset, text_datum("0/1000001")); },
		 "vq_xlogfile_name_offset() cannot be executed during recovery."},
		{"vq_xlogfile_name", [] { (void) DirectFunctionCall1(vq_xlogfile_name, text_datum("0/1000001")); },
		 "vq_xlogfile_name() cannot be executed during recovery."},
	};

	for (const auto &c : refused)
	{
		CaughtError err = catch_error(c.call);

		CHILD_CHECK(err.raised);
		CHILD_CHECK(err.sqlerrcode == ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
		CHILD_CHECK(err.message == "recovery is in progress");
		CHILD_CHECK(err.hint == c.hint);
	}

	/* What needs no server in production still answers. */
	CHILD_CHECK(DatumGetBool(call0(vq_is_in_recovery)));

	Datum		diff = DirectFunctionCall2(vq_xlog_location_diff, text_datum("0/10"), text_datum("0/0"));

	CHILD_CHECK(std::string(DatumGetCString(DirectFunctionCall1(numeric_out, diff))) == "16");
	return 0;
}

class WalFunctionsTest : public WalTest
{
};

TEST_F(WalFunctionsTest, InRecoveryTheProductionFunctionsRefuse)
{
	StartWal();
	XLogCtl->SharedRecoveryInProgress = true;

	int			child = StartRole("wal_functions_in_recovery");
	int			code = WaitOne(child).exit_code;

	XLogCtl->SharedRecoveryInProgress = false;
	EXPECT_EQ(code, 0);
}
