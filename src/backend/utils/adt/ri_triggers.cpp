/*
 * ri_triggers.cpp
 *	  Foreign-key enforcement: the constraint information each key check
 *	  needs, the trigger functions on both tables of a foreign key, the
 *	  statements they run (generated once, prepared and kept per backend),
 *	  and the one-query check of existing rows when a key is added.
 *
 * Every statement is written with fully quoted names and explicit
 * OPERATOR(schema.op) forms so that neither the search path nor the names
 * themselves can change what it means, and it runs as the owner of the
 * table it reads or changes.
 */
#include "vortaq.h"

#include "commands/trigger.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/vq_collation.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_operator.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_oids.h"
#include "executor/execMain.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/vq_list.h"
#include "parser/parse_coerce.h"
#include "storage/bufmgr.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/hsearch.h"
#include "utils/inval.h"
#include "utils/lsyscache_ops.h"
#include "utils/lsyscache_rels.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"
#include "utils/tqual.h"

#include <cstdio>
#include <cstring>

namespace
{

// Upper bound on the columns of one key. It sizes the arrays in FkConstraintInfo and the parameter
// arrays, which hold twice as many entries because a cascaded update passes the new and the old
// key together. ri_LoadConstraintInfo rejects a constraint with more columns before it copies
// anything.
constexpr int RI_MAX_NUMKEYS = 32;

// Results of ri_NullCheck. A single-column key yields either ALL_NULL or NONE_NULL, since
// SOME_NULL needs at least two columns.
constexpr int RI_KEYS_ALL_NULL = 0;
constexpr int RI_KEYS_SOME_NULL = 1;
constexpr int RI_KEYS_NONE_NULL = 2;

// Match types as stored in confmatchtype. They differ in how a partly null referencing key is
// treated: FULL rejects it, SIMPLE lets it pass unchecked, and PARTIAL raises an error wherever it
// is met.
constexpr char FKCONSTR_MATCH_FULL = 'f';
constexpr char FKCONSTR_MATCH_PARTIAL = 'p';
constexpr char FKCONSTR_MATCH_SIMPLE = 's';

/* Query numbers of the generated statements. */
constexpr int32 RI_PLAN_CHECK_LOOKUPPK = 1;
// Looks in the referenced table for the key of an old referenced row, whereas query 1 looks there
// for the key of a referencing row.
constexpr int32 RI_PLAN_CHECK_LOOKUPPK_FROM_PK = 2;
// Queries up to this number read the referenced table and run as its owner; higher ones work on
// the referencing table. A new query must be numbered on the correct side of this limit.
constexpr int32 RI_PLAN_LAST_ON_PK = RI_PLAN_CHECK_LOOKUPPK_FROM_PK;
constexpr int32 RI_PLAN_CASCADE_DEL_DODELETE = 3;
constexpr int32 RI_PLAN_CASCADE_UPD_DOUPDATE = 4;
constexpr int32 RI_PLAN_RESTRICT_DEL_CHECKREF = 5;
constexpr int32 RI_PLAN_RESTRICT_UPD_CHECKREF = 6;
constexpr int32 RI_PLAN_SETNULL_DEL_DOUPDATE = 7;
constexpr int32 RI_PLAN_SETNULL_UPD_DOUPDATE = 8;
// ri_statement writes DEFAULT for the SET queries from this number up and NULL for the two below
// it, so the order of these four numbers matters.
constexpr int32 RI_PLAN_SETDEFAULT_DEL_DOUPDATE = 9;
constexpr int32 RI_PLAN_SETDEFAULT_UPD_DOUPDATE = 10;

constexpr int RI_TRIGTYPE_INSERT = 1;
constexpr int RI_TRIGTYPE_UPDATE = 2;
constexpr int RI_TRIGTYPE_DELETE = 3;

/* More valid entries than this and any invalidation clears them all. */
constexpr int RI_MAX_VALID_ENTRIES = 1000;

// Cached form of one foreign-key constraint. Entries are marked invalid rather than removed, so a
// pointer to one stays usable, but a later load of the same constraint overwrites the fields in
// place.
struct FkConstraintInfo
{
	Oid			constraint_id;	/* hash key: first */
	// True exactly while the entry is linked into the list at ri_valid_head. An entry whose load
	// failed halfway stays false and is loaded again on the next request.
	bool		valid;
	// Syscache hash of the constraint's row, compared with the hash that an invalidation callback
	// delivers.
	uint32		hash_value;
	NameData	conname;
	Oid			pk_relid;
	Oid			fk_relid;
	char		confupdtype;
	char		confdeltype;
	char		confmatchtype;
	// Number of leading elements in use in each of the arrays below; the loader ensures 1 to
	// RI_MAX_NUMKEYS. Element i of every array belongs to the same key column.
	int32		nkeys;
	int16		pk_attnums[RI_MAX_NUMKEYS];
	int16		fk_attnums[RI_MAX_NUMKEYS];
	// Equality operators by operand side: pf compares a referenced column (left) with a
	// referencing one (right), pp two referenced values, and ff two referencing values.
	Oid			pf_eq_oprs[RI_MAX_NUMKEYS];
	Oid			pp_eq_oprs[RI_MAX_NUMKEYS];
	Oid			ff_eq_oprs[RI_MAX_NUMKEYS];
	// Links of the list of valid entries, which lets an invalidation visit those without scanning
	// the whole hash table. Both are null while the entry is invalid.
	FkConstraintInfo *valid_prev;
	FkConstraintInfo *valid_next;
};

// Key of the plan cache. tag_hash works on the raw bytes, so a field added here must not introduce
// padding with undefined contents.
struct FkQueryKey
{
	Oid			constr_id;
	int32		query_number;
};

// A kept plan. The plan pointer may be null: ri_FetchPreparedPlan leaves the entry in place after
// dropping a stale plan, and ri_HashPreparedPlan fills it again.
struct FkQueryEntry
{
	FkQueryKey	key;
	SPIPlanPtr	plan;
};

// Key of the comparison cache. The value type is part of it because the same operator may need a
// different cast for each type of column it is applied to.
struct FkCompareKey
{
	Oid			eq_opr;
	Oid			value_type;
};

// Call information for comparing two values of one type with one operator, including the cast
// applied to both values first.
struct FkCompareEntry
{
	FkCompareKey key;
	bool		valid;
	FunctionLookupInfo eq_opr_finfo;
	// Its fn_oid is InvalidOid when the values can go to the operator as they are.
	FunctionLookupInfo cast_func_finfo;
};

// The three caches are created together by ri_InitHashTables on first use, so a null pointer in
// one of them means that none has been set up yet.
DynaHashTable *ri_constraint_cache = nullptr;
DynaHashTable *ri_query_cache = nullptr;
DynaHashTable *ri_compare_cache = nullptr;
FkConstraintInfo *ri_valid_head = nullptr;
int			ri_valid_count = 0;

/* ---------------- caches ---------------- */

void
unlink_valid(FkConstraintInfo *info)
{
	// An entry without a predecessor must be the head, so the head pointer moves instead. Calling
	// this for an entry that is not linked would therefore lose the list and miscount it.
	if (info->valid_prev != nullptr)
		info->valid_prev->valid_next = info->valid_next;
	else
		ri_valid_head = info->valid_next;
	if (info->valid_next != nullptr)
		info->valid_next->valid_prev = info->valid_prev;
	// Cleared links let ri_LoadConstraintInfo link the entry afresh when it is needed again.
	info->valid_prev = info->valid_next = nullptr;
	ri_valid_count--;
}

}								/* namespace */

// Marks cached constraints as outdated without freeing them, because a caller further up the stack
// may still hold a pointer to one. The next ri_LoadConstraintInfo for the constraint reads its
// catalog row again.
void
InvalidateConstraintCacheCallBack(Datum, int, uint32 hashvalue)
{
	// A hash value of 0 stands for every entry. A long list is also cleared whole: with 1001 valid
	// entries a single changed constraint empties it, which keeps repeated invalidations from
	// walking a long list each time.
	const bool	all = hashvalue == 0 || ri_valid_count > RI_MAX_VALID_ENTRIES;
	FkConstraintInfo *info = ri_valid_head;

	while (info != nullptr)
	{
		// Read before unlinking, since unlink_valid sets the links of the entry to null.
		FkConstraintInfo *next = info->valid_next;

		// Different constraints may share a hash value. Invalidating one too many merely costs a
		// reload.
		if (all || info->hash_value == hashvalue)
		{
			info->valid = false;
			unlink_valid(info);
		}
		info = next;
	}
}

