/*
 * analyze.cpp
 *	  ANALYZE of one table or materialised view: a random sample of its
 *	  rows (blocks by Knuth's Algorithm S, rows by Vitter's reservoir
 *	  Algorithm Z), each column's statistics computed by its type's analyze
 *	  routines (the standard ones are in analyze_standard.cpp), the same for
 *	  the expression columns of its indexes, one vq_statistic row per
 *	  column, and the table's relpages and reltuples refreshed.  A table
 *	  with inheritance children gets a second pass over the whole tree,
 *	  whose rows are marked inherited.
 */
#include "vortaq.h"

#include <cmath>
#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/multixact.h"
#include "access/reloptions.h"
#include "access/transam.h"
#include "access/tupconvert.h"
#include "access/visibilitymap.h"
#include "access/xact.h"
#include "catalog/index.h"
#include "catalog/indexing.h"
#include "catalog/inheritance.h"
#include "catalog/vq_attribute.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_index.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_statistic.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "commands/dbcommands.h"
#include "commands/tablecmds.h"
#include "commands/vacuum.h"
#include "executor/execExpr.h"
#include "executor/execProject.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/nodeFuncs.h"
#include "nodes/value.h"
#include "nodes/vq_list.h"
#include "parser/parse_relation.h"
#include "port/vq_qsort.h"
#include "port/vq_random.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/lwlock.h"
#include "storage/proc.h"
#include "storage/procarray.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/datum.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/memutils.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/syscache.h"
#include "utils/timestamp.h"
#include "utils/tqual.h"
#include "utils/vq_rusage.h"
#include "vqmaster/autovacuum.h"
#include "vqmaster/vqstat.h"

/* A sample is never smaller than this. */
constexpr int kMinSampleRows = 100;

/* Algorithm Z uses Algorithm X while fewer than this many times the reservoir's rows were seen. */
constexpr double kVitterThreshold = 22;

/* The sample of one pass: rows and the counts that go with them. */
typedef int (*AcquireSampleRowsRoutine) (Relation onerel, int elevel, HeapTuple *rows, int targrows,
										 double *totalrows, double *totaldeadrows);

/* One index of the table being analysed. */
struct IndexAnalyzeData
{
	IndexInfo  *indexInfo;
	double		tupleFract;		/* share of the sample that a partial index takes */
	AnalyzeColumnStats **vacattrstats;	/* its analysed expression columns */
	// Number of filled entries in vacattrstats, which has room for one per key column. It stays 0,
	// with vacattrstats null, when the index has no expressions or the command names columns, so
	// loops over the entries must be bounded by this count.
	int			attr_cnt;
};

/* Set for the relation being analysed. */
static int	elevel = -1;
// Set at the start of each analyze_rel call and read by acquire_sample_rows for its block reads
// and by the index clean-up requests.
static BufferRing *vac_strategy;
// Holds what one do_analyze_rel pass allocates and must keep longer than a single column. The
// previous value is saved and put back around the pass, and examine_attribute hands the context to
// each work record as analyze_memory.
static MemoryContext anl_context = nullptr;

static void do_analyze_rel(Relation onerel, VacuumAnalyzeStmt *vacstmt, AcquireSampleRowsRoutine acquirefunc,
						   BlockNumber relpages, bool inh, bool in_outer_xact, int elevel);
static AnalyzeColumnStats *examine_attribute(Relation onerel, int attnum, Node *index_expr);
static int	acquire_sample_rows(Relation onerel, int elevel, HeapTuple *rows, int targrows, double *totalrows,
								double *totaldeadrows);
static int	acquire_tree_sample_rows(Relation onerel, int elevel, HeapTuple *rows, int targrows, double *totalrows,
									 double *totaldeadrows);
static void compute_index_expression_stats(Relation onerel, double totalrows, IndexAnalyzeData *indexdata,
										   int nindexes, HeapTuple *rows, int numrows, MemoryContext col_context);
static void store_column_statistics(Oid relid, bool inh, int natts, AnalyzeColumnStats **vacattrstats);
static Datum fetch_sample_column(AnalyzeColumnStats *stats, int rownum, bool *isNull);
static Datum fetch_index_expression_value(AnalyzeColumnStats *stats, int rownum, bool *isNull);

/* ---------------- sampling ---------------- */

double
anl_random_fract(void)
{
	// Adding 1 and dividing by 2^31 + 1 keeps the result strictly between 0 and 1 for draws of 0
	// to 2147483647. Zero must not occur because callers take the logarithm, and 1 must not
	// because acquire_sample_rows scales the result to an array index below targrows.
	return (static_cast<double>(vq_random()) + 1) / 2147483649.0;
}

// Draws the starting W for Algorithm Z: a random fraction to the power -1/n, which is a number
// above 1. The caller keeps it in one variable for the whole scan and passes its address to
// anl_get_next_S, which updates it.
double
anl_init_selection_state(int n)
{
	return exp(-log(anl_random_fract()) / n);
}

// Returns how many further rows to pass over before one replaces a row of the reservoir; 0 means
// the very next row does. t is the number of rows seen so far and n the reservoir size, already
// full. While t is at most 22 * n, one random number is drawn and *stateptr is left untouched.
double
anl_get_next_S(double t, int n, double *stateptr)
{
	double		S;

	if (t <= (kVitterThreshold * n))
	{
		/* Algorithm X */
		const double V = anl_random_fract();
		// quot is the chance that more than S rows are passed over, and the loop stops at the
		// first S where it is no longer above V. With t = 200, n = 100 and V = 0.3: 101/201 is
		// about 0.50, so S becomes 1; times 102/202 gives about 0.25, and 1 is returned. The work
		// grows with S, hence the other method for large t.
		double		quot;

		S = 0;
		t += 1;
		quot = (t - static_cast<double>(n)) / t;
		while (quot > V)
		{
			S += 1;
			t += 1;
			quot *= (t - static_cast<double>(n)) / t;
		}
		return S;
	}

	/* Algorithm Z */
	double		W = *stateptr;
	const double term = t - static_cast<double>(n) + 1;

	for (;;)
	{
		const double U = anl_random_fract();
		// X is a continuous candidate and its floor the candidate S. The tests below either accept
		// S or send the loop round with a new W.
		const double X = t * (W - 1.0);

		S = floor(X);

		double		tmp = (t + 1) / term;
		// The quick acceptance test, which avoids the product loop below. When it passes, rhs /
		// lhs serves as the next W, so no fresh random number is needed for it.
		const double lhs = exp(log(((U * tmp * tmp) * (term + S)) / (t + X)) / n);
		const double rhs = (((t + X) / (term + S)) * term) / t;

		if (lhs <= rhs)
		{
			W = rhs / lhs;
			break;
		}

		double		y = (((U * (t + 1)) / term) * (t + S + 1)) / (t + X);
		double		denom;
		double		numer_lim;

		// Both branches give the same product with common factors cancelled. The loop below runs n
		// times in the first case (numer from t + S down to t - n + 1 + S) and S times in the
		// second (from t + S down to t + 1), so its length is the smaller of the two.
		if (n < S)
		{
			denom = t;
			numer_lim = term + S;
		}
		else
		{
			denom = t - static_cast<double>(n) + S;
			numer_lim = t + 1;
		}
		for (double numer = t + S; numer >= numer_lim; numer -= 1)
		{
			y *= numer / denom;
			denom -= 1;
		}
		// Drawn before the test because it is needed either way: as the saved state if the
		// candidate is accepted, or for the next X if it is not.
		W = exp(-log(anl_random_fract()) / n);
		tmp = (t + X) / t;
		if (exp(log(y) / n) <= tmp)
			break;
	}
	*stateptr = W;
	return S;
}

