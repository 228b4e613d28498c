/*
 * error_test_support.h
 *	  Fixture and helpers shared by the error-reporter tests.
 *
 * Reports are observed through emit_log_hook: the hook copies every report
 * that reaches the server log into `captured` and then clears the report's
 * server-log flag, so the tests see exactly what the reporter decided to log
 * without depending on how the log formats it.  For death tests the hook
 * also writes "captured <SEVERITY>: <message>" (and " [context: <lines>]"
 * when there are context lines) to standard error, where the parent process
 * can match it.
 *
 * The fixture starts every test from a quiet, known state (no client,
 * everything logged, no recovery point) in a memory context of its own, and
 * checks afterwards that no recovery point or context callback was left
 * behind.
 */
#ifndef VQ_TESTS_ERROR_TEST_SUPPORT_H
#define VQ_TESTS_ERROR_TEST_SUPPORT_H

#include "vortaq.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "libwq/session_io.h"
#include "miscadmin.h"
#include "storage/ipc.h"
#include "tcop/dest.h"
#include "tcop/tcopprot.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "vqmaster/vqmaster.h"

namespace error_test
{
/* One report as it reached the server log (or as a catcher copied it). */
struct Report
{
	int			elevel = 0;
	bool		output_to_server = false;
	bool		output_to_client = false;
	bool		show_funcname = false;
	bool		hide_stmt = false;
	std::optional<std::string> filename;
	int			lineno = 0;
	std::optional<std::string> funcname;
	std::optional<std::string> domain;
	std::optional<std::string> context_domain;
	std::string sqlstate;
	std::optional<std::string> message;
	std::optional<std::string> detail;
	std::optional<std::string> detail_log;
	std::optional<std::string> hint;
	std::optional<std::string> context;
	std::optional<std::string> schema_name;
	std::optional<std::string> table_name;
	std::optional<std::string> column_name;
	std::optional<std::string> datatype_name;
	std::optional<std::string> constraint_name;
	int			cursorpos = 0;
	int			internalpos = 0;
	std::optional<std::string> internalquery;
	int			saved_errno = 0;
};

Report to_report(const ErrorData *edata);

/* Reports captured by the hook, oldest first. */
extern std::vector<Report> captured;

/* When set, the hook also writes each captured report to standard error. */
extern bool echo_captured;

void capture_hook(ErrorData *edata);

/* Writes text to standard error with one write(2) (for death tests). */
void write_err(const std::string &text);

/* The client output queued so far, and whether all of it was flushed. */
std::string client_output();
bool client_output_flushed();

/* Client output in lower-case hexadecimal, for matching in death tests. */
std::string hex(const std::string &bytes);

/* A protocol-3 message as it goes out: type byte, big-endian length, body. */
std::string framed(char type, const std::string &body);

/* One protocol-3 field: its code and its text with the terminating zero. */
std::string field(char code, const std::string &value);

/*
 * Runs body inside a recovery point.  On ERROR the handler restores the
 * caller's memory context, copies the report there and flushes the error
 * state; the copy is returned.  Without an ERROR the result is empty.
 */
template <typename Body>
std::optional<Report>
catch_error(Body &&body)
{
	MemoryContext caller_context = CurrentMemoryContext;
	std::optional<Report> result;

	VQ_TRY();
	{
		body();
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(caller_context);
		ErrorData  *edata = CopyErrorData();

		FlushErrorState();
		result = to_report(edata);
		FreeErrorData(edata);
	}
	VQ_END_TRY();
	return result;
}

class ErrorTest : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;

	MemoryContext test_context = nullptr;

private:
	MemoryContext saved_context = nullptr;
	int			saved_log_min_messages = 0;
	int			saved_client_min_messages = 0;
	int			saved_log_min_error_statement = 0;
	int			saved_trace_recovery_messages = 0;
	DestKind	saved_dest = DestNone;
	ProtocolVersion saved_protocol = 0;
};
}

#endif /* VQ_TESTS_ERROR_TEST_SUPPORT_H */
