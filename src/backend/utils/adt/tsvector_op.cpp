/*
 * tsvector_op.cpp
 *	  Evaluating a query against anything that answers operand presence,
 *	  the match of a query against a vector (@@), and the operations on
 *	  vectors: strip, length, setweight, concatenation and the total order
 *	  of the B-tree class.
 *
 * Evaluation stops as soon as an AND or OR is decided, the left operand
 * first, so the check routine sees only the operands that decide the
 * result; a lexeme is looked up by binary search over the sorted entries.
 */
#include "vortaq.h"

#include <string.h>

#include "fmgr.h"
#include "miscadmin.h"
#include "tsearch/ts_type.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/fmgrprotos.h"
#include "utils/palloc.h"

bool
TS_execute(QueryItem *item, void *checkval, bool calcnot, OperandCheck chkcond)
{
	check_stack_depth();

	/* The right operand of a binary operator is the next item: loop instead of recursing there. */
	for (;;)
	{
		if (item->type == VQ_QI_OPERAND)
			return chkcond(checkval, &item->operand);

		switch (item->oper.oper)
		{
			case VQ_TSOP_NOT:
				return calcnot ? !TS_execute(item + 1, checkval, calcnot, chkcond) : true;
			case VQ_TSOP_AND:
				if (!TS_execute(item + item->oper.left, checkval, calcnot, chkcond))
					return false;
				item++;
				break;
			case VQ_TSOP_OR:
				if (TS_execute(item + item->oper.left, checkval, calcnot, chkcond))
					return true;
				item++;
				break;
			default:
				elog(ERROR, "unrecognized operator: %d", item->oper.oper);
		}
	}
}

VqTsAnswer
vq_ts_eval3(QueryItem *item, void *checkval, OperandCheck3 chkcond)
{
	check_stack_depth();

	if (item->type == VQ_QI_OPERAND)
		return chkcond(checkval, &item->operand);

	switch (item->oper.oper)
	{
		case VQ_TSOP_NOT:
			{
				VqTsAnswer	inner = vq_ts_eval3(item + 1, checkval, chkcond);

				if (inner == VQ_TS_UNSURE)
					return VQ_TS_UNSURE;
				return inner == VQ_TS_TRUE ? VQ_TS_FALSE : VQ_TS_TRUE;
			}
		case VQ_TSOP_AND:
		case VQ_TSOP_OR:
			{
				/*
				 * False decides an AND, true an OR; otherwise an unsure side
				 * leaves it unsure.  A chain of one operator is walked down its
				 * right side in a loop, as TS_execute does.
				 */
				const int8	oper = item->oper.oper;
				const VqTsAnswer decides = oper == VQ_TSOP_AND ? VQ_TS_FALSE : VQ_TS_TRUE;
				bool		unsure = false;

				for (;;)
				{
					VqTsAnswer	left = vq_ts_eval3(item + item->oper.left, checkval, chkcond);

					if (left == decides)
						return decides;
					unsure = unsure || left == VQ_TS_UNSURE;
					item++;
					if (item->type != VQ_QI_OPERAND && item->oper.oper == oper)
						continue;

					VqTsAnswer	right = vq_ts_eval3(item, checkval, chkcond);

					if (right == decides)
						return decides;
					return unsure || right == VQ_TS_UNSURE ? VQ_TS_UNSURE : right;
				}
			}
		default:
			elog(ERROR, "unrecognized operator: %d", item->oper.oper);
			__builtin_unreachable();
	}
}

bool
tsquery_requires_match(QueryItem *item)
{
	check_stack_depth();

	for (;;)
	{
		if (item->type == VQ_QI_OPERAND)
			return true;

		switch (item->oper.oper)
		{
			case VQ_TSOP_NOT:
				return false;
			case VQ_TSOP_AND:
				if (tsquery_requires_match(item + item->oper.left))
					return true;
				item++;
				break;
			case VQ_TSOP_OR:
				if (!tsquery_requires_match(item + item->oper.left))
					return false;
				item++;
				break;
			default:
				elog(ERROR, "unrecognized operator: %d", item->oper.oper);
		}
	}
}

