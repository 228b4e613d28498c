/*
 * vq_test_catalog.cpp
 *	  The test cluster writer: catalog rows written through entries made
 *	  here from the built-in column descriptions, each row's catalog index
 *	  entries with it.
 */
#include "vq_test_catalog.h"
#include "vq_test_btree_check.h"
#include "vq_test_xact.h"

#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "access/genam.h"
#include "access/heapam.h"
#include "access/htup.h"
#include "access/nbtree.h"
#include "access/transam.h"
#include "access/tupdesc.h"
#include "access/tupmacs.h"
#include "access/xact.h"
#include "catalog/catalog.h"
#include "catalog/vq_am.h"
#include "catalog/vq_builtin_oids.h"
#include "catalog/vq_class.h"
#include "catalog/vq_core_catalogs.h"
#include "catalog/vq_index.h"
#include "catalog/vq_relation_oids.h"
#include "catalog/vq_type_oids.h"
#include "miscadmin.h"
#include "nodes/bitmapset.h"
#include "storage/bufmgr.h"
#include "storage/lmgr.h"
#include "storage/smgr.h"
#include "utils/array.h"
#include "utils/builtins.h"
#include "utils/catcache.h"
#include "utils/fmgroids.h"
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

/* The superuser that owns everything the writer makes. */
constexpr Oid kBootstrapSuperuser = 10;

/*
 * The cluster's B-tree operator classes, one per key type, each in a
 * family of its own with its comparison procedure (support procedure 1)
 * and, where the type has one, its sort support procedure (2).  The
 * classes on name, char and oidvector and all families have identifiers of
 * this writer's own (the first cluster assigns the real ones).
 */
struct BtreeClass
{
	Oid			opclass;
	const char *name;
	Oid			type;
	Oid			family;
	Oid			cmpProc;
	Oid			amprocOid;		/* the comparison row's own OID in vq_amproc */
	Oid			sortProc;		/* 0: no sort support */
	Oid			sortAmprocOid;	/* the sort support row's OID */
};

const BtreeClass kBtreeClasses[] = {
	{kVqOidBtreeOpclass, "oid", type_oid::oid, 9911, fn_oid::btoidcmp, 9921, fn_oid::btoidsortsupport, 9931},
	{kVqInt2BtreeOpclass, "int2", type_oid::int2, 9912, fn_oid::btint2cmp, 9922, fn_oid::btint2sortsupport, 9932},
	{kVqInt4BtreeOpclass, "int4", type_oid::int4, 9913, fn_oid::btint4cmp, 9923, fn_oid::btint4sortsupport, 9933},
	{9901, "name", type_oid::name, 9914, fn_oid::btnamecmp, 9924, fn_oid::btnamesortsupport, 9934},
	{9902, "char", type_oid::char_, 9915, fn_oid::btcharcmp, 9925, InvalidOid, InvalidOid},
	{9903, "oidvector", type_oid::oidvector, 9916, fn_oid::btoidvectorcmp, 9926, InvalidOid, InvalidOid},
	{9904, "bytea", type_oid::bytea, 9917, fn_oid::byteacmp, 9927, InvalidOid, InvalidOid},
};

/* The cluster's B-tree class of that OID, or null. */
const BtreeClass *
known_btree_class(Oid opclass)
{
	for (const BtreeClass &c : kBtreeClasses)
		if (c.opclass == opclass)
			return &c;
	return nullptr;
}

const BtreeClass *
btree_class(Oid opclass)
{
	const BtreeClass *c = known_btree_class(opclass);

	if (c == nullptr)
		elog(ERROR, "the test cluster has no B-tree operator class %u", opclass);
	return c;
}

/* The fixed part of a stored row. */
char *
row_data(HeapTuple tup)
{
	return reinterpret_cast<char *>(tup->t_data) + tup->t_data->t_hoff;
}

/* The B-tree's access-method row. */
FormData_vq_am
btree_am_row()
{
	FormData_vq_am am{};

	namestrcpy(&am.amname, "btree");
	am.strategyCount = 5;
	am.amsupport = 2;			/* comparison and sort support */
	am.canOrder = true;
	am.canBackward = true;
	am.canUnique = true;
	am.canMultiColumn = true;
	am.optionalKey = true;
	am.searchNulls = true;
	am.clusterable = true;
	am.predicateLocks = true;
	am.aminsert = fn_oid::btinsert;
	am.ambeginscan = fn_oid::btbeginscan;
	am.amgettuple = fn_oid::btgettuple;
	am.amgetbitmap = fn_oid::btgetbitmap;
	am.amrescan = fn_oid::btrescan;
	am.amendscan = fn_oid::btendscan;
	am.ammarkpos = fn_oid::btmarkpos;
	am.amrestrpos = fn_oid::btrestrpos;
	am.buildProc = fn_oid::btbuild;
	am.buildEmptyProc = fn_oid::btbuildempty;
	am.ambulkdelete = fn_oid::btbulkdelete;
	am.amvacuumcleanup = fn_oid::btvacuumcleanup;
	am.amcanreturn = fn_oid::btcanreturn;
	am.costEstimateProc = fn_oid::btcostestimate;
	am.optionsProc = fn_oid::btoptions;
	return am;
}

/*
 * The entries one call writes through: the catalogs and their indexes,
 * made in a context of their own and dropped with it.
 */
class Writer
{
public:
	Writer()
	{
		cxt_ = AllocSetContextCreate(TopMemoryContext, "test cluster writer", ALLOCSET_DEFAULT_SIZES);
		for (int i = 0; i < vq_ncatalog_descriptions; i++)
			make_catalog(vq_core_catalogs[i]);
		for (int i = 0; i < vq_ncatalog_indexes; i++)
		{
			const VqCatalogIndex &x = vq_catalog_indexes[i];

			if (catalogs_.count(x.relid) != 0)
				make_catalog_index(x);
		}
	}