// Prepares to pick up to samplesize of nblocks blocks. N and n stay fixed; t counts the blocks
// already decided on, and so is also the next block number, while m counts those chosen.
void
sample_blocks_init(BlockSampleState *bs, BlockNumber nblocks, int samplesize)
{
	bs->N = nblocks;
	bs->n = samplesize;
	bs->t = 0;
	bs->m = 0;
}

// For an empty table N is 0, so this is false at once and the caller's loop reads nothing.
bool
sample_blocks_more(const BlockSampleState *bs)
{
	return bs->t < bs->N && bs->m < bs->n;
}

// Takes each remaining block with chance k/K, where k blocks are still wanted out of K left, but
// draws just one random number for a whole run of skipped blocks. Block numbers come back in
// rising order without repeats. Call it only while sample_blocks_more() is true.
BlockNumber
sample_blocks_next(BlockSampleState *bs)
{
	BlockNumber K = bs->N - bs->t;
	const int	k = bs->n - bs->m;

	Assert(sample_blocks_more(bs));
	// A table with no more blocks than the sample size takes this branch on each call and is read
	// whole.
	if (static_cast<BlockNumber>(k) >= K)
	{
		/* Every block left is needed. */
		bs->m++;
		return bs->t++;
	}

	const double V = anl_random_fract();
	// p is the chance that every block looked at in this call is skipped. With N = 10, n = 3 and V
	// = 0.5: p = 0.7 skips block 0, then 0.7 * 6/9 is about 0.47, so block 1 is returned. The loop
	// cannot run past the end, because once K has dropped to k the factor is 0 and V is above 0.
	double		p = 1.0 - static_cast<double>(k) / K;

	while (V < p)
	{
		bs->t++;
		K--;
		p *= 1.0 - static_cast<double>(k) / K;
	}
	bs->m++;
	return bs->t++;
}

/* ---------------- the driver ---------------- */

/* The warning for a relation this user may not analyze (not given when the command also vacuums). */
static void
warn_not_owner(Relation onerel)
{
	const char *name = RelationGetRelationName(onerel);

	if (onerel->classRow->relisshared)
		ereport(WARNING, (errmsg("skipping \"%s\" --- only superuser can analyze it", name)));
	else if (RelationGetNamespace(onerel) == namespace_oid::vq_catalog)
		ereport(WARNING, (errmsg("skipping \"%s\" --- only superuser or database owner can analyze it", name)));
	else
		ereport(WARNING, (errmsg("skipping \"%s\" --- only table or database owner can analyze it", name)));
}

/* Sets or clears this process's in-analyze flag. */
static void
set_in_analyze(bool on)
{
	// Changing one bit is a read followed by a write, so it is done under the exclusive lock and
	// cannot interleave with other holders of ProcArrayLWLock.
	LWLockAcquire(ProcArrayLWLock, LW_EXCLUSIVE);
	if (on)
		MyVqXact->vacuumFlags |= PROC_IN_ANALYZE;
	else
		MyVqXact->vacuumFlags &= static_cast<uint8>(~PROC_IN_ANALYZE);
	LWLockRelease(ProcArrayLWLock);
}

// Decides whether the relation may and can be analysed, then runs do_analyze_rel for its own rows
// and, if relhassubclass is set, once more for the tree. Early exits after the open release the
// lock at once. ShareUpdateExclusiveLock conflicts with itself, so two sessions cannot analyse the
// same table together, while ordinary reads and writes go on.
void
analyze_rel(Oid relid, VacuumAnalyzeStmt *vacstmt, bool in_outer_xact, BufferRing *bstrategy)
{
	const bool	also_vacuum = (vacstmt->option_bits & VACOPT_VACUUM) != 0;
	const int	level = (vacstmt->option_bits & VACOPT_VERBOSE) != 0 ? INFO : DEBUG2;

	vac_strategy = bstrategy;
	InterruptCheck();

	Relation	onerel;

	if ((vacstmt->option_bits & VACOPT_NOWAIT) != 0)
	{
		// The lock is taken by OID first, which is why the open below asks for NoLock. If it is
		// not free the relation is passed over, and only an autovacuum worker with logging enabled
		// reports that.
		if (!ConditionalLockRelationOid(relid, ShareUpdateExclusiveLock))
		{
			if (IsAutoVacuumWorkerProcess() && Log_autovacuum_min_duration >= 0)
				ereport(LOG, (errcode(ERRCODE_LOCK_NOT_AVAILABLE),
							  errmsg("skipping analyze of \"%s\" --- lock not available",
									 vacstmt->relation->relname)));
			return;
		}
		onerel = try_relation_open(relid, NoLock);
	}
	else
		onerel = try_relation_open(relid, ShareUpdateExclusiveLock);
	// A relation dropped in the meantime is not an error; it is passed over silently.
	if (onerel == nullptr)
		return;

	// The database owner may analyze what others own in the database, but not shared relations,
	// which belong to no single database.
	if (!(vq_class_ownercheck(relid, GetUserId()) ||
		  (vq_database_ownercheck(MyDatabaseId, GetUserId()) && !onerel->classRow->relisshared)))
	{
		if (!also_vacuum)
			warn_not_owner(onerel);
		relation_close(onerel, ShareUpdateExclusiveLock);
		return;
	}

	/* Another session's temporary table, and the statistics catalog itself, are left alone. */
	if (RelationIsOtherTemp(onerel) || relid == relation_oid::vq_statistic)
	{
		relation_close(onerel, ShareUpdateExclusiveLock);
		return;
	}

	const char	relkind = onerel->classRow->relkind;

	if (relkind == RELKIND_FOREIGN_TABLE)
	{
		/* No foreign-data wrapper offers analysis yet. */
		ereport(WARNING, (errmsg("skipping \"%s\" --- cannot analyze this foreign table",
								 RelationGetRelationName(onerel))));
		relation_close(onerel, ShareUpdateExclusiveLock);
		return;
	}
	if (relkind != RELKIND_RELATION && relkind != RELKIND_MATVIEW)
	{
		if (!also_vacuum)
			ereport(WARNING, (errmsg("skipping \"%s\" --- cannot analyze non-tables or special system tables",
									 RelationGetRelationName(onerel))));
		relation_close(onerel, ShareUpdateExclusiveLock);
		return;
	}

	// Taken here for the catalog's relpages. The sampler reads the block count itself, so the two
	// can differ if the table grows in between.
	const BlockNumber relpages = RelationGetNumberOfBlocks(onerel);

	set_in_analyze(true);
	do_analyze_rel(onerel, vacstmt, acquire_sample_rows, relpages, false, in_outer_xact, level);
	if (onerel->classRow->relhassubclass)
		do_analyze_rel(onerel, vacstmt, acquire_sample_rows, relpages, true, in_outer_xact, level);

	/* The lock stays until commit. */
	relation_close(onerel, NoLock);
	set_in_analyze(false);
}