namespace
{
struct VectorMatchContext
{
	LexemeEntry *arrb;			/* the first entry */
	LexemeEntry *arre;			/* past the last */
	char	   *values;			/* the vector's string area */
	char	   *operand;		/* the query's operand area */
	TSVector	vector;
};

bool
positions_match_weight(TSVector v, LexemeEntry e, const QueryOperand *val)
{
	int			npos = tsv_poscount(v, e);

	if (val->weight == 0 || npos == 0)
		return true;

	const LexemePos *pos = tsv_positions(v, e);

	for (int i = 0; i < npos; i++)
	{
		LexemePos	lp;

		memcpy(&lp, pos + i, sizeof(lp));
		if (val->weight & (1 << lexpos_weight(lp)))
			return true;
	}
	return false;
}

bool
vector_has_operand(void *checkval, QueryOperand *val)
{
	VectorMatchContext *chkval = static_cast<VectorMatchContext *>(checkval);
	LexemeEntry *lo = chkval->arrb;
	LexemeEntry *hi = chkval->arre;
	const char *word = chkval->operand + operand_offset(*val);
	int			wlen = operand_len(*val);
	bool		res = false;

	while (lo < hi)
	{
		LexemeEntry *mid = lo + (hi - lo) / 2;
		int			diff = tsCompareString(word, wlen, chkval->values + lexeme_offset(*mid),
										   lexeme_len(*mid), false);

		if (diff == 0)
		{
			res = positions_match_weight(chkval->vector, *mid, val);
			lo = mid;
			break;
		}
		if (diff > 0)
			lo = mid + 1;
		else
			hi = mid;
	}

	if (!res && val->prefix)
	{
		for (LexemeEntry *e = lo; e < chkval->arre && !res; e++)
		{
			if (tsCompareString(word, wlen, chkval->values + lexeme_offset(*e), lexeme_len(*e), true) != 0)
				break;
			res = positions_match_weight(chkval->vector, *e, val);
		}
	}
	return res;
}

bool
match_vector_query(TSVector val, TSQuery query)
{
	if (val->size == 0 || query->size == 0)
		return false;

	VectorMatchContext chkval{tsv_entries(val), tsv_entries(val) + val->size, tsv_strings(val),
							  tsq_operands(query), val};

	return TS_execute(tsq_items(query), &chkval, true, vector_has_operand);
}

/*
 * Appends the positions of the source entry, shifted by maxpos, to the
 * destination entry's list (which starts at pos); at most 256 in all and
 * nothing after the ceiling.  The number appended.
 */
int
append_shifted_positions(TSVector src, LexemeEntry srcptr, uint16 *count, LexemePos *pos, int maxpos)
{
	int			slen = tsv_poscount(src, srcptr);
	const LexemePos *spos = tsv_positions(src, srcptr);
	int			appended = 0;

	for (int i = 0; i < slen && *count < VQ_MAX_POSITIONS &&
		 (*count == 0 || lexpos_position(pos[*count - 1]) != VQ_MAX_POSITION); i++)
	{
		LexemePos	lp;

		memcpy(&lp, spos + i, sizeof(lp));
		pos[*count] = make_lexpos(Min(lexpos_position(lp) + maxpos, VQ_MAX_POSITION), lexpos_weight(lp));
		(*count)++;
		appended++;
	}
	return appended;
}

int
compare_vectors(TSVector a, TSVector b)
{
	if (VARSIZE(a) != VARSIZE(b))
		return VARSIZE(a) < VARSIZE(b) ? -1 : 1;
	if (a->size != b->size)
		return a->size < b->size ? -1 : 1;

	for (int i = 0; i < a->size; i++)
	{
		LexemeEntry ea = tsv_entries(a)[i];
		LexemeEntry eb = tsv_entries(b)[i];

		if (lexeme_has_positions(ea) != lexeme_has_positions(eb))
			return lexeme_has_positions(ea) ? -1 : 1;

		int			res = tsCompareString(tsv_strings(a) + lexeme_offset(ea), lexeme_len(ea),
										  tsv_strings(b) + lexeme_offset(eb), lexeme_len(eb), false);

		if (res != 0)
			return res;
		if (lexeme_has_positions(ea))
		{
			int			na = tsv_poscount(a, ea);
			int			nb = tsv_poscount(b, eb);

			if (na != nb)
				return na > nb ? -1 : 1;

			const LexemePos *pa = tsv_positions(a, ea);
			const LexemePos *pb = tsv_positions(b, eb);

			for (int j = 0; j < na; j++)
			{
				LexemePos	la;
				LexemePos	lb;

				memcpy(&la, pa + j, sizeof(la));
				memcpy(&lb, pb + j, sizeof(lb));
				if (lexpos_position(la) != lexpos_position(lb))
					return lexpos_position(la) > lexpos_position(lb) ? -1 : 1;
				if (lexpos_weight(la) != lexpos_weight(lb))
					return lexpos_weight(la) > lexpos_weight(lb) ? -1 : 1;
			}
		}
	}
	return 0;
}

int
compare_vector_args(FunctionCallFrame *fcinfo)
{
	TSVector	a = VQ_GETARG_TSVECTOR(0);
	TSVector	b = VQ_GETARG_TSVECTOR(1);
	int			res = compare_vectors(a, b);

	VQ_FREE_IF_COPY(a, 0);
	VQ_FREE_IF_COPY(b, 1);
	return res;
}
}							/* namespace */

