/*
 * typecmds_domain.cpp
 *	  CREATE DOMAIN and ALTER DOMAIN: the domain's type row, its default,
 *	  its NOT NULL flag and its CHECK constraints, and the check of the
 *	  values already stored in tables when a constraint is added or NOT
 *	  NULL is set.
 *
 * A domain's values are found through the dependencies on its type: the
 * columns of tables and materialized views whose type is the domain, the
 * columns whose type is a domain over it (followed down every level), and
 * the columns of an array type whose elements are the domain, whose
 * elements are checked one by one.  A domain stored inside a composite
 * type that a table column holds is refused, as such values could not be
 * reached.  The tables read are share-locked to the end of the
 * transaction, so no row that escaped the check can be written before the
 * commit.
 */
#include "vortaq.h"

#include "commands/typecmds.h"

#include <cstring>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/skey.h"
#include "access/xact.h"
#include "catalog/dependency.h"
#include "catalog/dependency_scan.h"
#include "catalog/heap.h"
#include "catalog/indexing.h"
#include "catalog/namespace.h"
#include "catalog/objectaccess.h"
#include "catalog/vq_constraint.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_index_oids.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type.h"
#include "catalog/vq_type_writer.h"
#include "commands/tablecmds.h"
#include "executor/execExpr.h"
#include "executor/execstate.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodetags.h"
#include "nodes/vq_list.h"
#include "optimizer/var.h"
#include "parser/parse_coerce.h"
#include "parser/parse_collate.h"
#include "parser/parse_expr.h"
#include "parser/parse_node.h"
#include "parser/parse_type.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_rels.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/ruleutils.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

constexpr char kTypeKindBase = 'b';
constexpr char kTypeKindDomain = 'd';
constexpr char kTypeKindEnum = 'e';
constexpr char kTypeKindRange = 'r';
constexpr char kConstraintKindCheck = 'c';

FormData_vq_type *
writable_type(HeapTuple tup)
{
	return const_cast<FormData_vq_type *>(vq_row_fixed_part<FormData_vq_type>(tup));
}

/* The refusals CREATE DOMAIN and ADD CONSTRAINT share for constraint kinds a domain cannot have. */
void
refuse_table_only_constraint(const Constraint *constr)
{
	switch (constr->contype)
	{
		case CONSTR_UNIQUE:
			ereport(ERROR, (errcode(ERRCODE_SYNTAX_ERROR), errmsg("unique constraints not possible for domains")));
			break;
		case CONSTR_PRIMARY:
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR), errmsg("primary key constraints not possible for domains")));
			break;
		case CONSTR_EXCLUSION:
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR), errmsg("exclusion constraints not possible for domains")));
			break;
		case CONSTR_FOREIGN:
			ereport(ERROR,
					(errcode(ERRCODE_SYNTAX_ERROR), errmsg("foreign key constraints not possible for domains")));
			break;
		case CONSTR_ATTR_DEFERRABLE:
		case CONSTR_ATTR_NOT_DEFERRABLE:
		case CONSTR_ATTR_DEFERRED:
		case CONSTR_ATTR_IMMEDIATE:
			ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
							errmsg("specifying constraint deferrability not supported for domains")));
			break;
		default:
			break;
	}
}

/* The constraint of a statement's definition, or the internal error for anything else. */
Constraint *
as_constraint(Node *node)
{
	if (!IsA(node, Constraint))
	{
		elog(ERROR, "unrecognized node type: %d", static_cast<int>(nodeTag(node)));
		__builtin_unreachable();
	}
	return reinterpret_cast<Constraint *>(node);
}

/* Whether the expression is a null constant, maybe coerced to a domain. */
bool
is_null_constant(Node *expr)
{
	while (expr != nullptr && IsA(expr, CoerceToDomain))
		expr = reinterpret_cast<Node *>(reinterpret_cast<CoerceToDomain *>(expr)->arg);
	return expr != nullptr && IsA(expr, Const) && reinterpret_cast<const Const *>(expr)->constisnull;
}

/*
 * A default expression cooked against the domain's base type: null when
 * it is a null constant (the domain then has no default, not even one of
 * a base domain), else its stored form and its SQL text.
 */
