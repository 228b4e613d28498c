/*
 * vq_crc.h
 *	  The 32-bit checksum of WAL records, the control file and the other
 *	  checksummed files of the server.
 *
 * The table is the reflected IEEE 802.3 CRC-32 table, but the register is
 * stepped from its high byte: reg = table[((reg >> 24) ^ b) & 0xFF] ^ (reg << 8).
 * The register starts at 0xFFFFFFFF and the stored value is its
 * complement.  This is not the standard CRC-32 ("abc" gives 0x01DB4402,
 * not 0x352441C2); stored files depend on exactly this computation.
 *
 *	uint32 crc = VQ_CRC32_INIT;
 *	crc = vq_crc32_update(crc, data, len);	 (any number of times)
 *	stored = vq_crc32_final(crc);
 *
 * vq_crc32_update takes sixteen bytes a step.  Every operation of the
 * byte step is linear over GF(2), so sixteen steps fold into sixteen
 * lookups: table k holds what the register i << 24 becomes after k + 1
 * byte steps over zero bytes, table 0 being the byte table itself.  The
 * result is the byte loop's (vq_crc32_update_bytes) for every input.
 */
#ifndef VQ_COMMON_VQ_CRC_H
#define VQ_COMMON_VQ_CRC_H

#include "c.h"

constexpr int VQ_CRC32_SLICES = 16;

extern const uint32 vq_crc32_table[VQ_CRC32_SLICES][256];

constexpr uint32 VQ_CRC32_INIT = 0xFFFFFFFF;

/* One byte a step: the definition of the checksum, and the tail of the sliced loop. */
static inline uint32
vq_crc32_update_bytes(uint32 crc, const void *data, size_t len)
{
	const unsigned char *p = static_cast<const unsigned char *>(data);

	while (len-- > 0)
		crc = vq_crc32_table[0][((crc >> 24) ^ *p++) & 0xFF] ^ (crc << 8);
	return crc;
}

/* Sixteen bytes a step; the same value as vq_crc32_update_bytes. */
extern uint32 vq_crc32_update(uint32 crc, const void *data, size_t len);

static inline uint32
vq_crc32_final(uint32 crc)
{
	return ~crc;
}

/* The whole computation over one buffer. */
static inline uint32
vq_crc32(const void *data, size_t len)
{
	return vq_crc32_final(vq_crc32_update(VQ_CRC32_INIT, data, len));
}

#endif /* VQ_COMMON_VQ_CRC_H */
