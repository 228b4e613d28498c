/*
 * inv_api_test.cpp
 *	  The page storage of large objects on the test cluster.  A table of
 *	  writes, seeks and truncations runs against one object and against a
 *	  byte-string model (holes are zeros); after every step the whole object
 *	  reads back as the model, its size is the model's, every page row fits
 *	  a page, and the pages present are the ones the step must leave.  Then
 *	  the snapshots of handles: a read-only handle keeps the snapshot it was
 *	  opened with, a writing one sees each change at once.
 */
#include "vq_test.h"
#include "vq_test_catalog.h"
#include "vq_test_cluster.h"
#include "vq_test_xact.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "access/htup.h"
#include "access/xact.h"
#include "catalog/vq_largeobject.h"
#include "catalog/vq_largeobject_rows.h"
#include "catalog/vq_relation_oids.h"
#include "storage/large_object.h"
#include "utils/errcodes.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/resowner.h"
#include "utils/snapmgr.h"

namespace
{

constexpr Oid kObject = 93001;

/* Page number -> data length of every page row of the object. */
std::map<int32, int>
pages_of(Oid loid)
{
	std::map<int32, int> out;

	vq_test_scan_catalog(relation_oid::vq_largeobject, [&](HeapTuple tup, TupleDesc desc) {
		const auto *row = vq_row_fixed_part<FormData_vq_largeobject>(tup);

		if (row->loid != loid)
			return;

		bool		isnull;
		auto	   *data = reinterpret_cast<varlena *>(
			vq_detoast_datum(reinterpret_cast<varlena *>(
				DatumGetPointer(heap_getattr(tup, Anum_vq_largeobject_data, desc, &isnull)))));

		out[row->pageno] = static_cast<int>(VARSIZE(data) - VARHDRSZ);
	});
	return out;
}

std::string
read_all(LargeObjectHandle *h)
{
	const int64 size = inv_seek(h, 0, SEEK_END);
	std::string out(static_cast<size_t>(size), '?');

	inv_seek(h, 0, SEEK_SET);
	EXPECT_EQ(inv_read(h, out.data(), static_cast<int>(size)), size);
	return out;
}

class LargeObjectTest : public VqClusterSessionTest
{
protected:
	void SetUp() override
	{
		VqClusterSessionTest::SetUp();
		CurrentResourceOwner = owner_;
		vq_test_start_command();
		PushActiveSnapshot(GetTransactionSnapshot());
	}
	void TearDown() override
	{
		ActivePortal = nullptr;
		vq_test_abort_command();
		VqClusterSessionTest::TearDown();
	}
};

/* One step: write len bytes of fill at offset, or (len < 0) truncate to offset. */
struct Step
{
	int64		offset;
	int			len;
	char		fill;
	std::map<int32, int> pages; /* the pages afterwards */
};

TEST_F(LargeObjectTest, WritesAndTruncationsAgreeWithTheModel)
{
	const Step	steps[] = {
		/* A byte at 5000 of an empty object: only page 2, 904 zeros and the byte. */
		{5000, 1, 'a', {{2, 905}}},
		/* Into the hole of page 0, then across the end of page 0 into page 1. */
		{10, 3, 'b', {{0, 13}, {2, 905}}},
		{2040, 20, 'c', {{0, 2048}, {1, 12}, {2, 905}}},
		/* Inside page 1 beyond its end (zero fill), then over page 2's start. */
		{2100, 1, 'd', {{0, 2048}, {1, 53}, {2, 905}}},
		{4000, 200, 'e', {{0, 2048}, {1, 2048}, {2, 905}}},
		/* Past the end, leaving pages 3 and 4 out. */
		{10300, 4, 'f', {{0, 2048}, {1, 2048}, {2, 905}, {5, 64}}},
		/* Truncation to a page boundary leaves an empty page there. */
		{4096, -1, 0, {{0, 2048}, {1, 2048}, {2, 0}}},
		/* Extension by truncation: zeros to the new end, on the cut page. */
		{5000, -1, 0, {{0, 2048}, {1, 2048}, {2, 904}}},
		/* Truncation into a hole deletes the pages beyond and writes the cut page. */
		{12000, 3, 'g', {{0, 2048}, {1, 2048}, {2, 904}, {5, 1763}}},
		{9000, -1, 0, {{0, 2048}, {1, 2048}, {2, 904}, {4, 808}}},
		/* Whole pages in one write, then truncation to nothing. */
		{0, 3 * LOBLKSIZE + 1, 'h', {{0, 2048}, {1, 2048}, {2, 2048}, {3, 1}, {4, 808}}},
		{0, -1, 0, {{0, 0}}},
	};

	ASSERT_EQ(inv_create(kObject), kObject);

	LargeObjectHandle *h = inv_open(kObject, INV_WRITE, CurrentMemoryContext);
	std::string model;

	for (const Step &s : steps)
	{
		SCOPED_TRACE(testing::Message() << "offset " << s.offset << " len " << s.len);
		if (s.len >= 0)
		{
			const std::string bytes(static_cast<size_t>(s.len), s.fill);

			EXPECT_EQ(inv_seek(h, s.offset, SEEK_SET), s.offset);
			EXPECT_EQ(inv_write(h, bytes.data(), s.len), s.len);
			EXPECT_EQ(inv_tell(h), s.offset + s.len);
			if (model.size() < static_cast<size_t>(s.offset + s.len))
				model.resize(static_cast<size_t>(s.offset + s.len), '\0');
			model.replace(static_cast<size_t>(s.offset), bytes.size(), bytes);
		}
		else
		{
			inv_truncate(h, s.offset);
			model.resize(static_cast<size_t>(s.offset), '\0');
		}
		EXPECT_EQ(read_all(h), model);
		EXPECT_EQ(pages_of(kObject), s.pages);

		/* A read that starts in a hole or page and runs past the end stops there. */
		const int64 from = model.size() / 2;
		std::string tail(model.size() + 100, '?');

		inv_seek(h, from, SEEK_SET);
		EXPECT_EQ(inv_read(h, tail.data(), static_cast<int>(tail.size())), static_cast<int64>(model.size()) - from);
		EXPECT_EQ(tail.substr(0, model.size() - from), model.substr(from));
		EXPECT_EQ(inv_read(h, tail.data(), 10), 0);
	}
	inv_close(h);

	EXPECT_EQ(inv_drop(kObject), 1);
	EXPECT_TRUE(pages_of(kObject).empty());
	EXPECT_FALSE(LargeObjectExists(kObject));
}

TEST_F(LargeObjectTest, SeeksAndOpensRefuseWhatIsOutOfRange)
{
	ASSERT_EQ(inv_create(kObject), kObject);

	LargeObjectHandle *h = inv_open(kObject, INV_WRITE | INV_READ, CurrentMemoryContext);

	EXPECT_EQ(h->flags, IFS_RDLOCK | IFS_WRLOCK);
	EXPECT_EQ(inv_seek(h, MAX_LARGE_OBJECT_SIZE, SEEK_SET), MAX_LARGE_OBJECT_SIZE);

	const struct
	{
		std::function<void()> call;
		int			sqlstate;
		const char *message;
	}			cases[] = {
		{[&] { inv_seek(h, -1, SEEK_SET); }, ERRCODE_INVALID_PARAMETER_VALUE, "invalid large object seek target: -1"},
		{[&] { inv_seek(h, 1, SEEK_CUR); }, ERRCODE_INVALID_PARAMETER_VALUE, "invalid large object seek target: 1"},
		{[&] { inv_seek(h, INT64_MAX, SEEK_CUR); }, ERRCODE_INVALID_PARAMETER_VALUE,
		 "invalid large object seek target: 9223372036854775807"},
		{[&] { inv_seek(h, 0, 3); }, ERRCODE_INVALID_PARAMETER_VALUE, "invalid whence setting: 3"},
		{[&] { inv_write(h, "x", 1); }, ERRCODE_INVALID_PARAMETER_VALUE, "invalid large object write request size: 1"},
		{[&] { inv_truncate(h, MAX_LARGE_OBJECT_SIZE + 1); }, ERRCODE_INVALID_PARAMETER_VALUE,
		 "invalid large object truncation target: 4398046509057"},
		{[&] { inv_open(kObject, 0, CurrentMemoryContext); }, ERRCODE_INVALID_PARAMETER_VALUE,
		 "invalid flags for opening a large object: 0"},
		{[&] { inv_open(kObject + 1, INV_READ, CurrentMemoryContext); }, ERRCODE_UNDEFINED_OBJECT,
		 "large object 93002 does not exist"},
	};

	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.message);
		vq_test_begin_subtransaction();