Datum
ts_match_vq(VQ_FUNCTION_ARGS)
{
	TSVector	val = VQ_GETARG_TSVECTOR(0);
	TSQuery		query = VQ_GETARG_TSQUERY(1);
	bool		res = match_vector_query(val, query);

	VQ_FREE_IF_COPY(val, 0);
	VQ_FREE_IF_COPY(query, 1);
	VQ_RETURN_BOOL(res);
}

Datum
ts_match_qv(VQ_FUNCTION_ARGS)
{
	TSQuery		query = VQ_GETARG_TSQUERY(0);
	TSVector	val = VQ_GETARG_TSVECTOR(1);
	bool		res = match_vector_query(val, query);

	VQ_FREE_IF_COPY(query, 0);
	VQ_FREE_IF_COPY(val, 1);
	VQ_RETURN_BOOL(res);
}

Datum
tsvector_strip(VQ_FUNCTION_ARGS)
{
	TSVector	in = VQ_GETARG_TSVECTOR(0);
	size_t		strings = 0;

	for (int i = 0; i < in->size; i++)
		strings += static_cast<size_t>(lexeme_len(tsv_entries(in)[i]));

	size_t		len = tsvector_calc_size(in->size, strings);
	TSVector	out = static_cast<TSVector>(palloc0(len));
	int			off = 0;

	SET_VARSIZE(out, len);
	out->size = in->size;
	for (int i = 0; i < in->size; i++)
	{
		LexemeEntry e = tsv_entries(in)[i];

		memcpy(tsv_strings(out) + off, tsv_strings(in) + lexeme_offset(e), static_cast<size_t>(lexeme_len(e)));
		tsv_entries(out)[i] = make_lexeme_entry(false, lexeme_len(e), off);
		off += lexeme_len(e);
	}
	VQ_FREE_IF_COPY(in, 0);
	VQ_RETURN_TSVECTOR(out);
}

Datum
tsvector_length(VQ_FUNCTION_ARGS)
{
	TSVector	in = VQ_GETARG_TSVECTOR(0);
	int32		ret = in->size;

	VQ_FREE_IF_COPY(in, 0);
	VQ_RETURN_INT32(ret);
}

Datum
tsvector_setweight(VQ_FUNCTION_ARGS)
{
	TSVector	in = VQ_GETARG_TSVECTOR(0);
	char		cw = VQ_GETARG_CHAR(1);
	int			w = 0;

	switch (cw)
	{
		case 'A':
		case 'a':
			w = 3;
			break;
		case 'B':
		case 'b':
			w = 2;
			break;
		case 'C':
		case 'c':
			w = 1;
			break;
		case 'D':
		case 'd':
			w = 0;
			break;
		default:
			elog(ERROR, "unrecognized weight: %d", cw);
	}

	TSVector	out = static_cast<TSVector>(palloc(VARSIZE(in)));

	memcpy(out, in, VARSIZE(in));
	for (int i = 0; i < out->size; i++)
	{
		LexemeEntry e = tsv_entries(out)[i];
		int			npos = tsv_poscount(out, e);
		LexemePos  *pos = tsv_positions(out, e);

		for (int j = 0; j < npos; j++)
		{
			LexemePos	lp;

			memcpy(&lp, pos + j, sizeof(lp));
			lp = make_lexpos(lexpos_position(lp), w);
			memcpy(pos + j, &lp, sizeof(lp));
		}
	}
	VQ_FREE_IF_COPY(in, 0);
	VQ_RETURN_TSVECTOR(out);
}