namespace
{

void
ri_InitHashTables()
{
	DynaHashControl ctl{};

	// The key size covers just the constraint id, which is why constraint_id has to remain the
	// first field of the struct.
	ctl.key_size = sizeof(Oid);
	ctl.entry_size = sizeof(FkConstraintInfo);
	ctl.hash = oid_hash;
	// The caches live as long as the backend, so they must not be allocated in a context that is
	// reset per query or per transaction.
	ctl.context = TopMemoryContext;
	ri_constraint_cache = hash_create("RI constraint cache", 64, &ctl,
									  DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
	/* Constraint changes reach InvalidateConstraintCacheCallBack through the kept answers' table. */

	ctl = DynaHashControl{};
	ctl.key_size = sizeof(FkQueryKey);
	ctl.entry_size = sizeof(FkQueryEntry);
	ctl.hash = tag_hash;
	ctl.context = TopMemoryContext;
	ri_query_cache = hash_create("RI query cache", 256, &ctl,
								 DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);

	// The control struct is reset before each use so that no setting of the previous table carries
	// over.
	ctl = DynaHashControl{};
	ctl.key_size = sizeof(FkCompareKey);
	ctl.entry_size = sizeof(FkCompareEntry);
	ctl.hash = tag_hash;
	ctl.context = TopMemoryContext;
	ri_compare_cache = hash_create("RI compare cache", 256, &ctl,
								   DHC_ENTRY_SIZES | DHC_HASH_FUNCTION | DHC_MEMORY_CONTEXT);
}

/* A one-dimensional array column of the constraint row without nulls, of the element type and length. */
ArrayHeader *
constraint_array(HeapTuple tup, int16 attnum, Oid constrOid, const char *colname, Oid elemtype, int wantlen)
{
	// Starts as true so that a lookup that leaves it untouched is reported as null rather than
	// read.
	bool		isnull = true;
	const Datum d = SysCacheGetAttr(ConstraintByOid, tup, attnum, &isnull);

	if (isnull)
		elog(ERROR, "null %s for constraint %u", colname, constrOid);

	// The stored value may be compressed or out of line, so it is expanded before the header and
	// elements are read.
	auto *arr = reinterpret_cast<ArrayHeader *>(
		vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(d))));
	// A negative wantlen accepts any length. The callers pass the column count of conkey, so their
	// later memcpy of that many elements stays within the array.
	const bool	shape_ok = arr->dim_count == 1 && !ARR_HASNULL(arr) && arr->element_oid == elemtype &&
		(wantlen < 0 || ARR_DIMS(arr)[0] == wantlen);

	if (!shape_ok)
		elog(ERROR, "%s is not a 1-D %s array", colname, elemtype == type_oid::int2 ? "smallint" : "Oid");
	return arr;
}

// Returns the cached description of a constraint, reading its catalog row if there is no valid
// entry. The entry is marked valid and linked as the very last step, so an error in between leaves
// it invalid and outside the list.
FkConstraintInfo *
ri_LoadConstraintInfo(Oid constraintOid)
{
	if (ri_constraint_cache == nullptr)
		ri_InitHashTables();

	bool		found = false;
	auto	   *info = static_cast<FkConstraintInfo *>(
		hash_search(ri_constraint_cache, &constraintOid, HASH_ACTION_ENTER, &found));

	// Entering a new key fills in just the key itself; the remaining fields are undefined until
	// set here. The valid flag has to be cleared before any of the errors below can be raised.
	if (!found)
	{
		info->valid = false;
		info->valid_prev = info->valid_next = nullptr;
	}
	else if (info->valid)
		return info;

	HeapTuple	tup = SearchSysCache(ConstraintByOid, ObjectIdGetDatum(constraintOid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for constraint %u", constraintOid);
		__builtin_unreachable();
	}

	const auto *con = vq_row_fixed_part<FormData_vq_constraint>(tup);

	// The id comes from a trigger or a caller and may name another kind of constraint, whose
	// foreign-key columns would have no meaning here.
	if (con->contype != 'f')
		elog(ERROR, "constraint %u is not a foreign key constraint", constraintOid);

	info->hash_value = GetSysCacheHashValue(ConstraintByOid, ObjectIdGetDatum(constraintOid));
	memcpy(&info->conname, &con->conname, sizeof(NameData));
	info->pk_relid = con->confrelid;
	info->fk_relid = con->conrelid;
	info->confupdtype = con->confupdtype;
	info->confdeltype = con->confdeltype;
	info->confmatchtype = con->confmatchtype;

	// conkey is read separately from the other arrays because its length defines the number of key
	// columns, which the others are then required to match.
	bool		isnull = true;
	const Datum keyd = SysCacheGetAttr(ConstraintByOid, tup, Anum_vq_constraint_conkey, &isnull);

	if (isnull)
		elog(ERROR, "null conkey for constraint %u", constraintOid);

	auto *keys = reinterpret_cast<ArrayHeader *>(
		vq_detoast_datum(reinterpret_cast<struct varlena *>(DatumGetPointer(keyd))));

	if (keys->dim_count != 1 || ARR_HASNULL(keys) || keys->element_oid != type_oid::int2)
		elog(ERROR, "conkey is not a 1-D smallint array");

	const int	nkeys = ARR_DIMS(keys)[0];

	// The arrays in the entry have fixed room, so the count is checked before the first copy. A
	// two-column key gives nkeys = 2 and copies 4 bytes of attribute numbers.
	if (nkeys <= 0 || nkeys > RI_MAX_NUMKEYS)
		elog(ERROR, "foreign key constraint cannot have %d columns", nkeys);
	info->nkeys = nkeys;
	memcpy(info->fk_attnums, ARR_DATA_PTR(keys), nkeys * sizeof(int16));

	ArrayHeader *arr =
		constraint_array(tup, Anum_vq_constraint_confkey, constraintOid, "confkey", type_oid::int2, nkeys);

	memcpy(info->pk_attnums, ARR_DATA_PTR(arr), nkeys * sizeof(int16));
	arr = constraint_array(tup, Anum_vq_constraint_conpfeqop, constraintOid, "conpfeqop", type_oid::oid, nkeys);
	memcpy(info->pf_eq_oprs, ARR_DATA_PTR(arr), nkeys * sizeof(Oid));
	arr = constraint_array(tup, Anum_vq_constraint_conppeqop, constraintOid, "conppeqop", type_oid::oid, nkeys);
	memcpy(info->pp_eq_oprs, ARR_DATA_PTR(arr), nkeys * sizeof(Oid));
	arr = constraint_array(tup, Anum_vq_constraint_conffeqop, constraintOid, "conffeqop", type_oid::oid, nkeys);
	memcpy(info->ff_eq_oprs, ARR_DATA_PTR(arr), nkeys * sizeof(Oid));

	// Everything needed was copied into the entry above; con and the row it points into must not
	// be used after this.
	ReleaseSysCache(tup);

	// Pushes the entry onto the front of the valid list. It cannot be linked already, because a
	// valid entry returned early and unlink_valid took out an invalidated one.
	info->valid_prev = nullptr;
	info->valid_next = ri_valid_head;
	if (ri_valid_head != nullptr)
		ri_valid_head->valid_prev = info;
	ri_valid_head = info;
	ri_valid_count++;
	info->valid = true;
	return info;
}

/* ---------------- trigger calls ---------------- */

void
ri_CheckTrigger(const FunctionCallFrame *fcinfo, const char *funcname, int tgkind)
{
	// This comes first because fcinfo->context can be read as trigger data only when the trigger
	// manager made the call.
	if (!CalledAsTrigger(fcinfo))
		ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
						errmsg("function \"%s\" was not called by trigger manager", funcname)));

	const auto *trigdata = reinterpret_cast<const TriggerCallData *>(fcinfo->context);

	// A nonzero timing part means something other than AFTER. The checks need the row change to be
	// in place already, and they need a row to take the key from.
	if ((trigdata->event & TRIGGER_EVENT_TIMINGMASK) != 0 || (trigdata->event & TRIGGER_EVENT_ROW) == 0)
		ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
						errmsg("function \"%s\" must be fired AFTER ROW", funcname)));

	const uint32 op = trigdata->event & TRIGGER_EVENT_OPMASK;

	switch (tgkind)
	{
		case RI_TRIGTYPE_INSERT:
			if (op != TRIGGER_EVENT_INSERT)
				ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
								errmsg("function \"%s\" must be fired for INSERT", funcname)));
			break;
		case RI_TRIGTYPE_UPDATE:
			if (op != TRIGGER_EVENT_UPDATE)
				ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
								errmsg("function \"%s\" must be fired for UPDATE", funcname)));
			break;
		// Covers RI_TRIGTYPE_DELETE, the one remaining kind.
		default:
			if (op != TRIGGER_EVENT_DELETE)
				ereport(ERROR, (errcode(ERRCODE_E_R_I_E_TRIGGER_PROTOCOL_VIOLATED),
								errmsg("function \"%s\" must be fired for DELETE", funcname)));
			break;
	}
}

// Finds the constraint behind a trigger and verifies that both agree on the two tables. rel_is_pk
// tells which side trig_rel is on; it cannot be derived from the table, as both sides are the same
// table in a self-reference.
const FkConstraintInfo *
ri_FetchConstraintInfo(const TriggerEntry *trigger, Relation trig_rel, bool rel_is_pk)
{
	if (!OidIsValid(trigger->constraint))
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("no vq_constraint entry for trigger \"%s\" on table \"%s\"", trigger->name,
							   RelationGetRelationName(trig_rel)),
						errhint("Remove this referential integrity trigger and its mates, then do ALTER TABLE ADD CONSTRAINT.")));

	const FkConstraintInfo *info = ri_LoadConstraintInfo(trigger->constraint);
	// The trigger's constraint_relation is the table on the other side: the referencing table for
	// a trigger on the referenced one, and the reverse.
	const bool	matches = rel_is_pk
		? info->fk_relid == trigger->constraint_relation && info->pk_relid == RelationGetRelid(trig_rel)
		: info->fk_relid == RelationGetRelid(trig_rel) && info->pk_relid == trigger->constraint_relation;

	if (!matches)
		elog(ERROR, "wrong vq_constraint entry for trigger \"%s\" on table \"%s\"", trigger->name,
			 RelationGetRelationName(trig_rel));
	return info;
}

