/*
 * ps_status.h
 *	  The process title: what each server process shows an administrator
 *	  about what it is doing.
 */
#ifndef VQ_UTILS_PS_STATUS_H
#define VQ_UTILS_PS_STATUS_H

#include "c.h"

/*
 * Remembers the program's arguments; called by the program entry before
 * anything else.  The vector is returned unchanged and replaces argv for
 * everything after the call.
 */
extern char **save_ps_display_args(int argc, char **argv);

/*
 * In a process started by the supervisor: the fixed part of the title,
 * "vortaq: USER DATABASE HOST ", then the activity initial_str.
 */
extern void init_ps_display(const char *user_name, const char *database_name, const char *host,
							const char *initial_activity);

/*
 * Replaces the activity part of the title; without force only when the
 * setting update_process_title is on.  Nothing happens in a process not
 * started by the supervisor.
 */
extern void set_ps_display(const char *activity, bool force);

/*
 * The activity part of the title and its length in bytes (the log's
 * command-tag field); empty until a title has been set.
 */
extern const char *get_ps_display(int *displen);

#endif /* VQ_UTILS_PS_STATUS_H */
