/*
 * timeout.cpp
 *	  Multiplexing timeout reasons onto the process's interval timer
 *	  (utils/timeout.h).
 *
 * The timer is the real ITIMER_REAL; its SIGALRM only queues the signal,
 * and handle_sig_alarm runs when the queue is dispatched in the main
 * thread.  alarm_armed says whether a SIGALRM may fire timeouts: it is
 * cleared while the list changes, so that an alarm that comes in the
 * middle (dispatched by an interrupt check inside a handler) finds nothing
 * to do, and set again just before the timer is programmed.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/vq_signal.h"
#include "storage/latch.h"
#include "storage/proc.h"
#include "utils/timeout.h"

#include <sys/time.h>

namespace
{

// One slot per timeout reason. Slots stay put in all_timeouts, while active_timeouts holds sorted
// pointers to the armed ones, and the single interval timer is programmed for the first of these.
// Functions that arm or disarm clear alarm_armed, edit the array and then reprogram the timer;
// handle_sig_alarm takes due entries off the front, runs their handlers and programs the timer for
// the next.
struct TimeoutEntry
{
	TimeoutReason index;
	volatile bool indicator;	/* set when the timeout fired */
	timeout_handler_proc timeout_handler;
	TimestampTz start_time;
	TimestampTz fire_time;
};

TimeoutEntry all_timeouts[MAX_TIMEOUTS];
bool		timeouts_initialized = false;

/* Armed timeouts, by fire time and then reason. */
TimeoutEntry *volatile active_timeouts[MAX_TIMEOUTS];
volatile int active_count = 0;

volatile bool alarm_armed = false;

#define disable_alarm() (alarm_armed = false)
#define enable_alarm() (alarm_armed = true)

// Gives the position in active_timeouts, or -1 when the reason is not armed. Insertions and
// removals shift positions, so a result must be used before the list changes.
int
find_active_timeout(TimeoutReason id)
{
	for (int i = 0; i < active_count; i++)
		if (active_timeouts[i]->index == id)
			return i;
	return -1;
}

void
insert_timeout(TimeoutReason id, int index)
{
	if (index < 0 || index > active_count)
		elog(FATAL, "timeout index %d out of range 0..%d", index, active_count);
	// Shifts from the end so that no pointer is overwritten before it is copied: with 3 armed and
	// index 1, slot 2 moves to 3, then 1 to 2. An index equal to active_count moves nothing and
	// appends.
	for (int i = active_count - 1; i >= index; i--)
		active_timeouts[i + 1] = active_timeouts[i];
	active_timeouts[index] = &all_timeouts[id];
	active_count = active_count + 1;
}

void
remove_timeout_index(int index)
{
	if (index < 0 || index >= active_count)
		elog(FATAL, "timeout index %d out of range 0..%d", index, active_count - 1);
	for (int i = index + 1; i < active_count; i++)
		active_timeouts[i - 1] = active_timeouts[i];
	active_count = active_count - 1;
}

// Edits the list only: the caller clears alarm_armed before and calls schedule_alarm after.
void
enable_timeout(TimeoutReason id, TimestampTz now, TimestampTz fire_time)
{
	Assert(timeouts_initialized);
	Assert(all_timeouts[id].timeout_handler != nullptr);

	int			i = find_active_timeout(id);

	// Dropping an earlier arming keeps each reason in the list at most once, so the new fire time
	// replaces the old.
	if (i >= 0)
		remove_timeout_index(i);

	// Finds the first entry that must follow the new one. With fire times 100 and 200 armed, 150
	// stops at index 1, while 300 runs through to active_count and goes last.
	for (i = 0; i < active_count; i++)
	{
		const TimeoutEntry *old = active_timeouts[i];

		if (fire_time < old->fire_time || (fire_time == old->fire_time && id < old->index))
			break;
	}
	all_timeouts[id].indicator = false;
	all_timeouts[id].start_time = now;
	all_timeouts[id].fire_time = fire_time;
	insert_timeout(id, i);
}

