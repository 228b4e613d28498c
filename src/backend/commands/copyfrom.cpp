/*
 * copyfrom.cpp
 *	  The row loops of COPY: COPY FROM turns each input row into a heap
 *	  tuple, checks it and inserts it in batches of up to 1,000 rows through
 *	  heap_multi_insert; COPY TO scans the table and writes each row.  The
 *	  error-context line names the relation, line and column of a failing
 *	  row.
 */
#include "vortaq.h"

#include <cstring>

#include "access/heapam.h"
#include "access/htup.h"
#include "access/xact.h"
#include "access/xlog.h"
#include "catalog/vq_class.h"
#include "catalog/vq_type_oids.h"
#include "commands/copy.h"
#include "commands/trigger.h"
#include "executor/execExpr.h"
#include "executor/execIndexing.h"
#include "executor/execMain.h"
#include "executor/execstate.h"
#include "executor/tupleslot.h"
#include "libwq/session_io.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "nodes/execnodes.h"
#include "nodes/nodetags.h"
#include "tcop/querydesc.h"
#include "tcop/dest.h"
#include "utils/guc.h"
#include "utils/lsyscache_types.h"
#include "utils/memutils.h"
#include "utils/portal.h"
#include "utils/rel.h"
#include "utils/snapmgr.h"

/* Rows per batch, and the tuple bytes after which a batch is flushed early. */
constexpr int MAX_BUFFERED_TUPLES = 1000;
constexpr Size MAX_BUFFERED_BYTES = 65535;

/*
 * The memory the tuples of one batch are formed in: one block kept across
 * batches, large enough for a full batch of ordinary rows, so that a load
 * does not hand its memory back to the system and fault it in again at
 * every batch.
 */
constexpr Size BATCH_MEMORY_BLOCK = 256 * 1024;

/* Values and lines longer than this are shortened in the error-context line. */
constexpr int MAX_COPY_DATA_DISPLAY = 100;

char *
CopyClipForContext(const char *str)
{
	const int	slen = static_cast<int>(strlen(str));

	if (slen <= MAX_COPY_DATA_DISPLAY)
		return pstrdup(str);
	const int	len = vq_mbcliplen(str, slen, MAX_COPY_DATA_DISPLAY);
	char	   *res = static_cast<char *>(palloc(static_cast<Size>(len) + 4));

	memcpy(res, str, static_cast<size_t>(len));
	strcpy(res + len, "...");
	return res;
}

void
CopyFromErrorCallback(void *arg)
{
	const CopyContext *cstate = static_cast<const CopyContext *>(arg);

	if (cstate->binary)
	{
		if (cstate->cur_attname)
			errcontext("COPY %s, line %d, column %s", cstate->cur_relname, cstate->cur_lineno, cstate->cur_attname);
		else
			errcontext("COPY %s, line %d", cstate->cur_relname, cstate->cur_lineno);
		return;
	}
	if (cstate->cur_attname && cstate->cur_attval)
		errcontext("COPY %s, line %d, column %s: \"%s\"", cstate->cur_relname, cstate->cur_lineno,
				   cstate->cur_attname, CopyClipForContext(cstate->cur_attval));
	else if (cstate->cur_attname)
		errcontext("COPY %s, line %d, column %s: null input", cstate->cur_relname, cstate->cur_lineno,
				   cstate->cur_attname);
	else if (cstate->line_buf_valid && (cstate->line_buf_converted || !cstate->need_transcoding))
		errcontext("COPY %s, line %d: \"%s\"", cstate->cur_relname, cstate->cur_lineno,
				   CopyClipForContext(cstate->line_buf.data));
	else
		errcontext("COPY %s, line %d", cstate->cur_relname, cstate->cur_lineno);
}

bool
NextCopyFromRawFields(CopyContext *cstate, char ***fields, int *nfields)
{
	if (cstate->cur_lineno == 0 && cstate->header_line)
	{
		cstate->cur_lineno = 1;
		if (CopyReadNextLine(cstate) && cstate->line_buf.content_length == 0)
			return false;
	}
	cstate->cur_lineno++;
	const bool	done = CopyReadNextLine(cstate);

	if (done && cstate->line_buf.content_length == 0)
		return false;
	*nfields = cstate->csv_mode ? CopyReadAttributesCSV(cstate) : CopyReadAttributesText(cstate);
	*fields = cstate->raw_fields;
	return true;
}

