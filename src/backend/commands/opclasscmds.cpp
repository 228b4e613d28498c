/*
 * opclasscmds.cpp
 *	  Operator classes and families: CREATE OPERATOR CLASS, CREATE
 *	  OPERATOR FAMILY, ALTER OPERATOR FAMILY ADD and DROP, the name checks
 *	  of the generic rename and schema commands, and the removal of a
 *	  class, a family and of a family's operator and support-function
 *	  entries, which the dependency walk calls.
 *
 * Members made with a class belong to it (an internal dependency) and go
 * with it; members added to a family later hang on loosely (automatic
 * dependencies on the family and on the operator or function) and go when
 * either goes.
 */
#include "vortaq.h"

#include "commands/defrem.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_am.h"
#include "catalog/vq_amop.h"
#include "catalog/vq_amproc.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_opclass.h"
#include "catalog/vq_opfamily.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "commands/vq_remove_rows.h"
#include "miscadmin.h"
#include "parser/parse_func.h"
#include "parser/parse_oper.h"
#include "parser/parse_type.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

#include "catalog/vq_operator.h"

namespace
{

/* One operator or support function being added to or dropped from a family. */
struct FamilyMemberEntry
{
	Oid			object = InvalidOid;
	int			number = 0;
	Oid			lefttype = InvalidOid;
	Oid			righttype = InvalidOid;
	Oid			sortfamily = InvalidOid;
};

/* What the commands read of an access method's row. */
struct AccessMethodLimits
{
	Oid			oid;
	int			maxOpNumber;
	int			maxProcNumber;
	bool		canOrderByOperator;
	bool		storage;
};

AccessMethodLimits
access_method_limits(const char *amname)
{
	HeapTuple	tup = SearchSysCache(AccessMethodByName, CStringGetDatum(amname));

	if (tup == nullptr)
	{
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("access method \"%s\" does not exist", amname)));
		__builtin_unreachable();
	}

	const auto *am = vq_row_fixed_part<FormData_vq_am>(tup);
	AccessMethodLimits limits = {HeapTupleGetOid(tup), am->strategyCount, am->amsupport, am->canOrderByOperator,
								 am->storage};

	/* A method without fixed strategies takes any number a 16-bit column holds. */
	if (limits.maxOpNumber <= 0)
		limits.maxOpNumber = 32767;
	ReleaseSysCache(tup);
	return limits;
}

/* The method's name, or null when it does not exist. */
char	   *
AccessMethodNameById(Oid amOid)
{
	HeapTuple	tup = SearchSysCache(AccessMethodByOid, ObjectIdGetDatum(amOid));

	if (tup == nullptr)
		return nullptr;

	char	   *name = pstrdup(NameStr(vq_row_fixed_part<FormData_vq_am>(tup)->amname));

	ReleaseSysCache(tup);
	return name;
}

[[noreturn]] void
definition_error(int sqlstate, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

void
definition_error(int sqlstate, const char *fmt, ...)
{
	char		buf[1024];
	va_list		args;

	va_start(args, fmt);
	vsnprintf(buf, sizeof(buf), fmt, args);
	va_end(args);
	ereport(ERROR, (errcode(sqlstate), errmsg("%s", buf)));
	__builtin_unreachable();
}

void
check_operator_number(int number, const AccessMethodLimits &am)
{
	if (number < 1 || number > am.maxOpNumber)
		definition_error(ERRCODE_INVALID_OBJECT_DEFINITION, "invalid operator number %d, must be between 1 and %d",
						 number, am.maxOpNumber);
}

void
check_procedure_number(int number, const AccessMethodLimits &am)
{
	if (number < 1 || number > am.maxProcNumber)
		definition_error(ERRCODE_INVALID_OBJECT_DEFINITION, "invalid procedure number %d, must be between 1 and %d",
						 number, am.maxProcNumber);
}

/* Member types written after a number: one type serves both sides. */
void
processTypesSpec(List *args, Oid *lefttype, Oid *righttype)
{
	const int	n = list_length(args);

	if (n < 1 || n > 2)
		ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("one or two argument types must be specified")));
	*lefttype = typenameTypeId(nullptr, static_cast<TypeName *>(list_nth(args, 0)));
	*righttype = n == 2 ? typenameTypeId(nullptr, static_cast<TypeName *>(list_nth(args, 1))) : *lefttype;
}

