/*
 * configuration_files.cpp
 *	  The product and user configuration files: XML without attributes,
 *	  every value the text of a child element, parsed and printed by
 *	  TinyXML.
 *
 * Both files are a declaration (version "1.0" only), one comment and the
 * root element "runasconf".  The readers take the document's first element
 * as root whatever its name, and visit a list ("Directories", "Tokens") as
 * its first child node of any kind and then each following sibling element:
 * a comment in first place is visited, lacks the required elements and
 * makes the reader return 1, a comment further on is passed over.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <tinyxml.h>

#include "configuration_model.h"
#include "encrypt.h"

namespace
{

constexpr HRESULT kMissingElement = 1;

const char *const kProductComment = " Product Configuration settings for Tirmano products ";
const char *const kUserComment = " User configuration settings for Tirmano products ";

/* The text of an element: its first child's value when that child is text, else empty. */
std::u16string
element_text(const TiXmlElement *element)
{
	const TiXmlNode *child = element->FirstChild();

	if (child != nullptr && child->ToText() != nullptr)
		return vq_wide_from_ansi(child->Value());
	return {};
}

/* The text of the first child element `name` of node; false when it has none. */
bool
child_text(const TiXmlNode *node, const char *name, std::u16string *text)
{
	const TiXmlElement *element = node->FirstChildElement(name);

	if (element == nullptr)
		return false;
	*text = element_text(element);
	return true;
}

/* The nodes of a list: its first child node, then each following sibling element. */
template <typename Visit>
HRESULT
visit_list(const TiXmlElement *list, Visit visit)
{
	if (list == nullptr)
		return 0;
	for (const TiXmlNode *node = list->FirstChild(); node != nullptr; node = node->NextSiblingElement())
	{
		if (!visit(node))
			return kMissingElement;
	}
	return 0;
}

/*
 * Loads and parses a file.  Only well-formed UTF-8 reaches the parser: on
 * a multibyte lead byte TinyXML steps over the bytes the lead announces,
 * so a lead byte near the end of a damaged file takes it past the end of
 * its buffer.  A file that is not UTF-8 (the system's ANSI code page) is
 * refused like a malformed one.
 */
bool
load_document(const std::u16string &path, TiXmlDocument *doc)
{
	FILE	   *file = fopen(vq_ansi_from_wide(path).c_str(), "rbe");

	if (file == nullptr)
		return false;
	std::string text;
	char		chunk[8192];
	size_t		got;

	while ((got = fread(chunk, 1, sizeof(chunk), file)) > 0)
		text.append(chunk, got);
	const bool	read_whole = ferror(file) == 0;

	fclose(file);
	if (!read_whole || text.empty() || !vq_ansi_is_well_formed(text))
		return false;

	/* The library's own file reader, over the checked bytes (it also folds CR LF into LF). */
	FILE	   *memory = fmemopen(text.data(), text.size(), "rb");

	if (memory == nullptr)
		return false;
	const bool	loaded = doc->LoadFile(memory);

	fclose(memory);
	return loaded;
}

TiXmlElement *
start_document(TiXmlDocument *doc, const char *comment)
{
	doc->LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
	doc->LinkEndChild(new TiXmlComment(comment));
	return static_cast<TiXmlElement *>(doc->LinkEndChild(new TiXmlElement("runasconf")));
}

TiXmlElement *
add_element(TiXmlNode *parent, const char *name)
{
	return static_cast<TiXmlElement *>(parent->LinkEndChild(new TiXmlElement(name)));
}

void
add_text_element(TiXmlNode *parent, const char *name, const std::u16string &text)
{
	add_element(parent, name)->LinkEndChild(new TiXmlText(vq_ansi_from_wide(text)));
}

/*
 * Prints the document into the file; mode is that of a new file, and with
 * private set an existing file is brought to it too, before anything is
 * written into it.
 */
HRESULT
save_document(const TiXmlDocument &doc, const std::u16string &path, mode_t mode, bool private_file)
{
	const int	fd = open(vq_ansi_from_wide(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);

	if (fd < 0)
		return E_FAIL;
	if (private_file && fchmod(fd, mode) != 0)
	{
		close(fd);
		return E_FAIL;
	}
	FILE	   *file = fdopen(fd, "w");

	if (file == nullptr)
	{
		close(fd);
		return E_FAIL;
	}
	const bool	printed = doc.SaveFile(file) && fflush(file) == 0 && ferror(file) == 0;

	return fclose(file) == 0 && printed ? 0 : E_FAIL;
}

}								/* namespace */

