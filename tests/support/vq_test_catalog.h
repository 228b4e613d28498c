/*
 * vq_test_catalog.h
 *	  Tables, indexes and rows of a test in its copy of the run's cluster
 *	  (vq_test_cluster.h, vq_test_fixture.h).  Tables and indexes are made
 *	  by the creation routines (heap_create_with_catalog, index_create), so
 *	  that the relation cache and the catalog caches build their entries
 *	  from the rows a server writes, defaults and CHECK constraints
 *	  included; what those routines do not make yet (rules, an index's
 *	  expressions, predicate and flags) is written into the rows they made.  Databases, roles,
 *	  schemas, access methods and operator classes of a test's own are rows
 *	  written through the cache's entries of their catalogs.
 *
 * The process is a session of a database of the cluster with its relation
 * cache started (vq_test_start_relation_cache), inside a transaction
 * unless a call says otherwise; the transaction's commit makes the rows
 * visible to others and sends their invalidations.  Every call ends with a
 * command counter increment, so the next command sees what it wrote.
 */
#ifndef VQ_TEST_CATALOG_H
#define VQ_TEST_CATALOG_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "c.h"

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_opclass_oids.h"
#include "storage/itemptr.h"
#include "catalog/vq_am.h"
#include "catalog/vq_authid.h"
#include "catalog/vq_database.h"

/* Operator classes of the B-tree that the cluster holds: the OID, int2 and int4 ones (oid_ops, int2_ops, int4_ops). */
constexpr Oid kVqOidBtreeOpclass = opclass_oid::btree_oid_ops;
constexpr Oid kVqInt2BtreeOpclass = opclass_oid::btree_int2_ops;
constexpr Oid kVqInt4BtreeOpclass = opclass_oid::btree_int4_ops;

/* The B-tree access method. */
constexpr Oid kVqBtreeAm = access_method_oid::btree;

/* One column of a test table. */
struct VqTestColumn
{
	std::string name;
	Oid			type;
	bool		notnull = false;
	const char *default_expr = nullptr; /* node text of a default's expression: a vq_attrdef row, atthasdef */
	char		storage = 0;	/* attstorage; 0: the type's own */
};

/* A CHECK constraint of a test table: a vq_constraint row of type "c". */
struct VqTestCheck
{
	std::string name;
	const char *expr;			/* node text of the expression (conbin) */
	bool		validated = true;
	bool		noinherit = false;
};

/* A rewrite rule of a test table: a vq_rewrite row; relhasrules is set. */
struct VqTestRule
{
	Oid			oid;
	std::string name;
	char		ev_type = '1';	/* '1' SELECT, '2' UPDATE, '3' INSERT, '4' DELETE */
	bool		is_instead = true;
	char		ev_enabled = 'O';
	const char *qual = "<>";	/* node text of the condition */
	const char *action = "<>";	/* node text of the action list */
};

/* A test table. */
struct VqTestTable
{
	Oid			relid;
	std::string name;
	std::vector<VqTestColumn> columns;
	bool		hasoids = false;
	char		persistence = 'p';
	char		kind = 'r';
	Oid			relnamespace = namespace_oid::public_;	/* public */
	Oid			relfilenode = 0;	/* 0: the OID; another is written into the class row (the file made is the OID's) */
	std::vector<VqTestCheck> checks;
	std::vector<VqTestRule> rules;
	bool		create_storage = true;
	std::vector<std::string> options{};	/* reloptions, each "name=value" (e.g. "fillfactor=50") */
	Oid			toastrelid = 0; /* reltoastrelid */
	/* The class row's size statistics, as a vacuum or analyze would leave them. */
	int32		relpages = 0;
	float		reltuples = 0;
	int32		relallvisible = 0;
	bool		hassubclass = false;	/* relhassubclass */
};

/* A B-tree index of a test table. */
struct VqTestIndex
{
	Oid			relid;
	std::string name;
	Oid			table;
	std::vector<int16> keys;	/* table column numbers, -2 the OID column, 0 an expression */
	bool		unique = false;
	bool		primary = false;
	bool		immediate = true;
	bool		valid = true;
	bool		live = true;
	std::vector<Oid> opclasses{};	/* default: the cluster's class for each key's type */
	std::vector<int16> options{};	/* indoption per key, default 0 */
	std::vector<Oid> collations{};	/* collation per key, default none */
	Oid			relfilenode = 0;	/* 0: the OID; another is written into the class row (the file made is the OID's) */
	/* Expression keys: the node text of their list (indexprs) and each one's type, in key order. */
	const char *exprs = nullptr;
	std::vector<Oid> expr_types{};
	const char *pred = nullptr;	/* node text of the predicate (indpred) */
	/*
	 * Exclusion operators, one per key: the index gets indisexclusion and a
	 * vq_constraint row of type "x" naming it (conexclop).
	 */
	std::vector<Oid> exclusion_ops{};
	int			fillfactor = 0;	/* 0: the class row has no options */
	/*
	 * The index's access method, 0 the B-tree; another one's index names an
	 * operator class per key (vq_test_catalog_add_opclass).
	 */
	Oid			am = 0;
	/* Without storage no file is made; with it a B-tree gets its metapage, another method an empty file. */
	bool		create_storage = true;
};

