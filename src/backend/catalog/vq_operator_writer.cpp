/*
 * vq_operator_writer.cpp
 *	  Writing vq_operator rows for CREATE OPERATOR: the operator-name rule,
 *	  the properties an operator of its shape may have, filling a shell left
 *	  by an earlier definition that named this operator as its commutator or
 *	  negator, shells for a commutator or negator that does not exist yet,
 *	  and the back links from an existing commutator and negator.
 *
 * Commutator and negator links are not dependencies; so that a link never
 * names a dropped operator, removing an operator clears the links that
 * other operators hold to it.
 */
#include "vortaq.h"

#include "catalog/vq_operator_writer.h"

#include <cstring>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_operator.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_syscache_table.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "nodes/vq_list.h"
#include "parser/parse_oper.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/lsyscache_funcs.h"
#include "utils/lsyscache_rels.h"
#include "utils/rel.h"
#include "utils/syscache.h"

namespace
{

/* The operator characters, and those after which a name may end in + or -. */
constexpr const char *kOperatorChars = "~!@#^&|`?+-*/%<>=";
constexpr const char *kTrailingSignAllowed = "~!@#^&|`?%";


FormData_vq_operator *
oper_struct(HeapTuple tuple)
{
	return const_cast<FormData_vq_operator *>(vq_row_fixed_part<FormData_vq_operator>(tuple));
}

char
operator_kind(Oid leftTypeId, Oid rightTypeId)
{
	if (!OidIsValid(leftTypeId))
		return 'l';
	if (!OidIsValid(rightTypeId))
		return 'r';
	return 'b';
}

void
check_operator_name(const char *operatorName)
{
	if (!IsValidOperatorName(operatorName))
		ereport(ERROR, (errcode(ERRCODE_INVALID_NAME),
						errmsg("\"%s\" is not a valid operator name", operatorName)));
}

/* The operator of exactly that name, operand types and schema; *defined tells a shell (no function) apart. */
Oid
lookup_operator_exact(const char *operatorName, Oid operatorNamespace, Oid leftTypeId, Oid rightTypeId,
					  bool *defined)
{
	NameData	name;

	namestrcpy(&name, operatorName);

	HeapTuple	tup = SearchSysCache(OperatorByNameArgsSchema, PointerGetDatum(&name), ObjectIdGetDatum(leftTypeId),
									 ObjectIdGetDatum(rightTypeId), ObjectIdGetDatum(operatorNamespace));

	*defined = false;
	if (tup == nullptr)
		return InvalidOid;

	const Oid	oid = HeapTupleGetOid(tup);

	*defined = OidIsValid(oper_struct(tup)->oprcode);
	ReleaseSysCache(tup);
	return oid;
}

/* Every column from the record; all of them replace a shell's. */
HeapTuple
form_operator_row(TupleDesc desc, const FormData_vq_operator *row)
{
	Datum		values[Natts_vq_operator];
	bool		nulls[Natts_vq_operator];

	Assert(desc->natts == Natts_vq_operator);
	vq_fixed_part_values(desc, Natts_vq_operator, row, values, nulls);
	return heap_form_tuple(desc, values, nulls);
}

/* The dependencies of the row; the operator's old ones (but its extension membership) go first. */
void
record_operator_dependencies(Oid operOid, const FormData_vq_operator *oper)
{
	const ObjectAddress myself = {relation_oid::vq_operator, operOid, 0};

	(void) deleteDependencyRecordsFor(relation_oid::vq_operator, operOid, true);
	deleteSharedDependencyRecordsFor(relation_oid::vq_operator, operOid, 0);

	const struct
	{
		Oid			classId;
		Oid			objectId;
	}			refs[] = {
		{relation_oid::vq_namespace, oper->oprnamespace},
		{relation_oid::vq_type, oper->oprleft},
		{relation_oid::vq_type, oper->oprright},
		{relation_oid::vq_type, oper->oprresult},
		{relation_oid::vq_proc, oper->oprcode},
		{relation_oid::vq_proc, oper->oprrest},
		{relation_oid::vq_proc, oper->oprjoin},
	};

	for (const auto &ref : refs)
	{
		if (!OidIsValid(ref.objectId))
			continue;

		const ObjectAddress referenced = {ref.classId, ref.objectId, 0};

		recordDependencyOn(&myself, &referenced, DEPENDENCY_NORMAL);
	}
	recordDependencyOnOwner(relation_oid::vq_operator, operOid, oper->oprowner);
	recordDependencyOnCurrentExtension(&myself, true);
}

/*
 * The commutator or negator named by otherOp with the given operand types:
 * found as it is (shell or not), 0 for the operator itself as its own
 * commutator (linked after insertion), or a new shell.
 */
Oid
get_other_operator(List *otherOp, Oid otherLeftTypeId, Oid otherRightTypeId, const char *operatorName,
				   Oid operatorNamespace, Oid leftTypeId, Oid rightTypeId, bool isCommutator)
{
	const Oid	found = LookupOperName(nullptr, otherOp, otherLeftTypeId, otherRightTypeId, true, -1);

	if (OidIsValid(found))
		return found;

	char	   *otherName;
	const Oid	otherNamespace = QualifiedNameGetCreationNamespace(otherOp, &otherName);

	if (strcmp(otherName, operatorName) == 0 && otherNamespace == operatorNamespace &&
		otherLeftTypeId == leftTypeId && otherRightTypeId == rightTypeId)
	{
		if (!isCommutator)
			ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION),
							errmsg("operator cannot be its own negator or sort operator")));
		return InvalidOid;
	}

	const AclResult aclresult = vq_namespace_aclcheck(otherNamespace, GetUserId(), ACL_CREATE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(otherNamespace));

	return OperatorShellMake(otherName, otherNamespace, otherLeftTypeId, otherRightTypeId);
}