void
assignOperTypes(FamilyMemberEntry *member, const AccessMethodLimits &am)
{
	HeapTuple	tup = SearchSysCache(OperatorByOid, ObjectIdGetDatum(member->object));

	if (tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for operator %u", member->object);
		__builtin_unreachable();
	}

	const auto *opr = vq_row_fixed_part<FormData_vq_operator>(tup);

	if (opr->oprkind != 'b')
		definition_error(ERRCODE_INVALID_OBJECT_DEFINITION, "index operators must be binary");
	if (OidIsValid(member->sortfamily))
	{
		if (!am.canOrderByOperator)
			definition_error(ERRCODE_INVALID_OBJECT_DEFINITION, "access method \"%s\" does not support ordering operators",
							 AccessMethodNameById(am.oid));
	}
	else if (opr->oprresult != type_oid::bool_)
		definition_error(ERRCODE_INVALID_OBJECT_DEFINITION, "index search operators must return boolean");
	if (!OidIsValid(member->lefttype))
		member->lefttype = opr->oprleft;
	if (!OidIsValid(member->righttype))
		member->righttype = opr->oprright;
	ReleaseSysCache(tup);
}

void
assignProcTypes(FamilyMemberEntry *member, const AccessMethodLimits &am, Oid typeoid)
{
	Oid		   *argtypes = nullptr;
	int			nargs = 0;
	const Oid	rettype = get_func_signature(member->object, &argtypes, &nargs);

	if (am.oid == access_method_oid::btree)
	{
		if (member->number == 1)
		{
			if (nargs != 2)
				definition_error(ERRCODE_INVALID_OBJECT_DEFINITION, "btree comparison procedures must have two arguments");
			if (rettype != type_oid::int4)
				definition_error(ERRCODE_INVALID_OBJECT_DEFINITION, "btree comparison procedures must return integer");
			if (!OidIsValid(member->lefttype))
				member->lefttype = argtypes[0];
			if (!OidIsValid(member->righttype))
				member->righttype = argtypes[1];
		}
		else if (member->number == 2)
		{
			if (nargs != 1 || argtypes[0] != type_oid::internal)
				definition_error(ERRCODE_INVALID_OBJECT_DEFINITION,
								 "btree sort support procedures must accept type \"internal\"");
			if (rettype != type_oid::void_)
				definition_error(ERRCODE_INVALID_OBJECT_DEFINITION, "btree sort support procedures must return void");
		}
	}
	else if (am.oid == access_method_oid::hash)
	{
		if (nargs != 1)
			definition_error(ERRCODE_INVALID_OBJECT_DEFINITION, "hash procedures must have one argument");
		if (rettype != type_oid::int4)
			definition_error(ERRCODE_INVALID_OBJECT_DEFINITION, "hash procedures must return integer");
		if (!OidIsValid(member->lefttype))
			member->lefttype = argtypes[0];
		if (!OidIsValid(member->righttype))
			member->righttype = argtypes[0];
	}

	if (!OidIsValid(member->lefttype))
		member->lefttype = typeoid;
	if (!OidIsValid(member->righttype))
		member->righttype = typeoid;
	if (!OidIsValid(member->lefttype) || !OidIsValid(member->righttype))
		definition_error(ERRCODE_INVALID_OBJECT_DEFINITION,
						 "associated data types must be specified for index support procedure");
}

