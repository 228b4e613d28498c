/*
 * genfile.cpp
 *	  The superuser's access to the server's files: whole files or byte
 *	  ranges as text or bytea, a file's status as a row, and directory
 *	  listings.
 *
 * Every name is confined to the data directory (the session's working
 * directory) and to the server log directory when that is configured as an
 * absolute path.  Files and directories are opened through the allocated
 * descriptor table, so an error or the end of the transaction closes them.
 */
#include "vortaq.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "access/htup.h"
#include "access/tupdesc.h"
#include "catalog/vq_type_oids.h"
#include "fmgr.h"
#include "funcapi.h"
#include "mb/vq_wchar.h"
#include "miscadmin.h"
#include "port/path.h"
#include "port/vq_file.h"
#include "storage/fd.h"
#include "utils/builtins.h"
#include "utils/elog.h"
#include "utils/genfile.h"
#include "utils/guc.h"
#include "utils/memutils.h"
#include "utils/palloc.h"
#include "utils/superuser.h"
#include "utils/timestamp.h"

char *
convert_and_check_filename(const text *arg)
{
	char	   *filename = text_to_cstring(arg);

	canonicalize_path(filename);
	if (is_absolute_path(filename))
	{
		/* Refused even when it resolves inside: the prefix test reads the name as written. */
		if (path_contains_parent_reference(filename))
			ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
							errmsg("reference to parent directory (\"..\") not allowed")));

		if (!path_is_prefix_of_path(DataDir, filename) &&
			(Log_directory == nullptr || !is_absolute_path(Log_directory) ||
			 !path_is_prefix_of_path(Log_directory, filename)))
			ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("absolute path not allowed")));
	}
	else if (!path_is_relative_and_below_cwd(filename))
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
						errmsg("path must be in or below the current directory")));
	return filename;
}

namespace
{

void
require_superuser(const char *message)
{
	if (!superuser())
		ereport(ERROR, (errcode(ERRCODE_INSUFFICIENT_PRIVILEGE), errmsg("%s", message)));
}

/* The bytes as text, once they are known to be valid in the database encoding. */
text *
read_text_file(const char *filename, int64 seek_offset, int64 bytes_to_read)
{
	bytea	   *buf = read_binary_file(filename, seek_offset, bytes_to_read);

	vq_verifymbstr(VARDATA(buf), static_cast<int>(VARSIZE(buf) - VARHDRSZ), false);
	return buf;
}

/* The arguments of a ranged read: the checked name, the offset and a non-negative length. */
char *
ranged_read_arguments(FunctionCallFrame *fcinfo, int64 *seek_offset, int64 *bytes_to_read)
{
	require_superuser("must be superuser to read files");

	char	   *filename = convert_and_check_filename(VQ_GETARG_TEXT_PP(0));

	*seek_offset = VQ_GETARG_INT64(1);
	*bytes_to_read = VQ_GETARG_INT64(2);
	if (*bytes_to_read < 0)
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("requested length cannot be negative")));
	return filename;
}

/* What vq_ls_dir keeps between its calls. */
struct DirectoryListing
{
	char	   *location;
	DIR		   *dirdesc;
};

}								/* namespace */

bytea *
read_binary_file(const char *filename, int64 seek_offset, int64 bytes_to_read)
{
	if (bytes_to_read < 0)
	{
		if (seek_offset < 0)
			bytes_to_read = -seek_offset;
		else
		{
			struct stat fst;

			if (vqwin32_safestat(filename, &fst) < 0)
				ereport(ERROR, (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", filename)));
			bytes_to_read = static_cast<int64>(fst.st_size) - seek_offset;
		}
	}

	/* Taken unsigned, so that a negative length (an offset past the end) is too large as well. */
	if (static_cast<uint64>(bytes_to_read) > static_cast<uint64>(VQ_MAX_FILE_READ))
		ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("requested length too large")));

	FILE	   *file = AllocateFile(filename, "rb");

	if (file == nullptr)
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not open file \"%s\" for reading: %m", filename)));

	struct stat fst;
	const bool	known_size = fstat(fileno(file), &fst) == 0 && S_ISREG(fst.st_mode);

	/*
	 * An offset from the end that reaches before the start of a shorter file
	 * reads from the start what lies inside the range, instead of failing the
	 * seek.
	 */
	if (seek_offset < 0 && known_size && -seek_offset > static_cast<int64>(fst.st_size))
	{
		const int64 before_start = -seek_offset - static_cast<int64>(fst.st_size);

		bytes_to_read = bytes_to_read > before_start ? bytes_to_read - before_start : 0;
		seek_offset = 0;
	}

	if (fseeko(file, static_cast<off_t>(seek_offset), seek_offset >= 0 ? SEEK_SET : SEEK_END) != 0)
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not seek in file \"%s\": %m", filename)));

	/* No buffer beyond what a regular file still holds: a long length stops at the end anyway. */
	if (known_size)
	{
		const off_t position = ftello(file);

		if (position >= 0)
		{
			const int64 remaining = position < fst.st_size ? static_cast<int64>(fst.st_size - position) : 0;

			if (bytes_to_read > remaining)
				bytes_to_read = remaining;
		}
	}

	auto	   *buf = static_cast<bytea *>(palloc(static_cast<Size>(bytes_to_read) + VARHDRSZ));
	const size_t nbytes = fread(VARDATA(buf), 1, static_cast<size_t>(bytes_to_read), file);

	if (ferror(file))
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not read file \"%s\": %m", filename)));

	SET_VARSIZE(buf, nbytes + VARHDRSZ);
	FreeFile(file);
	return buf;
}

