/*
 * typecmds.h
 *	  Type and domain commands, and the checks a domain value must pass.
 */
#ifndef VQ_COMMANDS_TYPECMDS_H
#define VQ_COMMANDS_TYPECMDS_H

struct HeapTupleData;
struct ObjectAddresses;

#include "nodes/parsenodes.h"

#include "nodes/vq_list.h"

/*
 * The checks of a domain and of the domains under it, as a list of
 * DomainConstraintEntry in the caller's memory context: one NOT NULL entry
 * first when any domain of the chain is NOT NULL, then the CHECK
 * constraints from the innermost base domain outward.  Empty for a type
 * that is not a domain.
 */
extern List *GetDomainConstraints(Oid type_id);

/*
 * CREATE DOMAIN and the ALTER DOMAIN sub-commands; each returns the
 * domain's OID (AlterDomainNotNull 0 when the flag already had the
 * requested value).
 */
extern Oid	DefineDomain(CreateDomainDefStmt *stmt);
extern Oid	AlterDomainDefault(List *names, Node *defaultRaw);
extern Oid	AlterDomainNotNull(List *names, bool notNull);
extern Oid	AlterDomainAddConstraint(List *names, Node *newConstraint);
extern Oid	AlterDomainDropConstraint(List *names, const char *constrName, DropBehavior behavior, bool missing_ok);
extern Oid	AlterDomainValidateConstraint(List *names, const char *constrName);

/* Refuses a type row that is not a domain (42809) or that the current user does not own. */
extern void checkDomainOwner(HeapTupleData *typeTuple);

/*
 * The tables that store values of the domain, as a list of
 * DomainColumnsOfRelation, each relation opened with lockmode (closed by
 * the caller with NoLock); fails while a table column stores a row type
 * that holds the domain.
 */
struct DomainColumnsOfRelation;
extern List *CollectDomainColumns(Oid domainOid, int32 lockmode);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void DefineType(List *names, List *parameters);
extern void DefineCompositeType(RangeVar *typevar, List *coldeflist);
extern void DefineEnum(CreateEnumTypeDefStmt *stmt);
extern void DefineRange(CreateRangeTypeDefStmt *stmt);
extern void AlterEnum(AlterEnumValuesStmt *stmt, bool isTopLevel);

/* A type's owner change without permission checks (a composite type through its relation). */
extern void AlterTypeOwner_oid(Oid typeOid, Oid newOwnerId, bool hasDependEntry);
/* Writes the owner into the type's row and its array type's; no dependency is touched. */
extern void AlterTypeOwnerInternal(Oid typeOid, Oid newOwnerId);
/*
 * Moves the type (and its array type, a composite type's relation, a
 * domain's constraints) to the schema unless already moved; the old
 * schema, or 0 when it had been moved.  errorOnTableType refuses a
 * table's row type.
 */
extern Oid	AlterTypeNamespaceInternal(Oid typeOid, Oid nspOid, bool isImplicitArray, bool errorOnTableType,
									   ObjectAddresses *objsMoved);

#endif							/* VQ_COMMANDS_TYPECMDS_H */
