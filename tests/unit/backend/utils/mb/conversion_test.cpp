/*
 * conversion_test.cpp
 *	  Client and server encodings: the client-encoding cache, conversion to
 *	  and from the database encoding through conversion procedures, the
 *	  SQL_ASCII database, and conversions that do not exist.
 */
#include "vq_test.h"
#include "vq_test_cluster.h"
#include "vq_test_death.h"
#include "vq_test_xact.h"

#include "access/xact.h"
#include "catalog/namespace.h"
#include "fmgr.h"
#include "libwq/message_format.h"
#include "libwq/session_io.h"
#include "mb/vq_wchar.h"
#include "port/vq_strings.h"
#include "tcop/dest.h"
#include "utils/fmgroids.h"
#include "utils/syscache.h"

#include <string>

namespace
{

/*
 * A session of a copy of the cluster in a UTF8 database, whose conversion
 * catalog holds the conversions of a new cluster: every encoding to and
 * from UTF8, through the conversion plug-in.
 */
class Conversion : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		if (HasFatalFailure())
			return;
		CurrentResourceOwner = owner_;
		SetDatabaseEncoding(VQ_UTF8);

		static bool started = false;

		if (!started)
		{
			InitializeClientEncoding();
			started = true;
		}
		vq_test_start_command();
	}
	void TearDown() override
	{
		vq_test_leave_transaction();
		(void) SetClientEncoding(VQ_UTF8);
		SetDatabaseEncoding(VQ_SQL_ASCII);	/* the process default, for the suites that follow */
		VqClusterSessionTest::TearDown();
	}
};

/* vq_convert_bytes as a string. */
std::string
convert(const char *s, int len, const char *from, const char *to)
{
	int			n = -1;
	char	   *out = vq_convert_bytes(s, len, from, to, &n);

	EXPECT_EQ(out[n], '\0');
	return std::string(out, n);
}

}							/* namespace */

TEST_F(Conversion, ClientEncodingCache)
{
	EXPECT_EQ(PrepareClientEncoding(VQ_SJIS), 0);
	EXPECT_EQ(SetClientEncoding(VQ_SJIS), 0);
	EXPECT_EQ(vq_get_client_encoding(), VQ_SJIS);
	EXPECT_STREQ(vq_get_client_encoding_name(), "SJIS");

	/*
	 * Outside a transaction (an aborted one) the cached pair still serves,
	 * and a pair with procedures that was never prepared is refused.  The
	 * cache lasts as long as the process, so the refused pair is one that
	 * no test of this program prepares: it is uncached whatever ran before,
	 * this test included.
	 */
	ASSERT_EQ(FindDefaultConversionProc(VQ_EUC_KR, VQ_UTF8), fn_oid::local_to_utf8);
	ASSERT_EQ(FindDefaultConversionProc(VQ_UTF8, VQ_EUC_KR), fn_oid::utf8_to_local);
	vq_test_commit_command();
	EXPECT_EQ(PrepareClientEncoding(VQ_SJIS), 0);
	EXPECT_EQ(SetClientEncoding(VQ_SJIS), 0);
	EXPECT_EQ(PrepareClientEncoding(VQ_EUC_KR), -1);
	EXPECT_EQ(SetClientEncoding(VQ_EUC_KR), -1);
	EXPECT_EQ(vq_get_client_encoding(), VQ_SJIS);

	/* No procedure for the pair: the cluster converts LATIN2 to and from UTF8 only. */
	vq_test_start_command();
	SetDatabaseEncoding(VQ_LATIN2);
	EXPECT_EQ(PrepareClientEncoding(VQ_KOI8R), -1);
	SetDatabaseEncoding(VQ_UTF8);
	EXPECT_EQ(PrepareClientEncoding(42), -1);
	EXPECT_EQ(SetClientEncoding(-1), -1);

	/* The same encoding, and SQL_ASCII, need no procedures. */
	EXPECT_EQ(PrepareClientEncoding(VQ_UTF8), 0);
	EXPECT_EQ(SetClientEncoding(VQ_SQL_ASCII), 0);
	EXPECT_EQ(vq_get_client_encoding(), VQ_SQL_ASCII);

	/* Repeated prepares for one pair, then one set: it still works after. */
	EXPECT_EQ(PrepareClientEncoding(VQ_LATIN1), 0);
	EXPECT_EQ(PrepareClientEncoding(VQ_LATIN1), 0);
	EXPECT_EQ(SetClientEncoding(VQ_LATIN1), 0);
	EXPECT_EQ(SetClientEncoding(VQ_LATIN1), 0);
}

