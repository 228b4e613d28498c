/*
 * first_cluster_test.cpp
 *	  The run's cluster started as a stand-alone server on template1: every
 *	  row of the bootstrap script reads back equal from its catalog, with
 *	  the row counts the creation of catalogs, indexes and TOAST tables
 *	  adds and the access lists the initial privileges give the catalogs
 *	  and schemas; every catalog index passes the tree check with one entry per
 *	  row, and every catalog with OIDs has its OID index; each TOAST table
 *	  the script declares exists with its index; the
 *	  start writes both relation-cache init files.
 */
#include "cluster_test_support.h"
#include "vq_test.h"
#include "vq_test_btree_check.h"
#include "vq_test_catalog.h"
#include "vq_test_acl.h"
#include "vq_test_child.h"
#include "vq_test_datadir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "nodes/nodes.h"
#include "nodes/vq_list.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_namespace.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "common/relpath.h"
#include "fmgr.h"
#include "storage/ipc.h"
#include "storage/lock.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/datum.h"
#include "utils/elog.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"
#include "utils/relcache.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

/* Every row of the relation the snapshot sees, copied, in the order of the heap. */
std::vector<HeapTuple>
all_rows(Relation rel, Snapshot snapshot)
{
	std::vector<HeapTuple> rows;
	HeapScanDescriptor scan = heap_beginscan(rel, snapshot, 0, nullptr);
	HeapTuple	tup;

	while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr)
		rows.push_back(heap_copytuple(tup));
	heap_endscan(scan);
	return rows;
}

/* The name of a type, "" when there is no such type. */
std::string
type_name(Oid type)
{
	HeapTuple	tup = SearchSysCache(TypeByOid, ObjectIdGetDatum(type));

	if (tup == nullptr)
		return "";

	/* The name is the row's first column. */
	std::string out = reinterpret_cast<const char *>(tup->t_data) + tup->t_data->t_hoff;

	ReleaseSysCache(tup);
	return out;
}

/*
 * The script's text of one column converted by the column type's input
 * routine; problem set on failure.  A node tree, which has no input routine,
 * is stored as its text, as bootstrap mode stores it.
 */
std::optional<Datum>
input_value(const AttributeRecord *att, const std::string &text, std::string *problem)
{
	Oid			input;
	Oid			ioparam;
	std::optional<Datum> out;
	MemoryContext mine = CurrentMemoryContext;

	VQ_TRY();
	{
		if (att->atttypid == type_oid::vq_node_tree)
			out = PointerGetDatum(cstring_to_text(text.c_str()));
		else
		{
			getTypeInputInfo(att->atttypid, &input, &ioparam);
			out = OidInputFunctionCall(input, const_cast<char *>(text.c_str()), ioparam, att->atttypmod);
		}
	}
	VQ_CATCH();
	{
		SwitchToMemoryContext(mine);

		ErrorData  *e = CopyErrorData();

		FlushErrorState();
		*problem = e->message;
	}
	VQ_END_TRY();
	return out;
}

/*
 * The rows the creation of catalogs, indexes and TOAST tables adds to the
 * catalog, besides the script's own rows: a class row per relation, a row
 * type per catalog written with its catalog rows and per TOAST table, the
 * columns of each (with the system columns) and of each index, an index
 * row per index.
 */
size_t
rows_added_by_creation(const VqScript &script, const std::string &catalog)
{
	size_t		made = 0;			/* catalogs created with their catalog rows */
	size_t		columns = 0;
	size_t		indexColumns = 0;

	for (const VqScriptCatalog &c : script.catalogs)
		if (!c.bootstrap)
		{
			made++;
			columns += c.columns.size() + 6 + (c.withOids ? 1 : 0);
		}
	for (const VqScriptIndex &x : script.indexes)
		indexColumns += static_cast<size_t>(x.nkeys);

	const size_t toasts = script.toasts.size();

	if (catalog == "vq_class")
		return made + script.indexes.size() + 2 * toasts;
	if (catalog == "vq_type")
		return made + toasts;
	/* A TOAST table: chunk_id, chunk_seq, chunk_data and six system columns; its index: two keys. */
	if (catalog == "vq_attribute")
		return columns + indexColumns + toasts * (3 + 6) + toasts * 2;
	if (catalog == "vq_index")
		return script.indexes.size() + toasts;
	return 0;
}

