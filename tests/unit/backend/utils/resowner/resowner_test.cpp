/*
 * resowner_test.cpp
 *	  Resource owners with fake resources: remembering and forgetting each
 *	  kind, lock overflow, the order of release (children first, the
 *	  phases, newest first), leak reports at commit only, callbacks, and
 *	  re-parenting.
 */
#include "guc_test_support.h"
#include "vq_test_relation.h"
#include "vq_test.h"
#include "vq_test_dirs.h"
#include "vq_test_storage.h"

#include "access/hash.h"
#include "access/tupdesc.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_oids.h"
#include "port/vq_snprintf.h"
#include "storage/backendid.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/plancache.h"
#include "utils/rel.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace
{
/* Records every callback as "owner-phase" with the owner current at the time. */
struct CallbackLog
{
	std::vector<std::string> calls;
};

void
record_callback(ResourceReleaseStep phase, bool isCommit, bool isTopLevel, void *arg)
{
	auto	   *log = static_cast<CallbackLog *>(arg);

	(void) isTopLevel;
	log->calls.push_back(std::to_string(static_cast<int>(phase)) + (isCommit ? "c" : "a"));
}

class ResourceOwnerTest : public ContextTest
{
protected:
	static void SetUpTestSuite()
	{
		/* Released files are closed for real: the virtual file layer must exist. */
		ensure_file_access();
		/* Pins are real too: local buffers of a temporary relation of this session. */
		MyBackendId = 3;
		num_temp_buffers = 100;
	}
	static void TearDownTestSuite()
	{
		MyBackendId = InvalidBackendId;
	}
	void SetUp() override
	{
		ContextTest::SetUp();
		/* Temporary files are made under base/ of the working directory. */
		dir_ = make_scratch_dir("resowner");
		ASSERT_FALSE(dir_.empty());
		ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
		ASSERT_EQ(chdir(dir_.c_str()), 0);
		mkdir("base", 0700);
	}
	void TearDown() override
	{
		CurrentResourceOwner = nullptr;
		EXPECT_EQ(chdir(saved_cwd_), 0);
		remove_scratch_dir(dir_);
		ContextTest::TearDown();
	}
	std::string dir_;
	char		saved_cwd_[4096];

	static void release_all_phases(ResourceOwner owner, bool isCommit, bool isTopLevel)
	{
		ResourceOwnerRelease(owner, RESOURCE_RELEASE_BEFORE_LOCKS, isCommit, isTopLevel);
		ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, isCommit, isTopLevel);
		ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, isCommit, isTopLevel);
	}

	/* Pins (through owner) a local buffer holding block blkno of a temporary relation. */
	static Buffer remember_buffer(ResourceOwner owner, BlockNumber blkno)
	{
		static RelationData temp_rel;

		temp_rel.classRow = vq_test_class_row("temp", RELPERSISTENCE_TEMP);
		temp_rel.fileLocator = RelFileNode{tablespace_oid::vq_default, 5, 900};
		temp_rel.tempBackend = MyBackendId;
		temp_rel.isLocalTemp = true;

		ResourceOwner save = CurrentResourceOwner;

		CurrentResourceOwner = owner;
		Buffer		b = ReadBufferExtended(&temp_rel, MAIN_FORKNUM, blkno, RBM_ZERO, nullptr);

		CurrentResourceOwner = save;
		return b;
	}
	static std::string buffer_leak(Buffer b, BlockNumber blkno)
	{
		char		text[200];

		vq_snprintf(text, sizeof text,
					"buffer refcount leak: [%03d] (rel=base/5/t3_900, blockNum=%u, flags=0x6, refcount=0 1)",
					b, blkno);
		return text;
	}
	/*
	 * A new transaction-temporary file, registered with owner the way the
	 * file layer registers it with the current owner; release closes it.
	 */
	static File remember_file(ResourceOwner owner)
	{
		ResourceOwner save = CurrentResourceOwner;

		CurrentResourceOwner = owner;
		File		f = OpenTemporaryFile(false);

		CurrentResourceOwner = save;
		EXPECT_GT(f, 0);
		return f;
	}
	static std::string file_leak(File f)
	{
		return "temporary file leak: File " + std::to_string(f) + " still referenced";
	}
};

