/*
 * heapdesc.cpp
 *	  The one-line descriptions of the heap's WAL records (resource managers
 *	  "Heap" and "Heap2"), as the error context of a failed replay shows them.
 */
#include "vortaq.h"

#include <cstring>

#include "access/heapam_xlog.h"
#include "access/rmgrdesc.h"
#include "access/xlogrecord.h"

namespace
{

void
out_rel(StringInfo buf, const RelFileNode &node)
{
	appendStringInfo(buf, "rel %u/%u/%u", node.spcNode, node.dbNode, node.relNode);
}

/* "rel %u/%u/%u; tid %u/%u" of a target. */
void
out_target(StringInfo buf, const char *rec)
{
	const RelFileNode node = desc_field<RelFileNode>(rec);
	const ItemPointerData tid = desc_field<ItemPointerData>(rec, offsetof(xl_heaptid, tid));

	out_rel(buf, node);
	appendStringInfo(buf, "; tid %u/%u", ItemPointerGetBlockNumber(&tid), ItemPointerGetOffsetNumber(&tid));
}

void
out_infobits(StringInfo buf, uint8 infobits)
{
	if (infobits & XLHL_XMAX_IS_MULTI)
		appendStringInfoString(buf, "IS_MULTI ");
	if (infobits & XLHL_XMAX_LOCK_ONLY)
		appendStringInfoString(buf, "LOCK_ONLY ");
	if (infobits & XLHL_XMAX_EXCL_LOCK)
		appendStringInfoString(buf, "EXCL_LOCK ");
	if (infobits & XLHL_XMAX_KEYSHR_LOCK)
		appendStringInfoString(buf, "KEYSHR_LOCK ");
	if (infobits & XLHL_KEYS_UPDATED)
		appendStringInfoString(buf, "KEYS_UPDATED ");
}

void
out_update(StringInfo buf, const char *rec)
{
	const xl_heap_update u = desc_field<xl_heap_update>(rec);

	out_target(buf, rec);
	appendStringInfo(buf, " xmax %u ", u.old_xmax);
	out_infobits(buf, u.old_infobits_set);
	appendStringInfo(buf, "; new tid %u/%u xmax %u", ItemPointerGetBlockNumber(&u.newtid),
					 ItemPointerGetOffsetNumber(&u.newtid), u.new_xmax);
}

}								/* namespace */

void
heap_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	const uint8 info = xl_info & ~XLR_INFO_MASK;
	const bool	init = (info & XLOG_HEAP_INIT_PAGE) != 0;

	switch (info & XLOG_HEAP_OPMASK)
	{
		case XLOG_HEAP_INSERT:
			appendStringInfoString(buf, init ? "insert(init): " : "insert: ");
			out_target(buf, rec);
			break;
		case XLOG_HEAP_DELETE:
			appendStringInfoString(buf, "delete: ");
			out_target(buf, rec);
			appendStringInfoChar(buf, ' ');
			out_infobits(buf, desc_field<uint8>(rec, offsetof(xl_heap_delete, infobits_set)));
			break;
		case XLOG_HEAP_UPDATE:
			appendStringInfoString(buf, init ? "update(init): " : "update: ");
			out_update(buf, rec);
			break;
		case XLOG_HEAP_HOT_UPDATE:
			appendStringInfoString(buf, init ? "hot_update(init): " : "hot_update: ");
			out_update(buf, rec);
			break;
		case XLOG_HEAP_NEWPAGE:
		{
			const xl_heap_newpage n = desc_field<xl_heap_newpage>(rec);

			appendStringInfo(buf, "newpage: rel %u/%u/%u; fork %u, blk %u", n.node.spcNode, n.node.dbNode,
							 n.node.relNode, static_cast<uint32>(n.forknum), n.blkno);
			break;
		}
		case XLOG_HEAP_LOCK:
			appendStringInfo(buf, "lock %u: ", desc_field<TransactionId>(rec, offsetof(xl_heap_lock, xmax)));
			out_target(buf, rec);
			appendStringInfoChar(buf, ' ');
			out_infobits(buf, desc_field<uint8>(rec, offsetof(xl_heap_lock, infobits_set)));
			break;
		case XLOG_HEAP_INPLACE:
			appendStringInfoString(buf, "inplace: ");
			out_target(buf, rec);
			break;
		default:
			appendStringInfoString(buf, "UNKNOWN");
			break;
	}
}

void
heap2_desc(StringInfo buf, uint8 xl_info, char *rec)
{
	const uint8 info = xl_info & ~XLR_INFO_MASK;

	switch (info & XLOG_HEAP_OPMASK)
	{
		case XLOG_HEAP2_FREEZE:
		{
			const xl_heap_freeze f = desc_field<xl_heap_freeze>(rec);

			appendStringInfoString(buf, "freeze: ");
			out_rel(buf, f.node);
			appendStringInfo(buf, "; blk %u; cutoff xid %u multi %u", f.block, f.cutoff_xid, f.cutoff_multi);
			break;
		}
		case XLOG_HEAP2_CLEAN:
		{
			const xl_heap_clean c = desc_field<xl_heap_clean>(rec);

			appendStringInfoString(buf, "clean: ");
			out_rel(buf, c.node);
			appendStringInfo(buf, "; blk %u remxid %u", c.block, c.latestRemovedXid);
			break;
		}
		case XLOG_HEAP2_FREEZE_PAGE:
		{
			const xl_heap_freeze_page f = desc_field<xl_heap_freeze_page>(rec);

			appendStringInfoString(buf, "freeze_page: ");
			out_rel(buf, f.node);
			appendStringInfo(buf, "; blk %u; cutoff xid %u ntuples %u", f.block, f.cutoff_xid, f.ntuples);
			break;
		}
		case XLOG_HEAP2_CLEANUP_INFO:
			appendStringInfo(buf, "cleanup info: remxid %u",
							 desc_field<TransactionId>(rec, offsetof(xl_heap_cleanup_info, latestRemovedXid)));
			break;
		case XLOG_HEAP2_VISIBLE:
		{
			const xl_heap_visible v = desc_field<xl_heap_visible>(rec);

			appendStringInfoString(buf, "visible: ");
			out_rel(buf, v.node);
			appendStringInfo(buf, "; blk %u", v.block);
			break;
		}
		case XLOG_HEAP2_MULTI_INSERT:
		{
			const RelFileNode node = desc_field<RelFileNode>(rec);
			const BlockNumber blkno = desc_field<BlockNumber>(rec, offsetof(xl_heap_multi_insert, blkno));
			const uint16 ntuples = desc_field<uint16>(rec, offsetof(xl_heap_multi_insert, ntuples));

			appendStringInfoString(buf, (info & XLOG_HEAP_INIT_PAGE) ? "multi-insert (init): " : "multi-insert: ");
			out_rel(buf, node);
			appendStringInfo(buf, "; blk %u; %d tuples", blkno, ntuples);
			break;
		}
		case XLOG_HEAP2_LOCK_UPDATED:
			appendStringInfo(buf, "lock updated: xmax %u msk %04x; ",
							 desc_field<TransactionId>(rec, offsetof(xl_heap_lock, xmax)),
							 desc_field<uint8>(rec, offsetof(xl_heap_lock, infobits_set)));
			out_target(buf, rec);
			break;
		default:
			appendStringInfoString(buf, "UNKNOWN");
			break;
	}
}
