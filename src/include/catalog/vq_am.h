/*
 * vq_am.h
 *	  The access-method catalog's row (144 bytes, every column fixed): the
 *	  method's name, its strategy and support-procedure counts, what it can
 *	  do, and the procedures of its routines, which the generic index layer
 *	  calls through the function manager.
 */
#ifndef VQ_CATALOG_VQ_AM_H
#define VQ_CATALOG_VQ_AM_H

#include "c.h"

struct FormData_vq_am
{
	NameData	amname;			/* 0: method name */
	int16		strategyCount;	/* 64: operator strategies, 0 when they have no fixed meaning */
	int16		amsupport;		/* 66: support procedures per key column */
	bool		canOrder;		/* 68: returns entries in key order */
	bool		canOrderByOperator; /* 69: ordering operators */
	bool		canBackward;	/* 70: scans run backward */
	bool		canUnique;		/* 71: unique indexes */
	bool		canMultiColumn; /* 72 */
	bool		optionalKey;	/* 73: a scan may leave the first column unconstrained */
	bool		searchNulls;	/* 74: IS NULL conditions */
	bool		storage;		/* 75: the stored type may differ from the column's */
	bool		clusterable;	/* 76 */
	bool		predicateLocks; /* 77: the method takes its own predicate locks */
	Oid			keyType;		/* 80: type of the stored keys, 0 when it varies */
	Oid			aminsert;		/* 84 */
	Oid			ambeginscan;	/* 88 */
	Oid			amgettuple;	/* 92: 0 when the method has no tuple-at-a-time scans */
	Oid			amgetbitmap;	/* 96: 0 when it has no bitmap scans */
	Oid			amrescan;		/* 100 */
	Oid			amendscan;		/* 104 */
	Oid			ammarkpos;		/* 108 */
	Oid			amrestrpos;	/* 112 */
	Oid			buildProc;		/* 116 */
	Oid			buildEmptyProc;	/* 120 */
	Oid			ambulkdelete;	/* 124 */
	Oid			amvacuumcleanup;	/* 128 */
	Oid			amcanreturn;	/* 132: 0 when no index-only scans */
	Oid			costEstimateProc;	/* 136 */
	Oid			optionsProc;	/* 140 */
};
typedef FormData_vq_am *Form_vq_am;

static_assert(sizeof(FormData_vq_am) == 144 && offsetof(FormData_vq_am, amsupport) == 66 &&
				  offsetof(FormData_vq_am, predicateLocks) == 77 && offsetof(FormData_vq_am, aminsert) == 84 &&
				  offsetof(FormData_vq_am, amcanreturn) == 132 && offsetof(FormData_vq_am, optionsProc) == 140,
			  "row of the access-method catalog");

#endif /* VQ_CATALOG_VQ_AM_H */
