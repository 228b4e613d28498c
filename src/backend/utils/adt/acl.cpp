/*
 * acl.cpp
 *	  Access-control items and lists: the aclitem type, the built-in
 *	  default lists, the list algebra (grant and revoke with cascading
 *	  revoke, owner change, merge, privilege masks, the best grantor), role
 *	  membership with its two per-process caches, and the SQL-callable
 *	  privilege inquiry functions.
 */
#include "vortaq.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/namespace.h"
#include "catalog/vq_auth_members.h"
#include "catalog/vq_authid.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_type_oids.h"
#include "commands/dbcommands.h"
#include "commands/proclang.h"
#include "commands/tablespace.h"
#include "fmgr.h"
#include "foreign/foreign.h"
#include "funcapi.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "nodes/parsenodes.h"
#include "nodes/primnodes.h"
#include "port/vq_strings.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/inval.h"
#include "utils/lsyscache_rels.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/superuser.h"
#include "utils/syscache.h"

/* ---------------------------------------------------------------------
 * Items and lists
 * ---------------------------------------------------------------------
 */

namespace
{
/* The grantee id of PUBLIC. */
constexpr Oid kAclPublic = InvalidOid;
/* Every grant-option bit. */
constexpr PrivilegeMask kAllGrantOptions = 0xFFFF0000;

/* The keyword of each privilege bit, as aclexplode reports it. */
constexpr const char *kPrivilegeKeywords[VQ_ACL_PRIVILEGE_COUNT] = {
	"INSERT", "SELECT", "UPDATE", "DELETE", "TRUNCATE", "REFERENCES",
	"TRIGGER", "EXECUTE", "USAGE", "CREATE", "TEMPORARY", "CONNECT",
};

/* The size of a list of n items: the one-dimensional header, then the items. */
Size
acl_size(int n)
{
	return ARR_OVERHEAD_NONULLS(1) + static_cast<Size>(n) * sizeof(AclItem);
}

/* Sets the item count of a list shrunk in place. */
void
acl_set_count(Acl *acl, int n)
{
	ARR_DIMS(acl)[0] = n;
	SET_VARSIZE(acl, acl_size(n));
}

/* The answer of a mask is settled: every asked bit (all) or some bit (any). */
bool
mask_settled(PrivilegeMask result, PrivilegeMask mask, PrivilegeMaskHow how)
{
	return how == PRIVILEGE_MASK_ALL ? result == mask : result != 0;
}
}								/* namespace */

int
vq_acl_count(const Acl *acl)
{
	return ARR_DIMS(const_cast<Acl *>(acl))[0];
}

AclItem *
vq_acl_items(Acl *acl)
{
	return reinterpret_cast<AclItem *>(ARR_DATA_PTR(acl));
}

const AclItem *
vq_acl_items(const Acl *acl)
{
	return reinterpret_cast<const AclItem *>(ARR_DATA_PTR(const_cast<Acl *>(acl)));
}

Acl *
allocacl(int n)
{
	if (n < 0)
		elog(ERROR, "invalid size: %d", n);

	Acl		   *acl = static_cast<Acl *>(palloc0(acl_size(n)));

	SET_VARSIZE(acl, acl_size(n));
	acl->dim_count = 1;
	acl->data_start = 0;
	acl->element_oid = type_oid::aclitem;
	ARR_DIMS(acl)[0] = n;
	ARR_LBOUND(acl)[0] = 1;
	return acl;
}

Acl *
make_empty_acl(void)
{
	return allocacl(0);
}

Acl *
aclcopy(const Acl *orig_acl)
{
	check_acl(orig_acl);

	const int	n = vq_acl_count(orig_acl);
	Acl		   *result = allocacl(n);

	memcpy(vq_acl_items(result), vq_acl_items(orig_acl), n * sizeof(AclItem));
	return result;
}

Acl *
aclconcat(const Acl *left_acl, const Acl *right_acl)
{
	check_acl(left_acl);
	check_acl(right_acl);

	const int	nleft = vq_acl_count(left_acl);
	const int	nright = vq_acl_count(right_acl);
	Acl		   *result = allocacl(nleft + nright);

	memcpy(vq_acl_items(result), vq_acl_items(left_acl), nleft * sizeof(AclItem));
	memcpy(vq_acl_items(result) + nleft, vq_acl_items(right_acl), nright * sizeof(AclItem));
	return result;
}

bool
aclequal(const Acl *left_acl, const Acl *right_acl)
{
	if (left_acl != nullptr)
		check_acl(left_acl);
	if (right_acl != nullptr)
		check_acl(right_acl);

	const int	nleft = left_acl == nullptr ? 0 : vq_acl_count(left_acl);
	const int	nright = right_acl == nullptr ? 0 : vq_acl_count(right_acl);

	if (nleft != nright)
		return false;
	if (nleft == 0)
		return true;
	return memcmp(vq_acl_items(left_acl), vq_acl_items(right_acl), nleft * sizeof(AclItem)) == 0;
}

void
aclitemsort(Acl *acl)
{
	if (acl == nullptr)
		return;
	check_acl(acl);
	if (vq_acl_count(acl) < 2)
		return;

	AclItem    *items = vq_acl_items(acl);

	std::sort(items, items + vq_acl_count(acl), [](const AclItem &a, const AclItem &b) {
		if (a.grantee != b.grantee)
			return a.grantee < b.grantee;
		if (a.grantor != b.grantor)
			return a.grantor < b.grantor;
		return a.privs < b.privs;
	});
}

void
check_acl(const Acl *acl)
{
	if (acl->element_oid != type_oid::aclitem)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("ACL array contains wrong data type")));
	if (acl->dim_count != 1)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
				 errmsg("ACL arrays must be one-dimensional")));
	if (ARR_HASNULL(acl))
		ereport(ERROR,
				(errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
				 errmsg("ACL arrays must not contain null values")));
}

Acl *
acldefault(AclObjectType objtype, Oid ownerId)
{
	/* PUBLIC's and the owner's default by kind, column (0) to type (12). */
	static constexpr struct
	{
		PrivilegeMask world;
		PrivilegeMask owner;
	}			kDefaults[] = {
		{0, 0},					/* column */
		{0, 0x07F},				/* relation */
		{0, 0x106},				/* sequence */
		{0xC00, 0xE00},			/* database */
		{0x100, 0x100},			/* domain */
		{0, 0x100},				/* foreign-data wrapper */
		{0, 0x100},				/* foreign server */
		{0x080, 0x080},			/* function */
		{0x100, 0x100},			/* language */
		{0, 0x006},				/* large object */
		{0, 0x300},				/* schema */
		{0, 0x200},				/* tablespace */
		{0x100, 0x100},			/* type */
	};
	const int	kind = static_cast<int>(objtype);

	if (kind < 0 || kind >= static_cast<int>(lengthof(kDefaults)))
	{
		elog(ERROR, "unrecognized objtype: %d", kind);
		__builtin_unreachable();
	}

	const PrivilegeMask world = kDefaults[kind].world;
	const PrivilegeMask owner = kDefaults[kind].owner;
	Acl		   *acl = allocacl((world != 0) + (owner != 0));
	AclItem    *item = vq_acl_items(acl);

	if (world != 0)
		*item++ = AclItem{kAclPublic, ownerId, world};
	if (owner != 0)
		*item = AclItem{ownerId, ownerId, owner};
	return acl;
}