TEST_F(Conversion, ClientBoundary)
{
	ASSERT_EQ(PrepareClientEncoding(VQ_LATIN1), 0);
	ASSERT_EQ(SetClientEncoding(VQ_LATIN1), 0);

	char	   *in = vq_client_to_server("caf\xe9", 4);

	EXPECT_STREQ(in, "caf\xc3\xa9");

	char	   *out = vq_server_to_client("\xc3\xa9t\xc3\xa9", 5);

	EXPECT_STREQ(out, "\xe9t\xe9");

	/* Untranslatable text is an error, never passed on. */
	CaughtError err = catch_error([] { (void) vq_server_to_client("\xe2\x82\xac", 3); });

	EXPECT_EQ(err.sqlerrcode, ERRCODE_UNTRANSLATABLE_CHARACTER);

	/* Text already in the database encoding is only verified. */
	const char *utf = "\xc3\xa9";

	EXPECT_EQ(vq_any_to_server(utf, 2, VQ_UTF8), utf);
	err = catch_error([] { (void) vq_any_to_server("\xc3", 1, VQ_UTF8); });
	EXPECT_EQ(err.message, "invalid byte sequence for encoding \"UTF8\": 0xc3");
	err = catch_error([] { (void) vq_any_to_server("\xc3", 1, VQ_SQL_ASCII); });
	EXPECT_EQ(err.sqlerrcode, ERRCODE_CHARACTER_NOT_IN_REPERTOIRE);

	/* Empty input is returned as it is. */
	EXPECT_EQ(vq_any_to_server(utf, 0, VQ_LATIN1), utf);
	EXPECT_EQ(vq_server_to_any(utf, 2, VQ_UTF8), utf);
	EXPECT_EQ(vq_server_to_any(utf, 2, VQ_SQL_ASCII), utf);
}

TEST_F(Conversion, MessageTextInTheClientEncoding)
{
	ASSERT_EQ(PrepareClientEncoding(VQ_LATIN1), 0);
	ASSERT_EQ(SetClientEncoding(VQ_LATIN1), 0);

	/* Strings and texts of a message are converted; ASCII passes as it is. */
	StringInfoData buf;

	wq_beginmessage(&buf, 'T');
	wq_sendstring(&buf, "caf\xc3\xa9");
	wq_sendstring(&buf, "abc");
	wq_sendtext(&buf, "\xc3\xa9t\xc3\xa9!", 5);	/* the first five bytes only */
	EXPECT_EQ(std::string(buf.data, buf.content_length), std::string("caf\xe9\0abc\0\xe9t\xe9", 12));

	CaughtError err = catch_error([&] { wq_sendstring(&buf, "\xe2\x82\xac"); });

	EXPECT_EQ(err.sqlerrcode, ERRCODE_UNTRANSLATABLE_CHARACTER);
	EXPECT_EQ(buf.content_length, 12) << "nothing of an untranslatable string is appended";
	pfree(buf.data);

	/* The fields of a report to the client go through the same conversion. */
	DestKind	saved_dest = whereToSendOutput;
	ProtocolVersion saved_protocol = ClientProtocolVersion;

	whereToSendOutput = DestRemote;
	ClientProtocolVersion = VQ_PROTOCOL(3, 0);
	wq_discard_captured_output();
	ereport(NOTICE, (errmsg("caf\xc3\xa9"), errhint("\xc3\xa9t\xc3\xa9")));
	whereToSendOutput = saved_dest;
	ClientProtocolVersion = saved_protocol;

	WqCapturedOutput out = wq_captured_output();
	std::string sent(out.data != nullptr ? out.data : "", out.length);

	wq_discard_captured_output();
	EXPECT_NE(sent.find(std::string("Mcaf\xe9\0", 6)), std::string::npos);
	EXPECT_NE(sent.find(std::string("H\xe9t\xe9\0", 5)), std::string::npos);
	EXPECT_EQ(sent.find("\xc3"), std::string::npos) << "no byte of the server's encoding";
}