Node *
cook_domain_default(Node *raw, Oid baseType, int32 baseTypMod, const char *domainName, char **bin, char **src)
{
	ParseState *pstate = make_parsestate(nullptr);
	Node	   *expr = cookDefault(pstate, raw, baseType, baseTypMod, domainName);

	*bin = nullptr;
	*src = nullptr;
	if (expr == nullptr || is_null_constant(expr))
		return nullptr;
	*bin = nodeToString(expr);
	*src = deparse_expression(expr, NIL, false, false);
	return expr;
}

/* A text column of a type row as a C string, or null. */
char *
type_text_column(HeapTuple tup, AttrNumber attnum)
{
	bool		isnull;
	const Datum datum = SysCacheGetAttr(TypeByOid, tup, attnum, &isnull);

	return isnull ? nullptr : text_to_cstring(reinterpret_cast<const struct varlena *>(DatumGetPointer(datum)));
}

/* The domain an ALTER DOMAIN names, with vq_type open and a copy of the domain's row. */
struct AlteredDomain
{
	TypeName   *typname;		/* the name as written */
	Oid			oid;
	Relation	typrel;
	HeapTuple	tup;
	FormData_vq_type *row;		/* the fixed part of tup */
};

/*
 * Resolves the name list (a missing type is the type lookup's error), opens
 * vq_type with lockmode and copies the type's row, after the domain and
 * ownership checks.
 */
AlteredDomain
open_domain(List *names, LOCKMODE lockmode)
{
	AlteredDomain d;

	d.typname = makeTypeNameFromNameList(names);
	d.oid = typenameTypeId(nullptr, d.typname);
	d.typrel = heap_open(relation_oid::vq_type, lockmode);
	d.tup = SearchSysCacheCopy(TypeByOid, ObjectIdGetDatum(d.oid));
	if (d.tup == nullptr)
	{
		elog(ERROR, "cache lookup failed for type %u", d.oid);
		__builtin_unreachable();
	}
	checkDomainOwner(d.tup);
	d.row = writable_type(d.tup);
	return d;
}

/* A copy of the domain's constraint of exactly that name, or null. */
HeapTuple
domain_constraint_copy(Relation conrel, Oid domainoid, const char *conname)
{
	ListElement *cell;

	foreach(cell, vq_domain_constraints(conrel, domainoid))
	{
		auto	   *tup = static_cast<HeapTuple>(lfirst(cell));

		if (strcmp(NameStr(vq_row_fixed_part<FormData_vq_constraint>(tup)->conname), conname) == 0)
			return tup;
	}
	return nullptr;
}

DomainColumnsOfRelation *
relation_entry(List *result, Oid relid)
{
	ListElement *cell;

	foreach(cell, result)
	{
		auto	   *entry = static_cast<DomainColumnsOfRelation *>(lfirst(cell));

		if (RelationGetRelid(entry->rel) == relid)
			return entry;
	}
	return nullptr;
}

/* Puts attnum into the entry's ascending column list, once. */
void
add_column(DomainColumnsOfRelation *entry, int attnum, bool elements)
{
	int			pos = 0;

	while (pos < entry->natts && entry->atts[pos] < attnum)
		pos++;
	if (pos < entry->natts && entry->atts[pos] == attnum)
		return;
	for (int i = entry->natts; i > pos; i--)
	{
		entry->atts[i] = entry->atts[i - 1];
		entry->element_columns[i] = entry->element_columns[i - 1];
	}
	entry->atts[pos] = attnum;
	entry->element_columns[pos] = elements;
	entry->natts++;
}

/*
 * Whether the dependent type is an array type whose elements are values of
 * typeOid (an array of the domain): such a column's values are checked
 * element by element.
 */
bool
is_array_of(const FormData_vq_type *dependent, Oid typeOid)
{
	return dependent->typelem == typeOid && dependent->typlen == -1 && dependent->typinput == fn_oid::array_in;
}

/*
 * Adds to *result the stored columns of type typeOid (elements: columns of
 * an array of the domain), and those of the domains over it and of its
 * array types.  Other types that depend on it (a range over it, a base
 * type naming it as element without array I/O) hold no values the
 * domain's checks apply to, and are skipped.
 */
