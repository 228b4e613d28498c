/*
 * catalog.h
 *	  Identity of the system catalogs and of relation files: which relations
 *	  are shared, system or TOAST relations, fork names, and new OIDs and
 *	  file numbers that are free in a catalog and on disk.
 */
#ifndef VQ_CATALOG_CATALOG_H
#define VQ_CATALOG_CATALOG_H

#include "c.h"

#include "common/relpath.h"

struct RelationData;
struct FormData_vq_class;

/* The fork with that name ("main", "fsm", "vm", "init"); 22023 "invalid fork name" otherwise. */
extern ForkId forkname_to_number(const char *forkName);

/* True for the cluster-wide catalogs, their indexes and TOAST tables (locked with database 0). */
extern bool IsSharedRelation(Oid relationId);

/* A system catalog or the TOAST table of one (namespace vq_catalog or a TOAST namespace). */
extern bool IsSystemRelation(const RelationData *relation);
extern bool IsSystemClass(const FormData_vq_class *classRow);
/* A TOAST table (namespace vq_toast or a temporary TOAST namespace). */
extern bool IsToastRelation(const RelationData *relation);
extern bool IsToastClass(const FormData_vq_class *classRow);
extern bool IsSystemNamespace(Oid namespaceId);
extern bool IsToastNamespace(Oid namespaceId);
/* Names beginning "vq_" are reserved for the system. */
extern bool IsReservedName(const char *name);

/* A new OID for a row of the catalog, absent from its OID index when it has one. */
extern Oid	GetNewOid(RelationData *relation);
/* A new OID absent from the given unique index on the column (the OID column is -2). */
extern Oid	GetNewOidWithIndex(RelationData *relation, Oid indexId, int16 oidcolumn);
/*
 * A new relation file number for a relation of the persistence ('p', 'u',
 * 't') in the tablespace (0: the database's default): no main-fork file of
 * that number exists and, with vq_class given, no vq_class row has that OID.
 */
extern Oid	GetNewRelFileNode(Oid reltablespace, RelationData *vq_class, char relpersistence);

#endif							/* VQ_CATALOG_CATALOG_H */
