/*
 * namespace.h
 *	  Namespaces and the search path: the hooks of the search_path setting
 *	  and the text of qualified names.
 */
#ifndef VQ_CATALOG_NAMESPACE_H
#define VQ_CATALOG_NAMESPACE_H

#include "nodes/vq_list.h"
#include "utils/guc.h"

extern bool check_search_path(char **newval, void **extra, GucSource source);
extern void assign_search_path(const char *newval, void *extra);

/*
 * The function identifier of the default conversion between two encodings
 * on the effective search path; 0 when there is none.
 */
extern Oid	FindDefaultConversionProc(int32 for_encoding, int32 to_encoding);

/* Set when the effective search path must be worked out again. */
extern bool baseSearchPathValid;

/*
 * A copy of the effective search path as a list of schema identifiers,
 * with the implicitly searched schemas when asked; the caller frees it.
 */
extern List *fetch_search_path(bool includeImplicit);

/* The names of a dotted name list joined by "." (a star part as "*"). */
extern char *NameListToString(List *names);

struct RangeVar;

/* Called by RangeVarGetRelidExtended between finding a relation and locking it. */
typedef void (*RangeVarGetRelidCallback)(const RangeVar *relation, Oid relId, Oid oldRelId,
										 void *callback_arg);

/*
 * The OID of the named relation, locked in lockmode first (NoLock: not
 * locked); 0 when it is missing and missing_ok, else ERROR 42P01.
 */
extern Oid	RangeVarGetRelidExtended(const RangeVar *relation, int32 lockmode, bool missing_ok, bool nowait,
									 RangeVarGetRelidCallback callback, void *callback_arg);

/* A relation name from one to three name parts (catalog, schema, relation). */
extern RangeVar *makeRangeVarFromNameList(List *names);
/* The schema of that name; 0 when it is missing and missing_ok, else ERROR 3F000. */
extern Oid	get_namespace_oid(const char *nspname, bool missing_ok);

/* Whether the namespace is a temporary TOAST namespace (of any process). */
extern bool isTempToastNamespace(Oid namespaceId);

/* Whether the namespace is this session's temporary schema. */
extern bool isTempNamespace(Oid namespaceId);

/* Whether the relation (collation, operator class) is found by its bare name on the search path. */
extern bool RelationIsVisible(Oid relid);
extern bool CollationIsVisible(Oid collid);
extern bool OpclassIsVisible(Oid opcid);

#endif /* VQ_CATALOG_NAMESPACE_H */
