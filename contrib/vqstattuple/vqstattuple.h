/*
 * vqstattuple.h
 *	  What the two files of the plug-in vqstattuple share: the superuser
 *	  rule and the ways a relation is named and opened.
 */
#ifndef VQ_VQSTATTUPLE_H
#define VQ_VQSTATTUPLE_H

#include "vortaq.h"

#include "access/heapam.h"
#include "catalog/vq_builtin_oids.h"
#include "fmgr.h"
#include "utils/elog.h"
#include "utils/rel.h"
#include "utils/superuser.h"

/* ERROR 42501 unless the caller is a superuser. */
extern void vq_stat_require_superuser(void);
/* Opens the relation of a possibly schema-qualified name with an access-share lock. */
extern Relation vq_stat_open_by_name(const text *name);
/* Whether the relation is a temporary relation of another session. */
extern bool vq_stat_is_other_temp(Relation rel);

#endif							/* VQ_VQSTATTUPLE_H */
