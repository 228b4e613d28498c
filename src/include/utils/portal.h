/*
 * portal.h
 *	  Portals: queries that can be run, possibly in pieces (the unnamed
 *	  portal of a simple query, protocol portals, cursors), and what
 *	  happens to them when a transaction or subtransaction ends.
 */
#ifndef VQ_UTILS_PORTAL_H
#define VQ_UTILS_PORTAL_H

#include "c.h"

#include "nodes/vq_list.h"
#include "tcop/querydesc.h"
#include "utils/memutils.h"
#include "utils/resowner.h"
#include "utils/timestamp.h"

struct ParamList;
struct TupleStoreHandle;

/* How a portal runs; the session layer chooses it. */
enum PortalStrategy : int32
{
	STRATEGY_SINGLE_SELECT = 0,
	STRATEGY_SINGLE_RETURNING = 1,
	STRATEGY_SINGLE_MODIFYING_WITH = 2,
	STRATEGY_UTILITY_ROWS = 3,
	STRATEGY_MULTIPLE = 4,
};

enum PortalPhase : int32
{
	PORTAL_PHASE_NEW = 0,		/* created, no query yet */
	PORTAL_PHASE_DEFINED = 1,	/* PortalDefineQuery done */
	PORTAL_PHASE_READY = 2,		/* started, may be run */
	PORTAL_PHASE_ACTIVE = 3,	/* a run is in progress */
	PORTAL_PHASE_DONE = 4,
	PORTAL_PHASE_FAILED = 5,
};

/* Cursor option bits the portals read (the others belong to the planner). */
constexpr int CURSOR_OPTION_BINARY = 0x0001;
constexpr int CURSOR_OPTION_SCROLL = 0x0002;
constexpr int CURSOR_OPTION_NO_SCROLL = 0x0004;
constexpr int CURSOR_OPTION_HOLD = 0x0010;

struct PortalData;
typedef PortalData *Portal;

struct PortalData
{
	const char *name;			/* the key in the portal table */
	const char *prepared_statement_name;
	MemoryContext heap_context; /* "PortalHeapMemory" */
	ResourceOwner resource_owner;
	void		(*cleanup) (Portal portal);
	SubTransactionId create_subtransaction; /* 0: held over from an earlier transaction */
	uint32		name_hash;		/* the name's hash in the portal table */
	const char *source_text;
	const char *command_tag;
	List	   *statements;
	CachedPlan *cached_plan;
	ParamList  *parameters;
	PortalStrategy strategy;
	int			cursor_options;
	PortalPhase status;
	bool		pinned;
	QueryDesc  *query_desc;		/* query_desc_space once started, else none */
	/*
	 * The description of a single SELECT lives in the portal record, which
	 * it never outlives: the portal's memory holds nothing else for most
	 * statements, and a description of its own would take the memory's
	 * first block.
	 */
	QueryDesc	query_desc_space;
	TupleDesc	result_desc;
	int16	   *formats;		/* few_formats for a result of few columns */
	int16		few_formats[4];
	TupleStoreHandle *hold_store;
	MemoryContext hold_context; /* "PortalHoldContext" */
	bool		at_start;
	bool		at_end;
	bool		position_overflow;
	int32		position;
	TimestampTz creation_time;
	bool		visible;
	SubTransactionId active_subtransaction;
};

#define PortalGetHeapMemory(portal) ((portal)->heap_context)
#define PortalIsValid(p) ((p) != nullptr)

/* The portal being run, or null. */
extern Portal ActivePortal;

extern void EnablePortalManager(void);
extern Portal CreatePortal(const char *name, bool allow_duplicate, bool duplicate_silent);
extern Portal CreateNewPortal(void);
extern Portal GetPortalByName(const char *name);
extern void PortalDefineQuery(Portal portal, const char *prepStmtName, const char *sourceText,
							  const char *commandTag, List *stmts, CachedPlan *cplan);
extern Node *PortalListGetPrimaryStmt(List *stmts);
extern void PortalCreateHoldStore(Portal portal);
extern void PinPortal(Portal portal);
extern void UnpinPortal(Portal portal);
extern void MarkPortalActive(Portal portal);
extern void MarkPortalDone(Portal portal);
extern void MarkPortalFailed(Portal portal);
extern void PortalDrop(Portal portal, bool is_top_commit);
extern void PortalHashTableDeleteAll(void);
extern bool ThereAreNoReadyPortals(void);

/* Hooks of the transaction system. */
extern bool PreCommit_Portals(bool is_prepare);
extern void AtAbort_Portals(void);
extern void AtCleanup_Portals(void);
extern void AtSubCommit_Portals(SubTransactionId my_subtransaction, SubTransactionId parent_subtransaction,
								ResourceOwner parent_owner);
extern void AtSubAbort_Portals(SubTransactionId my_subtransaction, SubTransactionId parent_subtransaction,
							   ResourceOwner my_owner, ResourceOwner parent_owner);
extern void AtSubCleanup_Portals(SubTransactionId my_subtransaction);

#endif /* VQ_UTILS_PORTAL_H */