// Declared as not returning, so the switch cases that call it need no break and do not fall into
// the next case.
[[noreturn]] void
match_partial()
{
	ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED), errmsg("MATCH PARTIAL not yet implemented")));
	__builtin_unreachable();
}

[[noreturn]] void
unknown_match(char matchtype)
{
	elog(ERROR, "unrecognized confmatchtype: %d", static_cast<int>(matchtype));
	__builtin_unreachable();
}

// Classifies the key of a row by its nulls. For a two-column key, (1, 2) is NONE_NULL, (1, null)
// is SOME_NULL and (null, null) is ALL_NULL.
int
ri_NullCheck(HeapTuple tup, const FkConstraintInfo *info, bool rel_is_pk)
{
	const int16 *attnums = rel_is_pk ? info->pk_attnums : info->fk_attnums;
	bool		allnull = true;
	bool		nonenull = true;

	for (int i = 0; i < info->nkeys; i++)
	{
		if (heap_attisnull(tup, attnums[i]))
			nonenull = false;
		else
			allnull = false;
	}
	if (allnull)
		return RI_KEYS_ALL_NULL;
	return nonenull ? RI_KEYS_NONE_NULL : RI_KEYS_SOME_NULL;
}

// Looks up or builds the call information for an operator and a column type. A failure on the way
// leaves valid false, so the next call builds the entry again.
FkCompareEntry *
ri_HashCompareOp(Oid eq_opr, Oid value_type)
{
	if (ri_compare_cache == nullptr)
		ri_InitHashTables();

	FkCompareKey key{};

	key.eq_opr = eq_opr;
	key.value_type = value_type;

	bool		found = false;
	auto	   *entry = static_cast<FkCompareEntry *>(hash_search(ri_compare_cache, &key, HASH_ACTION_ENTER, &found));

	// Besides the key, a new entry holds undefined bytes, so the flag is cleared before it is
	// tested.
	if (!found)
		entry->valid = false;
	if (entry->valid)
		return entry;

	Oid			lefttype = InvalidOid;
	Oid			righttype = InvalidOid;
	Oid			castfunc = InvalidOid;

	// The entry outlives the current query, so whatever the lookup allocates has to live in
	// TopMemoryContext too.
	fmgr_info_cxt(get_opcode(eq_opr), &entry->eq_opr_finfo, TopMemoryContext);
	op_input_types(eq_opr, &lefttype, &righttype);
	if (value_type == lefttype)
		castfunc = InvalidOid;
	else
	{
		// Both values have the column's type, so a single cast to the operator's left input type
		// serves both. It has to be implicit.
		const VqCoercionPath path = find_coercion_pathway(lefttype, value_type, COERCION_IMPLICIT, &castfunc);

		if (path != VQ_PATH_FUNCTION && path != VQ_PATH_RELABEL)
		{
			// Without a usable pathway the types may still share a binary representation, in which
			// case the values pass unchanged. Otherwise the comparison is impossible and an error
			// is raised.
			if (!IsBinaryCoercible(value_type, lefttype))
				elog(ERROR, "no conversion function from %s to %s", format_type_be(value_type),
					 format_type_be(lefttype));
			castfunc = InvalidOid;
		}
		else if (path != VQ_PATH_FUNCTION)
			castfunc = InvalidOid;
	}
	if (OidIsValid(castfunc))
		fmgr_info_cxt(castfunc, &entry->cast_func_finfo, TopMemoryContext);
	else
		entry->cast_func_finfo.fn_oid = InvalidOid;
	entry->valid = true;
	return entry;
}

bool
ri_AttributesEqual(Oid eq_opr, Oid value_type, Datum oldvalue, Datum newvalue)
{
	FkCompareEntry *entry = ri_HashCompareOp(eq_opr, value_type);

	if (OidIsValid(entry->cast_func_finfo.fn_oid))
	{
		// Cast functions may take a type modifier and an explicit-cast flag after the value; -1
		// means no modifier and false marks the cast as implicit.
		oldvalue = FunctionCall3(&entry->cast_func_finfo, oldvalue, Int32GetDatum(-1), BoolGetDatum(false));
		newvalue = FunctionCall3(&entry->cast_func_finfo, newvalue, Int32GetDatum(-1), BoolGetDatum(false));
	}
	return DatumGetBool(FunctionCall2Coll(&entry->eq_opr_finfo, InvalidOid, oldvalue, newvalue));
}

/* Whether the two row versions have the same key; a null anywhere counts as a change. */
bool
fk_keys_equal(Relation rel, HeapTuple oldtup, HeapTuple newtup, const FkConstraintInfo *info, bool rel_is_pk)
{
	// The comparison uses the equality operators of the constraint, not the raw bytes, so values
	// that the operator treats as equal count as unchanged.
	TupleDesc	tupdesc = RelationGetDescr(rel);
	const int16 *attnums = rel_is_pk ? info->pk_attnums : info->fk_attnums;
	const Oid  *eq_oprs = rel_is_pk ? info->pp_eq_oprs : info->ff_eq_oprs;

	for (int i = 0; i < info->nkeys; i++)
	{
		bool		isnull = false;
		const Datum oldvalue = heap_getattr(oldtup, attnums[i], tupdesc, &isnull);

		if (isnull)
			return false;

		const Datum newvalue = heap_getattr(newtup, attnums[i], tupdesc, &isnull);

		if (isnull)
			return false;
		// Attribute numbers start at 1 while the descriptor array starts at 0, hence the
		// subtraction.
		if (!ri_AttributesEqual(eq_oprs[i], tupdesc->attrs[attnums[i] - 1]->atttypid, oldvalue, newvalue))
			return false;
	}
	return true;
}

/* ---------------- statement text ---------------- */

void
quoteOneName(StringInfo buf, const char *name)
{
	appendStringInfoChar(buf, '"');
	for (const char *p = name; *p != '\0'; p++)
	{
		// A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier
		// early.
		if (*p == '"')
			appendStringInfoChar(buf, '"');
		appendStringInfoChar(buf, *p);
	}
	appendStringInfoChar(buf, '"');
}

// Returns a quoted copy allocated in the current memory context, for use as a string argument of
// the formatting calls.
char *
quoted_name(const char *name)
{
	StringInfoData buf;

	initStringInfo(&buf);
	quoteOneName(&buf, name);
	return buf.data;
}

// Writes the schema together with the table, for example "s"."t", so the search path plays no part
// in finding it.
void
quoteRelationName(StringInfo buf, Relation rel)
{
	quoteOneName(buf, get_namespace_name(RelationGetNamespace(rel)));
	appendStringInfoChar(buf, '.');
	quoteOneName(buf, RelationGetRelationName(rel));
}

const char *
column_name(Relation rel, int16 attnum)
{
	return RelationGetDescr(rel)->attrs[attnum - 1]->attname;
}

Oid
column_type(Relation rel, int16 attnum)
{
	return RelationGetDescr(rel)->attrs[attnum - 1]->atttypid;
}

Oid
column_collation(Relation rel, int16 attnum)
{
	return RelationGetDescr(rel)->attrs[attnum - 1]->attcollation;
}