int
aclmembers(const Acl *acl, Oid **roleids)
{
	if (acl == nullptr || vq_acl_count(acl) == 0)
	{
		*roleids = nullptr;
		return 0;
	}
	check_acl(acl);

	const int	n = vq_acl_count(acl);
	const AclItem *items = vq_acl_items(acl);
	Oid		   *list = palloc_array<Oid>(2 * n);
	int			count = 0;

	for (int i = 0; i < n; i++)
	{
		if (items[i].grantee != kAclPublic)
			list[count++] = items[i].grantee;
		if (items[i].grantor != kAclPublic)
			list[count++] = items[i].grantor;
	}
	std::sort(list, list + count);
	count = static_cast<int>(std::unique(list, list + count) - list);
	*roleids = list;
	return count;
}

/* ---------------------------------------------------------------------
 * The text form of an item
 * ---------------------------------------------------------------------
 */

namespace
{
/*
 * Reads a name at s into n (at most NAMEDATALEN - 1 characters) and skips
 * the white space around it; returns where reading stopped.  A doubled
 * double quote stands for one; any other double quote opens or closes a
 * quoted stretch.
 */
const char *
getid(const char *s, char *n)
{
	int			len = 0;
	bool		in_quotes = false;

	while (isspace(static_cast<unsigned char>(*s)))
		s++;
	for (; *s != '\0' && (isalnum(static_cast<unsigned char>(*s)) || *s == '_' || *s == '"' || in_quotes); s++)
	{
		if (*s == '"')
		{
			if (s[1] != '"')
			{
				in_quotes = !in_quotes;
				continue;
			}
			s++;
		}
		if (len >= NAMEDATALEN - 1)
			ereport(ERROR,
					(errcode(ERRCODE_NAME_TOO_LONG),
					 errmsg("identifier too long"),
					 errdetail("Identifier must be less than %d characters.", NAMEDATALEN)));
		n[len++] = *s;
	}
	n[len] = '\0';
	while (isspace(static_cast<unsigned char>(*s)))
		s++;
	return s;
}

/* Appends a role name, in double quotes (inner ones doubled) unless it is all alphanumerics and underscores. */
void
putid(StringInfo out, const char *name)
{
	bool		safe = true;

	for (const char *c = name; *c != '\0'; c++)
		if (!isalnum(static_cast<unsigned char>(*c)) && *c != '_')
			safe = false;
	if (safe)
	{
		appendStringInfoString(out, name);
		return;
	}
	appendStringInfoChar(out, '"');
	for (const char *c = name; *c != '\0'; c++)
	{
		if (*c == '"')
			appendStringInfoChar(out, '"');
		appendStringInfoChar(out, *c);
	}
	appendStringInfoChar(out, '"');
}

/* Appends the role's name, or its decimal id when the role is gone. */
void
put_role(StringInfo out, Oid roleid)
{
	HeapTuple	tuple = SearchSysCache(RoleByOid, ObjectIdGetDatum(roleid));

	if (tuple == nullptr)
	{
		appendStringInfo(out, "%u", roleid);
		return;
	}
	putid(out, NameStr(vq_row_fixed_part<FormData_vq_authid>(tuple)->rolname));
	ReleaseSysCache(tuple);
}

/* Parses one item's text form into *item; returns where parsing stopped. */
const char *
aclparse(const char *s, AclItem *item)
{
	char		name[NAMEDATALEN];
	char		name2[NAMEDATALEN];

	s = getid(s, name);
	if (*s != '=')
	{
		/* A word before the name: only the old key words are allowed. */
		if (strcmp(name, "group") != 0 && strcmp(name, "user") != 0)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
					 errmsg("unrecognized key word: \"%s\"", name),
					 errhint("ACL key word must be \"group\" or \"user\".")));
		s = getid(s, name);
		if (name[0] == '\0')
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
					 errmsg("missing name"),
					 errhint("A name must follow the \"group\" or \"user\" key word.")));
	}
	if (*s != '=')
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
				 errmsg("missing \"=\" sign")));

	PrivilegeMask privs = 0;
	PrivilegeMask goptions = 0;
	PrivilegeMask read = 0;

	for (++s; isalpha(static_cast<unsigned char>(*s)) || *s == '*'; s++)
	{
		if (*s == '*')
		{
			goptions |= read;
			continue;
		}
		if (*s == 'R')
		{
			/* the obsolete rule privilege: accepted and dropped */
			read = 0;
			continue;
		}

		const char *letter = strchr(VQ_ACL_LETTERS, *s);

		if (letter == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
					 errmsg("invalid mode character: must be one of \"%s\"", VQ_ACL_LETTERS)));
		read = PrivilegeMask(1) << (letter - VQ_ACL_LETTERS);
		privs |= read;
	}

	item->grantee = name[0] == '\0' ? kAclPublic : get_role_oid(name, false);

	if (*s == '/')
	{
		s = getid(s + 1, name2);
		if (name2[0] == '\0')
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
					 errmsg("a name must follow the \"/\" sign")));
		item->grantor = get_role_oid(name2, false);
	}
	else
	{
		item->grantor = role_oid::bootstrap_superuser;
		ereport(WARNING,
				(errcode(ERRCODE_INVALID_GRANTOR),
				 errmsg("defaulting grantor to user ID %u", role_oid::bootstrap_superuser)));
	}
	item->privs = privs | ACL_GRANT_OPTION_FOR(goptions);
	return s;
}

/* The privilege bit of one keyword (makeaclitem); the whole text, compared without case. */
PrivilegeMask
convert_priv_string(const text *priv_type_text)
{
	char	   *priv_type = text_to_cstring(priv_type_text);
	static constexpr struct
	{
		const char *word;
		PrivilegeMask bit;
	}			kWords[] = {
		{"SELECT", ACL_SELECT}, {"INSERT", ACL_INSERT}, {"UPDATE", ACL_UPDATE},
		{"DELETE", ACL_DELETE}, {"TRUNCATE", ACL_TRUNCATE}, {"REFERENCES", ACL_REFERENCES},
		{"TRIGGER", ACL_TRIGGER}, {"EXECUTE", ACL_EXECUTE}, {"USAGE", ACL_USAGE},
		{"CREATE", ACL_CREATE}, {"TEMP", ACL_CREATE_TEMP}, {"TEMPORARY", ACL_CREATE_TEMP},
		{"CONNECT", ACL_CONNECT}, {"RULE", 0},
	};

	for (const auto &w : kWords)
		if (vq_strcasecmp(priv_type, w.word) == 0)
			return w.bit;
	ereport(ERROR,
			(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
			 errmsg("unrecognized privilege type: \"%s\"", priv_type)));
	__builtin_unreachable();
}

/* The list argument n of a call, detoasted and validated. */
Acl *
acl_argument(FunctionCallFrame *fcinfo, int n)
{
	Acl		   *acl = static_cast<Acl *>(static_cast<void *>(VQ_GETARG_VARLENA_P(n)));

	check_acl(acl);
	return acl;
}
}								/* namespace */

Datum
aclitemin(VQ_FUNCTION_ARGS)
{
	const char *s = VQ_GETARG_CSTRING(0);
	AclItem    *item = palloc_object<AclItem>();

	s = aclparse(s, item);
	while (isspace(static_cast<unsigned char>(*s)))
		s++;
	if (*s != '\0')
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
				 errmsg("extra garbage at the end of the ACL specification")));
	VQ_RETURN_POINTER(item);
}

