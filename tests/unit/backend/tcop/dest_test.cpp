/*
 * Tests of the destinations: the receiver CreateDestReceiver makes for
 * every kind, the completion, empty-query and ready-for-query messages
 * byte for byte per protocol version and kind, and the query descriptor's
 * snapshot registrations.
 */
#include "session_support.h"

#include <string>

#include "access/printtup.h"
#include "executor/spi.h"
#include "libwq/session_io.h"
#include "nodes/nodetags.h"
#include "nodes/plannodes.h"
#include "tcop/dest.h"
#include "tcop/querydesc.h"
#include "utils/errcodes.h"
#include "utils/snapmgr.h"

namespace
{

/* The queued output and whether all of it was flushed, as one value to compare. */
struct Sent
{
	std::string bytes;
	bool		flushed;

	bool operator==(const Sent &) const = default;
};

std::ostream &
operator<<(std::ostream &os, const Sent &s)
{
	os << '"';
	for (unsigned char c : s.bytes)
	{
		if (c >= 0x20 && c < 0x7f)
			os << c;
		else
			os << "\\x" << std::hex << static_cast<int>(c) << std::dec;
	}
	return os << "\" flushed=" << s.flushed;
}

Sent
sent(void)
{
	WqCapturedOutput out = wq_captured_output();

	return {std::string(out.data, out.length), out.length > 0 && out.flushed == out.length};
}

class DestTest : public ContextTest
{
protected:
	void SetUp() override
	{
		ContextTest::SetUp();
		saved_protocol_ = ClientProtocolVersion;
		wq_discard_captured_output();
	}
	void TearDown() override
	{
		wq_discard_captured_output();
		ClientProtocolVersion = saved_protocol_;
		ContextTest::TearDown();
	}

	ProtocolVersion saved_protocol_ = 0;
};

TEST_F(DestTest, EveryKindGetsItsReceiver)
{
	struct Case
	{
		int			kind;
		DestKind	made_kind;
		bool		shared;			/* a static record, the same on every call */
	} cases[] = {
		{DestNone, DestNone, true},
		{DestDebug, DestDebug, true},
		{DestRemote, DestRemote, false},
		{DestRemoteExecute, DestRemoteExecute, false},
		{DestSPI, DestSPI, true},
		{DestTuplestore, DestTuplestore, false},
		{42, DestNone, true},
		{-1, DestNone, true},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.kind);
		DestReceiver *first = CreateDestReceiver(static_cast<DestKind>(c.kind));
		DestReceiver *second = CreateDestReceiver(static_cast<DestKind>(c.kind));

		ASSERT_NE(first, nullptr);
		EXPECT_EQ(first->dest_kind, c.made_kind);
		EXPECT_EQ(first == second, c.shared);
	}
	EXPECT_EQ(CreateDestReceiver(static_cast<DestKind>(42)), None_Receiver);
}

TEST_F(DestTest, FixedReceiversRouteToTheirOperations)
{
	DestReceiver *debug = CreateDestReceiver(DestDebug);

	EXPECT_EQ(debug->accept_row, &debugtup);
	EXPECT_EQ(debug->begin_rows, &debugStartup);

	DestReceiver *into = CreateDestReceiver(DestIntoRel);

	EXPECT_EQ(into->dest_kind, DestIntoRel);
	into->destroy(into);

	DestReceiver *transient = CreateDestReceiver(DestTransientRel);

	EXPECT_EQ(transient->dest_kind, DestTransientRel);
	transient->destroy(transient);

	DestReceiver *copy = CreateDestReceiver(DestCopyOut);

	EXPECT_EQ(copy->dest_kind, DestCopyOut);
	copy->destroy(copy);

	DestReceiver *spi = CreateDestReceiver(DestSPI);

	EXPECT_EQ(spi->accept_row, &spi_printtup);
	EXPECT_EQ(spi->begin_rows, &spi_dest_startup);

	/* Shut-down and destroy of the fixed records do nothing, so that callers may always call them. */
	for (DestReceiver *r : {None_Receiver, debug, spi})
	{
		r->end_rows(r);
		r->destroy(r);
	}
	None_Receiver->begin_rows(None_Receiver, 1, nullptr);
	None_Receiver->accept_row(nullptr, None_Receiver);
	EXPECT_EQ(sent(), (Sent {"", false})) << "the do-nothing receiver sends nothing";
}

TEST_F(DestTest, ReceiversOfEachKind)
{
	for (DestKind kind : {DestIntoRel, DestTransientRel, DestCopyOut, DestSQLFunction})
	{
		DestReceiver *receiver = CreateDestReceiver(kind);

		EXPECT_EQ(receiver->dest_kind, kind);
		receiver->destroy(receiver);
	}

	/* The interface's receiver takes rows only for a connected level inside one of its calls. */
	DestReceiver *spi = CreateDestReceiver(DestSPI);

	EXPECT_EQ(catch_error([&] { spi->begin_rows(spi, 1, nullptr); }).message, "improper call to spi_dest_startup");
	EXPECT_EQ(catch_error([&] { spi->accept_row(nullptr, spi); }).message, "improper call to spi_printtup");
}

