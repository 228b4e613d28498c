/*
 * bit_string.cpp
 *	  The bit-string types bit(n) and bit varying(n): text and binary input
 *	  and output, modifiers and length coercions, comparison, the bitwise
 *	  operators and shifts, concatenation, substring, overlay and position,
 *	  single-bit access and the casts to and from int4 and int8.
 *
 * Both types share one stored form (utils/bit_string.h) and nearly every
 * routine; they differ in input checking, length coercion and the names in
 * messages.  Every routine that can leave 1 bits in the unused low-order
 * bits of the last byte clears them before returning, since equality and
 * ordering compare whole bytes.
 */
#include "vortaq.h"

#include <climits>

#include "fmgr.h"
#include "libwq/message_format.h"
#include "nodes/nodeFuncs.h"
#include "nodes/primnodes.h"
#include "nodes/vq_list.h"
#include "port/vq_snprintf.h"
#include "utils/array.h"
#include "utils/bit_string.h"
#include "utils/builtins.h"
#include "utils/fmgrprotos.h"

namespace
{

/* ---------- building values ---------- */

/* A new zero-filled value of bits bits. */
VarBitValue *
new_bits(int32 bits)
{
	Size		len = kVarBitHeaderSize + static_cast<Size>(varbit_bytes_for(bits));
	VarBitValue *v = static_cast<VarBitValue *>(palloc0(len));

	SET_VARSIZE(v, len);
	v->bit_len = bits;
	return v;
}

/* Unused low-order bits of the last data byte. */
int
pad_bits(const VarBitValue *v)
{
	return varbit_data_bytes(v) * 8 - varbit_bit_length(v);
}

/* Clears the unused bits of the last data byte. */
void
clear_pad(VarBitValue *v)
{
	int			pad = pad_bits(v);

	if (pad > 0)
		varbit_data(v)[varbit_data_bytes(v) - 1] &= static_cast<bits8>(0xFF << pad);
}

/*
 * Fills dest (dest_bytes bytes) with the bits of src starting at bit offset
 * start (0-based); bits past the end of src read as 0.
 */
void
copy_bits(bits8 *dest, int32 dest_bytes, const bits8 *src, int32 src_bytes, int64 start)
{
	int64		off = start / 8;
	int			shift = static_cast<int>(start % 8);

	for (int32 i = 0; i < dest_bytes; i++)
	{
		int64		at = off + i;
		unsigned	hi = at < src_bytes ? src[at] : 0;
		unsigned	lo = (shift > 0 && at + 1 < src_bytes) ? src[at + 1] : 0;

		dest[i] = static_cast<bits8>(shift == 0 ? hi : ((hi << shift) | (lo >> (8 - shift))));
	}
}

[[noreturn]] void
length_mismatch(int32 len, int32 typmod)
{
	ereport(ERROR, (errcode(ERRCODE_STRING_DATA_LENGTH_MISMATCH),
					errmsg("bit string length %d does not match type bit(%d)", static_cast<int>(len),
						   static_cast<int>(typmod))));
	__builtin_unreachable();
}

[[noreturn]] void
too_long(int32 typmod)
{
	ereport(ERROR, (errcode(ERRCODE_STRING_DATA_RIGHT_TRUNCATION),
					errmsg("bit string too long for type bit varying(%d)", static_cast<int>(typmod))));
	__builtin_unreachable();
}

[[noreturn]] void
exceeds_maximum()
{
	ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
					errmsg("bit string length exceeds the maximum allowed (%d)",
						   static_cast<int>(kVarBitMaxLength))));
	__builtin_unreachable();
}

/* The modifier check of input: exact length for bit, at most the modifier for varbit. */
void
check_length(int64 bits, int32 typmod, bool exact)
{
	if (typmod <= 0)
		return;
	if (exact && bits != typmod)
		length_mismatch(static_cast<int32>(bits), typmod);
	if (!exact && bits > typmod)
		too_long(typmod);
}

/* ---------- text and binary forms ---------- */

