/*
 * vq_type_writer.cpp
 *	  Writing type rows: shells, complete types (or completed shells), the
 *	  dependencies of a type, and the automatically named array types.
 */
#include "vortaq.h"

#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_type_writer.h"

#include <cstring>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type.h"
#include "miscadmin.h"
#include "nodes/nodes.h"
#include "nodes/parsenodes.h"
#include "parser/scansup.h"
#include "storage/lmgr.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace
{

// Writes rows of the type catalog together with the dependency records that hang on them. Both
// makers fill a fixed-layout struct, have type_row_values turn it into column values, write the
// row, update the indexes and only then record dependencies, because those need the final OID. A
// shell written by TypeShellMake is later found by name in TypeCreate and updated in place, so its
// OID survives completion. The array-name functions lean on each other: moving an array type picks
// a free name and renames it, and renaming a type picks a new name for its array type in turn.
constexpr Oid kDefaultCollation = collation_oid::default_;

// The result points into the tuple itself, so writing through it changes the tuple, and it must
// not be used after heap_freetuple.
FormData_vq_type *
type_struct(HeapTuple tuple)
{
	return reinterpret_cast<FormData_vq_type *>(reinterpret_cast<char *>(tuple->t_data) + tuple->t_data->t_hoff);
}

/* A copy of the type's row (null when there is none): its fixed part is what callers read. */
HeapTuple
type_row_copy(Oid typeOid)
{
	return SearchSysCacheCopy(TypeByOid, ObjectIdGetDatum(typeOid));
}

/* The values of a full row: the fixed part, then the defaults and the access list (null when absent). */
void
type_row_values(TupleDesc desc, const FormData_vq_type *row, const char *defaultTypeValue,
				const char *defaultTypeBin, Acl *typacl, Datum *values, bool *nulls)
{
	// The struct covers just the columns before typdefaultbin; the three after that point can be
	// null or vary in length, so each is set by hand with its null flag.
	vq_fixed_part_values(desc, Anum_vq_type_typdefaultbin - 1, row, values, nulls);
	values[Anum_vq_type_typdefaultbin - 1] = defaultTypeBin ? PointerGetDatum(cstring_to_text(defaultTypeBin)) : 0;
	nulls[Anum_vq_type_typdefaultbin - 1] = defaultTypeBin == nullptr;
	values[Anum_vq_type_typdefault - 1] = defaultTypeValue ? PointerGetDatum(cstring_to_text(defaultTypeValue)) : 0;
	nulls[Anum_vq_type_typdefault - 1] = defaultTypeValue == nullptr;
	values[Anum_vq_type_typacl - 1] = PointerGetDatum(typacl);
	nulls[Anum_vq_type_typacl - 1] = typacl == nullptr;
}

// A shell counts as taken too, since the lookup does not look at typisdefined.
bool
type_name_taken(const char *typeName, Oid typeNamespace)
{
	return SearchSysCacheExists(TypeByNameSchema, CStringGetDatum(typeName), ObjectIdGetDatum(typeNamespace));
}

/* The preset OID of binary-upgrade mode for the next new row, taken once; 0 when there is none. */
Oid
take_binary_upgrade_oid()
{
	if (!IsBinaryUpgrade || !OidIsValid(binary_upgrade_next_vq_type_oid))
		return InvalidOid;

	const Oid	oid = binary_upgrade_next_vq_type_oid;

	// Cleared before returning, so that a second new row cannot be given the same OID.
	binary_upgrade_next_vq_type_oid = InvalidOid;
	return oid;
}

}								/* namespace */

// InvalidOid means no OID is preset; take_binary_upgrade_oid resets it to that after one use.
Oid			binary_upgrade_next_vq_type_oid = InvalidOid;