		CaughtError e = catch_error(c.call);

		vq_test_end_subtransaction(false);
		EXPECT_TRUE(e.raised);
		EXPECT_EQ(e.sqlerrcode, c.sqlstate);
		EXPECT_EQ(e.message, c.message);
	}
	/* The refused calls moved nothing. */
	EXPECT_EQ(inv_tell(h), MAX_LARGE_OBJECT_SIZE);
	EXPECT_TRUE(pages_of(kObject).empty());
	inv_close(h);
}

TEST_F(LargeObjectTest, ReadOnlyHandlesKeepTheirSnapshot)
{
	ASSERT_EQ(inv_create(kObject), kObject);

	LargeObjectHandle *w = inv_open(kObject, INV_WRITE, CurrentMemoryContext);

	ASSERT_EQ(inv_write(w, "old", 3), 3);

	/* Statement snapshots as the session takes them: the reader's is of before the rewrite. */
	PushActiveSnapshot(GetTransactionSnapshot());

	LargeObjectHandle *r = inv_open(kObject, INV_READ, CurrentMemoryContext);

	PopActiveSnapshot();
	EXPECT_EQ(r->flags, IFS_RDLOCK);
	EXPECT_NE(r->snapshot, SnapshotNow);
	inv_seek(w, 0, SEEK_SET);
	ASSERT_EQ(inv_write(w, "new!", 4), 4);
	EXPECT_EQ(read_all(w), "new!");
	EXPECT_EQ(read_all(r), "old");

	/* An object dropped later is still there for the old snapshot. */
	inv_close(w);
	inv_drop(kObject);
	EXPECT_EQ(read_all(r), "old");
	inv_close(r);
	vq_test_begin_subtransaction();

	CaughtError e = catch_error([] { inv_open(kObject, INV_WRITE, CurrentMemoryContext); });

	vq_test_end_subtransaction(false);
	EXPECT_EQ(e.message, "large object 93001 does not exist");
}

}								/* namespace */
