/*
 * acl.h
 *	  Access rights on database objects: the privilege bits, and the checks
 *	  of aclchk.cpp that tell whether a role holds rights on an object or
 *	  owns it, with the errors that report a refusal.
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

/* ---------- privilege and ownership checks (aclchk.cpp) ---------- */

/* The privilege bits; bit 16 + i is the grant option of privilege i. */
constexpr AclMode ACL_INSERT = 1 << 0;
constexpr AclMode ACL_UPDATE = 1 << 2;
constexpr AclMode ACL_DELETE = 1 << 3;
constexpr AclMode ACL_TRUNCATE = 1 << 4;
constexpr AclMode ACL_REFERENCES = 1 << 5;
constexpr AclMode ACL_TRIGGER = 1 << 6;
constexpr AclMode ACL_EXECUTE = 1 << 7;
constexpr AclMode ACL_CREATE = 1 << 9;
constexpr AclMode ACL_CREATE_TEMP = 1 << 10;
constexpr AclMode ACL_CONNECT = 1 << 11;

/* What aclmask answers: whether every asked bit is held, or any of them. */
enum PrivilegeMaskHow : int32
{
	VQ_ACLMASK_ALL = 0,
	VQ_ACLMASK_ANY = 1,
};

/* The asked bits (privileges and grant options) that roleid holds by the list of an object owned by ownerId. */
extern AclMode aclmask(const Acl *acl, Oid roleid, Oid ownerId, AclMode mask, PrivilegeMaskHow how);
/* The built-in list of an object of the kind whose list is null. */
extern Acl *acldefault(AclObjectType objtype, Oid ownerId);
/* Whether member is role, a superuser, or inherits role's privileges through membership. */
extern bool has_privs_of_role(Oid member, Oid role);

/* The kinds of objects of privilege messages and of vq_aclmask. */
enum PrivilegeObjectKind : int32
{
	VQ_PRIVKIND_COLUMN = 0,
	VQ_PRIVKIND_RELATION = 1,
	VQ_PRIVKIND_SEQUENCE = 2,
	VQ_PRIVKIND_DATABASE = 3,
	VQ_PRIVKIND_FUNCTION = 4,
	VQ_PRIVKIND_OPERATOR = 5,
	VQ_PRIVKIND_TYPE = 6,
	VQ_PRIVKIND_LANGUAGE = 7,
	VQ_PRIVKIND_LARGEOBJECT = 8,
	VQ_PRIVKIND_NAMESPACE = 9,
	VQ_PRIVKIND_OPCLASS = 10,
	VQ_PRIVKIND_OPFAMILY = 11,
	VQ_PRIVKIND_COLLATION = 12,
	VQ_PRIVKIND_CONVERSION = 13,
	VQ_PRIVKIND_TABLESPACE = 14,
	VQ_PRIVKIND_TSDICTIONARY = 15,
	VQ_PRIVKIND_TSCONFIGURATION = 16,
	VQ_PRIVKIND_FDW = 17,
	VQ_PRIVKIND_FOREIGN_SERVER = 18,
	VQ_PRIVKIND_EVENT_TRIGGER = 19,
	VQ_PRIVKIND_EXTENSION = 20,
	VQ_PRIVKIND_COUNT = 21,
};

struct SnapshotData;

/*
 * Mask routines: the subset of the asked bits that the role holds on the
 * object; a missing object is an ERROR.
 */
extern AclMode vq_attribute_aclmask(Oid table_oid, int16 attnum, Oid roleid, AclMode mask, PrivilegeMaskHow how);
extern AclMode vq_class_aclmask(Oid table_oid, Oid roleid, AclMode mask, PrivilegeMaskHow how);
extern AclMode vq_database_aclmask(Oid db_oid, Oid roleid, AclMode mask, PrivilegeMaskHow how);
extern AclMode vq_proc_aclmask(Oid proc_oid, Oid roleid, AclMode mask, PrivilegeMaskHow how);
extern AclMode vq_language_aclmask(Oid lang_oid, Oid roleid, AclMode mask, PrivilegeMaskHow how);
extern AclMode vq_largeobject_aclmask_snapshot(Oid lobj_oid, Oid roleid, AclMode mask, PrivilegeMaskHow how,
											   SnapshotData *snapshot);
