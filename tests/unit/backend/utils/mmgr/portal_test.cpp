/*
 * portal_test.cpp
 *	  Portals through the life of transactions and subtransactions, driven
 *	  by the transaction manager, which calls the portal hooks.
 */
#include "vq_test.h"
#include "vq_test_xact.h"
#include "vq_test_cluster.h"

#include "access/xact.h"
#include "executor/execstate.h"
#include "executor/setresult.h"
#include "executor/tupleslot.h"
#include "nodes/nodetags.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/portal.h"
#include "utils/tuplestore.h"
#include "fmgr.h"
#include "utils/builtins.h"
#include "utils/errcodes.h"
#include "utils/guc.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{
// Counts the runs of counting_cleanup. It sits at namespace scope because the portal's hook is a
// plain function that receives nothing but the portal. SetUp and each lifecycle scenario set it
// back to zero.
int			cleanup_calls = 0;

void
counting_cleanup(Portal portal)
{
	(void) portal;
	cleanup_calls++;
}

/* Transactions, as far as portals see them. */
class PortalTest : public ContextTest
{
protected:
	static void SetUpTestSuite()
	{
		vq_test_enable_portals();
	}

	// The base fixture goes first, then the counter is cleared, and last a transaction is opened,
	// so each test body starts inside one and need not call begin() itself.
	void SetUp() override
	{
		ContextTest::SetUp();
		cleanup_calls = 0;
		begin();
	}
	void TearDown() override
	{
		// A test that already committed or aborted has cleared the flag, so only a transaction
		// still open is aborted here.
		if (in_xact_)
			abort_xact();
		vq_test_leave_transaction();
		/* Drop what survived (held cursors) so that tests do not see each other's. */
		PortalHashTableDeleteAll();
		ContextTest::TearDown();
	}

	/* The transaction manager drives the portals' hooks, as in a session. */
	void begin()
	{
		vq_test_start_command();
		in_xact_ = true;
	}
	void commit()
	{
		/* The commit alternates deferred triggers and the portals' pre-commit until nothing changes. */
		vq_test_commit_command();
		// Cleared only once the commit has returned: if it raises an error, the flag stays set and
		// TearDown still aborts the transaction.
		in_xact_ = false;
	}
	void abort_xact()
	{
		vq_test_abort_command();
		in_xact_ = false;
	}
	// Neither subtransaction helper touches in_xact_, because the enclosing transaction stays open
	// whichever way the subtransaction ends.
	void begin_sub() { vq_test_begin_subtransaction(); }
	void end_sub(bool isCommit) { vq_test_end_subtransaction(isCommit); }

	/* A defined and started portal, as the session layer leaves it. */
	static Portal make_portal(const char *name, PortalPhase status, int options = 0)
	{
		// With both flags false a name already in use is an error, not a replacement, so a test
		// must have got rid of an earlier portal of the same name.
		Portal		portal = CreatePortal(name, false, false);

		PortalDefineQuery(portal, nullptr, "SELECT 1", "SELECT", NIL, nullptr);
		// Only portals made through this helper move cleanup_calls; those a test gets straight
		// from CreatePortal do not have this hook.
		portal->cleanup = counting_cleanup;
		// Or-ed in, so that option bits the portal already carries are kept.
		portal->cursor_options |= options;
		// The phase is stored directly, without running anything. That is how a scenario can begin
		// with a failed or finished portal.
		portal->status = status;
		return portal;
	}

	bool		in_xact_ = false;
};
}

/*
 * One portal through one course of events: the status it is given, where
 * it is created, what happens, and what is left of it.
 */
