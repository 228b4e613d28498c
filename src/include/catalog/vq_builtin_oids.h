/*
 * vq_builtin_oids.h
 *	  Identifiers of the built-in catalog objects other than functions and
 *	  types: collations, tablespaces, the template database, schemas,
 *	  languages, the bootstrap superuser and the catalogs that code names.
 *
 * Every built-in object has one name for its identifier, after its catalog
 * name: namespace <kind>_oid, constant <catalog name>, with a trailing
 * underscore for a C++ keyword (collation_oid::default_).  Functions are
 * fn_oid:: (utils/fmgroids.h) and types type_oid:: (catalog/vq_type_oids.h),
 * both generated from the data files of src/include/catalog/data.  The data
 * files are the source of every built-in row; the catalogs below have no
 * data file yet, so their identifiers are written here once, and the
 * generator takes them over when those files come.
 *
 * Client programs see this header too (it needs nothing but c.h).
 */
/* stand-in [builtin-oids-by-hand] until the data files of their catalogs */
#ifndef VQ_CATALOG_VQ_BUILTIN_OIDS_H
#define VQ_CATALOG_VQ_BUILTIN_OIDS_H

#include "c.h"

/* Collations: the database's default, and the two plain ones. */
namespace collation_oid
{
constexpr Oid default_ = 100;
constexpr Oid C = 950;
constexpr Oid POSIX = 951;
}

/* Tablespaces: "base" of every database, and "global" of the cluster-wide catalogs. */
namespace tablespace_oid
{
constexpr Oid vq_default = 1663;
constexpr Oid vq_global = 1664;
}

/* The template database, the one that exists from cluster creation on. */
namespace database_oid
{
constexpr Oid template1 = 1;
}

/* Schemas. */
namespace namespace_oid
{
constexpr Oid vq_catalog = 11;
constexpr Oid public_ = 2200;
}

/* Languages of functions. */
namespace language_oid
{
constexpr Oid internal = 12;
constexpr Oid c = 13;
constexpr Oid sql = 14;
}

/* The role that creates the cluster; its name is that of the installing user. */
namespace role_oid
{
constexpr Oid bootstrap_superuser = 10;
}

#endif							/* VQ_CATALOG_VQ_BUILTIN_OIDS_H */
