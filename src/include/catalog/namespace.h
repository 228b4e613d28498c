/*
 * namespace.h
 *	  Schemas and the search path: the session's search state (the path
 *	  computed from the search_path setting, override paths, the temporary
 *	  schemas), the resolution of qualified names of schemas and relations,
 *	  the lookup and visibility of the other schema objects, and the
 *	  candidate lists of overloaded function and operator names.
 */
#ifndef VQ_CATALOG_NAMESPACE_H
#define VQ_CATALOG_NAMESPACE_H

#include "nodes/vq_list.h"
#include "storage/backendid.h"
#include "utils/guc.h"

struct RangeVar;
struct TupleDescData;

/*
 * One candidate of an overloaded function or operator name.  args has
 * nargs entries (the block is allocated to fit them).
 */
struct FunctionCandidate
{
	FunctionCandidate *next;
	int32		path_position;	/* position in the search path of the object's schema; 0 when named */
	Oid			oid;			/* invalid when two candidates cannot be told apart */
	int32		arg_count;		/* entries in arg_types */
	int32		variadic_count; /* trailing arguments expanded from the variadic parameter */
	int32		default_count;	/* trailing parameters filled from defaults */
	int32	   *arg_positions;	/* named call: the parameter each call argument feeds, then the defaulted ones */
	Oid			arg_types[1];	/* arg_count entries */
};
typedef FunctionCandidate *FuncCandidateList;

/* A search path as callers keep it: the explicit schemas and what goes in front of them. */
struct OverrideSearchPath
{
	List	   *schemas;
	bool		addCatalog;
	bool		addTemp;
};

extern bool check_search_path(char **newval, void **extra, GucSource source);
extern void assign_search_path(const char *newval, void *extra);

/* Cleared when the effective search path must be worked out again. */
extern bool baseSearchPathValid;

/* At session start. */
extern void InitializeSearchPath(void);

/*
 * A copy of the effective search path as a list of schema identifiers,
 * with the implicitly searched schemas when asked; the caller frees it.
 */
extern List *fetch_search_path(bool includeImplicit);
/* The path without the temporary schema, as far as it fits; returns the full count. */
extern int	fetch_search_path_array(Oid *sarray, int sarray_len);

extern OverrideSearchPath *GetOverrideSearchPath(MemoryContext context);
extern OverrideSearchPath *CopyOverrideSearchPath(OverrideSearchPath *path);
extern bool OverrideSearchPathMatchesCurrent(OverrideSearchPath *path);
extern void PushOverrideSearchPath(OverrideSearchPath *newpath);
extern void PopOverrideSearchPath(void);

extern void AtEOXact_Namespace(bool isCommit);
extern void AtEOSubXact_Namespace(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid);

/* The temporary schemas of this session and of others. */
extern void InitTempTableNamespace(void);
extern void ResetTempTableNamespace(void);
extern bool isTempNamespace(Oid namespaceId);
/* Whether the namespace is this session's temporary TOAST namespace. */
extern bool isTempToastNamespace(Oid namespaceId);
extern bool isTempOrToastNamespace(Oid namespaceId);
extern bool isAnyTempNamespace(Oid namespaceId);
extern bool isOtherTempNamespace(Oid namespaceId);
extern BackendId GetTempNamespaceBackendId(Oid namespaceId);
extern Oid	GetTempToastNamespace(void);

/* Inserts the schema's row; its OID.  A schema of that name already existing is an ERROR. */
extern Oid	NamespaceCreate(const char *nspName, Oid ownerId, bool isTemp);

/* For the lookups along the path: the active path, brought up to date (it belongs to the search state). */
extern List *vq_active_search_path(void);

/* Qualified names. */
extern void DeconstructQualifiedName(List *names, char **nspname_p, char **objname_p);
/* The names of a dotted name list joined by "." (a star part as "*"). */
extern char *NameListToString(List *names);
extern char *NameListToQuotedString(List *names);
extern RangeVar *makeRangeVarFromNameList(List *names);

/* Schemas by name. */
extern Oid	get_namespace_oid(const char *nspname, bool missing_ok);
extern Oid	LookupNamespaceNoError(const char *nspname);
extern Oid	LookupExplicitNamespace(const char *nspname, bool missing_ok);
extern Oid	LookupCreationNamespace(const char *nspname);
extern Oid	QualifiedNameGetCreationNamespace(List *names, char **objname_p);
extern Oid	RangeVarGetCreationNamespace(const RangeVar *newRelation);
extern Oid	RangeVarGetAndCheckCreationNamespace(RangeVar *newRelation, int32 lockmode, Oid *existing_relation_id);
extern void RangeVarAdjustRelationPersistence(RangeVar *newRelation, Oid nspid);

/* Called by RangeVarGetRelidExtended between finding a relation and locking it. */
typedef void (*RangeVarGetRelidCallback)(const RangeVar *relation, Oid relId, Oid oldRelId,
										 void *callback_arg);

/*
 * The OID of the named relation, locked in lockmode first (NoLock: not
 * locked); 0 when it is missing and missing_ok, else ERROR 42P01.
 */
extern Oid	RangeVarGetRelidExtended(const RangeVar *relation, int32 lockmode, bool missing_ok, bool nowait,
									 RangeVarGetRelidCallback callback, void *callback_arg);
extern Oid	RelnameGetRelid(const char *relname);

/* A copy of the row descriptor of the relation of that (possibly qualified) name. */
extern TupleDescData *RelationNameGetTupleDesc(const char *relname);

/* Other schema objects by unqualified name along the path. */
extern Oid	TypenameGetTypid(const char *typname);
extern Oid	OpclassnameGetOpcid(Oid amid, const char *opcname);
extern Oid	OpfamilynameGetOpfid(Oid amid, const char *opfname);
extern Oid	CollationGetCollid(const char *collname);
extern Oid	ConversionGetConid(const char *conname);
extern Oid	get_collation_oid(List *collname, bool missing_ok);
extern Oid	get_conversion_oid(List *conname, bool missing_ok);
extern Oid	get_ts_parser_oid(List *names, bool missing_ok);
extern Oid	get_ts_dict_oid(List *names, bool missing_ok);
extern Oid	get_ts_template_oid(List *names, bool missing_ok);
extern Oid	get_ts_config_oid(List *names, bool missing_ok);

/*
 * The function identifier of the default conversion between two encodings
 * on the effective search path; 0 when there is none.
 */
extern Oid	FindDefaultConversionProc(int32 for_encoding, int32 to_encoding);

/* Candidates of overloaded names. */
extern FuncCandidateList FuncnameGetCandidates(List *names, int nargs, List *argnames, bool expand_variadic,
											   bool expand_defaults);
extern Oid	OpernameGetOprid(List *names, Oid oprleft, Oid oprright);
extern FuncCandidateList OpernameGetCandidates(List *names, char oprkind);

/* Whether the object's unqualified name finds exactly it. */
extern bool RelationIsVisible(Oid relid);
extern bool TypeIsVisible(Oid typid);
extern bool FunctionIsVisible(Oid funcid);
extern bool OperatorIsVisible(Oid oprid);
extern bool OpclassIsVisible(Oid opcid);
extern bool OpfamilyIsVisible(Oid opfid);
extern bool CollationIsVisible(Oid collid);
extern bool ConversionIsVisible(Oid conid);
extern bool TSParserIsVisible(Oid prsId);
extern bool TSDictionaryIsVisible(Oid dictId);
extern bool TSTemplateIsVisible(Oid tmplId);
extern bool TSConfigIsVisible(Oid cfgid);

#endif							/* VQ_CATALOG_NAMESPACE_H */
