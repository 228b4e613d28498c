/*
 * wqcomm_test.cpp
 *	  The session's buffers over a socket pair: reading protocol-3 messages
 *	  with their length checks, the old protocol's strings and bytes, the
 *	  message-read bracket, framing of queued messages under both protocol
 *	  generations, when output leaves the process, COPY OUT, the busy flag
 *	  and send failures.
 */
#include "libwq_test_support.h"

#include "vq_test_death.h"

#include "utils/elog.h"

#include <poll.h>
#include <unistd.h>

namespace
{

class WqReadTest : public WqSessionTest
{
};

TEST_F(WqReadTest, MessageLengthWordsAndBodies)
{
	const std::string body996(996, 'x');
	const std::string body20000(20000, 'y');
	const struct
	{
		const char *name;
		std::string input;		/* after the type byte; the client then closes */
		int			maxlen;
		int			result;
		std::string body;
		const char *logged;		/* the one report, or none */
		bool		still_reading;
	}			cases[] = {
		{"length 4 is an empty body", length_word(4), 0, 0, "", nullptr, false},
		{"a short body", length_word(9) + "hello", 0, 0, "hello", nullptr, false},
		{"at the caller's maximum", length_word(1000) + body996, 1000, 0, body996, nullptr, false},
		{"longer than the receive buffer", length_word(20004) + body20000, 0, 0, body20000, nullptr, false},
		{"length 3", length_word(3) + "abc", 0, -1, "", "invalid message length", true},
		{"above the caller's maximum", length_word(1001) + body996 + "abcde", 1000, -1, "",
		 "invalid message length", true},
		{"2^31 reads as negative", length_word(0x80000000u), 0, -1, "", "invalid message length", true},
		{"end of input in the length word", std::string("\0\0", 2), 0, -1, "",
		 "unexpected EOF within message length word", true},
		{"end of input in the body", length_word(10) + "abc", 0, -1, "", "incomplete message from client", true},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		reconnect();
		client_sends(c.input, true);

		LogCapture	log;
		StringInfoData buf;

		initStringInfo(&buf);
		wq_startmsgread();
		EXPECT_EQ(wq_getmessage(&buf, c.maxlen), c.result);
		if (c.result == 0)
		{
			EXPECT_EQ(std::string(buf.data, buf.content_length), c.body);
			EXPECT_EQ(buf.data[buf.content_length], '\0');
		}
		EXPECT_EQ(wq_is_reading_msg(), c.still_reading);
		if (c.logged == nullptr)
			EXPECT_TRUE(log.reports.empty());
		else
		{
			ASSERT_EQ(log.reports.size(), 1u);
			EXPECT_EQ(log.reports[0].message, c.logged);
			EXPECT_EQ(log.reports[0].elevel, COMMERROR);
			EXPECT_EQ(log.reports[0].sqlerrcode, ERRCODE_PROTOCOL_VIOLATION);
		}
		wq_endmsgread();
		pfree(buf.data);
	}
}

TEST_F(WqReadTest, BodyTooLargeToHoldIsDroppedAndTheErrorGoesOn)
{
	/* 1 GB of body cannot be held; the client sends only part of it. */
	client_sends(length_word(0x40000003u) + std::string(100, 'z'), true);

	LogCapture	log;
	StringInfoData buf;

	initStringInfo(&buf);
	wq_startmsgread();

	CaughtError err = catch_error([&] { (void) wq_getmessage(&buf, 0); });

	EXPECT_TRUE(err.raised);
	EXPECT_EQ(err.message, "out of memory");
	EXPECT_FALSE(wq_is_reading_msg());
	EXPECT_EQ(log.messages(), std::vector<std::string>{"incomplete message from client"});
	pfree(buf.data);
}

TEST_F(WqReadTest, MessagesFollowEachOtherInTheStream)
{
	client_sends("Q" + length_word(9) + "abcd" + std::string(1, '\0') + "X" + length_word(4));

	StringInfoData buf;

	initStringInfo(&buf);
	wq_startmsgread();
	EXPECT_EQ(wq_getbyte(), 'Q');
	ASSERT_EQ(wq_getmessage(&buf, 0), 0);
	EXPECT_EQ(std::string(buf.data, buf.content_length), std::string("abcd\0", 5));
	wq_startmsgread();			/* the first was read whole: no loss of sync */
	EXPECT_EQ(wq_getbyte(), 'X');
	ASSERT_EQ(wq_getmessage(&buf, 0), 0);
	EXPECT_EQ(buf.content_length, 0);
	pfree(buf.data);
}

TEST_F(WqReadTest, OldProtocolStringsBytesAndEndOfInput)
{
	const std::string long_string(10000, 's');

	client_sends(std::string("abc\0", 4) + long_string + std::string(1, '\0') + "\xff" "0123456789" "k", true);

	StringInfoData buf;

	initStringInfo(&buf);
	ASSERT_EQ(wq_getstring(&buf), 0);
	EXPECT_EQ(buf.content_length, 4) << "the length counts the terminator";
	EXPECT_STREQ(buf.data, "abc");
	ASSERT_EQ(wq_getstring(&buf), 0) << "a string across refills of the receive buffer";
	EXPECT_EQ(buf.content_length, 10001);
	EXPECT_EQ(std::string(buf.data), long_string);

	EXPECT_EQ(wq_peekbyte(), 0xff) << "a high byte is not the end of input";
	EXPECT_EQ(wq_getbyte(), 0xff);

	char		digits[4];

	ASSERT_EQ(wq_getbytes(digits, 4), 0);
	EXPECT_EQ(std::string(digits, 4), "0123");
	EXPECT_EQ(wq_skipbytes(6), 0);
	EXPECT_EQ(wq_getbyte(), 'k');
	EXPECT_EQ(wq_peekbyte(), -1);
	EXPECT_EQ(wq_getbyte(), -1);
	EXPECT_EQ(wq_getbytes(digits, 1), -1);
	EXPECT_EQ(wq_getstring(&buf), -1);
	pfree(buf.data);
}

TEST_F(WqReadTest, ByteIfAvailableNeverWaits)
{
	unsigned char c = 0;

	EXPECT_EQ(wq_getbyte_if_available(&c), 0) << "nothing sent yet";
	client_sends("ab");
	EXPECT_EQ(wq_getbyte_if_available(&c), 1);
	EXPECT_EQ(c, 'a');

	/* A buffered byte is handed out before the socket is asked. */
	EXPECT_EQ(wq_peekbyte(), 'b');
	EXPECT_EQ(wq_getbyte_if_available(&c), 1);
	EXPECT_EQ(c, 'b');

	shutdown(client_fd(), SHUT_WR);
	EXPECT_EQ(wq_getbyte_if_available(&c), -1) << "end of input";
}

TEST_F(WqReadTest, ReadErrorIsLoggedAndEndsInput)
{
	/* A socket that cannot be read: not connected. */
	int			lone = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);

