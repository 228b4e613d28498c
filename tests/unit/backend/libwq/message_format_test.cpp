/*
 * message_format_test.cpp
 *	  Message writers and readers byte for byte: one table per family, with
 *	  the failures of the readers (each an ERROR with SQLSTATE 08P01, or an
 *	  internal error for an unsupported integer size), and the messages that
 *	  are queued at once.
 */
#include "vq_test.h"

#include "libwq/message_format.h"
#include "libwq/session_io.h"
#include "tcop/dest.h"
#include "vq_varlena.h"

#include <functional>
#include <string>

namespace
{

// Takes the length from the buffer instead of looking for a terminator, so zero bytes inside a
// message are compared too.
std::string
bytes_of(const StringInfoData &buf)
{
	return std::string(buf.data, static_cast<size_t>(buf.content_length));
}

class PqFormatTest : public ContextTest
{
};

TEST_F(PqFormatTest, Writers)
{
	// An expected value that holds zero bytes is built with an explicit length, since a plain
	// literal would end at the first zero. "\x07" and "abc" are separate literals because a, b and
	// c are hexadecimal digits and would be read as part of the escape.
	const struct
	{
		const char *name;
		// Integers narrower than their argument keep the low bytes: 0x141 is sent as 0x41, the
		// letter A, and 0x1ff as 0xff. Floats go out as their IEEE bits, high byte first: -2.5 is
		// -1.25 times 2, so sign 1, exponent 1024 and fraction .25 give c0 04 and six zero bytes.
		// The flag of wq_sendcountedtext decides whether the count includes its own four bytes: 7
		// or 3 for "abc".
		std::function<void(StringInfo)> write;
		std::string bytes;
	}			cases[] = {
		{"byte", [](StringInfo b) { wq_sendbyte(b, 0x141); }, "A"},
		{"bytes with a zero", [](StringInfo b) { wq_sendbytes(b, "a\0b", 3); }, std::string("a\0b", 3)},
		{"int of 4", [](StringInfo b) { wq_sendint(b, 0x01020304, 4); }, "\x01\x02\x03\x04"},
		{"int of 2", [](StringInfo b) { wq_sendint(b, 0x1234, 2); }, "\x12\x34"},
		{"int of 2, -1", [](StringInfo b) { wq_sendint(b, -1, 2); }, "\xff\xff"},
		{"int of 1 keeps the low byte", [](StringInfo b) { wq_sendint(b, 0x1ff, 1); }, "\xff"},
		{"int64 1", [](StringInfo b) { wq_sendint64(b, 1); }, std::string("\0\0\0\0\0\0\0\x01", 8)},
		{"int64 high word first", [](StringInfo b) { wq_sendint64(b, 0x0102030405060708LL); },
		 "\x01\x02\x03\x04\x05\x06\x07\x08"},
		{"int64 -2", [](StringInfo b) { wq_sendint64(b, -2); }, "\xff\xff\xff\xff\xff\xff\xff\xfe"},
		{"float4 1.0", [](StringInfo b) { wq_sendfloat4(b, 1.0f); }, std::string("\x3f\x80\0\0", 4)},
		{"float8 -2.5", [](StringInfo b) { wq_sendfloat8(b, -2.5); }, std::string("\xc0\x04\0\0\0\0\0\0", 8)},
		{"counted text counting itself", [](StringInfo b) { wq_sendcountedtext(b, "abc", 3, true); },
		 std::string("\0\0\0\x07" "abc", 7)},
		{"counted text", [](StringInfo b) { wq_sendcountedtext(b, "abc", 3, false); },
		 std::string("\0\0\0\x03" "abc", 7)},
		{"text: the given length only", [](StringInfo b) { wq_sendtext(b, "abcdef", 3); }, "abc"},
		{"string with its terminator", [](StringInfo b) { wq_sendstring(b, "abc"); }, std::string("abc\0", 4)},
		{"ASCII string", [](StringInfo b) { wq_send_ascii_string(b, "caf\xe9!"); }, std::string("caf?!\0", 6)},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		StringInfoData buf;

		initStringInfo(&buf);
		c.write(&buf);
		EXPECT_EQ(bytes_of(buf), c.bytes);
		pfree(buf.data);
	}

	StringInfoData buf;

	initStringInfo(&buf);
	// Size 3 is refused before anything is appended, which the length of 0 below confirms.
	CaughtError err = catch_error([&] { wq_sendint(&buf, 7, 3); });

	EXPECT_EQ(err.message, "unsupported integer size 3");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INTERNAL_ERROR);
	EXPECT_EQ(buf.content_length, 0);
	pfree(buf.data);
}

