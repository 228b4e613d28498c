/*
 * snapmgr.cpp
 *	  The snapshot manager (utils/snapmgr.h).
 *
 * A statement gets its snapshot from GetTransactionSnapshot: in read
 * committed a fresh one each time, in repeatable read and serializable the
 * transaction's first one, kept registered until the end.  Snapshots that
 * outlive one call are copies (one allocation in TopTransactionContext,
 * with their id arrays behind the record), counted by the active stack and
 * by registrations; when neither holds any, this process's published xmin
 * is cleared, so that others may remove the row versions it kept alive.
 *
 * A transaction can export its snapshot to a file in "vq_snapshots" that
 * another one imports before its first query; the file lives until the
 * exporter ends (or, after a crash, until the next start-up).
 */
#include "vortaq.h"

#include <sys/stat.h>

#include "access/transam.h"
#include "access/xact.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "port/vq_snprintf.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/predicate.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"
#include "utils/tqual.h"

TransactionId TransactionXmin = InvalidTransactionId;
bool		FirstSnapshotSet = false;

SnapshotData SnapshotNowData = {HeapTupleSatisfiesNow};
SnapshotData SnapshotSelfData = {HeapTupleSatisfiesSelf};
SnapshotData SnapshotAnyData = {HeapTupleSatisfiesAny};
SnapshotData SnapshotToastData = {HeapTupleSatisfiesToast};

namespace
{

constexpr char kSnapshotDir[] = "vq_snapshots";

/* The records GetTransactionSnapshot and GetLatestSnapshot fill; never exported or freed. */
SnapshotData CurrentSnapshotData = {HeapTupleSatisfiesMVCC};
SnapshotData SecondarySnapshotData = {HeapTupleSatisfiesMVCC};

Snapshot	CurrentSnapshot = nullptr;
Snapshot	SecondarySnapshot = nullptr;

/* The registered copy of a repeatable-read or serializable transaction's snapshot. */
Snapshot	FirstXactSnapshot = nullptr;

/* Registrations in force: owners', the first transaction snapshot's and every export's. */
int			RegisteredSnapshots = 0;

/* One entry of the active stack, newest first. */
struct ActiveSnapshotEntry
{
	Snapshot	snapshot;
	int32		level;			/* transaction nesting level at the push */
	ActiveSnapshotEntry *next;
};

ActiveSnapshotEntry *ActiveSnapshot = nullptr;

/*
 * The entries of the first levels of the active stack live in a fixed array:
 * the stack is last in, first out, so while the depth is below the array's
 * size the entry at depth d is always slot d, and only deeper entries are
 * allocated.  Every statement and every portal run pushes and pops, and a
 * slot spares each pair an allocation and a free.
 */
constexpr int kFixedActiveEntries = 8;
ActiveSnapshotEntry fixed_active_entries[kFixedActiveEntries];
int			active_depth = 0;	/* entries on the active stack */

bool
is_fixed_active_entry(const ActiveSnapshotEntry *entry)
{
	return entry >= &fixed_active_entries[0] && entry < &fixed_active_entries[kFixedActiveEntries];
}

/* The copies this transaction exported, in export order, and the id they were exported under. */
List	   *exported_snapshots = NIL;
TransactionId exported_xid = InvalidTransactionId;

/*
 * A copy in TopTransactionContext: the record, then the running ids, then
 * room for the subtransaction ids.  An overflowed list taken outside
 * recovery is never searched, so it is not copied.
 */
Snapshot
copy_snapshot(Snapshot snapshot)
{
	Size		size = sizeof(SnapshotData) + snapshot->xcnt * sizeof(TransactionId);
	bool		copy_subxids = snapshot->sxcnt > 0 &&
		(!snapshot->subxids_overflowed || snapshot->taken_in_recovery);

	if (snapshot->sxcnt > 0)
		size += static_cast<Size>(snapshot->sxcnt) * sizeof(TransactionId);

	auto	   *copy = static_cast<Snapshot>(MemoryContextAlloc(TopTransactionContext, size));
	auto	   *ids = reinterpret_cast<TransactionId *>(copy + 1);

	*copy = *snapshot;
	copy->is_copy = true;
	copy->active_refs = 0;
	copy->registered_refs = 0;
	copy->xip = nullptr;
	if (snapshot->xcnt > 0)
	{
		copy->xip = ids;
		memcpy(copy->xip, snapshot->xip, snapshot->xcnt * sizeof(TransactionId));
	}
	copy->sxp = nullptr;
	if (copy_subxids)
	{
		copy->sxp = ids + snapshot->xcnt;
		memcpy(copy->sxp, snapshot->sxp, static_cast<Size>(snapshot->sxcnt) * sizeof(TransactionId));
	}
	return copy;
}

void
free_snapshot(Snapshot snapshot)
{
	Assert(snapshot->is_copy && snapshot->active_refs == 0 && snapshot->registered_refs == 0);
	pfree(snapshot);
}

/* Nothing holds a snapshot any more: stop holding back the removal of old row versions. */
void
reset_xmin(void)
{
	if (RegisteredSnapshots == 0 && ActiveSnapshot == nullptr && MyVqXact != nullptr)
		MyVqXact->xmin = InvalidTransactionId;
}

/* Pops the top of the active stack, freeing its snapshot when nothing else holds it. */
void
pop_active(void)
{
	ActiveSnapshotEntry *top = ActiveSnapshot;

	Assert(top != nullptr && top->snapshot->active_refs > 0);
	ActiveSnapshot = top->next;
	active_depth--;
	top->snapshot->active_refs--;
	if (top->snapshot->active_refs == 0 && top->snapshot->registered_refs == 0)
		free_snapshot(top->snapshot);
	if (!is_fixed_active_entry(top))
		pfree(top);
}

void
push_active(Snapshot snapshot)
{
	auto	   *entry = active_depth < kFixedActiveEntries
		? &fixed_active_entries[active_depth]
		: static_cast<ActiveSnapshotEntry *>(MemoryContextAlloc(TopTransactionContext,
																sizeof(ActiveSnapshotEntry)));

	entry->snapshot = snapshot;
	entry->level = GetCurrentTransactionNestLevel();
	entry->next = ActiveSnapshot;
	snapshot->active_refs++;
	ActiveSnapshot = entry;
	active_depth++;
}

/* The first snapshot of a repeatable-read or serializable transaction, kept registered until its end. */
void
keep_as_first_snapshot(void)
{
	CurrentSnapshot = copy_snapshot(&CurrentSnapshotData);
	FirstXactSnapshot = CurrentSnapshot;
	FirstXactSnapshot->registered_refs++;
	RegisteredSnapshots++;
}

/* "vq_snapshots/<xid in 8 upper-case hex digits>-<number><suffix>" */
void
export_path(char (&path)[MAXVQPATH], TransactionId xid, int number, const char *suffix = "")
{
	vq_snprintf(path, sizeof(path), "%s/%08X-%d%s", kSnapshotDir, xid, number, suffix);
}

}								/* namespace */

