/*
 * Tests of the fast-path function call: int4pl called by OID with text,
 * binary and null arguments under protocols 3 and 2, its 'V' answer byte
 * for byte, the message's failures in the order they are found, the
 * statement and duration log lines, and the protocol-2 body read from a
 * socket.
 */
#include "interrupt_support.h"
#include "session_support.h"
#include "vq_test_acl.h"
#include "vq_test_death.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_namespace.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "libwq/libwq-be.h"
#include "libwq/session_io.h"
#include "tcop/fastpath.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/guc.h"

namespace
{

using namespace std::string_literals;

/* Message bodies are written with these. */
std::string
be32(int32 v)
{
	const uint32 u = static_cast<uint32>(v);

	return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8), static_cast<char>(u)};
}

std::string
be16(int16 v)
{
	const uint16 u = static_cast<uint16>(v);

	return {static_cast<char>(u >> 8), static_cast<char>(u)};
}

/* One argument: its length word and bytes, or the null marker. */
std::string
arg(const std::string &bytes)
{
	return be32(static_cast<int32>(bytes.size())) + bytes;
}

const std::string null_arg = be32(-1);

/* A protocol-3 call of int4pl: format codes, arguments, result format. */
std::string
call3(const std::vector<int16> &formats, const std::vector<std::string> &args, int16 result_format,
	  Oid func = fn_oid::int4pl)
{
	std::string body = be32(static_cast<int32>(func)) + be16(static_cast<int16>(formats.size()));

	for (int16 f : formats)
		body += be16(f);
	body += be16(static_cast<int16>(args.size()));
	for (const std::string &a : args)
		body += a;
	return body + be16(result_format);
}

/* A protocol-2 call: the leading string, the OID, the argument count and the (binary) arguments. */
std::string
call2(const std::vector<std::string> &args)
{
	std::string body = "x\0"s + be32(static_cast<int32>(fn_oid::int4pl)) + be32(static_cast<int32>(args.size()));

	for (const std::string &a : args)
		body += a;
	return body;
}

class FastPathTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		saved_protocol_ = ClientProtocolVersion;
		saved_log_statement_ = log_statement;
		saved_min_duration_ = log_min_duration_statement;
		saved_log_duration_ = log_duration;
		log_statement = 0;
		log_min_duration_statement = -1;
		log_duration = false;
		ClientProtocolVersion = VQ_PROTOCOL(3, 0);
		wq_discard_captured_output();
	}
	void TearDown() override
	{
		emit_log_hook = nullptr;
		log_statement = saved_log_statement_;
		log_min_duration_statement = saved_min_duration_;
		log_duration = saved_log_duration_;
		wq_discard_captured_output();
		ClientProtocolVersion = saved_protocol_;
		vq_test_leave_transaction();
		VqClusterSessionTest::TearDown();
	}

	/* Runs one call in a transaction command, as the session loop does; answers the queued bytes. */
	std::string call(const std::string &body, CaughtError *err = nullptr)
	{
		wq_discard_captured_output();
		vq_test_start_command();

		StringInfoData msg;

		initStringInfo(&msg);
		appendBinaryStringInfo(&msg, body.data(), static_cast<int>(body.size()));

		CaughtError e = catch_error([&] { EXPECT_EQ(HandleFunctionRequest(&msg), 0); });

		if (e.raised)
			vq_test_abort_command();
		else
			vq_test_commit_command();
		if (err != nullptr)
			*err = e;
		else
			EXPECT_FALSE(e.raised) << e.message;

		WqCapturedOutput out = wq_captured_output();

		return std::string(out.data, out.length);
	}

	ProtocolVersion saved_protocol_ = 0;
	int			saved_log_statement_ = 0;
	int			saved_min_duration_ = -1;
	bool		saved_log_duration_ = false;
};

