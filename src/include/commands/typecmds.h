/*
 * typecmds.h
 *	  Type and domain commands, and the checks a domain value must pass.
 */
#ifndef VQ_COMMANDS_TYPECMDS_H
#define VQ_COMMANDS_TYPECMDS_H

struct ObjectAddresses;

#include "access/htup.h"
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
extern void checkDomainOwner(HeapTuple typeTuple);

/*
 * One table that stores values of a domain: the open relation, the number
 * of its columns that hold them and those column numbers in ascending
 * order.  element_columns marks, per listed column, one that holds arrays
 * whose elements are the domain's values.
 */
struct DomainColumnsOfRelation
{
	struct RelationData *rel;
	int			natts;
	int		   *atts;
	bool	   *element_columns;
};

/*
 * The tables and materialized views that store values of the domain (in
 * columns of the domain, of domains over it, or of arrays of either), as
 * a list of DomainColumnsOfRelation, each relation opened with lockmode
 * (the caller closes them with NoLock, keeping the locks); fails while a
 * table column stores a row type that holds the domain.
 */
extern List *CollectDomainColumns(Oid domainOid, int32 lockmode);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void DefineType(List *names, List *parameters);
extern Oid	DefineCompositeType(RangeVar *typevar, List *coldeflist);
extern Oid	DefineEnum(CreateEnumTypeDefStmt *stmt);
extern Oid	DefineRange(CreateRangeTypeDefStmt *stmt);
extern Oid	AlterEnum(AlterEnumValuesStmt *stmt, bool isTopLevel);

/*
 * The lookups of a base type's functions by their qualified names, each
 * with the argument lists its role allows; a missing function is 42883.
 * The input and output lookups accept a function declared over "opaque"
 * and change its argument to cstring or the new type, with a WARNING.
 */
extern Oid	findTypeInputFunction(List *procname, Oid typeOid);
extern Oid	findTypeOutputFunction(List *procname, Oid typeOid);
extern Oid	findTypeReceiveFunction(List *procname, Oid typeOid);
extern Oid	findTypeSendFunction(List *procname, Oid typeOid);
extern Oid	findTypeTypmodinFunction(List *procname);
extern Oid	findTypeTypmodoutFunction(List *procname);
extern Oid	findTypeAnalyzeFunction(List *procname, Oid typeOid);

/* A range type's B-tree operator class over its subtype: the named one, else the subtype's default. */
extern Oid	findRangeSubOpclass(List *opcname, Oid subtype);
/* The canonical function (range) -> range: immutable and executable by the current user. */
extern Oid	findRangeCanonicalFunction(List *procname, Oid typeOid);
/* The subtype difference function (subtype, subtype) -> double precision, likewise. */
extern Oid	findRangeSubtypeDiffFunction(List *procname, Oid subtype);
/* The two constructors (subtype, subtype) and (subtype, subtype, text) of a range type. */
extern void CreateRangeConstructorFunctions(const char *name, Oid namespaceOid, Oid rangeOid, Oid subtype);

/* Fails unless the type row is an enum's and the current user owns it. */
extern void checkEnumOwner(HeapTuple tup);

/* Deletes the type's row, and an enum's labels or a range's range row with it. */
extern void RemoveTypeById(Oid typeOid);

/* The OID a new array type takes: the preset one in binary-upgrade mode (used once), else a new one. */
extern Oid	AssignTypeArrayOid(void);
/* In binary-upgrade mode, the OID of the next array type (0: none); cleared when taken. */
extern Oid	binary_upgrade_next_array_vq_type_oid;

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
