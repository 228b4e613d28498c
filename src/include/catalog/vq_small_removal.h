/*
 * vq_small_removal.h
 *	  Removal of the small catalog objects the dependency walk drops:
 *	  collations and large objects.
 */
#ifndef VQ_CATALOG_VQ_SMALL_REMOVAL_H
#define VQ_CATALOG_VQ_SMALL_REMOVAL_H

#include "c.h"

/* Deletes the collation's row; a missing row is an internal error. */
extern void RemoveCollationById(Oid collationOid);
/* Deletes the large object's metadata row and its data pages. */
extern void LargeObjectDrop(Oid loid);

#endif							/* VQ_CATALOG_VQ_SMALL_REMOVAL_H */