// Appends a cast such as ::s.int8 with the type's schema. quote_identifier adds quotes where the
// name needs them.
void
ri_add_cast_to(StringInfo buf, Oid typid)
{
	HeapTuple	tup = SearchSysCache(TypeByOid, ObjectIdGetDatum(typid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for type %u", typid);
		__builtin_unreachable();
	}

	const auto *typ = vq_row_fixed_part<FormData_vq_type>(tup);

	appendStringInfo(buf, "::%s.%s", quote_identifier(get_namespace_name(typ->typnamespace)),
					 quote_identifier(typ->typname.data));
	ReleaseSysCache(tup);
}

void
ri_GenerateQual(StringInfo buf, const char *sep, const char *leftop, Oid leftoptype, Oid opoid, const char *rightop,
				Oid rightoptype)
{
	HeapTuple	tup = SearchSysCache(OperatorByOid, ObjectIdGetDatum(opoid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for operator %u", opoid);
		__builtin_unreachable();
	}

	// The fields are copied out, the name by pstrdup, because op points into the cached row, which
	// is released before the text is built.
	const auto *op = vq_row_fixed_part<FormData_vq_operator>(tup);
	const Oid	oprleft = op->oprleft;
	const Oid	oprright = op->oprright;
	char	   *oprname = pstrdup(op->oprname.data);
	const Oid	oprnamespace = op->oprnamespace;

	ReleaseSysCache(tup);

	// The text begins with a space, so callers can append one condition after another. With sep
	// WHERE it gives, for instance, WHERE "id" OPERATOR(s.=) $1.
	appendStringInfo(buf, " %s %s", sep, leftop);
	// An operand whose type differs from the operator's input type gets an explicit cast, so the
	// parser does not have to choose one. An int4 column under an int8 operator becomes
	// "id"::s.int8.
	if (leftoptype != oprleft)
		ri_add_cast_to(buf, oprleft);
	appendStringInfo(buf, " OPERATOR(%s.", quote_identifier(get_namespace_name(oprnamespace)));
	// Operator names consist of symbols and are written bare; identifier quoting would be a syntax
	// error inside OPERATOR().
	appendStringInfoString(buf, oprname);
	appendStringInfo(buf, ") %s", rightop);
	if (rightoptype != oprright)
		ri_add_cast_to(buf, oprright);
}

void
ri_GenerateQualCollation(StringInfo buf, Oid collation)
{
	// Types without collations have no valid collation id, and a COLLATE clause on them would be
	// an error.
	if (!OidIsValid(collation))
		return;

	HeapTuple	tup = SearchSysCache(CollationByOid, ObjectIdGetDatum(collation));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for collation %u", collation);
		__builtin_unreachable();
	}

	const auto *coll = vq_row_fixed_part<FormData_vq_collation>(tup);

	appendStringInfoString(buf, " COLLATE ");
	quoteOneName(buf, get_namespace_name(coll->collnamespace));
	appendStringInfoChar(buf, '.');
	quoteOneName(buf, coll->collname.data);
	ReleaseSysCache(tup);
}

/* ---------------- plans ---------------- */

SPIPlanPtr
ri_FetchPreparedPlan(const FkQueryKey *key)
{
	if (ri_query_cache == nullptr)
		ri_InitHashTables();

	auto	   *entry = static_cast<FkQueryEntry *>(hash_search(ri_query_cache, key, HASH_ACTION_FIND, nullptr));

	if (entry == nullptr)
		return nullptr;

	SPIPlanPtr	plan = entry->plan;

	// An invalid plan is discarded instead of being replanned from its old text, since that text
	// contains table and column names that may have been changed. The caller then generates the
	// statement anew.
	if (plan != nullptr && SPI_plan_is_valid(plan))
		return plan;
	// Forgotten before it is freed, so that the cache does not point at a freed plan if the call
	// fails.
	entry->plan = nullptr;
	if (plan != nullptr)
		SPI_freeplan(plan);
	return nullptr;
}

void
ri_HashPreparedPlan(const FkQueryKey *key, SPIPlanPtr plan)
{
	if (ri_query_cache == nullptr)
		ri_InitHashTables();

	bool		found = false;
	auto	   *entry = static_cast<FkQueryEntry *>(hash_search(ri_query_cache, key, HASH_ACTION_ENTER, &found));

	// Replaces whatever the entry held. plan_for gets here after ri_FetchPreparedPlan found no
	// usable plan and freed any old one, so nothing is lost by overwriting.
	entry->plan = plan;
}

/* Runs as the owner of the queried table until destroyed, also when the run fails. */
class OwnerSwitch
{
  public:
	explicit OwnerSwitch(Relation query_rel)
	{
		// The current user and flags must be read before the switch, since restore() puts back
		// exactly these values.
		GetUserIdAndSecContext(&save_userid_, &save_sec_context_);
		// The flag is added to the existing ones rather than replacing them, so restrictions
		// already in force continue to apply.
		SetUserIdAndSecContext(RelationGetForm(query_rel)->relowner,
							   save_sec_context_ | SEC_LOCAL_USERID_CHANGE);
	}
	void restore() { SetUserIdAndSecContext(save_userid_, save_sec_context_); }

  private:
	Oid			save_userid_ = InvalidOid;
	int			save_sec_context_ = 0;
};

SPIPlanPtr
ri_PlanCheck(const char *querystr, int nargs, Oid *argtypes, const FkQueryKey *key, Relation fk_rel,
			 Relation pk_rel, bool cache_plan)
{
	// The statement is prepared as the owner of the table it reads or changes, the same choice
	// that ri_PerformCheck makes when running it.
	Relation	query_rel = key->query_number <= RI_PLAN_LAST_ON_PK ? pk_rel : fk_rel;
	OwnerSwitch owner(query_rel);
	SPIPlanPtr	plan = SPI_prepare(querystr, nargs, argtypes);

	if (plan == nullptr)
		elog(ERROR, "SPI_prepare returned %d for %s", SPI_result, querystr);
	owner.restore();

	if (cache_plan)
	{
		// A plan belongs to the current SPI connection and would vanish at SPI_finish. It has to
		// be kept before its pointer goes into the cache, which lasts longer.
		SPI_keepplan(plan);
		ri_HashPreparedPlan(key, plan);
	}
	return plan;
}

void
ri_ExtractValues(Relation rel, HeapTuple tup, const FkConstraintInfo *info, bool rel_is_pk, Datum *vals,
				 char *nulls)
{
	TupleDesc	tupdesc = RelationGetDescr(rel);
	const int16 *attnums = rel_is_pk ? info->pk_attnums : info->fk_attnums;

	for (int i = 0; i < info->nkeys; i++)
	{
		bool		isnull = false;

		vals[i] = heap_getattr(tup, attnums[i], tupdesc, &isnull);
		// SPI marks a null parameter with 'n' and a value with a space.
		nulls[i] = isnull ? 'n' : ' ';
	}
}

[[noreturn]] void
ri_ReportViolation(const FkConstraintInfo *info, Relation pk_rel, Relation fk_rel, HeapTuple violator,
				   TupleDesc tupdesc, int queryno, bool spi_err)
{
	// Used when the statement returned a different result code than expected, so it says nothing
	// about whether the key is valid.
	if (spi_err)
		ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
						errmsg("referential integrity query on \"%s\" from constraint \"%s\" on \"%s\" gave unexpected result",
							   RelationGetRelationName(pk_rel), info->conname.data,
							   RelationGetRelationName(fk_rel)),
						errhint("This is most likely due to a rule having rewritten the query.")));

	// In query 1 the offending row is the referencing one and its key is missing. In the other
	// queries it is the referenced row, whose key is still in use.
	const bool	onfk = queryno == RI_PLAN_CHECK_LOOKUPPK;
	const int16 *attnums = onfk ? info->fk_attnums : info->pk_attnums;
	Relation	rel = onfk ? fk_rel : pk_rel;

	// Callers that pass a row of the table itself leave the descriptor out. RI_Initial_Check
	// passes a query result row, which has its own layout.
	if (tupdesc == nullptr)
		tupdesc = RelationGetDescr(rel);

	bool		showkey = true;

	// The key values appear in the message if the user may read the whole table or, failing that,
	// each key column. A single unreadable column leaves out the entire key.
	if (vq_class_aclcheck(RelationGetRelid(rel), GetUserId(), ACL_SELECT) != ACLCHECK_OK)
		for (int i = 0; i < info->nkeys && showkey; i++)
			if (vq_attribute_aclcheck(RelationGetRelid(rel), attnums[i], GetUserId(), ACL_SELECT) != ACLCHECK_OK)
				showkey = false;

	StringInfoData names;
	StringInfoData values;

	initStringInfo(&names);
	initStringInfo(&values);
	if (showkey)
		for (int i = 0; i < info->nkeys; i++)
		{
			// Builds two parallel lists, so a key on (a, b) with values 1 and null is reported as
			// Key (a, b)=(1, null).
			const char *val = SPI_getvalue(violator, tupdesc, attnums[i]);

			if (i > 0)
			{
				appendStringInfoString(&names, ", ");
				appendStringInfoString(&values, ", ");
			}
			appendStringInfoString(&names, SPI_fname(tupdesc, attnums[i]));
			appendStringInfoString(&values, val != nullptr ? val : "null");
		}

	if (onfk)
		ereport(ERROR, (errcode(ERRCODE_FOREIGN_KEY_VIOLATION),
						errmsg("insert or update on table \"%s\" violates foreign key constraint \"%s\"",
							   RelationGetRelationName(fk_rel), info->conname.data),
						showkey ? errdetail("Key (%s)=(%s) is not present in table \"%s\".", names.data, values.data,
											RelationGetRelationName(pk_rel))
						: errdetail("Key is not present in table \"%s\".", RelationGetRelationName(pk_rel)),
						errtableconstraint(fk_rel, info->conname.data)));
	ereport(ERROR, (errcode(ERRCODE_FOREIGN_KEY_VIOLATION),
					errmsg("update or delete on table \"%s\" violates foreign key constraint \"%s\" on table \"%s\"",
						   RelationGetRelationName(pk_rel), info->conname.data, RelationGetRelationName(fk_rel)),
					showkey ? errdetail("Key (%s)=(%s) is still referenced from table \"%s\".", names.data,
										values.data, RelationGetRelationName(fk_rel))
					: errdetail("Key is still referenced from table \"%s\".", RelationGetRelationName(fk_rel)),
					errtableconstraint(fk_rel, info->conname.data)));
	__builtin_unreachable();
}

