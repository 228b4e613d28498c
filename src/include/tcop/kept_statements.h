/*
 * kept_statements.h
 *	  Plans kept for the texts that the simple query message brings again
 *	  and again: a plain SELECT seen a second time keeps its analysed query
 *	  and generic plan, which later copies of the text reuse without being
 *	  parsed, analysed or planned anew.  The unnamed statement of a Parse
 *	  that comes again with the same text and parameter types keeps its
 *	  analysed query the same way (and is planned as usual).
 */
#ifndef VQ_TCOP_KEPT_STATEMENTS_H
#define VQ_TCOP_KEPT_STATEMENTS_H

#include "nodes/nodes.h"
#include "utils/plancache.h"
#include "utils/portal.h"

/* The kept statement of exactly this text, or null; usable in the current state of the session. */
extern CachedPlanSource *vq_kept_statement(const char *query_string);

/*
 * Called for the one statement of a text, inside its transaction, instead
 * of analysing it: a kept statement made for it when it is a plain SELECT
 * and the text was seen before, else null (the caller analyses and plans
 * the statement as usual).
 */
extern CachedPlanSource *vq_keep_statement(const char *query_string, Node *parsetree, const char *commandTag);

/*
 * Defines the portal's query as the kept statement's current plan: made
 * anew when a catalog object, a setting or the size of a relation that the
 * plan was made for changed.
 */
extern void vq_define_kept_statement(Portal portal, CachedPlanSource *source, const char *query_string);

/*
 * The unnamed statement that Parse of exactly this text with these
 * parameter types (as the message sent them) made before, kept and usable
 * in the current state of the session, or null.  It plans afresh, as a
 * statement just analysed would.
 */
extern CachedPlanSource *vq_kept_unnamed_statement(const char *query_string, const Oid *param_types, int num_params);

/*
 * Whether the unnamed statement that Parse is about to analyse is to be
 * kept: a plain SELECT whose text and parameter types came before.  When
 * true, the completed and saved statement goes to vq_keep_unnamed_statement.
 */
extern bool vq_unnamed_statement_wanted(const char *query_string, Node *parsetree, const Oid *param_types,
										int num_params);
extern void vq_keep_unnamed_statement(CachedPlanSource *source);

/* Whether the source is a kept statement (which the unnamed statement does not drop). */
extern bool vq_statement_is_kept(const CachedPlanSource *source);

/*
 * Every kept statement goes (before the next text is looked up: one may be
 * running now) and no text counts as seen: DISCARD PLANS and ALL.
 */
extern void vq_forget_kept_statements(void);

/* How many statements are kept just now. */
extern int	vq_kept_statement_count(void);

#endif							/* VQ_TCOP_KEPT_STATEMENTS_H */
