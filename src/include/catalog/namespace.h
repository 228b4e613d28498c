/*
 * namespace.h
 *	  Schemas, the search path and the resolution of qualified names.
 */
#ifndef VQ_CATALOG_NAMESPACE_H
#define VQ_CATALOG_NAMESPACE_H

#include "nodes/vq_list.h"

/* The names of a dotted name list joined by "." (a star part as "*"). */
extern char *NameListToString(List *names);

#endif /* VQ_CATALOG_NAMESPACE_H */
