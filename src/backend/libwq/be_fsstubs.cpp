/*
 * be_fsstubs.cpp
 *	  The SQL functions of large objects: a per-process table of descriptors
 *	  (small integers handed to the client, by SQL or by fast-path calls),
 *	  the calls that open, read, write, position, truncate and close through
 *	  them, creation and removal by identifier, and the server-side import
 *	  and export between a large object and a file of the server.
 *
 * Descriptors live for one transaction at most.  The table and every
 * handle are kept in the "Filesystem" context, a child of the top
 * transaction's context: AtEOXact_LargeObject deletes it at every end of
 * the transaction, and should anything skip that, the transaction's own
 * context takes it along, so no table can outlive the handles it points to.
 * A descriptor opened in a subtransaction is closed when it aborts and
 * passes to the parent when it commits.
 *
 * Privileges are checked at the first read or write through a descriptor,
 * with the descriptor's snapshot, and then not again; lo_compat_privileges
 * turns every privilege and ownership check off.  Import and export read
 * and write files as the server's account, so they are for superusers only;
 * a path that does not fit the 1024-byte path buffer is refused, never cut.
 */
#include "vortaq.h"

#include "libwq/be_fsstubs.h"

#include "fmgr.h"
#include "miscadmin.h"
#include "port/vq_file.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "storage/large_object.h"
#include "utils/acl.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/errcodes.h"
#include "utils/fmgrprotos.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/superuser.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

/* Chunk of import and export. */
constexpr int BUFSIZE = 8192;
/* Slots of a new descriptor table; it doubles when full. */
constexpr int INITIAL_COOKIES = 64;

LargeObjectHandle **cookies = nullptr;
int			cookies_size = 0;
MemoryContext fscxt = nullptr;

void
CreateFSContext(void)
{
	if (fscxt == nullptr)
		fscxt = AllocSetContextCreate(TopTransactionContext, "Filesystem", ALLOCSET_DEFAULT_SIZES);
}

/* The lowest free slot for the handle, growing the table when there is none. */
int
allocate_lo_descriptor(LargeObjectHandle *lobjCookie)
{
	int			i;

	if (cookies_size <= 0)
	{
		cookies = static_cast<LargeObjectHandle **>(
			MemoryContextAllocZero(fscxt, INITIAL_COOKIES * sizeof(LargeObjectHandle *)));
		cookies_size = INITIAL_COOKIES;
		i = 0;
	}
	else
	{
		for (i = 0; i < cookies_size; i++)
			if (cookies[i] == nullptr)
				break;
		if (i >= cookies_size)
		{
			const int	newsize = cookies_size * 2;

			cookies = static_cast<LargeObjectHandle **>(
				repalloc(cookies, static_cast<Size>(newsize) * sizeof(LargeObjectHandle *)));
			memset(cookies + cookies_size, 0, static_cast<size_t>(newsize - cookies_size) * sizeof(LargeObjectHandle *));
			cookies_size = newsize;
		}
	}
	cookies[i] = lobjCookie;
	return i;
}

void
release_lo_descriptor(int fd)
{
	cookies[fd] = nullptr;
}

/* The handle of a descriptor the transaction has open. */
LargeObjectHandle *
lo_handle(int fd)
{
	if (fd < 0 || fd >= cookies_size || cookies[fd] == nullptr)
		ereport(ERROR, (errcode(ERRCODE_UNDEFINED_OBJECT), errmsg("invalid large-object descriptor: %d", fd)));
	return cookies[fd];
}

/* The handle of a descriptor for writing, with the write privilege checked once. */
LargeObjectHandle *
lo_handle_for_writing(int fd)
{
	LargeObjectHandle *lobj = lo_handle(fd);

	if ((lobj->flags & IFS_WRLOCK) == 0)
		ereport(ERROR, (errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
						errmsg("large object descriptor %d was not opened for writing", fd)));

	if ((lobj->flags & IFS_WR_PERM_OK) == 0)
	{
		if (!lo_compat_privileges &&
			vq_largeobject_aclcheck_snapshot(lobj->id, GetUserId(), ACL_UPDATE, lobj->snapshot) != ACLCHECK_OK)
			ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
							errmsg("permission denied for large object %u", lobj->id)));
		lobj->flags |= IFS_WR_PERM_OK;
	}
	return lobj;
}