/* The column's n_distinct option (n_distinct_inherited for the tree pass); 0 when not set. */
static double
column_n_distinct(Oid relid, int16 attnum, bool inh)
{
	HeapTuple	tup = SearchSysCache(AttributeByNumber, ObjectIdGetDatum(relid), Int16GetDatum(attnum));

	if (tup == nullptr)
		return 0;

	bool		isnull;
	const Datum datum = SysCacheGetAttr(AttributeByNumber, tup, Anum_vq_attribute_attoptions, &isnull);
	// A missing row, no options and an unset option all give 0, which the callers take to mean
	// that the computed estimate stands.
	double		n_distinct = 0;

	if (!isnull)
	{
		const auto *opts = reinterpret_cast<const ColumnOptions *>(attribute_reloptions(datum, false));

		if (opts != nullptr)
			n_distinct = inh ? opts->n_distinct_inherited : opts->n_distinct;
	}
	ReleaseSysCache(tup);
	return n_distinct;
}

/* The columns to analyse: those named, or all; the ones that cannot be analysed are dropped. */
static int
examine_columns(Relation onerel, const VacuumAnalyzeStmt *vacstmt, AnalyzeColumnStats ***out)
{
	int			attr_cnt = 0;
	AnalyzeColumnStats **vacattrstats;

	if (vacstmt->column_names != NIL)
	{
		vacattrstats = palloc_array<AnalyzeColumnStats *>(list_length(vacstmt->column_names));

		ListElement *cell;

		foreach(cell, vacstmt->column_names)
		{
			const char *col = strVal(lfirst(cell));
			const int	i = attnameAttNum(onerel, col, false);

			if (i == 0)
			{
				ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
								errmsg("column \"%s\" of relation \"%s\" does not exist", col,
									   RelationGetRelationName(onerel))));
				__builtin_unreachable();
			}
			// The counter moves on only for a column that can be analysed, so a null result is
			// overwritten by the next column and the array has no gaps. The loop over all columns
			// below works the same way.
			vacattrstats[attr_cnt] = examine_attribute(onerel, i, nullptr);
			if (vacattrstats[attr_cnt] != nullptr)
				attr_cnt++;
		}
	}
	else
	{
		const int	natts = RelationGetDescr(onerel)->natts;

		// A table can have no columns at all; Max keeps the request from being of size zero.
		vacattrstats = palloc_array<AnalyzeColumnStats *>(Max(natts, 1));
		for (int i = 1; i <= natts; i++)
		{
			vacattrstats[attr_cnt] = examine_attribute(onerel, i, nullptr);
			if (vacattrstats[attr_cnt] != nullptr)
				attr_cnt++;
		}
	}
	*out = vacattrstats;
	return attr_cnt;
}

/* Each index's description, and without a column list the index's expression columns examined. */
static IndexAnalyzeData *
examine_indexes(Relation *Irel, int nindexes, bool all_columns)
{
	// Zero-filled, so that an index skipped below has attr_cnt 0 and a null vacattrstats.
	IndexAnalyzeData *indexdata = palloc0_array<IndexAnalyzeData>(Max(nindexes, 1));

	for (int ind = 0; ind < nindexes; ind++)
	{
		IndexAnalyzeData *thisdata = &indexdata[ind];
		IndexInfo  *indexInfo = BuildIndexInfo(Irel[ind]);

		thisdata->indexInfo = indexInfo;
		// Assumes that the index covers every row. compute_index_expression_stats replaces this
		// with the share measured on the sample for each index it evaluates.
		thisdata->tupleFract = 1.0;
		if (indexInfo->expressions == NIL || !all_columns)
			continue;

		ListElement *indexpr_item = list_head(indexInfo->expressions);

		thisdata->vacattrstats = palloc_array<AnalyzeColumnStats *>(indexInfo->numKeys);
		for (int i = 0; i < indexInfo->numKeys; i++)
		{
			// A keyAttrs entry of 0 marks an expression key, and the expressions list holds
			// entries for those keys alone. For keys (a, lower(b), c + 1), i = 1 takes the first
			// list entry and i = 2 the second. The list pointer must therefore advance for each
			// such key, even when examine_attribute then turns the column down.
			if (indexInfo->keyAttrs[i] != 0)
				continue;
			if (indexpr_item == nullptr)
			{
				elog(ERROR, "too few entries in indexprs list");
				__builtin_unreachable();
			}

			Node	   *indexkey = static_cast<Node *>(lfirst(indexpr_item));

			indexpr_item = lnext(indexpr_item);
			thisdata->vacattrstats[thisdata->attr_cnt] = examine_attribute(Irel[ind], i + 1, indexkey);
			if (thisdata->vacattrstats[thisdata->attr_cnt] != nullptr)
				thisdata->attr_cnt++;
		}
	}
	return indexdata;
}

