/*
 * catalog.h
 *	  Facts about the system catalogs that do not need a catalog lookup.
 */
#ifndef VQ_CATALOG_CATALOG_H
#define VQ_CATALOG_CATALOG_H

#include "c.h"

/* True for the cluster-wide catalogs, their indexes and TOAST tables (locked with database 0). */
extern bool IsSharedRelation(Oid relationId);

struct RelationData;

/* A system catalog or the TOAST table of one. */
extern bool IsSystemRelation(const RelationData *relation);
/* A new OID for a row of the relation. */
extern Oid	GetNewOid(RelationData *relation);

#endif /* VQ_CATALOG_CATALOG_H */
