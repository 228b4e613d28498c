/*
 * vq_conversion.h
 *	  The rows of the conversion catalog as the encoding layer reads them:
 *	  the default conversion of one schema for a pair of encodings.
 */
#ifndef VQ_CATALOG_VQ_CONVERSION_H
#define VQ_CATALOG_VQ_CONVERSION_H

#include "c.h"

/*
 * The conversion function of the schema's default conversion from
 * for_encoding to to_encoding; invalid when the schema has none.
 */
extern Oid	FindDefaultConversion(Oid name_space, int32 for_encoding, int32 to_encoding);

/* Deletes the conversion's row; a missing row is an internal error. */
extern void RemoveConversionById(Oid conversionOid);

#endif							/* VQ_CATALOG_VQ_CONVERSION_H */
