/*
 * vq_test_catalog.cpp
 *	  Tables, indexes and rows of a test in its copy of the run's cluster:
 *	  relations made by the creation routines, other rows written through
 *	  the relation cache's entries of their catalogs, each with its catalog
 *	  index entries.
 */
#include "vq_test_catalog.h"
#include "vq_test_btree_check.h"
#include "vq_test_xact.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/transam.h"
#include "access/tupdesc.h"
#include "access/tupmacs.h"
#include "access/xact.h"
#include "bootstrap/bootstrap.h"
#include "catalog/catalog.h"
#include "catalog/heap.h"
#include "catalog/index.h"
#include "catalog/indexing.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_constraint_writer.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_index.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "common/relpath.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/makefuncs.h"
#include "nodes/nodes.h"
#include "nodes/nodetags.h"
#include "nodes/parsenodes.h"
#include "nodes/vq_list.h"
#include "optimizer/clauses.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "storage/lmgr.h"
#include "storage/smgr.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/fmgroids.h"
#include "utils/lsyscache_rels.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/rel.h"
#include "utils/relcache.h"
#include "utils/relmapper.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"
#include "utils/syscache.h"

namespace
{

/* The superuser that owns everything a test makes. */
constexpr Oid kBootstrapSuperuser = role_oid::bootstrap_superuser;

/* A B-tree class's comparison procedure is its support procedure 1. */
constexpr int16 kCmpProcNumber = 1;

/* The fixed part of a stored row. */
char *
row_data(HeapTuple tup)
{
	return reinterpret_cast<char *>(tup->t_data) + tup->t_data->t_hoff;
}

/* The number of leading columns of fixed length: the part a catalog's row record holds. */
int
fixed_columns(TupleDesc desc)
{
	int			n = 0;

	while (n < desc->natts && desc->attrs[n]->attlen > 0)
		n++;
	return n;
}

/* A column's number in the descriptor, an ERROR when there is none of that name. */
int
column_of(TupleDesc desc, const char *name)
{
	for (int i = 0; i < desc->natts; i++)
		if (strcmp(desc->attrs[i]->attname, name) == 0)
			return i + 1;
	elog(ERROR, "catalog has no column \"%s\"", name);
	__builtin_unreachable();
}

/* A column of a row by name, of type oid (or regproc) and bool. */
Oid
column_oid(HeapTuple tup, TupleDesc desc, const char *name)
{
	bool		isnull;
	Datum		d = heap_getattr(tup, column_of(desc, name), desc, &isnull);

	return isnull ? InvalidOid : DatumGetObjectId(d);
}

bool
column_bool(HeapTuple tup, TupleDesc desc, const char *name)
{
	bool		isnull;
	Datum		d = heap_getattr(tup, column_of(desc, name), desc, &isnull);

	return !isnull && DatumGetBool(d);
}

/*
 * A row of the catalog: with a record, its fixed part from it (its columns
 * at the offsets a stored row has them), else those columns zero; then the
 * columns named; the others null.  rowOid 0 leaves the OID to the insertion.
 */
HeapTuple
form_columns(Relation rel, Oid rowOid, const void *record, const std::map<std::string, Datum> &columns)
{
	static const char zeros[NAMEDATALEN] = {};
	TupleDesc	desc = RelationGetDescr(rel);
	std::vector<Datum> values(desc->natts);
	std::vector<char> nulls(desc->natts, true);

	if (record != nullptr)
		vq_fixed_part_values(desc, fixed_columns(desc), record, values.data(), reinterpret_cast<bool *>(nulls.data()));
	else
		for (int i = 0; i < desc->natts; i++)
		{
			const AttributeRecord *att = desc->attrs[i];

			if (att->attlen > 0)
			{
				values[i] = att->attbyval ? 0 : PointerGetDatum(zeros);
				nulls[i] = false;
			}
		}
	for (const auto &[name, value] : columns)
	{
		const int	attno = column_of(desc, name.c_str());

		values[attno - 1] = value;
		nulls[attno - 1] = false;
	}

	HeapTuple	tup = heap_form_tuple(desc, values.data(), reinterpret_cast<bool *>(nulls.data()));

	if (rowOid != InvalidOid)
		HeapTupleHeaderSetOid(tup->t_data, rowOid);
	return tup;
}

/* Inserts such a row with its catalog index entries. */
void
insert_columns(Oid catalog, Oid rowOid, const void *record, const std::map<std::string, Datum> &columns)
{
	Relation	rel = heap_open(catalog, RowExclusiveLock);
	HeapTuple	tup = form_columns(rel, rowOid, record, columns);

	simple_heap_insert(rel, tup);
	CatalogUpdateIndexes(rel, tup);
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
}

/* A row from the record of its fixed part, the other columns null. */
void
insert_fixed(Oid catalog, const void *record, Oid rowOid)
{
	insert_columns(catalog, rowOid, record, {});
}

/* A row from its columns by name: the others zero (null when of variable length). */
void
insert_named(Oid catalog, Oid rowOid, const std::map<std::string, Datum> &columns)
{
	insert_columns(catalog, rowOid, nullptr, columns);
}

/* A copy of the catalog's row with that OID as this command sees it; none is an ERROR unless allowed. */
HeapTuple
row_copy(Relation rel, Oid rowOid, bool must_exist = true)
{
	ScanKeyData key;

	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(rowOid));

	HeapScanDescriptor scan = heap_beginscan(rel, SnapshotSelf, 1, &key);
	HeapTuple	tup = heap_getnext(scan, ForwardScanDirection);

