/*
 * acl.h
 *	  Access rights: the privilege bits, access-control items and lists
 *	  with their algebra, role membership, and the checks of aclchk.cpp that
 *	  tell whether a role holds rights on an object or owns it, with the
 *	  errors that report a refusal.
 */
#ifndef VQ_UTILS_ACL_H
#define VQ_UTILS_ACL_H

#include "nodes/parsenodes.h"

#include "c.h"

/* Privilege bits 0 to 11; bit 16 + i is the grant option of privilege i. */
typedef uint32 PrivilegeMask;

constexpr PrivilegeMask ACL_SELECT = 1 << 1;
constexpr PrivilegeMask ACL_USAGE = 1 << 8;

enum AclResult : int32
{
	ACLCHECK_OK = 0,
	ACLCHECK_NO_PRIV = 1,
	ACLCHECK_NOT_OWNER = 2,
};

struct ArrayHeader;
enum AclObjectType : int32;
enum DropBehavior : int32;
/* An access list: a one-dimensional array of aclitem. */
typedef ArrayHeader Acl;

/*
 * The access list a new object of the kind (relation, sequence, function,
 * type) gets from the default privileges of its owner in its schema; null
 * means the built-in default.
 */
extern Acl *get_user_default_acl(AclObjectType objtype, Oid ownerId, Oid nsp_oid);

/*
 * Access-control items and lists, their algebra, role membership and the
 * privilege inquiry functions (utils/adt/acl.cpp).
 */

constexpr PrivilegeMask ACL_INSERT = 1 << 0;
constexpr PrivilegeMask ACL_UPDATE = 1 << 2;
constexpr PrivilegeMask ACL_DELETE = 1 << 3;
constexpr PrivilegeMask ACL_TRUNCATE = 1 << 4;
constexpr PrivilegeMask ACL_REFERENCES = 1 << 5;
constexpr PrivilegeMask ACL_TRIGGER = 1 << 6;
constexpr PrivilegeMask ACL_EXECUTE = 1 << 7;
constexpr PrivilegeMask ACL_CREATE = 1 << 9;
constexpr PrivilegeMask ACL_CREATE_TEMP = 1 << 10;
constexpr PrivilegeMask ACL_CONNECT = 1 << 11;
/* The number of privileges, and every privilege bit. */
constexpr int VQ_ACL_PRIVILEGE_COUNT = 12;
constexpr PrivilegeMask VQ_ACL_ALL_PRIVILEGES = 0xFFF;
/* The letters of the text form, in bit order. */
constexpr const char VQ_ACL_LETTERS[] = "arwdDxtXUCTc";

/* The grant options of privilege bits, and the privilege bits of grant options. */
constexpr PrivilegeMask
ACL_GRANT_OPTION_FOR(PrivilegeMask privs)
{
	return (privs & 0xFFFF) << 16;
}
constexpr PrivilegeMask
ACL_OPTION_TO_PRIVS(PrivilegeMask privs)
{
	return (privs >> 16) & 0xFFFF;
}

/* One item of an access list: its stored form, 12 bytes. */
struct AclItem
{
	Oid			grantee;		/* 0: PUBLIC */
	Oid			grantor;
	PrivilegeMask privs;		/* privileges low, grant options high */
};
static_assert(sizeof(AclItem) == 12, "an access item is 12 bytes");

/* What aclmask answers: the mask only when all bits are held, or as soon as any is. */
enum PrivilegeMaskHow : int32
{
	PRIVILEGE_MASK_ALL = 0,
	PRIVILEGE_MASK_ANY = 1,
};

/* The change aclupdate makes to an item. */
enum AclUpdateMode : int32
{
	ACL_UPDATE_ADD = 1,
	ACL_UPDATE_DELETE = 2,
	ACL_UPDATE_SET = 3,
};

/* The items of a list and their number (the list is validated by the callers). */
extern int	vq_acl_count(const Acl *acl);
extern AclItem *vq_acl_items(Acl *acl);
extern const AclItem *vq_acl_items(const Acl *acl);

/* A new list of n zero-filled items; an empty one; copies and concatenation. */
extern Acl *allocacl(int n);
extern Acl *make_empty_acl(void);
extern Acl *aclcopy(const Acl *orig_acl);
extern Acl *aclconcat(const Acl *left_acl, const Acl *right_acl);
/* Equality item by item (null and empty are equal); sorting in place. */
extern bool aclequal(const Acl *left_acl, const Acl *right_acl);
extern void aclitemsort(Acl *acl);
/* Fails unless the list is a one-dimensional aclitem array without nulls. */
extern void check_acl(const Acl *acl);
/* The built-in list of an object of the kind (column: 0, relation: 1, ... type: 12). */
extern Acl *acldefault(AclObjectType objtype, Oid ownerId);
/* The distinct non-zero role ids of a list, ascending (*roleids palloc'd); their count. */
extern int	aclmembers(const Acl *acl, Oid **roleids);

/* One grant, revoke or assignment of modItem's privileges, with cascading revoke. */
extern Acl *aclupdate(const Acl *old_acl, const AclItem *mod_aip, int modechg, Oid ownerId,
					  DropBehavior behavior);