Datum
aclitemout(VQ_FUNCTION_ARGS)
{
	const AclItem *item = reinterpret_cast<const AclItem *>(VQ_GETARG_POINTER(0));
	StringInfoData out;

	initStringInfo(&out);
	if (item->grantee != kAclPublic)
		put_role(&out, item->grantee);
	appendStringInfoChar(&out, '=');
	for (int i = 0; i < VQ_ACL_PRIVILEGE_COUNT; i++)
	{
		if (item->privs & (PrivilegeMask(1) << i))
			appendStringInfoChar(&out, VQ_ACL_LETTERS[i]);
		if (item->privs & (PrivilegeMask(1) << (i + 16)))
			appendStringInfoChar(&out, '*');
	}
	appendStringInfoChar(&out, '/');
	put_role(&out, item->grantor);
	VQ_RETURN_CSTRING(out.data);
}

Datum
aclitem_eq(VQ_FUNCTION_ARGS)
{
	const AclItem *a = reinterpret_cast<const AclItem *>(VQ_GETARG_POINTER(0));
	const AclItem *b = reinterpret_cast<const AclItem *>(VQ_GETARG_POINTER(1));

	VQ_RETURN_BOOL(a->grantee == b->grantee && a->grantor == b->grantor && a->privs == b->privs);
}

Datum
hash_aclitem(VQ_FUNCTION_ARGS)
{
	const AclItem *a = reinterpret_cast<const AclItem *>(VQ_GETARG_POINTER(0));

	VQ_RETURN_UINT32(a->grantee + a->grantor + a->privs);
}

Datum
makeaclitem(VQ_FUNCTION_ARGS)
{
	const Oid	grantee = VQ_GETARG_OID(0);
	const Oid	grantor = VQ_GETARG_OID(1);
	const PrivilegeMask priv = convert_priv_string(VQ_GETARG_TEXT_PP(2));
	AclItem    *item = palloc_object<AclItem>();

	item->grantee = grantee;
	item->grantor = grantor;
	item->privs = priv | (VQ_GETARG_BOOL(3) ? ACL_GRANT_OPTION_FOR(priv) : 0);
	VQ_RETURN_POINTER(item);
}

Datum
aclcontains(VQ_FUNCTION_ARGS)
{
	const Acl  *acl = acl_argument(fcinfo, 0);
	const AclItem *aip = reinterpret_cast<const AclItem *>(VQ_GETARG_POINTER(1));
	const AclItem *items = vq_acl_items(acl);

	for (int i = 0; i < vq_acl_count(acl); i++)
		if (items[i].grantee == aip->grantee && items[i].grantor == aip->grantor &&
			(items[i].privs & aip->privs) == aip->privs)
			VQ_RETURN_BOOL(true);
	VQ_RETURN_BOOL(false);
}

Datum
aclinsert(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("aclinsert is no longer supported")));
	__builtin_unreachable();
}

Datum
aclremove(VQ_FUNCTION_ARGS)
{
	(void) fcinfo;
	ereport(ERROR,
			(errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
			 errmsg("aclremove is no longer supported")));
	__builtin_unreachable();
}

Datum
acldefault_sql(VQ_FUNCTION_ARGS)
{
	const char	letter = VQ_GETARG_CHAR(0);
	AclObjectType kind;

	switch (letter)
	{
		case 'c':
			kind = ACL_OBJECT_COLUMN;
			break;
		case 'r':
			kind = ACL_OBJECT_RELATION;
			break;
		case 's':
			kind = ACL_OBJECT_SEQUENCE;
			break;
		case 'd':
			kind = ACL_OBJECT_DATABASE;
			break;
		case 'F':
			kind = ACL_OBJECT_FDW;
			break;
		case 'S':
			kind = ACL_OBJECT_FOREIGN_SERVER;
			break;
		case 'f':
			kind = ACL_OBJECT_FUNCTION;
			break;
		case 'l':
			kind = ACL_OBJECT_LANGUAGE;
			break;
		case 'L':
			kind = ACL_OBJECT_LARGEOBJECT;
			break;
		case 'n':
			kind = ACL_OBJECT_NAMESPACE;
			break;
		case 't':
			kind = ACL_OBJECT_TABLESPACE;
			break;
		case 'T':
			kind = ACL_OBJECT_TYPE;
			break;
		default:
			elog(ERROR, "unrecognized objtype abbreviation: %c", letter);
			__builtin_unreachable();
	}
	VQ_RETURN_POINTER(acldefault(kind, VQ_GETARG_OID(1)));
}

namespace
{
/* Where aclexplode stands: the item and the bit last looked at. */
struct VqExplodeState
{
	Acl		   *acl;
	int			item;
	int			bit;
};
}								/* namespace */

Datum
aclexplode(VQ_FUNCTION_ARGS)
{
	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		funcctx = SRF_FIRSTCALL_INIT();

		MemoryContext saved = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);
		TupleDesc	desc = CreateTemplateTupleDesc(4, false);

		TupleDescInitEntry(desc, 1, "grantor", type_oid::oid, -1, 0);
		TupleDescInitEntry(desc, 2, "grantee", type_oid::oid, -1, 0);
		TupleDescInitEntry(desc, 3, "privilege_type", type_oid::text, -1, 0);
		TupleDescInitEntry(desc, 4, "is_grantable", type_oid::bool_, -1, 0);
		funcctx->tuple_desc = BlessTupleDesc(desc);

		VqExplodeState *state = palloc_object<VqExplodeState>();

		state->acl = acl_argument(fcinfo, 0);
		state->item = 0;
		state->bit = -1;
		funcctx->user_fctx = state;
		SwitchToMemoryContext(saved);
	}

	funcctx = SRF_PERCALL_SETUP();

	auto	   *state = static_cast<VqExplodeState *>(funcctx->user_fctx);
	const AclItem *items = vq_acl_items(state->acl);

	for (;;)
	{
		if (++state->bit >= VQ_ACL_PRIVILEGE_COUNT)
		{
			state->bit = 0;
			state->item++;
		}
		if (state->item >= vq_acl_count(state->acl))
			break;

		const AclItem &it = items[state->item];
		const PrivilegeMask bit = PrivilegeMask(1) << state->bit;

		if ((it.privs & bit) == 0)
			continue;

		Datum		values[4] = {
			ObjectIdGetDatum(it.grantor),
			ObjectIdGetDatum(it.grantee),
			PointerGetDatum(cstring_to_text(kPrivilegeKeywords[state->bit])),
			BoolGetDatum((it.privs & ACL_GRANT_OPTION_FOR(bit)) != 0),
		};
		bool		nulls[4] = {false, false, false, false};
		HeapTuple	tuple = heap_form_tuple(funcctx->tuple_desc, values, nulls);

		SRF_RETURN_NEXT(funcctx, heap_copy_tuple_as_datum(tuple, funcctx->tuple_desc));
	}
	SRF_RETURN_DONE(funcctx);
}

/* ---------------------------------------------------------------------
 * The list algebra
 * ---------------------------------------------------------------------
 */