// Makes a placeholder row that reserves a name and an OID for a type not yet defined. TypeCreate
// recognizes it by typisdefined being false and fills it in later, so whatever already refers to
// the OID stays valid.
Oid
TypeShellMake(const char *typeName, Oid typeNamespace, Oid ownerId)
{
	Relation	vq_type_desc = heap_open(relation_oid::vq_type, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(vq_type_desc);
	FormData_vq_type row;

	// Zeroing first leaves the columns not set below, such as typrelid, typelem, typarray and
	// typbasetype, at InvalidOid.
	memset(&row, 0, sizeof(row));
	namestrcpy(&row.typname, typeName);
	row.typnamespace = typeNamespace;
	row.typowner = ownerId;
	// Length 4, by value, alignment 'i' and storage 'p' form a combination that TypeCreate's own
	// checks would also accept.
	row.typlen = 4;
	row.typbyval = true;
	row.typtype = TYPTYPE_PSEUDO;
	row.typcategory = 'P';
	row.typispreferred = false;
	row.typisdefined = false;
	row.typdelim = ',';
	row.typinput = fn_oid::shell_in;
	row.typoutput = fn_oid::shell_out;
	row.typalign = 'i';
	row.typstorage = 'p';
	row.typnotnull = false;
	row.typtypmod = -1;

	Datum		values[Natts_vq_type];
	bool		nulls[Natts_vq_type];

	Assert(desc->natts == Natts_vq_type);
	type_row_values(desc, &row, nullptr, nullptr, nullptr, values, nulls);

	HeapTuple	tup = heap_form_tuple(desc, values, nulls);
	const Oid	presetOid = take_binary_upgrade_oid();

	// The OID has to be in the header before the insert, whose return value is taken as the type's
	// OID.
	if (OidIsValid(presetOid))
		HeapTupleHeaderSetOid(tup->t_data, presetOid);

	const Oid	typoid = simple_heap_insert(vq_type_desc, tup);

	// Runs after the insert because the index entries point at the row's position, which the
	// insert stores in the tuple.
	CatalogUpdateIndexes(vq_type_desc, tup);

	// Skipped in bootstrap mode, as in TypeCreate. With no relation and no implicit array, a shell
	// gets records for its schema, its owner and its two I/O functions; rebuild is false because a
	// new row has no older records to clear.
	if (!IsBootstrapProcessingMode())
		GenerateTypeDependencies(typeNamespace, typoid, InvalidOid, 0, ownerId, fn_oid::shell_in, fn_oid::shell_out,
								 InvalidOid, InvalidOid, InvalidOid, InvalidOid, InvalidOid, InvalidOid,
								 false, InvalidOid, InvalidOid, nullptr, false);

	InvokeObjectPostCreateHook(relation_oid::vq_type, typoid, 0);

	heap_freetuple(tup);
	relation_close(vq_type_desc, RowExclusiveLock);
	return typoid;
}

// Checks the physical properties, builds the whole row, then either completes a shell of the same
// name and schema or inserts a new row. A valid newTypeOid forces the OID of a new row; InvalidOid
// leaves the choice to the preset OID or the insert. Returns the OID of the row written.
Oid
TypeCreate(Oid newTypeOid, const char *typeName, Oid typeNamespace, Oid relationOid, char relationKind,
		   Oid ownerId, int16 internalSize, char typeType, char typeCategory, bool typePreferred, char typDelim,
		   Oid inputProcedure, Oid outputProcedure, Oid receiveProcedure, Oid sendProcedure,
		   Oid typmodinProcedure, Oid typmodoutProcedure, Oid analyzeProcedure, Oid elementType,
		   bool isImplicitArray, Oid arrayType, Oid baseType, const char *defaultTypeValue,
		   const char *defaultTypeBin, bool passedByValue, char alignment, char storage, int32 typeMod,
		   int32 typNDims, bool typeNotNull, Oid typeCollation)
{
	/* Size, passing convention, alignment and storage must agree before anything is written. */
	if (!(internalSize > 0 || internalSize == -1 || internalSize == -2))
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("invalid type internal size %d", internalSize)));

	// A by-value type must have the alignment that matches its width: size 4 with 'i' passes, size
	// 4 with 'd' is refused. Sizes outside 1, 2, 4 and 8, such as 3 or -1, end in the default
	// branch.
	if (passedByValue)
	{
		char		wanted;

		switch (internalSize)
		{
			case 1:
				wanted = 'c';
				break;
			case 2:
				wanted = 's';
				break;
			case 4:
				wanted = 'i';
				break;
			case 8:
				wanted = 'd';
				break;
			default:
				ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
								errmsg("internal size %d is invalid for passed-by-value type", internalSize)));
				// The error above does not return; this tells the compiler that wanted is set on
				// every path that goes on.
				__builtin_unreachable();
		}
		if (alignment != wanted)
			ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
							errmsg("alignment \"%c\" is invalid for passed-by-value type of size %d", alignment,
								   internalSize)));
	}
	else
	{
		// Size -1 marks a value that starts with a length word, hence at least int alignment; -2
		// marks a null-terminated string, which is read byte by byte and so needs 'c'.
		// By-reference types of positive size get no alignment check here.
		if (internalSize == -1 && !(alignment == 'i' || alignment == 'd'))
			ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
							errmsg("alignment \"%c\" is invalid for variable-length type", alignment)));
		if (internalSize == -2 && alignment != 'c')
			ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
							errmsg("alignment \"%c\" is invalid for variable-length type", alignment)));
	}

	// The other storage modes compress a value or move it out of line, which needs the length word
	// of size -1. A 16-byte type with storage 'x' is refused, and so is a type of size -2.
	if (storage != 'p' && internalSize != -1)
		ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
						errmsg("fixed-size types must have storage PLAIN")));

	FormData_vq_type row;

	memset(&row, 0, sizeof(row));
	namestrcpy(&row.typname, typeName);
	row.typnamespace = typeNamespace;
	row.typowner = ownerId;
	row.typlen = internalSize;
	row.typbyval = passedByValue;
	row.typtype = typeType;
	row.typcategory = typeCategory;
	row.typispreferred = typePreferred;
	// This flag separates a complete type from a shell; once it is true, another TypeCreate for
	// the same name fails.
	row.typisdefined = true;
	row.typdelim = typDelim;
	row.typrelid = relationOid;
	row.typelem = elementType;
	row.typarray = arrayType;
	row.typinput = inputProcedure;
	row.typoutput = outputProcedure;
	row.typreceive = receiveProcedure;
	row.typsend = sendProcedure;
	row.typmodin = typmodinProcedure;
	row.typmodout = typmodoutProcedure;
	row.typanalyze = analyzeProcedure;
	row.typalign = alignment;
	row.typstorage = storage;
	row.typnotnull = typeNotNull;
	row.typbasetype = baseType;
	row.typtypmod = typeMod;
	row.typndims = typNDims;
	row.typcollation = typeCollation;

	Relation	vq_type_desc = heap_open(relation_oid::vq_type, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(vq_type_desc);
	Datum		values[Natts_vq_type];
	bool		nulls[Natts_vq_type];
	bool		replaces[Natts_vq_type];

	Assert(desc->natts == Natts_vq_type);
	Acl		   *typacl = get_user_default_acl(ACL_OBJECT_TYPE, ownerId, typeNamespace);

	type_row_values(desc, &row, defaultTypeValue, defaultTypeBin, typacl, values, nulls);
	// Completing a shell overwrites every column, null ones included, so that nothing but the OID
	// is carried over from the placeholder.
	for (bool &r : replaces)
		r = true;

	// This is a private copy. Both branches below leave tup holding the row that was written,
	// which the index update and the final free rely on.
	HeapTuple	tup = SearchSysCacheCopy(TypeByNameSchema, CStringGetDatum(typeName),
										 ObjectIdGetDatum(typeNamespace));
	Oid			typeObjectId;
	bool		rebuildDeps = false;

	if (tup != nullptr)
	{
		const FormData_vq_type *shell = type_struct(tup);

		/* Only a shell may be completed. */
		if (shell->typisdefined)
			ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("type \"%s\" already exists", typeName)));

		// The shell's OID is kept, which is also why a caller-supplied newTypeOid is an error on
		// this path.
		typeObjectId = HeapTupleGetOid(tup);
		if (shell->typowner != ownerId)
			aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_TYPE, typeName);
		if (OidIsValid(newTypeOid))
			elog(ERROR, "cannot assign new OID to existing shell type");

		HeapTuple	newtup = heap_modify_tuple(tup, desc, values, nulls, replaces);

		// The update is addressed by the old row's position, so tup may be freed only after it.
		simple_heap_update(vq_type_desc, &tup->t_self, newtup);
		heap_freetuple(tup);
		tup = newtup;
		// The shell already has records for its schema, owner and shell functions; they must be
		// deleted before the new set is written, or the finished type would still depend on the
		// shell functions.
		rebuildDeps = true;
	}
	else
	{
		tup = heap_form_tuple(desc, values, nulls);
		// A preset OID is used up only when the caller gave none, so an explicit newTypeOid leaves
		// it for a later row.
		if (!OidIsValid(newTypeOid))
			newTypeOid = take_binary_upgrade_oid();
		if (OidIsValid(newTypeOid))
			HeapTupleHeaderSetOid(tup->t_data, newTypeOid);
		typeObjectId = simple_heap_insert(vq_type_desc, tup);
	}

	CatalogUpdateIndexes(vq_type_desc, tup);

	// The default is stored as text but must be turned back into an expression tree here, so that
	// the objects it mentions can be found.
	if (!IsBootstrapProcessingMode())
		GenerateTypeDependencies(typeNamespace, typeObjectId, relationOid, relationKind, ownerId,
								 inputProcedure, outputProcedure, receiveProcedure, sendProcedure,
								 typmodinProcedure, typmodoutProcedure, analyzeProcedure, elementType,
								 isImplicitArray, baseType, typeCollation,
								 defaultTypeBin ? static_cast<Node *>(stringToNode(defaultTypeBin)) : nullptr,
								 rebuildDeps);
	/* Initial privileges from the owner's default privileges: the roles they name. */
	if (typacl != nullptr && !IsBootstrapProcessingMode())
	{
		// This must follow GenerateTypeDependencies: on a rebuild that function deletes the type's
		// shared dependency records, and role entries written earlier would go with them. The old
		// member list is empty because the privileges are new.
		Oid		   *members = nullptr;
		const int	nmembers = aclmembers(typacl, &members);

		updateAclDependencies(relation_oid::vq_type, typeObjectId, 0, ownerId, 0, nullptr, nmembers, members);
	}

	InvokeObjectPostCreateHook(relation_oid::vq_type, typeObjectId, 0);

	heap_freetuple(tup);
	relation_close(vq_type_desc, RowExclusiveLock);
	return typeObjectId;
}