/*
 * Creates the table (heap_create_with_catalog: its class, column and row
 * type rows, its main fork, the vq_attrdef and vq_constraint rows of its
 * defaults and checks and relchecks), then writes the vq_rewrite rows of
 * its rules and the class row's fields the creation does not set
 * (relhasrules, reltoastrelid, a relfilenode of its own).  Where the
 * test's vq_attribute entry keeps no indexes (the writers find column
 * rows through them), the default and check rows and relchecks are
 * written by hand instead.  Without create_storage the main fork is
 * removed again.
 */
extern void vq_test_catalog_add_table(const VqTestTable &table);

/*
 * Creates the index (index_create, which builds it: the table must have no
 * rows yet for an expression key), then writes the exclusion constraint's
 * row and the index row's flags, expressions and predicate the creation
 * does not set.  An index of another method than the B-tree is left
 * unbuilt, its file empty, for the test to build; without create_storage
 * no index is built and the file is removed.
 */
extern void vq_test_catalog_add_index(const VqTestIndex &index);

/*
 * Calls fn with every row of the catalog that the running command sees
 * (its own rows included) and the catalog's descriptor, read through the
 * writer's own entry; the rows live until fn returns.
 */
extern void vq_test_scan_catalog(Oid catalog, const std::function<void(HeapTuple, TupleDesc)> &fn);

/*
 * Checks every index of the described catalogs
 * against its catalog: a sound B-tree holding exactly one entry per row.
 * Returns the problems, each naming the index; empty when all is well.
 */
extern std::vector<std::string> vq_test_check_catalog_indexes(void);
struct RelationData;

/*
 * The heap locators an index of the table must hold once each: every
 * stored version but the heap-only ones, and the root of each pruned
 * update chain (a redirect line pointer).
 */
extern std::vector<ItemPointerData> vq_test_index_targets(RelationData *table);

/*
 * Adds a column at the end of a test table: its class row updated (relnatts,
 * with the update's catalog index entries), its column row and, with a
 * default, the default's row; the commit sends the invalidations of the
 * update.
 */
extern void vq_test_catalog_add_column(Oid table, const VqTestColumn &column);

/*
 * Deletes the rows that describe a test relation (its class, column and
 * index rows, its row type, its defaults, constraints and rules); its files
 * stay.
 */
extern void vq_test_catalog_remove_relation(Oid relid);

/*
 * Runs fn (which adds rows, tables and indexes) in bootstrap processing
 * mode in a transaction of its own, as cluster creation writes the
 * catalogs: the rows carry the bootstrap transaction's id and write no WAL,
 * as rows that were there before the log began, and are flushed to disk
 * afterwards.  A B-tree index made there is built at once; another
 * method's stays unbuilt, registered for a building that never comes.  The mode and the resource owner
 * that was current are restored afterwards.
 */
extern void vq_test_catalog_in_bootstrap(const std::function<void()> &fn);

/*
 * Before a session of database db starts on the cluster: the database's
 * directory and tablespace (DatabasePath, MyDatabaseTableSpace), where the
 * relation mapper and the storage manager find the files.
 */
extern void vq_test_cluster_database(Oid db);

/*
 * In a session of the database (outside any transaction, with a resource
 * owner current) of a cluster the directory holds: with init_mapper the
 * relation mapper is reset first (in normal processing mode afterwards);
 * then the relation cache starts as a process's does once the catalogs
 * exist, phases 1 to 3, the last in a transaction of its own.  The resource
 * owner that was current is current again afterwards.
 */
extern void vq_test_start_relation_cache(bool init_mapper);

/* Writes the vq_am row of an access method of a test's own. */
extern void vq_test_catalog_add_access_method(Oid oid, const FormData_vq_am &row);

/* An operator class of a test's own: its vq_opclass row and a vq_amproc row per support procedure. */
struct VqTestOpclass
{
	Oid			oid;
	std::string name;
	Oid			method;
	Oid			family;
	Oid			type;
	std::vector<Oid> procs{};	/* support procedures 1, 2, ... (0: none of that number) */
};

/* Writes the class's rows. */
extern void vq_test_catalog_add_opclass(const VqTestOpclass &opclass);

/* Writes a schema's vq_namespace row. */
extern void vq_test_catalog_add_namespace(Oid oid, const std::string &name);

/* A database of a test cluster: its vq_database row. */
struct VqTestDatabaseRow
{
	Oid			oid;
	std::string name;
	bool		allowconn = true;
	int			connlimit = -1;
	int			encoding = 0;	/* SQL_ASCII */
	std::string collate = "C";
	std::string ctype = "C";
	Oid			tablespace = tablespace_oid::vq_default;	/* vq_default */
	bool		istemplate = false;
	Oid			owner = role_oid::bootstrap_superuser;
	const struct varlena *acl = nullptr;	/* datacl, an aclitem array; null: the column is null */
};

