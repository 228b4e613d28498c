/*
 * tuptoaster.h
 *	  Expansion of variable-length values to their plain form.
 */
#ifndef VQ_ACCESS_TUPTOASTER_H
#define VQ_ACCESS_TUPTOASTER_H

#include "c.h"

#include "vq_varlena.h"

/* A newly allocated plain copy: fetched, decompressed or widened. */
extern struct varlena *heap_tuple_untoast_attr(struct varlena *attr);
/* The byte slice [sliceoffset, sliceoffset + slicelength) of the value. */
extern struct varlena *heap_tuple_untoast_attr_slice(struct varlena *attr, int32 sliceoffset,
													 int32 slicelength);

/*
 * Uncompressed size of a value, 4-byte header included, whatever its form,
 * without fetching or expanding it; and the size it occupies as stored.
 */
extern Size toast_raw_datum_size(Datum value);
extern Size toast_datum_size(Datum value);

#endif							/* VQ_ACCESS_TUPTOASTER_H */
