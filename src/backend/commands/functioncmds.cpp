/*
 * functioncmds.cpp
 *	  CREATE FUNCTION, ALTER FUNCTION and DO; the removal of a cast, which
 *	  the dependency walk calls when the cast or an object it needs is
 *	  dropped; the repair of functions declared over "opaque" that a new
 *	  base type or language takes as its routine.
 *
 * CREATE FUNCTION reads the statement into the values of a function row
 * (options, parameters, result type, body) and leaves the checks that
 * concern the row as a whole, and the writing, to ProcedureCreate.  A
 * missing result type of a function in language internal or c becomes a
 * shell type: that is how the input and output routines of a new base
 * type come to exist before the type itself.
 */
#include "vortaq.h"

#include "catalog/vq_index_oids.h"
#include "commands/defrem.h"
#include "tcop/utility.h"

#include "access/heapam.h"
#include "access/htup.h"
#include "catalog/indexing.h"
#include "catalog/vq_proc.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "commands/vq_remove_rows.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/lsyscache_funcs.h"
#include "utils/rel.h"
#include "utils/syscache.h"

#include <cstring>

#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_cast.h"
#include "catalog/dependency.h"
#include "catalog/vq_language.h"
#include "catalog/vq_proc_writer.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_writer.h"
#include "commands/proclang.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "nodes/nodetags.h"
#include "optimizer/var.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_expr.h"
#include "parser/parse_func.h"
#include "parser/parse_node.h"
#include "parser/parse_type.h"
#include "port/vq_strings.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/guc.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/superuser.h"

namespace
{

/* Writes the function's row with one column replaced. */
void
update_function_column(Relation rel, HeapTuple tup, int16 attnum, Datum value)
{
	// The arrays start out zeroed, so only the column named by attnum is marked for replacement
	// and the others keep their old values. Column numbers count from 1 and array slots from 0:
	// column 3 goes into slot 2. An attnum below 1 or above Natts_vq_proc would write outside the
	// arrays.
	Datum		values[Natts_vq_proc] = {};
	bool		nulls[Natts_vq_proc] = {};
	bool		replaces[Natts_vq_proc] = {};

	values[attnum - 1] = value;
	replaces[attnum - 1] = true;

	// The change goes into a new tuple and the one passed in stays as it was, which matters
	// because callers hand over a row borrowed from the system cache. The new tuple carries the
	// old row's t_self, and that is how the update finds the row to replace.
	HeapTuple	newtup = heap_modify_tuple(tup, RelationGetDescr(rel), values, nulls, replaces);

	simple_heap_update(rel, &newtup->t_self, newtup);
	// Index entries point at the place where the new row version was stored, so this has to follow
	// the heap update.
	CatalogUpdateIndexes(rel, newtup);
	heap_freetuple(newtup);
}

// The tuple returned is a cache entry on loan: a caller reads it, must not change it, and gives it
// back with ReleaseSysCache once nothing points into it any more. A miss is an internal error
// rather than a user error, since callers arrive with an OID they have already looked up.
HeapTuple
function_row(Oid funcOid)
{
	HeapTuple	tup = SearchSysCache(FunctionByOid, ObjectIdGetDatum(funcOid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for function %u", funcOid);
		// ERROR does not return; the marker tells the compiler so, and no path hands a null tuple
		// to a caller.
		__builtin_unreachable();
	}
	return tup;
}

}								/* namespace */

// Works on a function whose result is still opaque and refuses others, so a result type that was
// declared properly cannot be overwritten this way. Only the prorettype column changes.
void
SetFunctionReturnType(Oid funcOid, Oid newRetType)
{
	if (get_func_rettype(funcOid) != type_oid::opaque)
		elog(ERROR, "function %u doesn't return OPAQUE", funcOid);

	Relation	rel = heap_open(relation_oid::vq_proc, RowExclusiveLock);
	HeapTuple	tup = function_row(funcOid);

	update_function_column(rel, tup, Anum_vq_proc_prorettype, ObjectIdGetDatum(newRetType));
	// The row may be released only now, because building the replacement tuple still reads the old
	// one.
	ReleaseSysCache(tup);
	relation_close(rel, RowExclusiveLock);
}

// The argument types sit in one column as a single vector, so changing one of them means writing
// the whole vector again. For (opaque, int4), argIndex 0 and a new type T, the row ends up with
// (T, int4). argIndex counts from 0, and the argument it names must still be opaque.
void
SetFunctionArgType(Oid funcOid, int argIndex, Oid newArgType)
{
	Oid		   *types = nullptr;
	int			nargs = 0;

	(void) get_func_signature(funcOid, &types, &nargs);
	// This range test has to stand before the read of types[argIndex]. A function without
	// arguments has nargs 0, so it refuses whatever index is given.
	if (argIndex < 0 || argIndex >= nargs)
		elog(ERROR, "function %u has no argument %d", funcOid, argIndex);
	if (types[argIndex] != type_oid::opaque)
		elog(ERROR, "function %u doesn't take OPAQUE", funcOid);
	types[argIndex] = newArgType;

	Relation	rel = heap_open(relation_oid::vq_proc, RowExclusiveLock);
	HeapTuple	tup = function_row(funcOid);

	update_function_column(rel, tup, Anum_vq_proc_proargtypes, PointerGetDatum(buildoidvector(types, nargs)));
	ReleaseSysCache(tup);
	relation_close(rel, RowExclusiveLock);
}

void
DropCastById(Oid castOid)
{
	// The row is found through the OID index of vq_cast; the message passed along is the one for
	// an OID without a row.
	vq_remove_row_by_oid(relation_oid::vq_cast, index_oid::vq_cast_oid_index, castOid,
						 "could not find tuple for cast %u");
}

/* ---- CREATE CAST ---- */

namespace
{

[[noreturn]] void
cast_definition_error(const char *message)
{
	// The text goes through "%s", so a percent sign in a message is not taken for a format
	// directive. As the function does not return, callers may go on as though the condition they
	// tested holds.
	ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION), errmsg("%s", message)));
	__builtin_unreachable();
}

