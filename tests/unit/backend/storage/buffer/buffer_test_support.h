/*
 * Helpers of the buffer-pool tests: a fixture that makes the shared
 * segment (with the buffer pool) in a scratch data directory, a resource
 * owner for the pins, test relations with pages on disk, the reports
 * below ERROR, and the set-up a child role needs before it touches buffers.
 */
#ifndef VQ_TEST_BUFFER_SUPPORT_H
#define VQ_TEST_BUFFER_SUPPORT_H

#include "multiproc.h"
#include "vq_test_relation.h"
#include "vq_test_storage.h"
#include "vq_test_wal.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "access/xlog.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_control.h"
#include "miscadmin.h"
#include "storage/backendid.h"
#include "storage/buf_internals.h"
#include "storage/bufmgr.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/md.h"
#include "storage/smgr.h"
#include "utils/elog.h"
#include "utils/guc.h"
#include "utils/rel.h"
#include "utils/resowner.h"

/* The database of the test relations: their files are base/5/<relation>. */
constexpr Oid kTestDb = 5;

inline RelFileNode
test_node(Oid rel, Oid db = kTestDb)
{
	return RelFileNode{tablespace_oid::vq_default, db, rel};
}

/* A relation-cache entry of a test relation; closes its storage handle when it goes. */
struct TestRel
{
	RelationData rel;

	explicit TestRel(Oid relNode, char persistence = 'p', BackendId backend = InvalidBackendId,
					 bool localtemp = false, Oid db = kTestDb)
	{
		memset(static_cast<void *>(&rel), 0, sizeof(rel));
		rel.classRow = vq_test_class_row("test relation", persistence);
		rel.fileLocator = test_node(relNode, db);
		rel.tempBackend = backend;
		rel.isLocalTemp = localtemp;
	}
	~TestRel()
	{
		if (rel.storage)
			smgrclose(rel.storage);
	}
	TestRel(const TestRel &) = delete;
	TestRel &operator=(const TestRel &) = delete;

	Relation operator&() { return &rel; }
	Relation get() { return &rel; }
};

/* A valid page whose last bytes hold its block number and a tag byte. */
inline void
fill_test_page(char *page, BlockNumber blkno, uint8 tagbyte = 0)
{
	memset(page, 0, BLCKSZ);
	PageInit(page, BLCKSZ, 0);
	memcpy(page + BLCKSZ - sizeof blkno, &blkno, sizeof blkno);
	page[BLCKSZ - sizeof blkno - 1] = static_cast<char>(tagbyte);
}

inline BlockNumber
test_page_block(const char *page)
{
	BlockNumber blkno;

	memcpy(&blkno, page + BLCKSZ - sizeof blkno, sizeof blkno);
	return blkno;
}

/* Creates the main fork of a relation file with nblocks test pages (checksummed when on). */
inline void
make_rel_file(RelFileNode rnode, BlockNumber nblocks, BackendId backend = InvalidBackendId)
{
	SMgrRelation smgr = smgropen(rnode, backend);
	alignas(8) char page[BLCKSZ];

	smgrcreate(smgr, MAIN_FORKNUM, false);
	for (BlockNumber b = 0; b < nblocks; b++)
	{
		fill_test_page(page, b);
		PageSetChecksumInplace(page, b);
		smgrextend(smgr, MAIN_FORKNUM, b, page, true);
	}
}

inline BufferDesc *
desc_of(Buffer buffer)
{
	return BufferIsLocal(buffer) ? &LocalBufferDescriptors[-buffer - 1] : &BufferDescriptors[buffer - 1];
}

inline uint16
flags_of(Buffer buffer)
{
	return buffer_flags(desc_of(buffer));
}

/* Data checksums on or off for the whole cluster (the control file in shared memory). */
inline void
set_checksums(bool on)
{
	ControlFile->data_checksum_version = on ? 1 : 0;
}