namespace
{
Acl		   *recursive_revoke(Acl *acl, Oid grantee, PrivilegeMask revoke_privs, Oid ownerId,
							 DropBehavior behavior);

/*
 * Refuses a grant option that would come back to the role it stems from:
 * what the grantor holds without any grant option of the grantee must
 * cover the options granted.
 */
void
check_circularity(const Acl *old_acl, const AclItem *mod_aip, Oid ownerId)
{
	/* The owner's grant options are its own. */
	if (mod_aip->grantor == ownerId)
		return;

	Acl		   *acl = aclcopy(old_acl);

restart:
	for (int i = 0; i < vq_acl_count(acl); i++)
	{
		const AclItem item = vq_acl_items(acl)[i];

		if (item.grantee == mod_aip->grantee && ACL_OPTION_TO_PRIVS(item.privs) != 0)
		{
			Acl		   *new_acl = aclupdate(acl, &item, ACL_UPDATE_DELETE, ownerId, DROP_CASCADE);

			pfree(acl);
			acl = new_acl;
			goto restart;
		}
	}

	const PrivilegeMask options = ACL_OPTION_TO_PRIVS(mod_aip->privs);
	const PrivilegeMask own = ACL_OPTION_TO_PRIVS(aclmask(acl, mod_aip->grantor, ownerId,
														 ACL_GRANT_OPTION_FOR(options), PRIVILEGE_MASK_ALL));

	if ((options & ~own) != 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_GRANT_OPERATION),
				 errmsg("grant options cannot be granted back to your own grantor")));
	pfree(acl);
}

/*
 * The grantee lost the grant options of revoke_privs (privilege bits):
 * what it granted on with them goes too, unless it still holds the option
 * through another grantor.  Takes over acl and returns the list to use.
 */
Acl *
recursive_revoke(Acl *acl, Oid grantee, PrivilegeMask revoke_privs, Oid ownerId, DropBehavior behavior)
{
	/* The owner never loses its grant options. */
	if (grantee == ownerId)
		return acl;

	revoke_privs &= ~ACL_OPTION_TO_PRIVS(aclmask(acl, grantee, ownerId, ACL_GRANT_OPTION_FOR(revoke_privs),
												 PRIVILEGE_MASK_ALL));
	if (revoke_privs == 0)
		return acl;

restart:
	for (int i = 0; i < vq_acl_count(acl); i++)
	{
		const AclItem item = vq_acl_items(acl)[i];

		if (item.grantor != grantee || (item.privs & revoke_privs) == 0)
			continue;
		if (behavior == DROP_RESTRICT)
			ereport(ERROR,
					(errcode(ERRCODE_DEPENDENT_OBJECTS_STILL_EXIST),
					 errmsg("dependent privileges exist"),
					 errhint("Use CASCADE to revoke them too.")));

		const AclItem mod{item.grantee, grantee, revoke_privs | ACL_GRANT_OPTION_FOR(revoke_privs)};
		Acl		   *new_acl = aclupdate(acl, &mod, ACL_UPDATE_DELETE, ownerId, behavior);

		pfree(acl);
		acl = new_acl;
		goto restart;
	}
	return acl;
}

/*
 * The asked bits the role holds by the list.  With direct, only the role's
 * own items count (not PUBLIC's, not those of roles whose privileges it
 * has), and only the owner itself holds the grant options implicitly.
 */
PrivilegeMask
mask_of(const Acl *acl, Oid roleid, Oid ownerId, PrivilegeMask mask, PrivilegeMaskHow how, bool direct)
{
	if (acl == nullptr)
	{
		elog(ERROR, "null ACL");
		__builtin_unreachable();
	}
	check_acl(acl);
	if (mask == 0)
		return 0;

	PrivilegeMask result = 0;

	/* The owner, and whoever has the owner's privileges, holds every grant option. */
	if ((mask & kAllGrantOptions) != 0 && (direct ? roleid == ownerId : has_privs_of_role(roleid, ownerId)))
	{
		result = mask & kAllGrantOptions;
		if (mask_settled(result, mask, how))
			return result;
	}

	const AclItem *items = vq_acl_items(acl);
	const int	num = vq_acl_count(acl);

	for (int i = 0; i < num; i++)
	{
		if (items[i].grantee != roleid && (direct || items[i].grantee != kAclPublic))
			continue;
		result |= items[i].privs & mask;
		if (mask_settled(result, mask, how))
			return result;
	}
	if (direct)
		return result;

	/* Items of roles whose privileges roleid has: only where they could add a missing bit. */
	PrivilegeMask remaining = mask & ~result;

	for (int i = 0; i < num; i++)
	{
		if (items[i].grantee == kAclPublic || items[i].grantee == roleid)
			continue;
		if ((items[i].privs & remaining) == 0)
			continue;
		if (has_privs_of_role(roleid, items[i].grantee))
		{
			result |= items[i].privs & mask;
			if (mask_settled(result, mask, how))
				return result;
			remaining = mask & ~result;
		}
	}
	return result;
}

/* The number of set bits. */
int
count_bits(PrivilegeMask m)
{
	return __builtin_popcount(m);
}
}								/* namespace */

Acl *
aclupdate(const Acl *old_acl, const AclItem *mod_aip, int modechg, Oid ownerId, DropBehavior behavior)
{
	check_acl(old_acl);
	if (modechg != ACL_UPDATE_DELETE && ACL_OPTION_TO_PRIVS(mod_aip->privs) != 0)
		check_circularity(old_acl, mod_aip, ownerId);

	const int	num = vq_acl_count(old_acl);
	const AclItem *old_items = vq_acl_items(old_acl);
	int			dst = 0;

	while (dst < num && !(old_items[dst].grantee == mod_aip->grantee && old_items[dst].grantor == mod_aip->grantor))
		dst++;

	const int	new_num = dst < num ? num : num + 1;
	Acl		   *new_acl = allocacl(new_num);
	AclItem    *new_items = vq_acl_items(new_acl);

	memcpy(new_items, old_items, num * sizeof(AclItem));
	if (dst == num)
		new_items[dst] = AclItem{mod_aip->grantee, mod_aip->grantor, 0};

	const PrivilegeMask old_rights = new_items[dst].privs;

	switch (modechg)
	{
		case ACL_UPDATE_ADD:
			new_items[dst].privs |= mod_aip->privs;
			break;
		case ACL_UPDATE_DELETE:
			new_items[dst].privs &= ~mod_aip->privs;
			break;
		case ACL_UPDATE_SET:
			new_items[dst].privs = mod_aip->privs;
			break;
		default:
			elog(ERROR, "unrecognized ACL update mode: %d", modechg);
	}

	const PrivilegeMask new_rights = new_items[dst].privs;

	if (new_rights == 0)
	{
		memmove(new_items + dst, new_items + dst + 1, (new_num - dst - 1) * sizeof(AclItem));
		acl_set_count(new_acl, new_num - 1);
	}

	const PrivilegeMask lost_options = old_rights & ~new_rights & kAllGrantOptions;

	if (lost_options != 0)
		new_acl = recursive_revoke(new_acl, mod_aip->grantee, ACL_OPTION_TO_PRIVS(lost_options), ownerId,
								   behavior);
	return new_acl;
}