/* One binary row; false at the trailer or the end of input. */
static bool
copy_next_binary_row(CopyContext *cstate, Datum *values, bool *nulls, Oid *tupleOid)
{
	TupleDesc	tupDesc = RelationGetDescr(cstate->rel);
	int16		fld_count;

	cstate->cur_lineno++;
	if (!CopyFetchInt16(cstate, &fld_count))
		return false;
	if (fld_count == -1)
	{
		char		dummy;

		if (cstate->copy_dest != COPY_OLD_FE && CopyGetData(cstate, &dummy, 1, 1) > 0)
			ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("received copy data after EOF marker")));
		return false;
	}
	const int	attr_count = length(cstate->attnumlist);

	if (fld_count != attr_count)
		ereport(ERROR,
				(errcode(ERRCODE_BAD_COPY_FILE_FORMAT),
				 errmsg("row field count is %d, expected %d", static_cast<int>(fld_count), attr_count)));
	if (cstate->file_has_oids)
	{
		bool		isnull;

		cstate->cur_attname = "oid";
		const Oid	loaded_oid = DatumGetObjectId(CopyReadBinaryAttribute(cstate, 0, &cstate->oid_in_function,
																		 cstate->oid_typioparam, -1, &isnull));

		if (isnull || loaded_oid == InvalidOid)
			ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("invalid OID in COPY data")));
		cstate->cur_attname = nullptr;
		if (cstate->oids && tupleOid != nullptr)
			*tupleOid = loaded_oid;
	}
	int			i = 0;
	ListElement *cur;

	foreach(cur, cstate->attnumlist)
	{
		const int	m = lfirst_int(cur) - 1;

		cstate->cur_attname = tupDesc->attrs[m]->attname;
		i++;
		values[m] = CopyReadBinaryAttribute(cstate, i, &cstate->in_functions[m], cstate->typioparams[m],
											tupDesc->attrs[m]->atttypmod, &nulls[m]);
		cstate->cur_attname = nullptr;
	}
	return true;
}

/* One text or CSV row; false at the end of data. */
static bool
copy_next_text_row(CopyContext *cstate, Datum *values, bool *nulls, Oid *tupleOid)
{
	TupleDesc	tupDesc = RelationGetDescr(cstate->rel);
	char	  **field_strings;
	int			fldct;

	if (!NextCopyFromRawFields(cstate, &field_strings, &fldct))
		return false;
	const int	attr_count = length(cstate->attnumlist);
	const int	num_phys = attr_count + (cstate->file_has_oids ? 1 : 0);

	if (num_phys > 0 && fldct > num_phys)
		ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("extra data after last expected column")));
	int			fieldno = 0;

	if (cstate->file_has_oids)
	{
		if (fldct < 1)
			ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("missing data for OID column")));
		char	   *string = field_strings[fieldno++];

		if (string == nullptr)
			ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("null OID in COPY data")));
		if (cstate->oids && tupleOid != nullptr)
		{
			cstate->cur_attname = "oid";
			cstate->cur_attval = string;
			Oid			oid_input;
			Oid			oid_ioparam;

			getTypeInputInfo(type_oid::oid, &oid_input, &oid_ioparam);
			*tupleOid = DatumGetObjectId(OidInputFunctionCall(oid_input, string, oid_ioparam, -1));
			if (*tupleOid == InvalidOid)
				ereport(ERROR, (errcode(ERRCODE_BAD_COPY_FILE_FORMAT), errmsg("invalid OID in COPY data")));
			cstate->cur_attname = nullptr;
			cstate->cur_attval = nullptr;
		}
	}
	ListElement *cur;

	foreach(cur, cstate->attnumlist)
	{
		const int	m = lfirst_int(cur) - 1;
		const AttributeRecord *att = tupDesc->attrs[m];

		if (fieldno >= fldct)
			ereport(ERROR,
					(errcode(ERRCODE_BAD_COPY_FILE_FORMAT),
					 errmsg("missing data for column \"%s\"", att->attname)));
		char	   *string = field_strings[fieldno++];

		if (cstate->convert_select_flags && !cstate->convert_select_flags[m])
			continue;
		if (cstate->csv_mode && string == nullptr && cstate->force_notnull_flags[m])
			string = cstate->null_print;
		cstate->cur_attname = att->attname;
		cstate->cur_attval = string;
		values[m] = InputFunctionCall(&cstate->in_functions[m], string, cstate->typioparams[m], att->atttypmod);
		if (string != nullptr)
			nulls[m] = false;
		cstate->cur_attname = nullptr;
		cstate->cur_attval = nullptr;
	}
	return true;
}

