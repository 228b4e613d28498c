/*
 * acl.h
 *	  Access rights: the checks on database objects, access-control items
 *	  and lists with their algebra, and role membership.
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

/* Test setting of the table and column checks while access lists are missing: false denies SELECT. */
extern bool vq_acl_select_granted;
/* The same for the columns: true grants SELECT on every column even when the table's is denied. */
extern bool vq_acl_column_select_granted;

/*
 * Access-control items and lists, their algebra, role membership and the
 * privilege inquiry functions (utils/adt/acl.cpp).
 */

/* Privilege bits 0 to 11; bit 16 + i is the grant option of privilege i. */
typedef uint32 PrivilegeMask;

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
/* Registers the invalidation of the membership caches (once per backend). */
extern void initialize_acl(void);

/*
 * The checks the inquiry functions use (catalog/aclchk.cpp); besides those
 * declared above.
 */
extern AclResult vq_attribute_aclcheck_all(Oid table_oid, Oid roleid, AclMode mode, PrivilegeMaskHow how);
extern AclResult vq_database_aclcheck(Oid db_oid, Oid roleid, AclMode mode);
extern AclResult vq_proc_aclcheck(Oid proc_oid, Oid roleid, AclMode mode);
extern AclResult vq_language_aclcheck(Oid lang_oid, Oid roleid, AclMode mode);
extern AclResult vq_namespace_aclcheck(Oid nsp_oid, Oid roleid, AclMode mode);
extern AclResult vq_tablespace_aclcheck(Oid spc_oid, Oid roleid, AclMode mode);
extern AclResult vq_foreign_data_wrapper_aclcheck(Oid fdw_oid, Oid roleid, AclMode mode);
extern AclResult vq_foreign_server_aclcheck(Oid srv_oid, Oid roleid, AclMode mode);

#endif							/* VQ_UTILS_ACL_H */
