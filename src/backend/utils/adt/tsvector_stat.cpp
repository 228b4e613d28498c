/*
 * tsvector_stat.cpp
 *	  ts_stat, which counts for every distinct lexeme of the vectors an SQL
 *	  query returns in how many vectors it occurs and how often in all, and
 *	  the trigger that keeps a tsvector column in step with text columns.
 *
 * ts_stat collects into an unbalanced binary tree of lexemes; each vector's
 * sorted entries go in middle first, which keeps the tree shallow, and the
 * rows come back by an in-order walk, greatest lexeme first.
 */
#include "vortaq.h"

#include <string.h>

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/namespace.h"
#include "catalog/vq_type_oids.h"
#include "commands/trigger.h"
#include "executor/spi.h"
#include "fmgr.h"
#include "funcapi.h"
#include "miscadmin.h"
#include "tsearch/ts_pipeline.h"
#include "tsearch/ts_type.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/lsyscache_types.h"
#include "utils/palloc.h"
#include "utils/rel.h"

namespace
{
// Allocated with just enough room for length bytes of lexeme, which has no terminating NUL, so its
// size must not be taken from sizeof.
struct LexemeStatNode
{
	uint32		ndoc;			/* 0 once returned */
	// Sum of the counted positions over all vectors; without a weight filter, an entry that has no
	// positions adds 1.
	uint32		nentry;
	LexemeStatNode *greater;
	LexemeStatNode *smaller;
	uint32		length;
	char		lexeme[1];
};

struct LexemeStatTree
{
	// Bit mask of the weights to count, with bit n standing for weight n; 0 turns the filter off.
	int32		weight;
	// Number of nodes on the longest path from the root. It sizes the stack, so the walk may be
	// set up only after the last insertion.
	uint32		maxdepth;
	LexemeStatNode **stack;
	// Index of the top element, not a count: 0 means that only the root's slot is in use.
	uint32		stackpos;
	LexemeStatNode *root;
};

// Counts the positions of one entry whose weight bit is in the mask. With mask 12, positions of
// weights 3, 2 and 0 give 2.
int
count_weighted_positions(TSVector t, LexemeEntry e, int32 mask)
{
	int			n = tsv_poscount(t, e);
	const LexemePos *pos = tsv_positions(t, e);
	int			res = 0;

	for (int i = 0; i < n; i++)
	{
		LexemePos	p;

		// Copied out and not dereferenced, so the read does not depend on the alignment of pos.
		memcpy(&p, pos + i, sizeof(p));
		if (mask & (1 << lexpos_weight(p)))
			res++;
	}
	return res;
}

// Adds one entry of a vector to the tree, either to the totals of its node or as a new leaf. New
// nodes come from the current memory context, so the caller must have switched to one that lives
// as long as the tree.
void
stat_tree_insert(LexemeStatTree *stat, TSVector t, int idx)
{
	LexemeEntry e = tsv_entries(t)[idx];
	int			n = stat->weight == 0 ? (lexeme_has_positions(e) ? tsv_poscount(t, e) : 1)
		: count_weighted_positions(t, e, stat->weight);

	// Under a weight filter, a lexeme with no position of a wanted weight adds neither a document
	// nor a node.
	if (n == 0)
		return;

	const char *word = tsv_strings(t) + lexeme_offset(e);
	int			wlen = lexeme_len(e);
	LexemeStatNode *node = stat->root;
	LexemeStatNode *parent = nullptr;
	int			res = 0;
	uint32		depth = 1;

	while (node != nullptr)
	{
		res = tsCompareString(node->lexeme, static_cast<int>(node->length), word, wlen, false);
		if (res == 0)
			break;
		parent = node;
		// A negative result means the node's lexeme sorts before the word, so the word belongs on
		// the greater side. The last result also picks the side of parent for a new leaf.
		node = res < 0 ? node->greater : node->smaller;
		depth++;
	}
	// depth is now the level of the node found or about to be made; the root has level 1.
	if (depth > stat->maxdepth)
		stat->maxdepth = depth;

	if (node != nullptr)
	{
		// A vector holds a lexeme once, so a hit here is one more document.
		node->ndoc++;
		node->nentry += static_cast<uint32>(n);
		return;
	}

	node = static_cast<LexemeStatNode *>(palloc(offsetof(LexemeStatNode, lexeme) + static_cast<size_t>(wlen)));
	node->ndoc = 1;
	node->nentry = static_cast<uint32>(n);
	node->greater = node->smaller = nullptr;
	node->length = static_cast<uint32>(wlen);
	// The bytes are copied because the vector may lie in a tuple table that is freed after its
	// batch.
	memcpy(node->lexeme, word, static_cast<size_t>(wlen));
	if (parent == nullptr)
		stat->root = node;
	else if (res < 0)
		parent->greater = node;
	else
		parent->smaller = node;
}

// Works on a virtual range [low, high) whose middle the caller has already inserted: it inserts
// the middles of the two halves, then recurses into them. Virtual index q stands for entry q -
// offset, and indexes outside the vector are skipped.
void
stat_insert_balanced(LexemeStatTree *stat, TSVector t, int low, int high, int offset)
{
	int			count = t->size;
	int			middle = (low + high) / 2;
	int			q = (low + middle) / 2;

	// low == middle means that the left half is empty; the test on the right half below works the
	// same way.
	if (low != middle && q >= offset && q - offset < count)
		stat_tree_insert(stat, t, q - offset);
	q = (high + middle + 1) / 2;
	if (middle + 1 != high && q >= offset && q - offset < count)
		stat_tree_insert(stat, t, q - offset);
	if (low != middle)
		stat_insert_balanced(stat, t, low, middle, offset);
	if (high != middle + 1)
		stat_insert_balanced(stat, t, middle + 1, high, offset);
}

// Rounds the size up to a power of two and centres the vector in that range. Five entries give p =
// 8 and o = 1: entry 3 goes in first, then 1, 0, 2 and 4. Inserting the sorted entries in their
// own order would instead turn an empty tree into a list.
void
stat_accumulate_vector(LexemeStatTree *stat, TSVector t)
{
	if (t->size == 0)
		return;

	int			c = t->size;
	int			p = 1;

	while (p < c)
		p *= 2;

	int			o = (p - c) / 2;

	stat_tree_insert(stat, t, p / 2 - o);
	stat_insert_balanced(stat, t, 0, p, o);
}

// The direct comparison comes first, so a domain lookup happens only when the types differ.
bool
is_type_or_domain(Oid typid, Oid want)
{
	return typid == want || getBaseType(typid) == want;
}

// Runs the query through a read-only cursor and feeds its vectors to the tree, a batch at a time.
// The caller must be connected to SPI; the tree is built in persistentContext because it has to
// survive SPI_finish.
LexemeStatTree *
ts_stat_sql(MemoryContext persistentContext, text *txt, text *ws)
{
	char	   *query = text_to_cstring(txt);
	SPIPlanPtr	plan = SPI_prepare(query, 0, nullptr);

	if (plan == nullptr)
		elog(ERROR, "SPI_prepare(\"%s\") failed", query);

	Portal		portal = SPI_cursor_open(nullptr, plan, nullptr, nullptr, true);

	if (portal == nullptr)
		elog(ERROR, "SPI_cursor_open(\"%s\") failed", query);

	// The first batch is fetched before the loop because its descriptor is needed to check the
	// column type, even if no row comes back.
	SPI_cursor_fetch(portal, true, 100);

	if (SPI_tuptable == nullptr || SPI_tuptable->tupdesc->natts != 1 ||
		!is_type_or_domain(SPI_gettypeid(SPI_tuptable->tupdesc, 1), type_oid::tsvector))
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("ts_stat query must return one tsvector column")));

	// Zeroed memory gives an empty tree with no weight filter.
	auto	   *stat = static_cast<LexemeStatTree *>(MemoryContextAllocZero(persistentContext, sizeof(LexemeStatTree)));

	stat->maxdepth = 1;
	// The letters set bits 3 to 0 for A to D, matching count_weighted_positions; "ab" gives 8 | 4
	// = 12. Other characters are ignored, and a string with none of the letters leaves the mask 0,
	// so everything is counted.
	if (ws != nullptr)
	{
		const char *buf = VARDATA_ANY(ws);
		size_t		len = VARSIZE_ANY_EXHDR(ws);

		/* only single-byte letters count: a byte of a multibyte character is at least 0x80 */
		for (size_t i = 0; i < len; i++)
			switch (buf[i])
			{
				case 'A': case 'a': stat->weight |= 8; break;
				case 'B': case 'b': stat->weight |= 4; break;
				case 'C': case 'c': stat->weight |= 2; break;
				case 'D': case 'd': stat->weight |= 1; break;
				default: break;
			}
	}

	while (SPI_processed > 0)
	{
		for (uint32 i = 0; i < SPI_processed; i++)
		{
			bool		isnull;
			Datum		d = SPI_getbinval(SPI_tuptable->vals[i], SPI_tuptable->tupdesc, 1, &isnull);

			if (!isnull)
			{
				// The switch makes stat_tree_insert allocate its nodes in the persistent context.
				MemoryContext old = SwitchToMemoryContext(persistentContext);

				stat_accumulate_vector(stat, DatumGetTSVector(d));
				SwitchToMemoryContext(old);
			}
		}
		SPI_freetuptable(SPI_tuptable);
		SPI_cursor_fetch(portal, true, 100);
	}

	// The fetch that ended the loop also left a tuple table, empty but still to be freed.
	SPI_freetuptable(SPI_tuptable);
	SPI_cursor_close(portal);
	SPI_freeplan(plan);
	pfree(query);
	return stat;
}

