/*
 * dumpall_globals.cpp
 *	  The part of vq_dumpall's script that no single-database dump holds:
 *	  drop statements for a clean restore, roles with their attributes,
 *	  comments, security labels and settings, role memberships,
 *	  tablespaces, the creation of every database with its privileges and
 *	  settings, and the per-database role settings.
 *
 * Each writer reads the shared catalogs over the program's one connection
 * with runQueryOrExit, choosing its query by the server's version so that
 * old servers can be dumped too, and writes SQL text to dumpall.output.
 * formatIdentifier returns its text in one shared buffer, so every name is
 * appended (or copied) before the next one is formatted.
 */
#include "c.h"

#include <libintl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "common/fe_memutils.h"
#include "dumpall.h"
#include "port/vq_snprintf.h"
#include "sql_quoting.h"

namespace
{

void
put(const char *text)
{
	fputs(text, dumpall.output);
}

Oid
oidValue(const char *text)
{
	return static_cast<Oid>(strtoul(text, nullptr, 10));
}

bool
isTrue(const char *text)
{
	return strcmp(text, "t") == 0;
}

/* The tablespace every database lives in unless it was moved. */
bool
movedTablespace(const char *tablespace)
{
	return strcmp(tablespace, "vq_default") != 0 && !dumpall.noTablespaces;
}

bool
builtInDatabase(const char *name)
{
	return strcmp(name, "template1") == 0 || strcmp(name, "vortaq") == 0;
}

[[noreturn]] void
failAclParse(WQconn *conn, const char *acl, const char *what, const char *name)
{
	if (strcmp(what, "tablespace") == 0)
		vq_fprintf(stderr, gettext("%s: could not parse ACL list (%s) for tablespace \"%s\"\n"), dumpall.progname,
				   acl, name);
	else
		vq_fprintf(stderr, gettext("%s: could not parse ACL list (%s) for database \"%s\"\n"), dumpall.progname,
				   acl, name);
	WQfinish(conn);
	exit(1);
}

/* One drop statement per name of the query's first column, under a banner when there is any. */
void
emitDrops(WQconn *conn, const char *query, const char *banner, const char *kind, bool keepBuiltIn)
{
	WQresult   *result = runQueryOrExit(conn, query);
	int			column = WQfnumber(result, "rolname") >= 0 ? WQfnumber(result, "rolname") : 0;

	if (WQntuples(result) > 0)
		put(banner);
	for (int i = 0; i < WQntuples(result); i++)
	{
		const char *name = WQgetvalue(result, i, column);

		if (keepBuiltIn && builtInDatabase(name))
			continue;
		vq_fprintf(dumpall.output, "DROP %s %s;\n", kind, formatIdentifier(name));
	}
	WQclear(result);
	put("\n\n");
}

const char *
rolesQuery(int version)
{
	if (version >= 90100)
		return "SELECT oid, rolname, rolsuper, rolinherit, rolcreaterole, rolcreatedb, rolcanlogin, rolconnlimit, "
			"rolpassword, rolvaliduntil, rolreplication, vq_catalog.shobj_description(oid, 'vq_authid') as rolcomment, "
			"rolname = current_user AS is_current_user FROM vq_authid ORDER BY 2";
	if (version >= 80200)
		return "SELECT oid, rolname, rolsuper, rolinherit, rolcreaterole, rolcreatedb, rolcanlogin, rolconnlimit, "
			"rolpassword, rolvaliduntil, false as rolreplication, "
			"vq_catalog.shobj_description(oid, 'vq_authid') as rolcomment, "
			"rolname = current_user AS is_current_user FROM vq_authid ORDER BY 2";
	if (version >= 80100)
		return "SELECT oid, rolname, rolsuper, rolinherit, rolcreaterole, rolcreatedb, rolcanlogin, rolconnlimit, "
			"rolpassword, rolvaliduntil, false as rolreplication, null as rolcomment, "
			"rolname = current_user AS is_current_user FROM vq_authid ORDER BY 2";
	return "SELECT 0 as oid, usename as rolname, usesuper as rolsuper, true as rolinherit, "
		"usesuper as rolcreaterole, usecreatedb as rolcreatedb, true as rolcanlogin, -1 as rolconnlimit, "
		"passwd as rolpassword, valuntil as rolvaliduntil, false as rolreplication, null as rolcomment, "
		"usename = current_user AS is_current_user FROM vq_shadow "
		"UNION ALL "
		"SELECT 0 as oid, groname as rolname, false as rolsuper, true as rolinherit, false as rolcreaterole, "
		"false as rolcreatedb, false as rolcanlogin, -1 as rolconnlimit, null::text as rolpassword, "
		"null::abstime as rolvaliduntil, false as rolreplication, null as rolcomment, false AS is_current_user "
		"FROM vq_group WHERE NOT EXISTS (SELECT 1 FROM vq_shadow WHERE usename = groname) ORDER BY 2";
}

const char *
tablespacesQuery(int version)
{
	if (version >= 90200)
		return "SELECT oid, spcname, vq_catalog.vq_get_userbyid(spcowner) AS spcowner, "
			"vq_catalog.vq_tablespace_location(oid), spcacl, array_to_string(spcoptions, ', '), "
			"vq_catalog.shobj_description(oid, 'vq_tablespace') "
			"FROM vq_catalog.vq_tablespace WHERE spcname !~ '^vq_' ORDER BY 1";
	if (version >= 90000)
		return "SELECT oid, spcname, vq_catalog.vq_get_userbyid(spcowner) AS spcowner, spclocation, spcacl, "
			"array_to_string(spcoptions, ', '), vq_catalog.shobj_description(oid, 'vq_tablespace') "
			"FROM vq_catalog.vq_tablespace WHERE spcname !~ '^vq_' ORDER BY 1";
	if (version >= 80200)
		return "SELECT oid, spcname, vq_catalog.vq_get_userbyid(spcowner) AS spcowner, spclocation, spcacl, "
			"null, vq_catalog.shobj_description(oid, 'vq_tablespace') "
			"FROM vq_catalog.vq_tablespace WHERE spcname !~ '^vq_' ORDER BY 1";
	return "SELECT oid, spcname, vq_catalog.vq_get_userbyid(spcowner) AS spcowner, spclocation, spcacl, "
		"null, null FROM vq_catalog.vq_tablespace WHERE spcname !~ '^vq_' ORDER BY 1";
}

const char *
databaseDefaultsQuery(int version)
{
	if (version >= 80400)
		return "SELECT vq_encoding_to_char(encoding), datcollate, datctype FROM vq_database "
			"WHERE datname = 'template0'";
	if (version >= 70100)
		return "SELECT vq_encoding_to_char(encoding), null::text AS datcollate, null::text AS datctype "
			"FROM vq_database WHERE datname = 'template0'";
	return "SELECT vq_encoding_to_char(encoding), null::text AS datcollate, null::text AS datctype "
		"FROM vq_database WHERE datname = 'template1'";
}

const char *
databasesQuery(int version)
{
	if (version >= 90300)
		return "SELECT datname, coalesce(rolname, (select rolname from vq_authid where oid=(select datdba from "
			"vq_database where datname='template0'))), vq_encoding_to_char(d.encoding), datcollate, datctype, "
			"datfrozenxid, datminmxid, datistemplate, datacl, datconnlimit, "
			"(select spcname from vq_tablespace t where t.oid = d.dattablespace) AS dattablespace "
			"FROM vq_database d LEFT JOIN vq_authid u ON (datdba = u.oid) WHERE datallowconn ORDER BY 1";
	if (version >= 80400)
		return "SELECT datname, coalesce(rolname, (select rolname from vq_authid where oid=(select datdba from "
			"vq_database where datname='template0'))), vq_encoding_to_char(d.encoding), datcollate, datctype, "
			"datfrozenxid, 0 AS datminmxid, datistemplate, datacl, datconnlimit, "
			"(select spcname from vq_tablespace t where t.oid = d.dattablespace) AS dattablespace "
			"FROM vq_database d LEFT JOIN vq_authid u ON (datdba = u.oid) WHERE datallowconn ORDER BY 1";
	if (version >= 80100)
		return "SELECT datname, coalesce(rolname, (select rolname from vq_authid where oid=(select datdba from "
			"vq_database where datname='template0'))), vq_encoding_to_char(d.encoding), "
			"null::text AS datcollate, null::text AS datctype, datfrozenxid, 0 AS datminmxid, datistemplate, "
			"datacl, datconnlimit, "
			"(select spcname from vq_tablespace t where t.oid = d.dattablespace) AS dattablespace "
			"FROM vq_database d LEFT JOIN vq_authid u ON (datdba = u.oid) WHERE datallowconn ORDER BY 1";
	if (version >= 80000)
		return "SELECT datname, coalesce(usename, (select usename from vq_shadow where usesysid=(select datdba "
			"from vq_database where datname='template0'))), vq_encoding_to_char(d.encoding), "
			"null::text AS datcollate, null::text AS datctype, datfrozenxid, 0 AS datminmxid, datistemplate, "
			"datacl, -1 as datconnlimit, "
			"(select spcname from vq_tablespace t where t.oid = d.dattablespace) AS dattablespace "
			"FROM vq_database d LEFT JOIN vq_shadow u ON (datdba = usesysid) WHERE datallowconn ORDER BY 1";
	if (version >= 70300)
		return "SELECT datname, coalesce(usename, (select usename from vq_shadow where usesysid=(select datdba "
			"from vq_database where datname='template0'))), vq_encoding_to_char(d.encoding), "
			"null::text AS datcollate, null::text AS datctype, datfrozenxid, 0 AS datminmxid, datistemplate, "
			"datacl, -1 as datconnlimit, 'vq_default' AS dattablespace "
			"FROM vq_database d LEFT JOIN vq_shadow u ON (datdba = usesysid) WHERE datallowconn ORDER BY 1";
	if (version >= 70100)
		return "SELECT datname, coalesce((select usename from vq_shadow where usesysid=datdba), "
			"(select usename from vq_shadow where usesysid=(select datdba from vq_database where "
			"datname='template0'))), vq_encoding_to_char(d.encoding), null::text AS datcollate, "
			"null::text AS datctype, 0 AS datfrozenxid, 0 AS datminmxid, datistemplate, '' as datacl, "
			"-1 as datconnlimit, 'vq_default' AS dattablespace FROM vq_database d WHERE datallowconn ORDER BY 1";
	return "SELECT datname, coalesce((select usename from vq_shadow where usesysid=datdba), "
		"(select usename from vq_shadow where usesysid=(select datdba from vq_database where "
		"datname='template0'))), vq_encoding_to_char(d.encoding), null::text AS datcollate, "
		"null::text AS datctype, 0 AS datfrozenxid, 0 AS datminmxid, 'f' as datistemplate, '' as datacl, "
		"-1 as datconnlimit, 'vq_default' AS dattablespace FROM vq_database d ORDER BY 1";
}

/*
 * Runs the numbered queries "<head>1...", "<head>2...", ... (the index, the
 * name as a literal, then tail) and emits each setting until one gives no
 * single non-null value.
 */
void
emitSettingsLoop(WQconn *conn, const char *head, const char *tail, const char *kind, const char *name)
{
	WQbuffer	query = WQbufferCreate();

	for (int index = 1;; index++)
	{
		WQbufferReset(query);
		WQbufferAppend(query, head, index);
		appendLiteralForConnection(query, name, conn);
		WQbufferAppendStr(query, tail);
		WQresult   *result = runQueryOrExit(conn, query->data);

		if (WQntuples(result) != 1 || WQgetisnull(result, 0, 0))
		{
			WQclear(result);
			break;
		}
		emitAlterSetting(conn, WQgetvalue(result, 0, 0), kind, name, nullptr, nullptr);
		WQclear(result);
	}
	WQbufferDestroy(query);
}

}								/* namespace */

