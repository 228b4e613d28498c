/*
 * instrument.cpp
 *	  The process's buffer-usage counters and the per-node run statistics
 *	  of EXPLAIN ANALYZE (executor/instrument.h).
 *
 * A node's record counts the current loop (time inside the node, rows
 * returned, time to the first return) and folds it into the totals when
 * the loop ends.  The counter is read only on entry and exit of the node
 * and divided by its frequency only at the first return and at the end
 * of a loop.
 */
#include "vortaq.h"

#include "executor/instrument.h"
#include "utils/palloc.h"

BufferUsage vqBufferUsage;

NodeInstrumentation *
InstrAlloc(int32 count, int32 options)
{
	NodeInstrumentation *instr = palloc0_array<NodeInstrumentation>(count);

	if (options & (VQ_INSTRUMENT_TIME | VQ_INSTRUMENT_BUFFERS))
	{
		const bool	timer = (options & VQ_INSTRUMENT_TIME) != 0;
		const bool	buffers = (options & VQ_INSTRUMENT_BUFFERS) != 0;

		for (int32 i = 0; i < count; i++)
		{
			instr[i].timer_wanted = timer;
			instr[i].buffers_wanted = buffers;
		}
	}
	return instr;
}

void
InstrStartNode(NodeInstrumentation *instr)
{
	if (instr->timer_wanted)
	{
		if (instr->start_time != 0)
			elog(ERROR, "InstrStartNode called twice in a row");
		instr->start_time = instr_time_now();
	}
	if (instr->buffers_wanted)
		instr->buffers_at_start = vqBufferUsage;
}

void
InstrStopNode(NodeInstrumentation *instr, double rows)
{
	instr->loop_rows += rows;
	if (instr->timer_wanted)
	{
		if (instr->start_time == 0)
			elog(ERROR, "InstrStopNode called without start");
		instr->loop_time += instr_time_now() - instr->start_time;
		instr->start_time = 0;
	}
	if (instr->buffers_wanted)
		AddBufferUsageDelta(&instr->buffer_usage, &vqBufferUsage, &instr->buffers_at_start);
	if (!instr->in_loop)
	{
		instr->in_loop = true;
		instr->first_row_time = instr_time_get_seconds(instr->loop_time);
	}
}

void
InstrEndLoop(NodeInstrumentation *instr)
{
	if (!instr->in_loop)
		return;
	if (instr->start_time != 0)
		elog(ERROR, "InstrEndLoop called on running node");

	instr->startup_total += instr->first_row_time;
	instr->time_total += instr_time_get_seconds(instr->loop_time);
	instr->rows_total += instr->loop_rows;
	instr->loops += 1;

	instr->in_loop = false;
	instr->start_time = 0;
	instr->loop_time = 0;
	instr->first_row_time = 0;
	instr->loop_rows = 0;
}

void
AddBufferUsageDelta(BufferUsage *sum, const BufferUsage *now, const BufferUsage *start)
{
	sum->shared_blks_hit += now->shared_blks_hit - start->shared_blks_hit;
	sum->shared_blks_read += now->shared_blks_read - start->shared_blks_read;
	sum->shared_blks_dirtied += now->shared_blks_dirtied - start->shared_blks_dirtied;
	sum->shared_blks_written += now->shared_blks_written - start->shared_blks_written;
	sum->local_blks_hit += now->local_blks_hit - start->local_blks_hit;
	sum->local_blks_read += now->local_blks_read - start->local_blks_read;
	sum->local_blks_dirtied += now->local_blks_dirtied - start->local_blks_dirtied;
	sum->local_blks_written += now->local_blks_written - start->local_blks_written;
	sum->temp_blks_read += now->temp_blks_read - start->temp_blks_read;
	sum->temp_blks_written += now->temp_blks_written - start->temp_blks_written;
	sum->blk_read_time += now->blk_read_time - start->blk_read_time;
	sum->blk_write_time += now->blk_write_time - start->blk_write_time;
}
