/*
 * vacuum.h
 *	  What vacuum offers the access methods it drives, and the per-column
 *	  record through which ANALYZE hands a column's sample to its type's
 *	  analyze function and computing routine.
 */
#ifndef VQ_COMMANDS_VACUUM_H
#define VQ_COMMANDS_VACUUM_H

#include "c.h"

#include "nodes/memnodes.h"
#include "nodes/parsenodes.h"
#include "access/multixact.h"
#include "vq_datum.h"

struct AttributeRecord;
struct BufferRing;
struct FormData_vq_type;
struct AnalyzeColumnStats;
struct TupleDescData;

/* The number of statistics slots of a column. */
constexpr int STATISTIC_NUM_SLOTS = 5;

/* Value of sample row rownum of the column being analysed; sets *isNull. */
typedef Datum (*AnalyzeFetchRoutine) (AnalyzeColumnStats *stats, int rownum, bool *isNull);
/* Computes the column's statistics from samplerows sample rows of a table of about totalrows rows. */
typedef void (*AnalyzeComputeRoutine) (AnalyzeColumnStats *stats, AnalyzeFetchRoutine fetch, int samplerows,
									   double totalrows);

/*
 * The statistics work record of one analysed column.  A type's analyze
 * function receives it, so its field order is an interface: the analyze
 * function sets compute_routine and rows_wanted (and may keep its own data
 * in type_private_data); the computing routine fills the results, with
 * every array allocated in analyze_memory.
 */
struct AnalyzeColumnStats
{
	AttributeRecord *column_row;	/* copy of the column's fixed attribute row */
	Oid			data_type;		/* type of the data analysed */
	int32		data_typmod;
	FormData_vq_type *data_type_row;	/* that type's row */
	MemoryContext analyze_memory;	/* where results are allocated */
	AnalyzeComputeRoutine compute_routine;
	int32		rows_wanted;	/* sample rows this column wants */
	void	   *type_private_data;	/* the analyze function's own */
	/* results */
	bool		statistics_ready;
	float		null_fraction;
	int32		average_width;
	float		distinct_estimate;	/* > 0 a count, < 0 minus a fraction of the rows, 0 unknown */
	int16		slot_kinds[STATISTIC_NUM_SLOTS];	/* 0: slot empty */
	Oid			slot_operators[STATISTIC_NUM_SLOTS];
	int32		slot_number_counts[STATISTIC_NUM_SLOTS];
	float	   *slot_numbers[STATISTIC_NUM_SLOTS];
	int32		slot_value_counts[STATISTIC_NUM_SLOTS];
	Datum	   *slot_values[STATISTIC_NUM_SLOTS];
	Oid			slot_value_types[STATISTIC_NUM_SLOTS];
	int16		slot_value_lengths[STATISTIC_NUM_SLOTS];
	bool		slot_values_by_value[STATISTIC_NUM_SLOTS];
	char		slot_value_alignments[STATISTIC_NUM_SLOTS];
	/* private to ANALYZE itself */
	int32		sample_column;
	void	   *sample_rows;
	TupleDescData *row_descriptor;
	Datum	   *expression_values;
	bool	   *expression_nulls;
	int32		expression_stride;
};

struct RelationData;

/* The settings of the freeze ages (the command's -1 means these). */
extern int	vacuum_freeze_min_age;
extern int	vacuum_freeze_table_age;
extern int	vacuum_multixact_freeze_min_age;
extern int	vacuum_multixact_freeze_table_age;

/*
 * Interrupt check and cost-based nap between the pages of a vacuum pass;
 * called with no buffer lock held.
 */
extern void vacuum_delay_point(void);
/* The nap for an accumulated cost: delay x balance / limit ms, at most four delays. */
extern int	vacuum_delay_msec(int delay, int balance, int limit);

/*
 * VACUUM and ANALYZE of one relation (relid) or of the statement's: the
 * dispatcher's call, and an autovacuum worker's.
 */
extern void vacuum(VacuumAnalyzeStmt *stmt, Oid relid, bool do_toast, BufferRing *bstrategy,
				   bool for_wraparound, bool isTopLevel);

/*
 * The horizon and freeze cut-offs of a vacuum; the two full-scan limits
 * are both asked for or both null.
 */
extern void vacuum_set_xid_limits(int freeze_min_age, int freeze_table_age, int multixact_freeze_min_age,
								  int multixact_freeze_table_age, bool sharedRel, TransactionId *oldestXmin,
								  TransactionId *freezeLimit, TransactionId *xidFullScanLimit,
								  MultiXactId *multiXactCutoff, MultiXactId *mxactFullScanLimit);