bool
ri_PerformCheck(const FkConstraintInfo *info, const FkQueryKey *qkey, SPIPlanPtr plan, Relation fk_rel,
				Relation pk_rel, HeapTuple old_tuple, HeapTuple new_tuple, bool detectNewRows, int expect_OK)
{
	// Chooses the table whose owner runs the statement, which is not always the table the key
	// values come from: query 1 reads the referenced table with values of a referencing row.
	const bool	on_pk = qkey->query_number <= RI_PLAN_LAST_ON_PK;
	Relation	query_rel = on_pk ? pk_rel : fk_rel;
	// Decided by the query, not by the relations: a table may reference itself.
	const bool	source_is_pk = qkey->query_number != RI_PLAN_CHECK_LOOKUPPK;
	Relation	source_rel = source_is_pk ? pk_rel : fk_rel;
	Datum		vals[RI_MAX_NUMKEYS * 2];
	char		nulls[RI_MAX_NUMKEYS * 2 + 1];

	// With both rows given, the new key fills $1..$n and the old key $n+1..$2n, the layout of the
	// cascaded update. For n = 2 the old key is $3 and $4. With one row, its key is $1..$n.
	if (new_tuple != nullptr)
	{
		ri_ExtractValues(source_rel, new_tuple, info, source_is_pk, vals, nulls);
		if (old_tuple != nullptr)
			ri_ExtractValues(source_rel, old_tuple, info, source_is_pk, vals + info->nkeys, nulls + info->nkeys);
	}
	else
		ri_ExtractValues(source_rel, old_tuple, info, source_is_pk, vals, nulls);

	Snapshot	test_snapshot = nullptr;
	Snapshot	crosscheck_snapshot = nullptr;

	// At these isolation levels the transaction's own snapshot is fixed and would miss rows
	// committed since. The statement therefore runs on the latest snapshot, and the transaction's
	// snapshot goes along for cross-checking.
	if (XactIsoLevel >= 2 && detectNewRows)
	{
		// Makes the changes of the current command visible to the snapshot taken next.
		CommandCounterIncrement();
		test_snapshot = GetLatestSnapshot();
		crosscheck_snapshot = GetTransactionSnapshot();
	}

	// A lookup needs to know just whether a row exists, so one is enough. For updates and deletes
	// 0 means no limit, as all referencing rows have to be changed.
	const int32 limit = expect_OK == SPI_OK_SELECT ? 1 : 0;
	OwnerSwitch owner(query_rel);
	const int	spi_result = SPI_execute_snapshot(plan, vals, nulls, test_snapshot, crosscheck_snapshot, false,
												  false, limit);

	owner.restore();

	if (spi_result < 0)
		elog(ERROR, "SPI_execute_snapshot returned %d", spi_result);

	// A negative expect_OK would skip this test. A differing code can arise when a rule turns the
	// statement into another kind.
	if (expect_OK >= 0 && spi_result != expect_OK)
		ri_ReportViolation(info, pk_rel, fk_rel, new_tuple != nullptr ? new_tuple : old_tuple, nullptr,
						   qkey->query_number, true);

	// Query 1 fails when it finds nothing, the RESTRICT queries when they find something. No rows
	// in query 1 gives true == true, and one row in query 5 gives false == false; both are
	// violations. Query 2 is left out because either result is a plain answer for its caller.
	if (qkey->query_number != RI_PLAN_CHECK_LOOKUPPK_FROM_PK && expect_OK == SPI_OK_SELECT &&
		(SPI_processed == 0) == (qkey->query_number == RI_PLAN_CHECK_LOOKUPPK))
		ri_ReportViolation(info, pk_rel, fk_rel, new_tuple != nullptr ? new_tuple : old_tuple, nullptr,
						   qkey->query_number, false);

	return SPI_processed != 0;
}

void
connect_spi()
{
	if (SPI_connect() != SPI_OK_CONNECT)
		elog(ERROR, "SPI_connect failed");
}

void
finish_spi()
{
	if (SPI_finish() != SPI_OK_FINISH)
		elog(ERROR, "SPI_finish failed");
}

// Declared ahead because plan_for needs it, while its definition follows further down next to the
// text helpers it uses.
int			ri_statement(int32 queryno, const FkConstraintInfo *info, Relation fk_rel, Relation pk_rel,
							 StringInfo query, Oid *argtypes);

/* The statement of a key, built and prepared when it is not kept yet. */
SPIPlanPtr
plan_for(const FkQueryKey &key, const FkConstraintInfo *info, Relation fk_rel, Relation pk_rel)
{
	SPIPlanPtr	plan = ri_FetchPreparedPlan(&key);

	if (plan == nullptr)
	{
		// Neither the text nor the type array is needed once the plan exists; later calls in this
		// backend take the plan from the cache.
		StringInfoData query;
		Oid			argtypes[RI_MAX_NUMKEYS * 2];

		initStringInfo(&query);

		// The returned count tells how many elements of argtypes were filled: n or, for the
		// cascaded update, 2n.
		const int	nargs = ri_statement(key.query_number, info, fk_rel, pk_rel, &query, argtypes);

		plan = ri_PlanCheck(query.data, nargs, argtypes, &key, fk_rel, pk_rel, true);
	}
	return plan;
}

char *
param_name(int n)
{
	char		buf[16];

	// Sixteen bytes hold the dollar sign and any int. The result is copied because buf ends with
	// the function.
	snprintf(buf, sizeof buf, "$%d", n);
	return pstrdup(buf);
}

/*
 * The lookup of a referenced row by key, locking what it finds: the
 * parameters are the key columns (param_attnums) of param_rel.
 */
int
append_pk_lookup(StringInfo query, const FkConstraintInfo *info, Relation pk_rel, Relation param_rel,
				 const int16 *param_attnums, const Oid *eq_oprs, Oid *argtypes)
{
	// ONLY leaves out inheritance children. A two-column key yields SELECT 1 FROM ONLY "s"."p" x
	// WHERE "a" OPERATOR(s.=) $1 AND "b" OPERATOR(s.=) $2 FOR KEY SHARE OF x.
	appendStringInfoString(query, "SELECT 1 FROM ONLY ");
	quoteRelationName(query, pk_rel);
	appendStringInfoString(query, " x");
	for (int i = 0; i < info->nkeys; i++)
	{
		const Oid	pk_type = column_type(pk_rel, info->pk_attnums[i]);
		const Oid	param_type = column_type(param_rel, param_attnums[i]);

		// The referenced column is on the left, the side on which both the pf and the pp operators
		// expect it.
		ri_GenerateQual(query, i == 0 ? "WHERE" : "AND", quoted_name(column_name(pk_rel, info->pk_attnums[i])),
						pk_type, eq_oprs[i], param_name(i + 1), param_type);
		argtypes[i] = param_type;
	}
	// The lock keeps the found row from being deleted or having its key changed until this
	// transaction ends. Without it, the reference could become dangling right after the check.
	appendStringInfoString(query, " FOR KEY SHARE OF x");
	return info->nkeys;
}

/* ---------------- referencing side ---------------- */

Datum
RI_FKey_check(TriggerCallData *trigdata)
{
	const FkConstraintInfo *info = ri_FetchConstraintInfo(trigdata->trigger, trigdata->relation, false);
	const bool	is_update = (trigdata->event & TRIGGER_EVENT_OPMASK) == TRIGGER_EVENT_UPDATE;
	// For an update the trigger tuple is the old version, and the key to check is in new_tuple.
	HeapTuple	new_row = is_update ? trigdata->new_tuple : trigdata->trigger_tuple;
	const Buffer buffer = is_update ? trigdata->new_buffer : trigdata->trigger_buffer;

	// A row deleted or updated again since its event was queued: the newer version has its own event.
	if (buffer != InvalidBuffer)
	{
		// The visibility test reads the row header on the shared page and needs the buffer locked
		// while it does.
		LockBuffer(buffer, BUFFER_LOCK_SHARE);

		const bool	live = HeapTupleSatisfiesSelf(new_row->t_data, SnapshotSelf, buffer);

		LockBuffer(buffer, BUFFER_LOCK_UNLOCK);
		if (!live)
			return PointerGetDatum(nullptr);
	}

	Relation	fk_rel = trigdata->relation;
	// Taken before the key is examined, so each path that returns normally from here on has to
	// close the table.
	Relation	pk_rel = heap_open(info->pk_relid, RowShareLock);

	if (info->confmatchtype == FKCONSTR_MATCH_PARTIAL)
		match_partial();

	switch (ri_NullCheck(new_row, info, false))
	{
		// A key that is entirely null references nothing and passes under both MATCH FULL and
		// MATCH SIMPLE.
		case RI_KEYS_ALL_NULL:
			relation_close(pk_rel, RowShareLock);
			return PointerGetDatum(nullptr);
		case RI_KEYS_SOME_NULL:
			switch (info->confmatchtype)
			{
				case FKCONSTR_MATCH_FULL:
					ereport(ERROR, (errcode(ERRCODE_FOREIGN_KEY_VIOLATION),
									errmsg("insert or update on table \"%s\" violates foreign key constraint \"%s\"",
										   RelationGetRelationName(fk_rel), info->conname.data),
									errdetail("MATCH FULL does not allow mixing of null and nonnull key values."),
									errtableconstraint(fk_rel, info->conname.data)));
					break;
				// Under MATCH SIMPLE one null is enough to exempt the row, so (1, null) passes
				// even if no referenced row has 1 in that column.
				case FKCONSTR_MATCH_SIMPLE:
					relation_close(pk_rel, RowShareLock);
					return PointerGetDatum(nullptr);
				case FKCONSTR_MATCH_PARTIAL:
					match_partial();
				default:
					unknown_match(info->confmatchtype);
			}
			break;
		default:
			break;
	}

	connect_spi();

	const FkQueryKey key = {info->constraint_id, RI_PLAN_CHECK_LOOKUPPK};
	SPIPlanPtr	plan = plan_for(key, info, fk_rel, pk_rel);

	// Raises the violation itself when no referenced row is found, so its return value is not
	// needed. The row is passed as the new one, which supplies $1..$n.
	ri_PerformCheck(info, &key, plan, fk_rel, pk_rel, nullptr, new_row, false, SPI_OK_SELECT);
	finish_spi();
	relation_close(pk_rel, RowShareLock);
	return PointerGetDatum(nullptr);
}

