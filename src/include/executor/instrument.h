/*
 * instrument.h
 *	  Resource-usage counters of the executor's instrumentation: the
 *	  process's buffer-usage counters, which the buffer manager, local
 *	  buffers and temporary files add to, and the high-resolution clock
 *	  their read and write times are kept in.
 */
#ifndef VQ_EXECUTOR_INSTRUMENT_H
#define VQ_EXECUTOR_INSTRUMENT_H

#include "c.h"

#include <ctime>

/* A reading of the monotonic clock, in nanoseconds. */
typedef int64 instr_time;

static inline instr_time
instr_time_now(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<instr_time>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

static inline int64
instr_time_get_microsec(instr_time t)
{
	return t / 1000;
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

struct NodeInstrumentation;

extern NodeInstrumentation *InstrAlloc(int32 n, int32 instrument_options);
extern void InstrStartNode(NodeInstrumentation *instr);
extern void InstrStopNode(NodeInstrumentation *instr, double nTuples);

#endif /* VQ_EXECUTOR_INSTRUMENT_H */