/* Checks the function of a cast WITH FUNCTION; returns its argument count. */
int
check_cast_function(Oid funcid, Oid sourcetypeid, Oid targettypeid)
{
	HeapTuple	tup = function_row(funcid);
	// proc points into the cached tuple and is good only until ReleaseSysCache. The argument count
	// is copied out because it is returned after that call.
	const auto *proc = vq_row_fixed_part<FormData_vq_proc>(tup);
	const int	nargs = proc->pronargs;

	// This test comes first because it guarantees that values[0] exists; the tests further down
	// look at values[1] and values[2] only after asking nargs. A function taking (T, int4, bool)
	// yields 3, while (T, bool) fails at its second argument.
	if (nargs < 1 || nargs > 3)
		cast_definition_error("cast function must take one to three arguments");
	// The direction matters in both coercion tests. Here the source must pass as the first
	// argument unchanged; below, the function's result must pass as the target unchanged.
	if (!IsBinaryCoercible(sourcetypeid, proc->proargtypes.values[0]))
		cast_definition_error("argument of cast function must match or be binary-coercible from source data type");
	if (nargs > 1 && proc->proargtypes.values[1] != type_oid::int4)
		cast_definition_error("second argument of cast function must be type integer");
	if (nargs > 2 && proc->proargtypes.values[2] != type_oid::bool_)
		cast_definition_error("third argument of cast function must be type boolean");
	if (!IsBinaryCoercible(proc->prorettype, targettypeid))
		cast_definition_error("return data type of cast function must match or be binary-coercible to target data type");

	// A cast turns one value into one value, so the kinds of function that work over many rows or
	// return many are refused.
	if (proc->proisagg)
		cast_definition_error("cast function must not be an aggregate function");
	if (proc->proiswindow)
		cast_definition_error("cast function must not be a window function");
	if (proc->proretset)
		cast_definition_error("cast function must not return a set");
	ReleaseSysCache(tup);
	return nargs;
}

/* The checks of a cast WITHOUT FUNCTION: the bytes of one type must read as the other. */
void
check_binary_cast(Oid sourcetypeid, Oid targettypeid)
{
	// With no function in between, nothing converts or checks the value, and its bytes are simply
	// taken as the other type. That is why ownership of a type, enough for other casts, does not
	// suffice here.
	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("must be superuser to create a cast WITHOUT FUNCTION")));

	int16		len1, len2;
	bool		byval1, byval2;
	char		align1, align2;

	// Length, passing by value and alignment must agree in full. int4 and int8 already fail on
	// length, 4 against 8. Passing shows that the layouts match, not that the bytes mean the same,
	// hence the refusals by kind that follow.
	get_typlenbyvalalign(sourcetypeid, &len1, &byval1, &align1);
	get_typlenbyvalalign(targettypeid, &len2, &byval2, &align2);
	if (len1 != len2 || byval1 != byval2 || align1 != align2)
		cast_definition_error("source and target data types are not physically compatible");

	const char	kind1 = get_typtype(sourcetypeid);
	const char	kind2 = get_typtype(targettypeid);

	if (kind1 == TYPTYPE_COMPOSITE || kind2 == TYPTYPE_COMPOSITE)
		cast_definition_error("composite data types are not binary-compatible");
	if (kind1 == TYPTYPE_ENUM || kind2 == TYPTYPE_ENUM)
		cast_definition_error("enum data types are not binary-compatible");
	// Arrays are recognised by having an element type, not by their typtype, so they need a test
	// of their own.
	if (OidIsValid(get_element_type(sourcetypeid)) || OidIsValid(get_element_type(targettypeid)))
		cast_definition_error("array data types are not binary-compatible");
	if (kind1 == TYPTYPE_DOMAIN || kind2 == TYPTYPE_DOMAIN)
		cast_definition_error("domain data types must not be marked binary-compatible");
}

}								/* namespace */