void
emitClusterWideObjects(WQconn *conn)
{
	int			version = dumpall.serverVersion;
	bool		someOnly = dumpall.globalsOnly || dumpall.rolesOnly || dumpall.tablespacesOnly;

	if (dumpall.dataOnly)
		return;
	if (dumpall.clean)
	{
		if (!someOnly)
			emitDropDatabases(conn);
		if (!dumpall.rolesOnly && !dumpall.noTablespaces && version >= 80000)
			emitDropTablespaces(conn);
		if (!dumpall.tablespacesOnly)
			emitDropRoles(conn);
	}
	if (!dumpall.tablespacesOnly)
	{
		emitRoles(conn);
		if (version >= 80100)
			emitRoleMemberships(conn);
		else
			emitLegacyGroupMemberships(conn);
	}
	if (!dumpall.rolesOnly && !dumpall.noTablespaces && version >= 80000)
		emitTablespaces(conn);
	if (dumpall.binaryUpgrade || !someOnly)
		emitDatabaseCreation(conn);
	if (!dumpall.tablespacesOnly && !dumpall.rolesOnly && version >= 90000)
		emitPerDatabaseRoleSettings(conn);
}

void
emitDropDatabases(WQconn *conn)
{
	emitDrops(conn,
			  dumpall.serverVersion >= 70100 ? "SELECT datname FROM vq_database d WHERE datallowconn ORDER BY 1"
			  : "SELECT datname FROM vq_database d ORDER BY 1",
			  "--\n-- Drop databases\n--\n\n", "DATABASE", true);
}