Acl *
aclnewowner(const Acl *old_acl, Oid oldOwnerId, Oid newOwnerId)
{
	check_acl(old_acl);

	Acl		   *new_acl = aclcopy(old_acl);
	AclItem    *items = vq_acl_items(new_acl);
	const int	num = vq_acl_count(new_acl);
	bool		newpresent = false;

	for (int i = 0; i < num; i++)
	{
		if (items[i].grantor == oldOwnerId)
			items[i].grantor = newOwnerId;
		else if (items[i].grantor == newOwnerId)
			newpresent = true;
		if (items[i].grantee == oldOwnerId)
			items[i].grantee = newOwnerId;
		else if (items[i].grantee == newOwnerId)
			newpresent = true;
	}

	/* The new owner's own items may now have twins: merge them in one pass. */
	if (newpresent)
	{
		int			dst = 0;

		for (int targ = 0; targ < num; targ++)
		{
			if (items[targ].privs == 0)
				continue;
			for (int src = targ + 1; src < num; src++)
			{
				if (items[src].privs == 0)
					continue;
				if (items[src].grantee == items[targ].grantee && items[src].grantor == items[targ].grantor)
				{
					items[targ].privs |= items[src].privs;
					items[src].privs = 0;
				}
			}
			items[dst++] = items[targ];
		}
		acl_set_count(new_acl, dst);
	}
	return new_acl;
}

Acl *
aclmerge(const Acl *left_acl, const Acl *right_acl, Oid ownerId)
{
	const bool	left_empty = left_acl == nullptr || vq_acl_count(left_acl) == 0;
	const bool	right_empty = right_acl == nullptr || vq_acl_count(right_acl) == 0;

	if (left_empty)
		return right_empty ? nullptr : aclcopy(right_acl);
	if (right_empty)
		return aclcopy(left_acl);

	Acl		   *result = aclcopy(left_acl);
	const AclItem *items = vq_acl_items(right_acl);

	for (int i = 0; i < vq_acl_count(right_acl); i++)
	{
		Acl		   *tmp = aclupdate(result, &items[i], ACL_UPDATE_ADD, ownerId, DROP_RESTRICT);

		pfree(result);
		result = tmp;
	}
	return result;
}

PrivilegeMask
aclmask(const Acl *acl, Oid roleid, Oid ownerId, PrivilegeMask mask, PrivilegeMaskHow how)
{
	return mask_of(acl, roleid, ownerId, mask, how, false);
}

/* ---------------------------------------------------------------------
 * Role membership
 * ---------------------------------------------------------------------
 */

namespace
{
/* One role's list: itself first, then the roles reached, each once, breadth-first. */
struct VqRoleList
{
	Oid			role = InvalidOid;	/* 0: the cache is empty */
	Oid		   *ids = nullptr;	/* in TopMemoryContext */
	int			count = 0;

	bool contains(Oid id) const { return std::find(ids, ids + count, id) != ids + count; }
};

/* The inheritance-aware list and the plain membership list of the last role asked about. */
VqRoleList cached_privs_roles;
VqRoleList cached_member_roles;

}								/* namespace */

/* A membership row changed somewhere: both lists may be stale (they are freed by the next build). */
void
RoleMembershipCacheCallback(Datum arg, int cacheid, uint32 hashvalue)
{
	(void) arg;
	(void) cacheid;
	(void) hashvalue;
	cached_privs_roles.role = InvalidOid;
	cached_member_roles.role = InvalidOid;
}

namespace
{

/* A growing list of role ids in the current memory context. */
struct VqWorkList
{
	Oid		   *ids;
	int			count = 0;
	int			size = 8;

	explicit VqWorkList(Oid first) : ids(palloc_array<Oid>(8))
	{
		ids[count++] = first;
	}

	bool contains(Oid id) const { return std::find(ids, ids + count, id) != ids + count; }

	void append(Oid id)
	{
		if (count == size)
		{
			size *= 2;
			ids = static_cast<Oid *>(repalloc(ids, size * sizeof(Oid)));
		}
		ids[count++] = id;
	}
};

/* Whether the role uses the privileges of the roles it is a member of; a missing role does not. */
bool
role_inherits(Oid roleid)
{
	HeapTuple	tuple = SearchSysCache(RoleByOid, ObjectIdGetDatum(roleid));

	if (tuple == nullptr)
		return false;

	const bool	result = vq_row_fixed_part<FormData_vq_authid>(tuple)->rolinherit;

	ReleaseSysCache(tuple);
	return result;
}

/* The membership rows whose member is the role, as (role, admin option) pairs handed to fn. */
template <typename Fn>
void
for_each_membership(Oid member, Fn fn)
{
	CatCacheList *memlist = SearchSysCacheList(RoleMembershipByMember, 1, ObjectIdGetDatum(member));

	for (int i = 0; i < memlist->n_members; i++)
	{
		const auto *row = vq_row_fixed_part<FormData_vq_auth_members>(&memlist->members[i]->tuple);

		if (!fn(row->roleid, row->admin_option))
			break;
	}
	ReleaseCatCacheList(memlist);
}

/* The cached list of the role, built when the cache holds another role's or none. */
const VqRoleList &
role_list(VqRoleList &cache, Oid roleid, bool inherit)
{
	if (OidIsValid(cache.role) && cache.role == roleid)
		return cache;

	VqWorkList	work(roleid);

	for (int i = 0; i < work.count; i++)
	{
		const Oid	m = work.ids[i];

		if (inherit && !role_inherits(m))
			continue;
		for_each_membership(m, [&](Oid role, bool) {
			if (!work.contains(role))
				work.append(role);
			return true;
		});
	}

	Oid		   *ids = static_cast<Oid *>(MemoryContextAlloc(TopMemoryContext, work.count * sizeof(Oid)));

	memcpy(ids, work.ids, work.count * sizeof(Oid));
	pfree(work.ids);

	cache.role = InvalidOid;
	if (cache.ids != nullptr)
		pfree(cache.ids);
	cache.ids = ids;
	cache.count = work.count;
	cache.role = roleid;
	return cache;
}

const VqRoleList &
roles_has_privs_of(Oid roleid)
{
	return role_list(cached_privs_roles, roleid, true);
}

const VqRoleList &
roles_is_member_of(Oid roleid)
{
	return role_list(cached_member_roles, roleid, false);
}
}								/* namespace */

bool
has_privs_of_role(Oid member, Oid role)
{
	if (member == role || superuser_arg(member))
		return true;
	return roles_has_privs_of(member).contains(role);
}

bool
is_member_of_role(Oid member, Oid role)
{
	if (member == role || superuser_arg(member))
		return true;
	return roles_is_member_of(member).contains(role);
}

bool
is_member_of_role_nosuper(Oid member, Oid role)
{
	if (member == role)
		return true;
	return roles_is_member_of(member).contains(role);
}

void
check_is_member_of_role(Oid member, Oid role)
{
	if (!is_member_of_role(member, role))
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("must be member of role \"%s\"", GetUserNameFromId(role))));
}

bool
is_admin_of_role(Oid member, Oid role)
{
	if (superuser_arg(member))
		return true;

	/* A role administers itself only as the session user, outside any identity change. */
	if (member == role)
		return member == GetSessionUserId() && !InLocalUserIdChange() && !InSecurityRestrictedOperation();

	VqWorkList	work(member);
	bool		result = false;

	for (int i = 0; i < work.count && !result; i++)
	{
		for_each_membership(work.ids[i], [&](Oid r, bool admin) {
			if (r == role && admin)
			{
				result = true;
				return false;
			}
			if (!work.contains(r))
				work.append(r);
			return true;
		});
	}
	pfree(work.ids);
	return result;
}

