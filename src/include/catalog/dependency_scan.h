/*
 * dependency_scan.h
 *	  The index scans of vq_depend shared by the dependency records and the
 *	  dependency walk: the two indexes, their keys and the row record.
 */
#ifndef VQ_CATALOG_DEPENDENCY_SCAN_H
#define VQ_CATALOG_DEPENDENCY_SCAN_H

#include "c.h"
#include "access/htup.h"
#include "access/skey.h"
#include "catalog/vq_depend.h"
#include "catalog/vq_index_oids.h"

/* The depender index (classid, objid, objsubid) and the reference index (refclassid, refobjid, refobjsubid). */
constexpr Oid kDependDependerIndex = index_oid::vq_depend_classid_objid_objsubid_index;
constexpr Oid kDependReferenceIndex = index_oid::vq_depend_refclassid_refobjid_refobjsubid_index;

/*
 * Fills keys with (class, object) and, when withSubId, the sub-id, for a
 * scan of the depender index or (byReference) the reference index; the
 * number of keys.
 */
extern int	depend_keys(ScanKeyData *keys, bool byReference, Oid classId, Oid objectId, bool withSubId,
						int32 subId);

inline const FormData_vq_depend *
depend_row(HeapTuple tup)
{
	return vq_row_fixed_part<FormData_vq_depend>(tup);
}

#endif							/* VQ_CATALOG_DEPENDENCY_SCAN_H */
