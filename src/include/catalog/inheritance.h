/*
 * inheritance.h
 *	  Questions answered from the table inheritance catalog (vq_inherits).
 */
#ifndef VQ_CATALOG_INHERITANCE_H
#define VQ_CATALOG_INHERITANCE_H

#include "c.h"

#include "storage/lock.h"

struct List;

/* The relation row's flag that it has (or had) inheritance children. */
extern bool has_subclass(Oid relid);
/*
 * The children of the relation in ascending OID order, each locked in
 * lockmode (NoLock: none); children dropped meanwhile are left out.
 */
extern List *find_inheritance_children(Oid parentrelId, LOCKMODE lockmode);
/*
 * The relation and all its descendants, each once, the relation first,
 * locked as by find_inheritance_children; numparents (when given) gets the
 * number of parents of each within the set.
 */
extern List *find_all_inheritors(Oid parentrelId, LOCKMODE lockmode, List **numparents);

/*
 * Whether the row type subclassTypeId belongs to a table that inherits,
 * directly or through other tables, from the table whose row type is
 * superclassTypeId.  Types that are not row types of tables give false.
 */
extern bool typeInheritsFrom(Oid subclassTypeId, Oid superclassTypeId);

#endif							/* VQ_CATALOG_INHERITANCE_H */