Oid
get_role_oid(const char *rolname, bool missing_ok)
{
	const Oid	oid = GetSysCacheOid(RoleByName, CStringGetDatum(rolname));

	if (!OidIsValid(oid) && !missing_ok)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("role \"%s\" does not exist", rolname)));
	return oid;
}

void
select_best_grantor(Oid roleId, PrivilegeMask privileges, const Acl *acl, Oid ownerId, Oid *grantorId,
					PrivilegeMask *grantOptions)
{
	const PrivilegeMask needed = ACL_GRANT_OPTION_FOR(privileges);

	if (roleId == ownerId || superuser_arg(roleId))
	{
		*grantorId = ownerId;
		*grantOptions = needed;
		return;
	}

	*grantorId = roleId;
	*grantOptions = 0;

	int			best = 0;
	const VqRoleList &roles = roles_has_privs_of(roleId);

	/* The list is read while mask_of runs: it asks no membership question that could replace it. */
	for (int i = 0; i < roles.count; i++)
	{
		const Oid	other = roles.ids[i];
		const PrivilegeMask held = mask_of(acl, other, ownerId, needed, PRIVILEGE_MASK_ALL, true);

		if (held == needed)
		{
			*grantorId = other;
			*grantOptions = held;
			return;
		}
		if (held != 0 && count_bits(held) > best)
		{
			*grantorId = other;
			*grantOptions = held;
			best = count_bits(held);
		}
	}
}

/* ---------------------------------------------------------------------
 * Privilege inquiry functions
 * ---------------------------------------------------------------------
 */

namespace
{
/* One accepted keyword of a privilege text and what it asks for. */
struct VqPrivWord
{
	const char *word;
	PrivilegeMask value;
};

/* A keyword, and the same keyword asking for its grant option. */
#define VQ_PRIV_WITH_OPTION(word, bit) {word, bit}, {word " WITH GRANT OPTION", ACL_GRANT_OPTION_FOR(bit)}

constexpr VqPrivWord kTablePrivs[] = {
	VQ_PRIV_WITH_OPTION("SELECT", ACL_SELECT), VQ_PRIV_WITH_OPTION("INSERT", ACL_INSERT),
	VQ_PRIV_WITH_OPTION("UPDATE", ACL_UPDATE), VQ_PRIV_WITH_OPTION("DELETE", ACL_DELETE),
	VQ_PRIV_WITH_OPTION("TRUNCATE", ACL_TRUNCATE), VQ_PRIV_WITH_OPTION("REFERENCES", ACL_REFERENCES),
	VQ_PRIV_WITH_OPTION("TRIGGER", ACL_TRIGGER), {"RULE", 0}, {"RULE WITH GRANT OPTION", 0},
	{nullptr, 0},
};
constexpr VqPrivWord kSequencePrivs[] = {
	{"USAGE", ACL_USAGE}, {"SELECT", ACL_SELECT}, {"UPDATE", ACL_UPDATE}, {nullptr, 0},
};
constexpr VqPrivWord kColumnPrivs[] = {
	VQ_PRIV_WITH_OPTION("SELECT", ACL_SELECT), VQ_PRIV_WITH_OPTION("INSERT", ACL_INSERT),
	VQ_PRIV_WITH_OPTION("UPDATE", ACL_UPDATE), VQ_PRIV_WITH_OPTION("REFERENCES", ACL_REFERENCES),
	{nullptr, 0},
};
constexpr VqPrivWord kDatabasePrivs[] = {
	VQ_PRIV_WITH_OPTION("CREATE", ACL_CREATE), VQ_PRIV_WITH_OPTION("TEMPORARY", ACL_CREATE_TEMP),
	VQ_PRIV_WITH_OPTION("TEMP", ACL_CREATE_TEMP), VQ_PRIV_WITH_OPTION("CONNECT", ACL_CONNECT),
	{nullptr, 0},
};
constexpr VqPrivWord kUsagePrivs[] = {VQ_PRIV_WITH_OPTION("USAGE", ACL_USAGE), {nullptr, 0}};
constexpr VqPrivWord kFunctionPrivs[] = {VQ_PRIV_WITH_OPTION("EXECUTE", ACL_EXECUTE), {nullptr, 0}};
constexpr VqPrivWord kSchemaPrivs[] = {
	VQ_PRIV_WITH_OPTION("CREATE", ACL_CREATE), VQ_PRIV_WITH_OPTION("USAGE", ACL_USAGE), {nullptr, 0},
};
constexpr VqPrivWord kTablespacePrivs[] = {VQ_PRIV_WITH_OPTION("CREATE", ACL_CREATE), {nullptr, 0}};
/* Roles: the admin option stands as the grant-option bit of CREATE. */
constexpr PrivilegeMask kRoleAdminOption = ACL_GRANT_OPTION_FOR(ACL_CREATE);
constexpr VqPrivWord kRolePrivs[] = {
	{"USAGE", ACL_USAGE}, {"MEMBER", ACL_CREATE},
	{"USAGE WITH GRANT OPTION", kRoleAdminOption}, {"USAGE WITH ADMIN OPTION", kRoleAdminOption},
	{"MEMBER WITH GRANT OPTION", kRoleAdminOption}, {"MEMBER WITH ADMIN OPTION", kRoleAdminOption},
	{nullptr, 0},
};

#undef VQ_PRIV_WITH_OPTION

/*
 * The union of the privileges a text asks for: pieces separated by commas,
 * white space around each cut, each matched without case against the kind's
 * keywords.
 */
PrivilegeMask
convert_any_priv_string(const text *priv_type_text, const VqPrivWord *words)
{
	char	   *priv_type = text_to_cstring(priv_type_text);
	PrivilegeMask result = 0;
	char	   *chunk = priv_type;

	for (;;)
	{
		char	   *next = strchr(chunk, ',');

		if (next != nullptr)
			*next = '\0';
		while (*chunk != '\0' && isspace(static_cast<unsigned char>(*chunk)))
			chunk++;

		char	   *end = chunk + strlen(chunk);

		while (end > chunk && isspace(static_cast<unsigned char>(end[-1])))
			end--;
		*end = '\0';

		const VqPrivWord *w = words;

		while (w->word != nullptr && vq_strcasecmp(w->word, chunk) != 0)
			w++;
		if (w->word == nullptr)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("unrecognized privilege type: \"%s\"", chunk)));
		result |= w->value;
		if (next == nullptr)
			break;
		chunk = next + 1;
	}
	pfree(priv_type);
	return result;
}

/* A user given by name: "public" (exactly) is PUBLIC, anything else a role that must exist. */
Oid
get_role_oid_or_public(const char *rolname)
{
	if (strcmp(rolname, "public") == 0)
		return kAclPublic;
	return get_role_oid(rolname, false);
}

/* A relation given by (qualified) name, not locked; a missing one fails in the lookup. */
Oid
convert_table_name(const text *tablename)
{
	RangeVar   *relrv = makeRangeVarFromNameList(textToQualifiedNameList(tablename));

	return RangeVarGetRelidExtended(relrv, NoLock, false, false, nullptr, nullptr);
}