// Resolves the two types, checks kinds and privileges, settles the method and context, and only
// then opens the catalog to write the row and its dependencies. Until the insert nothing has been
// written, so a refused cast leaves no trace in vq_cast. Returns the OID of the new row.
Oid
CreateCast(CreateCastDefStmt *stmt)
{
	const Oid	sourcetypeid = typenameTypeId(nullptr, stmt->source_type);
	const Oid	targettypeid = typenameTypeId(nullptr, stmt->target_type);
	const char	sourcetyptype = get_typtype(sourcetypeid);
	const char	targettyptype = get_typtype(targettypeid);

	if (sourcetyptype == TYPTYPE_PSEUDO)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("source data type %s is a pseudo-type", TypeNameToString(stmt->source_type))));
	if (targettyptype == TYPTYPE_PSEUDO)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("target data type %s is a pseudo-type", TypeNameToString(stmt->target_type))));

	// Owning one of the two types is enough, so the error needs both tests to fail. USAGE, checked
	// next, is needed on both types.
	if (!vq_type_ownercheck(sourcetypeid, GetUserId()) && !vq_type_ownercheck(targettypeid, GetUserId()))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("must be owner of type %s or type %s", format_type_be(sourcetypeid),
							   format_type_be(targettypeid))));

	AclResult	aclresult = vq_type_aclcheck(sourcetypeid, GetUserId(), ACL_USAGE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error_type(aclresult, sourcetypeid);
	aclresult = vq_type_aclcheck(targettypeid, GetUserId(), ACL_USAGE);
	if (aclresult != ACLCHECK_OK)
		aclcheck_error_type(aclresult, targettypeid);

	// A domain draws a warning and the statement goes on, with one warning at most: for two
	// domains only the source is mentioned. A cast WITHOUT FUNCTION still fails later, because
	// check_binary_cast refuses domains outright.
	if (sourcetyptype == TYPTYPE_DOMAIN)
		ereport(WARNING, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						  errmsg("cast will be ignored because the source data type is a domain")));
	else if (targettyptype == TYPTYPE_DOMAIN)
		ereport(WARNING, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						  errmsg("cast will be ignored because the target data type is a domain")));

	Oid			funcid = InvalidOid;
	// Stays 0 for a cast that has no function; the test for equal types below relies on that.
	int			nargs = 0;
	char		castmethod;

	// The method is stored as a letter: 'f' calls a function, 'i' goes through the types' text
	// input and output, 'b' reuses the bytes. For 'i' and 'b' funcid stays InvalidOid, and that
	// value is what the castfunc column receives.
	if (stmt->function != nullptr)
	{
		funcid = LookupFuncNameTypeNames(stmt->function->name, stmt->function->argument_types, false);
		nargs = check_cast_function(funcid, sourcetypeid, targettypeid);
		castmethod = 'f';
	}
	else if (stmt->in_out)
		castmethod = 'i';
	else
	{
		check_binary_cast(sourcetypeid, targettypeid);
		castmethod = 'b';
	}

	// A cast from a type to itself is useful only when the function also takes the integer
	// argument, as one that fits a value to a length does. A function (T, int4) returning T has
	// nargs 2 and passes; a function (T), an in/out cast and a binary cast all stay below 2 and
	// are refused.
	if (sourcetypeid == targettypeid && nargs < 2)
		cast_definition_error("source data type and target data type are the same");

	char		castcontext;

	switch (stmt->context)
	{
		case COERCION_IMPLICIT:
			castcontext = 'i';
			break;
		case COERCION_ASSIGNMENT:
			castcontext = 'a';
			break;
		case COERCION_EXPLICIT:
			castcontext = 'e';
			break;
		// A value outside the three contexts must stop here, since castcontext would otherwise go
		// into the row unset.
		default:
			elog(ERROR, "unrecognized CoercionContext: %d", static_cast<int>(stmt->context));
			__builtin_unreachable();
	}

	Relation	rel = heap_open(relation_oid::vq_cast, RowExclusiveLock);

	// The key is the ordered pair, so a cast from A to B does not stand in the way of one from B
	// to A.
	if (SearchSysCacheExists(CastBySourceTarget, ObjectIdGetDatum(sourcetypeid), ObjectIdGetDatum(targettypeid)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("cast from type %s to type %s already exists", format_type_be(sourcetypeid),
							   format_type_be(targettypeid))));

	// values has no initialiser, so a column added to vq_cast needs an assignment below or the row
	// would hold garbage. nulls is all false: a cast without a function stores InvalidOid in
	// castfunc, not a null.
	Datum		values[Natts_vq_cast];
	bool		nulls[Natts_vq_cast] = {};

	values[Anum_vq_cast_castsource - 1] = ObjectIdGetDatum(sourcetypeid);
	values[Anum_vq_cast_casttarget - 1] = ObjectIdGetDatum(targettypeid);
	values[Anum_vq_cast_castfunc - 1] = ObjectIdGetDatum(funcid);
	values[Anum_vq_cast_castcontext - 1] = CharGetDatum(castcontext);
	values[Anum_vq_cast_castmethod - 1] = CharGetDatum(castmethod);

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
	// The insert assigns the row's OID, which the dependency records and the hook below need.
	const Oid	castid = simple_heap_insert(rel, tup);

	CatalogUpdateIndexes(rel, tup);
	heap_freetuple(tup);

	// An address is the catalog, the row's OID and a sub-object number; 0 stands for the object as
	// a whole rather than one of its columns.
	const ObjectAddress myself = {relation_oid::vq_cast, castid, 0};
	const ObjectAddress source = {relation_oid::vq_type, sourcetypeid, 0};
	const ObjectAddress target = {relation_oid::vq_type, targettypeid, 0};

	// A normal dependency makes a plain DROP of the type fail while the cast exists, and a DROP
	// with CASCADE take the cast along. Both types get one, so the cast cannot outlive either.
	recordDependencyOn(&myself, &source, DEPENDENCY_NORMAL);
	recordDependencyOn(&myself, &target, DEPENDENCY_NORMAL);
	if (OidIsValid(funcid))
	{
		const ObjectAddress function = {relation_oid::vq_proc, funcid, 0};

		recordDependencyOn(&myself, &function, DEPENDENCY_NORMAL);
	}
	recordDependencyOnCurrentExtension(&myself, false);
	// The hook comes after the row, its index entries and its dependencies have been written.
	InvokeObjectPostCreateHook(relation_oid::vq_cast, castid, 0);

	relation_close(rel, RowExclusiveLock);
	return castid;
}

/* ---- CREATE FUNCTION, ALTER FUNCTION and DO ---- */

namespace
{

[[noreturn]] void
conflicting_options_error()
{
	ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting or redundant options")));
	__builtin_unreachable();
}

/* Takes one option that may be given once: a second one is a conflict. */
void
take_once(DefElem **slot, DefElem *def)
{
	// The slot must start out null. With COST given twice, the first item fills the slot and the
	// second finds it taken. The pointer is what records presence, so an item that switches an
	// attribute off counts as given too.
	if (*slot != nullptr)
		conflicting_options_error();
	*slot = def;
}

/*
 * The seven attributes CREATE and ALTER FUNCTION share, as the items that
 * gave them; SET items gather in order.
 */
struct CommonAttributes
{
	// A null pointer means the statement did not mention the attribute. CREATE then keeps its
	// default, and ALTER leaves the column alone.
	DefElem    *volatility = nullptr;
	DefElem    *strict = nullptr;
	DefElem    *security = nullptr;
	DefElem    *leakproof = nullptr;
	// Holds the SetVariableStmt nodes themselves, not the items around them. It is a list because
	// SET and RESET may be repeated.
	List	   *set_items = NIL;
	DefElem    *cost = nullptr;
	DefElem    *rows = nullptr;
};

/* Files the item under its common attribute; false when its name is none of them. */
bool
compute_common_attribute(DefElem *defel, CommonAttributes *attrs)
{
	// Pairs an option name with the field it fills, so one loop serves the six options that may be
	// given once. A new shared attribute needs a field, a row in this table, and code to read it
	// in both compute_attributes_sql_style and AlterFunction.
	struct Slot
	{
		const char *name;
		DefElem *CommonAttributes::*member;
	};
	static constexpr Slot kSlots[] = {
		{"volatility", &CommonAttributes::volatility}, {"strict", &CommonAttributes::strict},
		{"security", &CommonAttributes::security},	   {"leakproof", &CommonAttributes::leakproof},
		{"cost", &CommonAttributes::cost},			   {"rows", &CommonAttributes::rows},
	};

	// Handled ahead of the table because take_once would refuse a second SET.
	if (strcmp(defel->defname, "set") == 0)
	{
		attrs->set_items = lappend(attrs->set_items, defel->arg);
		return true;
	}
	for (const Slot &slot : kSlots)
		if (strcmp(defel->defname, slot.name) == 0)
		{
			// The member pointer selects the field in this particular attrs: for the name "cost"
			// the expression is the address of attrs->cost.
			take_once(&(attrs->*slot.member), defel);
			return true;
		}
	// Not an error here: the callers raise it, and CREATE has by then already tried the options
	// that belong to it alone.
	return false;
}

// Turns the word into the letter kept in provolatile. The comparison is case-sensitive, and
// another word is an internal error.
char
interpret_func_volatility(DefElem *defel)
{
	const char *str = strVal(defel->arg);

	if (strcmp(str, "immutable") == 0)
		return 'i';
	if (strcmp(str, "stable") == 0)
		return 's';
	if (strcmp(str, "volatile") == 0)
		return 'v';
	elog(ERROR, "invalid volatility \"%s\"", str);
	__builtin_unreachable();
}

/* A positive estimate, else 22023 with the message given. */
float
positive_estimate(DefElem *defel, const char *message)
{
	// The test runs on the narrowed value, so a positive number too small for a float becomes 0
	// and is refused as well. Because zero and negative numbers never get through,
	// FunctionAttributes can use -1 for "unset" without confusing it with something the user
	// wrote.
	const float value = static_cast<float>(defGetNumeric(defel));

	if (value <= 0)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("%s", message)));
	return value;
}

