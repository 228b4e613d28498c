/*
 * vqtz.cpp
 *	  The zone directory, the process's zone cache, zones of fixed offsets
 *	  and the enumeration of every usable zone.
 *
 * Zones live as compiled files under "<share>/timezone", named by paths
 * such as Europe/Berlin.  A name is matched component by component without
 * regard to letter case, and hidden entries never match, so no name can
 * lead out of the directory.  Every zone a process uses is cached under its
 * upper-cased name for the life of the process, so a zone is read from
 * disk once and its address stays valid.
 */
#include "vortaq.h"

#include "miscadmin.h"
#include "port/path.h"
#include "port/vq_snprintf.h"
#include "port/vq_strings.h"
#include "storage/fd.h"
#include "timezone/vqtz.h"
#include "utils/hsearch.h"
#include "utils/memutils.h"

#include <fcntl.h>
#include <sys/stat.h>

vq_tz	   *session_timezone = nullptr;
vq_tz	   *log_timezone = nullptr;

namespace
{

/* One cached zone, keyed by the upper-cased name. */
struct TimezoneCacheEntry
{
	char		name_upper[kTzNameMax + 1];
	vq_tz		tz;
};

constexpr int kMaxTzDirDepth = 10;

}							/* namespace */

struct vq_tzenum
{
	int32		base_length;	/* the zone directory's path length plus 1 */
	int32		depth;			/* innermost open directory; -1 when done */
	DIR		   *dirs[kMaxTzDirDepth];
	char	   *dir_names[kMaxTzDirDepth];
	vq_tz		tz;				/* the zone last returned */
};

static char tz_directory[MAXVQPATH];
static bool tz_directory_done = false;

static DynaHashTable *timezone_cache = nullptr;

void
vq_set_zone_directory(const char *path)
{
	strlcpy(tz_directory, path, sizeof tz_directory);
	tz_directory_done = true;
}

static const char *
zone_directory(void)
{
	if (!tz_directory_done)
	{
		get_share_path(my_exec_path, tz_directory);
		strlcpy(tz_directory + strlen(tz_directory), "/timezone",
				MAXVQPATH - strlen(tz_directory));
		tz_directory_done = true;
	}
	return tz_directory;
}

/*
 * Looks in directory `path` for an entry spelled like `name` in any letter
 * case (hidden entries excluded) and copies its own spelling to `found`.
 */
static bool
scan_directory_ci(const char *path, const char *name, size_t name_length,
				  char *found, size_t found_size)
{
	DIR		   *dir = AllocateDir(path);
	bool		result = false;

	if (dir == nullptr)
	{
		ereport(LOG,
				(errcode_for_file_access(),
				 errmsg("could not open directory \"%s\": %m", path)));
		return false;
	}

	struct dirent *de;

	while ((de = ReadDir(dir, path)) != nullptr)
	{
		const char *entry = de->d_name;

		if (entry[0] == '.')
			continue;
		if (strlen(entry) == name_length && vq_strncasecmp(entry, name, name_length) == 0)
		{
			strlcpy(found, entry, found_size);
			result = true;
			break;
		}
	}
	FreeDir(dir);
	return result;
}

int
vq_open_tzfile(const char *name, char *canonical_name_out)
{
	char		path[MAXVQPATH];
	const char *dir = zone_directory();
	size_t		base_length = strlen(dir);

	strlcpy(path, dir, sizeof path);

	for (const char *component = name;;)
	{
		const char *slash = strchr(component, '/');
		size_t		length = slash != nullptr ? static_cast<size_t>(slash - component)
			: strlen(component);
		size_t		path_length = strlen(path);

		if (path_length + 1 + length >= MAXVQPATH)
			return -1;

		char		found[MAXVQPATH];

		if (!scan_directory_ci(path, component, length, found, sizeof found))
			return -1;
		path[path_length] = '/';
		strlcpy(path + path_length + 1, found, MAXVQPATH - path_length - 1);
		if (slash == nullptr)
			break;
		component = slash + 1;
	}

	if (canonical_name_out != nullptr)
		strlcpy(canonical_name_out, path + base_length + 1, kTzNameMax + 1);

	return open(path, O_RDONLY | O_CLOEXEC, 0);
}