bool
relation_exists(Oid relid)
{
	return SearchSysCacheExists(RelationByOid, ObjectIdGetDatum(relid));
}

/* How one kind of object is found by name, tested for existence by id, and checked. */
struct VqInquiryKind
{
	const VqPrivWord *words;
	Oid			(*by_name) (const text *name);
	bool		(*exists) (Oid id);	/* null: no existence test */
	AclResult	(*check) (Oid id, Oid role, PrivilegeMask mode);
};

/* Who the question is about: a user by name, by id, or the current user. */
enum class VqUserArg
{
	name,
	id,
	current,
};

/* The user of an inquiry; sets *next to the position of the next argument. */
Oid
inquiry_user(FunctionCallFrame *fcinfo, VqUserArg user, int *next)
{
	switch (user)
	{
		case VqUserArg::name:
			*next = 1;
			return get_role_oid_or_public(NameStr(*VQ_GETARG_NAME(0)));
		case VqUserArg::id:
			*next = 1;
			return VQ_GETARG_OID(0);
		case VqUserArg::current:
			break;
	}
	*next = 0;
	return GetUserId();
}

/*
 * One inquiry of a kind: the user, the object (by name or id), the
 * privilege text.  An object given by id that does not exist gives NULL,
 * tested after the privilege text was read.
 */
Datum
inquiry(FunctionCallFrame *fcinfo, const VqInquiryKind &kind, VqUserArg user, bool object_by_name)
{
	int			a;
	const Oid	roleid = inquiry_user(fcinfo, user, &a);
	Oid			object;
	PrivilegeMask mode;

	if (object_by_name)
	{
		object = kind.by_name(VQ_GETARG_TEXT_PP(a));
		mode = convert_any_priv_string(VQ_GETARG_TEXT_PP(a + 1), kind.words);
	}
	else
	{
		object = VQ_GETARG_OID(a);
		mode = convert_any_priv_string(VQ_GETARG_TEXT_PP(a + 1), kind.words);
		if (kind.exists != nullptr && !kind.exists(object))
			VQ_RETURN_NULL();
	}
	VQ_RETURN_BOOL(kind.check(object, roleid, mode) == ACLCHECK_OK);
}

AclResult
check_any_column(Oid id, Oid role, PrivilegeMask mode)
{
	if (vq_class_aclcheck(id, role, mode) == ACLCHECK_OK)
		return ACLCHECK_OK;
	return vq_attribute_aclcheck_all(id, role, mode, PRIVILEGE_MASK_ANY);
}

/* An object by name through its kind's lookup, which fails for a missing one. */
template <Oid (*lookup) (const char *, bool)>
Oid
by_name(const text *name)
{
	return lookup(text_to_cstring(name), false);
}

/* Whether the catalog cache holds a row with that id. */
template <int cache>
bool
exists_in(Oid id)
{
	return SearchSysCacheExists(cache, ObjectIdGetDatum(id));
}

/* A sequence by name: the relation must be one. */
Oid
sequence_by_name(const text *name)
{
	const Oid	relid = convert_table_name(name);

	if (get_rel_relkind(relid) != RELKIND_SEQUENCE)
		ereport(ERROR,
				(errcode(ERRCODE_WRONG_OBJECT_TYPE),
				 errmsg("\"%s\" is not a sequence", text_to_cstring(name))));
	return relid;
}

/* A sequence by id: missing is NULL; another kind of relation fails. */
bool
sequence_exists(Oid relid)
{
	const char	relkind = get_rel_relkind(relid);

	if (relkind == '\0')
		return false;
	if (relkind != RELKIND_SEQUENCE)
		ereport(ERROR,
				(errcode(ERRCODE_WRONG_OBJECT_TYPE),
				 errmsg("\"%s\" is not a sequence", get_rel_name(relid))));
	return true;
}

/* A function signature, or a number taken as the function's id. */
Oid
function_by_name(const text *name)
{
	char	   *signature = text_to_cstring(name);
	const Oid	oid = DatumGetObjectId(DirectFunctionCall1(regprocedurein, CStringGetDatum(signature)));

	if (!OidIsValid(oid))
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg("function \"%s\" does not exist", signature)));
	return oid;
}

/* A type name as a cast would read it, or a number taken as the type's id. */
Oid
type_by_name(const text *name)
{
	char	   *typname = text_to_cstring(name);
	const Oid	oid = DatumGetObjectId(DirectFunctionCall1(regtypein, CStringGetDatum(typname)));

	if (!OidIsValid(oid))
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_OBJECT),
				 errmsg("type \"%s\" does not exist", typname)));
	return oid;
}

const VqInquiryKind kTableKind = {kTablePrivs, convert_table_name, relation_exists, vq_class_aclcheck};
const VqInquiryKind kSequenceKind = {kSequencePrivs, sequence_by_name, sequence_exists, vq_class_aclcheck};
const VqInquiryKind kAnyColumnKind = {kColumnPrivs, convert_table_name, relation_exists, check_any_column};
const VqInquiryKind kDatabaseKind = {kDatabasePrivs, by_name<get_database_oid>, exists_in<DatabaseByOid>,
	vq_database_aclcheck};
const VqInquiryKind kFdwKind = {kUsagePrivs, by_name<get_foreign_data_wrapper_oid>, nullptr,
	vq_foreign_data_wrapper_aclcheck};
const VqInquiryKind kFunctionKind = {kFunctionPrivs, function_by_name, exists_in<FunctionByOid>, vq_proc_aclcheck};
const VqInquiryKind kLanguageKind = {kUsagePrivs, by_name<get_language_oid>, exists_in<LanguageByOid>,
	vq_language_aclcheck};
const VqInquiryKind kSchemaKind = {kSchemaPrivs, by_name<get_namespace_oid>, exists_in<SchemaByOid>,
	vq_namespace_aclcheck};
const VqInquiryKind kServerKind = {kUsagePrivs, by_name<get_foreign_server_oid>, nullptr, vq_foreign_server_aclcheck};
const VqInquiryKind kTablespaceKind = {kTablespacePrivs, by_name<get_tablespace_oid>, nullptr,
	vq_tablespace_aclcheck};
const VqInquiryKind kTypeKind = {kUsagePrivs, type_by_name, exists_in<TypeByOid>, vq_type_aclcheck};
}								/* namespace */

/* The six forms of a kind's inquiry: user by name, by id or current; object by name or id. */
#define VQ_INQUIRY_FORMS(prefix, kind) \
Datum prefix##_name_name(VQ_FUNCTION_ARGS) { return inquiry(fcinfo, kind, VqUserArg::name, true); } \
Datum prefix##_name_id(VQ_FUNCTION_ARGS) { return inquiry(fcinfo, kind, VqUserArg::name, false); } \
Datum prefix##_id_name(VQ_FUNCTION_ARGS) { return inquiry(fcinfo, kind, VqUserArg::id, true); } \
Datum prefix##_id_id(VQ_FUNCTION_ARGS) { return inquiry(fcinfo, kind, VqUserArg::id, false); } \
Datum prefix##_name(VQ_FUNCTION_ARGS) { return inquiry(fcinfo, kind, VqUserArg::current, true); } \
Datum prefix##_id(VQ_FUNCTION_ARGS) { return inquiry(fcinfo, kind, VqUserArg::current, false); }

