/*
 * tuptoaster.h
 *	  Expansion of variable-length values to their plain form, compression
 *	  of large values in line, their storage out of line as chunk rows of
 *	  the table's TOAST table, and rows and composite values made plain.
 */
#ifndef VQ_ACCESS_TUPTOASTER_H
#define VQ_ACCESS_TUPTOASTER_H

#include "c.h"

#include "access/htup.h"
#include "vq_varlena.h"

/* Data bytes of a chunk row; only a value's last chunk holds fewer. */
constexpr int32 VQ_TOAST_CHUNK_SIZE = 1996;

/* A newly allocated plain copy: fetched, decompressed or widened. */
extern struct varlena *heap_tuple_untoast_attr(struct varlena *attr);
/* The byte slice [sliceoffset, sliceoffset + slicelength) of the value. */
extern struct varlena *heap_tuple_untoast_attr_slice(struct varlena *attr, int32 sliceoffset,
													 int32 slicelength);

/* The value brought in line when it is stored out of line (it may stay compressed). */
extern struct varlena *heap_tuple_fetch_attr(struct varlena *attr);

/* A compressed copy of the value, or 0 when compression does not pay. */
extern Datum toast_compress_datum(Datum value);

/*
 * The version of a row to store on insert (oldtup null) or update: long
 * values compressed in line, largest first, and moved out of line into the
 * table's TOAST table (chunk rows inserted with the options) until the
 * row's data fits the target; newtup itself when nothing changed, else a
 * new tuple with the same locator and table OID.  Out-of-line values of
 * oldtup that the new version no longer points to are deleted.
 */
extern HeapTuple toast_insert_or_update(struct RelationData *rel, HeapTuple newtup, HeapTuple oldtup, int options);

/* Deletes every out-of-line value the row points to (a deleted row's, once nothing can see it). */
extern void toast_delete(struct RelationData *rel, HeapTuple oldtup);

/*
 * A copy of the row version with its out-of-line values fetched in line
 * (compressed ones stay compressed), keeping its locator, table OID,
 * header transaction fields, ctid and OID.
 */
extern HeapTuple toast_flatten_tuple(HeapTuple tup, TupleDesc tupleDesc);

/* A composite value (header words set from the descriptor) with every column plain and in line. */
extern Datum toast_flatten_tuple_to_datum(HeapTupleHeader tup, uint32 tup_len, TupleDesc tupleDesc);

/*
 * Uncompressed size of a value, 4-byte header included, whatever its form,
 * without fetching or expanding it; and the size it occupies as stored.
 */
extern Size toast_raw_datum_size(Datum value);
extern Size toast_datum_size(Datum value);

#endif							/* VQ_ACCESS_TUPTOASTER_H */