Snapshot
GetTransactionSnapshot(void)
{
	if (FirstSnapshotSet)
	{
		if (XactIsoLevel >= 2)
			return CurrentSnapshot;
		CurrentSnapshot = GetSnapshotData(&CurrentSnapshotData);
		return CurrentSnapshot;
	}

	if (XactIsoLevel >= 2)
	{
		if (XactIsoLevel == 3)
			GetSerializableTransactionSnapshot(&CurrentSnapshotData);
		else
			GetSnapshotData(&CurrentSnapshotData);
		keep_as_first_snapshot();
	}
	else
		CurrentSnapshot = GetSnapshotData(&CurrentSnapshotData);

	FirstSnapshotSet = true;
	return CurrentSnapshot;
}

Snapshot
GetLatestSnapshot(void)
{
	if (!FirstSnapshotSet)
		return GetTransactionSnapshot();
	SecondarySnapshot = GetSnapshotData(&SecondarySnapshotData);
	return SecondarySnapshot;
}

void
SnapshotSetCommandId(CommandId cid)
{
	if (!FirstSnapshotSet)
		return;
	if (CurrentSnapshot != nullptr)
		CurrentSnapshot->command_id = cid;
	if (SecondarySnapshot != nullptr)
		SecondarySnapshot->command_id = cid;
}