TEST_F(Conversion, ConversionsThatDoNotExist)
{
	/*
	 * Into the database encoding: an error, not the bytes under the wrong
	 * name.  The cluster converts between UTF8 and each other encoding
	 * only.
	 */
	SetDatabaseEncoding(VQ_LATIN2);

	CaughtError err = catch_error([] { (void) vq_any_to_server("\xe9", 1, VQ_KOI8R); });

	SetDatabaseEncoding(VQ_UTF8);
	EXPECT_EQ(err.message, "conversion between KOI8R and LATIN2 is not supported");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);

	int			n;

	err = catch_error([&] { (void) vq_convert_bytes("\xe9", 1, "LATIN2", "KOI8R", &n); });
	EXPECT_EQ(err.message, "conversion between LATIN2 and KOI8R is not supported");

	/* Outside a transaction no procedure can be found either. */
	vq_test_commit_command();
	err = catch_error([&] { (void) vq_convert_bytes("\xe9", 1, "LATIN1", "UTF8", &n); });
	EXPECT_EQ(err.message, "conversion between LATIN1 and UTF8 is not supported");
	vq_test_start_command();

	/* The general routine logs and hands back its input. */
	unsigned char text[] = "abc\xe9";

	testing::internal::CaptureStderr();
	EXPECT_EQ(vq_do_encoding_conversion(text, 4, VQ_LATIN2, VQ_KOI8R), text);

	std::string log = testing::internal::GetCapturedStderr();

	EXPECT_NE(log.find("default conversion function for encoding \"LATIN2\" to \"KOI8R\" does not exist"),
			  std::string::npos) << log;

	/* Too long for any conversion. */
	err = catch_error([&] { (void) vq_do_encoding_conversion(text, 268435455, VQ_LATIN1, VQ_UTF8); });
	EXPECT_EQ(err.message, "out of memory");
	EXPECT_EQ(err.detail, "String of 268435455 bytes is too long for encoding conversion.");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_PROGRAM_LIMIT_EXCEEDED);
}

TEST_F(Conversion, SqlConversionFunctions)
{
	int			n = -1;

	/* Empty input needs no procedure (there is none from LATIN2 to KOI8R). */
	EXPECT_EQ(convert("", 0, "LATIN2", "KOI8R"), "");
	EXPECT_EQ(convert("caf\xe9", 4, "latin-1", "utf8"), "caf\xc3\xa9");
	EXPECT_EQ(convert("caf\xc3\xa9", 5, "UTF8", "LATIN1"), "caf\xe9");
	EXPECT_EQ(convert("abc", 3, "UTF8", "UTF8"), "abc");

	CaughtError err = catch_error([&] { (void) vq_convert_bytes("a", 1, "nope", "UTF8", &n); });

	EXPECT_EQ(err.message, "invalid source encoding name \"nope\"");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
	err = catch_error([&] { (void) vq_convert_bytes("a", 1, "UTF8", "nope", &n); });
	EXPECT_EQ(err.message, "invalid destination encoding name \"nope\"");
	err = catch_error([&] { (void) vq_convert_bytes("\xc3", 1, "UTF8", "LATIN1", &n); });
	EXPECT_EQ(err.message, "invalid byte sequence for encoding \"UTF8\": 0xc3");

	EXPECT_EQ(vq_length_in_encoding("\xc3\xa9x", 3, "UTF8"), 2);
	EXPECT_EQ(vq_length_in_encoding("\xc3\xa9x", 3, "LATIN1"), 3);
	err = catch_error([] { (void) vq_length_in_encoding("x", 1, "nope"); });
	EXPECT_EQ(err.message, "invalid encoding name \"nope\"");
}

TEST_F(Conversion, SqlAsciiDatabase)
{
	SetDatabaseEncoding(VQ_SQL_ASCII);

	/* A server encoding is verified; others must be plain ASCII. */
	const char *latin = "caf\xe9";

	EXPECT_EQ(vq_any_to_server(latin, 4, VQ_LATIN1), latin);

	CaughtError err = catch_error([] { (void) vq_any_to_server("ab\x82\xa0", 4, VQ_SJIS); });

	EXPECT_EQ(err.message, "invalid byte value for encoding \"SQL_ASCII\": 0x82");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_CHARACTER_NOT_IN_REPERTOIRE);
	EXPECT_STREQ(vq_any_to_server("plain", 5, VQ_SJIS), "plain");
	EXPECT_EQ(vq_server_to_any(latin, 4, VQ_UTF8), latin);
	EXPECT_EQ(PrepareClientEncoding(VQ_SJIS), 0);
	SetDatabaseEncoding(VQ_UTF8);
}