TEST_F(FastPathTest, Int4plByOidAnswersByteForByte)
{
	struct Case
	{
		const char *name;
		std::string body;
		std::string answer;
	} cases[] = {
		{"text arguments, one code for all", call3({0}, {arg("2"), arg("3")}, 0), "V"s + be32(9) + be32(1) + "5"},
		{"no codes: text", call3({}, {arg("-5"), arg("3")}, 0), "V"s + be32(10) + be32(2) + "-2"},
		{"binary arguments and result", call3({1}, {arg(be32(2)), arg(be32(40))}, 1),
		 "V"s + be32(12) + be32(4) + be32(42)},
		{"a code per argument", call3({0, 1}, {arg("7"), arg(be32(5))}, 0), "V"s + be32(10) + be32(2) + "12"},
		{"strict function, null argument: null without a call",
		 call3({1}, {null_arg, arg(be32(2147483647))}, 0), "V"s + be32(8) + be32(-1)},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		EXPECT_EQ(call(c.body), c.answer);
	}
}

TEST_F(FastPathTest, OldProtocolCallsAreBinary)
{
	ClientProtocolVersion = VQ_PROTOCOL(2, 0);

	EXPECT_EQ(call(call2({arg(be32(2)), arg(be32(3))})), "VG"s + be32(4) + be32(5) + "0");
	EXPECT_EQ(call(call2({arg(be32(2)), null_arg})), "V0"s);

	CaughtError err;

	EXPECT_EQ(call(call2({arg(be32(2)), be32(-2) }), &err), "");
	EXPECT_EQ(err.message, "invalid argument size -2 in function call message");
	EXPECT_EQ(call(call2({arg(be32(2)), arg(be32(3) + "!")}), &err), "");
	EXPECT_EQ(err.message, "incorrect binary data format in function argument 2");
}

TEST_F(FastPathTest, MalformedCallsFailInOrder)
{
	struct Case
	{
		const char *name;
		std::string body;
		int			sqlerrcode;
		const char *message;
	} cases[] = {
		{"unknown function", call3({0}, {arg("1"), arg("2")}, 0, 9999999), ERRCODE_INTERNAL_ERROR,
		 "cache lookup failed for function 9999999"},
		{"argument count checked before the format count", call3({0, 0}, {arg("1"), arg("2"), arg("3")}, 0),
		 ERRCODE_PROTOCOL_VIOLATION, "function call message contains 3 arguments but function requires 2"},
		{"three formats for two arguments", call3({0, 0, 0}, {arg("1"), arg("2")}, 0),
		 ERRCODE_PROTOCOL_VIOLATION, "function call message contains 3 argument formats but 2 arguments"},
		{"negative length", call3({0}, {arg("1"), be32(-2)}, 0), ERRCODE_PROTOCOL_VIOLATION,
		 "invalid argument size -2 in function call message"},
		{"binary argument with a byte too many", call3({1}, {arg(be32(1) + "x"), arg(be32(2))}, 0),
		 ERRCODE_INVALID_BINARY_REPRESENTATION, "incorrect binary data format in function argument 1"},
		{"unknown argument format, found when the argument is reached",
		 call3({0, 2}, {arg("1"), arg("2")}, 0), ERRCODE_INVALID_PARAMETER_VALUE, "unsupported format code: 2"},
		{"the function runs before the result format is looked at",
		 call3({0}, {arg("2147483647"), arg("1")}, 2), ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE, "integer out of range"},
		{"unknown result format", call3({0}, {arg("1"), arg("2")}, 2), ERRCODE_INVALID_PARAMETER_VALUE,
		 "unsupported format code: 2"},
		{"bytes after the result format", call3({0}, {arg("1"), arg("2")}, 0) + "x", ERRCODE_PROTOCOL_VIOLATION,
		 "invalid message format"},
		{"no result format",
		 [] {
			 const std::string whole = call3({0}, {arg("1"), arg("2")}, 0);

			 return whole.substr(0, whole.size() - 2);
		 }(),
		 ERRCODE_PROTOCOL_VIOLATION,
		 "insufficient data left in message"},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.name);
		CaughtError err;

		EXPECT_EQ(call(c.body, &err), "") << "no answer after an error";
		EXPECT_TRUE(err.raised);
		EXPECT_EQ(err.sqlerrcode, c.sqlerrcode);
		EXPECT_EQ(err.message, c.message);
	}
}