float
cost_of(DefElem *defel)
{
	return positive_estimate(defel, "COST must be positive");
}

float
rows_of(DefElem *defel)
{
	return positive_estimate(defel, "ROWS must be positive");
}

/*
 * The settings array after the SET and RESET items, in order: RESET ALL
 * empties it, an item with a value (FROM CURRENT: the current one) sets
 * the variable, an item without one removes it.
 */
ArrayHeader *
ApplySetItemsToConfigArray(ArrayHeader *array, List *set_items)
{
	ListElement *cell;

	// Order decides the outcome: SET a, RESET ALL, SET b leaves only b, while RESET ALL at the end
	// leaves nothing. The array may be null on entry, and a null result means that no settings
	// remain.
	foreach(cell, set_items)
	{
		SetVariableStmt *sstmt = static_cast<SetVariableStmt *>(lfirst(cell));

		if (sstmt->kind == VAR_RESET_ALL)
		{
			array = nullptr;
			continue;
		}

		char	   *valuestr = ExtractSetVariableArgs(sstmt);

		// The result is assigned back because adding or deleting may yield a different array.
		// Removing a variable when there is no array needs no call and keeps null.
		array = valuestr != nullptr ? GUCArrayAdd(array, sstmt->name, valuestr)
			: (array != nullptr ? GUCArrayDelete(array, sstmt->name) : nullptr);
	}
	return array;
}

/* The attributes of CREATE FUNCTION with their starting values. */
struct FunctionAttributes
{
	List	   *as = NIL;
	char	   *language = nullptr;
	bool		window = false;
	// Volatile is what a function gets when nothing is said about it.
	char		volatility = 'v';
	bool		strict = false;
	bool		security = false;
	bool		leakproof = false;
	ArrayHeader *proconfig = nullptr;
	// CreateFunction replaces the negative marks here and in rows once it knows the language and
	// whether the function returns a set.
	float		cost = -1;		/* unset */
	float		rows = -1;		/* unset */
};

// Works in two passes: the first sorts the items into slots, the second converts what they hold. A
// repeated or unknown option is therefore reported before a missing body or a bad value, wherever
// it stands in the list.
void
compute_attributes_sql_style(List *options, FunctionAttributes *out)
{
	DefElem    *as_item = nullptr;
	DefElem    *language_item = nullptr;
	DefElem    *window_item = nullptr;
	CommonAttributes common;
	ListElement *cell;

	foreach(cell, options)
	{
		DefElem    *defel = static_cast<DefElem *>(lfirst(cell));

		// The body, the language and WINDOW belong to CREATE alone. ALTER goes straight to
		// compute_common_attribute and so reports these three as not recognized.
		if (strcmp(defel->defname, "as") == 0)
			take_once(&as_item, defel);
		else if (strcmp(defel->defname, "language") == 0)
			take_once(&language_item, defel);
		else if (strcmp(defel->defname, "window") == 0)
			take_once(&window_item, defel);
		else if (!compute_common_attribute(defel, &common))
			elog(ERROR, "option \"%s\" not recognized", defel->defname);
	}

	if (as_item == nullptr)
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("no function body specified")));
	// The item's argument is declared as a node but holds a list, hence the detour through void *.
	// It is a list because language c may give a library and a link symbol.
	out->as = static_cast<List *>(static_cast<void *>(as_item->arg));
	if (language_item == nullptr)
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("no language specified")));
	out->language = strVal(language_item->arg);

	// The flag options carry an integer, and zero means off: an item can be present and still
	// leave the attribute false.
	if (window_item != nullptr)
		out->window = intVal(window_item->arg) != 0;
	if (common.volatility != nullptr)
		out->volatility = interpret_func_volatility(common.volatility);
	if (common.strict != nullptr)
		out->strict = intVal(common.strict->arg) != 0;
	if (common.security != nullptr)
		out->security = intVal(common.security->arg) != 0;
	if (common.leakproof != nullptr)
		out->leakproof = intVal(common.leakproof->arg) != 0;
	if (common.set_items != NIL)
		out->proconfig = ApplySetItemsToConfigArray(nullptr, common.set_items);
	if (common.cost != nullptr)
		out->cost = cost_of(common.cost);
	if (common.rows != nullptr)
		out->rows = rows_of(common.rows);
}

/* The old-style WITH (isStrict, isCachable) list; other names only warn. */
void
compute_attributes_with_style(List *parameters, FunctionAttributes *out)
{
	ListElement *cell;

	// CreateFunction calls this after compute_attributes_sql_style, so what stands here overrides
	// the newer syntax. Names match in either case, and repeats are not refused: the last one
	// wins.
	foreach(cell, parameters)
	{
		DefElem    *param = static_cast<DefElem *>(lfirst(cell));

		if (vq_strcasecmp(param->defname, "isstrict") == 0)
			out->strict = defGetBoolean(param);
		else if (vq_strcasecmp(param->defname, "iscachable") == 0)
		{
			// A true value makes the function immutable; a false one leaves the volatility as the
			// other options set it.
			if (defGetBoolean(param))
				out->volatility = 'i';
		}
		else
			ereport(WARNING, (errcode(ERRCODE_SYNTAX_ERROR),
							  errmsg("unrecognized function attribute \"%s\" ignored", param->defname)));
	}
}

