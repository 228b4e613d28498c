/*
 * vortaq.h
 *	  The first include of every server source file: the fundamental types,
 *	  memory allocation, error reporting and the node head.
 */
#ifndef VQ_VORTAQ_H
#define VQ_VORTAQ_H

#include "c.h"
#include "utils/elog.h"
#include "utils/palloc.h"
#include "nodes/nodes.h"

#endif /* VQ_VORTAQ_H */
