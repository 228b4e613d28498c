/*
 * dependency.h
 *	  Dependencies between database objects: which objects must go with,
 *	  or keep alive, which others.  Every creator of an object records what
 *	  the object depends on (its schema, owner, types, functions, ...).
 */
#ifndef VQ_CATALOG_DEPENDENCY_H
#define VQ_CATALOG_DEPENDENCY_H

#include "c.h"
#include "utils/relcache.h"

struct List;
struct Node;

/* A database object: its catalog, its OID and, for a column of a relation, the column number (0 the whole). */
struct ObjectAddress
{
	Oid			classId;
	Oid			objectId;
	int32		objectSubId;
};

/* The class of an object, by the catalog of its address. */
enum ObjectClass : int32
{
	VQ_OBJCLASS_RELATION = 0,	/* vq_class: a relation, or a column of one */
	VQ_OBJCLASS_FUNCTION = 1,
	VQ_OBJCLASS_TYPE = 2,
	VQ_OBJCLASS_CAST = 3,
	VQ_OBJCLASS_COLLATION = 4,
	VQ_OBJCLASS_CONSTRAINT = 5,
	VQ_OBJCLASS_CONVERSION = 6,
	VQ_OBJCLASS_DEFAULT = 7,	/* vq_attrdef */
	VQ_OBJCLASS_LANGUAGE = 8,
	VQ_OBJCLASS_LARGEOBJECT = 9,
	VQ_OBJCLASS_OPERATOR = 10,
	VQ_OBJCLASS_OPCLASS = 11,
	VQ_OBJCLASS_OPFAMILY = 12,
	VQ_OBJCLASS_AMOP = 13,
	VQ_OBJCLASS_AMPROC = 14,
	VQ_OBJCLASS_REWRITE = 15,
	VQ_OBJCLASS_TRIGGER = 16,
	VQ_OBJCLASS_SCHEMA = 17,
	VQ_OBJCLASS_TSPARSER = 18,
	VQ_OBJCLASS_TSDICT = 19,
	VQ_OBJCLASS_TSTEMPLATE = 20,
	VQ_OBJCLASS_TSCONFIG = 21,
	VQ_OBJCLASS_ROLE = 22,
	VQ_OBJCLASS_DATABASE = 23,
	VQ_OBJCLASS_TABLESPACE = 24,
	VQ_OBJCLASS_FDW = 25,
	VQ_OBJCLASS_FOREIGN_SERVER = 26,
	VQ_OBJCLASS_USER_MAPPING = 27,
	VQ_OBJCLASS_DEFACL = 28,
	VQ_OBJCLASS_EXTENSION = 29,
	VQ_OBJCLASS_EVENT_TRIGGER = 30,
};

/* The class of the object's catalog. */
extern ObjectClass getObjectClass(const ObjectAddress *object);

/* The kind of a dependency, the letter stored in deptype. */
enum DependencyKind : char
{
	DEPENDENCY_NORMAL = 'n',
	DEPENDENCY_AUTO = 'a',
	DEPENDENCY_INTERNAL = 'i',
	DEPENDENCY_EXTENSION = 'e',
	DEPENDENCY_PIN = 'p',
};

/* Records that depender depends on referenced. */
extern void recordDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
							   DependencyKind behavior);
/* Records that depender depends on each of the nreferenced addresses. */
extern void recordMultipleDependencies(const ObjectAddress *depender, const ObjectAddress *referenced,
									   int nreferenced, DependencyKind behavior);
/* While an extension script runs: records the object as a member of that extension. */
extern void recordDependencyOnCurrentExtension(const ObjectAddress *object, bool isReplace);
/* Deletes the object's dependency records (keeping its extension membership when asked); their number. */
extern long deleteDependencyRecordsFor(Oid classId, Oid objectId, bool skipExtensionDeps);
/* Deletes the object's records that reference a catalog of that OID with that kind; their number. */
extern long deleteDependencyRecordsForClass(Oid classId, Oid objectId, Oid refclassId, char deptype);
/* The extension the object is a member of, or 0. */
extern Oid	getExtensionOfObject(Oid classId, Oid objectId);
/* Whether a table column owns the sequence; then its table and column number. */
extern bool sequenceIsOwned(Oid seqId, Oid *tableId, int32 *colId);
/* Ends the ownership of the sequence by a table column. */
extern void markSequenceUnowned(Oid seqId);
/* The OIDs of the sequences owned by columns of the table, in scan order. */
extern List *getOwnedSequences(Oid relid);
/* The index that implements the constraint, or 0. */
extern Oid	get_constraint_index(Oid constraintId);
/* The constraint the index implements, or 0. */
extern Oid	get_index_constraint(Oid indexId);
/* Whether the object is pinned (required by the system); dependRelation is vq_depend, open. */
extern bool object_is_pinned(const ObjectAddress *object, Relation dependRelation);
/* Records a dependency on every object the expression refers to (rtable resolves its variables). */
extern void recordDependencyOnExpr(const ObjectAddress *depender, Node *expr, List *rtable,
								   DependencyKind behavior);

/* Records that the role owns the object. */
extern void recordDependencyOnOwner(Oid classId, Oid objectId, Oid owner);
/* Brings the object's records of the roles its access list names up to date; frees both arrays. */
extern void updateAclDependencies(Oid classId, Oid objectId, int32 objsubId, Oid ownerId,
								  int noldmembers, Oid *oldmembers, int nnewmembers, Oid *newmembers);
/* Deletes the object's records of the roles it depends on (objsubId 0: of all its columns too). */
extern void deleteSharedDependencyRecordsFor(Oid classId, Oid objectId, int32 objsubId);

#endif							/* VQ_CATALOG_DEPENDENCY_H */
