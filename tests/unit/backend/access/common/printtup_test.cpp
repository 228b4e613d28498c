/*
 * Tests of the row printer: the bytes of the row description and data rows
 * under protocols 3 and 2 (text and binary), read back from the session's
 * send buffer, and the debug receiver's lines.
 */
#include "vq_test_cluster.h"
#include "tuple_test_support.h"

#include <functional>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "access/printtup.h"
#include "catalog/vq_type_oids.h"
#include "executor/tupleslot.h"
#include "libwq/session_io.h"
#include "miscadmin.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/print.h"
#include "utils/inval.h"
#include "utils/syscache.h"
#include "tcop/dest.h"

using namespace tuple_test;

namespace
{

class PrintTupTest : public VqCatalogContextTest
{
protected:
	void SetUp() override
	{
		VqCatalogContextTest::SetUp();
		saved_protocol_ = ClientProtocolVersion;
		wq_discard_captured_output();
	}
	void TearDown() override
	{
		wq_discard_captured_output();
		ClientProtocolVersion = saved_protocol_;
		VqCatalogContextTest::TearDown();
	}

	/* A portal as the session would pass it. */
	Portal make_portal(const char *name, int16 *formats, List *statements = NIL)
	{
		Portal		portal = palloc0_object<PortalData>();

		portal->name = name;
		portal->formats = formats;
		portal->statements = statements;
		portal->strategy = STRATEGY_SINGLE_SELECT;
		return portal;
	}

	/* Runs a receiver over the rows and returns everything it queued. */
	std::string run(ProtocolVersion proto, DestKind dest, Portal portal, TupleDesc desc,
					const std::vector<std::vector<Datum>> &rows, const std::vector<std::vector<bool>> &nulls)
	{
		ClientProtocolVersion = proto;

		DestReceiver *receiver = printtup_create_DR(dest);
		TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);

		SetRemoteDestReceiverParams(receiver, portal);
		receiver->begin_rows(receiver, 1, desc);
		for (size_t r = 0; r < rows.size(); r++)
		{
			ExecClearTuple(slot);
			for (int i = 0; i < desc->natts; i++)
			{
				slot->values[i] = rows[r][i];
				slot->nulls[i] = nulls[r][i];
			}
			ExecStoreVirtualTuple(slot);
			receiver->accept_row(slot, receiver);
		}
		receiver->end_rows(receiver);
		receiver->destroy(receiver);
		ExecDropSingleTupleTableSlot(slot);

		WqCapturedOutput out = wq_captured_output();

		return std::string(out.data, out.length);
	}

	ProtocolVersion saved_protocol_ = 0;
};

/* Bytes written as a string, with helpers for integers in network order. */
std::string
be(uint32 v, int width)
{
	std::string s;

	for (int i = width - 1; i >= 0; i--)
		s += static_cast<char>((v >> (8 * i)) & 0xFF);
	return s;
}

std::string
cstr(const char *s)
{
	return std::string(s, strlen(s) + 1);
}

/* The standard row of these tests: 1::int4 AS a, NULL::text AS b, ''::text AS c. */
TupleDesc
abc_desc()
{
	TupleDesc	desc = make_desc({type_oid::int4, type_oid::text, type_oid::text});

	strcpy(desc->attrs[0]->attname, "a");
	strcpy(desc->attrs[1]->attname, "b");
	strcpy(desc->attrs[2]->attname, "c");
	return desc;
}

std::vector<Datum>
abc_values()
{
	return {Int32GetDatum(1), 0, text_value("")};
}

}								/* namespace */

TEST_F(PrintTupTest, Protocol3RowDescriptionAndDataRow)
{
	std::string out = run(VQ_PROTOCOL(3, 0), DestRemote, make_portal("", nullptr), abc_desc(), {abc_values()},
						  {{false, true, false}});

	auto		column = [](const char *name, uint32 type, int len) {
		return cstr(name) + be(0, 4) + be(0, 2) + be(type, 4) + be(static_cast<uint32>(len), 2) + be(0xFFFFFFFF, 4) +
			be(0, 2);
	};
	std::string tbody = be(3, 2) + column("a", 23, 4) + column("b", 25, -1) + column("c", 25, -1);
	std::string dbody = be(3, 2) + be(1, 4) + "1" + be(0xFFFFFFFF, 4) + be(0, 4);
	std::string expected = "T" + be(static_cast<uint32>(tbody.size() + 4), 4) + tbody + "D" +
		be(static_cast<uint32>(dbody.size() + 4), 4) + dbody;

	EXPECT_EQ(out, expected);
}

