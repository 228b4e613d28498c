/*
 * rel.h
 *	  Relation-cache entries, as far as other parts read them so far.
 */
#ifndef VQ_UTILS_REL_H
#define VQ_UTILS_REL_H

#include "c.h"

/* A relation-cache entry; the relation cache adds the catalog data. */
struct RelationData
{
	int			rd_refcnt;		/* references held */
	char	   *rd_name;		/* relation name */
};
typedef RelationData *Relation;

#define RelationGetRelationName(relation) ((relation)->rd_name)

/* Drops one reference and forgets it from CurrentResourceOwner. */
extern void RelationClose(Relation relation);

#endif /* VQ_UTILS_REL_H */
