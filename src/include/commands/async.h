/*
 * async.h
 *	  LISTEN/NOTIFY as other subsystems see it: the notify interrupt.
 */
#ifndef VQ_COMMANDS_ASYNC_H
#define VQ_COMMANDS_ASYNC_H

#include "c.h"

#include <csignal>

/* Set by the notify interrupt; cleared when the notifications are read. */
extern volatile sig_atomic_t notifyInterruptOccurred;

/* Returns whether the notify interrupt was enabled, and disables it. */
extern bool DisableNotifyInterrupt(void);
/* Enables it again (and reads pending notifications outside a transaction). */
extern void EnableNotifyInterrupt(void);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void Async_Notify(const char *channel, const char *payload);
extern void Async_Listen(const char *channel);
extern void Async_Unlisten(const char *channel);
extern void Async_UnlistenAll(void);
/* Delivers the notifications of a committed transaction; the session loop calls it when it goes idle. */
extern void ProcessCompletedNotifies(void);

#endif /* VQ_COMMANDS_ASYNC_H */
