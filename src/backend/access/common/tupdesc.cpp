/*
 * tupdesc.cpp
 *	  Creating, copying, comparing, filling and freeing row descriptors, and
 *	  their reference counts.
 *
 * A template descriptor is one allocation: the descriptor, the array of
 * column-record pointers and the records themselves (each aligned to 8), so
 * freeing the descriptor frees them.  The constraint block and its strings
 * are separate allocations owned by the descriptor.
 */
#include "vortaq.h"

#include <cstring>

#include "access/tupdesc.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "nodes/value.h"
#include "parser/parse_type.h"
#include "port/vq_strings.h"
#include "utils/acl.h"
#include "utils/lsyscache_types.h"
#include "utils/resowner.h"

// Row descriptors start in one of two builders: one lays out the header, pointer array and records
// in a single block, and the other wraps an array the caller supplies. Both set the same defaults,
// and the copying and building functions start from the single-block form, then fill the records
// and, where needed, hang a separately allocated constraint block on it. Reference counting is
// opt-in: a count of -1 means uncounted, and a counted descriptor is freed when its last reference
// is dropped. Comparison looks at row identity, columns and constraints, leaving out the reference
// count and the type modifier.
static void
init_descriptor(TupleDesc desc, int natts, bool hasoid)
{
	desc->natts = natts;
	desc->constr = nullptr;
	desc->tdtypeid = type_oid::record;
	desc->tdtypmod = -1;
	desc->tdhasoid = hasoid;
	desc->tdrefcount = -1;
}

// The records are left uninitialised, so each must be filled, by TupleDescInitEntry or a
// whole-record copy, before it is read.
TupleDesc
CreateTemplateTupleDesc(int natts, bool hasoid)
{
	Assert(natts >= 0);

	// With 3 columns and 8-byte pointers the pointer array takes 24 bytes and the records start
	// right after it. With 0 columns the block is just the header and attrs stays null.
	Size		ptrsize = MAXALIGN(sizeof(AttributeRecord *) * natts);
	Size		attsize = MAXALIGN(sizeof(AttributeRecord));
	char	   *stg = static_cast<char *>(palloc(MAXALIGN(sizeof(TupleDescData)) + ptrsize + natts * attsize));
	TupleDesc	desc = reinterpret_cast<TupleDesc>(stg);

	stg += MAXALIGN(sizeof(TupleDescData));
	desc->attrs = natts > 0 ? reinterpret_cast<AttributeRecord **>(stg) : nullptr;
	stg += ptrsize;
	for (int i = 0; i < natts; i++)
	{
		desc->attrs[i] = reinterpret_cast<AttributeRecord *>(stg);
		stg += attsize;
	}
	init_descriptor(desc, natts, hasoid);
	return desc;
}

// The attrs array is borrowed, not copied: it must outlive the descriptor, and FreeTupleDesc
// releases neither it nor the records it points to.
TupleDesc
CreateTupleDesc(int natts, bool hasoid, AttributeRecord **attrs)
{
	Assert(natts >= 0);
	TupleDesc	desc = palloc_object<TupleDescData>();

	init_descriptor(desc, natts, hasoid);
	desc->attrs = natts > 0 ? attrs : nullptr;
	return desc;
}

/* A template with each record copied, and the row type's identity. */
static TupleDesc
copy_records(TupleDesc tupdesc)
{
	TupleDesc	desc = CreateTemplateTupleDesc(tupdesc->natts, tupdesc->tdhasoid);

	for (int i = 0; i < desc->natts; i++)
		memcpy(desc->attrs[i], tupdesc->attrs[i], sizeof(AttributeRecord));
	// The template came back marked as an anonymous record with modifier -1, so the source's
	// identity is put back here. The reference count stays at -1 even when the source is counted.
	desc->tdtypeid = tupdesc->tdtypeid;
	desc->tdtypmod = tupdesc->tdtypmod;
	return desc;
}

