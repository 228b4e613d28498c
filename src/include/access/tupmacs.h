/*
 * tupmacs.h
 *	  The column layout rules shared by heap tuples, index tuples and array
 *	  elements: alignment by a type's alignment code, the stored length of a
 *	  value, and reading and writing by-value columns.
 *
 * Padding bytes are always zero and the first byte of a value with a 1-byte
 * header (or of an out-of-line pointer) never is, so at an unaligned offset
 * in front of a variable-length column a non-zero byte is the value itself
 * and a zero byte is padding.
 */
#ifndef VQ_ACCESS_TUPMACS_H
#define VQ_ACCESS_TUPMACS_H

#include "c.h"

#include <cstring>

#include "vq_varlena.h"

/* An offset aligned by an alignment code ('c', 's', 'i', 'd'; any other counts as 's'). */
static inline uintptr_t
att_align_nominal(uintptr_t cur, char typalign)
{
	switch (typalign)
	{
		case 'i':
			return INTALIGN(cur);
		case 'c':
			return cur;
		case 'd':
			return DOUBLEALIGN(cur);
		default:
			return SHORTALIGN(cur);
	}
}

/*
 * The offset at which a stored value starts: a variable-length value whose
 * first byte (at ptr, the unaligned offset cur) is non-zero starts there
 * unaligned; anything else is aligned.
 */
static inline uintptr_t
att_align_pointer(uintptr_t cur, char typalign, int attlen, const void *ptr)
{
	if (attlen == -1 && *static_cast<const uint8 *>(ptr) != 0)
		return cur;
	return att_align_nominal(cur, typalign);
}

/* The offset at which a value about to be stored starts (short headers are not aligned). */
static inline uintptr_t
att_align_datum(uintptr_t cur, char typalign, int attlen, Datum value)
{
	if (attlen == -1 && VARATT_IS_1B(reinterpret_cast<const void *>(value)))
		return cur;
	return att_align_nominal(cur, typalign);
}

/* The offset after a stored value at ptr. */
static inline uintptr_t
att_addlength_pointer(uintptr_t cur, int attlen, const void *ptr)
{
	if (attlen > 0)
		return cur + attlen;
	if (attlen == -1)
		return cur + VARSIZE_ANY(ptr);
	return cur + strlen(static_cast<const char *>(ptr)) + 1;
}

static inline uintptr_t
att_addlength_datum(uintptr_t cur, int attlen, Datum value)
{
	return att_addlength_pointer(cur, attlen, reinterpret_cast<const void *>(value));
}

/* Raises "unsupported byval length" for a by-value length other than 1, 2, 4 or 8. */
vq_attribute_noreturn extern void att_unsupported_byval_length(int attlen);

/*
 * The datum of a column stored at p: by value 8, 4, 2 or 1 bytes,
 * zero-extended; by reference a pointer to p.
 */
static inline Datum
fetch_att(const void *p, bool attbyval, int attlen)
{
	if (!attbyval)
		return reinterpret_cast<Datum>(p);
	switch (attlen)
	{
		case 8:
		{
			uint64		v;

			memcpy(&v, p, sizeof(v));
			return static_cast<Datum>(v);
		}
		case 4:
		{
			uint32		v;

			memcpy(&v, p, sizeof(v));
			return static_cast<Datum>(v);
		}
		case 2:
		{
			uint16		v;

			memcpy(&v, p, sizeof(v));
			return static_cast<Datum>(v);
		}
		case 1:
			return static_cast<Datum>(*static_cast<const uint8 *>(p));
		default:
			att_unsupported_byval_length(attlen);
	}
}

/* Writes the low attlen bytes of a by-value datum (the platform is little-endian). */
static inline void
store_att_byval(void *dest, Datum value, int attlen)
{
	if (attlen != 1 && attlen != 2 && attlen != 4 && attlen != 8)
		att_unsupported_byval_length(attlen);
	memcpy(dest, &value, attlen);
}

/* Whether the null bitmap marks column attnum (from 0) null: a clear bit. */
static inline bool
att_isnull(int attnum, const bits8 *bits)
{
	return !(bits[attnum >> 3] & (1 << (attnum & 0x07)));
}

#endif							/* VQ_ACCESS_TUPMACS_H */