/* Adds a member to the command's list, refusing one already in it. */
void
addFamilyMember(List **list, FamilyMemberEntry *member, bool isProc)
{
	ListElement *cell;

	foreach(cell, *list)
	{
		const auto *old = static_cast<FamilyMemberEntry *>(lfirst(cell));

		if (old->number == member->number && old->lefttype == member->lefttype && old->righttype == member->righttype)
			definition_error(ERRCODE_INVALID_OBJECT_DEFINITION,
							 isProc ? "procedure number %d for (%s,%s) appears more than once"
									: "operator number %d for (%s,%s) appears more than once",
							 member->number, format_type_be(member->lefttype), format_type_be(member->righttype));
	}
	*list = lappend(*list, member);
}

/*
 * Writes the operator members.  With a class they belong to it; without,
 * they are added loosely to the family, and an existing member with the
 * same key is refused first.
 */
void
storeOperators(List *opfamilyname, Oid amoid, Oid opfamilyoid, Oid opclassoid, List *operators, bool isAdd)
{
	Relation	rel = heap_open(relation_oid::vq_amop, RowExclusiveLock);
	ListElement *cell;

	foreach(cell, operators)
	{
		const auto *op = static_cast<FamilyMemberEntry *>(lfirst(cell));

		if (isAdd && SearchSysCacheExists(OperatorFamilyMemberByStrategy, ObjectIdGetDatum(opfamilyoid),
										  ObjectIdGetDatum(op->lefttype), ObjectIdGetDatum(op->righttype),
										  Int16GetDatum(op->number)))
			definition_error(ERRCODE_DUPLICATE_OBJECT, "operator %d(%s,%s) already exists in operator family \"%s\"",
							 op->number, format_type_be(op->lefttype), format_type_be(op->righttype),
							 NameListToString(opfamilyname));

		const char	purpose = OidIsValid(op->sortfamily) ? 'o' : 's';
		Datum		values[Natts_vq_amop];
		bool		nulls[Natts_vq_amop] = {};

		values[Anum_vq_amop_amopfamily - 1] = ObjectIdGetDatum(opfamilyoid);
		values[Anum_vq_amop_amoplefttype - 1] = ObjectIdGetDatum(op->lefttype);
		values[Anum_vq_amop_amoprighttype - 1] = ObjectIdGetDatum(op->righttype);
		values[Anum_vq_amop_amopstrategy - 1] = Int16GetDatum(op->number);
		values[Anum_vq_amop_amoppurpose - 1] = CharGetDatum(purpose);
		values[Anum_vq_amop_amopopr - 1] = ObjectIdGetDatum(op->object);
		values[Anum_vq_amop_amopmethod - 1] = ObjectIdGetDatum(amoid);
		values[Anum_vq_amop_amopsortfamily - 1] = ObjectIdGetDatum(op->sortfamily);

		HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
		const Oid	entryoid = simple_heap_insert(rel, tup);

		CatalogUpdateIndexes(rel, tup);
		heap_freetuple(tup);

		const ObjectAddress myself = {relation_oid::vq_amop, entryoid, 0};
		const ObjectAddress oper = {relation_oid::vq_operator, op->object, 0};

		if (OidIsValid(opclassoid))
		{
			const ObjectAddress owner = {relation_oid::vq_opclass, opclassoid, 0};

			recordDependencyOn(&myself, &oper, DEPENDENCY_NORMAL);
			recordDependencyOn(&myself, &owner, DEPENDENCY_INTERNAL);
		}
		else
		{
			const ObjectAddress owner = {relation_oid::vq_opfamily, opfamilyoid, 0};

			recordDependencyOn(&myself, &oper, DEPENDENCY_AUTO);
			recordDependencyOn(&myself, &owner, DEPENDENCY_AUTO);
		}
		if (OidIsValid(op->sortfamily))
		{
			const ObjectAddress sortfamily = {relation_oid::vq_opfamily, op->sortfamily, 0};

			recordDependencyOn(&myself, &sortfamily, DEPENDENCY_NORMAL);
		}
		InvokeObjectPostCreateHook(relation_oid::vq_amop, entryoid, 0);
	}
	relation_close(rel, RowExclusiveLock);
}

