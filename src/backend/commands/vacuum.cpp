/*
 * vacuum.cpp
 *	  The VACUUM and ANALYZE driver: which relations a command processes,
 *	  one transaction per relation where it may, lazy vacuum or the
 *	  rewriting VACUUM FULL and ANALYZE for each, and afterwards the
 *	  database's oldest unfrozen ids and the commit-log truncation they
 *	  allow.  Also the services those passes share: the freeze cut-offs,
 *	  the row-count estimate, the in-place update of a relation's size
 *	  statistics, opening a table's indexes and the cost-based nap.
 */
#include "vortaq.h"

#include <cmath>

#include "commands/vacuum.h"

#include "access/clog.h"
#include "access/genam.h"
#include "access/heapam.h"
#include "access/multixact.h"
#include "access/transam.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/namespace.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_database.h"
#include "catalog/vq_index.h"
#include "catalog/vq_relation_oids.h"
#include "commands/cluster.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "port/vq_signal.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/acl.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/vqstat.h"

/* Set while this process runs a VACUUM or ANALYZE: neither may nest. */
static bool in_vacuum = false;

/* The buffer ring that every relation of the running command reads through. */
static BufferRing *vac_strategy = nullptr;

static List *vacuum_relation_list(const VacuumAnalyzeStmt *stmt, Oid relid);
static bool vacuum_rel(Oid relid, VacuumAnalyzeStmt *stmt, bool do_toast, bool for_wraparound);
static void vac_truncate_clog(TransactionId frozenXID, MultiXactId minMulti, TransactionId lastSaneFrozenXid,
							  MultiXactId lastSaneMinMulti);

void
vacuum(VacuumAnalyzeStmt *stmt, Oid relid, bool do_toast, BufferRing *bstrategy, bool for_wraparound,
	   bool isTopLevel)
{
	const bool	doVacuum = (stmt->option_bits & VACOPT_VACUUM) != 0;
	const bool	doAnalyze = (stmt->option_bits & VACOPT_ANALYZE) != 0;
	const char *stmttype = doVacuum ? "VACUUM" : "ANALYZE";
	bool		in_outer_xact;

	if (doVacuum)
	{
		PreventTransactionChain(isTopLevel, stmttype);
		in_outer_xact = false;
	}
	else
		in_outer_xact = IsInTransactionChain(isTopLevel);

	if (in_vacuum)
	{
		elog(ERROR, "%s cannot be executed from VACUUM or ANALYZE", stmttype);
		__builtin_unreachable();
	}

	if (doVacuum && !IsAutoVacuumWorkerProcess())
		vqstat_vacuum_stat();

	/* Outlives the transactions of the relations below. */
	MemoryContext vac_context = AllocSetContextCreate(PortalContext, "Vacuum", ALLOCSET_DEFAULT_SIZES);

	if (bstrategy == nullptr)
	{
		MemoryContext old = SwitchToMemoryContext(vac_context);

		bstrategy = GetAccessStrategy(BAS_VACUUM);
		SwitchToMemoryContext(old);
	}
	vac_strategy = bstrategy;

	List	   *relations = nullptr;
	{
		MemoryContext old = SwitchToMemoryContext(vac_context);

		relations = vacuum_relation_list(stmt, relid);
		SwitchToMemoryContext(old);
	}

	const bool	use_own_xacts = doVacuum || IsAutoVacuumWorkerProcess() ||
		(!in_outer_xact && list_length(relations) > 1);

	if (use_own_xacts)
	{
		if (ActiveSnapshotSet())
			PopActiveSnapshot();
		CommitTransactionCommand();
	}

	VQ_TRY();
	{
		in_vacuum = true;
		VacuumCostActive = (VacuumCostDelay > 0);
		VacuumCostBalance = 0;
		VacuumPageHit = 0;
		VacuumPageMiss = 0;
		VacuumPageDirty = 0;

		ListElement *cell;

		foreach(cell, relations)
		{
			const Oid	one = lfirst_oid(cell);

			if (doVacuum && !vacuum_rel(one, stmt, do_toast, for_wraparound))
				continue;
			if (doAnalyze)
			{
				if (use_own_xacts)
				{
					StartTransactionCommand();
					PushActiveSnapshot(GetTransactionSnapshot());
				}
				analyze_rel(one, stmt, in_outer_xact, vac_strategy);
				if (use_own_xacts)
				{
					PopActiveSnapshot();
					CommitTransactionCommand();
				}
			}
		}
	}
	VQ_CATCH();
	{
		in_vacuum = false;
		VacuumCostActive = false;
		vq_re_throw();
	}
	VQ_END_TRY();

	in_vacuum = false;
	VacuumCostActive = false;

	/* The caller ends a transaction of its own. */
	if (use_own_xacts)
		StartTransactionCommand();

	if (doVacuum && !IsAutoVacuumWorkerProcess())
		vac_update_datfrozenxid();

	MemoryContextDelete(vac_context);
}

