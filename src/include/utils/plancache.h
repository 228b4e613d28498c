/*
 * plancache.h
 *	  The plan cache: statements kept for repeated execution (plan sources)
 *	  with their analysed queries and dependencies, revalidated before each
 *	  use, and the reference-counted plans they hand out, generic (made
 *	  once without parameter values) or custom (made for the values given).
 */
#ifndef VQ_UTILS_PLANCACHE_H
#define VQ_UTILS_PLANCACHE_H

#include "access/tupdesc.h"
#include "nodes/params.h"
#include "nodes/vq_list.h"
#include "utils/memutils.h"

struct OverrideSearchPath;

/* Cursor option bits of a plan source that decide between generic and custom plans. */
constexpr int CURSOR_OPTION_GENERIC_PLAN = 0x0040;
constexpr int CURSOR_OPTION_CUSTOM_PLAN = 0x0080;

/* Custom plans made before the generic plan is tried. */
constexpr int kCustomPlansBeforeGeneric = 5;

struct CachedPlan;

struct CachedPlanSource
{
	Node	   *raw_parse_tree;	/* null for an empty statement */
	const char *query_string;
	const char *commandTag;
	Oid		   *param_types;
	int			num_params;
	ParserSetupHook parserSetup;
	void	   *parserSetupArg;
	int			cursor_options;
	bool		fixed_result;
	TupleDesc	resultDesc;
	MemoryContext context;		/* "CachedPlanSource" */
	List	   *query_list;
	List	   *relationOids;
	List	   *invalItems;
	OverrideSearchPath *search_path;
	MemoryContext query_context;	/* "CachedPlanQuery", holds the five fields above */
	CachedPlan *gplan;
	bool		is_oneshot;
	bool		is_complete;
	bool		is_saved;
	bool		is_valid;
	int			generation;
	CachedPlanSource *next_saved;
	double		generic_cost;	/* -1 until a generic plan was costed */
	double		total_custom_cost;
	int			num_custom_plans;
};

struct CachedPlan
{
	List	   *stmt_list;		/* PlannedStmts and utility statements */
	bool		is_oneshot;
	bool		is_saved;
	bool		is_valid;
	TransactionId saved_xmin;	/* 0 when the plan does not depend on TransactionXmin */
	int			generation;
	int			refcount;
	MemoryContext context;		/* "CachedPlan"; the caller's context for one-shot plans */
	bool		locks_are_planner_locks;	/* a generic plan whose executor locks are all its source's planner locks */
};

extern void ResetPlanCache(void);

extern CachedPlanSource *CreateCachedPlan(Node *raw_parse_tree, const char *query_string,
										  const char *commandTag);
extern CachedPlanSource *CreateOneShotCachedPlan(Node *raw_parse_tree, const char *query_string,
												 const char *commandTag);
extern void CompleteCachedPlan(CachedPlanSource *plansource, List *querytree_list,
							   MemoryContext querytree_context, Oid *param_types, int num_params,
							   ParserSetupHook parserSetup, void *parserSetupArg, int cursor_options,
							   bool fixed_result);
extern void SaveCachedPlan(CachedPlanSource *plansource);
extern void DropCachedPlan(CachedPlanSource *plansource);
extern void CachedPlanSetParentContext(CachedPlanSource *plansource, MemoryContext newcontext);
extern CachedPlanSource *CopyCachedPlan(CachedPlanSource *plansource);
extern bool CachedPlanIsValid(CachedPlanSource *plansource);
/* The source lets go of its generic plan: the next use plans anew. */
extern void CachedPlanDropGeneric(CachedPlanSource *plansource);
/* The source plans as one just made would: no generic plan, no count of custom plans or their costs. */
extern void CachedPlanStartAfresh(CachedPlanSource *plansource);
extern List *CachedPlanGetTargetList(CachedPlanSource *plansource);

/* A plan for these parameter values (null: none); released with ReleaseCachedPlan. */
extern CachedPlan *GetCachedPlan(CachedPlanSource *plansource, ParamList *boundParams, bool useResOwner);

/* Drops one reference; with useResOwner, forgets it from CurrentResourceOwner. */
extern void ReleaseCachedPlan(CachedPlan *plan, bool useResOwner);

#endif /* VQ_UTILS_PLANCACHE_H */
