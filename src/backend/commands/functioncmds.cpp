/*
 * functioncmds.cpp
 *	  Casts: the removal of a cast, which the dependency walk calls when
 *	  the cast or an object it needs is dropped.
 */
#include "vortaq.h"

#include "commands/defrem.h"

#include "catalog/vq_relation_oids.h"
#include "commands/vq_remove_rows.h"

namespace
{
constexpr Oid kCastOidIndex = 2660;
}

/* stand-in [removal-routines] until the schema commands */
void
DropCastById(Oid castOid)
{
	vq_remove_row_by_oid(relation_oid::vq_cast, kCastOidIndex, castOid, "could not find tuple for cast %u");
}
