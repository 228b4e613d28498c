/*
 * guc_handover.cpp
 *	  The hand-over file of non-default settings, "global/config_exec_params".
 *
 * Children of the supervisor are new processes of the server program and
 * inherit none of its memory, so the supervisor writes every setting whose
 * source is not the boot default into this file, and each child applies
 * the file at start with the same sources and setting contexts.
 *
 * Each record: the name, the value as text and the source file, each
 * followed by a NUL byte, then the source line, the source and the setting
 * context as 4-byte little-endian integers.  There is no header and no
 * count; the records run to the end of the file.
 *
 * The file holds every non-default setting, including superuser-only
 * ones, so it is created readable by its owner only.  It is written under
 * a temporary name and renamed into place, so that a reader sees the whole
 * old file or the whole new one.
 */
#include "vortaq.h"

#include <sys/stat.h>

#include "lib/stringinfo.h"
#include "port/vq_snprintf.h"
#include "storage/fd.h"
#include "storage/fd_fault.h"
#include "utils/guc_tables.h"

namespace
{
constexpr const char CONFIG_EXEC_PARAMS[] = "global/config_exec_params";
constexpr const char CONFIG_EXEC_PARAMS_NEW[] = "global/config_exec_params.new";

void
append_text(StringInfo buf, const char *text)
{
	appendBinaryStringInfo(buf, text, static_cast<int>(strlen(text)) + 1);
}

void
append_int32(StringInfo buf, int32 value)
{
	const uint32 v = static_cast<uint32>(value);
	const char	bytes[4] = {
		static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
		static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF),
	};

	appendBinaryStringInfo(buf, bytes, 4);
}

/* One variable's record. */
void
append_record(StringInfo buf, ConfigVariableCommon *gconf)
{
	char		num[64];

	append_text(buf, gconf->name);
	switch (gconf->vartype)
	{
		case VQC_BOOL:
			append_text(buf, *reinterpret_cast<ConfigBoolVariable *>(gconf)->variable
						? "true" : "false");
			break;
		case VQC_INT:
			vq_snprintf(num, sizeof num, "%d",
						*reinterpret_cast<ConfigIntVariable *>(gconf)->variable);
			append_text(buf, num);
			break;
		case VQC_REAL:
			/* Enough digits to give back the same double. */
			vq_snprintf(num, sizeof num, "%.17g",
						*reinterpret_cast<ConfigRealVariable *>(gconf)->variable);
			append_text(buf, num);
			break;
		case VQC_STRING:
		{
			/* A value of none always has the source "default": never written. */
			const char *s = *reinterpret_cast<ConfigStringVariable *>(gconf)->variable;

			append_text(buf, s != nullptr ? s : "");
			break;
		}
		case VQC_ENUM:
		{
			auto	   *conf = reinterpret_cast<config_enum *>(gconf);

			append_text(buf, config_enum_lookup_by_value(conf, *conf->variable));
			break;
		}
	}
	append_text(buf, gconf->sourcefile != nullptr ? gconf->sourcefile : "");
	append_int32(buf, gconf->sourceline);
	append_int32(buf, gconf->source);
	append_int32(buf, gconf->scontext);
}

/* Opens the temporary file for writing, readable and writable by the owner only. */
FILE *
open_private_for_write(const char *path)
{
	const mode_t saved_umask = umask(S_IRWXG | S_IRWXO);
	FILE	   *fp = AllocateFile(path, "w");
	const int	save_errno = errno;

	umask(saved_umask);
	/* A file left over from an earlier run keeps its mode: narrow it too. */
	if (fp != nullptr && fd_sys_fchmod(fileno(fp), S_IRUSR | S_IWUSR, path) != 0)
	{
		const int	chmod_errno = errno;

		FreeFile(fp);
		errno = chmod_errno;
		return nullptr;
	}
	errno = save_errno;
	return fp;
}

[[noreturn]] void
invalid_format(void)
{
	elog(FATAL, "invalid format of exec config params file");
	abort();					/* not reached */
}

/*
 * Reads a NUL-terminated text into a new process-heap buffer; null at the
 * end of the file before its first byte.  An end of file inside the text
 * is fatal.
 */