/* The other operator must belong to the current user, as the new one does. */
void
check_other_owner(Oid otherOid, List *otherName)
{
	if (OidIsValid(otherOid) && !vq_oper_ownercheck(otherOid, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_OPERATOR, NameListToString(otherName));
}

/* Sets the other operator's commutator and/or negator link that is `from` to `to`; nothing when it has no row. */
void
retarget_links(Relation rel, Oid otherId, bool commutator, bool negator, Oid from, Oid to)
{
	HeapTuple	tup = SearchSysCacheCopy(OperatorByOid, ObjectIdGetDatum(otherId));

	if (tup == nullptr)
		return;

	FormData_vq_operator *other = oper_struct(tup);
	bool		changed = false;

	if (commutator && other->oprcom == from)
	{
		other->oprcom = to;
		changed = true;
	}
	if (negator && other->oprnegate == from)
	{
		other->oprnegate = to;
		changed = true;
	}
	if (changed)
	{
		simple_heap_update(rel, &tup->t_self, tup);
		CatalogUpdateIndexes(rel, tup);
	}
	heap_freetuple(tup);
}

/*
 * Points the commutator's and the negator's missing links at the new
 * operator; links already set on them are never changed.
 */
void
link_commutator_and_negator(Oid operOid, Oid commId, Oid negId)
{
	CommandCounterIncrement();

	Relation	rel = heap_open(relation_oid::vq_operator, RowExclusiveLock);

	if (OidIsValid(commId) && commId == negId)
		retarget_links(rel, commId, true, true, InvalidOid, operOid);
	else
	{
		if (OidIsValid(commId))
			retarget_links(rel, commId, true, false, InvalidOid, operOid);
		/* The negator's row as the commutator's update left it. */
		if (OidIsValid(negId))
		{
			CommandCounterIncrement();
			retarget_links(rel, negId, false, true, InvalidOid, operOid);
		}
	}
	relation_close(rel, RowExclusiveLock);
}

}								/* namespace */

