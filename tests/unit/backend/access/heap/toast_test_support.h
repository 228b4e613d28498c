/*
 * toast_test_support.h
 *	  For the tests of out-of-line storage and table rewrites: values that
 *	  do not compress, plain values of given bytes, and a session of the
 *	  test cluster that holds the entries of the tables it makes until
 *	  TearDown, with a table whose long column may go out of line and the
 *	  stored form of a column.
 */
#ifndef VQ_TEST_TOAST_TEST_SUPPORT_H
#define VQ_TEST_TOAST_TEST_SUPPORT_H

#include "heap_cluster_support.h"
#include "vq_test_cluster.h"

#include <cstring>
#include <string>
#include <vector>

#include "vq_varlena.h"
#include "access/htup.h"
#include "access/xact.h"
#include "catalog/toasting.h"
#include "catalog/vq_type_oids.h"
#include "storage/bufmgr.h"
#include "storage/bufpage.h"
#include "utils/palloc.h"
#include "utils/rel.h"

/* n bytes that do not compress, from the seed. */
inline std::string
vq_toast_test_noise(size_t n, uint32 seed)
{
	std::string s(n, '\0');

	for (char &c : s)
	{
		seed = seed * 1103515245u + 12345u;
		c = static_cast<char>(seed >> 23);
	}
	return s;
}

/* A newly allocated value with a 4-byte header holding the bytes. */
inline struct varlena *
vq_toast_test_plain(const std::string &bytes)
{
	auto	   *v = static_cast<struct varlena *>(palloc(bytes.size() + VARHDRSZ));

	SET_VARSIZE(v, bytes.size() + VARHDRSZ);
	memcpy(VARDATA(v), bytes.data(), bytes.size());
	return v;
}

/* A session of the test cluster; the entries of the tables it keeps are closed in TearDown. */
class VqTableSessionTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
	}
	void TearDown() override
	{
		vq_test_leave_transaction();
		CurrentResourceOwner = owner_;
		for (Relation rel : tables_)
			RelationClose(rel);
		tables_.clear();
		VqClusterSessionTest::TearDown();
	}

	/* Holds the entry until TearDown; null stays null (and fails the test). */
	Relation keep(Relation rel)
	{
		EXPECT_NE(rel, nullptr);
		if (rel != nullptr)
			tables_.push_back(rel);
		return rel;
	}

	/*
	 * A table (id int4, v bytea) with the storage given for v, and its
	 * TOAST table made as the catalog commands make it.
	 */
	Relation toasted_table(Oid relid, char storage)
	{
		VqTestTable t{.relid = relid, .name = "t" + std::to_string(relid)};

		t.columns.push_back({.name = "id", .type = type_oid::int4});
		t.columns.push_back({.name = "v", .type = type_oid::bytea, .storage = storage});
		begin();
		vq_test_catalog_add_table(t);
		CommandCounterIncrement();
		AlterTableCreateToastTable(relid, 0);
		commit();

		Relation	rel = keep(vq_heap_cluster_relation(relid));

		if (rel == nullptr)
			return nullptr;
		EXPECT_NE(rel->classRow->reltoastrelid, InvalidOid);
		return rel;
	}

	HeapTuple row(Relation rel, int32 id, Datum v)
	{
		Datum		values[2] = {Int32GetDatum(id), v};
		bool		isnull[2] = {false, false};

		return heap_form_tuple(RelationGetDescr(rel), values, isnull);
	}

	/* A copy of column v of the version stored at tid, in the form it is stored in. */
	struct varlena *stored_value(Relation rel, ItemPointerData tid)
	{
		Buffer		buf = ReadBuffer(rel, ItemPointerGetBlockNumber(&tid));
		Page		page = BufferGetPage(buf);
		ItemId		lp = PageGetItemId(page, ItemPointerGetOffsetNumber(&tid));
		HeapTupleData stored;
		Datum		out[2];
		bool		isnull[2];

		stored.t_len = ItemIdGetLength(lp);
		stored.t_data = reinterpret_cast<HeapTupleHeader>(PageGetItem(page, lp));
		stored.t_self = tid;
		stored.t_tableOid = RelationGetRelid(rel);
		heap_deform_tuple(&stored, RelationGetDescr(rel), out, isnull);

		Size		len = VARSIZE_ANY(DatumGetPointer(out[1]));
		auto	   *copy = static_cast<struct varlena *>(palloc(len));

		memcpy(copy, DatumGetPointer(out[1]), len);
		ReleaseBuffer(buf);
		return copy;
	}

	std::vector<Relation> tables_;
};

#endif							/* VQ_TEST_TOAST_TEST_SUPPORT_H */
