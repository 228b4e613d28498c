/*
 * compress_io.cpp
 *	  Compression of archive data: a compressor that turns a stream of
 *	  data into chunks for a format's block writer, the reader that turns
 *	  chunks back into restore output, and file streams that are either
 *	  plain files or gzip files.
 *
 * zlib works with fixed 4096-byte input and output buffers, so every chunk
 * handed to the writer holds between 1 and 4096 bytes; a zero-length
 * chunk would read back as the end of the data and is never written.
 */
#include "c.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "archive.h"
#include "common/fe_memutils.h"
#include "port/vq_snprintf.h"

static const char *const modulename = "compress_io";

constexpr int kZlibOutSize = 4096;
constexpr int kZlibInSize = 4096;

enum CompressionAlgorithm
{
	COMPR_ALG_NONE = 0,
	COMPR_ALG_LIBZ = 1
};

struct DataCompressor
{
	int			algorithm;
	CompressorWriteRoutine writer;
	z_streamp	zlibStream;
	char	   *outputBuffer;
	int			outputBufferSize;
};

struct CompressedStream
{
	FILE	   *plain;
	gzFile		compressed;
};

void
parseCompressionCode(int code, int *algorithm, int *level)
{
	if (code == 0)
		*algorithm = COMPR_ALG_NONE;
	else if ((code >= 1 && code <= 9) || code == Z_DEFAULT_COMPRESSION)
		*algorithm = COMPR_ALG_LIBZ;
	else
		reportToolFailure(modulename, "invalid compression code: %d\n", code);
	if (level != nullptr)
		*level = code;
}

DataCompressor *
createCompressor(int code, CompressorWriteRoutine writer)
{
	int			algorithm;
	int			level;

	parseCompressionCode(code, &algorithm, &level);
	DataCompressor *cs = static_cast<DataCompressor *>(tool_malloc0(sizeof(DataCompressor)));

	cs->algorithm = algorithm;
	cs->writer = writer;
	if (algorithm == COMPR_ALG_LIBZ)
	{
		z_streamp	zp = static_cast<z_streamp>(tool_malloc0(sizeof(z_stream)));

		zp->zalloc = Z_NULL;
		zp->zfree = Z_NULL;
		zp->opaque = Z_NULL;
		cs->zlibStream = zp;
		cs->outputBuffer = static_cast<char *>(tool_malloc(kZlibOutSize + 1));
		cs->outputBufferSize = kZlibOutSize;
		if (deflateInit(zp, level) != Z_OK)
			reportToolFailure(modulename, "could not initialize compression library: %s\n", zp->msg);
		zp->next_out = reinterpret_cast<Bytef *>(cs->outputBuffer);
		zp->avail_out = kZlibOutSize;
	}
	return cs;
}

/* Runs deflate over the pending input; with finishing, to the end of the stream. */
static void
deflateCompressorData(ArchiveState *archive, DataCompressor *cs, bool finishing)
{
	z_streamp	zp = cs->zlibStream;

	while (zp->avail_in != 0 || finishing)
	{
		int			res = deflate(zp, finishing ? Z_FINISH : Z_NO_FLUSH);

		if (res == Z_STREAM_ERROR)
			reportToolFailure(modulename, "could not compress data: %s\n", zp->msg);
		if ((finishing && zp->avail_out < static_cast<uInt>(kZlibOutSize)) || zp->avail_out == 0 ||
			zp->avail_in != 0)
		{
			if (zp->avail_out < static_cast<uInt>(kZlibOutSize))
			{
				size_t		len = kZlibOutSize - zp->avail_out;

				if (cs->writer(archive, cs->outputBuffer, len) != len)
					reportToolFailure(modulename, "could not write to output file: %s\n", strerror(errno));
			}
			zp->next_out = reinterpret_cast<Bytef *>(cs->outputBuffer);
			zp->avail_out = kZlibOutSize;
		}
		if (res == Z_STREAM_END)
			break;
	}
}

size_t
writeCompressedData(ArchiveState *archive, DataCompressor *cs, const void *bytes, size_t length)
{
	/* A worker stops here once the leader has asked the workers to end. */
	checkWorkerAbort(archive);
	if (cs->algorithm == COMPR_ALG_LIBZ)
	{
		/* zlib counts its input in 32 bits: feed a large block in slices. */
		const char *p = static_cast<const char *>(bytes);
		size_t		left = length;

		while (left > 0)
		{
			uInt		slice = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);

			cs->zlibStream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(p));
			cs->zlibStream->avail_in = slice;
			deflateCompressorData(archive, cs, false);
			p += slice;
			left -= slice;
		}
	}
	else if (length > 0 && cs->writer(archive, static_cast<const char *>(bytes), length) != length)
		reportToolFailure(modulename, "could not write to output file: %s\n", strerror(errno));
	return length;
}