TEST_F(PortalTest, LifecycleScenarios)
{
	// The three courses that begin with Sub end a subtransaction first, so their rows must set
	// in_sub; Commit and Abort rows leave it false.
	enum class Course
	{
		Commit, Abort, SubCommitThenCommit, SubAbort, SubCommitThenAbort,
	};
	struct Scenario
	{
		const char *desc;
		PortalPhase status;
		int			options;
		bool		in_sub;
		Course		course;
		bool		survives;
		SubTransactionId create_subid;	/* when it survives */
		// Runs of the hook during the course itself, compared before the loop drops a surviving
		// portal.
		int			cleanups;
	};
	// Phase and options decide together. A WITH HOLD cursor that is READY at commit survives with
	// no creating subtransaction and no cleanup, while the same cursor in phase DONE or FAILED is
	// dropped after one cleanup. An abort in the creating transaction drops it in spite of WITH
	// HOLD.
	const Scenario scenarios[] = {
		{"ready cursor, commit", PORTAL_PHASE_READY, 0, false, Course::Commit, false, 0, 1},
		{"ready WITH HOLD cursor, commit", PORTAL_PHASE_READY, CURSOR_OPTION_HOLD, false,
		 Course::Commit, true, InvalidSubTransactionId, 0},
		{"done WITH HOLD cursor, commit", PORTAL_PHASE_DONE, CURSOR_OPTION_HOLD, false,
		 Course::Commit, false, 0, 1},
		{"failed WITH HOLD cursor, commit", PORTAL_PHASE_FAILED, CURSOR_OPTION_HOLD, false,
		 Course::Commit, false, 0, 1},
		{"ready cursor, abort", PORTAL_PHASE_READY, 0, false, Course::Abort, false, 0, 1},
		{"ready WITH HOLD cursor, abort", PORTAL_PHASE_READY, CURSOR_OPTION_HOLD, false,
		 Course::Abort, false, 0, 1},
		{"ready cursor, subtransaction commit, commit", PORTAL_PHASE_READY, 0, true,
		 Course::SubCommitThenCommit, false, 0, 1},
		{"ready WITH HOLD cursor of a committed subtransaction, commit", PORTAL_PHASE_READY,
		 CURSOR_OPTION_HOLD, true, Course::SubCommitThenCommit, true, InvalidSubTransactionId, 0},
		{"ready cursor, subtransaction abort", PORTAL_PHASE_READY, 0, true, Course::SubAbort,
		 false, 0, 1},
		{"new portal, subtransaction abort", PORTAL_PHASE_NEW, 0, true, Course::SubAbort, false,
		 0, 1},
		{"cursor of a committed subtransaction, abort", PORTAL_PHASE_READY, 0, true,
		 Course::SubCommitThenAbort, false, 0, 1},
	};

	for (const Scenario &s : scenarios)
	{
		SCOPED_TRACE(s.desc);
		// The first scenario uses the transaction opened by SetUp. Each course ends its
		// transaction, so the later scenarios need a new one.
		if (!in_xact_)
			begin();
		cleanup_calls = 0;
		// The subtransaction has to start before the portal is made, or the portal would belong to
		// the outer transaction and the Sub courses would test nothing.
		if (s.in_sub)
			begin_sub();

		Portal		portal = make_portal("c", s.status, s.options);

		switch (s.course)
		{
			case Course::Commit:
				commit();
				break;
			case Course::Abort:
				abort_xact();
				break;
			case Course::SubCommitThenCommit:
				end_sub(true);
				// The portal outlives its subtransaction and now counts as created by the parent,
				// which is why the outer commit or abort decides its fate afterwards.
				EXPECT_EQ(portal->create_subtransaction, TopSubTransactionId);
				commit();
				break;
			case Course::SubAbort:
				end_sub(false);
				// Looked up before the outer commit, which would drop a plain cursor as well and
				// hide whether the subtransaction's abort had done it.
				EXPECT_EQ(GetPortalByName("c"), nullptr);
				commit();
				break;
			case Course::SubCommitThenAbort:
				end_sub(true);
				abort_xact();
				break;
		}

		// Found again by name, since the pointer from make_portal dangles if the course dropped
		// the portal.
		Portal		after = GetPortalByName("c");

		EXPECT_EQ(cleanup_calls, s.cleanups);
		EXPECT_EQ(after != nullptr, s.survives);
		if (after != nullptr)
		{
			EXPECT_EQ(after->create_subtransaction, s.create_subid);
			EXPECT_EQ(after->resource_owner, nullptr);
			// The transaction's resources are gone, so what the cursor still has to return must
			// lie in a store of its own.
			EXPECT_NE(after->hold_store, nullptr);
			EXPECT_EQ(after->status, PORTAL_PHASE_READY);
			// Frees the name "c" for the next scenario, whose CreatePortal would otherwise fail on
			// the duplicate.
			PortalDrop(after, false);
		}
	}
}

TEST_F(PortalTest, HeldCursorSurvivesALaterAbortUnlessActive)
{
	Portal		held = make_portal("held", PORTAL_PHASE_READY, CURSOR_OPTION_HOLD);

	commit();
	begin();
	// A plain cursor of the later transaction, for contrast: the same abort must drop this one and
	// leave the held one alone.
	make_portal("mine", PORTAL_PHASE_READY);
	abort_xact();
	EXPECT_EQ(GetPortalByName("mine"), nullptr);
	ASSERT_EQ(GetPortalByName("held"), held);
	EXPECT_EQ(held->status, PORTAL_PHASE_READY);

	/* Active when the later transaction fails: marked failed, but kept. */
	begin();
	MarkPortalActive(held);
	abort_xact();
	ASSERT_EQ(GetPortalByName("held"), held);
	EXPECT_EQ(held->status, PORTAL_PHASE_FAILED);
	PortalDrop(held, false);
}

