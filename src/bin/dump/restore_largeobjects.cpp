/*
 * restore_largeobjects.cpp
 *	  Recreating large objects from an archive: the batch around all large
 *	  objects of a "BLOBS" entry, the opening and closing of each object,
 *	  and the buffer that collects its contents from the restore output.
 *
 * Restoring into a database writes through the client library's
 * large-object calls; a script gets calls of the server's large-object
 * functions, addressing the open object as descriptor 0.  Contents arrive
 * in pieces of any size and are written in writes of the buffer's size
 * (16384 bytes): an object of exactly that size is one write at its end,
 * and an empty object is opened and closed without a write.
 *
 * Archives before 1.12 carry no separate entries that create the large
 * objects; their data creates each object, after dropping an old one of
 * the same OID when the restore cleans.
 */
#include "c.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "archive.h"
#include "common/fe_memutils.h"

static const char *const modulename = "archiver";

void
allocateLargeObjectBuffer(ArchiveState *archive)
{
	archive->largeObjectBuffer = static_cast<char *>(tool_malloc(kLargeObjectBufferSize));
	archive->largeObjectBufferSize = kLargeObjectBufferSize;
	archive->largeObjectBufferUsed = 0;
	archive->largeObjectDescriptor = -1;
}

static bool
isOldStyleArchive(ArchiveState *archive)
{
	return archive->version < K_VERS_1_12;
}

/* Begins or commits the batch's transaction, unless the whole restore is one. */
static void
batchTransaction(ArchiveState *archive, bool begin)
{
	if (archive->restoreSettings != nullptr && archive->restoreSettings->singleTransaction)
		return;
	if (!restoringToDatabase(archive))
		printRestoreOutput(archive, begin ? "BEGIN;\n\n" : "COMMIT;\n\n");
	else if (begin)
		beginRestoreTransaction(archive);
	else
		commitRestoreTransaction(archive);
}

void
startLargeObjectBatch(ArchiveState *archive)
{
	batchTransaction(archive, true);
	archive->largeObjectCount = 0;
}

void
endLargeObjectBatch(ArchiveState *archive)
{
	batchTransaction(archive, false);
	logArchiveMessage(archive, 1,
					  archive->largeObjectCount == 1 ? "restored %d large object\n" : "restored %d large objects\n",
					  archive->largeObjectCount);
}

void
dropLargeObjectIfExists(ArchiveState *archive, Oid oid)
{
	if (archive->connection != nullptr && archive->serverVersion < 90000)
		printRestoreOutput(archive,
						   "SELECT CASE WHEN EXISTS(SELECT 1 FROM vq_catalog.vq_largeobject WHERE loid = '%u') "
						   "THEN vq_catalog.lo_unlink('%u') END;\n",
						   oid, oid);
	else
		printRestoreOutput(archive,
						   "SELECT vq_catalog.lo_unlink(oid) FROM vq_catalog.vq_largeobject_metadata WHERE oid = '%u';\n",
						   oid);
}

void
startLargeObjectRestore(ArchiveState *archive, Oid oid, bool drop)
{
	bool		oldStyle = isOldStyleArchive(archive);

	archive->largeObjectCount++;
	archive->largeObjectBufferUsed = 0;
	logArchiveMessage(archive, 1, "restoring large object with OID %u\n", oid);
	if (oldStyle && drop)
		dropLargeObjectIfExists(archive, oid);

	if (restoringToDatabase(archive))
	{
		WQconn	   *conn = archive->connection;

		if (oldStyle && lo_create(conn, oid) != oid)
			reportToolFailure(modulename, "could not create large object %u: %s", oid, WQerrorMessage(conn));
		archive->largeObjectDescriptor = lo_open(conn, oid, WQ_LO_WRITE);
		if (archive->largeObjectDescriptor == -1)
			reportToolFailure(modulename, "could not open large object %u: %s", oid, WQerrorMessage(conn));
	}
	else if (oldStyle)
		printRestoreOutput(archive, "SELECT vq_catalog.lo_open(vq_catalog.lo_create('%u'), %d);\n", oid,
						   WQ_LO_WRITE);
	else
		printRestoreOutput(archive, "SELECT vq_catalog.lo_open('%u', %d);\n", oid, WQ_LO_WRITE);
	archive->writingLargeObject = 1;
}

void
flushLargeObjectBuffer(ArchiveState *archive)
{
	size_t		used = archive->largeObjectBufferUsed;

	if (restoringToDatabase(archive))
	{
		int			written = lo_write(archive->connection, archive->largeObjectDescriptor,
									   archive->largeObjectBuffer, used);
		unsigned long result = static_cast<unsigned long>(static_cast<long>(written));

		logArchiveMessage(archive, 5,
						  used == 1 ? "wrote %lu byte of large object data (result = %lu)\n"
						  : "wrote %lu bytes of large object data (result = %lu)\n",
						  static_cast<unsigned long>(used), result);
		if (written < 0 || static_cast<size_t>(written) != used)
			reportToolFailure(modulename, "could not write to large object (result: %lu, expected: %lu)\n", result,
							  static_cast<unsigned long>(used));
	}
	else
	{
		WQbuffer	literal = WQbufferCreate();

		appendHexByteaLiteral(literal, reinterpret_cast<const unsigned char *>(archive->largeObjectBuffer), used,
							  archive->standardStrings);
		/* The statement itself goes to the output, not into the buffer. */
		archive->writingLargeObject = 0;
		printRestoreOutput(archive, "SELECT vq_catalog.lowrite(0, %s);\n", literal->data);
		archive->writingLargeObject = 1;
		WQbufferDestroy(literal);
	}
	archive->largeObjectBufferUsed = 0;
}

void
endLargeObjectRestore(ArchiveState *archive, Oid)
{
	if (archive->largeObjectBufferUsed > 0)
		flushLargeObjectBuffer(archive);
	archive->writingLargeObject = 0;
	if (restoringToDatabase(archive))
	{
		lo_close(archive->connection, archive->largeObjectDescriptor);
		archive->largeObjectDescriptor = -1;
	}
	else
		printRestoreOutput(archive, "SELECT vq_catalog.lo_close(0);\n\n");
}

void
bufferLargeObjectData(ArchiveState *archive, const void *bytes, size_t length)
{
	const char *p = static_cast<const char *>(bytes);
	size_t		size = archive->largeObjectBufferSize;

	/* A buffer that becomes exactly full waits for the next piece or the end of the object. */
	while (archive->largeObjectBufferUsed + length > size)
	{
		size_t		room = size - archive->largeObjectBufferUsed;

		memcpy(archive->largeObjectBuffer + archive->largeObjectBufferUsed, p, room);
		archive->largeObjectBufferUsed = size;
		p += room;
		length -= room;
		flushLargeObjectBuffer(archive);
	}
	memcpy(archive->largeObjectBuffer + archive->largeObjectBufferUsed, p, length);
	archive->largeObjectBufferUsed += length;
}

int
largeObjectsMissingFrom(ArchiveState *archive, Oid *oids, size_t count, Oid *first)
{
	std::sort(oids, oids + count);
	int			missing = 0;

	*first = 0;
	for (TocItem *te = archive->tocHead->next; te != archive->tocHead; te = te->next)
	{
		if (strcmp(te->description, "BLOB") != 0)
			continue;
		char	   *end = nullptr;
		unsigned long oid = strtoul(te->tag, &end, 10);

		if (end == te->tag || *end != '\0' || std::binary_search(oids, oids + count, static_cast<Oid>(oid)))
			continue;
		if (missing++ == 0)
			*first = static_cast<Oid>(oid);
	}
	return missing;
}
