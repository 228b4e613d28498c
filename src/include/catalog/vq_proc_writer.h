/*
 * vq_proc_writer.h
 *	  Functions in the catalog: the removal of a function's rows.
 */
#ifndef VQ_CATALOG_VQ_PROC_WRITER_H
#define VQ_CATALOG_VQ_PROC_WRITER_H

#include "c.h"

/* Deletes the function's row (and an aggregate's row); a missing row is an internal error. */
extern void RemoveFunctionById(Oid funcOid);

#endif							/* VQ_CATALOG_VQ_PROC_WRITER_H */