// Pushes a node and its chain of greater children, which leaves the greatest lexeme of that
// subtree on top.
void
push_greater_chain(LexemeStatTree *stat, LexemeStatNode *node)
{
	while (node != nullptr)
	{
		stat->stack[++stat->stackpos] = node;
		node = node->greater;
	}
}

// Prepares the result descriptor and the stack in the multi-call context, since both are used by
// every later call. The stack then holds the path from the root to the greatest lexeme.
void
stat_walk_setup(MultiFuncCallContext *funcctx, LexemeStatTree *stat)
{
	MemoryContext old = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);
	TupleDesc	tupdesc = CreateTemplateTupleDesc(3, false);

	TupleDescInitEntry(tupdesc, 1, "word", type_oid::text, -1, 0);
	TupleDescInitEntry(tupdesc, 2, "ndoc", type_oid::int4, -1, 0);
	TupleDescInitEntry(tupdesc, 3, "nentry", type_oid::int4, -1, 0);
	funcctx->tuple_desc = BlessTupleDesc(tupdesc);
	funcctx->attinmeta = TupleDescGetAttInMetadata(tupdesc);

	stat->stack = static_cast<LexemeStatNode **>(palloc0(sizeof(LexemeStatNode *) * (stat->maxdepth + 1)));
	stat->stackpos = 0;
	// For an empty tree this slot is null, which stat_tree_next takes as the end.
	stat->stack[0] = stat->root;
	if (stat->root != nullptr)
		push_greater_chain(stat, stat->root->greater);
	SwitchToMemoryContext(old);
	funcctx->user_fctx = stat;
}

