/*
 * dialogs.cpp
 *	  The Linux backend of the dialogs: no installer desktop, so every
 *	  dialog counts as cancelled and no window is found.
 */
#include "dialogs.h"

namespace
{

class NoDesktop : public Dialogs
{
public:
	std::optional<std::string> choose_file(const FileDialogRequest &) override { return std::nullopt; }
	std::optional<uint64_t> find_window(const std::string &) override { return std::nullopt; }
	std::vector<ChildWindow> child_windows(uint64_t) override { return {}; }
	void		set_window_text(uint64_t, const std::string &) override {}
	void		message_box(const std::string &, const std::string &) override {}
};

}								/* namespace */

std::unique_ptr<Dialogs>
make_linux_dialogs()
{
	return std::make_unique<NoDesktop>();
}
