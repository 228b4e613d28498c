/*
 * dependency.h
 *	  Dependencies between database objects: which objects must go with,
 *	  or keep alive, which others.  Every creator of an object records what
 *	  the object depends on (its schema, owner, types, functions, ...).
 */
#ifndef VQ_CATALOG_DEPENDENCY_H
#define VQ_CATALOG_DEPENDENCY_H

#include "c.h"
#include "nodes/parsenodes.h"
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

/* The kind of a dependency, the letter stored in deptype. */
enum DependencyKind : char
{
	DEPENDENCY_NORMAL = 'n',
	DEPENDENCY_AUTO = 'a',
	DEPENDENCY_INTERNAL = 'i',
	DEPENDENCY_EXTENSION = 'e',
	DEPENDENCY_PIN = 'p',
};

/*
 * The class of an object, by the catalog of its address; doDeletion calls
 * one removal routine per class.
 */
enum ObjectClass : int32
{
	CLASS_RELATION = 0,			/* vq_class: a relation, or one column of it */
	CLASS_FUNCTION = 1,			/* vq_proc */
	CLASS_TYPE = 2,				/* vq_type */
	CLASS_CAST = 3,				/* vq_cast */
	CLASS_COLLATION = 4,		/* vq_collation */
	CLASS_CONSTRAINT = 5,		/* vq_constraint */
	CLASS_CONVERSION = 6,		/* vq_conversion */
	CLASS_DEFAULT = 7,			/* vq_attrdef */
	CLASS_LANGUAGE = 8,			/* vq_language */
	CLASS_LARGE_OBJECT = 9,		/* vq_largeobject */
	CLASS_OPERATOR = 10,		/* vq_operator */
	CLASS_OPCLASS = 11,			/* vq_opclass */
	CLASS_OPFAMILY = 12,		/* vq_opfamily */
	CLASS_AMOP = 13,			/* vq_amop */
	CLASS_AMPROC = 14,			/* vq_amproc */
	CLASS_REWRITE = 15,			/* vq_rewrite */
	CLASS_TRIGGER = 16,			/* vq_trigger */
	CLASS_SCHEMA = 17,			/* vq_namespace */
	CLASS_TS_PARSER = 18,		/* vq_ts_parser */
	CLASS_TS_DICT = 19,			/* vq_ts_dict */
	CLASS_TS_TEMPLATE = 20,		/* vq_ts_template */
	CLASS_TS_CONFIG = 21,		/* vq_ts_config */
	CLASS_ROLE = 22,			/* vq_authid */
	CLASS_DATABASE = 23,		/* vq_database */
	CLASS_TABLESPACE = 24,		/* vq_tablespace */
	CLASS_FDW = 25,				/* vq_foreign_data_wrapper */
	CLASS_FOREIGN_SERVER = 26,	/* vq_foreign_server */
	CLASS_USER_MAPPING = 27,	/* vq_user_mapping */
	CLASS_DEFACL = 28,			/* vq_default_acl */
	CLASS_EXTENSION = 29,		/* vq_extension */
	CLASS_EVENT_TRIGGER = 30,	/* vq_event_trigger */
};

constexpr int kObjectClassCount = 31;

/* Flags of a drop (DeletionFlags). */
enum : int
{
	DELETION_INTERNAL = 0x1,	/* done by the system: not reported to sql_drop event triggers */
	DELETION_CONCURRENTLY = 0x2,	/* DROP INDEX CONCURRENTLY */
};

/* How the dependency walk reached an object (ReachFlags). */
enum : int32
{
	REACH_NAMED = 0x01,			/* given by the command */
	REACH_NORMAL = 0x02,		/* through a normal dependency */
	REACH_AUTO = 0x04,			/* through an auto dependency */
	REACH_INTERNAL = 0x08,		/* through an internal dependency */
	REACH_EXTENSION = 0x10,		/* through an extension dependency */
	REACH_REVERSE = 0x20,		/* as the owner of one of its parts */
};

/* The companion entry of an address the walk collected. */
struct ReachInfo
{
	int32		flags;
	ObjectAddress dependee;		/* the object the walk came from; zeros for a named target */
};