TEST_F(PrintTupTest, Protocol3WithTargetListFormatsAndExecute)
{
	/* the origin of each column is the next entry that is not junk */
	Query	   *query = makeNode(Query);
	TargetEntry *junk = makeNode(TargetEntry);
	TargetEntry *te = makeNode(TargetEntry);

	junk->resjunk = true;
	junk->resorigtbl = 99;
	te->resorigtbl = 1259;
	te->resorigcol = 2;
	query->commandType = CMD_SELECT;
	query->canSetTag = true;
	query->targetList = lappend(lappend(NIL, junk), te);

	int16		formats[3] = {1, 0, 1};
	TupleDesc	desc = abc_desc();
	std::string out = run(VQ_PROTOCOL(3, 0), DestRemote, make_portal("p", formats, lappend(NIL, query)), desc,
						  {abc_values()}, {{false, true, false}});
	std::string colA = cstr("a") + be(1259, 4) + be(2, 2) + be(23, 4) + be(4, 2) + be(0xFFFFFFFF, 4) + be(1, 2);
	std::string colB = cstr("b") + be(0, 4) + be(0, 2) + be(25, 4) + be(0xFFFF, 2) + be(0xFFFFFFFF, 4) + be(0, 2);

	ASSERT_GT(out.size(), 5u);
	EXPECT_EQ(out.substr(7, colA.size()), colA);
	EXPECT_EQ(out.substr(7 + colA.size(), colB.size()), colB);

	/* binary columns carry the send function's bytes */
	std::string drow = be(3, 2) + be(4, 4) + be(1, 4) + be(0xFFFFFFFF, 4) + be(0, 4);

	EXPECT_EQ(out.substr(out.size() - drow.size()), drow);

	/* an Execute sends no row description */
	wq_discard_captured_output();
	out = run(VQ_PROTOCOL(3, 0), DestRemoteExecute, make_portal("", nullptr), desc, {abc_values()},
			  {{false, true, false}});
	EXPECT_EQ(out[0], 'D');
}

TEST_F(PrintTupTest, Protocol2TextAndBinaryRows)
{
	std::string out = run(VQ_PROTOCOL(2, 0), DestRemote, make_portal("", nullptr), abc_desc(), {abc_values()},
						  {{false, true, false}});
	auto		column = [](const char *name, uint32 type, int len) {
		return cstr(name) + be(type, 4) + be(static_cast<uint32>(len), 2) + be(0xFFFFFFFF, 4);
	};
	std::string expected = "P" + cstr("blank") + "T" + be(3, 2) + column("a", 23, 4) + column("b", 25, -1) +
		column("c", 25, -1) + "D" + std::string(1, static_cast<char>(0xA0)) + be(5, 4) + "1" + be(4, 4);

	EXPECT_EQ(out, expected);

	/* format codes {1, 0}: every column in binary, lengths not counting themselves */
	wq_discard_captured_output();

	int16		formats[3] = {1, 0, 0};

	out = run(VQ_PROTOCOL(2, 0), DestRemoteExecute, make_portal("cur", formats), abc_desc(), {abc_values()},
			  {{false, true, false}});
	EXPECT_EQ(out, "P" + cstr("cur") + "B" + std::string(1, static_cast<char>(0xA0)) + be(4, 4) + be(1, 4) + be(0, 4));
}

TEST_F(PrintTupTest, RowsOfEveryLengthInTurnCarryOnlyTheirOwnBytes)
{
	/* one buffer serves the rows: a short row after a long one (past the kept size) must not see its bytes */
	const std::vector<std::string> values = {"short", std::string(100000, 'y'), "", "z", std::string(3000, 'w')};
	const struct
	{
		ProtocolVersion proto;
		std::string start;
		std::function<std::string(const std::string &)> row;
	}			cases[] = {
		{VQ_PROTOCOL(3, 0), "", [](const std::string &v) {
			 std::string body = be(1, 2) + be(static_cast<uint32>(v.size()), 4) + v;

			 return "D" + be(static_cast<uint32>(body.size() + 4), 4) + body;
		 }},
		{VQ_PROTOCOL(2, 0), "P" + cstr("x"), [](const std::string &v) {
			 return "D" + std::string(1, static_cast<char>(0x80)) + be(static_cast<uint32>(v.size() + 4), 4) + v;
		 }},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(VQ_PROTOCOL_MAJOR(c.proto));
		wq_discard_captured_output();

		std::vector<std::vector<Datum>> rows;
		std::vector<std::vector<bool>> nulls;
		std::string expected = c.start;

		for (const std::string &v : values)
		{
			rows.push_back({text_value(v.c_str())});
			nulls.push_back({false});
			expected += c.row(v);
		}
		EXPECT_EQ(run(c.proto, DestRemoteExecute, make_portal("x", nullptr), make_desc({type_oid::text}), rows, nulls),
				  expected);
	}
}