/* Whether another referenced row now carries the old row's key. */
bool
ri_Check_Pk_Match(Relation pk_rel, Relation fk_rel, HeapTuple old_row, const FkConstraintInfo *info)
{
	connect_spi();

	const FkQueryKey key = {info->constraint_id, RI_PLAN_CHECK_LOOKUPPK_FROM_PK};
	SPIPlanPtr	plan = plan_for(key, info, fk_rel, pk_rel);
	// Passing the old referenced row makes its key the parameters. New rows are to be detected,
	// because the replacement may have been stored after the transaction's snapshot was taken.
	const bool	found = ri_PerformCheck(info, &key, plan, fk_rel, pk_rel, old_row, nullptr, true, SPI_OK_SELECT);

	finish_spi();
	return found;
}

/* ---------------- referenced side ---------------- */

/*
 * The common opening of the actions: the constraint, the referencing table
 * opened with lockmode, and whether there is anything to do (a key with a
 * null cannot be referenced; an update that keeps the key changes nothing).
 */
struct ActionStart
{
	const FkConstraintInfo *info;
	Relation	fk_rel;
	Relation	pk_rel;
	HeapTuple	old_row;
	HeapTuple	new_row;
};

// On true the caller owns start.fk_rel and must close it with the same lock mode. On false it has
// been closed already and the caller simply returns.
bool
action_opening(FunctionCallFrame *fcinfo, const char *funcname, int tgkind, LOCKMODE lockmode, ActionStart &start)
{
	ri_CheckTrigger(fcinfo, funcname, tgkind);

	auto	   *trigdata = reinterpret_cast<TriggerCallData *>(fcinfo->context);

	start.info = ri_FetchConstraintInfo(trigdata->trigger, trigdata->relation, true);
	start.pk_rel = trigdata->relation;
	start.old_row = trigdata->trigger_tuple;
	// Null for a delete, which later skips the comparison of the two keys.
	start.new_row = tgkind == RI_TRIGTYPE_UPDATE ? trigdata->new_tuple : nullptr;
	start.fk_rel = heap_open(start.info->fk_relid, lockmode);

	switch (start.info->confmatchtype)
	{
		case FKCONSTR_MATCH_SIMPLE:
		case FKCONSTR_MATCH_FULL:
			break;
		case FKCONSTR_MATCH_PARTIAL:
			match_partial();
		default:
			unknown_match(start.info->confmatchtype);
	}

	// The null test comes first. It ensures that the old key is complete, so a difference found by
	// fk_keys_equal is a real change or a null in the new row.
	if (ri_NullCheck(start.old_row, start.info, true) != RI_KEYS_NONE_NULL ||
		(start.new_row != nullptr && fk_keys_equal(start.pk_rel, start.old_row, start.new_row, start.info, true)))
	{
		relation_close(start.fk_rel, lockmode);
		return false;
	}
	return true;
}

/* One qualification per key column: $first+i against the referencing column. */
void
append_fk_quals(StringInfo query, const FkConstraintInfo *info, Relation fk_rel, Relation pk_rel, int first,
				Oid *argtypes)
{
	for (int i = 0; i < info->nkeys; i++)
	{
		const Oid	pk_type = column_type(pk_rel, info->pk_attnums[i]);
		const Oid	fk_type = column_type(fk_rel, info->fk_attnums[i]);

		// The parameter holds the referenced value and stands on the left, as the pf operators
		// require; the referencing column is on the right.
		ri_GenerateQual(query, i == 0 ? "WHERE" : "AND", param_name(first + i), pk_type, info->pf_eq_oprs[i],
						quoted_name(column_name(fk_rel, info->fk_attnums[i])), fk_type);
		// Parameter numbers start at 1 and the array at 0. With first = 3 and two columns, $3 and
		// $4 get their types in argtypes[2] and argtypes[3].
		argtypes[first - 1 + i] = pk_type;
	}
}

/*
 * "UPDATE ONLY <referencing table> SET" and one assignment per key column:
 * the value is value, or $first+i when value is null.
 */
void
append_fk_assignments(StringInfo query, const FkConstraintInfo *info, Relation fk_rel, const char *value,
					  int first)
{
	appendStringInfoString(query, "UPDATE ONLY ");
	quoteRelationName(query, fk_rel);
	appendStringInfoString(query, " SET");
	for (int i = 0; i < info->nkeys; i++)
	{
		// The first column gets no leading comma, giving for example SET "a" = $1, "b" = $2, or
		// SET "a" = NULL, "b" = NULL when a value is passed.
		const char *column = quoted_name(column_name(fk_rel, info->fk_attnums[i]));

		if (value != nullptr)
			appendStringInfo(query, "%s %s = %s", i == 0 ? "" : ",", column, value);
		else
			appendStringInfo(query, "%s %s = $%d", i == 0 ? "" : ",", column, first + i);
	}
}

/*
 * The text of the statement of a query number for the constraint, and its
 * parameter types; returns the parameter count.
 */
int
ri_statement(int32 queryno, const FkConstraintInfo *info, Relation fk_rel, Relation pk_rel, StringInfo query,
			 Oid *argtypes)
{
	const int	n = info->nkeys;

	switch (queryno)
	{
		case RI_PLAN_CHECK_LOOKUPPK:
			return append_pk_lookup(query, info, pk_rel, fk_rel, info->fk_attnums, info->pf_eq_oprs, argtypes);
		case RI_PLAN_CHECK_LOOKUPPK_FROM_PK:
			return append_pk_lookup(query, info, pk_rel, pk_rel, info->pk_attnums, info->pp_eq_oprs, argtypes);
		case RI_PLAN_CASCADE_DEL_DODELETE:
			appendStringInfoString(query, "DELETE FROM ONLY ");
			quoteRelationName(query, fk_rel);
			append_fk_quals(query, info, fk_rel, pk_rel, 1, argtypes);
			return n;
		// The SET clause uses $1..$n for the new key and WHERE uses $n+1..$2n for the old one. The
		// assignments do not record parameter types, so the loop does that before the conditions
		// add theirs.
		case RI_PLAN_CASCADE_UPD_DOUPDATE:
			append_fk_assignments(query, info, fk_rel, nullptr, 1);
			for (int i = 0; i < n; i++)
				argtypes[i] = column_type(pk_rel, info->pk_attnums[i]);
			append_fk_quals(query, info, fk_rel, pk_rel, n + 1, argtypes);
			return 2 * n;
		// Deletes and updates share this text but keep separate query numbers, so each has its own
		// cached plan.
		case RI_PLAN_RESTRICT_DEL_CHECKREF:
		case RI_PLAN_RESTRICT_UPD_CHECKREF:
			appendStringInfoString(query, "SELECT 1 FROM ONLY ");
			quoteRelationName(query, fk_rel);
			appendStringInfoString(query, " x");
			append_fk_quals(query, info, fk_rel, pk_rel, 1, argtypes);
			appendStringInfoString(query, " FOR KEY SHARE OF x");
			return n;
		case RI_PLAN_SETNULL_DEL_DOUPDATE:
		case RI_PLAN_SETNULL_UPD_DOUPDATE:
		case RI_PLAN_SETDEFAULT_DEL_DOUPDATE:
		case RI_PLAN_SETDEFAULT_UPD_DOUPDATE:
			append_fk_assignments(query, info, fk_rel, queryno >= RI_PLAN_SETDEFAULT_DEL_DOUPDATE ? "DEFAULT" : "NULL",
								  1);
			append_fk_quals(query, info, fk_rel, pk_rel, 1, argtypes);
			return n;
		default:
			break;
	}
	elog(ERROR, "unrecognized referential integrity query number %d", queryno);
	__builtin_unreachable();
}

/* RESTRICT and NO ACTION: a referencing row that still carries the old key fails the statement. */
Datum
ri_restrict(FunctionCallFrame *fcinfo, const char *funcname, int tgkind, bool no_action)
{
	ActionStart s{};

	// RowShareLock suffices because the referencing rows are locked but not changed.
	if (!action_opening(fcinfo, funcname, tgkind, RowShareLock, s))
		return PointerGetDatum(nullptr);

	// This test is all that separates NO ACTION from RESTRICT. If key 5 was removed but another
	// row now has key 5, the references to 5 still hold and NO ACTION accepts the change.
	if (no_action && ri_Check_Pk_Match(s.pk_rel, s.fk_rel, s.old_row, s.info))
	{
		relation_close(s.fk_rel, RowShareLock);
		return PointerGetDatum(nullptr);
	}

	connect_spi();

	const FkQueryKey key = {s.info->constraint_id,
		tgkind == RI_TRIGTYPE_DELETE ? RI_PLAN_RESTRICT_DEL_CHECKREF : RI_PLAN_RESTRICT_UPD_CHECKREF};
	SPIPlanPtr	plan = plan_for(key, s.info, s.fk_rel, s.pk_rel);

	// A referencing row that is found here raises the violation inside the call, so returning
	// means that none exists.
	ri_PerformCheck(s.info, &key, plan, s.fk_rel, s.pk_rel, s.old_row, nullptr, true, SPI_OK_SELECT);
	finish_spi();
	relation_close(s.fk_rel, RowShareLock);
	return PointerGetDatum(nullptr);
}