TEST_F(FastPathTest, FailedTransactionBlockRefusesTheCall)
{
	enter_session_state(SessionState::failed_block);

	StringInfoData msg;
	const std::string body = call3({0}, {arg("1"), arg("2")}, 0);

	initStringInfo(&msg);
	appendBinaryStringInfo(&msg, body.data(), static_cast<int>(body.size()));

	CaughtError err = catch_error([&] { (void) HandleFunctionRequest(&msg); });

	EXPECT_EQ(err.sqlerrcode, ERRCODE_IN_FAILED_SQL_TRANSACTION);
	EXPECT_EQ(err.message, "current transaction is aborted, commands ignored until end of transaction block");
	EXPECT_EQ(msg.cursor, 0) << "nothing of the message was read";
}

TEST_F(FastPathTest, CallsNeedUsageOnTheSchemaAndExecuteOnTheFunction)
{
	constexpr Oid kAlice = 16700;
	constexpr Oid kSuper = role_oid::bootstrap_superuser;
	const std::string body = call3({0}, {arg("1"), arg("2")}, 0);

	/* Alice may use the schema but not run int4pl; then she may not even use the schema. */
	vq_test_start_command();
	vq_test_catalog_add_role({kAlice, "alice"});
	vq_test_set_acl(SchemaByOid, relation_oid::vq_namespace, Anum_vq_namespace_nspacl,
					vq_test_acl({{kAlice, kSuper, ACL_USAGE}}), ObjectIdGetDatum(namespace_oid::vq_catalog));
	vq_test_set_acl(FunctionByOid, relation_oid::vq_proc, Anum_vq_proc_proacl, vq_test_acl({{kSuper, kSuper,
																							 ACL_EXECUTE}}),
					ObjectIdGetDatum(fn_oid::int4pl));
	vq_test_commit_command();

	CaughtError err;

	{
		VqTestAsRole alice(kAlice);

		EXPECT_EQ(call(body, &err), "");
	}
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
	EXPECT_EQ(err.message, "permission denied for function int4pl");

	vq_test_start_command();
	vq_test_set_acl(SchemaByOid, relation_oid::vq_namespace, Anum_vq_namespace_nspacl,
					vq_test_acl({{kSuper, kSuper, ACL_USAGE}}), ObjectIdGetDatum(namespace_oid::vq_catalog));
	vq_test_commit_command();
	{
		VqTestAsRole alice(kAlice);

		EXPECT_EQ(call(body, &err), "");
	}
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INSUFFICIENT_PRIVILEGE);
	EXPECT_EQ(err.message, "permission denied for schema vq_catalog") << "the schema is checked first";

	/* The superuser passes both checks. */
	EXPECT_EQ(call(body), "V"s + be32(9) + be32(1) + "3");
}

TEST_F(FastPathTest, OldProtocolBodyFromTheSocketIsHandledLikeAFramedOne)
{
	int			fds[2];

	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);

	Port	   *saved_port = MyProcPort;
	Port	   *port = palloc0_object<Port>();
	const std::string body = call2({arg(be32(20)), arg(be32(22))});

	port->client_socket = fds[0];
	MyProcPort = port;
	wq_init();
	ClientProtocolVersion = VQ_PROTOCOL(2, 0);
	ASSERT_EQ(write(fds[1], body.data(), body.size()), static_cast<ssize_t>(body.size()));

	StringInfoData msg;

	initStringInfo(&msg);
	EXPECT_EQ(GetOldFunctionMessage(&msg), 0);
	MyProcPort = saved_port;
	close(fds[0]);
	close(fds[1]);

	EXPECT_EQ(call(std::string(msg.data, msg.content_length)), "VG"s + be32(4) + be32(42) + "0");
}

std::vector<std::string> *log_lines = nullptr;