TEST_F(PrintTupTest, Protocol2BitmapOfNineColumns)
{
	TupleDesc	desc = make_desc(std::vector<Oid>(9, type_oid::int4));
	std::vector<Datum> row(9, Int32GetDatum(7));
	std::vector<bool> nulls(9, false);

	nulls[1] = true;

	std::string out = run(VQ_PROTOCOL(2, 0), DestRemoteExecute, make_portal("x", nullptr), desc, {row}, {nulls});
	size_t		d = out.find('D', 3);

	ASSERT_NE(d, std::string::npos);
	EXPECT_EQ(static_cast<uint8>(out[d + 1]), 0xBF);
	EXPECT_EQ(static_cast<uint8>(out[d + 2]), 0x80) << "the second byte uses only its top bit";
	EXPECT_EQ(out.size(), d + 3 + 8 * (4 + 1));
}

TEST_F(PrintTupTest, UnsupportedFormatCodeFailsAtTheFirstRow)
{
	int16		formats[3] = {0, 2, 0};
	CaughtError err = catch_error([&] {
		run(VQ_PROTOCOL(3, 0), DestRemoteExecute, make_portal("", formats), abc_desc(), {abc_values()},
			{{false, true, false}});
	});

	EXPECT_EQ(err.message, "unsupported format code: 2");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INVALID_PARAMETER_VALUE);
}

/* A cancel pending while a row is made stops it before any of it is sent. */
TEST_F(PrintTupTest, ACancelStopsARowBeforeAnyOfItIsSent)
{
	CaughtError err;

	InterruptPending = true;
	QueryCancelPending = true;
	err = catch_error([&] {
		run(VQ_PROTOCOL(3, 0), DestRemoteExecute, make_portal("", nullptr), abc_desc(), {abc_values()},
			{{false, true, false}});
	});
	InterruptPending = false;
	QueryCancelPending = false;

	EXPECT_EQ(err.message, "canceling statement due to user request");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_QUERY_CANCELED);

	WqCapturedOutput out = wq_captured_output();

	EXPECT_EQ(out.length, 0u);
}

TEST_F(PrintTupTest, DebugReceiverAndPrintSlot)
{
	TupleDesc	desc = abc_desc();
	TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
	std::vector<Datum> values = abc_values();
	bool		isnull[3] = {false, true, false};

	::testing::internal::CaptureStdout();
	debugStartup(nullptr, 1, desc);
	ExecStoreTuple(heap_form_tuple(desc, values.data(), isnull), slot, 0, true);
	debugtup(slot, nullptr);
	print_slot(slot);
	ExecClearTuple(slot);
	print_slot(slot);
	print_slot(nullptr);

	TupleTableSlot *bare = MakeSingleTupleTableSlot(nullptr);

	bare->is_empty = false;
	print_slot(bare);

	std::string out = ::testing::internal::GetCapturedStdout();
	const std::string a = "\t 1: a\t(typeid = 23, len = 4, typmod = -1, byval = t)\n";
	const std::string b = "\t 2: b\t(typeid = 25, len = -1, typmod = -1, byval = f)\n";
	const std::string c = "\t 3: c\t(typeid = 25, len = -1, typmod = -1, byval = f)\n";
	const std::string row = "\t 1: a = \"1\"\t(typeid = 23, len = 4, typmod = -1, byval = t)\n"
		"\t 3: c = \"\"\t(typeid = 25, len = -1, typmod = -1, byval = f)\n\t----\n";

	EXPECT_EQ(out, a + b + c + "\t----\n" + row + row + "tuple is null.\ntuple is null.\nno tuple descriptor.\n");
}

/*
 * Standard output is unbuffered in the server, so every write of the debug
 * receiver is one write(2): a child prints through the receiver into a
 * packet socket, where each write arrives as one packet.  The header and
 * each row are one write apiece; a row whose descriptor is not the one the
 * start-up prepared is still printed through its own types' functions.
 */
