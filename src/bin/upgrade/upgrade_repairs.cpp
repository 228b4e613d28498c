/*
 * upgrade_repairs.cpp
 *	  The repair handlers for data of 8.3 and 8.4 clusters whose format
 *	  changed but which the upgrade can mend afterwards: tsvector columns,
 *	  hash, GIN and bpchar_pattern_ops indexes, large-object permissions.
 *	  In check mode they look and warn; in real mode, on the new cluster,
 *	  they also write a script for the administrator and mark indexes
 *	  invalid.
 */
#include "c.h"

#include "vq_upgrade.h"

#include "port/vq_snprintf.h"

#include <cerrno>
#include <cstring>

namespace
{
constexpr const char *kUserSchemaCondition =
	"n.nspname !~ '^vq_temp_' AND n.nspname !~ '^vq_toast_temp_' AND "
	"n.nspname NOT IN ('vq_catalog', 'information_schema')";

/* Indexes on tables with a tsvector column are rebuilt with those tables. */
constexpr const char *kNotOnTsvectorTable =
	"NOT i.indrelid IN (SELECT DISTINCT c.oid FROM vq_catalog.vq_class c, "
	"vq_catalog.vq_namespace n, vq_catalog.vq_attribute a "
	"WHERE c.relkind = 'r' AND c.oid = a.attrelid AND NOT a.attisdropped AND "
	"a.atttypid = 'vq_catalog.tsvector'::vq_catalog.regtype AND c.relnamespace = n.oid AND "
	"n.nspname !~ '^vq_' AND n.nspname != 'information_schema')";

FILE *
open_repair_file(FILE *script, const char *name)
{
	if (script == nullptr && (script = fopen(name, "w")) == nullptr)
		log_fatal(_("could not open file \"%s\": %s\n"), name, strerror(errno));
	return script;
}

void
finish_handler(FILE *script, bool found, const char *check_warning, const char *real_warning,
			   const char *file, bool check_mode)
{
	if (script != nullptr)
		fclose(script);
	if (!found)
	{
		step_ok();
		return;
	}
	log_line(VQ_WARNING, "warning");
	if (check_mode)
		log_message(VQ_WARNING, "%s", _(check_warning));
	else
		log_message(VQ_WARNING, _(real_warning), file);
}

struct IndexRepair
{
	const char *step;
	const char *file;
	const char *index_condition;	/* on vq_index i, vq_class c, vq_namespace n, vq_am a */
	const char *invalidate;		/* the update that marks them invalid */
	const char *check_warning;
	const char *real_warning;
};

void
handle_index_repair(ClusterRecord &cluster, bool check_mode, const IndexRepair &repair)
{
	begin_step("%s", repair.step);
	FILE	   *script = nullptr;
	bool		found = false;

	for (const DatabaseRecord &db : cluster.dbarr)
	{
		WQconn	   *conn = connect_or_exit(cluster, db.db_name.c_str());
		WQresult   *res = query_or_exit(conn,
										"SELECT n.nspname, c.relname "
										"FROM vq_catalog.vq_class c, vq_catalog.vq_index i, "
										"vq_catalog.vq_am a, vq_catalog.vq_namespace n "
										"WHERE i.indexrelid = c.oid AND c.relam = a.oid AND "
										"c.relnamespace = n.oid AND %s AND %s",
										repair.index_condition, kNotOnTsvectorTable);
		bool		db_used = false;

		for (int row = 0; row < WQntuples(res); row++)
		{
			found = true;
			if (check_mode)
				continue;
			script = open_repair_file(script, repair.file);
			if (!db_used)
			{
				vq_fprintf(script, "\\connect %s\n", quote_sql_identifier(db.db_name).c_str());
				db_used = true;
			}
			vq_fprintf(script, "REINDEX INDEX %s.%s;\n",
					   quote_sql_identifier(WQgetvalue(res, row, 0)).c_str(),
					   quote_sql_identifier(WQgetvalue(res, row, 1)).c_str());
		}
		WQclear(res);
		if (!check_mode && found)
			WQclear(query_or_exit(conn, "%s", repair.invalidate));
		WQfinish(conn);
	}
	finish_handler(script, found, repair.check_warning, repair.real_warning, repair.file, check_mode);
}

}								/* namespace */

