/*
 * vortaq.h
 *	  The first include of every server source file: the fundamental types,
 *	  memory allocation and error reporting.
 */
#ifndef VQ_VORTAQ_H
#define VQ_VORTAQ_H

#include "c.h"
#include "utils/elog.h"
#include "utils/palloc.h"

#endif /* VQ_VORTAQ_H */
