/*
 * configuration_model.cpp
 *	  The model's own operations: the order of token names and setting a
 *	  directory's path by its key.
 */
#include "configuration_model.h"

#include <clocale>
#include <cstring>
#include <locale.h>

/* The collation of the user's locale (the environment's), made once; "C" when it has none. */
static locale_t
user_collation()
{
	static const locale_t collation = [] {
		locale_t	l = newlocale(LC_COLLATE_MASK, "", static_cast<locale_t>(0));

		return l != static_cast<locale_t>(0) ? l : newlocale(LC_COLLATE_MASK, "C", static_cast<locale_t>(0));
	}();

	return collation;
}

bool
TokenNameLess::operator()(const std::u16string &a, const std::u16string &b) const
{
	const std::string left = vq_ansi_from_wide(a);
	const std::string right = vq_ansi_from_wide(b);
	const locale_t collation = user_collation();
	const int	order = collation != static_cast<locale_t>(0) ? strcoll_l(left.c_str(), right.c_str(), collation) : 0;

	/* Names the locale ranks alike stay apart: the map needs a strict order. */
	if (order != 0)
		return order < 0;
	return a < b;
}

bool
directory_is_user_modifiable(const DirectoryEntry &entry)
{
	return entry.isUserModifiable == u"Yes" || entry.isUserModifiable == u"yes";
}

HRESULT
ConfigurationModel::SetDirectoryPath(const std::u16string &dirName, const std::u16string &path)
{
	const std::string wanted = vq_ansi_from_wide(dirName);

	for (const auto &entry : directories)
	{
		if (vq_ansi_from_wide(entry->dirName) == wanted)
		{
			entry->path = path;
			break;
		}
	}
	return 0;
}