// The copy carries no constraint block, so the per-column flags that would refer to one are
// cleared too. Use CreateTupleDescCopyConstr to keep them.
TupleDesc
CreateTupleDescCopy(TupleDesc tupdesc)
{
	TupleDesc	desc = copy_records(tupdesc);

	for (int i = 0; i < desc->natts; i++)
	{
		desc->attrs[i]->attnotnull = false;
		desc->attrs[i]->atthasdef = false;
	}
	return desc;
}

// A null string stays null, because pstrdup needs a real string to measure.
static char *
copy_string(const char *s)
{
	return s ? pstrdup(s) : nullptr;
}

// Every string gets its own allocation, so source and copy can be freed independently by
// FreeTupleDesc.
TupleDesc
CreateTupleDescCopyConstr(TupleDesc tupdesc)
{
	TupleDesc	desc = copy_records(tupdesc);
	const TupleConstraints *constr = tupdesc->constr;

	if (constr == nullptr)
		return desc;

	// Zeroed memory leaves null arrays and zero counts for the kinds of constraint that are
	// absent, which is what FreeTupleDesc tests for.
	TupleConstraints *cpy = palloc0_object<TupleConstraints>();

	cpy->has_not_null = constr->has_not_null;
	if (constr->num_defval > 0)
	{
		cpy->defval = palloc_array<ColumnDefaultEntry>(constr->num_defval);
		for (int i = 0; i < constr->num_defval; i++)
		{
			cpy->defval[i].adnum = constr->defval[i].adnum;
			cpy->defval[i].adbin = copy_string(constr->defval[i].adbin);
		}
		cpy->num_defval = constr->num_defval;
	}
	if (constr->num_check > 0)
	{
		cpy->check = palloc_array<CheckConstraintEntry>(constr->num_check);
		for (int i = 0; i < constr->num_check; i++)
		{
			cpy->check[i].ccname = copy_string(constr->check[i].ccname);
			cpy->check[i].ccbin = copy_string(constr->check[i].ccbin);
			cpy->check[i].ccvalid = constr->check[i].ccvalid;
			cpy->check[i].ccnoinherit = constr->check[i].ccnoinherit;
		}
		cpy->num_check = constr->num_check;
	}
	desc->constr = cpy;
	return desc;
}

// Accepts an uncounted descriptor (-1) or one whose count has dropped to 0. The strings go before
// the arrays that point to them, and the descriptor goes last because its constraint pointer is
// needed first.
void
FreeTupleDesc(TupleDesc tupdesc)
{
	Assert(tupdesc->tdrefcount <= 0);

	TupleConstraints *constr = tupdesc->constr;

	if (constr != nullptr)
	{
		for (int i = 0; i < constr->num_defval; i++)
			if (constr->defval[i].adbin)
				pfree(constr->defval[i].adbin);
		if (constr->defval)
			pfree(constr->defval);
		for (int i = 0; i < constr->num_check; i++)
		{
			if (constr->check[i].ccname)
				pfree(constr->check[i].ccname);
			if (constr->check[i].ccbin)
				pfree(constr->check[i].ccbin);
		}
		if (constr->check)
			pfree(constr->check);
		pfree(constr);
	}
	pfree(tupdesc);
}

// Works on counted descriptors alone: a fresh one holds -1 and fails the assertion until its owner
// sets the count to 0 or more.
void
IncrTupleDescRefCount(TupleDesc tupdesc)
{
	Assert(tupdesc->tdrefcount >= 0);

	// Room in the resource owner is reserved first, since that step may fail. Once it succeeds,
	// the count and the owner's record change together.
	ResourceOwnerEnlargeTupleDescs(CurrentResourceOwner);
	tupdesc->tdrefcount++;
	ResourceOwnerRememberTupleDesc(CurrentResourceOwner, tupdesc);
}

// The current resource owner must be the one that remembered this reference. Dropping the last one
// frees the descriptor, so the caller must not touch it afterwards.
void
DecrTupleDescRefCount(TupleDesc tupdesc)
{
	Assert(tupdesc->tdrefcount > 0);

	ResourceOwnerForgetTupleDesc(CurrentResourceOwner, tupdesc);
	if (--tupdesc->tdrefcount == 0)
		FreeTupleDesc(tupdesc);
}

