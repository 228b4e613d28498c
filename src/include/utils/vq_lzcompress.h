/*
 * vq_lzcompress.h
 *	  The LZ compressor of large variable-length values and its expander.
 *
 * A compressed value is a complete variable-length value: a 4-byte header
 * word ((total length << 2) | 0x2), the raw size, then the stream of
 * control bytes, literals and back-reference tags.
 */
#ifndef VQ_UTILS_VQ_LZCOMPRESS_H
#define VQ_UTILS_VQ_LZCOMPRESS_H

#include "c.h"

struct LzCompressedHeader
{
	int32		vl_len_;		/* the header word; never read directly */
	int32		rawsize;		/* bytes of the uncompressed data */
};

constexpr Size kLzHeaderSize = sizeof(LzCompressedHeader);

/* The header word's total length, the header included. */
extern Size vqlz_total_length(const LzCompressedHeader *lzdata);

/*
 * When compression is tried and when it is abandoned.  The compressor
 * clamps the last three fields (see vq_lzcompress.cpp).
 */
struct VQLZ_strategy
{
	int32		min_input_bytes;
	int32		max_input_bytes;
	int32		min_saving_percent;
	int32		give_up_after_bytes;
	int32		good_match_length;
	int32		good_match_drop_percent;
};

extern const VQLZ_strategy *const VQLZ_strategy_default;
extern const VQLZ_strategy *const VQLZ_strategy_always;

/*
 * Compresses slen bytes into dest, which must hold slen + 12 bytes; a null
 * strategy is the default one.  False when the input is outside the
 * strategy's range or the result is not worth keeping.
 */
extern bool vqlz_compress(const char *source, int32 slen, LzCompressedHeader *dest,
						  const VQLZ_strategy *strategy);

/*
 * Expands a compressed value into dest, which holds its raw size.  A value
 * that does not decode to exactly the raw size while consuming exactly the
 * whole stream is "compressed data is corrupt"; nothing outside either
 * buffer is read or written.
 */
extern void vqlz_decompress(const LzCompressedHeader *source, char *dest);

#endif							/* VQ_UTILS_VQ_LZCOMPRESS_H */
