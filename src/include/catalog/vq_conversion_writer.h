/*
 * vq_conversion_writer.h
 *	  The rows of the conversion catalog: creating and removing a
 *	  conversion, and the default conversion of one schema for a pair of
 *	  encodings as the encoding layer reads it.
 */
#ifndef VQ_CATALOG_VQ_CONVERSION_WRITER_H
#define VQ_CATALOG_VQ_CONVERSION_WRITER_H

#include "c.h"

/*
 * The conversion function of the schema's default conversion from
 * for_encoding to to_encoding; invalid when the schema has none.
 */
extern Oid	FindDefaultConversion(Oid name_space, int32 for_encoding, int32 to_encoding);

/*
 * A new conversion of the schema from conforencoding to contoencoding by
 * the function conproc; its OID.  The name must be free in the schema,
 * and a default conversion the schema's only default for the pair.
 */
extern Oid	ConversionCreate(const char *conname, Oid connamespace, Oid conowner, int32 conforencoding,
							 int32 contoencoding, Oid conproc, bool def);

/* Deletes the conversion's row; a missing row is an internal error. */
extern void RemoveConversionById(Oid conversionOid);

#endif							/* VQ_CATALOG_VQ_CONVERSION_WRITER_H */