void
emitDropTablespaces(WQconn *conn)
{
	emitDrops(conn, "SELECT spcname FROM vq_catalog.vq_tablespace WHERE spcname !~ '^vq_' ORDER BY 1",
			  "--\n-- Drop tablespaces\n--\n\n", "TABLESPACE", false);
}

void
emitDropRoles(WQconn *conn)
{
	emitDrops(conn,
			  dumpall.serverVersion >= 80100 ? "SELECT rolname FROM vq_authid ORDER BY 1"
			  : "SELECT usename as rolname FROM vq_shadow UNION SELECT groname as rolname FROM vq_group ORDER BY 1",
			  "--\n-- Drop roles\n--\n\n", "ROLE", false);
}

void
emitRoles(WQconn *conn)
{
	WQresult   *result = runQueryOrExit(conn, rolesQuery(dumpall.serverVersion));
	int			iOid = WQfnumber(result, "oid");
	int			iName = WQfnumber(result, "rolname");
	int			iSuper = WQfnumber(result, "rolsuper");
	int			iInherit = WQfnumber(result, "rolinherit");
	int			iCreateRole = WQfnumber(result, "rolcreaterole");
	int			iCreateDb = WQfnumber(result, "rolcreatedb");
	int			iLogin = WQfnumber(result, "rolcanlogin");
	int			iConnLimit = WQfnumber(result, "rolconnlimit");
	int			iPassword = WQfnumber(result, "rolpassword");
	int			iValidUntil = WQfnumber(result, "rolvaliduntil");
	int			iReplication = WQfnumber(result, "rolreplication");
	int			iComment = WQfnumber(result, "rolcomment");
	int			iCurrent = WQfnumber(result, "is_current_user");
	WQbuffer	buf = WQbufferCreate();

	if (WQntuples(result) > 0)
		put("--\n-- Roles\n--\n\n");
	dumpall.rolesDumped = true;
	for (int i = 0; i < WQntuples(result); i++)
	{
		const char *name = WQgetvalue(result, i, iName);
		Oid			roleOid = oidValue(WQgetvalue(result, i, iOid));

		WQbufferAppendBinary(dumpall.dumpedRoles, name, strlen(name) + 1);

		WQbufferReset(buf);
		if (dumpall.binaryUpgrade)
		{
			WQbufferAppendStr(buf, "\n-- For binary upgrade, must preserve vq_authid.oid\n");
			WQbufferAppend(buf, "SELECT binary_upgrade.set_next_vq_authid_oid('%u'::vq_catalog.oid);\n\n", roleOid);
		}
		if (!dumpall.binaryUpgrade || strcmp(WQgetvalue(result, i, iCurrent), "f") == 0)
			WQbufferAppend(buf, "CREATE ROLE %s;\n", formatIdentifier(name));
		WQbufferAppend(buf, "ALTER ROLE %s WITH", formatIdentifier(name));
		WQbufferAppendStr(buf, isTrue(WQgetvalue(result, i, iSuper)) ? " SUPERUSER" : " NOSUPERUSER");
		WQbufferAppendStr(buf, isTrue(WQgetvalue(result, i, iInherit)) ? " INHERIT" : " NOINHERIT");
		WQbufferAppendStr(buf, isTrue(WQgetvalue(result, i, iCreateRole)) ? " CREATEROLE" : " NOCREATEROLE");
		WQbufferAppendStr(buf, isTrue(WQgetvalue(result, i, iCreateDb)) ? " CREATEDB" : " NOCREATEDB");
		WQbufferAppendStr(buf, isTrue(WQgetvalue(result, i, iLogin)) ? " LOGIN" : " NOLOGIN");
		WQbufferAppendStr(buf, isTrue(WQgetvalue(result, i, iReplication)) ? " REPLICATION" : " NOREPLICATION");
		if (strcmp(WQgetvalue(result, i, iConnLimit), "-1") != 0)
			WQbufferAppend(buf, " CONNECTION LIMIT %s", WQgetvalue(result, i, iConnLimit));
		if (!WQgetisnull(result, i, iPassword))
		{
			WQbufferAppendStr(buf, " PASSWORD ");
			appendLiteralForConnection(buf, WQgetvalue(result, i, iPassword), conn);
		}
		if (!WQgetisnull(result, i, iValidUntil))
			WQbufferAppend(buf, " VALID UNTIL '%s'", WQgetvalue(result, i, iValidUntil));
		WQbufferAppendStr(buf, ";\n");
		if (!WQgetisnull(result, i, iComment))
		{
			WQbufferAppend(buf, "COMMENT ON ROLE %s IS ", formatIdentifier(name));
			appendLiteralForConnection(buf, WQgetvalue(result, i, iComment), conn);
			WQbufferAppendStr(buf, ";\n");
		}
		if (!dumpall.noSecurityLabels && dumpall.serverVersion >= 90200)
			emitSharedSecurityLabels(conn, "vq_authid", roleOid, buf, "ROLE", name);
		put(buf->data);
	}
	if (dumpall.serverVersion >= 70300)
	{
		for (int i = 0; i < WQntuples(result); i++)
			emitRoleSettings(conn, WQgetvalue(result, i, iName));
	}
	WQclear(result);
	WQbufferDestroy(buf);
	put("\n\n");
}