/* What the parameter list gives ProcedureCreate. */
struct ExaminedParameters
{
	oidvector  *parameterTypes = nullptr;	/* the inputs */
	// This array and the modes stay null when there are only plain IN parameters, since
	// parameterTypes then tells the whole story. The names stay null when no parameter has one.
	ArrayHeader *allParameterTypes = nullptr;
	ArrayHeader *parameterModes = nullptr;
	ArrayHeader *parameterNames = nullptr;
	List	   *parameterDefaults = NIL;
	// InvalidOid means there are no output parameters, and the declared result type stands on its
	// own.
	Oid			requiredResultType = InvalidOid;
};

// This and is_output_mode each exclude only the modes that go purely the other way, so an INOUT
// parameter answers true to both and is counted on both sides.
bool
is_input_mode(char mode)
{
	return mode != FUNC_PARAM_OUT && mode != FUNC_PARAM_TABLE;
}

bool
is_output_mode(char mode)
{
	return mode != FUNC_PARAM_IN && mode != FUNC_PARAM_VARIADIC;
}

[[noreturn]] void
function_definition_error(const char *message)
{
	ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("%s", message)));
	__builtin_unreachable();
}

/* The parameter's type; a shell is refused for SQL functions and noticed for others. */
Oid
parameter_type(const TypeName *t, Oid languageOid)
{
	HeapTuple	typtup = LookupTypeName(nullptr, t, nullptr);

	if (typtup == nullptr)
	{
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type %s does not exist", TypeNameToString(t))));
		__builtin_unreachable();
	}

	const Oid	toid = typeTypeId(typtup);

	// A shell has to be let through for languages other than SQL: the output routine of a new base
	// type takes that type as its argument before the type is complete.
	if (!vq_row_fixed_part<FormData_vq_type>(typtup)->typisdefined)
	{
		if (languageOid == language_oid::sql)
			ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
							errmsg("SQL function cannot accept shell type %s", TypeNameToString(t))));
		ereport(NOTICE, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						 errmsg("argument type %s is only a shell", TypeNameToString(t))));
	}
	// The type's OID was copied out above, so the checks that follow no longer need the row.
	ReleaseSysCache(typtup);

	const AclResult aclresult = vq_type_aclcheck(toid, GetUserId(), ACL_USAGE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error_type(aclresult, toid);
	if (t->setof)
		function_definition_error("functions cannot accept set arguments");
	return toid;
}

/* A variadic parameter takes an array: anyarray, "any" or a type with an element type. */
void
check_variadic_type(Oid toid)
{
	// These two are let through before the element test, which asks for a concrete element type.
	if (toid == type_oid::anyarray || toid == type_oid::any)
		return;
	if (!OidIsValid(get_element_type(toid)))
		function_definition_error("VARIADIC parameter must be an array");
}

/* Refuses a name an earlier parameter of the same direction already has. */
void
check_parameter_name(List *parameters, int upto, const FunctionParameterDef *fp)
{
	// An INOUT parameter leaves both flags false, so it clashes with a namesake in either
	// direction. IN a with OUT a passes; IN a with INOUT a does not. fp must have a name, which
	// the caller has tested.
	const bool	inputOnly = fp->mode == FUNC_PARAM_IN || fp->mode == FUNC_PARAM_VARIADIC;
	const bool	outputOnly = fp->mode == FUNC_PARAM_OUT || fp->mode == FUNC_PARAM_TABLE;
	int			i = 0;
	ListElement *cell;

	foreach(cell, parameters)
	{
		// Only parameters ahead of fp are looked at, so it is never compared with itself, and
		// across the caller's loop a pair is compared once, when its later member comes up.
		if (i++ >= upto)
			break;

		const auto *prev = static_cast<const FunctionParameterDef *>(lfirst(cell));

		if (prev->name == nullptr || prev->name[0] == '\0')
			continue;
		const bool	prevInputOnly = prev->mode == FUNC_PARAM_IN || prev->mode == FUNC_PARAM_VARIADIC;
		const bool	prevOutputOnly = prev->mode == FUNC_PARAM_OUT || prev->mode == FUNC_PARAM_TABLE;

		/* An input and an output may share a name: they never meet in one scope. */
		if ((inputOnly && prevOutputOnly) || (outputOnly && prevInputOnly))
			continue;
		if (strcmp(prev->name, fp->name) == 0)
			ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
							errmsg("parameter name \"%s\" used more than once", fp->name)));
	}
}

/* The default expression analysed, coerced to the parameter's type, free of table references. */
Node *
parameter_default(Node *raw, Oid toid, const char *queryString)
{
	// The state has no parent and an empty range table, so a column name in the default has
	// nothing to refer to.
	ParseState *pstate = make_parsestate(nullptr);

	pstate->source_text = queryString;

	Node	   *def = transformExpr(pstate, raw, PARSE_EXPR_FUNCTION_DEFAULT);

	// Coercion comes before the collations are assigned, because it can add nodes to the
	// expression that need one too.
	def = coerce_to_specific_type(pstate, def, toid, "DEFAULT");
	assign_expr_collations(pstate, def);
	// The two conditions cover different traces: an entry in the range table shows that a table
	// was brought in, a Var that a column is used.
	if (pstate->range_table != NIL || contain_var_clause(def))
		ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
						errmsg("cannot use table references in parameter default value")));
	free_parsestate(pstate);
	return def;
}