void
handle_tsvector_columns(ClusterRecord &cluster, bool check_mode)
{
	const char *output = "rebuild_tsvector_tables.sql";
	FILE	   *script = nullptr;
	bool		found = false;

	begin_step("Checking for tsvector user columns");
	for (const DatabaseRecord &db : cluster.dbarr)
	{
		WQconn	   *conn = connect_or_exit(cluster, db.db_name.c_str());
		WQresult   *res = query_or_exit(conn,
										"SELECT n.nspname, c.relname, a.attname "
										"FROM vq_catalog.vq_class c, vq_catalog.vq_namespace n, "
										"vq_catalog.vq_attribute a "
										"WHERE c.relkind = 'r' AND c.oid = a.attrelid AND NOT a.attisdropped AND "
										"a.atttypid = 'vq_catalog.tsvector'::vq_catalog.regtype AND "
										"c.relnamespace = n.oid AND %s", kUserSchemaCondition);
		std::string last_schema;
		std::string last_table;
		bool		db_used = false;

		for (int row = 0; row < WQntuples(res); row++)
		{
			found = true;
			if (check_mode)
				continue;
			script = open_repair_file(script, output);
			if (!db_used)
			{
				vq_fprintf(script, "\\connect %s\n\n", quote_sql_identifier(db.db_name).c_str());
				db_used = true;
			}
			std::string schema = WQgetvalue(res, row, 0);
			std::string table = WQgetvalue(res, row, 1);
			std::string column = quote_sql_identifier(WQgetvalue(res, row, 2));

			if (row > 0 && schema == last_schema && table == last_table)
				vq_fprintf(script, ",\n");
			else
			{
				if (row > 0)
					vq_fprintf(script, ";\n\n");
				vq_fprintf(script, "ALTER TABLE %s.%s\n", quote_sql_identifier(schema).c_str(),
						   quote_sql_identifier(table).c_str());
			}
			vq_fprintf(script, "ALTER COLUMN %s TYPE vq_catalog.tsvector USING %s::vq_catalog.text::vq_catalog.tsvector",
					   column.c_str(), column.c_str());
			last_schema = schema;
			last_table = table;
		}
		if (db_used)
			vq_fprintf(script, ";\n\n");
		WQclear(res);
		WQfinish(conn);
	}
	finish_handler(script, found,
				   "\nYour installation contains tsvector columns.  The tsvector internal\n"
				   "storage format changed between your old and new clusters so the tables\n"
				   "must be rebuilt.  After upgrading, you will be given instructions.\n\n",
				   "\nYour installation contains tsvector columns.  The tsvector internal\n"
				   "storage format changed between your old and new clusters so the tables\n"
				   "must be rebuilt.  The file:\n    %s\n"
				   "when executed by vqterm by the database superuser will rebuild all tables\n"
				   "with tsvector columns.\n\n",
				   output, check_mode);
}

void
handle_hash_gin_indexes(ClusterRecord &cluster, bool check_mode)
{
	static const IndexRepair repair = {
		"Checking for hash and GIN indexes", "reindex_hash_and_gin.sql",
		"a.amname IN ('hash', 'gin')",
		"UPDATE vq_catalog.vq_index i SET indisvalid = false FROM vq_catalog.vq_class c, vq_catalog.vq_am a "
		"WHERE i.indexrelid = c.oid AND c.relam = a.oid AND a.amname IN ('hash', 'gin')",
		"\nYour installation contains hash and/or GIN indexes.  These indexes have\n"
		"different internal formats between your old and new clusters, so they\n"
		"must be reindexed with the REINDEX command.  After upgrading, you will\n"
		"be given REINDEX instructions.\n\n",
		"\nYour installation contains hash and/or GIN indexes.  These indexes have\n"
		"different internal formats between your old and new clusters, so they\n"
		"must be reindexed with the REINDEX command.  The file:\n    %s\n"
		"when executed by vqterm by the database superuser will recreate all invalid\n"
		"indexes; until then, none of these indexes will be used.\n\n"
	};

	handle_index_repair(cluster, check_mode, repair);
}