TEST(ClientEncodingStart, UnsupportedPendingEncodingIsFatal)
{
	/* A fresh process: start-up must not have completed in it yet. */
	ScopedDeathTestStyle death_style("threadsafe");
	EXPECT_EXIT(
		{
			SetDatabaseEncoding(VQ_UTF8);
			(void) SetClientEncoding(VQ_KOI8U);	/* only remembered */
			InitializeClientEncoding();
			_exit(0);
		},
		testing::ExitedWithCode(1), "conversion between KOI8U and UTF8 is not supported");
}

namespace
{

Datum
bytes_datum(const std::string &s)
{
	auto	   *v = static_cast<struct varlena *>(palloc(s.size() + VARHDRSZ));

	SET_VARSIZE(v, s.size() + VARHDRSZ);
	memcpy(VARDATA(v), s.data(), s.size());
	return PointerGetDatum(v);
}

std::string
datum_bytes(Datum d)
{
	auto	   *v = reinterpret_cast<struct varlena *>(DatumGetPointer(d));

	return std::string(VARDATA(v), VARSIZE(v) - VARHDRSZ);
}

}							/* namespace */

TEST_F(Conversion, SqlCallableFunctions)
{
	char		latin1[NAMEDATALEN] = "LATIN1";
	char		utf8[NAMEDATALEN] = "utf-8";

	EXPECT_EQ(datum_bytes(OidFunctionCall3Coll(fn_oid::vq_convert, InvalidOid, bytes_datum("caf\xe9"),
											   PointerGetDatum(latin1), PointerGetDatum(utf8))),
			  "caf\xc3\xa9");
	EXPECT_EQ(datum_bytes(OidFunctionCall2Coll(fn_oid::vq_convert_to, InvalidOid,
											   bytes_datum("\xc3\xa9"), PointerGetDatum(latin1))),
			  "\xe9");
	EXPECT_EQ(datum_bytes(OidFunctionCall2Coll(fn_oid::vq_convert_from, InvalidOid,
											   bytes_datum("\xe9"), PointerGetDatum(latin1))),
			  "\xc3\xa9");
	EXPECT_EQ(DatumGetInt32(OidFunctionCall2Coll(fn_oid::length_in_encoding, InvalidOid,
												 bytes_datum("\xc3\xa9z"), PointerGetDatum(utf8))), 2);
	EXPECT_EQ(DatumGetInt32(OidFunctionCall1Coll(fn_oid::VQ_char_to_encoding, InvalidOid,
												 PointerGetDatum(utf8))), VQ_UTF8);

	/* Encoding names as name values: 64 bytes, zero-filled after the name. */
	ASSERT_EQ(PrepareClientEncoding(VQ_LATIN1), 0);
	ASSERT_EQ(SetClientEncoding(VQ_LATIN1), 0);

	auto		name_value = [](Datum d) {
		const char *name = static_cast<const char *>(DatumGetPointer(d));

		EXPECT_EQ(std::string(name + strlen(name), NAMEDATALEN - strlen(name)),
				  std::string(NAMEDATALEN - strlen(name), '\0'));
		return std::string(name);
	};
	const struct
	{
		int			encoding;
		const char *name;
	}			names[] = {{VQ_UTF8, "UTF8"}, {VQ_SQL_ASCII, "SQL_ASCII"}, {42, ""}, {-1, ""}};

	for (const auto &c : names)
		EXPECT_EQ(name_value(OidFunctionCall1Coll(fn_oid::VQ_encoding_to_char, InvalidOid,
												  Int32GetDatum(c.encoding))), c.name)
			<< c.encoding;
	EXPECT_EQ(name_value(OidFunctionCall0Coll(fn_oid::getdatabaseencoding, InvalidOid)), "UTF8");
	EXPECT_EQ(name_value(OidFunctionCall0Coll(fn_oid::vq_client_encoding, InvalidOid)), "LATIN1");

	/* The maximum length of an identifier outside the table is null. */
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;

	fmgr_info(fn_oid::vq_encoding_max_length_sql, &flinfo);
	for (const auto &[encoding, expected] : {std::pair{6, 4}, std::pair{42, -1}})
	{
		InitFunctionCallFrame(&frame, &flinfo, 1, InvalidOid, nullptr, nullptr);
		frame.arg[0] = Int32GetDatum(encoding);
		frame.argnull[0] = false;

		Datum		d = FunctionCallInvoke(&frame);

		EXPECT_EQ(frame.isnull, expected < 0) << encoding;
		if (expected >= 0)
		{
			EXPECT_EQ(DatumGetInt32(d), expected);
		}
	}
}