Datum
vq_read_file(VQ_FUNCTION_ARGS)
{
	int64		seek_offset;
	int64		bytes_to_read;
	char	   *filename = ranged_read_arguments(fcinfo, &seek_offset, &bytes_to_read);

	VQ_RETURN_TEXT_P(read_text_file(filename, seek_offset, bytes_to_read));
}

Datum
vq_read_file_all(VQ_FUNCTION_ARGS)
{
	require_superuser("must be superuser to read files");

	char	   *filename = convert_and_check_filename(VQ_GETARG_TEXT_PP(0));

	VQ_RETURN_TEXT_P(read_text_file(filename, 0, -1));
}

Datum
vq_read_binary_file(VQ_FUNCTION_ARGS)
{
	int64		seek_offset;
	int64		bytes_to_read;
	char	   *filename = ranged_read_arguments(fcinfo, &seek_offset, &bytes_to_read);

	VQ_RETURN_BYTEA_P(read_binary_file(filename, seek_offset, bytes_to_read));
}

Datum
vq_read_binary_file_all(VQ_FUNCTION_ARGS)
{
	require_superuser("must be superuser to read files");

	char	   *filename = convert_and_check_filename(VQ_GETARG_TEXT_PP(0));

	VQ_RETURN_BYTEA_P(read_binary_file(filename, 0, -1));
}

Datum
vq_stat_file(VQ_FUNCTION_ARGS)
{
	require_superuser("must be superuser to get file information");

	char	   *filename = convert_and_check_filename(VQ_GETARG_TEXT_PP(0));
	struct statx fst;

	if (statx(AT_FDCWD, filename, 0, STATX_BASIC_STATS | STATX_BTIME, &fst) < 0)
		ereport(ERROR, (errcode_for_file_access(), errmsg("could not stat file \"%s\": %m", filename)));

	TupleDesc	tupdesc = CreateTemplateTupleDesc(6, false);

	TupleDescInitEntry(tupdesc, 1, "size", type_oid::int8, -1, 0);
	TupleDescInitEntry(tupdesc, 2, "access", type_oid::timestamptz, -1, 0);
	TupleDescInitEntry(tupdesc, 3, "modification", type_oid::timestamptz, -1, 0);
	TupleDescInitEntry(tupdesc, 4, "change", type_oid::timestamptz, -1, 0);
	TupleDescInitEntry(tupdesc, 5, "creation", type_oid::timestamptz, -1, 0);
	TupleDescInitEntry(tupdesc, 6, "isdir", type_oid::bool_, -1, 0);
	BlessTupleDesc(tupdesc);

	Datum		values[6];
	bool		isnull[6] = {false, false, false, true, false, false};

	values[0] = Int64GetDatum(static_cast<int64>(fst.stx_size));
	values[1] = Int64GetDatum(time_t_to_timestamptz(fst.stx_atime.tv_sec));
	values[2] = Int64GetDatum(time_t_to_timestamptz(fst.stx_mtime.tv_sec));
	values[3] = 0;
	/* The birth time, where the file system records it. */
	if ((fst.stx_mask & STATX_BTIME) != 0)
		values[4] = Int64GetDatum(time_t_to_timestamptz(fst.stx_btime.tv_sec));
	else
	{
		values[4] = 0;
		isnull[4] = true;
	}
	values[5] = BoolGetDatum(S_ISDIR(fst.stx_mode));

	HeapTuple	tuple = heap_form_tuple(tupdesc, values, isnull);

	pfree(filename);
	return heap_copy_tuple_as_datum(tuple, tupdesc);
}

Datum
vq_ls_dir(VQ_FUNCTION_ARGS)
{
	require_superuser("must be superuser to get directory listings");

	MultiFuncCallContext *funcctx;

	if (SRF_IS_FIRSTCALL())
	{
		funcctx = SRF_FIRSTCALL_INIT();

		MemoryContext saved = SwitchToMemoryContext(funcctx->multi_call_memory_ctx);
		auto	   *listing = palloc_object<DirectoryListing>();

		listing->location = convert_and_check_filename(VQ_GETARG_TEXT_PP(0));
		listing->dirdesc = AllocateDir(listing->location);
		if (listing->dirdesc == nullptr)
			ereport(ERROR, (errcode_for_file_access(),
							errmsg("could not open directory \"%s\": %m", listing->location)));
		funcctx->user_fctx = listing;
		SwitchToMemoryContext(saved);
	}

	funcctx = SRF_PERCALL_SETUP();

	auto	   *listing = static_cast<DirectoryListing *>(funcctx->user_fctx);
	struct dirent *de;

	while ((de = ReadDir(listing->dirdesc, listing->location)) != nullptr)
	{
		if (strcmp(de->d_name, ".") == 0 || strcmp(de->d_name, "..") == 0)
			continue;
		SRF_RETURN_NEXT(funcctx, PointerGetDatum(cstring_to_text(de->d_name)));
	}

	FreeDir(listing->dirdesc);
	SRF_RETURN_DONE(funcctx);
}