	/*
	 * Writes the pages out (so that a process started on the directory
	 * later reads them) and closes the storage handles, whose owner fields
	 * live in the context; an error on its way out skips the writing.  A
	 * scan that the error cut short still holds a reference to its entry in
	 * the transaction's resource owner, which the abort gives back: then the
	 * entries stay until the transaction's memory goes, after the abort.
	 */
	~Writer()
	{
		bool		unwinding = std::uncaught_exceptions() > 0;

		for (Relation rel : all_)
		{
			if (!unwinding)
				FlushRelationBuffers(rel);
			RelationCloseSmgr(rel);
		}
		if (!unwinding)
			MemoryContextDelete(cxt_);
		else if (TopTransactionContext != nullptr)
			MemoryContextSetParent(cxt_, TopTransactionContext);
	}

	Writer(const Writer &) = delete;
	Writer &operator=(const Writer &) = delete;

	/* The catalogs' own rows, storage, catalog rows and maps. */
	void write_cluster();

	void add_table(const VqTestTable &t);
	void add_index(const VqTestIndex &x);

	void		add_column(Oid table, const VqTestColumn &col);
	void		remove_relation(Oid relid);
	void		add_namespace(Oid oid, const std::string &name);
	void		add_access_method(Oid oid, const FormData_vq_am &row);
	void		add_opclass(const VqTestOpclass &c);
	void		add_database(const VqTestDatabaseRow &d);
	void		add_role(const VqTestRoleRow &r);
	void		update_fixed(Oid catalog, Oid rowOid, Size size, const std::function<void(void *)> &edit);
	void		remove_row(Oid catalog, Oid rowOid);

	void		scan(Oid catalog, const std::function<void(HeapTuple, TupleDesc)> &fn, Snapshot snapshot = SnapshotSelf);
	std::vector<std::string> check_indexes();

private:
	Relation	make_entry(Oid relid, const char *name, TupleDesc desc, bool shared, Oid filenode, char kind);
	void		make_catalog(const VqCatalogDescription &cat);
	void		make_catalog_index(const VqCatalogIndex &x);
	Relation	make_index_entry(Oid relid, const char *name, Relation table, const std::vector<int16> &keys,
								 const std::vector<Oid> &opclasses, const std::vector<int16> &options,
								 bool unique, bool shared, Oid filenode, const std::vector<Oid> &exprTypes = {});
	void		create_storage(Relation rel);
	void		insert(Oid catalog, const Datum *values, const bool *nulls, Oid rowOid);
	void		insert_index_entries(Oid catalog, HeapTuple tup);
	HeapTuple	class_row_copy(Oid relid);
	HeapTuple	row_copy(Oid catalog, Oid rowOid, bool must_exist = true);
	void		insert_fixed(Oid catalog, const void *record, Oid rowOid, const Datum *rest = nullptr,
							 const bool *restNulls = nullptr);
	void		insert_opclass(Oid oid, Oid method, const char *name, Oid family, Oid type);
	void		insert_amproc(Oid family, Oid type, int16 number, Oid proc, Oid rowOid);
	void		write_relation_rows(Relation rel, const char *exprs = nullptr, const char *pred = nullptr,
									const std::vector<std::string> &options = {});
	void		insert_default(Oid relid, int16 attnum, const char *expr);
	void		insert_constraint(const char *name, Oid nsp, char type, bool validated, bool noinherit, Oid relid,
								  Oid indid, const std::vector<int16> &keys, const std::vector<Oid> &exclOps,
								  const char *bin);

	MemoryContext cxt_;
	std::map<Oid, std::vector<Oid>> indexClasses_;	/* index -> its operator classes */
	std::map<Oid, Relation> catalogs_;
	std::multimap<Oid, Relation> indexesOf_;	/* catalog -> its indexes */
	std::vector<Relation> all_;
};

Relation
Writer::make_entry(Oid relid, const char *name, TupleDesc desc, bool shared, Oid filenode, char kind)
{
	MemoryContext old = SwitchToMemoryContext(cxt_);
	Relation	rel = static_cast<Relation>(palloc0(sizeof(RelationData)));
	auto	   *cls = static_cast<FormData_vq_class *>(palloc0(sizeof(FormData_vq_class)));
	Oid			spc = MyDatabaseTableSpace != InvalidOid ? MyDatabaseTableSpace : tablespace_oid::vq_default;

	namestrcpy(&cls->relname, name);
	cls->relnamespace = namespace_oid::vq_catalog;
	cls->relowner = kBootstrapSuperuser;
	cls->relfilenode = filenode;
	cls->reltablespace = shared ? tablespace_oid::vq_global : InvalidOid;
	cls->relisshared = shared;
	cls->relpersistence = RELPERSISTENCE_PERMANENT;
	cls->relkind = kind;
	cls->relnatts = static_cast<int16>(desc->natts);
	cls->relhasoids = desc->tdhasoid;
	cls->relispopulated = true;
	if (kind != RELKIND_INDEX)
	{
		cls->relfrozenxid = FirstNormalTransactionId;
		cls->relminmxid = 1;
	}
	rel->relId = relid;
	rel->fileLocator = RelFileNode{shared ? tablespace_oid::vq_global : spc, shared ? InvalidOid : MyDatabaseId,
								   filenode != InvalidOid ? filenode : relid};
	rel->tempBackend = InvalidBackendId;
	rel->classRow = cls;
	rel->tupleDesc = desc;
	RelationInitLockInfo(rel);
	SwitchToMemoryContext(old);
	all_.push_back(rel);
	return rel;
}

void
Writer::make_catalog(const VqCatalogDescription &cat)
{
	MemoryContext old = SwitchToMemoryContext(cxt_);
	TupleDesc	desc = CreateTemplateTupleDesc(cat.natts, cat.relhasoids);

	for (int i = 0; i < cat.natts; i++)
		memcpy(desc->attrs[i], &cat.attrs[i], sizeof(AttributeRecord));
	desc->tdtypeid = cat.reltype;
	SwitchToMemoryContext(old);

	/* Mapped catalogs keep relfilenode 0 in their rows: the map holds their files. */
	bool		mapped = cat.nailed || cat.relisshared;
	Relation	rel = make_entry(cat.relid, cat.relname, desc, cat.relisshared, mapped ? InvalidOid : cat.relid,
								 RELKIND_RELATION);

	rel->classRow->reltype = cat.reltype;
	catalogs_[cat.relid] = rel;
}

