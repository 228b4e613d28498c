/*
 * upgrade_info.cpp
 *	  The databases and user relations of each cluster read from its running
 *	  server, the old cluster's user tablespaces, the version subdirectory
 *	  each cluster uses inside a tablespace, and the maps that pair every
 *	  old relation file with its new counterpart by OID.
 */
#include "c.h"

#include "vq_upgrade.h"

#include "port/vq_snprintf.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace
{
/* The tablespace location column, by the examined cluster's version. */
const char *
location_column(const ClusterRecord &cluster, const char *table_alias)
{
	static char column[128];

	if (cluster.major_version / 100 < 902)
		vq_snprintf(column, sizeof(column), "%s.spclocation", table_alias);
	else
		vq_snprintf(column, sizeof(column),
					"vq_catalog.vq_tablespace_location(%s.oid) AS spclocation", table_alias);
	return column;
}

void
read_database_list(ClusterRecord &cluster)
{
	WQconn	   *conn = connect_or_exit(cluster, "template1");
	WQresult   *res = query_or_exit(conn,
									"SELECT d.oid, d.datname, %s "
									"FROM vq_catalog.vq_database d "
									" LEFT OUTER JOIN vq_catalog.vq_tablespace t "
									" ON d.dattablespace = t.oid "
									"WHERE d.datallowconn = true "
									"ORDER BY 2",
									location_column(cluster, "t"));
	int			oid_col = WQfnumber(res, "oid");
	int			name_col = WQfnumber(res, "datname");
	int			loc_col = WQfnumber(res, "spclocation");

	for (int row = 0; row < WQntuples(res); row++)
	{
		DatabaseRecord db;

		db.db_oid = static_cast<Oid>(strtoul(WQgetvalue(res, row, oid_col), nullptr, 10));
		db.db_name = WQgetvalue(res, row, name_col);
		db.db_tblspace = std::string(WQgetvalue(res, row, loc_col)).substr(0, MAXVQPATH - 1);
		cluster.dbarr.push_back(std::move(db));
	}
	WQclear(res);
	WQfinish(conn);
}

void
read_relation_list(ClusterRecord &cluster, DatabaseRecord &db)
{
	WQconn	   *conn = connect_or_exit(cluster, db.db_name.c_str());
	int			old_version = old_cluster.major_version / 100;

	WQclear(query_or_exit(conn,
						  "CREATE TEMPORARY TABLE info_rels (reloid) AS SELECT c.oid "
						  "FROM vq_catalog.vq_class c JOIN vq_catalog.vq_namespace n "
						  "	ON c.relnamespace = n.oid "
						  "LEFT OUTER JOIN vq_catalog.vq_index i "
						  "	ON c.oid = i.indexrelid "
						  "WHERE relkind IN ('r', 'm', 'i'%s) AND "
						  " i.indisvalid IS DISTINCT FROM false AND "
						  " i.indisready IS DISTINCT FROM false AND "
						  "  ((n.nspname !~ '^vq_temp_' AND "
						  "    n.nspname !~ '^vq_toast_temp_' AND "
						  "    n.nspname NOT IN ('vq_catalog', 'information_schema', "
						  "                      'binary_upgrade', 'vq_toast') AND "
						  "    c.oid >= 16384) "
						  "  OR (n.nspname = 'vq_catalog' AND "
						  "    relname IN ('vq_largeobject', 'vq_largeobject_loid_pn_index'%s) ))",
						  old_version >= 804 ? ", 'S'" : "",
						  old_version >= 900
						  ? ", 'vq_largeobject_metadata', 'vq_largeobject_metadata_oid_index'" : ""));
	WQclear(query_or_exit(conn,
						  "INSERT INTO info_rels "
						  "SELECT reltoastrelid "
						  "FROM info_rels i JOIN vq_catalog.vq_class c "
						  "\t\tON i.reloid = c.oid"));
	WQclear(query_or_exit(conn,
						  "INSERT INTO info_rels "
						  "SELECT reltoastidxid "
						  "FROM info_rels i JOIN vq_catalog.vq_class c "
						  "\t\tON i.reloid = c.oid"));

	WQresult   *res = query_or_exit(conn,
									"SELECT c.oid, n.nspname, c.relname, "
									"	c.relfilenode, c.reltablespace, %s "
									"FROM info_rels i JOIN vq_catalog.vq_class c "
									"		ON i.reloid = c.oid "
									"  JOIN vq_catalog.vq_namespace n "
									"	   ON c.relnamespace = n.oid "
									"  LEFT OUTER JOIN vq_catalog.vq_tablespace t "
									"	   ON c.reltablespace = t.oid "
									"ORDER BY 1;",
									location_column(cluster, "t"));
	int			oid_col = WQfnumber(res, "oid");
	int			nsp_col = WQfnumber(res, "nspname");
	int			rel_col = WQfnumber(res, "relname");
	int			node_col = WQfnumber(res, "relfilenode");
	int			tbs_col = WQfnumber(res, "reltablespace");
	int			loc_col = WQfnumber(res, "spclocation");

	db.rel_arr.clear();
	for (int row = 0; row < WQntuples(res); row++)
	{
		RelationRecord rel;

		rel.reloid = static_cast<Oid>(strtoul(WQgetvalue(res, row, oid_col), nullptr, 10));
		rel.nspname = WQgetvalue(res, row, nsp_col);
		rel.relname = WQgetvalue(res, row, rel_col);
		rel.relfilenode = static_cast<Oid>(strtoul(WQgetvalue(res, row, node_col), nullptr, 10));
		if (strtoul(WQgetvalue(res, row, tbs_col), nullptr, 10) == 0)
			rel.tablespace = db.db_tblspace;
		else
			rel.tablespace = std::string(WQgetvalue(res, row, loc_col)).substr(0, MAXVQPATH - 1);
		db.rel_arr.push_back(std::move(rel));
	}
	WQclear(res);
	WQfinish(conn);
}

/*
 * Where a relation's files lie: its user tablespace with the cluster's
 * version subdirectory, or the data directory with "base".
 */
void
relation_place(const RelationRecord &rel, const ClusterRecord &cluster, const std::string &data,
			   std::string *location, std::string *suffix)
{
	if (!rel.tablespace.empty())
	{
		*location = rel.tablespace;
		*suffix = cluster.tablespace_suffix;
	}
	else
	{
		*location = data;
		*suffix = "/base";
	}
}

void
fill_file_map(RelationFileMap &map, const DatabaseRecord &old_db, const DatabaseRecord &new_db,
			  const RelationRecord &old_rel, const RelationRecord &new_rel,
			  const std::string &old_data, const std::string &new_data)
{
	relation_place(old_rel, old_cluster, old_data, &map.old_tablespace, &map.old_tablespace_suffix);
	relation_place(new_rel, new_cluster, new_data, &map.new_tablespace, &map.new_tablespace_suffix);
	map.old_db_oid = old_db.db_oid;
	map.new_db_oid = new_db.db_oid;
	map.old_relfilenode = old_rel.relfilenode;
	map.new_relfilenode = new_rel.relfilenode;
	map.nspname = old_rel.nspname;
	map.relname = old_rel.relname;
}

}								/* namespace */