void
collect_columns(Oid typeOid, bool elements, LOCKMODE lockmode, List **result)
{
	const char *typeName = format_type_be(typeOid);
	Relation	depRel = heap_open(relation_oid::vq_depend, AccessShareLock);
	ScanKeyData keys[3];
	const int	nkeys = depend_keys(keys, true, relation_oid::vq_type, typeOid, false, 0);
	SysScanDescriptor scan = systable_beginscan(depRel, kDependReferenceIndex, true, SnapshotNow, nkeys, keys);
	HeapTuple	deptup;

	while ((deptup = systable_getnext(scan)) != nullptr)
	{
		const FormData_vq_depend *dep = depend_row(deptup);

		if (dep->classid == relation_oid::vq_type)
		{
			HeapTuple	typtup = SearchSysCache(TypeByOid, ObjectIdGetDatum(dep->objid));

			if (typtup == nullptr)
				continue;

			const auto *dependent = vq_row_fixed_part<FormData_vq_type>(typtup);
			const bool	subdomain = dependent->typtype == kTypeKindDomain && dependent->typbasetype == typeOid;
			const bool	array = !elements && is_array_of(dependent, typeOid);

			ReleaseSysCache(typtup);
			if (subdomain || array)
				collect_columns(dep->objid, elements || array, lockmode, result);
			continue;
		}

		if (dep->classid != relation_oid::vq_class || dep->objsubid <= 0)
			continue;

		DomainColumnsOfRelation *entry = relation_entry(*result, dep->objid);

		if (entry == nullptr)
		{
			Relation	rel = relation_open(dep->objid, lockmode);

			/* A row type holding the domain must not be stored in a table column itself. */
			if (OidIsValid(rel->classRow->reltype))
				find_composite_type_dependencies(rel->classRow->reltype, nullptr, typeName);

			if (rel->classRow->relkind != RELKIND_RELATION && rel->classRow->relkind != 'm')
			{
				relation_close(rel, lockmode);
				continue;
			}

			const int	natts = RelationGetDescr(rel)->natts;

			entry = palloc0_object<DomainColumnsOfRelation>();
			entry->rel = rel;
			entry->natts = 0;
			entry->atts = palloc_array<int>(Max(natts, 1));
			entry->element_columns = palloc_array<bool>(Max(natts, 1));
			*result = lappend(*result, entry);
		}

		const TupleDesc desc = RelationGetDescr(entry->rel);

		if (dep->objsubid > desc->natts)
			continue;

		const AttributeRecord *att = desc->attrs[dep->objsubid - 1];

		if (att->attisdropped || att->atttypid != typeOid)
			continue;
		add_column(entry, dep->objsubid, elements);
	}
	systable_endscan(scan);
	relation_close(depRel, AccessShareLock);
}

/* The error for a stored value that fails the check: a null under NOT NULL, or a false CHECK. */
[[noreturn]] void
report_stored_value(Relation rel, int attnum, bool nullCheck)
{
	const char *colname = RelationGetDescr(rel)->attrs[attnum - 1]->attname;

	if (nullCheck)
		ereport(ERROR, (errcode(ERRCODE_NOT_NULL_VIOLATION),
						errmsg("column \"%s\" of table \"%s\" contains null values", colname,
							   RelationGetRelationName(rel)),
						errtablecol(rel, attnum)));
	else
		ereport(ERROR, (errcode(ERRCODE_CHECK_VIOLATION),
						errmsg("column \"%s\" of table \"%s\" contains values that violate the new constraint",
							   colname, RelationGetRelationName(rel)),
						errtablecol(rel, attnum)));
	__builtin_unreachable();
}

/*
 * Tests every stored value of the domain in the collected tables: passes(value,
 * is null) for each column value, or for each element of an array column
 * (a null array holds no values).  The first failure is reported through
 * report_stored_value; the per-row memory of econtext is reset after each
 * row.  The relations are closed, their locks kept.
 */