TEST_F(PqFormatTest, BinarySendValueCarriesItsTotalLength)
{
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendbytes(&buf, "xyz", 3);

	bytea	   *value = wq_endtypsend(&buf);

	// Four bytes of length header plus the three bytes of "xyz". The header counts itself, so the
	// payload is VARSIZE minus VARHDRSZ.
	EXPECT_EQ(VARSIZE(value), 7u);
	EXPECT_EQ(std::string(VARDATA(value), VARSIZE(value) - VARHDRSZ), "xyz");
	pfree(value);
}

/* A received body: the bytes given, terminated as the reader fills them. */
StringInfoData
received(const std::string &body)
{
	StringInfoData msg;

	initStringInfo(&msg);
	// The size is passed explicitly, so zero bytes in the body survive. The caller owns msg.data
	// and must free it.
	appendBinaryStringInfo(&msg, body.data(), static_cast<int>(body.size()));
	return msg;
}

TEST_F(PqFormatTest, Readers)
{
	// Each reader turns its result into text so that one table can hold integers, floats and
	// strings. A null error means the read must succeed and give `value`; otherwise `value` is
	// ignored.
	const struct
	{
		const char *name;
		std::string body;
		// Integers of 1, 2 and 4 bytes are read without sign, so ff ff ff fe is 4294967294. The
		// 8-byte integer is signed and made of a high and a low word: 1 and 2 give 4294967296 + 2
		// = 4294967298.
		std::function<std::string(StringInfo)> read;	/* the value as text */
		std::string value;		/* or */
		const char *error;
		int			cursor;		/* after a successful read */
	}			cases[] = {
		{"byte", "\xfe", [](StringInfo m) { return std::to_string(wq_getmsgbyte(m)); }, "254", nullptr, 1},
		{"byte of nothing", "", [](StringInfo m) { return std::to_string(wq_getmsgbyte(m)); }, "",
		 "no data left in message", 0},
		{"int of 1", "\x80", [](StringInfo m) { return std::to_string(wq_getmsgint(m, 1)); }, "128", nullptr, 1},
		{"int of 2 is unsigned", "\xff\xff", [](StringInfo m) { return std::to_string(wq_getmsgint(m, 2)); },
		 "65535", nullptr, 2},
		{"int of 4", "\xff\xff\xff\xfe", [](StringInfo m) { return std::to_string(wq_getmsgint(m, 4)); },
		 "4294967294", nullptr, 4},
		{"int of 4 from 3 bytes", "\x01\x02\x03", [](StringInfo m) { return std::to_string(wq_getmsgint(m, 4)); },
		 "", "insufficient data left in message", 0},
		{"int64", std::string("\0\0\0\x01\0\0\0\x02", 8),
		 [](StringInfo m) { return std::to_string(wq_getmsgint64(m)); }, "4294967298", nullptr, 8},
		{"int64 negative", "\xff\xff\xff\xff\xff\xff\xff\xfe",
		 [](StringInfo m) { return std::to_string(wq_getmsgint64(m)); }, "-2", nullptr, 8},
		{"int64 from 7 bytes", std::string(7, '\0'), [](StringInfo m) { return std::to_string(wq_getmsgint64(m)); },
		 "", "insufficient data left in message", 4},	/* the high word was read */
		{"float4", std::string("\x3f\x80\0\0", 4), [](StringInfo m) { return std::to_string(wq_getmsgfloat4(m)); },
		 "1.000000", nullptr, 4},
		{"float8", std::string("\xc0\x04\0\0\0\0\0\0", 8),
		 [](StringInfo m) { return std::to_string(wq_getmsgfloat8(m)); }, "-2.500000", nullptr, 8},
		{"float4 from 2 bytes", "\x3f\x80", [](StringInfo m) { return std::to_string(wq_getmsgfloat4(m)); },
		 "", "insufficient data left in message", 0},
		{"bytes", "abcd", [](StringInfo m) { return std::string(wq_getmsgbytes(m, 3), 3); }, "abc", nullptr, 3},
		{"bytes, all that is left", "abcd", [](StringInfo m) { return std::string(wq_getmsgbytes(m, 4), 4); },
		 "abcd", nullptr, 4},
		{"bytes, one more than left", "abcd", [](StringInfo m) { return std::string(wq_getmsgbytes(m, 5), 5); },
		 "", "insufficient data left in message", 0},
		{"bytes, a negative count", "abcd", [](StringInfo m) { return std::string(wq_getmsgbytes(m, -1), 1); },
		 "", "insufficient data left in message", 0},
		{"copied bytes", "wxyz", [](StringInfo m) {
			 // The copy adds no terminator, hence the explicit length when the string is built.
			 char		out[2];

			 wq_copymsgbytes(m, out, 2);
			 return std::string(out, 2); }, "wx", nullptr, 2},
		{"text", "abcde", [](StringInfo m) {
			 int		n = 0;
			 char	   *t = wq_getmsgtext(m, 4, &n);

			 // The body goes on with "e" after the four bytes asked for, so a zero at t[4] shows
			 // that the returned text has its own terminator.
			 return std::to_string(n) + ":" + std::string(t, 4) + (t[4] == '\0' ? "|" : "?"); },
		 "4:abcd|", nullptr, 4},
		{"string ending at the end", std::string("ab\0", 3),
		 [](StringInfo m) { return std::string(wq_getmsgstring(m)); }, "ab", nullptr, 3},
		{"string without its terminator", "ab", [](StringInfo m) { return std::string(wq_getmsgstring(m)); },
		 "", "invalid string in message", 0},
		{"string of nothing", "", [](StringInfo m) { return std::string(wq_getmsgstring(m)); },
		 "", "invalid string in message", 0},
		{"whole message consumed", "ab", [](StringInfo m) {
			 (void) wq_getmsgbytes(m, 2);
			 // Passes because the cursor stands at the end of the two-byte body.
			 wq_getmsgend(m);
			 return std::string("end"); }, "end", nullptr, 2},
		{"one byte left over", "abc", [](StringInfo m) {
			 (void) wq_getmsgbytes(m, 2);
			 // One byte is still unread, so this raises the error and the return below is not
			 // reached.
			 wq_getmsgend(m);
			 return std::string("end"); }, "", "invalid message format", 2},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		StringInfoData msg = received(c.body);
		std::string value;
		// When a reader raises an error, the assignment never happens and `value` stays empty.
		CaughtError err = catch_error([&] { value = c.read(&msg); });

		if (c.error == nullptr)
		{
			EXPECT_FALSE(err.raised) << err.message;
			EXPECT_EQ(value, c.value);
		}
		else
		{
			EXPECT_EQ(err.message, c.error);
			EXPECT_EQ(err.sqlerrcode, ERRCODE_PROTOCOL_VIOLATION);
		}
		// Checked after failures too. A refused read leaves the cursor where it stood, which is 0
		// in most rows. The 8-byte integer from 7 bytes has already consumed its first four, and
		// the leftover-byte case has read two before the end check fails.
		EXPECT_EQ(msg.cursor, c.cursor);
		pfree(msg.data);
	}

	StringInfoData msg = received("abcd");
	// Four bytes are available, so it is the size 3 itself that is refused, as an internal error
	// and not a protocol violation, and the cursor does not move.
	CaughtError err = catch_error([&] { (void) wq_getmsgint(&msg, 3); });

	EXPECT_EQ(err.message, "unsupported integer size 3");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INTERNAL_ERROR);
	EXPECT_EQ(msg.cursor, 0);
	pfree(msg.data);
}

/* Builders that queue: framed in the send buffer of a process without a client socket. */
TEST_F(PqFormatTest, QueuedMessages)
{
	const ProtocolVersion saved = ClientProtocolVersion;

	ClientProtocolVersion = VQ_PROTOCOL(3, 0);
	// Drops what may have been queued before, so that the captured output starts with this test's
	// first message.
	wq_discard_captured_output();

	StringInfoData buf;

	wq_beginmessage(&buf, 'T');
	wq_sendint(&buf, 2, 2);
	wq_sendstring(&buf, "id");
	wq_endmessage(&buf);
	EXPECT_EQ(buf.data, nullptr) << "the body is freed";
	wq_puttextmessage('N', "hi");
	wq_putemptymessage('I');

	WqCapturedOutput out = wq_captured_output();

	EXPECT_EQ(std::string(out.data, out.length),
			  std::string("T\0\0\0\x09\0\x02id\0" "N\0\0\0\x07hi\0" "I\0\0\0\x04", 23));
	wq_discard_captured_output();
	ClientProtocolVersion = saved;
}

}								/* namespace */