void
Writer::make_catalog_index(const VqCatalogIndex &x)
{
	Relation	table = catalogs_.at(x.relid);
	std::vector<int16> keys(x.keys, x.keys + x.nkeys);
	std::vector<Oid> opclasses;

	for (int16 k : keys)
	{
		Oid			type = k == ObjectIdAttributeNumber ? type_oid::oid : table->tupleDesc->attrs[k - 1]->atttypid;

		opclasses.push_back(vq_test_btree_opclass(type));
	}

	bool		mapped = table->classRow->relfilenode == InvalidOid;
	Relation	index = make_index_entry(x.indexrelid, x.name, table, keys, opclasses, {}, x.unique,
										 table->classRow->relisshared, mapped ? InvalidOid : x.indexrelid);

	indexesOf_.emplace(x.relid, index);

	/* The column sets an update reads to decide whether the new version needs index entries. */
	MemoryContext old = SwitchToMemoryContext(cxt_);

	for (int16 k : keys)
	{
		table->indexedAttrs = bms_add_member(table->indexedAttrs, k - FirstLowInvalidHeapAttributeNumber);
		if (x.unique)
			table->keyAttrs = bms_add_member(table->keyAttrs, k - FirstLowInvalidHeapAttributeNumber);
	}
	SwitchToMemoryContext(old);
}

Relation
Writer::make_index_entry(Oid relid, const char *name, Relation table, const std::vector<int16> &keys,
						 const std::vector<Oid> &opclasses, const std::vector<int16> &options, bool unique,
						 bool shared, Oid filenode, const std::vector<Oid> &exprTypes)
{
	size_t		nexpr = 0;

	int			n = static_cast<int>(keys.size());
	MemoryContext old = SwitchToMemoryContext(cxt_);
	TupleDesc	desc = CreateTemplateTupleDesc(n, false);

	for (int i = 0; i < n; i++)
	{
		int16		k = keys[i];

		if (k == ObjectIdAttributeNumber)
			TupleDescInitEntry(desc, i + 1, "oid", type_oid::oid, -1, 0);
		else if (k == 0)
		{
			std::string ename = nexpr == 0 ? std::string("expr") : "expr" + std::to_string(nexpr + 1);

			TupleDescInitEntry(desc, i + 1, ename.c_str(), exprTypes[nexpr++], -1, 0);
		}
		else
		{
			const AttributeRecord *col = table->tupleDesc->attrs[k - 1];

			TupleDescInitEntry(desc, i + 1, col->attname, col->atttypid, col->atttypmod, 0);
			desc->attrs[i]->attcollation = col->attcollation;
		}
		desc->attrs[i]->attstorage = 'p';
		desc->attrs[i]->attrelid = relid;
	}
	SwitchToMemoryContext(old);

	Relation	rel = make_entry(relid, name, desc, shared, filenode, RELKIND_INDEX);

	old = SwitchToMemoryContext(cxt_);
	rel->classRow->relam = kVqBtreeAm;
	rel->classRow->relnamespace = table->classRow->relnamespace;
	rel->classRow->relpersistence = table->classRow->relpersistence;
	rel->indexContext = AllocSetContextCreate(cxt_, name, ALLOCSET_SMALL_SIZES);
	rel->accessMethod = static_cast<FormData_vq_am *>(palloc(sizeof(FormData_vq_am)));
	*rel->accessMethod = btree_am_row();
	rel->opFamilies = static_cast<Oid *>(palloc0(n * sizeof(Oid)));
	rel->opcInputTypes = static_cast<Oid *>(palloc0(n * sizeof(Oid)));
	/* Procedure p of column i at i * amsupport + p - 1, as the index layer reads them. */
	const int	nsupport = rel->accessMethod->amsupport;

	rel->supportProcs = static_cast<Oid *>(palloc0(n * nsupport * sizeof(Oid)));
	rel->supportInfo = static_cast<FunctionLookupInfo *>(palloc0(n * nsupport * sizeof(FunctionLookupInfo)));
	rel->indexCollations = static_cast<Oid *>(palloc0(n * sizeof(Oid)));
	rel->indexOptions = static_cast<int16 *>(palloc0(n * sizeof(int16)));
	for (int i = 0; i < n; i++)
	{
		/* A class of a test's own method: the writer never inserts through such an index. */
		const BtreeClass *c = known_btree_class(opclasses[i]);

		if (c != nullptr)
		{
			rel->opFamilies[i] = c->family;
			rel->opcInputTypes[i] = c->type;
			rel->supportProcs[i * nsupport] = c->cmpProc;
			rel->supportProcs[i * nsupport + 1] = c->sortProc;
		}
		rel->indexCollations[i] = desc->attrs[i]->attcollation;
		if (i < static_cast<int>(options.size()))
			rel->indexOptions[i] = options[i];
	}
	indexClasses_[relid] = opclasses;

	/* The vq_index row: its fixed part, then indkey, indcollation, indclass and indoption. */
	ArrayHeader *indkey = buildint2vector(keys.data(), n);
	Size		keylen = VARSIZE(indkey);
	auto	   *row = static_cast<FormData_vq_index *>(palloc0(kVqIndexKeyOffset + keylen));

	row->indexrelid = relid;
	row->indrelid = RelationGetRelid(table);
	row->indnatts = static_cast<int16>(n);
	row->indisunique = unique;
	row->indimmediate = true;
	row->indisvalid = true;
	row->indisready = true;
	row->indislive = true;
	memcpy(reinterpret_cast<char *>(row) + kVqIndexKeyOffset, indkey, keylen);
	rel->indexRow = row;
	SwitchToMemoryContext(old);
	return rel;
}

void
Writer::create_storage(Relation rel)
{
	std::string dir = rel->fileLocator.spcNode == tablespace_oid::vq_global
						  ? std::string("global")
						  : (DatabasePath != nullptr ? std::string(DatabasePath)
													 : "base/" + std::to_string(MyDatabaseId));

	(void) mkdir("global", 0700);
	(void) mkdir("base", 0700);
	(void) mkdir(dir.c_str(), 0700);
	RelationOpenSmgr(rel);
	smgrcreate(rel->storage, MAIN_FORKNUM, false);
	if (rel->classRow->relkind == RELKIND_INDEX)
	{
		Buffer		meta = _bt_getbuf(rel, BTREE_NEW_PAGE, BTREE_WRITE);

		if (BufferGetBlockNumber(meta) != BTREE_METAPAGE)
			elog(ERROR, "index \"%s\" already has blocks", RelationGetRelationName(rel));
		_bt_initmetapage(BufferGetPage(meta), 0, 0);
		MarkBufferDirty(meta);
		_bt_relbuf(rel, meta);
	}
}