	if (tup != nullptr)
		tup = heap_copytuple(tup);
	heap_endscan(scan);
	if (tup == nullptr && must_exist)
		elog(ERROR, "catalog %u of the test cluster has no row %u", RelationGetRelid(rel), rowOid);
	return tup;
}

/*
 * Writes a changed row back: a new version with its index entries.  A
 * process that has not reached its database's catalogs yet (a start's own
 * lookups, which read shared catalogs by heap scans) cannot read the
 * catalogs' index lists: the old version is deleted and the new one
 * inserted beside it, without index entries.
 */
void
store_update(Relation rel, HeapTuple tup)
{
	if (!criticalRelcachesBuilt)
	{
		simple_heap_delete(rel, &tup->t_self);
		simple_heap_insert(rel, tup);
		return;
	}
	simple_heap_update(rel, &tup->t_self, tup);
	CatalogUpdateIndexes(rel, tup);
}

/* A new version of the row with that OID whose fixed part (size bytes) edit changes. */
void
update_fixed(Oid catalog, Oid rowOid, Size size, const std::function<void(void *)> &edit)
{
	Relation	rel = heap_open(catalog, RowExclusiveLock);
	HeapTuple	tup = row_copy(rel, rowOid);

	/* The record is edited in a copy of its own alignment, then put back into the row. */
	std::vector<double> record((size + sizeof(double) - 1) / sizeof(double));

	memcpy(record.data(), row_data(tup), size);
	edit(record.data());
	memcpy(row_data(tup), record.data(), size);
	store_update(rel, tup);
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
	CommandCounterIncrement();
}

/* The same with the catalog's row record type. */
template <typename Row>
void
update_record(Oid catalog, Oid rowOid, const std::function<void(Row &)> &edit)
{
	update_fixed(catalog, rowOid, sizeof(Row), [&](void *row) { edit(*static_cast<Row *>(row)); });
}

/* The relation's vq_class row changed by edit. */
void
update_class(Oid relid, const std::function<void(FormData_vq_class &)> &edit)
{
	update_record(relation_oid::vq_class, relid, edit);
}

/* The vq_index row of an index changed by edit (its fixed columns), with indexprs and indpred when given. */
void
update_index_row(Oid indexrelid, const std::function<void(FormData_vq_index &)> &edit, const char *exprs,
				 const char *pred)
{
	Relation	rel = heap_open(relation_oid::vq_index, RowExclusiveLock);
	HeapTuple	tup = SearchSysCacheCopy(IndexByIndexOid, ObjectIdGetDatum(indexrelid));

	if (tup == nullptr)
		elog(ERROR, "the test cluster has no index %u", indexrelid);
	if (exprs != nullptr || pred != nullptr)
	{
		TupleDesc	desc = RelationGetDescr(rel);
		std::vector<Datum> values(desc->natts);
		std::vector<char> nulls(desc->natts);
		std::vector<char> repl(desc->natts, false);

		if (exprs != nullptr)
		{
			const int	at = column_of(desc, "indexprs") - 1;

			values[at] = PointerGetDatum(cstring_to_text(exprs));
			repl[at] = true;
		}
		if (pred != nullptr)
		{
			const int	at = column_of(desc, "indpred") - 1;

			values[at] = PointerGetDatum(cstring_to_text(pred));
			repl[at] = true;
		}

		HeapTuple	changed = heap_modify_tuple(tup, desc, values.data(), reinterpret_cast<bool *>(nulls.data()),
												reinterpret_cast<bool *>(repl.data()));

		heap_freetuple(tup);
		tup = changed;
	}

	std::vector<double> record((sizeof(FormData_vq_index) + sizeof(double) - 1) / sizeof(double));

	memcpy(record.data(), row_data(tup), sizeof(FormData_vq_index));
	edit(*reinterpret_cast<FormData_vq_index *>(record.data()));
	memcpy(row_data(tup), record.data(), sizeof(FormData_vq_index));
	store_update(rel, tup);
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
	CommandCounterIncrement();
	/* A rebuilt index entry keeps its expressions and predicate: the entry is made anew from the row. */
	if (exprs != nullptr || pred != nullptr)
		RelationForgetRelation(indexrelid);
}

/* The main fork of a relation removed again at once (a test of a relation without its file). */
void
remove_main_fork(Oid relid)
{
	Relation	rel = relation_open(relid, NoLock);
	char	   *path = relpathbackend(rel->fileLocator, InvalidBackendId, MAIN_FORKNUM);

	RelationCloseSmgr(rel);
	/* A kind without storage (a view) has no file to remove. */
	if (unlink(path) != 0 && errno != ENOENT)
		elog(ERROR, "could not remove \"%s\": %m", path);
	pfree(path);
	relation_close(rel, NoLock);
}

/* A prepared default or CHECK constraint of a new table, from the node text of its expression. */
ResolvedConstraint *
prepared_constraint(ConstrType kind, const char *name, int16 attnum, const char *expr, bool validated,
					bool noinherit)
{
	ResolvedConstraint *con = palloc0_object<ResolvedConstraint>();

	con->kind = kind;
	con->name = name != nullptr ? pstrdup(name) : nullptr;
	con->attnum = attnum;
	con->expr = static_cast<Node *>(stringToNode(expr));
	con->skip_validation = !validated;
	con->is_local = true;
	con->inhcount = 0;
	con->is_no_inherit = noinherit;
	return con;
}