/* A role of a test cluster: its vq_authid row. */
struct VqTestRoleRow
{
	Oid			oid;
	std::string name;
	bool		super = false;
	bool		canlogin = true;
	bool		replication = false;
	int			connlimit = -1;
	const char *password = nullptr;	/* rolpassword as stored; null: the column is null */
	const int64 *validuntil = nullptr;	/* rolvaliduntil (a TimestampTz); null: the column is null */
};

/* Writes the row with its catalog index entries. */
extern void vq_test_catalog_add_database(const VqTestDatabaseRow &database);
extern void vq_test_catalog_add_role(const VqTestRoleRow &role);

/*
 * Replaces the database's (or role's) row by a new version whose fixed
 * columns change edits (the new version is visible to the next command).
 * Before the process's relation cache holds its database's catalogs (in
 * a start's own lookups) the new version gets no catalog index entries.  A missing row is an ERROR.
 */
extern void vq_test_catalog_update_database(Oid database, const std::function<void(FormData_vq_database &)> &edit);
extern void vq_test_catalog_update_role(Oid role, const std::function<void(FormData_vq_authid &)> &edit);

/* A function of a test cluster: its vq_proc row. */
struct VqTestFunctionRow
{
	Oid			oid;
	std::string name;
	Oid			lang;
	std::vector<Oid> argtypes;	/* proargtypes, pronargs of them */
	Oid			rettype;
	const char *src = nullptr;	/* prosrc; null: the column is null */
	const char *bin = nullptr;	/* probin; null: the column is null */
	bool		strict = true;
	bool		retset = false;
	bool		secdef = false;
	Oid			owner = role_oid::bootstrap_superuser;
	Oid			nsp = namespace_oid::public_;		/* public */
	/* Every argument with its mode, and the names (empty: the columns are null). */
	std::vector<Oid> allargtypes{};
	std::string modes{};
	std::vector<std::string> names{};
	std::vector<std::string> config{};	/* proconfig, each "name=value" */
	Oid			variadic = 0;	/* provariadic: the element type of a VARIADIC last argument */
	bool		isagg = false;
	bool		iswindow = false;
	/* The defaults of the last ndefaults arguments: node text of their list (proargdefaults). */
	int			ndefaults = 0;
	const char *defaults = nullptr;
};

/*
 * Writes the function's row; the update replaces the row with that OID by
 * a new version of these columns (a new row version even when nothing
 * changes).
 */
extern void vq_test_catalog_add_function(const VqTestFunctionRow &function);
extern void vq_test_catalog_update_function(const VqTestFunctionRow &function);

/* An operator of a test cluster: its vq_operator row (code 0: a shell). */
struct VqTestOperatorRow
{
	Oid			oid;
	std::string name;
	char		kind;			/* 'b' infix, 'l' prefix, 'r' postfix */
	Oid			left;			/* 0 for a prefix operator */
	Oid			right;			/* 0 for a postfix operator */
	Oid			result;
	Oid			code;
	Oid			nsp = namespace_oid::public_;		/* public */
};

/* Writes the operator's row; the command counter increment sends its invalidation. */
extern void vq_test_catalog_add_operator(const VqTestOperatorRow &op);

/* Writes a cast row (context 'i' implicit, 'a' assignment, 'e' explicit; method 'f', 'b' or 'i'). */
extern void vq_test_catalog_add_cast(Oid oid, Oid source, Oid target, Oid func, char context, char method);

/* A procedural language of a test cluster: its vq_language row. */
extern void vq_test_catalog_add_language(Oid oid, const std::string &name, Oid handler, Oid validator);

/*
 * Writes a conversion row of schema vq_catalog owned by the bootstrap
 * superuser: proc converts for_encoding to to_encoding, and the row is the
 * schema's default conversion for the pair when isdefault.
 */
extern void vq_test_catalog_add_conversion(Oid oid, const std::string &name, int32 for_encoding, int32 to_encoding,
										   Oid proc, bool isdefault = true);

/*
 * Writes a primary-key row of vq_constraint (the table's schema) over the
 * table's columns keys, immediate or deferrable, through the constraint
 * writer; returns its OID.
 */
extern Oid	vq_test_catalog_add_primary_key(const std::string &name, Oid table, const std::vector<int16> &keys,
											bool deferrable);

/*
 * Writes a row of any catalog with its catalog index entries: the columns
 * named, the others zero (null when of variable length); rowOid 0 for a
 * catalog without OIDs.
 */
extern void vq_test_catalog_add_row(Oid catalog, Oid rowOid, const std::map<std::string, Datum> &columns);

/* A text array of the strings (a catalog's options column, say), or 0 for none. */
extern Datum vq_test_text_array(const std::vector<std::string> &items);

/* Deletes the catalog's row with that OID (an ERROR when there is none). */
extern void vq_test_catalog_remove_row(Oid catalog, Oid rowOid);

/* The cluster's default B-tree operator class for keys of this type (0 for none). */
extern Oid	vq_test_btree_opclass(Oid type);

/* The operator family and the comparison procedure of one of those classes. */
extern Oid	vq_test_btree_opfamily(Oid opclass);
extern Oid	vq_test_btree_cmp_proc(Oid opclass);

#endif							/* VQ_TEST_CATALOG_H */