// Runs one pass: finds the columns to analyse and how many rows they want, draws one sample,
// computes each column's statistics and only then stores them. With inh set the sample comes from
// the whole tree, indexes are left out, and relpages, reltuples and the activity report are not
// touched, since those describe the table alone.
static void
do_analyze_rel(Relation onerel, VacuumAnalyzeStmt *vacstmt, AcquireSampleRowsRoutine acquirefunc,
			   BlockNumber relpages, bool inh, bool in_outer_xact, int level)
{
	const bool	also_vacuum = (vacstmt->option_bits & VACOPT_VACUUM) != 0;

	elevel = level;
	if (inh)
		ereport(elevel, (errmsg("analyzing \"%s.%s\" inheritance tree",
								get_namespace_name(RelationGetNamespace(onerel)), RelationGetRelationName(onerel))));
	else
		ereport(elevel, (errmsg("analyzing \"%s.%s\"", get_namespace_name(RelationGetNamespace(onerel)),
								RelationGetRelationName(onerel))));

	MemoryContext saved_context = anl_context;

	anl_context = AllocSetContextCreate(CurrentMemoryContext, "Analyze", ALLOCSET_DEFAULT_SIZES);

	MemoryContext caller_context = SwitchToMemoryContext(anl_context);
	Oid			save_userid;
	int			save_sec_context;

	GetUserIdAndSecContext(&save_userid, &save_sec_context);
	// Index expressions, predicates and a type's analyze function can run user-defined code, so
	// the rest of the pass runs as the table's owner with restricted operations. The GUC level
	// opened next lets settings changed by such code be rolled back at the end.
	SetUserIdAndSecContext(onerel->classRow->relowner, save_sec_context | SEC_RESTRICTED_OPERATION);

	const int	save_nestlevel = NewGUCNestLevel();
	VqResourceUsage ru0;
	TimestampTz starttime = 0;

	if (IsAutoVacuumWorkerProcess() && Log_autovacuum_min_duration >= 0)
	{
		vq_rusage_init(&ru0);
		// The start time matters only for a threshold above 0; a threshold of 0 logs every run
		// without comparing times.
		if (Log_autovacuum_min_duration > 0)
			starttime = GetCurrentTimestamp();
	}

	AnalyzeColumnStats **vacattrstats;
	const int	attr_cnt = examine_columns(onerel, vacstmt, &vacattrstats);

	int			nindexes = 0;
	Relation   *Irel = nullptr;
	bool		hasindex = false;
	IndexAnalyzeData *indexdata = nullptr;

	if (!inh)
	{
		vac_open_indexes(onerel, AccessShareLock, &nindexes, &Irel);
		hasindex = nindexes > 0;
		indexdata = examine_indexes(Irel, nindexes, vacstmt->column_names == NIL);
	}

	// The largest request wins, so one sample serves all columns: requests for 300 and 3000 rows
	// give 3000. With no column to analyse it stays at the minimum, and the table is still sampled
	// because the live and dead row counts come from the same scan.
	int			targrows = kMinSampleRows;

	for (int i = 0; i < attr_cnt; i++)
		targrows = Max(targrows, vacattrstats[i]->rows_wanted);
	for (int ind = 0; ind < nindexes; ind++)
	{
		for (int i = 0; i < indexdata[ind].attr_cnt; i++)
			targrows = Max(targrows, indexdata[ind].vacattrstats[i]->rows_wanted);
	}

	HeapTuple  *rows = palloc_array<HeapTuple>(targrows);
	double		totalrows;
	double		totaldeadrows;
	const int	numrows = inh ? acquire_tree_sample_rows(onerel, elevel, rows, targrows, &totalrows, &totaldeadrows)
		: acquirefunc(onerel, elevel, rows, targrows, &totalrows, &totaldeadrows);

	// An empty sample stores nothing, so statistics rows from an earlier run stay in place. In the
	// plain pass the relation's row counts are still updated below.
	if (numrows > 0)
	{
		// Scratch space for the compute routines, reset after each column. Whatever a routine
		// leaves in its work record for store_column_statistics must be allocated in
		// analyze_memory instead, or the reset would free it too early.
		MemoryContext col_context = AllocSetContextCreate(anl_context, "Analyze Column", ALLOCSET_DEFAULT_SIZES);
		MemoryContext old_context = SwitchToMemoryContext(col_context);

		for (int i = 0; i < attr_cnt; i++)
		{
			AnalyzeColumnStats *stats = vacattrstats[i];

			stats->sample_rows = rows;
			stats->row_descriptor = onerel->tupleDesc;
			stats->compute_routine(stats, fetch_sample_column, numrows, totalrows);

			// Applied after the compute routine, so that a value set by the user replaces the
			// estimate which the routine has just written.
			const double n_distinct = column_n_distinct(RelationGetRelid(onerel), stats->column_row->attnum, inh);

			if (n_distinct != 0.0)
				stats->distinct_estimate = static_cast<float>(n_distinct);
			MemoryContextReset(col_context);
		}
		if (hasindex)
			compute_index_expression_stats(onerel, totalrows, indexdata, nindexes, rows, numrows, col_context);
		SwitchToMemoryContext(old_context);
		MemoryContextDelete(col_context);

		store_column_statistics(RelationGetRelid(onerel), inh, attr_cnt, vacattrstats);
		for (int ind = 0; ind < nindexes; ind++)
			store_column_statistics(RelationGetRelid(Irel[ind]), false, indexdata[ind].attr_cnt,
									indexdata[ind].vacattrstats);
	}

	if (!inh)
	{
		// Invalid transaction and multixact ids are passed because analyzing freezes no rows and
		// so has no new limits to record.
		vac_update_relstats(onerel, relpages, totalrows, visibilitymap_count(onerel), hasindex, InvalidTransactionId,
							InvalidMultiXactId, in_outer_xact);
		// When the command also vacuums, the index counts are left to that step and not
		// overwritten with an estimate from a sample.
		if (!also_vacuum)
		{
			for (int ind = 0; ind < nindexes; ind++)
			{
				const double totalindexrows = ceil(indexdata[ind].tupleFract * totalrows);

				vac_update_relstats(Irel[ind], RelationGetNumberOfBlocks(Irel[ind]), totalindexrows, 0, false,
									InvalidTransactionId, InvalidMultiXactId, in_outer_xact);
			}
		}
		vqstat_report_analyze(onerel, static_cast<int64>(totalrows), static_cast<int64>(totaldeadrows));
	}

	/* Without a vacuum, each index still gets its clean-up call, in analyze-only form. */
	if (!also_vacuum)
	{
		for (int ind = 0; ind < nindexes; ind++)
		{
			IndexVacuumRequest ivinfo;

			ivinfo.index = Irel[ind];
			ivinfo.analyzeOnly = true;
			ivinfo.estimatedCount = true;
			ivinfo.messageLevel = elevel;
			ivinfo.heapRowCount = onerel->classRow->reltuples;
			ivinfo.strategy = vac_strategy;

			IndexVacuumStats *stats = index_vacuum_cleanup(&ivinfo, nullptr);

			if (stats != nullptr)
				pfree(stats);
		}
	}

	// NoLock closes the indexes but keeps their locks until the transaction ends.
	vac_close_indexes(nindexes, Irel, NoLock);

	if (IsAutoVacuumWorkerProcess() && Log_autovacuum_min_duration >= 0)
	{
		if (Log_autovacuum_min_duration == 0 ||
			TimestampDifferenceExceeds(starttime, GetCurrentTimestamp(), Log_autovacuum_min_duration))
			ereport(LOG, (errmsg("automatic analyze of table \"%s.%s.%s\" system usage: %s",
								 get_database_name(MyDatabaseId), get_namespace_name(RelationGetNamespace(onerel)),
								 RelationGetRelationName(onerel), vq_rusage_show(&ru0))));
	}

	// The set-up is undone in reverse order. The argument false rolls the settings back instead of
	// keeping them.
	AtEOXact_GUC(false, save_nestlevel);
	SetUserIdAndSecContext(save_userid, save_sec_context);
	// The switch must come before the delete, since the current context must not be the one
	// destroyed. Deleting it frees the sample, the work records and the index descriptions
	// together.
	SwitchToMemoryContext(caller_context);
	MemoryContextDelete(anl_context);
	anl_context = saved_context;
}