/* Inserts the row into the catalog and its entries into the catalog's indexes. */
void
Writer::insert(Oid catalog, const Datum *values, const bool *nulls, Oid rowOid)
{
	Relation	rel = catalogs_.at(catalog);
	HeapTuple	tup = heap_form_tuple(rel->tupleDesc, values, nulls);

	if (rel->tupleDesc->tdhasoid)
		HeapTupleHeaderSetOid(tup->t_data, rowOid);
	(void) heap_insert(rel, tup, GetCurrentCommandId(true), 0, nullptr);
	insert_index_entries(catalog, tup);
	heap_freetuple(tup);
}

/* The entries of the stored row in every index of its catalog. */
void
Writer::insert_index_entries(Oid catalog, HeapTuple tup)
{
	Relation	rel = catalogs_.at(catalog);
	auto		range = indexesOf_.equal_range(catalog);

	for (auto it = range.first; it != range.second; ++it)
	{
		Relation	index = it->second;
		const int16 *keys = reinterpret_cast<const int16 *>(
			ARR_DATA_PTR(reinterpret_cast<ArrayHeader *>(reinterpret_cast<char *>(index->indexRow) + kVqIndexKeyOffset)));
		Datum		keyValues[4];
		bool		keyNulls[4];

		for (int i = 0; i < index->indexRow->indnatts; i++)
		{
			if (keys[i] == ObjectIdAttributeNumber)
			{
				keyValues[i] = ObjectIdGetDatum(HeapTupleGetOid(tup));
				keyNulls[i] = false;
			}
			else
				keyValues[i] = heap_getattr(tup, keys[i], rel->tupleDesc, &keyNulls[i]);
		}
		(void) index_insert(index, keyValues, keyNulls, &tup->t_self, rel,
							index->indexRow->indisunique ? UNIQUE_CHECK_YES : UNIQUE_CHECK_NONE);
	}
}

/*
 * Inserts a row whose leading columns are the fixed record given (at the
 * offsets a stored row has them); the columns after it come from rest, or
 * are null.
 */
void
Writer::insert_fixed(Oid catalog, const void *record, Oid rowOid, const Datum *rest, const bool *restNulls)
{
	TupleDesc	desc = catalogs_.at(catalog)->tupleDesc;
	std::vector<Datum> values(desc->natts);
	std::vector<char> nulls(desc->natts, true);
	uintptr_t	off = 0;
	int			i = 0;

	for (; i < desc->natts && desc->attrs[i]->attlen > 0; i++)
	{
		const AttributeRecord *att = desc->attrs[i];

		off = att_align_nominal(off, att->attalign);
		values[i] = fetch_att(static_cast<const char *>(record) + off, att->attbyval, att->attlen);
		nulls[i] = false;
		off += att->attlen;
	}
	for (int j = 0; i < desc->natts; i++, j++)
	{
		if (rest != nullptr && !restNulls[j])
		{
			values[i] = rest[j];
			nulls[i] = false;
		}
	}
	insert(catalog, values.data(), reinterpret_cast<const bool *>(nulls.data()), rowOid);
}

/*
 * The relation's vq_class row (with its reloptions, null when there are
 * none) and vq_attribute rows, its vq_index row when it is an index.
 */
void
Writer::write_relation_rows(Relation rel, const char *exprs, const char *pred, const std::vector<std::string> &options)
{
	/* The class row's columns after its fixed part: relacl, reloptions. */
	Datum		classRest[2] = {0, 0};
	bool		classRestNulls[2] = {true, options.empty()};

	if (!options.empty())
	{
		std::vector<Datum> elems;

		for (const std::string &o : options)
			elems.push_back(PointerGetDatum(cstring_to_text(o.c_str())));
		classRest[1] = PointerGetDatum(construct_array(elems.data(), static_cast<int>(elems.size()), type_oid::text,
													   -1, false, 'i'));
	}
	insert_fixed(relation_oid::vq_class, rel->classRow, RelationGetRelid(rel), classRest, classRestNulls);
	for (int i = 0; i < rel->tupleDesc->natts; i++)
	{
		AttributeRecord col = *rel->tupleDesc->attrs[i];

		col.attrelid = RelationGetRelid(rel);
		col.attnum = static_cast<int16>(i + 1);
		col.attcacheoff = -1;
		insert_fixed(relation_oid::vq_attribute, &col, InvalidOid);
	}
	if (rel->indexRow != nullptr)
	{
		int			n = rel->indexRow->indnatts;
		std::vector<Oid> collations(rel->indexCollations, rel->indexCollations + n);
		std::vector<Oid> classes = indexClasses_.at(RelationGetRelid(rel));
		std::vector<int16> options(rel->indexOptions, rel->indexOptions + n);
		Datum		rest[6] = {PointerGetDatum(reinterpret_cast<char *>(rel->indexRow) + kVqIndexKeyOffset),
							   PointerGetDatum(buildoidvector(collations.data(), n)),
							   PointerGetDatum(buildoidvector(classes.data(), n)),
							   PointerGetDatum(buildint2vector(options.data(), n)),
							   exprs != nullptr ? PointerGetDatum(cstring_to_text(exprs)) : 0,
							   pred != nullptr ? PointerGetDatum(cstring_to_text(pred)) : 0};
		bool		restNulls[6] = {false, false, false, false, exprs == nullptr, pred == nullptr};

		insert_fixed(relation_oid::vq_index, rel->indexRow, InvalidOid, rest, restNulls);
	}
}

