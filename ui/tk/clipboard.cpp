/*
 * Asks Tk for the clipboard as a string and collects it piece by piece in a Transfer, whose limit
 * take_piece enforces. Tk's error texts are cleared from the interpreter, so callers see only a
 * value or none.
 */
#include "ui/tk/clipboard.h"

#include <X11/Xatom.h>
#include <tk.h>

namespace portolan::tk {

namespace {

struct Transfer {
    std::string text;
    std::size_t max_bytes = 0;
    bool too_long = false;
};

// Tk hands the text over in pieces as it arrives; refusing one ends the transfer there.
int take_piece(ClientData data, Tcl_Interp*, const char* piece) {
    auto* transfer = static_cast<Transfer*>(data);
    const std::string_view more(piece);
    // The text never exceeds max_bytes, so the subtraction cannot wrap. With a limit of 10 and 8
    // bytes held, a piece of 3 is refused and a piece of 2 still fits.
    if (more.size() > transfer->max_bytes - transfer->text.size()) {
        transfer->too_long = true;
        return TCL_ERROR;
    }
    transfer->text.append(more);
    return TCL_OK;
}

}  // namespace

std::optional<std::string> clipboard_text(Interp& tk, const std::string& path,
                                          std::size_t max_bytes) {
    tk.check_thread();
    Tcl_Interp* interp = tk.raw();
    Tk_Window window = Tk_NameToWindow(interp, path.c_str(), Tk_MainWindow(interp));
    if (window == nullptr) {
        Tcl_ResetResult(interp);
        return std::nullopt;
    }
    Transfer transfer;
    transfer.max_bytes = max_bytes;
    const int status = Tk_GetSelection(interp, window, Tk_InternAtom(window, "CLIPBOARD"),
                                       XA_STRING, take_piece, &transfer);
    Tcl_ResetResult(interp);
    if (status != TCL_OK || transfer.too_long) {
        return std::nullopt;
    }
    return std::move(transfer.text);
}

}  // namespace portolan::tk