VQ_INQUIRY_FORMS(has_table_privilege, kTableKind)
VQ_INQUIRY_FORMS(has_sequence_privilege, kSequenceKind)
VQ_INQUIRY_FORMS(has_any_column_privilege, kAnyColumnKind)
VQ_INQUIRY_FORMS(has_database_privilege, kDatabaseKind)
VQ_INQUIRY_FORMS(has_foreign_data_wrapper_privilege, kFdwKind)
VQ_INQUIRY_FORMS(has_function_privilege, kFunctionKind)
VQ_INQUIRY_FORMS(has_language_privilege, kLanguageKind)
VQ_INQUIRY_FORMS(has_schema_privilege, kSchemaKind)
VQ_INQUIRY_FORMS(has_server_privilege, kServerKind)
VQ_INQUIRY_FORMS(has_tablespace_privilege, kTablespaceKind)
VQ_INQUIRY_FORMS(has_type_privilege, kTypeKind)

#undef VQ_INQUIRY_FORMS

namespace
{
/*
 * The column check: NULL (-1) for a missing table or a missing or dropped
 * column, true (1) when the table grants it, else whether the column does.
 */
int
column_privilege_check(Oid tableoid, AttrNumber attnum, Oid roleid, PrivilegeMask mode)
{
	if (!relation_exists(tableoid))
		return -1;
	if (vq_class_aclcheck(tableoid, roleid, mode) == ACLCHECK_OK)
		return 1;

	HeapTuple	tuple = SearchSysCache(AttributeByNumber, ObjectIdGetDatum(tableoid), Int16GetDatum(attnum));

	if (tuple == nullptr)
		return -1;

	const bool	dropped = vq_row_fixed_part<FormData_vq_attribute>(tuple)->attisdropped;

	ReleaseSysCache(tuple);
	if (dropped)
		return -1;
	return vq_attribute_aclcheck(tableoid, attnum, roleid, mode) == ACLCHECK_OK;
}

/*
 * One column inquiry: user (by name, by id, current), table (by name or
 * id), column (by name or number), privilege text.
 */
Datum
column_inquiry(FunctionCallFrame *fcinfo, VqUserArg user, bool table_by_name, bool column_by_name)
{
	int			a;
	const Oid	roleid = inquiry_user(fcinfo, user, &a);
	const Oid	tableoid = table_by_name ? convert_table_name(VQ_GETARG_TEXT_PP(a)) : VQ_GETARG_OID(a);
	/* read before any existence test, so that a bad text fails even for a missing table */
	const PrivilegeMask mode = convert_any_priv_string(VQ_GETARG_TEXT_PP(a + 2), kColumnPrivs);
	AttrNumber	attnum;

	if (column_by_name)
	{
		/* A table given by id that is gone has no columns to name: NULL. */
		if (!table_by_name && !relation_exists(tableoid))
			VQ_RETURN_NULL();

		char	   *colname = text_to_cstring(VQ_GETARG_TEXT_PP(a + 1));

		attnum = get_attnum(tableoid, colname);
		if (attnum == 0)
			ereport(ERROR,
					(errcode(ERRCODE_UNDEFINED_COLUMN),
					 errmsg("column \"%s\" of relation \"%s\" does not exist", colname, get_rel_name(tableoid))));
	}
	else
		attnum = VQ_GETARG_INT16(a + 1);

	const int	answer = column_privilege_check(tableoid, attnum, roleid, mode);

	if (answer < 0)
		VQ_RETURN_NULL();
	VQ_RETURN_BOOL(answer == 1);
}
}								/* namespace */

#define VQ_COLUMN_FORM(name, user, table_by_name, column_by_name) \
Datum name(VQ_FUNCTION_ARGS) { return column_inquiry(fcinfo, VqUserArg::user, table_by_name, column_by_name); }

VQ_COLUMN_FORM(has_column_privilege_name_name_name, name, true, true)
VQ_COLUMN_FORM(has_column_privilege_name_name_attnum, name, true, false)
VQ_COLUMN_FORM(has_column_privilege_name_id_name, name, false, true)
VQ_COLUMN_FORM(has_column_privilege_name_id_attnum, name, false, false)
VQ_COLUMN_FORM(has_column_privilege_id_name_name, id, true, true)
VQ_COLUMN_FORM(has_column_privilege_id_name_attnum, id, true, false)
VQ_COLUMN_FORM(has_column_privilege_id_id_name, id, false, true)
VQ_COLUMN_FORM(has_column_privilege_id_id_attnum, id, false, false)
VQ_COLUMN_FORM(has_column_privilege_name_name, current, true, true)
VQ_COLUMN_FORM(has_column_privilege_name_attnum, current, true, false)
VQ_COLUMN_FORM(has_column_privilege_id_name, current, false, true)
VQ_COLUMN_FORM(has_column_privilege_id_attnum, current, false, false)

#undef VQ_COLUMN_FORM

namespace
{
/* Whether the user holds what the mask asks of the role: the admin option, membership or its privileges. */
bool
role_privilege_check(Oid roleid, Oid target, PrivilegeMask mode)
{
	if ((mode & kRoleAdminOption) != 0 && is_admin_of_role(roleid, target))
		return true;
	if ((mode & ACL_CREATE) != 0 && is_member_of_role(roleid, target))
		return true;
	if ((mode & ACL_USAGE) != 0 && has_privs_of_role(roleid, target))
		return true;
	return false;
}

/* One role inquiry: user (by name, by id, current), role (by name or id), privilege text. */
Datum
role_inquiry(FunctionCallFrame *fcinfo, VqUserArg user, bool role_by_name)
{
	int			a = 0;
	Oid			roleid;

	switch (user)
	{
		case VqUserArg::name:
			roleid = get_role_oid(NameStr(*VQ_GETARG_NAME(0)), false);
			a = 1;
			break;
		case VqUserArg::id:
			roleid = VQ_GETARG_OID(0);
			a = 1;
			break;
		case VqUserArg::current:
		default:
			roleid = GetUserId();
			break;
	}

	const Oid	target = role_by_name ? get_role_oid(NameStr(*VQ_GETARG_NAME(a)), false) : VQ_GETARG_OID(a);
	const PrivilegeMask mode = convert_any_priv_string(VQ_GETARG_TEXT_PP(a + 1), kRolePrivs);

	VQ_RETURN_BOOL(role_privilege_check(roleid, target, mode));
}
}								/* namespace */

Datum
vq_has_role_name_name(VQ_FUNCTION_ARGS)
{
	return role_inquiry(fcinfo, VqUserArg::name, true);
}

Datum
vq_has_role_name_id(VQ_FUNCTION_ARGS)
{
	return role_inquiry(fcinfo, VqUserArg::name, false);
}

Datum
vq_has_role_id_name(VQ_FUNCTION_ARGS)
{
	return role_inquiry(fcinfo, VqUserArg::id, true);
}

Datum
vq_has_role_id_id(VQ_FUNCTION_ARGS)
{
	return role_inquiry(fcinfo, VqUserArg::id, false);
}

Datum
vq_has_role_name(VQ_FUNCTION_ARGS)
{
	return role_inquiry(fcinfo, VqUserArg::current, true);
}

Datum
vq_has_role_id(VQ_FUNCTION_ARGS)
{
	return role_inquiry(fcinfo, VqUserArg::current, false);
}
