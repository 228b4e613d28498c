/*
 * bit_string.h
 *	  The stored form of bit and bit varying values.
 *
 * A value is a variable-length datum: the 4-byte header, a signed 32-bit
 * count of bits and (bits + 7) / 8 data bytes.  Bit 1 of the string is the
 * most significant bit of the first data byte.  The unused low-order bits
 * of the last byte are always 0: equality and ordering compare whole bytes.
 */
#ifndef VQ_UTILS_BIT_STRING_H
#define VQ_UTILS_BIT_STRING_H

#include "fmgr.h"

struct VarBitValue
{
	int32		vl_len_;		/* variable-length header word */
	int32		bit_len;		/* number of bits */
	bits8		bit_dat[];
};

/* The largest number of bits a value can hold. */
constexpr int32 kVarBitMaxLength = 2147483640;

/* The largest modifier of bit(n) and bit varying(n). */
constexpr int32 kVarBitMaxTypmod = 83886080;

/* Bytes of the header and the bit count before the data. */
constexpr Size kVarBitHeaderSize = VARHDRSZ + sizeof(int32);

static inline int32
varbit_bit_length(const VarBitValue *v)
{
	return v->bit_len;
}

/* The data bytes of a value, from its header. */
static inline int32
varbit_data_bytes(const VarBitValue *v)
{
	return static_cast<int32>(VARSIZE(v) - kVarBitHeaderSize);
}

static inline bits8 *
varbit_data(VarBitValue *v)
{
	return v->bit_dat;
}

static inline const bits8 *
varbit_data(const VarBitValue *v)
{
	return v->bit_dat;
}

/* Data bytes needed for a number of bits. */
static inline int32
varbit_bytes_for(int64 bits)
{
	return static_cast<int32>((bits + 7) / 8);
}

/* The argument n of a call as a plain (expanded) bit string. */
#define VQ_GETARG_VARBIT_P(n) reinterpret_cast<VarBitValue *>(VQ_GETARG_VARLENA_P(n))
#define VQ_RETURN_VARBIT_P(x) VQ_RETURN_POINTER(x)

#endif /* VQ_UTILS_BIT_STRING_H */