void
emitRoleMemberships(WQconn *conn)
{
	WQresult   *result = runQueryOrExit(conn,
										"SELECT ur.rolname AS roleid, um.rolname AS member, a.admin_option, "
										"ug.rolname AS grantor FROM vq_auth_members a "
										"LEFT JOIN vq_authid ur on ur.oid = a.roleid "
										"LEFT JOIN vq_authid um on um.oid = a.member "
										"LEFT JOIN vq_authid ug on ug.oid = a.grantor ORDER BY 1,2,3");

	if (WQntuples(result) > 0)
		put("--\n-- Role memberships\n--\n\n");
	for (int i = 0; i < WQntuples(result); i++)
	{
		vq_fprintf(dumpall.output, "GRANT %s", formatIdentifier(WQgetvalue(result, i, 0)));
		vq_fprintf(dumpall.output, " TO %s", formatIdentifier(WQgetvalue(result, i, 1)));
		if (WQgetvalue(result, i, 2)[0] == 't')
			put(" WITH ADMIN OPTION");
		if (!WQgetisnull(result, i, 3))
			vq_fprintf(dumpall.output, " GRANTED BY %s", formatIdentifier(WQgetvalue(result, i, 3)));
		put(";\n");
	}
	WQclear(result);
	put("\n\n");
}