TEST_F(FastPathTest, StatementAndDurationLogLines)
{
	struct Case
	{
		int			log_statement_level;
		int			min_duration;
		bool		every_duration;
		std::vector<std::string> lines;	/* with the duration's digits replaced by "N" */
	} cases[] = {
		{3, 0, false, {"fastpath function call: \"int4pl\" (OID 177)", "duration: N ms"}},
		{0, 0, false, {"duration: N ms  fastpath function call: \"int4pl\" (OID 177)"}},
		{0, -1, false, {}},
		{0, 3600000, false, {}},
		{0, -1, true, {"duration: N ms"}},
		{0, 3600000, true, {"duration: N ms"}},
		{3, -1, false, {"fastpath function call: \"int4pl\" (OID 177)"}},
	};
	std::vector<std::string> lines;

	log_lines = &lines;
	emit_log_hook = [](ErrorData *edata) {
		if (edata->elevel == LOG && edata->message != nullptr)
			log_lines->push_back(edata->message);
	};
	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.log_statement_level) + " " + std::to_string(c.min_duration));
		lines.clear();
		log_statement = c.log_statement_level;
		log_min_duration_statement = c.min_duration;
		log_duration = c.every_duration;

		EXPECT_EQ(call(call3({0}, {arg("1"), arg("2")}, 0)), "V"s + be32(9) + be32(1) + "3");

		std::vector<std::string> masked;

		for (std::string line : lines)
		{
			const size_t at = line.find("duration: ");

			if (at != std::string::npos)
			{
				const size_t end = line.find(" ms", at);

				ASSERT_NE(end, std::string::npos);
				const std::string number = line.substr(at + 10, end - at - 10);

				EXPECT_TRUE(number.size() >= 5 && number[number.size() - 4] == '.') << number;
				line.replace(at + 10, end - at - 10, "N");
			}
			masked.push_back(line);
		}
		EXPECT_EQ(masked, c.lines);
	}
	emit_log_hook = nullptr;
	log_lines = nullptr;
}

/* The protocol-2 body read from the client's socket. */
class OldFunctionMessageTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
		saved_port_ = MyProcPort;
		port_ = palloc0_object<Port>();
		port_->client_socket = fds_[0];
		MyProcPort = port_;
		wq_init();
	}
	void TearDown() override
	{
		MyProcPort = saved_port_;
		close(fds_[0]);
		if (fds_[1] >= 0)
			close(fds_[1]);
		ContextTest::TearDown();
	}

	/* The client sends the bytes and closes its end. */
	void client_sends(const std::string &bytes)
	{
		ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
		close(fds_[1]);
		fds_[1] = -1;
	}

	int			fds_[2] = {-1, -1};
	Port	   *port_ = nullptr;
	Port	   *saved_port_ = nullptr;
};

TEST_F(OldFunctionMessageTest, BodyIsCopiedAsItCame)
{
	const std::string body = call2({arg(be32(2)), null_arg, arg("")});

	client_sends(body + "next message");

	StringInfoData buf;

	initStringInfo(&buf);
	ASSERT_EQ(GetOldFunctionMessage(&buf), 0);
	EXPECT_EQ(std::string(buf.data, buf.content_length), body);
}

TEST_F(OldFunctionMessageTest, EndOfInputAnywhereIsEof)
{
	const std::string body = call2({arg(be32(2)), arg(be32(3))});

	for (size_t cut : {size_t(1), size_t(2), size_t(5), size_t(10), body.size() - 1})
	{
		SCOPED_TRACE(cut);
		TearDown();
		SetUp();
		client_sends(body.substr(0, cut));

		StringInfoData buf;

		initStringInfo(&buf);
		EXPECT_EQ(GetOldFunctionMessage(&buf), EOF);
	}
}

TEST_F(OldFunctionMessageTest, LengthBelowMinusOneEndsTheSession)
{
	ScopedDeathTestStyle style("fast");

	client_sends(call2({arg(be32(2)), be32(-2)}));
	EXPECT_EXIT(
		{
			print_fatal_reports();
			StringInfoData buf;

			initStringInfo(&buf);
			(void) GetOldFunctionMessage(&buf);
			_exit(0);
		},
		::testing::ExitedWithCode(1), regex_quote("[08P01] invalid argument size -2 in function call message"));
}

}								/* namespace */