void
PushActiveSnapshot(Snapshot snapshot)
{
	/*
	 * The transaction's current and latest snapshots change under their
	 * holders (refilled, or their command id moved): they are pushed as copies.
	 */
	if (snapshot == CurrentSnapshot || snapshot == SecondarySnapshot || !snapshot->is_copy)
		snapshot = copy_snapshot(snapshot);
	push_active(snapshot);
}

void
PushCopiedSnapshot(Snapshot snapshot)
{
	push_active(copy_snapshot(snapshot));
}

void
UpdateActiveSnapshotCommandId(void)
{
	Assert(ActiveSnapshot != nullptr);
	ActiveSnapshot->snapshot->command_id = GetCurrentCommandId(false);
}

void
PopActiveSnapshot(void)
{
	pop_active();
	reset_xmin();
}

Snapshot
GetActiveSnapshot(void)
{
	Assert(ActiveSnapshot != nullptr);
	return ActiveSnapshot->snapshot;
}

bool
ActiveSnapshotSet(void)
{
	return ActiveSnapshot != nullptr;
}

Snapshot
RegisterSnapshot(Snapshot snapshot)
{
	return RegisterSnapshotOnOwner(snapshot, CurrentResourceOwner);
}

Snapshot
RegisterSnapshotOnOwner(Snapshot snapshot, ResourceOwner owner)
{
	if (snapshot == nullptr)
		return nullptr;

	Snapshot	registered = snapshot->is_copy ? snapshot : copy_snapshot(snapshot);

	ResourceOwnerEnlargeSnapshots(owner);
	registered->registered_refs++;
	ResourceOwnerRememberSnapshot(owner, registered);
	RegisteredSnapshots++;
	return registered;
}

void
UnregisterSnapshot(Snapshot snapshot)
{
	UnregisterSnapshotFromOwner(snapshot, CurrentResourceOwner);
}

void
UnregisterSnapshotFromOwner(Snapshot snapshot, ResourceOwner owner)
{
	if (snapshot == nullptr)
		return;

	Assert(snapshot->registered_refs > 0 && RegisteredSnapshots > 0);
	ResourceOwnerForgetSnapshot(owner, snapshot);
	RegisteredSnapshots--;
	if (--snapshot->registered_refs == 0 && snapshot->active_refs == 0)
	{
		free_snapshot(snapshot);
		reset_xmin();
	}
}

bool
ThereAreNoPriorRegisteredSnapshots(void)
{
	return RegisteredSnapshots <= 1;
}

void
AtSubCommit_Snapshot(int level)
{
	/* The committed level's snapshots now belong to its parent. */
	for (ActiveSnapshotEntry *entry = ActiveSnapshot; entry != nullptr && entry->level >= level;
		 entry = entry->next)
		entry->level = level - 1;
}

void
AtSubAbort_Snapshot(int level)
{
	while (ActiveSnapshot != nullptr && ActiveSnapshot->level >= level)
		pop_active();
	reset_xmin();
}

void
AtEOXact_Snapshot(bool committing)
{
	if (FirstXactSnapshot != nullptr)
	{
		Assert(RegisteredSnapshots > 0);
		RegisteredSnapshots--;
	}
	FirstXactSnapshot = nullptr;

	if (exported_snapshots != NIL)
	{
		int			nexported = list_length(exported_snapshots);

		/* A file that stays is removed by the next start-up. */
		for (int i = 1; i <= nexported; i++)
		{
			char		path[MAXVQPATH];

			export_path(path, exported_xid, i);
			if (fd_sys_unlink(path) != 0)
				elog(WARNING, "could not unlink file \"%s\": %m", path);
		}
		RegisteredSnapshots -= nexported;
		exported_snapshots = NIL;
		exported_xid = InvalidTransactionId;
	}

	if (committing)
	{
		if (RegisteredSnapshots != 0)
			elog(WARNING, "%d registered snapshots seem to remain after cleanup", RegisteredSnapshots);
		for (ActiveSnapshotEntry *entry = ActiveSnapshot; entry != nullptr; entry = entry->next)
			elog(WARNING, "snapshot %p still active", static_cast<void *>(entry->snapshot));
	}

	/* The allocated entries and copies go with TopTransactionContext. */
	ActiveSnapshot = nullptr;
	active_depth = 0;
	RegisteredSnapshots = 0;
	CurrentSnapshot = nullptr;
	SecondarySnapshot = nullptr;
	FirstSnapshotSet = false;
	if (MyVqXact != nullptr)
		MyVqXact->xmin = InvalidTransactionId;
}

