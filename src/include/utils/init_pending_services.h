/*
 * init_pending_services.h
 *	  What process start-up reads of subsystems that do not have a header
 *	  of their own yet: whether this session is a WAL sender.
 */
#ifndef VQ_UTILS_INIT_PENDING_SERVICES_H
#define VQ_UTILS_INIT_PENDING_SERVICES_H

#include "c.h"

#include "utils/guc.h"

/* Kinds of process that start-up treats apart. */
extern bool am_walsender;

#endif /* VQ_UTILS_INIT_PENDING_SERVICES_H */
