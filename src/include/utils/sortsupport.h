/*
 * sortsupport.h
 *	  The sort-support record: a type's sort-support routine stores in it a
 *	  comparison of two datums that sorts can call directly, without the
 *	  function manager.
 */
#ifndef VQ_UTILS_SORTSUPPORT_H
#define VQ_UTILS_SORTSUPPORT_H

#include "c.h"

struct SortSupportData;
typedef SortSupportData *SortSupport;

/* stand-in [sort-support-record] until sort support */
struct SortSupportData
{
	/* < 0, 0 or > 0 as x sorts before, with or after y */
	int			(*comparator) (Datum x, Datum y, SortSupport ssup);
};

#endif /* VQ_UTILS_SORTSUPPORT_H */
