/*
 * privileges.cpp
 *	  GRANT and REVOKE statements from an object's access-control list,
 *	  for ordinary objects and for default privileges, and SECURITY LABEL
 *	  statements of shared objects.
 */
#include "sql_quoting.h"

#include <initializer_list>
#include <stdlib.h>
#include <string.h>

namespace
{

struct PrivilegeLetter
{
	char		letter;
	const char *keyword;
};

/* The privileges of a kind under a server version, in the order they are tested. */
int
privilegesOf(const char *kind, bool column, int serverVersion, PrivilegeLetter *out)
{
	int			n = 0;
	auto		add = [&](char letter, const char *keyword) { out[n++] = {letter, keyword}; };

	if (strcmp(kind, "TABLE") == 0 || strcmp(kind, "TABLES") == 0)
	{
		add('r', "SELECT");
		add('a', "INSERT");
		if (serverVersion >= 70200)
			add('x', "REFERENCES");
		if (serverVersion >= 70200 && !column)
		{
			add('d', "DELETE");
			add('t', "TRIGGER");
		}
		if (serverVersion >= 80400 && !column)
			add('D', "TRUNCATE");
		add('w', serverVersion >= 70200 ? "UPDATE" : "UPDATE,DELETE");
	}
	else if (strcmp(kind, "SEQUENCE") == 0 || strcmp(kind, "SEQUENCES") == 0)
	{
		add('r', "SELECT");
		add('U', "USAGE");
		add('w', "UPDATE");
	}
	else if (strcmp(kind, "FUNCTION") == 0 || strcmp(kind, "FUNCTIONS") == 0)
		add('X', "EXECUTE");
	else if (strcmp(kind, "LANGUAGE") == 0 || strcmp(kind, "TYPE") == 0 || strcmp(kind, "TYPES") == 0 ||
			 strcmp(kind, "FOREIGN DATA WRAPPER") == 0 || strcmp(kind, "FOREIGN SERVER") == 0)
		add('U', "USAGE");
	else if (strcmp(kind, "SCHEMA") == 0)
	{
		add('C', "CREATE");
		add('U', "USAGE");
	}
	else if (strcmp(kind, "DATABASE") == 0)
	{
		add('C', "CREATE");
		add('c', "CONNECT");
		add('T', "TEMPORARY");
	}
	else if (strcmp(kind, "TABLESPACE") == 0)
		add('C', "CREATE");
	else if (strcmp(kind, "FOREIGN TABLE") == 0)
		add('r', "SELECT");
	else if (strcmp(kind, "LARGE OBJECT") == 0)
	{
		add('r', "SELECT");
		add('w', "UPDATE");
	}
	else
		abort();
	return n;
}

void
appendRevokeAll(WQbuffer buf, const char *prefix, const char *column, const char *kind, const char *name,
				const char *from)
{
	WQbufferAppend(buf, "%sREVOKE ALL", prefix);
	if (column != nullptr)
		WQbufferAppend(buf, "(%s)", column);
	WQbufferAppend(buf, " ON %s %s FROM %s;\n", kind, name, from);
}

/* Appends the grantee of a GRANT: PUBLIC, GROUP name or the quoted role. */
void
appendGrantee(WQbuffer buf, const char *grantee)
{
	if (grantee[0] == '\0')
		WQbufferAppendStr(buf, "PUBLIC");
	else if (strncmp(grantee, "group ", 6) == 0)
		WQbufferAppend(buf, "GROUP %s", formatIdentifier(grantee + 6));
	else
		WQbufferAppendStr(buf, formatIdentifier(grantee));
}

/* Whether the grantee and the grantor of an ACL item pass the program's role check. */
bool
rolesPassCheck(const char *grantee, const char *grantor, const char *kind, const char *name)
{
	if (aclRoleCheck == nullptr)
		return true;
	if (grantee[0] != '\0' && !aclRoleCheck(strncmp(grantee, "group ", 6) == 0 ? grantee + 6 : grantee, kind, name))
		return false;
	return grantor[0] == '\0' || aclRoleCheck(grantor, kind, name);
}

}								/* namespace */