/* The statistics work record of a column (of an index expression when given); none when it is not analysed. */
static AnalyzeColumnStats *
examine_attribute(Relation onerel, int attnum, Node *index_expr)
{
	const AttributeRecord *attr = RelationGetDescr(onerel)->attrs[attnum - 1];

	if (attr->attisdropped || attr->attstattarget == 0)
		return nullptr;

	AnalyzeColumnStats *stats = palloc0_object<AnalyzeColumnStats>();

	stats->column_row = palloc_object<AttributeRecord>();
	// A private copy, so that the record keeps the column's relation and number for the later
	// steps. For an index expression these are the index's OID and the position of the key in the
	// index.
	memcpy(stats->column_row, attr, sizeof(AttributeRecord));
	if (index_expr != nullptr)
	{
		// The type comes from the expression and not from the index column;
		// compute_index_expression_stats later copies the values according to this type.
		stats->data_type = exprType(index_expr);
		stats->data_typmod = exprTypmod(index_expr);
	}
	else
	{
		stats->data_type = attr->atttypid;
		stats->data_typmod = attr->atttypmod;
	}

	HeapTuple	typtuple = SearchSysCacheCopy(TypeByOid, ObjectIdGetDatum(stats->data_type));

	if (typtuple == nullptr)
	{
		elog(ERROR, "cache lookup failed for type %u", stats->data_type);
		__builtin_unreachable();
	}
	stats->data_type_row = const_cast<FormData_vq_type *>(vq_row_fixed_part<FormData_vq_type>(typtuple));
	stats->analyze_memory = anl_context;
	stats->sample_column = attnum;
	// By default a slot holds values of the analysed type. An analyze routine that puts values of
	// another type in a slot has to change these four fields too, because slot_values_array builds
	// the stored array from them.
	for (int i = 0; i < STATISTIC_NUM_SLOTS; i++)
	{
		stats->slot_value_types[i] = stats->data_type;
		stats->slot_value_lengths[i] = stats->data_type_row->typlen;
		stats->slot_values_by_value[i] = stats->data_type_row->typbyval;
		stats->slot_value_alignments[i] = stats->data_type_row->typalign;
	}

	// Whichever routine runs has to set compute_routine and a positive rows_wanted and report
	// success. Otherwise the column is dropped from the analysis and its record freed below.
	const Oid	typanalyze = stats->data_type_row->typanalyze;
	const bool	ok = OidIsValid(typanalyze) ? DatumGetBool(OidFunctionCall1(typanalyze, PointerGetDatum(stats)))
		: std_typanalyze(stats);

	if (!ok || stats->compute_routine == nullptr || stats->rows_wanted <= 0)
	{
		heap_freetuple(typtuple);
		pfree(stats->column_row);
		pfree(stats);
		return nullptr;
	}
	return stats;
}

/* Orders sample rows by their physical position. */
static int
compare_sample_row_positions(const void *a, const void *b)
{
	const HeapTuple ha = *static_cast<const HeapTuple *>(a);
	const HeapTuple hb = *static_cast<const HeapTuple *>(b);

	return ItemPointerCompare(&ha->t_self, &hb->t_self);
}

/* Whether a tuple deleted by a transaction in progress was deleted by this one. */
static bool
deleted_by_this_transaction(HeapTupleHeader tuple)
{
	return TransactionIdIsCurrentTransactionId(heap_update_xid(tuple));
}