TEST_F(PortalTest, ActivePortalAtCommitIsLeftAloneWithoutItsOwner)
{
	Portal		portal = make_portal("vacuum", PORTAL_PHASE_READY);

	MarkPortalActive(portal);
	// Called directly instead of through commit(), so that the transaction stays open and the
	// portal can be looked at. The false argument means an ordinary commit, not a PREPARE; the
	// false result means that this pass changed nothing.
	EXPECT_FALSE(PreCommit_Portals(false));
	EXPECT_EQ(portal->resource_owner, nullptr);
	EXPECT_EQ(GetPortalByName("vacuum"), portal);
	portal->status = PORTAL_PHASE_DONE;
	PortalDrop(portal, false);
}

TEST_F(PortalTest, PinnedPortals)
{
	Portal		portal = make_portal("pinned", PORTAL_PHASE_READY);

	PinPortal(portal);
	// A pin is a flag and not a count, so a second pin is refused.
	EXPECT_EQ(catch_error([&] { PinPortal(portal); }).message, "portal already pinned");
	// The portal is READY and not running; the pin alone is enough for the drop to be refused with
	// the "active portal" message.
	CaughtError err = catch_error([&] { PortalDrop(portal, false); });
	EXPECT_EQ(err.message, "cannot drop active portal \"pinned\"");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_INVALID_CURSOR_STATE);
	EXPECT_EQ(catch_error([&] { PreCommit_Portals(false); }).message,
			  "cannot commit while a portal is pinned");
	/* After the abort, the pinned portal of the aborted transaction is unpinned and dropped. */
	abort_xact();
	EXPECT_EQ(GetPortalByName("pinned"), nullptr);

	begin();
	portal = make_portal("p", PORTAL_PHASE_READY);
	EXPECT_EQ(catch_error([&] { UnpinPortal(portal); }).message, "portal not pinned");
	PinPortal(portal);
	UnpinPortal(portal);
	PortalDrop(portal, false);
}

TEST_F(PortalTest, PrepareRefusesACursorWithHold)
{
	make_portal("held", PORTAL_PHASE_READY, CURSOR_OPTION_HOLD);

	// The true argument asks for the PREPARE variant. An ordinary commit would have kept this
	// cursor, as the lifecycle scenarios show.
	CaughtError err = catch_error([&] { PreCommit_Portals(true); });

	EXPECT_EQ(err.message, "cannot PREPARE a transaction that has created a cursor WITH HOLD");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
}

TEST_F(PortalTest, SubtransactionAbortFailsAPortalLastRunThere)
{
	Portal		portal = make_portal("outer", PORTAL_PHASE_READY);

	begin_sub();
	MarkPortalActive(portal);
	// The first subtransaction of a transaction has number 2, and running the portal inside it
	// stamps that number on the portal.
	EXPECT_EQ(portal->active_subtransaction, 2u);
	end_sub(false);
	ASSERT_EQ(GetPortalByName("outer"), portal);
	EXPECT_EQ(portal->status, PORTAL_PHASE_FAILED);
	EXPECT_EQ(portal->active_subtransaction, TopSubTransactionId);
	/* Its owner went with the subtransaction's. */
	EXPECT_EQ(portal->resource_owner, nullptr);
	// The portal itself is still in the table, but its cleanup has already run as part of failing
	// it.
	EXPECT_EQ(cleanup_calls, 1);
}

TEST_F(PortalTest, SubtransactionCommitMovesTheOwnerUnderTheParent)
{
	begin_sub();
	Portal		portal = make_portal("inner", PORTAL_PHASE_READY);

	// The portal's owner hangs under the subtransaction's own owner, the current one at this
	// point; after the commit below it must hang under the top transaction's.
	EXPECT_EQ(ResourceOwnerGetParent(portal->resource_owner), CurTransactionResourceOwner);
	end_sub(true);
	EXPECT_EQ(portal->create_subtransaction, TopSubTransactionId);
	EXPECT_EQ(ResourceOwnerGetParent(portal->resource_owner), TopTransactionResourceOwner);
}