AclRoleCheck aclRoleCheck = nullptr;

const char *
readAclRoleName(WQbuffer output, const char *position)
{
	WQbufferReset(output);
	const char *p = position;

	while (*p != '\0' && *p != '=')
	{
		if (*p != '"')
		{
			WQbufferAppendChar(output, *p++);
			continue;
		}
		p++;
		for (;;)
		{
			if (*p == '\0')
				return p;
			if (*p == '"')
			{
				if (p[1] != '"')
					break;
				p++;
			}
			WQbufferAppendChar(output, *p++);
		}
		p++;
	}
	return p;
}

void
addPrivilegeKeyword(WQbuffer list, const char *keyword, const char *column)
{
	if (list->len > 0)
		WQbufferAppendChar(list, ',');
	WQbufferAppendStr(list, keyword);
	if (column != nullptr)
		WQbufferAppend(list, "(%s)", column);
}

bool
convertAclItem(const char *item, const char *kind, const char *column, int serverVersion, WQbuffer grantee,
			   WQbuffer grantor, WQbuffer plainList, WQbuffer grantOptionList)
{
	char	   *copy = strdup(item);

	if (copy == nullptr)
		return false;
	const char *equals = readAclRoleName(grantee, copy);

	if (*equals != '=')
	{
		free(copy);
		return false;
	}
	char	   *privileges = copy + (equals - copy) + 1;
	char	   *slash = strchr(privileges, '/');

	WQbufferReset(grantor);
	if (slash != nullptr)
	{
		*slash = '\0';
		const char *end = readAclRoleName(grantor, slash + 1);

		if (*end != '\0')
		{
			free(copy);
			return false;
		}
	}
	WQbufferReset(plainList);
	WQbufferReset(grantOptionList);
	bool		allWithOption = true;
	bool		allWithoutOption = true;
	PrivilegeLetter letters[8];
	int			n = privilegesOf(kind, column != nullptr, serverVersion, letters);

	for (int i = 0; i < n; i++)
	{
		const char *at = strchr(privileges, letters[i].letter);

		if (at == nullptr)
		{
			allWithOption = false;
			allWithoutOption = false;
		}
		else if (at[1] == '*')
		{
			addPrivilegeKeyword(grantOptionList, letters[i].keyword, column);
			allWithoutOption = false;
		}
		else
		{
			addPrivilegeKeyword(plainList, letters[i].keyword, column);
			allWithOption = false;
		}
	}
	if (allWithOption)
	{
		WQbufferReset(plainList);
		WQbufferReset(grantOptionList);
		addPrivilegeKeyword(grantOptionList, "ALL", column);
	}
	else if (allWithoutOption)
	{
		WQbufferReset(grantOptionList);
		WQbufferReset(plainList);
		addPrivilegeKeyword(plainList, "ALL", column);
	}
	free(copy);
	return true;
}

