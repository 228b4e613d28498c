/*
 * xlog_recovery_settings.h
 *	  The standby loop's own state beyond access/xlog_recovery.h: whether a
 *	  promotion was seen, when the last full round of failed sources ended,
 *	  and the clock and sleep the loop uses (tests replace them so that a
 *	  round of five seconds takes no time).
 *
 * Internal to the start-up and recovery code and its tests.
 */
#ifndef VQ_ACCESS_XLOG_RECOVERY_SETTINGS_H
#define VQ_ACCESS_XLOG_RECOVERY_SETTINGS_H

#include "c.h"

/* A promotion was asked for; CheckForStandbyTrigger stays true once it is. */
extern bool promoteTriggered;
/* When the last round in which every source failed ended (seconds since 1970; 0 none). */
extern int64 lastSourceFailTime;

/* The clock (seconds since 1970) and the sleep (microseconds) of the standby loop and the pause. */
using VqStandbyClock = int64 (*)(void);
using VqStandbySleep = void (*)(long microseconds);
extern VqStandbyClock vq_standby_clock;
extern VqStandbySleep vq_standby_sleep;

#endif /* VQ_ACCESS_XLOG_RECOVERY_SETTINGS_H */
