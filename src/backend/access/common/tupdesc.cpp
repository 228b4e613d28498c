/*
 * tupdesc.cpp
 *	  Creating, filling and copying row descriptors.
 */
#include "vortaq.h"

#include <cstring>

#include "access/tupdesc.h"
#include "port/vq_strings.h"
#include "utils/lsyscache.h"

TupleDesc
CreateTemplateTupleDesc(int natts, bool hasoid)
{
	Assert(natts >= 0);
	TupleDesc	desc = static_cast<TupleDesc>(palloc0(sizeof(TupleDescData)));

	desc->natts = natts;
	desc->tdtypeid = RECORDOID;
	desc->tdtypmod = -1;
	desc->tdhasoid = hasoid;
	desc->attrs = static_cast<FormData_vq_attribute *>(
		palloc0(sizeof(FormData_vq_attribute) * Max(natts, 1)));
	return desc;
}

TupleDesc
CreateTupleDescCopy(TupleDesc tupdesc)
{
	TupleDesc	desc = CreateTemplateTupleDesc(tupdesc->natts, tupdesc->tdhasoid);

	memcpy(desc->attrs, tupdesc->attrs, sizeof(FormData_vq_attribute) * tupdesc->natts);
	desc->tdtypeid = tupdesc->tdtypeid;
	desc->tdtypmod = tupdesc->tdtypmod;
	return desc;
}

void
FreeTupleDesc(TupleDesc tupdesc)
{
	pfree(tupdesc->attrs);
	pfree(tupdesc);
}

void
TupleDescInitEntry(TupleDesc desc, int attributeNumber, const char *attributeName,
				   Oid oidtypeid, int32 typmod, int attdim)
{
	Assert(attributeNumber >= 1 && attributeNumber <= desc->natts);
	FormData_vq_attribute *att = &desc->attrs[attributeNumber - 1];

	memset(att, 0, sizeof(*att));
	if (attributeName)
		strlcpy(att->attname, attributeName, NAMEDATALEN);
	att->atttypid = oidtypeid;
	att->atttypmod = typmod;
	att->attnum = static_cast<int16>(attributeNumber);
	att->attndims = static_cast<int16>(attdim);
	att->attcollation = get_typcollation(oidtypeid);
}

void
TupleDescInitEntryCollation(TupleDesc desc, int attributeNumber, Oid collationid)
{
	Assert(attributeNumber >= 1 && attributeNumber <= desc->natts);
	desc->attrs[attributeNumber - 1].attcollation = collationid;
}
