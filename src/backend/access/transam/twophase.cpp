/*
 * twophase.cpp
 *	  Two-phase commit: the shared table of prepared transactions, their
 *	  state files, COMMIT PREPARED and ROLLBACK PREPARED, and the rebuilding
 *	  of prepared transactions at start-up.
 *
 * PREPARE TRANSACTION reserves an entry of the table (MarkAsPreparing),
 * builds the state of the transaction in memory (StartPrepare, the
 * resource managers' RegisterTwoPhaseRecord calls), then writes it twice:
 * as the state file "vq_twophase/XXXXXXXX" and as the body of the prepare
 * record (EndPrepare).  The file is written with a wrong CRC first, so a
 * later 4-byte overwrite is all that can fail for lack of space, and it is
 * not synced: the prepare record is flushed, and a checkpoint whose redo
 * position is past that record syncs the file (CheckPointTwoPhase).  Replay
 * of the record writes the file again, synced (RecreateTwoPhaseFile).
 *
 * The prepared transaction keeps its locks through a placeholder process
 * record, one of those kept for prepared transactions behind the
 * auxiliary records, which stands in the process array while it is
 * prepared, so snapshots see it as running.
 */
#include "vortaq.h"

#include "access/subtrans.h"
#include "access/transam.h"
#include "access/twophase.h"
#include "access/xact.h"
#include "access/xact_pending_services.h"
#include "replication/syncrep.h"
#include "access/xlog.h"
#include "access/xloginsert.h"
#include "access/xlogrecord.h"
#include "access/multixact.h"
#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/storage.h"
#include "common/vq_crc.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "port/vq_signal.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "storage/backendid.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/ipc.h"
#include "storage/lock.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/predicate.h"
#include "storage/procarray.h"
#include "storage/shmem.h"
#include "storage/sinval.h"
#include "storage/smgr.h"
#include "storage/standby.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/inval.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/relcache.h"
#include "utils/superuser.h"
#include "utils/timestamp.h"
#include "utils/vq_test_fault.h"
#include "vqmaster/vqstat.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

/* The global identifier's field: at most 199 bytes and the terminator. */
constexpr size_t kGidSize = 200;

// Entries live in shared memory and are never freed: one is either on the free list through next
// or listed in prepXacts. procIndex and dummyBackendId are set once by TwoPhaseShmemInit and
// survive reuse, while take_free_entry refills the rest.
struct GlobalTransactionData
{
	GlobalTransactionData *next;	/* free-list link */
	int32		procIndex;		/* index of the placeholder record */
	BackendId	dummyBackendId; /* MaxBackends + 1 + entry index */
	TimestampTz prepared_at;
	WalPosition prepare_lsn;	/* end of the prepare record; 0 when rebuilt */
	Oid			owner;
	// Written under the exclusive TwoPhaseStateLWLock. While it is set, lock_gxact turns other
	// sessions away as busy, so two sessions cannot finish the same transaction.
	BackendId	locking_backend;	/* preparing or finishing it, -1 none */
	// Decides what an interrupted operation leaves behind: release_locked_gxact keeps a valid
	// entry, merely unlocked, and frees one that is not valid. Lookups by gid for finishing skip
	// entries that are not valid.
	bool		valid;			/* prepare record written, placeholder in the array */
	char		gid[kGidSize];
};
// The fields end at byte 241 (gid starts at 41 and takes 200), and the 8-byte alignment rounds
// that up to 248.
static_assert(sizeof(GlobalTransactionData) == 248, "one table entry is 248 bytes");

namespace
{

/* "Prepared Transaction Table". */
struct TwoPhaseStateData
{
	GlobalTransaction freeGXacts;
	int32		numPrepXacts;
	// Slots 0 to numPrepXacts - 1 are in use, without holes and in no lasting order, because a
	// removal moves the last pointer. Entries still being prepared are listed here too.
	GlobalTransaction prepXacts[1];	/* max_prepared_xacts of them */
};

TwoPhaseStateData *TwoPhaseState = nullptr;

/* The entry this process is preparing or finishing, if any. */
GlobalTransaction MyLockedGxact = nullptr;
bool		twophaseExitRegistered = false;

constexpr uint32 TWOPHASE_MAGIC = 0x57F94532;
// One byte less than 1 GiB. EndPrepare refuses to write a larger file and ReadTwoPhaseFile refuses
// to read one.
constexpr uint32 kMaxStateFileSize = 1073741823;

/* The header of a state file, as it is on disk. */
struct TwoPhaseFileHeader
{
	uint32		magic;
	// StartPrepare leaves this 0; EndPrepare fills it in once the length is known and before the
	// CRC is computed, since the CRC covers the header.
	uint32		total_len;		/* the whole file, CRC included */
	TransactionId xid;
	Oid			database;
	TimestampTz prepared_at;
	Oid			owner;
	int32		nsubxacts;
	int32		ncommitrels;
	int32		nabortrels;
	int32		ninvalmsgs;
	bool		initfileinval;
	char		gid[kGidSize];
};
// gid starts at byte 45 and ends at 245, and the tail padding brings the struct to 248, already a
// multiple of 8. The subtransaction ids therefore start at byte 248 of the file. Changing a field
// here changes the on-disk format.
static_assert(sizeof(TwoPhaseFileHeader) == 248, "the state file header is 248 bytes");
static_assert(offsetof(TwoPhaseFileHeader, prepared_at) == 16);
static_assert(offsetof(TwoPhaseFileHeader, owner) == 24);
static_assert(offsetof(TwoPhaseFileHeader, initfileinval) == 44);
static_assert(offsetof(TwoPhaseFileHeader, gid) == 45);

/* The header of one resource manager's record in a state file. */
struct TwoPhaseRecordOnDisk
{
	// Length of the payload alone, without this header and without the zero padding that follows
	// it. A reader has to step over pad8(len) bytes to reach the next record.
	uint32		len;
	// Index into the callback tables below. TWOPHASE_RM_END_ID marks the end of the list and
	// carries no payload.
	TwoPhaseRmgrId rmid;
	uint8		unused;
	uint16		info;
};
static_assert(sizeof(TwoPhaseRecordOnDisk) == 8, "a record header is 8 bytes");

// Rounds up to a multiple of 8: 0 stays 0, 5 becomes 8, 8 stays 8, 12 becomes 16. Writer and
// reader both use it, so they agree on where each item starts.
constexpr size_t
pad8(size_t len)
{
	return (len + 7) & ~static_cast<size_t>(7);
}

/* The state being built by StartPrepare .. EndPrepare (one buffer, 8-byte items). */
struct PrepareState
{
	// Null means that no state is being built, which makes RegisterTwoPhaseRecord skip the buffer.
	// The memory belongs to TopTransactionContext.
	char	   *data;
	size_t		len;
	size_t		cap;
};
PrepareState records = {nullptr, 0, 0};

// Appends one item and zero-fills it up to the next 8-byte boundary, so records.len stays a
// multiple of 8 and the CRC and the WAL record cover defined bytes only. The buffer may move here,
// so pointers into records.data must not be kept across a call.
void
save_state_data(const void *data, size_t len)
{
	const size_t padded = pad8(len);

	if (records.len + padded > records.cap)
	{
		size_t		cap = records.cap;

		// Doubles until the item fits. With 248 bytes used of 512, an item of 400 bytes needs 648,
		// so the capacity becomes 1024.
		while (records.len + padded > cap)
			cap = Max(cap * 2, Max(static_cast<size_t>(512), padded));
		/* Beyond the file limit the total check of EndPrepare refuses it; keep the size sane. */
		if (cap > MaxAllocRequest)
			ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
							errmsg("two-phase state file maximum length exceeded")));
		records.data = static_cast<char *>(repalloc(records.data, cap));
		records.cap = cap;
	}
	// An empty list may come with a null pointer, and memcpy must not be given one even for zero
	// bytes.
	if (len > 0)
		memcpy(records.data + records.len, data, len);
	memset(records.data + records.len + len, 0, padded - len);
	records.len += padded;
}

// The name is the transaction id in eight upper-case hexadecimal digits, so xid 1000 gives
// "vq_twophase/000003E8". is_state_file_name and for_each_state_file rely on exactly this form.
void
twophase_path(char *path, size_t size, TransactionId xid)
{
	vq_snprintf(path, size, "vq_twophase/%08X", xid);
}