/* Fake objects whose addresses stand for resources. */
char		fake[64];
LOCALLOCK  *fake_lock(int i) { return reinterpret_cast<LOCALLOCK *>(&fake[i]); }
}

TEST_F(ResourceOwnerTest, ForgetOfTheOldestBufferKeepsTheOthersInOrder)
{
	ResourceOwner owner = ResourceOwnerCreate(nullptr, "test");
	ReportRecorder rec;

	std::vector<Buffer> pins;

	for (BlockNumber blk : {1, 2, 3})
		pins.push_back(remember_buffer(owner, blk));
	ResourceOwnerForgetBuffer(owner, pins[0]);
	release_all_phases(owner, true, false);
	/* Released from the newest: 3, then 2. */
	ASSERT_EQ(rec.messages_at(WARNING).size(), 2u);
	EXPECT_EQ(rec.messages_at(WARNING)[0], buffer_leak(pins[2], 3));
	EXPECT_EQ(rec.messages_at(WARNING)[1], buffer_leak(pins[1], 2));
	ResourceOwnerDelete(owner);
	/* The forgotten pin is still ours. */
	ReleaseBuffer(pins[0]);
}

TEST_F(ResourceOwnerTest, ArraysGrowPastSixteen)
{
	ResourceOwner owner = ResourceOwnerCreate(nullptr, "test");

	std::vector<File> files;

	for (int i = 0; i < 40; i++)
		files.push_back(remember_file(owner));
	for (int i = 0; i < 40; i += 2)
	{
		FileClose(files[i]);	/* leaves the owner too */
	}
	ReportRecorder rec;

	release_all_phases(owner, true, false);
	ASSERT_EQ(rec.messages_at(WARNING).size(), 20u);
	EXPECT_EQ(rec.messages_at(WARNING).front(), file_leak(files[39]));
	EXPECT_EQ(rec.messages_at(WARNING).back(), file_leak(files[1]));
	ResourceOwnerDelete(owner);
}

TEST_F(ResourceOwnerTest, ForgettingWhatIsNotHeldNamesTheOwner)
{
	ResourceOwner owner = ResourceOwnerCreate(nullptr, "Portal");
	RelationData rel = {};

	rel.refCount = 1;
	rel.classRow = vq_test_class_row("accounts");
	TupleDescData desc = {};

	struct Case
	{
		const char *expected;
		void		(*forget)(ResourceOwner, void *);
		void	   *item;
	};
	const Case	cases[] = {
		{"buffer 7 is not owned by resource owner Portal",
		 [](ResourceOwner o, void *) { ResourceOwnerForgetBuffer(o, 7); }, nullptr},
		{"temporary file 9 is not owned by resource owner Portal",
		 [](ResourceOwner o, void *) { ResourceOwnerForgetFile(o, 9); }, nullptr},
		{"relcache reference accounts is not owned by resource owner Portal",
		 [](ResourceOwner o, void *r) { ResourceOwnerForgetRelationRef(o, static_cast<Relation>(r)); },
		 &rel},
		{"tupdesc reference %p is not owned by resource owner Portal",
		 [](ResourceOwner o, void *t) { ResourceOwnerForgetTupleDesc(o, static_cast<TupleDesc>(t)); },
		 &desc},
		{"lock reference %p is not owned by resource owner Portal",
		 [](ResourceOwner o, void *l) { ResourceOwnerForgetLock(o, static_cast<LOCALLOCK *>(l)); },
		 fake_lock(1)},
	};
	for (const Case &c : cases)
	{
		char		expected[200];

		vq_snprintf(expected, sizeof expected, c.expected, c.item);
		CaughtError err = catch_error([&] { c.forget(owner, c.item); });

		EXPECT_TRUE(err.raised) << expected;
		EXPECT_EQ(err.message, expected);
		EXPECT_EQ(err.elevel, ERROR);
	}
	/* A missing owner is accepted for buffers and does nothing. */
	ResourceOwnerEnlargeBuffers(nullptr);
	ResourceOwnerRememberBuffer(nullptr, 5);
	ResourceOwnerForgetBuffer(nullptr, 5);
	ResourceOwnerDelete(owner);
}