/*
 * The relations to process: the given one, the named one, or every table
 * and materialised view of the database in the order of its catalog.
 */
static List *
vacuum_relation_list(const VacuumAnalyzeStmt *stmt, Oid relid)
{
	List	   *relations = NIL;

	if (OidIsValid(relid))
		return lappend_oid(relations, relid);
	if (stmt->relation != nullptr)
		return lappend_oid(relations, RangeVarGetRelidExtended(stmt->relation, NoLock, false, false, nullptr, nullptr));

	Relation	vq_class = heap_open(relation_oid::vq_class, AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(vq_class, SnapshotNow, 0, nullptr);
	HeapTuple	tuple;

	while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		const auto *classRow = vq_row_fixed_part<FormData_vq_class>(tuple);

		if (classRow->relkind == RELKIND_RELATION || classRow->relkind == RELKIND_MATVIEW)
			relations = lappend_oid(relations, HeapTupleGetOid(tuple));
	}
	heap_endscan(scan);
	relation_close(vq_class, AccessShareLock);
	return relations;
}

/* Ends a relation's transaction without processing it. */
static bool
vacuum_rel_skip(void)
{
	PopActiveSnapshot();
	CommitTransactionCommand();
	return false;
}

/* The warning for a relation this user may not vacuum. */
static void
warn_not_owner(Relation onerel)
{
	const char *name = RelationGetRelationName(onerel);

	if (onerel->classRow->relisshared)
		ereport(WARNING, (errmsg("skipping \"%s\" --- only superuser can vacuum it", name)));
	else if (RelationGetNamespace(onerel) == namespace_oid::vq_catalog)
		ereport(WARNING, (errmsg("skipping \"%s\" --- only superuser or database owner can vacuum it", name)));
	else
		ereport(WARNING, (errmsg("skipping \"%s\" --- only table or database owner can vacuum it", name)));
}

/*
 * Vacuums one relation in a transaction of its own (and its TOAST table
 * in another); false when the relation was skipped.
 */
