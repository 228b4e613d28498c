/*
 * dialogs.h
 *	  The desktop's file dialogs and windows as the installer actions use
 *	  them: asking the user for a file, finding a window by its title and
 *	  putting text into one of its child windows.
 *
 * Linux has no installer desktop: its backend answers every dialog as
 * cancelled, finds no window and closes a message at once.  The fake computer (fake_computer.h)
 * scripts the dialog's answer and holds windows whose texts a test reads
 * back.
 */
#ifndef VQ_DIALOGS_H
#define VQ_DIALOGS_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct FileDialogRequest
{
	bool		save = false;		/* the save dialog, else the open dialog */
	std::string filter_name;
	std::string filter_pattern;
	std::string start_folder;
	std::string title;
	std::string default_extension;
	uint32_t	options = 0;		/* the dialog's option bits */
	size_t		buffer_characters = 0;	/* room for the chosen path, terminator included */
};

/* A child window: an identifier and its window class. */
struct ChildWindow
{
	uint64_t	id = 0;
	std::string class_name;
};

class Dialogs
{
public:
	virtual ~Dialogs() = default;

	/* The chosen path; nothing when the dialog was cancelled or failed (a path that does not fit too). */
	virtual std::optional<std::string> choose_file(const FileDialogRequest &request) = 0;

	/* The top-level window of that title; nothing when there is none. */
	virtual std::optional<uint64_t> find_window(const std::string &title) = 0;

	/* Every child window of the window, at all levels, in enumeration order. */
	virtual std::vector<ChildWindow> child_windows(uint64_t window) = 0;

	virtual void set_window_text(uint64_t window, const std::string &text) = 0;

	/* Shows an information message with an OK button and returns once it is closed. */
	virtual void message_box(const std::string &text, const std::string &caption) = 0;
};

extern std::unique_ptr<Dialogs> make_linux_dialogs();

#endif							/* VQ_DIALOGS_H */
