/*
 * net_path.cpp
 *	  The network-path test of net_path.h.
 */
#include "net_path.h"

#include <sys/vfs.h>

namespace
{

constexpr long kNfsMagic = 0x6969;
constexpr long kSmbMagic = 0x517B;
constexpr long kSmb2Magic = 0xFE534D42;
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kV9fsMagic = 0x01021997;
constexpr long kFuseMagic = 0x65735546;

}								/* namespace */

bool
vq_is_network_path(const std::string &path)
{
	if (path.rfind("//", 0) == 0)
		return true;
	if (path.empty())
		return false;
	std::string probe = path;
	struct statfs fs;

	/* a directory that is still to be made lies on the file system of its nearest ancestor */
	while (statfs(probe.c_str(), &fs) != 0)
	{
		const size_t slash = probe.find_last_of('/');

		if (slash == std::string::npos)
			probe = ".";
		else if (slash == 0)
			probe = "/";
		else
			probe.resize(slash);
		if (probe == "/" || probe == ".")
		{
			if (statfs(probe.c_str(), &fs) != 0)
				return false;
			break;
		}
	}
	const long	type = static_cast<long>(fs.f_type);

	return type == kNfsMagic || type == kSmbMagic || type == kSmb2Magic || type == kCifsMagic ||
		type == kV9fsMagic || type == kFuseMagic;
}
