/*
 * dfmgr.cpp
 *	  Plug-in loading: finding a library on disk, loading it once per
 *	  process, checking its magic block, initialising it, and finding
 *	  symbols in it; plus the named rendezvous slots through which plug-ins
 *	  find each other.
 *
 * Libraries are never unloaded.  A library is known by the path it was
 * loaded from and by the handle the loader returned: the loader hands out
 * the same handle for the same file whatever spelling of its path was used,
 * so a second spelling joins the first entry instead of initialising the
 * library a second time.  A library whose _VQ_init raised an error stays in
 * the list marked as failed, so it is never initialised twice either.
 */
#include "vortaq.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "fmgr.h"
#include "lib/stringinfo.h"
#include "miscadmin.h"
#include "port/path.h"
#include "port/vq_strings.h"
#include "utils/hsearch.h"
#include "miscadmin.h"
#include "utils/guc.h"
#include "utils/superuser.h"
#include "vqmaster/vqstat.h"

typedef void (*VqModuleInit) (void);

/* One loaded library (or one more spelling of a loaded library's path). */
struct DynamicFileList
{
	DynamicFileList *next;
	void	   *handle;			/* what dlopen returned */
	bool		init_failed;	/* _VQ_init raised an error */
	char		filename[];		/* the full path as loaded */
};

char		pkglib_path[MAXVQPATH];

static DynamicFileList *file_list = nullptr;
static DynamicFileList *file_tail = nullptr;

/* The info record of every function without an info export: old style. */
static const FunctionInfoRecord default_inforec = {0};

static const Vq_magic_block magic_data = VQ_MODULE_MAGIC_DATA;

/* The restricted directory: "$libdir/plugins/". */
static const char kPluginsPrefix[] = "$libdir/plugins/";

/* A loaded library's suffix. */
static const char kDlSuffix[] = ".so";

static void *internal_load_library(const char *libname);
vq_attribute_noreturn static void incompatible_module_error(const char *libname,
															 const Vq_magic_block *module_magic_data);
static bool file_exists(const char *name);
static char *expand_dynamic_library_name(const char *name);
static void check_restricted_library_name(const char *name);
static char *substitute_libpath_macro(const char *name);
static char *find_in_dynamic_libpath(const char *basename);

VqFunctionPtr
load_external_function(const char *filename, const char *funcname, bool signalNotFound,
					   void **filehandle)
{
	char	   *fullname = expand_dynamic_library_name(filename);
	void	   *lib_handle = internal_load_library(fullname);
	VqFunctionPtr retval;

	if (filehandle)
		*filehandle = lib_handle;

	retval = lookup_external_function(lib_handle, funcname);
	if (retval == nullptr && signalNotFound)
		ereport(ERROR,
				(errcode(ERRCODE_UNDEFINED_FUNCTION),
				 errmsg("could not find function \"%s\" in file \"%s\"", funcname, fullname)));
	pfree(fullname);
	return retval;
}

void
load_file(const char *filename, bool restricted)
{
	char	   *fullname;

	if (restricted)
		check_restricted_library_name(filename);
	fullname = expand_dynamic_library_name(filename);
	(void) internal_load_library(fullname);
	pfree(fullname);
}

VqFunctionPtr
lookup_external_function(void *filehandle, const char *funcname)
{
	return reinterpret_cast<VqFunctionPtr>(dlsym(filehandle, funcname));
}

static DynamicFileList *
find_loaded(const char *libname, void *handle)
{
	for (DynamicFileList *file = file_list; file; file = file->next)
	{
		if (libname ? strcmp(file->filename, libname) == 0 : file->handle == handle)
			return file;
	}
	return nullptr;
}

static DynamicFileList *
append_entry(const char *libname, void *handle)
{
	Size		len = strlen(libname);
	DynamicFileList *file = static_cast<DynamicFileList *>(
		malloc(offsetof(DynamicFileList, filename) + len + 1));

	if (file == nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_OUT_OF_MEMORY),
				 errmsg("out of memory")));
	file->next = nullptr;
	file->handle = handle;
	file->init_failed = false;
	memcpy(file->filename, libname, len + 1);
	if (file_list == nullptr)
		file_list = file;
	else
		file_tail->next = file;
	file_tail = file;
	return file;
}

