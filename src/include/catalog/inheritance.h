/*
 * inheritance.h
 *	  Questions answered from the table inheritance catalog (vq_inherits).
 */
#ifndef VQ_CATALOG_INHERITANCE_H
#define VQ_CATALOG_INHERITANCE_H

#include "c.h"

/*
 * Whether the row type subclassTypeId belongs to a table that inherits,
 * directly or through other tables, from the table whose row type is
 * superclassTypeId.  Types that are not row types of tables give false.
 */
extern bool typeInheritsFrom(Oid subclassTypeId, Oid superclassTypeId);

#endif							/* VQ_CATALOG_INHERITANCE_H */