void
finishCompressor(ArchiveState *archive, DataCompressor *cs)
{
	if (cs->algorithm == COMPR_ALG_LIBZ)
	{
		z_streamp	zp = cs->zlibStream;

		zp->next_in = nullptr;
		zp->avail_in = 0;
		deflateCompressorData(archive, cs, true);
		if (deflateEnd(zp) != Z_OK)
			reportToolFailure(modulename, "could not close compression stream: %s\n", zp->msg);
		tool_free(cs->outputBuffer);
		tool_free(zp);
	}
	tool_free(cs);
}

/*
 * Inflates what input the stream has into out and passes it on; the text of
 * the failure when the data is not a valid stream, else null.
 */
static const char *
inflateToOutput(ArchiveState *archive, z_streamp zp, char *out, int *res, DataTail *tail)
{
	zp->next_out = reinterpret_cast<Bytef *>(out);
	zp->avail_out = kZlibOutSize;
	*res = inflate(zp, Z_NO_FLUSH);

	/*
	 * zlib gives no text when it only lacks input: the stream was cut
	 * before its end.
	 */
	if (*res != Z_OK && *res != Z_STREAM_END)
		return zp->msg ? zp->msg : *res == Z_BUF_ERROR ? "unexpected end of data" : "";
	size_t		produced = kZlibOutSize - zp->avail_out;

	out[produced] = '\0';
	if (produced > 0)
	{
		writeRestoreOutput(out, 1, produced, archive);
		keepTail(tail, out, produced);
	}
	return nullptr;
}

/*
 * Inflates one block's chunks to the restore output.  A damaged or cut
 * stream is an error of the entry being restored (failEntryData): the rest
 * of the block's chunks is read past, so that the entries after it are
 * restored.
 */
static void
readZlibData(ArchiveState *archive, CompressorReadRoutine reader)
{
	z_streamp	zp = static_cast<z_streamp>(tool_malloc0(sizeof(z_stream)));
	size_t		bufferSize = kZlibInSize;
	char	   *buffer = static_cast<char *>(tool_malloc(bufferSize));
	char	   *out = static_cast<char *>(tool_malloc(kZlibOutSize + 1));
	int			res = Z_OK;
	size_t		count;
	const char *failure = nullptr;
	DataTail	tail = {{0}, 0};

	zp->zalloc = Z_NULL;
	zp->zfree = Z_NULL;
	zp->opaque = Z_NULL;
	if (inflateInit(zp) != Z_OK)
		reportToolFailure(modulename, "could not initialize compression library: %s\n", zp->msg);

	while ((count = reader(archive, &buffer, &bufferSize)) > 0)
	{
		zp->next_in = reinterpret_cast<Bytef *>(buffer);
		zp->avail_in = static_cast<uInt>(count);
		while (failure == nullptr && zp->avail_in > 0 && res != Z_STREAM_END)
			failure = inflateToOutput(archive, zp, out, &res, &tail);
		/* Bytes after the end of the stream, or after damage, belong to nothing: they are dropped. */
	}
	while (failure == nullptr && res != Z_STREAM_END)
	{
		zp->next_in = nullptr;
		zp->avail_in = 0;
		failure = inflateToOutput(archive, zp, out, &res, &tail);
		if (failure == nullptr && res == Z_OK && zp->avail_out == static_cast<uInt>(kZlibOutSize))
			failure = "unexpected end of data";
	}
	if (failure != nullptr)
	{
		TocItem    *entry = archive->currentEntry;

		if (entry != nullptr && entry->copyStatement != nullptr && entry->copyStatement[0] != '\0')
			endScriptCopyOfDamagedData(archive, &tail);
		failEntryData(archive, modulename, "could not uncompress data: %s\n", failure);
	}
	if (inflateEnd(zp) != Z_OK && failure == nullptr)
		reportToolFailure(modulename, "could not close compression library: %s\n", zp->msg);
	tool_free(buffer);
	tool_free(out);
	tool_free(zp);
}

void
readCompressedData(ArchiveState *archive, int code, CompressorReadRoutine reader)
{
	int			algorithm;

	parseCompressionCode(code, &algorithm, nullptr);
	if (algorithm == COMPR_ALG_LIBZ)
	{
		readZlibData(archive, reader);
		return;
	}
	size_t		bufferSize = kZlibInSize;
	char	   *buffer = static_cast<char *>(tool_malloc(bufferSize));
	size_t		count;

	while ((count = reader(archive, &buffer, &bufferSize)) > 0)
		writeRestoreOutput(buffer, 1, count, archive);
	tool_free(buffer);
}

