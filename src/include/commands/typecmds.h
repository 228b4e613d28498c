/*
 * typecmds.h
 *	  Type and domain commands, and the checks a domain value must pass.
 */
#ifndef VQ_COMMANDS_TYPECMDS_H
#define VQ_COMMANDS_TYPECMDS_H

#include "nodes/vq_list.h"

/*
 * The checks of a domain and of the domains under it, as a list of
 * DomainConstraintEntry in the caller's memory context: one NOT NULL entry
 * first when any domain of the chain is NOT NULL, then the CHECK
 * constraints from the innermost base domain outward.  Empty for a type
 * that is not a domain.
 */
extern List *GetDomainConstraints(Oid type_id);

#endif							/* VQ_COMMANDS_TYPECMDS_H */