bool
XactHasExportedSnapshots(void)
{
	return exported_snapshots != NIL;
}

namespace
{

/* The export file's text: the snapshot, the exporter's own id and its committed subtransactions. */
void
format_export(StringInfo buf, Snapshot snapshot, TransactionId top_xid)
{
	TransactionId *children;
	int			nchildren = xactGetCommittedChildren(&children);
	/* The exporter does not see itself running; an importer must. */
	bool		add_top = TransactionIdPrecedes(top_xid, snapshot->xmax);

	appendStringInfo(buf, "xid:%u\n", top_xid);
	appendStringInfo(buf, "dbid:%u\n", MyDatabaseId);
	appendStringInfo(buf, "iso:%d\n", XactIsoLevel);
	appendStringInfo(buf, "ro:%d\n", XactReadOnly);
	appendStringInfo(buf, "xmin:%u\n", snapshot->xmin);
	appendStringInfo(buf, "xmax:%u\n", snapshot->xmax);
	appendStringInfo(buf, "xcnt:%d\n", static_cast<int>(snapshot->xcnt) + (add_top ? 1 : 0));
	for (uint32 i = 0; i < snapshot->xcnt; i++)
		appendStringInfo(buf, "xip:%u\n", snapshot->xip[i]);
	if (add_top)
		appendStringInfo(buf, "xip:%u\n", top_xid);

	/* The children, committed but not visible to others, count as running subtransactions. */
	if (snapshot->subxids_overflowed || snapshot->sxcnt + nchildren > GetMaxSnapshotSubxidCount())
		appendStringInfoString(buf, "sof:1\n");
	else
	{
		appendStringInfoString(buf, "sof:0\n");
		appendStringInfo(buf, "sxcnt:%d\n", snapshot->sxcnt + nchildren);
		for (int i = 0; i < snapshot->sxcnt; i++)
			appendStringInfo(buf, "sxp:%u\n", snapshot->sxp[i]);
		for (int i = 0; i < nchildren; i++)
			appendStringInfo(buf, "sxp:%u\n", children[i]);
	}
	appendStringInfo(buf, "rec:%u\n", snapshot->taken_in_recovery ? 1u : 0u);
}

/* Writes the text under the temporary name, then gives the file its final name. */
void
write_export_file(const StringInfoData &buf, const char *tmppath, const char *path)
{
	FILE	   *f = AllocateFile(tmppath, "wb");

	if (f == nullptr)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not create file \"%s\": %m", tmppath)));

	bool		written = fwrite(buf.data, buf.content_length, 1, f) == 1;

	if (FreeFile(f) != 0 || !written)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not write to file \"%s\": %m", tmppath)));

	if (fd_sys_rename(tmppath, path) != 0)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not rename file \"%s\" to \"%s\": %m", tmppath, path)));
}

}								/* namespace */

Datum
vq_export_snapshot(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;

	Snapshot	snapshot = GetActiveSnapshot();
	TransactionId top_xid = GetTopTransactionId();

	/* A subtransaction's id could abort on its own, which the importer would not know. */
	if (IsSubTransaction())
		ereport(ERROR,
				(errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
				 errmsg("cannot export a snapshot from a subtransaction")));

	/* Registered until the end of the transaction, so the exported xmin stays held. */
	MemoryContext saved = SwitchToMemoryContext(TopTransactionContext);
	Snapshot	copy = copy_snapshot(snapshot);

	exported_snapshots = lappend(exported_snapshots, copy);
	SwitchToMemoryContext(saved);
	exported_xid = top_xid;
	copy->registered_refs++;
	RegisteredSnapshots++;

	StringInfoData buf;

	initStringInfo(&buf);
	format_export(&buf, snapshot, top_xid);

	int			number = list_length(exported_snapshots);

	char		tmppath[MAXVQPATH];
	char		path[MAXVQPATH];

	export_path(tmppath, top_xid, number, ".tmp");
	export_path(path, top_xid, number);
	write_export_file(buf, tmppath, path);

	char		name[32];

	vq_snprintf(name, sizeof(name), "%08X-%d", top_xid, number);
	VQ_RETURN_TEXT_P(cstring_to_text(name));
}