VarBitValue *
bits_from_text(const char *input, int32 typmod, bool exact)
{
	const char *s = input;
	bool		hex = false;

	if (*s == 'b' || *s == 'B')
		s++;
	else if (*s == 'x' || *s == 'X')
	{
		hex = true;
		s++;
	}

	int64		chars = static_cast<int64>(strlen(s));
	int64		bits = chars;

	if (hex)
	{
		if (chars > kVarBitMaxLength / 4)
			exceeds_maximum();
		bits = chars * 4;
	}
	else if (bits > kVarBitMaxLength)
		exceeds_maximum();

	/* the declared length is checked before any digit is read */
	check_length(bits, typmod, exact);
	if (exact && typmod > 0)
		bits = typmod;

	VarBitValue *v = new_bits(static_cast<int32>(bits));
	bits8	   *r = varbit_data(v);

	if (!hex)
	{
		for (int64 i = 0; i < chars; i++)
		{
			if (s[i] == '1')
				r[i / 8] |= static_cast<bits8>(0x80 >> (i % 8));
			else if (s[i] != '0')
				ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
								errmsg("\"%c\" is not a valid binary digit", s[i])));
		}
		return v;
	}
	for (int64 i = 0; i < chars; i++)
	{
		char		c = s[i];
		int			nibble;

		if (c >= '0' && c <= '9')
			nibble = c - '0';
		else if (c >= 'A' && c <= 'F')
			nibble = c - 'A' + 10;
		else if (c >= 'a' && c <= 'f')
			nibble = c - 'a' + 10;
		else
		{
			ereport(ERROR, (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION),
							errmsg("\"%c\" is not a valid hexadecimal digit", c)));
			__builtin_unreachable();
		}
		r[i / 2] |= static_cast<bits8>((i % 2 == 0) ? nibble << 4 : nibble);
	}
	return v;
}

char *
bits_to_text(const VarBitValue *v)
{
	int32		len = varbit_bit_length(v);
	char	   *out = static_cast<char *>(palloc(static_cast<Size>(len) + 1));
	const bits8 *p = varbit_data(v);

	for (int32 i = 0; i < len; i++)
		out[i] = (p[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
	out[len] = '\0';
	return out;
}

VarBitValue *
bits_from_message(FunctionCallFrame *fcinfo, bool exact)
{
	StringInfo	buf = reinterpret_cast<StringInfo>(VQ_GETARG_POINTER(0));
	int32		typmod = VQ_GETARG_INT32(2);
	int32		bits = static_cast<int32>(wq_getmsgint(buf, 4));

	if (bits < 0 || bits > kVarBitMaxLength)
		ereport(ERROR, (errcode(ERRCODE_INVALID_BINARY_REPRESENTATION),
						errmsg("invalid length in external bit string")));
	check_length(bits, typmod, exact);

	/* the bytes are taken from the message before anything of their size is allocated */
	int32		nbytes = varbit_bytes_for(bits);
	const char *data = wq_getmsgbytes(buf, nbytes);
	VarBitValue *v = new_bits(bits);

	memcpy(varbit_data(v), data, static_cast<size_t>(nbytes));
	clear_pad(v);
	return v;
}

Datum
bits_send(FunctionCallFrame *fcinfo)
{
	VarBitValue *v = VQ_GETARG_VARBIT_P(0);
	StringInfoData buf;

	wq_begintypsend(&buf);
	wq_sendint(&buf, varbit_bit_length(v), 4);
	wq_sendbytes(&buf, reinterpret_cast<const char *>(varbit_data(v)), varbit_data_bytes(v));
	VQ_RETURN_BYTEA_P(wq_endtypsend(&buf));
}

int32
anybit_typmodin(ArrayHeader *ta, const char *typname)
{
	int			n;
	int32	   *tl = ArrayGetIntegerTypmods(ta, &n);

	if (n != 1)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("invalid type modifier")));
	if (*tl < 1)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("length for type %s must be at least 1", typname)));
	if (*tl > kVarBitMaxTypmod)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("length for type %s cannot exceed %d", typname,
							   static_cast<int>(kVarBitMaxTypmod))));
	return *tl;
}

