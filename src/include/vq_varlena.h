/*
 * vq_varlena.h
 *	  The length-prefixed form shared by every variable-length value.
 *
 * The first header byte tells the form: low two bits 00 a plain value with
 * a 4-byte header, 10 a compressed value with a 4-byte header, low bit 1 a
 * value with a 1-byte header, and exactly 0x01 a pointer to a value stored
 * out of line.  A 4-byte header holds the total size (header included) in
 * its upper 30 bits, a 1-byte header in its upper 7 bits.
 */
#ifndef VQ_VARLENA_H
#define VQ_VARLENA_H

#include "c.h"

#include <cstring>

struct varlena
{
	char		vl_len_[4];		/* the header; never read directly */
	char		vl_dat[];		/* the data */
};
typedef struct varlena text;
typedef struct varlena bytea;

constexpr Size kVarHdrSz = 4;
#define VARHDRSZ ((int32) kVarHdrSz)

static inline uint8
varlena_first_byte(const void *p)
{
	return *static_cast<const uint8 *>(p);
}
static inline uint32
varlena_header4(const void *p)
{
	uint32		h;

	std::memcpy(&h, p, sizeof(h));
	return h;
}

#define VARATT_IS_4B_U(p) ((varlena_first_byte(p) & 0x03) == 0x00)
#define VARATT_IS_4B_C(p) ((varlena_first_byte(p) & 0x03) == 0x02)
#define VARATT_IS_1B(p) ((varlena_first_byte(p) & 0x01) == 0x01)
#define VARATT_IS_1B_E(p) (varlena_first_byte(p) == 0x01)
#define VARATT_IS_EXTERNAL(p) VARATT_IS_1B_E(p)
#define VARATT_IS_COMPRESSED(p) VARATT_IS_4B_C(p)
#define VARATT_IS_SHORT(p) (VARATT_IS_1B(p) && !VARATT_IS_1B_E(p))
/* Compressed, out of line or with a short header: anything but plain. */
#define VARATT_IS_EXTENDED(p) (!VARATT_IS_4B_U(p))

#define VARSIZE_4B(p) ((varlena_header4(p) >> 2) & 0x3FFFFFFF)
#define VARSIZE_1B(p) ((varlena_first_byte(p) >> 1) & 0x7F)
#define VARSIZE(p) VARSIZE_4B(p)
#define VARDATA(p) (static_cast<struct varlena *>(p)->vl_dat)

static inline void
SET_VARSIZE(void *p, Size len)
{
	uint32		h = static_cast<uint32>(len) << 2;

	std::memcpy(p, &h, sizeof(h));
}
static inline void
SET_VARSIZE_1B(void *p, Size len)
{
	*static_cast<uint8 *>(p) = static_cast<uint8>((len << 1) | 0x01);
}

/*
 * Any header form but out-of-line (the form a packed fetch leaves): total
 * size, payload size and payload start.
 */
static inline Size
VARSIZE_ANY(const void *p)
{
	if (VARATT_IS_1B_E(p))
		return static_cast<const uint8 *>(p)[1];
	if (VARATT_IS_1B(p))
		return VARSIZE_1B(p);
	return VARSIZE_4B(p);
}
static inline Size
VARHDRSZ_ANY(const void *p)
{
	if (VARATT_IS_1B_E(p))
		return 2;
	return VARATT_IS_1B(p) ? 1 : kVarHdrSz;
}
#define VARSIZE_ANY_EXHDR(p) (VARSIZE_ANY(p) - VARHDRSZ_ANY(p))
static inline char *
VARDATA_ANY(void *p)
{
	return static_cast<char *>(p) + VARHDRSZ_ANY(p);
}
static inline const char *
VARDATA_ANY(const void *p)
{
	return static_cast<const char *>(p) + VARHDRSZ_ANY(p);
}

/*
 * A pointer to a value stored out of line as chunk rows of a TOAST table:
 * the byte 0x01, its total length (18), then these four fields, unaligned
 * (read and written byte-wise).
 */
struct VqToastPointer
{
	int32		rawsize;		/* the equivalent plain value's size, 4-byte header included */
	int32		extsize;		/* bytes stored in the chunks (compressed, when it was) */
	uint32		valueid;		/* the chunks' chunk_id, unique in the TOAST table */
	uint32		toastrelid;		/* the TOAST table holding the chunks */
};

constexpr Size kToastPointerSize = 18;

static inline VqToastPointer
vq_toast_pointer_read(const void *p)
{
	VqToastPointer ptr;
	const char *f = static_cast<const char *>(p) + 2;

	std::memcpy(&ptr.rawsize, f, 4);
	std::memcpy(&ptr.extsize, f + 4, 4);
	std::memcpy(&ptr.valueid, f + 8, 4);
	std::memcpy(&ptr.toastrelid, f + 12, 4);
	return ptr;
}

/* Writes the 18 bytes of the pointer to p. */
static inline void
vq_toast_pointer_write(void *p, const VqToastPointer &ptr)
{
	char	   *f = static_cast<char *>(p);

	f[0] = 0x01;
	f[1] = static_cast<char>(kToastPointerSize);
	std::memcpy(f + 2, &ptr.rawsize, 4);
	std::memcpy(f + 6, &ptr.extsize, 4);
	std::memcpy(f + 10, &ptr.valueid, 4);
	std::memcpy(f + 14, &ptr.toastrelid, 4);
}

/* The chunks hold the compressed form: fewer bytes than the plain data. */
static inline bool
vq_toast_pointer_is_compressed(const VqToastPointer &ptr)
{
	return ptr.extsize < ptr.rawsize - static_cast<int32>(kVarHdrSz);
}

/* A 4-byte header of a compressed value of total size len. */
static inline void
vq_set_varsize_compressed(void *p, Size len)
{
	uint32		h = (static_cast<uint32>(len) << 2) | 0x02;

	std::memcpy(p, &h, sizeof(h));
}

#endif							/* VQ_VARLENA_H */