void
Writer::write_cluster()
{
	for (Relation rel : all_)
	{
		create_storage(rel);
		if (rel->classRow->relfilenode == InvalidOid)
			RelationMapUpdateMap(RelationGetRelid(rel), RelationGetRelid(rel), rel->classRow->relisshared, true);
	}
	for (auto &[relid, rel] : catalogs_)
		rel->classRow->relhasindex = indexesOf_.count(relid) != 0;
	for (Relation rel : all_)
		write_relation_rows(rel);

	FormData_vq_am am = btree_am_row();

	insert_fixed(relation_oid::vq_am, &am, kVqBtreeAm);
	for (const BtreeClass &c : kBtreeClasses)
	{
		insert_opclass(c.opclass, kVqBtreeAm, c.name, c.family, c.type);
		insert_amproc(c.family, c.type, 1, c.cmpProc, c.amprocOid);
		if (c.sortProc != InvalidOid)
			insert_amproc(c.family, c.type, 2, c.sortProc, c.sortAmprocOid);
	}
	add_namespace(namespace_oid::vq_catalog, "vq_catalog");
	add_namespace(namespace_oid::public_, "public");
}

/* A vq_opclass row: the class is its method's default. */
void
Writer::insert_opclass(Oid oid, Oid method, const char *name, Oid family, Oid type)
{
	struct
	{
		Oid			opcmethod;
		NameData	opcname;
		Oid			opcnamespace;
		Oid			opcowner;
		Oid			opcfamily;
		Oid			opcintype;
		bool		opcdefault;
		Oid			opckeytype;
	}			opc{};
	static_assert(offsetof(decltype(opc), opcfamily) == 76 && offsetof(decltype(opc), opcintype) == 80);

	opc.opcmethod = method;
	namestrcpy(&opc.opcname, name);
	opc.opcnamespace = namespace_oid::vq_catalog;
	opc.opcowner = kBootstrapSuperuser;
	opc.opcfamily = family;
	opc.opcintype = type;
	opc.opcdefault = true;
	insert_fixed(relation_oid::vq_opclass, &opc, oid);
}

/* A vq_amproc row: support procedure number of the family for the type on both sides. */
void
Writer::insert_amproc(Oid family, Oid type, int16 number, Oid proc, Oid rowOid)
{
	struct
	{
		Oid			amprocfamily;
		Oid			amproclefttype;
		Oid			amprocrighttype;
		int16		amprocnum;
		Oid			amproc;
	}			row{family, type, type, number, proc};

	insert_fixed(relation_oid::vq_amproc, &row, rowOid);
}

void
Writer::add_table(const VqTestTable &t)
{
	int			natts = static_cast<int>(t.columns.size());
	MemoryContext old = SwitchToMemoryContext(cxt_);
	TupleDesc	desc = CreateTemplateTupleDesc(natts, t.hasoids);

	for (int i = 0; i < natts; i++)
	{
		TupleDescInitEntry(desc, i + 1, t.columns[i].name.c_str(), t.columns[i].type, -1, 0);
		desc->attrs[i]->attnotnull = t.columns[i].notnull;
		desc->attrs[i]->atthasdef = t.columns[i].default_expr != nullptr;
		if (t.columns[i].storage != 0)
			desc->attrs[i]->attstorage = t.columns[i].storage;
	}
	SwitchToMemoryContext(old);

	Relation	rel = make_entry(t.relid, t.name.c_str(), desc, false,
								 t.relfilenode != InvalidOid ? t.relfilenode : t.relid, t.kind);

	rel->classRow->relnamespace = t.relnamespace;
	rel->classRow->relpersistence = t.persistence;
	rel->classRow->relchecks = static_cast<int16>(t.checks.size());
	rel->classRow->relhasrules = !t.rules.empty();
	rel->classRow->reltoastrelid = t.toastrelid;
	if (t.create_storage)
	{
		RelationOpenSmgr(rel);
		smgrcreate(rel->storage, MAIN_FORKNUM, false);
	}
	write_relation_rows(rel, nullptr, nullptr, t.options);

	for (int i = 0; i < natts; i++)
		if (t.columns[i].default_expr != nullptr)
			insert_default(t.relid, static_cast<int16>(i + 1), t.columns[i].default_expr);
	for (const VqTestCheck &c : t.checks)
		insert_constraint(c.name.c_str(), t.relnamespace, 'c', c.validated, c.noinherit, t.relid, InvalidOid, {}, {},
						  c.expr);
	for (const VqTestRule &r : t.rules)
	{
		NameData	name;

		namestrcpy(&name, r.name.c_str());

		Datum		values[8] = {PointerGetDatum(&name), ObjectIdGetDatum(t.relid), Int16GetDatum(-1),
								 CharGetDatum(r.ev_type), CharGetDatum(r.ev_enabled), BoolGetDatum(r.is_instead),
								 PointerGetDatum(cstring_to_text(r.qual)), PointerGetDatum(cstring_to_text(r.action))};
		bool		nulls[8] = {};

		insert(relation_oid::vq_rewrite, values, nulls, r.oid);
	}
}

/* The vq_attrdef row of a column's default. */
void
Writer::insert_default(Oid relid, int16 attnum, const char *expr)
{
	Datum		values[4] = {ObjectIdGetDatum(relid), Int16GetDatum(attnum), PointerGetDatum(cstring_to_text(expr)),
							 PointerGetDatum(cstring_to_text(expr))};
	bool		nulls[4] = {false, false, false, false};

	insert(relation_oid::vq_attrdef, values, nulls, GetNewObjectId());
}

