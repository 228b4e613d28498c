/*
 * describe_roles.cpp
 *	  Who may do what: roles (\du, \dg), per-database role settings
 *	  (\drds), databases (\l and -l), table privileges (\dp, \z) and
 *	  default privileges (\ddp).
 *
 * The role listing computes its Attributes column here from the role's
 * flags, so it builds its table cell by cell; the others print the query
 * result as it comes.
 */
#include "c.h"

#include "describe.h"

#include "common.h"
#include "print.h"
#include "settings.h"

#include "common/fe_memutils.h"

#include <cstdlib>
#include <cstring>
#include <string>

static int
server_version(void)
{
	return terminal_settings.server_version;
}

/* The Attributes cell of one row of the role query. */
static std::string
role_attributes(const WQresult *result, int row, int replication_column)
{
	std::string text;
	auto		flag = [&](int column) { return strcmp(WQgetvalue(result, row, column), "t") == 0; };
	auto		add = [&](const char *word) {
		if (!text.empty())
			text += ", ";
		text += word;
	};

	if (flag(1))
		add("Superuser");
	if (!flag(2))
		add("No inheritance");
	if (flag(3))
		add("Create role");
	if (flag(4))
		add("Create DB");
	if (!flag(5))
		add("Cannot login");
	if (replication_column >= 0 && flag(replication_column))
		add("Replication");

	int			limit = atoi(WQgetvalue(result, row, 6));

	if (limit >= 0)
	{
		if (!text.empty())
			text += "\n";
		if (limit == 0)
			text += "No connections";
		else
		{
			char	   *count = describe_printf(limit == 1 ? "%d connection" : "%d connections", limit);

			text += count;
			tool_free(count);
		}
	}
	const char *valid_until = WQgetvalue(result, row, 7);

	if (valid_until[0])
	{
		if (!text.empty())
			text += "\n";
		text += "Password valid until ";
		text += valid_until;
	}
	return text;
}

bool
show_roles(const char *pattern, bool verbose)
{
	int			version = server_version();
	bool		with_description = verbose && version >= 80200;
	WQbufferRecord buf;

	WQbufferInit(&buf);
	if (version >= 80100)
	{
		WQbufferAppendStr(&buf,
						  "SELECT r.rolname, r.rolsuper, r.rolinherit,\n"
						  "  r.rolcreaterole, r.rolcreatedb, r.rolcanlogin,\n"
						  "  r.rolconnlimit, r.rolvaliduntil,\n"
						  "  ARRAY(SELECT b.rolname\n"
						  "        FROM vq_catalog.vq_auth_members m\n"
						  "        JOIN vq_catalog.vq_roles b ON (m.roleid = b.oid)\n"
						  "        WHERE m.member = r.oid) as memberof");
		if (with_description)
			WQbufferAppendStr(&buf, "\n, vq_catalog.shobj_description(r.oid, 'vq_authid') AS description");
		if (version >= 90100)
			WQbufferAppendStr(&buf, "\n, r.rolreplication");
		WQbufferAppendStr(&buf, "\nFROM vq_catalog.vq_roles r\n");
		describe_pattern(&buf, pattern, false, false, nullptr, "r.rolname", nullptr, nullptr);
	}
	else
	{
		WQbufferAppendStr(&buf,
						  "SELECT u.usename AS rolname,\n"
						  "  u.usesuper AS rolsuper,\n"
						  "  true AS rolinherit, false AS rolcreaterole,\n"
						  "  u.usecreatedb AS rolcreatedb, true AS rolcanlogin,\n"
						  "  -1 AS rolconnlimit,\n"
						  "  u.valuntil as rolvaliduntil,\n"
						  "  ARRAY(SELECT g.groname FROM vq_catalog.vq_group g WHERE u.usesysid = ANY(g.grolist)) as memberof"
						  "\nFROM vq_catalog.vq_user u\n");
		describe_pattern(&buf, pattern, false, false, nullptr, "u.usename", nullptr, nullptr);
	}
	WQbufferAppendStr(&buf, "ORDER BY 1;");

	WQresult   *result = describe_run(&buf);

	if (!result)
		return false;
	int			rows = WQntuples(result);
	int			replication_column = version >= 90100 ? (with_description ? 10 : 9) : -1;
	PrintTableOptions options = terminal_settings.print_options.table;
	PrintTableData table;

	options.footer = false;
	table_begin(&table, &options, "List of roles", with_description ? 4 : 3, rows);
	table_add_header(&table, const_cast<char *>("Role name"), true, 'l');
	table_add_header(&table, const_cast<char *>("Attributes"), true, 'l');
	table_add_header(&table, const_cast<char *>("Member of"), true, 'l');
	if (with_description)
		table_add_header(&table, const_cast<char *>("Description"), true, 'l');
	for (int i = 0; i < rows && WQnfields(result) > 8; i++)
	{
		table_add_cell(&table, WQgetvalue(result, i, 0), false, false);
		table_add_cell(&table, pstrdup(role_attributes(result, i, replication_column).c_str()), false, true);
		table_add_cell(&table, WQgetvalue(result, i, 8), false, false);
		if (with_description)
			table_add_cell(&table, WQgetvalue(result, i, 9), false, false);
	}
	table_print(&table, terminal_settings.query_output, terminal_settings.log_file);
	table_release(&table);
	WQclear(result);
	return true;
}