// Samples in two stages that run together: up to targrows random blocks are read, and the usable
// rows in them feed a reservoir of targrows rows. It returns how many rows were stored, as copies
// that the caller owns. Live and dead rows are counted in the chosen blocks and scaled up: 50 dead
// rows in 100 of 1000 blocks make *totaldeadrows 500.
static int
acquire_sample_rows(Relation onerel, int level, HeapTuple *rows, int targrows, double *totalrows,
					double *totaldeadrows)
{
	const BlockNumber totalblocks = RelationGetNumberOfBlocks(onerel);
	const TransactionId OldestXmin = GetOldestXmin(onerel->classRow->relisshared, true);
	BlockSampleState bs;
	int			numrows = 0;
	double		samplerows = 0;
	double		liverows = 0;
	double		deadrows = 0;
	// Below 0 means that a new skip count has to be drawn. After a draw of 2, two rows are passed
	// over (2, then 1), the third finds 0 and replaces a row, and the count drops to -1, so the
	// row after it draws again.
	double		rowstoskip = -1;
	BlockNumber blocks_chosen = 0;

	sample_blocks_init(&bs, totalblocks, targrows);

	double		rstate = anl_init_selection_state(targrows);

	while (sample_blocks_more(&bs))
	{
		const BlockNumber targblock = sample_blocks_next(&bs);

		blocks_chosen++;
		vacuum_delay_point();

		Buffer		targbuffer = ReadBufferExtended(onerel, MAIN_FORKNUM, targblock, RBM_NORMAL, vac_strategy);

		// The shared lock is held while the page's rows are checked and copied. The sample must
		// hold copies, because a pointer into the page may not be used once the buffer is
		// released.
		LockBuffer(targbuffer, BUFFER_LOCK_SHARE);

		Page		targpage = BufferGetPage(targbuffer);
		const OffsetNumber maxoffset = PageGetMaxOffsetNumber(targpage);

		for (OffsetNumber targoffset = FirstOffsetNumber; targoffset <= maxoffset; targoffset++)
		{
			ItemId		itemid = PageGetItemId(targpage, targoffset);

			// A dead line pointer has no tuple left to sample but still counts as a dead row.
			// Other pointers that are not normal, such as unused or redirected ones, count as
			// nothing.
			if (ItemIdIsDead(itemid))
			{
				deadrows += 1;
				continue;
			}
			if (!ItemIdIsNormal(itemid))
				continue;

			HeapTupleData targtuple;

			ItemPointerSet(&targtuple.t_self, targblock, targoffset);
			targtuple.t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(targpage, itemid));
			targtuple.t_len = ItemIdGetLength(itemid);
			targtuple.t_tableOid = RelationGetRelid(onerel);

			bool		sample_it = false;

			// Counting and sampling are decided separately. A row that another transaction is
			// deleting adds to liverows but does not enter the sample, so liverows can be larger
			// than samplerows.
			switch (HeapTupleSatisfiesVacuum(targtuple.t_data, OldestXmin, targbuffer))
			{
				case VacuumStateLive:
					sample_it = true;
					liverows += 1;
					break;
				case VacuumStateDead:
				case VacuumStateRecentlyDead:
					deadrows += 1;
					break;
				case VacuumStateInsertInProgress:
					/* Our own insertions count as live; others' are not known to stay. */
					if (TransactionIdIsCurrentTransactionId(heap_xmin(targtuple.t_data)))
					{
						sample_it = true;
						liverows += 1;
					}
					break;
				case VacuumStateDeleteInProgress:
					// Another transaction's deletion may still be rolled back, so its row counts
					// as live. Our own takes effect if this transaction commits, so the row counts
					// as dead.
					if (deleted_by_this_transaction(targtuple.t_data))
						deadrows += 1;
					else
						liverows += 1;
					break;
				default:
					elog(ERROR, "unexpected HeapTupleSatisfiesVacuum result");
					__builtin_unreachable();
			}

			if (!sample_it)
				continue;
			if (numrows < targrows)
				rows[numrows++] = heap_copytuple(&targtuple);
			else
			{
				/* The reservoir is full: this row replaces a random one, or is skipped. */
				if (rowstoskip < 0)
					rowstoskip = anl_get_next_S(samplerows, targrows, &rstate);
				if (rowstoskip <= 0)
				{
					const int	k = static_cast<int>(targrows * anl_random_fract());

					Assert(k >= 0 && k < targrows);
					heap_freetuple(rows[k]);
					rows[k] = heap_copytuple(&targtuple);
				}
				rowstoskip -= 1;
			}
			// Counted after the row has been dealt with, and for skipped rows as well, so that
			// anl_get_next_S is given the number of rows seen before the current one.
			samplerows += 1;
		}
		UnlockReleaseBuffer(targbuffer);
	}

	/* A full reservoir was filled out of order; fewer rows came in physical order already. */
	if (numrows == targrows)
		qsort(rows, numrows, sizeof(HeapTuple), compare_sample_row_positions);

	*totalrows = vac_estimate_reltuples(onerel, true, totalblocks, blocks_chosen, liverows);
	*totaldeadrows = blocks_chosen > 0 ? floor((deadrows / blocks_chosen) * totalblocks + 0.5) : 0.0;

	ereport(level, (errmsg("\"%s\": scanned %d of %u pages, containing %.0f live rows and %.0f dead rows; "
						   "%d rows in sample, %.0f estimated total rows",
						   RelationGetRelationName(onerel), static_cast<int>(blocks_chosen), totalblocks, liverows,
						   deadrows, numrows, *totalrows)));
	return numrows;
}