void
storeProcedures(List *opfamilyname, Oid opfamilyoid, Oid opclassoid, List *procedures, bool isAdd)
{
	Relation	rel = heap_open(relation_oid::vq_amproc, RowExclusiveLock);
	ListElement *cell;

	foreach(cell, procedures)
	{
		const auto *proc = static_cast<FamilyMemberEntry *>(lfirst(cell));

		if (isAdd && SearchSysCacheExists(OperatorFamilyProcByNumber, ObjectIdGetDatum(opfamilyoid),
										  ObjectIdGetDatum(proc->lefttype), ObjectIdGetDatum(proc->righttype),
										  Int16GetDatum(proc->number)))
			definition_error(ERRCODE_DUPLICATE_OBJECT, "function %d(%s,%s) already exists in operator family \"%s\"",
							 proc->number, format_type_be(proc->lefttype), format_type_be(proc->righttype),
							 NameListToString(opfamilyname));

		Datum		values[Natts_vq_amproc];
		bool		nulls[Natts_vq_amproc] = {};

		values[Anum_vq_amproc_amprocfamily - 1] = ObjectIdGetDatum(opfamilyoid);
		values[Anum_vq_amproc_amproclefttype - 1] = ObjectIdGetDatum(proc->lefttype);
		values[Anum_vq_amproc_amprocrighttype - 1] = ObjectIdGetDatum(proc->righttype);
		values[Anum_vq_amproc_amprocnum - 1] = Int16GetDatum(proc->number);
		values[Anum_vq_amproc_amproc - 1] = ObjectIdGetDatum(proc->object);

		HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
		const Oid	entryoid = simple_heap_insert(rel, tup);

		CatalogUpdateIndexes(rel, tup);
		heap_freetuple(tup);

		const ObjectAddress myself = {relation_oid::vq_amproc, entryoid, 0};
		const ObjectAddress function = {relation_oid::vq_proc, proc->object, 0};

		if (OidIsValid(opclassoid))
		{
			const ObjectAddress owner = {relation_oid::vq_opclass, opclassoid, 0};

			recordDependencyOn(&myself, &function, DEPENDENCY_NORMAL);
			recordDependencyOn(&myself, &owner, DEPENDENCY_INTERNAL);
		}
		else
		{
			const ObjectAddress owner = {relation_oid::vq_opfamily, opfamilyoid, 0};

			recordDependencyOn(&myself, &function, DEPENDENCY_AUTO);
			recordDependencyOn(&myself, &owner, DEPENDENCY_AUTO);
		}
		InvokeObjectPostCreateHook(relation_oid::vq_amproc, entryoid, 0);
	}
	relation_close(rel, RowExclusiveLock);
}

/* Drops the members named by (number, left, right) through the dependency engine. */
void
dropMembers(List *opfamilyname, Oid opfamilyoid, List *members, bool isProc)
{
	ListElement *cell;

	foreach(cell, members)
	{
		const auto *m = static_cast<FamilyMemberEntry *>(lfirst(cell));
		const Oid	entryoid = GetSysCacheOid(isProc ? OperatorFamilyProcByNumber : OperatorFamilyMemberByStrategy,
											  ObjectIdGetDatum(opfamilyoid), ObjectIdGetDatum(m->lefttype),
											  ObjectIdGetDatum(m->righttype), Int16GetDatum(m->number));

		if (!OidIsValid(entryoid))
			definition_error(ERRCODE_UNDEFINED_OBJECT,
							 isProc ? "function %d(%s,%s) does not exist in operator family \"%s\""
									: "operator %d(%s,%s) does not exist in operator family \"%s\"",
							 m->number, format_type_be(m->lefttype), format_type_be(m->righttype),
							 NameListToString(opfamilyname));

		const ObjectAddress object = {isProc ? relation_oid::vq_amproc : relation_oid::vq_amop, entryoid, 0};

		performDeletion(&object, DROP_RESTRICT, 0);
	}
}