/* SET NULL and SET DEFAULT: the referencing rows of the old key get the new values. */
Datum
ri_set(FunctionCallFrame *fcinfo, const char *funcname, int tgkind, bool to_default)
{
	ActionStart s{};

	// A stronger lock than in ri_restrict, since the referencing table is about to be updated.
	if (!action_opening(fcinfo, funcname, tgkind, RowExclusiveLock, s))
		return PointerGetDatum(nullptr);

	connect_spi();

	const int32 queryno = to_default
		? (tgkind == RI_TRIGTYPE_DELETE ? RI_PLAN_SETDEFAULT_DEL_DOUPDATE : RI_PLAN_SETDEFAULT_UPD_DOUPDATE)
		: (tgkind == RI_TRIGTYPE_DELETE ? RI_PLAN_SETNULL_DEL_DOUPDATE : RI_PLAN_SETNULL_UPD_DOUPDATE);
	const FkQueryKey key = {s.info->constraint_id, queryno};
	SPIPlanPtr	plan = plan_for(key, s.info, s.fk_rel, s.pk_rel);

	// The old key selects the rows; the new values are written in the statement text itself. It is
	// fine if no row matches, as the row count is not tested for updates.
	ri_PerformCheck(s.info, &key, plan, s.fk_rel, s.pk_rel, s.old_row, nullptr, true, SPI_OK_UPDATE);
	finish_spi();
	relation_close(s.fk_rel, RowExclusiveLock);

	// A default equal to the removed key is still a reference to it.
	if (to_default)
		return ri_restrict(fcinfo, tgkind == RI_TRIGTYPE_DELETE ? "RI_FKey_noaction_del" : "RI_FKey_noaction_upd",
						   tgkind, true);
	// SET NULL needs no second check, because a key that contains a null does not reference
	// anything.
	return PointerGetDatum(nullptr);
}

}							// namespace

/* ---------------- SQL-callable trigger functions ---------------- */

Datum
RI_FKey_check_ins(VQ_FUNCTION_ARGS)
{
	// Must precede the cast in the next line, as the context is trigger data only after this check
	// has passed.
	ri_CheckTrigger(fcinfo, "RI_FKey_check_ins", RI_TRIGTYPE_INSERT);
	return RI_FKey_check(reinterpret_cast<TriggerCallData *>(fcinfo->context));
}

Datum
RI_FKey_check_upd(VQ_FUNCTION_ARGS)
{
	ri_CheckTrigger(fcinfo, "RI_FKey_check_upd", RI_TRIGTYPE_UPDATE);
	return RI_FKey_check(reinterpret_cast<TriggerCallData *>(fcinfo->context));
}

Datum
RI_FKey_noaction_del(VQ_FUNCTION_ARGS)
{
	// The last argument lets the old key be taken over by another referenced row; the restrict
	// variants pass false and reject the change even then.
	return ri_restrict(fcinfo, "RI_FKey_noaction_del", RI_TRIGTYPE_DELETE, true);
}

Datum
RI_FKey_restrict_del(VQ_FUNCTION_ARGS)
{
	return ri_restrict(fcinfo, "RI_FKey_restrict_del", RI_TRIGTYPE_DELETE, false);
}

Datum
RI_FKey_noaction_upd(VQ_FUNCTION_ARGS)
{
	return ri_restrict(fcinfo, "RI_FKey_noaction_upd", RI_TRIGTYPE_UPDATE, true);
}

Datum
RI_FKey_restrict_upd(VQ_FUNCTION_ARGS)
{
	return ri_restrict(fcinfo, "RI_FKey_restrict_upd", RI_TRIGTYPE_UPDATE, false);
}

Datum
RI_FKey_cascade_del(VQ_FUNCTION_ARGS)
{
	ActionStart s{};

	if (!action_opening(fcinfo, "RI_FKey_cascade_del", RI_TRIGTYPE_DELETE, RowExclusiveLock, s))
		return PointerGetDatum(nullptr);

	connect_spi();

	const FkQueryKey key = {s.info->constraint_id, RI_PLAN_CASCADE_DEL_DODELETE};
	SPIPlanPtr	plan = plan_for(key, s.info, s.fk_rel, s.pk_rel);

	// Deletes every referencing row that carries the old key. Expecting SPI_OK_DELETE means no row
	// limit, and finding no rows is not an error.
	ri_PerformCheck(s.info, &key, plan, s.fk_rel, s.pk_rel, s.old_row, nullptr, true, SPI_OK_DELETE);
	finish_spi();
	relation_close(s.fk_rel, RowExclusiveLock);
	return PointerGetDatum(nullptr);
}

Datum
RI_FKey_cascade_upd(VQ_FUNCTION_ARGS)
{
	ActionStart s{};

	if (!action_opening(fcinfo, "RI_FKey_cascade_upd", RI_TRIGTYPE_UPDATE, RowExclusiveLock, s))
		return PointerGetDatum(nullptr);

	connect_spi();

	const FkQueryKey key = {s.info->constraint_id, RI_PLAN_CASCADE_UPD_DOUPDATE};
	SPIPlanPtr	plan = plan_for(key, s.info, s.fk_rel, s.pk_rel);

	// The one action that passes both rows: the new key is assigned and the old key selects the
	// rows to change.
	ri_PerformCheck(s.info, &key, plan, s.fk_rel, s.pk_rel, s.old_row, s.new_row, true, SPI_OK_UPDATE);
	finish_spi();
	relation_close(s.fk_rel, RowExclusiveLock);
	return PointerGetDatum(nullptr);
}

Datum
RI_FKey_setnull_del(VQ_FUNCTION_ARGS)
{
	return ri_set(fcinfo, "RI_FKey_setnull_del", RI_TRIGTYPE_DELETE, false);
}

Datum
RI_FKey_setnull_upd(VQ_FUNCTION_ARGS)
{
	return ri_set(fcinfo, "RI_FKey_setnull_upd", RI_TRIGTYPE_UPDATE, false);
}

Datum
RI_FKey_setdefault_del(VQ_FUNCTION_ARGS)
{
	return ri_set(fcinfo, "RI_FKey_setdefault_del", RI_TRIGTYPE_DELETE, true);
}

Datum
RI_FKey_setdefault_upd(VQ_FUNCTION_ARGS)
{
	return ri_set(fcinfo, "RI_FKey_setdefault_upd", RI_TRIGTYPE_UPDATE, true);
}

/* ---------------- what the trigger queue asks ---------------- */

char *
RI_StatementText(Oid constraintOid, int32 queryno)
{
	const FkConstraintInfo *info = ri_LoadConstraintInfo(constraintOid);
	// Only names and column types are read here, so the weakest lock is enough.
	Relation	fk_rel = heap_open(info->fk_relid, AccessShareLock);
	Relation	pk_rel = heap_open(info->pk_relid, AccessShareLock);
	StringInfoData query;
	Oid			argtypes[RI_MAX_NUMKEYS * 2];

	initStringInfo(&query);
	(void) ri_statement(queryno, info, fk_rel, pk_rel, &query, argtypes);
	// The text is complete by now and does not refer to the relation descriptors, so both tables
	// can be closed. The string returned lives in the current memory context.
	relation_close(pk_rel, AccessShareLock);
	relation_close(fk_rel, AccessShareLock);
	return query.data;
}

// Tells from a trigger's function whether it belongs to the referencing side, the referenced side,
// or no foreign key at all. A new trigger function has to be added here as well.
int
RI_FKey_trigger_type(Oid tgfoid)
{
	switch (tgfoid)
	{
		case fn_oid::RI_FKey_check_ins:
		case fn_oid::RI_FKey_check_upd:
			return RI_TRIGGER_FK;
		case fn_oid::RI_FKey_cascade_del:
		case fn_oid::RI_FKey_cascade_upd:
		case fn_oid::RI_FKey_restrict_del:
		case fn_oid::RI_FKey_restrict_upd:
		case fn_oid::RI_FKey_setnull_del:
		case fn_oid::RI_FKey_setnull_upd:
		case fn_oid::RI_FKey_setdefault_del:
		case fn_oid::RI_FKey_setdefault_upd:
		case fn_oid::RI_FKey_noaction_del:
		case fn_oid::RI_FKey_noaction_upd:
			return RI_TRIGGER_PK;
		default:
			return RI_TRIGGER_NONE;
	}
}

bool
RI_FKey_pk_upd_check_required(TriggerEntry *trigger, RelationData *pk_rel, HeapTuple old_row, HeapTuple new_row)
{
	const FkConstraintInfo *info = ri_FetchConstraintInfo(trigger, pk_rel, true);

	switch (info->confmatchtype)
	{
		case FKCONSTR_MATCH_SIMPLE:
		case FKCONSTR_MATCH_FULL:
			// Mirrors the test in action_opening: an old key with a null cannot have references,
			// and an unchanged key leaves them intact. The two places have to agree, or needed
			// events would be dropped.
			if (ri_NullCheck(old_row, info, true) != RI_KEYS_NONE_NULL)
				return false;
			return !fk_keys_equal(pk_rel, old_row, new_row, info, true);
		case FKCONSTR_MATCH_PARTIAL:
			match_partial();
		default:
			unknown_match(info->confmatchtype);
	}
}