// Shares targrows among the table and its descendants in proportion to their blocks and fills rows
// one relation after another. The totals are sums over the relations sampled. Rows of a child with
// a different layout are converted to the parent's, since the caller reads them all with the
// parent's descriptor.
static int
acquire_tree_sample_rows(Relation onerel, int level, HeapTuple *rows, int targrows, double *totalrows,
						 double *totaldeadrows)
{
	List	   *tableOIDs = find_all_inheritors(RelationGetRelid(onerel), AccessShareLock, nullptr);

	*totalrows = 0;
	*totaldeadrows = 0;
	// The list includes the table itself, so a single entry means that it has no children. The
	// caller then gets no rows and stores no inherited statistics.
	if (list_length(tableOIDs) < 2)
	{
		/* The children are gone: the flag is cleared for good. */
		CommandCounterIncrement();
		SetRelationHasSubclass(RelationGetRelid(onerel), false);
		return 0;
	}

	const int	count = list_length(tableOIDs);
	Relation   *rels = palloc_array<Relation>(count);
	double	   *relblocks = palloc_array<double>(count);
	double		totalblocks = 0;
	int			nrels = 0;
	ListElement *cell;

	foreach(cell, tableOIDs)
	{
		// find_all_inheritors has already locked each relation in the list, so no lock is
		// requested here.
		Relation	childrel = relation_open(lfirst_oid(cell), NoLock);

		if (RelationIsOtherTemp(childrel))
		{
			relation_close(childrel, AccessShareLock);
			continue;
		}
		rels[nrels] = childrel;
		relblocks[nrels] = RelationGetNumberOfBlocks(childrel);
		totalblocks += relblocks[nrels];
		nrels++;
	}

	int			numrows = 0;

	for (int i = 0; i < nrels; i++)
	{
		Relation	childrel = rels[i];

		if (relblocks[i] > 0)
		{
			// Rounding can make the shares add up to more than targrows, and Min stops the array
			// from overflowing. For 102 rows over four relations of equal size each share is 25.5,
			// rounded to 26; three of them take 78, and the last is cut to 24. The test above also
			// rules out a division by zero, and a share of 0 adds neither rows nor counts.
			int			childtargrows = static_cast<int>(rint(targrows * relblocks[i] / totalblocks));

			childtargrows = Min(childtargrows, targrows - numrows);
			if (childtargrows > 0)
			{
				double		trows;
				double		tdrows;
				const int	childrows = acquire_sample_rows(childrel, level, rows + numrows, childtargrows, &trows,
															&tdrows);

				if (childrows > 0 && !equalTupleDescs(RelationGetDescr(childrel), RelationGetDescr(onerel)))
				{
					// Columns are matched by name, because a child may hold them in another order
					// or at other positions. A null map means that the rows fit as they are.
					RowConversionMap *map = convert_tuples_by_name(RelationGetDescr(childrel),
																   RelationGetDescr(onerel),
																   "could not convert row type");

					if (map != nullptr)
					{
						for (int j = 0; j < childrows; j++)
						{
							HeapTuple	newtup = do_convert_tuple(rows[numrows + j], map);

							// The converted row is a new tuple, so the old one is freed and its
							// place in the array reused.
							heap_freetuple(rows[numrows + j]);
							rows[numrows + j] = newtup;
						}
						free_conversion_map(map);
					}
				}
				numrows += childrows;
				*totalrows += trows;
				*totaldeadrows += tdrows;
			}
		}
		relation_close(childrel, NoLock);
	}
	return numrows;
}

// Evaluates each index's predicate and examined expressions on the rows already sampled from the
// table; nothing is read from the index. It sets tupleFract to the share of rows that satisfy the
// predicate and runs the compute routines over the values from those rows. An index with neither
// keeps its tupleFract of 1.
static void
compute_index_expression_stats(Relation onerel, double totalrows, IndexAnalyzeData *indexdata, int nindexes,
							   HeapTuple *rows, int numrows, MemoryContext col_context)
{
	MemoryContext ind_context = AllocSetContextCreate(anl_context, "Analyze Index", ALLOCSET_DEFAULT_SIZES);
	MemoryContext old_context = SwitchToMemoryContext(ind_context);

	for (int ind = 0; ind < nindexes; ind++)
	{
		IndexAnalyzeData *thisdata = &indexdata[ind];
		IndexInfo  *indexInfo = thisdata->indexInfo;
		const int	attr_cnt = thisdata->attr_cnt;

		if (attr_cnt == 0 && indexInfo->predicate == NIL)
			continue;

		ExecutorState *estate = CreateExecutorState();
		ExprContext *econtext = MakePerTupleExprContext(estate);
		TupleTableSlot *slot = MakeSingleTupleTableSlot(RelationGetDescr(onerel));

		// Expressions find the current row through this slot, so storing the next tuple in it is
		// enough to move on.
		econtext->scan_tuple = slot;

		List	   *predicate = reinterpret_cast<List *>(
			ExecPrepareExpr(reinterpret_cast<Expr *>(indexInfo->predicate), estate));
		Datum	   *exprvals = nullptr;
		bool	   *exprnulls = nullptr;

		if (attr_cnt > 0)
		{
			// Room for every sampled row; with a predicate fewer may be used, because only rows
			// that pass it advance tcnt.
			exprvals = palloc_array<Datum>(numrows * attr_cnt);
			exprnulls = palloc_array<bool>(numrows * attr_cnt);
		}

		int			numindexrows = 0;
		int			tcnt = 0;

		for (int rowno = 0; rowno < numrows; rowno++)
		{
			vacuum_delay_point();
			// Frees what evaluating the previous row allocated. The values kept in exprvals must
			// therefore be copies.
			vq_reset_per_tuple_memory(econtext);
			ExecStoreTuple(rows[rowno], slot, InvalidBuffer, false);
			if (predicate != NIL && !ExecQual(predicate, econtext, false))
				continue;
			numindexrows++;
			if (attr_cnt == 0)
				continue;

			Datum		values[INDEX_MAX_KEYS];
			bool		isnull[INDEX_MAX_KEYS];

			FormIndexDatum(indexInfo, slot, estate, values, isnull);
			for (int i = 0; i < attr_cnt; i++)
			{
				// FormIndexDatum fills in all key columns, plain ones included, and the record's
				// column number picks out the expression wanted.
				const AnalyzeColumnStats *stats = thisdata->vacattrstats[i];
				const int	attnum = stats->column_row->attnum;

				if (isnull[attnum - 1])
				{
					exprvals[tcnt] = 0;
					exprnulls[tcnt] = true;
				}
				else
				{
					/*
					 * The value is the expression's, of its type: the index
					 * column may store another (a GIN key is an element of
					 * the array the expression yields).
					 */
					exprvals[tcnt] = datumCopy(values[attnum - 1], stats->data_type_row->typbyval,
											   stats->data_type_row->typlen);
					exprnulls[tcnt] = false;
				}
				tcnt++;
			}
		}

		// numrows is above 0 because the caller comes here only with a sample. If 25 of 100 rows
		// pass and totalrows is 1010, the share is 0.25 and the index is taken to hold ceil(252.5)
		// = 253 rows.
		thisdata->tupleFract = static_cast<double>(numindexrows) / numrows;

		const double totalindexrows = ceil(thisdata->tupleFract * totalrows);

		if (numindexrows > 0)
		{
			SwitchToMemoryContext(col_context);
			for (int i = 0; i < attr_cnt; i++)
			{
				AnalyzeColumnStats *stats = thisdata->vacattrstats[i];

				// The values lie row by row, attr_cnt to a row, so each expression starts at its
				// own offset and advances by the stride. With two expressions, the second starts
				// at element 1 and its row 3 is element 7.
				stats->expression_values = exprvals + i;
				stats->expression_nulls = exprnulls + i;
				stats->expression_stride = attr_cnt;
				stats->compute_routine(stats, fetch_index_expression_value, numindexrows, totalindexrows);

				// The option is read from the index's own column, and always the plain one, as
				// indexes take no part in the tree pass.
				const double n_distinct = column_n_distinct(stats->column_row->attrelid, stats->column_row->attnum,
															false);

				if (n_distinct != 0.0)
					stats->distinct_estimate = static_cast<float>(n_distinct);
				MemoryContextReset(col_context);
			}
			SwitchToMemoryContext(ind_context);
		}

		ExecDropSingleTupleTableSlot(slot);
		FreeExecutorState(estate);
		// The expression states were built in the executor state just freed, while indexInfo lives
		// until the end of the pass. Clearing the pointers prevents later use of freed memory.
		indexInfo->expressionStates = NIL;
		indexInfo->predicateState = NIL;
		// Frees the value arrays and copied values of this index before the next one. Results that
		// refer to such values must by now have their own copies in analyze_memory.
		MemoryContextReset(ind_context);
	}
	SwitchToMemoryContext(old_context);
	MemoryContextDelete(ind_context);
}