namespace
{

/* Reads the lines of an export file in order; any deviation is invalid snapshot data. */
class ExportFileReader
{
public:
	ExportFileReader(const char *text, const char *path) : cursor_(text), path_(path) {}

	uint32 read_unsigned(const char *key) { return static_cast<uint32>(read(key, false)); }
	int32 read_signed(const char *key) { return static_cast<int32>(read(key, true)); }

	[[noreturn]] void invalid() const
	{
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
				 errmsg("invalid snapshot data in file \"%s\"", path_)));
		__builtin_unreachable();
	}

private:
	/* "<key><decimal>" up to the line's newline; the decimal is in the range of its type. */
	int64 read(const char *key, bool is_signed)
	{
		size_t		keylen = strlen(key);

		if (strncmp(cursor_, key, keylen) != 0)
			invalid();

		const char *p = cursor_ + keylen;
		bool		negative = is_signed && *p == '-';
		int64		value = 0;
		const int64 limit = is_signed ? (negative ? int64{INT32_MAX} + 1 : INT32_MAX) : UINT32_MAX;

		if (negative)
			p++;
		if (!isdigit(static_cast<unsigned char>(*p)))
			invalid();
		for (; isdigit(static_cast<unsigned char>(*p)); p++)
		{
			value = value * 10 + (*p - '0');
			if (value > limit)
				invalid();
		}

		const char *newline = strchr(p, '\n');

		if (newline == nullptr)
			invalid();
		cursor_ = newline + 1;
		return negative ? -value : value;
	}

	const char *cursor_;
	const char *path_;
};

/* The contents of an export file, as imported. */
struct ImportedSnapshot
{
	TransactionId src_xid;
	Oid			src_dbid;
	int			src_isolevel;
	bool		src_readonly;
	TransactionId xmin;
	TransactionId xmax;
	int			xcnt;
	TransactionId *xip;
	bool		subxids_overflowed;
	int			sxcnt;
	TransactionId *sxp;
	bool		taken_in_recovery;
};

/* The whole file, read into memory; the file is closed again. */
char *
read_export_file(const char *idstr, const char *path)
{
	FILE	   *f = AllocateFile(path, "rb");

	if (f == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("invalid snapshot identifier: \"%s\"", idstr)));

	struct stat st;

	if (fstat(fileno(f), &st) != 0)
		elog(ERROR, "could not stat file \"%s\": %m", path);

	char	   *text = static_cast<char *>(palloc(st.st_size + 1));

	if (fread(text, 1, st.st_size, f) != static_cast<size_t>(st.st_size))
		elog(ERROR, "could not read file \"%s\": %m", path);
	FreeFile(f);
	text[st.st_size] = '\0';
	return text;
}

ImportedSnapshot
parse_export_file(const char *text, const char *path)
{
	ExportFileReader in(text, path);
	ImportedSnapshot s = {};

	s.src_xid = in.read_unsigned("xid:");
	s.src_dbid = in.read_unsigned("dbid:");
	s.src_isolevel = in.read_signed("iso:");
	s.src_readonly = in.read_signed("ro:") != 0;
	s.xmin = in.read_unsigned("xmin:");
	s.xmax = in.read_unsigned("xmax:");

	s.xcnt = in.read_signed("xcnt:");
	if (s.xcnt < 0 || s.xcnt > GetMaxSnapshotXidCount())
		in.invalid();
	s.xip = palloc_array<TransactionId>(Max(s.xcnt, 1));
	for (int i = 0; i < s.xcnt; i++)
		s.xip[i] = in.read_unsigned("xip:");

	s.subxids_overflowed = in.read_signed("sof:") != 0;
	if (!s.subxids_overflowed)
	{
		s.sxcnt = in.read_signed("sxcnt:");
		if (s.sxcnt < 0 || s.sxcnt > GetMaxSnapshotSubxidCount())
			in.invalid();
		s.sxp = palloc_array<TransactionId>(Max(s.sxcnt, 1));
		for (int i = 0; i < s.sxcnt; i++)
			s.sxp[i] = in.read_unsigned("sxp:");
	}
	s.taken_in_recovery = in.read_signed("rec:") != 0;

	if (!TransactionIdIsNormal(s.src_xid) || !OidIsValid(s.src_dbid) || !TransactionIdIsNormal(s.xmin) ||
		!TransactionIdIsNormal(s.xmax))
		in.invalid();
	return s;
}