bool
IsValidOperatorName(const char *name)
{
	const size_t len = strlen(name);

	if (len == 0 || len >= NAMEDATALEN)
		return false;
	if (strspn(name, kOperatorChars) != len)
		return false;
	if (strstr(name, "/*") != nullptr || strstr(name, "--") != nullptr)
		return false;
	/* A trailing sign would be read as the sign of a following number. */
	if (len > 1 && (name[len - 1] == '+' || name[len - 1] == '-'))
	{
		size_t		ic;

		for (ic = 0; ic < len - 1; ic++)
		{
			if (strchr(kTrailingSignAllowed, name[ic]) != nullptr)
				break;
		}
		if (ic == len - 1)
			return false;
	}
	/* "!=" is read as "<>" by the scanner; no operator may take it. */
	return strcmp(name, "!=") != 0;
}

Oid
OperatorShellMake(const char *operatorName, Oid operatorNamespace, Oid leftTypeId, Oid rightTypeId)
{
	check_operator_name(operatorName);

	FormData_vq_operator row;

	memset(&row, 0, sizeof(row));
	namestrcpy(&row.oprname, operatorName);
	row.oprnamespace = operatorNamespace;
	row.oprowner = GetUserId();
	row.oprkind = operator_kind(leftTypeId, rightTypeId);
	row.oprleft = leftTypeId;
	row.oprright = rightTypeId;

	Relation	rel = heap_open(relation_oid::vq_operator, RowExclusiveLock);
	HeapTuple	tup = form_operator_row(RelationGetDescr(rel), &row);
	const Oid	operOid = simple_heap_insert(rel, tup);

	CatalogUpdateIndexes(rel, tup);
	record_operator_dependencies(operOid, &row);
	InvokeObjectPostCreateHook(relation_oid::vq_operator, operOid, 0);
	/* A following lookup of the name must find the shell. */
	CommandCounterIncrement();

	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
	return operOid;
}

