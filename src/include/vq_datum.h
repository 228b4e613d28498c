/*
 * vq_datum.h
 *	  Conversions between SQL values and the Datum word that carries them.
 *
 * Values of up to 4 bytes travel in the word itself; 8-byte integers and
 * 8-byte floats travel by reference (a pointer to 8 bytes allocated in the
 * current memory context), so that the word layout is the same as for the
 * plug-ins built with FLOAT8PASSBYVAL false.  4-byte floats travel by value
 * in the low half of the word.
 */
#ifndef VQ_VQ_DATUM_H
#define VQ_VQ_DATUM_H

#include "c.h"

#include <cstring>

/* 4-byte floats by value, 8-byte values by reference (the magic block's values). */
#define FLOAT4PASSBYVAL true
#define FLOAT8PASSBYVAL false

static inline bool DatumGetBool(Datum d) { return d != 0; }
static inline Datum BoolGetDatum(bool b) { return b ? 1 : 0; }
static inline char DatumGetChar(Datum d) { return static_cast<char>(d); }
static inline Datum CharGetDatum(char c) { return static_cast<Datum>(static_cast<unsigned char>(c)); }
static inline int16 DatumGetInt16(Datum d) { return static_cast<int16>(d); }
static inline Datum Int16GetDatum(int16 v) { return static_cast<Datum>(static_cast<uint16>(v)); }
static inline int32 DatumGetInt32(Datum d) { return static_cast<int32>(d); }
static inline Datum Int32GetDatum(int32 v) { return static_cast<Datum>(static_cast<uint32>(v)); }
static inline uint32 DatumGetUInt32(Datum d) { return static_cast<uint32>(d); }
static inline Datum UInt32GetDatum(uint32 v) { return static_cast<Datum>(v); }
static inline Oid DatumGetObjectId(Datum d) { return static_cast<Oid>(d); }
static inline Datum ObjectIdGetDatum(Oid v) { return static_cast<Datum>(v); }
static inline Pointer DatumGetPointer(Datum d) { return reinterpret_cast<Pointer>(d); }
static inline Datum PointerGetDatum(const void *p) { return reinterpret_cast<Datum>(p); }
static inline char *DatumGetCString(Datum d) { return reinterpret_cast<char *>(d); }
static inline Datum CStringGetDatum(const char *s) { return reinterpret_cast<Datum>(s); }

/* 8-byte values: a pointer to a fresh copy in the current memory context. */
static inline int64 DatumGetInt64(Datum d) { return *reinterpret_cast<const int64 *>(d); }
extern Datum Int64GetDatum(int64 value);
static inline double DatumGetFloat8(Datum d) { return *reinterpret_cast<const double *>(d); }
extern Datum Float8GetDatum(double value);

/* 4-byte floats: the float's bits in the low half, the upper half zero. */
static inline float
DatumGetFloat4(Datum d)
{
	uint32		bits = static_cast<uint32>(d);
	float		f;

	std::memcpy(&f, &bits, sizeof(f));
	return f;
}
static inline Datum
Float4GetDatum(float f)
{
	uint32		bits;

	std::memcpy(&bits, &f, sizeof(bits));
	return static_cast<Datum>(bits);
}

#endif							/* VQ_VQ_DATUM_H */