TEST_F(PrintTupTest, DebugReceiverWritesEachHeaderAndRowOnce)
{
	TupleDesc	desc = abc_desc();
	TupleDesc	other = make_desc({type_oid::text});
	const std::string header = "\t 1: a\t(typeid = 23, len = 4, typmod = -1, byval = t)\n"
		"\t 2: b\t(typeid = 25, len = -1, typmod = -1, byval = f)\n"
		"\t 3: c\t(typeid = 25, len = -1, typmod = -1, byval = f)\n\t----\n";
	const std::string row1 = "\t 1: a = \"1\"\t(typeid = 23, len = 4, typmod = -1, byval = t)\n"
		"\t 3: c = \"\"\t(typeid = 25, len = -1, typmod = -1, byval = f)\n\t----\n";
	const std::string row2 = "\t 1: a = \"-7\"\t(typeid = 23, len = 4, typmod = -1, byval = t)\n"
		"\t 2: b = \"xy\"\t(typeid = 25, len = -1, typmod = -1, byval = f)\n"
		"\t 3: c = \"z\"\t(typeid = 25, len = -1, typmod = -1, byval = f)\n\t----\n";
	const std::string row3 = "\t 1: c1 = \"q\"\t(typeid = 25, len = -1, typmod = -1, byval = f)\n\t----\n";
	int			sv[2];

	ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
	fflush(stdout);

	pid_t		child = fork();

	ASSERT_GE(child, 0);
	if (child == 0)
	{
		close(sv[0]);
		dup2(sv[1], STDOUT_FILENO);
		setvbuf(stdout, nullptr, _IONBF, 0);

		DestReceiver *receiver = CreateDestReceiver(DestDebug);
		TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
		TupleTableSlot *other_slot = MakeSingleTupleTableSlot(other);
		bool		nulls1[3] = {false, true, false};
		bool		nulls2[3] = {false, false, false};
		bool		nulls3[1] = {false};
		std::vector<Datum> values1 = abc_values();
		std::vector<Datum> values2 = {Int32GetDatum(-7), text_value("xy"), text_value("z")};
		std::vector<Datum> values3 = {text_value("q")};

		receiver->begin_rows(receiver, 1, desc);
		ExecStoreTuple(heap_form_tuple(desc, values1.data(), nulls1), slot, 0, true);
		receiver->accept_row(slot, receiver);
		ExecStoreTuple(heap_form_tuple(desc, values2.data(), nulls2), slot, 0, true);
		receiver->accept_row(slot, receiver);
		ExecStoreTuple(heap_form_tuple(other, values3.data(), nulls3), other_slot, 0, true);
		receiver->accept_row(other_slot, receiver);
		receiver->end_rows(receiver);
		_exit(0);
	}
	close(sv[1]);

	std::vector<std::string> writes;
	char		buf[4096];
	ssize_t		n;

	while ((n = recv(sv[0], buf, sizeof buf, 0)) > 0)
		writes.emplace_back(buf, static_cast<size_t>(n));
	close(sv[0]);

	int			status = 0;

	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(writes, (std::vector<std::string> {header, row1, row2, row3}));
}

/*
 * Output that a buffered standard output still holds is written before the
 * debug receiver's own write, so the order of the output stays the order of
 * the calls; with nothing held the receiver writes at once.
 */
TEST_F(PrintTupTest, DebugReceiverWritesAfterWhatTheStreamHolds)
{
	TupleDesc	desc = make_desc({type_oid::int4});
	const std::string header = "\t 1: c1\t(typeid = 23, len = 4, typmod = -1, byval = t)\n\t----\n";

	fflush(stdout);
	::testing::internal::CaptureStdout();
	/* No newline: a line-buffered stream holds it too. */
	printf("held by the stream: ");
	ASSERT_GT(stdout->_IO_write_ptr, stdout->_IO_write_base) << "the test program's standard output is buffered";
	debugStartup(nullptr, 1, desc);
	debugStartup(nullptr, 1, desc);
	printf("held again");
	fflush(stdout);

	const std::string out = ::testing::internal::GetCapturedStdout();

	EXPECT_EQ(out, "held by the stream: " + header + header + "held again");
}

/*
 * The header's text is kept from one result to the next while the columns
 * show the same names and numbers: a column renamed, a typmod or a length
 * that differs with the same types gives the new header (and rows).
 */