char *
bit_typmod_text(int32 typmod)
{
	char	   *res = static_cast<char *>(palloc(64));

	if (typmod >= 0)
		vq_snprintf(res, 64, "(%d)", static_cast<int>(typmod));
	else
		*res = '\0';
	return res;
}

/* The first bits bits of v (bits > 0), zero-padded on the right past its end. */
VarBitValue *
resized(const VarBitValue *v, int32 bits)
{
	VarBitValue *r = new_bits(bits);
	int32		n = Min(varbit_data_bytes(v), varbit_data_bytes(r));

	memcpy(varbit_data(r), varbit_data(v), static_cast<size_t>(n));
	clear_pad(r);
	return r;
}

/* ---------- comparison ---------- */

int
bit_compare_bytes(const VarBitValue *a, const VarBitValue *b)
{
	int32		n = Min(varbit_data_bytes(a), varbit_data_bytes(b));
	int			r = memcmp(varbit_data(a), varbit_data(b), static_cast<size_t>(n));

	if (r != 0)
		return r < 0 ? -1 : 1;
	if (varbit_bit_length(a) != varbit_bit_length(b))
		return varbit_bit_length(a) < varbit_bit_length(b) ? -1 : 1;
	return 0;
}

bool
equal_bits(const VarBitValue *a, const VarBitValue *b)
{
	return varbit_bit_length(a) == varbit_bit_length(b) &&
		memcmp(varbit_data(a), varbit_data(b), static_cast<size_t>(varbit_data_bytes(a))) == 0;
}

/* f of the two bit-string arguments, their expanded copies freed. */
template <typename F>
auto
of_pair(FunctionCallFrame *fcinfo, F f)
{
	VarBitValue *a = VQ_GETARG_VARBIT_P(0);
	VarBitValue *b = VQ_GETARG_VARBIT_P(1);
	auto		r = f(a, b);

	VQ_FREE_IF_COPY(a, 0);
	VQ_FREE_IF_COPY(b, 1);
	return r;
}

/* ---------- bitwise operators ---------- */

enum class Bitwise
{
	and_,
	or_,
	xor_
};

Datum
combined(FunctionCallFrame *fcinfo, Bitwise op)
{
	VarBitValue *a = VQ_GETARG_VARBIT_P(0);
	VarBitValue *b = VQ_GETARG_VARBIT_P(1);

	if (varbit_bit_length(a) != varbit_bit_length(b))
	{
		const char *what = op == Bitwise::and_ ? "cannot AND bit strings of different sizes"
			: op == Bitwise::or_ ? "cannot OR bit strings of different sizes"
			: "cannot XOR bit strings of different sizes";

		ereport(ERROR, (errcode(ERRCODE_STRING_DATA_LENGTH_MISMATCH), errmsg("%s", what)));
	}

	VarBitValue *r = new_bits(varbit_bit_length(a));
	const bits8 *p = varbit_data(a);
	const bits8 *q = varbit_data(b);
	bits8	   *d = varbit_data(r);

	for (int32 i = 0; i < varbit_data_bytes(r); i++)
		d[i] = static_cast<bits8>(op == Bitwise::and_ ? (p[i] & q[i])
								  : op == Bitwise::or_ ? (p[i] | q[i]) : (p[i] ^ q[i]));
	clear_pad(r);
	VQ_RETURN_VARBIT_P(r);
}

/* v shifted left (towards bit 1) by n bits, 0 <= n. */
VarBitValue *
shifted_left(const VarBitValue *v, int32 n)
{
	if (n >= varbit_bit_length(v))
		return new_bits(varbit_bit_length(v));

	VarBitValue *r = new_bits(varbit_bit_length(v));

	copy_bits(varbit_data(r), varbit_data_bytes(r), varbit_data(v), varbit_data_bytes(v), n);
	clear_pad(r);
	return r;
}

