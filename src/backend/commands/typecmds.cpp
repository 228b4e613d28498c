/*
 * typecmds.cpp
 *	  Type and domain commands, and the checks a domain value must pass.
 */
#include "vortaq.h"

#include "commands/typecmds.h"
#include "tcop/utility.h"

#include "access/genam.h"
#include "access/heapam.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "catalog/dependency.h"
#include "catalog/indexing.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_constraint_writer.h"
#include "commands/tablecmds.h"
#include "utils/lsyscache_rels.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type.h"
#include "executor/execExpr.h"
#include "nodes/execnodes.h"
#include "nodes/nodetags.h"
#include "optimizer/planner.h"
#include "storage/lock.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgroids.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

constexpr char kTypeKindDomain = 'd';
constexpr char kConstraintKindCheck = 'c';

DomainConstraintEntry *
make_entry(DomainConstraintKind kind, const char *name, ExpressionState *check)
{
	DomainConstraintEntry *entry = makeNode(DomainConstraintEntry);

	entry->kind = kind;
	entry->name = pstrdup(name);
	entry->check_expr = check;
	return entry;
}

/* Puts the CHECK constraints of one domain at the front of the list, each before the ones read earlier. */
List *
prepend_domain_checks(List *result, Oid domain_oid, const char *domain_name)
{
	Relation	conrel = heap_open(relation_oid::vq_constraint, AccessShareLock);
	TupleDesc	condesc = RelationGetDescr(conrel);
	ScanKeyData key;

	ScanKeyInit(&key, Anum_vq_constraint_contypid, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(domain_oid));

	SysScanDescriptor scan = systable_beginscan(conrel, index_oid::vq_constraint_contypid_index, true,
												SnapshotNow, 1, &key);
	HeapTuple	tup;

	while ((tup = systable_getnext(scan)) != nullptr)
	{
		const auto *con = vq_row_fixed_part<FormData_vq_constraint>(tup);

		if (con->contype != kConstraintKindCheck)
			continue;

		bool		isnull;
		Datum		bin = heap_getattr(tup, Anum_vq_constraint_conbin, condesc, &isnull);

		if (isnull)
			elog(ERROR, "domain \"%s\" constraint \"%s\" has NULL conbin", domain_name, NameStr(con->conname));

		char	   *text = text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(bin)));
		Expr	   *check = static_cast<Expr *>(stringToNode(text));

		check = expression_planner(check);
		result = lcons(make_entry(VQ_DOMAIN_CHECK, NameStr(con->conname), ExecInitExpr(check, nullptr)), result);
	}
	systable_endscan(scan);
	relation_close(conrel, AccessShareLock);
	return result;
}

}								/* namespace */

List *
GetDomainConstraints(Oid type_id)
{
	List	   *result = NIL;
	bool		not_null = false;
	Oid			current = type_id;

	for (;;)
	{
		HeapTuple	tup = SearchSysCache(TypeByOid, ObjectIdGetDatum(current));

		if (tup == nullptr)
			elog(ERROR, "cache lookup failed for type %u", current);

		const auto *typ = vq_row_fixed_part<FormData_vq_type>(tup);

		if (typ->typtype != kTypeKindDomain)
		{
			ReleaseSysCache(tup);
			break;
		}
		not_null = not_null || typ->typnotnull;

		char	   *domain_name = pstrdup(NameStr(typ->typname));
		Oid			base = typ->typbasetype;

		ReleaseSysCache(tup);
		result = prepend_domain_checks(result, current, domain_name);
		current = base;
	}

	if (not_null)
		result = lcons(make_entry(VQ_DOMAIN_NOT_NULL, "NOT NULL", nullptr), result);
	return result;
}

/*
 * The statements of this family that are not carried out yet: each one
 * refuses with 0A000 and its command tag.
 * stand-in [command-entry-points] until the schema, data and session commands
 */
void
AlterDomainDefault(List *, Node *)
{
	vq_command_not_available("ALTER DOMAIN");
}

void
AlterDomainNotNull(List *, bool)
{
	vq_command_not_available("ALTER DOMAIN");
}

void
AlterDomainAddConstraint(List *, Node *)
{
	vq_command_not_available("ALTER DOMAIN");
}

void
AlterDomainDropConstraint(List *, const char *, DropBehavior, bool)
{
	vq_command_not_available("ALTER DOMAIN");
}

void
AlterDomainValidateConstraint(List *, const char *)
{
	vq_command_not_available("ALTER DOMAIN");
}

void
DefineType(List *, List *)
{
	vq_command_not_available("CREATE TYPE");
}

void
DefineDomain(CreateDomainDefStmt *)
{
	vq_command_not_available("CREATE DOMAIN");
}

void
DefineCompositeType(RangeVar *, List *)
{
	vq_command_not_available("CREATE TYPE");
}

void
DefineEnum(CreateEnumTypeDefStmt *)
{
	vq_command_not_available("CREATE TYPE");
}

void
DefineRange(CreateRangeTypeDefStmt *)
{
	vq_command_not_available("CREATE TYPE");
}

void
AlterEnum(AlterEnumValuesStmt *, bool)
{
	vq_command_not_available("ALTER TYPE");
}
