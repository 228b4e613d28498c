/*
 * path_actions.cpp
 *	  The configuration-file path the user typed or picks in a file dialog,
 *	  and whether the web portal's directories lie on the network.
 *
 * Paths are this system's: '/' separates, and letter case matters for
 * the files themselves, so the checks look at the path as it was given;
 * only the ".xml" test ignores case.
 */
#include <sys/stat.h>

#include "net_path.h"
#include "platform_context.h"
#include "srv32_action.h"
#include "text_units.h"

bool		FindNthRichEdit(const ChildWindow &window, std::optional<uint64_t> *found);

namespace
{

constexpr uint32_t kOpenOptions = 0x81804;	/* hide read-only, path and file must exist, explorer style */
constexpr uint32_t kSaveOptions = 0x80804;	/* hide read-only, path must exist, explorer style */
constexpr size_t kDialogBufferCharacters = 261;
constexpr char kEditClass[] = "RichEdit20W";

/* The edit-control search: kept between the calls that use it, set by each before use. */
int			search_limit = 0;
int			search_count = 0;

bool
is_directory(const std::string &path)
{
	struct stat st;

	return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool
exists(const std::string &path)
{
	struct stat st;

	return stat(path.c_str(), &st) == 0;
}


/* The file dialog, its answer put into the installer window's edit control. */
void
ChooseFile(const Srv32Run &run, bool save)
{
	const std::string startFolder = GetInstallerProperty(run.handle, "AppDataFolder");
	const std::string dialogTitle = GetInstallerProperty(run.handle, "DIALOG_TITLE");
	const std::string productName = GetInstallerProperty(run.handle, "ProductName");
	const std::string title = GetInstallerProperty(run.handle, save ? "SAVE_TEXT" : "BROWSE_TEXT");
	FileDialogRequest request;

	request.save = save;
	request.filter_name = "XML Config Files";
	request.filter_pattern = "*.xml";
	request.start_folder = startFolder;
	request.title = title;
	request.default_extension = save ? "xml" : "";
	request.options = save ? kSaveOptions : kOpenOptions;
	request.buffer_characters = kDialogBufferCharacters;
	Dialogs    &dialogs = run.platform->dialogs();
	const std::optional<std::string> chosen = dialogs.choose_file(request);

	if (!chosen)
	{
		SetInstallerProperty(run.handle, "PathOK", "FALSE");
		return;
	}
	SetInstallerProperty(run.handle, "PathOK", "TRUE");
	SetInstallerProperty(run.handle, "CONFIGPATH", *chosen);
	const std::optional<uint64_t> window = dialogs.find_window(vq_text_replace_all(dialogTitle, "[ProductName]", productName));

	if (!window)
		return;
	search_limit = save ? 1 : 4;
	search_count = 0;
	std::optional<uint64_t> found;

	for (const ChildWindow &child : dialogs.child_windows(*window))
		if (!FindNthRichEdit(child, &found))
			break;
	if (found)
		dialogs.set_window_text(*found, *chosen);
}

}								/* namespace */

/* Child-window enumeration step: notes each "RichEdit20W"; false (stop) once the limit is reached. */
bool
FindNthRichEdit(const ChildWindow &window, std::optional<uint64_t> *found)
{
	if (vq_text_prefix(window.class_name, 100) == kEditClass)
	{
		*found = window.id;
		search_count++;
	}
	return search_count < search_limit;
}

VQ_SRV32_ACTION
IsValidConfigFile(uint32_t handle)
{
	return RunSrv32Action(handle, [](Srv32Run &run) -> uint32_t {
		const std::string path = GetInstallerProperty(run.handle, "CONFIGPATH");
		const size_t slash = path.find_last_of('/');
		const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
		const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
		const std::string lowered = vq_text_lower(name);
		const bool	xml = lowered.size() >= 4 && lowered.compare(lowered.size() - 4, 4, ".xml") == 0;

		if (!xml)
		{
			SetInstallerProperty(run.handle, "PathOK", "FALSE");
			SendInstallerMessage(run.handle, kInstallMessageWarning, 28807, path);
		}
		else
			SetInstallerProperty(run.handle, "PathOK", "TRUE");
		if (GetInstallerProperty(run.handle, "ACCOUNT").find("UseConfigFile") != std::string::npos)
		{
			if (!exists(path))
			{
				SetInstallerProperty(run.handle, "PathOK", "FALSE");
				SendInstallerMessage(run.handle, kInstallMessageWarning, 27701, path);
			}
		}
		else if (!is_directory(directory))
		{
			SetInstallerProperty(run.handle, "PathOK", "FALSE");
			SendInstallerMessage(run.handle, kInstallMessageWarning, 27701, path);
		}
		else if (xml)
		{
			/* an existing directory never makes a name without ".xml" acceptable */
			SetInstallerProperty(run.handle, "PathOK", "TRUE");
		}
		return 0;
	});
}

VQ_SRV32_ACTION
CheckGatehallPaths(uint32_t handle)
{
	return RunSrv32Action(handle, [](Srv32Run &run) -> uint32_t {
		if (vq_is_network_path(GetInstallerProperty(run.handle, "DATADIR")))
		{
			SetInstallerProperty(run.handle, "NETWORK_PATH", "TRUE");
			return 0;
		}
		if (vq_is_network_path(GetInstallerProperty(run.handle, "CONTENTDIR")))
			SetInstallerProperty(run.handle, "NETWORK_PATH", "TRUE");
		return 0;
	});
}

VQ_SRV32_ACTION
CheckGatehallContentPath(uint32_t handle)
{
	return RunSrv32Action(handle, [](Srv32Run &run) -> uint32_t {
		if (vq_is_network_path(GetInstallerProperty(run.handle, "CONTENTDIR")))
			SetInstallerProperty(run.handle, "NETWORK_PATH", "TRUE");
		return 0;
	});
}

VQ_SRV32_ACTION
BrowseForFile(uint32_t handle)
{
	return RunSrv32Action(handle, [](Srv32Run &run) -> uint32_t {
		ChooseFile(run, false);
		return 0;
	});
}

VQ_SRV32_ACTION
SaveFile(uint32_t handle)
{
	return RunSrv32Action(handle, [](Srv32Run &run) -> uint32_t {
		ChooseFile(run, true);
		return 0;
	});
}