TEST_F(DestTest, CommandMessagesPerProtocolAndKind)
{
	using namespace std::string_literals;
	struct Case
	{
		int			major;
		DestKind	kind;
		Sent		end_command;
		Sent		null_command;
		Sent		ready;		/* outside any transaction */
	} cases[] = {
		{3, DestRemote, {"C\0\0\0\x0dSELECT 1\0"s, false}, {"I\0\0\0\x04"s, false}, {"Z\0\0\0\x05I"s, true}},
		{3, DestRemoteExecute, {"C\0\0\0\x0dSELECT 1\0"s, false}, {"I\0\0\0\x04"s, false},
		 {"Z\0\0\0\x05I"s, true}},
		{2, DestRemote, {"CSELECT 1\0"s, false}, {"I\0"s, false}, {"Z"s, true}},
		{1, DestRemote, {"CSELECT 1\0"s, false}, {"I\0"s, false}, {""s, false}},
		{3, DestNone, {"", false}, {"", false}, {"", false}},
		{3, DestDebug, {"", false}, {"", false}, {"", false}},
		{3, DestSPI, {"", false}, {"", false}, {"", false}},
		{3, DestTuplestore, {"", false}, {"", false}, {"", false}},
		{2, DestDebug, {"", false}, {"", false}, {"", false}},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.major) + " " + std::to_string(c.kind));
		ClientProtocolVersion = VQ_PROTOCOL(c.major, 0);

		wq_discard_captured_output();
		BeginCommand("SELECT", c.kind);
		EXPECT_EQ(sent(), (Sent {"", false})) << "BeginCommand sends nothing";

		EndCommand("SELECT 1", c.kind);
		EXPECT_EQ(sent(), c.end_command);

		wq_discard_captured_output();
		NullCommand(c.kind);
		EXPECT_EQ(sent(), c.null_command);

		wq_discard_captured_output();
		ReadyForQuery(c.kind);
		EXPECT_EQ(sent(), c.ready);
	}
}

TEST_F(DestTest, ReadyForQueryUnderProtocolOneStillFlushes)
{
	ClientProtocolVersion = VQ_PROTOCOL(1, 0);
	EndCommand("SELECT 1", DestRemote);
	ASSERT_FALSE(sent().flushed);

	ReadyForQuery(DestRemote);

	EXPECT_EQ(sent(), (Sent {std::string("CSELECT 1\0", 10), true}));
}

/* The status byte of 'Z' and query descriptors need a session with transactions. */
class DestSessionTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		saved_protocol_ = ClientProtocolVersion;
		ClientProtocolVersion = VQ_PROTOCOL(3, 0);
		wq_discard_captured_output();
	}
	void TearDown() override
	{
		wq_discard_captured_output();
		ClientProtocolVersion = saved_protocol_;
		vq_test_leave_transaction();
		VqClusterSessionTest::TearDown();
	}

	ProtocolVersion saved_protocol_ = 0;
};

TEST_F(DestSessionTest, ReadyForQueryCarriesTheTransactionStatus)
{
	struct Case
	{
		SessionState state;
		char		status;
	} cases[] = {
		{SessionState::idle, 'I'},
		{SessionState::block, 'T'},
		{SessionState::failed_block, 'E'},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(session_state_name(c.state));
		enter_session_state(c.state);
		wq_discard_captured_output();

		ReadyForQuery(DestRemote);

		EXPECT_EQ(sent(), (Sent {std::string("Z\0\0\0\x05", 5) + c.status, true}));
		vq_test_leave_transaction();
	}
}

TEST_F(DestSessionTest, QueryDescriptionsHoldTheirSnapshotsUntilFreed)
{
	begin();
	Snapshot	snapshot = GetTransactionSnapshot();
	Snapshot	crosscheck = GetLatestSnapshot();
	PlannedStmt *plan = makeNode(PlannedStmt);

	plan->commandType = CMD_SELECT;
	ASSERT_TRUE(ThereAreNoPriorRegisteredSnapshots());

	QueryDesc  *qd = CreateQueryDesc(plan, "SELECT 1", snapshot, crosscheck, None_Receiver, nullptr, 3);

	EXPECT_EQ(qd->command_type, CMD_SELECT);
	EXPECT_EQ(qd->planned_statement, plan);
	EXPECT_EQ(qd->utility_statement, nullptr);
	EXPECT_STREQ(qd->query_text, "SELECT 1");
	EXPECT_EQ(qd->dest_receiver, None_Receiver);
	EXPECT_EQ(qd->instrumentation, 3);
	ASSERT_NE(qd->query_snapshot, nullptr);
	ASSERT_NE(qd->check_snapshot, nullptr);
	EXPECT_GE(qd->query_snapshot->registered_refs, 1u);
	EXPECT_GE(qd->check_snapshot->registered_refs, 1u);
	EXPECT_FALSE(ThereAreNoPriorRegisteredSnapshots()) << "two registrations in force";
	EXPECT_EQ(qd->executor_state, nullptr);
	EXPECT_EQ(qd->result_descriptor, nullptr);

	FreeQueryDesc(qd);
	EXPECT_TRUE(ThereAreNoPriorRegisteredSnapshots());

	Node	   *stmt = reinterpret_cast<Node *>(makeNode(PlannedStmt));
	QueryDesc  *util = CreateUtilityQueryDesc(stmt, "CHECKPOINT", snapshot, None_Receiver, nullptr);

	EXPECT_EQ(util->command_type, CMD_UTILITY);
	EXPECT_EQ(util->planned_statement, nullptr);
	EXPECT_EQ(util->utility_statement, stmt);
	EXPECT_EQ(util->check_snapshot, nullptr);
	EXPECT_EQ(util->instrumentation, 0);
	EXPECT_GE(util->query_snapshot->registered_refs, 1u);
	FreeQueryDesc(util);
	EXPECT_TRUE(ThereAreNoPriorRegisteredSnapshots());
	commit();
}

}								/* namespace */