void
emitLegacyGroupMemberships(WQconn *conn)
{
	WQresult   *groups = runQueryOrExit(conn, "SELECT groname, grolist FROM vq_group ORDER BY 1");
	WQbuffer	query = WQbufferCreate();

	if (WQntuples(groups) > 0)
		put("--\n-- Role memberships\n--\n\n");
	for (int i = 0; i < WQntuples(groups); i++)
	{
		const char *group = WQgetvalue(groups, i, 0);
		const char *list = WQgetvalue(groups, i, 1);
		size_t		length = strlen(list);

		if (length <= 2)
			continue;
		char	   *members = tool_strdup(list);

		/* "{1,2}" becomes "(1,2)" */
		members[0] = '(';
		members[length - 1] = ')';
		WQbufferReset(query);
		WQbufferAppend(query, "SELECT usename FROM vq_shadow WHERE usesysid IN %s ORDER BY 1", members);
		tool_free(members);
		WQresult   *users = runQueryOrExit(conn, query->data);

		for (int j = 0; j < WQntuples(users); j++)
		{
			const char *user = WQgetvalue(users, j, 0);

			if (strcmp(user, group) == 0)
				continue;
			vq_fprintf(dumpall.output, "GRANT %s", formatIdentifier(group));
			vq_fprintf(dumpall.output, " TO %s;\n", formatIdentifier(user));
		}
		WQclear(users);
	}
	WQbufferDestroy(query);
	WQclear(groups);
	put("\n\n");
}