vq_tz *
vq_tzset(const char *name)
{
	char		upper[kTzNameMax + 1];
	char		canonical[kTzNameMax + 1];

	if (strlen(name) > static_cast<size_t>(kTzNameMax))
		return nullptr;

	if (timezone_cache == nullptr)
	{
		DynaHashControl ctl = {};

		ctl.key_size = kTzNameMax + 1;
		ctl.entry_size = sizeof(TimezoneCacheEntry);
		timezone_cache = hash_create("Timezones", 4, &ctl, DHC_ENTRY_SIZES);
		if (timezone_cache == nullptr)
			return nullptr;
	}

	size_t		i;

	for (i = 0; name[i] != '\0'; i++)
		upper[i] = vq_toupper(static_cast<unsigned char>(name[i]));
	upper[i] = '\0';

	auto	   *entry = static_cast<TimezoneCacheEntry *>(
		hash_search(timezone_cache, upper, HASH_ACTION_FIND, nullptr));

	if (entry != nullptr)
		return &entry->tz;

	/* Built on the heap: a ZoneData is too large for a careless stack. */
	ZoneData   *state = static_cast<ZoneData *>(palloc(sizeof(ZoneData)));

	if (strcmp(upper, "GMT") == 0)
	{
		/* Never read from a file: GMT must work before the share directory is known. */
		if (tzparse(upper, state, true) != 0)
			elog(ERROR, "could not initialize GMT time zone");
		strlcpy(canonical, "GMT", sizeof canonical);
	}
	else if (tzload(upper, canonical, state, true) != 0)
	{
		if (upper[0] == ':' || tzparse(upper, state, false) != 0)
		{
			pfree(state);
			return nullptr;
		}
		strlcpy(canonical, upper, sizeof canonical);
	}

	entry = static_cast<TimezoneCacheEntry *>(
		hash_search(timezone_cache, upper, HASH_ACTION_ENTER, nullptr));
	strlcpy(entry->tz.zone_name, canonical, sizeof entry->tz.zone_name);
	memcpy(&entry->tz.state, state, sizeof(ZoneData));
	pfree(state);
	return &entry->tz;
}

vq_tz *
vq_tzset_offset(long offset)
{
	long		absoff = offset < 0 ? -offset : offset;
	long		hours = absoff / 3600;
	long		minutes = (absoff / 60) % 60;
	long		seconds = absoff % 60;
	char		offset_text[64];
	char		spec[128];

	vq_snprintf(offset_text, sizeof offset_text, "%02ld", hours);
	if (minutes != 0 || seconds != 0)
	{
		size_t		len = strlen(offset_text);

		vq_snprintf(offset_text + len, sizeof offset_text - len, ":%02ld", minutes);
		if (seconds != 0)
		{
			len = strlen(offset_text);
			vq_snprintf(offset_text + len, sizeof offset_text - len, ":%02ld", seconds);
		}
	}
	if (offset > 0)
		vq_snprintf(spec, sizeof spec, "<-%s>+%s", offset_text, offset_text);
	else
		vq_snprintf(spec, sizeof spec, "<+%s>-%s", offset_text, offset_text);
	return vq_tzset(spec);
}

void
vq_timezone_initialize(void)
{
	log_timezone = session_timezone = vq_tzset("GMT");
}

vq_tzenum *
vq_tzenumerate_start(void)
{
	auto	   *ret = static_cast<vq_tzenum *>(palloc0(sizeof(vq_tzenum)));
	const char *startdir = zone_directory();

	ret->base_length = static_cast<int32>(strlen(startdir)) + 1;
	ret->depth = 0;
	ret->dir_names[0] = pstrdup(startdir);
	ret->dirs[0] = AllocateDir(startdir);
	if (ret->dirs[0] == nullptr)
		ereport(ERROR,
				(errcode_for_file_access(),
				 errmsg("could not open directory \"%s\": %m", startdir)));
	return ret;
}

void
vq_tzenumerate_end(vq_tzenum *dir)
{
	while (dir->depth >= 0)
	{
		FreeDir(dir->dirs[dir->depth]);
		pfree(dir->dir_names[dir->depth]);
		dir->dir_names[dir->depth] = nullptr;
		dir->depth--;
	}
	pfree(dir);
}

vq_tz *
vq_tzenumerate_next(vq_tzenum *dir)
{
	while (dir->depth >= 0)
	{
		struct dirent *de = ReadDir(dir->dirs[dir->depth], dir->dir_names[dir->depth]);

		if (de == nullptr)
		{
			/* End of this directory: go up. */
			FreeDir(dir->dirs[dir->depth]);
			pfree(dir->dir_names[dir->depth]);
			dir->dir_names[dir->depth] = nullptr;
			dir->depth--;
			continue;
		}
		const char *direntry = de->d_name;

		if (direntry[0] == '.')
			continue;

		char		fullname[MAXVQPATH * 2];
		struct stat statbuf;

		vq_snprintf(fullname, sizeof fullname, "%s/%s",
					dir->dir_names[dir->depth], direntry);
		if (stat(fullname, &statbuf) != 0)
			ereport(ERROR,
					(errcode_for_file_access(),
					 errmsg("could not stat \"%s\": %m", fullname)));

		if (S_ISDIR(statbuf.st_mode))
		{
			if (dir->depth >= kMaxTzDirDepth - 1)
				ereport(ERROR,
						(errmsg_internal("timezone directory stack overflow")));
			dir->depth++;
			dir->dir_names[dir->depth] = pstrdup(fullname);
			dir->dirs[dir->depth] = AllocateDir(fullname);
			if (dir->dirs[dir->depth] == nullptr)
				ereport(ERROR,
						(errcode_for_file_access(),
						 errmsg("could not open directory \"%s\": %m", fullname)));
			continue;
		}

		/* A file: a zone unless it fails to load or counts leap seconds. */
		const char *relative = fullname + dir->base_length;

		if (tzload(relative, nullptr, &dir->tz.state, true) != 0)
			continue;
		if (!vq_tz_acceptable(&dir->tz))
			continue;
		strlcpy(dir->tz.zone_name, relative, sizeof dir->tz.zone_name);
		return &dir->tz;
	}
	return nullptr;
}