// Returns the next node without marking it; the caller sets ndoc to 0 once it has used the node,
// and without that the same node would come back forever. For a root m with children t and c the
// order is t, m, c.
LexemeStatNode *
stat_tree_next(LexemeStatTree *stat)
{
	for (;;)
	{
		LexemeStatNode *node = stat->stack[stat->stackpos];

		if (node == nullptr)
			return nullptr;
		if (node->ndoc != 0)
			return node;
		// The node itself is done, so its smaller subtree is next, unless the slot above still
		// holds that child. Popping does not clear slots, so finding it there means the walk has
		// just returned from that subtree.
		if (node->smaller != nullptr &&
			(stat->stackpos + 1 > stat->maxdepth || stat->stack[stat->stackpos + 1] != node->smaller))
		{
			push_greater_chain(stat, node->smaller);
			return stat->stack[stat->stackpos];
		}
		// Back at the root with both sides done: the walk is over.
		if (stat->stackpos == 0)
			return nullptr;
		stat->stackpos--;
	}
}

Datum
ts_process_call(FunctionCallFrame *fcinfo, MultiFuncCallContext *funcctx)
{
	auto	   *stat = static_cast<LexemeStatTree *>(funcctx->user_fctx);
	LexemeStatNode *node = stat_tree_next(stat);

	if (node == nullptr)
		SRF_RETURN_DONE(funcctx);

	char	   *values[3];
	char		ndoc[16];
	char		nentry[16];

	values[0] = static_cast<char *>(palloc(node->length + 1));
	memcpy(values[0], node->lexeme, node->length);
	values[0][node->length] = '\0';
	snprintf(ndoc, sizeof(ndoc), "%d", static_cast<int>(node->ndoc));
	snprintf(nentry, sizeof(nentry), "%d", static_cast<int>(node->nentry));
	values[1] = ndoc;
	values[2] = nentry;

	HeapTuple	tuple = BuildTupleFromCStrings(funcctx->attinmeta, values);

	pfree(values[0]);
	// Marks the node as returned. This must come after ndoc has been printed above.
	node->ndoc = 0;
	SRF_RETURN_NEXT(funcctx, HeapTupleHeaderGetDatum(tuple->t_data));
}