bool
show_role_settings(const char *role_pattern, const char *database_pattern)
{
	if (server_version() < 90000)
	{
		fputs("No per-database role settings support in this server version.\n", terminal_settings.query_output);
		return false;
	}
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT rolname AS \"%s\", datname AS \"%s\",\n"
				   "vq_catalog.array_to_string(setconfig, E'\\n') AS \"%s\"\n"
				   "FROM vq_db_role_setting AS s\n"
				   "LEFT JOIN vq_database ON vq_database.oid = setdatabase\n"
				   "LEFT JOIN vq_roles ON vq_roles.oid = setrole\n",
				   "Role", "Database", "Settings");
	bool		where = describe_pattern(&buf, role_pattern, false, false, nullptr, "vq_roles.rolname", nullptr,
										 nullptr);

	if (role_pattern)
		describe_pattern(&buf, database_pattern, where, false, nullptr, "vq_database.datname", nullptr, nullptr);
	WQbufferAppendStr(&buf, "ORDER BY 1, 2;");

	WQresult   *result = describe_run(&buf);

	if (!result)
		return false;
	if (WQntuples(result) == 0 && !terminal_settings.quiet)
	{
		fputs(role_pattern ? "No matching settings found.\n" : "No settings found.\n", terminal_settings.query_output);
		WQclear(result);
		return true;
	}
	return describe_print(result, "List of settings", nullptr);
}

bool
show_databases(const char *pattern, bool verbose)
{
	int			version = server_version();
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT d.datname as \"%s\",\n"
				   "       vq_catalog.vq_get_userbyid(d.datdba) as \"%s\",\n"
				   "       vq_catalog.vq_encoding_to_char(d.encoding) as \"%s\",\n",
				   "Name", "Owner", "Encoding");
	if (version >= 80400)
		WQbufferAppend(&buf,
					   "       d.datcollate as \"%s\",\n"
					   "       d.datctype as \"%s\",\n",
					   "Collate", "Ctype");
	WQbufferAppendStr(&buf, "       ");
	describe_acl_column(&buf, "d.datacl");
	if (verbose && version >= 80200)
		WQbufferAppend(&buf,
					   ",\n       CASE WHEN vq_catalog.has_database_privilege(d.datname, 'CONNECT')\n"
					   "            THEN vq_catalog.vq_size_pretty(vq_catalog.vq_database_size(d.datname))\n"
					   "            ELSE 'No Access'\n"
					   "       END as \"%s\"",
					   "Size");
	if (verbose && version >= 80000)
		WQbufferAppend(&buf, ",\n       t.spcname as \"%s\"", "Tablespace");
	if (verbose && version >= 80200)
		WQbufferAppend(&buf, ",\n       vq_catalog.shobj_description(d.oid, 'vq_database') as \"%s\"", "Description");
	WQbufferAppendStr(&buf, "\nFROM vq_catalog.vq_database d\n");
	if (verbose && version >= 80000)
		WQbufferAppendStr(&buf, "  JOIN vq_catalog.vq_tablespace t on d.dattablespace = t.oid\n");
	if (pattern)
		describe_pattern(&buf, pattern, false, false, nullptr, "d.datname", nullptr, nullptr);
	WQbufferAppendStr(&buf, "ORDER BY 1;");
	return describe_print(describe_run(&buf), "List of databases", nullptr);
}