extern Acl *aclnewowner(const Acl *old_acl, Oid oldOwnerId, Oid newOwnerId);
extern Acl *aclmerge(const Acl *left_acl, const Acl *right_acl, Oid ownerId);
/* The asked bits the role holds by the list. */
extern PrivilegeMask aclmask(const Acl *acl, Oid roleid, Oid ownerId, PrivilegeMask mask,
							 PrivilegeMaskHow how);
/* The grantor a role grants or revokes privileges as, and the grant options it holds for them. */
extern void select_best_grantor(Oid roleId, PrivilegeMask privileges, const Acl *acl, Oid ownerId,
								Oid *grantorId, PrivilegeMask *grantOptions);

/* Role membership. */
extern bool has_privs_of_role(Oid member, Oid role);
extern bool is_member_of_role(Oid member, Oid role);
extern bool is_member_of_role_nosuper(Oid member, Oid role);
extern void check_is_member_of_role(Oid member, Oid role);
extern bool is_admin_of_role(Oid member, Oid role);
/* The role of that name; 0 when missing and missing_ok. */
extern Oid	get_role_oid(const char *rolname, bool missing_ok);

/* ---------- privilege and ownership checks (aclchk.cpp) ---------- */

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
extern PrivilegeMask vq_attribute_aclmask(Oid table_oid, int16 attnum, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how);
extern PrivilegeMask vq_class_aclmask(Oid table_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how);
extern PrivilegeMask vq_database_aclmask(Oid db_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how);
extern PrivilegeMask vq_proc_aclmask(Oid proc_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how);
extern PrivilegeMask vq_language_aclmask(Oid lang_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how);
extern PrivilegeMask vq_largeobject_aclmask_snapshot(Oid lobj_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how,
											   SnapshotData *snapshot);
extern PrivilegeMask vq_namespace_aclmask(Oid nsp_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how);
extern PrivilegeMask vq_tablespace_aclmask(Oid spc_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how);
extern PrivilegeMask vq_foreign_data_wrapper_aclmask(Oid fdw_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how);
extern PrivilegeMask vq_foreign_server_aclmask(Oid srv_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how);
extern PrivilegeMask vq_type_aclmask(Oid type_oid, Oid roleid, PrivilegeMask mask, PrivilegeMaskHow how);
/* By kind: a column's rights are its own and its relation's. */
extern PrivilegeMask vq_aclmask(PrivilegeObjectKind objkind, Oid table_oid, int16 attnum, Oid roleid, PrivilegeMask mask,
						  PrivilegeMaskHow how);

/* Check routines: success when the role holds any of the asked rights. */
extern AclResult vq_attribute_aclcheck(Oid table_oid, int16 attnum, Oid roleid, PrivilegeMask mode);
/* Whether the role holds the rights on any (how any) or every (how all) live column of the table. */
extern AclResult vq_attribute_aclcheck_all(Oid table_oid, Oid roleid, PrivilegeMask mode, PrivilegeMaskHow how);
extern AclResult vq_class_aclcheck(Oid table_oid, Oid roleid, PrivilegeMask mode);
extern AclResult vq_database_aclcheck(Oid db_oid, Oid roleid, PrivilegeMask mode);
extern AclResult vq_proc_aclcheck(Oid proc_oid, Oid roleid, PrivilegeMask mode);
extern AclResult vq_language_aclcheck(Oid lang_oid, Oid roleid, PrivilegeMask mode);
extern AclResult vq_largeobject_aclcheck_snapshot(Oid lobj_oid, Oid roleid, PrivilegeMask mode, SnapshotData *snapshot);
extern AclResult vq_namespace_aclcheck(Oid nsp_oid, Oid roleid, PrivilegeMask mode);
extern AclResult vq_tablespace_aclcheck(Oid spc_oid, Oid roleid, PrivilegeMask mode);
extern AclResult vq_foreign_data_wrapper_aclcheck(Oid fdw_oid, Oid roleid, PrivilegeMask mode);
extern AclResult vq_foreign_server_aclcheck(Oid srv_oid, Oid roleid, PrivilegeMask mode);
extern AclResult vq_type_aclcheck(Oid type_oid, Oid roleid, PrivilegeMask mode);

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

/* ---------- GRANT, REVOKE and default privileges (aclchk_grant.cpp) ---------- */

/* Deletes the default-privileges row; a missing row is an internal error. */
extern void RemoveDefaultACLById(Oid defaclOid);
/* Revokes every right the role holds on one object (DROP OWNED). */
extern void RemoveRoleFromObjectACL(Oid roleid, Oid classid, Oid objid);
/* The bit of a lower-case privilege word (42601 for an unknown one), and the upper-case word of a bit. */
extern PrivilegeMask string_to_privilege(const char *privname);
extern const char *privilege_to_string(PrivilegeMask privilege);
/* A palloc'd, detoasted copy of a stored access list. */
extern Acl *vq_acl_from_datum(Datum aclDatum);

/* Entry points of the utility statements (the dispatcher's calls). */
extern void ExecuteGrantStmt(GrantStmt *stmt);
extern void ExecAlterDefaultPrivilegesStmt(AlterDefaultPrivilegesStmt *stmt);

#endif							/* VQ_UTILS_ACL_H */
