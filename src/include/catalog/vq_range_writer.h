/*
 * vq_range_writer.h
 *	  The row of a range type in vq_range: its subtype and the objects that
 *	  compare, canonicalise and measure its values.
 */
#ifndef VQ_CATALOG_VQ_RANGE_WRITER_H
#define VQ_CATALOG_VQ_RANGE_WRITER_H

#include "c.h"

/* The range type's row, depending on each object it names (0: none). */
extern void RangeCreate(Oid rangeTypeOid, Oid rangeSubType, Oid rangeCollation, Oid rangeSubOpclass,
						Oid rangeCanonical, Oid rangeSubDiff);
/* Deletes the range type's row(s). */
extern void RangeDelete(Oid rangeTypeOid);

#endif							/* VQ_CATALOG_VQ_RANGE_WRITER_H */