/*
 * The class-row columns that building the indexes (the table's size and
 * that it has indexes) and making the TOAST tables change after the
 * script's row was written; they are checked against the declarations.
 * The single-user runs' VACUUM FREEZE moves the frozen-transaction limits
 * (relfrozenxid, datfrozenxid) past the transactions that made the
 * system views.
 */
const std::set<std::string> kClassColumnsSetLater = {"relpages", "reltuples", "relallvisible", "relhasindex",
													 "reltoastrelid", "relfrozenxid"};

/*
 * The access lists that vq_mkcluster's initial privileges give, which the
 * bootstrap rows leave null: PUBLIC reads every catalog but those holding
 * secrets or sampled data, looks up names in vq_catalog and creates in
 * public; the superuser keeps the owner's rights.  vq_toast stays null.
 */
const std::set<std::string> kPrivateCatalogs = {"vq_authid", "vq_user_mapping", "vq_statistic", "vq_largeobject"};
constexpr PrivilegeMask kTableOwnerRights =
	ACL_INSERT | ACL_SELECT | ACL_UPDATE | ACL_DELETE | ACL_TRUNCATE | ACL_REFERENCES | ACL_TRIGGER;

std::vector<VqTestAclItem>
initial_catalog_acl(const std::string &catalog)
{
	const Oid	super = role_oid::bootstrap_superuser;

	if (kPrivateCatalogs.count(catalog) != 0)
		return std::vector<VqTestAclItem>{{super, super, kTableOwnerRights}};
	return std::vector<VqTestAclItem>{{super, super, kTableOwnerRights}, {0, super, ACL_SELECT}};
}

std::optional<std::vector<VqTestAclItem>>
initial_schema_acl(const std::string &schema)
{
	const Oid	super = role_oid::bootstrap_superuser;
	const VqTestAclItem owner = {super, super, ACL_USAGE | ACL_CREATE};

	if (schema == "vq_catalog")
		return std::vector<VqTestAclItem>{owner, {0, super, ACL_USAGE}};
	if (schema == "public")
		return std::vector<VqTestAclItem>{owner, {0, super, ACL_USAGE | ACL_CREATE}};
	return std::nullopt;
}

/* The text of an access-list value of the column ("null" for none), by the column type's output routine. */
std::string
acl_text(const AttributeRecord *att, std::optional<Datum> value)
{
	if (!value.has_value())
		return "null";

	Oid			output;
	bool		isvarlena;

	getTypeOutputInfo(att->atttypid, &output, &isvarlena);
	return OidOutputFunctionCall(output, *value);
}

/*
 * One problem unless the stored access list of the row's column is the
 * one the initial privileges give.
 */
void
check_initial_acl(const std::string &where, const AttributeRecord *att, HeapTuple stored, TupleDesc desc,
				  const std::optional<std::vector<VqTestAclItem>> &want)
{
	bool		isnull;
	const Datum value = heap_getattr(stored, att->attnum, desc, &isnull);
	const std::string got = acl_text(att, isnull ? std::nullopt : std::optional<Datum>(value));
	const std::string expected =
		acl_text(att, want.has_value() ? std::optional<Datum>(PointerGetDatum(vq_test_acl(*want))) : std::nullopt);

	if (got != expected)
		vq_cluster_problem(where + " column " + att->attname + ": stored " + got + ", initial privileges give " +
						   expected);
}

/* A column of a catalog row read through its catalog's descriptor. */
Datum
catalog_column(Relation catalog, HeapTuple tup, const char *name)
{
	bool		isnull;

	return vq_column(tup, RelationGetDescr(catalog), name, &isnull);
}

/*
 * The rows of what vq_mkcluster's single-user runs made besides the
 * script: the system views (class rows, row types, columns, rules and the
 * dependencies of all of them), PL/vqSQL (its template row, its language
 * row, its three handlers and the language's dependencies on them),
 * template0 and the database "vortaq".
 */