/*
 * Whether inserts into vq_attribute reach its indexes, which the writers
 * of defaults and checks read the new column rows through.  They do not
 * where a test nails the catalog's entry without indexes (the relation
 * cache's own tests, which read every catalog by heap scans); there the
 * default and check rows are written by hand.
 */
bool
column_rows_indexed(void)
{
	Relation	rel = relation_open(relation_oid::vq_attribute, NoLock);
	const bool	indexed = rel->classRow->relhasindex;

	relation_close(rel, NoLock);
	return indexed;
}

/* The vq_attrdef row of a column's default, by hand (the column row has atthasdef already). */
void
insert_default(Oid relid, int16 attnum, const char *expr)
{
	insert_named(relation_oid::vq_attrdef, GetNewObjectId(),
				 {{"adrelid", ObjectIdGetDatum(relid)}, {"adnum", Int16GetDatum(attnum)},
				  {"adbin", PointerGetDatum(cstring_to_text(expr))}, {"adsrc", PointerGetDatum(cstring_to_text(expr))}});
}

/* A CHECK constraint's vq_constraint row, by hand. */
void
insert_check(const VqTestCheck &c, Oid nsp, Oid relid)
{
	NameData	cname;

	namestrcpy(&cname, c.name.c_str());
	insert_named(relation_oid::vq_constraint, GetNewObjectId(),
				 {{"conname", PointerGetDatum(&cname)}, {"connamespace", ObjectIdGetDatum(nsp)},
				  {"contype", CharGetDatum('c')}, {"convalidated", BoolGetDatum(c.validated)},
				  {"conrelid", ObjectIdGetDatum(relid)}, {"confupdtype", CharGetDatum(' ')},
				  {"confdeltype", CharGetDatum(' ')}, {"confmatchtype", CharGetDatum(' ')},
				  {"conislocal", BoolGetDatum(true)}, {"conlocalonly", BoolGetDatum(c.noinherit)},
				  {"conbin", PointerGetDatum(cstring_to_text(c.expr))},
				  {"consrc", PointerGetDatum(cstring_to_text(c.expr))}});
}

/* A key or exclusion constraint's vq_constraint row, through the constraint writer. */
Oid
insert_key_constraint(const char *name, Oid relid, char type, bool deferrable, Oid indid,
					  const std::vector<int16> &keys, const std::vector<Oid> &exclOps)
{
	return CreateConstraintEntry(name, get_rel_namespace(relid), type, deferrable, false, true, relid, keys.data(),
								 static_cast<int>(keys.size()), InvalidOid, indid, InvalidOid, nullptr, nullptr,
								 nullptr, nullptr, 0, ' ', ' ', ' ', exclOps.empty() ? nullptr : exclOps.data(),
								 nullptr, nullptr, nullptr, true, 0, true, true);
}

/* Runs fn in bootstrap mode inside a transaction of its own, restoring the mode after. */
template <typename Fn>
void
in_bootstrap_transaction(Fn fn)
{
	int32		saved = Mode;
	MemoryContext mine = CurrentMemoryContext;

	Mode = PROCESSING_BOOTSTRAP;
	VQ_TRY();
	{
		SetCurrentStatementStartTimestamp();
		StartTransactionCommand();
		SwitchToMemoryContext(mine);
		fn();
		CommitTransactionCommand();
	}
	VQ_CATCH();
	{
		Mode = saved;
		SwitchToMemoryContext(mine);
		vq_re_throw();
	}
	VQ_END_TRY();
	Mode = saved;
	SwitchToMemoryContext(mine);
}

/* The type of the column of a table that keys an index (the OID column's too), read through the cache. */
Oid
key_type(Oid relid, int16 attnum, const std::string &index)
{
	const Oid	type = attnum == ObjectIdAttributeNumber
		? (get_attnum(relid, "oid") == ObjectIdAttributeNumber ? type_oid::oid : InvalidOid)
		: attnum > 0 ? get_atttype(relid, attnum) : InvalidOid;

	if (type == InvalidOid)
		elog(ERROR, "table %u has no column %d to key index \"%s\"", relid, attnum, index.c_str());
	return type;
}

}							/* namespace */

Datum
vq_test_text_array(const std::vector<std::string> &items)
{
	if (items.empty())
		return 0;

	std::vector<Datum> elems;

	for (const std::string &o : items)
		elems.push_back(PointerGetDatum(cstring_to_text(o.c_str())));
	return PointerGetDatum(construct_array(elems.data(), static_cast<int>(elems.size()), type_oid::text, -1, false, 'i'));
}

void
vq_test_catalog_in_bootstrap(const std::function<void()> &fn)
{
	ResourceOwner owner = CurrentResourceOwner;

	in_bootstrap_transaction(fn);
	CurrentResourceOwner = owner;
	/* The log holds none of the rows: they are on disk before anything else happens. */
	FlushDatabaseBuffers(MyDatabaseId);
	FlushDatabaseBuffers(InvalidOid);
}

