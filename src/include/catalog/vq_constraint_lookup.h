/*
 * vq_constraint_lookup.h
 *	  Questions answered from vq_constraint rows.
 */
#ifndef VQ_CATALOG_VQ_CONSTRAINT_LOOKUP_H
#define VQ_CATALOG_VQ_CONSTRAINT_LOOKUP_H

#include "c.h"

struct List;

/*
 * Whether the grouping expressions cover the primary key of relation relid,
 * seen as range-table entry varno at query level varlevelsup: every key
 * column is a plain column reference of that entry and level among them.
 * When so, the key constraint's OID is appended to *constraintDeps (the
 * query then depends on it).  Deferrable keys do not count.
 */
extern bool check_functional_grouping(Oid relid, uint32 varno, uint32 varlevelsup,
									  List *grouping_columns, List **constraintDeps);

/* The constraint's table and the table a foreign key references (0 when none). */
extern void get_constraint_relation_oids(Oid constraint_oid, Oid *conrelid, Oid *confrelid);

/*
 * The OID of the relation's (or domain's) constraint of that name; 0 when
 * there is none and missing_ok, an ERROR otherwise, and an ERROR when
 * there are several.
 */
extern Oid	get_relation_constraint_oid(Oid relid, const char *conname, bool missing_ok);
extern Oid	get_domain_constraint_oid(Oid typid, const char *conname, bool missing_ok);

#endif							/* VQ_CATALOG_VQ_CONSTRAINT_LOOKUP_H */
