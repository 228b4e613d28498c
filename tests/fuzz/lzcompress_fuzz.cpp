/*
 * lzcompress_fuzz.cpp
 *	  Fuzz target of the LZ expander and compressor.
 *
 * An input whose first byte is even is a compressed value: the next two
 * bytes give the raw size, the rest is the stream.  The value and the
 * output area are separate heap blocks of exactly their sizes, so that the
 * sanitizers catch any access outside them; the expander must either fill
 * the output or report the value as corrupt.  An odd first byte makes the
 * rest an input to compress, and its expansion must give it back.
 */
#include "vortaq.h"

#include <cstdlib>
#include <cstring>

#include "port/vq_terminate.h"
#include "utils/memutils.h"
#include "utils/vq_lzcompress.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

extern "C" int
LLVMFuzzerInitialize(int *argc, char ***argv)
{
	(void) argc;
	(void) argv;
	MemoryContextInit();
	return 0;
}

/* Runs f; an ERROR must be the corrupt-data report and is cleared. */
template <typename F>
static bool
raised_corrupt(F &&f)
{
	bool		raised = false;

	VQ_TRY();
	{
		f();
	}
	VQ_CATCH();
	{
		ErrorData  *edata = CopyErrorData();

		if (strcmp(edata->message, "compressed data is corrupt") != 0)
			abort();
		FreeErrorData(edata);
		FlushErrorState();
		raised = true;
	}
	VQ_END_TRY();
	return raised;
}

static void
expand_value(const uint8_t *data, size_t size)
{
	if (size < 3)
		return;

	const int32 rawsize = data[1] | (data[2] << 8);
	const size_t streamlen = size - 3;
	const size_t total = kLzHeaderSize + streamlen;
	char	   *value = static_cast<char *>(malloc(total));
	char	   *out = static_cast<char *>(malloc(rawsize > 0 ? rawsize : 1));
	const uint32 word = (static_cast<uint32>(total) << 2) | 0x2;

	memcpy(value, &word, 4);
	memcpy(value + 4, &rawsize, 4);
	memcpy(value + 8, data + 3, streamlen);
	(void) raised_corrupt([&] {
		vqlz_decompress(reinterpret_cast<const LzCompressedHeader *>(value), out);
	});
	free(out);
	free(value);
}

static void
round_trip(const uint8_t *data, size_t size)
{
	const int32 slen = static_cast<int32>(size - 1);
	char	   *input = static_cast<char *>(malloc(slen > 0 ? slen : 1));
	char	   *value = static_cast<char *>(malloc(slen + 12));

	memcpy(input, data + 1, slen);
	if (vqlz_compress(input, slen, reinterpret_cast<LzCompressedHeader *>(value),
					  VQLZ_strategy_always))
	{
		char	   *out = static_cast<char *>(malloc(slen > 0 ? slen : 1));

		if (vqlz_total_length(reinterpret_cast<LzCompressedHeader *>(value)) >
			static_cast<Size>(slen) + 12)
			abort();
		if (raised_corrupt([&] {
				vqlz_decompress(reinterpret_cast<const LzCompressedHeader *>(value), out);
			}) ||
			memcmp(out, input, slen) != 0)
			abort();
		free(out);
	}
	free(value);
	free(input);
}

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size == 0)
		return 0;
	if (data[0] & 1)
		round_trip(data, size);
	else
		expand_value(data, size);
	return 0;
}