void
vq_test_catalog_add_table(const VqTestTable &t)
{
	const int	natts = static_cast<int>(t.columns.size());
	TupleDesc	desc = CreateTemplateTupleDesc(natts, t.hasoids);

	const bool	by_writers = column_rows_indexed();
	List	   *constraints = NIL;

	for (int i = 0; i < natts; i++)
	{
		TupleDescInitEntry(desc, i + 1, t.columns[i].name.c_str(), t.columns[i].type, -1, 0);
		desc->attrs[i]->attnotnull = t.columns[i].notnull;
		if (t.columns[i].storage != 0)
			desc->attrs[i]->attstorage = t.columns[i].storage;
		if (t.columns[i].default_expr != nullptr && by_writers)
			constraints = lappend(constraints, prepared_constraint(CONSTR_DEFAULT, nullptr, static_cast<int16>(i + 1),
																   t.columns[i].default_expr, true, false));
		desc->attrs[i]->atthasdef = t.columns[i].default_expr != nullptr && !by_writers;
	}
	for (const VqTestCheck &c : t.checks)
		if (by_writers)
			constraints = lappend(constraints, prepared_constraint(CONSTR_CHECK, c.name.c_str(), 0, c.expr,
																   c.validated, c.noinherit));

	/* Creation stores the defaults and checks once the columns exist, and counts the checks in relchecks. */
	(void) heap_create_with_catalog(t.name.c_str(), t.relnamespace, InvalidOid, t.relid, InvalidOid, InvalidOid,
									kBootstrapSuperuser, desc, constraints, t.kind, t.persistence, false, false, true,
									0, ONCOMMIT_NOOP, vq_test_text_array(t.options), false, true, true);

	/* Their rows before the next command rebuilds the entry, which reads them for atthasdef. */
	if (!by_writers)
	{
		for (int i = 0; i < natts; i++)
			if (t.columns[i].default_expr != nullptr)
				insert_default(t.relid, static_cast<int16>(i + 1), t.columns[i].default_expr);
		for (const VqTestCheck &c : t.checks)
			insert_check(c, t.relnamespace, t.relid);
	}
	for (const VqTestRule &r : t.rules)
	{
		NameData	name;

		namestrcpy(&name, r.name.c_str());
		insert_named(relation_oid::vq_rewrite, r.oid,
					 {{"rulename", PointerGetDatum(&name)}, {"ev_class", ObjectIdGetDatum(t.relid)},
					  {"ev_attr", Int16GetDatum(-1)}, {"ev_type", CharGetDatum(r.ev_type)},
					  {"ev_enabled", CharGetDatum(r.ev_enabled)}, {"is_instead", BoolGetDatum(r.is_instead)},
					  {"ev_qual", PointerGetDatum(cstring_to_text(r.qual))},
					  {"ev_action", PointerGetDatum(cstring_to_text(r.action))}});
	}
	CommandCounterIncrement();
	if ((!t.checks.empty() && !by_writers) || !t.rules.empty() || t.toastrelid != InvalidOid ||
		t.relfilenode != InvalidOid || t.relpages != 0 || t.reltuples != 0 || t.relallvisible != 0 || t.hassubclass)
		update_class(t.relid, [&](FormData_vq_class &cls) {
			if (!by_writers)
				cls.relchecks = static_cast<int16>(t.checks.size());
			cls.relhasrules = !t.rules.empty();
			cls.reltoastrelid = t.toastrelid;
			if (t.relfilenode != InvalidOid)
				cls.relfilenode = t.relfilenode;
			cls.relpages = t.relpages;
			cls.reltuples = t.reltuples;
			cls.relallvisible = t.relallvisible;
			cls.relhassubclass = t.hassubclass;
		});
	if (!t.create_storage)
		remove_main_fork(t.relid);
}

void
vq_test_catalog_add_index(const VqTestIndex &x)
{
	const int	n = static_cast<int>(x.keys.size());
	const Oid	am = x.am != InvalidOid ? x.am : kVqBtreeAm;
	const bool	build = x.create_storage && am == kVqBtreeAm;

	if (x.am != InvalidOid && x.am != kVqBtreeAm && static_cast<int>(x.opclasses.size()) != n)
		elog(ERROR, "index \"%s\" of access method %u needs an operator class per key", x.name.c_str(), x.am);
	if (!x.exclusion_ops.empty() && static_cast<int>(x.exclusion_ops.size()) != n)
		elog(ERROR, "index \"%s\" needs one exclusion operator per key", x.name.c_str());
	if (!SearchSysCacheExists(RelationByOid, ObjectIdGetDatum(x.table)))
		elog(ERROR, "the test cluster has no relation %u", x.table);

	/*
	 * An expression key is made as a null constant of its type (the table
	 * has no rows to compute it for); the index row then holds the test's
	 * own text of the expressions.
	 */
	std::vector<Oid> classes = x.opclasses;
	size_t		nexpr = 0;
	IndexInfo  *info = makeNode(IndexInfo);
	List	   *names = NIL;

	info->numKeys = n;
	for (int i = 0; i < n; i++)
	{
		const int16 k = x.keys[i];
		Oid			type;

		if (k == 0)
		{
			if (nexpr >= x.expr_types.size())
				elog(ERROR, "expression key %d of index \"%s\" has no type", i + 1, x.name.c_str());
			type = x.expr_types[nexpr++];
			info->expressions = lappend(info->expressions, makeNullConst(type, -1, InvalidOid));
		}
		else
			type = key_type(x.table, k, x.name);
		info->keyAttrs[i] = k;
		if (static_cast<int>(classes.size()) <= i)
		{
			const Oid	opclass = vq_test_btree_opclass(type);

			if (opclass == InvalidOid)
				elog(ERROR, "the test cluster has no B-tree operator class for type %u", type);
			classes.push_back(opclass);
		}
		names = lappend(names, pstrdup(k == 0 ? (nexpr == 1 ? "expr" : ("expr" + std::to_string(nexpr)).c_str())
									   : k == ObjectIdAttributeNumber ? "oid" : get_attname(x.table, k)));
	}
	info->unique = x.unique;
	info->readyForInserts = true;

	std::vector<Oid> collations(n, InvalidOid);
	std::vector<int16> options(n, 0);

	for (int i = 0; i < n && i < static_cast<int>(x.options.size()); i++)
		options[i] = x.options[i];
	for (int i = 0; i < n && i < static_cast<int>(x.collations.size()); i++)
		collations[i] = x.collations[i];

	Relation	heap = heap_open(x.table, ShareLock);
	const std::vector<std::string> reloptions = x.fillfactor == 0
		? std::vector<std::string>{}
		: std::vector<std::string>{"fillfactor=" + std::to_string(x.fillfactor)};

	(void) index_create(heap, x.name.c_str(), x.relid, InvalidOid, info, names, am, InvalidOid, collations.data(),
						classes.data(), options.data(), vq_test_text_array(reloptions), x.primary, false, false, false, true,
						!build, false, true);
	/*
	 * Bootstrap mode only registers the index for building: a B-tree is
	 * built now, another method's index stays registered (and unbuilt).
	 */
	if (IsBootstrapProcessingMode() && build)
		build_indices();
	relation_close(heap, NoLock);
	CommandCounterIncrement();

	if (!x.exclusion_ops.empty())
		(void) insert_key_constraint(x.name.c_str(), x.table, 'x', false, x.relid, x.keys, x.exclusion_ops);
	if (!x.immediate || !x.valid || !x.live || !x.exclusion_ops.empty() || x.exprs != nullptr || x.pred != nullptr)
		update_index_row(
			x.relid,
			[&](FormData_vq_index &row) {
				row.indimmediate = x.immediate;
				row.indisvalid = x.valid;
				row.indislive = x.live;
				row.indisexclusion = !x.exclusion_ops.empty();
			},
			x.exprs, x.pred);
	if (x.relfilenode != InvalidOid && x.relfilenode != x.relid)
		update_class(x.relid, [&](FormData_vq_class &cls) { cls.relfilenode = x.relfilenode; });
	if (!x.create_storage)
		remove_main_fork(x.relid);
}

