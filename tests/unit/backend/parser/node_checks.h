/*
 * node_checks.h
 *	  Checks on analysed nodes shared by the parser's tests.
 */
#ifndef VQ_PARSER_NODE_CHECKS_H
#define VQ_PARSER_NODE_CHECKS_H

#include <gtest/gtest.h>

#include "nodes/nodes.h"

/* The new node when it has that kind, else null (and a failure). */
template <typename T>
T *
as_node(Node *node, NodeTag tag)
{
	EXPECT_NE(node, nullptr);
	if (node == nullptr)
		return nullptr;
	EXPECT_EQ(nodeTag(node), tag);
	return nodeTag(node) == tag ? reinterpret_cast<T *>(node) : nullptr;
}

#endif							/* VQ_PARSER_NODE_CHECKS_H */
