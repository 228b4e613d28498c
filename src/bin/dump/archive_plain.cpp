/*
 * archive_plain.cpp
 *	  The plain script format: no archive file at all.  The dump program
 *	  builds its table of contents in memory and restores it at once into
 *	  its output; each entry's data dumper runs when the restore asks for
 *	  the entry's data and writes straight into the restore output.  Large
 *	  objects become calls of the server's large-object functions.
 */
#include "c.h"

#include <string.h>

#include "archive.h"
#include "common/fe_memutils.h"

static size_t
plainWriteData(ArchiveState *archive, const void *bytes, size_t length)
{
	if (length > 0)
		writeRestoreOutput(bytes, 1, length, archive);
	return length;
}

static size_t
plainWriteLargeObjectData(ArchiveState *archive, const void *bytes, size_t length)
{
	if (length == 0)
		return 0;
	WQbuffer	buf = WQbufferCreate();

	appendHexByteaLiteral(buf, static_cast<const unsigned char *>(bytes), length, archive->standardStrings);
	printRestoreOutput(archive, "SELECT vq_catalog.lowrite(0, %s);\n", buf->data);
	WQbufferDestroy(buf);
	return length;
}

static void
plainEndData(ArchiveState *archive, TocItem *)
{
	printRestoreOutput(archive, "\n\n");
}

static int
plainWriteByte(ArchiveState *, int)
{
	return 0;
}

static size_t
plainWriteBuffer(ArchiveState *, const void *, size_t length)
{
	return length;
}

static void
plainCloseArchive(ArchiveState *)
{
}

static void
plainPrintEntryData(ArchiveState *archive, TocItem *entry)
{
	if (entry->dataDumper == nullptr)
		return;
	bool		blobs = strcmp(entry->description, "BLOBS") == 0;

	archive->currentDataEntry = entry;
	if (blobs)
		printRestoreOutput(archive, "BEGIN;\n\n");
	entry->dataDumper(archive, entry->dataDumperArgument);
	if (blobs)
		printRestoreOutput(archive, "COMMIT;\n\n");
	archive->currentDataEntry = nullptr;
}

static void
plainStartLargeObjects(ArchiveState *archive, TocItem *)
{
	printRestoreOutput(archive, "BEGIN;\n\n");
}

static void
plainEndLargeObjects(ArchiveState *archive, TocItem *)
{
	printRestoreOutput(archive, "COMMIT;\n\n");
}

static void
plainStartLargeObject(ArchiveState *archive, TocItem *, Oid oid)
{
	if (oid == 0)
		reportToolFailure(nullptr, "invalid OID for large object\n");
	printRestoreOutput(archive, "SELECT vq_catalog.lo_open('%u', %d);\n", oid, WQ_LO_WRITE);
	archive->ops.writeData = plainWriteLargeObjectData;
}

static void
plainEndLargeObject(ArchiveState *archive, TocItem *, Oid)
{
	archive->ops.writeData = plainWriteData;
	printRestoreOutput(archive, "SELECT vq_catalog.lo_close(0);\n\n");
}

void
initPlainFormat(ArchiveState *archive)
{
	ArchiveFormatOps &ops = archive->ops;

	ops.writeData = plainWriteData;
	ops.endData = plainEndData;
	ops.writeByte = plainWriteByte;
	ops.writeBuffer = plainWriteBuffer;
	ops.closeArchive = plainCloseArchive;
	ops.printEntryData = plainPrintEntryData;
	ops.startLargeObjects = plainStartLargeObjects;
	ops.endLargeObjects = plainEndLargeObjects;
	ops.startLargeObject = plainStartLargeObject;
	ops.endLargeObject = plainEndLargeObject;

	allocateLargeObjectBuffer(archive);
	if (archive->mode == archModeRead)
		reportToolFailure(nullptr, "this format cannot be read\n");
}