/* A growable array of object addresses, in insertion order. */
struct ObjectAddresses
{
	ObjectAddress *refs;
	ReachInfo  *extras;			/* null until an insertion carries one */
	int32		numrefs;
	int32		maxrefs;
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
/* Points the object's records on (refClassId, oldRefObjectId) at newRefObjectId; their number. */
extern long changeDependencyFor(Oid classId, Oid objectId, Oid refClassId, Oid oldRefObjectId,
								Oid newRefObjectId);

/* Records a dependency on every object the expression refers to (rtable resolves its variables). */
extern void recordDependencyOnExpr(const ObjectAddress *depender, Node *expr, List *rtable,
								   DependencyKind behavior);
/*
 * The same for an expression over the one relation relId: references to
 * the relation's own columns get self_behavior, the others behavior.
 */
extern void recordDependencyOnSingleRelExpr(const ObjectAddress *depender, Node *expr, Oid relId,
											DependencyKind behavior, DependencyKind self_behavior);
/* Records a dependency on each address of the array, duplicates removed first. */
extern void record_object_address_dependencies(const ObjectAddress *depender, ObjectAddresses *referenced,
											   DependencyKind behavior);

/* Drops the object and what depends on it. */
extern void performDeletion(const ObjectAddress *object, DropBehavior behavior, int flags);
/* Drops the objects of the array and what depends on them, as one operation. */
extern void performMultipleDeletions(const ObjectAddresses *objects, DropBehavior behavior, int flags);
/* Drops everything that depends on the object, with cascade, but not the object itself. */
extern void deleteWhatDependsOn(const ObjectAddress *object, bool showNotices);

/* The class of the object; an unknown catalog or a sub-id outside vq_class is an error. */
extern ObjectClass getObjectClass(const ObjectAddress *object);
/* Whether the catalog is one of the object classes' (descriptions of others fall back to numbers). */
extern bool vq_object_class_known(Oid classId);

extern ObjectAddresses *new_object_addresses(void);
extern void add_exact_object_address(const ObjectAddress *object, ObjectAddresses *addrs);
/* Whether the array holds the address, or the whole object of which it is a column. */
extern bool object_address_present(const ObjectAddress *object, const ObjectAddresses *addrs);
extern void free_object_addresses(ObjectAddresses *addrs);

/* The kind of a shared dependency (vq_shdepend.deptype). */
enum SharedDependencyKind : char
{
	SHARED_DEPENDENCY_PIN = 'p',	/* required by the system; written at cluster creation */
	SHARED_DEPENDENCY_OWNER = 'o',	/* the role owns the object */
	SHARED_DEPENDENCY_ACL = 'a',	/* the role is named in the object's access list */
};

/* Records one dependency of depender on a shared object (a role, database or tablespace). */
extern void recordSharedDependencyOn(const ObjectAddress *depender, const ObjectAddress *referenced,
									 SharedDependencyKind kind);
/* Records that the role owns the object. */
extern void recordDependencyOnOwner(Oid classId, Oid objectId, Oid owner);
/* Points the object's owner record at the new owner and drops the new owner's access-list records. */
extern void changeDependencyOnOwner(Oid classId, Oid objectId, Oid newOwnerId);
/* Brings the object's records of the roles its access list names up to date; frees both arrays. */
extern void updateAclDependencies(Oid classId, Oid objectId, int32 objsubId, Oid ownerId,
								  int noldmembers, Oid *oldmembers, int nnewmembers, Oid *newmembers);
/* Deletes the object's records of the roles it depends on (objsubId 0: of all its columns too). */
extern void deleteSharedDependencyRecordsFor(Oid classId, Oid objectId, int32 objsubId);
/* Copies the records of the template database's objects for a new database. */
extern void copyTemplateDependencies(Oid templateDbId, Oid newDbId);
/* Deletes the records of the database's objects and of the database itself. */
extern void dropDatabaseDependencies(Oid databaseId);
/*
 * Whether anything depends on the shared object; then *detail_msg holds
 * the report for the client (at most 100 lines) and *detail_log_msg the
 * whole list, else both are null.  A pinned object is an ERROR.
 */
extern bool checkSharedDependencies(Oid classId, Oid objectId, char **detail_msg, char **detail_log_msg);
/* DROP OWNED BY: drops the roles' objects of this database and revokes their rights. */
extern void shdepDropOwned(List *roleids, DropBehavior behavior);
/* REASSIGN OWNED BY: hands the roles' objects of this database to newrole. */
extern void shdepReassignOwned(List *roleids, Oid newrole);
/* Locks a role or database against its drop and checks that it still exists. */
extern void shdepLockAndCheckObject(Oid classId, Oid objectId);

#endif							/* VQ_CATALOG_DEPENDENCY_H */
