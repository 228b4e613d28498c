/*
 * vq_test.h
 *	  Helpers shared by the unit-test programs: a fixture that gives each test
 *	  its own memory context, and a way to run code that is expected to raise
 *	  ERROR and read back what it reported.
 */
#ifndef VQ_TEST_SUPPORT_H
#define VQ_TEST_SUPPORT_H

/* GoogleTest first, then the project headers. */
#include <gtest/gtest.h>

#include "vortaq.h"

#include <string>

/* Every bound on a wait is scaled for slow machines (VQ_TEST_TIME_SCALE). */
#include "vq_test_time.h"

#include "utils/memutils.h"

/*
 * Every test allocates in a context of its own, current while the test runs
 * and deleted, with whatever the test left in it, when it ends.  Fixtures
 * that need more set-up call these from their own SetUp and TearDown.
 */
class ContextTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		context_ = AllocSetContextCreate(TopMemoryContext, "unit test",
										 ALLOCSET_DEFAULT_SIZES);
		saved_ = SwitchToMemoryContext(context_);
	}
	void TearDown() override
	{
		SwitchToMemoryContext(saved_);
		MemoryContextDelete(context_);
	}

	MemoryContext context_ = nullptr;
	MemoryContext saved_ = nullptr;
};

/*
 * What an ERROR left behind.  When nothing was raised, raised is false, the
 * strings are empty and the numbers zero; a field the report did not set is
 * empty as well.
 */
struct CaughtError
{
	bool		raised = false;
	std::string message;
	std::string detail;
	std::string detail_log;		/* the detail for the server log, when it differs */
	std::string hint;
	std::string context;		/* context lines, newline separated */
	std::string funcname;		/* the function that raised it */
	int			sqlerrcode = 0;
	int			elevel = 0;
	int			cursorpos = 0;	/* error position, 0 when none */
	int			internalpos = 0;	/* position in the internal query, 0 when none */
	std::string internalquery;
	std::string schema;			/* the report's schema, table and constraint fields */
	std::string table;
	std::string constraint;
	std::string column;			/* and its column field */
	std::string datatype;		/* the data type field */
};

/*
 * Run f inside a recovery point.  If it raises ERROR, the memory context that
 * was current before the call is restored, the report is copied out and the
 * error state is cleared, so that the test can go on as if nothing happened.
 * Nothing of the report stays allocated in any memory context.
 */
template <typename F>
CaughtError
catch_error(F &&f)
{
	CaughtError result;
	MemoryContext saved = CurrentMemoryContext;

	VQ_TRY();
	{
		f();
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(saved);
		ErrorData  *edata = CopyErrorData();

		FlushErrorState();
		result.raised = true;
		result.message = edata->message ? edata->message : "";
		result.detail = edata->detail ? edata->detail : "";
		result.detail_log = edata->detail_log ? edata->detail_log : "";
		result.hint = edata->hint ? edata->hint : "";
		result.context = edata->context ? edata->context : "";
		result.funcname = edata->funcname ? edata->funcname : "";
		result.sqlerrcode = edata->sqlerrcode;
		result.elevel = edata->elevel;
		result.cursorpos = edata->cursorpos;
		result.internalpos = edata->internalpos;
		result.internalquery = edata->internalquery ? edata->internalquery : "";
		result.schema = edata->schema_name ? edata->schema_name : "";
		result.table = edata->table_name ? edata->table_name : "";
		result.column = edata->column_name ? edata->column_name : "";
		result.constraint = edata->constraint_name ? edata->constraint_name : "";
		result.datatype = edata->datatype_name ? edata->datatype_name : "";
		FreeErrorData(edata);
	}
	VQ_END_TRY();
	return result;
}

#endif							/* VQ_TEST_SUPPORT_H */