// Records what the type depends on, skipping each OID that is invalid. Callers must already have
// written the type's row and pass rebuild as true just when older records of the same type have to
// be replaced.
void
GenerateTypeDependencies(Oid typeNamespace, Oid typeObjectId, Oid relationOid, char relationKind, Oid owner,
						 Oid inputProcedure, Oid outputProcedure, Oid receiveProcedure, Oid sendProcedure,
						 Oid typmodinProcedure, Oid typmodoutProcedure, Oid analyzeProcedure,
						 Oid elementType, bool isImplicitArray, Oid baseType, Oid typeCollation,
						 Node *defaultExpr, bool rebuild)
{
	const ObjectAddress myself = {relation_oid::vq_type, typeObjectId, 0};

	if (rebuild)
	{
		(void) deleteDependencyRecordsFor(relation_oid::vq_type, typeObjectId, true);
		deleteSharedDependencyRecordsFor(relation_oid::vq_type, typeObjectId, 0);
	}

	/* A row type's schema and owner are those of its relation, an implicit array's those of its element. */
	if ((!OidIsValid(relationOid) || relationKind == RELKIND_COMPOSITE_TYPE) && !isImplicitArray)
	{
		// The row type of an ordinary table skips this block, since it reaches schema and owner
		// through the table. A stand-alone composite type has a valid relationOid too but enters,
		// because there the type is the main object.
		const ObjectAddress nsp = {relation_oid::vq_namespace, typeNamespace, 0};

		recordDependencyOn(&myself, &nsp, DEPENDENCY_NORMAL);
		recordDependencyOnOwner(relation_oid::vq_type, typeObjectId, owner);
		recordDependencyOnCurrentExtension(&myself, rebuild);
	}

	const Oid	procs[] = {inputProcedure, outputProcedure, receiveProcedure, sendProcedure,
						   typmodinProcedure, typmodoutProcedure, analyzeProcedure};

	for (Oid proc : procs)
	{
		// Optional support functions arrive as InvalidOid and leave no record.
		if (!OidIsValid(proc))
			continue;

		const ObjectAddress referenced = {relation_oid::vq_proc, proc, 0};

		recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
	}

	if (OidIsValid(relationOid))
	{
		const ObjectAddress rel = {relation_oid::vq_class, relationOid, 0};

		/* A stand-alone composite type owns its relation; a table owns its row type. */
		if (relationKind != RELKIND_COMPOSITE_TYPE)
			recordDependencyOn(&myself, &rel, DEPENDENCY_INTERNAL);
		else
			recordDependencyOn(&rel, &myself, DEPENDENCY_INTERNAL);
	}

	if (OidIsValid(elementType))
	{
		const ObjectAddress elem = {relation_oid::vq_type, elementType, 0};

		// An internal dependency makes an implicit array go away with its element type and keeps
		// it from being dropped alone. A type that merely names an element type gets a normal one,
		// so dropping the element is blocked unless it cascades.
		recordDependencyOn(&myself, &elem, isImplicitArray ? DEPENDENCY_INTERNAL : DEPENDENCY_NORMAL);
	}

	if (OidIsValid(baseType))
	{
		const ObjectAddress base = {relation_oid::vq_type, baseType, 0};

		recordDependencyOn(&myself, &base, DEPENDENCY_NORMAL);
	}

	// A type using the default collation gets no collation record.
	if (OidIsValid(typeCollation) && typeCollation != kDefaultCollation)
	{
		const ObjectAddress coll = {relation_oid::vq_collation, typeCollation, 0};

		recordDependencyOn(&myself, &coll, DEPENDENCY_NORMAL);
	}

	// The range table is NIL, so the expression must not contain references to table columns.
	if (defaultExpr != nullptr)
		recordDependencyOnExpr(&myself, defaultExpr, NIL, DEPENDENCY_NORMAL);
}