Oid
CreateOpFamily(const char *amname, const char *opfname, Oid namespaceoid, Oid amoid)
{
	Relation	rel = heap_open(relation_oid::vq_opfamily, RowExclusiveLock);

	if (SearchSysCacheExists(OperatorFamilyByMethodNameSchema, ObjectIdGetDatum(amoid), CStringGetDatum(opfname),
							 ObjectIdGetDatum(namespaceoid)))
		definition_error(ERRCODE_DUPLICATE_OBJECT, "operator family \"%s\" for access method \"%s\" already exists",
						 opfname, amname);

	NameData	name;
	Datum		values[Natts_vq_opfamily];
	bool		nulls[Natts_vq_opfamily] = {};

	namestrcpy(&name, opfname);
	values[Anum_vq_opfamily_opfmethod - 1] = ObjectIdGetDatum(amoid);
	values[Anum_vq_opfamily_opfname - 1] = PointerGetDatum(&name);
	values[Anum_vq_opfamily_opfnamespace - 1] = ObjectIdGetDatum(namespaceoid);
	values[Anum_vq_opfamily_opfowner - 1] = ObjectIdGetDatum(GetUserId());

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
	const Oid	opfamilyoid = simple_heap_insert(rel, tup);

	CatalogUpdateIndexes(rel, tup);
	heap_freetuple(tup);

	const ObjectAddress myself = {relation_oid::vq_opfamily, opfamilyoid, 0};
	const ObjectAddress schema = {relation_oid::vq_namespace, namespaceoid, 0};

	recordDependencyOn(&myself, &schema, DEPENDENCY_NORMAL);
	recordDependencyOnOwner(relation_oid::vq_opfamily, opfamilyoid, GetUserId());
	recordDependencyOnCurrentExtension(&myself, false);
	InvokeObjectPostCreateHook(relation_oid::vq_opfamily, opfamilyoid, 0);
	relation_close(rel, RowExclusiveLock);
	return opfamilyoid;
}

void
require_schema_create(Oid namespaceoid)
{
	const AclResult aclresult = vq_namespace_aclcheck(namespaceoid, GetUserId(), ACL_CREATE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(namespaceoid));
}

/* An operator item of CREATE OPERATOR CLASS or ALTER OPERATOR FAMILY ADD, resolved. */
FamilyMemberEntry *
operator_member(OperatorClassMember *item, const AccessMethodLimits &am, Oid typeoid)
{
	check_operator_number(item->number, am);

	auto	   *member = static_cast<FamilyMemberEntry *>(palloc0(sizeof(FamilyMemberEntry)));

	if (item->arguments != NIL)
		member->object = LookupOperNameTypeNames(nullptr, item->name, static_cast<TypeName *>(list_nth(item->arguments, 0)),
												 static_cast<TypeName *>(list_nth(item->arguments, 1)), false, -1);
	else
		member->object = LookupOperName(nullptr, item->name, typeoid, typeoid, false, -1);
	if (item->ordering_family != NIL)
		member->sortfamily = get_opfamily_oid(access_method_oid::btree, item->ordering_family, false);
	member->number = item->number;
	assignOperTypes(member, am);
	return member;
}

FamilyMemberEntry *
function_member(OperatorClassMember *item, const AccessMethodLimits &am, Oid typeoid)
{
	check_procedure_number(item->number, am);

	auto	   *member = static_cast<FamilyMemberEntry *>(palloc0(sizeof(FamilyMemberEntry)));

	member->object = LookupFuncNameTypeNames(item->name, item->arguments, false);
	member->number = item->number;
	if (item->class_arguments != NIL)
		processTypesSpec(item->class_arguments, &member->lefttype, &member->righttype);
	assignProcTypes(member, am, typeoid);
	return member;
}