void
handle_bpchar_ops_indexes(ClusterRecord &cluster, bool check_mode)
{
	static const IndexRepair repair = {
		"Checking for bpchar_pattern_ops indexes", "reindex_bpchar_ops.sql",
		"a.amname NOT IN ('hash', 'gin') AND EXISTS (SELECT 1 FROM vq_catalog.vq_opclass o "
		"WHERE o.oid = ANY (i.indclass) AND o.opcname = 'bpchar_pattern_ops')",
		"UPDATE vq_catalog.vq_index i SET indisvalid = false FROM vq_catalog.vq_class c, vq_catalog.vq_am a "
		"WHERE i.indexrelid = c.oid AND c.relam = a.oid AND a.amname NOT IN ('hash', 'gin') AND "
		"EXISTS (SELECT 1 FROM vq_catalog.vq_opclass o WHERE o.oid = ANY (i.indclass) AND "
		"o.opcname = 'bpchar_pattern_ops')",
		"\nYour installation contains indexes using \"bpchar_pattern_ops\".  These\n"
		"indexes have different internal formats between your old and new clusters\n"
		"so they must be reindexed with the REINDEX command.  After upgrading, you\n"
		"will be given REINDEX instructions.\n\n",
		"\nYour installation contains indexes using \"bpchar_pattern_ops\".  These\n"
		"indexes have different internal formats between your old and new clusters\n"
		"so they must be reindexed with the REINDEX command.  The file:\n    %s\n"
		"when executed by vqterm by the database superuser will recreate all invalid\n"
		"indexes; until then, none of these indexes will be used.\n\n"
	};

	handle_index_repair(cluster, check_mode, repair);
}

void
handle_large_objects(ClusterRecord &cluster, bool check_mode)
{
	const char *output = "vq_largeobject.sql";
	FILE	   *script = nullptr;
	bool		found = false;

	begin_step("Checking for large objects");
	for (const DatabaseRecord &db : cluster.dbarr)
	{
		WQconn	   *conn = connect_or_exit(cluster, db.db_name.c_str());
		WQresult   *res = query_or_exit(conn, "SELECT count(*) FROM vq_catalog.vq_largeobject ");

		if (WQntuples(res) == 1 && strcmp(WQgetvalue(res, 0, 0), "0") != 0)
		{
			found = true;
			if (!check_mode)
			{
				script = open_repair_file(script, output);
				vq_fprintf(script, "\\connect %s\n", quote_sql_identifier(db.db_name).c_str());
				vq_fprintf(script, "SELECT vq_catalog.lo_create(t.loid)\n"
						   "FROM (SELECT DISTINCT loid FROM vq_catalog.vq_largeobject) AS t;\n");
			}
		}
		WQclear(res);
		WQfinish(conn);
	}
	finish_handler(script, found,
				   "\nYour installation contains large objects.  The new database has an\n"
				   "additional large object permission table.  After upgrading, you will be\n"
				   "given a command to populate the vq_largeobject permission table with\n"
				   "default permissions.\n\n",
				   "\nYour installation contains large objects.  The new database has an\n"
				   "additional large object permission table, so default permissions must be\n"
				   "defined for all large objects.  The file\n    %s\n"
				   "when executed by vqterm by the database superuser will set the default\n"
				   "permissions.\n\n",
				   output, check_mode);
}
