/*
 * buf_sync.cpp
 *	  Writing dirty shared buffers that nobody asked to have written: the
 *	  background writer's cleaning scan just ahead of the clock hand, and the
 *	  checkpoint's write of every buffer that must reach disk for it.
 *
 * The background writer estimates how many buffers the clock sweep will
 * claim before its next cycle (a moving average of recent allocations
 * times bgwriter_lru_multiplier, but at least enough to cover the whole
 * pool in two minutes) and how many reusable buffers already lie between
 * the hand and its own scan position (from a moving average of buffers
 * scanned per reusable one found), and cleans until the two meet.  The
 * checkpoint marks its buffers first and then writes them in clock order,
 * pacing itself through CheckpointWriteDelay.
 */
#include "vortaq.h"

#include "access/xlog.h"
#include "storage/buf_internals.h"
#include "storage/md.h"
#include "storage/smgr.h"
#include "utils/guc.h"
#include "utils/resowner.h"
#include "utils/timestamp.h"
#include "vqmaster/checkpointer.h"
#include "vqmaster/vqstat.h"

BgWriterSyncState BgSyncState = {false, 0, 0, 0, 0, 0.0f, 10.0f};

/* The averages move one sixteenth of the way toward each new sample. */
constexpr float kSmoothingSamples = 16;
/* The cleaning scan covers the whole pool at least once in this time. */
constexpr float kScanWholePoolMilliseconds = 120000.0;

/*
 * Writes buffer buf_id if it is valid and dirty; returns BUF_WRITTEN and
 * BUF_REUSABLE (unpinned with usage count 0) bits.  With skip_recently_used
 * a pinned or recently used buffer is left alone.
 */
static int
SyncBufferIfDirty(int buf_id, bool skip_recently_used)
{
	BufferDesc *buf = &BufferDescriptors[buf_id];
	int			result = BUF_REUSABLE;

	LockBufHdr(buf);
	if (buf->refcount != 0 || buf->usage_count != 0)
	{
		if (skip_recently_used)
		{
			UnlockBufHdr(buf);
			return 0;
		}
		result = 0;
	}
	if ((buffer_flags(buf) & BUFFER_VALID_DIRTY) != BUFFER_VALID_DIRTY)
	{
		UnlockBufHdr(buf);
		return result;
	}

	PinAndWriteSharedBuffer(buf, nullptr);
	return result | BUF_WRITTEN;
}

static void
WriteCheckpointBuffers(int flags)
{
	ResourceOwnerEnlargeBuffers(CurrentResourceOwner);

	/* Ordinary checkpoints leave the pages of unlogged relations alone. */
	uint16		mask = BUFFER_DIRTY;

	if (!(flags & (CHECKPOINT_IS_SHUTDOWN | CHECKPOINT_END_OF_RECOVERY | CHECKPOINT_FLUSH_ALL)))
		mask |= BUFFER_PERMANENT;

	int			num_to_write = 0;

	/*
	 * The mark is set on exactly the buffers this checkpoint must write and
	 * cleared everywhere else: a checkpoint that failed part-way leaves its
	 * marks behind (a flush-all one on unlogged pages too), and a stale mark
	 * would count as one of this checkpoint's writes and end the scan below
	 * before every marked buffer is written.
	 */
	for (int i = 0; i < NBuffers; i++)
	{
		BufferDesc *buf = &BufferDescriptors[i];

		LockBufHdr(buf);
		uint16		bflags = buffer_flags(buf);

		if ((bflags & mask) == mask)
		{
			set_buffer_flags(buf, bflags | BUFFER_CHECKPOINT_NEEDED);
			num_to_write++;
		}
		else if (bflags & BUFFER_CHECKPOINT_NEEDED)
			set_buffer_flags(buf, bflags & ~BUFFER_CHECKPOINT_NEEDED);
		UnlockBufHdr(buf);
	}
	if (num_to_write == 0)
		return;

	/* Clock order: buffers about to be reused are written first. */
	int			buf_id = StrategySyncStart(nullptr, nullptr);
	int			num_written = 0;

	for (int num_to_scan = NBuffers; num_to_scan > 0; num_to_scan--)
	{
		/* Unlocked: SyncBufferIfDirty looks again under the spinlock. */
		if ((buffer_flags(&BufferDescriptors[buf_id]) & BUFFER_CHECKPOINT_NEEDED) &&
			(SyncBufferIfDirty(buf_id, false) & BUF_WRITTEN))
		{
			PendingBgWriterStats.m_buf_written_checkpoints++;
			num_written++;
			if (num_written >= num_to_write)
				break;
			CheckpointWriteDelay(flags, static_cast<double>(num_written) / num_to_write);
		}
		if (++buf_id >= NBuffers)
			buf_id = 0;
	}
	CheckpointStats.ckpt_bufs_written += num_written;
}

