/*
 * nodetag.h
 *	  The type of a node's tag, without the list of tags.
 *
 * The tag enumeration has a fixed underlying type, so this declaration
 * alone makes NodeTag a complete type: a struct field, a parameter or a
 * comparison of two tags needs nothing more.  The list of tags by name
 * (nodes/nodetags.h) changes with every new node kind; only the files that
 * name a tag (T_..., IsA, makeNode, a switch over kinds) include it, so a
 * new kind recompiles those and not every file that holds a node.
 */
#ifndef VQ_NODES_NODETAG_H
#define VQ_NODES_NODETAG_H

#include "c.h"

enum NodeTag : int32;

#endif /* VQ_NODES_NODETAG_H */
