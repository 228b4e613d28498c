/*
 * objectaddress.h
 *	  Any database object by its address (catalog, object, column): the
 *	  address of an object a statement names, the ownership check of the
 *	  generic commands, the object property table that says where each
 *	  catalog keeps an object's name, schema, owner and access list, and the
 *	  texts that name an object in messages (descriptions) and to event
 *	  triggers and vq_identify_object (identities and type words).
 */
#ifndef VQ_CATALOG_OBJECTADDRESS_H
#define VQ_CATALOG_OBJECTADDRESS_H

#include "c.h"
#include "catalog/dependency.h"
#include "access/skey.h"
#include "nodes/parsenodes.h"
#include "storage/lock.h"
#include "utils/relcache.h"

struct HeapTupleData;
struct List;

/*
 * The address of the object of that kind and name (args: the argument
 * types of functions, aggregates and operators, the target type of a cast,
 * the access method of operator classes and families), locked in lockmode.
 * A relation opened on the way (the object's relation, or the table of a
 * column, constraint, rule or trigger) is handed back open in *relp, else
 * *relp is null.  With missing_ok an absent object gives an invalid object
 * OID and nothing locked or left open.
 */
extern ObjectAddress get_object_address(SqlObjectType objtype, List *objname, List *objargs, Relation *relp,
										LOCKMODE lockmode, bool missing_ok);
/* Raises unless roleid may act as the owner of the object get_object_address found. */
extern void check_object_ownership(Oid roleid, SqlObjectType objtype, ObjectAddress address, List *objname,
								   List *objargs, Relation relation);
/* The object's schema, or invalid when its catalog has no schema column. */
extern Oid	get_object_namespace(const ObjectAddress *address);

/* Whether the object property table describes the catalog. */
extern bool is_objectclass_supported(Oid class_id);
/* The columns of the catalog's property row; an unknown catalog is an internal error. */
extern Oid	get_object_oid_index(Oid class_id);
extern int	get_object_catcache_oid(Oid class_id);
extern int	get_object_catcache_name(Oid class_id);
extern AttrNumber get_object_attnum_name(Oid class_id);
extern AttrNumber get_object_attnum_namespace(Oid class_id);
extern AttrNumber get_object_attnum_owner(Oid class_id);
extern AttrNumber get_object_attnum_acl(Oid class_id);
extern int32 get_object_aclkind(Oid class_id);
extern bool get_object_namensp_unique(Oid class_id);

/* A copy of the catalog's row of that OID (catalog open), or null. */
extern HeapTupleData *get_catalog_object_by_oid(Relation catalog, Oid objectId);

/* The object as messages name it ("table s.t", "function f(integer)"), translated. */
extern char *getObjectDescription(const ObjectAddress *object);
/* The description of (classid, objid, 0). */
extern char *getObjectDescriptionOids(Oid classid, Oid objid);
/* The object's stable name: always qualified, quoted where needed, never translated. */
extern char *getObjectIdentity(const ObjectAddress *object);
/* The words of the object's type ("table column", "aggregate", "domain constraint"). */
extern char *getObjectTypeDescription(const ObjectAddress *object);

#endif							/* VQ_CATALOG_OBJECTADDRESS_H */