/* The path of a server file, refused (not cut) when it does not fit the buffer. */
void
server_file_path(const text *filename, char (&fnamebuf)[MAXVQPATH])
{
	if (VARSIZE_ANY_EXHDR(filename) >= sizeof(fnamebuf))
		ereport(ERROR, (errcode(ERRCODE_NAME_TOO_LONG),
						errmsg("server file name is too long: \"%s\"", text_to_cstring(filename))));
	text_to_cstring_buffer(filename, fnamebuf, sizeof(fnamebuf));
}

void
require_superuser(const char *message, const char *hint)
{
	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("%s", message), errhint("%s", hint)));
}

/* Puts the process's file-creation mask back on every exit. */
struct UmaskGuard
{
	mode_t		saved;

	explicit UmaskGuard(mode_t mask) : saved(umask(mask)) {}
	~UmaskGuard() { umask(saved); }
	UmaskGuard(const UmaskGuard &) = delete;
	UmaskGuard &operator=(const UmaskGuard &) = delete;
};

Oid
lo_import_internal(text *filename, Oid lobjOid)
{
	require_superuser("must be superuser to use server-side lo_import()",
					  "Anyone can use the client-side lo_import() provided by libwq.");
	CreateFSContext();

	char		fnamebuf[MAXVQPATH];

	server_file_path(filename, fnamebuf);

	const int	fd = OpenTransientFile(fnamebuf, O_RDONLY | VQ_BINARY, S_IRWXU);

	if (fd < 0)
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not open server file \"%s\": %m", fnamebuf)));

	const Oid	oid = inv_create(lobjOid);
	LargeObjectHandle *lobj = inv_open(oid, INV_WRITE, fscxt);
	char		buf[BUFSIZE];
	ssize_t		nbytes;

	while ((nbytes = fd_sys_read(fd, buf, BUFSIZE, fnamebuf)) > 0)
	{
		const int	written = inv_write(lobj, buf, static_cast<int>(nbytes));

		Assert(written == nbytes);
		(void) written;
	}
	if (nbytes < 0)
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not read server file \"%s\": %m", fnamebuf)));

	inv_close(lobj);
	CloseTransientFile(fd);
	return oid;
}

/* Writes the object from its position on into a new server file (or one cut to nothing). */
void
export_to_file(LargeObjectHandle *lobj, const text *filename)
{
	char		fnamebuf[MAXVQPATH];

	server_file_path(filename, fnamebuf);

	int			fd;

	{
		/* Mask 0 for the call: the file gets exactly owner read and write. */
		UmaskGuard	mask(0);

		fd = OpenTransientFile(fnamebuf, O_CREAT | O_WRONLY | O_TRUNC | VQ_BINARY, S_IRUSR | S_IWUSR);
	}
	if (fd < 0)
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not create server file \"%s\": %m", fnamebuf)));

	char		buf[BUFSIZE];
	int			nbytes;

	while ((nbytes = inv_read(lobj, buf, BUFSIZE)) > 0)
	{
		if (fd_sys_write(fd, buf, static_cast<size_t>(nbytes), fnamebuf) != nbytes)
			ereport(ERROR, (errcode_for_file_access(), errmsg("could not write server file \"%s\": %m", fnamebuf)));
	}
	CloseTransientFile(fd);
}

}								/* namespace */

