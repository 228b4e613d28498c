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
 * The activity part of the title and its length in bytes (the log's
 * command-tag field); empty until a title has been set.
 */
extern const char *get_ps_display(int *displen);

#endif /* VQ_UTILS_PS_STATUS_H */