/* The handle of an entry, unless its initialisation failed earlier. */
static void *
usable_handle(const DynamicFileList *file, const char *libname)
{
	if (file->init_failed)
		ereport(ERROR,
				(errcode(ERRCODE_OBJECT_NOT_IN_PREREQUISITE_STATE),
				 errmsg("library \"%s\" failed to initialize earlier in this session", libname)));
	return file->handle;
}

vq_attribute_noreturn static void
missing_magic_block_error(const char *libname)
{
	ereport(ERROR,
			(errmsg("incompatible library \"%s\": missing magic block", libname),
			 errhint("Extension libraries are required to use the VQ_MODULE_MAGIC macro.")));
	__builtin_unreachable();
}

static void *
internal_load_library(const char *libname)
{
	DynamicFileList *file = find_loaded(libname, nullptr);
	struct stat stat_buf;
	void	   *handle;
	VqModuleMagicFunction magic_func;
	VqModuleInit init_func;

	if (file)
		return usable_handle(file, libname);

	if (stat(libname, &stat_buf) == -1)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not access file \"%s\": %m", libname)));

	handle = dlopen(libname, RTLD_NOW);
	if (handle == nullptr)
	{
		const char *load_error = dlerror();

		ereport(ERROR,
				(errmsg("could not load library \"%s\": %s", libname,
						load_error ? load_error : "unknown error")));
	}

	/*
	 * The loader gives the same handle for the same file under any spelling
	 * of its path: that library is loaded (and initialised) already.  The new
	 * spelling is remembered so the next lookup finds it by name.
	 */
	if ((file = find_loaded(nullptr, handle)) != nullptr)
	{
		bool		failed = file->init_failed;

		dlclose(handle);		/* drop the reference this call added */
		append_entry(libname, handle)->init_failed = failed;
		return usable_handle(file, libname);
	}

	magic_func = reinterpret_cast<VqModuleMagicFunction>(dlsym(handle, "Vq_magic_func"));
	if (magic_func == nullptr)
	{
		dlclose(handle);
		missing_magic_block_error(libname);
	}

	const Vq_magic_block *magic_data_ptr = (*magic_func) ();

	if (magic_data_ptr == nullptr)
	{
		/* A block that is not there is as good as a missing one. */
		dlclose(handle);
		missing_magic_block_error(libname);
	}
	if (magic_data_ptr->len != magic_data.len ||
		memcmp(magic_data_ptr, &magic_data, magic_data.len) != 0)
	{
		/* Copy the block out before the library (and the block) goes away. */
		Vq_magic_block module_magic_data = *magic_data_ptr;

		dlclose(handle);
		incompatible_module_error(libname, &module_magic_data);
	}

	/*
	 * The entry is linked before _VQ_init runs, so that an initialiser that
	 * fails is remembered: the library stays mapped, and a later load of it
	 * reports the failure instead of initialising it again.
	 */
	file = append_entry(libname, handle);
	init_func = reinterpret_cast<VqModuleInit>(dlsym(handle, "_VQ_init"));
	if (init_func)
	{
		file->init_failed = true;
		(*init_func) ();
		file->init_failed = false;
	}
	return handle;
}

/* Appends one line to a detail text, after a newline when it has lines already. */
vq_attribute_printf(2, 3) static void
add_detail_line(StringInfo details, const char *fmt, ...)
{
	va_list		args;

	if (details->content_length > 0)
		appendStringInfoChar(details, '\n');
	for (;;)
	{
		va_start(args, fmt);
		bool		done = appendStringInfoVA(details, fmt, args);

		va_end(args);
		if (done)
			break;
		enlargeStringInfo(details, details->capacity);
	}
}

/* A newly allocated formatted string. */
vq_attribute_printf(1, 2) static char *
format_string(const char *fmt, ...)
{
	StringInfoData buf;
	va_list		args;

	initStringInfo(&buf);
	for (;;)
	{
		va_start(args, fmt);
		bool		done = appendStringInfoVA(&buf, fmt, args);

		va_end(args);
		if (done)
			break;
		enlargeStringInfo(&buf, buf.capacity);
	}
	return buf.data;
}

