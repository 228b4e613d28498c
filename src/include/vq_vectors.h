/*
 * vq_vectors.h
 *	  The catalogs' vectors of column numbers and of OIDs: one-dimensional
 *	  arrays of int2 or oid without nulls and with lower bound 0.  Their
 *	  header is fixed, so their elements are read in place and a catalog
 *	  row record can end with one.  Every array routine reads them as
 *	  arrays.
 */
#ifndef VQ_VECTORS_H
#define VQ_VECTORS_H

#include "c.h"

struct int2vector
{
	int32		vl_len_;		/* the varlena header; never read directly */
	int32		ndim;			/* always 1 */
	int32		dataoffset;		/* always 0: no null bitmap */
	Oid			elemtype;		/* int2 */
	int32		dim1;			/* the element count */
	int32		lbound1;		/* always 0 */
	int16		values[];
};

struct oidvector
{
	int32		vl_len_;		/* the varlena header; never read directly */
	int32		ndim;			/* always 1 */
	int32		dataoffset;		/* always 0: no null bitmap */
	Oid			elemtype;		/* oid */
	int32		dim1;			/* the element count */
	int32		lbound1;		/* always 0 */
	Oid			values[];
};

#endif							/* VQ_VECTORS_H */