char *
read_string_with_null(FILE *fp)
{
	size_t		maxlen = 256;
	size_t		i = 0;
	char	   *str = static_cast<char *>(guc_malloc(FATAL, maxlen));
	int			ch;

	for (;;)
	{
		ch = fgetc(fp);
		if (ch == EOF)
		{
			if (i == 0)
			{
				free(str);
				return nullptr;
			}
			invalid_format();
		}
		if (i == maxlen)
		{
			maxlen *= 2;
			str = static_cast<char *>(guc_realloc(FATAL, str, maxlen));
		}
		str[i++] = static_cast<char>(ch);
		if (ch == '\0')
			return str;
	}
}

int32
read_int32(FILE *fp)
{
	unsigned char bytes[4];

	if (fread(bytes, 1, 4, fp) != 4)
		invalid_format();
	return static_cast<int32>(uint32(bytes[0]) | uint32(bytes[1]) << 8 |
							  uint32(bytes[2]) << 16 | uint32(bytes[3]) << 24);
}
}

void
write_nondefault_variables(GucContext context)
{
	const int	report_level = (context == VQC_SIGHUP) ? LOG : ERROR;
	StringInfoData buf;

	initStringInfo(&buf);
	ConfigVariableCommon **vars = get_guc_variables();

	for (int i = 0; i < GetNumConfigOptions(); i++)
	{
		if (vars[i]->source != VQC_S_DEFAULT)
			append_record(&buf, vars[i]);
	}

	FILE	   *fp = open_private_for_write(CONFIG_EXEC_PARAMS_NEW);

	if (fp == nullptr)
	{
		pfree(buf.data);
		ereport(report_level,
				(errcode_for_file_access(),
				 errmsg("could not write to file \"%s\": %m", CONFIG_EXEC_PARAMS_NEW)));
		return;
	}

	/* A short write must not be renamed into place as if it were complete. */
	const bool	written = fwrite(buf.data, 1, buf.content_length, fp) == static_cast<size_t>(buf.content_length);
	const int	write_errno = errno;

	pfree(buf.data);
	if (FreeFile(fp) != 0 || !written)
	{
		if (!written)
			errno = write_errno;
		ereport(report_level,
				(errcode_for_file_access(),
				 errmsg("could not write to file \"%s\": %m", CONFIG_EXEC_PARAMS_NEW)));
		return;
	}

	/* Children keep reading the previous file if this fails; say so. */
	if (fd_sys_rename(CONFIG_EXEC_PARAMS_NEW, CONFIG_EXEC_PARAMS) != 0)
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not rename file \"%s\" to \"%s\": %m",
						CONFIG_EXEC_PARAMS_NEW, CONFIG_EXEC_PARAMS)));
}

void
read_nondefault_variables(void)
{
	FILE	   *fp = AllocateFile(CONFIG_EXEC_PARAMS, "r");

	if (fp == nullptr)
	{
		if (errno == ENOENT)
			return;
		ereport(FATAL,
				(errcode_for_file_access(),
				 errmsg("could not read from file \"%s\": %m", CONFIG_EXEC_PARAMS)));
	}

	for (;;)
	{
		char	   *varname = read_string_with_null(fp);

		if (varname == nullptr)
			break;
		if (find_config_variable(varname, true, FATAL) == nullptr)
			elog(FATAL, "failed to locate variable \"%s\" in exec config params file",
				 varname);

		char	   *varvalue = read_string_with_null(fp);

		if (varvalue == nullptr)
			invalid_format();
		char	   *varsourcefile = read_string_with_null(fp);

		if (varsourcefile == nullptr)
			invalid_format();
		const int32 varsourceline = read_int32(fp);
		const int32 rawsource = read_int32(fp);
		const int32 rawscontext = read_int32(fp);

		/* A source or context outside its range is damage, like a short record. */
		if (rawsource < VQC_S_DEFAULT || rawsource > VQC_S_SESSION ||
			rawscontext < VQC_INTERNAL || rawscontext > VQC_USERSET)
			invalid_format();
		const auto	varsource = static_cast<GucSource>(rawsource);
		const auto	varscontext = static_cast<GucContext>(rawscontext);

		(void) set_config_option(varname, varvalue, varscontext, varsource, GUC_ACTION_SET,
								 true, 0);
		if (varsourcefile[0] != '\0')
			set_config_sourcefile(varname, varsourcefile, varsourceline);

		free(varname);
		free(varvalue);
		free(varsourcefile);
	}

	FreeFile(fp);
}