/* A vq_constraint row; keys and exclusion operators empty: null. */
void
Writer::insert_constraint(const char *name, Oid nsp, char type, bool validated, bool noinherit, Oid relid, Oid indid,
						  const std::vector<int16> &keys, const std::vector<Oid> &exclOps, const char *bin)
{
	TupleDesc	cdesc = catalogs_.at(relation_oid::vq_constraint)->tupleDesc;
	std::vector<Datum> values(cdesc->natts);
	std::vector<char> nulls(cdesc->natts, true);
	NameData	cname;
	auto		set = [&](int attno, Datum d) {
		values[attno - 1] = d;
		nulls[attno - 1] = false;
	};

	namestrcpy(&cname, name);
	set(1, PointerGetDatum(&cname));
	set(2, ObjectIdGetDatum(nsp));
	set(3, CharGetDatum(type));
	set(4, BoolGetDatum(false));
	set(5, BoolGetDatum(false));
	set(6, BoolGetDatum(validated));
	set(7, ObjectIdGetDatum(relid));
	set(8, ObjectIdGetDatum(InvalidOid));
	set(9, ObjectIdGetDatum(indid));
	set(10, ObjectIdGetDatum(InvalidOid));
	set(11, CharGetDatum(' '));
	set(12, CharGetDatum(' '));
	set(13, CharGetDatum(' '));
	set(14, BoolGetDatum(true));
	set(15, Int32GetDatum(0));
	set(16, BoolGetDatum(noinherit));
	if (!keys.empty())
	{
		std::vector<Datum> elems;

		for (int16 k : keys)
			elems.push_back(Int16GetDatum(k));
		set(17, PointerGetDatum(construct_array(elems.data(), static_cast<int>(elems.size()), type_oid::int2, 2,
												true, 's')));
	}
	if (!exclOps.empty())
	{
		std::vector<Datum> elems;

		for (Oid op : exclOps)
			elems.push_back(ObjectIdGetDatum(op));
		set(22, PointerGetDatum(construct_array(elems.data(), static_cast<int>(elems.size()), type_oid::oid, 4,
												true, 'i')));
	}
	if (bin != nullptr)
	{
		set(23, PointerGetDatum(cstring_to_text(bin)));
		set(24, PointerGetDatum(cstring_to_text(bin)));
	}
	insert(relation_oid::vq_constraint, values.data(), reinterpret_cast<const bool *>(nulls.data()), GetNewObjectId());
}

void
Writer::add_index(const VqTestIndex &x)
{
	/* The table's columns, from its own rows' description: the caller's spec is not at hand here. */
	Relation	table = nullptr;
	TupleDesc	tdesc = nullptr;
	HeapTuple	classTup = class_row_copy(x.table);

	{
		Relation	attrs = catalogs_.at(relation_oid::vq_attribute);
		ScanKeyData key;
		HeapScanDescriptor scan;
		HeapTuple	tup;
		auto	   *cls = reinterpret_cast<FormData_vq_class *>(row_data(classTup));
		MemoryContext old = SwitchToMemoryContext(cxt_);

		tdesc = CreateTemplateTupleDesc(cls->relnatts, cls->relhasoids);
		SwitchToMemoryContext(old);

		ScanKeyInit(&key, 1, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(x.table));
		scan = heap_beginscan(attrs, SnapshotSelf, 1, &key);
		while ((tup = heap_getnext(scan, ForwardScanDirection)) != nullptr)
		{
			auto	   *col = reinterpret_cast<AttributeRecord *>(row_data(tup));

			if (col->attnum > 0 && col->attnum <= tdesc->natts)
				memcpy(tdesc->attrs[col->attnum - 1], col, sizeof(AttributeRecord));
		}
		heap_endscan(scan);
		table = make_entry(x.table, NameStr(cls->relname), tdesc, false, cls->relfilenode, cls->relkind);
		table->classRow->relnamespace = cls->relnamespace;
		table->classRow->relpersistence = cls->relpersistence;
	}

	std::vector<Oid> opclasses = x.opclasses;
	const bool	btree = x.am == InvalidOid || x.am == kVqBtreeAm;

	if (!btree && opclasses.size() != x.keys.size())
		elog(ERROR, "index \"%s\" of access method %u needs an operator class per key", x.name.c_str(), x.am);
	for (size_t i = opclasses.size(); i < x.keys.size(); i++)
	{
		int16		k = x.keys[i];
		size_t		nexpr = 0;

		for (size_t j = 0; j < i; j++)
			nexpr += x.keys[j] == 0;

		if (k == ObjectIdAttributeNumber ? !tdesc->tdhasoid : (k < 0 || k > tdesc->natts))
			elog(ERROR, "table %u has no column %d to key index \"%s\"", x.table, k, x.name.c_str());
		if (k == 0 && nexpr >= x.expr_types.size())
			elog(ERROR, "expression key %d of index \"%s\" has no type", static_cast<int>(i + 1), x.name.c_str());

		Oid			type = k == ObjectIdAttributeNumber ? type_oid::oid
			: k == 0 ? x.expr_types[nexpr]
			: tdesc->attrs[k - 1]->atttypid;
		Oid			opclass = vq_test_btree_opclass(type);

		if (opclass == InvalidOid)
			elog(ERROR, "the test cluster has no B-tree operator class for type %u", type);
		opclasses.push_back(opclass);
	}

	Relation	index = make_index_entry(x.relid, x.name.c_str(), table, x.keys, opclasses, x.options, x.unique,
										 false, x.relfilenode != InvalidOid ? x.relfilenode : x.relid, x.expr_types);

	if (!btree)
	{
		/* The writer's entry keeps the B-tree's method row: it never reaches the method. */
		index->classRow->relam = x.am;
	}
	index->indexRow->indisprimary = x.primary;
	index->indexRow->indimmediate = x.immediate;
	index->indexRow->indisvalid = x.valid;
	index->indexRow->indislive = x.live;
	index->indexRow->indisexclusion = !x.exclusion_ops.empty();
	if (!x.exclusion_ops.empty() && x.exclusion_ops.size() != x.keys.size())
		elog(ERROR, "index \"%s\" needs one exclusion operator per key", x.name.c_str());
	if (x.create_storage && btree)
		create_storage(index);
	else if (x.create_storage)
	{
		(void) mkdir(DatabasePath != nullptr ? DatabasePath : ("base/" + std::to_string(MyDatabaseId)).c_str(), 0700);
		RelationOpenSmgr(index);
		smgrcreate(index->storage, MAIN_FORKNUM, false);
	}
	write_relation_rows(index, x.exprs, x.pred,
						x.fillfactor == 0 ? std::vector<std::string>{}
						: std::vector<std::string>{"fillfactor=" + std::to_string(x.fillfactor)});
	if (!x.exclusion_ops.empty())
		insert_constraint(x.name.c_str(), table->classRow->relnamespace, 'x', true, false, x.table, x.relid, x.keys,
						  x.exclusion_ops, nullptr);

	/* The table now has an index: its class row says so, which also rebuilds its cache entry. */
	auto	   *tableClass = reinterpret_cast<FormData_vq_class *>(row_data(classTup));

	if (!tableClass->relhasindex)
	{
		/* The row may have been written by this very command (a table and its index in one go). */
		CommandCounterIncrement();
		heap_freetuple(classTup);
		classTup = class_row_copy(x.table);
		tableClass = reinterpret_cast<FormData_vq_class *>(row_data(classTup));
		tableClass->relhasindex = true;
		simple_heap_update(catalogs_.at(relation_oid::vq_class), &classTup->t_self, classTup);
		if (!heap_is_heap_only(classTup->t_data))
			insert_index_entries(relation_oid::vq_class, classTup);
	}
	heap_freetuple(classTup);
}

