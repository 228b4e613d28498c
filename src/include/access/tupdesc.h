/*
 * tupdesc.h
 *	  Row descriptors: for every column of a row type the fixed part of its
 *	  column-catalog row, plus the row type's identity and, for a table's
 *	  descriptor, its defaults and check constraints.
 *
 * Every tuple routine is driven by a descriptor.  A descriptor made by
 * CreateTemplateTupleDesc is one allocation with its pointer array and its
 * column records; strings of the constraint block are owned by it.  A
 * reference-counted descriptor (count >= 0) lives until its last counted
 * reference, each tracked by a resource owner, is dropped.
 */
#ifndef VQ_ACCESS_TUPDESC_H
#define VQ_ACCESS_TUPDESC_H

#include "c.h"

#include "nodes/vq_list.h"

/*
 * AttributeRecord, the column record (108 bytes): the fixed part of a
 * vq_attribute row, generated from the column catalog's own description.
 */
#include "catalog/vq_attribute.h"

static_assert(sizeof(AttributeRecord) == 108 && offsetof(AttributeRecord, attcollation) == 104,
			  "the column record is a file format");

/* A column default: the column and its expression as node-tree text. */
struct ColumnDefaultEntry
{
	int16		adnum;
	char	   *adbin;
};

struct CheckConstraintEntry
{
	char	   *ccname;
	char	   *ccbin;			/* expression as node-tree text */
	bool		ccvalid;
	bool		ccnoinherit;
};

struct TupleConstraints
{
	ColumnDefaultEntry *defval;
	CheckConstraintEntry *check;
	uint16		num_defval;
	uint16		num_check;
	bool		has_not_null;
};

struct TupleDescData
{
	int			natts;
	AttributeRecord **attrs;	/* natts pointers; null when natts is 0 */
	TupleConstraints *constr;	/* null when none */
	Oid			tdtypeid;		/* row type: a composite type, or record */
	int32		tdtypmod;		/* -1, or the registered record type's number */
	bool		tdhasoid;
	int			tdrefcount;		/* -1: not reference-counted */
};
typedef TupleDescData *TupleDesc;

extern TupleDesc CreateTemplateTupleDesc(int natts, bool hasoid);
extern TupleDesc CreateTupleDesc(int natts, bool hasoid, AttributeRecord **attrs);
extern TupleDesc CreateTupleDescCopy(TupleDesc tupdesc);
extern TupleDesc CreateTupleDescCopyConstr(TupleDesc tupdesc);
extern void FreeTupleDesc(TupleDesc tupdesc);

extern void IncrTupleDescRefCount(TupleDesc tupdesc);
extern void DecrTupleDescRefCount(TupleDesc tupdesc);

extern bool equalTupleDescs(TupleDesc tupdesc1, TupleDesc tupdesc2);

extern void TupleDescInitEntry(TupleDesc desc, int attributeNumber, const char *attributeName,
							   Oid oidtypeid, int32 typmod, int attdim);
extern void TupleDescInitEntryCollation(TupleDesc desc, int attributeNumber, Oid collationOid);

/* A table's descriptor from its column definitions (ColumnDef nodes). */
extern TupleDesc BuildDescForRelation(List *columnDefs);
/* One column per element of the four parallel lists: string values, type and collation OIDs, integer modifiers. */
extern TupleDesc BuildDescFromLists(List *names, List *types, List *typmods, List *collations);

#endif							/* VQ_ACCESS_TUPDESC_H */