void
vq_test_catalog_add_column(Oid table, const VqTestColumn &column)
{
	int16		attnum = 0;

	update_class(table, [&](FormData_vq_class &cls) { attnum = ++cls.relnatts; });

	TupleDesc	desc = CreateTemplateTupleDesc(1, false);

	TupleDescInitEntry(desc, 1, column.name.c_str(), column.type, -1, 0);

	AttributeRecord att = *desc->attrs[0];

	att.attrelid = table;
	att.attnum = attnum;
	att.attnotnull = column.notnull;
	att.attcacheoff = -1;
	if (column.storage != 0)
		att.attstorage = column.storage;
	insert_fixed(relation_oid::vq_attribute, &att, InvalidOid);
	CommandCounterIncrement();
	if (column.default_expr != nullptr)
	{
		/* The default's writer sets atthasdef. */
		Relation	rel = relation_open(table, NoLock);

		StoreAttrDefault(rel, attnum, static_cast<Node *>(stringToNode(column.default_expr)), true);
		relation_close(rel, NoLock);
		CommandCounterIncrement();
	}
}

void
vq_test_catalog_remove_relation(Oid relid)
{
	struct Owner
	{
		Oid			catalog;
		const char *column;		/* the column naming the relation, null the row's OID */
	};
	const Owner owners[] = {
		{relation_oid::vq_class, nullptr},	  {relation_oid::vq_attribute, "attrelid"},
		{relation_oid::vq_index, "indexrelid"}, {relation_oid::vq_attrdef, "adrelid"},
		{relation_oid::vq_constraint, "conrelid"}, {relation_oid::vq_rewrite, "ev_class"},
		{relation_oid::vq_type, "typrelid"},
	};
	int			classRows = 0;

	for (const Owner &o : owners)
	{
		std::vector<ItemPointerData> doomed;
		Relation	rel = heap_open(o.catalog, RowExclusiveLock);
		const int	attno = o.column == nullptr ? ObjectIdAttributeNumber : column_of(RelationGetDescr(rel), o.column);
		HeapScanDescriptor scan = heap_beginscan(rel, SnapshotSelf, 0, nullptr);
		HeapTuple	tup;

		while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr)
		{
			bool		isnull = true;
			Oid			owner = attno == ObjectIdAttributeNumber
				? HeapTupleGetOid(tup)
				: DatumGetObjectId(heap_getattr(tup, attno, RelationGetDescr(rel), &isnull));

			if (owner == relid)
				doomed.push_back(tup->t_self);
		}
		heap_endscan(scan);
		if (o.catalog == relation_oid::vq_class)
			classRows = static_cast<int>(doomed.size());
		for (ItemPointerData &tid : doomed)
			simple_heap_delete(rel, &tid);
		relation_close(rel, RowExclusiveLock);
	}
	if (classRows == 0)
		elog(ERROR, "the test cluster has no relation %u", relid);
	CommandCounterIncrement();
}

void
vq_test_catalog_add_access_method(Oid oid, const FormData_vq_am &row)
{
	insert_fixed(relation_oid::vq_am, &row, oid);
	CommandCounterIncrement();
}