// The same procIndex selects the placeholder in allProcs and its companion in allVqXact, so the
// two arrays have to stay parallel.
VQPROC *
placeholder_of(GlobalTransaction gxact)
{
	return &ProcGlobal->allProcs[gxact->procIndex];
}

VqXact *
placeholder_xact(GlobalTransaction gxact)
{
	return &ProcGlobal->allVqXact[gxact->procIndex];
}

/*
 * Under TwoPhaseStateLWLock: takes the entry out of the in-use array (the
 * last pointer fills the hole) onto the free list; false when it is not in use.
 */
bool
remove_gxact_locked(GlobalTransaction gxact)
{
	for (int i = 0; i < TwoPhaseState->numPrepXacts; i++)
	{
		if (TwoPhaseState->prepXacts[i] != gxact)
			continue;
		// Decremented first, so the new count is also the index of the last used slot. With A, B,
		// C listed, removing A leaves C, B; removing C just copies the slot onto itself.
		TwoPhaseState->numPrepXacts--;
		TwoPhaseState->prepXacts[i] = TwoPhaseState->prepXacts[TwoPhaseState->numPrepXacts];
		gxact->next = TwoPhaseState->freeGXacts;
		TwoPhaseState->freeGXacts = gxact;
		return true;
	}
	return false;
}

void
remove_gxact(GlobalTransaction gxact)
{
	LWLockAcquire(TwoPhaseStateLWLock, LW_EXCLUSIVE);

	const bool	found = remove_gxact_locked(gxact);

	LWLockRelease(TwoPhaseStateLWLock);
	// Raised after the lock is released. An entry that is missing here means the table no longer
	// matches what this process believed it had locked.
	if (!found)
		elog(ERROR, "failed to find %p in GlobalTransaction array", static_cast<void *>(gxact));
}

/* Lets go of the locked entry: removes it when it is not valid, else unlocks it. */
void
release_locked_gxact(void)
{
	GlobalTransaction gxact = MyLockedGxact;

	if (gxact == nullptr)
		return;
	// Cleared before the entry is touched, so a second call, for example at process exit after an
	// abort, finds nothing to do and cannot free the entry twice.
	MyLockedGxact = nullptr;
	LWLockAcquire(TwoPhaseStateLWLock, LW_EXCLUSIVE);
	// Not valid covers two cases: a PREPARE that failed before its record was written, and a
	// finish that failed after the outcome was recorded. In both, nobody can finish the
	// transaction any more, so the entry goes back. A valid one stays prepared and can be finished
	// by another session.
	if (!gxact->valid)
		(void) remove_gxact_locked(gxact);
	else
		gxact->locking_backend = InvalidBackendId;
	LWLockRelease(TwoPhaseStateLWLock);
}

void
at_process_exit_twophase(int code, Datum arg)
{
	(void) code;
	(void) arg;
	release_locked_gxact();
}

// Must run before an entry is locked, so that a process which exits while holding one still gives
// it up. The flag keeps repeated calls from stacking up callbacks.
void
register_exit_callback(void)
{
	if (!twophaseExitRegistered)
	{
		on_shmem_exit(at_process_exit_twophase, 0);
		twophaseExitRegistered = true;
	}
}

/* The pieces of a state file's body, pointing into its image. */
struct StateFileParts
{
	// These pointers, like the others here, refer to the buffer returned by ReadTwoPhaseFile and
	// become invalid when that buffer is freed.
	const TwoPhaseFileHeader *hdr;
	TransactionId *subxids;
	RelFileNode *commitrels;
	RelFileNode *abortrels;
	SharedInvalidMessage *invalmsgs;
	char	   *records;		/* the first resource-manager record */
};

/* Splits an accepted image (its length already checked against the counts). */
bool
split_state_file(char *buf, uint32 len, StateFileParts *parts)
{
	// Callers pass the length without the trailing CRC. The lists are taken in the order in which
	// StartPrepare saved them; the two orders must change together.
	auto	   *hdr = reinterpret_cast<TwoPhaseFileHeader *>(buf);
	size_t		off = pad8(sizeof(TwoPhaseFileHeader));

	// A negative count would turn into a huge size_t in the multiplications below, so it is
	// refused before any offset is computed.
	if (hdr->nsubxacts < 0 || hdr->ncommitrels < 0 || hdr->nabortrels < 0 || hdr->ninvalmsgs < 0)
		return false;

	// Hands out the next padded stretch of the image. With 3 subtransaction ids the stretch is 12
	// bytes, padded to 16, so the commit files start at 248 + 16 = 264. Past the end it gives
	// null, and since off only grows, the final comparison with len catches an overrun in any of
	// the lists.
	auto		take = [&](size_t bytes) -> char * {
		char	   *p = buf + off;

		off += pad8(bytes);
		return off <= len ? p : nullptr;
	};

	parts->hdr = hdr;
	parts->subxids = reinterpret_cast<TransactionId *>(take(static_cast<size_t>(hdr->nsubxacts) * sizeof(TransactionId)));
	parts->commitrels = reinterpret_cast<RelFileNode *>(take(static_cast<size_t>(hdr->ncommitrels) * sizeof(RelFileNode)));
	parts->abortrels = reinterpret_cast<RelFileNode *>(take(static_cast<size_t>(hdr->nabortrels) * sizeof(RelFileNode)));
	parts->invalmsgs = reinterpret_cast<SharedInvalidMessage *>(take(static_cast<size_t>(hdr->ninvalmsgs) * sizeof(SharedInvalidMessage)));
	parts->records = buf + off;
	return off <= len;
}

/* Calls the table's callback for each resource-manager record, in file order. */
void
process_records(char *bufptr, const char *end, TransactionId xid, const TwoPhaseCallback callbacks[])
{
	for (;;)
	{
		// end points at the stored CRC, which is not part of the records. A list that runs into it
		// without an end record is reported as truncated instead of reading the CRC as a header.
		if (bufptr + sizeof(TwoPhaseRecordOnDisk) > end)
			elog(ERROR, "two-phase state file for transaction %u is truncated", xid);

		TwoPhaseRecordOnDisk rec;

		memcpy(&rec, bufptr, sizeof rec);
		if (rec.rmid > TWOPHASE_RM_MAX_ID)
			elog(ERROR, "invalid resource manager %u in two-phase state file of transaction %u",
				 rec.rmid, xid);
		if (rec.rmid == TWOPHASE_RM_END_ID)
			break;
		bufptr += sizeof(TwoPhaseRecordOnDisk);
		if (bufptr + rec.len > end)
			elog(ERROR, "two-phase state file for transaction %u is truncated", xid);
		// A null slot means that this resource manager has nothing to do in this phase; its
		// payload is still stepped over. At start-up, for instance, the statistics records are
		// skipped this way.
		if (callbacks[rec.rmid] != nullptr)
			callbacks[rec.rmid](xid, rec.info, bufptr, rec.len);
		// Steps over the padding as well: a 5-byte payload takes 8 bytes, so with its header the
		// record occupies 16.
		bufptr += pad8(rec.len);
	}
}

/* Writes all bytes; a short write without an error number is a full disk. */
bool
write_all(int fd, const void *data, size_t len, const char *path)
{
	errno = 0;
	if (fd_sys_write(fd, data, len, path) == static_cast<ssize_t>(len))
		return true;
	if (errno == 0)
		errno = ENOSPC;
	return false;
}

/* Closes a descriptor on a failure path, keeping the failure's errno for %m. */
void
close_keeping_errno(int fd)
{
	const int	save_errno = errno;

	CloseTransientFile(fd);
	errno = save_errno;
}

/* Removes a partial file on a failure path, keeping the failure's errno for %m. */
void
remove_keeping_errno(const char *path)
{
	const int	save_errno = errno;

	(void) fd_sys_unlink(path);
	errno = save_errno;
}

/* Whether the name is eight upper-case hexadecimal digits. */
bool
is_state_file_name(const char *name)
{
	// Keeps ".", "..", lower-case names and other strangers out of the start-up scans, which may
	// delete the files they visit.
	return strlen(name) == 8 && strspn(name, "0123456789ABCDEF") == 8;
}