ExaminedParameters
examine_parameter_list(List *parameters, Oid languageOid, const char *queryString)
{
	// Max keeps the allocations from having size zero when the list is empty. Only names must
	// start zeroed, since a slot left at 0 marks a parameter without a name.
	const int	parameterCount = list_length(parameters);
	Oid		   *inTypes = palloc_array<Oid>(Max(parameterCount, 1));
	Datum	   *allTypes = palloc_array<Datum>(Max(parameterCount, 1));
	Datum	   *modes = palloc_array<Datum>(Max(parameterCount, 1));
	Datum	   *names = palloc0_array<Datum>(Max(parameterCount, 1));
	ExaminedParameters out;
	int			inCount = 0;
	int			outCount = 0;
	int			varCount = 0;
	bool		haveNames = false;
	bool		haveDefaults = false;
	int			i = 0;
	ListElement *cell;

	foreach(cell, parameters)
	{
		FunctionParameterDef *fp = static_cast<FunctionParameterDef *>(lfirst(cell));
		const Oid	toid = parameter_type(fp->argument_type, languageOid);
		const char	mode = static_cast<char>(fp->mode);

		if (is_input_mode(mode))
		{
			// The test looks at earlier parameters only, so the VARIADIC one itself passes and an
			// input after it fails. Outputs may still follow: (VARIADIC a, OUT b) is accepted.
			if (varCount > 0)
				function_definition_error("VARIADIC parameter must be the last input parameter");
			inTypes[inCount++] = toid;
		}
		if (is_output_mode(mode))
		{
			// A single output parameter gives its own type as the result type. With two or more
			// the value kept here is replaced by record after the loop.
			if (outCount == 0)
				out.requiredResultType = toid;
			outCount++;
		}
		if (mode == FUNC_PARAM_VARIADIC)
		{
			varCount++;
			check_variadic_type(toid);
		}

		// These arrays are indexed by position in the full list, while inTypes is packed. For (IN
		// int4, OUT text, IN bool), inTypes holds int4 and bool, and allTypes holds all three.
		allTypes[i] = ObjectIdGetDatum(toid);
		modes[i] = CharGetDatum(mode);

		if (fp->name != nullptr && fp->name[0] != '\0')
		{
			check_parameter_name(parameters, i, fp);
			names[i] = PointerGetDatum(cstring_to_text(fp->name));
			haveNames = true;
		}

		// Once an input has a default, the inputs after it need one too, so the list of defaults
		// always belongs to the last inputs. Two defaults for five inputs are those of the fourth
		// and fifth, and no positions have to be stored.
		if (fp->default_expression != nullptr)
		{
			if (!is_input_mode(mode))
				function_definition_error("only input parameters can have default values");
			out.parameterDefaults =
				lappend(out.parameterDefaults, parameter_default(fp->default_expression, toid, queryString));
			haveDefaults = true;
		}
		else if (is_input_mode(mode) && haveDefaults)
			function_definition_error("input parameters after one with a default value must also have defaults");
		i++;
	}

	out.parameterTypes = buildoidvector(inTypes, inCount);
	// A VARIADIC parameter needs the modes recorded even without outputs, because the vector of
	// input types does not show which one it is.
	if (outCount > 0 || varCount > 0)
	{
		// Length, by-value flag and alignment must match the element type: an OID is four bytes
		// passed by value, a "char" a single byte, and the names further down are text, of
		// variable length and passed by reference.
		out.allParameterTypes = construct_array(allTypes, parameterCount, type_oid::oid, sizeof(Oid), true, 'i');
		out.parameterModes = construct_array(modes, parameterCount, type_oid::char_, 1, true, 'c');
		if (outCount > 1)
			out.requiredResultType = type_oid::record;
	}
	if (haveNames)
	{
		// One named parameter is enough to need the array. The others get an entry as well, so
		// that positions agree with those of the types and modes.
		for (int n = 0; n < parameterCount; n++)
			if (names[n] == 0)
				names[n] = PointerGetDatum(cstring_to_text(""));
		out.parameterNames = construct_array(names, parameterCount, type_oid::text, -1, false, 'i');
	}
	return out;
}

/*
 * The declared result type.  A missing one becomes a shell, with a
 * NOTICE, for the languages internal and c, whose functions are how a new
 * base type gets its input and output routines.
 */
Oid
compute_return_type(TypeName *returnType, Oid languageOid, bool *returnsSet)
{
	HeapTuple	typtup = LookupTypeName(nullptr, returnType, nullptr);
	Oid			rettype;

	if (typtup != nullptr)
	{
		// The type exists as a shell, perhaps from an earlier function declared over it. That is
		// accepted with a notice, except for SQL.
		if (!vq_row_fixed_part<FormData_vq_type>(typtup)->typisdefined)
		{
			if (languageOid == language_oid::sql)
				ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
								errmsg("SQL function cannot return shell type %s", TypeNameToString(returnType))));
			ereport(NOTICE, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
							 errmsg("return type %s is only a shell", TypeNameToString(returnType))));
		}
		rettype = typeTypeId(typtup);
		ReleaseSysCache(typtup);
	}
	else
	{
		char	   *typnam = TypeNameToString(returnType);

		// For other languages an unknown type is an ordinary error, so a misspelt name does not
		// create a type.
		if (languageOid != language_oid::internal && languageOid != language_oid::c)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type \"%s\" does not exist", typnam)));
		if (returnType->typmods != NIL)
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
							errmsg("type modifier cannot be specified for shell type \"%s\"", typnam)));
		ereport(NOTICE, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("type \"%s\" is not yet defined", typnam),
						 errdetail("Creating a shell type definition.")));

		char	   *typname = nullptr;
		// Making the shell creates an object in that schema, so CREATE on the schema is checked
		// before TypeShellMake. A qualified type name may point to a schema other than the
		// function's.
		const Oid	namespaceId = QualifiedNameGetCreationNamespace(returnType->names, &typname);
		const AclResult aclresult = vq_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(namespaceId));
		rettype = TypeShellMake(typname, namespaceId, GetUserId());
		Assert(OidIsValid(rettype));
	}

	// Applies on both paths, to a type that was found and to a shell just made.
	const AclResult aclresult = vq_type_aclcheck(rettype, GetUserId(), ACL_USAGE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error_type(aclresult, rettype);
	*returnsSet = returnType->setof;
	return rettype;
}

/* The body: for c the library and link symbol ("-" or none: the function's name), else the one source text. */
void
interpret_AS_clause(Oid languageOid, const char *languageName, char *funcname, List *as, char **prosrc,
					char **probin)
{
	// The list must not be empty, because its first item is read without a further check.
	Assert(as != NIL);
	if (languageOid == language_oid::c)
	{
		*probin = strVal(list_nth(as, 0));
		// For a function f, AS 'lib' gives library lib and symbol f; AS 'lib', 'g' gives symbol g;
		// AS 'lib', '-' gives f again.
		if (list_length(as) == 1)
			*prosrc = funcname;
		else
		{
			*prosrc = strVal(list_nth(as, 1));
			if (strcmp(*prosrc, "-") == 0)
				*prosrc = funcname;
		}
		return;
	}

	*prosrc = strVal(list_nth(as, 0));
	*probin = nullptr;
	if (list_length(as) != 1)
		ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
						errmsg("only one AS item needed for language \"%s\"", languageName)));
	// For language internal the text names the built-in routine; an empty one falls back on the
	// name of the function being created.
	if (languageOid == language_oid::internal && (*prosrc)[0] == '\0')
		*prosrc = funcname;
}