template <typename Test>
void
check_stored_values(List *rels, ExprContext *econtext, bool nullCheck, Test passes)
{
	ListElement *cell;

	foreach(cell, rels)
	{
		auto	   *entry = static_cast<DomainColumnsOfRelation *>(lfirst(cell));
		Relation	rel = entry->rel;
		TupleDesc	desc = RelationGetDescr(rel);
		Snapshot	snapshot = RegisterSnapshot(GetLatestSnapshot());
		HeapScanDescriptor scan = heap_beginscan(rel, snapshot, 0, nullptr);
		HeapTuple	tuple;

		while ((tuple = heap_getnext(scan, ForwardScanDirection)) != nullptr)
		{
			MemoryContext old = SwitchToMemoryContext(vq_per_tuple_memory(econtext));

			for (int i = 0; i < entry->natts; i++)
			{
				const int	attnum = entry->atts[i];
				bool		isnull;
				const Datum value = heap_getattr(tuple, attnum, desc, &isnull);

				if (!entry->element_columns[i])
				{
					if (!passes(value, isnull))
						report_stored_value(rel, attnum, nullCheck);
					continue;
				}
				if (isnull)
					continue;

				auto	   *array = reinterpret_cast<ArrayHeader *>(VQ_DETOAST_DATUM(value));
				int16		elmlen;
				bool		elmbyval;
				char		elmalign;
				Datum	   *elems;
				bool	   *elemnulls;
				int			nelems;

				get_typlenbyvalalign(array->element_oid, &elmlen, &elmbyval, &elmalign);
				deconstruct_array(array, array->element_oid, elmlen, elmbyval, elmalign, &elems, &elemnulls,
								  &nelems);
				for (int e = 0; e < nelems; e++)
				{
					if (!passes(elems[e], elemnulls[e]))
						report_stored_value(rel, attnum, nullCheck);
				}
			}
			SwitchToMemoryContext(old);
			vq_reset_per_tuple_memory(econtext);
			InterruptCheck();
		}
		heap_endscan(scan);
		UnregisterSnapshot(snapshot);
		relation_close(rel, NoLock);
	}
}

/* Checks the stored values of the domain against the CHECK expression in stored form. */
void
validateDomainConstraint(Oid domainoid, const char *ccbin)
{
	auto	   *expr = static_cast<Expr *>(stringToNode(ccbin));
	ExecutorState *estate = CreateExecutorState();
	ExpressionState *exprstate = ExecPrepareExpr(expr, estate);
	ExprContext *econtext = MakePerTupleExprContext(estate);
	List	   *rels = CollectDomainColumns(domainoid, ShareLock);

	check_stored_values(rels, econtext, false, [&](Datum value, bool isnull) {
		econtext->domain_value = value;
		econtext->domain_is_null = isnull;

		bool		resultIsNull;
		const Datum result = ExecEvalExprSwitchContext(exprstate, econtext, &resultIsNull, nullptr);

		/* Only a definite false violates the constraint; null passes. */
		return resultIsNull || DatumGetBool(result);
	});
	FreeExecutorState(estate);
}

/*
 * Stores one CHECK constraint of the domain and returns the stored form of
 * its expression.  VALUE in the expression stands for a value of the base
 * type.
 */
char *
domainAddConstraint(Oid domainoid, Oid domainNamespace, Oid baseTypeOid, int32 baseTypMod, Constraint *constr,
					const char *domainName)
{
	if (constr->conname != nullptr)
	{
		if (ConstraintNameIsUsed(CONSTRAINT_DOMAIN, domainoid, domainNamespace, constr->conname))
			ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT),
							errmsg("constraint \"%s\" for domain \"%s\" already exists", constr->conname,
								   domainName)));
	}
	else
		constr->conname = ChooseConstraintName(domainName, nullptr, "check", domainNamespace, NIL);

	ParseState *pstate = make_parsestate(nullptr);
	CoerceToDomainValue *domVal = makeNode(CoerceToDomainValue);

	domVal->typeId = baseTypeOid;
	domVal->typeMod = baseTypMod;
	domVal->collation = get_typcollation(baseTypeOid);
	domVal->location = -1;
	pstate->value_replacement = reinterpret_cast<Node *>(domVal);

	Node	   *expr = transformExpr(pstate, constr->raw_expr, PARSE_EXPR_DOMAIN_CHECK);

	expr = coerce_to_boolean(pstate, expr, "CHECK");
	assign_expr_collations(pstate, expr);

	if (pstate->range_table != NIL || contain_var_clause(expr))
		ereport(ERROR, (errcode(ERRCODE_INVALID_COLUMN_REFERENCE),
						errmsg("cannot use table references in domain check constraint")));

	char	   *ccbin = nodeToString(expr);
	char	   *ccsrc = deparse_expression(expr, NIL, false, false);

	(void) CreateConstraintEntry(constr->conname, domainNamespace, kConstraintKindCheck, false, false,
								 !constr->skip_validation, InvalidOid, nullptr, 0, domainoid, InvalidOid,
								 InvalidOid, nullptr, nullptr, nullptr, nullptr, 0, ' ', ' ', ' ', nullptr, expr,
								 ccbin, ccsrc, true, 0, false, false);
	return ccbin;
}

}								/* namespace */