void
vq_test_catalog_add_opclass(const VqTestOpclass &c)
{
	NameData	name;

	namestrcpy(&name, c.name.c_str());
	insert_named(relation_oid::vq_opclass, c.oid,
				 {{"opcmethod", ObjectIdGetDatum(c.method)}, {"opcname", PointerGetDatum(&name)},
				  {"opcnamespace", ObjectIdGetDatum(namespace_oid::vq_catalog)},
				  {"opcowner", ObjectIdGetDatum(kBootstrapSuperuser)}, {"opcfamily", ObjectIdGetDatum(c.family)},
				  {"opcintype", ObjectIdGetDatum(c.type)}, {"opcdefault", BoolGetDatum(true)}});
	for (size_t i = 0; i < c.procs.size(); i++)
		if (c.procs[i] != InvalidOid)
			insert_named(relation_oid::vq_amproc, GetNewObjectId(),
						 {{"amprocfamily", ObjectIdGetDatum(c.family)}, {"amproclefttype", ObjectIdGetDatum(c.type)},
						  {"amprocrighttype", ObjectIdGetDatum(c.type)},
						  {"amprocnum", Int16GetDatum(static_cast<int16>(i + 1))},
						  {"amproc", ObjectIdGetDatum(c.procs[i])}});
	CommandCounterIncrement();
}

namespace
{
/* An OID array of the entries, or 0 for none. */
Datum
oid_array(const std::vector<Oid> &oids)
{
	if (oids.empty())
		return 0;

	std::vector<Datum> elems;

	for (Oid o : oids)
		elems.push_back(ObjectIdGetDatum(o));
	return PointerGetDatum(construct_array(elems.data(), static_cast<int>(elems.size()), type_oid::oid, 4, true, 'i'));
}

/* The named columns of a function's row (the nulls left out); name holds the proname. */
std::map<std::string, Datum>
function_columns(const VqTestFunctionRow &f, NameData *name)
{
	namestrcpy(name, f.name.c_str());

	std::map<std::string, Datum> cols = {
		{"proname", PointerGetDatum(name)}, {"pronamespace", ObjectIdGetDatum(f.nsp)},
		{"proowner", ObjectIdGetDatum(f.owner)}, {"prolang", ObjectIdGetDatum(f.lang)},
		{"prosecdef", BoolGetDatum(f.secdef)}, {"proisstrict", BoolGetDatum(f.strict)},
		{"proretset", BoolGetDatum(f.retset)}, {"provolatile", CharGetDatum('v')},
		{"pronargs", Int16GetDatum(static_cast<int16>(f.argtypes.size()))},
		{"prorettype", ObjectIdGetDatum(f.rettype)},
		/* every column up to proargtypes is set: the row record reads them in place */
		{"procost", Float4GetDatum(1)}, {"prorows", Float4GetDatum(0)},
		{"protransform", ObjectIdGetDatum(InvalidOid)}, {"proleakproof", BoolGetDatum(false)},
		{"proargtypes", PointerGetDatum(buildoidvector(f.argtypes.data(), static_cast<int>(f.argtypes.size())))}};

	if (!f.allargtypes.empty())
	{
		std::vector<Datum> modes;

		for (char m : f.modes)
			modes.push_back(CharGetDatum(m));
		cols["proallargtypes"] = oid_array(f.allargtypes);
		cols["proargmodes"] = PointerGetDatum(
			construct_array(modes.data(), static_cast<int>(modes.size()), type_oid::char_, 1, true, 'c'));
	}
	if (!f.names.empty())
		cols["proargnames"] = vq_test_text_array(f.names);
	if (f.src)
		cols["prosrc"] = PointerGetDatum(cstring_to_text(f.src));
	if (f.bin)
		cols["probin"] = PointerGetDatum(cstring_to_text(f.bin));
	if (!f.config.empty())
		cols["proconfig"] = vq_test_text_array(f.config);
	cols["provariadic"] = ObjectIdGetDatum(f.variadic);
	cols["proisagg"] = BoolGetDatum(f.isagg);
	cols["proiswindow"] = BoolGetDatum(f.iswindow);
	cols["pronargdefaults"] = Int16GetDatum(static_cast<int16>(f.ndefaults));
	if (f.defaults)
		cols["proargdefaults"] = PointerGetDatum(cstring_to_text(f.defaults));
	return cols;
}
}								/* namespace */

void
vq_test_catalog_add_function(const VqTestFunctionRow &f)
{
	NameData	name;

	insert_named(relation_oid::vq_proc, f.oid, function_columns(f, &name));
	CommandCounterIncrement();
}

void
vq_test_catalog_update_function(const VqTestFunctionRow &f)
{
	NameData	name;
	Relation	rel = heap_open(relation_oid::vq_proc, RowExclusiveLock);
	HeapTuple	old = row_copy(rel, f.oid);
	HeapTuple	tup = form_columns(rel, f.oid, nullptr, function_columns(f, &name));

	tup->t_self = old->t_self;
	store_update(rel, tup);
	heap_freetuple(tup);
	heap_freetuple(old);
	relation_close(rel, RowExclusiveLock);
	CommandCounterIncrement();
}

void
vq_test_catalog_add_operator(const VqTestOperatorRow &op)
{
	NameData	name;

	namestrcpy(&name, op.name.c_str());
	insert_named(relation_oid::vq_operator, op.oid,
				 {{"oprname", PointerGetDatum(&name)}, {"oprnamespace", ObjectIdGetDatum(op.nsp)},
				  {"oprowner", ObjectIdGetDatum(kBootstrapSuperuser)}, {"oprkind", CharGetDatum(op.kind)},
				  {"oprleft", ObjectIdGetDatum(op.left)}, {"oprright", ObjectIdGetDatum(op.right)},
				  {"oprresult", ObjectIdGetDatum(op.result)}, {"oprcode", ObjectIdGetDatum(op.code)}});
	CommandCounterIncrement();
}

