/*
 * The GIN WAL records as the describe routine reads them, and the kinds
 * that replay refuses.
 */
#include "vq_test.h"

#include <cstring>
#include <string>

#include "access/gin_private.h"
#include "access/rmgr.h"
#include "access/rmgrdesc.h"
#include "access/xlogrecord.h"
#include "lib/stringinfo.h"

namespace
{

using GinXlogTest = ContextTest;

std::string
describe(uint8 info, std::string body)
{
	StringInfoData buf;

	// The cases give only a record's leading fields. Zeros up to 160 bytes keep the reads of later
	// fields inside the string, which is why the split case expects isrootsplit: F.
	body.resize(160, '\0');
	initStringInfo(&buf);
	gin_desc(&buf, info, body.data());
	return buf.data;
}

// The bytes of v in the machine's own order, so that joined values read back as consecutive
// integer fields.
std::string
u32(uint32 v)
{
	return std::string(reinterpret_cast<const char *>(&v), 4);
}

TEST_F(GinXlogTest, LabelsOfTheNineKinds)
{
	const std::string node = u32(1663) + u32(12345) + u32(16390);
	const std::string n = "node: 1663/12345/16390";
	// The count follows 12 bytes of node and 60 of zeros, at byte 72, and comes out as the (3) of
	// the label.
	std::string delete_list = node + std::string(60, '\0') + u32(3);

	// The split case also sets the low bit 0x08, which must not change the label; 0x90 is printed
	// in decimal, 144.
	const struct
	{
		uint8		info;
		std::string body;
		std::string expected;
	} cases[] = {
		{XLOG_GIN_CREATE_INDEX, node, "Create index, " + n},
		{XLOG_GIN_CREATE_PTREE, node + u32(9), "Create posting tree, " + n + " blkno: 9"},
		{XLOG_GIN_SPLIT | 0x08, node + u32(4) + u32(1) + u32(5), "Page split, " + n +
		 " blkno: 4 rootBlkno: 1 rblkno: 5 isrootsplit: F"},
		{XLOG_GIN_VACUUM_PAGE, node + u32(6), "Vacuum page, " + n + " blkno: 6"},
		{XLOG_GIN_DELETE_PAGE, node + u32(8), "Delete page, " + n + " blkno: 8"},
		{XLOG_GIN_UPDATE_META_PAGE, node, "Update metapage, " + n},
		{XLOG_GIN_INSERT_LISTPAGE, node + u32(3), "Insert new list page, " + n + " blkno: 3"},
		{XLOG_GIN_DELETE_LISTPAGE, delete_list, "Delete list pages (3), " + n},
		{0x90, node, "unknown gin op code 144"},
	};

	for (const auto &c : cases)
		EXPECT_EQ(describe(c.info, c.body), c.expected);
	// Searching backwards from position 0 can match only there, so this checks the prefix and
	// leaves the rest of the text open.
	EXPECT_EQ(describe(XLOG_GIN_INSERT, node + u32(2)).rfind("Insert item, " + n + " blkno: 2", 0), 0u);
}

using GinXlogDeathTest = GinXlogTest;

TEST_F(GinXlogDeathTest, UnknownKindsStopReplay)
{
	for (uint8 kind : {uint8(0x90), uint8(0xA0), uint8(0xF0)})
	{
		WalRecordHeader header = {};

		header.xl_info = kind;
		header.xl_rmid = RM_GIN_ID;
		// Each death runs in a child process, so the loop goes on to the next kind.
		EXPECT_DEATH(gin_redo(0, &header), "PANIC: +gin_redo: unknown op code " + std::to_string(kind));
	}
}

}							/* namespace */