TEST_F(PortalTest, DuplicateNames)
{
	Portal		first = CreatePortal("dup", false, false);
	CaughtError err = catch_error([] { CreatePortal("dup", false, false); });

	EXPECT_EQ(err.message, "cursor \"dup\" already exists");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_DUPLICATE_CURSOR);
	EXPECT_EQ(GetPortalByName("dup"), first);

	/* The unnamed portal is replaced silently; a named one with a warning. */
	CreatePortal("", true, true);
	Portal		unnamed = CreatePortal("", true, true);
	EXPECT_EQ(GetPortalByName(""), unnamed);
	EXPECT_STREQ(unnamed->name, "");

	std::vector<std::string> warnings;
	// The log hook is a plain function pointer, so the lambda cannot capture the local vector and
	// reaches it through this static pointer. It is assigned in a separate statement because a
	// static's initializer runs only once, and a repeated run of the test would then use a dead
	// vector.
	static std::vector<std::string> *sink;
	sink = &warnings;
	emit_log_hook_type saved = emit_log_hook;
	emit_log_hook = [](ErrorData *edata) {
		if (edata->elevel == WARNING)
			sink->push_back(edata->message);
		// Keeps the expected warning out of the server log.
		edata->output_to_server = false;
	};
	Portal		second = CreatePortal("dup", true, false);
	emit_log_hook = saved;
	EXPECT_EQ(warnings, std::vector<std::string>{"closing existing cursor \"dup\""});
	EXPECT_EQ(GetPortalByName("dup"), second);
	EXPECT_EQ(GetPortalByName(nullptr), nullptr);
}

TEST_F(PortalTest, TheUnnamedPortalIsKnownExactlyWhileItIsInTheTable)
{
	/* Made: a second one of the name is refused as for any name. */
	Portal		first = CreatePortal("", false, false);
	CaughtError err = catch_error([] { CreatePortal("", false, false); });

	EXPECT_EQ(err.message, "cursor \"\" already exists");
	EXPECT_EQ(GetPortalByName(""), first);

	/* Dropped, by itself or with every portal: the name is free again. */
	PortalDrop(first, false);
	EXPECT_EQ(GetPortalByName(""), nullptr);
	Portal		second = CreatePortal("", false, false);

	EXPECT_EQ(GetPortalByName(""), second);
	PortalHashTableDeleteAll();
	// Would fail as a duplicate if deleting all portals had left the unnamed one still known.
	Portal		third = CreatePortal("", false, false);

	EXPECT_EQ(GetPortalByName(""), third);

	/* Replaced: the one that took its place is the one dropped next. */
	Portal		fourth = CreatePortal("", true, true);

	EXPECT_EQ(GetPortalByName(""), fourth);
	PortalDrop(fourth, false);
	EXPECT_NO_THROW(PortalDrop(CreatePortal("", false, false), false));
	EXPECT_EQ(GetPortalByName(""), nullptr);
}

TEST_F(PortalTest, GeneratedNamesSkipTakenOnes)
{
	Portal		a = CreateNewPortal();
	unsigned	n = 0;

	// The starting number is read from the name and not assumed, because earlier tests in the same
	// process may have used some up. If it is 1, the next name has 2, the user's cursor takes 3
	// and the last one must get 4.
	ASSERT_EQ(sscanf(a->name, "<unnamed portal %u>", &n), 1);
	Portal		b = CreateNewPortal();
	EXPECT_EQ(std::string(b->name), "<unnamed portal " + std::to_string(n + 1) + ">");
	/* A user cursor took the next number. */
	CreatePortal(("<unnamed portal " + std::to_string(n + 2) + ">").c_str(), false, false);
	Portal		c = CreateNewPortal();
	EXPECT_EQ(std::string(c->name), "<unnamed portal " + std::to_string(n + 3) + ">");
}

TEST_F(PortalTest, OnlyAReadyPortalMayRun)
{
	Portal		portal = make_portal("p", PORTAL_PHASE_DEFINED);
	CaughtError err = catch_error([&] { MarkPortalActive(portal); });

	EXPECT_EQ(err.message, "portal \"p\" cannot be run");
	EXPECT_EQ(err.sqlerrcode, ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE);
	// A portal that is only DEFINED does not count as ready; setting the phase to READY flips the
	// answer.
	EXPECT_TRUE(ThereAreNoReadyPortals());
	portal->status = PORTAL_PHASE_READY;
	EXPECT_FALSE(ThereAreNoReadyPortals());
	MarkPortalActive(portal);
	MarkPortalDone(portal);
	EXPECT_EQ(portal->status, PORTAL_PHASE_DONE);
	/* The hook ran once and was cleared; dropping does not run it again. */
	PortalDrop(portal, false);
	EXPECT_EQ(cleanup_calls, 1);
}