// Returns a palloc'd name that the caller frees. For "foo" it tries "_foo", then "__foo" and so
// on. The name is free only as far as the cache can see, so earlier changes in the same command
// need a CommandCounterIncrement first.
char *
makeArrayTypeName(const char *typeName, Oid typeNamespace)
{
	char	   *arr = static_cast<char *>(palloc(NAMEDATALEN));
	const int	namelen = static_cast<int>(strlen(typeName));
	Relation	vq_type_desc = heap_open(relation_oid::vq_type, AccessShareLock);
	int			i;

	/* Underscores in front until the name is free; at most NAMEDATALEN - 2 of them. */
	for (i = 1; i < NAMEDATALEN - 1; i++)
	{
		// The prefix is rewritten each round because the previous, shorter one left the type name
		// starting one byte earlier.
		memset(arr, '_', static_cast<size_t>(i));
		if (i + namelen < NAMEDATALEN)
			strcpy(arr + i, typeName);
		else
		{
			// Here the name does not fit. The copy fills the buffer to its last byte without a
			// terminator, and truncate_identifier then cuts it to at most NAMEDATALEN - 1 bytes
			// and terminates it. With a NAMEDATALEN of 64 and a 63-byte name, round 1 copies all
			// 63 bytes behind the underscore and the last is cut off.
			memcpy(arr + i, typeName, static_cast<size_t>(NAMEDATALEN - i));
			truncate_identifier(arr, NAMEDATALEN, false);
		}
		if (!type_name_taken(arr, typeNamespace))
			break;
	}
	relation_close(vq_type_desc, AccessShareLock);

	// A break leaves i at NAMEDATALEN - 2 or less, so reaching this value means every candidate
	// was taken.
	if (i >= NAMEDATALEN - 1)
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("could not form array type name for type \"%s\"", typeName)));
	return arr;
}