TEST_F(PrintTupTest, DebugReceiverKeepsItsHeaderTextOnlyWhileTheColumnsShowTheSame)
{
	struct Step
	{
		const char *name;
		const char *column;
		int32		typmod;
		int16		len;
		const char *expected_tail;
	};
	const Step	steps[] = {
		{"first result", "c1", -1, 4, "(typeid = 23, len = 4, typmod = -1, byval = t)"},
		{"the same columns", "c1", -1, 4, "(typeid = 23, len = 4, typmod = -1, byval = t)"},
		{"a column renamed", "c2", -1, 4, "(typeid = 23, len = 4, typmod = -1, byval = t)"},
		{"a longer name", "c2_and_more", -1, 4, "(typeid = 23, len = 4, typmod = -1, byval = t)"},
		{"another typmod", "c2_and_more", 7, 4, "(typeid = 23, len = 4, typmod = 7, byval = t)"},
		{"another length", "c2_and_more", 7, 8, "(typeid = 23, len = 8, typmod = 7, byval = t)"},
		{"back to the first", "c1", -1, 4, "(typeid = 23, len = 4, typmod = -1, byval = t)"},
	};

	for (const Step &step : steps)
	{
		SCOPED_TRACE(step.name);

		TupleDesc	desc = make_desc({type_oid::int4});

		strcpy(desc->attrs[0]->attname, step.column);
		desc->attrs[0]->atttypmod = step.typmod;
		desc->attrs[0]->attlen = step.len;

		TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
		DestReceiver *receiver = CreateDestReceiver(DestDebug);

		ExecClearTuple(slot);
		slot->values[0] = Int32GetDatum(3);
		slot->nulls[0] = false;
		ExecStoreVirtualTuple(slot);
		::testing::internal::CaptureStdout();
		receiver->begin_rows(receiver, 1, desc);
		receiver->accept_row(slot, receiver);
		receiver->end_rows(receiver);

		const std::string out = ::testing::internal::GetCapturedStdout();
		const std::string column = std::string("\t 1: ") + step.column;
		const std::string tail = std::string("\t") + step.expected_tail + "\n";

		EXPECT_EQ(out, column + tail + "\t----\n" + column + " = \"3\"" + tail + "\t----\n");
		ExecDropSingleTupleTableSlot(slot);
	}
}

/*
 * The debug receiver keeps its output-function lookups from one result to
 * the next while the column types stay the same, and looks them up again
 * for other types and after a change of the type or function catalogs.  Each result
 * of the sequence prints exactly its own header and row, whether the
 * lookups were kept, renewed for other types, or renewed after an
 * invalidation.
 */
TEST_F(PrintTupTest, DebugReceiverKeepsItsLookupsOnlyForTheSameTypes)
{
	enum class Before
	{
		nothing,
		type_change,
		function_change,
	};
	struct Step
	{
		const char *name;
		Before		before;
		Oid			type;
		Datum		value;
		const char *expected;
	};
	const std::string int_header = "\t 1: c1\t(typeid = 23, len = 4, typmod = -1, byval = t)\n\t----\n";
	const std::string text_header = "\t 1: c1\t(typeid = 25, len = -1, typmod = -1, byval = f)\n\t----\n";
	const Step	steps[] = {
		{"first int result", Before::nothing, type_oid::int4, Int32GetDatum(5), "5"},
		{"same types, lookups kept", Before::nothing, type_oid::int4, Int32GetDatum(-12), "-12"},
		{"other types", Before::nothing, type_oid::text, text_value("t1"), "t1"},
		{"back to int", Before::nothing, type_oid::int4, Int32GetDatum(7), "7"},
		{"after a type change", Before::type_change, type_oid::int4, Int32GetDatum(8), "8"},
		{"after a function change", Before::function_change, type_oid::int4, Int32GetDatum(9), "9"},
		{"kept again", Before::nothing, type_oid::int4, Int32GetDatum(11), "11"},
	};

	for (const Step &step : steps)
	{
		SCOPED_TRACE(step.name);
		switch (step.before)
		{
			case Before::nothing:
				break;
			case Before::type_change:
				CallSyscacheCallbacks(TypeByOid, 0);
				break;
			case Before::function_change:
				CallSyscacheCallbacks(FunctionByOid, 0);
				break;
		}

		TupleDesc	desc = make_desc({step.type});
		TupleTableSlot *slot = MakeSingleTupleTableSlot(desc);
		bool		isnull[1] = {false};
		Datum		values[1] = {step.value};
		DestReceiver *receiver = CreateDestReceiver(DestDebug);

		::testing::internal::CaptureStdout();
		receiver->begin_rows(receiver, 1, desc);
		ExecStoreTuple(heap_form_tuple(desc, values, isnull), slot, 0, true);
		receiver->accept_row(slot, receiver);
		receiver->end_rows(receiver);

		std::string out = ::testing::internal::GetCapturedStdout();
		const bool	is_int = step.type == type_oid::int4;
		const std::string row = std::string("\t 1: c1 = \"") + step.expected + "\"\t(typeid = " +
			(is_int ? "23, len = 4" : "25, len = -1") + ", typmod = -1, byval = " + (is_int ? "t" : "f") +
			")\n\t----\n";

		EXPECT_EQ(out, (is_int ? int_header : text_header) + row);
		ExecDropSingleTupleTableSlot(slot);
	}
}
