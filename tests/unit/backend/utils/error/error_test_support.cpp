/*
 * error_test_support.cpp
 *	  The capture hook and the fixture of the error-reporter tests.
 */
#include "error_test_support.h"

#include <unistd.h>

namespace error_test
{
// Copies reports out of the server's ErrorData and gives the reporter's globals fixed values
// around a test. SetUp installs capture_hook, which appends to captured whatever the reporter
// hands it, and TearDown puts the saved settings back. The client-output helpers read the session
// buffer, which is emptied at both ends of a test, while hex, framed and field help to build and
// show expected bytes.
std::vector<Report> captured;
bool		echo_captured = false;

namespace
{
// Null and "" stay distinct: a null pointer gives nullopt and "" gives an engaged empty string, so
// a test can tell an absent field from an empty one.
std::optional<std::string>
copy_text(const char *text)
{
	if (text == nullptr)
		return std::nullopt;
	return std::string(text);
}
}

Report
to_report(const ErrorData *edata)
{
	Report		r;

	r.elevel = edata->elevel;
	r.output_to_server = edata->output_to_server;
	r.output_to_client = edata->output_to_client;
	r.show_funcname = edata->show_funcname;
	r.hide_stmt = edata->hide_stmt;
	r.filename = copy_text(edata->filename);
	r.lineno = edata->lineno;
	r.funcname = copy_text(edata->funcname);
	r.domain = copy_text(edata->domain);
	r.context_domain = copy_text(edata->context_domain);
	r.sqlstate = unpack_sql_state(edata->sqlerrcode);
	r.message = copy_text(edata->message);
	r.detail = copy_text(edata->detail);
	r.detail_log = copy_text(edata->detail_log);
	r.hint = copy_text(edata->hint);
	r.context = copy_text(edata->context);
	r.schema_name = copy_text(edata->schema_name);
	r.table_name = copy_text(edata->table_name);
	r.column_name = copy_text(edata->column_name);
	r.datatype_name = copy_text(edata->datatype_name);
	r.constraint_name = copy_text(edata->constraint_name);
	r.cursorpos = edata->cursorpos;
	r.internalpos = edata->internalpos;
	r.internalquery = copy_text(edata->internalquery);
	r.saved_errno = edata->saved_errno;
	return r;
}

void
write_err(const std::string &text)
{
	const char *p = text.data();
	size_t		left = text.size();

	// A short write moves p forward and the loop sends the rest: after 3 of 10 bytes, 7 are left.
	// An error or a zero return drops the remainder silently. No stdio buffer is involved, so the
	// text is out even if the process aborts next.
	while (left > 0)
	{
		ssize_t		n = write(STDERR_FILENO, p, left);

		if (n <= 0)
			return;
		p += n;
		left -= static_cast<size_t>(n);
	}
}

void
capture_hook(ErrorData *edata)
{
	captured.push_back(to_report(edata));
	if (echo_captured)
		write_err(std::string("captured ") + error_severity(edata->elevel) + ": " +
				  (edata->message != nullptr ? edata->message : "(none)") +
				  (edata->context != nullptr ? std::string(" [context: ") + edata->context + "]"
				   : std::string()) + "\n");
	// Must follow the copy above, which records the flag as the reporter set it.
	edata->output_to_server = false;
}

std::string
client_output()
{
	const WqCapturedOutput out = wq_captured_output();

	// Taking the length explicitly keeps the zero bytes inside protocol messages.
	return std::string(out.data != nullptr ? out.data : "", out.length);
}

bool
client_output_flushed()
{
	const WqCapturedOutput out = wq_captured_output();

	return out.flushed == out.length;
}

std::string
hex(const std::string &bytes)
{
	static const char digits[] = "0123456789abcdef";
	std::string result;

	// The unsigned type matters: a byte such as 0xe7 must index digits with 14 and 7, not with a
	// negative number.
	for (unsigned char c : bytes)
	{
		result += digits[c >> 4];
		result += digits[c & 0x0f];
	}
	return result;
}

std::string
framed(char type, const std::string &body)
{
	// The length counts its own four bytes and the body but not the type byte: a 5-byte body gives
	// 9, sent as 00 00 00 09.
	const uint32 length = static_cast<uint32>(body.size()) + 4;
	std::string message(1, type);

	message += static_cast<char>(length >> 24);
	message += static_cast<char>(length >> 16);
	message += static_cast<char>(length >> 8);
	message += static_cast<char>(length);
	return message + body;
}

std::string
field(char code, const std::string &value)
{
	return std::string(1, code) + value + std::string(1, '\0');
}

void
ErrorTest::SetUp()
{
	saved_log_min_messages = log_min_messages;
	saved_client_min_messages = client_min_messages;
	saved_log_min_error_statement = log_min_error_statement;
	saved_trace_recovery_messages = trace_recovery_messages;
	saved_dest = whereToSendOutput;
	saved_protocol = ClientProtocolVersion;

	log_min_messages = DEBUG5;
	client_min_messages = NOTICE;
	whereToSendOutput = DestNone;
	ClientAuthInProgress = false;
	ClientProtocolVersion = VQ_PROTOCOL(3, 0);
	ExitOnAnyError = false;
	emit_log_hook = capture_hook;
	echo_captured = false;
	captured.clear();
	wq_discard_captured_output();

	test_context = AllocSetContextCreate(TopMemoryContext, "error test", ALLOCSET_DEFAULT_SIZES);
	saved_context = SwitchToMemoryContext(test_context);
}

void
ErrorTest::TearDown()
{
	EXPECT_EQ(VQ_exception_stack, nullptr) << "a recovery point was left active";
	EXPECT_EQ(error_context_stack, nullptr) << "a context callback was left on the stack";
	// The expectations above only record a leak; clearing both stacks keeps it from reaching the
	// next test.
	VQ_exception_stack = nullptr;
	error_context_stack = nullptr;
	FlushErrorState();

	emit_log_hook = nullptr;
	log_min_messages = saved_log_min_messages;
	client_min_messages = saved_client_min_messages;
	log_min_error_statement = saved_log_min_error_statement;
	trace_recovery_messages = saved_trace_recovery_messages;
	whereToSendOutput = saved_dest;
	ClientProtocolVersion = saved_protocol;
	ClientAuthInProgress = false;
	ExitOnAnyError = false;
	CritSectionCount = 0;
	wq_discard_captured_output();

	// Leave test_context before deleting it, or CurrentMemoryContext would point to freed memory.
	SwitchToMemoryContext(saved_context);
	MemoryContextDelete(test_context);
}
}