std::string
tablespace_suffix_of(int major_version, const std::string &major_text, uint32 catalog_version)
{
	if (major_version / 100 <= 804)
		return std::string();
	char		suffix[MAXVQPATH];

	vq_snprintf(suffix, sizeof(suffix), "/VQ_%s_%u", major_text.c_str(), catalog_version);
	return suffix;
}

void
free_databases_and_relations(ClusterRecord &cluster)
{
	cluster.dbarr.clear();
}

void
read_databases_and_relations(ClusterRecord &cluster)
{
	free_databases_and_relations(cluster);
	read_database_list(cluster);
	for (DatabaseRecord &db : cluster.dbarr)
		read_relation_list(cluster, db);

	log_message(VQ_VERBOSE, "\n%s databases:\n", cluster_name(cluster));
	if (!user_opts.verbose)
		return;
	for (const DatabaseRecord &db : cluster.dbarr)
	{
		log_message(VQ_VERBOSE, "Database: %s\n", db.db_name.c_str());
		for (const RelationRecord &rel : db.rel_arr)
			log_message(VQ_VERBOSE, "relname: %s.%s: reloid: %u reltblspace: %s\n",
						rel.nspname.c_str(), rel.relname.c_str(), rel.reloid, rel.tablespace.c_str());
		log_message(VQ_VERBOSE, "\n\n");
	}
}