	ASSERT_GE(lone, 0);
	port_.client_socket = lone;

	LogCapture	log;

	EXPECT_EQ(wq_getbyte(), -1);
	ASSERT_EQ(log.reports.size(), 1u);
	EXPECT_EQ(log.reports[0].message.rfind("could not receive data from client: ", 0), 0u)
		<< log.reports[0].message;
	EXPECT_EQ(log.reports[0].elevel, COMMERROR);
	close(lone);
	port_.client_socket = sv_[0];
}

/* Writes "<sqlstate> <message>" of every report to standard error. */
void
stderr_hook(ErrorData *edata)
{
	std::string line = std::string(unpack_sql_state(edata->sqlerrcode)) + " " +
		(edata->message != nullptr ? edata->message : "") + "\n";

	(void) !write(2, line.data(), line.size());
	edata->output_to_server = false;
}

TEST_F(WqReadTest, SecondMessageReadWhileTheFirstIsUnfinishedEndsTheSession)
{
	ScopedDeathTestStyle style("threadsafe");

	EXPECT_EXIT(
		{
			emit_log_hook = stderr_hook;
			wq_startmsgread();
			wq_startmsgread();
		},
		testing::ExitedWithCode(1), "08P01 terminating connection because protocol sync was lost");
}

class WqSendTest : public WqSessionTest
{
};