Datum
tsvector_concat(VQ_FUNCTION_ARGS)
{
	TSVector	in1 = VQ_GETARG_TSVECTOR(0);
	TSVector	in2 = VQ_GETARG_TSVECTOR(1);
	int			maxpos = 0;

	for (int i = 0; i < in1->size; i++)
	{
		LexemeEntry e = tsv_entries(in1)[i];
		int			npos = tsv_poscount(in1, e);
		const LexemePos *pos = tsv_positions(in1, e);

		for (int j = 0; j < npos; j++)
		{
			LexemePos	lp;

			memcpy(&lp, pos + j, sizeof(lp));
			maxpos = Max(maxpos, lexpos_position(lp));
		}
	}

	size_t		size = VARSIZE(in1) + VARSIZE(in2) + static_cast<size_t>(in1->size) +
		static_cast<size_t>(in2->size);
	TSVector	out = static_cast<TSVector>(palloc0(size));

	out->size = in1->size + in2->size;

	LexemeEntry *dst = tsv_entries(out);
	char	   *data = tsv_strings(out);
	int			dataoff = 0;

	/* copies the lexeme of entry e of v, and its positions unchanged */
	auto		copy_with_positions = [&](TSVector v, LexemeEntry e) {
		memcpy(data + dataoff, tsv_strings(v) + lexeme_offset(e), static_cast<size_t>(lexeme_len(e)));
		*dst = make_lexeme_entry(false, lexeme_len(e), dataoff);
		dataoff += lexeme_len(e);
		if (lexeme_has_positions(e))
		{
			uint16		n = static_cast<uint16>(tsv_poscount(v, e));

			dataoff += dataoff & 1;
			memcpy(data + dataoff, &n, sizeof(n));
			memcpy(data + dataoff + sizeof(n), tsv_positions(v, e), sizeof(LexemePos) * n);
			dataoff += static_cast<int>(sizeof(n) + sizeof(LexemePos) * n);
			set_lexeme_has_positions(dst, true);
		}
	};

	/* appends b's positions of e, shifted, to the entry just written (a new list when it has none) */
	auto		append_shifted = [&](LexemeEntry e) {
		if (!lexeme_has_positions(e))
			return;
		if (!lexeme_has_positions(*dst))
		{
			int			start = dataoff + (dataoff & 1);
			uint16		n = 0;
			LexemePos  *pos = reinterpret_cast<LexemePos *>(data + start + sizeof(uint16));
			int			added = append_shifted_positions(in2, e, &n, pos, maxpos);

			if (added > 0)
			{
				memcpy(data + start, &n, sizeof(n));
				dataoff = start + static_cast<int>(sizeof(n) + sizeof(LexemePos) * n);
				set_lexeme_has_positions(dst, true);
			}
			return;
		}

		int			start = lexeme_posdata_offset(*dst);
		uint16		n;

		memcpy(&n, data + start, sizeof(n));

		LexemePos  *pos = reinterpret_cast<LexemePos *>(data + start + sizeof(uint16));
		int			added = append_shifted_positions(in2, e, &n, pos, maxpos);

		memcpy(data + start, &n, sizeof(n));
		dataoff += static_cast<int>(sizeof(LexemePos)) * added;
	};

	auto		copy_b = [&](LexemeEntry e) {
		memcpy(data + dataoff, tsv_strings(in2) + lexeme_offset(e), static_cast<size_t>(lexeme_len(e)));
		*dst = make_lexeme_entry(false, lexeme_len(e), dataoff);
		dataoff += lexeme_len(e);
		append_shifted(e);
	};

	int			i1 = 0;
	int			i2 = 0;

	while (i1 < in1->size && i2 < in2->size)
	{
		LexemeEntry e1 = tsv_entries(in1)[i1];
		LexemeEntry e2 = tsv_entries(in2)[i2];
		int			cmp = tsCompareString(tsv_strings(in1) + lexeme_offset(e1), lexeme_len(e1),
										  tsv_strings(in2) + lexeme_offset(e2), lexeme_len(e2), false);

		if (cmp < 0)
		{
			copy_with_positions(in1, e1);
			i1++;
		}
		else if (cmp > 0)
		{
			copy_b(e2);
			i2++;
		}
		else
		{
			copy_with_positions(in1, e1);
			append_shifted(e2);
			i1++;
			i2++;
		}
		dst++;
	}
	for (; i1 < in1->size; i1++, dst++)
		copy_with_positions(in1, tsv_entries(in1)[i1]);
	for (; i2 < in2->size; i2++, dst++)
		copy_b(tsv_entries(in2)[i2]);

	if (dataoff > VQ_TSVECTOR_MAX_STRING)
		ereport(ERROR,
				(errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
				 errmsg("string is too long for tsvector (%d bytes, max %d bytes)", dataoff,
						VQ_TSVECTOR_MAX_STRING)));

	int			written = static_cast<int>(dst - tsv_entries(out));

	if (written < out->size)
	{
		char	   *olddata = data;

		out->size = written;
		memmove(tsv_strings(out), olddata, static_cast<size_t>(dataoff));
	}
	SET_VARSIZE(out, tsvector_calc_size(out->size, static_cast<size_t>(dataoff)));
	VQ_FREE_IF_COPY(in1, 0);
	VQ_FREE_IF_COPY(in2, 1);
	VQ_RETURN_TSVECTOR(out);
}

#define TSVECTOR_CMP(name, op) \
Datum \
name(VQ_FUNCTION_ARGS) \
{ \
	VQ_RETURN_BOOL(compare_vector_args(fcinfo) op 0); \
}

TSVECTOR_CMP(tsvector_lt, <)
TSVECTOR_CMP(tsvector_le, <=)
TSVECTOR_CMP(tsvector_eq, ==)
TSVECTOR_CMP(tsvector_ge, >=)
TSVECTOR_CMP(tsvector_gt, >)
TSVECTOR_CMP(tsvector_ne, !=)

Datum
tsvector_cmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(compare_vector_args(fcinfo));
}
