/*
 * conversion_standin.h
 *	  The services of the function manager and of the catalogs that the
 *	  encoding conversion calls, under their final names, until those
 *	  subsystems exist: a lookup record for a conversion procedure, calls
 *	  with five arguments, and the default conversion between two encodings.
 *
 * A conversion procedure is registered here with its identifier and its
 * routine; the function manager and the conversion catalog replace this
 * header and its file (src/backend/utils/mb/conversion_standin.cpp).
 */
#ifndef VQ_MB_CONVERSION_STANDIN_H
#define VQ_MB_CONVERSION_STANDIN_H

#include "c.h"

#include "utils/palloc.h"

/* A conversion procedure: source id, destination id, source, destination buffer, length. */
typedef Datum (*ConversionRoutine) (Datum src_encoding, Datum dest_encoding, Datum src,
									Datum dest, Datum len);

struct FunctionLookupInfo
{
	Oid			fn_oid;
	ConversionRoutine fn_addr;
	MemoryContext fn_mcxt;
};

/* Fills finfo for a registered procedure; an unknown one is an error. */
extern void fmgr_info_cxt(Oid functionId, FunctionLookupInfo *finfo, MemoryContext mcxt);

extern Datum FunctionCall5Coll(FunctionLookupInfo *flinfo, Oid collation, Datum arg1,
							   Datum arg2, Datum arg3, Datum arg4, Datum arg5);
extern Datum OidFunctionCall5Coll(Oid functionId, Oid collation, Datum arg1, Datum arg2,
								  Datum arg3, Datum arg4, Datum arg5);

/* The default conversion procedure between two encodings; 0 when none. */
extern Oid	FindDefaultConversionProc(int32 for_encoding, int32 to_encoding);

/* Registers (or with a null routine removes) the default conversion from src to dest. */
extern void vq_register_conversion_proc(int src_encoding, int dest_encoding, Oid proc,
										ConversionRoutine routine);

#endif							/* VQ_MB_CONVERSION_STANDIN_H */