/* The language's row by name, with its trusted flag and validator; the hint names CREATE LANGUAGE when it can load it. */
struct LanguageInfo
{
	// The fields are copied out of the cached row so that it can be released at once. An
	// inline_handler of InvalidOid marks a language without support for DO, which ExecuteDoStmt
	// tests before calling it.
	Oid			oid;
	bool		trusted;
	Oid			validator;
	Oid			inline_handler;
};

LanguageInfo
language_by_name(const char *name)
{
	HeapTuple	tup = SearchSysCache(LanguageByName, CStringGetDatum(name));

	if (tup == nullptr)
	{
		if (PLTemplateExists(name))
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("language \"%s\" does not exist", name),
							errhint("Use CREATE LANGUAGE to load the language into the database.")));
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("language \"%s\" does not exist", name)));
		__builtin_unreachable();
	}

	const auto *row = vq_row_fixed_part<FormData_vq_language>(tup);
	LanguageInfo info;

	info.oid = HeapTupleGetOid(tup);
	info.trusted = row->lanpltrusted;
	info.validator = row->lanvalidator;
	info.inline_handler = row->laninline;
	ReleaseSysCache(tup);
	return info;
}

/* A trusted language needs USAGE on it, an untrusted one a superuser. */
void
check_language_use(const LanguageInfo &lang, const char *name)
{
	// The two paths ask different questions: where lanpltrusted is false the grants on the
	// language are not consulted, so USAGE does not help a user who is no superuser.
	if (lang.trusted)
	{
		const AclResult aclresult = vq_language_aclcheck(lang.oid, GetUserId(), ACL_USAGE);

		if (aclresult != ACLCHECK_OK)
			aclcheck_error(aclresult, VQ_PRIVKIND_LANGUAGE, name);
	}
	else if (!superuser())
		aclcheck_error(ACLCHECK_NO_PRIV, VQ_PRIVKIND_LANGUAGE, name);
}

// CREATE and ALTER call this only when the attribute is being switched on, so switching it off
// needs no superuser.
void
refuse_leakproof_unless_superuser()
{
	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("only superuser can define a leakproof function")));
}

[[noreturn]] void
rows_not_applicable()
{
	ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					errmsg("ROWS is not applicable when function does not return a set")));
	__builtin_unreachable();
}

}								/* namespace */

// The order of steps follows the data. The language comes before the parameters and the result
// type, because it decides how shell types are treated; the parameters come before the result
// type, because outputs prescribe it; and the result type comes before ROWS, whose default depends
// on returnsSet.
Oid
CreateFunction(CreateFunctionDefStmt *stmt, const char *queryString)
{
	char	   *funcname = nullptr;
	const Oid	namespaceId = QualifiedNameGetCreationNamespace(stmt->function_name, &funcname);
	const AclResult nspAcl = vq_namespace_aclcheck(namespaceId, GetUserId(), ACL_CREATE);

	if (nspAcl != ACLCHECK_OK)
		aclcheck_error(nspAcl, VQ_PRIVKIND_NAMESPACE, get_namespace_name(namespaceId));

	FunctionAttributes attrs;

	compute_attributes_sql_style(stmt->options, &attrs);

	const LanguageInfo lang = language_by_name(attrs.language);

	check_language_use(lang, attrs.language);
	if (attrs.leakproof)
		refuse_leakproof_unless_superuser();

	const ExaminedParameters params = examine_parameter_list(stmt->parameters, lang.oid, queryString);
	Oid			prorettype;
	bool		returnsSet = false;

	if (stmt->return_type != nullptr)
	{
		prorettype = compute_return_type(stmt->return_type, lang.oid, &returnsSet);
		// A declared result has to agree with the outputs: OUT int4 alone demands int4, and OUT
		// int4 with OUT text demands record. When RETURNS is left out, the prescribed type is
		// simply used.
		if (OidIsValid(params.requiredResultType) && prorettype != params.requiredResultType)
			ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
							errmsg("function result type must be %s because of OUT parameters",
								   format_type_be(params.requiredResultType))));
	}
	else if (OidIsValid(params.requiredResultType))
		prorettype = params.requiredResultType;
	else
	{
		function_definition_error("function result type must be specified");
	}

	compute_attributes_with_style(stmt->with_options, &attrs);

	char	   *prosrc = nullptr;
	char	   *probin = nullptr;

	interpret_AS_clause(lang.oid, attrs.language, funcname, attrs.as, &prosrc, &probin);

	// Routines of the languages internal and c are estimated at cost 1, others at 100. For rows, a
	// set gets 1000 and a single value 0. A ROWS 50 given by the user stays 50 for a set and is an
	// error for a single value.
	if (attrs.cost < 0)
		attrs.cost = lang.oid == language_oid::internal || lang.oid == language_oid::c ? 1 : 100;
	if (attrs.rows < 0)
		attrs.rows = returnsSet ? 1000 : 0;
	else if (!returnsSet)
		rows_not_applicable();

	return ProcedureCreate(funcname, namespaceId, stmt->replace, returnsSet, prorettype, GetUserId(), lang.oid,
						   lang.validator, prosrc, probin, false, attrs.window, attrs.security, attrs.leakproof,
						   attrs.strict, attrs.volatility, params.parameterTypes, params.allParameterTypes,
						   params.parameterModes, params.parameterNames, params.parameterDefaults, attrs.proconfig,
						   attrs.cost, attrs.rows);
}