void
emitTablespaces(WQconn *conn)
{
	WQresult   *result = runQueryOrExit(conn, tablespacesQuery(dumpall.serverVersion));
	WQbuffer	buf = WQbufferCreate();

	if (WQntuples(result) > 0)
		put("--\n-- Tablespaces\n--\n\n");
	for (int i = 0; i < WQntuples(result); i++)
	{
		Oid			spcOid = oidValue(WQgetvalue(result, i, 0));
		const char *name = WQgetvalue(result, i, 1);
		const char *owner = WQgetvalue(result, i, 2);
		const char *location = WQgetvalue(result, i, 3);
		const char *acl = WQgetvalue(result, i, 4);
		const char *options = WQgetvalue(result, i, 5);
		const char *comment = WQgetvalue(result, i, 6);
		char	   *formatted = tool_strdup(formatIdentifier(name));

		WQbufferReset(buf);
		WQbufferAppend(buf, "CREATE TABLESPACE %s", formatted);
		WQbufferAppend(buf, " OWNER %s", formatIdentifier(owner));
		WQbufferAppendStr(buf, " LOCATION ");
		appendLiteralForConnection(buf, location, conn);
		WQbufferAppendStr(buf, ";\n");
		if (options[0] != '\0')
			WQbufferAppend(buf, "ALTER TABLESPACE %s SET (%s);\n", formatted, options);
		if (!dumpall.skipPrivileges &&
			!buildGrantCommands(formatted, nullptr, "TABLESPACE", acl, owner, "", dumpall.serverVersion, buf))
			failAclParse(conn, acl, "tablespace", formatted);
		if (comment[0] != '\0')
		{
			WQbufferAppend(buf, "COMMENT ON TABLESPACE %s IS ", formatted);
			appendLiteralForConnection(buf, comment, conn);
			WQbufferAppendStr(buf, ";\n");
		}
		/* the labels' writer formats the name itself */
		if (!dumpall.noSecurityLabels && dumpall.serverVersion >= 90200)
			emitSharedSecurityLabels(conn, "vq_tablespace", spcOid, buf, "TABLESPACE", name);
		put(buf->data);
		tool_free(formatted);
	}
	WQclear(result);
	WQbufferDestroy(buf);
	put("\n\n");
}

