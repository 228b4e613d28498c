/*
 * typecmds.h
 *	  Type and domain commands, and the checks a domain value must pass.
 */
#ifndef VQ_COMMANDS_TYPECMDS_H
#define VQ_COMMANDS_TYPECMDS_H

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

/* Entry points of the utility statements (the dispatcher's calls). */
extern void AlterDomainDefault(List *names, Node *defaultRaw);
extern void AlterDomainNotNull(List *names, bool notNull);
extern void AlterDomainAddConstraint(List *names, Node *newConstraint);
extern void AlterDomainDropConstraint(List *names, const char *constrName, DropBehavior behavior, bool missing_ok);
extern void AlterDomainValidateConstraint(List *names, const char *constrName);
extern void DefineType(List *names, List *parameters);
extern void DefineDomain(CreateDomainDefStmt *stmt);
extern void DefineCompositeType(RangeVar *typevar, List *coldeflist);
extern void DefineEnum(CreateEnumTypeDefStmt *stmt);
extern void DefineRange(CreateRangeTypeDefStmt *stmt);
extern void AlterEnum(AlterEnumValuesStmt *stmt, bool isTopLevel);

/*
 * ALTER TYPE / ALTER DOMAIN ... RENAME TO, OWNER TO and SET SCHEMA; each
 * returns the type's OID.  The object kind tells whether the statement
 * was written as ALTER DOMAIN.
 */
extern Oid	RenameType(RenameStmt *stmt);
extern Oid	AlterTypeOwner(List *names, Oid newOwnerId, SqlObjectType objecttype);
extern Oid	AlterTypeNamespace(List *names, const char *newschema, SqlObjectType objecttype);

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
/*
 * SET SCHEMA of a type by OID after the ownership and array checks; the
 * old schema, or 0 when this command had already moved it.
 */
extern Oid	AlterTypeNamespace_oid(Oid typeOid, Oid nspOid, ObjectAddresses *objsMoved);
extern Oid	AlterTypeNamespaceInternal(Oid typeOid, Oid nspOid, bool isImplicitArray, bool errorOnTableType,
									   ObjectAddresses *objsMoved);

#endif							/* VQ_COMMANDS_TYPECMDS_H */