/* A copy of the relation's class row as this command sees it. */
HeapTuple
Writer::class_row_copy(Oid relid)
{
	HeapTuple	tup = row_copy(relation_oid::vq_class, relid, false);

	if (tup == nullptr)
		elog(ERROR, "the test cluster has no relation %u", relid);
	return tup;
}

/* A copy of the catalog's row with that OID as this command sees it; none is an ERROR unless allowed. */
HeapTuple
Writer::row_copy(Oid catalog, Oid rowOid, bool must_exist)
{
	ScanKeyData key;

	ScanKeyInit(&key, ObjectIdAttributeNumber, BTREE_EQUAL, fn_oid::oideq, ObjectIdGetDatum(rowOid));

	HeapScanDescriptor scan = heap_beginscan(catalogs_.at(catalog), SnapshotSelf, 1, &key);
	HeapTuple	tup = heap_getnext(scan, ForwardScanDirection);

	if (tup != nullptr)
		tup = heap_copytuple(tup);
	heap_endscan(scan);
	if (tup == nullptr && must_exist)
		elog(ERROR, "catalog %u of the test cluster has no row %u", catalog, rowOid);
	return tup;
}

/* Deletes the catalog's row with that OID. */
void
Writer::remove_row(Oid catalog, Oid rowOid)
{
	HeapTuple	tup = row_copy(catalog, rowOid);

	simple_heap_delete(catalogs_.at(catalog), &tup->t_self);
	heap_freetuple(tup);
	CommandCounterIncrement();
}

void
Writer::add_column(Oid table, const VqTestColumn &col)
{
	Relation	classes = catalogs_.at(relation_oid::vq_class);
	HeapTuple	tup = class_row_copy(table);
	auto	   *cls = reinterpret_cast<FormData_vq_class *>(row_data(tup));
	int16		attnum = ++cls->relnatts;

	simple_heap_update(classes, &tup->t_self, tup);
	if (!heap_is_heap_only(tup->t_data))
		insert_index_entries(relation_oid::vq_class, tup);
	heap_freetuple(tup);

	MemoryContext old = SwitchToMemoryContext(cxt_);
	TupleDesc	desc = CreateTemplateTupleDesc(1, false);

	SwitchToMemoryContext(old);
	TupleDescInitEntry(desc, 1, col.name.c_str(), col.type, -1, 0);

	AttributeRecord att = *desc->attrs[0];

	att.attrelid = table;
	att.attnum = attnum;
	att.attnotnull = col.notnull;
	att.atthasdef = col.default_expr != nullptr;
	att.attcacheoff = -1;
	insert_fixed(relation_oid::vq_attribute, &att, InvalidOid);
	if (col.default_expr != nullptr)
		insert_default(table, attnum, col.default_expr);
}

/* Deletes the rows that describe the relation: class, columns, index row, defaults, constraints, rules. */
void
Writer::remove_relation(Oid relid)
{
	struct Owner
	{
		Oid			catalog;
		int			attno;		/* the column naming the relation, -2 the row's OID */
	};
	const Owner owners[] = {
		{relation_oid::vq_class, ObjectIdAttributeNumber}, {relation_oid::vq_attribute, 1},
		{relation_oid::vq_index, 1},					   {relation_oid::vq_attrdef, 1},
		{relation_oid::vq_constraint, 7},				   {relation_oid::vq_rewrite, 2},
	};
	int			classRows = 0;

	for (const Owner &o : owners)
	{
		std::vector<ItemPointerData> doomed;

		scan(o.catalog, [&](HeapTuple tup, TupleDesc desc) {
			bool		isnull = true;
			Oid			owner = o.attno == ObjectIdAttributeNumber
				? HeapTupleGetOid(tup)
				: DatumGetObjectId(heap_getattr(tup, o.attno, desc, &isnull));

			if (owner == relid)
				doomed.push_back(tup->t_self);
		});
		if (o.catalog == relation_oid::vq_class)
			classRows = static_cast<int>(doomed.size());
		for (ItemPointerData &tid : doomed)
			simple_heap_delete(catalogs_.at(o.catalog), &tid);
	}
	if (classRows == 0)
		elog(ERROR, "the test cluster has no relation %u", relid);
}

/* A vq_am row. */
void
Writer::add_access_method(Oid oid, const FormData_vq_am &row)
{
	insert_fixed(relation_oid::vq_am, &row, oid);
}

/* A vq_opclass row and the vq_amproc rows of its procedures. */
void
Writer::add_opclass(const VqTestOpclass &c)
{
	insert_opclass(c.oid, c.method, c.name.c_str(), c.family, c.type);
	for (size_t i = 0; i < c.procs.size(); i++)
		if (c.procs[i] != InvalidOid)
			insert_amproc(c.family, c.type, static_cast<int16>(i + 1), c.procs[i], GetNewObjectId());
}

/* A vq_database row; its access list is null. */
void
Writer::add_database(const VqTestDatabaseRow &d)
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

	const Datum acl = PointerGetDatum(d.acl);
	const bool	aclNull = d.acl == nullptr;

	insert_fixed(relation_oid::vq_database, &row, d.oid, &acl, &aclNull);
}

/* A vq_authid row; password and expiry are null. */
void
Writer::add_role(const VqTestRoleRow &r)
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
	insert_fixed(relation_oid::vq_authid, &row, r.oid);
}