/* v shifted right by n bits, 0 <= n: the first n bits become 0. */
VarBitValue *
shifted_right(const VarBitValue *v, int32 n)
{
	VarBitValue *r = new_bits(varbit_bit_length(v));

	if (n >= varbit_bit_length(v))
		return r;

	int32		nbytes = varbit_data_bytes(v);
	int32		byte_shift = n / 8;
	int			shift = n % 8;
	const bits8 *p = varbit_data(v);
	bits8	   *d = varbit_data(r);

	for (int32 i = 0; i + byte_shift < nbytes; i++)
	{
		d[i + byte_shift] |= static_cast<bits8>(p[i] >> shift);
		if (shift > 0 && i + byte_shift + 1 < nbytes)
			d[i + byte_shift + 1] |= static_cast<bits8>(p[i] << (8 - shift));
	}
	clear_pad(r);
	return r;
}

/* Shift left by a count that may be negative (then right by its magnitude). */
VarBitValue *
shifted(const VarBitValue *v, int32 n, bool left)
{
	if (n == INT32_MIN)
		return new_bits(varbit_bit_length(v));	/* beyond any length: all zero bits */
	if (n < 0)
	{
		n = -n;
		left = !left;
	}
	return left ? shifted_left(v, n) : shifted_right(v, n);
}

/* ---------- concatenation, substring, overlay ---------- */

VarBitValue *
bit_catenate(const VarBitValue *a, const VarBitValue *b)
{
	int32		len1 = varbit_bit_length(a);
	int32		len2 = varbit_bit_length(b);

	if (len1 > kVarBitMaxLength - len2)
		exceeds_maximum();

	VarBitValue *r = new_bits(len1 + len2);
	bits8	   *d = varbit_data(r);
	int32		bytes1 = varbit_data_bytes(a);
	int32		bytes2 = varbit_data_bytes(b);
	int32		rbytes = varbit_data_bytes(r);
	int			pad = pad_bits(a);
	const bits8 *q = varbit_data(b);

	memcpy(d, varbit_data(a), static_cast<size_t>(bytes1));
	if (pad == 0)
		memcpy(d + bytes1, q, static_cast<size_t>(bytes2));
	else
	{
		/* the first pad bits of each byte of b fill the free bits before it */
		for (int32 k = 0; k < bytes2; k++)
		{
			d[bytes1 - 1 + k] |= static_cast<bits8>(q[k] >> (8 - pad));
			if (bytes1 + k < rbytes)
				d[bytes1 + k] = static_cast<bits8>(q[k] << pad);
		}
	}
	return r;
}

/* The bits from position s (from 1) for l bits, or to the end when l is not given. */
VarBitValue *
bitsubstring(const VarBitValue *v, int32 s, int32 l, bool no_length)
{
	int32		len = varbit_bit_length(v);
	int64		s1 = Max(s, 1);
	int64		e1 = static_cast<int64>(len) + 1;

	if (!no_length)
	{
		if (l < 0)
			ereport(ERROR, (errcode(ERRCODE_SUBSTRING_ERROR),
							errmsg("negative substring length not allowed")));
		/* positions before 1 count toward the length */
		e1 = Min(static_cast<int64>(s) + l, e1);
	}
	if (s1 > len || e1 <= s1)
		return new_bits(0);

	VarBitValue *r = new_bits(static_cast<int32>(e1 - s1));

	copy_bits(varbit_data(r), varbit_data_bytes(r), varbit_data(v), varbit_data_bytes(v), s1 - 1);
	clear_pad(r);
	return r;
}

VarBitValue *
bit_overlay(const VarBitValue *a, const VarBitValue *b, int32 start, int32 count)
{
	int32		after;

	if (start < 1)
		ereport(ERROR, (errcode(ERRCODE_SUBSTRING_ERROR),
						errmsg("negative substring length not allowed")));
	if (__builtin_add_overflow(start, count, &after))
		ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
						errmsg("integer out of range")));

	VarBitValue *head = bitsubstring(a, 1, start - 1, false);
	VarBitValue *tail = bitsubstring(a, after, -1, true);
	VarBitValue *joined = bit_catenate(head, b);
	VarBitValue *r = bit_catenate(joined, tail);

	pfree(head);
	pfree(tail);
	pfree(joined);
	return r;
}

/* ---------- position and single bits ---------- */