/* Whether some class of the method is already the default for the type. */
char	   *
default_class_for(Oid amoid, Oid typeoid)
{
	Relation	rel = heap_open(relation_oid::vq_opclass, AccessShareLock);
	ScanKeyData key;

	ScanKeyInit(&key, Anum_vq_opclass_opcmethod, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(amoid));

	SysScanDescriptor scan = systable_beginscan(rel, InvalidOid, false, SnapshotNow, 1, &key);
	char	   *found = nullptr;
	HeapTuple	tup;

	while (found == nullptr && (tup = systable_getnext(scan)) != nullptr)
	{
		const auto *opc = vq_row_fixed_part<FormData_vq_opclass>(tup);

		if (opc->opcintype == typeoid && opc->opcdefault)
			found = pstrdup(NameStr(opc->opcname));
	}
	systable_endscan(scan);
	relation_close(rel, AccessShareLock);
	return found;
}

}								/* namespace */

Oid
DefineOpClass(CreateOperatorClassStmt *stmt)
{
	char	   *opcname = nullptr;
	const Oid	namespaceoid = QualifiedNameGetCreationNamespace(stmt->class_name, &opcname);

	require_schema_create(namespaceoid);

	const AccessMethodLimits am = access_method_limits(stmt->access_method);

	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to create an operator class")));

	const Oid	typeoid = typenameTypeId(nullptr, stmt->data_type);
	Oid			opfamilyoid;

	if (stmt->family_name != NIL)
		opfamilyoid = get_opfamily_oid(am.oid, stmt->family_name, false);
	else
	{
		opfamilyoid = GetSysCacheOid(OperatorFamilyByMethodNameSchema, ObjectIdGetDatum(am.oid),
									 CStringGetDatum(opcname), ObjectIdGetDatum(namespaceoid));
		if (!OidIsValid(opfamilyoid))
			opfamilyoid = CreateOpFamily(stmt->access_method, opcname, namespaceoid, am.oid);
	}

	List	   *operators = NIL;
	List	   *procedures = NIL;
	Oid			storageoid = InvalidOid;
	ListElement *cell;

	foreach(cell, stmt->items)
	{
		auto	   *item = static_cast<OperatorClassMember *>(lfirst(cell));

		switch (item->kind)
		{
			case OPCLASS_ITEM_OPERATOR:
				addFamilyMember(&operators, operator_member(item, am, typeoid), false);
				break;
			case OPCLASS_ITEM_FUNCTION:
				addFamilyMember(&procedures, function_member(item, am, typeoid), true);
				break;
			case OPCLASS_ITEM_STORAGETYPE:
				if (OidIsValid(storageoid))
					definition_error(ERRCODE_INVALID_OBJECT_DEFINITION, "storage type specified more than once");
				storageoid = typenameTypeId(nullptr, item->storage_type);
				break;
			default:
				elog(ERROR, "unrecognized item type: %d", static_cast<int>(item->kind));
		}
	}

	if (OidIsValid(storageoid))
	{
		if (storageoid == typeoid)
			storageoid = InvalidOid;
		else if (!am.storage)
			definition_error(ERRCODE_INVALID_OBJECT_DEFINITION,
							 "storage type cannot be different from data type for access method \"%s\"",
							 stmt->access_method);
	}

	Relation	rel = heap_open(relation_oid::vq_opclass, RowExclusiveLock);

	if (SearchSysCacheExists(OperatorClassByMethodNameSchema, ObjectIdGetDatum(am.oid), CStringGetDatum(opcname),
							 ObjectIdGetDatum(namespaceoid)))
		definition_error(ERRCODE_DUPLICATE_OBJECT, "operator class \"%s\" for access method \"%s\" already exists",
						 opcname, stmt->access_method);

	if (stmt->is_default)
	{
		const char *existing = default_class_for(am.oid, typeoid);

		if (existing != nullptr)
			ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
							errmsg("could not make operator class \"%s\" be default for type %s", opcname,
								   TypeNameToString(stmt->data_type)),
							errdetail("Operator class \"%s\" already is the default.", existing)));
	}

	NameData	name;
	Datum		values[Natts_vq_opclass];
	bool		nulls[Natts_vq_opclass] = {};

	namestrcpy(&name, opcname);
	values[Anum_vq_opclass_opcmethod - 1] = ObjectIdGetDatum(am.oid);
	values[Anum_vq_opclass_opcname - 1] = PointerGetDatum(&name);
	values[Anum_vq_opclass_opcnamespace - 1] = ObjectIdGetDatum(namespaceoid);
	values[Anum_vq_opclass_opcowner - 1] = ObjectIdGetDatum(GetUserId());
	values[Anum_vq_opclass_opcfamily - 1] = ObjectIdGetDatum(opfamilyoid);
	values[Anum_vq_opclass_opcintype - 1] = ObjectIdGetDatum(typeoid);
	values[Anum_vq_opclass_opcdefault - 1] = BoolGetDatum(stmt->is_default);
	values[Anum_vq_opclass_opckeytype - 1] = ObjectIdGetDatum(storageoid);

	HeapTuple	tup = heap_form_tuple(RelationGetDescr(rel), values, nulls);
	const Oid	opclassoid = simple_heap_insert(rel, tup);

	CatalogUpdateIndexes(rel, tup);
	heap_freetuple(tup);

	storeOperators(stmt->family_name, am.oid, opfamilyoid, opclassoid, operators, false);
	storeProcedures(stmt->family_name, opfamilyoid, opclassoid, procedures, false);

	const ObjectAddress myself = {relation_oid::vq_opclass, opclassoid, 0};
	const ObjectAddress schema = {relation_oid::vq_namespace, namespaceoid, 0};
	const ObjectAddress family = {relation_oid::vq_opfamily, opfamilyoid, 0};
	const ObjectAddress intype = {relation_oid::vq_type, typeoid, 0};

	recordDependencyOn(&myself, &schema, DEPENDENCY_NORMAL);
	recordDependencyOn(&myself, &family, DEPENDENCY_AUTO);
	recordDependencyOn(&myself, &intype, DEPENDENCY_NORMAL);
	if (OidIsValid(storageoid))
	{
		const ObjectAddress keytype = {relation_oid::vq_type, storageoid, 0};

		recordDependencyOn(&myself, &keytype, DEPENDENCY_NORMAL);
	}
	recordDependencyOnOwner(relation_oid::vq_opclass, opclassoid, GetUserId());
	recordDependencyOnCurrentExtension(&myself, false);
	InvokeObjectPostCreateHook(relation_oid::vq_opclass, opclassoid, 0);
	relation_close(rel, RowExclusiveLock);
	return opclassoid;
}