/*
 * A new version of the row with that OID, its leading fixed columns (size
 * bytes, the catalog's row record) changed by edit, with its index entries
 * unless the update needed none.
 */
void
Writer::update_fixed(Oid catalog, Oid rowOid, Size size, const std::function<void(void *)> &edit)
{
	Relation	rel = catalogs_.at(catalog);
	HeapTuple	tup = row_copy(catalog, rowOid);

	/* The record is edited in a copy of its own alignment, then put back into the row. */
	std::vector<double> record((size + sizeof(double) - 1) / sizeof(double));

	memcpy(record.data(), row_data(tup), size);
	edit(record.data());
	memcpy(row_data(tup), record.data(), size);
	simple_heap_update(rel, &tup->t_self, tup);
	if (!heap_is_heap_only(tup->t_data))
		insert_index_entries(catalog, tup);
	heap_freetuple(tup);
	CommandCounterIncrement();
}

/* A vq_namespace row. */
void
Writer::add_namespace(Oid oid, const std::string &name)
{
	struct
	{
		NameData	nspname;
		Oid			nspowner;
	}			nsp{};

	namestrcpy(&nsp.nspname, name.c_str());
	nsp.nspowner = kBootstrapSuperuser;
	insert_fixed(relation_oid::vq_namespace, &nsp, oid);
}

void
Writer::scan(Oid catalog, const std::function<void(HeapTuple, TupleDesc)> &fn, Snapshot snapshot)
{
	auto		it = catalogs_.find(catalog);

	if (it == catalogs_.end())
		elog(ERROR, "catalog %u has no built-in description", catalog);

	HeapScanDescriptor s = heap_beginscan(it->second, snapshot, 0, nullptr);
	HeapTuple	tup;

	while ((tup = heap_getnext(s, ForwardScanDirection)) != nullptr)
		fn(tup, it->second->tupleDesc);
	heap_endscan(s);
}

std::vector<std::string>
Writer::check_indexes()
{
	std::vector<std::string> problems;

	for (auto &[catalog, index] : indexesOf_)
	{
		std::vector<ItemPointerData> tids;

		/* Every stored version has its entry, except those of an update that needed none. */
		scan(
			catalog,
			[&](HeapTuple tup, TupleDesc) {
				if (!heap_is_heap_only(tup->t_data))
					tids.push_back(tup->t_self);
			},
			SnapshotAny);

		VqBtreeCheck check = vq_test_btree_check(index, &tids);

		for (const std::string &p : check.problems)
			problems.push_back(std::string(RelationGetRelationName(index)) + ": " + p);
	}
	return problems;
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

}							/* namespace */

void
vq_test_write_cluster(void)
{
	in_bootstrap_transaction([&] {
		Writer		w;

		w.write_cluster();
	});

	int32		saved = Mode;

	Mode = PROCESSING_BOOTSTRAP;
	RelationMapFinishBootstrap();
	Mode = saved;
}

void
vq_test_catalog_in_bootstrap(const std::function<void()> &fn)
{
	ResourceOwner owner = CurrentResourceOwner;

	in_bootstrap_transaction(fn);
	CurrentResourceOwner = owner;
}

void
vq_test_catalog_add_table(const VqTestTable &table)
{
	Writer		w;

	w.add_table(table);
}

void
vq_test_catalog_add_index(const VqTestIndex &index)
{
	Writer		w;

	w.add_index(index);
}

void
vq_test_catalog_add_column(Oid table, const VqTestColumn &column)
{
	Writer		w;

	w.add_column(table, column);
}

void
vq_test_catalog_remove_relation(Oid relid)
{
	Writer		w;

	w.remove_relation(relid);
}

void
vq_test_catalog_add_access_method(Oid oid, const FormData_vq_am &row)
{
	Writer		w;

	w.add_access_method(oid, row);
}

void
vq_test_catalog_add_opclass(const VqTestOpclass &opclass)
{
	Writer		w;

	w.add_opclass(opclass);
}

void
vq_test_catalog_add_namespace(Oid oid, const std::string &name)
{
	Writer		w;

	w.add_namespace(oid, name);
}

void
vq_test_catalog_add_database(const VqTestDatabaseRow &database)
{
	Writer		w;

	w.add_database(database);
}

void
vq_test_catalog_add_role(const VqTestRoleRow &role)
{
	Writer		w;

	w.add_role(role);
}

void
vq_test_catalog_update_database(Oid database, const std::function<void(FormData_vq_database &)> &edit)
{
	Writer		w;

	w.update_fixed(relation_oid::vq_database, database, sizeof(FormData_vq_database),
				   [&](void *row) { edit(*static_cast<FormData_vq_database *>(row)); });
}

void
vq_test_catalog_update_role(Oid role, const std::function<void(FormData_vq_authid &)> &edit)
{
	Writer		w;

	w.update_fixed(relation_oid::vq_authid, role, sizeof(FormData_vq_authid),
				   [&](void *row) { edit(*static_cast<FormData_vq_authid *>(row)); });
}

void
vq_test_catalog_remove_row(Oid catalog, Oid rowOid)
{
	Writer		w;

	w.remove_row(catalog, rowOid);
}

void
vq_test_scan_catalog(Oid catalog, const std::function<void(HeapTuple, TupleDesc)> &fn)
{
	Writer		w;

	w.scan(catalog, fn);
}

std::vector<std::string>
vq_test_check_catalog_indexes(void)
{
	Writer		w;

	return w.check_indexes();
}

void
vq_test_cluster_database(Oid db)
{
	MyDatabaseTableSpace = tablespace_oid::vq_default;
	SetDatabasePath(("base/" + std::to_string(db)).c_str());
}

void
vq_test_start_relation_cache(bool write_cluster)
{
	ResourceOwner owner = CurrentResourceOwner;

	if (write_cluster)
	{
		RelationMapInitialize();
		vq_test_write_cluster();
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
	for (const BtreeClass &c : kBtreeClasses)
		if (c.type == type)
			return c.opclass;
	return InvalidOid;
}

Oid
vq_test_btree_opfamily(Oid opclass)
{
	return btree_class(opclass)->family;
}

Oid
vq_test_btree_cmp_proc(Oid opclass)
{
	return btree_class(opclass)->cmpProc;
}