static bool
vacuum_rel(Oid relid, VacuumAnalyzeStmt *stmt, bool do_toast, bool for_wraparound)
{
	const bool	full = (stmt->option_bits & VACOPT_FULL) != 0;

	StartTransactionCommand();
	PushActiveSnapshot(GetTransactionSnapshot());

	if (!full)
	{
		/* Other vacuums leave this one out of their horizons; transaction end clears the flags. */
		LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
		MyVqXact->vacuumFlags |= PROC_IN_VACUUM;
		if (for_wraparound)
			MyVqXact->vacuumFlags |= PROC_VACUUM_FOR_WRAPAROUND;
		LWLockRelease(ProcArrayLWLock);
	}

	InterruptCheck();

	const LOCKMODE lmode = full ? AccessExclusiveLock : ShareUpdateExclusiveLock;
	Relation	onerel;

	if ((stmt->option_bits & VACOPT_NOWAIT) != 0)
	{
		if (!ConditionalLockRelationOid(relid, lmode))
		{
			if (IsAutoVacuumWorkerProcess() && Log_autovacuum_min_duration >= 0)
				ereport(LOG, (errcode(ERRCODE_LOCK_NOT_AVAILABLE),
							  errmsg("skipping vacuum of \"%s\" --- lock not available", stmt->relation->relname)));
			return vacuum_rel_skip();
		}
		onerel = try_relation_open(relid, NoLock);
	}
	else
		onerel = try_relation_open(relid, lmode);

	if (onerel == nullptr)
		return vacuum_rel_skip();

	if (!(vq_class_ownercheck(relid, GetUserId()) ||
		  (vq_database_ownercheck(MyDatabaseId, GetUserId()) && !onerel->classRow->relisshared)))
	{
		warn_not_owner(onerel);
		relation_close(onerel, lmode);
		return vacuum_rel_skip();
	}

	const char	relkind = onerel->classRow->relkind;

	if (relkind != RELKIND_RELATION && relkind != RELKIND_MATVIEW && relkind != RELKIND_TOASTVALUE)
	{
		ereport(WARNING, (errmsg("skipping \"%s\" --- cannot vacuum non-tables or special system tables",
								 RelationGetRelationName(onerel))));
		relation_close(onerel, lmode);
		return vacuum_rel_skip();
	}

	/* Another session's temporary table: its pages are in that session's buffers. */
	if (RelationIsOtherTemp(onerel))
	{
		relation_close(onerel, lmode);
		return vacuum_rel_skip();
	}

	/* Held across the commit below, so that the TOAST pass sees the table as it was left. */
	LockRelId	onerelid = onerel->lockInfo.lockRelId;

	LockRelationIdForSession(&onerelid, lmode);

	const Oid	toast_relid = (do_toast && !full) ? onerel->classRow->reltoastrelid : InvalidOid;

	Oid			save_userid;
	int			save_sec_context;

	GetUserIdAndSecContext(&save_userid, &save_sec_context);
	SetUserIdAndSecContext(onerel->classRow->relowner, save_sec_context | SEC_RESTRICTED_OPERATION);

	const int	save_nestlevel = NewGUCNestLevel();

	if (full)
	{
		relation_close(onerel, NoLock);
		onerel = nullptr;
		cluster_rel(relid, InvalidOid, false, (stmt->option_bits & VACOPT_VERBOSE) != 0, stmt->min_freeze_age,
					stmt->table_freeze_age, stmt->multixact_min_freeze_age, stmt->multixact_table_freeze_age);
	}
	else
		lazy_vacuum_rel(onerel, stmt, vac_strategy);

	AtEOXact_GUC(false, save_nestlevel);
	SetUserIdAndSecContext(save_userid, save_sec_context);

	if (onerel != nullptr)
		relation_close(onerel, NoLock);

	PopActiveSnapshot();
	CommitTransactionCommand();

	if (OidIsValid(toast_relid))
		vacuum_rel(toast_relid, stmt, false, for_wraparound);

	UnlockRelationIdForSession(&onerelid, lmode);
	return true;
}

void
vacuum_set_xid_limits(int freeze_min_age, int freeze_table_age, int multixact_freeze_min_age,
					  int multixact_freeze_table_age, bool sharedRel, TransactionId *oldestXmin,
					  TransactionId *freezeLimit, TransactionId *xidFullScanLimit, MultiXactId *multiXactCutoff,
					  MultiXactId *mxactFullScanLimit)
{
	*oldestXmin = GetOldestXmin(sharedRel, true);
	Assert(TransactionIdIsNormal(*oldestXmin));

	int			freezemin = freeze_min_age < 0 ? vacuum_freeze_min_age : freeze_min_age;

	freezemin = Min(freezemin, autovacuum_freeze_max_age / 2);

	TransactionId limit = *oldestXmin - static_cast<TransactionId>(freezemin);

	if (!TransactionIdIsNormal(limit))
		limit = FirstNormalTransactionId;

	TransactionId safeLimit = ReadNewTransactionId() - static_cast<TransactionId>(autovacuum_freeze_max_age);

	if (!TransactionIdIsNormal(safeLimit))
		safeLimit = FirstNormalTransactionId;
	if (TransactionIdPrecedes(limit, safeLimit))
	{
		ereport(WARNING, (errmsg("oldest xmin is far in the past"),
						  errhint("Close open transactions soon to avoid wraparound problems.")));
		limit = *oldestXmin;
	}
	*freezeLimit = limit;

	const int	effective_multixact_freeze_max_age = MultiXactMemberFreezeThreshold();
	int			mxid_freezemin = multixact_freeze_min_age < 0 ? vacuum_multixact_freeze_min_age
		: multixact_freeze_min_age;

	mxid_freezemin = Min(mxid_freezemin, effective_multixact_freeze_max_age / 2);

	MultiXactId mxactLimit = GetOldestMultiXactId() - static_cast<MultiXactId>(mxid_freezemin);

	if (mxactLimit < FirstMultiXactId)
		mxactLimit = FirstMultiXactId;

	MultiXactId safeMxactLimit = ReadNextMultiXactId() - static_cast<MultiXactId>(effective_multixact_freeze_max_age);

	if (safeMxactLimit < FirstMultiXactId)
		safeMxactLimit = FirstMultiXactId;
	if (MultiXactIdPrecedes(mxactLimit, safeMxactLimit))
	{
		ereport(WARNING, (errmsg("oldest multixact is far in the past"),
						  errhint("Close open transactions with multixacts soon to avoid wraparound problems.")));
		mxactLimit = safeMxactLimit;
	}
	*multiXactCutoff = mxactLimit;

	if (xidFullScanLimit == nullptr)
	{
		Assert(mxactFullScanLimit == nullptr);
		return;
	}
	Assert(mxactFullScanLimit != nullptr);

	int			freezetable = freeze_table_age < 0 ? vacuum_freeze_table_age : freeze_table_age;

	freezetable = Min(freezetable, static_cast<int>(autovacuum_freeze_max_age * 0.95));
	limit = ReadNewTransactionId() - static_cast<TransactionId>(freezetable);
	if (!TransactionIdIsNormal(limit))
		limit = FirstNormalTransactionId;
	*xidFullScanLimit = limit;

	int			mxfreezetable = multixact_freeze_table_age < 0 ? vacuum_multixact_freeze_table_age
		: multixact_freeze_table_age;

	mxfreezetable = Min(mxfreezetable, static_cast<int>(effective_multixact_freeze_max_age * 0.95));
	mxactLimit = ReadNextMultiXactId() - static_cast<MultiXactId>(mxfreezetable);
	if (mxactLimit < FirstMultiXactId)
		mxactLimit = FirstMultiXactId;
	*mxactFullScanLimit = mxactLimit;
}

