/*
 * typecmds.h
 *	  What the type commands offer the rest of the server: the run-time
 *	  constraint list of a domain.
 */
#ifndef VQ_COMMANDS_TYPECMDS_H
#define VQ_COMMANDS_TYPECMDS_H

#include "c.h"

#include "nodes/vq_list.h"

/*
 * The DomainConstraintEntry list of a domain and every domain under it:
 * one NOT NULL entry first when any of them is NOT NULL, then the CHECK
 * constraints, the base-most domain's first.
 */
extern List *GetDomainConstraints(Oid type_id);

#endif							/* VQ_COMMANDS_TYPECMDS_H */