/* Whether a valid entry holds xid. */
bool
xid_is_prepared(TransactionId xid)
{
	// CheckPointTwoPhase uses this to tell a file that vanished because its transaction was
	// finished from one that is missing while still needed.
	bool		found = false;

	LWLockAcquire(TwoPhaseStateLWLock, LW_SHARED);
	for (int i = 0; i < TwoPhaseState->numPrepXacts; i++)
	{
		GlobalTransaction gxact = TwoPhaseState->prepXacts[i];

		if (gxact->valid && placeholder_xact(gxact)->xid.load(std::memory_order_relaxed) == xid)
		{
			found = true;
			break;
		}
	}
	LWLockRelease(TwoPhaseStateLWLock);
	return found;
}

/* The commit-prepared record, then the commit log. */
void
record_commit_prepared(TransactionId xid, int nchildren, TransactionId *children, int nrels,
					   RelFileNode *rels, int ninvalmsgs, SharedInvalidMessage *invalmsgs,
					   bool initfileinval)
{
	// Record, flush and commit-log update form one step that must not stop halfway. delayChkpt
	// spans it, because a checkpoint placing its redo position between the record and the
	// commit-log update could leave a commit that neither replay nor the commit log knows about.
	START_CRIT_SECTION();
	if (MyVqXact != nullptr)
		MyVqXact->delayChkpt = true;

	char		prefix[SizeOfXactPreparedPrefix] = {};
	xl_xact_commit body;

	memcpy(prefix, &xid, sizeof xid);
	// Clears padding bytes too, since the struct is copied into the WAL record as raw bytes.
	memset(&body, 0, sizeof body);
	body.xact_time = GetCurrentTimestamp();
	body.xinfo = initfileinval ? XACT_COMPLETION_UPDATE_RELCACHE_FILE : 0;
	body.nrels = nrels;
	body.nsubxacts = nchildren;
	body.nmsgs = ninvalmsgs;
	// The finishing session's database can stand for the transaction's own, because lock_gxact has
	// refused sessions connected to another one.
	body.dbId = MyDatabaseId;
	body.tsId = MyDatabaseTableSpace;

	WalRecordPiece pieces[5] = {
		{prefix, SizeOfXactPreparedPrefix, 0, false, nullptr},
		{reinterpret_cast<char *>(&body), MinSizeOfXactCommit, 0, false, nullptr},
		{reinterpret_cast<char *>(rels), static_cast<uint32>(nrels * sizeof(RelFileNode)), 0, false, nullptr},
		{reinterpret_cast<char *>(children), static_cast<uint32>(nchildren * sizeof(TransactionId)), 0, false, nullptr},
		{reinterpret_cast<char *>(invalmsgs), static_cast<uint32>(ninvalmsgs * sizeof(SharedInvalidMessage)), 0, false, nullptr},
	};
	// link always points at the field that has to receive the next piece, so empty pieces drop out
	// of the chain. A commit with two subtransactions but no files and no messages becomes prefix,
	// body, children. The counts in the body tell a reader which pieces follow.
	WalRecordPiece *head = nullptr;
	WalRecordPiece **link = &head;

	for (auto &p : pieces)
		if (p.len > 0)
		{
			*link = &p;
			link = &p.next;
		}
	const WalPosition recptr = XLogInsert(RM_XACT_ID, XLOG_XACT_COMMIT_PREPARED, head);

	// The record must be on disk before the commit log says committed; otherwise a crash could
	// keep the commit-log change and lose the record behind it.
	XLogFlush(recptr);
	TransactionIdCommitTree(xid, nchildren, children);
	if (MyVqXact != nullptr)
		MyVqXact->delayChkpt = false;
	END_CRIT_SECTION();
	SyncRepWaitForLSN(recptr);
}

/* The abort-prepared record, then the commit log. */
void
record_abort_prepared(TransactionId xid, int nchildren, TransactionId *children, int nrels, RelFileNode *rels)
{
	// Both outcomes for one transaction would be unrecoverable damage, so this stops the server
	// before an abort record can be written.
	if (TransactionIdDidCommit(xid))
		elog(PANIC, "cannot abort transaction %u, it was already committed", xid);

	START_CRIT_SECTION();

	char		prefix[SizeOfXactPreparedPrefix] = {};
	xl_xact_abort body;

	memcpy(prefix, &xid, sizeof xid);
	memset(&body, 0, sizeof body);
	body.xact_time = GetCurrentTimestamp();
	body.nrels = nrels;
	body.nsubxacts = nchildren;

	WalRecordPiece pieces[4] = {
		{prefix, SizeOfXactPreparedPrefix, 0, false, nullptr},
		{reinterpret_cast<char *>(&body), MinSizeOfXactAbort, 0, false, nullptr},
		{reinterpret_cast<char *>(rels), static_cast<uint32>(nrels * sizeof(RelFileNode)), 0, false, nullptr},
		{reinterpret_cast<char *>(children), static_cast<uint32>(nchildren * sizeof(TransactionId)), 0, false, nullptr},
	};
	WalRecordPiece *head = nullptr;
	WalRecordPiece **link = &head;

	for (auto &p : pieces)
		if (p.len > 0)
		{
			*link = &p;
			link = &p.next;
		}
	const WalPosition recptr = XLogInsert(RM_XACT_ID, XLOG_XACT_ABORT_PREPARED, head);

	// Flushed at once, because FinishPreparedTransaction goes on to delete files and the state
	// file. If the record were lost after that, the transaction would be prepared with nothing
	// left to finish it from.
	XLogFlush(recptr);
	TransactionIdAbortTree(xid, nchildren, children);
	END_CRIT_SECTION();
	SyncRepWaitForLSN(recptr);
}

/* Finds the valid entry with gid for finishing by user and locks it for this process. */
GlobalTransaction
lock_gxact(const char *gid, Oid user)
{
	register_exit_callback();

	// Exclusive even though this is a search, because the check of locking_backend and its setting
	// must be one step. Otherwise two sessions could both find the entry free.
	LWLockAcquire(TwoPhaseStateLWLock, LW_EXCLUSIVE);
	for (int i = 0; i < TwoPhaseState->numPrepXacts; i++)
	{
		GlobalTransaction gxact = TwoPhaseState->prepXacts[i];

		// An entry whose PREPARE has not completed is passed over, so its identifier is reported
		// as not existing rather than as busy.
		if (!gxact->valid || strcmp(gxact->gid, gid) != 0)
			continue;
		if (gxact->locking_backend != InvalidBackendId)
		{
			LWLockRelease(TwoPhaseStateLWLock);
			ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
							errmsg("prepared transaction with identifier \"%s\" is busy", gid)));
		}
		if (user != gxact->owner && !superuser_arg(user))
		{
			LWLockRelease(TwoPhaseStateLWLock);
			ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
							errmsg("permission denied to finish prepared transaction"),
							errhint("Must be superuser or the user that prepared the transaction.")));
		}
		// The finish drops files, sends invalidations and writes its commit record in the name of
		// MyDatabaseId, so it has to run in the database where the transaction was prepared.
		if (MyDatabaseId != placeholder_of(gxact)->databaseId)
		{
			LWLockRelease(TwoPhaseStateLWLock);
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("prepared transaction belongs to another database"),
							errhint("Connect to the database where the transaction was prepared to finish it.")));
		}
		gxact->locking_backend = MyBackendId;
		MyLockedGxact = gxact;
		LWLockRelease(TwoPhaseStateLWLock);
		return gxact;
	}
	LWLockRelease(TwoPhaseStateLWLock);
	ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
					errmsg("prepared transaction with identifier \"%s\" does not exist", gid)));
	// Not reached: ereport with ERROR does not return. It tells the compiler that no return value
	// is missing.
	__builtin_unreachable();
}

