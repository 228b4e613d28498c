/*
 * toast_test_support.h
 *	  For the tests of out-of-line storage and table rewrites: values that
 *	  do not compress, plain values of given bytes, and a session of the
 *	  test cluster that holds the entries of the tables it makes until
 *	  TearDown.
 */
#ifndef VQ_TEST_TOAST_TEST_SUPPORT_H
#define VQ_TEST_TOAST_TEST_SUPPORT_H

#include "heap_cluster_support.h"
#include "vq_test_cluster.h"

#include <cstring>
#include <string>
#include <vector>

#include "vq_varlena.h"
#include "utils/palloc.h"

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

	std::vector<Relation> tables_;
};

#endif							/* VQ_TEST_TOAST_TEST_SUPPORT_H */