size_t
rows_of_single_user_objects(Relation rel, const std::vector<HeapTuple> &rows)
{
	const Oid	catalog = RelationGetRelid(rel);

	if (catalog == relation_oid::vq_database)
		return 2;
	if (catalog == relation_oid::vq_pltemplate)
		return 1;

	std::set<Oid> made;			/* views, their row types and their rules; the language and its handlers */
	Relation	languages = heap_open(relation_oid::vq_language, AccessShareLock);

	for (HeapTuple tup : all_rows(languages, GetTransactionSnapshot()))
	{
		const Datum name = catalog_column(languages, tup, "lanname");

		if (strcmp(NameStr(*reinterpret_cast<const NameData *>(DatumGetPointer(name))), "plvqsql") != 0)
			continue;
		made.insert(HeapTupleGetOid(tup));
		for (const char *handler : {"lanplcallfoid", "laninline", "lanvalidator"})
			made.insert(DatumGetObjectId(catalog_column(languages, tup, handler)));
	}
	relation_close(languages, AccessShareLock);

	for (Oid source : {relation_oid::vq_class, relation_oid::vq_type, relation_oid::vq_rewrite})
	{
		Relation	r = heap_open(source, AccessShareLock);

		for (HeapTuple tup : all_rows(r, GetTransactionSnapshot()))
		{
			const bool	isView = source == relation_oid::vq_class &&
				DatumGetChar(catalog_column(r, tup, "relkind")) == 'v';
			const bool	isViewType = source == relation_oid::vq_type &&
				made.count(DatumGetObjectId(catalog_column(r, tup, "typrelid"))) != 0;

			if (isView || isViewType || source == relation_oid::vq_rewrite)
				made.insert(HeapTupleGetOid(tup));
		}
		relation_close(r, AccessShareLock);
	}

	const char *owner = catalog == relation_oid::vq_attribute ? "attrelid"
		: catalog == relation_oid::vq_depend ? "objid" : nullptr;

	if (owner == nullptr && !RelationGetDescr(rel)->tdhasoid)
		return 0;

	size_t		n = 0;

	for (HeapTuple tup : rows)
	{
		const Oid	id = owner == nullptr ? HeapTupleGetOid(tup) : DatumGetObjectId(catalog_column(rel, tup, owner));

		if (made.count(id) != 0)
			n++;
	}
	return n;
}