bool
NextCopyFrom(CopyContext *cstate, ExprContext *econtext, Datum *values, bool *nulls, Oid *tupleOid)
{
	const int	natts = RelationGetDescr(cstate->rel)->natts;

	for (int i = 0; i < natts; i++)
	{
		values[i] = Datum(0);
		nulls[i] = true;
	}
	const bool	more = cstate->binary ? copy_next_binary_row(cstate, values, nulls, tupleOid)
									  : copy_next_text_row(cstate, values, nulls, tupleOid);

	if (!more)
		return false;
	for (int i = 0; i < cstate->num_defaults; i++)
		values[cstate->defmap[i]] =
			ExecEvalExpr(cstate->defexprs[i], econtext, &nulls[cstate->defmap[i]], nullptr);
	return true;
}

/* ---------- COPY FROM ---------- */

namespace
{

/* The loop's state beside the copy context. */
struct CopyFromLoop
{
	CopyContext *cstate;
	ExecutorState *estate;
	ResultRelInfo *resultRelInfo;
	TupleTableSlot *slot;
	BulkInsertState bistate;
	CommandId	mycid;
	int			hi_options;
	HeapTuple  *buffered;		/* null when not batching */
	MemoryContext batch_memory;	/* the buffered tuples; null when not batching */
	int			nBufferedTuples = 0;
	Size		bufferedBytes = 0;
	int			firstBufferedLineNo = 0;
	int		   *bufferedLineNos = nullptr;	/* the line of each buffered row */
};

}							/* namespace */

/* Raises the error for a target that is not an ordinary table. */
static void
copy_check_target(Relation rel)
{
	const char *relname = RelationGetRelationName(rel);

	switch (rel->classRow->relkind)
	{
		case RELKIND_RELATION:
			return;
		case RELKIND_VIEW:
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot copy to view \"%s\"", relname)));
			break;
		case RELKIND_MATVIEW:
			ereport(ERROR,
					(errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot copy to materialized view \"%s\"", relname)));
			break;
		case RELKIND_FOREIGN_TABLE:
			ereport(ERROR,
					(errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot copy to foreign table \"%s\"", relname)));
			break;
		case RELKIND_SEQUENCE:
			ereport(ERROR, (errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot copy to sequence \"%s\"", relname)));
			break;
		default:
			ereport(ERROR,
					(errcode(ERRCODE_WRONG_OBJECT_TYPE), errmsg("cannot copy to non-table relation \"%s\"", relname)));
			break;
	}
}

/* Skip the free-space map (and WAL under minimal) for a table new in this transaction; FREEZE. */
static int
copy_insert_options(CopyContext *cstate)
{
	Relation	rel = cstate->rel;
	int			options = 0;

	if (rel->createSubid != InvalidSubTransactionId || rel->newFileSubid != InvalidSubTransactionId)
	{
		options |= HEAP_INSERT_SKIP_FSM;
		if (!XLogIsNeeded())
			options |= HEAP_INSERT_SKIP_WAL;
	}
	if (cstate->freeze)
	{
		if (!ThereAreNoPriorRegisteredSnapshots() || !ThereAreNoReadyPortals())
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_TRANSACTION_STATE),
					 errmsg("cannot perform FREEZE because of prior transaction activity")));
		if (rel->createSubid != GetCurrentSubTransactionId() && rel->newFileSubid != GetCurrentSubTransactionId())
			ereport(ERROR,
					(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
					 errmsg("cannot perform FREEZE because the table was not created or truncated in the current subtransaction")));
		options |= HEAP_INSERT_FROZEN;
	}
	return options;
}