bool
show_privileges(const char *pattern)
{
	static const bool translated[] = {false, false, true, false, false};
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT n.nspname as \"%s\",\n"
				   "  c.relname as \"%s\",\n"
				   "  CASE c.relkind WHEN 'r' THEN '%s' WHEN 'v' THEN '%s' WHEN 'm' THEN '%s' WHEN 'S' THEN '%s' "
				   "WHEN 'f' THEN '%s' END as \"%s\",\n  ",
				   "Schema", "Name", "table", "view", "materialized view", "sequence", "foreign table", "Type");
	describe_acl_column(&buf, "c.relacl");
	if (server_version() >= 80400)
		WQbufferAppend(&buf,
					   ",\n  vq_catalog.array_to_string(ARRAY(\n"
					   "    SELECT attname || E':\\n  ' || vq_catalog.array_to_string(attacl, E'\\n  ')\n"
					   "    FROM vq_catalog.vq_attribute a\n"
					   "    WHERE attrelid = c.oid AND NOT attisdropped AND attacl IS NOT NULL\n"
					   "  ), E'\\n') AS \"%s\"",
					   "Column access privileges");
	WQbufferAppendStr(&buf,
					  "\nFROM vq_catalog.vq_class c\n"
					  "     LEFT JOIN vq_catalog.vq_namespace n ON n.oid = c.relnamespace\n"
					  "WHERE c.relkind IN ('r', 'v', 'm', 'S', 'f')\n");
	describe_pattern(&buf, pattern, true, false, "n.nspname", "c.relname", nullptr,
					 "n.nspname !~ '^vq_' AND vq_catalog.vq_table_is_visible(c.oid)");
	WQbufferAppendStr(&buf, "ORDER BY 1, 2;");
	return describe_print(describe_run(&buf), "Access privileges", translated);
}

bool
show_default_privileges(const char *pattern)
{
	static const bool translated[] = {false, false, true, false};
	int			version = server_version();

	if (version < 90000)
		return describe_refuse("altering default privileges");
	WQbufferRecord buf;

	WQbufferInit(&buf);
	WQbufferAppend(&buf,
				   "SELECT vq_catalog.vq_get_userbyid(d.defaclrole) AS \"%s\",\n"
				   "  n.nspname AS \"%s\",\n"
				   "  CASE d.defaclobjtype WHEN 'r' THEN '%s' WHEN 'S' THEN '%s' WHEN 'f' THEN '%s' WHEN 'T' THEN '%s' "
				   "END AS \"%s\",\n  ",
				   "Owner", "Schema", "table", "sequence", "function", "type", "Type");
	describe_acl_column(&buf, "d.defaclacl");
	WQbufferAppendStr(&buf,
					  "\nFROM vq_catalog.vq_default_acl d\n"
					  "     LEFT JOIN vq_catalog.vq_namespace n ON n.oid = d.defaclnamespace\n");
	describe_pattern(&buf, pattern, false, false, nullptr, "n.nspname", "vq_catalog.vq_get_userbyid(d.defaclrole)",
					 nullptr);
	WQbufferAppendStr(&buf, "ORDER BY 1, 2, 3;");
	return describe_print(describe_run(&buf), "Default access privileges", translated);
}