bool
RI_FKey_fk_upd_check_required(TriggerEntry *trigger, RelationData *fk_rel, HeapTuple old_row, HeapTuple new_row)
{
	const FkConstraintInfo *info = ri_FetchConstraintInfo(trigger, fk_rel, false);
	// The new row decides about nulls, since its key is what the table will contain afterwards.
	const int	nulls = ri_NullCheck(new_row, info, false);

	switch (info->confmatchtype)
	{
		case FKCONSTR_MATCH_SIMPLE:
			if (nulls != RI_KEYS_NONE_NULL)
				return false;
			break;
		case FKCONSTR_MATCH_FULL:
			if (nulls == RI_KEYS_ALL_NULL)
				return false;
			// Reports the check as required although the outcome is already certain, because it is
			// RI_FKey_check that raises the error for a partly null key.
			if (nulls == RI_KEYS_SOME_NULL)
				return true;
			break;
		case FKCONSTR_MATCH_PARTIAL:
			match_partial();
		default:
			unknown_match(info->confmatchtype);
	}

	// A row of this transaction may not have been checked yet.
	if (TransactionIdIsCurrentTransactionId(heap_xmin(old_row->t_data)))
		return true;
	return !fk_keys_equal(fk_rel, old_row, new_row, info, false);
}

/* ---------------- the check of existing rows ---------------- */

bool
RI_Initial_Check(TriggerEntry *trigger, RelationData *fk_rel, RelationData *pk_rel)
{
	// Returns false when the user lacks the rights for the query, meaning that nothing has been
	// checked. True means that all existing rows passed; a violation raises an error.
	const FkConstraintInfo *info = ri_FetchConstraintInfo(trigger, fk_rel, false);

	// The one-query check reads both tables' key columns as the current user.
	auto		key_columns = [&](const int16 *attnums) {
		Bitmapset  *cols = nullptr;

		// System columns have negative numbers and a bitmap set cannot hold those, so all numbers
		// are shifted to start above zero.
		for (int i = 0; i < info->nkeys; i++)
			cols = bms_add_member(cols, attnums[i] - FirstLowInvalidHeapAttributeNumber);
		return cols;
	};
	auto		rte_for = [&](Relation rel, const int16 *attnums) {
		auto	   *rte = makeNode(RangeTblEntry);

		rte->rtekind = RTE_RELATION;
		rte->relid = RelationGetRelid(rel);
		rte->relkind = RelationGetForm(rel)->relkind;
		rte->requiredPerms = ACL_SELECT;
		rte->selectedCols = key_columns(attnums);
		return rte;
	};
	List	   *rtable = lappend(NIL, rte_for(fk_rel, info->fk_attnums));

	rtable = lappend(rtable, rte_for(pk_rel, info->pk_attnums));
	// The second argument asks for a plain false instead of an error when a privilege is missing.
	if (!ExecCheckRTPerms(rtable, false))
		return false;

	StringInfoData query;

	initStringInfo(&query);
	// For one column the result is SELECT fk."a" FROM ONLY "s"."c" fk LEFT OUTER JOIN ONLY "s"."p"
	// pk ON ( pk."id" OPERATOR(s.=) fk."a") WHERE pk."id" IS NULL AND (fk."a" IS NOT NULL).
	appendStringInfoString(&query, "SELECT ");
	for (int i = 0; i < info->nkeys; i++)
		appendStringInfo(&query, "%sfk.%s", i == 0 ? "" : ", ", quoted_name(column_name(fk_rel, info->fk_attnums[i])));
	appendStringInfoString(&query, " FROM ONLY ");
	quoteRelationName(&query, fk_rel);
	appendStringInfoString(&query, " fk LEFT OUTER JOIN ONLY ");
	quoteRelationName(&query, pk_rel);
	appendStringInfoString(&query, " pk ON");
	for (int i = 0; i < info->nkeys; i++)
	{
		StringInfoData pkname;
		StringInfoData fkname;

		initStringInfo(&pkname);
		appendStringInfoString(&pkname, "pk.");
		quoteOneName(&pkname, column_name(pk_rel, info->pk_attnums[i]));
		initStringInfo(&fkname);
		appendStringInfoString(&fkname, "fk.");
		quoteOneName(&fkname, column_name(fk_rel, info->fk_attnums[i]));
		const Oid	pk_coll = column_collation(pk_rel, info->pk_attnums[i]);
		const Oid	fk_coll = column_collation(fk_rel, info->fk_attnums[i]);

		ri_GenerateQual(&query, i == 0 ? "(" : "AND", pkname.data, column_type(pk_rel, info->pk_attnums[i]),
						info->pf_eq_oprs[i], fkname.data, column_type(fk_rel, info->fk_attnums[i]));
		// With differing collations the comparison would have none to prefer, so the referenced
		// column's is stated explicitly. It follows the second operand directly.
		if (pk_coll != fk_coll)
			ri_GenerateQualCollation(&query, pk_coll);
	}
	// A referencing row without a partner comes out of the outer join with nulls on the pk side.
	// Testing the first key column is enough, because equality does not match a null and a joined
	// row therefore has a value there.
	appendStringInfo(&query, ") WHERE pk.%s IS NULL AND (", quoted_name(column_name(pk_rel, info->pk_attnums[0])));

	const char *sep = nullptr;

	switch (info->confmatchtype)
	{
		// Under MATCH SIMPLE only complete keys need a partner, so all columns must be non-null
		// for a row to be reported.
		case FKCONSTR_MATCH_SIMPLE:
			sep = " AND ";
			break;
		// Under MATCH FULL everything but an entirely null key is of interest. A row (1, null)
		// finds no partner and is returned, which is how mixed keys are discovered.
		case FKCONSTR_MATCH_FULL:
			sep = " OR ";
			break;
		case FKCONSTR_MATCH_PARTIAL:
			match_partial();
		default:
			unknown_match(info->confmatchtype);
	}
	for (int i = 0; i < info->nkeys; i++)
		appendStringInfo(&query, "%sfk.%s IS NOT NULL", i == 0 ? "" : sep,
						 quoted_name(column_name(fk_rel, info->fk_attnums[i])));
	appendStringInfoChar(&query, ')');

	// Working memory for the join; the old value comes back when the level ends, also on failure.
	const int	save_nestlevel = NewGUCNestLevel();
	char		workmembuf[32];

	snprintf(workmembuf, sizeof workmembuf, "%d", maintenance_work_mem);
	(void) set_config_option("work_mem", workmembuf, VQC_USERSET, VQC_S_SESSION, GUC_ACTION_SAVE, true, 0);

	connect_spi();

	// The statement has no parameters and is not kept, so the plan goes away with the SPI
	// connection.
	SPIPlanPtr	plan = SPI_prepare(query.data, 0, nullptr);

	if (plan == nullptr)
		elog(ERROR, "SPI_prepare returned %d for %s", SPI_result, query.data);

	// Runs read-only on the latest snapshot and stops at the first row, since one violation is
	// enough to fail the command.
	const int	spi_result = SPI_execute_snapshot(plan, nullptr, nullptr, GetLatestSnapshot(), nullptr, true, false, 1);

	if (spi_result != SPI_OK_SELECT)
		elog(ERROR, "SPI_execute_snapshot returned %d", spi_result);

	if (SPI_processed > 0)
	{
		HeapTuple	tuple = SPI_tuptable->vals[0];
		TupleDesc	tupdesc = SPI_tuptable->tupdesc;
		// Works on a copy because the attribute numbers are about to be changed, and the cached
		// entry must continue to describe the real table.
		FkConstraintInfo fake = *info;

		// The result row holds the key in its columns 1..n.
		for (int i = 0; i < fake.nkeys; i++)
			fake.fk_attnums[i] = static_cast<int16>(i + 1);

		// The WHERE clause already excluded entirely null keys, so a null here means a mixed key.
		// It gets its own message instead of the one about a missing key.
		if (fake.confmatchtype == FKCONSTR_MATCH_FULL && ri_NullCheck(tuple, &fake, false) != RI_KEYS_NONE_NULL)
			ereport(ERROR, (errcode(ERRCODE_FOREIGN_KEY_VIOLATION),
							errmsg("insert or update on table \"%s\" violates foreign key constraint \"%s\"",
								   RelationGetRelationName(fk_rel), fake.conname.data),
							errdetail("MATCH FULL does not allow mixing of null and nonnull key values."),
							errtableconstraint(fk_rel, fake.conname.data)));
		// The result's own descriptor goes along so that the key columns are read by position in
		// the query output. Query number 1 selects the wording for a missing referenced key.
		ri_ReportViolation(&fake, pk_rel, fk_rel, tuple, tupdesc, RI_PLAN_CHECK_LOOKUPPK, false);
	}

	finish_spi();
	// Ends the nesting level opened above, which puts the saved work_mem back.
	AtEOXact_GUC(true, save_nestlevel);
	return true;
}
