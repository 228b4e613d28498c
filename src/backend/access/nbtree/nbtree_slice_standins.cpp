/*
 * nbtree_slice_standins.cpp
 *	  The B-tree routines that page deletion and the end-of-recovery cleanup
 *	  call but that are being built elsewhere: the descent and its scan key,
 *	  the leftmost page of a level, and the parent insertion after a split.
 *	  Each stops with an error naming itself.  This file goes when those
 *	  routines arrive.
 */
#include "vortaq.h"

#include "access/nbtree.h"

/* stand-in [btree-search-insert-stand-ins] until the B-tree's search, scan keys and insertion */
ScanKey
_bt_mkscankey(Relation rel, IndexTuple itup)
{
	(void) rel;
	(void) itup;
	elog(ERROR, "_bt_mkscankey is not available yet");
	__builtin_unreachable();
}

void
_bt_freeskey(ScanKey skey)
{
	pfree(skey);
}

BTreeParentStack
_bt_search(Relation rel, int keysz, ScanKey scankey, bool nextkey, Buffer *bufP, int access)
{
	(void) rel;
	(void) keysz;
	(void) scankey;
	(void) nextkey;
	(void) bufP;
	(void) access;
	elog(ERROR, "_bt_search is not available yet");
	__builtin_unreachable();
}

Buffer
_bt_get_endpoint(Relation rel, uint32 level, bool rightmost)
{
	(void) rel;
	(void) level;
	(void) rightmost;
	elog(ERROR, "_bt_get_endpoint is not available yet");
	__builtin_unreachable();
}

void
_bt_insert_parent(Relation rel, Buffer buf, Buffer rbuf, BTreeParentStack stack, bool is_root, bool is_only)
{
	(void) rel;
	(void) buf;
	(void) rbuf;
	(void) stack;
	(void) is_root;
	(void) is_only;
	elog(ERROR, "_bt_insert_parent is not available yet");
}