/* The importer may take the snapshot: isolation, read-only and database agree. */
void
check_import_compatible(const ImportedSnapshot &s)
{
	if (XactIsoLevel == 3)
	{
		if (s.src_isolevel != 3)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("a serializable transaction cannot import a snapshot from a non-serializable transaction")));
		if (s.src_readonly && !XactReadOnly)
			ereport(ERROR,
					(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
					 errmsg("a non-read-only serializable transaction cannot import a snapshot from a read-only transaction")));
	}
	if (s.src_dbid != MyDatabaseId)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("cannot import a snapshot from a different database")));
}

/* Makes the imported snapshot the transaction's snapshot. */
void
install_imported(const ImportedSnapshot &s)
{
	/* Fills the arrays (sized for any snapshot) and sets this process's xmin if unset. */
	GetSnapshotData(&CurrentSnapshotData);
	CurrentSnapshotData.xmin = s.xmin;
	CurrentSnapshotData.xmax = s.xmax;
	CurrentSnapshotData.xcnt = static_cast<uint32>(s.xcnt);
	memcpy(CurrentSnapshotData.xip, s.xip, static_cast<Size>(s.xcnt) * sizeof(TransactionId));
	CurrentSnapshotData.sxcnt = s.sxcnt;
	memcpy(CurrentSnapshotData.sxp, s.sxp, static_cast<Size>(s.sxcnt) * sizeof(TransactionId));
	CurrentSnapshotData.subxids_overflowed = s.subxids_overflowed;
	CurrentSnapshotData.taken_in_recovery = s.taken_in_recovery;

	/* The source must still hold the xmin back, or rows the snapshot needs may be gone. */
	if (!ProcArrayInstallImportedXmin(s.xmin, s.src_xid))
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("could not import the requested snapshot"),
				 errdetail("The source transaction %u is not running anymore.", s.src_xid)));

	if (XactIsoLevel == 3)
		SetSerializableTransactionSnapshot(&CurrentSnapshotData, s.src_xid);
	keep_as_first_snapshot();
	FirstSnapshotSet = true;
}

}								/* namespace */

void
ImportSnapshot(const char *idstr)
{
	if (FirstSnapshotSet || GetTopTransactionIdIfAny() != InvalidTransactionId || IsSubTransaction())
		ereport(ERROR,
				(errcode(ERRCODE_ACTIVE_SQL_TRANSACTION),
				 errmsg("SET TRANSACTION SNAPSHOT must be called before any query")));
	if (XactIsoLevel < 2)
		ereport(ERROR,
				(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
				 errmsg("a snapshot-importing transaction must have isolation level SERIALIZABLE or REPEATABLE READ")));
	/* Only names of the export format, so that no path can be smuggled in. */
	if (strspn(idstr, "0123456789ABCDEF-") != strlen(idstr))
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("invalid snapshot identifier: \"%s\"", idstr)));

	char		path[MAXVQPATH];

	vq_snprintf(path, sizeof(path), "%s/%s", kSnapshotDir, idstr);

	char	   *text = read_export_file(idstr, path);
	ImportedSnapshot s = parse_export_file(text, path);

	check_import_compatible(s);
	install_imported(s);
}

void
DeleteAllExportedSnapshotFiles(void)
{
	DIR		   *dir = AllocateDir(kSnapshotDir);

	if (dir == nullptr)
	{
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not open directory \"%s\": %m", kSnapshotDir)));
		return;
	}

	struct dirent *entry;

	while ((entry = ReadDir(dir, kSnapshotDir)) != nullptr)
	{
		if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
			continue;

		char		path[MAXVQPATH];

		vq_snprintf(path, sizeof(path), "%s/%s", kSnapshotDir, entry->d_name);
		if (fd_sys_unlink(path) != 0)
			ereport(LOG,
					(errcode_for_file_access(),
					 errmsg("could not unlink file \"%s\": %m", path)));
	}
	FreeDir(dir);
}