// Gathers the items first and then writes one new version of the row, so a bad item leaves the
// function as it was. Columns without an item keep their values.
Oid
AlterFunction(AlterFunctionOptionsStmt *stmt)
{
	Relation	rel = heap_open(relation_oid::vq_proc, RowExclusiveLock);
	const Oid	funcOid = LookupFuncNameTypeNames(stmt->function->name, stmt->function->argument_types, false);
	// This is a copy of the row, not a loan from the cache as function_row gives, so there is no
	// ReleaseSysCache to match it.
	HeapTuple	tup = SearchSysCacheCopy(FunctionByOid, ObjectIdGetDatum(funcOid));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for function %u", funcOid);
		__builtin_unreachable();
	}
	if (!vq_proc_ownercheck(funcOid, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_FUNCTION, NameListToString(stmt->function->name));

	TupleDesc	desc = RelationGetDescr(rel);
	bool		isnull;

	if (DatumGetBool(heap_getattr(tup, Anum_vq_proc_proisagg, desc, &isnull)))
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("\"%s\" is an aggregate function", NameListToString(stmt->function->name))));

	CommonAttributes attrs;
	ListElement *cell;

	foreach(cell, stmt->actions)
	{
		DefElem    *defel = static_cast<DefElem *>(lfirst(cell));

		if (!compute_common_attribute(defel, &attrs))
			elog(ERROR, "option \"%s\" not recognized", defel->defname);
	}

	Datum		values[Natts_vq_proc] = {};
	bool		nulls[Natts_vq_proc] = {};
	bool		replaces[Natts_vq_proc] = {};
	// Sets the value and the replace mark together; a value without its mark would be ignored. The
	// null flag is left alone, which matters for proconfig below.
	auto		set = [&](int16 attnum, Datum value) {
		values[attnum - 1] = value;
		replaces[attnum - 1] = true;
	};

	if (attrs.volatility != nullptr)
		set(Anum_vq_proc_provolatile, CharGetDatum(interpret_func_volatility(attrs.volatility)));
	if (attrs.strict != nullptr)
		set(Anum_vq_proc_proisstrict, BoolGetDatum(intVal(attrs.strict->arg) != 0));
	if (attrs.security != nullptr)
		set(Anum_vq_proc_prosecdef, BoolGetDatum(intVal(attrs.security->arg) != 0));
	if (attrs.leakproof != nullptr)
	{
		const bool	leakproof = intVal(attrs.leakproof->arg) != 0;

		if (leakproof)
			refuse_leakproof_unless_superuser();
		set(Anum_vq_proc_proleakproof, BoolGetDatum(leakproof));
	}
	if (attrs.cost != nullptr)
		set(Anum_vq_proc_procost, Float4GetDatum(cost_of(attrs.cost)));
	if (attrs.rows != nullptr)
	{
		set(Anum_vq_proc_prorows, Float4GetDatum(rows_of(attrs.rows)));
		// Whether the function returns a set is read from the existing row, since none of the
		// items accepted here can change it.
		if (!DatumGetBool(heap_getattr(tup, Anum_vq_proc_proretset, desc, &isnull)))
			rows_not_applicable();
	}
	if (attrs.set_items != NIL)
	{
		Datum		old = heap_getattr(tup, Anum_vq_proc_proconfig, desc, &isnull);
		// The array is copied out of the row, so the edits that follow do not touch tup. A
		// function without settings starts from null.
		ArrayHeader *a = isnull ? nullptr : reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM_COPY(old));

		a = ApplySetItemsToConfigArray(a, attrs.set_items);
		set(Anum_vq_proc_proconfig, PointerGetDatum(a));
		// When no setting remains, as after RESET ALL, the column becomes a real null instead of
		// pointing at a null array.
		nulls[Anum_vq_proc_proconfig - 1] = a == nullptr;
	}

	HeapTuple	newtup = heap_modify_tuple(tup, desc, values, nulls, replaces);

	simple_heap_update(rel, &newtup->t_self, newtup);
	CatalogUpdateIndexes(rel, newtup);
	InvokeObjectPostAlterHook(relation_oid::vq_proc, funcOid, 0);
	// Closing with NoLock keeps the lock taken at the top until the transaction ends.
	relation_close(rel, NoLock);
	return funcOid;
}

// Reports a clash before a function takes this name in this schema, and returns quietly if there
// is none. Name, argument types and schema make up the key; the result type does not, so two
// functions differing only there clash. pronargs must match the length of proargtypes, whose data
// is read as a plain array of OIDs for the message.
void
IsThereFunctionInNamespace(const char *proname, int pronargs, ArrayHeader *proargtypes, Oid nspOid)
{
	if (SearchSysCacheExists(FunctionByNameArgsSchema, CStringGetDatum(proname), PointerGetDatum(proargtypes),
							 ObjectIdGetDatum(nspOid)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_FUNCTION),
						errmsg("function %s already exists in schema \"%s\"",
							   funcname_signature_string(proname, pronargs, NIL,
														 reinterpret_cast<const Oid *>(ARR_DATA_PTR(proargtypes))),
							   get_namespace_name(nspOid))));
}

// Runs a block of code without creating a function: the language's inline handler receives the
// text. The options follow the same rule as in CREATE FUNCTION, each at most once, but the
// language may be left out.
void
ExecuteDoStmt(DoStmt *stmt)
{
	DefElem    *as_item = nullptr;
	DefElem    *language_item = nullptr;
	ListElement *cell;

	foreach(cell, stmt->arguments)
	{
		DefElem    *defel = static_cast<DefElem *>(lfirst(cell));

		if (strcmp(defel->defname, "as") == 0)
			take_once(&as_item, defel);
		else if (strcmp(defel->defname, "language") == 0)
			take_once(&language_item, defel);
		else
			elog(ERROR, "option \"%s\" not recognized", defel->defname);
	}
	if (as_item == nullptr)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("no inline code specified")));

	const char *language = language_item != nullptr ? strVal(language_item->arg) : "plvqsql";
	const LanguageInfo lang = language_by_name(language);
	InlineCodeRequest *codeblock = makeNode(InlineCodeRequest);

	// The request carries the language's OID and its flag along with the text, so the handler does
	// not have to look them up.
	codeblock->source_text = strVal(as_item->arg);
	codeblock->langOid = lang.oid;
	codeblock->langIsTrusted = lang.trusted;
	// Must stay ahead of the handler call, since the code runs as soon as the handler is entered.
	check_language_use(lang, language);

	if (!OidIsValid(lang.inline_handler))
		ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
						errmsg("language \"%s\" does not support inline code execution", language)));
	(void) OidFunctionCall1(lang.inline_handler, PointerGetDatum(codeblock));
}