bool
buildGrantCommands(const char *name, const char *column, const char *kind, const char *aclText, const char *owner,
				   const char *prefix, int serverVersion, WQbuffer output)
{
	if (aclText[0] == '\0')
		return true;
	char	  **items;
	int			count;

	if (!splitArrayLiteral(aclText, &items, &count))
		return false;
	if (owner != nullptr && owner[0] == '\0')
		owner = nullptr;
	WQbuffer	first = WQbufferCreate();
	WQbuffer	second = WQbufferCreate();
	WQbuffer	grantee = WQbufferCreate();
	WQbuffer	grantor = WQbufferCreate();
	WQbuffer	plain = WQbufferCreate();
	WQbuffer	withOption = WQbufferCreate();
	bool		ok = true;
	bool		ownerSeen = false;

	appendRevokeAll(first, prefix, column, kind, name, "PUBLIC");
	if (serverVersion < 80200 && strcmp(kind, "DATABASE") == 0)
		WQbufferAppend(first, "%sGRANT CONNECT ON %s %s TO PUBLIC;\n", prefix, kind, name);
	for (int i = 0; i < count; i++)
	{
		if (!convertAclItem(items[i], kind, column, serverVersion, grantee, grantor, plain, withOption))
		{
			ok = false;
			break;
		}
		if (grantor->len == 0 && owner != nullptr)
			WQbufferAppendStr(grantor, owner);
		if (plain->len == 0 && withOption->len == 0)
			continue;
		if (!rolesPassCheck(grantee->data, grantor->data, kind, name))
			continue;
		if (owner != nullptr && strcmp(grantee->data, owner) == 0 && strcmp(grantor->data, owner) == 0)
		{
			ownerSeen = true;
			if (serverVersion >= 70400 ? strcmp(withOption->data, "ALL") == 0 : strcmp(plain->data, "ALL") == 0)
				continue;
			appendRevokeAll(first, prefix, column, kind, name, formatIdentifier(owner));
			if (plain->len > 0)
				WQbufferAppend(first, "%sGRANT %s ON %s %s TO %s;\n", prefix, plain->data, kind, name,
							   formatIdentifier(owner));
			if (withOption->len > 0)
				WQbufferAppend(first, "%sGRANT %s ON %s %s TO %s WITH GRANT OPTION;\n", prefix, withOption->data,
							   kind, name, formatIdentifier(owner));
			continue;
		}
		bool		switchUser = grantor->len > 0 && (owner == nullptr || strcmp(grantor->data, owner) != 0);

		if (switchUser)
			WQbufferAppend(second, "SET SESSION AUTHORIZATION %s;\n", formatIdentifier(grantor->data));
		if (plain->len > 0)
		{
			WQbufferAppend(second, "%sGRANT %s ON %s %s TO ", prefix, plain->data, kind, name);
			appendGrantee(second, grantee->data);
			WQbufferAppendStr(second, ";\n");
		}
		if (withOption->len > 0)
		{
			WQbufferAppend(second, "%sGRANT %s ON %s %s TO ", prefix, withOption->data, kind, name);
			appendGrantee(second, grantee->data);
			WQbufferAppendStr(second, " WITH GRANT OPTION;\n");
		}
		if (switchUser)
			WQbufferAppendStr(second, "RESET SESSION AUTHORIZATION;\n");
	}
	if (!ownerSeen && owner != nullptr)
		appendRevokeAll(first, prefix, column, kind, name, formatIdentifier(owner));
	WQbufferAppend(output, "%s%s", first->data, second->data);
	for (WQbuffer b : {first, second, grantee, grantor, plain, withOption})
		WQbufferDestroy(b);
	free(items);
	return ok;
}

bool
buildDefaultGrantCommands(const char *kind, const char *schema, const char *aclText, const char *owner,
						  int serverVersion, WQbuffer output)
{
	WQbuffer	prefix = WQbufferCreate();

	WQbufferAppend(prefix, "ALTER DEFAULT PRIVILEGES FOR ROLE %s ", formatIdentifier(owner));
	if (schema != nullptr)
		WQbufferAppend(prefix, "IN SCHEMA %s ", formatIdentifier(schema));
	bool		ok = buildGrantCommands("", nullptr, kind, aclText, owner, prefix->data, serverVersion, output);

	WQbufferDestroy(prefix);
	return ok;
}

void
buildSharedLabelQuery(const char *catalogName, Oid objectId, WQbuffer output)
{
	WQbufferAppend(output,
				   "SELECT provider, label FROM vq_catalog.vq_shseclabel WHERE classoid = '%s'::vq_catalog.regclass "
				   "AND objoid = %u", catalogName, objectId);
}

void
emitSharedLabels(WQconn *conn, const WQresult *result, WQbuffer output, const char *kind, const char *objectName)
{
	for (int i = 0; i < WQntuples(result); i++)
	{
		WQbufferAppend(output, "SECURITY LABEL FOR %s ON %s", formatIdentifier(WQgetvalue(result, i, 0)), kind);
		WQbufferAppend(output, " %s IS ", formatIdentifier(objectName));
		appendLiteralForConnection(output, WQgetvalue(result, i, 1), conn);
		WQbufferAppendStr(output, ";\n");
	}
}
