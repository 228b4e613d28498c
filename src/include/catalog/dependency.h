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
struct ObjectAddresses;
enum DropBehavior : int32;

/* A database object: its catalog, its OID and, for a column of a relation, the column number (0 the whole). */
struct ObjectAddress
{
	Oid			classId;
	Oid			objectId;
	int32		objectSubId;
};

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

/*
 * Records a dependency on every object an expression over the one relation
 * relId refers to: on the relation's own columns of kind self_behavior, on
 * everything else of kind behavior.
 */
extern void recordDependencyOnSingleRelExpr(const ObjectAddress *depender, Node *expr, Oid relId,
											DependencyKind behavior, DependencyKind self_behavior);
/* Drops the object and, with cascade, what depends on it (flags: the deletion flags). */
extern void performDeletion(const ObjectAddress *object, DropBehavior behavior, int flags);
/* Whether the array holds the address, or the whole object of which the address is a column. */
extern bool object_address_present(const ObjectAddress *object, const ObjectAddresses *addrs);
/* Appends the address to the array. */
extern void add_exact_object_address(const ObjectAddress *object, ObjectAddresses *addrs);

/* Records that the role owns the object. */
extern void recordDependencyOnOwner(Oid classId, Oid objectId, Oid owner);
/* Brings the object's records of the roles its access list names up to date; frees both arrays. */
extern void updateAclDependencies(Oid classId, Oid objectId, int32 objsubId, Oid ownerId,
								  int noldmembers, Oid *oldmembers, int nnewmembers, Oid *newmembers);
/* Deletes the object's records of the roles it depends on (objsubId 0: of all its columns too). */
extern void deleteSharedDependencyRecordsFor(Oid classId, Oid objectId, int32 objsubId);

#endif							/* VQ_CATALOG_DEPENDENCY_H */
