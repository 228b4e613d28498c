/*
 * client_message_test.cpp
 *	  Tests of the error and notice messages sent to the client, byte for
 *	  byte, under protocol 3 (typed fields) and protocol 2 (one line), and of
 *	  what a FATAL tells the client before the process ends.
 */
#include "error_test_support.h"

#include "libwq/libwq-be.h"

using namespace error_test;

namespace
{
class ClientMessageTest : public ErrorTest
{
protected:
	void SetUp() override
	{
		ErrorTest::SetUp();
		whereToSendOutput = DestRemote;
		client_min_messages = DEBUG5;
	}
};

using ClientMessageDeathTest = ClientMessageTest;

/* Opens a report at a fixed place, fills it, emits it and drops it. */
template <typename Setters>
void
emit(int elevel, Setters &&setters)
{
	vq::ErrorTryBlock recovery_point;

	ASSERT_TRUE(errstart(elevel, "src/backend/x/origin.cpp", 42, "origin_func", nullptr));
	setters();
	EmitErrorReport();
	FlushErrorState();
}

const std::string origin_fields =
	field('F', "origin.cpp") + field('L', "42") + field('R', "origin_func");

TEST_F(ClientMessageTest, NoticeUnderProtocol3)
{
	const int	line = __LINE__ + 1;
	ereport(NOTICE, (errmsg("relation %s exists", "t")));

	const std::string body = field('S', "NOTICE") + field('C', "00000") +
		field('M', "relation t exists") + field('F', "client_message_test.cpp") +
		field('L', std::to_string(line)) + field('R', "TestBody") + std::string(1, '\0');

	EXPECT_EQ(client_output(), framed('N', body));
	EXPECT_TRUE(client_output_flushed());
	ASSERT_EQ(captured.size(), 1u) << "the server log gets it too";
}

TEST_F(ClientMessageTest, EveryFieldInOrder)
{
	emit(ERROR, [] {
		errcode(ERRCODE_UNIQUE_VIOLATION);
		errmsg("duplicate key");
		errdetail("Key (a)=(1) already exists.");
		errdetail_log("only for the log");
		errhint("Pick another.");
		errcontext("line one");
		errcontext("line two");
		err_generic_string('n', "con");
		err_generic_string('d', "typ");
		err_generic_string('c', "col");
		err_generic_string('t', "tab");
		err_generic_string('s', "sch");
		errposition(5);
		internalerrposition(17);
		internalerrquery("SELECT 2");
	});

	const std::string body = field('S', "ERROR") + field('C', "23505") +
		field('M', "duplicate key") + field('D', "Key (a)=(1) already exists.") +
		field('H', "Pick another.") + field('W', "line one\nline two") + field('s', "sch") +
		field('t', "tab") + field('c', "col") + field('d', "typ") + field('n', "con") +
		field('P', "5") + field('p', "17") + field('q', "SELECT 2") + origin_fields +
		std::string(1, '\0');

	EXPECT_EQ(client_output(), framed('E', body));
	EXPECT_TRUE(client_output_flushed());
}

TEST_F(ClientMessageTest, AbsentFieldsAreLeftOut)
{
	vq::ErrorTryBlock recovery_point;

	ASSERT_TRUE(errstart(WARNING, nullptr, 0, nullptr, nullptr));
	EmitErrorReport();
	FlushErrorState();

	const std::string body = field('S', "WARNING") + field('C', "01000") +
		field('M', "missing error text") + std::string(1, '\0');

	EXPECT_EQ(client_output(), framed('N', body));
}

TEST_F(ClientMessageTest, OneLineUnderProtocol2)
{
	struct Case
	{
		const char *what;
		int			elevel;
		const char *message;	/* null: none */
		int			cursorpos;
		int			internalpos;
		const char *function;	/* set with errfunction, or null */
		char		type;
		const char *line;
	};
	const Case	cases[] = {
		{"cursor position", ERROR, "syntax error", 5, 0, nullptr, 'E',
		 "ERROR:  syntax error at character 5\n"},
		{"internal position when no cursor", NOTICE, "n", 0, 7, nullptr, 'N',
		 "NOTICE:  n at character 7\n"},
		{"cursor wins", ERROR, "e", 3, 7, nullptr, 'E', "ERROR:  e at character 3\n"},
		{"function name", ERROR, "e", 0, 0, "my_func", 'E', "ERROR:  my_func: e\n"},
		{"function name only when asked", WARNING, "w", 0, 0, nullptr, 'N', "WARNING:  w\n"},
		{"no message", FATAL, nullptr, 0, 0, nullptr, 'E', "FATAL:  missing error text\n"},
	};

	ClientProtocolVersion = VQ_PROTOCOL(2, 0);
	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.what);
		wq_discard_captured_output();
		emit(c.elevel, [&] {
			if (c.message != nullptr)
				errmsg_internal("%s", c.message);
			errposition(c.cursorpos);
			internalerrposition(c.internalpos);
			if (c.function != nullptr)
				errfunction(c.function);
		});

		/* no length word under protocol 2; the line goes out with its zero byte */
		std::string expected(1, c.type);

		expected += c.line;
		expected += '\0';
		EXPECT_EQ(client_output(), expected);
	}
}

/* Reports a NOTICE from inside another NOTICE's context callback, once. */
bool		nested_notice_sent = false;

void
send_nested_notice(void *)
{
	if (nested_notice_sent)
		return;
	nested_notice_sent = true;
	ereport(NOTICE, (errmsg("inner \xc3\xa9")));
}