/* Programs the timer for the first armed timeout, if any. */
void
schedule_alarm(TimestampTz now)
{
	if (active_count <= 0)
		return;

	struct itimerval timeval;
	long		secs;
	int			usecs;

	// The zeroed it_interval makes the timer one-shot, so every later alarm needs another call
	// here.
	memset(&timeval, 0, sizeof timeval);
	TimestampDifference(now, active_timeouts[0]->fire_time, &secs, &usecs);
	/* Already due: 1 microsecond, since 0 would stop the timer. */
	if (secs == 0 && usecs == 0)
		usecs = 1;
	timeval.it_value.tv_sec = secs;
	timeval.it_value.tv_usec = usecs;

	// An alarm handled while the flag is clear fires nothing, so the flag must be set before the
	// timer starts.
	enable_alarm();
	if (setitimer(ITIMER_REAL, &timeval, nullptr) != 0)
		elog(FATAL, "could not enable SIGALRM timer: %m");
}

// An alarm may come from an arming since cancelled or moved, so the clock decides what fires; if
// nothing is due yet, the timer is just programmed again.
void
handle_sig_alarm(int signo)
{
	int			save_errno = errno;
	bool		save_ImmediateInterruptOK = ImmediateInterruptOK;

	ImmediateInterruptOK = false;
	HOLD_INTERRUPTS();

	/* An alarm always wakes a latch wait. */
	if (MyProc != nullptr)
		SetLatch(&MyProc->procLatch);

	if (alarm_armed)
	{
		disable_alarm();
		if (active_count > 0)
		{
			TimestampTz now = GetCurrentTimestamp();

			while (active_count > 0 && now >= active_timeouts[0]->fire_time)
			{
				TimeoutEntry *entry = active_timeouts[0];

				// Unlinked and marked before its handler runs, so the handler can arm the same
				// reason again. The loop rereads slot 0 each round and thus sees such changes.
				remove_timeout_index(0);
				entry->indicator = true;
				entry->timeout_handler();
				/* Handlers may take time. */
				now = GetCurrentTimestamp();
			}
			schedule_alarm(now);
		}
	}

	RESUME_INTERRUPTS();
	ImmediateInterruptOK = save_ImmediateInterruptOK;
	// Interrupts held back above are served here only if the interrupted code allowed immediate
	// ones.
	if (save_ImmediateInterruptOK)
		InterruptCheck();
	errno = save_errno;
}

}								/* namespace */

void
InitializeTimeouts(void)
{
	disable_alarm();
	active_count = 0;
	for (int i = 0; i < MAX_TIMEOUTS; i++)
	{
		all_timeouts[i].index = static_cast<TimeoutReason>(i);
		all_timeouts[i].indicator = false;
		all_timeouts[i].timeout_handler = nullptr;
		all_timeouts[i].start_time = 0;
		all_timeouts[i].fire_time = 0;
	}
	timeouts_initialized = true;
	wqsignal(SIGALRM, handle_sig_alarm);
}

// An id below TIMEOUT_FIRST_USER keeps its own slot. Any other id asks for the first free user
// slot, so the caller must use the returned id.
TimeoutReason
RegisterTimeout(TimeoutReason id, timeout_handler_proc handler)
{
	Assert(timeouts_initialized);
	if (id >= TIMEOUT_FIRST_USER)
	{
		for (id = TIMEOUT_FIRST_USER; id < MAX_TIMEOUTS; id = static_cast<TimeoutReason>(id + 1))
			if (all_timeouts[id].timeout_handler == nullptr)
				break;
		if (id >= MAX_TIMEOUTS)
			ereport(FATAL,
					(errcode(ERRCODE_CONFIGURATION_LIMIT_EXCEEDED),
					 errmsg("cannot add more timeout reasons")));
	}
	Assert(all_timeouts[id].timeout_handler == nullptr);
	all_timeouts[id].timeout_handler = handler;
	return id;
}

void
reschedule_timeouts(void)
{
	if (!timeouts_initialized)
		return;
	disable_alarm();
	if (active_count > 0)
		schedule_alarm(GetCurrentTimestamp());
}