Datum
ts_stat_call(FunctionCallFrame *fcinfo, bool with_weights)
{
	// The first call does all the counting; later calls only walk the finished tree, so the query
	// runs once.
	if (SRF_IS_FIRSTCALL())
	{
		text	   *txt = VQ_GETARG_TEXT_PP(0);
		text	   *ws = with_weights ? VQ_GETARG_TEXT_PP(1) : nullptr;
		MultiFuncCallContext *funcctx = SRF_FIRSTCALL_INIT();

		SPI_connect();
		LexemeStatTree *stat = ts_stat_sql(funcctx->multi_call_memory_ctx, txt, ws);

		stat_walk_setup(funcctx, stat);
		SPI_finish();
	}
	return ts_process_call(fcinfo, SRF_PERCALL_SETUP());
}

/* ---- the vector update trigger ---- */

Datum
tsvector_update_trigger(FunctionCallFrame *fcinfo, bool config_column)
{
	if (!CalledAsTrigger(fcinfo))
		elog(ERROR, "tsvector_update_trigger: not fired by trigger manager");

	auto	   *trigdata = reinterpret_cast<TriggerCallData *>(fcinfo->context);

	if ((trigdata->event & TRIGGER_EVENT_ROW) == 0)
		elog(ERROR, "tsvector_update_trigger: must be fired for row");
	// Only a BEFORE row trigger can replace the row through the tuple it returns.
	if ((trigdata->event & TRIGGER_EVENT_TIMINGMASK) != TRIGGER_EVENT_BEFORE)
		elog(ERROR, "tsvector_update_trigger: must be fired BEFORE event");

	HeapTuple	rettuple = nullptr;
	uint32		op = trigdata->event & TRIGGER_EVENT_OPMASK;

	if (op == TRIGGER_EVENT_INSERT)
		rettuple = trigdata->trigger_tuple;
	else if (op == TRIGGER_EVENT_UPDATE)
		rettuple = trigdata->new_tuple;
	else
		elog(ERROR, "tsvector_update_trigger: must be fired for INSERT or UPDATE");

	TriggerEntry *trigger = trigdata->trigger;

	if (trigger->nargs < 3)
		elog(ERROR, "tsvector_update_trigger: arguments must be tsvector_field, ts_config, text_field1, ...)");

	TupleDesc	desc = RelationGetDescr(trigdata->relation);
	int			tsvector_attr_num = SPI_fnumber(desc, trigger->args[0]);

	if (tsvector_attr_num == SPI_ERROR_NOATTRIBUTE)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
						errmsg("tsvector column \"%s\" does not exist", trigger->args[0])));
	if (!is_type_or_domain(SPI_gettypeid(desc, tsvector_attr_num), type_oid::tsvector))
		ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
						errmsg("column \"%s\" is not of tsvector type", trigger->args[0])));

	Oid			cfgId;

	if (config_column)
	{
		int			config_attr_num = SPI_fnumber(desc, trigger->args[1]);

		if (config_attr_num == SPI_ERROR_NOATTRIBUTE)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
							errmsg("configuration column \"%s\" does not exist", trigger->args[1])));
		if (!is_type_or_domain(SPI_gettypeid(desc, config_attr_num), type_oid::regconfig))
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("column \"%s\" is not of regconfig type", trigger->args[1])));

		bool		isnull;
		Datum		d = SPI_getbinval(rettuple, desc, config_attr_num, &isnull);

		if (isnull)
			ereport(ERROR, (errcode(ERRCODE_NULL_VALUE_NOT_ALLOWED),
							errmsg("configuration column \"%s\" must not be null", trigger->args[1])));
		cfgId = DatumGetObjectId(d);
	}
	else
	{
		List	   *names = stringToQualifiedNameList(trigger->args[1]);

		// A bare name such as "english" is refused and "public.english" accepted, so the choice of
		// configuration does not depend on the session's search path.
		if (list_length(names) < 2)
			ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
							errmsg("text search configuration name \"%s\" must be schema-qualified",
								   trigger->args[1])));
		cfgId = get_ts_config_oid(names, false);
	}

	// One document collects the words of all the columns; it is not reset between them.
	ParsedDocument prs;

	prs.capacity = 32;
	prs.count = 0;
	prs.position = 0;
	prs.entries = static_cast<ParsedDocWord *>(palloc(sizeof(ParsedDocWord) * 32));

	for (int i = 2; i < trigger->nargs; i++)
	{
		int			numattr = SPI_fnumber(desc, trigger->args[i]);

		if (numattr == SPI_ERROR_NOATTRIBUTE)
			ereport(ERROR, (errcode(ERRCODE_UNDEFINED_COLUMN),
							errmsg("column \"%s\" does not exist", trigger->args[i])));

		Oid			typid = SPI_gettypeid(desc, numattr);

		if (!is_type_or_domain(typid, type_oid::text) && !is_type_or_domain(typid, type_oid::varchar) &&
			!is_type_or_domain(typid, type_oid::bpchar))
			ereport(ERROR, (errcode(ERRCODE_DATATYPE_MISMATCH),
							errmsg("column \"%s\" is not of a character type", trigger->args[i])));

		bool		isnull;
		Datum		d = SPI_getbinval(rettuple, desc, numattr, &isnull);

		// A null column adds nothing and does not make the result null.
		if (isnull)
			continue;

		text	   *txt = reinterpret_cast<text *>(VQ_DETOAST_DATUM_PACKED(d));

		parsetext(cfgId, &prs, VARDATA_ANY(txt), static_cast<int>(VARSIZE_ANY_EXHDR(txt)));
		// Only a copy made by detoasting is freed; otherwise txt points into the row itself.
		if (txt != reinterpret_cast<text *>(DatumGetPointer(d)))
			pfree(txt);
	}

	TSVector	out;

	if (prs.count > 0)
		out = make_tsvector(&prs);
	else
	{
		// With no words found, or all text columns null, the column is set to an empty vector, a
		// zeroed header, and not to null.
		out = static_cast<TSVector>(palloc0(VQ_TSVECTOR_HDRSIZE));
		SET_VARSIZE(out, VQ_TSVECTOR_HDRSIZE);
		pfree(prs.entries);
	}

	Datum		datum = PointerGetDatum(out);

	// Builds a new tuple with the one column replaced, so out can be freed afterwards.
	rettuple = SPI_modifytuple(trigdata->relation, rettuple, 1, &tsvector_attr_num, &datum, nullptr);
	if (rettuple == nullptr)
		elog(ERROR, "tsvector_update_trigger: %d returned by SPI_modifytuple", SPI_result);
	pfree(out);
	return PointerGetDatum(rettuple);
}
}	/* namespace */

Datum ts_stat1(VQ_FUNCTION_ARGS) { return ts_stat_call(fcinfo, false); }
Datum ts_stat2(VQ_FUNCTION_ARGS) { return ts_stat_call(fcinfo, true); }
Datum tsvector_update_trigger_byid(VQ_FUNCTION_ARGS) { return tsvector_update_trigger(fcinfo, false); }
Datum tsvector_update_trigger_bycolumn(VQ_FUNCTION_ARGS) { return tsvector_update_trigger(fcinfo, true); }