TEST_F(WqSendTest, FramingByProtocolGeneration)
{
	const struct
	{
		ProtocolVersion protocol;
		char		type;
		std::string body;
		std::string wire;
	}			cases[] = {
		{VQ_PROTOCOL(3, 0), 'D', "abc", "D" + length_word(7) + "abc"},
		{VQ_PROTOCOL(3, 0), 'I', "", "I" + length_word(4)},
		{VQ_PROTOCOL(3, 0), '\0', "xy", length_word(6) + "xy"},
		{VQ_PROTOCOL(2, 0), 'D', "abc", "Dabc"},
		{VQ_PROTOCOL(2, 0), 'I', "", "I"},
		{VQ_PROTOCOL(1, 0), '\0', "xy", "xy"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(testing::Message() << VQ_PROTOCOL_MAJOR(c.protocol) << " '" << c.type << "'");
		ClientProtocolVersion = c.protocol;
		ASSERT_EQ(wq_putmessage(c.type, c.body.data(), c.body.size()), 0);
		EXPECT_TRUE(wq_is_send_pending());
		EXPECT_EQ(client_receives(), "") << "queueing does not send";
		ASSERT_EQ(wq_flush(), 0);
		EXPECT_FALSE(wq_is_send_pending());
		EXPECT_EQ(client_receives(1000), c.wire);
	}
}

TEST_F(WqSendTest, FullBufferIsWrittenWithoutAFlush)
{
	const std::string body(20000, 'r');

	ASSERT_EQ(wq_putmessage('d', body.data(), body.size()), 0);

	/* Two full buffers of 8192 bytes went out; the rest waits for the flush. */
	const std::string first = client_receives(1000);

	EXPECT_EQ(first.size(), 2u * 8192);
	EXPECT_TRUE(wq_is_send_pending());
	ASSERT_EQ(wq_flush(), 0);
	EXPECT_EQ(first + client_receives(1000), "d" + length_word(20004) + body);
}

TEST_F(WqSendTest, NoBlockMessagesGrowTheBufferInsteadOfWriting)
{
	const std::string body(5000, 'w');

	for (int i = 0; i < 3; i++)
		ASSERT_EQ(wq_putmessage_noblock('d', body.data(), body.size()), 0);
	EXPECT_EQ(client_receives(), "") << "the buffer grew: nothing was written";
	ASSERT_EQ(wq_flush(), 0);

	const std::string one = "d" + length_word(5004) + body;

	EXPECT_EQ(client_receives(1000), one + one + one);
}

TEST_F(WqSendTest, FlushIfWritableTakesWhatTheSocketAccepts)
{
	EXPECT_EQ(wq_flush_if_writable(), 0) << "nothing queued";

	/* Fill the socket pair so that no further byte fits. */
	static char filler[65536];
	size_t		filled = 0;

	for (;;)
	{
		ssize_t		n = send(sv_[0], filler, sizeof(filler), MSG_DONTWAIT);

		if (n <= 0)
			break;
		filled += static_cast<size_t>(n);
	}
	ASSERT_EQ(errno, EAGAIN);
	ASSERT_EQ(wq_putmessage('Z', "I", 1), 0);
	EXPECT_EQ(wq_flush_if_writable(), 0);
	EXPECT_TRUE(wq_is_send_pending()) << "a write that would block leaves the bytes queued";
	EXPECT_TRUE(port_.nonblocking);

	/* Once the client has read, a flush sends the rest and blocks again. */
	EXPECT_EQ(client_receives(1000).size(), filled);
	ASSERT_EQ(wq_flush(), 0);
	EXPECT_FALSE(port_.nonblocking);
	EXPECT_FALSE(wq_is_send_pending());
	EXPECT_EQ(client_receives(1000), "Z" + length_word(5) + "I");
}

TEST_F(WqSendTest, CopyOutDropsMessagesButNotRawBytes)
{
	ClientProtocolVersion = VQ_PROTOCOL(2, 0);
	wq_startcopyout();
	EXPECT_EQ(wq_putmessage('N', "notice", 7), 0);
	EXPECT_FALSE(wq_is_send_pending()) << "a message during COPY OUT vanishes";
	EXPECT_EQ(wq_putbytes("1\tone\n", 6), 0);
	wq_endcopyout(false);
	EXPECT_EQ(wq_putmessage('C', "COPY", 5), 0);

	/* An error in a new COPY OUT: the reset ends it with the old terminator. */
	wq_startcopyout();
	EXPECT_EQ(wq_putbytes("2\ttwo\n", 6), 0);
	wq_comm_reset();
	EXPECT_EQ(wq_putmessage('E', "x", 2), 0);
	ASSERT_EQ(wq_flush(), 0);
	EXPECT_EQ(client_receives(1000), std::string("1\tone\nCCOPY\0" "2\ttwo\n\n\n\\.\nEx\0", 26));
}

/* A report raised while a send routine runs: what the send routines do then. */
struct ReentryResult
{
	bool		ran = false;
	int			putmessage = -2;
	int			putbytes = -2;
	int			flush = -2;
	Size		queued_before = 0;
	Size		queued_after = 0;
};
ReentryResult reentry;

void
reentering_hook(ErrorData *edata)
{
	reentry.ran = true;
	reentry.queued_before = wq_captured_output().length;
	reentry.putmessage = wq_putmessage('N', "inside", 7);
	reentry.putbytes = wq_putbytes("raw", 3);
	reentry.flush = wq_flush();
	reentry.queued_after = wq_captured_output().length;
	edata->output_to_server = false;
}

TEST_F(WqSendTest, SendFailureIsLoggedOncePerErrorAndMarksTheClientLost)
{
	LogCapture	log;

	close(sv_[1]);
	sv_[1] = -1;

	/* Each failure drops the queue; the same error is logged only once. */
	for (int round = 0; round < 2; round++)
	{
		SCOPED_TRACE(round);
		ASSERT_EQ(wq_putmessage('D', "abc", 3), 0);
		EXPECT_EQ(wq_flush(), -1);
		EXPECT_FALSE(wq_is_send_pending());
		EXPECT_TRUE(ClientConnectionLost);
		EXPECT_TRUE(InterruptPending);
		/* the next interrupt check (after any report) would end the session */
		ClientConnectionLost = false;
		InterruptPending = false;
	}
	EXPECT_EQ(log.messages(), std::vector<std::string>{"could not send data to client: Broken pipe"});
	EXPECT_EQ(log.reports[0].elevel, COMMERROR);

	/* A successful send in between: the same error is logged again. */
	int			other[2];

	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, other), 0);
	port_.client_socket = other[0];
	ASSERT_EQ(wq_putmessage('D', "abc", 3), 0);
	EXPECT_EQ(wq_flush(), 0);
	close(other[1]);

	/* And a report raised inside the failing send queues and sends nothing. */
	emit_log_hook = reentering_hook;
	reentry = ReentryResult();
	ASSERT_EQ(wq_putmessage('D', "abc", 3), 0);
	EXPECT_EQ(wq_flush(), -1);
	emit_log_hook = nullptr;
	ClientConnectionLost = false;
	InterruptPending = false;
	close(other[0]);
	port_.client_socket = sv_[0];

	ASSERT_TRUE(reentry.ran) << "the failure was reported again after a success";
	EXPECT_EQ(reentry.putmessage, 0);
	EXPECT_EQ(reentry.putbytes, 0);
	EXPECT_EQ(reentry.flush, 0);
	EXPECT_EQ(reentry.queued_after, reentry.queued_before);
}

