/*
 * nodetags.h
 *	  Every node tag by name (T_Var, T_List, ...): include it where code
 *	  names a tag, directly or through IsA, makeNode or the list tests of
 *	  nodes/vq_list.h.
 *
 * The list is generated from nodes/nodekinds.decl and changes with every
 * new node kind, so nodes/nodes.h gives the other files the tag's type
 * alone (nodes/nodetag.h).
 */
#ifndef VQ_NODES_NODETAGS_H
#define VQ_NODES_NODETAGS_H

#include "nodes/nodes.h"
#include "nodes/nodetags.gen.h"

#endif /* VQ_NODES_NODETAGS_H */
