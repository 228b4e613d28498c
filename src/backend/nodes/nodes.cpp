/*
 * nodes.cpp
 *	  The node-allocation holder and the table of node kinds.
 *
 * The table lists every tag with the name, text label and record size of its
 * kind and the generic operations that handle it; it is generated from
 * nodes/nodekinds.decl and sorted by tag.
 */
#include "vortaq.h"

#include "nodes/nodetags.h"
#include "nodes/relation.h"

Node	   *newNodeMacroHolder;

const NodeKindInfo node_kinds[] = {
#include "nodes/nodekinds.gen.inc"
};

const int	node_kind_count = lengthof(node_kinds);

const NodeKindInfo *
node_kind_info(NodeTag tag)
{
	int			lo = 0;
	int			hi = node_kind_count - 1;

	while (lo <= hi)
	{
		int			mid = (lo + hi) / 2;

		if (node_kinds[mid].tag == tag)
			return &node_kinds[mid];
		if (node_kinds[mid].tag < tag)
			lo = mid + 1;
		else
			hi = mid - 1;
	}
	return nullptr;
}