/* Sets up a free entry and its placeholder; under TwoPhaseStateLWLock (exclusive). */
GlobalTransaction
take_free_entry(TransactionId xid, const char *gid, TimestampTz prepared_at, Oid owner, Oid databaseid)
{
	// The caller must have made sure that the free list is not empty, since the head is followed
	// without a test.
	GlobalTransaction gxact = TwoPhaseState->freeGXacts;

	TwoPhaseState->freeGXacts = gxact->next;

	VQPROC	   *proc = placeholder_of(gxact);
	VqXact	   *vq_xact = placeholder_xact(gxact);

	memset(static_cast<void *>(proc), 0, sizeof(VQPROC));
	proc->procIndex = gxact->procIndex;
	SHMQueueElemInit(&proc->links);
	for (auto &list : proc->myProcLocks)
		SHMQueueInit(&list);
	SHMQueueElemInit(&proc->sync_wait_link);
	// No live process stands behind the placeholder: pid is 0 and there is no backend id, so the
	// transaction id serves as its local transaction id.
	proc->lxid = static_cast<LocalTransactionId>(xid);
	proc->pid = 0;
	proc->backendId = InvalidBackendId;
	proc->databaseId = databaseid;
	proc->roleId = owner;
	proc->waitLock = nullptr;
	proc->waitProcLock = nullptr;
	vq_xact->xid = xid;
	vq_xact->xmin = InvalidTransactionId;
	vq_xact->vacuumFlags = 0;
	vq_xact->overflowed = false;
	vq_xact->nxids = 0;
	vq_xact->delayChkpt = false;

	gxact->prepared_at = prepared_at;
	gxact->prepare_lsn = 0;
	gxact->owner = owner;
	// The new entry starts out locked by this process and not valid. A failure from here on gives
	// it back through release_locked_gxact, once MyLockedGxact points to it.
	gxact->locking_backend = MyBackendId;
	gxact->valid = false;
	strlcpy(gxact->gid, gid, sizeof gxact->gid);

	TwoPhaseState->prepXacts[TwoPhaseState->numPrepXacts++] = gxact;
	return gxact;
}

/* Loads subtransaction ids into a placeholder: at most the cache's worth, else the overflow flag. */
void
load_subxacts(GlobalTransaction gxact, int nsubxacts, const TransactionId *children)
{
	VQPROC	   *proc = placeholder_of(gxact);
	VqXact	   *vq_xact = placeholder_xact(gxact);

	// Done without a lock, which works because both callers load the ids before ProcArrayAdd, when
	// the placeholder is not yet in the process array. Loading them later would show others a
	// half-filled list.
	for (int i = 0; i < nsubxacts; i++)
		vq_cache_subxid(proc, vq_xact, children[i]);
}

}								/* namespace */

/* The callback tables, by TwoPhaseRmgrId. */
const TwoPhaseCallback twophase_recover_callbacks[TWOPHASE_RM_MAX_ID + 1] = {
	nullptr,
	lock_twophase_recover,
	nullptr,
	multixact_twophase_recover,
	predicatelock_twophase_recover,
};

// Runs when COMMIT PREPARED finishes a transaction. The last slot, which is the predicate locks'
// slot in the recovery table, is null here because FinishPreparedTransaction calls
// PredicateLockTwoPhaseFinish directly, for commit and rollback alike.
const TwoPhaseCallback twophase_postcommit_callbacks[TWOPHASE_RM_MAX_ID + 1] = {
	nullptr,
	lock_twophase_postcommit,
	vqstat_twophase_postcommit,
	multixact_twophase_postcommit,
	nullptr,
};

const TwoPhaseCallback twophase_postabort_callbacks[TWOPHASE_RM_MAX_ID + 1] = {
	nullptr,
	lock_twophase_postabort,
	vqstat_twophase_postabort,
	multixact_twophase_postabort,
	nullptr,
};

const TwoPhaseCallback twophase_standby_recover_callbacks[TWOPHASE_RM_MAX_ID + 1] = {
	nullptr,
	lock_twophase_standby_recover,
	nullptr,
	nullptr,
	nullptr,
};

// When set, it sees each registered record, the closing end record included, and does so even
// while no state buffer exists.
std::function<void(TwoPhaseRmgrId, uint16, const void *, uint32)> twophase_record_store;

// Header, pointer array, alignment, then the entries. With 8-byte pointers and max_prepared_xacts
// = 3 this is 16 + 24 = 40, already aligned, plus 3 * 248 = 744, giving 784 bytes.
// TwoPhaseShmemInit computes the start of the entries from the same layout, so both must change
// together.
Size
TwoPhaseShmemSize(void)
{
	const Size	n = static_cast<Size>(Max(max_prepared_xacts, 0));
	Size		size = offsetof(TwoPhaseStateData, prepXacts);

	size = add_size(size, mul_size(n, sizeof(GlobalTransaction)));
	size = MAXALIGN(size);
	size = add_size(size, mul_size(n, sizeof(GlobalTransactionData)));
	return size;
}

void
TwoPhaseShmemInit(void)
{
	bool		found;

	TwoPhaseState = static_cast<TwoPhaseStateData *>(
		ShmemInitStruct("Prepared Transaction Table", TwoPhaseShmemSize(), &found));
	// A child process only attaches to the table. Running the set-up below again would wipe
	// entries that other processes are using.
	if (IsUnderVqmaster)
		return;

	const int	n = Max(max_prepared_xacts, 0);
	auto	   *gxacts = reinterpret_cast<GlobalTransaction>(
		reinterpret_cast<char *>(TwoPhaseState) +
		MAXALIGN(offsetof(TwoPhaseStateData, prepXacts) + sizeof(GlobalTransaction) * static_cast<size_t>(n)));

	TwoPhaseState->freeGXacts = nullptr;
	TwoPhaseState->numPrepXacts = 0;
	for (int i = 0; i < n; i++)
	{
		memset(&gxacts[i], 0, sizeof gxacts[i]);
		// Pushing at the head reverses the order: with three entries the list runs 2, 1, 0, so
		// entry 2 is handed out first.
		gxacts[i].next = TwoPhaseState->freeGXacts;
		TwoPhaseState->freeGXacts = &gxacts[i];
		// Ties entry i to the i-th placeholder behind the ordinary and the auxiliary process
		// records. The backend id follows the ordinary ones: with MaxBackends = 100, entry 2 gets
		// 103.
		gxacts[i].procIndex = MaxBackends + NUM_AUXILIARY_PROCS + i;
		gxacts[i].dummyBackendId = MaxBackends + 1 + i;
		gxacts[i].locking_backend = InvalidBackendId;
	}
}

// Reserves an entry for a new PREPARE and, at start-up, for one rebuilt from its file. The entry
// comes back locked by this process and not valid; the caller has to make it valid and then unlock
// it with PostPrepare_Twophase.
GlobalTransaction
MarkAsPreparing(TransactionId xid, const char *gid, TimestampTz prepared_at, Oid owner, Oid databaseid)
{
	// 199 bytes is the longest identifier that fits with its terminator. Refusing longer ones
	// means the strlcpy into the entry never cuts one short, which could make two identifiers
	// equal.
	if (strlen(gid) >= kGidSize)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("transaction identifier \"%s\" is too long", gid)));
	if (max_prepared_xacts == 0)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("prepared transactions are disabled"),
						errhint("Set max_prepared_transactions to a nonzero value.")));
	register_exit_callback();

	LWLockAcquire(TwoPhaseStateLWLock, LW_EXCLUSIVE);
	for (int i = 0; i < TwoPhaseState->numPrepXacts; i++)
	{
		// Compares against entries that are not valid as well, unlike lock_gxact. Two sessions
		// preparing the same identifier at once therefore cannot both get through.
		if (strcmp(TwoPhaseState->prepXacts[i]->gid, gid) == 0)
		{
			LWLockRelease(TwoPhaseStateLWLock);
			ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
							errmsg("transaction identifier \"%s\" is already in use", gid)));
		}
	}
	if (TwoPhaseState->freeGXacts == nullptr)
	{
		LWLockRelease(TwoPhaseStateLWLock);
		ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY),
						errmsg("maximum number of prepared transactions reached"),
						errhint("Increase max_prepared_transactions (currently %d).", max_prepared_xacts)));
	}

	GlobalTransaction gxact = take_free_entry(xid, gid, prepared_at, owner, databaseid);

	// Set before the lock is released, so there is no moment at which the entry is taken but the
	// clean-up on abort or exit would miss it.
	MyLockedGxact = gxact;
	LWLockRelease(TwoPhaseStateLWLock);
	return gxact;
}