#ifdef MEMORY_CONTEXT_CHECKING
TEST_F(WqSendTest, ErrorInsideASendRoutineSilencesSendsUntilTheReset)
{
	/* Without a socket the buffer grows; that growth fails once. */
	MyProcPort = nullptr;
	wq_discard_captured_output();

	const std::string body(10000, 'b');
	CaughtError err = catch_error([&] {
		alloc_set_fail_countdown = 1;
		(void) wq_putmessage('d', body.data(), body.size());
	});

	alloc_set_fail_countdown = 0;
	EXPECT_EQ(err.sqlerrcode, ERRCODE_OUT_OF_MEMORY);

	const Size	queued = wq_captured_output().length;

	EXPECT_EQ(wq_putmessage('N', "x", 2), 0);
	EXPECT_EQ(wq_putbytes("raw", 3), 0);
	EXPECT_EQ(wq_captured_output().length, queued) << "the routine that failed is still busy";

	wq_comm_reset();
	wq_discard_captured_output();
	EXPECT_EQ(wq_putmessage('N', "x", 2), 0);

	WqCapturedOutput out = wq_captured_output();

	EXPECT_EQ(std::string(out.data, out.length), "N" + length_word(6) + std::string("x\0", 2));
	MyProcPort = &port_;
}
#endif

/* Without a client socket everything stays in the buffer, in order. */
TEST_F(WqSendTest, OutputIsKeptWithoutAClientSocket)
{
	MyProcPort = nullptr;
	wq_discard_captured_output();

	const std::string body(9000, 'k');

	ASSERT_EQ(wq_putmessage('d', body.data(), body.size()), 0);
	ASSERT_EQ(wq_flush(), 0);
	ASSERT_EQ(wq_putmessage('Z', "I", 1), 0);

	WqCapturedOutput out = wq_captured_output();

	EXPECT_EQ(std::string(out.data, out.length), "d" + length_word(9004) + body + "Z" + length_word(5) + "I");
	EXPECT_EQ(out.flushed, 9005u);
	EXPECT_TRUE(wq_is_send_pending());
	EXPECT_EQ(client_receives(), "");

	unsigned char c;

	EXPECT_EQ(wq_getbyte(), -1) << "no client: end of input";
	EXPECT_EQ(wq_getbyte_if_available(&c), -1);
	MyProcPort = &port_;
}

}								/* namespace */