void
enable_timeout_after(TimeoutReason id, int delay_in_ms)
{
	disable_alarm();

	TimestampTz now = GetCurrentTimestamp();

	// Milliseconds become microseconds, widened before multiplying: 3,000,000 ms is 3,000,000,000,
	// too large for a 32-bit int.
	enable_timeout(id, now, now + static_cast<TimestampTz>(delay_in_ms) * 1000);
	schedule_alarm(now);
}

void
enable_timeout_at(TimeoutReason id, TimestampTz fire_time)
{
	disable_alarm();

	TimestampTz now = GetCurrentTimestamp();

	enable_timeout(id, now, fire_time);
	schedule_alarm(now);
}

// All requests share one clock reading and the timer is programmed once, so equal delays give
// equal fire times, ordered by reason.
void
enable_timeouts(const EnableTimeoutRequest *timeouts, int count)
{
	disable_alarm();

	TimestampTz now = GetCurrentTimestamp();

	for (int i = 0; i < count; i++)
	{
		TimeoutReason id = timeouts[i].id;

		switch (timeouts[i].type)
		{
			case TMPARAM_AFTER:
				enable_timeout(id, now,
							   now + static_cast<TimestampTz>(timeouts[i].delay_in_ms) * 1000);
				break;
			case TMPARAM_AT:
				enable_timeout(id, now, timeouts[i].fire_time);
				break;
			default:
				elog(ERROR, "unrecognized timeout type %d", static_cast<int>(timeouts[i].type));
				break;
		}
	}
	schedule_alarm(now);
}

void
disable_timeout(TimeoutReason id, bool keep_fired)
{
	Assert(timeouts_initialized);
	Assert(all_timeouts[id].timeout_handler != nullptr);

	disable_alarm();

	int			i = find_active_timeout(id);

	// A reason that is not armed, perhaps because it already fired, is accepted; only its
	// indicator may then change.
	if (i >= 0)
		remove_timeout_index(i);
	if (!keep_fired)
		all_timeouts[id].indicator = false;
	/* With none left the timer runs on; its alarm then finds alarm_armed clear. */
	if (active_count > 0)
		schedule_alarm(GetCurrentTimestamp());
}

void
disable_timeouts(const DisableTimeoutRequest *timeouts, int count)
{
	Assert(timeouts_initialized);
	disable_alarm();
	for (int i = 0; i < count; i++)
	{
		TimeoutReason id = timeouts[i].id;

		Assert(all_timeouts[id].timeout_handler != nullptr);

		int			idx = find_active_timeout(id);

		if (idx >= 0)
			remove_timeout_index(idx);
		if (!timeouts[i].keep_fired)
			all_timeouts[id].indicator = false;
	}
	if (active_count > 0)
		schedule_alarm(GetCurrentTimestamp());
}

void
disable_all_timeouts(bool keep_fired)
{
	disable_alarm();
	// Unlike disable_timeout, this stops the timer itself, and skips the system call when nothing
	// is armed.
	if (active_count > 0)
	{
		struct itimerval timeval;

		memset(&timeval, 0, sizeof timeval);
		if (setitimer(ITIMER_REAL, &timeval, nullptr) != 0)
			elog(FATAL, "could not disable SIGALRM timer: %m");
	}
	active_count = 0;
	if (!keep_fired)
		for (auto &entry : all_timeouts)
			entry.indicator = false;
}

bool
get_timeout_indicator(TimeoutReason id, bool reset_indicator)
{
	if (all_timeouts[id].indicator)
	{
		if (reset_indicator)
			all_timeouts[id].indicator = false;
		return true;
	}
	return false;
}

// The value outlasts firing and disarming; it is 0 until the reason is first armed.
TimestampTz
get_timeout_start_time(TimeoutReason id)
{
	return all_timeouts[id].start_time;
}

// Also true when the fire time has come but the alarm is not yet handled; neither the handler nor
// the indicator is touched.
bool
vq_timeout_passed(TimeoutReason id)
{
	if (all_timeouts[id].indicator)
		return true;
	return find_active_timeout(id) >= 0 && all_timeouts[id].fire_time <= GetCurrentTimestamp();
}

bool
vq_timeout_active(TimeoutReason id)
{
	return find_active_timeout(id) >= 0;
}