/*
 * The index entries of a row just stored and its AFTER ROW events, reported
 * under its line's number; the indexes whose uniqueness is checked later
 * go with the events.
 */
static void
copy_after_row_stored(CopyFromLoop &loop, HeapTuple tuple, int lineno)
{
	ResultRelInfo *resultRelInfo = loop.resultRelInfo;
	const TriggerDesc *triggers = resultRelInfo->trigger_desc;
	const bool	after_row = triggers != nullptr && triggers->insert_after_row;

	if (resultRelInfo->index_count == 0 && !after_row)
		return;
	loop.cstate->cur_lineno = lineno;

	List	   *recheck_indexes = NIL;

	if (resultRelInfo->index_count > 0)
	{
		ExecStoreTuple(tuple, loop.slot, InvalidBuffer, false);
		recheck_indexes = ExecInsertIndexTuples(loop.slot, &tuple->t_self, loop.estate);
	}
	ExecARInsertTriggers(loop.estate, resultRelInfo, tuple, recheck_indexes);
	list_free(recheck_indexes);
}

void		(*vq_copy_batch_hook) (int ntuples) = nullptr;

/* Inserts the buffered batch. */
static void
CopyFlushBufferedRows(CopyFromLoop &loop)
{
	CopyContext *cstate = loop.cstate;
	const int	save_cur_lineno = cstate->cur_lineno;

	if (vq_copy_batch_hook != nullptr)
		vq_copy_batch_hook(loop.nBufferedTuples);

	/* errors of the flush name the line number alone */
	cstate->line_buf_valid = false;
	MemoryContext oldcontext = SwitchToMemoryContext(vq_per_tuple_memory(MakePerTupleExprContext(loop.estate)));

	heap_multi_insert(cstate->rel, loop.buffered, loop.nBufferedTuples, loop.mycid, loop.hi_options, loop.bistate);
	for (int i = 0; i < loop.nBufferedTuples; i++)
		copy_after_row_stored(loop, loop.buffered[i], loop.bufferedLineNos[i]);
	SwitchToMemoryContext(oldcontext);
	cstate->cur_lineno = save_cur_lineno;
	loop.nBufferedTuples = 0;
	loop.bufferedBytes = 0;
	MemoryContextReset(loop.batch_memory);
}

/* The row loop; returns the number of rows loaded. */
static uint64
copy_from_rows(CopyFromLoop &loop)
{
	CopyContext *cstate = loop.cstate;
	TupleDesc	tupDesc = RelationGetDescr(cstate->rel);
	ExprContext *econtext = MakePerTupleExprContext(loop.estate);
	Datum	   *values = palloc_array<Datum>(tupDesc->natts);
	bool	   *nulls = palloc_array<bool>(tupDesc->natts);
	uint64		processed = 0;

	for (;;)
	{
		InterruptCheck();
		Oid			loaded_oid = InvalidOid;

		/* What the last row left (its field values, checks, a flushed batch's index work) goes. */
		vq_reset_per_tuple_memory(econtext);
		MemoryContext oldcontext = SwitchToMemoryContext(vq_per_tuple_memory(econtext));

		if (!NextCopyFrom(cstate, econtext, values, nulls, &loaded_oid))
		{
			SwitchToMemoryContext(oldcontext);
			break;
		}

		/* A buffered row lives until its batch is stored; a row stored at once, until the next row. */
		if (loop.batch_memory != nullptr)
			SwitchToMemoryContext(loop.batch_memory);

		HeapTuple	tuple = heap_form_tuple(tupDesc, values, nulls);

		SwitchToMemoryContext(vq_per_tuple_memory(econtext));

		if (loaded_oid != InvalidOid)
			HeapTupleHeaderSetOid(tuple->t_data, loaded_oid);
		SwitchToMemoryContext(oldcontext);

		TupleTableSlot *slot = ExecStoreTuple(tuple, loop.slot, InvalidBuffer, false);
		const TriggerDesc *triggers = loop.resultRelInfo->trigger_desc;

		if (triggers != nullptr && triggers->insert_before_row)
		{
			/* A trigger may replace the row, or skip it (not counted). */
			slot = ExecBRInsertTriggers(loop.estate, loop.resultRelInfo, slot);
			if (slot == nullptr)
				continue;
			tuple = ExecMaterializeSlot(slot);
		}
		if (tupDesc->constr != nullptr)
			ExecConstraints(loop.resultRelInfo, slot, loop.estate);

		if (loop.buffered != nullptr)
		{
			if (loop.nBufferedTuples == 0)
				loop.firstBufferedLineNo = cstate->cur_lineno;
			loop.bufferedLineNos[loop.nBufferedTuples] = cstate->cur_lineno;
			loop.buffered[loop.nBufferedTuples++] = tuple;
			loop.bufferedBytes += tuple->t_len;
			if (loop.nBufferedTuples == MAX_BUFFERED_TUPLES || loop.bufferedBytes > MAX_BUFFERED_BYTES)
				CopyFlushBufferedRows(loop);
		}
		else
		{
			heap_insert(cstate->rel, tuple, loop.mycid, loop.hi_options, loop.bistate);
			copy_after_row_stored(loop, tuple, cstate->cur_lineno);
		}
		processed++;
	}
	if (loop.nBufferedTuples > 0)
		CopyFlushBufferedRows(loop);
	return processed;
}

