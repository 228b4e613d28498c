/*
 * vq_conversion.h
 *	  The default conversions between encodings, for the code that runs
 *	  before the system catalogs exist.
 *
 * The conversion catalog comes with the system catalogs.  Until then a
 * process knows the default conversions it was given with
 * vq_conversion_row_store; FindDefaultConversionProc (catalog/namespace.h)
 * answers from them.
 */
#ifndef VQ_CATALOG_VQ_CONVERSION_H
#define VQ_CATALOG_VQ_CONVERSION_H

#include "c.h"

/* Makes proc the default conversion from src to dest; 0 forgets it. */
extern void vq_conversion_row_store(int32 src_encoding, int32 dest_encoding, Oid proc);

#endif							/* VQ_CATALOG_VQ_CONVERSION_H */