void
StartPrepare(GlobalTransaction gxact)
{
	VQPROC	   *proc = placeholder_of(gxact);
	TransactionId *children;
	RelFileNode *commitrels;
	RelFileNode *abortrels;
	SharedInvalidMessage *invalmsgs;
	TwoPhaseFileHeader hdr;

	// Allocated in the transaction's own context, so an abort frees it without help from this
	// code. The first 512 bytes hold the 248-byte header with room for short lists.
	records.data = static_cast<char *>(MemoryContextAlloc(TopTransactionContext, 512));
	records.len = 0;
	records.cap = 512;

	// Zeroes the padding after gid and the unused rest of gid, which go to disk and into the CRC.
	memset(&hdr, 0, sizeof hdr);
	hdr.magic = TWOPHASE_MAGIC;
	hdr.total_len = 0;
	hdr.xid = placeholder_xact(gxact)->xid.load(std::memory_order_relaxed);
	hdr.database = proc->databaseId;
	hdr.prepared_at = gxact->prepared_at;
	hdr.owner = gxact->owner;
	hdr.nsubxacts = xactGetCommittedChildren(&children);
	// With true come the files to delete if the transaction commits, with false those to delete if
	// it rolls back. Both lists are stored because the outcome is not known yet.
	hdr.ncommitrels = smgrGetPendingDeletes(true, &commitrels);
	hdr.nabortrels = smgrGetPendingDeletes(false, &abortrels);
	hdr.ninvalmsgs = xactGetCommittedInvalidationMessages(&invalmsgs, &hdr.initfileinval);
	strlcpy(hdr.gid, gxact->gid, sizeof hdr.gid);

	// The order of these five items is the file format: split_state_file takes them apart in the
	// same order, using the counts in the header.
	save_state_data(&hdr, sizeof hdr);
	save_state_data(children, static_cast<size_t>(hdr.nsubxacts) * sizeof(TransactionId));
	save_state_data(commitrels, static_cast<size_t>(hdr.ncommitrels) * sizeof(RelFileNode));
	save_state_data(abortrels, static_cast<size_t>(hdr.nabortrels) * sizeof(RelFileNode));
	save_state_data(invalmsgs, static_cast<size_t>(hdr.ninvalmsgs) * sizeof(SharedInvalidMessage));

	load_subxacts(gxact, hdr.nsubxacts, children);
	if (commitrels != nullptr)
		pfree(commitrels);
	if (abortrels != nullptr)
		pfree(abortrels);
}

// Called between StartPrepare and EndPrepare, once for each record. Header and payload are saved
// as separate items; since the header is 8 bytes, the payload follows directly. A 12-byte payload
// takes 8 + 16 = 24 bytes in all.
void
RegisterTwoPhaseRecord(TwoPhaseRmgrId rmid, uint16 info, const void *data, uint32 len)
{
	if (twophase_record_store)
		twophase_record_store(rmid, info, data, len);
	if (records.data == nullptr)
		return;

	TwoPhaseRecordOnDisk rec;

	rec.len = len;
	rec.rmid = rmid;
	rec.unused = 0;
	rec.info = info;
	save_state_data(&rec, sizeof rec);
	if (len > 0)
		save_state_data(data, len);
}

void
EndPrepare(GlobalTransaction gxact)
{
	char		path[MAXVQPATH];

	// process_records stops at this record, so it has to be the last one; anything registered
	// after it would never be read back.
	RegisterTwoPhaseRecord(TWOPHASE_RM_END_ID, 0, nullptr, 0);

	// Adds the CRC, which is not in the buffer. The smallest possible file is 248 + 8 + 4 = 260
	// bytes, the lower bound that ReadTwoPhaseFile checks.
	const size_t total = records.len + sizeof(uint32);

	if (total > kMaxStateFileSize)
		ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
						errmsg("two-phase state file maximum length exceeded")));
	reinterpret_cast<TwoPhaseFileHeader *>(records.data)->total_len = static_cast<uint32>(total);

	const TransactionId xid = reinterpret_cast<TwoPhaseFileHeader *>(records.data)->xid;

	twophase_path(path, sizeof path, xid);

	// O_EXCL makes an existing file of this name an error instead of overwriting the state of
	// another prepared transaction.
	const int	fd = OpenTransientFile(path, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);

	if (fd < 0)
		ereport(ERROR, (errcode_for_file_access(),
						errmsg("could not create two-phase state file \"%s\": %m", path)));

	const uint32 crc = vq_crc32(records.data, records.len);
	// The complement differs from the right value in every bit, so ReadTwoPhaseFile rejects the
	// file for as long as the real CRC has not been written.
	const uint32 wrong = ~crc;

	/*
	 * Until the prepare record is written, a failure leaves nothing
	 * prepared: the partial file goes with the transaction.
	 */
	if (!write_all(fd, records.data, records.len, path) || !write_all(fd, &wrong, sizeof wrong, path))
	{
		close_keeping_errno(fd);
		remove_keeping_errno(path);
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not write two-phase state file: %m")));
	}
	// Steps back over the 4 bytes of the wrong CRC, so the next write replaces it in place and
	// needs no new disk space.
	if (fd_sys_lseek(fd, -static_cast<off_t>(sizeof(uint32)), SEEK_CUR, path) < 0)
	{
		close_keeping_errno(fd);
		remove_keeping_errno(path);
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not seek in two-phase state file: %m")));
	}

	// From the insertion of the record until the entry is valid, delayChkpt holds off checkpoints.
	// A checkpoint with its redo position past the record would otherwise not find the entry in
	// CheckPointTwoPhase and would leave the file unsynced, though replay would no longer rewrite
	// it.
	START_CRIT_SECTION();
	if (MyVqXact != nullptr)
		MyVqXact->delayChkpt = true;

	// The record body is the file without its CRC; RecreateTwoPhaseFile computes the CRC again
	// during replay.
	WalRecordPiece body = {records.data, static_cast<uint32>(records.len), 0, false, nullptr};

	gxact->prepare_lsn = XLogInsert(RM_XACT_ID, XLOG_XACT_PREPARE, &body);
	// Once this returns, the transaction is prepared for good and can no longer be rolled back by
	// an ordinary error. That is why the file failures below are PANIC: the restart replays the
	// record and writes the file anew.
	XLogFlush(gxact->prepare_lsn);

	if (!write_all(fd, &crc, sizeof crc, path))
		ereport(PANIC, (errcode_for_file_access(), errmsg("could not write two-phase state file: %m")));
	if (CloseTransientFile(fd) != 0)
		ereport(PANIC, (errcode_for_file_access(), errmsg("could not close two-phase state file: %m")));

	LWLockAcquire(TwoPhaseStateLWLock, LW_EXCLUSIVE);
	gxact->valid = true;
	LWLockRelease(TwoPhaseStateLWLock);
	// From here the placeholder carries the transaction id in the process array. It has to be
	// there before the preparing process gives up its own claim to the id, or a snapshot taken in
	// between would count the transaction as finished.
	ProcArrayAdd(placeholder_of(gxact));

	if (MyVqXact != nullptr)
		MyVqXact->delayChkpt = false;
	END_CRIT_SECTION();

	// Waits outside the critical section. The entry is still locked but already valid, so if the
	// wait is broken off, the clean-up merely unlocks it and the transaction stays prepared.
	SyncRepWaitForLSN(gxact->prepare_lsn);

	pfree(records.data);
	records = {nullptr, 0, 0};

	vq_test_pause_point("twophase-end-prepare");
}

// Lets other sessions finish the transaction. Until this call they are told that it is busy, even
// though it is already valid.
void
PostPrepare_Twophase(void)
{
	LWLockAcquire(TwoPhaseStateLWLock, LW_EXCLUSIVE);
	if (MyLockedGxact != nullptr)
		MyLockedGxact->locking_backend = InvalidBackendId;
	LWLockRelease(TwoPhaseStateLWLock);
	MyLockedGxact = nullptr;
}

void
AtAbort_Twophase(void)
{
	/* The buffer lived in the transaction's context, which the abort releases. */
	records = {nullptr, 0, 0};
	// What happens depends on how far the work got: before EndPrepare made the entry valid it is
	// freed, afterwards it is only unlocked.
	release_locked_gxact();
}

// The search ignores valid on purpose. The entry is not valid while it is being prepared, and
// again while the finishing callbacks run, yet in both phases it is listed. It raises an error
// when no entry holds xid.
VQPROC *
TwoPhaseGetDummyProc(TransactionId xid)
{
	static TransactionId cached_xid = InvalidTransactionId;
	static GlobalTransaction cached_gxact = nullptr;

	// The cached pointer refers to shared memory that stays mapped, but the entry may have been
	// reused for another transaction, so its current id is compared again before it is trusted.
	if (xid != cached_xid || cached_gxact == nullptr ||
		placeholder_xact(cached_gxact)->xid.load(std::memory_order_relaxed) != xid)
	{
		// Forgotten before the search, so the error below cannot leave a stale entry behind for
		// the next call.
		cached_gxact = nullptr;
		LWLockAcquire(TwoPhaseStateLWLock, LW_SHARED);
		for (int i = 0; i < TwoPhaseState->numPrepXacts; i++)
		{
			GlobalTransaction gxact = TwoPhaseState->prepXacts[i];

			if (placeholder_xact(gxact)->xid.load(std::memory_order_relaxed) == xid)
			{
				cached_gxact = gxact;
				break;
			}
		}
		LWLockRelease(TwoPhaseStateLWLock);
		if (cached_gxact == nullptr)
			elog(ERROR, "failed to find GlobalTransaction for xid %u", xid);
		cached_xid = xid;
	}
	return placeholder_of(cached_gxact);
}