/* Compares the catalog's description and stored rows with what the script says. */
void
check_catalog(const VqScript &script, const VqScriptCatalog &cat)
{
	Relation	rel = heap_open(cat.oid, AccessShareLock);
	TupleDesc	desc = RelationGetDescr(rel);
	const std::string where = cat.name + " (" + std::to_string(cat.oid) + ")";

	if (RelationGetRelationName(rel) != cat.name || rel->classRow->relisshared != cat.shared ||
		desc->tdhasoid != cat.withOids)
		vq_cluster_problem(where + ": name, sharing or OIDs differ");
	bool		indexed = false;

	for (const VqScriptIndex &x : script.indexes)
		indexed = indexed || x.table == cat.name;
	if (rel->classRow->relhasindex != indexed)
		vq_cluster_problem(where + ": has indexes " + (indexed ? "but says not" : "but none is declared"));
	if (static_cast<size_t>(desc->natts) != cat.columns.size())
		vq_cluster_problem(where + ": " + std::to_string(desc->natts) + " columns");
	for (int i = 0; i < desc->natts && static_cast<size_t>(i) < cat.columns.size(); i++)
		if (desc->attrs[i]->attname != cat.columns[i].first ||
			type_name(desc->attrs[i]->atttypid) != cat.columns[i].second)
			vq_cluster_problem(where + ": column " + std::to_string(i + 1) + " is " +
							   desc->attrs[i]->attname + " of type " + type_name(desc->attrs[i]->atttypid));

	const std::vector<HeapTuple> rows = all_rows(rel, GetTransactionSnapshot());
	std::map<Oid, HeapTuple> byOid;

	if (cat.withOids)
		for (HeapTuple tup : rows)
			if (!byOid.emplace(HeapTupleGetOid(tup), tup).second)
				vq_cluster_problem(where + ": OID " + std::to_string(HeapTupleGetOid(tup)) + " twice");

	const size_t expected =
		cat.rows.size() + rows_added_by_creation(script, cat.name) + rows_of_single_user_objects(rel, rows);

	if (rows.size() != expected)
		vq_cluster_problem(where + ": " + std::to_string(rows.size()) + " rows, expected " +
						   std::to_string(expected));

	for (size_t r = 0; r < cat.rows.size(); r++)
	{
		const VqScriptRow &row = cat.rows[r];
		const std::string at = where + " line " + std::to_string(row.line);
		HeapTuple	stored = nullptr;

		if (cat.withOids)
		{
			const auto it = byOid.find(row.oid);

			stored = it != byOid.end() ? it->second : nullptr;
		}
		else if (r < rows.size())
			/* Rows without OIDs were stored in the order of the script. */
			stored = rows[r];
		if (stored == nullptr)
		{
			vq_cluster_problem(at + ": no stored row");
			continue;
		}
		if (row.values.size() != static_cast<size_t>(desc->natts))
		{
			vq_cluster_problem(at + ": " + std::to_string(row.values.size()) + " values");
			continue;
		}
		for (int i = 0; i < desc->natts; i++)
		{
			const AttributeRecord *att = desc->attrs[i];
			bool		isnull;
			const Datum value = heap_getattr(stored, i + 1, desc, &isnull);
			const std::string col = at + " column " + att->attname;

			if (cat.oid == relation_oid::vq_class && kClassColumnsSetLater.count(att->attname) != 0)
				continue;
			/* The single-user runs set the access lists of the catalogs and schemas. */
			if (cat.oid == relation_oid::vq_class && att->attnum == Anum_vq_class_relacl)
				continue;
			if (cat.oid == relation_oid::vq_namespace && att->attnum == Anum_vq_namespace_nspacl)
			{
				const Datum name = catalog_column(rel, stored, "nspname");

				check_initial_acl(at, att, stored, desc,
								  initial_schema_acl(NameStr(*reinterpret_cast<const NameData *>(DatumGetPointer(name)))));
				continue;
			}
			/* The single-user runs make template0's OID every database's last system OID. */
			if (cat.oid == relation_oid::vq_database && (att->attname == std::string("datlastsysoid") ||
															 att->attname == std::string("datfrozenxid")))
				continue;
			if (!row.values[i].has_value())
			{
				if (!isnull)
					vq_cluster_problem(col + ": stored not null, script _null_");
				continue;
			}
			if (isnull)
			{
				vq_cluster_problem(col + ": stored null, script \"" + *row.values[i] + "\"");
				continue;
			}

			std::string problem;
			const std::optional<Datum> want = input_value(att, *row.values[i], &problem);

			if (!want.has_value())
				vq_cluster_problem(col + ": input of \"" + *row.values[i] + "\" failed: " + problem);
			else if (!datumIsEqual(vq_plain_datum(value, att->attlen), vq_plain_datum(*want, att->attlen),
								   att->attbyval, att->attlen))
				vq_cluster_problem(col + ": stored value differs from \"" + *row.values[i] + "\"");
		}
	}
	relation_close(rel, AccessShareLock);
}

/* Every catalog's class row carries the access list the initial privileges give it. */
void
check_catalog_acls(const VqScript &script)
{
	Relation	classes = heap_open(relation_oid::vq_class, AccessShareLock);
	TupleDesc	desc = RelationGetDescr(classes);

	for (const VqScriptCatalog &c : script.catalogs)
	{
		HeapTuple	tup = SearchSysCache(RelationByOid, ObjectIdGetDatum(c.oid));

		if (tup == nullptr)
		{
			vq_cluster_problem(c.name + ": no class row");
			continue;
		}
		check_initial_acl(c.name + " class row", desc->attrs[Anum_vq_class_relacl - 1], tup, desc,
						  initial_catalog_acl(c.name));
		ReleaseSysCache(tup);
	}
	relation_close(classes, AccessShareLock);
}