TEST_F(ClientMessageTest, AsciiOnlyInRecursionTrouble)
{
	nested_notice_sent = false;
	{
		ErrorContextEntry entry{error_context_stack, send_nested_notice, nullptr};

		error_context_stack = &entry;
		ereport(NOTICE, (errmsg("outer \xc3\xa9")));
		error_context_stack = entry.previous;
	}

	/*
	 * The inner report is emitted while the outer one is being finished:
	 * three levels deep, so its text goes out as plain ASCII.  The outer
	 * one is emitted afterwards with its bytes intact.
	 */
	const std::string out = client_output();
	const size_t inner = out.find(field('M', "inner ??"));
	const size_t outer = out.find(field('M', "outer \xc3\xa9"));

	ASSERT_NE(inner, std::string::npos) << hex(out);
	ASSERT_NE(outer, std::string::npos) << hex(out);
	EXPECT_LT(inner, outer);
	EXPECT_EQ(out.find("inner \xc3\xa9"), std::string::npos);
}

TEST_F(ClientMessageTest, ReportsNotForTheClientSendNothing)
{
	client_min_messages = WARNING;
	ereport(NOTICE, (errmsg("log only")));
	ereport(COMMERROR, (errmsg("communication trouble")));
	EXPECT_EQ(captured.size(), 2u);
	EXPECT_TRUE(client_output().empty());
}

/* Exit callback of the death tests: what the client got, and where output goes now. */
void
dump_client_output(int code, Datum arg)
{
	write_err("dest=" + std::to_string(whereToSendOutput) + " out=" + hex(client_output()) + "\n");
}

TEST_F(ClientMessageTest, CopyOutAbort)
{
	const std::string terminator = "\n\n\\.\n";
	const struct
	{
		ProtocolVersion protocol;
		bool		error_abort;
		bool		terminated;
	}			cases[] = {
		{VQ_PROTOCOL(2, 0), true, true},
		{VQ_PROTOCOL(2, 0), false, false},	/* the COPY itself wrote its end */
		{VQ_PROTOCOL(3, 0), true, false},	/* the error message says it all */
		{VQ_PROTOCOL(3, 0), false, false},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "protocol " << VQ_PROTOCOL_MAJOR(c.protocol)
					 << " abort " << c.error_abort);
		ClientProtocolVersion = c.protocol;
		wq_discard_captured_output();
		wq_startcopyout();
		ereport(NOTICE, (errmsg("dropped during COPY OUT")));
		wq_endcopyout(c.error_abort);
		wq_endcopyout(true);	/* no COPY OUT left to end */
		ereport(NOTICE, (errmsg("sent")));

		const std::string out = client_output();

		EXPECT_EQ(out.find("dropped"), std::string::npos) << hex(out);
		EXPECT_EQ(out.rfind(terminator, 0) == 0, c.terminated) << hex(out);
		EXPECT_EQ(out.find(terminator, 1), std::string::npos) << "written at most once";
		EXPECT_NE(out.find("sent"), std::string::npos) << hex(out);
	}
}

TEST_F(ClientMessageDeathTest, FatalEndsCopyOutAndTheSession)
{
	/* the message's line number varies */
	const std::string protocol3 = "45[0-9a-f]{8}" +
		hex(field('S', "FATAL") + field('C', "57P01") + field('M', "terminating connection") +
			field('F', "client_message_test.cpp")) +
		"4c(3[0-9])+00" + hex(field('R', "TestBody") + std::string(1, '\0'));
	const struct
	{
		ProtocolVersion protocol;
		std::string expected;
	}			cases[] = {
		/* the old protocol's end of COPY data, then the one-line message */
		{VQ_PROTOCOL(2, 0),
		 hex("\n\n\\.\nE" "FATAL:  terminating connection\n" + std::string(1, '\0'))},
		{VQ_PROTOCOL(3, 0), protocol3},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(VQ_PROTOCOL_MAJOR(c.protocol));
		EXPECT_EXIT(
			{
				on_proc_exit(dump_client_output, 0);
				ClientProtocolVersion = c.protocol;
				wq_startcopyout();
				ereport(FATAL, (errcode(ERRCODE_ADMIN_SHUTDOWN), errmsg("terminating connection")));
			},
			testing::ExitedWithCode(1), "dest=0 out=" + c.expected + "\n");
	}
}

TEST_F(ClientMessageDeathTest, ErrorPassedOnToTheTopBecomesFatalForTheClient)
{
	struct Case
	{
		bool		authenticating;
		int			client_min;
		bool		sent;
	};
	const Case	cases[] = {
		{false, ERROR, true},
		{false, PANIC, false},
		{true, PANIC, true},	/* a client still authenticating always hears of it */
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.authenticating << " " << c.client_min);
		const std::string sent = hex(field('S', "FATAL") + field('C', "XX000") +
									 field('M', "passed on"));

		EXPECT_EXIT(
			{
				on_proc_exit(dump_client_output, 0);
				ClientAuthInProgress = c.authenticating;
				client_min_messages = c.client_min;
				VQ_TRY();
				{
					elog(ERROR, "passed on");
				}
				VQ_CATCH();
				{
					vq_re_throw();
				}
				VQ_END_TRY();
			},
			testing::ExitedWithCode(1),
			c.sent ? "dest=0 out=45[0-9a-f]{8}" + sent : std::string("dest=0 out=\n"));
	}
}
}