TEST_F(ResourceOwnerTest, SixteenLocksOverflowTheList)
{
	ResourceOwner parent = ResourceOwnerCreate(nullptr, "TopTransaction");
	ResourceOwner owner = ResourceOwnerCreate(parent, "SubTransaction");

	for (int i = 0; i < 16; i++)
		ResourceOwnerRememberLock(owner, fake_lock(i));
	/* Overflowed: forgetting does nothing, not even for a lock never remembered. */
	ResourceOwnerForgetLock(owner, fake_lock(3));
	ResourceOwnerForgetLock(owner, fake_lock(40));
	/* The lock manager is handed no list: nothing reaches the parent one by one. */
	ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, true, false);
	EXPECT_TRUE(catch_error([&] { ResourceOwnerForgetLock(parent, fake_lock(0)); }).raised);
	ResourceOwnerDelete(parent);
}

/*
 * Handing locks to the parent at subtransaction commit and releasing them at
 * abort need real locks: the lock-manager tests cover them
 * (tests/unit/backend/storage/lmgr).
 */

TEST_F(ResourceOwnerTest, ReleaseOrderAndLeakReportsAtCommitOnly)
{
	for (bool isCommit : {true, false})
	{
		ResourceOwner top = ResourceOwnerCreate(nullptr, "TopTransaction");
		ResourceOwner child = ResourceOwnerCreate(top, "Portal");
		RelationData rel = {};

	rel.refCount = 1;
	rel.classRow = vq_test_class_row("accounts");
		TupleDescData desc = {};

		desc.tdtypeid = type_oid::record;
		desc.tdtypmod = 3;
		desc.tdrefcount = 2;	/* the leaked reference and one held elsewhere */
		File		top_file = remember_file(top);
		ResourceOwnerEnlargeTupleDescs(top);
		ResourceOwnerRememberTupleDesc(top, &desc);
		ResourceOwnerEnlargeRelationRefs(top);
		ResourceOwnerRememberRelationRef(top, &rel);
		File		child_file = remember_file(child);
		Buffer		child_buffer = remember_buffer(child, 4);
		/* A registered copy, as the snapshot manager makes it in the transaction's memory. */
		SnapshotData snapshot_data = {};
		MemoryContext saved_top = TopTransactionContext;

		TopTransactionContext = CurrentMemoryContext;
		Snapshot	child_snapshot = RegisterSnapshotOnOwner(&snapshot_data, child);

		TopTransactionContext = saved_top;
		/* A plan with the leaked reference and one held elsewhere, so that the release keeps it. */
		CachedPlan	plan = {};

		plan.refcount = 2;
		ResourceOwnerEnlargePlanCacheRefs(child);
		ResourceOwnerRememberPlanCacheRef(child, &plan);

		ReportRecorder rec;
		CallbackLog log;

		RegisterResourceReleaseCallback(record_callback, &log);
		release_all_phases(top, isCommit, true);
		UnregisterResourceReleaseCallback(record_callback, &log);
		EXPECT_EQ(desc.tdrefcount, 1);	/* the leaked reference was dropped */
		EXPECT_EQ(plan.refcount, 1);

		char		buf[3][120];

		vq_snprintf(buf[0], sizeof buf[0], "Snapshot reference leak: Snapshot %p still referenced",
					static_cast<void *>(child_snapshot));
		vq_snprintf(buf[1], sizeof buf[1], "plancache reference leak: plan %p not closed",
					static_cast<void *>(&plan));
		vq_snprintf(buf[2], sizeof buf[2],
					"TupleDesc reference leak: TupleDesc %p (2249,3) still referenced",
					static_cast<void *>(&desc));
		const std::vector<std::string> expected = {
			/* Phase 0: the child's buffer, then the parent's relation. */
			buffer_leak(child_buffer, 4),
			"relcache reference leak: relation \"accounts\" not closed",
			/* Phase 2: the child's plan, snapshot and file, then the parent's descriptor and file. */
			buf[1], buf[0], file_leak(child_file),
			buf[2], file_leak(top_file),
		};
		if (isCommit)
			EXPECT_EQ(rec.messages_at(WARNING), expected);
		else
			EXPECT_TRUE(rec.messages_at(WARNING).empty());
		EXPECT_EQ(rel.refCount, 0);

		/* The callback runs for every owner in every phase, child first. */
		const char *c = isCommit ? "c" : "a";
		const std::vector<std::string> calls = {
			std::string("0") + c, std::string("0") + c, std::string("1") + c,
			std::string("1") + c, std::string("2") + c, std::string("2") + c,
		};
		EXPECT_EQ(log.calls, calls);

		/* Everything was forgotten: forgetting again fails. */
		EXPECT_TRUE(catch_error([&] { ResourceOwnerForgetFile(child, child_file); }).raised);
		ResourceOwnerDelete(top);
	}
}