double
vac_estimate_reltuples(Relation relation, bool is_analyze, BlockNumber total_pages, BlockNumber scanned_pages,
					   double scanned_tuples)
{
	(void) is_analyze;
	if (scanned_pages >= total_pages)
		return scanned_tuples;

	const BlockNumber old_rel_pages = static_cast<BlockNumber>(relation->classRow->relpages);
	const double old_rel_tuples = relation->classRow->reltuples;

	if (scanned_pages == 0)
		return old_rel_tuples;
	if (old_rel_pages == 0)
		return floor((scanned_tuples / scanned_pages) * total_pages + 0.5);

	/* Move the old density toward the one seen, by the share of the table that was scanned. */
	const double old_density = old_rel_tuples / old_rel_pages;
	const double new_density = scanned_tuples / scanned_pages;
	const double multiplier = static_cast<double>(scanned_pages) / static_cast<double>(total_pages);
	const double updated_density = old_density + (new_density - old_density) * multiplier;

	return floor(updated_density * total_pages + 0.5);
}

void
vac_update_relstats(Relation relation, BlockNumber num_pages, double num_tuples, BlockNumber num_all_visible_pages,
					bool hasindex, TransactionId frozenxid, MultiXactId minmulti, bool in_outer_xact)
{
	const Oid	relid = RelationGetRelid(relation);
	Relation	rd = heap_open(relation_oid::vq_class, RowExclusiveLock);
	HeapTuple	ctup = SearchSysCacheCopy(RelationByOid, ObjectIdGetDatum(relid));

	if (ctup == nullptr)
	{
		elog(ERROR, "vq_class entry for relid %u vanished during vacuuming", relid);
		__builtin_unreachable();
	}

	auto	   *class_row = const_cast<FormData_vq_class *>(vq_row_fixed_part<FormData_vq_class>(ctup));
	bool		dirty = false;

	if (class_row->relpages != static_cast<int32>(num_pages))
	{
		class_row->relpages = static_cast<int32>(num_pages);
		dirty = true;
	}
	if (class_row->reltuples != static_cast<float>(num_tuples))
	{
		class_row->reltuples = static_cast<float>(num_tuples);
		dirty = true;
	}
	if (class_row->relallvisible != static_cast<int32>(num_all_visible_pages))
	{
		class_row->relallvisible = static_cast<int32>(num_all_visible_pages);
		dirty = true;
	}

	/* Flags an outer transaction might still need are left to a later vacuum. */
	if (!in_outer_xact)
	{
		if (class_row->relhasindex && !hasindex)
		{
			class_row->relhasindex = false;
			dirty = true;
		}
		if (class_row->relhaspkey && !hasindex)
		{
			class_row->relhaspkey = false;
			dirty = true;
		}
		if (class_row->relhasrules && relation->rules == nullptr)
		{
			class_row->relhasrules = false;
			dirty = true;
		}
		if (class_row->relhastriggers && relation->triggers == nullptr)
		{
			class_row->relhastriggers = false;
			dirty = true;
		}
	}

	/* Forward only, unless the stored value is in the future and so certainly wrong. */
	if (TransactionIdIsNormal(frozenxid) && class_row->relfrozenxid != frozenxid &&
		(TransactionIdPrecedes(class_row->relfrozenxid, frozenxid) ||
		 TransactionIdPrecedes(ReadNewTransactionId(), class_row->relfrozenxid)))
	{
		class_row->relfrozenxid = frozenxid;
		dirty = true;
	}
	if ((minmulti != InvalidMultiXactId) && class_row->relminmxid != minmulti &&
		(MultiXactIdPrecedes(class_row->relminmxid, minmulti) ||
		 MultiXactIdPrecedes(ReadNextMultiXactId(), class_row->relminmxid)))
	{
		class_row->relminmxid = minmulti;
		dirty = true;
	}

	if (dirty)
		heap_inplace_update(rd, ctup);
	relation_close(rd, RowExclusiveLock);
}