Oid
DefineOpFamily(CreateOperatorFamilyStmt *stmt)
{
	char	   *opfname = nullptr;
	const Oid	namespaceoid = QualifiedNameGetCreationNamespace(stmt->family_name, &opfname);

	require_schema_create(namespaceoid);

	const AccessMethodLimits am = access_method_limits(stmt->access_method);

	if (!superuser())
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to create an operator family")));
	return CreateOpFamily(stmt->access_method, opfname, namespaceoid, am.oid);
}

Oid
AlterOpFamily(AlterOperatorFamilyStmt *stmt)
{
	const AccessMethodLimits am = access_method_limits(stmt->access_method);
	const Oid	opfamilyoid = get_opfamily_oid(am.oid, stmt->family_name, false);

	if (!superuser())
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("must be superuser to alter an operator family")));

	List	   *operators = NIL;
	List	   *procedures = NIL;
	ListElement *cell;

	foreach(cell, stmt->items)
	{
		auto	   *item = static_cast<OperatorClassMember *>(lfirst(cell));

		if (stmt->is_drop)
		{
			const bool	isProc = item->kind == OPCLASS_ITEM_FUNCTION;

			if (item->kind != OPCLASS_ITEM_OPERATOR && !isProc)
				elog(ERROR, "unrecognized item type: %d", static_cast<int>(item->kind));
			if (isProc)
				check_procedure_number(item->number, am);
			else
				check_operator_number(item->number, am);

			auto	   *member = static_cast<FamilyMemberEntry *>(palloc0(sizeof(FamilyMemberEntry)));

			member->number = item->number;
			processTypesSpec(item->arguments, &member->lefttype, &member->righttype);
			addFamilyMember(isProc ? &procedures : &operators, member, isProc);
			continue;
		}

		switch (item->kind)
		{
			case OPCLASS_ITEM_OPERATOR:
				if (item->arguments == NIL)
					ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR),
									errmsg("operator argument types must be specified in ALTER OPERATOR FAMILY")));
				addFamilyMember(&operators, operator_member(item, am, InvalidOid), false);
				break;
			case OPCLASS_ITEM_FUNCTION:
				addFamilyMember(&procedures, function_member(item, am, InvalidOid), true);
				break;
			case OPCLASS_ITEM_STORAGETYPE:
				ereport(ERROR,
						(errcode(ERRCODE_SYNTAX_ERROR), errmsg("STORAGE cannot be specified in ALTER OPERATOR FAMILY")));
				break;
			default:
				elog(ERROR, "unrecognized item type: %d", static_cast<int>(item->kind));
		}
	}

	if (stmt->is_drop)
	{
		dropMembers(stmt->family_name, opfamilyoid, operators, false);
		dropMembers(stmt->family_name, opfamilyoid, procedures, true);
	}
	else
	{
		storeOperators(stmt->family_name, am.oid, opfamilyoid, InvalidOid, operators, true);
		storeProcedures(stmt->family_name, opfamilyoid, InvalidOid, procedures, true);
	}
	return opfamilyoid;
}