TEST_F(ResourceOwnerTest, AnOwnerBelowTheTopReleasesWhatItOrAChildHolds)
{
	/*
	 * An owner below the transaction's that holds nothing is released
	 * without visiting the phases; one resource of any kind, with the owner
	 * or with a child of it, must still be released (no callback is
	 * registered, which would make every release visit them).
	 */
	enum class Kind
	{
		TupleDesc,
		RelationRef,
		File,
		HashScan,
	};

	for (bool phase_by_phase : {true, false})
	for (bool in_child : {false, true})
	{
		for (Kind kind : {Kind::TupleDesc, Kind::RelationRef, Kind::File, Kind::HashScan})
		{
			SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + (in_child ? " in a child" : "") +
						 (phase_by_phase ? ", phase by phase" : ", all phases at once"));
			ResourceOwner owner = ResourceOwnerCreate(nullptr, "Portal");
			ResourceOwner child = ResourceOwnerCreate(owner, "child");
			ResourceOwner holder = in_child ? child : owner;
			TupleDescData desc = {};
			RelationData rel = {};
			File		file = 0;
			IndexScanDescriptor scan = reinterpret_cast<IndexScanDescriptor>(&fake[0]);

			desc.tdtypeid = type_oid::record;
			desc.tdrefcount = 2;
			rel.refCount = 1;
			rel.classRow = vq_test_class_row("accounts");
			switch (kind)
			{
				case Kind::TupleDesc:
					ResourceOwnerEnlargeTupleDescs(holder);
					ResourceOwnerRememberTupleDesc(holder, &desc);
					break;
				case Kind::RelationRef:
					ResourceOwnerEnlargeRelationRefs(holder);
					ResourceOwnerRememberRelationRef(holder, &rel);
					break;
				case Kind::File:
					file = remember_file(holder);
					break;
				case Kind::HashScan:
					{
						/* kept by the hash method under the owner current at the scan's start */
						CurrentResourceOwnerGuard guard;

						CurrentResourceOwner = holder;
						_hash_regscan(scan);
					}
					break;
			}
			ASSERT_EQ(vq_hash_scans_open(), kind == Kind::HashScan);

			if (phase_by_phase)
				release_all_phases(owner, false, false);
			else
				ResourceOwnerReleaseAllPhases(owner, false, false);

			switch (kind)
			{
				case Kind::TupleDesc:
					EXPECT_EQ(desc.tdrefcount, 1);
					EXPECT_TRUE(catch_error([&] { ResourceOwnerForgetTupleDesc(holder, &desc); }).raised);
					break;
				case Kind::RelationRef:
					EXPECT_EQ(rel.refCount, 0);
					break;
				case Kind::File:
					EXPECT_TRUE(catch_error([&] { ResourceOwnerForgetFile(holder, file); }).raised);
					break;
				case Kind::HashScan:
					EXPECT_FALSE(vq_hash_scans_open());
					if (vq_hash_scans_open())
						_hash_dropscan(scan);
					break;
			}
			ResourceOwnerDelete(owner);
		}
	}

	/* With a callback registered, an owner that holds nothing still has each phase called. */
	ResourceOwner empty = ResourceOwnerCreate(nullptr, "Portal");
	CallbackLog log;

	RegisterResourceReleaseCallback(record_callback, &log);
	ResourceOwnerReleaseAllPhases(empty, true, false);
	UnregisterResourceReleaseCallback(record_callback, &log);
	EXPECT_EQ(log.calls, (std::vector<std::string>{"0c", "1c", "2c"}));
	ResourceOwnerDelete(empty);
}