/* argv: the data directory, the log path. */
VQ_TEST_CHILD(vq_cluster_rows_child)
{
	vq_test_start_standalone(argv[1], argv[2]);

	const VqScript script = vq_read_bootstrap_script();

	for (const std::string &p : script.problems)
		vq_cluster_problem("script line " + p);
	vq_cluster_begin();
	for (const VqScriptCatalog &cat : script.catalogs)
		check_catalog(script, cat);
	check_catalog_acls(script);
	vq_cluster_commit();
	proc_exit(0);
	return 0;
}

/* Every index of every catalog: the tree sound, one entry per stored row version. */
VQ_TEST_CHILD(vq_cluster_indexes_child)
{
	vq_test_start_standalone(argv[1], argv[2]);

	const VqScript script = vq_read_bootstrap_script();
	std::map<Oid, const VqScriptIndex *> declared;	/* by index OID */
	std::map<std::string, Oid> catalogOid;

	for (const VqScriptIndex &x : script.indexes)
		declared[x.oid] = &x;
	for (const VqScriptCatalog &c : script.catalogs)
		catalogOid[c.name] = c.oid;

	vq_cluster_begin();

	Relation	indexCatalog = heap_open(relation_oid::vq_index, AccessShareLock);
	std::set<Oid> seen;

	for (HeapTuple tup : all_rows(indexCatalog, GetTransactionSnapshot()))
	{
		const Oid	indexOid = DatumGetObjectId(catalog_column(indexCatalog, tup, "indexrelid"));
		const Oid	tableOid = DatumGetObjectId(catalog_column(indexCatalog, tup, "indrelid"));
		const int16 natts = DatumGetInt16(catalog_column(indexCatalog, tup, "indnatts"));
		const bool	unique = DatumGetBool(catalog_column(indexCatalog, tup, "indisunique"));
		const std::string where = "index " + std::to_string(indexOid);

		seen.insert(indexOid);

		const auto d = declared.find(indexOid);

		if (d != declared.end() &&
			(catalogOid[d->second->table] != tableOid || d->second->nkeys != natts || d->second->unique != unique))
			vq_cluster_problem(where + ": table, key count or uniqueness differ from its declaration");

		Relation	table = heap_open(tableOid, AccessShareLock);
		Relation	index = index_open(indexOid, AccessShareLock);
		const std::vector<ItemPointerData> tids = vq_test_index_targets(table);
		const VqBtreeCheck check = vq_test_btree_check(index, &tids);

		for (const std::string &p : check.problems)
			vq_cluster_problem(std::string(RelationGetRelationName(index)) + ": " + p);
		if (check.leafEntries != tids.size())
			vq_cluster_problem(where + ": " + std::to_string(check.leafEntries) + " entries for " +
							   std::to_string(tids.size()) + " rows");
		index_close(index, AccessShareLock);
		relation_close(table, AccessShareLock);
	}
	/* New OIDs are made unique through the OID index: every catalog with OIDs has one. */
	for (const VqScriptCatalog &c : script.catalogs)
	{
		Relation	rel = heap_open(c.oid, AccessShareLock);

		if (c.withOids && !OidIsValid(RelationGetOidIndex(rel)))
			vq_cluster_problem(c.name + " has OIDs but no index on them");
		relation_close(rel, AccessShareLock);
	}
	for (const VqScriptIndex &x : script.indexes)
		if (seen.count(x.oid) == 0)
			vq_cluster_problem("declared index " + x.name + " has no index row");
	if (seen.size() != script.indexes.size() + script.toasts.size())
		vq_cluster_problem(std::to_string(seen.size()) + " index rows");
	relation_close(indexCatalog, AccessShareLock);
	vq_cluster_commit();
	proc_exit(0);
	return 0;
}