void
CheckPointBuffers(int flags)
{
	CheckpointStats.ckpt_write_t = GetCurrentTimestamp();
	WriteCheckpointBuffers(flags);
	CheckpointStats.ckpt_sync_t = GetCurrentTimestamp();
	smgrsync();
	CheckpointStats.ckpt_sync_end_t = GetCurrentTimestamp();
}

bool
BgBufferSync(void)
{
	BgWriterSyncState &st = BgSyncState;
	uint32		strategy_passes;
	uint32		recent_alloc;
	int			strategy_buf_id = StrategySyncStart(&strategy_passes, &recent_alloc);

	PendingBgWriterStats.m_buf_alloc += recent_alloc;

	if (bgwriter_lru_maxpages <= 0)
	{
		st.saved_info_valid = false;
		return true;
	}

	int64		strategy_delta;
	int			bufs_to_lap;

	if (st.saved_info_valid)
	{
		int32		passes_delta = static_cast<int32>(strategy_passes - st.prev_strategy_passes);

		strategy_delta = strategy_buf_id - st.prev_strategy_buf_id;
		strategy_delta += static_cast<int64>(passes_delta) * NBuffers;

		if (static_cast<int32>(st.next_passes - strategy_passes) > 0)
			bufs_to_lap = strategy_buf_id - st.next_to_clean;	/* a pass ahead */
		else if (st.next_passes == strategy_passes && st.next_to_clean >= strategy_buf_id)
			bufs_to_lap = NBuffers - (st.next_to_clean - strategy_buf_id);
		else
		{
			/* Fell behind the hand: start again from it. */
			st.next_to_clean = strategy_buf_id;
			st.next_passes = strategy_passes;
			bufs_to_lap = NBuffers;
		}
	}
	else
	{
		st.next_to_clean = strategy_buf_id;
		st.next_passes = strategy_passes;
		bufs_to_lap = NBuffers;
		strategy_delta = 0;
	}

	st.prev_strategy_buf_id = strategy_buf_id;
	st.prev_strategy_passes = strategy_passes;
	st.saved_info_valid = true;

	if (strategy_delta > 0 && recent_alloc > 0)
	{
		float		scans_per_alloc = static_cast<float>(strategy_delta) / static_cast<float>(recent_alloc);

		st.smoothed_density += (scans_per_alloc - st.smoothed_density) / kSmoothingSamples;
	}

	float		bufs_ahead = static_cast<float>(NBuffers - bufs_to_lap);
	int			reusable_buffers_est = static_cast<int>(bufs_ahead / st.smoothed_density);

	if (st.smoothed_alloc <= static_cast<float>(recent_alloc))
		st.smoothed_alloc = static_cast<float>(recent_alloc);
	else
		st.smoothed_alloc += (static_cast<float>(recent_alloc) - st.smoothed_alloc) / kSmoothingSamples;

	int			upcoming_alloc_est = static_cast<int>(st.smoothed_alloc * bgwriter_lru_multiplier);

	if (upcoming_alloc_est == 0)
		st.smoothed_alloc = 0;

	int			min_scan_buffers = static_cast<int>(
		static_cast<float>(NBuffers) / (kScanWholePoolMilliseconds / static_cast<float>(BgWriterDelay)));

	if (upcoming_alloc_est < min_scan_buffers + reusable_buffers_est)
		upcoming_alloc_est = min_scan_buffers + reusable_buffers_est;

	ResourceOwnerEnlargeBuffers(CurrentResourceOwner);

	int			num_to_scan = bufs_to_lap;
	int			num_written = 0;
	int			reusable_buffers = reusable_buffers_est;

	while (num_to_scan > 0 && reusable_buffers < upcoming_alloc_est)
	{
		int			buffer_state = SyncBufferIfDirty(st.next_to_clean, true);

		if (++st.next_to_clean >= NBuffers)
		{
			st.next_to_clean = 0;
			st.next_passes++;
		}
		num_to_scan--;

		if (buffer_state & BUF_WRITTEN)
		{
			reusable_buffers++;
			if (++num_written >= bgwriter_lru_maxpages)
			{
				PendingBgWriterStats.m_maxwritten_clean++;
				break;
			}
		}
		else if (buffer_state & BUF_REUSABLE)
			reusable_buffers++;
	}
	PendingBgWriterStats.m_buf_written_clean += num_written;

	/* The writer's own scan is a sample of the density too. */
	int			new_strategy_delta = bufs_to_lap - num_to_scan;
	int			new_recent_alloc = reusable_buffers - reusable_buffers_est;

	if (new_strategy_delta > 0 && new_recent_alloc > 0)
	{
		float		scans_per_alloc = static_cast<float>(new_strategy_delta) / static_cast<float>(new_recent_alloc);

		st.smoothed_density += (scans_per_alloc - st.smoothed_density) / kSmoothingSamples;
	}

	return bufs_to_lap == 0 && recent_alloc == 0;
}