/* Everything a role needs before its first buffer: files, storage manager, pins, an owner. */
inline void
buffer_role_setup(void)
{
	InitFileAccess();
	smgrinit();
	InitBufferPoolAccess();
	InitBufferPoolBackend();
	enableFsync = false;
	CurrentResourceOwner = ResourceOwnerCreate(nullptr, "buffer test role");
}

/* Runs f; on ERROR does what error recovery does for buffers, then reports the error. */
template <typename F>
CaughtError
catch_buffer_error(F &&f)
{
	CaughtError e = catch_error(f);

	if (e.raised)
	{
		LWLockReleaseAll();
		AbortBufferIO();
		UnlockBuffers();
	}
	return e;
}

/* Spins (with short sleeps) until cond holds; false after about 5 s (scaled). */
template <typename F>
bool
wait_until(F cond)
{
	for (int i = 0; i < vq_test_scaled_ms(5000); i++)
	{
		if (cond())
			return true;
		usleep(1000);
	}
	return false;
}

struct Report
{
	int			elevel;
	std::string message;
	std::string detail;
	int			sqlerrcode;
};

class BufferTest : public MultiProcTest
{
protected:
	void SetUp() override
	{
		MultiProcTest::SetUp();
		ASSERT_NE(getcwd(saved_cwd_, sizeof saved_cwd_), nullptr);
		ASSERT_EQ(chdir(DataDir), 0);
		mkdir("base", 0700);
		mkdir("base/5", 0700);
		mkdir("base/6", 0700);
		ensure_storage_manager();
		enableFsync = false;
		zero_damaged_pages = false;
		track_io_timing = false;
		saved_hook_ = emit_log_hook;
		current_ = this;
		emit_log_hook = [](ErrorData *edata) {
			if (edata->elevel >= ERROR)
				return;
			current_->reports.push_back({edata->elevel, edata->message ? edata->message : "",
										 edata->detail ? edata->detail : "", edata->sqlerrcode});
			edata->output_to_server = false;
		};
	}

	/*
	 * Makes the segment with a pool of nbuffers and a freshly bootstrapped
	 * WAL (writing a permanent page flushes it), and a resource owner for
	 * this process's pins.
	 */
	void StartPool(int nbuffers = 16)
	{
		settings_.shared_buffers = nbuffers;
		settings_.fsync = false;
		Mode = PROCESSING_BOOTSTRAP;
		StartSharedMemory();
		unlink("global/vq_control");	/* the harness wrote one; the bootstrap writes its own */
		vq_test_bootstrap_wal();
		InitBufferPoolAccess();
		owner_ = ResourceOwnerCreate(nullptr, "buffer test");
		CurrentResourceOwner = owner_;
	}

	void TearDown() override
	{
		if (owner_)
		{
			LWLockReleaseAll();
			AbortBufferIO();
			UnlockBuffers();
			ResourceOwnerRelease(owner_, RESOURCE_RELEASE_BEFORE_LOCKS, false, true);
			CurrentResourceOwner = nullptr;
			ResourceOwnerDelete(owner_);
			owner_ = nullptr;
		}
		CurrentResourceOwner = nullptr;
		buffer_write_observer = nullptr;
		if (ControlFile)
			set_checksums(false);
		smgrcloseall();
		if (md_has_pending_ops())
		{
			smgrpreckpt();
			smgrsync();
			smgrpostckpt();
		}
		fd_fault_clear();
		emit_log_hook = saved_hook_;
		EXPECT_EQ(chdir(saved_cwd_), 0);
		MultiProcTest::TearDown();
	}

	bool reported(const std::string &message) const
	{
		for (const Report &r : reports)
			if (r.message == message)
				return true;
		return false;
	}

	std::vector<Report> reports;
	ResourceOwner owner_ = nullptr;
	char		saved_cwd_[4096];
	emit_log_hook_type saved_hook_ = nullptr;
	static inline BufferTest *current_ = nullptr;
};

#endif							/* VQ_TEST_BUFFER_SUPPORT_H */