/* Each declared TOAST table: named by its table's class row, of kind 't', with its index and files. */
VQ_TEST_CHILD(vq_cluster_toast_child)
{
	vq_test_start_standalone(argv[1], argv[2]);

	const VqScript script = vq_read_bootstrap_script();

	vq_cluster_begin();
	for (const VqScriptToast &t : script.toasts)
	{
		const VqScriptCatalog *cat = script.catalog(t.table);
		const std::string where = "TOAST table " + std::to_string(t.toast) + " of " + t.table;

		if (cat == nullptr)
		{
			vq_cluster_problem(where + ": no such catalog in the script");
			continue;
		}

		Relation	table = heap_open(cat->oid, AccessShareLock);

		if (table->classRow->reltoastrelid != t.toast)
			vq_cluster_problem(where + ": the table names TOAST table " +
							   std::to_string(table->classRow->reltoastrelid));
		relation_close(table, AccessShareLock);

		Relation	toast = heap_open(t.toast, AccessShareLock);
		const std::vector<Oid> indexes = [&] {
			List	   *list = RelationGetIndexList(toast);
			std::vector<Oid> out;

			ListElement *lc;

			foreach(lc, list)
				out.push_back(lfirst_oid(lc));
			return out;
		}();

		if (toast->classRow->relkind != RELKIND_TOASTVALUE || toast->classRow->relisshared != cat->shared)
			vq_cluster_problem(where + ": kind or sharing wrong");
		if (indexes != std::vector<Oid>{t.index})
			vq_cluster_problem(where + ": " + std::to_string(indexes.size()) + " indexes, not just " +
							   std::to_string(t.index));

		Relation	index = index_open(t.index, AccessShareLock);

		for (Relation rel : {toast, index})
		{
			char	   *path = relpathbackend(rel->fileLocator, InvalidBackendId, MAIN_FORKNUM);

			if (access(path, F_OK) != 0)
				vq_cluster_problem(where + ": no file " + path);
			pfree(path);
		}
		index_close(index, AccessShareLock);
		relation_close(toast, AccessShareLock);
	}
	vq_cluster_commit();
	proc_exit(0);
	return 0;
}

bool
file_exists(const std::string &path)
{
	struct stat st;

	return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

TEST(FirstClusterTest, TheScriptIsReadBackWhole)
{
	/* The reader of the checks below must understand every line of the script. */
	const VqScript script = vq_read_bootstrap_script();

	EXPECT_EQ(script.problems, std::vector<std::string>{});
	ASSERT_NE(script.catalog("vq_proc"), nullptr);
	EXPECT_FALSE(script.catalog("vq_proc")->rows.empty());
	EXPECT_FALSE(script.indexes.empty());
	EXPECT_FALSE(script.toasts.empty());
}

/* The checks of one child each, over the shared copy. */
struct ChildCase
{
	const char *name;
	const char *child;
};

const ChildCase kReadingChildren[] = {
	{"every script row reads back equal, with the row counts", "vq_cluster_rows_child"},
	{"every catalog index is sound with one entry per row", "vq_cluster_indexes_child"},
	{"every declared TOAST table exists with its index", "vq_cluster_toast_child"},
};

TEST(FirstClusterTest, AStandaloneStartReadsTheCatalogsBack)
{
	/*
	 * A copy of its own: other tests' children change rows of the shared
	 * copy and abort, and an aborted update that did not stay on its page
	 * leaves index entries the one-entry-per-row check would count.
	 */
	const VqClusterCopy copy("first_cluster_reads");
	const std::string &dir = copy.dir();

	ASSERT_NE(dir, "");
	for (const ChildCase &c : kReadingChildren)
	{
		SCOPED_TRACE(c.name);

		const VqStandaloneRun run = vq_test_run_standalone(dir, c.child);

		EXPECT_EQ(run.exit_code, 0) << run.text();
		EXPECT_EQ(vq_cluster_problems(run), std::vector<std::string>{});
	}
}

TEST(FirstClusterTest, TheStartWritesBothRelationCacheInitFiles)
{
	const std::string &dir = vq_shared_cluster_copy();
	const std::string files[] = {dir + "/global/" RELCACHE_INIT_FILENAME,
								 dir + "/base/1/" RELCACHE_INIT_FILENAME};

	ASSERT_NE(dir, "");
	/* Whatever an earlier start left goes, so that this start must write them. */
	for (const std::string &f : files)
	{
		(void) unlink(f.c_str());
		ASSERT_FALSE(file_exists(f));
	}

	const VqStandaloneRun run = vq_test_run_standalone(dir);

	ASSERT_EQ(run.exit_code, 0) << run.text();
	for (const std::string &f : files)
		EXPECT_TRUE(file_exists(f)) << f;
}

}								/* namespace */
