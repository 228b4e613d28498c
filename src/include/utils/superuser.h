/*
 * superuser.h
 *	  Whether a role is a superuser: the test behind every privilege check.
 */
#ifndef VQ_UTILS_SUPERUSER_H
#define VQ_UTILS_SUPERUSER_H

#include "c.h"

/* Whether the current role is a superuser. */
extern bool superuser(void);

/*
 * Whether `roleid` is a superuser; the last answer is cached until the
 * role catalog's cache is invalidated.
 */
extern bool superuser_arg(Oid roleid);

#endif /* VQ_UTILS_SUPERUSER_H */
