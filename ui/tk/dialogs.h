// Modal dialogs of the toolkit layer: the one-line text query and the message boxes. Titles,
// prompts and texts are passed as values, never as script.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "ui/tk/interp.h"

namespace portolan::tk {

// Makes Tk's own dialogs (message boxes, file choosers) speak Russian whatever the user's locale,
// and gives message boxes the normal text font and a wrap width that keeps a line such as
// "COM-пара изменена: COM20 <-> COM21 -> COM24 <-> COM25" whole. Call once per interpreter,
// before the first such dialog.
void use_standard_dialogs(Interp& tk);

// Asks for one line of text in a modal window (class "Query") over `parent`, starting with
// `initial`. Returns the text when confirmed (OK or Return; possibly empty), none when cancelled
// (Cancel, Escape or the window's close button). Runs the event loop until answered.
std::optional<std::string> ask_string(Interp& tk, const std::string& title,
                                      const std::string& prompt, const std::string& initial,
                                      const std::string& parent);

// Runs one of Tk's own modal dialogs (tk_messageBox, tk_getSaveFile, ...) and returns its answer.
// Such a dialog gives the grab back as its last step, which fails when the program ended while it
// waited (a signal or the tray's exit destroys the main window and the dialog with it); the answer
// is then empty, as for a dismissed dialog, and the caller finds the program closing.
std::string standard_dialog(Interp& tk, std::initializer_list<Word> words);

// A modal message box with one OK button.
void show_warning(Interp& tk, const std::string& title, const std::string& message,
                  const std::string& parent);
void show_error(Interp& tk, const std::string& title, const std::string& message,
                const std::string& parent);
void show_info(Interp& tk, const std::string& title, const std::string& message,
               const std::string& parent);

// Places `window` over `owner`: x = owner's screen x + max(0, (owner width - window width) div 2),
// y likewise; only the position is set ("+x+y") and it is not kept on the screen.
void center_over(Interp& tk, const std::string& window, const std::string& owner);

}  // namespace portolan::tk