BackendId
TwoPhaseGetDummyBackendId(TransactionId xid)
{
	VQPROC	   *proc = TwoPhaseGetDummyProc(xid);

	// Position among the placeholders, counted from 0, shifted past the ordinary backend ids. With
	// MaxBackends = 100 the third placeholder gives 2 + 100 + 1 = 103, the same numbering as
	// dummyBackendId.
	return static_cast<BackendId>(proc - PreparedXactProcs) + MaxBackends + 1;
}

// Returns a palloc'd image that the caller frees, or null. len_out is set on success only and
// includes the CRC, so callers subtract 4 before splitting. I/O failures warn when asked to; a bad
// size, magic, length or CRC gives null without a message.
char *
ReadTwoPhaseFile(TransactionId xid, bool give_warnings, uint32 *len_out)
{
	char		path[MAXVQPATH];

	twophase_path(path, sizeof path, xid);

	const int	fd = OpenTransientFile(path, O_RDONLY | O_CLOEXEC, 0);

	if (fd < 0)
	{
		if (give_warnings)
			ereport(WARNING, (errcode_for_file_access(),
							  errmsg("could not open two-phase state file \"%s\": %m", path)));
		return nullptr;
	}

	struct stat st;

	if (fstat(fd, &st) != 0)
	{
		close_keeping_errno(fd);
		if (give_warnings)
		{
			ereport(WARNING, (errcode_for_file_access(),
							  errmsg("could not stat two-phase state file \"%s\": %m", path)));
		}
		return nullptr;
	}

	const off_t size = st.st_size;

	// The minimum is 248 + 8 + 4 = 260 bytes. Without the CRC the length must be a multiple of 8,
	// as save_state_data pads each item: 260 passes because 256 is one, 263 does not.
	if (size < static_cast<off_t>(pad8(sizeof(TwoPhaseFileHeader)) + sizeof(TwoPhaseRecordOnDisk) + sizeof(uint32)) ||
		size > static_cast<off_t>(kMaxStateFileSize) || (size - static_cast<off_t>(sizeof(uint32))) % 8 != 0)
	{
		CloseTransientFile(fd);
		return nullptr;
	}

	char	   *buf = static_cast<char *>(palloc(static_cast<size_t>(size)));

	errno = 0;
	if (fd_sys_read(fd, buf, static_cast<size_t>(size), path) != static_cast<ssize_t>(size))
	{
		// A short read sets no error number, so one is supplied to give %m something to report.
		if (errno == 0)
			errno = EIO;
		close_keeping_errno(fd);
		if (give_warnings)
		{
			ereport(WARNING, (errcode_for_file_access(),
							  errmsg("could not read two-phase state file \"%s\": %m", path)));
		}
		pfree(buf);
		return nullptr;
	}
	CloseTransientFile(fd);

	const auto *hdr = reinterpret_cast<const TwoPhaseFileHeader *>(buf);
	uint32		stored;

	memcpy(&stored, buf + size - sizeof(uint32), sizeof stored);
	// total_len catches a file that was cut or extended, and the CRC catches damage as well as a
	// file whose PREPARE stopped before the right CRC was written. Whether the header's xid
	// matches the file name is left to the callers.
	if (hdr->magic != TWOPHASE_MAGIC || hdr->total_len != static_cast<uint32>(size) ||
		vq_crc32(buf, static_cast<size_t>(size) - sizeof(uint32)) != stored)
	{
		pfree(buf);
		return nullptr;
	}
	if (len_out != nullptr)
		*len_out = static_cast<uint32>(size);
	return buf;
}

bool
StandbyTransactionIdIsPrepared(TransactionId xid)
{
	if (max_prepared_xacts <= 0)
		return false;

	char	   *buf = ReadTwoPhaseFile(xid, false, nullptr);

	if (buf == nullptr)
		return false;

	// The image can be intact and still belong to another transaction, for example after a file
	// was renamed, so the id in the header has to agree too.
	const bool	same = reinterpret_cast<TwoPhaseFileHeader *>(buf)->xid == xid;

	pfree(buf);
	return same;
}

// The order of the steps matters: read the file, record the outcome, leave the process array, then
// delete files, send invalidations, run the callbacks, and finally drop the state file and the
// entry. Up to the outcome record an error leaves the transaction prepared; after it the outcome
// stands.
void
FinishPreparedTransaction(const char *gid, bool isCommit)
{
	GlobalTransaction gxact = lock_gxact(gid, GetUserId());
	VQPROC	   *proc = placeholder_of(gxact);
	const TransactionId xid = placeholder_xact(gxact)->xid.load(std::memory_order_relaxed);
	uint32		len = 0;
	char	   *buf = ReadTwoPhaseFile(xid, true, &len);
	StateFileParts parts;

	if (buf == nullptr || !split_state_file(buf, len - sizeof(uint32), &parts))
		ereport(ERROR, (errcode(ERRCODE_DATA_CORRUPTED),
						errmsg("two-phase state file for transaction %u is corrupt", xid)));

	const TwoPhaseFileHeader *hdr = parts.hdr;
	// The newest id of the whole tree, for ProcArrayRemove: xid 100 with subtransactions 101 and
	// 103 gives 103.
	const TransactionId latestXid = TransactionIdLatest(xid, hdr->nsubxacts, parts.subxids);

	/* Listed until removed: a checkpoint between the record and the removal names them. */
	if (isCommit)
		smgr_list_dropped_files(xid, hdr->ncommitrels, parts.commitrels);
	else
		smgr_list_created_files(xid, hdr->nabortrels, parts.abortrels);

	if (isCommit)
		record_commit_prepared(xid, hdr->nsubxacts, parts.subxids, hdr->ncommitrels, parts.commitrels,
							   hdr->ninvalmsgs, parts.invalmsgs, hdr->initfileinval);
	else
		record_abort_prepared(xid, hdr->nsubxacts, parts.subxids, hdr->nabortrels, parts.abortrels);

	// Must follow the commit-log update. Taken out earlier, the transaction would look neither
	// running nor committed to a snapshot and would pass for aborted.
	ProcArrayRemove(proc, latestXid);
	LWLockAcquire(TwoPhaseStateLWLock, LW_EXCLUSIVE);
	// The outcome is recorded, so from now on a failure must free the entry instead of offering it
	// to be finished a second time.
	gxact->valid = false;
	LWLockRelease(TwoPhaseStateLWLock);

	vq_test_pause_point("twophase-finish");

	const int	ndelrels = isCommit ? hdr->ncommitrels : hdr->nabortrels;
	RelFileNode *delrels = isCommit ? parts.commitrels : parts.abortrels;

	// Files go only after the outcome record is flushed; deleted sooner, a crash could leave a
	// transaction that is still prepared without its files.
	for (int i = 0; i < ndelrels; i++)
	{
		SMgrRelation srel = smgropen(delrels[i], InvalidBackendId);

		smgrdounlink(srel, false);
		smgrclose(srel);
	}
	smgr_unlist_files();

	// The messages have to go out between the two calls, so that the relation cache's init file is
	// dealt with both before and after other processes hear of the change.
	if (hdr->initfileinval)
		RelationCacheInitFilePreInvalidate();
	SendSharedInvalidMessages(parts.invalmsgs, hdr->ninvalmsgs);
	if (hdr->initfileinval)
		RelationCacheInitFilePostInvalidate();

	// Locks are given up here, after the outcome is visible. A waiter woken earlier would still
	// find the transaction running. The callbacks can find the placeholder because the entry stays
	// listed until remove_gxact.
	process_records(parts.records, buf + len - sizeof(uint32), xid,
					isCommit ? twophase_postcommit_callbacks : twophase_postabort_callbacks);
	PredicateLockTwoPhaseFinish(xid, isCommit);
	AtEOXact_VqStat(isCommit);

	RemoveTwoPhaseFile(xid, true);
	remove_gxact(gxact);
	MyLockedGxact = nullptr;
	pfree(buf);
}