void
checkDomainOwner(HeapTuple tup)
{
	const auto *typ = vq_row_fixed_part<FormData_vq_type>(tup);

	if (typ->typtype != kTypeKindDomain)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("%s is not a domain", format_type_be(HeapTupleGetOid(tup)))));
	if (!vq_type_ownercheck(HeapTupleGetOid(tup), GetUserId()))
		aclcheck_error_type(ACLCHECK_NOT_OWNER, HeapTupleGetOid(tup));
}

List *
CollectDomainColumns(Oid domainOid, LOCKMODE lockmode)
{
	List	   *result = NIL;

	collect_columns(domainOid, false, lockmode, &result);
	return result;
}

Oid
DefineDomain(CreateDomainDefStmt *stmt)
{
	char	   *domainName;
	const Oid	domainNamespace = QualifiedNameGetCreationNamespace(stmt->domain_name, &domainName);
	AclResult	aclresult = vq_namespace_aclcheck(domainNamespace, GetUserId(), ACL_CREATE);

	if (aclresult != ACLCHECK_OK)
		aclcheck_error(aclresult, VQ_PRIVKIND_NAMESPACE, get_namespace_name(domainNamespace));

	/* A name held by an automatic array type is freed by renaming that type. */
	const Oid	old_type_oid = GetSysCacheOid(TypeByNameSchema, CStringGetDatum(domainName),
											  ObjectIdGetDatum(domainNamespace));

	if (OidIsValid(old_type_oid) && !moveArrayTypeName(old_type_oid, domainName, domainNamespace))
		ereport(ERROR, (errcode(ERRCODE_DUPLICATE_OBJECT), errmsg("type \"%s\" already exists", domainName)));

	int32		basetypeMod;
	HeapTuple	typeTup = typenameType(nullptr, stmt->base_type, &basetypeMod);
	const auto *baseType = vq_row_fixed_part<FormData_vq_type>(typeTup);
	const Oid	basetypeoid = HeapTupleGetOid(typeTup);
	const char	typtype = baseType->typtype;

	if (typtype != kTypeKindBase && typtype != kTypeKindDomain && typtype != kTypeKindEnum &&
		typtype != kTypeKindRange)
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("\"%s\" is not a valid base type for a domain", TypeNameToString(stmt->base_type))));

	aclresult = vq_type_aclcheck(basetypeoid, GetUserId(), ACL_USAGE);
	if (aclresult != ACLCHECK_OK)
		aclcheck_error_type(aclresult, basetypeoid);

	Oid			domaincoll = baseType->typcollation;

	if (stmt->collation_clause != nullptr)
		domaincoll = get_collation_oid(stmt->collation_clause->collname, false);
	if (OidIsValid(domaincoll) && !OidIsValid(baseType->typcollation))
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("collations are not supported by type %s", format_type_be(basetypeoid))));

	/* The base type's default is the domain's until a DEFAULT clause says otherwise. */
	char	   *defaultValue = type_text_column(typeTup, Anum_vq_type_typdefault);
	char	   *defaultValueBin = type_text_column(typeTup, Anum_vq_type_typdefaultbin);
	bool		saw_default = false;
	bool		typNotNull = false;
	bool		nullDefined = false;
	ListElement *cell;

	foreach(cell, stmt->constraints)
	{
		Constraint *constr = as_constraint(static_cast<Node *>(lfirst(cell)));

		refuse_table_only_constraint(constr);
		switch (constr->contype)
		{
			case CONSTR_DEFAULT:
				if (saw_default)
					ereport(ERROR,
							(errcode(ERRCODE_SYNTAX_ERROR), errmsg("multiple default expressions")));
				saw_default = true;
				(void) cook_domain_default(constr->raw_expr, basetypeoid, basetypeMod, domainName,
										   &defaultValueBin, &defaultValue);
				break;
			case CONSTR_NOTNULL:
				if (nullDefined && !typNotNull)
					ereport(ERROR,
							(errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting NULL/NOT NULL constraints")));
				typNotNull = true;
				nullDefined = true;
				break;
			case CONSTR_NULL:
				if (nullDefined && typNotNull)
					ereport(ERROR,
							(errcode(ERRCODE_SYNTAX_ERROR), errmsg("conflicting NULL/NOT NULL constraints")));
				typNotNull = false;
				nullDefined = true;
				break;
			case CONSTR_CHECK:
				if (constr->is_no_inherit)
					ereport(ERROR, (errcode(ERRCODE_INVALID_OBJECT_DEFINITION),
									errmsg("check constraints for domains cannot be marked NO INHERIT")));
				break;
			default:
				elog(ERROR, "unrecognized constraint subtype: %d", static_cast<int>(constr->contype));
				break;
		}
	}

	const Oid	domainoid =
		TypeCreate(InvalidOid, domainName, domainNamespace, InvalidOid, 0, GetUserId(), baseType->typlen,
				   kTypeKindDomain, baseType->typcategory, false, baseType->typdelim, fn_oid::domain_in,
				   baseType->typoutput, fn_oid::domain_recv, baseType->typsend, InvalidOid, InvalidOid,
				   baseType->typanalyze, InvalidOid, false, InvalidOid, basetypeoid, defaultValue,
				   defaultValueBin, baseType->typbyval, baseType->typalign, baseType->typstorage, basetypeMod,
				   list_length(stmt->base_type->arrayBounds), typNotNull, domaincoll);

	/* Each constraint's name choice sees the constraints stored before it. */
	foreach(cell, stmt->constraints)
	{
		auto	   *constr = static_cast<Constraint *>(lfirst(cell));

		if (constr->contype == CONSTR_CHECK)
			(void) domainAddConstraint(domainoid, domainNamespace, basetypeoid, basetypeMod, constr, domainName);
		CommandCounterIncrement();
	}

	ReleaseSysCache(typeTup);
	return domainoid;
}

Oid
AlterDomainDefault(List *names, Node *defaultRaw)
{
	AlteredDomain d = open_domain(names, RowExclusiveLock);
	char	   *defaultValue = nullptr;
	char	   *defaultValueBin = nullptr;
	Node	   *defaultExpr = nullptr;

	if (defaultRaw != nullptr)
		defaultExpr = cook_domain_default(defaultRaw, d.row->typbasetype, d.row->typtypmod, NameStr(d.row->typname),
										  &defaultValueBin, &defaultValue);

	Datum		values[Natts_vq_type] = {};
	bool		nulls[Natts_vq_type] = {};
	bool		replaces[Natts_vq_type] = {};

	replaces[Anum_vq_type_typdefaultbin - 1] = true;
	replaces[Anum_vq_type_typdefault - 1] = true;
	nulls[Anum_vq_type_typdefaultbin - 1] = defaultValueBin == nullptr;
	nulls[Anum_vq_type_typdefault - 1] = defaultValue == nullptr;
	if (defaultValueBin != nullptr)
	{
		values[Anum_vq_type_typdefaultbin - 1] = PointerGetDatum(cstring_to_text(defaultValueBin));
		values[Anum_vq_type_typdefault - 1] = PointerGetDatum(cstring_to_text(defaultValue));
	}

	HeapTuple	newtuple = heap_modify_tuple(d.tup, RelationGetDescr(d.typrel), values, nulls, replaces);
	const auto *typ = vq_row_fixed_part<FormData_vq_type>(newtuple);

	simple_heap_update(d.typrel, &d.tup->t_self, newtuple);
	CatalogUpdateIndexes(d.typrel, newtuple);

	/* The dependencies are written anew, so that those of the old default go. */
	GenerateTypeDependencies(typ->typnamespace, d.oid, InvalidOid, 0, typ->typowner, typ->typinput,
							 typ->typoutput, typ->typreceive, typ->typsend, typ->typmodin, typ->typmodout,
							 typ->typanalyze, InvalidOid, false, typ->typbasetype, typ->typcollation, defaultExpr,
							 true);

	InvokeObjectPostAlterHook(relation_oid::vq_type, d.oid, 0);
	heap_freetuple(newtuple);
	relation_close(d.typrel, NoLock);
	return d.oid;
}

Oid
AlterDomainNotNull(List *names, bool notNull)
{
	AlteredDomain d = open_domain(names, RowExclusiveLock);

	if (d.row->typnotnull == notNull)
	{
		relation_close(d.typrel, RowExclusiveLock);
		return InvalidOid;
	}

	if (notNull)
	{
		ExecutorState *estate = CreateExecutorState();
		ExprContext *econtext = MakePerTupleExprContext(estate);
		List	   *rels = CollectDomainColumns(d.oid, ShareLock);

		check_stored_values(rels, econtext, true, [](Datum, bool isnull) { return !isnull; });
		FreeExecutorState(estate);
	}

	d.row->typnotnull = notNull;
	simple_heap_update(d.typrel, &d.tup->t_self, d.tup);
	CatalogUpdateIndexes(d.typrel, d.tup);
	InvokeObjectPostAlterHook(relation_oid::vq_type, d.oid, 0);
	heap_freetuple(d.tup);
	relation_close(d.typrel, NoLock);
	return d.oid;
}

Oid
AlterDomainAddConstraint(List *names, Node *newConstraint)
{
	AlteredDomain d = open_domain(names, RowExclusiveLock);
	Constraint *constr = as_constraint(newConstraint);

	refuse_table_only_constraint(constr);
	if (constr->contype != CONSTR_CHECK)
		elog(ERROR, "unrecognized constraint subtype: %d", static_cast<int>(constr->contype));

	char	   *ccbin = domainAddConstraint(d.oid, d.row->typnamespace, d.row->typbasetype, d.row->typtypmod, constr,
											NameStr(d.row->typname));

	if (!constr->skip_validation)
		validateDomainConstraint(d.oid, ccbin);

	relation_close(d.typrel, NoLock);
	return d.oid;
}

Oid
AlterDomainValidateConstraint(List *names, const char *constrName)
{
	AlteredDomain d = open_domain(names, AccessShareLock);
	const char *domainName = TypeNameToString(d.typname);
	Relation	conrel = heap_open(relation_oid::vq_constraint, RowExclusiveLock);
	HeapTuple	contuple = domain_constraint_copy(conrel, d.oid, constrName);

	if (contuple == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
						errmsg("constraint \"%s\" of domain \"%s\" does not exist", constrName, domainName)));

	auto	   *con = const_cast<FormData_vq_constraint *>(vq_row_fixed_part<FormData_vq_constraint>(contuple));

	if (con->contype != kConstraintKindCheck)
		ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE),
						errmsg("constraint \"%s\" of domain \"%s\" is not a check constraint", constrName,
							   domainName)));

	validateDomainConstraint(d.oid, vq_constraint_conbin(conrel, contuple));

	con->convalidated = true;
	simple_heap_update(conrel, &contuple->t_self, contuple);
	CatalogUpdateIndexes(conrel, contuple);
	InvokeObjectPostAlterHook(relation_oid::vq_constraint, HeapTupleGetOid(contuple), 0);
	heap_freetuple(contuple);
	relation_close(conrel, RowExclusiveLock);
	relation_close(d.typrel, NoLock);
	return d.oid;
}

