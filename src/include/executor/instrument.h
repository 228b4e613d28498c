/*
 * instrument.h
 *	  Run statistics of the executor: the process's buffer-usage counters,
 *	  which the buffer manager, local buffers and temporary files add to;
 *	  the high-resolution clock; and the per-node record EXPLAIN ANALYZE
 *	  reads (rows and loops, start-up and total times, rows removed by the
 *	  node's conditions, buffer usage inside the node).
 *
 * The plan-node dispatch starts a node's record before each fetch and
 * stops it after, with the number of rows the fetch returned; a rescan
 * folds the loop into the totals.  Triggers and the whole query use the
 * same record.
 */
#ifndef VQ_EXECUTOR_INSTRUMENT_H
#define VQ_EXECUTOR_INSTRUMENT_H

#include "c.h"

#include <ctime>

/*
 * A reading of the performance counter: the monotonic clock, in ticks of
 * one nanosecond.  Never 0 once the machine runs, so 0 serves as "not
 * started".
 */
typedef int64 instr_time;

/* Ticks of instr_time per second. */
constexpr int64 VQ_COUNTER_FREQUENCY = 1000000000;

static inline instr_time
instr_time_now(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<instr_time>(ts.tv_sec) * VQ_COUNTER_FREQUENCY + ts.tv_nsec;
}

static inline int64
instr_time_get_microsec(instr_time t)
{
	return t / 1000;
}

static inline double
instr_time_get_seconds(instr_time t)
{
	return static_cast<double>(t) / static_cast<double>(VQ_COUNTER_FREQUENCY);
}

struct BufferUsage
{
	int32		shared_blks_hit;
	int32		shared_blks_read;
	int32		shared_blks_dirtied;
	int32		shared_blks_written;
	int32		local_blks_hit;
	int32		local_blks_read;
	int32		local_blks_dirtied;
	int32		local_blks_written;
	int32		temp_blks_read;
	int32		temp_blks_written;
	instr_time	blk_read_time;	/* time spent reading blocks */
	instr_time	blk_write_time; /* time spent writing blocks */
};

extern BufferUsage vqBufferUsage;

/* Bits of a query's instrumentation options; rows are always counted. */
constexpr int32 VQ_INSTRUMENT_TIME = 0x01;
constexpr int32 VQ_INSTRUMENT_BUFFERS = 0x02;

/* Run statistics of one plan node, one trigger or a whole query. */
struct NodeInstrumentation
{
	bool		timer_wanted;	/* measure time */
	bool		buffers_wanted; /* measure buffer usage */
	bool		in_loop;		/* stopped at least once in this loop: first_row_time is set */
	instr_time	start_time;		/* counter reading while running; 0 when stopped */
	instr_time	loop_time;		/* ticks spent inside the node in this loop */
	double		first_row_time; /* seconds of this loop up to the first return */
	double		loop_rows;		/* rows returned in this loop */
	BufferUsage buffers_at_start;	/* the process's counters when the node was entered */
	double		startup_total;	/* sum of first_row_time over finished loops */
	double		time_total;		/* seconds, over finished loops */
	double		rows_total;		/* rows, over finished loops */
	double		loops;			/* finished loops */
	double		removed_first;	/* rows the node's first condition removed */
	double		removed_second; /* rows its second condition removed */
	BufferUsage buffer_usage;	/* counters accumulated while inside the node */
};

/* count zero-filled records, the measuring flags taken from the options. */
extern NodeInstrumentation *InstrAlloc(int32 count, int32 options);
extern void InstrStartNode(NodeInstrumentation *instr);
extern void InstrStopNode(NodeInstrumentation *instr, double rows);
extern void InstrEndLoop(NodeInstrumentation *instr);

/* Adds now - start to sum, counter by counter and for both times. */
extern void AddBufferUsageDelta(BufferUsage *sum, const BufferUsage *now, const BufferUsage *start);

#endif /* VQ_EXECUTOR_INSTRUMENT_H */
