/*
 * acl.h
 *	  Access-right checks on database objects, as far as the tuple layer
 *	  uses them: USAGE on a type.
 */
#ifndef VQ_UTILS_ACL_H
#define VQ_UTILS_ACL_H

#include "c.h"

typedef uint32 AclMode;

constexpr AclMode ACL_SELECT = 1 << 1;
constexpr AclMode ACL_USAGE = 1 << 8;

enum AclResult : int32
{
	ACLCHECK_OK = 0,
	ACLCHECK_NO_PRIV = 1,
	ACLCHECK_NOT_OWNER = 2,
};

/* Whether the role holds the rights on the type. */
extern AclResult vq_type_aclcheck(Oid type_oid, Oid roleid, AclMode mode);
/* Raises the privilege error of a failed check on a type. */
extern void aclcheck_error_type(AclResult aclerr, Oid typeOid);

/* Whether the role holds the rights on the table, or on one of its columns. */
extern AclResult vq_class_aclcheck(Oid table_oid, Oid roleid, AclMode mode);
extern AclResult vq_attribute_aclcheck(Oid table_oid, int16 attnum, Oid roleid, AclMode mode);

struct ArrayType;
enum AclObjectType : int32;
/* An access list: a one-dimensional array of aclitem. */
typedef ArrayType Acl;

/*
 * The access list a new object of the kind (relation, sequence, function,
 * type) gets from the default privileges of its owner in its schema; null
 * means the built-in default.
 */
extern Acl *get_user_default_acl(AclObjectType objtype, Oid ownerId, Oid nsp_oid);

/* Test setting of the table and column checks while access lists are missing: false denies SELECT. */
extern bool vq_acl_select_granted;
/* The same for the columns: true grants SELECT on every column even when the table's is denied. */
extern bool vq_acl_column_select_granted;

/* Schema, database and ownership checks, and their reports. */
constexpr AclMode ACL_CREATE = 1 << 9;
constexpr AclMode ACL_CREATE_TEMP = 1 << 10;

/* The object kind of the privilege messages. */
enum PrivilegeObjectKind : int32;

extern AclResult vq_namespace_aclcheck(Oid nsp_oid, Oid roleid, AclMode mode);
extern AclResult vq_database_aclcheck(Oid db_oid, Oid roleid, AclMode mode);
extern bool vq_class_ownercheck(Oid class_oid, Oid roleid);
extern void aclcheck_error(AclResult aclerr, PrivilegeObjectKind objectkind, const char *objectname);

#endif							/* VQ_UTILS_ACL_H */
