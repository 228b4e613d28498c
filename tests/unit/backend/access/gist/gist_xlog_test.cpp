/*
 * The GiST WAL records as the describe routine reads them, byte for byte,
 * and the kinds that replay refuses.
 */
#include "vq_test.h"

#include <cstring>
#include <string>

#include "access/gist_private.h"
#include "access/rmgr.h"
#include "access/rmgrdesc.h"
#include "access/xlogrecord.h"
#include "lib/stringinfo.h"

namespace
{

using GistXlogTest = ContextTest;

std::string
describe(uint8 info, std::string body)
{
	StringInfoData buf;

	initStringInfo(&buf);
	gist_desc(&buf, info, body.data());
	return buf.data;
}

std::string
u32(uint32 v)
{
	return std::string(reinterpret_cast<const char *>(&v), 4);
}

std::string
u16(uint16 v)
{
	return std::string(reinterpret_cast<const char *>(&v), 2);
}

TEST_F(GistXlogTest, DescriptionsOfTheThreeKinds)
{
	std::string node = u32(1663) + u32(12345) + u32(16390);

	/* Update: node, block, left child, count of deletions, reserved, offsets. */
	std::string update = node + u32(7) + u32(0xFFFFFFFF) + u16(1) + u16(0) + u16(3);

	EXPECT_EQ(describe(XLOG_GIST_PAGE_UPDATE, update), "page_update: rel 1663/12345/16390; block number 7");
	/* The backup-block bits of the info byte do not change the kind. */
	EXPECT_EQ(describe(XLOG_GIST_PAGE_UPDATE | 0x08, update), "page_update: rel 1663/12345/16390; block number 7");

	/* Split: node, block, right link, reserved, NSN, leaf, reserved, left child, page count at offset 40. */
	std::string split = node + u32(0) + u32(0xFFFFFFFF) + u32(0) + std::string(8, '\0') + std::string(4, '\0') +
		u32(0xFFFFFFFF) + u16(3) + std::string(6, '\0');

	ASSERT_EQ(split.size(), sizeof(GistSplitRecord));
	EXPECT_EQ(describe(XLOG_GIST_PAGE_SPLIT, split), "page_split: rel 1663/12345/16390; block number 0 splits to 3 pages");
	EXPECT_EQ(describe(XLOG_GIST_CREATE_INDEX, node), "create_index: rel 1663/12345/16390");
	EXPECT_EQ(describe(0x20, node), "unknown gist op code 32");
}

using GistXlogDeathTest = GistXlogTest;

TEST_F(GistXlogDeathTest, UnknownKindsStopReplay)
{
	for (uint8 kind : {uint8(0x20), uint8(0x40), uint8(0x60)})
	{
		WalRecordHeader header = {};

		header.xl_info = kind;
		header.xl_rmid = RM_GIST_ID;
		EXPECT_DEATH(gist_redo(0, &header), "PANIC: +gist_redo: unknown op code " + std::to_string(kind));
	}
}

}							/* namespace */