uint64
CopyFrom(CopyContext *cstate)
{
	copy_check_target(cstate->rel);

	CopyFromLoop loop {};

	loop.cstate = cstate;
	loop.mycid = GetCurrentCommandId(true);
	loop.hi_options = copy_insert_options(cstate);

	loop.resultRelInfo = makeNode(ResultRelInfo);
	InitResultRelInfo(loop.resultRelInfo, cstate->rel, 1, 0);
	ExecOpenIndices(loop.resultRelInfo);
	loop.estate = CreateExecutorState();
	loop.estate->result_relations = loop.resultRelInfo;
	loop.estate->result_relation_count = 1;
	loop.estate->active_result_relation = loop.resultRelInfo;
	loop.estate->range_table = cstate->range_table;
	loop.slot = ExecInitExtraTupleSlot(loop.estate);
	ExecSetSlotDescriptor(loop.slot, RelationGetDescr(cstate->rel));

	/*
	 * Rows go in batches unless a volatile default must see each row
	 * inserted, or a BEFORE or INSTEAD OF row trigger sees (and may read
	 * back) each one.
	 */
	const TriggerDesc *triggers = loop.resultRelInfo->trigger_desc;
	const bool	row_triggers = triggers != nullptr && (triggers->insert_before_row || triggers->insert_instead_row);

	if (!cstate->volatile_defexprs && !row_triggers)
	{
		loop.buffered = palloc_array<HeapTuple>(MAX_BUFFERED_TUPLES);
		loop.bufferedLineNos = palloc_array<int>(MAX_BUFFERED_TUPLES);
		loop.batch_memory = AllocSetContextCreate(CurrentMemoryContext, "COPY batch", BATCH_MEMORY_BLOCK,
												  BATCH_MEMORY_BLOCK, ALLOCSET_DEFAULT_MAXSIZE);
	}

	AfterTriggerBeginQuery();
	ExecBSInsertTriggers(loop.estate, loop.resultRelInfo);
	loop.bistate = GetBulkInsertState();

	ErrorContextEntry errcallback;

	errcallback.callback = CopyFromErrorCallback;
	errcallback.arg = cstate;
	errcallback.previous = error_context_stack;
	error_context_stack = &errcallback;

	const uint64 processed = copy_from_rows(loop);

	error_context_stack = errcallback.previous;
	FreeBulkInsertState(loop.bistate);
	ExecASInsertTriggers(loop.estate, loop.resultRelInfo);
	AfterTriggerEndQuery(loop.estate);

	ExecResetTupleTable(loop.estate->tuple_table, false);
	ExecCloseIndices(loop.resultRelInfo);
	FreeExecutorState(loop.estate);
	if (loop.batch_memory != nullptr)
		MemoryContextDelete(loop.batch_memory);
	if (loop.hi_options & HEAP_INSERT_SKIP_WAL)
		heap_sync(cstate->rel);
	return processed;
}