namespace
{
/* The rows of vq_cursor() as "name|statement|hold|binary|scroll", in table order (sorted here). */
std::vector<std::string>
cursor_rows(int allowed_modes, CaughtError *error = nullptr)
{
	ExprContext *econtext = CreateStandaloneExprContext();
	SetResultInfo rsinfo{};
	FunctionLookupInfo flinfo;
	FunctionCallFrame frame;
	std::vector<std::string> rows;

	// The function receives this struct as a bare Node pointer, so the tag is what identifies it.
	rsinfo.type = T_SetResultInfo;
	rsinfo.context = econtext;
	rsinfo.allowed_modes = allowed_modes;
	fmgr_info(fn_oid::vq_cursor, &flinfo);
	InitFunctionCallFrame(&frame, &flinfo, 0, InvalidOid, nullptr, reinterpret_cast<Node *>(&rsinfo));

	CaughtError e = catch_error([&] { (void) FunctionCallInvoke(&frame); });

	if (error != nullptr)
		*error = e;
	// Only a call that raised no error has a descriptor and a store to read; after an error the
	// row list comes back empty.
	if (!e.raised)
	{
		EXPECT_EQ(rsinfo.return_mode, SETRET_MATERIALIZE);
		EXPECT_EQ(rsinfo.result_desc->natts, 6);
		EXPECT_STREQ(rsinfo.result_desc->attrs[5]->attname, "creation_time");

		TupleTableSlot *slot = MakeSingleTupleTableSlot(rsinfo.result_desc);

		while (tuplestore_gettupleslot(rsinfo.result_store, true, false, slot))
		{
			slot_getallattrs(slot);
			std::string row = text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(slot->values[0])));

			row += "|" + std::string(text_to_cstring(reinterpret_cast<text *>(DatumGetPointer(slot->values[1]))));
			// Columns 2 to 4 are the hold, binary and scroll flags. Column 5, the creation time,
			// differs from run to run, so it is only checked for not being null.
			for (int i = 2; i < 5; i++)
				row += DatumGetBool(slot->values[i]) ? "|t" : "|f";
			EXPECT_FALSE(slot->nulls[5]);
			rows.push_back(row);
		}
		ExecDropSingleTupleTableSlot(slot);
		tuplestore_end(rsinfo.result_store);
		// Table order is not something to compare against. After sorting, "held|..." comes before
		// "|...", because 'h' is a lower byte than '|'.
		std::sort(rows.begin(), rows.end());
	}
	FreeExprContext(econtext, true);
	return rows;
}

/*
 * The open-cursors function builds its rows with the type catalog's help:
 * it runs in a session of the run's cluster, inside the fixture's
 * transaction (whose abort drops the portals made here).
 */
class PortalCursorsTest : public VqCatalogContextTest
{
protected:
	static void SetUpTestSuite()
	{
		vq_test_enable_portals();
	}

	// Unlike the helper in PortalTest this one installs no counting hook, as these tests look only
	// at the listed rows.
	static Portal make_portal(const char *name, PortalPhase status, int options = 0)
	{
		Portal		portal = CreatePortal(name, false, false);

		PortalDefineQuery(portal, nullptr, "SELECT 1", "SELECT", NIL, nullptr);
		portal->cursor_options |= options;
		portal->status = status;
		return portal;
	}
};

TEST_F(PortalCursorsTest, OpenCursorsViewListsVisiblePortals)
{
	/* This process has no settings read; the store gets the default budget. */
	const int	saved_work_mem = work_mem;

	work_mem = 1024;
	(void) make_portal("held", PORTAL_PHASE_READY, CURSOR_OPTION_HOLD | CURSOR_OPTION_SCROLL);
	(void) make_portal("", PORTAL_PHASE_READY, CURSOR_OPTION_BINARY);
	// Expected to be missing from the rows below, although it is as ready as the other two.
	make_portal("hidden", PORTAL_PHASE_READY)->visible = false;

	// "held" was made with HOLD and SCROLL, giving t|f|t; the unnamed portal has only BINARY,
	// giving f|t|f after an empty name.
	EXPECT_EQ(cursor_rows(SETRET_MATERIALIZE),
			  std::vector<std::string>({"held|SELECT 1|t|f|t", "|SELECT 1|f|t|f"}));

	CaughtError e;

	(void) cursor_rows(SETRET_VALUE_PER_CALL, &e);
	EXPECT_EQ(e.message, "materialize mode required, but it is not allowed in this context");
	EXPECT_EQ(e.sqlerrcode, ERRCODE_FEATURE_NOT_SUPPORTED);
	work_mem = saved_work_mem;
}
}
