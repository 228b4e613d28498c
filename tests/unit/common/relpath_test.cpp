/*
 * relpath_test.cpp
 *	  Relation fork file names and fork-suffix recognition.
 *
 * The paths are part of the on-disk layout, so each form is checked text for
 * text, including the longest identifiers, which must fit their buffers
 * without being cut.
 */
#include <gtest/gtest.h>

#include <string>

#include "catalog/vq_builtin_oids.h"
#include "common/relpath.h"
#include "utils/memutils.h"
#include "utils/palloc.h"

namespace
{

struct RelpathCase
{
	Oid			spc;
	Oid			db;
	Oid			rel;
	BackendId	backend;
	ForkId		fork;
	const char *expected;
};

const RelpathCase kRelpathCases[] = {
	/* Cluster-wide catalogs: the database and the backend play no part. */
	{tablespace_oid::vq_global, 0, 1262, InvalidBackendId, MAIN_FORKNUM, "global/1262"},
	{tablespace_oid::vq_global, 0, 1262, InvalidBackendId, FSM_FORKNUM, "global/1262_fsm"},
	{tablespace_oid::vq_global, 0, 1262, InvalidBackendId, VISIBILITYMAP_FORKNUM, "global/1262_vm"},
	{tablespace_oid::vq_global, 0, 1262, InvalidBackendId, INIT_FORKNUM, "global/1262_init"},
	{tablespace_oid::vq_global, 77, 1262, 5, MAIN_FORKNUM, "global/1262"},
	/* Default tablespace, permanent and temporary. */
	{tablespace_oid::vq_default, 12345, 16384, InvalidBackendId, MAIN_FORKNUM, "base/12345/16384"},
	{tablespace_oid::vq_default, 12345, 16384, InvalidBackendId, FSM_FORKNUM, "base/12345/16384_fsm"},
	{tablespace_oid::vq_default, 12345, 16384, InvalidBackendId, VISIBILITYMAP_FORKNUM, "base/12345/16384_vm"},
	{tablespace_oid::vq_default, 12345, 16384, InvalidBackendId, INIT_FORKNUM, "base/12345/16384_init"},
	{tablespace_oid::vq_default, 12345, 16384, 3, MAIN_FORKNUM, "base/12345/t3_16384"},
	{tablespace_oid::vq_default, 12345, 16384, 3, FSM_FORKNUM, "base/12345/t3_16384_fsm"},
	{tablespace_oid::vq_default, 12345, 16384, 0, VISIBILITYMAP_FORKNUM, "base/12345/t0_16384_vm"},
	/* Any other tablespace lives under its link and the version directory. */
	{16500, 12345, 16390, InvalidBackendId, MAIN_FORKNUM,
	 "vq_tblspc/16500/VQ_9.3_201306122/12345/16390"},
	{16500, 12345, 16390, InvalidBackendId, INIT_FORKNUM,
	 "vq_tblspc/16500/VQ_9.3_201306122/12345/16390_init"},
	{16500, 12345, 16390, 7, MAIN_FORKNUM, "vq_tblspc/16500/VQ_9.3_201306122/12345/t7_16390"},
	{16500, 12345, 16390, 7, FSM_FORKNUM,
	 "vq_tblspc/16500/VQ_9.3_201306122/12345/t7_16390_fsm"},
	/* Tablespace ids next to the special ones are ordinary tablespaces. */
	{1665, 1, 2, InvalidBackendId, MAIN_FORKNUM, "vq_tblspc/1665/VQ_9.3_201306122/1/2"},
	{0, 1, 2, InvalidBackendId, MAIN_FORKNUM, "vq_tblspc/0/VQ_9.3_201306122/1/2"},
	/* The longest names of every form still fit whole. */
	{tablespace_oid::vq_global, 4294967295u, 4294967295u, InvalidBackendId, INIT_FORKNUM, "global/4294967295_init"},
	{tablespace_oid::vq_default, 4294967295u, 4294967295u, InvalidBackendId, INIT_FORKNUM,
	 "base/4294967295/4294967295_init"},
	{tablespace_oid::vq_default, 4294967295u, 4294967295u, 2147483647, INIT_FORKNUM,
	 "base/4294967295/t2147483647_4294967295_init"},
	{4294967295u, 4294967295u, 4294967295u, InvalidBackendId, INIT_FORKNUM,
	 "vq_tblspc/4294967295/VQ_9.3_201306122/4294967295/4294967295_init"},
	{4294967295u, 4294967295u, 4294967295u, 2147483647, INIT_FORKNUM,
	 "vq_tblspc/4294967295/VQ_9.3_201306122/4294967295/t2147483647_4294967295_init"},
};

TEST(Relpath, EveryForm)
{
	for (const RelpathCase &c : kRelpathCases)
	{
		SCOPED_TRACE(c.expected);
		RelFileNode rnode = {c.spc, c.db, c.rel};
		char	   *path = relpathbackend(rnode, c.backend, c.fork);

		EXPECT_STREQ(path, c.expected);
		/* The result is an ordinary chunk of the current context. */
		EXPECT_EQ(GetMemoryChunkContext(path), CurrentMemoryContext);
		pfree(path);
	}
}

TEST(DatabasePath, EachTablespaceForm)
{
	const struct
	{
		Oid			db;
		Oid			spc;
		const char *expected;
	}			cases[] = {
		{0, 1664, "global"},
		{12345, 1664, "global"},		/* the database plays no part */
		{12345, 1663, "base/12345"},
		{16500, 16400, "vq_tblspc/16400/VQ_9.3_201306122/16500"},
		{4294967295u, 1663, "base/4294967295"},
		{4294967295u, 4294967295u, "vq_tblspc/4294967295/VQ_9.3_201306122/4294967295"},
	};

	for (const auto &c : cases)
	{
		char	   *path = GetDatabasePath(c.db, c.spc);

		EXPECT_STREQ(path, c.expected);
		EXPECT_EQ(GetMemoryChunkContext(path), CurrentMemoryContext);
		pfree(path);
	}
}

TEST(ForkNames, TableMatchesForkNumbers)
{
	EXPECT_STREQ(forkNames[MAIN_FORKNUM], "main");
	EXPECT_STREQ(forkNames[FSM_FORKNUM], "fsm");
	EXPECT_STREQ(forkNames[VISIBILITYMAP_FORKNUM], "vm");
	EXPECT_STREQ(forkNames[INIT_FORKNUM], "init");
	for (const char *name : forkNames)
		EXPECT_LE(strlen(name), static_cast<size_t>(FORKNAMECHARS));
}

TEST(ForkNameChars, RecognisesSuffixes)
{
	struct Case
	{
		const char *text;
		int			len;
		ForkId		fork;		/* meaningful when len > 0 */
	};
	const Case	cases[] = {
		{"init", 4, INIT_FORKNUM},
		{"vm.1", 2, VISIBILITYMAP_FORKNUM},
		{"fsm", 3, FSM_FORKNUM},
		{"fsm.12", 3, FSM_FORKNUM},
		{"initx", 4, INIT_FORKNUM},	/* only the beginning is looked at */
		{"main", 0, InvalidForkNumber},	/* the main fork is never a suffix */
		{"fs", 0, InvalidForkNumber},
		{"v", 0, InvalidForkNumber},
		{"", 0, InvalidForkNumber},
		{"FSM", 0, InvalidForkNumber},
	};

	for (const Case &c : cases)
	{
		SCOPED_TRACE(c.text);
		ForkId		fork = InvalidForkNumber;

		EXPECT_EQ(forkname_chars(c.text, &fork), c.len);
		EXPECT_EQ(fork, c.fork);		/* untouched when nothing matched */
		EXPECT_EQ(forkname_chars(c.text, nullptr), c.len);
	}
}

}	/* namespace */
