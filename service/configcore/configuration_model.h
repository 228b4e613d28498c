/*
 * configuration_model.h
 *	  The product's service configuration in memory: the service, its
 *	  account and password, the directories the account must be able to use
 *	  and the tokens that may stand in their paths.
 *
 * Text fields are UTF-16; an empty string stands for a null one.  The two
 * lists hold shared entries: a copy of a model refers to the same entry
 * objects, so a change made to an entry through the copy shows through
 * the original (the account steps expand tokens through a copy and then
 * grant rights through the model they copied).  An entry lives as long as
 * some model refers to it.
 *
 * The file operations read and write the product configuration file
 * (ProductConfiguration.xml) and the user configuration file
 * (serviceconfiguration.xml); they return 0, 1 when a required element is
 * missing (the model keeps what was read up to there) or E_FAIL when the
 * file cannot be loaded, parsed or saved.  The user file is written with
 * mode 0600: it holds the account's password.
 */
#ifndef VQ_CONFIGCORE_CONFIGURATION_MODEL_H
#define VQ_CONFIGCORE_CONFIGURATION_MODEL_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com_types.h"

struct DirectoryEntry
{
	std::u16string label;
	std::u16string path;		/* may hold token names */
	std::u16string accessRights;	/* "Full", or read access */
	std::u16string isUserModifiable;	/* "Yes" or "yes" marks one the user may choose */
	std::u16string dirName;		/* key in the user file and on the command line */
};

struct TokenEntry
{
	std::u16string name;
	std::u16string path;
};

/* Token names in the order of the user's locale, case-sensitively. */
struct TokenNameLess
{
	bool		operator()(const std::u16string &a, const std::u16string &b) const;
};

/* True for exactly "Yes" and "yes". */
extern bool directory_is_user_modifiable(const DirectoryEntry &entry);

class ConfigurationModel
{
public:
	std::u16string productName;
	std::u16string userName;
	std::u16string password;
	std::u16string serviceName;
	std::vector<std::shared_ptr<DirectoryEntry>> directories;
	std::vector<std::shared_ptr<TokenEntry>> tokens;
	std::map<std::u16string, std::u16string, TokenNameLess> tokenPaths;
	std::u16string helpFileUrl;

	/* The first directory whose dirName is dirName takes the path; always 0. */
	HRESULT		SetDirectoryPath(const std::u16string &dirName, const std::u16string &path);

	HRESULT		ReadProductConfiguration(const std::u16string &path);
	HRESULT		WriteProductConfiguration(const std::u16string &path) const;
	HRESULT		ReadUserConfiguration(const std::u16string &path);
	HRESULT		WriteUserConfiguration(const std::u16string &path) const;
};

#endif							/* VQ_CONFIGCORE_CONFIGURATION_MODEL_H */
