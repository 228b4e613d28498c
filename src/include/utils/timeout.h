/*
 * timeout.h
 *	  Several independent deadlines of one process over its one interval
 *	  timer.
 *
 * Armed timeouts are kept sorted by fire time and, for equal times, by
 * reason; the timer (setitimer, SIGALRM) is programmed for the first one.
 * The alarm handler runs in the main thread when the queued SIGALRM is
 * dispatched (port/vq_signal.h): it fires every due timeout in that order,
 * setting its indicator and calling its handler, and programs the timer for
 * the next.  A handler may raise ERROR; the error path then calls
 * reschedule_timeouts to program the timer again.
 */
#ifndef VQ_UTILS_TIMEOUT_H
#define VQ_UTILS_TIMEOUT_H

#include "c.h"

#include "utils/timestamp.h"

enum TimeoutReason : int32
{
	TIMEOUT_STARTUP_PACKET = 0,
	TIMEOUT_DEADLOCK_CHECK,
	TIMEOUT_LOCK,
	TIMEOUT_STATEMENT,
	TIMEOUT_STANDBY_DEADLOCK,
	TIMEOUT_STANDBY,
	TIMEOUT_FIRST_USER,
	MAX_TIMEOUTS = 16
};

typedef void (*timeout_handler_proc) (void);

enum TimeoutType : int32
{
	TMPARAM_AFTER = 0,
	TMPARAM_AT = 1
};

struct EnableTimeoutRequest
{
	TimeoutReason id;
	TimeoutType type;
	int32		delay_in_ms;		/* with TMPARAM_AFTER */
	TimestampTz fire_time;		/* with TMPARAM_AT */
};

struct DisableTimeoutRequest
{
	TimeoutReason id;
	bool		keep_fired;
};

extern void InitializeTimeouts(void);
extern TimeoutReason RegisterTimeout(TimeoutReason id, timeout_handler_proc handler);
extern void reschedule_timeouts(void);

extern void enable_timeout_after(TimeoutReason id, int delay_in_ms);
extern void enable_timeout_at(TimeoutReason id, TimestampTz fire_time);
extern void enable_timeouts(const EnableTimeoutRequest *timeouts, int count);
extern void disable_timeout(TimeoutReason id, bool keep_fired);
extern void disable_timeouts(const DisableTimeoutRequest *timeouts, int count);
extern void disable_all_timeouts(bool keep_fired);

extern bool get_timeout_indicator(TimeoutReason id, bool reset_indicator);
extern TimestampTz get_timeout_start_time(TimeoutReason id);

/*
 * True when timeout id has fired or is armed with a fire time that has
 * passed, whether or not its SIGALRM has been dispatched yet.
 */
extern bool vq_timeout_passed(TimeoutReason id);

/* True while timeout id is armed (enabled and not yet fired). */
extern bool vq_timeout_active(TimeoutReason id);

#endif /* VQ_UTILS_TIMEOUT_H */