TEST_F(ResourceOwnerTest, ReleaseRestoresTheCurrentOwnerAlsoOnError)
{
	ResourceOwner owner = ResourceOwnerCreate(nullptr, "test");
	ResourceOwner other = ResourceOwnerCreate(nullptr, "other");

	CurrentResourceOwner = other;
	ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, true, false);
	EXPECT_EQ(CurrentResourceOwner, other);

	const ResourceReleaseCallback failing =
		[](ResourceReleaseStep, bool, bool, void *) { elog(ERROR, "callback failed"); };

	RegisterResourceReleaseCallback(failing, nullptr);
	CaughtError err = catch_error(
		[&] { ResourceOwnerRelease(owner, RESOURCE_RELEASE_AFTER_LOCKS, true, false); });
	UnregisterResourceReleaseCallback(failing, nullptr);
	EXPECT_EQ(err.message, "callback failed");
	EXPECT_EQ(CurrentResourceOwner, other);
	CurrentResourceOwner = nullptr;
	ResourceOwnerDelete(owner);
	ResourceOwnerDelete(other);
}

TEST_F(ResourceOwnerTest, CallbacksRegisterAtTheHeadAndUnregisterByBothFields)
{
	CallbackLog a;
	CallbackLog b;
	ResourceOwner owner = ResourceOwnerCreate(nullptr, "test");

	RegisterResourceReleaseCallback(record_callback, &a);
	RegisterResourceReleaseCallback(record_callback, &b);
	/* Never registered with this argument: nothing changes. */
	UnregisterResourceReleaseCallback(record_callback, &fake[0]);
	ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, false, false);
	EXPECT_EQ(a.calls.size(), 1u);
	EXPECT_EQ(b.calls.size(), 1u);
	UnregisterResourceReleaseCallback(record_callback, &a);
	ResourceOwnerRelease(owner, RESOURCE_RELEASE_LOCKS, false, false);
	EXPECT_EQ(a.calls.size(), 1u);
	EXPECT_EQ(b.calls.size(), 2u);
	UnregisterResourceReleaseCallback(record_callback, &b);
	ResourceOwnerDelete(owner);
}

TEST_F(ResourceOwnerTest, TreeLinksAndReparenting)
{
	ResourceOwner top = ResourceOwnerCreate(nullptr, "TopTransaction");
	ResourceOwner a = ResourceOwnerCreate(top, "a");
	ResourceOwner b = ResourceOwnerCreate(top, "b");
	ResourceOwner c = ResourceOwnerCreate(top, "c");
	ResourceOwner other = ResourceOwnerCreate(nullptr, "other");

	EXPECT_EQ(ResourceOwnerGetParent(b), top);
	EXPECT_EQ(ResourceOwnerGetParent(top), nullptr);
	/* Unlink from the middle of the child list. */
	ResourceOwnerNewParent(b, other);
	EXPECT_EQ(ResourceOwnerGetParent(b), other);
	remember_file(b);
	File		a_file = remember_file(a);
	ReportRecorder rec;

	/* b is released with its new parent, not its old one. */
	ResourceOwnerRelease(top, RESOURCE_RELEASE_AFTER_LOCKS, true, false);
	EXPECT_EQ(rec.messages_at(WARNING), std::vector<std::string>{file_leak(a_file)});
	ResourceOwnerRelease(other, RESOURCE_RELEASE_AFTER_LOCKS, true, false);
	EXPECT_EQ(rec.messages_at(WARNING).size(), 2u);
	ResourceOwnerNewParent(c, nullptr);
	EXPECT_EQ(ResourceOwnerGetParent(c), nullptr);
	/* Deleting a parent deletes its children (a); c and b live on their own. */
	ResourceOwnerDelete(top);
	ResourceOwnerDelete(c);
	ResourceOwnerDelete(other);
}