static bool
same_string(const char *a, const char *b)
{
	// Two nulls are equal and a null never equals a string, which also keeps nulls away from
	// strcmp.
	if (a == nullptr || b == nullptr)
		return a == b;
	return strcmp(a, b) == 0;
}

// attrelid, attnum and attcacheoff are left out, so columns of different tables can compare equal.
static bool
equal_records(const AttributeRecord *a, const AttributeRecord *b)
{
	return strcmp(a->attname, b->attname) == 0 && a->atttypid == b->atttypid &&
		a->attstattarget == b->attstattarget && a->attlen == b->attlen && a->attndims == b->attndims &&
		a->atttypmod == b->atttypmod && a->attbyval == b->attbyval && a->attstorage == b->attstorage &&
		a->attalign == b->attalign && a->attnotnull == b->attnotnull && a->atthasdef == b->atthasdef &&
		a->attisdropped == b->attisdropped && a->attislocal == b->attislocal &&
		a->attinhcount == b->attinhcount && a->attcollation == b->attcollation;
}

/* Equal constraint blocks: defaults matched by column, checks by name, in any order. */
static bool
equal_constraints(const TupleConstraints *c1, const TupleConstraints *c2)
{
	if (c1->has_not_null != c2->has_not_null || c1->num_defval != c2->num_defval ||
		c1->num_check != c2->num_check)
		return false;
	for (int i = 0; i < c1->num_defval; i++)
	{
		const ColumnDefaultEntry *d1 = &c1->defval[i];
		int			j;

		for (j = 0; j < c2->num_defval; j++)
			if (d1->adnum == c2->defval[j].adnum)
				break;
		// j reaches num_defval when no default for that column was found, and the test order then
		// avoids reading past the array.
		if (j >= c2->num_defval || !same_string(d1->adbin, c2->defval[j].adbin))
			return false;
	}
	// One direction is enough because the counts already match, provided check names are distinct
	// within a block.
	for (int i = 0; i < c1->num_check; i++)
	{
		const CheckConstraintEntry *k1 = &c1->check[i];
		bool		found = false;

		for (int j = 0; j < c2->num_check && !found; j++)
		{
			const CheckConstraintEntry *k2 = &c2->check[j];

			found = same_string(k1->ccname, k2->ccname) && same_string(k1->ccbin, k2->ccbin) &&
				k1->ccvalid == k2->ccvalid && k1->ccnoinherit == k2->ccnoinherit;
		}
		if (!found)
			return false;
	}
	return true;
}

bool
equalTupleDescs(TupleDesc tupdesc1, TupleDesc tupdesc2)
{
	if (tupdesc1->natts != tupdesc2->natts || tupdesc1->tdtypeid != tupdesc2->tdtypeid ||
		tupdesc1->tdhasoid != tupdesc2->tdhasoid)
		return false;
	for (int i = 0; i < tupdesc1->natts; i++)
		if (!equal_records(tupdesc1->attrs[i], tupdesc2->attrs[i]))
			return false;
	// If at least one side has no constraint block, the two are equal just when both have none.
	if (tupdesc1->constr == nullptr || tupdesc2->constr == nullptr)
		return tupdesc1->constr == tupdesc2->constr;
	return equal_constraints(tupdesc1->constr, tupdesc2->constr);
}

// Column numbers start at 1, so column 1 is attrs[0]. The type's physical properties are copied
// into the record, and its default collation is taken as well; a caller wanting another must call
// TupleDescInitEntryCollation afterwards.
void
TupleDescInitEntry(TupleDesc desc, int attributeNumber, const char *attributeName, Oid oidtypeid,
				   int32 typmod, int attdim)
{
	Assert(attributeNumber >= 1 && attributeNumber <= desc->natts);
	AttributeRecord *att = desc->attrs[attributeNumber - 1];

	att->attrelid = 0;
	// The whole name field is cleared so no stray bytes follow the terminator. A null name leaves
	// it empty, and a long one is cut to NAMEDATALEN - 1 bytes.
	memset(att->attname, 0, NAMEDATALEN);
	if (attributeName)
		strlcpy(att->attname, attributeName, NAMEDATALEN);
	att->attstattarget = -1;
	att->attcacheoff = -1;
	att->atttypmod = typmod;
	att->attnum = static_cast<int16>(attributeNumber);
	att->attndims = attdim;
	att->attnotnull = false;
	att->atthasdef = false;
	att->attisdropped = false;
	att->attislocal = true;
	att->attinhcount = 0;

	/* The row is read in place: nothing below looks up another type. */
	const FormData_vq_type *type = vq_type_row(oidtypeid);

	if (type == nullptr)
		elog(ERROR, "cache lookup failed for type %u", oidtypeid);
	att->atttypid = oidtypeid;
	att->attlen = type->typlen;
	att->attbyval = type->typbyval;
	att->attalign = type->typalign;
	att->attstorage = type->typstorage;
	att->attcollation = type->typcollation;
}