static void
incompatible_module_error(const char *libname, const Vq_magic_block *module_magic_data)
{
	StringInfoData details;

	if (magic_data.version != module_magic_data->version)
		ereport(ERROR,
				(errmsg("incompatible library \"%s\": version mismatch", libname),
				 errdetail("Server is version %d.%d, library is version %d.%d.",
						   magic_data.version / 100, magic_data.version % 100,
						   module_magic_data->version / 100,
						   module_magic_data->version % 100)));

	initStringInfo(&details);
	if (module_magic_data->funcmaxargs != magic_data.funcmaxargs)
		add_detail_line(&details, "Server has FUNC_MAX_ARGS = %d, library has %d.",
						magic_data.funcmaxargs, module_magic_data->funcmaxargs);
	if (module_magic_data->indexmaxkeys != magic_data.indexmaxkeys)
		add_detail_line(&details, "Server has INDEX_MAX_KEYS = %d, library has %d.",
						magic_data.indexmaxkeys, module_magic_data->indexmaxkeys);
	if (module_magic_data->namedatalen != magic_data.namedatalen)
		add_detail_line(&details, "Server has NAMEDATALEN = %d, library has %d.",
						magic_data.namedatalen, module_magic_data->namedatalen);
	if (module_magic_data->float4byval != magic_data.float4byval)
		add_detail_line(&details, "Server has FLOAT4PASSBYVAL = %s, library has %s.",
						magic_data.float4byval ? "true" : "false",
						module_magic_data->float4byval ? "true" : "false");
	if (module_magic_data->float8byval != magic_data.float8byval)
		add_detail_line(&details, "Server has FLOAT8PASSBYVAL = %s, library has %s.",
						magic_data.float8byval ? "true" : "false",
						module_magic_data->float8byval ? "true" : "false");
	if (details.content_length == 0)
		appendStringInfoString(&details,
							   "Magic block has unexpected length or padding difference.");

	ereport(ERROR,
			(errmsg("incompatible library \"%s\": magic block mismatch", libname),
			 errdetail_internal("%s", details.data)));
	__builtin_unreachable();
}

const FunctionInfoRecord *
fetch_finfo_record(void *filehandle, const char *funcname)
{
	char	   *infofuncname = format_string("vq_finfo_%s", funcname);
	FunctionInfoFetcher infofunc;
	const FunctionInfoRecord *inforec;

	infofunc = reinterpret_cast<FunctionInfoFetcher>(
		lookup_external_function(filehandle, infofuncname));
	if (infofunc == nullptr)
	{
		pfree(infofuncname);
		return &default_inforec;
	}

	inforec = (*infofunc) ();
	if (inforec == nullptr)
		elog(ERROR, "null result from info function \"%s\"", infofuncname);
	switch (inforec->api_version)
	{
		case 0:
		case 1:
			break;
		default:
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_PARAMETER_VALUE),
					 errmsg("unrecognized API version %d reported by info function \"%s\"",
							inforec->api_version, infofuncname)));
			break;
	}
	pfree(infofuncname);
	return inforec;
}

static bool
file_exists(const char *name)
{
	struct stat st;

	if (stat(name, &st) == 0)
		return !S_ISDIR(st.st_mode);
	if (!(errno == ENOENT || errno == ENOTDIR || errno == EACCES))
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not access file \"%s\": %m", name)));
	return false;
}

/* Looks the name up as given or along the search path, then with ".so" appended. */
static char *
resolve_library_path(const char *name)
{
	bool		have_slash = first_dir_separator(name) != nullptr;
	char	   *full;
	char	   *new_name;

	for (int attempt = 0; attempt < 2; attempt++)
	{
		const char *candidate = name;

		new_name = nullptr;
		if (attempt == 1)
			candidate = new_name = format_string("%s%s", name, kDlSuffix);

		if (have_slash)
		{
			full = substitute_libpath_macro(candidate);
			if (file_exists(full))
			{
				if (new_name)
					pfree(new_name);
				return full;
			}
			pfree(full);
		}
		else
		{
			full = find_in_dynamic_libpath(candidate);
			if (full)
			{
				if (new_name)
					pfree(new_name);
				return full;
			}
		}
		if (new_name)
			pfree(new_name);
	}

	/* Nothing found: the name as it was given, for the loader to report. */
	return pstrdup(name);
}