/* Reads through a descriptor, with the read privilege checked once. */
int
lo_read(int fd, char *buf, int len)
{
	LargeObjectHandle *lobj = lo_handle(fd);

	if ((lobj->flags & IFS_RD_PERM_OK) == 0)
	{
		if (!lo_compat_privileges &&
			vq_largeobject_aclcheck_snapshot(lobj->id, GetUserId(), ACL_SELECT, lobj->snapshot) != ACLCHECK_OK)
			ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
							errmsg("permission denied for large object %u", lobj->id)));
		lobj->flags |= IFS_RD_PERM_OK;
	}
	return inv_read(lobj, buf, len);
}

/* Writes through a descriptor opened for writing, with the write privilege checked once. */
int
lo_write(int fd, const char *buf, int len)
{
	return inv_write(lo_handle_for_writing(fd), buf, len);
}

Datum
lo_open(VQ_FUNCTION_ARGS)
{
	const Oid	lobjId = VQ_GETARG_OID(0);
	const int32 mode = VQ_GETARG_INT32(1);

	CreateFSContext();

	LargeObjectHandle *lobjDesc = inv_open(lobjId, mode, fscxt);

	if (lobjDesc == nullptr)
		VQ_RETURN_INT32(-1);
	VQ_RETURN_INT32(allocate_lo_descriptor(lobjDesc));
}

Datum
lo_close(VQ_FUNCTION_ARGS)
{
	const int32 fd = VQ_GETARG_INT32(0);

	inv_close(lo_handle(fd));
	release_lo_descriptor(fd);
	VQ_RETURN_INT32(0);
}

Datum
loread(VQ_FUNCTION_ARGS)
{
	const int32 fd = VQ_GETARG_INT32(0);
	int32		len = VQ_GETARG_INT32(1);

	if (len < 0)
		len = 0;

	bytea	   *retval = static_cast<bytea *>(palloc(VARHDRSZ + static_cast<Size>(len)));
	const int	totalread = lo_read(fd, VARDATA(retval), len);

	SET_VARSIZE(retval, totalread + VARHDRSZ);
	VQ_RETURN_BYTEA_P(retval);
}

Datum
lowrite(VQ_FUNCTION_ARGS)
{
	const int32 fd = VQ_GETARG_INT32(0);
	bytea	   *wbuf = VQ_GETARG_BYTEA_PP(1);

	VQ_RETURN_INT32(lo_write(fd, VARDATA_ANY(wbuf), static_cast<int>(VARSIZE_ANY_EXHDR(wbuf))));
}

Datum
lo_lseek(VQ_FUNCTION_ARGS)
{
	const int32 fd = VQ_GETARG_INT32(0);
	const int32 offset = VQ_GETARG_INT32(1);
	const int32 whence = VQ_GETARG_INT32(2);
	const int64 status = inv_seek(lo_handle(fd), offset, whence);

	if (status != static_cast<int32>(status))
		ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
						errmsg("lo_lseek result out of range for large-object descriptor %d", fd)));
	VQ_RETURN_INT32(static_cast<int32>(status));
}

Datum
lo_lseek64(VQ_FUNCTION_ARGS)
{
	const int32 fd = VQ_GETARG_INT32(0);
	const int64 offset = VQ_GETARG_INT64(1);
	const int32 whence = VQ_GETARG_INT32(2);

	VQ_RETURN_INT64(inv_seek(lo_handle(fd), offset, whence));
}

Datum
lo_creat(VQ_FUNCTION_ARGS)
{
	/* The mode is not used: the store chooses the identifier. */
	CreateFSContext();
	VQ_RETURN_OID(inv_create(InvalidOid));
}

Datum
lo_create(VQ_FUNCTION_ARGS)
{
	const Oid	lobjId = VQ_GETARG_OID(0);

	CreateFSContext();
	VQ_RETURN_OID(inv_create(lobjId));
}

Datum
lo_tell(VQ_FUNCTION_ARGS)
{
	const int32 fd = VQ_GETARG_INT32(0);
	const int64 offset = inv_tell(lo_handle(fd));

	if (offset != static_cast<int32>(offset))
		ereport(ERROR, (errcode(ERRCODE_NUMERIC_VALUE_OUT_OF_RANGE),
						errmsg("lo_tell result out of range for large-object descriptor %d", fd)));
	VQ_RETURN_INT32(static_cast<int32>(offset));
}