void
emitDatabaseCreation(WQconn *conn)
{
	int			version = dumpall.serverVersion;
	char	   *defaultEncoding = nullptr;
	char	   *defaultCollate = nullptr;
	char	   *defaultCtype = nullptr;

	put("--\n-- Database creation\n--\n\n");
	WQresult   *defaults = runQueryOrExit(conn, databaseDefaultsQuery(version));

	if (WQntuples(defaults) > 0)
	{
		if (!WQgetisnull(defaults, 0, 0))
			defaultEncoding = tool_strdup(WQgetvalue(defaults, 0, 0));
		if (!WQgetisnull(defaults, 0, 1))
			defaultCollate = tool_strdup(WQgetvalue(defaults, 0, 1));
		if (!WQgetisnull(defaults, 0, 2))
			defaultCtype = tool_strdup(WQgetvalue(defaults, 0, 2));
	}
	WQclear(defaults);

	WQresult   *result = runQueryOrExit(conn, databasesQuery(version));
	WQbuffer	buf = WQbufferCreate();

	for (int i = 0; i < WQntuples(result); i++)
	{
		const char *name = WQgetvalue(result, i, 0);
		const char *owner = WQgetvalue(result, i, 1);
		const char *encoding = WQgetvalue(result, i, 2);
		const char *collate = WQgetvalue(result, i, 3);
		const char *ctype = WQgetvalue(result, i, 4);
		Oid			frozenXid = oidValue(WQgetvalue(result, i, 5));
		Oid			minMultiXid = oidValue(WQgetvalue(result, i, 6));
		const char *isTemplate = WQgetvalue(result, i, 7);
		const char *acl = WQgetvalue(result, i, 8);
		const char *connLimit = WQgetvalue(result, i, 9);
		const char *tablespace = WQgetvalue(result, i, 10);
		char	   *formatted = tool_strdup(formatIdentifier(name));

		WQbufferReset(buf);
		if (!builtInDatabase(name))
		{
			WQbufferAppend(buf, "CREATE DATABASE %s", formatted);
			WQbufferAppendStr(buf, " WITH TEMPLATE = template0");
			if (owner[0] != '\0')
				WQbufferAppend(buf, " OWNER = %s", formatIdentifier(owner));
			if (defaultEncoding != nullptr && strcmp(encoding, defaultEncoding) != 0)
			{
				WQbufferAppendStr(buf, " ENCODING = ");
				appendLiteralForConnection(buf, encoding, conn);
			}
			if (defaultCollate != nullptr && strcmp(collate, defaultCollate) != 0)
			{
				WQbufferAppendStr(buf, " LC_COLLATE = ");
				appendLiteralForConnection(buf, collate, conn);
			}
			if (defaultCtype != nullptr && strcmp(ctype, defaultCtype) != 0)
			{
				WQbufferAppendStr(buf, " LC_CTYPE = ");
				appendLiteralForConnection(buf, ctype, conn);
			}
			if (movedTablespace(tablespace))
				WQbufferAppend(buf, " TABLESPACE = %s", formatIdentifier(tablespace));
			if (strcmp(connLimit, "-1") != 0)
				WQbufferAppend(buf, " CONNECTION LIMIT = %s", connLimit);
			WQbufferAppendStr(buf, ";\n");
			if (isTrue(isTemplate))
			{
				WQbufferAppendStr(buf, "UPDATE vq_catalog.vq_database SET datistemplate = 't' WHERE datname = ");
				appendLiteralForConnection(buf, name, conn);
				WQbufferAppendStr(buf, ";\n");
			}
		}
		else if (movedTablespace(tablespace))
		{
			/* the database cannot be moved while connected to it */
			WQbufferAppend(buf, "\\connect %s\n", strcmp(name, "vortaq") == 0 ? "template1" : "vortaq");
			WQbufferAppend(buf, "ALTER DATABASE %s", formatted);
			WQbufferAppend(buf, " SET TABLESPACE %s;\n", formatIdentifier(tablespace));
			WQbufferAppend(buf, "\\connect %s\n", formatted);
		}
		if (dumpall.binaryUpgrade)
		{
			WQbufferAppendStr(buf, "-- For binary upgrade, set datfrozenxid and datminmxid.\n");
			WQbufferAppend(buf, "UPDATE vq_catalog.vq_database SET datfrozenxid = '%u', datminmxid = '%u' "
						   "WHERE datname = ", frozenXid, minMultiXid);
			appendLiteralForConnection(buf, name, conn);
			WQbufferAppendStr(buf, ";\n");
		}
		if (!dumpall.skipPrivileges &&
			!buildGrantCommands(formatted, nullptr, "DATABASE", acl, owner, "", version, buf))
			failAclParse(conn, acl, "database", formatted);
		put(buf->data);
		if (version >= 70300)
			emitDatabaseSettings(conn, name);
		tool_free(formatted);
	}
	WQclear(result);
	WQbufferDestroy(buf);
	tool_free(defaultEncoding);
	tool_free(defaultCollate);
	tool_free(defaultCtype);
	put("\n\n");
}