HRESULT
ConfigurationModel::ReadProductConfiguration(const std::u16string &path)
{
	TiXmlDocument doc;

	if (!load_document(path, &doc))
		return E_FAIL;
	const TiXmlElement *root = doc.RootElement();

	if (root == nullptr || !child_text(root, "Product", &productName) ||
		!child_text(root, "ServiceName", &serviceName) || !child_text(root, "HelpFileURL", &helpFileUrl))
		return kMissingElement;

	directories.clear();
	HRESULT		result = visit_list(root->FirstChildElement("Directories"), [this](const TiXmlNode *node) {
		auto		entry = std::make_shared<DirectoryEntry>();

		if (!child_text(node, "label", &entry->label) || !child_text(node, "path", &entry->path) ||
			!child_text(node, "accessRights", &entry->accessRights) ||
			!child_text(node, "isUserModifiable", &entry->isUserModifiable) ||
			!child_text(node, "dirName", &entry->dirName))
			return false;
		directories.push_back(std::move(entry));
		return true;
	});

	if (result != 0)
		return result;
	tokens.clear();
	return visit_list(root->FirstChildElement("Tokens"), [this](const TiXmlNode *node) {
		auto		entry = std::make_shared<TokenEntry>();

		if (!child_text(node, "name", &entry->name) || !child_text(node, "path", &entry->path))
			return false;
		tokenPaths[entry->name] = entry->path;
		tokens.push_back(std::move(entry));
		return true;
	});
}

HRESULT
ConfigurationModel::WriteProductConfiguration(const std::u16string &path) const
{
	TiXmlDocument doc;
	TiXmlElement *root = start_document(&doc, kProductComment);

	add_text_element(root, "Product", productName);
	add_text_element(root, "ServiceName", serviceName);
	TiXmlElement *list = add_element(root, "Directories");

	for (const auto &entry : directories)
	{
		TiXmlElement *directory = add_element(list, "Directory");

		add_text_element(directory, "label", entry->label);
		add_text_element(directory, "path", entry->path);
		add_text_element(directory, "accessRights", entry->accessRights);
		add_text_element(directory, "isUserModifiable", entry->isUserModifiable);
		add_text_element(directory, "dirName", entry->dirName);
	}
	list = add_element(root, "Tokens");
	for (const auto &entry : tokens)
	{
		TiXmlElement *token = add_element(list, "Token");

		add_text_element(token, "name", entry->name);
		add_text_element(token, "path", entry->path);
	}
	add_text_element(root, "HelpFileURL", helpFileUrl);
	return save_document(doc, path, 0600, true);
}

HRESULT
ConfigurationModel::ReadUserConfiguration(const std::u16string &path)
{
	TiXmlDocument doc;

	if (!load_document(path, &doc))
		return E_FAIL;
	const TiXmlElement *root = doc.RootElement();
	std::u16string protected_text;

	if (root == nullptr || !child_text(root, "UserName", &userName) ||
		!child_text(root, "Password", &protected_text))
		return kMissingElement;

	/* A password that does not decrypt reads as empty; the read goes on. */
	Encrypt		encrypt;
	VqVariantOwner value;
	VqComStringOwner clear;

	password.clear();
	if (encrypt.FromString(protected_text.c_str(), value.out()) == 0 &&
		encrypt.DecryptString(value.get(), clear.out()) == 0)
		password = clear.view();

	return visit_list(root->FirstChildElement("Directories"), [this](const TiXmlNode *node) {
		std::u16string dirName;
		std::u16string dirPath;

		if (!child_text(node, "dirName", &dirName) || !child_text(node, "path", &dirPath))
			return false;
		SetDirectoryPath(dirName, dirPath);
		return true;
	});
}

HRESULT
ConfigurationModel::WriteUserConfiguration(const std::u16string &path) const
{
	Encrypt		encrypt;
	VqVariantOwner value;
	VqComStringOwner text;

	/* A password that cannot be protected is not written as another one: nothing is written. */
	if (encrypt.EncryptString(password.c_str(), value.out()) != 0 || encrypt.ToString(value.get(), text.out()) != 0)
		return E_FAIL;

	TiXmlDocument doc;
	TiXmlElement *root = start_document(&doc, kUserComment);

	add_text_element(root, "UserName", userName);
	add_text_element(root, "Password", std::u16string(text.view()));
	TiXmlElement *list = add_element(root, "Directories");

	for (const auto &entry : directories)
	{
		if (!directory_is_user_modifiable(*entry))
			continue;
		TiXmlElement *directory = add_element(list, "Directory");

		add_text_element(directory, "path", entry->path);
		add_text_element(directory, "dirName", entry->dirName);
	}
	return save_document(doc, path, 0600, true);
}
