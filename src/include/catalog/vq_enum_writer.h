/*
 * vq_enum_writer.h
 *	  The labels of enum types: a new enum's labels, one more label before
 *	  or after another, and the removal of all of a type's labels.
 *
 *	  Among the labels of one enum that have even OIDs, OID order is sort
 *	  order, so that comparing two such labels needs no catalog access;
 *	  odd OIDs make no promise.
 */
#ifndef VQ_CATALOG_VQ_ENUM_WRITER_H
#define VQ_CATALOG_VQ_ENUM_WRITER_H

#include "c.h"
#include "nodes/vq_list.h"

/* The OID the in-place upgrade presets for the next label added (0: none). */
extern Oid	binary_upgrade_next_vq_enum_oid;

/* The labels (String values) of a new enum, with sort orders 1 .. n and ascending even OIDs. */
extern void EnumValuesCreate(Oid enumTypeOid, List *vals);
/*
 * A new label: last, or before or after the neighbour; an existing label
 * is an error, or with skipIfExists only noticed.
 */
extern void AddEnumLabel(Oid enumTypeOid, const char *newVal, const char *neighbor, bool newValIsAfter,
						 bool skipIfExists);
/* Deletes every label of the type. */
extern void EnumValuesDelete(Oid enumTypeOid);

#endif							/* VQ_CATALOG_VQ_ENUM_WRITER_H */