// Tries to clear a name that a new type wants but typeOid holds. True means the caller may go on
// with the name; false means the holder is a real type and the conflict stands.
bool
moveArrayTypeName(Oid typeOid, const char *typeName, Oid typeNamespace)
{
	HeapTuple	tup = type_row_copy(typeOid);

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for type %u", typeOid);

	const FormData_vq_type *typ = type_struct(tup);

	/* A shell is completed by whoever takes the name, not moved. */
	if (!typ->typisdefined)
	{
		heap_freetuple(tup);
		return true;
	}

	/* Only an automatically made array type (its element's array type) may move. */
	const Oid	elemOid = typ->typelem;

	heap_freetuple(tup);
	if (!OidIsValid(elemOid))
		return false;

	HeapTuple	elemtup = type_row_copy(elemOid);
	const Oid	elemArray = elemtup != nullptr ? type_struct(elemtup)->typarray : get_array_type(elemOid);

	if (elemtup != nullptr)
		heap_freetuple(elemtup);
	// Having an element type is not enough: a type can name one without being its array type. The
	// element must point back through typarray.
	if (elemArray != typeOid)
		return false;

	// The old name is still in use by this very type, so for "_foo" the search starts at "__foo"
	// and cannot return the name being vacated.
	char	   *newname = makeArrayTypeName(typeName, typeNamespace);

	RenameTypeInternal(typeOid, newname, typeNamespace);
	/* A following makeArrayTypeName must see the new name. */
	CommandCounterIncrement();
	pfree(newname);
	return true;
}