/* ---------- COPY TO ---------- */

uint64
CopyProduceRows(CopyContext *cstate)
{
	TupleDesc	tupDesc =
		cstate->rel != nullptr ? RelationGetDescr(cstate->rel) : cstate->queryDesc->result_descriptor;
	const int	natts = tupDesc->natts;

	cstate->null_print_client = cstate->null_print;
	cstate->fe_msgbuf = makeStringInfo();
	cstate->out_functions = palloc0_array<FunctionLookupInfo>(natts);
	ListElement *cur;

	foreach(cur, cstate->attnumlist)
	{
		const int	attnum = lfirst_int(cur);
		Oid			out_func_oid;
		bool		isvarlena;

		if (cstate->binary)
			getTypeBinaryOutputInfo(tupDesc->attrs[attnum - 1]->atttypid, &out_func_oid, &isvarlena);
		else
			getTypeOutputInfo(tupDesc->attrs[attnum - 1]->atttypid, &out_func_oid, &isvarlena);
		fmgr_info(out_func_oid, &cstate->out_functions[attnum - 1]);
	}
	cstate->rowcontext = AllocSetContextCreate(CurrentMemoryContext, "COPY TO", ALLOCSET_DEFAULT_MINSIZE,
											   ALLOCSET_DEFAULT_INITSIZE, ALLOCSET_DEFAULT_MAXSIZE);

	if (cstate->binary)
		CopyWriteBinaryHeader(cstate);
	else
	{
		if (cstate->need_transcoding)
			cstate->null_print_client =
				vq_server_to_any(cstate->null_print, cstate->null_print_len, cstate->file_encoding);
		if (cstate->header_line)
		{
			bool		hdr_delim = false;

			foreach(cur, cstate->attnumlist)
			{
				if (hdr_delim)
					CopyEmitChar(cstate, cstate->delim[0]);
				hdr_delim = true;
				CopyWriteCsvField(cstate, tupDesc->attrs[lfirst_int(cur) - 1]->attname, false,
								  length(cstate->attnumlist) == 1);
			}
			CopySendEndOfRow(cstate);
		}
	}

	uint64		processed = 0;

	if (cstate->rel != nullptr)
	{
		Datum	   *values = palloc_array<Datum>(natts);
		bool	   *nulls = palloc_array<bool>(natts);
		HeapScanDescriptor scandesc = heap_beginscan(cstate->rel, GetActiveSnapshot(), 0, nullptr);
		HeapTuple	tuple;

		while ((tuple = heap_getnext(scandesc, ForwardScanDirection)) != nullptr)
		{
			InterruptCheck();
			heap_deform_tuple(tuple, tupDesc, values, nulls);
			CopyWriteOneRow(cstate, tupDesc->tdhasoid ? HeapTupleGetOid(tuple) : InvalidOid, values, nulls);
			processed++;
		}
		heap_endscan(scandesc);
	}
	else
	{
		/* the rows reach the COPY result receiver, which counts them */
		ExecutorRun(cstate->queryDesc, ForwardScanDirection, 0);
		processed = CopyDestReceiverProcessed(cstate->queryDesc->dest_receiver);
	}

	if (cstate->binary)
	{
		CopyEmitInt16(cstate, -1);
		CopySendEndOfRow(cstate);
	}
	CopyFlushRows(cstate);
	MemoryContextDelete(cstate->rowcontext);
	return processed;
}

uint64
ExecuteCopyTo(CopyContext *cstate)
{
	const bool	fe_copy = cstate->filename == nullptr && whereToSendOutput == DestRemote;
	uint64		processed = 0;

	VQ_TRY();
	{
		if (fe_copy)
			SendCopyBegin(cstate);
		processed = CopyProduceRows(cstate);
		if (fe_copy)
			SendCopyDone(cstate);
	}
	VQ_CATCH();
	{
		if (fe_copy)
			wq_endcopyout(true);
		vq_re_throw();
	}
	VQ_END_TRY();
	return processed;
}