/* True when the bits of sub occur in str at bit offset at. */
bool
occurs_at(const VarBitValue *str, const VarBitValue *sub, int64 at)
{
	const bits8 *p = varbit_data(str);
	const bits8 *q = varbit_data(sub);
	int32		sbytes = varbit_data_bytes(str);
	int32		nbytes = varbit_data_bytes(sub);
	int64		off = at / 8;
	int			shift = static_cast<int>(at % 8);

	for (int32 i = 0; i < nbytes; i++)
	{
		int64		k = off + i;
		unsigned	hi = k < sbytes ? p[k] : 0;
		unsigned	lo = (shift > 0 && k + 1 < sbytes) ? p[k + 1] : 0;
		unsigned	window = (shift == 0 ? hi : ((hi << shift) | (lo >> (8 - shift)))) & 0xFF;
		unsigned	mask = 0xFF;

		if (i == nbytes - 1)
			mask = (0xFF << pad_bits(sub)) & 0xFF;
		if ((window & mask) != q[i])
			return false;
	}
	return true;
}

int32
position_of(const VarBitValue *str, const VarBitValue *sub)
{
	int32		slen = varbit_bit_length(str);
	int32		sublen = varbit_bit_length(sub);

	if (slen == 0 || sublen > slen)
		return 0;
	if (sublen == 0)
		return 1;
	for (int64 at = 0; at + sublen <= slen; at++)
		if (occurs_at(str, sub, at))
			return static_cast<int32>(at + 1);
	return 0;
}

void
check_index(const VarBitValue *v, int32 n)
{
	if (n < 0 || n >= varbit_bit_length(v))
		ereport(ERROR, (errcode(ERRCODE_ARRAY_SUBSCRIPT_ERROR),
						errmsg("bit index %d out of valid range (0..%d)", static_cast<int>(n),
							   static_cast<int>(varbit_bit_length(v) - 1))));
}

/* ---------- integer casts ---------- */

/* n bits (n <= 0 counts as 1) of value, sign-extended beyond its width of bits. */
VarBitValue *
bits_of_integer(int64 value, int width, int32 n)
{
	if (n <= 0)
		n = 1;

	VarBitValue *r = new_bits(n);
	bits8	   *d = varbit_data(r);
	uint64		u = static_cast<uint64>(value);
	bool		negative = value < 0;
	int64		extension = static_cast<int64>(n) - width;
	int64		first = 0;

	if (extension >= 8)
	{
		/* whole bytes of sign fill first */
		first = extension / 8 * 8;
		memset(d, negative ? 0xFF : 0x00, static_cast<size_t>(first / 8));
	}
	for (int64 i = first; i < n; i++)
	{
		int64		pos = n - 1 - i;	/* bit position from the right */
		bool		set = pos >= width ? negative : ((u >> pos) & 1) != 0;

		if (set)
			d[i / 8] |= static_cast<bits8>(0x80 >> (i % 8));
	}
	return r;
}

/* The data bytes read big-endian and shifted right by the pad. */
uint64
integer_of_bits(const VarBitValue *v)
{
	uint64		u = 0;
	const bits8 *p = varbit_data(v);

	for (int32 i = 0; i < varbit_data_bytes(v); i++)
		u = (u << 8) | p[i];
	return u >> pad_bits(v);
}

}							/* namespace */

/* ---------- input and output ---------- */

Datum
bit_in(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_VARBIT_P(bits_from_text(VQ_GETARG_CSTRING(0), VQ_GETARG_INT32(2), true));
}

Datum
varbit_in(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_VARBIT_P(bits_from_text(VQ_GETARG_CSTRING(0), VQ_GETARG_INT32(2), false));
}

Datum
bit_out(VQ_FUNCTION_ARGS)
{
	return varbit_out(fcinfo);
}

Datum
varbit_out(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(bits_to_text(VQ_GETARG_VARBIT_P(0)));
}

Datum
bit_recv(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_VARBIT_P(bits_from_message(fcinfo, true));
}

Datum
varbit_recv(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_VARBIT_P(bits_from_message(fcinfo, false));
}

Datum
bit_send(VQ_FUNCTION_ARGS)
{
	return bits_send(fcinfo);
}

Datum
varbit_send(VQ_FUNCTION_ARGS)
{
	return bits_send(fcinfo);
}

