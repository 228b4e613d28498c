/*
 * vq_operator_writer.h
 *	  Operators in the catalog: the removal of an operator's row.
 */
#ifndef VQ_CATALOG_VQ_OPERATOR_WRITER_H
#define VQ_CATALOG_VQ_OPERATOR_WRITER_H

#include "c.h"

/* Deletes the operator's row; a missing row is an internal error. */
extern void RemoveOperatorById(Oid operOid);

#endif							/* VQ_CATALOG_VQ_OPERATOR_WRITER_H */
