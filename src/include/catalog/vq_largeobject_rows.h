/*
 * vq_largeobject_rows.h
 *	  The rows of large objects: whether one exists.
 */
#ifndef VQ_CATALOG_VQ_LARGEOBJECT_ROWS_H
#define VQ_CATALOG_VQ_LARGEOBJECT_ROWS_H

#include "c.h"

/* Whether a large object of that OID exists (it has a metadata row). */
extern bool LargeObjectExists(Oid loid);

#endif							/* VQ_CATALOG_VQ_LARGEOBJECT_ROWS_H */