Oid
AlterDomainDropConstraint(List *names, const char *constrName, DropBehavior behavior, bool missing_ok)
{
	AlteredDomain d = open_domain(names, RowExclusiveLock);
	const char *domainName = TypeNameToString(d.typname);
	Relation	conrel = heap_open(relation_oid::vq_constraint, RowExclusiveLock);
	List	   *matches = NIL;
	ListElement *cell;

	foreach(cell, vq_domain_constraints(conrel, d.oid))
	{
		auto	   *contuple = static_cast<HeapTuple>(lfirst(cell));

		if (strcmp(NameStr(vq_row_fixed_part<FormData_vq_constraint>(contuple)->conname), constrName) == 0)
			matches = lappend_oid(matches, HeapTupleGetOid(contuple));
	}

	foreach(cell, matches)
	{
		const ObjectAddress conobj = {relation_oid::vq_constraint, lfirst_oid(cell), 0};

		performDeletion(&conobj, behavior, 0);
	}
	relation_close(conrel, RowExclusiveLock);

	if (matches == NIL)
	{
		if (!missing_ok)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT),
							errmsg("constraint \"%s\" of domain \"%s\" does not exist", constrName, domainName)));
		ereport(NOTICE, (errmsg("constraint \"%s\" of domain \"%s\" does not exist, skipping", constrName,
								domainName)));
	}
	relation_close(d.typrel, NoLock);
	return d.oid;
}
