/*
 * rewriteHandler.h
 *	  The query rewriter: an analysed Query in, the list of queries that
 *	  are planned and run in its place out.  Rule application, view
 *	  expansion with the rewrite locks, completion of INSERT and UPDATE
 *	  targets, and statements on automatically updatable views.
 */
#ifndef VQ_REWRITE_REWRITEHANDLER_H
#define VQ_REWRITE_REWRITEHANDLER_H

#include "nodes/parsenodes.h"
#include "utils/rel.h"

/* Range-table indexes of a rule action's "old" and "new" placeholders. */
constexpr int PRS2_OLD_VARNO = 1;
constexpr int PRS2_NEW_VARNO = 2;

/* Event bits of relation_is_updatable: 1 << CmdType. */
constexpr int VQ_UPDATABLE_UPDATE = 1 << CMD_UPDATE;
constexpr int VQ_UPDATABLE_INSERT = 1 << CMD_INSERT;
constexpr int VQ_UPDATABLE_DELETE = 1 << CMD_DELETE;
constexpr int VQ_UPDATABLE_ALL = VQ_UPDATABLE_UPDATE | VQ_UPDATABLE_INSERT | VQ_UPDATABLE_DELETE;

/* The rewritten queries of one analysed statement (the list may be empty). */
extern List *QueryRewrite(Query *parsetree);

/*
 * Takes the locks that planning and running need on every relation of a
 * stored tree and brings the tree up to date with the catalog (in place).
 */
extern void AcquireRewriteLocks(Query *parsetree, bool forExecute, bool forUpdatePushedDown);

/* Every view the query reads replaced by its defining query (in place). */
extern Query *fireRIRrules(Query *parsetree, List *activeRIRs, bool forUpdatePushedDown);

/* The default of a column coerced to its type, or null when it has none. */
extern Node *build_column_default(Relation rel, int attrno);
/* Puts an INSERT or UPDATE target list into column order with its defaults. */
extern void rewriteTargetListIU(Query *parsetree, Relation target_relation, List **attrno_list);
/* Replaces the DEFAULT items of a multi-row VALUES entry. */
extern void fill_values_defaults(RangeTblEntry *rte, Relation target_relation, List *attrnos);
/* Appends the junk column that identifies the row an UPDATE or DELETE changes. */
extern void add_row_identity_column(Query *parsetree, RangeTblEntry *target_rte,
									Relation target_relation);

/* The defining query of a view (the relation cache's, not copied). */
extern Query *get_view_query(Relation view);
/* Whether the view has an INSTEAD OF row trigger for that event. */
extern bool view_has_instead_trigger(Relation view, CmdType event);
/* Null when the view is automatically updatable, else why it is not. */
extern const char *view_update_obstacle(Relation view);
/* The statement on the view turned into one on the view's base relation. */
extern Query *rewriteTargetView(Query *parsetree, Relation view);
/* Event bits of the commands the relation accepts (0 when it does not exist). */
extern int	relation_is_updatable(Oid reloid, bool include_triggers);

#endif							/* VQ_REWRITE_REWRITEHANDLER_H */