// Failure is a warning only, since the outcome is already decided when a finish calls this. A file
// left behind is recognised at the next start by its outcome in the commit log and removed by
// read_for_startup.
void
RemoveTwoPhaseFile(TransactionId xid, bool giveWarning)
{
	char		path[MAXVQPATH];

	twophase_path(path, sizeof path, xid);
	if (fd_sys_unlink(path) != 0 && (errno != ENOENT || giveWarning))
		ereport(WARNING, (errcode_for_file_access(),
						  errmsg("could not remove two-phase state file \"%s\": %m", path)));
}

// Here content is the body of the prepare record, which has no CRC. Unlike in EndPrepare the file
// may already exist, whole or partial, so it is truncated and rewritten.
void
RecreateTwoPhaseFile(TransactionId xid, void *content, int len)
{
	char		path[MAXVQPATH];

	twophase_path(path, sizeof path, xid);

	const uint32 crc = vq_crc32(content, static_cast<size_t>(len));
	const int	fd = OpenTransientFile(path, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR);

	if (fd < 0)
		ereport(ERROR, (errcode_for_file_access(),
						errmsg("could not recreate two-phase state file \"%s\": %m", path)));

	if (!write_all(fd, content, static_cast<size_t>(len), path) || !write_all(fd, &crc, sizeof crc, path))
	{
		close_keeping_errno(fd);
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not write two-phase state file: %m")));
	}
	// Synced here because no table entry exists for it during replay, so CheckPointTwoPhase would
	// not pick it up.
	if (vq_fsync(fd, path) != 0)
	{
		close_keeping_errno(fd);
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not fsync two-phase state file: %m")));
	}
	if (CloseTransientFile(fd) != 0)
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not close two-phase state file: %m")));

	/* The new name must survive a power loss as well as the bytes. */
	fsync_fname("vq_twophase", true);
}

void
CheckPointTwoPhase(WalPosition redo_horizon)
{
	if (max_prepared_xacts <= 0)
		return;

	TransactionId *xids = palloc_array<TransactionId>(static_cast<size_t>(max_prepared_xacts));
	int			nxids = 0;

	LWLockAcquire(TwoPhaseStateLWLock, LW_SHARED);
	for (int i = 0; i < TwoPhaseState->numPrepXacts; i++)
	{
		GlobalTransaction gxact = TwoPhaseState->prepXacts[i];

		// With the redo position at 5000, a record ending at 4800 is synced and one ending at 5200
		// is left, as replay would write its file again. A rebuilt entry has position 0 and so
		// qualifies at every checkpoint.
		if (gxact->valid && gxact->prepare_lsn <= redo_horizon)
			xids[nxids++] = placeholder_xact(gxact)->xid.load(std::memory_order_relaxed);
	}
	// The ids are copied so that the slow syncing below happens without the lock. In exchange, a
	// transaction may be finished, and its file removed, before its turn comes.
	LWLockRelease(TwoPhaseStateLWLock);

	int			synced = 0;

	for (int i = 0; i < nxids; i++)
	{
		char		path[MAXVQPATH];

		twophase_path(path, sizeof path, xids[i]);

		// Opened for writing although nothing is written, because some platforms refuse to sync a
		// descriptor opened read-only.
		const int	fd = OpenTransientFile(path, O_RDWR | O_CLOEXEC, 0);

		if (fd < 0)
		{
			// A missing file is fine only if the transaction has been finished meanwhile. If it is
			// still prepared, its state is lost and the checkpoint must fail.
			if (errno == ENOENT && !xid_is_prepared(xids[i]))
				continue;
			ereport(ERROR, (errcode_for_file_access(),
							errmsg("could not open two-phase state file \"%s\": %m", path)));
		}
		if (vq_fsync(fd, path) != 0)
		{
			close_keeping_errno(fd);
			ereport(ERROR, (errcode_for_file_access(),
							errmsg("could not fsync two-phase state file \"%s\": %m", path)));
		}
		if (CloseTransientFile(fd) != 0)
			ereport(ERROR, (errcode_for_file_access(),
							errmsg("could not close two-phase state file \"%s\": %m", path)));
		synced++;
	}
	pfree(xids);

	/*
	 * The prepare records of these files are before the redo position, so
	 * recovery will not write them again: their directory entries must be
	 * durable too.
	 */
	if (synced > 0)
		fsync_fname("vq_twophase", true);
}

namespace
{

/* Calls visit(xid, name) for every state file name in the directory. */
template <typename Visit>
void
for_each_state_file(Visit visit)
{
	DIR		   *dir = AllocateDir("vq_twophase");
	struct dirent *de;

	while ((de = ReadDir(dir, "vq_twophase")) != nullptr)
	{
		if (!is_state_file_name(de->d_name))
			continue;

		// The name has been checked to be eight hexadecimal digits, so the conversion cannot fail
		// or overflow 32 bits: "000003E8" gives 1000.
		const TransactionId xid = static_cast<TransactionId>(strtoul(de->d_name, nullptr, 16));

		visit(xid, de->d_name);
	}
	FreeDir(dir);
}

/* Reads a file for start-up, removing it with a warning when stale or corrupt; null then. */
char *
read_for_startup(TransactionId xid, const char *name, bool check_header_xid, uint32 *len)
{
	// An outcome in the commit log means that the transaction was finished but its file was not
	// removed. Rebuilding it would bring a finished transaction back and take its locks again.
	if (TransactionIdDidCommit(xid) || TransactionIdDidAbort(xid))
	{
		ereport(WARNING, (errmsg("removing stale two-phase state file \"%s\"", name)));
		RemoveTwoPhaseFile(xid, true);
		return nullptr;
	}

	char	   *buf = ReadTwoPhaseFile(xid, true, len);

	if (buf == nullptr || (check_header_xid && reinterpret_cast<TwoPhaseFileHeader *>(buf)->xid != xid))
	{
		ereport(WARNING, (errmsg("removing corrupt two-phase state file \"%s\"", name)));
		RemoveTwoPhaseFile(xid, true);
		if (buf != nullptr)
			pfree(buf);
		return nullptr;
	}
	return buf;
}

}								/* namespace */

// Returns the oldest prepared transaction id, or the next id to be assigned when there is none. On
// request it also hands out a palloc'd array of the ids, null when empty.
TransactionId
PrescanPreparedTransactions(TransactionId **xids_p, int *nxids_p)
{
	LWLockAcquire(XidCounterLWLock, LW_SHARED);
	// Kept as it was at the start, because the loop may advance nextXid. Files are judged against
	// this value, so the order in which the directory lists them makes no difference.
	const TransactionId origNextXid = ShmemVariableCache->nextXid;
	LWLockRelease(XidCounterLWLock);

	TransactionId result = origNextXid;
	TransactionId *xids = nullptr;
	int			nxids = 0;
	int			allocsize = 0;

	if (xids_p != nullptr)
		*xids_p = nullptr;
	if (nxids_p != nullptr)
		*nxids_p = 0;

	for_each_state_file([&](TransactionId xid, const char *name) {
		// An id that has not been assigned yet cannot belong to a transaction of this history, and
		// the same id will be handed out to a new one later.
		if (TransactionIdFollowsOrEquals(xid, origNextXid))
		{
			ereport(WARNING, (errmsg("removing future two-phase state file \"%s\"", name)));
			RemoveTwoPhaseFile(xid, true);
			return;
		}

		uint32		len = 0;
		char	   *buf = ReadTwoPhaseFile(xid, true, &len);
		StateFileParts parts;

		if (buf == nullptr || reinterpret_cast<TwoPhaseFileHeader *>(buf)->xid != xid ||
			!split_state_file(buf, len - sizeof(uint32), &parts))
		{
			ereport(WARNING, (errmsg("removing corrupt two-phase state file \"%s\"", name)));
			RemoveTwoPhaseFile(xid, true);
			if (buf != nullptr)
				pfree(buf);
			return;
		}

		if (TransactionIdPrecedes(xid, result))
			result = xid;

		for (int i = 0; i < parts.hdr->nsubxacts; i++)
		{
			const TransactionId subxid = parts.subxids[i];

			// Moves the counter past ids already used by subtransactions, so they are not assigned
			// again. With nextXid at 1000 and a subtransaction 1005, it becomes 1006.
			if (TransactionIdFollowsOrEquals(subxid, ShmemVariableCache->nextXid))
			{
				LWLockAcquire(XidCounterLWLock, LW_EXCLUSIVE);
				ShmemVariableCache->nextXid = subxid;
				TransactionIdAdvance(ShmemVariableCache->nextXid);
				LWLockRelease(XidCounterLWLock);
			}
		}

		if (xids_p != nullptr)
		{
			if (nxids == allocsize)
			{
				// Grows 10, 20, 40 and so on, starting with the first id, so no array is allocated
				// when there are no files.
				allocsize = allocsize == 0 ? 10 : allocsize * 2;
				xids = xids == nullptr ? palloc_array<TransactionId>(static_cast<size_t>(allocsize))
									   : static_cast<TransactionId *>(repalloc(xids, sizeof(TransactionId) * static_cast<size_t>(allocsize)));
			}
			xids[nxids++] = xid;
		}
		pfree(buf);
	});

	if (xids_p != nullptr)
	{
		*xids_p = xids;
		*nxids_p = nxids;
	}
	return result;
}