void
TupleDescInitEntryCollation(TupleDesc desc, int attributeNumber, Oid collationOid)
{
	Assert(attributeNumber >= 1 && attributeNumber <= desc->natts);
	desc->attrs[attributeNumber - 1]->attcollation = collationOid;
}

// Turns parsed column definitions into a descriptor, checking for each column that the current
// user may use its type. Defaults are not recorded here: atthasdef stays false, and a constraint
// block appears only if some column is NOT NULL.
TupleDesc
BuildDescForRelation(List *columnDefs)
{
	int			natts = list_length(columnDefs);
	TupleDesc	desc = CreateTemplateTupleDesc(natts, false);
	bool		has_not_null = false;
	int			attnum = 0;
	ListElement *l;

	foreach(l, columnDefs)
	{
		ColumnDef  *entry = static_cast<ColumnDef *>(lfirst(l));
		Oid			atttypid;
		int32		atttypmod;

		attnum++;
		typenameTypeIdAndMod(nullptr, entry->typeName, &atttypid, &atttypmod);

		AclResult	aclresult = vq_type_aclcheck(atttypid, GetUserId(), ACL_USAGE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error_type(aclresult, atttypid);

		Oid			attcollation = GetColumnDefCollation(nullptr, entry, atttypid);
		int			attdim = list_length(entry->typeName->arrayBounds);

		if (entry->typeName->setof)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_TABLE_DEFINITION),
					 errmsg("column \"%s\" cannot be declared SETOF", entry->colname)));

		TupleDescInitEntry(desc, attnum, entry->colname, atttypid, atttypmod, attdim);

		AttributeRecord *att = desc->attrs[attnum - 1];

		// This and the storage override must follow TupleDescInitEntry, which would otherwise
		// overwrite them with the type's defaults.
		TupleDescInitEntryCollation(desc, attnum, attcollation);
		if (entry->storage)
			att->attstorage = entry->storage;
		att->attnotnull = entry->is_not_null;
		has_not_null |= entry->is_not_null;
		att->attislocal = entry->is_local;
		att->attinhcount = entry->inhcount;
	}

	if (has_not_null)
	{
		TupleConstraints *constr = palloc0_object<TupleConstraints>();

		constr->has_not_null = true;
		desc->constr = constr;
	}
	return desc;
}

// The four lists run in parallel and must be equally long, because the loop follows the names and
// advances the other three without testing for their end.
TupleDesc
BuildDescFromLists(List *names, List *types, List *typmods, List *collations)
{
	int			natts = list_length(names);

	Assert(natts == list_length(types) && natts == list_length(typmods) &&
		   natts == list_length(collations));

	TupleDesc	desc = CreateTemplateTupleDesc(natts, false);
	ListElement *l1 = list_head(types);
	ListElement *l2 = list_head(typmods);
	ListElement *l3 = list_head(collations);
	int			attnum = 0;
	ListElement *l;

	foreach(l, names)
	{
		attnum++;
		TupleDescInitEntry(desc, attnum, strVal(lfirst(l)), lfirst_oid(l1), lfirst_int(l2), 0);
		TupleDescInitEntryCollation(desc, attnum, lfirst_oid(l3));
		l1 = lnext(l1);
		l2 = lnext(l2);
		l3 = lnext(l3);
	}
	return desc;
}