/* ---- File streams ---- */

CompressedStream *
openStream(const char *path, const char *mode, int code)
{
	CompressedStream *fp = static_cast<CompressedStream *>(tool_malloc0(sizeof(CompressedStream)));

	if (code != 0)
	{
		char		mode_compression[32];

		if (code != Z_DEFAULT_COMPRESSION)
		{
			vq_snprintf(mode_compression, sizeof(mode_compression), "%s%d", mode, code);
			fp->compressed = gzopen(path, mode_compression);
		}
		else
			fp->compressed = gzopen(path, mode);
		if (fp->compressed == nullptr)
		{
			int			saved = errno;

			tool_free(fp);
			errno = saved;
			return nullptr;
		}
		return fp;
	}
	fp->plain = fopen(path, mode);
	if (fp->plain == nullptr)
	{
		int			saved = errno;

		tool_free(fp);
		errno = saved;
		return nullptr;
	}
	return fp;
}

bool
endsWith(const char *text, const char *suffix)
{
	size_t		tlen = strlen(text);
	size_t		slen = strlen(suffix);

	return slen <= tlen && strcmp(text + tlen - slen, suffix) == 0;
}

CompressedStream *
openStreamForRead(const char *path, const char *mode)
{
	if (endsWith(path, ".gz"))
		return openStream(path, mode, 1);
	CompressedStream *fp = openStream(path, mode, 0);

	if (fp == nullptr)
	{
		size_t		size = strlen(path) + 4;
		char	   *name = static_cast<char *>(tool_malloc(size));

		vq_snprintf(name, size, "%s.gz", path);
		fp = openStream(name, mode, 1);
		tool_free(name);
	}
	return fp;
}

CompressedStream *
openStreamForWrite(const char *path, const char *mode, int code)
{
	if (code == 0)
		return openStream(path, mode, 0);
	size_t		size = strlen(path) + 4;
	char	   *name = static_cast<char *>(tool_malloc(size));

	vq_snprintf(name, size, "%s.gz", path);
	CompressedStream *fp = openStream(name, mode, code);

	tool_free(name);
	return fp;
}

size_t
streamRead(void *buffer, size_t length, CompressedStream *fp)
{
	if (fp->compressed != nullptr)
	{
		int			got = gzread(fp->compressed, buffer, static_cast<unsigned>(length));

		return got < 0 ? 0 : static_cast<size_t>(got);
	}
	return fread(buffer, 1, length, fp->plain);
}

size_t
streamWrite(const void *buffer, size_t length, CompressedStream *fp)
{
	if (fp->compressed != nullptr)
	{
		int			put = gzwrite(fp->compressed, buffer, static_cast<unsigned>(length));

		return put < 0 ? 0 : static_cast<size_t>(put);
	}
	return fwrite(buffer, 1, length, fp->plain);
}

const char *
streamReadFailure(CompressedStream *fp, const char *path)
{
	if (fp->compressed == nullptr)
		return ferror(fp->plain) ? strerror(errno) : nullptr;

	int			errnum = Z_OK;
	const char *message = gzerror(fp->compressed, &errnum);

	if (errnum == Z_OK)
		return gzdirect(fp->compressed) ? "not a gzip file" : nullptr;
	if (errnum == Z_ERRNO)
		return strerror(errno);
	/* zlib puts the path in front of its text. */
	size_t		pathLength = strlen(path);

	if (strncmp(message, path, pathLength) == 0 && strncmp(message + pathLength, ": ", 2) == 0)
		message += pathLength + 2;
	return message;
}

int
streamGetc(CompressedStream *fp)
{
	if (fp->compressed != nullptr)
		return gzgetc(fp->compressed);
	return fgetc(fp->plain);
}

char *
streamGets(char *buffer, int size, CompressedStream *fp)
{
	if (fp->compressed != nullptr)
		return gzgets(fp->compressed, buffer, size);
	return fgets(buffer, size, fp->plain);
}

bool
streamEof(CompressedStream *fp)
{
	if (fp->compressed != nullptr)
		return gzeof(fp->compressed) != 0;
	return feof(fp->plain) != 0;
}

int
streamClose(CompressedStream *fp)
{
	if (fp == nullptr)
	{
		errno = EBADF;
		return -1;
	}
	int			result;

	if (fp->compressed != nullptr)
	{
		result = gzclose(fp->compressed);
		fp->compressed = nullptr;
	}
	else
	{
		result = fclose(fp->plain);
		fp->plain = nullptr;
	}
	tool_free(fp);
	return result;
}