void
vq_test_catalog_add_cast(Oid oid, Oid source, Oid target, Oid func, char context, char method)
{
	insert_named(relation_oid::vq_cast, oid,
				 {{"castsource", ObjectIdGetDatum(source)}, {"casttarget", ObjectIdGetDatum(target)},
				  {"castfunc", ObjectIdGetDatum(func)}, {"castcontext", CharGetDatum(context)},
				  {"castmethod", CharGetDatum(method)}});
	CommandCounterIncrement();
}

Oid
vq_test_catalog_add_primary_key(const std::string &name, Oid table, const std::vector<int16> &keys, bool deferrable)
{
	const Oid	oid = insert_key_constraint(name.c_str(), table, 'p', deferrable, InvalidOid, keys, {});

	CommandCounterIncrement();
	return oid;
}

void
vq_test_catalog_add_row(Oid catalog, Oid rowOid, const std::map<std::string, Datum> &columns)
{
	insert_named(catalog, rowOid, columns);
	CommandCounterIncrement();
}

void
vq_test_catalog_add_language(Oid oid, const std::string &name, Oid handler, Oid validator)
{
	NameData	lanname;

	namestrcpy(&lanname, name.c_str());
	insert_named(relation_oid::vq_language, oid,
				 {{"lanname", PointerGetDatum(&lanname)}, {"lanowner", ObjectIdGetDatum(kBootstrapSuperuser)},
				  {"lanispl", BoolGetDatum(true)}, {"lanplcallfoid", ObjectIdGetDatum(handler)},
				  {"lanvalidator", ObjectIdGetDatum(validator)}});
	CommandCounterIncrement();
}

void
vq_test_catalog_add_namespace(Oid oid, const std::string &name)
{
	NameData	nspname;

	namestrcpy(&nspname, name.c_str());
	insert_named(relation_oid::vq_namespace, oid,
				 {{"nspname", PointerGetDatum(&nspname)}, {"nspowner", ObjectIdGetDatum(kBootstrapSuperuser)}});
	CommandCounterIncrement();
}

void
vq_test_catalog_add_database(const VqTestDatabaseRow &d)
{
	FormData_vq_database row{};

	namestrcpy(&row.datname, d.name.c_str());
	row.datdba = d.owner;
	row.encoding = d.encoding;
	namestrcpy(&row.datcollate, d.collate.c_str());
	namestrcpy(&row.datctype, d.ctype.c_str());
	row.datistemplate = d.istemplate;
	row.datallowconn = d.allowconn;
	row.datconnlimit = d.connlimit;
	row.datlastsysoid = InvalidOid;
	row.datfrozenxid = FirstNormalTransactionId;
	row.datminmxid = 1;
	row.dattablespace = d.tablespace;

	std::map<std::string, Datum> columns;

	if (d.acl != nullptr)
		columns["datacl"] = PointerGetDatum(d.acl);
	insert_columns(relation_oid::vq_database, d.oid, &row, columns);
	CommandCounterIncrement();
}

void
vq_test_catalog_add_role(const VqTestRoleRow &r)
{
	FormData_vq_authid row{};

	namestrcpy(&row.rolname, r.name.c_str());
	row.rolsuper = r.super;
	row.rolinherit = true;
	row.rolcreaterole = r.super;
	row.rolcreatedb = r.super;
	row.rolcatupdate = r.super;
	row.rolcanlogin = r.canlogin;
	row.rolreplication = r.replication;
	row.rolconnlimit = r.connlimit;

	std::map<std::string, Datum> columns;

	if (r.password != nullptr)
		columns["rolpassword"] = PointerGetDatum(cstring_to_text(r.password));
	if (r.validuntil != nullptr)
		columns["rolvaliduntil"] = Int64GetDatum(*r.validuntil);
	insert_columns(relation_oid::vq_authid, r.oid, &row, columns);
	CommandCounterIncrement();
}

void
vq_test_catalog_add_conversion(Oid oid, const std::string &name, int32 for_encoding, int32 to_encoding, Oid proc,
							   bool isdefault)
{
	NameData	conname;

	namestrcpy(&conname, name.c_str());
	insert_named(relation_oid::vq_conversion, oid,
				 {{"conname", PointerGetDatum(&conname)},
				  {"connamespace", ObjectIdGetDatum(namespace_oid::vq_catalog)},
				  {"conowner", ObjectIdGetDatum(kBootstrapSuperuser)},
				  {"conforencoding", Int32GetDatum(for_encoding)}, {"contoencoding", Int32GetDatum(to_encoding)},
				  {"conproc", ObjectIdGetDatum(proc)}, {"condefault", BoolGetDatum(isdefault)}});
	CommandCounterIncrement();
}

void
vq_test_catalog_update_database(Oid database, const std::function<void(FormData_vq_database &)> &edit)
{
	update_record(relation_oid::vq_database, database, edit);
}

void
vq_test_catalog_update_role(Oid role, const std::function<void(FormData_vq_authid &)> &edit)
{
	update_record(relation_oid::vq_authid, role, edit);
}

void
vq_test_catalog_remove_row(Oid catalog, Oid rowOid)
{
	Relation	rel = heap_open(catalog, RowExclusiveLock);
	HeapTuple	tup = row_copy(rel, rowOid);

	simple_heap_delete(rel, &tup->t_self);
	heap_freetuple(tup);
	relation_close(rel, RowExclusiveLock);
	CommandCounterIncrement();
}

