/*
 * nbtdesc.cpp
 *	  The one-line descriptions of the B-tree's WAL records, as the error
 *	  context of a failed replay shows them.
 */
#include "vortaq.h"

#include <cstring>

#include "access/nbtree.h"
#include "access/rmgrdesc.h"
#include "access/xlogrecord.h"

namespace
{

void
out_target(StringInfo buf, const char *rec)
{
	const RelFileNode node = desc_field<RelFileNode>(rec);
	const ItemPointerData tid = desc_field<ItemPointerData>(rec, offsetof(BTreeRecordTarget, tid));

	appendStringInfo(buf, "rel %u/%u/%u; tid %u/%u", node.spcNode, node.dbNode, node.relNode,
					 ItemPointerGetBlockNumber(&tid), ItemPointerGetOffsetNumber(&tid));
}

}								/* namespace */

void
btree_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	const uint8 info = xl_info & ~XLR_INFO_MASK;

	switch (info)
	{
		case VQ_BTREE_INSERT:
		case VQ_BTREE_INSERT_UPPER:
		case VQ_BTREE_INSERT_META:
			appendStringInfoString(buf, info == VQ_BTREE_INSERT	? "insert: "
										: info == VQ_BTREE_INSERT_UPPER ? "insert_upper: "
																		: "insert_meta: ");
			out_target(buf, rec);
			break;
		case VQ_BTREE_SPLIT_L:
		case VQ_BTREE_SPLIT_R:
		case VQ_BTREE_SPLIT_L_ROOT:
		case VQ_BTREE_SPLIT_R_ROOT:
		{
			static const char *const names[] = {"split_l", "split_r", "split_l_root", "split_r_root"};
			const BTreeSplitRecord s = desc_field<BTreeSplitRecord>(rec);

			appendStringInfo(buf, "%s: rel %u/%u/%u ", names[(info - VQ_BTREE_SPLIT_L) >> 4], s.node.spcNode,
							 s.node.dbNode, s.node.relNode);
			appendStringInfo(buf, "left %u, right %u, next %u, level %u, firstright %d", s.leftBlock,
							 s.rightBlock, s.rightNext, s.level, static_cast<int>(s.firstRight));
			break;
		}
		case VQ_BTREE_DELETE:
		{
			const BTreeDeleteRecord d = desc_field<BTreeDeleteRecord>(rec);

			appendStringInfo(buf, "delete: index %u/%u/%u; iblk %u, heap %u/%u/%u;", d.node.spcNode,
							 d.node.dbNode, d.node.relNode, d.block, d.heapNode.spcNode, d.heapNode.dbNode,
							 d.heapNode.relNode);
			break;
		}
		case VQ_BTREE_DELETE_PAGE:
		case VQ_BTREE_DELETE_PAGE_META:
		case VQ_BTREE_DELETE_PAGE_HALF:
		{
			const BTreeDeletePageRecord d = desc_field<BTreeDeletePageRecord>(rec);

			appendStringInfoString(buf, "delete_page: ");
			out_target(buf, rec);
			appendStringInfo(buf, "; dead %u; left %u; right %u", d.deadBlock, d.leftBlock, d.rightBlock);
			break;
		}
		case VQ_BTREE_NEWROOT:
		{
			const BTreeNewRootRecord n = desc_field<BTreeNewRootRecord>(rec);

			appendStringInfo(buf, "newroot: rel %u/%u/%u; root %u lev %u", n.node.spcNode, n.node.dbNode,
							 n.node.relNode, n.rootBlock, n.level);
			break;
		}
		case VQ_BTREE_VACUUM:
		{
			const BTreeVacuumRecord v = desc_field<BTreeVacuumRecord>(rec);

			appendStringInfo(buf, "vacuum: rel %u/%u/%u; blk %u, lastBlockVacuumed %u", v.node.spcNode,
							 v.node.dbNode, v.node.relNode, v.block, v.lastBlockVacuumed);
			break;
		}
		case VQ_BTREE_REUSE_PAGE:
		{
			const BTreeReusePageRecord r = desc_field<BTreeReusePageRecord>(rec);

			appendStringInfo(buf, "reuse_page: rel %u/%u/%u; latestRemovedXid %u", r.node.spcNode,
							 r.node.dbNode, r.node.relNode, r.latestRemovedXid);
			break;
		}
		default:
			appendStringInfoString(buf, "UNKNOWN");
			break;
	}
}
