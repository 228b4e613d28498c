/*
 * ts_utils.h
 *	  The n-ary tree form of a tsquery, on which normalisation, comparison
 *	  and rewriting work, and its conversions from and to the item array.
 */
#ifndef VQ_TSEARCH_TS_UTILS_H
#define VQ_TSEARCH_TS_UTILS_H

#include "tsearch/ts_type.h"

constexpr uint32 QTN_OWNS_ITEM = 1;		/* the item was allocated for the node */
constexpr uint32 QTN_REPLACED = 2;		/* put in by a rewrite: not matched again in its pass */
constexpr uint32 QTN_OWNS_WORD = 4;		/* the word was allocated for the node */

struct QueryTreeNode
{
	QueryItem  *item;
	uint32		flags;
	int32		child_count;	/* 0 operands, 1 NOT, 2 or more AND and OR */
	char	   *word;			/* operand text (length in the item) */
	uint32		sign;			/* 1 << (checksum mod 32), or the OR of the children's */
	QueryTreeNode **children;	/* from an array: child 0 the right operand, 1 the left */
};

extern QueryTreeNode *QT2QTN(QueryItem *in, char *operand);
extern TSQuery QTN2QT(QueryTreeNode *in);
extern void QTNFree(QueryTreeNode *in);
extern int	QTNodeCompare(QueryTreeNode *an, QueryTreeNode *bn);
extern bool QTNEq(QueryTreeNode *a, QueryTreeNode *b);
extern void QTNSort(QueryTreeNode *in);
extern void QTNTernary(QueryTreeNode *in);
extern void QTNBinary(QueryTreeNode *in);
extern QueryTreeNode *QTNCopy(QueryTreeNode *in);
extern void QTNClearFlags(QueryTreeNode *in, uint32 flags);

extern QueryTreeNode *findsubquery(QueryTreeNode *root, QueryTreeNode *ex, QueryTreeNode *subs,
								   bool *isfind);

#endif /* VQ_TSEARCH_TS_UTILS_H */
