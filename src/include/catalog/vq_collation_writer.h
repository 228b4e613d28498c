/*
 * vq_collation_writer.h
 *	  The rows of the collation catalog: creating a collation and removing
 *	  one (the dependency walk's removal routine).
 */
#ifndef VQ_CATALOG_VQ_COLLATION_WRITER_H
#define VQ_CATALOG_VQ_COLLATION_WRITER_H

#include "c.h"

/*
 * A new collation of the schema for the encoding (-1: any encoding) with
 * its LC_COLLATE and LC_CTYPE names; its OID.  A collation of that name
 * for the same encoding, or for any encoding, already in the schema is
 * refused.
 */
extern Oid	CollationCreate(const char *collname, Oid collnamespace, Oid collowner, int32 collencoding,
							const char *collcollate, const char *collctype);
/* Deletes the collation's row; a missing row is an internal error. */
extern void RemoveCollationById(Oid collationOid);

#endif							/* VQ_CATALOG_VQ_COLLATION_WRITER_H */