// Renames a type and then its array type. It makes no permission check, which is left to callers,
// and typeNamespace serves the name lookups alone: the row's schema is not changed.
void
RenameTypeInternal(Oid typeOid, const char *newTypeName, Oid typeNamespace)
{
	Relation	vq_type_desc = heap_open(relation_oid::vq_type, RowExclusiveLock);
	HeapTuple	tuple = type_row_copy(typeOid);

	if (tuple == nullptr)
		elog(ERROR, "cache lookup failed for type %u", typeOid);

	FormData_vq_type *typ = type_struct(tuple);
	// Read now, because the tuple is freed before the array type is handled.
	const Oid	arrayOid = typ->typarray;

	// A type's own current name counts as taken as well, so renaming to the same name raises this
	// error.
	if (type_name_taken(newTypeName, typeNamespace))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("type \"%s\" already exists", newTypeName)));

	// typ points into the copied tuple, so this edits the row that the update below writes.
	namestrcpy(&typ->typname, newTypeName);
	simple_heap_update(vq_type_desc, &tuple->t_self, tuple);
	CatalogUpdateIndexes(vq_type_desc, tuple);

	InvokeObjectPostAlterHook(relation_oid::vq_type, typeOid, 0);

	heap_freetuple(tuple);
	relation_close(vq_type_desc, RowExclusiveLock);

	// Renaming "foo" to "bar" gives the array type "_bar", or "__bar" if that is taken. The
	// recursion ends at a type with no array type of its own.
	if (OidIsValid(arrayOid))
	{
		char	   *arrname = makeArrayTypeName(newTypeName, typeNamespace);

		RenameTypeInternal(arrayOid, arrname, typeNamespace);
		pfree(arrname);
	}
}