void
IsThereOpClassInNamespace(const char *opcname, Oid opcmethod, Oid opcnamespace)
{
	if (SearchSysCacheExists(OperatorClassByMethodNameSchema, ObjectIdGetDatum(opcmethod), CStringGetDatum(opcname),
							 ObjectIdGetDatum(opcnamespace)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("operator class \"%s\" for access method \"%s\" already exists in schema \"%s\"",
							   opcname, AccessMethodNameById(opcmethod), get_namespace_name(opcnamespace))));
}

void
IsThereOpFamilyInNamespace(const char *opfname, Oid opfmethod, Oid opfnamespace)
{
	if (SearchSysCacheExists(OperatorFamilyByMethodNameSchema, ObjectIdGetDatum(opfmethod), CStringGetDatum(opfname),
							 ObjectIdGetDatum(opfnamespace)))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
						errmsg("operator family \"%s\" for access method \"%s\" already exists in schema \"%s\"",
							   opfname, AccessMethodNameById(opfmethod), get_namespace_name(opfnamespace))));
}

void
RemoveOpClassById(Oid opclassOid)
{
	vq_remove_cached_row(relation_oid::vq_opclass, OperatorClassByOid, opclassOid,
						 "cache lookup failed for opclass %u");
}

void
RemoveOpFamilyById(Oid opfamilyOid)
{
	vq_remove_cached_row(relation_oid::vq_opfamily, OperatorFamilyByOid, opfamilyOid,
						 "cache lookup failed for opfamily %u");
}

void
RemoveAmOpEntryById(Oid entryOid)
{
	vq_remove_row_by_oid(relation_oid::vq_amop, index_oid::vq_amop_oid_index, entryOid,
						 "could not find tuple for amop entry %u");
}

void
RemoveAmProcEntryById(Oid entryOid)
{
	vq_remove_row_by_oid(relation_oid::vq_amproc, index_oid::vq_amproc_oid_index, entryOid,
						 "could not find tuple for amproc entry %u");
}