extern AclMode vq_namespace_aclmask(Oid nsp_oid, Oid roleid, AclMode mask, PrivilegeMaskHow how);
extern AclMode vq_tablespace_aclmask(Oid spc_oid, Oid roleid, AclMode mask, PrivilegeMaskHow how);
extern AclMode vq_foreign_data_wrapper_aclmask(Oid fdw_oid, Oid roleid, AclMode mask, PrivilegeMaskHow how);
extern AclMode vq_foreign_server_aclmask(Oid srv_oid, Oid roleid, AclMode mask, PrivilegeMaskHow how);
extern AclMode vq_type_aclmask(Oid type_oid, Oid roleid, AclMode mask, PrivilegeMaskHow how);
/* By kind: a column's rights are its own and its relation's. */
extern AclMode vq_aclmask(PrivilegeObjectKind objkind, Oid table_oid, int16 attnum, Oid roleid, AclMode mask,
						  PrivilegeMaskHow how);

/* Check routines: success when the role holds any of the asked rights. */
extern AclResult vq_attribute_aclcheck(Oid table_oid, int16 attnum, Oid roleid, AclMode mode);
/* Whether the role holds the rights on any (how any) or every (how all) live column of the table. */
extern AclResult vq_attribute_aclcheck_all(Oid table_oid, Oid roleid, AclMode mode, PrivilegeMaskHow how);
extern AclResult vq_class_aclcheck(Oid table_oid, Oid roleid, AclMode mode);
extern AclResult vq_database_aclcheck(Oid db_oid, Oid roleid, AclMode mode);
extern AclResult vq_proc_aclcheck(Oid proc_oid, Oid roleid, AclMode mode);
extern AclResult vq_language_aclcheck(Oid lang_oid, Oid roleid, AclMode mode);
extern AclResult vq_largeobject_aclcheck_snapshot(Oid lobj_oid, Oid roleid, AclMode mode, SnapshotData *snapshot);
extern AclResult vq_namespace_aclcheck(Oid nsp_oid, Oid roleid, AclMode mode);
extern AclResult vq_tablespace_aclcheck(Oid spc_oid, Oid roleid, AclMode mode);
extern AclResult vq_foreign_data_wrapper_aclcheck(Oid fdw_oid, Oid roleid, AclMode mode);
extern AclResult vq_foreign_server_aclcheck(Oid srv_oid, Oid roleid, AclMode mode);
extern AclResult vq_type_aclcheck(Oid type_oid, Oid roleid, AclMode mode);

/* Ownership: true for a superuser, else whether the role has the owner's privileges. */
extern bool vq_class_ownercheck(Oid class_oid, Oid roleid);
extern bool vq_type_ownercheck(Oid type_oid, Oid roleid);
extern bool vq_oper_ownercheck(Oid oper_oid, Oid roleid);
extern bool vq_proc_ownercheck(Oid proc_oid, Oid roleid);
extern bool vq_language_ownercheck(Oid lan_oid, Oid roleid);
extern bool vq_largeobject_ownercheck(Oid lobj_oid, Oid roleid);
extern bool vq_namespace_ownercheck(Oid nsp_oid, Oid roleid);
extern bool vq_tablespace_ownercheck(Oid spc_oid, Oid roleid);
extern bool vq_opclass_ownercheck(Oid opc_oid, Oid roleid);
extern bool vq_opfamily_ownercheck(Oid opf_oid, Oid roleid);
extern bool vq_ts_dict_ownercheck(Oid dict_oid, Oid roleid);
extern bool vq_ts_config_ownercheck(Oid cfg_oid, Oid roleid);
extern bool vq_foreign_data_wrapper_ownercheck(Oid srv_oid, Oid roleid);
extern bool vq_foreign_server_ownercheck(Oid srv_oid, Oid roleid);
extern bool vq_event_trigger_ownercheck(Oid et_oid, Oid roleid);
extern bool vq_database_ownercheck(Oid db_oid, Oid roleid);
extern bool vq_collation_ownercheck(Oid coll_oid, Oid roleid);
extern bool vq_conversion_ownercheck(Oid conv_oid, Oid roleid);
extern bool vq_extension_ownercheck(Oid ext_oid, Oid roleid);

/* Role attributes: CREATEROLE (any superuser has it) and the catalog-update right. */
extern bool has_createrole_privilege(Oid roleid);
extern bool has_rolcatupdate(Oid roleid);

/* Raise the 42501 error of a failed check (nothing for success). */
extern void aclcheck_error(AclResult aclerr, PrivilegeObjectKind objectkind, const char *objectname);
extern void aclcheck_error_col(AclResult aclerr, PrivilegeObjectKind objectkind, const char *objectname,
							   const char *colname);
/* The same for a type, named by its element type when it is an array type. */
extern void aclcheck_error_type(AclResult aclerr, Oid typeOid);

#endif							/* VQ_UTILS_ACL_H */
