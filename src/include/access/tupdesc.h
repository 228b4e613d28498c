/*
 * tupdesc.h
 *	  Row descriptors: the column names and types of a row type.
 *
 * Only what set-returning functions and result-type resolution need so
 * far: creating, filling and copying a descriptor.
 */
#ifndef VQ_ACCESS_TUPDESC_H
#define VQ_ACCESS_TUPDESC_H

#include "c.h"

struct FormData_vq_attribute
{
	char		attname[NAMEDATALEN];
	Oid			atttypid;
	int32		atttypmod;
	int16		attnum;			/* 1-based position */
	int16		attndims;
	Oid			attcollation;
	bool		attisdropped;
};

struct TupleDescData
{
	int			natts;
	Oid			tdtypeid;		/* row type: a composite type, or record */
	int32		tdtypmod;		/* -1, or the registered record type's number */
	bool		tdhasoid;
	FormData_vq_attribute *attrs;	/* natts entries */
};
typedef TupleDescData *TupleDesc;

/* Record type identifier: the row type of an anonymous descriptor. */
constexpr Oid RECORDOID = 2249;

extern TupleDesc CreateTemplateTupleDesc(int natts, bool hasoid);
extern TupleDesc CreateTupleDescCopy(TupleDesc tupdesc);
extern void FreeTupleDesc(TupleDesc tupdesc);
extern void TupleDescInitEntry(TupleDesc desc, int attributeNumber, const char *attributeName,
							   Oid oidtypeid, int32 typmod, int attdim);
extern void TupleDescInitEntryCollation(TupleDesc desc, int attributeNumber, Oid collationid);

#endif							/* VQ_ACCESS_TUPDESC_H */
