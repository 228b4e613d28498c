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
#include "vq_datum.h"

struct AttributeRecord;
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

/* Interrupt check (and cost delay) between the pages of a vacuum pass; called with no buffer lock held. */
extern void vacuum_delay_point(void);

/*
 * The standard set-up of a column: the computing routine and 300 sample
 * rows per unit of the statistics target; false when the column's type has
 * no default equality operator and cannot be analysed.
 */
extern bool std_typanalyze(AnalyzeColumnStats *stats);

#endif							/* VQ_COMMANDS_VACUUM_H */