/* ---------- modifiers and length coercions ---------- */

Datum
bittypmodin(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(anybit_typmodin(reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(0)), "bit"));
}

Datum
varbittypmodin(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(anybit_typmodin(reinterpret_cast<ArrayHeader *>(VQ_GETARG_POINTER(0)), "varbit"));
}

Datum
bittypmodout(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(bit_typmod_text(VQ_GETARG_INT32(0)));
}

Datum
varbittypmodout(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_CSTRING(bit_typmod_text(VQ_GETARG_INT32(0)));
}

/* bit(n): exactly n bits; an explicit cast cuts or zero-pads on the right. */
Datum
bit(VQ_FUNCTION_ARGS)
{
	VarBitValue *v = VQ_GETARG_VARBIT_P(0);
	int32		n = VQ_GETARG_INT32(1);

	if (n <= 0 || n == varbit_bit_length(v))
		VQ_RETURN_VARBIT_P(v);
	if (!VQ_GETARG_BOOL(2))
		length_mismatch(varbit_bit_length(v), n);
	VQ_RETURN_VARBIT_P(resized(v, n));
}

/* bit varying(n): at most n bits; an explicit cast keeps the first n. */
Datum
varbit(VQ_FUNCTION_ARGS)
{
	VarBitValue *v = VQ_GETARG_VARBIT_P(0);
	int32		n = VQ_GETARG_INT32(1);

	if (n <= 0 || n >= varbit_bit_length(v))
		VQ_RETURN_VARBIT_P(v);
	if (!VQ_GETARG_BOOL(2))
		too_long(n);
	VQ_RETURN_VARBIT_P(resized(v, n));
}

/*
 * A varbit coercion to a constant modifier that cannot cut anything (no
 * limit, or one at least the source's) becomes a relabelling.
 */
Datum
varbit_transform(VQ_FUNCTION_ARGS)
{
	Node	   *source;
	int32		new_max;

	if (!coercion_call_target(reinterpret_cast<Node *>(VQ_GETARG_POINTER(0)), &source, &new_max))
		VQ_RETURN_POINTER(nullptr);

	int32		old_max = exprTypmod(source);

	if (new_max <= 0 || (old_max > 0 && old_max <= new_max))
		VQ_RETURN_POINTER(relabel_to_typmod(source, new_max));
	VQ_RETURN_POINTER(nullptr);
}

/* ---------- comparison ---------- */

Datum
biteq(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(of_pair(fcinfo, equal_bits));
}

Datum
bitne(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(!of_pair(fcinfo, equal_bits));
}

Datum
bitlt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(of_pair(fcinfo, bit_compare_bytes) < 0);
}

Datum
bitle(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(of_pair(fcinfo, bit_compare_bytes) <= 0);
}

Datum
bitgt(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(of_pair(fcinfo, bit_compare_bytes) > 0);
}

Datum
bitge(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_BOOL(of_pair(fcinfo, bit_compare_bytes) >= 0);
}

Datum
bitcmp(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(of_pair(fcinfo, bit_compare_bytes));
}

/* ---------- lengths ---------- */

Datum
bitlength(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(varbit_bit_length(VQ_GETARG_VARBIT_P(0)));
}

Datum
bitoctetlength(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(varbit_data_bytes(VQ_GETARG_VARBIT_P(0)));
}

/* ---------- bitwise operators and shifts ---------- */

Datum
bit_and(VQ_FUNCTION_ARGS)
{
	return combined(fcinfo, Bitwise::and_);
}

Datum
bit_or(VQ_FUNCTION_ARGS)
{
	return combined(fcinfo, Bitwise::or_);
}

Datum
bitxor(VQ_FUNCTION_ARGS)
{
	return combined(fcinfo, Bitwise::xor_);
}

Datum
bitnot(VQ_FUNCTION_ARGS)
{
	VarBitValue *v = VQ_GETARG_VARBIT_P(0);
	VarBitValue *r = new_bits(varbit_bit_length(v));

	for (int32 i = 0; i < varbit_data_bytes(r); i++)
		varbit_data(r)[i] = static_cast<bits8>(~varbit_data(v)[i]);
	clear_pad(r);
	VQ_RETURN_VARBIT_P(r);
}