void
init_tablespaces()
{
	WQconn	   *conn = connect_or_exit(old_cluster, "template1");
	WQresult   *res = query_or_exit(conn,
									"SELECT	%s "
									"FROM	vq_catalog.vq_tablespace "
									"WHERE	spcname != 'vq_default' AND "
									"		spcname != 'vq_global'",
									old_cluster.major_version / 100 < 902 ? "spclocation"
									: "vq_catalog.vq_tablespace_location(oid) AS spclocation");

	os_info.old_tablespaces.clear();
	for (int row = 0; row < WQntuples(res); row++)
	{
		std::string location = WQgetvalue(res, row, 0);
		struct stat st;

		if (stat(location.c_str(), &st) != 0)
		{
			if (errno == ENOENT)
				log_fatal(_("tablespace directory \"%s\" does not exist\n"), location.c_str());
			log_fatal(_("cannot stat() tablespace directory \"%s\": %s\n"), location.c_str(),
					  strerror(errno));
		}
		if (!S_ISDIR(st.st_mode))
			log_fatal(_("tablespace path \"%s\" is not a directory\n"), location.c_str());
		os_info.old_tablespaces.push_back(location);
	}
	WQclear(res);
	WQfinish(conn);

	old_cluster.tablespace_suffix = tablespace_suffix_of(old_cluster.major_version,
														 old_cluster.major_version_str,
														 old_cluster.controldata.cat_ver);
	new_cluster.tablespace_suffix = tablespace_suffix_of(new_cluster.major_version,
														 new_cluster.major_version_str,
														 new_cluster.controldata.cat_ver);
	if (!os_info.old_tablespaces.empty() &&
		old_cluster.tablespace_suffix == new_cluster.tablespace_suffix)
		log_fatal(_("Cannot upgrade to/from the same system catalog version when\n"
					"using tablespaces.\n"));
}

std::vector<RelationFileMap>
build_file_maps(const DatabaseRecord &old_db, const DatabaseRecord &new_db,
				const std::string &old_data, const std::string &new_data)
{
	std::vector<RelationFileMap> maps;

	if (old_db.rel_arr.size() > new_db.rel_arr.size())
		log_fatal(_("old and new databases \"%s\" have a mismatched number of relations\n"),
				  old_db.db_name.c_str());

	size_t		old_pos = 0;

	for (const RelationRecord &new_rel : new_db.rel_arr)
	{
		if (old_pos >= old_db.rel_arr.size())
		{
			if (new_rel.nspname == "vq_toast")
				continue;
			log_fatal(_("Extra non-TOAST relation found in database \"%s\": new OID %d\n"),
					  old_db.db_name.c_str(), static_cast<int>(new_rel.reloid));
		}
		const RelationRecord &old_rel = old_db.rel_arr[old_pos];

		if (old_rel.reloid != new_rel.reloid)
		{
			if (new_rel.nspname == "vq_toast")
				continue;
			log_fatal(_("Mismatch of relation OID in database \"%s\": old OID %d, new OID %d\n"),
					  old_db.db_name.c_str(), static_cast<int>(old_rel.reloid),
					  static_cast<int>(new_rel.reloid));
		}
		bool		compare_names = !(old_cluster.major_version / 100 < 900 &&
									  old_rel.nspname == "vq_toast");

		if (old_rel.nspname != new_rel.nspname ||
			(compare_names && old_rel.relname != new_rel.relname))
			log_fatal(_("Mismatch of relation names in database \"%s\": old name \"%s.%s\", new name \"%s.%s\"\n"),
					  old_db.db_name.c_str(), old_rel.nspname.c_str(), old_rel.relname.c_str(),
					  new_rel.nspname.c_str(), new_rel.relname.c_str());
		maps.emplace_back();
		fill_file_map(maps.back(), old_db, new_db, old_rel, new_rel, old_data, new_data);
		old_pos++;
	}
	if (old_pos < old_db.rel_arr.size())
		log_fatal(_("old and new databases \"%s\" have a mismatched number of relations\n"),
				  old_db.db_name.c_str());
	return maps;
}

void
print_file_maps(const std::vector<RelationFileMap> &maps, const char *dbname)
{
	if (!user_opts.verbose)
		return;
	log_message(VQ_VERBOSE, "mappings for database \"%s\":\n", dbname);
	for (const RelationFileMap &m : maps)
		log_message(VQ_VERBOSE, "%s.%s: %u to %u\n", m.nspname.c_str(), m.relname.c_str(),
					m.old_relfilenode, m.new_relfilenode);
	log_message(VQ_VERBOSE, "\n\n");
}