// Collects the ids of the unfinished transactions together with their subtransactions and returns
// the count; the array is null when that is 0. Unlike the other scans it removes nothing, whatever
// state a file is in.
int
PreparedTransactionTrees(TransactionId **xids_p)
{
	TransactionId *xids = nullptr;
	int			nxids = 0;
	int			allocsize = 0;
	auto		add = [&](TransactionId xid) {
		if (nxids == allocsize)
		{
			allocsize = allocsize == 0 ? 16 : allocsize * 2;
			xids = xids == nullptr ? palloc_array<TransactionId>(static_cast<size_t>(allocsize))
								   : static_cast<TransactionId *>(repalloc(xids, sizeof(TransactionId) * static_cast<size_t>(allocsize)));
		}
		xids[nxids++] = xid;
	};

	for_each_state_file([&](TransactionId xid, const char *) {
		if (TransactionIdDidCommit(xid) || TransactionIdDidAbort(xid))
			return;

		/* An unreadable file still keeps its transaction's own files. */
		add(xid);

		uint32		len = 0;
		char	   *buf = ReadTwoPhaseFile(xid, false, &len);
		StateFileParts parts;

		if (buf == nullptr)
			return;
		if (len >= sizeof(uint32) && split_state_file(buf, len - sizeof(uint32), &parts))
			for (int i = 0; i < parts.hdr->nsubxacts; i++)
				add(parts.subxids[i]);
		pfree(buf);
	});
	*xids_p = xids;
	return nxids;
}

// Restores only the links from subtransactions to their parents. No table entry, placeholder or
// lock is created here; RecoverPreparedTransactions does that.
void
StandbyRecoverPreparedTransactions(bool overwriteOK)
{
	for_each_state_file([&](TransactionId xid, const char *name) {
		uint32		len = 0;
		char	   *buf = read_for_startup(xid, name, true, &len);
		StateFileParts parts;

		if (buf == nullptr)
			return;
		if (split_state_file(buf, len - sizeof(uint32), &parts))
			for (int i = 0; i < parts.hdr->nsubxacts; i++)
				SubTransSetParent(parts.subxids[i], xid, overwriteOK);
		pfree(buf);
	});
}

void
RecoverPreparedTransactions(void)
{
	for_each_state_file([&](TransactionId xid, const char *name) {
		uint32		len = 0;
		char	   *buf = read_for_startup(xid, name, false, &len);
		StateFileParts parts;

		if (buf == nullptr)
			return;
		if (!split_state_file(buf, len - sizeof(uint32), &parts))
		{
			ereport(WARNING, (errmsg("removing corrupt two-phase state file \"%s\"", name)));
			RemoveTwoPhaseFile(xid, true);
			pfree(buf);
			return;
		}

		const TwoPhaseFileHeader *hdr = parts.hdr;

		ereport(LOG, (errmsg("recovering prepared transaction %u", xid)));
		for (int i = 0; i < hdr->nsubxacts; i++)
			SubTransSetParent(parts.subxids[i], xid, true);

		// Copies what it needs from the header, so the image can be freed at the end. prepare_lsn
		// stays 0, as the position of the record is not known here.
		GlobalTransaction gxact = MarkAsPreparing(xid, hdr->gid, hdr->prepared_at, hdr->owner, hdr->database);

		load_subxacts(gxact, hdr->nsubxacts, parts.subxids);
		LWLockAcquire(TwoPhaseStateLWLock, LW_EXCLUSIVE);
		// Same order as in EndPrepare: subtransaction ids loaded, entry valid, placeholder in the
		// process array. The callbacks come after that, since they may look the placeholder up by
		// its id.
		gxact->valid = true;
		LWLockRelease(TwoPhaseStateLWLock);
		ProcArrayAdd(placeholder_of(gxact));

		process_records(parts.records, buf + len - sizeof(uint32), xid, twophase_recover_callbacks);
		// The callbacks have just given the locks to the placeholder, so the ones held for the
		// tree during standby replay can go. Releasing them first would leave a gap in which
		// another session could take a conflicting lock.
		if (standbyState >= STANDBY_SNAPSHOT_PENDING)
			StandbyReleaseLockTree(xid, hdr->nsubxacts, parts.subxids);
		// Unlocks the entry within the loop, because MyLockedGxact can hold just one and the next
		// file takes it over.
		PostPrepare_Twophase();
		pfree(buf);
	});
}

namespace
{
/* The rows of vq_prepared_xact, copied under the lock at the first call. */
struct PreparedXactRow
{
	TransactionId xid;
	TimestampTz prepared_at;
	Oid			owner;
	Oid			database;
	char		gid[kGidSize];
};

struct PreparedXactCall
{
	PreparedXactRow *rows;
	int			nrows;
	int			next;
};
}								/* namespace */

Datum
vq_prepared_xact(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		funcctx = SRF_FIRSTCALL_INIT();

		// The rows and the descriptor must outlive this call, as the function is entered again for
		// each row.
		MemoryContext saved = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);

		funcctx->tuple_desc = vq_declared_row_descriptor(fcinfo, 5, "vq_prepared_xact");

		// Zeroed, so with prepared transactions disabled nrows is 0 and the result is simply
		// empty.
		auto	   *call = palloc0_object<PreparedXactCall>();

		if (max_prepared_xacts > 0)
		{
			// Sized for the full table, since the number of entries in use can change until the
			// lock is taken. Copying all rows at once gives one consistent picture and avoids
			// holding the lock between calls.
			call->rows = palloc_array<PreparedXactRow>(static_cast<size_t>(max_prepared_xacts));
			LWLockAcquire(TwoPhaseStateLWLock, LW_SHARED);
			for (int i = 0; i < TwoPhaseState->numPrepXacts; i++)
			{
				GlobalTransaction gxact = TwoPhaseState->prepXacts[i];

				if (!gxact->valid)
					continue;

				PreparedXactRow &row = call->rows[call->nrows++];

				row.xid = placeholder_xact(gxact)->xid.load(std::memory_order_relaxed);
				row.prepared_at = gxact->prepared_at;
				row.owner = gxact->owner;
				row.database = placeholder_of(gxact)->databaseId;
				memcpy(row.gid, gxact->gid, sizeof row.gid);
			}
			LWLockRelease(TwoPhaseStateLWLock);
		}
		funcctx->user_fctx = call;
		SwitchToMemoryContext(saved);
	}

	funcctx = SRF_PERCALL_SETUP();

	auto	   *call = static_cast<PreparedXactCall *>(funcctx->user_fctx);

	if (call->next < call->nrows)
	{
		const PreparedXactRow &row = call->rows[call->next++];
		Datum		values[5];
		bool		nulls[5] = {false, false, false, false, false};

		// The positions must match the five columns declared for the function: transaction,
		// identifier, time, owner, database.
		values[0] = UInt32GetDatum(row.xid);
		values[1] = PointerGetDatum(cstring_to_text(row.gid));
		values[2] = Int64GetDatum(row.prepared_at);
		values[3] = ObjectIdGetDatum(row.owner);
		values[4] = ObjectIdGetDatum(row.database);

		HeapTuple	tuple = heap_form_tuple(funcctx->tuple_desc, values, nulls);

		SRF_RETURN_NEXT(funcctx, heap_copy_tuple_as_datum(tuple, funcctx->tuple_desc));
	}
	SRF_RETURN_DONE(funcctx);
}