static char *
expand_dynamic_library_name(const char *name)
{
	Assert(name);
	return resolve_library_path(name);
}

static void
check_restricted_library_name(const char *name)
{
	if (strncmp(name, kPluginsPrefix, strlen(kPluginsPrefix)) != 0 ||
		first_dir_separator(name + strlen(kPluginsPrefix)) != nullptr)
		ereport(ERROR,
				(errcode(ERRCODE_INSUFFICIENT_PRIVILEGE),
				 errmsg("access to library \"%s\" is not allowed", name)));
}

static char *
substitute_libpath_macro(const char *name)
{
	const char *sep_ptr;

	Assert(name != nullptr);
	if (name[0] != '$')
		return pstrdup(name);

	if ((sep_ptr = first_dir_separator(name)) == nullptr)
		sep_ptr = name + strlen(name);

	if (strlen("$libdir") != static_cast<Size>(sep_ptr - name) ||
		strncmp(name, "$libdir", strlen("$libdir")) != 0)
		ereport(ERROR,
				(errcode(ERRCODE_INVALID_NAME),
				 errmsg("invalid macro name in dynamic library path: %s", name)));

	return format_string("%s%s", pkglib_path, sep_ptr);
}

/* The first file named basename in a directory of dynamic_library_path. */
static char *
find_in_dynamic_libpath(const char *basename)
{
	const char *p;

	Assert(basename != nullptr);
	Assert(first_dir_separator(basename) == nullptr);

	p = Dynamic_library_path;
	if (p == nullptr || p[0] == '\0')
		return nullptr;

	for (;;)
	{
		size_t		len;
		char	   *piece;
		char	   *mangled;
		char	   *full;

		piece = first_path_var_separator(p);
		if (piece == p)
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_NAME),
					 errmsg("zero-length component in parameter \"dynamic_library_path\"")));

		len = piece == nullptr ? strlen(p) : static_cast<size_t>(piece - p);
		piece = static_cast<char *>(palloc(len + 1));
		strlcpy(piece, p, len + 1);

		mangled = substitute_libpath_macro(piece);
		pfree(piece);
		canonicalize_path(mangled);

		if (!is_absolute_path(mangled))
			ereport(ERROR,
					(errcode(ERRCODE_INVALID_NAME),
					 errmsg("component in parameter \"dynamic_library_path\" is not an absolute path")));

		full = format_string("%s/%s", mangled, basename);
		pfree(mangled);

		elog(DEBUG3, "find_in_dynamic_libpath: trying \"%s\"", full);

		if (file_exists(full))
			return full;
		pfree(full);

		if (p[len] == '\0')
			break;
		p += len + 1;
	}
	return nullptr;
}

/* ---------- rendezvous slots ---------- */

struct rendezvousHashEntry
{
	char		varName[NAMEDATALEN];	/* the key */
	void	   *varValue;
};

void **
find_rendezvous_variable(const char *varName)
{
	static DynaHashTable *rendezvousHash = nullptr;
	rendezvousHashEntry *hentry;
	bool		found;

	if (rendezvousHash == nullptr)
	{
		DynaHashControl ctl = {};

		ctl.key_size = NAMEDATALEN;
		ctl.entry_size = sizeof(rendezvousHashEntry);
		rendezvousHash = hash_create("Rendezvous variable hash", 16, &ctl, DHC_ENTRY_SIZES);
	}

	hentry = static_cast<rendezvousHashEntry *>(
		hash_search(rendezvousHash, varName, HASH_ACTION_ENTER, &found));
	if (!found)
		hentry->varValue = nullptr;
	return &hentry->varValue;
}