void
vac_update_datfrozenxid(void)
{
	TransactionId newFrozenXid = GetOldestXmin(true, true);
	MultiXactId newMinMulti = GetOldestMultiXactId();
	const TransactionId lastSaneFrozenXid = ReadNewTransactionId();
	const MultiXactId lastSaneMinMulti = ReadNextMultiXactId();
	bool		bogus = false;

	Relation	relation = heap_open(relation_oid::vq_class, AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(relation, SnapshotNow, 0, nullptr);
	HeapTuple	classTup;

	while ((classTup = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		const auto *classForm = vq_row_fixed_part<FormData_vq_class>(classTup);

		if (classForm->relkind != RELKIND_RELATION && classForm->relkind != RELKIND_MATVIEW &&
			classForm->relkind != RELKIND_TOASTVALUE)
			continue;
		Assert(TransactionIdIsNormal(classForm->relfrozenxid));
		Assert((classForm->relminmxid != InvalidMultiXactId));

		/* A value from the future: some table's horizon is corrupt, so change nothing. */
		if (TransactionIdPrecedes(lastSaneFrozenXid, classForm->relfrozenxid) ||
			MultiXactIdPrecedes(lastSaneMinMulti, classForm->relminmxid))
		{
			bogus = true;
			break;
		}
		if (TransactionIdPrecedes(classForm->relfrozenxid, newFrozenXid))
			newFrozenXid = classForm->relfrozenxid;
		if (MultiXactIdPrecedes(classForm->relminmxid, newMinMulti))
			newMinMulti = classForm->relminmxid;
	}
	heap_endscan(scan);
	relation_close(relation, AccessShareLock);

	if (bogus)
		return;

	Relation	vq_database = heap_open(relation_oid::vq_database, RowExclusiveLock);
	HeapTuple	tuple = SearchSysCacheCopy(DatabaseByOid, ObjectIdGetDatum(MyDatabaseId));

	if (tuple == nullptr)
	{
		elog(ERROR, "could not find tuple for database %u", MyDatabaseId);
		__builtin_unreachable();
	}

	auto	   *dbform = const_cast<FormData_vq_database *>(vq_row_fixed_part<FormData_vq_database>(tuple));
	bool		dirty = false;

	if (dbform->datfrozenxid != newFrozenXid &&
		(TransactionIdPrecedes(dbform->datfrozenxid, newFrozenXid) ||
		 TransactionIdPrecedes(lastSaneFrozenXid, dbform->datfrozenxid)))
	{
		dbform->datfrozenxid = newFrozenXid;
		dirty = true;
	}
	else
		newFrozenXid = dbform->datfrozenxid;

	if (dbform->datminmxid != newMinMulti &&
		(MultiXactIdPrecedes(dbform->datminmxid, newMinMulti) ||
		 MultiXactIdPrecedes(lastSaneMinMulti, dbform->datminmxid)))
	{
		dbform->datminmxid = newMinMulti;
		dirty = true;
	}
	else
		newMinMulti = dbform->datminmxid;

	if (dirty)
		heap_inplace_update(vq_database, tuple);
	heap_freetuple(tuple);
	relation_close(vq_database, RowExclusiveLock);

	if (dirty || ForceTransactionIdLimitUpdate())
		vac_truncate_clog(newFrozenXid, newMinMulti, lastSaneFrozenXid, lastSaneMinMulti);
}

/*
 * Truncates the commit log before the oldest datfrozenxid of all databases
 * and moves the wrap-around limits with it.
 */
static void
vac_truncate_clog(TransactionId frozenXID, MultiXactId minMulti, TransactionId lastSaneFrozenXid,
				  MultiXactId lastSaneMinMulti)
{
	const TransactionId myXID = GetCurrentTransactionId();
	Oid			oldestxid_datoid = MyDatabaseId;
	Oid			minmulti_datoid = MyDatabaseId;
	bool		bogus = false;
	bool		frozenAlreadyWrapped = false;

	Relation	relation = heap_open(relation_oid::vq_database, AccessShareLock);
	HeapScanDescriptor scan = heap_beginscan(relation, SnapshotNow, 0, nullptr);
	HeapTuple	tuple;

	while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
	{
		const auto *dbform = vq_row_fixed_part<FormData_vq_database>(tuple);

		Assert(TransactionIdIsNormal(dbform->datfrozenxid));
		Assert((dbform->datminmxid != InvalidMultiXactId));
		if (TransactionIdPrecedes(lastSaneFrozenXid, dbform->datfrozenxid) ||
			MultiXactIdPrecedes(lastSaneMinMulti, dbform->datminmxid))
			bogus = true;
		if (TransactionIdPrecedes(myXID, dbform->datfrozenxid))
			frozenAlreadyWrapped = true;
		else if (TransactionIdPrecedes(dbform->datfrozenxid, frozenXID))
		{
			frozenXID = dbform->datfrozenxid;
			oldestxid_datoid = HeapTupleGetOid(tuple);
		}
		if (MultiXactIdPrecedes(dbform->datminmxid, minMulti))
		{
			minMulti = dbform->datminmxid;
			minmulti_datoid = HeapTupleGetOid(tuple);
		}
	}
	heap_endscan(scan);
	relation_close(relation, AccessShareLock);

	if (frozenAlreadyWrapped)
	{
		ereport(WARNING, (errmsg("some databases have not been vacuumed in over 2 billion transactions"),
						  errdetail("You might have already suffered transaction-wraparound data loss.")));
		return;
	}
	if (bogus)
		return;

	TruncateCLOG(frozenXID);
	SetTransactionIdLimit(frozenXID, oldestxid_datoid);
	SetMultiXactIdLimit(minMulti, minmulti_datoid);
}

void
vac_open_indexes(Relation relation, LOCKMODE lockmode, int *nindexes, Relation **Irel)
{
	List	   *indexoidlist = RelationGetIndexList(relation);
	const int	count = list_length(indexoidlist);

	*Irel = count > 0 ? palloc_array<Relation>(count) : nullptr;

	int			i = 0;
	ListElement *cell;

	foreach(cell, indexoidlist)
	{
		Relation	indrel = index_open(lfirst_oid(cell), lockmode);

		if (indrel->indexRow->indisready)
			(*Irel)[i++] = indrel;
		else
			index_close(indrel, lockmode);
	}
	*nindexes = i;
	list_free(indexoidlist);
}

void
vac_close_indexes(int nindexes, Relation *Irel, LOCKMODE lockmode)
{
	if (Irel == nullptr)
		return;
	while (nindexes-- > 0)
		index_close(Irel[nindexes], lockmode);
	pfree(Irel);
}

int
vacuum_delay_msec(int delay, int balance, int limit)
{
	const int	msec = static_cast<int>(static_cast<int64>(delay) * balance / limit);

	return Min(msec, delay * 4);
}

void
vacuum_delay_point(void)
{
	InterruptCheck();

	if (VacuumCostActive && !InterruptPending && VacuumCostBalance >= VacuumCostLimit)
	{
		const int	msec = vacuum_delay_msec(VacuumCostDelay, VacuumCostBalance, VacuumCostLimit);

		vq_usleep(static_cast<long>(msec) * 1000L);
		VacuumCostBalance = 0;
		AutoVacuumUpdateDelay();
		InterruptCheck();
	}
}