static Datum
fetch_sample_column(AnalyzeColumnStats *stats, int rownum, bool *isNull)
{
	// rownum counts from 0 within the sample. In the tree pass this works for children's rows as
	// well, because they have been converted to the table's layout.
	HeapTuple	tuple = static_cast<HeapTuple *>(stats->sample_rows)[rownum];

	return heap_getattr(tuple, stats->sample_column, stats->row_descriptor, isNull);
}

static Datum
fetch_index_expression_value(AnalyzeColumnStats *stats, int rownum, bool *isNull)
{
	// rownum counts only the rows that passed the index's predicate, so it is not a position in
	// the table's sample.
	const int	i = rownum * stats->expression_stride;

	*isNull = stats->expression_nulls[i];
	return stats->expression_values[i];
}

/* A one-dimensional array of a slot's values, or of its numbers (float4). */
static Datum
slot_numbers_array(const AnalyzeColumnStats *stats, int k)
{
	const int	n = stats->slot_number_counts[k];
	Datum	   *numdatums = palloc_array<Datum>(Max(n, 1));

	for (int i = 0; i < n; i++)
		numdatums[i] = Float4GetDatum(stats->slot_numbers[k][i]);
	return PointerGetDatum(construct_array(numdatums, n, type_oid::float4, sizeof(float), true, 'i'));
}

static Datum
slot_values_array(const AnalyzeColumnStats *stats, int k)
{
	return PointerGetDatum(construct_array(stats->slot_values[k], stats->slot_value_counts[k],
										   stats->slot_value_types[k], stats->slot_value_lengths[k],
										   stats->slot_values_by_value[k], stats->slot_value_alignments[k]));
}

// Writes the row of each column whose compute routine set statistics_ready; other columns keep
// whatever row they had. For index expressions relid is the index and the column number is the
// key's position in it.
static void
store_column_statistics(Oid relid, bool inh, int natts, AnalyzeColumnStats **vacattrstats)
{
	if (natts <= 0)
		return;

	Relation	sd = relation_open(relation_oid::vq_statistic, RowExclusiveLock);

	for (int attno = 0; attno < natts; attno++)
	{
		AnalyzeColumnStats *stats = vacattrstats[attno];

		if (!stats->statistics_ready)
			continue;

		Datum		values[Natts_vq_statistic];
		bool		nulls[Natts_vq_statistic];
		bool		replaces[Natts_vq_statistic];

		// Every column is marked for replacement, so an updated row carries nothing over from the
		// earlier statistics.
		for (int i = 0; i < Natts_vq_statistic; i++)
		{
			nulls[i] = false;
			replaces[i] = true;
		}
		values[Anum_vq_statistic_starelid - 1] = ObjectIdGetDatum(relid);
		values[Anum_vq_statistic_staattnum - 1] = Int16GetDatum(stats->column_row->attnum);
		values[Anum_vq_statistic_stainherit - 1] = BoolGetDatum(inh);
		values[Anum_vq_statistic_stanullfrac - 1] = Float4GetDatum(stats->null_fraction);
		values[Anum_vq_statistic_stawidth - 1] = Int32GetDatum(stats->average_width);
		values[Anum_vq_statistic_stadistinct - 1] = Float4GetDatum(stats->distinct_estimate);
		// The catalog columns of each slot field are adjacent, so slot k lies k places after the
		// first. The - 1 turns attribute numbers, which start at 1, into array positions. A slot
		// without numbers or values is stored as null and not as an empty array.
		for (int k = 0; k < STATISTIC_NUM_SLOTS; k++)
		{
			values[Anum_vq_statistic_stakind1 - 1 + k] = Int16GetDatum(stats->slot_kinds[k]);
			values[Anum_vq_statistic_staop1 - 1 + k] = ObjectIdGetDatum(stats->slot_operators[k]);

			const int	numbers = Anum_vq_statistic_stanumbers1 - 1 + k;
			const int	vals = Anum_vq_statistic_stavalues1 - 1 + k;

			if (stats->slot_number_counts[k] > 0)
				values[numbers] = slot_numbers_array(stats, k);
			else
			{
				nulls[numbers] = true;
				values[numbers] = 0;
			}
			if (stats->slot_value_counts[k] > 0)
				values[vals] = slot_values_array(stats, k);
			else
			{
				nulls[vals] = true;
				values[vals] = 0;
			}
		}

		// The inherited flag is part of the key, so the plain and the tree statistics of one
		// column are separate rows and do not overwrite each other.
		HeapTuple	oldtup = SearchSysCache(StatisticByRelationAttribute, ObjectIdGetDatum(relid),
											Int16GetDatum(stats->column_row->attnum), BoolGetDatum(inh));
		HeapTuple	stup;

		if (oldtup != nullptr)
		{
			// Builds a new tuple that keeps the old row's t_self, by which the update below finds
			// the row to replace. The cached tuple can thus be released first.
			stup = heap_modify_tuple(oldtup, RelationGetDescr(sd), values, nulls, replaces);
			ReleaseSysCache(oldtup);
			simple_heap_update(sd, &stup->t_self, stup);
		}
		else
		{
			stup = heap_form_tuple(RelationGetDescr(sd), values, nulls);
			simple_heap_insert(sd, stup);
		}
		// This must follow the insert or update, because the index entries point to the position
		// that the new row was given there.
		CatalogUpdateIndexes(sd, stup);
		heap_freetuple(stup);
	}
	relation_close(sd, RowExclusiveLock);
}