Datum
bitshiftleft(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_VARBIT_P(shifted(VQ_GETARG_VARBIT_P(0), VQ_GETARG_INT32(1), true));
}

Datum
bitshiftright(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_VARBIT_P(shifted(VQ_GETARG_VARBIT_P(0), VQ_GETARG_INT32(1), false));
}

/* ---------- concatenation, substring, overlay, position ---------- */

Datum
bitcat(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_VARBIT_P(bit_catenate(VQ_GETARG_VARBIT_P(0), VQ_GETARG_VARBIT_P(1)));
}

Datum
bitsubstr(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_VARBIT_P(
		bitsubstring(VQ_GETARG_VARBIT_P(0), VQ_GETARG_INT32(1), VQ_GETARG_INT32(2), false));
}

Datum
bitsubstr_no_len(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_VARBIT_P(bitsubstring(VQ_GETARG_VARBIT_P(0), VQ_GETARG_INT32(1), -1, true));
}

Datum
bitoverlay(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_VARBIT_P(bit_overlay(VQ_GETARG_VARBIT_P(0), VQ_GETARG_VARBIT_P(1), VQ_GETARG_INT32(2),
								VQ_GETARG_INT32(3)));
}

Datum
bitoverlay_no_len(VQ_FUNCTION_ARGS)
{
	VarBitValue *b = VQ_GETARG_VARBIT_P(1);

	VQ_RETURN_VARBIT_P(
		bit_overlay(VQ_GETARG_VARBIT_P(0), b, VQ_GETARG_INT32(2), varbit_bit_length(b)));
}

Datum
bitposition(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT32(position_of(VQ_GETARG_VARBIT_P(0), VQ_GETARG_VARBIT_P(1)));
}

/* ---------- single bits ---------- */

Datum
bitgetbit(VQ_FUNCTION_ARGS)
{
	VarBitValue *v = VQ_GETARG_VARBIT_P(0);
	int32		n = VQ_GETARG_INT32(1);

	check_index(v, n);
	VQ_RETURN_INT32((varbit_data(v)[n / 8] & (0x80 >> (n % 8))) ? 1 : 0);
}

Datum
bitsetbit(VQ_FUNCTION_ARGS)
{
	VarBitValue *v = VQ_GETARG_VARBIT_P(0);
	int32		n = VQ_GETARG_INT32(1);
	int32		bit_value = VQ_GETARG_INT32(2);

	check_index(v, n);
	if (bit_value != 0 && bit_value != 1)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
						errmsg("new bit must be 0 or 1")));

	VarBitValue *r = static_cast<VarBitValue *>(palloc(VARSIZE(v)));

	memcpy(r, v, VARSIZE(v));
	bits8		mask = static_cast<bits8>(0x80 >> (n % 8));

	if (bit_value)
		varbit_data(r)[n / 8] |= mask;
	else
		varbit_data(r)[n / 8] &= static_cast<bits8>(~mask);
	VQ_RETURN_VARBIT_P(r);
}

/* ---------- integer casts ---------- */

Datum
bitfromint4(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_VARBIT_P(bits_of_integer(VQ_GETARG_INT32(0), 32, VQ_GETARG_INT32(1)));
}

Datum
bitfromint8(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_VARBIT_P(bits_of_integer(VQ_GETARG_INT64(0), 64, VQ_GETARG_INT32(1)));
}

Datum
bittoint4(VQ_FUNCTION_ARGS)
{
	VarBitValue *v = VQ_GETARG_VARBIT_P(0);

	if (varbit_bit_length(v) > 32)
		ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
						errmsg("integer out of range")));
	VQ_RETURN_INT32(static_cast<int32>(static_cast<uint32>(integer_of_bits(v))));
}

Datum
bittoint8(VQ_FUNCTION_ARGS)
{
	VarBitValue *v = VQ_GETARG_VARBIT_P(0);

	if (varbit_bit_length(v) > 64)
		ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
						errmsg("bigint out of range")));
	VQ_RETURN_INT64(static_cast<int64>(integer_of_bits(v)));
}