/* The relation's row count after a scan of scanned_pages of total_pages that kept scanned_tuples. */
extern double vac_estimate_reltuples(RelationData *relation, bool is_analyze, BlockNumber total_pages,
									 BlockNumber scanned_pages, double scanned_tuples);
/* Overwrites the relation's size statistics and horizons in its vq_class row (not transactional). */
extern void vac_update_relstats(RelationData *relation, BlockNumber num_pages, double num_tuples,
								BlockNumber num_all_visible_pages, bool hasindex, TransactionId frozenxid,
								MultiXactId minmulti, bool in_outer_xact);
/* Recomputes the database's datfrozenxid and datminmxid and truncates the commit log behind them. */
extern void vac_update_datfrozenxid(void);
/* The table's ready indexes, opened in lockmode (*Irel null when none). */
extern void vac_open_indexes(RelationData *relation, int32 lockmode, int *nindexes, RelationData ***Irel);
extern void vac_close_indexes(int nindexes, RelationData **Irel, int32 lockmode);

/* Lazy vacuum of one table, inside the driver's transaction for it. */
extern void lazy_vacuum_rel(RelationData *onerel, VacuumAnalyzeStmt *stmt, BufferRing *bstrategy);
/*
 * The dead-tuple slots of a lazy vacuum: 291 without indexes, else as many
 * as maintenance_work_mem holds but no more than relblocks pages can need.
 */
extern int	vq_lazy_dead_tid_capacity(bool has_index, BlockNumber relblocks);
/* Whether enough empty pages may lie past nonempty_end for truncation to be tried. */
extern bool vq_lazy_should_truncate(BlockNumber table_pages, BlockNumber nonempty_end);

/* ANALYZE of one relation. */
extern void analyze_rel(Oid relid, VacuumAnalyzeStmt *stmt, bool in_outer_xact, BufferRing *bstrategy);

/* What the standard analyze set-up keeps for its computing routines (type_private_data). */
struct StdAnalyzeInfo
{
	Oid			eqopr;			/* the type's default "=" */
	Oid			eqfunc;			/* its function */
	Oid			ltopr;			/* the type's default "<", 0 when it has none */
	Oid			ltfunc;			/* its function, 0 when none */
};

/*
 * The standard set-up of a column: the computing routine and 300 sample
 * rows per unit of the statistics target; false when the column's type has
 * no default equality operator and cannot be analysed.
 */
extern bool std_typanalyze(AnalyzeColumnStats *stats);
/* The standard computing routines: for types with "=" only, and for types with "<" too. */
extern void compute_distinct_stats(AnalyzeColumnStats *stats, AnalyzeFetchRoutine fetch, int samplerows,
								   double totalrows);
extern void compute_ordered_stats(AnalyzeColumnStats *stats, AnalyzeFetchRoutine fetch, int samplerows,
								  double totalrows);
/*
 * The Haas and Stokes Duj1 estimate of a column's distinct values from a
 * sample of samplerows of totalrows rows, f1 values seen once and d values
 * seen in all; at least d, at most totalrows, rounded.
 */
extern double vq_duj1_estimate(double samplerows, double totalrows, double f1, double d);
/* A distinct count as stored: a count, or minus a fraction of the rows above a tenth of them. */
extern float vq_stored_distinct(double stadistinct, double totalrows);
/* The position in nvals sorted values of histogram bound i of num_hist (first and last included). */
extern int	vq_histogram_position(int i, int nvals, int num_hist);

/*
 * The sampling primitives, also for loadable modules: a fraction strictly
 * between 0 and 1 from the process generator (the one setseed seeds), and
 * the state and skip counts of Vitter's reservoir sampling (Algorithm Z).
 */
extern "C" double anl_random_fract(void);
extern "C" double anl_init_selection_state(int n);
extern "C" double anl_get_next_S(double t, int n, double *stateptr);

/* The block sampler of ANALYZE (Knuth's Algorithm S): n of N blocks in ascending order. */
struct BlockSampleState
{
	BlockNumber N;				/* blocks in the table */
	int			n;				/* blocks wanted */
	BlockNumber t;				/* blocks passed so far */
	int			m;				/* blocks chosen so far */
};

extern void sample_blocks_init(BlockSampleState *bs, BlockNumber nblocks, int samplesize);
extern bool sample_blocks_more(const BlockSampleState *bs);
extern BlockNumber sample_blocks_next(BlockSampleState *bs);

#endif							/* VQ_COMMANDS_VACUUM_H */