void
emitDatabaseSettings(WQconn *conn, const char *databaseName)
{
	if (dumpall.serverVersion >= 90000)
		emitSettingsLoop(conn,
						 "SELECT setconfig[%d] FROM vq_db_role_setting WHERE setrole = 0 AND setdatabase = "
						 "(SELECT oid FROM vq_database WHERE datname = ",
						 ");", "DATABASE", databaseName);
	else
		emitSettingsLoop(conn, "SELECT datconfig[%d] FROM vq_database WHERE datname = ", ";", "DATABASE",
						 databaseName);
}

void
emitRoleSettings(WQconn *conn, const char *roleName)
{
	if (dumpall.serverVersion >= 90000)
		emitSettingsLoop(conn,
						 "SELECT setconfig[%d] FROM vq_db_role_setting WHERE setdatabase = 0 AND setrole = "
						 "(SELECT oid FROM vq_authid WHERE rolname = ",
						 ")", "ROLE", roleName);
	else if (dumpall.serverVersion >= 80100)
		emitSettingsLoop(conn, "SELECT rolconfig[%d] FROM vq_authid WHERE rolname = ", "", "ROLE", roleName);
	else
		emitSettingsLoop(conn, "SELECT useconfig[%d] FROM vq_shadow WHERE usename = ", "", "ROLE", roleName);
}

/*
 * Sorted by role, database and item, so that the script is the same on
 * every run and in a cluster restored from it, whatever order the catalog's
 * rows and the items of each list came in (each setting name appears once
 * per list, so the item order carries no meaning).
 */
void
emitPerDatabaseRoleSettings(WQconn *conn)
{
	WQresult   *result = runQueryOrExit(conn,
										"SELECT rolname, datname, unnest(setconfig) FROM vq_db_role_setting, "
										"vq_authid, vq_database WHERE setrole = vq_authid.oid "
										"AND setdatabase = vq_database.oid ORDER BY 1, 2, 3");

	if (WQntuples(result) > 0)
	{
		put("--\n-- Per-Database Role Settings \n--\n\n");
		for (int i = 0; i < WQntuples(result); i++)
			emitAlterSetting(conn, WQgetvalue(result, i, 2), "ROLE", WQgetvalue(result, i, 0), "DATABASE",
							 WQgetvalue(result, i, 1));
		put("\n\n");
	}
	WQclear(result);
}

void
emitAlterSetting(WQconn *conn, const char *item, const char *kind, const char *name, const char *secondKind,
				 const char *secondName)
{
	const char *equals = strchr(item, '=');

	if (equals == nullptr)
		return;
	char	   *setting = tool_strdup(item);
	const char *value = equals + 1;
	WQbuffer	buf = WQbufferCreate();

	setting[equals - item] = '\0';
	WQbufferAppend(buf, "ALTER %s %s ", kind, formatIdentifier(name));
	if (secondKind != nullptr && secondName != nullptr)
		WQbufferAppend(buf, "IN %s %s ", secondKind, formatIdentifier(secondName));
	WQbufferAppend(buf, "SET %s TO ", formatIdentifier(setting));
	/* these two are lists, stored in the form the command takes */
	if (strcasecmp(setting, "DateStyle") == 0 || strcasecmp(setting, "search_path") == 0)
		WQbufferAppendStr(buf, value);
	else
		appendLiteralForConnection(buf, value, conn);
	WQbufferAppendStr(buf, ";\n");
	put(buf->data);
	WQbufferDestroy(buf);
	tool_free(setting);
}

void
emitSharedSecurityLabels(WQconn *conn, const char *catalogName, Oid objectId, WQbuffer buffer, const char *kind,
						 const char *name)
{
	WQbuffer	query = WQbufferCreate();

	buildSharedLabelQuery(catalogName, objectId, query);
	WQresult   *result = runQueryOrExit(conn, query->data);

	emitSharedLabels(conn, result, buffer, kind, name);
	WQclear(result);
	WQbufferDestroy(query);
}