void
vq_test_scan_catalog(Oid catalog, const std::function<void(HeapTuple, TupleDesc)> &fn)
{
	Relation	rel = heap_open(catalog, AccessShareLock);
	HeapScanDescriptor s = heap_beginscan(rel, SnapshotSelf, 0, nullptr);
	HeapTuple	tup;

	while ((tup = heap_getnext(s, ForwardScanDirection)) != nullptr)
		fn(tup, RelationGetDescr(rel));
	heap_endscan(s);
	relation_close(rel, AccessShareLock);
}

std::vector<ItemPointerData>
vq_test_index_targets(Relation table)
{
	std::vector<ItemPointerData> tids;
	HeapScanDescriptor s = heap_beginscan(table, SnapshotAny, 0, nullptr);
	HeapTuple	tup;

	/* Every stored version has its entry, except those of an update that needed none. */
	while ((tup = heap_getnext(s, ForwardScanDirection)) != nullptr)
		if (!heap_is_heap_only(tup->t_data))
			tids.push_back(tup->t_self);
	heap_endscan(s);

	/* A pruned update chain keeps its entry at the root, now a redirect to the live version. */
	const BlockNumber nblocks = RelationGetNumberOfBlocks(table);

	for (BlockNumber block = 0; block < nblocks; block++)
	{
		Buffer		buffer = ReadBuffer(table, block);

		LockBuffer(buffer, BUFFER_LOCK_SHARE);

		Page		page = BufferGetPage(buffer);
		const OffsetNumber maxoff = PageGetMaxOffsetNumber(page);

		for (OffsetNumber off = FirstOffsetNumber; off <= maxoff; off++)
			if (ItemIdIsRedirected(PageGetItemId(page, off)))
			{
				ItemPointerData root;

				ItemPointerSet(&root, block, off);
				tids.push_back(root);
			}
		UnlockReleaseBuffer(buffer);
	}
	return tids;
}

std::vector<std::string>
vq_test_check_catalog_indexes(void)
{
	std::vector<std::string> problems;

	for (int i = 0; i < vq_ncatalog_indexes; i++)
	{
		const VqCatalogIndex &x = vq_catalog_indexes[i];
		Relation	catalog = heap_open(x.relid, AccessShareLock);
		Relation	index = index_open(x.indexrelid, AccessShareLock);
		const std::vector<ItemPointerData> tids = vq_test_index_targets(catalog);
		VqBtreeCheck check = vq_test_btree_check(index, &tids);

		for (const std::string &p : check.problems)
			problems.push_back(std::string(RelationGetRelationName(index)) + ": " + p);
		index_close(index, AccessShareLock);
		relation_close(catalog, AccessShareLock);
	}
	return problems;
}

void
vq_test_cluster_database(Oid db)
{
	MyDatabaseTableSpace = tablespace_oid::vq_default;
	SetDatabasePath(("base/" + std::to_string(db)).c_str());
}

void
vq_test_start_relation_cache(bool init_mapper)
{
	ResourceOwner owner = CurrentResourceOwner;

	if (init_mapper)
	{
		RelationMapInitialize();
		Mode = PROCESSING_NORMAL;
	}
	RelationCacheInitialize();
	InitCatalogCache();
	RelationCacheInitializePhase2();
	vq_test_start_command();
	RelationCacheInitializePhase3();
	vq_test_commit_command();
	CurrentResourceOwner = owner;
}

Oid
vq_test_btree_opclass(Oid type)
{
	Oid			found = InvalidOid;

	vq_test_scan_catalog(relation_oid::vq_opclass, [&](HeapTuple tup, TupleDesc desc) {
		if (found == InvalidOid && column_oid(tup, desc, "opcmethod") == kVqBtreeAm &&
			column_oid(tup, desc, "opcintype") == type && column_bool(tup, desc, "opcdefault"))
			found = HeapTupleGetOid(tup);
	});
	return found;
}

Oid
vq_test_btree_opfamily(Oid opclass)
{
	Oid			family = InvalidOid;

	vq_test_scan_catalog(relation_oid::vq_opclass, [&](HeapTuple tup, TupleDesc desc) {
		if (HeapTupleGetOid(tup) == opclass)
			family = column_oid(tup, desc, "opcfamily");
	});
	if (family == InvalidOid)
		elog(ERROR, "the test cluster has no operator class %u", opclass);
	return family;
}

Oid
vq_test_btree_cmp_proc(Oid opclass)
{
	const Oid	family = vq_test_btree_opfamily(opclass);
	Oid			type = InvalidOid;
	Oid			proc = InvalidOid;

	vq_test_scan_catalog(relation_oid::vq_opclass, [&](HeapTuple tup, TupleDesc desc) {
		if (HeapTupleGetOid(tup) == opclass)
			type = column_oid(tup, desc, "opcintype");
	});
	vq_test_scan_catalog(relation_oid::vq_amproc, [&](HeapTuple tup, TupleDesc desc) {
		bool		isnull;

		if (column_oid(tup, desc, "amprocfamily") == family && column_oid(tup, desc, "amproclefttype") == type &&
			column_oid(tup, desc, "amprocrighttype") == type &&
			DatumGetInt16(heap_getattr(tup, column_of(desc, "amprocnum"), desc, &isnull)) == kCmpProcNumber)
			proc = column_oid(tup, desc, "amproc");
	});
	if (proc == InvalidOid)
		elog(ERROR, "operator class %u has no comparison procedure", opclass);
	return proc;
}