Oid
OperatorCreate(const char *operatorName, Oid operatorNamespace, Oid leftTypeId, Oid rightTypeId,
			   Oid procedureId, List *commutatorName, List *negatorName, Oid restrictionId, Oid joinId,
			   bool canMerge, bool canHash)
{
	check_operator_name(operatorName);

	/* What only an infix operator may have, then what only a boolean one may have; the first found is refused. */
	const bool	binary = OidIsValid(leftTypeId) && OidIsValid(rightTypeId);
	const Oid	operResultType = get_func_rettype(procedureId);
	const bool	boolean = operResultType == type_oid::bool_;
	const struct
	{
		bool		refused;
		const char *message;
	}			properties[] = {
		{!binary && commutatorName != NIL, gettext_noop("only binary operators can have commutators")},
		{!binary && OidIsValid(joinId), gettext_noop("only binary operators can have join selectivity")},
		{!binary && canMerge, gettext_noop("only binary operators can merge join")},
		{!binary && canHash, gettext_noop("only binary operators can hash")},
		{!boolean && negatorName != NIL, gettext_noop("only boolean operators can have negators")},
		{!boolean && OidIsValid(restrictionId), gettext_noop("only boolean operators can have restriction selectivity")},
		{!boolean && OidIsValid(joinId), gettext_noop("only boolean operators can have join selectivity")},
		{!boolean && canMerge, gettext_noop("only boolean operators can merge join")},
		{!boolean && canHash, gettext_noop("only boolean operators can hash")},
	};

	for (const auto &p : properties)
	{
		if (p.refused)
			ereport(ERROR, (errcode(ERRCODE_INVALID_FUNCTION_DEFINITION), errmsg("%s", p.message)));
	}

	bool		defined;
	const Oid	shellOid = lookup_operator_exact(operatorName, operatorNamespace, leftTypeId, rightTypeId, &defined);

	if (defined)
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_FUNCTION),
						errmsg("operator %s already exists", operatorName)));
	if (OidIsValid(shellOid) && !vq_oper_ownercheck(shellOid, GetUserId()))
		aclcheck_error(ACLCHECK_NOT_OWNER, VQ_PRIVKIND_OPERATOR, operatorName);

	Oid			commutatorId = InvalidOid;
	Oid			negatorId = InvalidOid;
	bool		selfCommutator = false;

	if (commutatorName != NIL)
	{
		commutatorId = get_other_operator(commutatorName, rightTypeId, leftTypeId, operatorName, operatorNamespace,
										  leftTypeId, rightTypeId, true);
		check_other_owner(commutatorId, commutatorName);
		selfCommutator = !OidIsValid(commutatorId);
	}
	if (negatorName != NIL)
	{
		negatorId = get_other_operator(negatorName, leftTypeId, rightTypeId, operatorName, operatorNamespace,
									   leftTypeId, rightTypeId, false);
		check_other_owner(negatorId, negatorName);
	}

	FormData_vq_operator row;

	memset(&row, 0, sizeof(row));
	namestrcpy(&row.oprname, operatorName);
	row.oprnamespace = operatorNamespace;
	row.oprowner = GetUserId();
	row.oprkind = operator_kind(leftTypeId, rightTypeId);
	row.oprcanmerge = canMerge;
	row.oprcanhash = canHash;
	row.oprleft = leftTypeId;
	row.oprright = rightTypeId;
	row.oprresult = operResultType;
	row.oprcom = commutatorId;
	row.oprnegate = negatorId;
	row.oprcode = procedureId;
	row.oprrest = restrictionId;
	row.oprjoin = joinId;

	Relation	rel = heap_open(relation_oid::vq_operator, RowExclusiveLock);
	TupleDesc	desc = RelationGetDescr(rel);
	HeapTuple	tup = form_operator_row(desc, &row);
	Oid			operOid;

	if (OidIsValid(shellOid))
	{
		/* Fill the shell in place: it keeps its OID, which other operators' links may hold already. */
		HeapTuple	shell = SearchSysCacheCopy(OperatorByOid, ObjectIdGetDatum(shellOid));

		if (shell == nullptr)
			elog(ERROR, "cache lookup failed for operator %u", shellOid);
		tup->t_self = shell->t_self;
		HeapTupleHeaderSetOid(tup->t_data, shellOid);
		simple_heap_update(rel, &shell->t_self, tup);
		heap_freetuple(shell);
		operOid = shellOid;
	}
	else
		operOid = simple_heap_insert(rel, tup);

	CatalogUpdateIndexes(rel, tup);
	record_operator_dependencies(operOid, &row);
	InvokeObjectPostCreateHook(relation_oid::vq_operator, operOid, 0);
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);

	if (selfCommutator)
		commutatorId = operOid;
	if (OidIsValid(commutatorId) || OidIsValid(negatorId))
		link_commutator_and_negator(operOid, commutatorId, negatorId);

	return operOid;
}

void
RemoveOperatorById(Oid operOid)
{
	Relation	rel = heap_open(relation_oid::vq_operator, RowExclusiveLock);
	HeapTuple	tup = SearchSysCacheCopy(OperatorByOid, ObjectIdGetDatum(operOid));

	if (tup == nullptr)
		elog(ERROR, "cache lookup failed for operator %u", operOid);

	const Oid	others[] = {oper_struct(tup)->oprcom, oper_struct(tup)->oprnegate};

	simple_heap_delete(rel, &tup->t_self);
	heap_freetuple(tup);

	/* The commutator and negator forget the removed operator (itself, as its own commutator, is gone). */
	for (Oid otherId : others)
	{
		if (!OidIsValid(otherId) || otherId == operOid)
			continue;
		CommandCounterIncrement();
		retarget_links(rel, otherId, true, true, operOid, InvalidOid);
	}
	relation_close(rel, RowExclusiveLock);
}