Datum
lo_tell64(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_INT64(inv_tell(lo_handle(VQ_GETARG_INT32(0))));
}

Datum
lo_unlink(VQ_FUNCTION_ARGS)
{
	const Oid	lobjId = VQ_GETARG_OID(0);

	if (!lo_compat_privileges && !vq_largeobject_ownercheck(lobjId, GetUserId()))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("must be owner of large object %u", lobjId)));

	/* The transaction's descriptors on the object go first. */
	for (int i = 0; fscxt != nullptr && i < cookies_size; i++)
	{
		if (cookies[i] != nullptr && cookies[i]->id == lobjId)
		{
			LargeObjectHandle *lobj = cookies[i];

			release_lo_descriptor(i);
			inv_close(lobj);
		}
	}

	VQ_RETURN_INT32(inv_drop(lobjId));
}

Datum
lo_import(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_OID(lo_import_internal(VQ_GETARG_TEXT_PP(0), InvalidOid));
}

Datum
lo_import_with_oid(VQ_FUNCTION_ARGS)
{
	VQ_RETURN_OID(lo_import_internal(VQ_GETARG_TEXT_PP(0), VQ_GETARG_OID(1)));
}

Datum
lo_export(VQ_FUNCTION_ARGS)
{
	const Oid	lobjId = VQ_GETARG_OID(0);
	const text *filename = VQ_GETARG_TEXT_PP(1);

	require_superuser("must be superuser to use server-side lo_export()",
					  "Anyone can use the client-side lo_export() provided by libwq.");
	CreateFSContext();

	LargeObjectHandle *lobj = inv_open(lobjId, INV_READ, fscxt);

	/*
	 * The handle is in no descriptor slot, so nothing else would release its
	 * snapshot before the transaction's end if the export failed inside a
	 * subtransaction: it is closed here on every path.
	 */
	VQ_TRY();
	{
		export_to_file(lobj, filename);
	}
	VQ_CATCH();
	{
		inv_close(lobj);
		vq_re_throw();
	}
	VQ_END_TRY();

	inv_close(lobj);
	VQ_RETURN_INT32(1);
}

Datum
lo_truncate(VQ_FUNCTION_ARGS)
{
	inv_truncate(lo_handle_for_writing(VQ_GETARG_INT32(0)), VQ_GETARG_INT32(1));
	VQ_RETURN_INT32(0);
}

Datum
lo_truncate64(VQ_FUNCTION_ARGS)
{
	inv_truncate(lo_handle_for_writing(VQ_GETARG_INT32(0)), VQ_GETARG_INT64(1));
	VQ_RETURN_INT32(0);
}

void
AtEOXact_LargeObject(bool isCommit)
{
	if (fscxt != nullptr)
	{
		/* At abort the abort itself releases the snapshots; only a commit closes. */
		for (int i = 0; i < cookies_size; i++)
		{
			if (cookies[i] != nullptr)
			{
				if (isCommit)
					inv_close(cookies[i]);
				release_lo_descriptor(i);
			}
		}
		cookies = nullptr;
		cookies_size = 0;
		MemoryContextDelete(fscxt);
		fscxt = nullptr;
	}
	close_lo_relation(isCommit);
}

void
AtEOSubXact_LargeObject(bool isCommit, SubTransactionId mySubid, SubTransactionId parentSubid)
{
	if (fscxt == nullptr)
		return;

	for (int i = 0; i < cookies_size; i++)
	{
		LargeObjectHandle *lo = cookies[i];

		if (lo == nullptr || lo->subid != mySubid)
			continue;
		if (isCommit)
			lo->subid = parentSubid;
		else
		{
			/* The slot is emptied first, so that a failing close leaves no handle behind. */
			release_lo_descriptor(i);
			inv_close(lo);
		}
	}
}
